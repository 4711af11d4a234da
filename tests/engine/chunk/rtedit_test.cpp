// rtedit: steps run in order on a stored item and the note saved; getters
// and setters printed; --dry-run saves nothing and prints the records; a
// failing step leaves the database unchanged; input errors exit 2.
#include "support/cd_builder.h"
#include "support/cd_dump.h"
#include "support/datadir.h"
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
  ProgramResult Run(std::vector<std::string> steps) {
    char id[16];
    std::snprintf(id, sizeof id, "0x%lX", static_cast<unsigned long>(id_));
    std::vector<std::string> argv{NN_RTEDIT, "memo.nsf", id, "Body"};
    argv.insert(argv.end(), steps.begin(), steps.end());
    return RunProgram(argv, DataDir());
  }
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
    const char* message;
  };
  const Case cases[] = {
      {{"Frobnicate"}, "unknown method"},
      {{"GetRichTextStat:x"}, "is no number"},
      {{"GetCellBorder:a:b"}, "arguments given"},
      {{"chunk"}, "chunk takes one definition"},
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

}  // namespace
}  // namespace nntest

namespace nntest {
namespace {

// The matching methods: keywords collected and printed, links saved; a view
// that does not open fails the step and leaves the note as it was.
TEST_F(RteditTest, MatchingSteps) {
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
