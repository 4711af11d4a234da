// Record list: loading and saving a 1 MB rich-text item made of the
// corpus's Body items, against a plain copy of the same bytes.
#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "session/memory_pool.h"
#include "session/record_list.h"
#include "support/cd_kit.h"

#include "nnotes/nnotes.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kItemBytes = 1 << 20;

// Body items of the corpus joined again and again up to 1 MB; empty when
// the corpus is absent.
std::string MegabyteOfBodies() {
  std::string dir = std::string(NN_CORPORA_DIR) + "/cd";
  std::vector<std::string> bodies;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.find("-Body-") == std::string::npos) continue;
      std::ifstream in(dir + "/" + name, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      std::string s = ss.str();
      if (s.size() % 2) s.push_back('\0');
      bodies.push_back(nntest::ZeroPads(s));
    }
    closedir(d);
  }
  std::string out;
  while (!bodies.empty() && out.size() < kItemBytes)
    for (const std::string& b : bodies) out += b;
  return out;
}

// A scratch data directory and a note holding the item as "Body".
class Fixture {
 public:
  explicit Fixture(const std::string& stream) {
    dir_ = "/tmp/rtbench-XXXXXX";
    if (!::mkdtemp(dir_.data())) return;
    std::string ini = dir_ + "/notes.ini";
    std::ofstream(ini) << "Directory=" << dir_ << "\n";
    ::setenv("NOTESINI", ini.c_str(), 1);
    if (NotesInit() != NOERROR) return;
    nn::SetLogToStdout(false);
    std::string db = dir_ + "/bench.nsf";
    if (NSFDbCreate(db.c_str(), 0, TRUE) != NOERROR || NSFDbOpen(db.c_str(), &db_) != NOERROR ||
        NSFNoteCreate(db_, &note_) != NOERROR)
      return;
    for (const std::string& v : nntest::CutStream(stream))
      NSFItemAppend(note_, 0, "Body", MAXWORD, TYPE_COMPOSITE, v.data() + 2,
                    static_cast<DWORD>(v.size() - 2));
    ready_ = true;
  }
  ~Fixture() {
    if (note_) NSFNoteClose(note_);
    if (db_) NSFDbClose(db_);
    NotesTerm();
    std::remove((dir_ + "/bench.nsf").c_str());
    std::remove((dir_ + "/notes.ini").c_str());
    std::remove((dir_ + "/log.txt").c_str());
    ::rmdir(dir_.c_str());
  }
  bool ready() const { return ready_; }
  NOTEHANDLE note() const { return note_; }

 private:
  std::string dir_;
  DBHANDLE db_ = NULLHANDLE;
  NOTEHANDLE note_ = NULLHANDLE;
  bool ready_ = false;
};

void BM_LoadAndSaveItem(benchmark::State& state) {
  std::string stream = MegabyteOfBodies();
  if (stream.empty()) {
    state.SkipWithError("corpus folder absent");
    return;
  }
  Fixture f(stream);
  if (!f.ready()) {
    state.SkipWithError("no scratch database");
    return;
  }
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

void BM_MemcpySameBytes(benchmark::State& state) {
  std::string stream = MegabyteOfBodies();
  if (stream.empty()) {
    state.SkipWithError("corpus folder absent");
    return;
  }
  std::string target(stream.size(), '\0');
  for (auto _ : state) {
    std::memcpy(target.data(), stream.data(), stream.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
