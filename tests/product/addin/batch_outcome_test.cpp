// What a batch run reports when a document or the run itself does not get
// done, with the real message processor: a save, a send or an export file
// that fails counts as an error and fails the task (exit 1) while the run
// goes on; an archive run into the same database again copies only what is
// not there yet; a stop request that ends a batch early says how far it got
// and fails the task.
#include "addin_fixture.h"

#include "processor/id_text.h"
#include "processor/message_processor.h"
#include "support/note_ids.h"

#include <filesystem>
#include <map>

namespace {

using addintest::AddInTest;
using addintest::MakeMailFile;
using addintest::RecordingRenderer;

class BatchOutcomeTest : public AddInTest {
 protected:
  void SetUp() override {
    AddInTest::SetUp();
    RenderMessageEntry = RenderMessage;
    // Six rich-text memos and one already in MIME.
    std::vector<addintest::Memo> memos = addintest::PlainMemos(7);
    memos[2].mime = true;
    MakeMailFile(DataDir(), "mail/a.nsf", memos);
  }
  void TearDown() override {
    nn::FailNextNoteUpdates(0);
    nn::FailNextMailTransfers(0);
    RecordingRenderer::Install();
    AddInTest::TearDown();
  }
};

// A copy that cannot be saved is an error of the run, which goes on and
// fails the task; the same command again copies only that document, and a
// third copies nothing: every document is in the archive once.
TEST_F(BatchOutcomeTest, ArchiveCountsAFailedCopyAndGoesOnWhereItEnded) {
  ASSERT_EQ(NSFDbCreate("arc.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
  const std::vector<std::string> args = {"-scope:all", "-targetdb:arc.nsf", "-archive", "mail/a.nsf"};
  nn::FailNextNoteUpdates(1);
  EXPECT_EQ(RunTaskStatus(args, 0), nnstatus::kGeneralFailure);
  EXPECT_TRUE(Logged("ZKJrnProc: DB 'mail/a.nsf'. 7 documents processed in 0 seconds (0/minute). 1 were skipped."));
  EXPECT_TRUE(Logged("ZKJrnProc: DB 'mail/a.nsf': Of 1 skipped, 1 was an error")) << Log();
  EXPECT_EQ(LinesStarting("ZKJrnProc: Failed to process load logic for Note 0x").size(), 1u) << Log();
  std::map<std::string, int> sources = addintest::ArchivedSources("arc.nsf");
  EXPECT_EQ(sources.size(), 6u);
  EXPECT_EQ(sources.count(addintest::MemoUnid(1)), 0u) << "the copy that failed";

  EXPECT_EQ(RunTaskStatus(args, 0), NOERROR);
  EXPECT_TRUE(Logged("ZKJrnProc: DB 'mail/a.nsf': Of 6 skipped, 6 were archived before")) << Log();
  EXPECT_EQ(addintest::ArchivedSources("arc.nsf"), addintest::EachMemoOnce(7));

  EXPECT_EQ(RunTaskStatus(args, 0), NOERROR);
  EXPECT_TRUE(Logged("ZKJrnProc: DB 'mail/a.nsf': Of 7 skipped, 7 were archived before")) << Log();
  EXPECT_EQ(addintest::ArchivedSources("arc.nsf"), addintest::EachMemoOnce(7));
}

// The same for a view run and a one-document run: each passes over what
// is archived and counts what fails.
TEST_F(BatchOutcomeTest, ViewAndOneDocumentArchiveRunsPassOverCopies) {
  ASSERT_EQ(NSFDbCreate("arc.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
  const auto oneDocument = [](const std::string& unid) {
    return std::vector<std::string>{"-scope:unid", unid, "-targetdb:arc.nsf", "-archive", "mail/a.nsf"};
  };
  EXPECT_EQ(RunTaskStatus(oneDocument(addintest::MemoUnid(3)), 0), NOERROR);
  nn::FailNextNoteUpdates(1);
  EXPECT_EQ(RunTaskStatus({"-scope:view", "($All)", "-targetdb:arc.nsf", "-archive", "mail/a.nsf"}, 0),
            nnstatus::kGeneralFailure);
  EXPECT_TRUE(Logged("ZKJrnProc: DB 'mail/a.nsf': Of 2 skipped, 1 was an error, 1 was archived before")) << Log();
  std::map<std::string, int> sources = addintest::ArchivedSources("arc.nsf");
  ASSERT_EQ(sources.size(), 6u);
  std::string missing;
  for (const auto& [unid, count] : addintest::EachMemoOnce(7)) {
    if (sources.count(unid) == 0) missing = unid;
  }
  nn::FailNextNoteUpdates(1);
  EXPECT_EQ(RunTaskStatus(oneDocument(missing), 0), nnstatus::kGeneralFailure);
  EXPECT_EQ(addintest::ArchivedSources("arc.nsf").size(), 6u);
  EXPECT_EQ(RunTaskStatus(oneDocument(missing), 0), NOERROR);
  EXPECT_EQ(RunTaskStatus(oneDocument(missing), 0), NOERROR);
  EXPECT_EQ(RunTaskStatus({"-scope:view", "($All)", "-targetdb:arc.nsf", "-archive", "mail/a.nsf"}, 0), NOERROR);
  EXPECT_EQ(addintest::ArchivedSources("arc.nsf"), addintest::EachMemoOnce(7));
}

// A message the mail router does not take is an error; the others are
// sent, the MIME one as it stands.
TEST_F(BatchOutcomeTest, ForwardCountsAMessageTheRouterRefused) {
  ASSERT_EQ(NSFDbCreate("mail.box", DBCLASS_NOTEFILE, FALSE), NOERROR);
  SetIni("ServerName", "CN=Mail1/O=Plenthorn");
  nn::FailNextMailTransfers(1);
  EXPECT_EQ(RunTaskStatus({"-scope:all", "-sendto:x@example.com", "-forward", "mail/a.nsf"}, 0),
            nnstatus::kGeneralFailure);
  EXPECT_TRUE(Logged("Plenthorn JrnProc: Error transfering email to mail.box: ")) << Log();
  EXPECT_TRUE(Logged("ZKJrnProc: DB 'mail/a.nsf': Of 1 skipped, 1 was an error")) << Log();
  DBHANDLE box = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("mail.box", &box), NOERROR);
  EXPECT_EQ(nntest::NoteIds(box).size(), 6u);
  NSFDbClose(box);
}

// An .eml file that cannot be made is an error of that message only; one
// whose conversion failed leaves no cut file behind.
TEST_F(BatchOutcomeTest, ExportCountsAMessageWhoseFileCannotBeMade) {
  const std::string out = DataFile("OUT");
  std::filesystem::create_directories(out + "/" + addintest::MemoUnid(4) + ".eml");
  EXPECT_EQ(RunTaskStatus({"-scope:all", "-fmt:eml", "-dir:" + out, "-export", "mail/a.nsf"}, 0),
            nnstatus::kGeneralFailure);
  EXPECT_TRUE(Logged("Plenthorn JrnProc: Could not create export file '" + out + "/" + addintest::MemoUnid(4) +
                     ".eml' (Is a directory); email not exported: "))
      << Log();
  EXPECT_TRUE(Logged("ZKJrnProc: DB 'mail/a.nsf': Of 1 skipped, 1 was an error")) << Log();
  // The statistics count the six written, not the one that failed.
  const std::vector<std::string> statistics = LinesStarting("ZKJrnProc: DB 'mail/a.nsf'. ");
  ASSERT_EQ(statistics.size(), 1u) << Log();
  EXPECT_EQ(statistics[0].rfind("ZKJrnProc: DB 'mail/a.nsf'. 6 documents exported in ", 0), 0u) << statistics[0];
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(out)) files += e.path().extension() == ".eml" ? 1 : 0;
  EXPECT_EQ(files, 7) << "six messages and the folder in the way";
}

// A stop request that ends a batch in the middle of a file fails the task
// and says how far the run got.
TEST_F(BatchOutcomeTest, StopInTheMiddleOfAFileFailsTheTask) {
  RecordingRenderer::Install();
  MakeMailFile(DataDir(), "mail/b.nsf", addintest::PlainMemos(3));
  RecordingRenderer::Answer() = [](ZelkJobContext* job) -> STATUS {
    if (job->DocCount == 1) nn::RequestTaskStop();
    return NOERROR;
  };
  EXPECT_EQ(RunTaskStatus({"-scope:view", "($All)", "-convert", "mail/b.nsf"}, 0), nnstatus::kGeneralFailure);
  EXPECT_EQ(RecordingRenderer::Calls().size(), 2u);
  EXPECT_TRUE(Logged("ZKJrnProc: Stopped on request after 2 documents of 'mail/b.nsf'; the rest were not processed"))
      << Log();
  EXPECT_EQ(LastLine(), "ZKJrnProc: Shutdown before mail/b.nsf completed");
}

// The same between two files of a batch: the first is whole, the second
// not begun.
TEST_F(BatchOutcomeTest, StopBetweenFilesFailsTheTask) {
  RecordingRenderer::Install();
  MakeMailFile(DataDir(), "mail/b.nsf", addintest::PlainMemos(3));
  EXPECT_EQ(RunTaskStatus({"-scope:all", "-convert", "mail/b.nsf", "mail/a.nsf"}, 1), nnstatus::kGeneralFailure);
  EXPECT_EQ(RecordingRenderer::Calls().size(), 3u);
  EXPECT_TRUE(Logged("ZKJrnProc: Stopped on request before 'mail/a.nsf'; it was not processed, nor any file after it"))
      << Log();
  EXPECT_EQ(LastLine(), "ZKJrnProc: Shutdown");
}

} // namespace
