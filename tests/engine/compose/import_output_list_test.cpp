// Import output list: the insertion rule with and without a cursor, padded
// data blocks, text records and the text count.
#include "compose/import_output_list.h"

#include "records/record_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// These tests drive the import output list directly, without a record writer: a doubly linked list
// of nodes with a first, a tail, a last written node and an optional cursor that decides where the
// next record goes. AppendBeginRecord puts its version number into the third data byte, so
// numbering the records 1, 2, 3 makes their order readable through Versions. Each list starts
// zeroed and has to be released with FreeImportOutputList.
std::vector<WORD> Versions(const ImportOutputList& list) {
  std::vector<WORD> out;
  for (RecordNode* n = list.First; n; n = n->Next) out.push_back(n->Data[2]);
  return out;
}

TEST(ImportOutputList, AppendsAtTheEndWithoutACursor) {
  ImportOutputList list{};
  ASSERT_EQ(AppendBeginRecord(0xFF85, 1, &list), NOERROR);
  EXPECT_EQ(list.First, list.Tail);
  EXPECT_EQ(list.LastWritten, list.First);
  ASSERT_EQ(AppendEndRecord(0xFF85, 2, &list), NOERROR);
  EXPECT_EQ(list.First->Next, list.Tail);
  EXPECT_EQ(list.Tail->Prev, list.First);
  EXPECT_EQ(list.Tail->Signature, 222);
  EXPECT_EQ(list.Cursor, nullptr);
  EXPECT_EQ(Versions(list), (std::vector<WORD>{1, 2}));
  FreeImportOutputList(&list);
}

TEST(ImportOutputList, CursorInsertsInWritingOrder) {
  ImportOutputList list{};
  for (WORD v = 1; v <= 3; ++v) AppendBeginRecord(0xFF85, v, &list);
  RecordNode* third = list.Tail;
  // Records go in behind the cursor, which then moves onto the new node. With the cursor on 2,
  // record 4 lands after 2 and record 5 after 4; a cursor that stayed put would give 5 before 4.
  list.Cursor = list.First->Next;
  AppendBeginRecord(0xFF85, 4, &list);
  AppendBeginRecord(0xFF85, 5, &list);
  EXPECT_EQ(Versions(list), (std::vector<WORD>{1, 2, 4, 5, 3}));
  EXPECT_EQ(list.Tail, third);
  EXPECT_EQ(list.Cursor, list.LastWritten);
  EXPECT_EQ(list.LastWritten->Data[2], 5);
  EXPECT_EQ(third->Prev, list.LastWritten);
  FreeImportOutputList(&list);
}

TEST(ImportOutputList, RemovedRecordsLeaveTheListWhole) {
  struct Case {
    const char* what;
    int removed;  // index of the node taken out
    int cursor;   // index of the cursor before, -1 for none
    std::vector<WORD> left;
    // Removing the node under the cursor moves the cursor back to the node before it, here from 2
    // to 1. A cursor on another node stays.
    int cursorAfter;  // version the cursor stands on after, 0 for none
  } cases[] = {
      {"middle, cursor on it", 1, 1, {1, 3}, 1},
      {"first, cursor elsewhere", 0, 2, {2, 3}, 3},
      {"last, no cursor", 2, -1, {1, 2}, 0},
  };
  for (const Case& c : cases) {
    ImportOutputList list{};
    std::vector<RecordNode*> nodes;
    for (WORD v = 1; v <= 3; ++v) {
      AppendBeginRecord(0xFF85, v, &list);
      nodes.push_back(list.LastWritten);
    }
    list.Cursor = c.cursor >= 0 ? nodes[c.cursor] : nullptr;
    // The removed pointer must not be read after this; the checks below touch only the nodes that
    // remain.
    RecordNode* following = RemoveOutputRecord(&list, nodes[c.removed]);
    EXPECT_EQ(following, c.removed + 1 < 3 ? nodes[c.removed + 1] : nullptr) << c.what;
    EXPECT_EQ(Versions(list), c.left) << c.what;
    EXPECT_EQ(list.First->Prev, nullptr) << c.what;
    EXPECT_EQ(list.Tail->Next, nullptr) << c.what;
    EXPECT_EQ(list.Tail->Data[2], c.left.back()) << c.what;
    EXPECT_EQ(list.Cursor != nullptr ? list.Cursor->Data[2] : 0, c.cursorAfter) << c.what;
    // The last written node went with the last record: its neighbour takes over.
    EXPECT_NE(list.LastWritten, nullptr) << c.what;
    AppendBeginRecord(0xFF85, 9, &list);
    EXPECT_EQ(list.LastWritten->Data[2], 9) << c.what;
    FreeImportOutputList(&list);
  }
}

TEST(ImportOutputList, OddRecordsArePaddedWithZero) {
  ImportOutputList list{};
  const BYTE record[3] = {0x81, 3, 0x7F};
  ASSERT_EQ(AppendOutputRecord(record, 0x81, 3, &list), NOERROR);
  // The length still says 3; the zero byte lies beyond it in the data block.
  EXPECT_EQ(list.First->Length, 3u);
  EXPECT_EQ(list.First->Flags, kNodeOwnsData);
  EXPECT_EQ(list.First->Data[2], 0x7F);
  EXPECT_EQ(list.First->Data[3], 0);
  FreeImportOutputList(&list);
}

TEST(ImportOutputList, TextRecordsAndTheTextCount) {
  ImportOutputList list{};
  list.BasePointSize = 12;
  ASSERT_EQ(AppendOutputText("", 0, nullptr, &list), NOERROR);
  ASSERT_EQ(AppendOutputText("", 1, nullptr, &list), NOERROR);
  // The two length bytes are given as zero and filled in by the call: 8 + 2 comes out as 0A 00.
  const BYTE header[8] = {0x85, 0xFF, 0, 0, 5, 1, 3, 9};
  list.RightToLeft = 1;
  ASSERT_EQ(AppendOutputText("ab", 2, header, &list), NOERROR);
  // Every text adds its length plus 20, even an empty one, so lengths 0, 1 and 2 make 63.
  EXPECT_EQ(list.TextCount, 20u + 21u + 22u);
  RecordNode* n = list.First;
  EXPECT_EQ(n->Length, 8u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(n->Data), 8),
            std::string("\x85\xFF\x08\x00\x01\x00\x00\x0C", 8));
  n = n->Next;
  EXPECT_EQ(n->Length, 9u);
  EXPECT_EQ(n->Data[8], 0);
  n = n->Next;
  // With RightToLeft set, the signature in the caller's header is replaced, both in the node and
  // in its data.
  EXPECT_EQ(n->Signature, 0xFFE4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(n->Data), 10),
            std::string("\xE4\xFF\x0A\x00\x05\x01\x03\x09" "ab", 10));
  FreeImportOutputList(&list);
}

} // namespace
