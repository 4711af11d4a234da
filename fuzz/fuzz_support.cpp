// Shared set-up of the fuzz targets (see fuzz_support.h).
#include "fuzz_support.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "item/item_state.h"
#include "records/record_list.h"
#include "session/memory_pool.h"

#include "nnotes/nnotes.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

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

} // namespace

void Setup() {
  State& s = Process();
  if (!s.dir.empty()) return;
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/nnfuzz-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  s.dir = tmpl;
  std::string ini = s.dir + "/notes.ini";
  std::ofstream(ini) << "Directory=" << s.dir << "\n$LarimTempDirectory=" << s.dir << "/\n";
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

void SaveLoadRender(LSXLsiSession* session, NurvoRTItem* item, NOTEHANDLE note, bool xhtmlToo) {
  ItemRecords* out = item->State->OutputRecords;
  if (out == nullptr) return;
  out->NoteHandle = note;
  out->ItemName = "Body";
  if (SaveItemRecords(out, item) != NOERROR) return;
  if (ItemRecords* loaded = LoadItemRecords(item, 0, nullptr, note, "Body")) {
    FreeItemRecords(session, loaded);
    NurvoDealloc(session, loaded);
  }
  std::unique_ptr<NurvoRTItem> saved(new NurvoRTItem(session));
  if (saved->ConnectBackend(note, "Body", 0) != NOERROR) return;
  RenderItem(session, saved.get(), "HTML", "");
  if (xhtmlToo) RenderItem(session, saved.get(), "XHTML", "");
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

bool ReadsCleanly(LSXLsiSession* session, NurvoRTItem* item, NOTEHANDLE note) {
  auto* list = static_cast<ItemRecords*>(NurvoAlloc(session, __LINE__, "fuzz", sizeof(ItemRecords), 1));
  if (list == nullptr) return false;
  list->NoteHandle = note;
  list->ItemName = "Body";
  const STATUS status = ReadItemRecords(item, 0, list);
  FreeItemRecords(session, list);
  NurvoDealloc(session, list);
  return status == NOERROR;
}

} // namespace nnfuzz
