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

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

const std::string& CorpusBody() {
  static const std::string body = [] {
    std::ifstream in(std::string(NN_CORPORA_DIR) + "/cd/blog-005-Body-1.cd", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }();
  return body;
}

void RenderItem(LSXLsiSession* session, NurvoRTItem* item, const char* language, const char* options) {
  std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk("Everything"));
  if (chunk == nullptr) return;
  char* rest = chunk->GenerateHTML(nullptr, language, options, 0, nullptr, Sink(), nullptr, nullptr);
  NurvoDealloc(session, rest);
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

ScratchWriter::ScratchWriter() {
  LSXLsiSession* session = Session();
  note_ = NewNote();
  if (note_ == NULLHANDLE) return;
  item_ = std::make_unique<NurvoRTItem>(session);
  item_->NoteHandle = note_;
  item_->State->BorrowedNote = 1;  // closed here
  item_->ItemName = "Body";
  item_->State->DefaultText.FontID = 0x0A000001;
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
  item_.reset();
  NSFNoteClose(note_);
}

void ScratchWriter::SaveLoadRender(bool xhtml) {
  ItemRecords* out = ok_ ? item_->State->OutputRecords : nullptr;
  if (out == nullptr) return;
  LSXLsiSession* session = Session();
  out->NoteHandle = note_;
  out->ItemName = "Body";
  if (SaveItemRecords(out, item_.get()) != NOERROR) return;
  if (ItemRecords* loaded = LoadItemRecords(item_.get(), 0, nullptr, note_, "Body")) {
    FreeItemRecords(session, loaded);
    NurvoDealloc(session, loaded);
  }
  NurvoRTItem saved(session);
  if (saved.ConnectBackend(note_, "Body", 0) != NOERROR) return;
  RenderItem(session, &saved, "HTML", "");
  if (xhtml) RenderItem(session, &saved, "XHTML", "");
}

} // namespace nnfuzz
