// rtimport: HTML into rich text, written as the canonical records of the
// item (no type word), as rtdump reads .cd files.
//
//   rtimport [--options TEXT] FILE.html OUT.cd
//   rtimport [=NOTESINI] --mime DATABASE NOTEID ITEM OUT.cd
//   rtimport [=NOTESINI] --text DATABASE NOTEID ITEM OUT.cd
//
// The HTML file is imported into a scratch note (AppendHTML "FILE" with the
// options of --options) and the records of the new item are written to
// OUT.cd. The database forms read the note and never update it: a text
// item (or text list) is bound as rich text in memory and its records
// written; a MIME body is converted as binding converts it (its HTML or
// plain text, pictures and files); one left MIME is a failure (exit 1),
// with the reason the binding gives, and so is a conversion during which
// memory ran out.
// Exit status: 0 done; 1 the import failed or OUT.cd could not be written;
// 2 usage, or input that is not there (file, database, note, item, an item
// of another type, an HTML file that is a folder). Diagnostics go to
// standard error only; OUT.cd is written only when the import succeeded.
#include "EngineServices.h"
#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "support/scratch_note.h"
#include "input_file.h"

#include "nnotes/nnotes.h"
#include "nnotes/tool_output.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr char kBody[] = "Body";

int Usage(bool asked = false) {
  std::fprintf(asked ? stdout : stderr,
               "usage: rtimport [--options TEXT] FILE.html OUT.cd\n"
               "       rtimport [=NOTESINI] --mime DATABASE NOTEID ITEM OUT.cd\n"
               "       rtimport [=NOTESINI] --text DATABASE NOTEID ITEM OUT.cd\n"
               "  --options TEXT  option string of the import (BasePtSize=, H1Fmt=, TitleField= ...)\n");
  return asked ? 0 : kExitUsage;
}

// A command line that cannot be run: the reason, then the usage.
int Refuse(const std::string& reason) {
  std::fprintf(stderr, "rtimport: %s\n", reason.c_str());
  return Usage();
}

// The values of every item of the name, each without its type word.
std::string Records(NOTEHANDLE note, const char* name) {
  std::string out;
  BLOCKID item{};
  BLOCKID value{};
  DWORD length = 0;
  STATUS s = NSFItemInfo(note, name, MAXWORD, &item, nullptr, &value, &length);
  while (s == NOERROR) {
    const char* p = static_cast<const char*>(OSLockBlock(value));
    if (length > 2) out.append(p + 2, length - 2);
    OSUnlockBlock(value);
    const BLOCKID previous = item;
    s = NSFItemInfoNext(note, previous, name, MAXWORD, &item, nullptr, &value, &length);
  }
  return out;
}

// The engine's log lines captured so far, as ": LINE; LINE" ("" for none).
std::string EngineReasons() {
  std::string reasons;
  const std::string log = nn::CapturedLog();
  for (std::size_t at = 0; at < log.size();) {
    std::size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    if (end > at) reasons += (reasons.empty() ? ": " : "; ") + log.substr(at, end - at);
    at = end + 1;
  }
  return reasons;
}

bool WriteOut(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "rtimport: cannot write %s\n", path.c_str());
    // No half-written file is left behind.
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) std::filesystem::remove(path, error);
    return false;
  }
  return true;
}

int ImportFile(const std::string& html, const std::string& out, const char* options) {
  const char* reason = tools::UnreadableReason(html);
  if (reason != nullptr || !std::ifstream(html, std::ios::binary)) {
    std::fprintf(stderr, "rtimport: cannot read %s: %s\n", html.c_str(), reason != nullptr ? reason : "it cannot be opened");
    return kExitUsage;
  }
  nntest::ScratchNote scratch;
  if (!scratch.Open()) {
    char reason[256] = "the temporary folder cannot be made";
    if (scratch.status() != NOERROR) OSLoadString(NULLHANDLE, scratch.status(), reason, sizeof reason);
    std::fprintf(stderr, "rtimport: cannot set up a scratch database: %s\n", reason);
    return kExitFailed;
  }
  // The engine's log lines say why an import failed; the scratch log is
  // not shown, so they are kept for the one failure line.
  nn::StartLogCapture();
  LSXLsiSession session;
  auto item = std::make_unique<NurvoRTItem>(&session);
  STATUS s = item->CreateBackend(scratch.note(), kBody, 1);
  if (s != NOERROR) {
    std::fprintf(stderr, "rtimport: cannot make the rich-text item (status %u)\n", s);
    return kExitFailed;
  }
  std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk("Everything"));
  s = chunk != nullptr ? chunk->AppendHTML("FILE", html.c_str(), options) : static_cast<STATUS>(1028);
  if (s == NOERROR) {
    item->Commit();
    s = item->LastStatus;
  }
  if (s != NOERROR) {
    std::fprintf(stderr, "rtimport: the import of %s gave status %u (engine error %u)%s\n", html.c_str(), s,
                 chunk != nullptr ? chunk->ExtraStatus : 0, EngineReasons().c_str());
    return kExitFailed;
  }
  // What the import noticed on the way (a page its character set does not
  // decode) is a diagnostic too.
  std::fputs(nn::CapturedLog(), stderr);
  const std::string records = Records(scratch.note(), kBody);
  chunk.reset();
  item.reset();
  return WriteOut(out, records) ? 0 : kExitFailed;
}

// The database forms: the note and item are checked, a text item bound
// as rich text.
int ImportItem(bool mime, const std::vector<std::string>& args) {
  DBHANDLE db = NULLHANDLE;
  NOTEHANDLE note = NULLHANDLE;
  const NOTEID id = static_cast<NOTEID>(std::strtoul(args[1].c_str(), nullptr, 0));
  STATUS s = NSFDbOpen(args[0].c_str(), &db);
  if (s == NOERROR) s = NSFNoteOpen(db, id, 0, &note);
  if (s != NOERROR) {
    char text[256];
    OSLoadString(NULLHANDLE, s, text, sizeof text);
    std::fprintf(stderr, "rtimport: %s note %s: %s\n", args[0].c_str(), args[1].c_str(), text);
    if (db != NULLHANDLE) NSFDbClose(db);
    // Memory that ran out is no wrong argument.
    return s == nnstatus::kNoMemory ? nn::kExitNoMemory : kExitUsage;
  }
  WORD type = 0;
  s = NSFItemInfo(note, args[2].c_str(), MAXWORD, nullptr, &type, nullptr, nullptr);
  int rc = kExitFailed;
  if (s == nnstatus::kNoMemory) {
    std::fprintf(stderr, "rtimport: reading item %s ran out of memory\n", args[2].c_str());
  } else if (s != NOERROR) {
    std::fprintf(stderr, "rtimport: the note has no item %s\n", args[2].c_str());
    rc = kExitUsage;
  } else if (mime ? type != TYPE_MIME_PART : (type != TYPE_TEXT && type != TYPE_TEXT_LIST)) {
    std::fprintf(stderr, "rtimport: %s is not a %s item\n", args[2].c_str(), mime ? "MIME" : "text");
    rc = kExitUsage;
  } else {
    // Bound as rich text in memory only: the note is never updated.
    LSXLsiSession session;
    auto item = std::make_unique<NurvoRTItem>(&session);
    session.MessageBuffer[0] = '\0';
    // A conversion that ran short of memory somewhere (the store, the
    // parser, the pool) may still bind, with less in it than the message.
    const DWORD allocationsBefore = AllocationFailures();
    s = item->ConnectBackend(note, args[2].c_str(), 0);
    if (AllocationFailures() != allocationsBefore) {
      std::fprintf(stderr, "rtimport: the %s item %s could not be made rich text: out of memory\n",
                   mime ? "MIME" : "text", args[2].c_str());
    } else if (s == NOERROR && item->IsConnected == 0 && item->LastStatus == NOERROR && session.MessageBuffer[0] != '\0') {
      // The binding left it as it was and said why.
      std::fprintf(stderr, "rtimport: the %s item %s could not be made rich text: %s\n", mime ? "MIME" : "text",
                   args[2].c_str(), session.MessageBuffer);
    } else if (s != NOERROR || item->IsConnected == 0) {
      std::fprintf(stderr, "rtimport: the %s item %s could not be made rich text (status %u)\n",
                   mime ? "MIME" : "text", args[2].c_str(), s != NOERROR ? s : item->LastStatus);
    } else {
      const std::string records = Records(note, args[2].c_str());
      item.reset();
      rc = WriteOut(args[3], records) ? 0 : kExitFailed;
    }
  }
  NSFNoteClose(note);
  NSFDbClose(db);
  return rc;
}

}  // namespace

// The program; main runs it.
static int Run(int argc, char** argv) {
  const char* options = "";
  bool mime = false;
  bool text = false;
  std::vector<std::string> args;
  int first = 1;
  if (argc > 1 && argv[1][0] == '=') first = 2;  // notes.ini for the database forms
  for (int i = first; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") return Usage(true);
    if (a == "--options") {
      if (i + 1 >= argc) return Refuse("--options needs a value");
      options = argv[++i];
    } else if (a == "--mime") {
      mime = true;
    } else if (a == "--text") {
      text = true;
    } else if (a.rfind("--", 0) == 0) {
      return Refuse("unknown option '" + a + "'");
    } else {
      args.push_back(a);
    }
  }
  if (mime && text) return Refuse("--mime and --text exclude each other");
  if (!mime && !text) {
    if (args.empty()) return Usage();
    if (args.size() != 2 || first != 1) return Refuse("an HTML file is imported as FILE.html OUT.cd");
    return ImportFile(args[0], args[1], options);
  }
  if (args.size() != 4) return Refuse("an item is imported as DATABASE NOTEID ITEM OUT.cd");
  // The platform names the notes.ini it could not take and why.
  if (NotesInitExtended(argc, argv) != NOERROR) return kExitUsage;
  const int rc = ImportItem(mime, args);
  NotesTerm();
  return rc;
}

int main(int argc, char** argv) {
  nn::CheckStandardOutputAtExit("rtimport");
  return nn::RunCatchingNoMemory("rtimport", [&] { return Run(argc, argv); });
}
