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
// Exit status: 0 done; 1 a step failed ("step N METHOD: status S" on
// standard error; the database is left unchanged); 2 usage or input (a
// wrong argument count, a number that does not read, an unknown method,
// a database or note that does not open).
#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "rtedit/edit_steps.h"
#include "support/cd_dump.h"

#include "nnotes/nnotes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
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

int RunSteps(NOTEHANDLE note, const char* itemName, const std::vector<Step>& steps, bool dryRun) {
  LSXLsiSession session;
  auto item = std::make_unique<NurvoRTItem>(&session);
  STATUS s = item->ConnectBackend(note, itemName, 1);
  if (s != NOERROR || item->IsConnected == 0) {
    std::fprintf(stderr, "rtedit: item %s cannot be bound: status %u\n", itemName, s != NOERROR ? s : item->LastStatus);
    return kExitUsage;
  }
  item->AutoSave = 0;  // the note is saved once, after the last step
  std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk("Everything"));
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    if (step.method == nullptr) {
      chunk.reset(item->DefineChunk(step.parts[1].c_str()));
      if (!chunk) {
        std::fprintf(stderr, "step %zu chunk: status %u\n", i + 1, item->LastStatus);
        return kExitFailed;
      }
      continue;
    }
    const Outcome outcome = rtedit::RunMethod(step, i + 1, chunk.get());
    if (!outcome.printed.empty()) std::printf("%s\n", outcome.printed.c_str());
    if (outcome.failure != NOERROR) {
      std::fprintf(stderr, "step %zu %s: status %u\n", i + 1, step.method->name, outcome.failure);
      return kExitFailed;
    }
  }
  chunk.reset();
  if (item->CacheRecords != 0) item->Commit();
  if (dryRun) {
    std::string dump;
    const bool sound = nntest::DumpItemValues(nntest::StoredItemValues(note, itemName), &dump);
    std::fputs(dump.c_str(), stdout);
    return sound ? 0 : kExitFailed;
  }
  s = NSFNoteUpdate(note, 0);
  if (s != NOERROR) {
    std::fprintf(stderr, "rtedit: the note was not saved: status %u\n", s);
    return kExitFailed;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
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
      return Usage();
    } else {
      args.push_back(a);
    }
  }
  if (args.size() < 3) return Usage();
  char* end = nullptr;
  const unsigned long id = std::strtoul(args[1].c_str(), &end, 0);
  if (args[1].empty() || *end != '\0') {
    std::fprintf(stderr, "rtedit: note id \"%s\" is no number\n", args[1].c_str());
    return kExitUsage;
  }
  std::vector<Step> steps;
  std::string error;
  if (!rtedit::ReadSteps(std::vector<std::string>(args.begin() + 3, args.end()), &steps, &error)) {
    std::fprintf(stderr, "rtedit: %s\n", error.c_str());
    return kExitUsage;
  }
  if (NotesInitExtended(argc, argv) != NOERROR) {
    std::fprintf(stderr, "rtedit: notes.ini not found\n");
    return kExitUsage;
  }
  DBHANDLE db = NULLHANDLE;
  NOTEHANDLE note = NULLHANDLE;
  STATUS s = NSFDbOpen(args[0].c_str(), &db);
  if (s == NOERROR) s = NSFNoteOpen(db, static_cast<NOTEID>(id), 0, &note);
  int rc = kExitUsage;
  if (s != NOERROR) {
    char text[256];
    OSLoadString(NULLHANDLE, s, text, sizeof text);
    std::fprintf(stderr, "rtedit: %s note %s: %s\n", args[0].c_str(), args[1].c_str(), text);
  } else {
    rc = RunSteps(note, args[2].c_str(), steps, dryRun);
  }
  if (note != NULLHANDLE) NSFNoteClose(note);
  if (db != NULLHANDLE) NSFDbClose(db);
  NotesTerm();
  return rc;
}
