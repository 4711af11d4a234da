// The replay of an import's queue into the item: each record with its own
// length, past a refused record, with the writer state word put back.
#include "engine/htmlimport/import_writer_fixture.h"

#include "compose/import_output_list.h"
#include "htmlimport/import_replay.h"
#include "nnotes/log.h"
#include "records/signatures.h"

#include <gtest/gtest.h>

#include <string>

namespace nntest {
namespace {

// Queues records in an import context and replays them into the item's output. Text and
// AppendOutputRecord fill the queue; ReplayImportOutputList writes it through the record writer,
// empties it and detaches it from the writer. The tests then compare the output nodes with what
// was queued, and check that writer and item state changed for the replay is put back.
class ImportReplayTest : public ImportWriterTest {
 protected:
  void SetUp() override {
    ImportWriterTest::SetUp();
    InitHtmlImportContext(&context_, Session());
    StartImportPass();
  }
  void TearDown() override {
    // Ends a capture the test left running, also when an assertion made it return early.
    nn::StopLogCapture();
    ReleaseHtmlImportContext(&context_);
    ImportWriterTest::TearDown();
  }
  ImportOutputList* Queue() { return &context_.queue; }
  // A failed assertion here leaves only this helper; the test itself goes on.
  void Text(const char* text, WORD count) { ASSERT_EQ(AppendOutputText(text, count, nullptr, Queue()), NOERROR); }

  HtmlImportContext context_;
};

TEST_F(ImportReplayTest, EachRecordKeepsItsOwnLengthAndTheStateWordComesBack) {
  // With merging left on, neighbouring texts of one font could be joined; three separate nodes and
  // the value 1 afterwards show that the replay sets it aside and restores it.
  Item()->AutoMergeText = 1;
  SetActiveImport(Pass(), &context_);
  Text("ab", 2);
  Text("", 1);  // one NUL: a line break inside the paragraph
  Text("c", 1);
  EXPECT_EQ(ReplayImportOutputList(Queue(), Writer(), 0), NOERROR);
  EXPECT_EQ(Writer()->Book.ImportList, nullptr);
  EXPECT_EQ(Queue()->First, nullptr);
  EXPECT_EQ(Item()->AutoMergeText, 1);
  const auto nodes = OutNodes();
  ASSERT_EQ(nodes.size(), 3u);
  // 8 bytes of header and font plus 2 characters.
  EXPECT_EQ(nodes[0]->Length, 10u);
  EXPECT_EQ(nodes[1]->Length, 9u);
  EXPECT_EQ(nodes[1]->Data[8], 0);
  EXPECT_EQ(nodes[2]->Length, 9u);
  EXPECT_EQ(nodes[2]->Data[8], 'c');
}

TEST_F(ImportReplayTest, ARefusedRecordIsCountedAndTheRestWritten) {
  nn::StartLogCapture();
  Text("before", 6);
  BYTE cell[18] = {static_cast<BYTE>(cdsig::kTableCell), 18};  // a cell outside any table
  ASSERT_EQ(AppendOutputRecord(cell, cdsig::kTableCell, sizeof cell, Queue()), NOERROR);
  Text("after", 5);
  // The refused record's status is returned, yet the text queued after it is still written.
  EXPECT_EQ(ReplayImportOutputList(Queue(), Writer(), 0), 1027);
  EXPECT_EQ(Signatures(), "FF85 FF85");
  const std::string log = nn::CapturedLog();
  EXPECT_NE(log.find("HTML import: 1 of 3 converted records were refused"), std::string::npos) << log;
  // First and last match are the same, so there is one summary line, not one per record.
  EXPECT_EQ(log.find("HTML import:"), log.rfind("HTML import:")) << log;
}

TEST_F(ImportReplayTest, TheFirstRecordMarksTheRecordsBeforeTheImport) {
  const BSIG paragraph{static_cast<BYTE>(cdsig::kParagraph), 2};
  // Written straight to the output, not queued, so it is already there when the replay begins.
  ASSERT_EQ(WriteCDRecord(&paragraph, cdsig::kParagraph, 2, Writer()), NOERROR);
  CDPABREFERENCE reference{};
  reference.Header = BSIG{static_cast<BYTE>(cdsig::kPabReference), 4};
  reference.PABID = 1;
  ASSERT_EQ(AppendOutputRecord(&reference, cdsig::kPabReference, 4, Queue()), NOERROR);
  Text("x", 1);
  // The last argument asks for the marking: the earlier paragraph gets the flag, the replayed text
  // doesn't, and the writer's request is back at 0.
  EXPECT_EQ(ReplayImportOutputList(Queue(), Writer(), 1), NOERROR);
  const auto nodes = OutNodes();
  ASSERT_GE(nodes.size(), 2u);
  EXPECT_NE(nodes[0]->Flags & kNodeMarked, 0);
  EXPECT_EQ(nodes.back()->Flags & kNodeMarked, 0);
  EXPECT_EQ(Writer()->Book.MarkExistingRecords, 0u);

  NewOutput();
  ASSERT_EQ(WriteCDRecord(&paragraph, cdsig::kParagraph, 2, Writer()), NOERROR);
  ASSERT_EQ(AppendOutputRecord(&reference, cdsig::kPabReference, 4, Queue()), NOERROR);
  // The same sequence with 0 leaves the earlier paragraph unmarked.
  EXPECT_EQ(ReplayImportOutputList(Queue(), Writer(), 0), NOERROR);
  EXPECT_EQ(OutNodes()[0]->Flags & kNodeMarked, 0);
}

}  // namespace
}  // namespace nntest
