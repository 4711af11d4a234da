// Record list: loading and saving a 1 MB rich-text item made of the
// corpus's Body items, against a plain copy of the same bytes.
#include "LSXLsiSession.h"
#include "against_memcpy.h"
#include "NurvoRTItem.h"
#include "session/memory_pool.h"
#include "records/record_list.h"
#include "support/cd_corpus.h"
#include "support/cd_kit.h"
#include "support/scratch_note.h"

#include "nnotes/nnotes.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kItemBytes = 1 << 20;

// Body items of the corpus joined again and again up to 1 MB.
std::string MegabyteOfBodies() { return nntest::CdCorpusBodyStream(kItemBytes); }

// Opens a scratch note whose Body item holds the megabyte of bodies, cut into
// stored pieces; skips the benchmark when that cannot be done.
bool OpenNoteOfBodies(benchmark::State& state, nntest::ScratchNote& f, std::string& stream) {
  stream = MegabyteOfBodies();
  if (stream.empty()) {
    state.SkipWithError("corpus folder absent");
    return false;
  }
  if (!f.Open()) {
    state.SkipWithError("no scratch database");
    return false;
  }
  for (const std::string& v : nntest::CutStream(stream))
    NSFItemAppend(f.note(), 0, "Body", MAXWORD, TYPE_COMPOSITE, v.data() + 2,
                  static_cast<DWORD>(v.size() - 2));
  return true;
}

void BM_LoadAndSaveItem(benchmark::State& state) {
  std::string stream;
  nntest::ScratchNote f;
  if (!OpenNoteOfBodies(state, f, stream)) return;
  LSXLsiSession session;
  auto* item = new NurvoRTItem(&session);
  for (auto _ : state) {
    ItemRecords* list = LoadItemRecords(item, 0, nullptr, f.note(), "Body");
    list->ItemName = "Saved";
    benchmark::DoNotOptimize(SaveItemRecords(list, item));
    FreeItemRecords(&session, list);
    NurvoDealloc(&session, list);
    state.PauseTiming();
    NSFItemDelete(f.note(), "Saved", MAXWORD);
    state.ResumeTiming();
  }
  delete item;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_LoadAndSaveItem)->Unit(benchmark::kMillisecond);

// The save alone: the item loaded once, its list saved again and again.
void BM_SaveItemRecords(benchmark::State& state) {
  std::string stream;
  nntest::ScratchNote f;
  if (!OpenNoteOfBodies(state, f, stream)) return;
  LSXLsiSession session;
  auto* item = new NurvoRTItem(&session);
  ItemRecords* list = LoadItemRecords(item, 0, nullptr, f.note(), "Body");
  list->ItemName = "Saved";
  for (auto _ : state) {
    benchmark::DoNotOptimize(SaveItemRecords(list, item));
    state.PauseTiming();
    NSFItemDelete(f.note(), "Saved", MAXWORD);
    state.ResumeTiming();
  }
  FreeItemRecords(&session, list);
  NurvoDealloc(&session, list);
  delete item;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_SaveItemRecords)->Unit(benchmark::kMillisecond);

void BM_MemcpySameBytes(benchmark::State& state) {
  const std::string stream = MegabyteOfBodies();
  nnbench::CopyEachIteration(state, stream.data(), stream.size(), "corpus folder absent");
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

} // namespace

NN_BENCHMARK_MAIN_AGAINST_MEMCPY({{"BM_LoadAndSaveItem", "BM_MemcpySameBytes"},
                                  {"BM_SaveItemRecords", "BM_MemcpySameBytes"}})
