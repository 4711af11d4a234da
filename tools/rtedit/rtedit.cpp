// rtedit: runs chunk methods, in order, on a rich-text item of a database
// note, then saves the note.
//
//   rtedit [=NOTESINI] [--dry-run] DATABASE NOTEID ITEM STEP...
//
// Each STEP is METHOD[:ARG[:ARG...]] (a colon inside an argument written
// "\:"). "chunk:DEFINITION" sets the chunk the later steps work on (the
// whole item until then). Method names are taken in any case; arguments
// are given in the method's order: a missing text is none (null), a
// missing number 0, an empty argument the empty text; a missing or empty
// length is the byte length of the text before it. An array (the column
// texts of AppendTable, the cell texts of AppendRow) comes last and takes
// the remaining arguments. A source item (InsertRTItem, AppendRTItem) is
// written DATABASE:NOTEID:ITEM. A missing ITEM is
// created blank. Each getter's result is printed on standard output as
// "METHOD: value", each setter's and test's return the same way.
// --dry-run (anywhere on the line) saves nothing and prints the records
// the steps leave in the item, as rtdump prints them.
//
// A file a step reads (AppendImportFile, AppendGraphic of the kind FILE,
// AppendFileAttachment) must be there before anything runs. A .cd file
// of AppendImportFile may hold the records alone (as rtimport writes
// them) or the composite type word first (as rtdump --export writes
// them): the first word tells which, and one of the records alone is
// handed over as a copy with the type word, in a folder under TMPDIR that
// is removed again at the end.
//
// Exit status: 0 done; 1 a step failed ("step N METHOD: status S" on
// standard error), or a chunk step selects nothing in the item ("step N
// chunk: 'DEFINITION' selects nothing in item ITEM"), or the item's records
// could not be written ("rtedit: item ITEM was not written: ..."); the
// database is left unchanged; 2 usage or input (a wrong argument count, a
// number that does not read, an unknown method, a file a step reads that
// is not there, a chunk definition that does not read, a database or note
// that does not open).
#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "item/item_commit.h"
#include "rtedit/edit_steps.h"
#include "support/cd_dump.h"
#include "input_file.h"

#include "nnotes/log.h"
#include "nnotes/nnotes.h"
#include "nnotes/osmem.h"
#include "nnotes/tool_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

namespace {

using rtedit::Outcome;
using rtedit::Step;

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int Usage(bool asked = false) {
  std::fprintf(asked ? stdout : stderr,
               "usage: rtedit [=NOTESINI] [--dry-run] DATABASE NOTEID ITEM STEP...\n"
               "  STEP: METHOD[:ARG[:ARG...]] (\"\\:\" for a colon in an argument); chunk:DEFINITION sets the chunk\n"
               "  methods: AppendText AppendNewLines AppendLink ReplaceTextQuick ChangeFont GetPropertyText\n"
               "           GetPropertyNumber SetPropertyText SetPropertyNumber GetRichTextStat GetHTMLValue\n"
               "           GetTargetProperties GetTableProperties GetEncodedValue GetCellBorder FontInUse AlterRichText\n"
               "           SetText InsertText AppendTabs AppendPageBreak AppendAnchor InsertParagraph AppendParagraph\n"
               "           AppendRTChunk InsertRTItem AppendRTItem AppendServerRTItem AppendSubformBody AppendPageBody\n"
               "           AppendFormBody AppendTable AppendRow AppendLayer AppendImportFile AppendGraphic\n"
               "           AppendFileAttachment RenameAttachment Remove RemoveSections RemoveLinks RemoveHotspots\n"
               "           RemoveFields ChangeTable ChangeParagraph ReplaceText SortByRow AppendHotspot SetImageHotspot\n"
               "           VerifyGraphics FixupGraphics ExtractOLEFile ExportGraphic ConvertBitmaps ExpandPabDefs\n"
               "           SwitchRTFieldToNotSaveAsMIME SwitchRTFieldsToHTMLEditor ResetGraphicDimensions\n"
               "           RefreshAttachmentIcon AlterMIME AppendField\n"
               "           LinkMatching ItemLinkMatching AppendMatching HighlightMatching InsertMatching\n"
               "           KeywordMatching PopupMatching ReplaceMatching WikiMatching Highlight HighlightText\n"
               "           GetText FindTextChunk FindNamedChunk\n"
               "  --dry-run  save nothing; print the records the steps leave in the item\n");
  return asked ? 0 : kExitUsage;
}

// A command line that cannot be run: the reason, then the usage.
int Refuse(const std::string& reason) {
  std::fprintf(stderr, "rtedit: %s\n", reason.c_str());
  return Usage();
}

// The steps that read a file the user names: the method and the part of
// the step that holds the file (part 0 is the method's name).
// AppendGraphic reads a file only for the kind FILE or none.
struct FileArgument {
  const char* method;
  std::size_t part;
};
constexpr FileArgument kFileArguments[] = {{"AppendImportFile", 1}, {"AppendGraphic", 2}, {"AppendFileAttachment", 1}};

bool EndsWithNoCase(const std::string& s, const char* tail) {
  const std::size_t n = std::strlen(tail);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

// A folder under TMPDIR for the copies the steps are given, made when the
// first is needed and removed with everything in it at the end.
class CopyFolder {
 public:
  CopyFolder() = default;
  ~CopyFolder() {
    std::error_code error;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, error);
  }
  CopyFolder(const CopyFolder&) = delete;
  CopyFolder& operator=(const CopyFolder&) = delete;
  // The path of a new file in the folder for a copy of the user's file
  // original; empty when the folder cannot be made.
  std::string File(const std::string& original) {
    if (folder_.empty()) {
      const char* base = std::getenv("TMPDIR");
      std::string folder = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/rtedit-XXXXXX";
      if (::mkdtemp(folder.data()) == nullptr) return {};
      folder_ = folder;
    }
    const std::string copy =
        folder_ + "/" + std::to_string(originals_.size() + 1) + "-" + std::filesystem::path(original).filename().string();
    originals_.emplace_back(copy, original);
    return copy;
  }
  bool Empty() const { return originals_.empty(); }
  // The text with every copy named by the user's file it was made from.
  std::string UsersNames(std::string text) const {
    for (const auto& [copy, original] : originals_) {
      for (std::size_t at = text.find(copy); at != std::string::npos; at = text.find(copy, at + original.size())) {
        text.replace(at, copy.size(), original);
      }
    }
    return text;
  }

 private:
  std::string folder_;
  std::vector<std::pair<std::string, std::string>> originals_;  // copy, the user's file
};

// While the steps run on copies, the log's lines go to standard error
// through this relay, which names the user's files in them: the copies
// are rtedit's own business.
class LogRelay {
 public:
  explicit LogRelay(const CopyFolder& copies) : copies_(copies) {
    if (copies_.Empty()) return;
    nn::SetLogEcho(false);
    nn::StartLogCapture();
  }
  ~LogRelay() {
    if (copies_.Empty()) return;
    Flush();
    nn::StopLogCapture();
    nn::SetLogEcho(true);
  }
  LogRelay(const LogRelay&) = delete;
  LogRelay& operator=(const LogRelay&) = delete;
  // The lines logged since the last call.
  void Flush() {
    if (copies_.Empty()) return;
    const std::string log = nn::CapturedLog();
    if (log.size() <= relayed_) return;
    std::fputs(copies_.UsersNames(log.substr(relayed_)).c_str(), stderr);
    relayed_ = log.size();
  }

 private:
  const CopyFolder& copies_;
  std::size_t relayed_ = 0;
};

// A .cd file of the records alone, given to AppendImportFile, replaced in
// the step by a copy with the composite type word first (the form the
// import reads). False with the reason when it cannot be read or copied.
bool TypedCdFile(std::string* path, CopyFolder* copies, std::string* error) {
  std::ifstream in(*path, std::ios::binary);
  if (!in.is_open()) {
    *error = "cannot read " + *path;
    return false;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (nn::CdFileRecordsStart(bytes.data(), static_cast<DWORD>(bytes.size())) != 0) return true;
  const std::string copy = copies->File(*path);
  std::ofstream out(copy, std::ios::binary | std::ios::trunc);
  out.write("\x01\x00", 2);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (copy.empty() || !out) {
    *error = "cannot copy " + *path + " with its type word under TMPDIR";
    return false;
  }
  *path = copy;
  return true;
}

// Every file a step reads checked before anything runs; false with the
// reason at the first that is not there.
bool CheckStepFiles(std::vector<Step>* steps, CopyFolder* copies, std::string* error) {
  for (std::size_t i = 0; i < steps->size(); ++i) {
    Step& step = (*steps)[i];
    if (step.method == nullptr) continue;
    for (const FileArgument& f : kFileArguments) {
      if (std::strcmp(step.method->name, f.method) != 0 || step.parts.size() <= f.part) continue;
      const bool graphic = f.part == 2;
      if (graphic && !step.parts[1].empty() && strcasecmp(step.parts[1].c_str(), "FILE") != 0) continue;
      std::string& path = step.parts[f.part];
      const std::string where = "step " + std::to_string(i + 1) + " " + f.method + ": ";
      if (const char* reason = tools::UnreadableReason(path)) {
        *error = where + "cannot read " + path + ": " + reason;
        return false;
      }
      const bool cdImport = f.part == 1 && std::strcmp(f.method, "AppendImportFile") == 0 &&
                            (step.parts.size() < 3 || step.parts[2].empty()) && EndsWithNoCase(path, ".cd");
      if (cdImport && !TypedCdFile(&path, copies, error)) {
        *error = where + *error;
        return false;
      }
    }
  }
  return true;
}

int RunSteps(NOTEHANDLE note, const char* itemName, const std::vector<Step>& steps, bool dryRun, LogRelay* log) {
  LSXLsiSession session;
  auto item = std::make_unique<NurvoRTItem>(&session);
  STATUS s = item->ConnectBackend(note, itemName, 1);
  if (s != NOERROR || item->IsConnected == 0) {
    std::fprintf(stderr, "rtedit: item %s cannot be bound: status %u\n", itemName, s != NOERROR ? s : item->LastStatus);
    return kExitUsage;
  }
  item->AutoSave = 0;  // the note is saved once, after the last step
  // Test switch: every commit of records fails as memory that runs out
  // just there would make it fail (no memory limit reaches those steps
  // reliably). The steps' records are held back for one commit at the end,
  // or, with "steps", committed where the steps commit them.
  const char* failSwitch = std::getenv("NN_RTEDIT_FAIL_COMMIT");
  if (failSwitch != nullptr && *failSwitch != '\0') {
    CommitSeamHook = [] { nn::FailNextAllocations(1); };
    if (std::strcmp(failSwitch, "steps") != 0) item->CacheRecords = 1;
  }
  std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk("Everything"));
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    if (step.method == nullptr) {
      chunk.reset(item->DefineChunk(step.parts[1].c_str()));
      if (!chunk) {
        std::fprintf(stderr, "step %zu chunk: '%s' defines no chunk of item %s", i + 1, step.parts[1].c_str(), itemName);
        if (item->LastStatus != NOERROR) std::fprintf(stderr, " (status %u)", item->LastStatus);
        std::fputc('\n', stderr);
        return kExitUsage;
      }
      // The whole item is there even when blank; any other chunk must
      // select something, or the steps after it would do nothing.
      if (chunk->Definition != "Everything" && chunk->Exists() == 0) {
        std::fprintf(stderr, "step %zu chunk: '%s' selects nothing in item %s\n", i + 1, step.parts[1].c_str(),
                     itemName);
        return kExitFailed;
      }
      continue;
    }
    const Outcome outcome = rtedit::RunMethod(step, i + 1, chunk.get());
    log->Flush();
    if (!outcome.printed.empty()) std::printf("%s\n", outcome.printed.c_str());
    if (outcome.failure != NOERROR) {
      std::fprintf(stderr, "step %zu %s: status %u\n", i + 1, step.method->name, outcome.failure);
      return kExitFailed;
    }
  }
  chunk.reset();
  // The records the steps held back are written into the note now. A
  // commit that failed put the item's old value back: printed or saved, it
  // would pass for the edit.
  if (item->CacheRecords != 0) {
    const STATUS committed = CommitPendingRecords(item.get());
    if (committed != NOERROR) {
      char text[256];
      OSLoadString(NULLHANDLE, committed, text, sizeof text);
      std::fprintf(stderr, "rtedit: item %s was not written: %s (status %u); nothing saved\n", itemName, text,
                   committed);
      return kExitFailed;
    }
  }
  if (dryRun) {
    std::string dump;
    const bool sound = nntest::DumpItemValues(nntest::StoredItemValues(note, itemName), &dump);
    std::fputs(dump.c_str(), stdout);
    return sound ? 0 : kExitFailed;
  }
  s = NSFNoteUpdate(note, 0);
  if (s != NOERROR) {
    char text[256];
    OSLoadString(NULLHANDLE, s, text, sizeof text);
    std::fprintf(stderr, "rtedit: the note was not saved: %s (status %u)\n", text, s);
    return kExitFailed;
  }
  return 0;
}

}  // namespace

// The program; main runs it.
static int Run(int argc, char** argv) {
  bool dryRun = false;
  std::vector<std::string> args;
  int first = 1;
  if (argc > 1 && argv[1][0] == '=') first = 2;  // notes.ini
  for (int i = first; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") return Usage(true);
    if (a == "--dry-run") {
      dryRun = true;
    } else if (a.rfind("--", 0) == 0 && args.size() < 3) {
      return Refuse("unknown option '" + a + "'");
    } else {
      args.push_back(a);
    }
  }
  if (args.empty()) return Usage();
  if (args.size() < 3) return Refuse("the item is given as DATABASE NOTEID ITEM");
  char* end = nullptr;
  const unsigned long id = std::strtoul(args[1].c_str(), &end, 0);
  if (args[1].empty() || *end != '\0') {
    std::fprintf(stderr, "rtedit: note id \"%s\" is no number\n", args[1].c_str());
    return kExitUsage;
  }
  std::vector<Step> steps;
  std::string error;
  CopyFolder copies;
  if (!rtedit::ReadSteps(std::vector<std::string>(args.begin() + 3, args.end()), &steps, &error) ||
      !CheckStepFiles(&steps, &copies, &error)) {
    std::fprintf(stderr, "rtedit: %s\n", error.c_str());
    return kExitUsage;
  }
  // The platform names the notes.ini it could not take and why.
  if (NotesInitExtended(argc, argv) != NOERROR) return kExitUsage;
  DBHANDLE db = NULLHANDLE;
  NOTEHANDLE note = NULLHANDLE;
  STATUS s = NSFDbOpen(args[0].c_str(), &db);
  if (s == NOERROR) s = NSFNoteOpen(db, static_cast<NOTEID>(id), 0, &note);
  int rc = kExitUsage;
  if (s != NOERROR) {
    char text[256];
    OSLoadString(NULLHANDLE, s, text, sizeof text);
    std::fprintf(stderr, "rtedit: %s note %s: %s\n", args[0].c_str(), args[1].c_str(), text);
    // Memory that ran out is no wrong argument.
    if (s == nnstatus::kNoMemory) rc = nn::kExitNoMemory;
  } else {
    LogRelay log(copies);
    rc = RunSteps(note, args[2].c_str(), steps, dryRun, &log);
  }
  if (note != NULLHANDLE) NSFNoteClose(note);
  if (db != NULLHANDLE) NSFDbClose(db);
  NotesTerm();
  return rc;
}

int main(int argc, char** argv) {
  nn::CheckStandardOutputAtExit("rtedit");
  return nn::RunCatchingNoMemory("rtedit", [&] { return Run(argc, argv); });
}
