// Record pass: a locating walk over a 1 MB rich-text item made of the
// corpus's Body items (a definition that matches nothing, so every record
// is walked and tested), and the rendering of the whole item to XHTML,
// beside loading the record list alone.
#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "chunk/chunk_pass.h"
#include "session/memory_pool.h"
#include "records/record_list.h"
#include "support/cd_corpus.h"
#include "support/cd_kit.h"
#include "support/scratch_note.h"

#include "nnotes/nnotes.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr std::size_t kItemBytes = 1 << 20;

// The scratch note holding the 1 MB item as "Body"; false when the corpus
// or the scratch database is missing (the state then says why).
bool PrepareItem(benchmark::State& state, nntest::ScratchNote* scratch, std::size_t* bytes) {
  std::string stream = nntest::CdCorpusBodyStream(kItemBytes);
  if (stream.empty()) {
    state.SkipWithError("corpus folder absent");
    return false;
  }
  if (!scratch->Open()) {
    state.SkipWithError("no scratch database");
    return false;
  }
  for (const std::string& v : nntest::CutStream(stream))
    NSFItemAppend(scratch->note(), 0, "Body", MAXWORD, TYPE_COMPOSITE, v.data() + 2,
                  static_cast<DWORD>(v.size() - 2));
  *bytes = stream.size();
  return true;
}

void BM_LoadRecordList(benchmark::State& state) {
  nntest::ScratchNote scratch;
  std::size_t bytes = 0;
  if (!PrepareItem(state, &scratch, &bytes)) return;
  LSXLsiSession session;
  auto* item = new NurvoRTItem(&session);
  for (auto _ : state) {
    ItemRecords* list = LoadItemRecords(item, 0, nullptr, scratch.note(), "Body");
    benchmark::DoNotOptimize(list);
    FreeItemRecords(&session, list);
    NurvoDealloc(&session, list);
  }
  delete item;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_LoadRecordList)->Unit(benchmark::kMillisecond);

// The pass keeps the list it loaded on the item, so after the first
// iteration each one is the walk alone.
void BM_LocatingPass(benchmark::State& state) {
  nntest::ScratchNote scratch;
  std::size_t bytes = 0;
  if (!PrepareItem(state, &scratch, &bytes)) return;
  LSXLsiSession session;
  auto* item = new NurvoRTItem(&session);
  if (item->ConnectBackend(scratch.note(), "Body", 0) != NOERROR) {
    state.SkipWithError("item not bound");
    delete item;
    return;
  }
  std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk("Text Substr 'no such text anywhere'"));
  for (auto _ : state) {
    benchmark::DoNotOptimize(chunk->RunWalk(kOperationLocate, 0, 0, 0, 0, nullptr, nullptr));
  }
  chunk.reset();
  delete item;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_LocatingPass)->Unit(benchmark::kMillisecond);

// GenerateHTML of the whole item as XHTML, delivered to a null stream; the
// bytes counted are those of the item. The list stays loaded on the item.
void BM_RenderXhtml(benchmark::State& state) {
  nntest::ScratchNote scratch;
  std::size_t bytes = 0;
  if (!PrepareItem(state, &scratch, &bytes)) return;
  FILE* sink = std::fopen("/dev/null", "w");
  LSXLsiSession session;
  auto* item = new NurvoRTItem(&session);
  if (sink == nullptr || item->ConnectBackend(scratch.note(), "Body", 0) != NOERROR) {
    state.SkipWithError("item not bound");
    delete item;
    if (sink != nullptr) std::fclose(sink);
    return;
  }
  std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk("Everything"));
  for (auto _ : state) {
    char* rest = chunk->GenerateHTML(nullptr, "XHTML", "", 0, nullptr, sink, nullptr, nullptr);
    NurvoDealloc(&session, rest);
    if (chunk->StatusWord != NOERROR) {
      state.SkipWithError("rendering failed");
      break;
    }
  }
  chunk.reset();
  delete item;
  std::fclose(sink);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_RenderXhtml)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
