// A benchmark program's main that, after the usual console report, sets
// each throughput benchmark beside the memcpy of the same bytes measured in
// the same run: the rate of each, in MB/s (10^6 bytes), and the ratio in
// percent. With --benchmark_repetitions the medians are used (run with
// --benchmark_report_aggregates_only=true to see only them).
//
//   NN_BENCHMARK_MAIN_AGAINST_MEMCPY({{"BM_Base64Decode", "BM_MemcpyBase64Text"}, ...})
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace nnbench {

// The body of a memcpy benchmark: the bytes copied once per iteration,
// counted as processed. Skipped with the reason when there are none.
inline void CopyEachIteration(benchmark::State& state, const char* bytes, std::size_t size,
                              const char* whyEmpty = "no bytes to copy") {
  if (size == 0) {
    state.SkipWithError(whyEmpty);
    return;
  }
  std::string target(size, '\0');
  for (auto _ : state) {
    std::memcpy(target.data(), bytes, size);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}

// A benchmark and the memcpy benchmark of its bytes, by function name.
using MemcpyPairs = std::vector<std::pair<std::string, std::string>>;

class MemcpyRatioReporter : public benchmark::ConsoleReporter {
 public:
  MemcpyRatioReporter(MemcpyPairs pairs, OutputOptions options, MemcpyPairs others = {})
      : benchmark::ConsoleReporter(options), pairs_(std::move(pairs)), others_(std::move(others)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) Keep(run);
    benchmark::ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    benchmark::ConsoleReporter::Finalize();
    PrintPairs(pairs_, "Against memcpy of the same bytes in this run (MB/s; medians when repeated):");
    PrintPairs(others_, "Beside another benchmark of this run (MB/s; medians when repeated):");
    std::fflush(stdout);
  }

 private:
  struct Rate {
    double rate = 0;
    bool median = false;
  };

  // A median replaces any single run; a single run replaces only another.
  void Keep(const Run& run) {
    if (run.error_occurred) return;
    auto counter = run.counters.find("bytes_per_second");
    if (counter == run.counters.end()) return;
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    if (run.run_type == Run::RT_Aggregate && !median) return;
    // Benchmarks with arguments are kept under their full name.
    const std::string name = run.run_name.args.empty()
                                 ? run.run_name.function_name
                                 : run.run_name.function_name + "/" + run.run_name.args;
    Rate& kept = rates_[name];
    if (kept.median && !median) return;
    kept = Rate{counter->second.value, median};
  }

  void PrintPairs(const MemcpyPairs& pairs, const char* title) const {
    bool header = false;
    for (const auto& [name, otherName] : pairs) {
      auto own = rates_.find(name);
      auto other = rates_.find(otherName);
      if (own == rates_.end() || other == rates_.end() || other->second.rate <= 0) continue;
      if (!header) {
        std::printf("\n%s\n", title);
        header = true;
      }
      std::printf("  %-26s %10.0f   %-22s %10.0f   %6.2f%%\n", name.c_str(), own->second.rate / 1e6,
                  otherName.c_str(), other->second.rate / 1e6, 100.0 * own->second.rate / other->second.rate);
    }
  }

  MemcpyPairs pairs_;
  MemcpyPairs others_;
  std::map<std::string, Rate> rates_;
};

// others: benchmarks set beside other benchmarks than a memcpy, printed
// after the memcpy pairs the same way.
inline int RunAgainstMemcpy(int argc, char** argv, MemcpyPairs pairs, MemcpyPairs others = {}) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The console output of the library's own main: colour on a terminal.
  const auto options = isatty(STDOUT_FILENO) != 0 ? benchmark::ConsoleReporter::OO_Color
                                                  : benchmark::ConsoleReporter::OO_None;
  MemcpyRatioReporter reporter(std::move(pairs), options, std::move(others));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace nnbench

#define NN_BENCHMARK_MAIN_AGAINST_MEMCPY(...)                      \
  int main(int argc, char** argv) {                                \
    return nnbench::RunAgainstMemcpy(argc, argv, __VA_ARGS__);     \
  }
