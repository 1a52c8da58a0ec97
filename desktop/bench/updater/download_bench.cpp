// The updater's download of a 64 MiB signed package from a local HTTPS server,
// against `curl` fetching the same file from the same server in the same run.
// Prints the throughput of each, their ratio (target: the updater at 0.9x of
// curl or better) and the updater's peak memory (target: the package's size
// plus 32 MiB at most). Figures only; nothing here fails on a slow machine.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "../../tests/support/updater/update_test_env.h"
#include "framework/updater.h"

namespace {

using namespace updater_test;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kPackageSize = 64u << 20;
constexpr int kRounds = 3;

struct Figures {
  double transfer_seconds = 0;  // request to the last piece
  double verify_seconds = 0;    // the signature check after it
  long peak_kib = 0;            // the process's peak resident memory
};

// One download by the updater, in a child process of its own so that its
// peak memory is the download's.
Figures updater_download(const UpdateServer& server, const std::string& public_key) {
  int report[2];
  if (pipe(report) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    framework::UpdaterSettings settings;
    settings.ca_file = server.ca_file();
    settings.current_version = *framework::SemVer::parse("0.2.9");
    auto updater =
        framework::UpdaterBuilder(updater_entry({server.url("/latest.json")}, public_key), settings, [](int) {})
            .build();
    const auto release = updater->check();
    if (!release || !*release) _exit(2);
    const auto start = Clock::now();
    Clock::time_point finished;
    const auto package = updater->download(**release, [](std::size_t, std::optional<std::uint64_t>) {},
                                           [&finished] { finished = Clock::now(); });
    if (!package) {
      std::fprintf(stderr, "download failed: %s\n", package.error().c_str());
      _exit(3);
    }
    const std::chrono::duration<double> transfer = finished - start, verify = Clock::now() - finished;
    const double seconds[2] = {transfer.count(), verify.count()};
    if (write(report[1], seconds, sizeof seconds) != sizeof seconds) _exit(4);
    _exit(0);
  }
  close(report[1]);
  double seconds[2] = {0, 0};
  const bool reported = read(report[0], seconds, sizeof seconds) == sizeof seconds;
  close(report[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  if (!reported || !WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the updater's download failed");
  return {seconds[0], seconds[1], usage.ru_maxrss};
}

double curl_download(const UpdateServer& server) {
  const auto start = Clock::now();
  if (run({"curl", "-sS", "--fail", "--cacert", server.ca_file().string(), "-o", "/dev/null",
           server.url("/package")}) != 0) {
    throw std::runtime_error("curl failed");
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  UpdateServer server;
  TempDir keys;
  const MinisignKey key(keys.path(), "bench");
  const auto file = server.put("package.bin", executable(kPackageSize));
  server.serve({{"/latest.json",
                 json_route(description("0.3.0", server.url("/package"), key.sign(file, release_comment("0.3.0"))))},
                {"/package", {{"body_file", file.string()}}}});

  double best_curl = 1e9;
  Figures best;
  best.transfer_seconds = 1e9;
  long peak_kib = 0;
  for (int round = 0; round < kRounds; ++round) {
    best_curl = std::min(best_curl, curl_download(server));
    const Figures figures = updater_download(server, key.public_key());
    if (figures.transfer_seconds < best.transfer_seconds) best = figures;
    peak_kib = std::max(peak_kib, figures.peak_kib);
  }
  const double mib = static_cast<double>(kPackageSize) / (1 << 20);
  std::printf("package                 %.0f MiB, best of %d rounds\n", mib, kRounds);
  std::printf("curl                    %.3f s  %.0f MiB/s\n", best_curl, mib / best_curl);
  std::printf("updater transfer        %.3f s  %.0f MiB/s\n", best.transfer_seconds, mib / best.transfer_seconds);
  std::printf("updater verification    %.3f s (after the transfer)\n", best.verify_seconds);
  std::printf("throughput ratio        %.2fx of curl (target >= 0.90x)\n", best_curl / best.transfer_seconds);
  std::printf("updater peak memory     %.1f MiB (target <= %.0f MiB: package + 32 MiB)\n",
              static_cast<double>(peak_kib) / 1024, mib + 32);
  return 0;
}
