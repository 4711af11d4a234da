// Keyword matching: LinkMatching over 1 and 2 MB of the corpus's Body items
// with 1000 keywords (words of that text, so that matches are made), and
// over 1 MB with 1000 and 2000 keywords; the list is built once and kept
// (CacheLinkMatching on), each iteration matches a fresh copy of the item.
// Building the keyword list from 1000 and 2000 documents. Part of
// bench_chunkpass, whose main sets them beside the locating walk.
#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "support/cd_corpus.h"
#include "support/cd_kit.h"
#include "support/scratch_note.h"

#include "nnotes/nnotes.h"

#include <benchmark/benchmark.h>

#include <cctype>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMegabyte = 1 << 20;
constexpr const char* kKeywordDb = "benchkw.nsf";

// Distinct words of the corpus text, four letters or more, in text order.
std::vector<std::string> CorpusWords(std::size_t count) {
  const std::string stream = nntest::CdCorpusBodyStream(kMegabyte);
  std::vector<std::string> words;
  std::set<std::string> seen;
  std::string word;
  for (const char c : stream) {
    if (std::isalpha(static_cast<unsigned char>(c))) {
      word += c;
      continue;
    }
    if (word.size() >= 4 && seen.insert(word).second) words.push_back(word);
    word.clear();
    if (words.size() >= count) break;
  }
  for (std::size_t i = 0; words.size() < count; ++i) words.push_back("nokey" + std::to_string(i));
  return words;
}

// The keyword database of the scratch directory: one document per key,
// and the view Keywords sorted by Key. False when it cannot be made.
bool MakeKeywordDb(const std::vector<std::string>& keys) {
  NSFDbDelete(kKeywordDb);
  DBHANDLE db = NULLHANDLE;
  if (NSFDbCreate(kKeywordDb, DBCLASS_NOTEFILE, FALSE) != NOERROR || NSFDbOpen(kKeywordDb, &db) != NOERROR) {
    return false;
  }
  for (const std::string& key : keys) {
    NOTEHANDLE note = NULLHANDLE;
    NSFNoteCreate(db, &note);
    NSFItemSetText(note, "Key", key.c_str(), MAXWORD);
    NSFNoteUpdate(note, 0);
    NSFNoteClose(note);
  }
  NOTEHANDLE view = NULLHANDLE;
  NSFNoteCreate(db, &view);
  WORD viewClass = NOTE_CLASS_VIEW;
  NSFNoteSetInfo(view, _NOTE_CLASS, &viewClass);
  NSFItemSetText(view, "$TITLE", "Keywords", MAXWORD);
  NSFItemSetText(view, "$Flags", "", MAXWORD);
  NSFItemAppendTextList(view, "$NNViewColumns", "S|Key|Key", MAXWORD, TRUE);
  const bool stored = NSFNoteUpdate(view, 0) == NOERROR;
  NSFNoteClose(view);
  NSFDbClose(db);
  return stored;
}

// LinkMatching with keywords keywords over megabytes MB of corpus text.
void RunLinkMatching(benchmark::State& state, std::size_t megabytes, std::size_t keywords) {
  const std::string stream = nntest::CdCorpusBodyStream(megabytes * kMegabyte);
  if (stream.empty()) {
    state.SkipWithError("corpus folder absent");
    return;
  }
  nntest::ScratchNote scratch;
  if (!scratch.Open() || !MakeKeywordDb(CorpusWords(keywords))) {
    state.SkipWithError("no scratch database");
    return;
  }
  const std::vector<std::string> pieces = nntest::CutStream(stream);
  LSXLsiSession session;
  DBHANDLE db = NULLHANDLE;
  NSFNoteGetInfo(scratch.note(), _NOTE_DB, &db);
  for (auto _ : state) {
    state.PauseTiming();
    NOTEHANDLE note = NULLHANDLE;
    NSFNoteCreate(db, &note);
    for (const std::string& v : pieces) {
      NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_COMPOSITE, v.data() + 2, static_cast<DWORD>(v.size() - 2));
    }
    auto item = std::make_unique<NurvoRTItem>(&session);
    item->ConnectBackend(note, "Body", 0);
    item->CacheLinkMatching = 1;
    std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk("Everything"));
    state.ResumeTiming();
    benchmark::DoNotOptimize(chunk->LinkMatching("", kKeywordDb, "Keywords", "Key", "", "", 2386));
    state.PauseTiming();
    chunk.reset();
    item.reset();
    NSFNoteClose(note);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}

void BM_LinkMatching(benchmark::State& state) {
  RunLinkMatching(state, static_cast<std::size_t>(state.range(0)), 1000);
}
BENCHMARK(BM_LinkMatching)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_LinkMatchingKeywords(benchmark::State& state) {
  RunLinkMatching(state, 1, static_cast<std::size_t>(state.range(0)));
}
BENCHMARK(BM_LinkMatchingKeywords)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// The list built from documents documents each iteration (CacheLinkMatching
// off), over a one-word item; the rate counts documents as bytes.
void BM_BuildMatchList(benchmark::State& state) {
  const auto documents = static_cast<std::size_t>(state.range(0));
  nntest::ScratchNote scratch;
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < documents; ++i) keys.push_back("keyword" + std::to_string(i));
  if (!scratch.Open() || !MakeKeywordDb(keys)) {
    state.SkipWithError("no scratch database");
    return;
  }
  LSXLsiSession session;
  auto item = std::make_unique<NurvoRTItem>(&session);
  if (item->ConnectBackend(scratch.note(), "Body", 1) != NOERROR) {
    state.SkipWithError("item not bound");
    return;
  }
  item->CacheLinkMatching = 0;
  std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk("Everything"));
  chunk->AppendText("keyword1", 8, nullptr);
  for (auto _ : state) {
    benchmark::DoNotOptimize(chunk->KeywordMatching("", kKeywordDb, "Keywords", "Key", "", ""));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(documents));
}
BENCHMARK(BM_BuildMatchList)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
