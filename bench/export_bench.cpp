// The collection's HTML export (a file per document), its web archive (one
// capsule) and its ePub export
// of 1,000 and 2,000 notes whose bodies cycle
// the corpus's Body items (Subjects shuffled, Sort=No, rendered without
// forms). Counters: the time of 2,000 over that of 1,000 (the fastest of
// three exports each, in one run; at most 2.5 expected), and the heap in
// use (mallinfo2) as each document's page is
// made, at the act-on-result event: its whole growth, judged against the
// budget of 1 MiB + the store's page cache bound + 4 x the largest page +
// 1 KiB per document (within_budget 1), and, for reading it, the part of it
// that is the platform store's SQLite memory (each export opens the
// database afresh, so its page cache fills again as notes are read).
#include "LSXLsiSession.h"
#include "NurvoCollection.h"
#include "bench_data_directory.h"
#include "default_form.h"
#include "zipstorage.h"
#include "nnotes/nnotes.h"
#include "support/cd_builder.h"
#include "support/cd_corpus.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/stat.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Stored values of the single-piece Body items of the corpus.
const std::vector<std::string>& Bodies() {
  static const std::vector<std::string> bodies = [] {
    std::vector<std::string> out;
    for (const auto& pieces : nntest::CdCorpusItems()) {
      if (pieces.size() != 1 || pieces[0].find("-Body-") == std::string::npos) continue;
      std::string value = nntest::ReadBinaryFile(pieces[0]);
      if (!value.empty() && value.size() < 0xFFFF) out.push_back(value);
    }
    return out;
  }();
  return bodies;
}

class BookDatabase : public BenchDataDirectory {
 public:
  explicit BookDatabase(int notes) : BenchDataDirectory("nnbench-epub") { ok_ = Fill(notes); }
  bool ok() const { return ok_; }

 private:
  bool Fill(int notes) {
    const auto& bodies = Bodies();
    if (bodies.empty()) return false;
    if (NSFDbCreate("b.nsf", DBCLASS_NOTEFILE, FALSE) != NOERROR) return false;
    DBHANDLE db;
    if (NSFDbOpen("b.nsf", &db) != NOERROR) return false;
    std::vector<int> order(static_cast<std::size_t>(notes));
    for (int i = 0; i < notes; ++i) order[static_cast<std::size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    bool ok = AddDefaultForm(db);
    for (int i = 0; i < notes && ok; ++i) {
      NOTEHANDLE note;
      ok = NSFNoteCreate(db, &note) == NOERROR;
      if (!ok) break;
      const std::string& body = bodies[static_cast<std::size_t>(i) % bodies.size()];
      NSFItemSetText(note, "Subject", ("Subject " + std::to_string(order[static_cast<std::size_t>(i)])).c_str(),
                     MAXWORD);
      NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_COMPOSITE, body.data(), static_cast<DWORD>(body.size()));
      ok = NSFNoteUpdate(note, 0) == NOERROR;
      NSFNoteClose(note);
    }
    NSFDbClose(db);
    return ok;
  }

  bool ok_ = false;
};

BookDatabase& DatabaseOf(int notes) {
  static std::map<int, std::unique_ptr<BookDatabase>> made;
  auto& d = made[notes];
  if (!d) d = std::make_unique<BookDatabase>(notes);
  d->Use();
  return *d;
}

// Heap in use at each page's act-on-result event: in all, and the store's
// part of it (SQLite's own count).
struct HeapGrowth {
  bool seen = false;
  long long first = 0;
  long long max = 0;
  void Add(long long used) {
    if (!seen) first = max = used;
    seen = true;
    max = std::max(max, used);
  }
  double Growth() const { return static_cast<double>(max - first); }
};
HeapGrowth heapAll, heapStore;
void MeasureHeap(NurvoCollection*, NurvoRTItem*) {
  heapAll.Add(static_cast<long long>(mallinfo2().uordblks));
  heapStore.Add(sqlite3_memory_used());
}

// The notes of the bench database of a size in a collection of a session
// of its own.
struct BenchRun {
  explicit BenchRun(int notes) : d(DatabaseOf(notes)), c(&session) {}
  // False, the benchmark skipped with the reason, when there is nothing to
  // export.
  bool Ready(benchmark::State& state) {
    if (!d.ok()) {
      state.SkipWithError("database set-up failed (corpus absent?)");
      return false;
    }
    if (c.AddByFormula("", "b.nsf", "", nullptr) == 0) {
      state.SkipWithError("nothing was added");
      return false;
    }
    return true;
  }
  BookDatabase& d;
  LSXLsiSession session;
  NurvoCollection c;
};

// The bound of one store connection's page cache: SQLite's default
// (cache_size -2000, that is 2,000 KiB of pages and their headers), which
// the stand-in's connections keep. Each export opens its database afresh
// and fills that cache again; it does not grow with the documents.
constexpr double kStoreCacheBound = 2000.0 * 1024.0;

std::map<long, double> seconds;
std::map<long, double> htmlSeconds;
std::map<long, double> mhtSeconds;

void BM_ExportEPub(benchmark::State& state) {
  const int notes = static_cast<int>(state.range(0));
  BenchRun run(notes);
  if (!run.Ready(state)) return;
  BookDatabase& d = run.d;
  LSXLsiSession& session = run.session;
  NurvoCollection& c = run.c;
  const std::string out = d.dir() + "/out.epub";
  // A first export outside the timing: the engine's first use of its
  // tables and caches is not the export's to count.
  c.ExportToEPub(out.c_str(), nullptr, "RenderWithForm=No Title=Subject Sort=No", 0, nullptr, nullptr, nullptr);
  c.ActOnResult = MeasureHeap;
  // The fastest of the iterations: the machine is shared.
  double elapsed = 0;
  for (auto _ : state) {
    heapAll = heapStore = HeapGrowth{};
    const auto start = std::chrono::steady_clock::now();
    c.ExportToEPub(out.c_str(), nullptr, "RenderWithForm=No Title=Subject Sort=No", 0, nullptr, nullptr, nullptr);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    elapsed = elapsed == 0 ? took : std::min(elapsed, took);
    if (c.StatusWord != NOERROR) return state.SkipWithError("export failed");
  }
  seconds[notes] = elapsed;
  // The largest page of the book, read back (a listed entry knows its size
  // once extracted).
  double largestPage = 0;
  {
    zipstorage book(&session);
    if (book.LoadArchiveFile(out.c_str()) == 0 && book.OpenArchiveForReading() == 0) {
      ZipStorageEntry* list = book.ListEntries();
      for (ZipStorageEntry* e = list; e != nullptr; e = e->Next) {
        const std::string name = e->Name;
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".html") == 0 && name.rfind("toc", 0) != 0 &&
            book.ExtractEntry(e, 0) == 0) {
          largestPage = std::max(largestPage, static_cast<double>(e->Size));
        }
      }
      FreeZipStorageEntryList(list);
    }
  }
  const double budget = 1048576.0 + kStoreCacheBound + 4.0 * largestPage + 1024.0 * notes;
  state.counters["heap_growth_bytes"] = heapAll.Growth();
  state.counters["store_growth_bytes"] = heapStore.Growth();
  state.counters["largest_page_bytes"] = largestPage;
  state.counters["heap_budget_bytes"] = budget;
  state.counters["within_budget"] = heapAll.Growth() <= budget ? 1 : 0;
  if (seconds.count(notes / 2) != 0 && seconds[notes / 2] > 0) {
    state.counters["time_over_half_size"] = elapsed / seconds[notes / 2];
  }
}

// Times an export of the collection of the state's size into its own
// folder (the faster of the iterations, after one outside the timing) and
// gives the time over that of half the size (at most 2.5 expected).
void TimeExport(benchmark::State& state, std::map<long, double>* times, const char* folderName,
                const std::function<void(NurvoCollection&, const std::string&)>& exportInto) {
  const int notes = static_cast<int>(state.range(0));
  BenchRun run(notes);
  if (!run.Ready(state)) return;
  BookDatabase& d = run.d;
  NurvoCollection& c = run.c;
  const std::string folder = d.dir() + "/" + folderName;
  mkdir(folder.c_str(), 0700);
  exportInto(c, folder);
  double elapsed = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    exportInto(c, folder);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    elapsed = elapsed == 0 ? took : std::min(elapsed, took);
    if (c.StatusWord != NOERROR) return state.SkipWithError("export failed");
  }
  (*times)[notes] = elapsed;
  if (times->count(notes / 2) != 0 && (*times)[notes / 2] > 0) {
    state.counters["time_over_half_size"] = elapsed / (*times)[notes / 2];
  }
}

// The HTML export as a file per document (Capsule=No, through the default
// form, with its contents document).
void BM_ExportHtmlFiles(benchmark::State& state) {
  TimeExport(state, &htmlSeconds, "html", [](NurvoCollection& c, const std::string& folder) {
    c.ExportToHTML((folder + "/coll.htm").c_str(), "HTML", "Title=Subject Sort=No Capsule=No", 0, nullptr, nullptr,
                   nullptr);
  });
}

// The web archive as one capsule: every document through the default form
// into one message with its bars.
void BM_ExportMhtCapsule(benchmark::State& state) {
  TimeExport(state, &mhtSeconds, "mht", [](NurvoCollection& c, const std::string& folder) {
    c.ExportToWebArchive((folder + "/coll.mht").c_str(), nullptr, "HTML", nullptr, 0, "Title=Subject Sort=No", 0,
                         nullptr, nullptr, nullptr);
  });
}

}  // namespace

BENCHMARK(BM_ExportHtmlFiles)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ExportMhtCapsule)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ExportEPub)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
