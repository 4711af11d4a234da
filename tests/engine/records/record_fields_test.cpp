// The bounded field reader, the BEGIN/END predicates and the signature
// groups of the record catalogue.
#include "records/record_fields.h"
#include "records/signatures.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

// Checks with hand-built byte arrays how record fields are read, how the predicates classify BEGIN
// and END records, and which signatures belong to which group. Tests wrap an array in a node here,
// giving it a signature independent of the bytes. The node borrows the vector's storage, so the
// vector must outlive it and must not be resized while the node is in use.
RecordNode Node(WORD signature, std::vector<BYTE>& bytes) {
  RecordNode n{};
  n.Signature = signature;
  n.Data = bytes.data();
  n.Length = static_cast<DWORD>(bytes.size());
  return n;
}

TEST(RecordFields, ReadsStopAtTheRecordsEnd) {
  // Bytes 4 and 5 hold the enclosed signature, low byte first: 0x85, 0xFF reads as 0xFF85.
  std::vector<BYTE> r = {0xDD, 6, 0x01, 0x00, 0x85, 0xFF};
  const struct {
    DWORD length;
    DWORD offset;
    WORD word;
    DWORD dword;
    BYTE byte;
  } cases[] = {
      {6, 4, 0xFF85, 0, 0x85},        // the last word; a double word would pass the end
      {6, 2, 0x0001, 0xFF850001, 0x01},
      {5, 4, 0, 0, 0x85},             // the record ends inside the word
      {6, 5, 0, 0, 0xFF},
      {6, 6, 0, 0, 0},
      {1, 0, 0, 0, 0xDD},
      {0, 0, 0, 0, 0},
      {6, UINT_MAX - 1, 0, 0, 0},     // no wrap past the end of the address range
  };
  // The array keeps its six bytes in each case, so only the length passed in can stop a read. With
  // offset UINT_MAX - 1, adding a word's two bytes in 32 bits gives 0, which would pass a check of
  // offset plus size against the length.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.length << " @" << c.offset);
    EXPECT_EQ(recfield::Word(r.data(), c.length, c.offset), c.word);
    EXPECT_EQ(recfield::Dword(r.data(), c.length, c.offset), c.dword);
    EXPECT_EQ(recfield::Byte(r.data(), c.length, c.offset), c.byte);
  }
  // A null pointer reads as 0 even though the length claims six bytes.
  EXPECT_EQ(recfield::Word(static_cast<const BYTE*>(nullptr), 6, 0), 0);
  EXPECT_EQ(recfield::Word(static_cast<const RecordNode*>(nullptr), 0), 0);
  RecordNode n = Node(cdsig::kBegin, r);
  EXPECT_EQ(recfield::Wrapped(&n), cdsig::kText);
  EXPECT_EQ(recfield::Dword(&n, 2), 0xFF850001u);
}

TEST(RecordFields, BeginAndEndRecordsNameWhatTheyEnclose) {
  std::vector<BYTE> text = {0xDD, 6, 1, 0, 0x85, 0xFF};
  // The enclosed signature ends at byte 6, so a four-byte record has none.
  std::vector<BYTE> shortRecord = {0xDE, 4, 1, 0};
  std::vector<BYTE> hotspot = {0xDE, 6, 1, 0, 0xAE, 0x00};
  RecordNode begin = Node(cdsig::kBegin, text);
  RecordNode end = Node(cdsig::kEnd, hotspot);
  RecordNode cut = Node(cdsig::kEnd, shortRecord);
  // These bytes name kText at offset 4 just as in the BEGIN record, so only the node's own
  // signature can make the predicate refuse it.
  RecordNode plain = Node(cdsig::kText, text);
  EXPECT_TRUE(IsBeginOf(&begin, cdsig::kText));
  EXPECT_FALSE(IsEndOf(&begin, cdsig::kText));
  // A list matches when one of its signatures is the enclosed one, whatever its position.
  EXPECT_TRUE(IsBeginOf(&begin, {cdsig::kGraphic, cdsig::kText}));
  EXPECT_FALSE(IsBeginOf(&begin, {cdsig::kGraphic, cdsig::kBidiText}));
  EXPECT_TRUE(IsEndOf(&end, cdsig::kV4HotspotEnd));
  EXPECT_TRUE(IsEndOf(&end, cdsig::IsHotspotSig));
  EXPECT_FALSE(IsBeginOf(&end, cdsig::IsHotspotSig));
  EXPECT_FALSE(IsEndOf(&cut, WORD{0}));  // too short to name anything: no match, not 0
  EXPECT_FALSE(IsEndOf(&cut, cdsig::IsHotspotSig));
  EXPECT_FALSE(IsBeginOf(&plain, cdsig::kText));
  EXPECT_FALSE(IsBeginOf(nullptr, cdsig::kText));
}

TEST(RecordFields, SignatureGroups) {
  const struct {
    WORD s;
    bool begin, end, table, text, resource;
  } cases[] = {
      {0xFFA9, true, false, false, false, false}, {0xFFAD, true, false, false, false, false},
      {0xFF74, true, false, false, false, false}, {0xFF7E, true, false, false, false, false},
      {0x00AA, false, true, false, false, false}, {0x00AE, false, true, false, false, false},
      {0x007F, false, true, false, false, false}, {0x00A3, false, false, true, false, false},
      {0x00CF, false, false, true, false, false}, {0xFF85, false, false, false, true, false},
      {0xFFE4, false, false, false, true, false}, {0xFFF6, false, false, false, false, true},
      {0xFF5A, false, false, false, false, true}, {0xFF5B, false, false, false, false, false},
      {0x00DD, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    // The trace shows the signature in decimal, so 0xFFA9 appears as 65449.
    SCOPED_TRACE(c.s);
    EXPECT_EQ(cdsig::IsHotspotBeginSig(c.s), c.begin);
    EXPECT_EQ(cdsig::IsHotspotEndSig(c.s), c.end);
    // The combined group has no column of its own: it must equal the union of begin and end.
    EXPECT_EQ(cdsig::IsHotspotSig(c.s), c.begin || c.end);
    EXPECT_EQ(cdsig::IsTableBegin(c.s), c.table);
    EXPECT_EQ(cdsig::IsTextRecord(c.s), c.text);
    EXPECT_EQ(cdsig::IsResourceLink(c.s), c.resource);
  }
}

} // namespace
