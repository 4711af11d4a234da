// Directory lookups and view reopening: one NAMELookup in directories of
// 100 and 10,000 people (made by `ndb directory`), and reopening a
// 10,000-document view unchanged and after one change.
#include "nnotes/nnotes.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// A data directory with names.nsf of n people, made once per size and
// removed at exit.
class BenchDirectory {
 public:
  explicit BenchDirectory(int people) {
    char tmpl[] = "/tmp/nnbench-names-XXXXXX";
    dir_ = mkdtemp(tmpl) ? tmpl : "";
    std::ofstream(dir_ + "/notes.ini") << "Directory=" << dir_ << "\n";
    std::ofstream json(dir_ + "/directory.json");
    json << "{\"people\": [";
    for (int i = 0; i < people; ++i) {
      json << (i ? ",\n" : "") << "{\"FullName\": \"User " << i << "/Acme\", \"ShortName\": \"u" << i
           << "\", \"InternetAddress\": \"user" << i << "@acme.example\"}";
    }
    json << "]}";
    json.close();
    Use();
    std::string ndb = NN_NDB_PATH, file = dir_ + "/directory.json";
    pid_t pid = fork();
    if (pid == 0) {
      if (!freopen("/dev/null", "w", stdout)) _exit(126);
      execl(ndb.c_str(), ndb.c_str(), "directory", "names.nsf", file.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ok_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  ~BenchDirectory() { std::filesystem::remove_all(dir_); }
  // Points the platform at this data directory.
  void Use() const {
    std::string ini = dir_ + "/notes.ini";
    setenv("NOTESINI", ini.c_str(), 1);  // for ndb
    nn::SetIniPath(ini.c_str());
  }
  bool ok() const { return ok_; }

 private:
  std::string dir_;
  bool ok_ = false;
};

BenchDirectory& DirectoryOf(int people) {
  static std::map<int, std::unique_ptr<BenchDirectory>> made;
  auto& d = made[people];
  if (!d) d = std::make_unique<BenchDirectory>(people);
  d->Use();
  return *d;
}

void BM_NameLookup(benchmark::State& state) {
  int people = static_cast<int>(state.range(0));
  if (!DirectoryOf(people).ok()) return state.SkipWithError("ndb directory failed");
  std::string view("$Users\0", 7), items("Form\0InternetAddress\0", 21);
  std::string name = "User " + std::to_string(people / 2) + "/Acme";
  name.push_back('\0');
  DHANDLE h;
  if (NAMELookup(nullptr, 0, 1, view.data(), 1, name.data(), 2, items.data(), &h) != NOERROR) {
    return state.SkipWithError("lookup failed");
  }
  OSMemFree(h);  // the first lookup builds the index
  for (auto _ : state) {
    NAMELookup(nullptr, 0, 1, view.data(), 1, name.data(), 2, items.data(), &h);
    OSMemFree(h);
  }
}
BENCHMARK(BM_NameLookup)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Opens and closes the $Users view of the 10,000-person directory; with
// `change` set, one person is changed before each open (not timed).
void ReopenView(benchmark::State& state, bool change) {
  if (!DirectoryOf(10000).ok()) return state.SkipWithError("ndb directory failed");
  DBHANDLE db;
  NOTEID view = 0;
  if (NSFDbOpen("names.nsf", &db) != NOERROR ||
      NIFFindDesignNoteExt(db, "$Users", NOTE_CLASS_VIEW, "-G40n^", &view, 0) != NOERROR) {
    return state.SkipWithError("no view");
  }
  HCOLLECTION c;
  if (NIFOpenCollection(db, db, view, 0, NULLHANDLE, &c, nullptr, nullptr, nullptr, nullptr) != NOERROR) {
    NSFDbClose(db);
    return state.SkipWithError("open failed");
  }
  std::vector<nn::ViewEntryText> entries;
  nn::ReadViewEntryTexts(c, &entries);
  state.counters["entries"] = static_cast<double>(entries.size());
  NIFCloseCollection(c);
  DHANDLE table;
  NSFDbGetModifiedNoteTable(db, NOTE_CLASS_DOCUMENT, nullptr, nullptr, &table);
  NOTEID person = 0;
  IDScan(table, TRUE, &person);
  IDDestroyTable(table);
  int round = 0;
  for (auto _ : state) {
    if (change) {
      state.PauseTiming();
      NOTEHANDLE note;
      NSFNoteOpen(db, person, 0, &note);
      std::string title = "Buyer " + std::to_string(++round);
      NSFItemSetText(note, "JobTitle", title.c_str(), MAXWORD);
      NSFNoteUpdate(note, 0);
      NSFNoteClose(note);
      state.ResumeTiming();
    }
    NIFOpenCollection(db, db, view, 0, NULLHANDLE, &c, nullptr, nullptr, nullptr, nullptr);
    NIFCloseCollection(c);
  }
  NSFDbClose(db);
}

void BM_ReopenViewUnchanged(benchmark::State& state) { ReopenView(state, false); }
void BM_ReopenViewAfterOneChange(benchmark::State& state) { ReopenView(state, true); }
BENCHMARK(BM_ReopenViewUnchanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReopenViewAfterOneChange)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  // A data directory for the platform's start; each benchmark points it at
  // its own.
  DirectoryOf(100);
  char* args[] = {argv[0], nullptr};
  if (NotesInitExtended(1, args) != NOERROR) return 1;
  nn::SetLogEcho(false);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  NotesTerm();
  return 0;
}
