// Engine session: option-string lookups and pool churn against malloc.
#include "LSXLsiSession.h"
#include "session/memory_pool.h"
#include "session/option_string.h"

#include "nnotes/log.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// About 2 KB of typical rendering options, the wanted key near the end.
std::string TwoKilobyteOptions() {
  std::string s;
  // The size is tested before each append, so the last pair carries the text to 2000 bytes or just
  // past it.
  for (int i = 0; s.size() < 2000; ++i) {
    s += "Option" + std::to_string(i) + "='value number " + std::to_string(i) + "' ";
  }
  return s + "Charset=utf-8";
}

void BM_GetOptionValue(benchmark::State& state) {
  std::string options = TwoKilobyteOptions();
  char buffer[kOptionValueSize];
  for (auto _ : state) {
    benchmark::DoNotOptimize(GetOptionValue(options.c_str(), "charset=", buffer));
    benchmark::DoNotOptimize(GetOptionValue(options.c_str(), "Absent=", buffer));
  }
  // Both lookups are credited with the whole string, so an iteration counts roughly 4000 bytes.
  state.SetBytesProcessed(state.iterations() * 2 * static_cast<int64_t>(options.size()));
}
BENCHMARK(BM_GetOptionValue);

// Sizes an engine mixes: small texts, record buffers, large work areas.
constexpr DWORD kChurnSizes[] = {24, 100, 300, 1500, 5000, 20000, 60000, 40, 700, 64};
constexpr int kHeld = 64;

void BM_PoolChurn(benchmark::State& state) {
  nn::SetLogEcho(false);
  auto session = std::make_unique<LSXLsiSession>();
  std::vector<void*> held(kHeld, nullptr);
  std::size_t n = 0;
  for (auto _ : state) {
    // A block lives for 64 iterations before its slot comes round again. The size index moves by 4
    // each time: slot 0 takes 24 bytes at n = 0, 5000 at n = 64 and 700 at n = 128, so a freed
    // block is replaced by one of another size.
    std::size_t slot = n % kHeld;
    // Null during the first 64 iterations, while the slots are still unfilled.
    NurvoDealloc(session.get(), held[slot]);
    held[slot] = NurvoAlloc(session.get(), __LINE__, "bench", kChurnSizes[n % 10], 0);
    benchmark::DoNotOptimize(held[slot]);
    ++n;
  }
  // The blocks go back while the session they came from still exists.
  for (void* p : held) NurvoDealloc(session.get(), p);
}
BENCHMARK(BM_PoolChurn);

// Repeats the slot and size sequence of BM_PoolChurn, so the two timings differ by the allocator
// calls.
void BM_MallocChurn(benchmark::State& state) {
  std::vector<void*> held(kHeld, nullptr);
  std::size_t n = 0;
  for (auto _ : state) {
    std::size_t slot = n % kHeld;
    std::free(held[slot]);
    held[slot] = std::malloc(kChurnSizes[n % 10]);
    benchmark::DoNotOptimize(held[slot]);
    ++n;
  }
  for (void* p : held) std::free(p);
}
BENCHMARK(BM_MallocChurn);

} // namespace

BENCHMARK_MAIN();
