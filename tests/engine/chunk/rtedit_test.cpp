// rtedit: steps run in order on a stored item and the note saved; getters
// and setters printed; --dry-run saves nothing and prints the records; a
// failing step leaves the database unchanged; input errors exit 2.
#include "support/cd_builder.h"
#include "support/cd_dump.h"
#include "support/datadir.h"
#include "support/fault_kit.h"
#include "support/run_program.h"
#include "support/view_kit.h"

#include "nnotes/nnotes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nntest {
namespace {

constexpr DWORD kPlain = 0x0A000001;

class RteditTest : public DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    ASSERT_EQ(NSFDbCreate("memo.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
    DBHANDLE db = NULLHANDLE;
    ASSERT_EQ(NSFDbOpen("memo.nsf", &db), NOERROR);
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOERROR);
    CdBuilder b;
    b.PabDef(1).PabRef(1).Text(kPlain, "the first line").Paragraph().PabRef(1).Text(kPlain, "the second");
    b.TableBegin().TableCell(0, 0).PabRef(1).Text(kPlain, "cell").TableEnd();
    const std::string value = b.ItemValue();
    ASSERT_EQ(NSFItemAppend(note, 0, "Body", 4, TYPE_COMPOSITE, value.data() + 2, static_cast<DWORD>(value.size() - 2)),
              NOERROR);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NSFNoteGetInfo(note, _NOTE_ID, &id_);
    NSFNoteClose(note);
    NSFDbClose(db);
  }
  // rtedit's command line for the steps on the memo's Body.
  std::vector<std::string> Argv(const std::vector<std::string>& steps) const {
    char id[16];
    std::snprintf(id, sizeof id, "0x%lX", static_cast<unsigned long>(id_));
    std::vector<std::string> argv{NN_RTEDIT, "memo.nsf", id, "Body"};
    argv.insert(argv.end(), steps.begin(), steps.end());
    return argv;
  }
  ProgramResult Run(const std::vector<std::string>& steps) { return RunProgram(Argv(steps), DataDir()); }
  // The stored records of Body, as rtdump prints them.
  std::string Stored() {
    DBHANDLE db = NULLHANDLE;
    NOTEHANDLE note = NULLHANDLE;
    std::string out;
    if (NSFDbOpen("memo.nsf", &db) != NOERROR) return "(no database)";
    if (NSFNoteOpen(db, id_, 0, &note) == NOERROR) {
      DumpItemValues(StoredItemValues(note, "Body"), &out);
      NSFNoteClose(note);
    }
    NSFDbClose(db);
    return out;
  }
  // kw.nsf: a document per keyword ("first", "cell") and the view
  // Keywords sorted by them, for the matching steps.
  void MakeKeywordDatabase() {
    ASSERT_EQ(NSFDbCreate("kw.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
    DBHANDLE kw = NULLHANDLE;
    ASSERT_EQ(NSFDbOpen("kw.nsf", &kw), NOERROR);
    for (const char* key : {"first", "cell"}) {
      NOTEHANDLE note = NULLHANDLE;
      ASSERT_EQ(NSFNoteCreate(kw, &note), NOERROR);
      NSFItemSetText(note, "Key", key, MAXWORD);
      ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
      NSFNoteClose(note);
    }
    MakeView(kw, "Keywords", {"S|Key|Key"});
    NSFDbClose(kw);
  }
  NOTEID id_ = 0;
};

TEST_F(RteditTest, StepsGettersAndSave) {
  const std::string before = Stored();
  ProgramResult r = Run({"getpropertytext:Text", "chunk:Table 1", "GetTableProperties", "SetPropertyText:Text",
                         "chunk:Everything", "ReplaceTextQuick:the::THE", "GetRichTextStat:1", "AppendText:Bye"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("GetPropertyText: the first line\nGetTableProperties: ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\nSetPropertyText: 0\nGetRichTextStat: "), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  const std::string after = Stored();
  EXPECT_NE(after.find("\"THE first line\""), std::string::npos) << after;
  EXPECT_NE(after.find("\"Bye\""), std::string::npos) << after;
  EXPECT_NE(after, before);
}

TEST_F(RteditTest, DryRunPrintsAndSavesNothing) {
  const std::string before = Stored();
  ProgramResult r = Run({"ReplaceTextQuick:first::1st", "--dry-run"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("-- piece 1: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"the 1st line\""), std::string::npos) << r.out;
  EXPECT_EQ(Stored(), before);
}

TEST_F(RteditTest, FailuresAndInputErrors) {
  const std::string before = Stored();
  // A failing step after one that changed the item: nothing saved.
  ProgramResult r = Run({"AppendText:lost", "AlterRichText:2399:0:2:1:0:x:th"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("step 2 AlterRichText: status 257"), std::string::npos) << r.err;
  EXPECT_EQ(Stored(), before);
  struct Case {
    std::vector<std::string> steps;
    std::string message;
  };
  const Case cases[] = {
      {{"Frobnicate"}, "unknown method"},
      {{"GetRichTextStat:x"}, "is no number"},
      {{"GetCellBorder:a:b"}, "arguments given"},
      {{"chunk"}, "chunk takes one definition"},
      {{"chunk:Bogus 9"}, "step 1 chunk: 'Bogus 9' defines no chunk of item Body"},
      {{"AppendGraphic::" + DataFile("none.gif")}, "step 1 AppendGraphic: cannot read " + DataFile("none.gif") + ": no such file"},
      {{"AppendImportFile:" + DataDir()}, "step 1 AppendImportFile: cannot read " + DataDir() + ": it is a folder"},
      {{"chunk:Everything", "AppendFileAttachment:" + DataFile("none.txt")}, "step 2 AppendFileAttachment: cannot read"},
  };
  for (const Case& c : cases) {
    r = Run(c.steps);
    EXPECT_EQ(r.status, 2) << c.steps[0];
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(Stored(), before);
  r = RunProgram({NN_RTEDIT, "--help"}, DataDir());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("usage: rtedit", 0), 0u);
}

// Records that cannot be written into the note (their commit fails, as
// memory that runs out there makes it; rtedit's test switch) leave the
// item's old value: the run fails with a line and neither saves the note
// nor prints the old value as the edit, whether rtedit commits the records
// at the end or the matching steps commit them.
TEST_F(RteditTest, EditThatCannotBeWrittenFailsAndSavesNothing) {
  MakeKeywordDatabase();
  const std::string before = Stored();
  struct Case {
    const char* where;  // the switch's value: where the records are committed
    std::vector<std::string> steps;
    const char* line;
  };
  const Case cases[] = {
      {"end", {"AppendText:lost", "ReplaceTextQuick:first::1st"}, "rtedit: item Body was not written: Insufficient memory"},
      {"end", {"AppendText:lost", "ReplaceTextQuick:first::1st", "--dry-run"},
       "rtedit: item Body was not written: Insufficient memory"},
      {"end", {"AppendText: ((first)) ((new page))", "WikiMatching::kw.nsf:Keywords:Key"},
       "step 2 WikiMatching: status 263"},
      {"steps", {"LinkMatching::kw.nsf:Keywords:Key"}, "step 1 LinkMatching: status 263"},
      {"steps", {"ItemLinkMatching::kw.nsf:Keywords:Key:::2386"}, "step 1 ItemLinkMatching: status 263"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps.back());
    const std::string fail = std::string("NN_RTEDIT_FAIL_COMMIT=") + c.where;
    const FaultResult r = RunWithFault({.argv = Argv(c.steps), .env = {fail}, .workDir = DataDir()});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Stored(), before);
  }
}

// A .cd file is appended whether it holds the records alone (as rtimport
// writes) or the type word first (as rtdump --export writes).
TEST_F(RteditTest, AppendImportFileReadsBothCdForms) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kPlain, "imported text");
  WriteTextFile(DataFile("bare.cd"), b.Stream());
  WriteTextFile(DataFile("typed.cd"), b.ItemValue());
  for (const char* name : {"bare.cd", "typed.cd"}) {
    SCOPED_TRACE(name);
    ProgramResult r = Run({"--dry-run", "AppendImportFile:" + DataFile(name)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"imported text\""), std::string::npos) << r.out;
  }
}

// The building and editing methods, each once, in one run; their
// refusals exit 1 and leave the database as it was.
TEST_F(RteditTest, BuildingAndEditingMethods) {
  const std::vector<std::string> steps = {
      "chunk:Table 1", "AppendRow:1:0", "AppendRow:0:0:Text=sum", "SortByRow:1:0:0:0:TitleRows=0",
      "chunk:Paragraph 1", "InsertText:Hi ", "AppendTabs:2", "AppendAnchor:top", "AppendPageBreak",
      "AppendParagraph:Bold:+Italic", "InsertParagraph", "SetText:Paragraph 1:one", "ChangeParagraph:::1",
      "chunk:Everything", "AppendTable:2:3:0:Border=1:Width=1in:Text=b", "AppendLayer", "AppendGraphic:URL:http\\://x/a.gif",
      "AppendHotspot:BUTTON FORMULA:@True::Go", "ReplaceText:second::2nd", "VerifyGraphics:0", "FixupGraphics:0",
      "ConvertBitmaps", "ExpandPabDefs", "ResetGraphicDimensions", "RefreshAttachmentIcon",
      "SwitchRTFieldToNotSaveAsMIME:Body", "SwitchRTFieldsToHTMLEditor:0", "RemoveLinks", "RemoveSections",
      "RemoveFields", "AlterMIME", "AppendField", "AppendSubformBody", "chunk:Table 2", "ChangeTable:TableName=t",
      "chunk:Hotspot 1", "RemoveHotspots", "chunk:Paragraph 2", "Remove"};
  ProgramResult r = Run(steps);
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("VerifyGraphics: 0\nFixupGraphics: 0\nSwitchRTFieldsToHTMLEditor: \n"), std::string::npos) << r.out;
  const std::string after = Stored();
  for (const char* text : {"\"Hi \"", "\"one\"", "\"sum\"", "2nd\""})
    EXPECT_NE(after.find(text), std::string::npos) << text << "\n" << after;

  const std::string before = Stored();
  // A file of no known kind (a missing file is refused before any step runs).
  WriteTextFile(DataFile("page.xyz"), "no filter reads this");
  // Records alone, the first cut short: the import reads a copy with the
  // type word, and the user's file is named.
  WriteTextFile(DataFile("cut.cd"), std::string("\x85\xFF\x40\x00noise", 9));
  const struct {
    std::vector<std::string> steps;
    std::string message;
  } refusals[] = {
      {{"ExportGraphic"}, "step 1 ExportGraphic: status 1028"},
      {{"ExtractOLEFile:x.bin"}, "step 1 ExtractOLEFile: status 1028"},
      {{"RenameAttachment:new.pdf"}, "step 1 RenameAttachment: status 1028"},
      {{"AppendImportFile:" + DataFile("page.xyz")}, "step 1 AppendImportFile: status 1028"},
      {{"AppendImportFile:" + DataFile("cut.cd")}, "The file " + DataFile("cut.cd") + " was not imported"},
      {{"SetImageHotspot:pizza:x"}, "step 1 SetImageHotspot: status 257"},
      {{"AppendText:x", "AppendRTItem:memo.nsf:0x7777:Body"}, "step 2 AppendRTItem: status"},
      {{"AppendServerRTItem::memo.nsf:0x7777:Body"}, "step 1 AppendServerRTItem: status"},
      {{"AppendRTChunk::memo.nsf:0x7777:Body:Paragraph 1"}, "step 1 AppendRTChunk: status"},
      {{"InsertRTItem:none.nsf:1:Body"}, "step 1 InsertRTItem: status"},
      {{"chunk:Paragraph 1", "SortByRow:1"}, "step 2 SortByRow: status 20020"},
      // A chunk that selects nothing stops the run before its steps.
      {{"chunk:Table 9", "GetTableProperties"}, "step 1 chunk: 'Table 9' selects nothing in item Body\n"},
      {{"AppendText:lost", "chunk:Text 99", "SetPropertyText:Font:Bold"},
       "step 2 chunk: 'Text 99' selects nothing in item Body\n"},
  };
  for (const auto& c : refusals) {
    r = Run(c.steps);
    EXPECT_EQ(r.status, 1) << c.steps.back() << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("/rtedit-"), std::string::npos) << "a copy of rtedit's own named: " << r.err;
    EXPECT_EQ(Stored(), before) << c.steps.back();
  }
  // The source item form: the note's own Body appended to itself.
  char id[16];
  std::snprintf(id, sizeof id, "0x%lX", static_cast<unsigned long>(id_));
  r = Run({std::string("AppendRTItem:memo.nsf:") + id + ":Body", "AppendPageBody"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string doubled = Stored();
  EXPECT_NE(doubled.find("2nd\""), doubled.rfind("2nd\"")) << doubled;
  // An array takes the remaining arguments, at most 20.
  std::string many = "AppendRow:0:0";
  for (int i = 0; i < 21; ++i) many += ":x";
  r = Run({"chunk:Table 1", many});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("at most 20 array entries"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace nntest

namespace nntest {
namespace {

// The matching methods: keywords collected and printed, links saved; a view
// that does not open fails the step and leaves the note as it was.
TEST_F(RteditTest, MatchingSteps) {
  MakeKeywordDatabase();
  const std::string before = Stored();
  ProgramResult failed = Run({"LinkMatching::kw.nsf:NoSuchView:Key"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("LinkMatching"), std::string::npos) << failed.err;
  EXPECT_EQ(Stored(), before);

  ProgramResult r = Run({"KeywordMatching::kw.nsf:Keywords:Key", "LinkMatching::kw.nsf:Keywords:Key::MatchText=Starts",
                         "FindTextChunk:1:second::ENDS", "GetText::5"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Keywords in the order the text holds them; the fourth run after "the",
  // the link and " line".
  EXPECT_EQ(r.out, "KeywordMatching: first,cell\nFindTextChunk: 4\nGetText: the \n") << r.out;
  const std::string after = Stored();
  EXPECT_NE(after, before);
  EXPECT_NE(after.find("\"first\""), std::string::npos) << after;
  EXPECT_NE(after.find("FFAD"), std::string::npos) << after;
}

}  // namespace
}  // namespace nntest
