// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The plug-in's own cost per transaction, through the module loaded as a host loads it,
// beside the floor: the same channel calls with nothing else.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench/array_channel.h"
#include "bench/cases.h"

namespace {

void plugin(benchmark::State& state, const bench::Case* c, TqAddDeviceFn add) {
  DeviceRecord* record = add();
  bench::ArrayChannel channel(c->replies);
  channel.attach(*record);
  unsigned char buffer[200];
  std::string text = c->text;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bench::runPlugin(*record, *c, buffer, text));
    benchmark::ClobberMemory();
  }
  if (bench::runPlugin(*record, *c, buffer, text) != c->expected) {
    state.SkipWithError("unexpected result");
  }
  std::free(record);
}

void floor(benchmark::State& state, const bench::Case* c) {
  bench::ArrayChannel channel(c->replies);
  std::string text = c->text;
  for (auto _ : state) {
    bench::runFloor(bench::ArrayChannel::table(), channel.handle(), *c, text);
    benchmark::ClobberMemory();
  }
}

// Prints what the console shows, then the plug-in's time against its floor for each case.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // With repetitions, the median stands for the case; without, the single run does.
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (!run.error_occurred && (median || single)) {
        times_[run.run_name.str()] = run.GetAdjustedRealTime();
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-18s %12s %12s %8s\n", "case", "plug-in ns", "floor ns", "ratio");
    for (const bench::Case& c : bench::cases()) {
      const double own = times_[std::string("plugin/") + c.name];
      const double base = times_[std::string("floor/") + c.name];
      std::printf("%-18s %12.1f %12.1f %8.2f\n", c.name, own, base, base > 0 ? own / base : 0);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  const TqAddDeviceFn add = bench::loadModule();
  for (const bench::Case& c : bench::cases()) {
    benchmark::RegisterBenchmark((std::string("plugin/") + c.name).c_str(), plugin, &c, add);
    benchmark::RegisterBenchmark((std::string("floor/") + c.name).c_str(), floor, &c);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
