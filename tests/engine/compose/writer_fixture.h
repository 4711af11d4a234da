// Fixture of the record writer tests: a session, an item with a note, and a
// writer state as a pass sets it up (session, item, last id 1, the first
// output segment), with helpers that write kit records and read back the
// output list.
#pragma once

#include "engine/records/record_fixture.h"
#include "compose/record_writer.h"
#include "item/item_state.h"
#include "records/record_list.h"
#include "support/cd_builder.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace nntest {

class WriterTest : public RecordListTest {
 protected:
  void SetUp() override {
    RecordListTest::SetUp();
    Item()->NoteHandle = Note();
    Item()->ItemName = "Body";
    writer_ = std::make_unique<RecordWriterState>();
    writer_->Session = Session();
    writer_->Item = Item();
    writer_->Book.LastPabId = 1;
    writer_->Book.NoteHandle = Note();
    ASSERT_EQ(WriterNewSegment(writer_.get()), NOERROR);
  }
  void TearDown() override {
    ClearPendingPabDefinitions(Session());
    if (ItemRecords* out = Item()->State->OutputRecords) FreeItemRecords(Session(), out);
    writer_.reset();
    RecordListTest::TearDown();
  }

  RecordWriterState* Writer() { return writer_.get(); }
  WriterBook& Book() { return writer_->Book; }
  ItemRecords* Output() { return Item()->State->OutputRecords; }

  // Writes every record of b in host form; the status of each write.
  std::vector<STATUS> WriteAll(const CdBuilder& b) {
    std::vector<STATUS> out;
    for (std::size_t i = 0; i < b.size(); ++i) out.push_back(WriteOne(b, i));
    return out;
  }
  STATUS WriteOne(const CdBuilder& b, std::size_t i) {
    std::string r = b.Record(i, CdForm::kHost);
    return WriteCDRecord(r.data(), b.Signature(i), static_cast<DWORD>(r.size()), Writer());
  }
  // The status of the last write of b (all of them must run).
  STATUS WriteLast(const CdBuilder& b) {
    std::vector<STATUS> s = WriteAll(b);
    return s.empty() ? NOERROR : s.back();
  }

  // The output list's signatures, as "81 FF82 83 FF85".
  std::string Signatures() { return SignaturesFrom(0); }
  // The same for the records from index from on.
  std::string SignaturesFrom(std::size_t from) {
    std::string out;
    const std::vector<RecordNode*> nodes = OutNodes();
    for (std::size_t i = from; i < nodes.size(); ++i) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "%s%X", out.empty() ? "" : " ", nodes[i]->Signature);
      out += buf;
    }
    return out;
  }
  std::vector<RecordNode*> OutNodes() { return Nodes(Output()); }
  // The first output record of the signature, or null.
  const RecordNode* Find(WORD signature) {
    for (RecordNode* n : OutNodes())
      if (n->Signature == signature) return n;
    return nullptr;
  }

 private:
  std::unique_ptr<RecordWriterState> writer_;
};

inline WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
inline DWORD Dword(const RecordNode* n, DWORD at) { return Word(n->Data + at) | static_cast<DWORD>(Word(n->Data + at + 2)) << 16; }

} // namespace nntest
