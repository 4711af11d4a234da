// The item's paragraph definitions as the import reads them: the highest
// paragraph-style id, and the definition loaded by id and search flags.
#include "htmlimport/import_context.h"
#include "htmlimport/pab_definitions.h"

#include "records/record_list.h"
#include "records/signatures.h"
#include "session/paragraph_definition.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

namespace {

// A record list of hand-made nodes: paragraph definitions of the given
// ids (left margin 100 x id, so that a loaded one shows which it was),
// with a text record between them.
class PabList {
 public:
  void Definition(WORD id, WORD length = kPabDefinitionBaseLength) {
    std::vector<BYTE> bytes(length, 0);
    CDPABDEFEXT def{};
    def.Signature = kPabDefinitionSignature;
    def.Length = length;
    def.PABID = id;
    def.LeftMargin = static_cast<WORD>(100 * id);
    std::memcpy(bytes.data(), &def, std::min<std::size_t>(length, kPabDefinitionBaseLength));
    for (std::size_t i = kPabDefinitionBaseLength; i < length; ++i) bytes[i] = 0xEE;
    Add(cdsig::kPabDefinition, bytes);
  }
  void Text() { Add(cdsig::kText, {0x85, 0xFF, 8, 0, 1, 0, 0, 10}); }
  ItemRecords* List() { return &list_; }
  RecordNode* Node(std::size_t i) { return &nodes_[i]; }

 private:
  void Add(WORD signature, std::vector<BYTE> bytes) {
    data_.push_back(std::move(bytes));
    nodes_.push_back(RecordNode{});
    RecordNode* node = &nodes_.back();
    node->Signature = signature;
    node->Length = static_cast<DWORD>(data_.back().size());
    node->Data = data_.back().data();
    if (nodes_.size() == 1) {
      list_.FirstNode = node;
      return;
    }
    RecordNode* prev = &nodes_[nodes_.size() - 2];
    prev->Next = node;
    node->Prev = prev;
  }
  std::deque<std::vector<BYTE>> data_;
  std::deque<RecordNode> nodes_;
  ItemRecords list_{};
};

class PabDefinitionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitImportPass(&pass_, nullptr, &writer_);
    pass_.Records = list_.List();
  }
  const CDPABDEFEXT& Loaded() { return *reinterpret_cast<const CDPABDEFEXT*>(pass_.LoadedPabDefinition); }

  RecordWriterState writer_{};
  ImportPass pass_;
  PabList list_;
};

TEST_F(PabDefinitionsTest, TheHighestIdIsRaisedNeverLowered) {
  writer_.Book.LastPabId = 2;
  RaiseNextPabId(&pass_);
  EXPECT_EQ(writer_.Book.LastPabId, 2) << "no definitions";
  for (WORD id : {1, 7, 3}) {
    list_.Definition(id);
    list_.Text();
  }
  RaiseNextPabId(&pass_);
  EXPECT_EQ(writer_.Book.LastPabId, 7);
  writer_.Book.LastPabId = 9;
  RaiseNextPabId(&pass_);
  EXPECT_EQ(writer_.Book.LastPabId, 9);
  // A later call reads only what was added since, yet keeps what it read:
  // a definition added counts, and a lowered id is raised again to the
  // highest of the whole list.
  list_.Definition(12);
  RaiseNextPabId(&pass_);
  EXPECT_EQ(writer_.Book.LastPabId, 12);
  writer_.Book.LastPabId = 1;
  RaiseNextPabId(&pass_);
  EXPECT_EQ(writer_.Book.LastPabId, 12);
}

TEST_F(PabDefinitionsTest, SearchFlagsChooseTheDefinition) {
  for (WORD id : {1, 3, 2}) {
    list_.Definition(id);
    list_.Text();
  }
  struct Case {
    WORD wanted;
    WORD flags;
    WORD loaded;  // 0: the default definition
  } cases[] = {
      {kAnyPabId, kPabSearchForward, 3},  // later, higher ids replace earlier ones
      {kAnyPabId, kPabSearchForward | kPabSearchFirstMatch, 1},
      {kAnyPabId, kPabSearchBackward, 3},
      {kAnyPabId, kPabSearchBackward | kPabSearchFirstMatch, 2},
      {2, kPabSearchForward, 2},
      {5, kPabSearchForward | kPabSearchBackward, 0},
      {kAnyPabId, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoadPabDefinition(c.wanted, c.flags, &pass_), 0);
    EXPECT_EQ(pass_.RequestedPabId, c.wanted);
    EXPECT_EQ(Loaded().PABID, c.loaded) << c.wanted << " flags " << c.flags;
    EXPECT_EQ(Loaded().LeftMargin, c.loaded == 0 ? 1440 : 100 * c.loaded) << c.wanted << " flags " << c.flags;
  }
  // The default: one tab at 720, margins 1440 left and first line, 0 right.
  EXPECT_EQ(Loaded().Signature, kPabDefinitionSignature);
  EXPECT_EQ(Loaded().Length, kPabDefinitionBaseLength);
  EXPECT_EQ(Loaded().FirstLineLeftMargin, 1440);
  EXPECT_EQ(Loaded().RightMargin, 0);
  EXPECT_EQ(Loaded().Tab[0], 720);

  // From the pass's current record: forward from the third definition,
  // backward from the second.
  pass_.CurrentRecord = list_.Node(4);
  LoadPabDefinition(kAnyPabId, kPabSearchFromCurrent | kPabSearchForward, &pass_);
  EXPECT_EQ(Loaded().PABID, 2);
  pass_.CurrentRecord = list_.Node(2);
  LoadPabDefinition(kAnyPabId, kPabSearchFromCurrent | kPabSearchBackward, &pass_);
  EXPECT_EQ(Loaded().PABID, 3);
}

TEST_F(PabDefinitionsTest, ALongOrShortRecordIsCopiedOnlyAsFarAsBothGo) {
  list_.Definition(4, 120);
  list_.Definition(6, 4);  // too short to name an id: never matches
  std::memset(pass_.LoadedPabDefinition, 0x55, sizeof pass_.LoadedPabDefinition);
  const BYTE after = pass_.StyleBuffers[0][0];
  LoadPabDefinition(kAnyPabId, kPabSearchForward, &pass_);
  EXPECT_EQ(Loaded().PABID, 4);
  EXPECT_EQ(Loaded().Length, kPabDefinitionFullLength);
  EXPECT_EQ(pass_.LoadedPabDefinition[kPabDefinitionFullLength - 1], 0xEE);
  EXPECT_EQ(pass_.StyleBuffers[0][0], after) << "wrote past the holder";
  RaiseNextPabId(&pass_);
  EXPECT_EQ(writer_.Book.LastPabId, 4);
}

}  // namespace
