// Shared set-up of the fuzz targets (see fuzz_support.h).
#include "fuzz_support.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "compose/record_writer.h"
#include "htmlimport/import_context.h"
#include "item/item_state.h"
#include "records/record_list.h"
#include "session/memory_pool.h"

#include "nnotes/nnotes.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

namespace nnfuzz {
namespace {

struct State {
  std::string dir;
  DBHANDLE db = NULLHANDLE;
  FILE* sink = nullptr;
  LSXLsiSession* session = nullptr;
};

State& Process() {
  static State state;
  return state;
}

void TearDown() {
  State& s = Process();
  delete s.session;
  if (s.db != NULLHANDLE) NSFDbClose(s.db);
  NotesTerm();
  if (s.sink != nullptr) std::fclose(s.sink);
  std::error_code ignored;
  if (!s.dir.empty()) std::filesystem::remove_all(s.dir, ignored);
}

// Free space /dev/shm must have to take the scratch directory: a
// container's small one (64 MB is common) would fill up, and the database
// targets' scratch grows by tens of MB in a quarter of an hour.
constexpr unsigned long long kMinMemoryScratchBytes = 1ull << 30;

// Where the scratch directory goes: $TMPDIR when set, else /dev/shm when
// the process may write there and it has kMinMemoryScratchBytes free, else
// /tmp. The platform's databases sync every update to their file; on a
// memory file system that costs nothing, and on a disk it cost the
// database targets most of their time.
std::string ScratchBase() {
  const char* base = std::getenv("TMPDIR");
  if (base != nullptr && *base != 0) return base;
  struct statvfs fs {};
  if (::access("/dev/shm", W_OK | X_OK) == 0 && ::statvfs("/dev/shm", &fs) == 0 &&
      static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize >= kMinMemoryScratchBytes) {
    return "/dev/shm";
  }
  return "/tmp";
}

// The platform reads notes.ini by its bytes again while the file's times
// lie within a clock tick of the read (two seconds where the file system
// keeps whole seconds): a file written the moment before would make
// whether an input's reads compare bytes, and so its coverage, follow the
// clock. Waits until the file's times are older than that.
void WaitUntilIniSettled(const std::string& ini) {
  struct stat st {};
  if (::stat(ini.c_str(), &st) != 0) std::abort();
  const bool fractions = st.st_mtim.tv_nsec != 0 || st.st_ctim.tv_nsec != 0;
  const auto stamp = [](const struct timespec& t) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec));
  };
  const auto settled = std::max(stamp(st.st_mtim), stamp(st.st_ctim)) +
                       (fractions ? std::chrono::milliseconds(150) : std::chrono::milliseconds(2500));
  while (std::chrono::system_clock::now() <= settled) std::this_thread::sleep_until(settled);
}

} // namespace

void Setup() {
  State& s = Process();
  if (!s.dir.empty()) return;
  std::string tmpl = ScratchBase() + "/nnfuzz-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  s.dir = tmpl;
  std::string ini = s.dir + "/notes.ini";
  std::ofstream(ini) << "Directory=" << s.dir << "\n$LarimTempDirectory=" << s.dir << "/\n";
  WaitUntilIniSettled(ini);
  ::setenv("NOTESINI", ini.c_str(), 1);
  ::setenv("TEMP", s.dir.c_str(), 1);
  // The working directory stays: libFuzzer reads its corpus folders by the
  // names it was given. fuzz/run.sh starts each target in a folder of its own.
  if (NotesInit() != NOERROR) std::abort();
  nn::SetLogEcho(false);
  std::string db = s.dir + "/fuzz.nsf";
  if (NSFDbCreate(db.c_str(), 0, TRUE) != NOERROR || NSFDbOpen(db.c_str(), &s.db) != NOERROR) std::abort();
  s.sink = std::fopen("/dev/null", "wb");
  if (s.sink == nullptr) std::abort();
  s.session = new LSXLsiSession();
  std::atexit(TearDown);
}

const std::string& ScratchDir() { return Process().dir; }
LSXLsiSession* Session() { return Process().session; }
FILE* Sink() { return Process().sink; }

NOTEHANDLE NewNote() {
  NOTEHANDLE note = NULLHANDLE;
  if (NSFNoteCreate(Process().db, &note) != NOERROR) return NULLHANDLE;
  return note;
}

bool AppendRichText(NOTEHANDLE note, const char* name, const uint8_t* data, size_t size) {
  if (size > 0xFFFF) return false;
  return NSFItemAppend(note, 0, name, MAXWORD, TYPE_COMPOSITE, data, static_cast<DWORD>(size)) == NOERROR;
}

std::string Text(const uint8_t* data, size_t size, size_t max) {
  return std::string(reinterpret_cast<const char*>(data), size < max ? size : max).c_str();
}

const std::string& CorpusBody() { return CorpusFile("blog-005-Body-1.cd"); }

const std::string& CorpusFile(const std::string& name) {
  static std::map<std::string, std::string> files;
  auto found = files.find(name);
  if (found != files.end()) return found->second;
  std::ifstream in(std::string(NN_CORPORA_DIR) + "/cd/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return files.emplace(name, ss.str()).first->second;
}

void RenderItem(LSXLsiSession* session, NurvoRTItem* item, const char* language, const char* options) {
  std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk("Everything"));
  if (chunk == nullptr) return;
  char* rest = chunk->GenerateHTML(nullptr, language, options, 0, nullptr, Sink(), nullptr, nullptr);
  NurvoDealloc(session, rest);
}

bool SaveLoadRender(LSXLsiSession* session, NurvoRTItem* item, NOTEHANDLE note, bool xhtmlToo) {
  ItemRecords* out = item->State->OutputRecords;
  if (out == nullptr) return true;
  out->NoteHandle = note;
  out->ItemName = "Body";
  if (const STATUS saved = SaveItemRecords(out, item); saved != NOERROR) {
    std::fprintf(stderr, "the written records were refused by the save (status %u)\n", saved);
    return false;
  }
  const bool clean = ReadsCleanly(session, item, note);
  std::unique_ptr<NurvoRTItem> saved(new NurvoRTItem(session));
  // The save reported success: an item that then does not bind is lost.
  if (const STATUS bound = saved->ConnectBackend(note, "Body", 0); bound != NOERROR) {
    std::fprintf(stderr, "the saved item does not bind again (status %u)\n", bound);
    return false;
  }
  RenderItem(session, saved.get(), "HTML", "");
  if (xhtmlToo) RenderItem(session, saved.get(), "XHTML", "");
  return clean;
}

void LoadAndSave(LSXLsiSession* session, NurvoRTItem* item, NOTEHANDLE note, const char* name) {
  auto* list = static_cast<ItemRecords*>(NurvoAlloc(session, __LINE__, "fuzz", sizeof(ItemRecords), 1));
  if (list == nullptr) return;
  list->NoteHandle = note;
  list->ItemName = name;
  if (ReadItemRecords(item, 0, list) == NOERROR) {
    list->ItemName = "$fuzz";
    SaveItemRecords(list, item);
    NSFItemDelete(note, "$fuzz", MAXWORD);
  }
  FreeItemRecords(session, list);
  NurvoDealloc(session, list);
}

bool ReadsCleanly(LSXLsiSession* session, NurvoRTItem* item, NOTEHANDLE note, const char* name) {
  auto* list = static_cast<ItemRecords*>(NurvoAlloc(session, __LINE__, "fuzz", sizeof(ItemRecords), 1));
  if (list == nullptr) return false;
  list->NoteHandle = note;
  list->ItemName = name;
  const STATUS status = ReadItemRecords(item, 0, list);
  FreeItemRecords(session, list);
  NurvoDealloc(session, list);
  return status == NOERROR;
}

ScratchWriter::ScratchWriter() {
  note_ = NewNote();
  if (note_ == NULLHANDLE) return;
  LSXLsiSession* session = Session();
  item_ = std::make_unique<NurvoRTItem>(session);
  item_->NoteHandle = note_;
  item_->ItemName = "Body";
  writer_ = std::make_unique<RecordWriterState>();
  writer_->Session = session;
  writer_->Item = item_.get();
  writer_->Book.LastPabId = 1;
  writer_->Book.NoteHandle = note_;
  pass_ = std::make_unique<ImportPass>();
  InitImportPass(pass_.get(), session, writer_.get());
  pass_->Item = item_.get();
  ok_ = WriterNewSegment(writer_.get()) == NOERROR;
}

ScratchWriter::~ScratchWriter() {
  if (note_ == NULLHANDLE) return;
  LSXLsiSession* session = Session();
  ClearPendingPabDefinitions(session);
  if (ItemRecords* out = item_->State->OutputRecords) FreeItemRecords(session, out);
  ReleaseWriterHandles(writer_.get(), 0);
  FreeImportPass(pass_.get());
  NSFNoteClose(note_);
}

bool ScratchWriter::SaveLoadRender(bool xhtml) {
  return nnfuzz::SaveLoadRender(Session(), item_.get(), note_, xhtml);
}

} // namespace nnfuzz
