// Collections of 50,000 and 100,000 documents (2,000-byte bodies, 200
// categories, a rare word in ten subjects): building by formula, view and
// full-text query, sorting with titles and categories, and a full-text
// search for the rare word beside a formula scan for it. The view and the
// full-text index are brought up to date before any timing. Heap growth
// per entry (mallinfo2) is reported as a counter.
//
// The JSON export of 2,500 and 10,000 notes whose bodies cycle the corpus's
// Body items of 10,000 bytes or more (BM_ExportJson), beside opening the
// same notes (BM_OpenNotes) and rendering the same bodies from memory with
// JSON='Yes' (BM_RenderBodiesJson) as the export renders them: the notes
// opened outside the timing, bitmaps converted first, pictures written as
// files under each note's UNID, the export's disk options. Counters: body
// bytes per second, and the peak resident size (VmHWM, kB) after the run;
// the databases of both sizes are made before the first export.
#include "LSXLsiSession.h"
#include "NurvoCollection.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "nnotes/nnotes.h"
#include "session/memory_pool.h"
#include "support/cd_corpus.h"
#include "bench_data_directory.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kRareWord = "zebrafinch";

// A data directory with c.nsf of n documents and its view "ByCat", made
// once per size and removed at exit.
class BenchDatabase : public BenchDataDirectory {
 public:
  explicit BenchDatabase(int documents) : BenchDataDirectory("nnbench-collection") { ok_ = Fill(documents); }
  bool ok() const { return ok_; }

 private:
  static bool Fill(int documents) {
    if (NSFDbCreate("c.nsf", DBCLASS_NOTEFILE, FALSE) != NOERROR) return false;
    DBHANDLE db;
    if (NSFDbOpen("c.nsf", &db) != NOERROR) return false;
    std::string body;
    while (body.size() < 2000) body += "lorem ipsum dolor sit amet memo text ";
    body.resize(2000);
    const int every = documents / 10;
    bool ok = true;
    for (int i = 0; i < documents && ok; ++i) {
      NOTEHANDLE note;
      ok = NSFNoteCreate(db, &note) == NOERROR;
      if (!ok) break;
      std::string subject = "Subject " + std::to_string(i) + (i % every == 0 ? std::string(" ") + kRareWord : "");
      std::string category = "Category " + std::to_string(i % 200);
      NSFItemSetText(note, "Form", "Memo", MAXWORD);
      NSFItemSetText(note, "Subject", subject.c_str(), MAXWORD);
      NSFItemSetText(note, "Category", category.c_str(), MAXWORD);
      NSFItemSetText(note, "Body", body.c_str(), MAXWORD);
      ok = NSFNoteUpdate(note, 0) == NOERROR;
      NSFNoteClose(note);
    }
    NOTEHANDLE view;
    ok = ok && NSFNoteCreate(db, &view) == NOERROR;
    if (ok) {
      WORD viewClass = NOTE_CLASS_VIEW;
      NSFNoteSetInfo(view, _NOTE_CLASS, &viewClass);
      NSFItemSetText(view, "$TITLE", "ByCat", MAXWORD);
      NSFItemSetText(view, "$Flags", "", MAXWORD);
      NSFItemAppendTextList(view, "$NNViewColumns", "SC|Category|Category", MAXWORD, TRUE);
      NSFItemAppendTextList(view, "$NNViewColumns", "S|Subject|Subject", MAXWORD, TRUE);
      ok = NSFNoteUpdate(view, 0) == NOERROR;
      NOTEID id = 0;
      NSFNoteGetInfo(view, _NOTE_ID, &id);
      NSFNoteClose(view);
      HCOLLECTION c = 0;
      ok = ok && NIFOpenCollection(db, db, id, 0, NULLHANDLE, &c, nullptr, nullptr, nullptr, nullptr) == NOERROR;
      if (c != 0) NIFCloseCollection(c);
    }
    ok = ok && FTIndex(db, 0, nullptr, nullptr) == NOERROR;
    NSFDbClose(db);
    return ok;
  }

  bool ok_ = false;
};

BenchDatabase& DatabaseOf(int documents) {
  static std::map<int, std::unique_ptr<BenchDatabase>> made;
  auto& d = made[documents];
  if (!d) d = std::make_unique<BenchDatabase>(documents);
  d->Use();
  return *d;
}

using Build = DWORD (*)(NurvoCollection* c);

// Times one build a round; reports entries and heap growth per entry.
void RunBuild(benchmark::State& state, Build build) {
  if (!DatabaseOf(static_cast<int>(state.range(0))).ok()) return state.SkipWithError("database set-up failed");
  LSXLsiSession session;
  double perEntry = 0;
  DWORD entries = 0;
  for (auto _ : state) {
    std::size_t before = mallinfo2().uordblks;
    auto c = std::make_unique<NurvoCollection>(&session);
    entries = build(c.get());
    std::size_t after = mallinfo2().uordblks;
    perEntry = entries > 0 && after > before ? static_cast<double>(after - before) / entries : 0;
    state.PauseTiming();
    c.reset();
    state.ResumeTiming();
  }
  if (entries == 0) return state.SkipWithError("nothing was added");
  state.counters["entries"] = entries;
  state.counters["heap_bytes_per_entry"] = perEntry;
}

void BM_BuildByFormula(benchmark::State& state) {
  RunBuild(state, [](NurvoCollection* c) { return c->AddByFormula("", "c.nsf", "SELECT Form = \"Memo\"", nullptr); });
}

void BM_BuildByView(benchmark::State& state) {
  RunBuild(state, [](NurvoCollection* c) { return c->AddByView("", "c.nsf", "ByCat", nullptr, nullptr); });
}

void BM_BuildByFTSearch(benchmark::State& state) {
  RunBuild(state, [](NurvoCollection* c) { return c->AddByFTSearch("", "c.nsf", "lorem", nullptr); });
}

void BM_SortCollection(benchmark::State& state) {
  if (!DatabaseOf(static_cast<int>(state.range(0))).ok()) return state.SkipWithError("database set-up failed");
  LSXLsiSession session;
  for (auto _ : state) {
    state.PauseTiming();
    auto c = std::make_unique<NurvoCollection>(&session);
    c->AddByFormula("", "c.nsf", "", nullptr);
    state.ResumeTiming();
    if (c->SortCollection("Subject", "Category", nullptr, nullptr) != NOERROR) state.SkipWithError("sort failed");
    state.PauseTiming();
    c.reset();
    state.ResumeTiming();
  }
}

// The ten documents with the rare word in their subject, by the index ...
void BM_FTSearchRareWord(benchmark::State& state) {
  if (!DatabaseOf(static_cast<int>(state.range(0))).ok()) return state.SkipWithError("database set-up failed");
  DBHANDLE db;
  if (NSFDbOpen("c.nsf", &db) != NOERROR) return state.SkipWithError("open failed");
  DWORD found = 0;
  for (auto _ : state) {
    DHANDLE search, table = NULLHANDLE;
    FTOpenSearch(&search);
    FTSearch(db, &search, 0, kRareWord, FT_SEARCH_RET_IDTABLE, 0, NULLHANDLE, &found, nullptr, &table);
    FTCloseSearch(search);
    if (table != NULLHANDLE) IDDestroyTable(table);
  }
  NSFDbClose(db);
  state.counters["found"] = found;
}

STATUS CountMatch(void* count, SEARCH_MATCH* match, ITEM_TABLE*) {
  if (match->SERetFlags & SE_FMATCH) ++*static_cast<DWORD*>(count);
  return NOERROR;
}

// ... and by a formula evaluated on every document.
void BM_FormulaScan(benchmark::State& state) {
  if (!DatabaseOf(static_cast<int>(state.range(0))).ok()) return state.SkipWithError("database set-up failed");
  DBHANDLE db;
  if (NSFDbOpen("c.nsf", &db) != NOERROR) return state.SkipWithError("open failed");
  std::string text = std::string("SELECT @Contains(Subject; \"") + kRareWord + "\")";
  FORMULAHANDLE formula;
  WORD length;
  if (NSFFormulaCompile(nullptr, 0, text.c_str(), static_cast<WORD>(text.size()), &formula, &length, nullptr,
                        nullptr, nullptr, nullptr, nullptr) != NOERROR) {
    NSFDbClose(db);
    return state.SkipWithError("formula failed");
  }
  DWORD found = 0;
  for (auto _ : state) {
    found = 0;
    NSFSearch(db, formula, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, CountMatch, &found, nullptr);
  }
  OSMemFree(formula);
  NSFDbClose(db);
  state.counters["found"] = found;
}

// -- JSON export ------------------------------------------------------------------------------

// Stored values (the canonical records) of the single-piece Body items of
// the corpus of 10,000 bytes or more.
const std::vector<std::string>& LargeBodies() {
  static const std::vector<std::string> bodies = [] {
    std::vector<std::string> out;
    for (const auto& pieces : nntest::CdCorpusItems()) {
      if (pieces.size() != 1 || pieces[0].find("-Body-") == std::string::npos) continue;
      std::string value = nntest::ReadBinaryFile(pieces[0]);
      if (value.size() >= 10000 && value.size() < 0xFFFF) out.push_back(value);
    }
    return out;
  }();
  return bodies;
}

long PeakResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// A data directory with e.nsf of n notes (Subject, Body).
class ExportDatabase : public BenchDataDirectory {
 public:
  explicit ExportDatabase(int notes) : BenchDataDirectory("nnbench-export") { ok_ = Fill(notes); }
  bool ok() const { return ok_; }
  const std::vector<NOTEID>& ids() const { return ids_; }
  double bodyBytes() const { return bodyBytes_; }

 private:
  bool Fill(int notes) {
    const auto& bodies = LargeBodies();
    if (bodies.empty()) return false;
    if (NSFDbCreate("e.nsf", DBCLASS_NOTEFILE, FALSE) != NOERROR) return false;
    DBHANDLE db;
    if (NSFDbOpen("e.nsf", &db) != NOERROR) return false;
    bool ok = true;
    for (int i = 0; i < notes && ok; ++i) {
      NOTEHANDLE note;
      ok = NSFNoteCreate(db, &note) == NOERROR;
      if (!ok) break;
      const std::string& body = bodies[i % bodies.size()];
      NSFItemSetText(note, "Subject", ("Subject " + std::to_string(i)).c_str(), MAXWORD);
      NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_COMPOSITE, body.data(), static_cast<DWORD>(body.size()));
      bodyBytes_ += static_cast<double>(body.size());
      ok = NSFNoteUpdate(note, 0) == NOERROR;
      NOTEID id = 0;
      NSFNoteGetInfo(note, _NOTE_ID, &id);
      ids_.push_back(id);
      NSFNoteClose(note);
    }
    NSFDbClose(db);
    return ok;
  }

  bool ok_ = false;
  std::vector<NOTEID> ids_;
  double bodyBytes_ = 0;
};

ExportDatabase& ExportDatabaseOf(int notes) {
  static std::map<int, std::unique_ptr<ExportDatabase>> made;
  static bool both = false;
  if (!both) {
    // Both sizes first, so the peak resident size compares the exports.
    both = true;
    for (int n : {2500, 10000}) made[n] = std::make_unique<ExportDatabase>(n);
  }
  auto& d = made[notes];
  if (!d) d = std::make_unique<ExportDatabase>(notes);
  d->Use();
  return *d;
}

void BM_ExportJson(benchmark::State& state) {
  ExportDatabase& d = ExportDatabaseOf(static_cast<int>(state.range(0)));
  if (!d.ok()) return state.SkipWithError("database set-up failed (corpus absent?)");
  LSXLsiSession session;
  NurvoCollection c(&session);
  if (c.AddByFormula("", "e.nsf", "", nullptr) == 0) return state.SkipWithError("nothing was added");
  const std::string out = d.dir() + "/out.json";
  for (auto _ : state) {
    c.ExportToJSON(out.c_str(), nullptr, "Subject, Body", "Charset=UTF-8", 0, nullptr);
    if (c.StatusWord != NOERROR) return state.SkipWithError("export failed");
  }
  state.counters["body_bytes_per_second"] =
      benchmark::Counter(d.bodyBytes() * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["VmHWM_kB"] = static_cast<double>(PeakResidentKb());
}

void BM_OpenNotes(benchmark::State& state) {
  ExportDatabase& d = ExportDatabaseOf(static_cast<int>(state.range(0)));
  if (!d.ok()) return state.SkipWithError("database set-up failed (corpus absent?)");
  DBHANDLE db;
  if (NSFDbOpen("e.nsf", &db) != NOERROR) return state.SkipWithError("open failed");
  for (auto _ : state) {
    for (NOTEID id : d.ids()) {
      NOTEHANDLE note;
      if (NSFNoteOpen(db, id, 0, &note) == NOERROR) NSFNoteClose(note);
    }
  }
  NSFDbClose(db);
}

// The same notes, each opened outside the timing and its Body rendered as
// one JSON string with the export's options and picture files: what the
// export does to a note it has opened (bitmaps converted, then rendered),
// and no more. Notes are opened and closed in batches with the timer
// paused, so that few are open at once.
void BM_RenderBodiesJson(benchmark::State& state) {
  ExportDatabase& d = ExportDatabaseOf(static_cast<int>(state.range(0)));
  if (!d.ok()) return state.SkipWithError("database set-up failed (corpus absent?)");
  DBHANDLE db;
  if (NSFDbOpen("e.nsf", &db) != NOERROR) return state.SkipWithError("open failed");
  LSXLsiSession session;
  const std::string files = d.dir() + "/render_files";
  const std::string optionText = "JSON='Yes' Charset=UTF-8 AttachmentHandling='DISK' ImageHandling='DISK' "
                                 "Generation='Fragment' AttachmentDirectory='" + files + "' ImageDirectory='" + files +
                                 "' DefaultURLDirectory='render_files/' ImageUNIDAsPrefix='Yes' AddNewlines='No'";
  const char* options = optionText.c_str();
  constexpr std::size_t kBatch = 64;
  const std::vector<NOTEID>& ids = d.ids();
  std::vector<NOTEHANDLE> open;
  bool failed = false;
  for (auto _ : state) {
    for (std::size_t first = 0; first < ids.size() && !failed; first += kBatch) {
      state.PauseTiming();
      open.clear();
      for (std::size_t i = first; i < std::min(ids.size(), first + kBatch); ++i) {
        NOTEHANDLE note;
        if (NSFNoteOpen(db, ids[i], 0, &note) != NOERROR) {
          failed = true;
          break;
        }
        open.push_back(note);
      }
      state.ResumeTiming();
      for (NOTEHANDLE note : open) {
        NurvoRTItem item(&session);
        if (item.ConnectBackend(note, "Body", 1) != NOERROR || item.DefaultChunk == nullptr) continue;
        // Legacy bitmaps become GIF pictures first, as the export converts them.
        item.DefaultChunk->ConvertBitmaps("");
        char* text = item.DefaultChunk->GenerateHTML("", "HTML", options, 0, nullptr, nullptr, nullptr);
        if (text != nullptr) NurvoDealloc(&session, text);
      }
      state.PauseTiming();
      for (NOTEHANDLE note : open) NSFNoteClose(note);
      state.ResumeTiming();
    }
  }
  NSFDbClose(db);
  if (failed) return state.SkipWithError("a note did not open");
  state.counters["body_bytes_per_second"] =
      benchmark::Counter(d.bodyBytes() * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_OpenNotes)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RenderBodiesJson)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ExportJson)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BuildByFormula)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BuildByView)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BuildByFTSearch)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SortCollection)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FTSearchRareWord)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormulaScan)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
