// rtdump: prints the CD records of a rich-text item one line a record
// (offset, signature, name, length, main fields), from .cd files (the
// stored pieces of one item, in order) or from an item of a database note.
// With --check the records are loaded through the engine and saved back
// into a scratch note; any difference in the record stream or in where the
// saved items are cut is reported, and the exit status is 1 then, or when a
// record is corrupt. With --html or --xhtml the item is rendered through
// the engine instead and the document printed, with the option string of
// --options (default "AddNewlines=NL"); the exit status is 1 when the
// rendering reports a failure. A rendering whose options name no
// ImageDirectory= writes no file where rtdump runs: its pictures go inside
// the page as data: addresses, and those that cannot (pictures without GIF
// or JPEG data of their own) into a new folder under TMPDIR, named on
// standard error (the folder is removed again when nothing went there). With --mime (database form) the note is
// written as a MIME message with the item as its body; --options then gives
// the writer's options; an item already stored as MIME parts is written
// out as it stands. With --report LEVEL (1 or 2) the message is first
// rendered into the session's caches, with its journal header, and then
// written as a journal report around it. With --journal a journal memo is
// built for the note, as the journaling product builds one (the message and
// its journal header attached, the memo's Body itemized as an envelope of
// level 2, the memo not saved), and its MIME parts are written out. With
// --export FILE (database form) the item is exported to FILE through the
// export filter its extension names, or as a .CD file for a name ending in
// ".cd". With --html-file FILE (database form) the item is exported to FILE
// as HTML (as XHTML with --xhtml) through the item's own export, with the
// options of --options (default none); with --epub FILE as a one-document
// ePub book.
//
// A .CD file holds the records alone (as rtimport writes them) or the
// composite type word and then the records (as --export writes them); the
// first word of each file tells which (--typeword takes every file as the
// second form); a file that holds no record (empty, one byte, a lone type
// word) is refused with exit status 1. A dump of records that do not walk
// to their end prints them up to the corrupt one, names it on standard
// error too and exits 1. A rendering or export of such records, or of an
// item the note lacks, is refused: nothing is printed or written and the
// exit status is 1 (a corrupt record) or 2 (no item). A run that runs out
// of memory exits 1 with a line saying so, a file it made removed again;
// so does a journal memo or message whose writer reports a failure.
//
//   rtdump [--check] [--typeword] [--html|--xhtml [--options TEXT]] FILE.cd [FILE.cd ...]
//   rtdump [=NOTESINI] [--check] [--html|--xhtml|--mime|--report LEVEL [--options TEXT]] DATABASE NOTEID ITEM
//   rtdump [=NOTESINI] --journal DATABASE NOTEID ITEM
//   rtdump [=NOTESINI] --export FILE DATABASE NOTEID ITEM
//   rtdump [=NOTESINI] --html-file FILE [--xhtml] [--options TEXT] DATABASE NOTEID ITEM
//   rtdump [=NOTESINI] --epub FILE [--options TEXT] DATABASE NOTEID ITEM
#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "codec/attachment_output.h"
#include "mime/stored_mime.h"
#include "session/memory_pool.h"
#include "session/option_string.h"
#include "records/record_list.h"
#include "support/cd_dump.h"
#include "support/cd_kit.h"
#include "support/scratch_note.h"
#include "input_file.h"

#include "nnotes/nnotes.h"
#include "nnotes/status.h"
#include "nnotes/tool_output.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kExitMismatch = 1;
constexpr int kExitUsage = 2;
// Bytes of the smallest record: a short header (BYTE signature, BYTE length).
constexpr std::size_t kSmallestRecord = 2;

struct Options {
  bool check = false;
  bool typeWord = false;  // every .cd file starts with a type word (else told by its first word)
  const char* language = nullptr;  // "HTML" or "XHTML": render instead of dumping
  bool mime = false;               // database form: write the note as a MIME message
  bool journal = false;            // database form: write the note's journal memo
  int report = 0;                  // database form: a journal report of this level around it
  const char* renderOptions = "AddNewlines=NL";  // the option string of the rendering
  const char* exportFile = nullptr;                // database form: export the item to this file
  const char* htmlFile = nullptr;                  // database form: the item's HTML export to this file
  const char* epubFile = nullptr;                  // database form: the item as an ePub book in this file
  std::vector<std::string> args;
};

// The usage: on standard output when asked for (exit 0), else on standard
// error (exit 2).
int Usage(bool asked = false) {
  std::fprintf(asked ? stdout : stderr,
               "usage: rtdump [--check] [--typeword] [--html|--xhtml [--options TEXT]] FILE.cd [FILE.cd ...]\n"
               "       rtdump [=NOTESINI] [--check] [--html|--xhtml|--mime|--report LEVEL [--options TEXT]] DATABASE "
               "NOTEID ITEM\n"
               "       rtdump [=NOTESINI] --journal DATABASE NOTEID ITEM\n"
               "       rtdump [=NOTESINI] --export FILE DATABASE NOTEID ITEM\n"
               "       rtdump [=NOTESINI] --html-file FILE [--xhtml] [--options TEXT] DATABASE NOTEID ITEM\n"
               "       rtdump [=NOTESINI] --epub FILE [--options TEXT] DATABASE NOTEID ITEM\n"
               "  --options TEXT  option string of the rendering (default \"AddNewlines=NL\")\n"
               "  --typeword      take every FILE.cd as starting with its type word; without it a\n"
               "                  file whose first word is 1 (as --export writes) has one, any\n"
               "                  other holds the records alone (as rtimport writes)\n");
  return asked ? 0 : kExitUsage;
}

// A command line that cannot be run: the reason, then the usage.
int Refuse(const std::string& reason) {
  std::fprintf(stderr, "rtdump: %s\n", reason.c_str());
  return Usage();
}

bool EndsWith(const std::string& s, const char* tail) {
  std::size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The whole file; false when it cannot be read or is a folder.
bool ReadFile(const std::string& path, std::string* out) {
  if (tools::UnreadableReason(path) != nullptr) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return true;
}

using nntest::StoredItemValues;

// The line of a dump that names its corrupt record, without its line end.
std::string CorruptLine(const std::string& dump) {
  const std::size_t at = dump.find("CORRUPT");
  if (at == std::string::npos) return "corrupt records";
  return dump.substr(at, dump.find('\n', at) - at);
}

// Prints the pieces; false when one holds a corrupt record, whose line
// then goes to standard error too, with what.
bool Dump(const std::vector<std::string>& values, const std::string& what) {
  std::string out;
  const bool sound = nntest::DumpItemValues(values, &out);
  std::fputs(out.c_str(), stdout);
  if (!sound) std::fprintf(stderr, "rtdump: %s: %s\n", what.c_str(), CorruptLine(out).c_str());
  return sound;
}

// True when every piece walks to its end. Otherwise the dump's line that
// names the corrupt record goes to standard error with what, and nothing
// is rendered or written from the pieces.
bool Sound(const std::vector<std::string>& values, const std::string& what) {
  std::string dump;
  if (nntest::DumpItemValues(values, &dump)) return true;
  std::fprintf(stderr, "rtdump: %s: %s; nothing rendered\n", what.c_str(), CorruptLine(dump).c_str());
  return false;
}

// Loads the item of the name through the engine, saves it as "$rtdump"
// in the same note and compares. The note is never updated.
bool Check(NOTEHANDLE note, const char* name, const std::vector<std::string>& stored) {
  LSXLsiSession session;
  auto* item = new NurvoRTItem(&session);
  auto* list = static_cast<ItemRecords*>(
      NurvoAlloc(&session, __LINE__, "rtdump", sizeof(ItemRecords), 1));
  bool ok = list != nullptr;
  if (ok) {
    list->NoteHandle = note;
    list->ItemName = name;
    STATUS s = ReadItemRecords(item, 0, list);
    if (s != NOERROR) {
      std::printf("check: reading the records gave status %u\n", s);
      ok = false;
    }
  }
  const char* savedName = "$rtdump";
  NSFItemDelete(note, savedName, MAXWORD);
  if (ok) {
    list->ItemName = savedName;
    STATUS s = SaveItemRecords(list, item);
    if (s != NOERROR) {
      std::printf("check: saving gave status %u\n", s);
      ok = false;
    }
  }
  if (ok) {
    std::string joined;
    for (const std::string& v : stored) {
      joined += v.substr(2);
      if (joined.size() % 2) joined.push_back('\0');
    }
    joined = nntest::ZeroPads(joined);
    std::vector<std::string> saved = StoredItemValues(note, savedName);
    std::string savedJoined;
    for (const std::string& v : saved) savedJoined += v.substr(2);
    std::size_t at = 0;
    while (at < joined.size() && at < savedJoined.size() && joined[at] == savedJoined[at]) ++at;
    if (savedJoined != joined) {
      std::printf("check: record streams differ at byte %zu (%zu stored, %zu saved)\n", at,
                  joined.size(), savedJoined.size());
      ok = false;
    } else if (saved != nntest::CutStream(joined)) {
      std::printf("check: saved items are cut in other places:");
      for (const std::string& v : saved) std::printf(" %zu", v.size());
      std::printf("\n");
      ok = false;
    } else {
      std::printf("check: %zu bytes in %zu items: load and save agree\n", joined.size(),
                  saved.size());
    }
  }
  NSFItemDelete(note, savedName, MAXWORD);
  if (list) {
    FreeItemRecords(&session, list);
    NurvoDealloc(&session, list);
  }
  delete item;
  return ok;
}

// Writes the note as a MIME message with the item as its body to standard
// output; options are the writer's (FileHandling=.mbox quotes for mbox). An
// item stored as MIME parts (a journal memo's Body) is written out as the
// parts stand.
bool RenderMime(NOTEHANDLE note, const char* name, const char* options) {
  LSXLsiSession session;
  WORD type = 0;
  if (NSFItemInfo(note, name, static_cast<WORD>(std::strlen(name)), nullptr, &type, nullptr, nullptr) == NOERROR &&
      type == TYPE_MIME_PART) {
    const STATUS status = WriteMimePartsToFile(&session, note, name, stdout);
    std::fflush(stdout);
    if (status != NOERROR) std::fprintf(stderr, "rtdump: writing the MIME parts gave status %u\n", status);
    return status == NOERROR;
  }
  auto* item = new NurvoRTItem(&session);
  bool ok = item->ConnectBackend(note, name, 0) == NOERROR;
  if (ok) {
    item->ConvertToMIME(name, nullptr, nullptr, "HTML", options, 0, "", 0, nullptr, 0, stdout);
    std::fflush(stdout);
    if (item->LastStatus != NOERROR) std::fprintf(stderr, "rtdump: MIME writer gave status %u\n", item->LastStatus);
    ok = item->LastStatus == NOERROR;
  } else {
    std::fprintf(stderr, "rtdump: item %s cannot be written as MIME\n", name);
  }
  delete item;
  return ok;
}

// The journal memo of a message: the message in the "ActOnText" cache and
// its journal header in "JournalHeader" (when the writer builds one), both
// attached to a new memo whose Body is itemized as a journal envelope; the
// memo's MIME parts go to standard output. The memo is not saved.
bool RenderJournal(DBHANDLE db, NOTEHANDLE note, const char* name) {
  LSXLsiSession session;
  auto* item = new NurvoRTItem(&session);
  if (item->ConnectBackend(note, name, 0) != NOERROR) {
    std::fprintf(stderr, "rtdump: item %s cannot be written as MIME\n", name);
    delete item;
    return false;
  }
  std::vector<char> buffer(65000);
  DWORD length = static_cast<DWORD>(buffer.size());
  item->GenerateMIMEForRTItem(0, nullptr, nullptr, "HTML", "CacheJournalHeader=2", 0, "", 0, buffer.data(), &length,
                              nullptr, nullptr, nullptr, nullptr);
  const STATUS rendered = item->LastStatus;
  delete item;
  if (rendered != NOERROR) {
    std::fprintf(stderr, "rtdump: rendering the message gave status %u; no journal memo written\n", rendered);
    return false;
  }
  char subject[200] = {};
  NSFItemGetText(note, "Subject", subject, sizeof subject);
  std::string message = std::string(subject[0] != '\0' ? subject : "message") + ".eml";
  for (char& c : message) {
    if (c == '\'' || c == '/' || c == '\\') c = '_';
  }
  NOTEHANDLE memo = NULLHANDLE;
  if (NSFNoteCreate(db, &memo) != NOERROR) return false;
  const bool header = AttachCachedOutput(&session, db, memo, note, "JournalHeader.txt", "JournalHeader") == NOERROR;
  bool ok = AttachCachedOutput(&session, db, memo, note, message.c_str(), "ActOnText") == NOERROR;
  auto* memoItem = new NurvoRTItem(&session);
  ok = ok && memoItem->CreateBackend(memo, "Body", 1) == NOERROR;
  if (ok) {
    std::string options = "Envelope=2 OverrideSave=YES UseAttachedFile='" + message + "'";
    if (header) options += " UseHeaderFile=JournalHeader.txt";
    memoItem->ConvertToMIME("Body", nullptr, "Content-type: text/plain; charset=\"us-ascii\"", "HTML",
                            options.c_str(), 0, "", 0, nullptr, 0, nullptr);
    if (memoItem->LastStatus != NOERROR) {
      std::fprintf(stderr, "rtdump: itemizing the journal memo gave status %u\n", memoItem->LastStatus);
      ok = false;
    }
  }
  if (ok) {
    // A part whose body could not be written leaves the memo cut.
    const STATUS written = WriteMimePartsToFile(&session, memo, "Body", stdout);
    std::fflush(stdout);
    if (written != NOERROR) std::fprintf(stderr, "rtdump: writing the journal memo's MIME parts gave status %u\n", written);
    ok = written == NOERROR;
  }
  delete memoItem;
  NSFNoteClose(memo);
  return ok;
}

// Exports the item of the name to file (NurvoRTItem::Export).
bool ExportItem(NOTEHANDLE note, const char* name, const char* file) {
  LSXLsiSession session;
  auto* item = new NurvoRTItem(&session);
  STATUS s = item->ConnectBackend(note, name, 0);
  if (s == NOERROR) s = item->Export(file, nullptr);
  if (s != NOERROR) std::fprintf(stderr, "rtdump: export of %s to %s gave status %u\n", name, file, s);
  delete item;
  return s == NOERROR;
}

// Writes a journal report of the level around the note's message to
// standard output: the message and its journal header go to the session's
// caches first, as the journaling product renders them.
bool RenderReport(NOTEHANDLE note, const char* name, int level, const char* options) {
  LSXLsiSession session;
  auto* item = new NurvoRTItem(&session);
  bool ok = item->ConnectBackend(note, name, 0) == NOERROR;
  if (ok) {
    const std::string cached = "CacheJournalHeader=" + std::to_string(level) + " " + options;
    std::vector<char> buffer(65000);
    DWORD length = static_cast<DWORD>(buffer.size());
    item->GenerateMIMEForRTItem(0, nullptr, nullptr, "HTML", cached.c_str(), 0, "", 0, buffer.data(), &length,
                                nullptr, nullptr, nullptr, nullptr);
    ok = item->LastStatus == NOERROR;
    const std::string report = "Envelope=" + std::to_string(level) + " UseCachedFile=yes " + options;
    if (ok) {
      item->ConvertToMIME(name, nullptr, "Content-type: text/plain; charset=\"utf-8\"", "HTML", report.c_str(), 0,
                          "", 0, nullptr, 0, stdout);
      std::fflush(stdout);
      ok = item->LastStatus == NOERROR;
    }
    if (!ok) std::fprintf(stderr, "rtdump: MIME writer gave status %u\n", item->LastStatus);
  } else {
    std::fprintf(stderr, "rtdump: item %s cannot be written as MIME\n", name);
  }
  delete item;
  return ok;
}

// The pictures of a rendering whose options name no image directory: as
// data: addresses inside the page, the others in a folder of their own
// under TMPDIR, never in the current directory.
class PictureFolder {
 public:
  explicit PictureFolder(const char* options) : options_(options) {
    if (GetOptionValue(options, "ImageDirectory=", nullptr) != 0) return;
    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/rtdump-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
      std::fprintf(stderr, "rtdump: cannot make a picture folder under %s; pictures without data of their own are left out\n",
                   folder.c_str());
      options_ = std::string("DataImages=Max ImageHandling=IGNORE ") + options;
      return;
    }
    folder_ = folder;
    // The first value of a key counts: these come before the caller's.
    options_ = "DataImages=Max ImageHandling=DISK ImageDirectory='" + folder_ + "' ImageURLDirectory='" + folder_ +
               "/' " + options;
  }
  ~PictureFolder() {
    if (folder_.empty()) return;
    std::error_code error;
    if (std::filesystem::is_empty(folder_, error) && !error) {
      std::filesystem::remove(folder_, error);
    } else {
      std::fprintf(stderr, "rtdump: pictures written to %s\n", folder_.c_str());
    }
  }
  PictureFolder(const PictureFolder&) = delete;
  PictureFolder& operator=(const PictureFolder&) = delete;
  const char* options() const { return options_.c_str(); }

 private:
  std::string options_;
  std::string folder_;
};

// Renders the item of the name as a whole document to standard output.
bool Render(NOTEHANDLE note, const char* name, const char* language, const char* givenOptions) {
  PictureFolder pictures(givenOptions);
  const char* options = pictures.options();
  LSXLsiSession session;
  auto* item = new NurvoRTItem(&session);
  bool ok = item->ConnectBackend(note, name, 0) == NOERROR;
  NurvoRTChunk* chunk = ok ? item->DefineChunk("Everything") : nullptr;
  if (chunk != nullptr) {
    char* rest = chunk->GenerateHTML(nullptr, language, options, 0, nullptr, stdout, nullptr, nullptr);
    if (rest != nullptr) std::fputs(rest, stdout);
    NurvoDealloc(&session, rest);
    std::fflush(stdout);
    if (chunk->StatusWord != NOERROR) std::fprintf(stderr, "rtdump: rendering gave status %u\n", chunk->StatusWord);
    ok = chunk->StatusWord == NOERROR;
  } else {
    std::fprintf(stderr, "rtdump: item %s cannot be rendered\n", name);
    ok = false;
  }
  delete item;
  return ok;
}

// The item's own HTML export (or ePub book) into a file; the status on
// standard error.
bool ExportHtml(NOTEHANDLE note, const char* name, const char* file, const char* language, const char* options,
                bool epub) {
  LSXLsiSession session;
  auto* item = new NurvoRTItem(&session);
  STATUS s = item->ConnectBackend(note, name, 0);
  if (s == NOERROR) {
    if (epub) {
      item->ExportToEPub(file, nullptr, options, 0, nullptr);
    } else {
      item->ExportToHTML(file, language, options, 0, nullptr);
    }
    s = item->LastStatus != NOERROR ? item->LastStatus : item->ErrorNumber;
  }
  if (s != NOERROR) std::fprintf(stderr, "rtdump: the %s export of %s gave status %u\n", epub ? "ePub" : "HTML", name, s);
  delete item;
  return s == NOERROR;
}

int RunFiles(const Options& o) {
  std::vector<std::string> values;
  for (const std::string& path : o.args) {
    std::string bytes;
    if (!ReadFile(path, &bytes)) {
      const char* reason = tools::UnreadableReason(path);
      std::fprintf(stderr, "rtdump: cannot read %s: %s\n", path.c_str(), reason != nullptr ? reason : "it cannot be opened");
      return kExitUsage;
    }
    const bool typed = o.typeWord || nn::CdFileRecordsStart(bytes.data(), static_cast<DWORD>(bytes.size())) != 0;
    // Fewer bytes than a record's header (an empty file, a lone type word)
    // are no rich text.
    const std::size_t records = bytes.size() - (typed ? std::min<std::size_t>(bytes.size(), 2) : 0);
    if (records < kSmallestRecord) {
      std::fprintf(stderr, "rtdump: %s: no record in %zu bytes\n", path.c_str(), bytes.size());
      return kExitMismatch;
    }
    values.push_back(typed ? bytes : std::string("\x01\x00", 2) + bytes);
  }
  const std::string what = o.args.size() == 1 ? o.args[0] : "the files";
  if (o.language != nullptr && !Sound(values, what)) return kExitMismatch;
  bool ok = o.language != nullptr || Dump(values, what);
  if (!o.check && o.language == nullptr) return ok ? 0 : kExitMismatch;
  nntest::ScratchNote scratch;
  if (!scratch.Open()) {
    std::fprintf(stderr, "rtdump: cannot set up a scratch database\n");
    return kExitUsage;
  }
  // What the engine logs of the records (one skipped as oversized, say)
  // goes to standard error as it does for a note's item: the scratch
  // database's log goes with it.
  nn::SetLogEcho(true);
  for (const std::string& v : values) {
    WORD type = static_cast<WORD>(static_cast<BYTE>(v[0]) | static_cast<BYTE>(v[1]) << 8);
    NSFItemAppend(scratch.note(), 0, "Body", MAXWORD, type, v.data() + 2,
                  static_cast<DWORD>(v.size() - 2));
  }
  if (o.language != nullptr) ok = Render(scratch.note(), "Body", o.language, o.renderOptions) && ok;
  if (o.check) ok = Check(scratch.note(), "Body", values) && ok;
  return ok ? 0 : kExitMismatch;
}

int RunDatabase(const Options& o) {
  DBHANDLE db = NULLHANDLE;
  NOTEHANDLE note = NULLHANDLE;
  char* end = nullptr;
  const unsigned long number = std::strtoul(o.args[1].c_str(), &end, 0);
  if (o.args[1].empty() || *end != '\0' || number == 0 || number > 0xFFFFFFFFul) {
    std::fprintf(stderr, "rtdump: '%s' is no note ID\n", o.args[1].c_str());
    return kExitUsage;
  }
  const NOTEID id = static_cast<NOTEID>(number);
  STATUS s = NSFDbOpen(o.args[0].c_str(), &db);
  if (s == NOERROR) s = NSFNoteOpen(db, id, 0, &note);
  if (s != NOERROR) {
    char text[256];
    OSLoadString(NULLHANDLE, s, text, sizeof text);
    std::fprintf(stderr, "rtdump: %s note %s: %s\n", o.args[0].c_str(), o.args[1].c_str(), text);
    if (db) NSFDbClose(db);
    // Memory that ran out is no wrong argument.
    return s == nnstatus::kNoMemory ? nn::kExitNoMemory : kExitUsage;
  }
  const char* name = o.args[2].c_str();
  WORD type = 0;
  s = NSFItemInfo(note, name, static_cast<WORD>(std::strlen(name)), nullptr, &type, nullptr, nullptr);
  if (s != NOERROR) {
    if (s == nnstatus::kNoMemory) {
      std::fprintf(stderr, "rtdump: %s note %s: reading item %s ran out of memory\n", o.args[0].c_str(),
                   o.args[1].c_str(), name);
    } else {
      std::fprintf(stderr, "rtdump: %s note %s has no item %s\n", o.args[0].c_str(), o.args[1].c_str(), name);
    }
    NSFNoteClose(note);
    NSFDbClose(db);
    return s == nnstatus::kNoMemory ? nn::kExitNoMemory : kExitUsage;
  }
  std::vector<std::string> values = StoredItemValues(note, name);
  const std::string what = o.args[0] + " note " + o.args[1] + " item " + name;
  const bool renders = o.language != nullptr || o.exportFile != nullptr || o.htmlFile != nullptr ||
                       o.epubFile != nullptr || o.mime || o.journal || o.report > 0;
  if (renders && type == TYPE_COMPOSITE && !Sound(values, what)) {
    NSFNoteClose(note);
    NSFDbClose(db);
    return kExitMismatch;
  }
  // The rendering's default options are not the writer's.
  const char* writerOptions = std::strcmp(o.renderOptions, "AddNewlines=NL") == 0 ? "" : o.renderOptions;
  bool ok = o.epubFile != nullptr   ? ExportHtml(note, o.args[2].c_str(), o.epubFile, nullptr, writerOptions, true)
            : o.htmlFile != nullptr ? ExportHtml(note, o.args[2].c_str(), o.htmlFile,
                                                 o.language != nullptr ? o.language : "HTML", writerOptions, false)
            : o.exportFile != nullptr ? ExportItem(note, o.args[2].c_str(), o.exportFile)
            : o.journal             ? RenderJournal(db, note, o.args[2].c_str())
            : o.report > 0          ? RenderReport(note, o.args[2].c_str(), o.report, writerOptions)
            : o.mime                ? RenderMime(note, o.args[2].c_str(), writerOptions)
            : o.language != nullptr ? Render(note, o.args[2].c_str(), o.language, o.renderOptions)
                                    : Dump(values, what);
  if (o.check) ok = Check(note, o.args[2].c_str(), values) && ok;
  NSFNoteClose(note);
  NSFDbClose(db);
  return ok ? 0 : kExitMismatch;
}

} // namespace

// The program; main runs it.
static int Run(int argc, char** argv) {
  Options o;
  int first = 1;
  if (argc > 1 && argv[1][0] == '=') first = 2;  // notes.ini for the database form
  for (int i = first; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      return Usage(true);
    } else if (a == "--check") {
      o.check = true;
    } else if (a == "--typeword") {
      o.typeWord = true;
    } else if (a == "--html") {
      o.language = "HTML";
    } else if (a == "--xhtml") {
      o.language = "XHTML";
    } else if (a == "--mime") {
      o.mime = true;
    } else if (a == "--journal") {
      o.journal = true;
    } else if (a == "--export") {
      if (i + 1 >= argc) return Refuse(a + " needs a value");
      o.exportFile = argv[++i];
    } else if (a == "--html-file") {
      if (i + 1 >= argc) return Refuse(a + " needs a value");
      o.htmlFile = argv[++i];
    } else if (a == "--epub") {
      if (i + 1 >= argc) return Refuse(a + " needs a value");
      o.epubFile = argv[++i];
    } else if (a == "--report") {
      if (i + 1 >= argc) return Refuse(a + " needs a value");
      o.report = std::atoi(argv[++i]);
      if (o.report < 1 || o.report > 2) return Refuse("--report takes 1 or 2");
    } else if (a == "--options") {
      if (i + 1 >= argc) return Refuse(a + " needs a value");
      o.renderOptions = argv[++i];
    } else if (a.rfind("--", 0) == 0) {
      return Refuse("unknown option '" + a + "'");
    } else {
      o.args.push_back(a);
    }
  }
  if (o.args.empty()) return Usage();
  if (EndsWith(o.args[0], ".cd")) {
    if (o.htmlFile != nullptr || o.epubFile != nullptr || o.exportFile != nullptr) {
      return Refuse("--html-file, --epub and --export take a DATABASE NOTEID ITEM, not .cd files");
    }
    return RunFiles(o);
  }
  if (o.args.size() != 3) return Refuse("a database item is given as DATABASE NOTEID ITEM");
  // The platform names the notes.ini it could not take and why.
  if (NotesInitExtended(argc, argv) != NOERROR) return kExitUsage;
  // A file this run makes is not left half written when memory runs out.
  const char* file = o.exportFile != nullptr ? o.exportFile : o.htmlFile != nullptr ? o.htmlFile : o.epubFile;
  std::error_code error;
  const bool made = file != nullptr && !std::filesystem::exists(file, error);
  int rc = kExitMismatch;
  try {
    rc = RunDatabase(o);
  } catch (const std::bad_alloc&) {
    if (made) std::filesystem::remove(file, error);
    throw;
  }
  NotesTerm();
  return rc;
}

int main(int argc, char** argv) {
  nn::CheckStandardOutputAtExit("rtdump");
  return nn::RunCatchingNoMemory("rtdump", [&] { return Run(argc, argv); });
}
