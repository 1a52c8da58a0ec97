// Cost of the pages' access check per call, against a plain lookup of the
// same command name in a map of the same size: the check's overhead beyond
// finding the name. Prints each case's ratio of medians at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "framework/context.h"
#include "manifest/capabilities.h"

namespace {

using framework::Caller;

// Times the access check and a bare map lookup for the same command names, then prints how many
// times dearer the check is. Each row of the case table is registered as two benchmarks, and the
// reporter pairs their medians by name once the run ends.
struct Case {
  const char* name;
  const char* command;
  Caller caller;
};

// The other two callers each differ from this one in a single respect: kOther in its labels,
// kForeign in its origin and local flag. They must stay above kCases, which copies them during
// initialisation.
const Caller kMain{"main", "main", "quorl://localhost", true};
const Caller kOther{"settings", "settings", "quorl://localhost", true};
const Caller kForeign{"main", "main", "http://127.0.0.1:8080", false};

const Case kCases[] = {
    {"granted", "plugin:window|start_dragging", kMain},
    {"granted_three_entries", "plugin:event|emit_to", kMain},
    {"granted_with_url_scope", "plugin:opener|open_url", kMain},
    {"refused_not_granted", "plugin:window|close", kMain},
    {"refused_other_window", "plugin:window|show", kOther},
    {"refused_foreign_origin", "plugin:window|show", kForeign},
    {"shell_command", "mesh_send", kMain},
};

const std::shared_ptr<const framework::AccessControl>& access_control() {
  static const auto acl = quorl::manifest::build_access_control();
  return acl;
}

// The function-local static keeps the data alive, so the returned reference stays valid. Callers
// fetch it before their timed loop, which leaves the build out of the figures.
const quorl::manifest::ResolvedGrants& grants() {
  static const quorl::manifest::AccessData data = quorl::manifest::build_access_data();
  return data.grants;
}

void authorize(benchmark::State& state, const Case& c) {
  const auto& acl = access_control();
  for (auto _ : state) benchmark::DoNotOptimize(acl->authorize(c.command, c.caller));
}

// The caller plays no part here, so both cases for "plugin:window|show" search for the same key.
void map_lookup(benchmark::State& state, const Case& c) {
  const auto& allowed = grants().allowed;
  std::string_view command = c.command;
  for (auto _ : state) benchmark::DoNotOptimize(allowed.find(command));
}

// Collects the median of each benchmark to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Medians exist only when benchmarks are repeated, for instance with
      // --benchmark_repetitions=5; without them the map stays empty and no ratio is printed.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
  }

  void print_ratios() const {
    std::printf("\nmedian ns per call: access check / map lookup of the same name\n");
    for (const Case& c : kCases) {
      auto check = medians_.find(std::string("authorize/") + c.name);
      auto lookup = medians_.find(std::string("map_lookup/") + c.name);
      // A filter may have left out one half of a pair.
      if (check == medians_.end() || lookup == medians_.end()) continue;
      // Medians of 150 ns and 50 ns print as 3.00x.
      std::printf("  %-24s %8.1f / %6.1f = %5.2fx\n", c.name, check->second, lookup->second,
                  check->second / lookup->second);
    }
  }

 private:
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const Case& c : kCases) {
    // These prefixes must match the ones print_ratios() looks up.
    benchmark::RegisterBenchmark((std::string("authorize/") + c.name).c_str(), authorize, c);
    benchmark::RegisterBenchmark((std::string("map_lookup/") + c.name).c_str(), map_lookup, c);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
