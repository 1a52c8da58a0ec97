// The updater's download of a 64 MiB signed package from a local HTTPS server,
// against `curl` fetching the same file from the same server in the same run.
//
// Both sides are timed by the same clock points: from the start of the request
// to its first body byte and to its last one. curl reports them itself
// (%{time_starttransfer}, %{time_total}), so that starting its process is not
// counted against it; the updater's come from its progress and completion
// callbacks. After one warm-up round, the rounds alternate which side goes
// first, and the medians are compared:
//   - request: the whole request (connection, TLS, the server's preparation,
//     the body); what a user waits for;
//   - body: first to last body byte; the receiving path alone, without the
//     test server's own reading of the file before it answers.
// Target: the updater at 0.9x of curl's throughput or better, and a peak
// memory of the package's size plus 32 MiB at most. curl writes to /dev/null
// while the updater keeps the package in memory, as it must.
// Figures only; nothing here fails on a slow machine.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

#include "../../tests/support/updater/update_test_env.h"
#include "framework/updater.h"

namespace {

using namespace updater_test;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kPackageSize = 64u << 20;
constexpr int kWarmUpRounds = 1;
constexpr int kRounds = 9;

struct Timing {
  double first_byte = 0;  // seconds from the start of the request
  double last_byte = 0;
  double body() const { return last_byte - first_byte; }
};

struct UpdaterFigures {
  Timing timing;
  double verify_seconds = 0;  // the signature check after the last byte
  long peak_kib = 0;          // the process's peak resident memory
};

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// One download by the updater, in a child process of its own so that its
// peak memory is the download's.
UpdaterFigures updater_download(const UpdateServer& server, const std::string& public_key) {
  int report[2];
  if (pipe(report) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    framework::UpdaterSettings settings;
    settings.ca_file = server.ca_file();
    settings.current_version = *framework::SemVer::parse(kRunningVersion);
    auto updater =
        framework::UpdaterBuilder(updater_entry({server.url("/latest.json")}, public_key), settings, [](int) {
        }).build();
    const auto release = updater->check();
    if (!release || !*release) _exit(2);
    std::optional<Clock::time_point> first_byte;
    Clock::time_point last_byte;
    const auto start = Clock::now();
    const auto package = updater->download(
        **release,
        [&first_byte](std::size_t, std::optional<std::uint64_t>) {
          if (!first_byte) first_byte = Clock::now();
        },
        [&last_byte] { last_byte = Clock::now(); });
    if (!package || !first_byte) {
      std::fprintf(stderr, "download failed: %s\n", package ? "no body" : package.error().c_str());
      _exit(3);
    }
    const double seconds[3] = {seconds_between(start, *first_byte), seconds_between(start, last_byte),
                               seconds_between(last_byte, Clock::now())};
    if (write(report[1], seconds, sizeof seconds) != sizeof seconds) _exit(4);
    _exit(0);
  }
  close(report[1]);
  double seconds[3] = {0, 0, 0};
  const bool reported = read(report[0], seconds, sizeof seconds) == sizeof seconds;
  close(report[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  if (!reported || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("the updater's download failed");
  }
  return {{seconds[0], seconds[1]}, seconds[2], usage.ru_maxrss};
}

Timing curl_download(const UpdateServer& server) {
  std::string times;
  if (run({"curl", "-sS", "--fail", "--cacert", server.ca_file().string(), "-o", "/dev/null", "-w",
           "%{time_starttransfer} %{time_total}", server.url("/package")},
          &times) != 0) {
    throw std::runtime_error("curl failed");
  }
  Timing timing;
  if (std::sscanf(times.c_str(), "%lf %lf", &timing.first_byte, &timing.last_byte) != 2) {
    throw std::runtime_error("curl did not report its times: " + times);
  }
  return timing;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Samples {
  std::vector<double> request, body;
  void add(const Timing& timing) {
    request.push_back(timing.last_byte);
    body.push_back(timing.body());
  }
};

}  // namespace

int main() {
  UpdateServer server;
  TempDir keys;
  const MinisignKey key(keys.path(), "bench");
  const auto file = server.put("package.bin", executable(kPackageSize));
  server.serve({{"/latest.json", json_route(description("0.3.0", server.url("/package"),
                                                        key.sign(file, release_comment("0.3.0"))))},
                {"/package", {{"body_file", file.string()}}}});

  Samples curl, updater;
  std::vector<double> verify;
  long peak_kib = 0;
  for (int round = 0; round < kWarmUpRounds + kRounds; ++round) {
    const bool counted = round >= kWarmUpRounds;
    // Alternating the order keeps a drift of the machine's speed from
    // favouring one side.
    for (const bool curl_turn : {round % 2 == 0, round % 2 != 0}) {
      if (curl_turn) {
        const Timing timing = curl_download(server);
        if (counted) curl.add(timing);
      } else {
        const UpdaterFigures figures = updater_download(server, key.public_key());
        if (counted) {
          updater.add(figures.timing);
          verify.push_back(figures.verify_seconds);
        }
        peak_kib = std::max(peak_kib, figures.peak_kib);
      }
    }
  }

  const double mib = static_cast<double>(kPackageSize) / (1 << 20);
  std::printf("package                 %.0f MiB; medians of %d rounds after %d warm-up\n", mib, kRounds,
              kWarmUpRounds);
  const auto print = [mib](const char* what, const std::vector<double>& curl_seconds,
                           const std::vector<double>& updater_seconds) {
    const double curl_median = median(curl_seconds), updater_median = median(updater_seconds);
    std::printf("%-7s curl            %.3f s  %.0f MiB/s\n", what, curl_median, mib / curl_median);
    std::printf("%-7s updater         %.3f s  %.0f MiB/s\n", what, updater_median, mib / updater_median);
    std::printf("%-7s throughput ratio  %.2fx of curl (target >= 0.90x)\n", what,
                curl_median / updater_median);
  };
  print("request", curl.request, updater.request);
  print("body", curl.body, updater.body);
  std::printf("updater verification    %.3f s (after the last byte, not in the ratios)\n", median(verify));
  std::printf("updater peak memory     %.1f MiB (target <= %.0f MiB: package + 32 MiB)\n",
              static_cast<double>(peak_kib) / 1024, mib + 32);
  return 0;
}
