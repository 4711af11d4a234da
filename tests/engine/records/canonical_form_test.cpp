// Conversion of single records between canonical and host form, checked
// against the CD kit's own layouts.
#include "engine/records/record_fixture.h"

#include "records/canonical_form.h"
#include "records/record_header.h"
#include "session/cpu_features.h"
#include "session/paragraph_definition.h"
#include "support/cd_dump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace nntest {
namespace {

using CanonicalFormTest = RecordListTest;

std::string FromCanonical(NurvoRTItem* item, const std::string& canonical, WORD signature,
                          bool* ok = nullptr) {
  DWORD length = static_cast<DWORD>(canonical.size());
  BYTE* host = item->ConvertFromCanonicalData(canonical.data(), signature, &length);
  if (ok) *ok = host != nullptr;
  return host ? std::string(reinterpret_cast<char*>(host), length) : std::string();
}

std::string ToCanonical(NurvoRTItem* item, const std::string& host, WORD signature,
                        bool* ok = nullptr) {
  DWORD length = static_cast<DWORD>(host.size());
  BYTE* canonical = item->ConvertToCanonicalData(host.data(), signature, &length);
  if (ok) *ok = canonical != nullptr;
  return canonical ? std::string(reinterpret_cast<char*>(canonical), length) : std::string();
}

std::string Dump(const std::string& host, WORD signature) {
  return DumpRecord(signature, static_cast<DWORD>(host.size()),
                    reinterpret_cast<const BYTE*>(host.data()), CdForm::kHost);
}

// Each record read gives the kit's host form, and writing that gives the
// stored bytes back.
TEST_F(CanonicalFormTest, RecordsMatchTheKitInBothDirections) {
  const DWORD link[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  std::string resourceTail = LeBytes().Str("srv").Str("file.gif").Str("data").str();
  CdBuilder b;
  b.PabDef(1, {{"LeftMargin", 1440}, {"Flags", 0x100}, {"TabTypes", 0x12345678}, {"Flags2", 7}})
      .PabDef(2, {}, LeBytes().W(1).W(2).W(3).W(4).W(5).W(6).D(0x11111111).D(0x22222222))
      .PabDef(3, {}, LeBytes().W(1).W(2).W(3).W(4).W(5).W(6).D(0x11111111).W(9))
      .PabRef(1)
      .Paragraph()
      .Text(0x0A000001, "Hello")
      .TableBegin()
      .TableCell(0, 1)
      .TableEnd()
      .TableBegin(0x00CF)
      .TableCell(1, 0, 0x00D0)
      .TableEnd(0x00D1)
      .HotspotBegin(4, 0x10, "target")
      .HotspotEnd()
      .Graphic(320, 200)
      .ImageHeader(2, 320, 200, 5, 1)
      .ImageSegment("GIF89")
      .Link(link)
      .StyleName(0x40, 3, "Heading", LeBytes().W(0x1234).Str("tail"))
      .Begin(0x0085)
      .End(0x0085)
      .Add(0x0095, {{"DestWidth", 10}, {"Reserved2", 0xABCDEF01}, {"PatternCount", 3}})
      .Add(0xFFF6, {{"Kind", 1}, {"DataLength", 4}, {"ServerHintLength", 3},
                    {"FileHintLength", 8}},
           resourceTail);
  for (std::size_t i = 0; i < b.size(); ++i) {
    std::string canonical = b.Record(i);
    std::string host = b.Record(i, CdForm::kHost);
    SCOPED_TRACE(Dump(host, b.Signature(i)));
    EXPECT_EQ(FromCanonical(Item(), canonical, b.Signature(i)), host);
    EXPECT_EQ(ToCanonical(Item(), host, b.Signature(i)), canonical);
  }
}

TEST_F(CanonicalFormTest, LengthFollowsTheFixedPartInEveryHeaderKind) {
  // CDGRAPHIC: long header, 28 bytes stored, 32 in host form, the 32-bit
  // length at host offset 4.
  std::string stored = CdBuilder().Graphic(10, 20).Record(0);
  ASSERT_EQ(stored.size(), 28u);
  std::string host = FromCanonical(Item(), stored, 0x0099);
  ASSERT_EQ(host.size(), 32u);
  DWORD hostLength;
  std::memcpy(&hostLength, host.data() + 4, 4);
  EXPECT_EQ(hostLength, 32u);
  EXPECT_EQ(ToCanonical(Item(), host, 0x0099), stored);

  // CDSTYLENAME: byte header; the length byte changes, the flags stay.
  stored = CdBuilder().StyleName(0x8001, 2, "S", LeBytes().W(5)).Record(0);
  ASSERT_EQ(static_cast<BYTE>(stored[1]), 46);
  host = FromCanonical(Item(), stored, 0x00A6);
  EXPECT_EQ(static_cast<BYTE>(host[1]), 50);
  DWORD flags;
  std::memcpy(&flags, host.data() + 4, 4);
  EXPECT_EQ(flags, 0x8001u);

  // 0x0052 moves two words and four double words, 20 bytes in both forms.
  stored = LeBytes().W(0x0052).W(24).W(0).W(7).D(1).D(2).D(3).D(4).str();
  EXPECT_EQ(FromCanonical(Item(), stored, 0x0052), stored);
  EXPECT_EQ(ToCanonical(Item(), stored, 0x0052), stored);

  // A text record has one size in both forms.
  stored = CdBuilder().Text(1, "abc").Record(0);
  EXPECT_EQ(FromCanonical(Item(), stored, 0xFF85), stored);
}

TEST_F(CanonicalFormTest, RecordsOutsideTheTableComeBackUnchanged) {
  for (WORD signature : {WORD{0x00C1}, WORD{0xFF87}, WORD{0xFF88}, WORD{0xFF10}}) {
    SCOPED_TRACE(signature);
    std::string record = CdBuilder().Opaque(signature, "some bytes").Record(0);
    EXPECT_EQ(FromCanonical(Item(), record, signature), record);
    EXPECT_EQ(ToCanonical(Item(), record, signature), record);
    WORD length = static_cast<WORD>(record.size());
    EXPECT_EQ(Item()->NonCanonicalLength(signature, length), length);
    EXPECT_EQ(Item()->CanonicalLength(signature, length), length);
  }
  EXPECT_EQ(Item()->NonCanonicalLength(0x0099, 0), 32);
  EXPECT_EQ(Item()->CanonicalLength(0x0099, 0), 28);
  EXPECT_EQ(Item()->CanonicalLength(0x0052, 0), 20);
}

TEST_F(CanonicalFormTest, LongestConvertedRecordIs64382Bytes) {
  struct Case {
    DWORD length;
    bool converts;
  } cases[] = {{64382, true}, {64383, false}, {65406, false}, {0x10000 + 10, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string record = CdBuilder().Opaque(0x00C1, std::string(c.length - 6, 'x')).Record(0);
    // The full 32-bit length is tested, never its low 16 bits.
    DWORD length = c.length;
    EXPECT_EQ(Item()->ConvertFromCanonicalData(record.data(), 0x00C1, &length) != nullptr,
              c.converts);
    length = c.length;
    EXPECT_EQ(Item()->ConvertToCanonicalData(record.data(), 0x00C1, &length) != nullptr,
              c.converts);
  }
  EXPECT_EQ(Item()->ConvertFromCanonicalData("x", 0xFF10, nullptr), nullptr);
}

TEST_F(CanonicalFormTest, ResourceKindsConvertTheirInnerParts) {
  const std::string hints = "srvfile";
  struct Case {
    const char* what;
    WORD kind;
    DWORD flags;
    std::string inner;  // what follows the hints before the data
  } cases[] = {
      {"kind 1: data only", 1, 0, ""},
      {"kind 2 with flag 2: note link", 2, 2, std::string(40, '\x07')},
      {"kind 2 without flag 2: one word", 2, 0, LeBytes().W(0x4321).str()},
      {"kind 3: time-date", 3, 0, LeBytes().D(0x01020304).D(0x05060708).str()},
      {"kind 5: data only", 5, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string data = "DATA!";
    CdBuilder b;
    b.Add(0xFF5A, {{"Flags", c.flags}, {"Kind", c.kind}, {"DataLength", data.size()},
                   {"ServerHintLength", 3}, {"FileHintLength", 4}},
          hints + c.inner + data);
    std::string stored = b.Record(0);
    std::string host = FromCanonical(Item(), stored, 0xFF5A);
    EXPECT_EQ(host, b.Record(0, CdForm::kHost));
    EXPECT_EQ(host.size(), stored.size() + 2);
    EXPECT_EQ(ToCanonical(Item(), host, 0xFF5A), stored);
  }
}

TEST_F(CanonicalFormTest, InnerLengthsPastTheEndAreCorrupt) {
  struct Case {
    const char* what;
    WORD kind;
    DWORD flags;
    WORD data;
    WORD serverHint;
    std::string tail;
  } cases[] = {
      {"hints past the end", 1, 0, 0, 40, "abc"},
      {"note link cut off", 2, 2, 0, 0, std::string(10, 'x')},
      {"time-date cut off", 3, 0, 0, 0, "1234"},
      {"data past the end", 1, 0, 50, 0, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CdBuilder b;
    b.Add(0xFF71, {{"Flags", c.flags}, {"Kind", c.kind}, {"DataLength", c.data},
                   {"ServerHintLength", c.serverHint}},
          c.tail);
    bool ok = true;
    FromCanonical(Item(), b.Record(0), 0xFF71, &ok);
    EXPECT_FALSE(ok);
    ToCanonical(Item(), b.Record(0, CdForm::kHost), 0xFF71, &ok);
    EXPECT_FALSE(ok);
  }
  EXPECT_NE(Log().find("Corrupt record"), std::string::npos);
}

// Older, shorter versions of a record: the fields present convert, the rest
// of the host fixed part is zero, the length is kept, and writing gives the
// stored bytes back.
TEST_F(CanonicalFormTest, RecordsShorterThanTheirFixedPartKeepTheirLength) {
  struct Case {
    WORD signature;
    std::string stored;
  } cases[] = {
      {0xFF82, LeBytes().W(0xFF82).W(4).str()},
      {0xFF79, LeBytes().W(0xFF79).W(108).Zeros(100).W(0xBEEF).W(0x1234).str()},
      {0x0099, LeBytes().W(0x0099).D(9).W(7).B(1).str()},  // cut inside a field
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signature);
    DWORD length = static_cast<DWORD>(c.stored.size());
    BYTE* host = Item()->ConvertFromCanonicalData(c.stored.data(), c.signature, &length);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(length, c.stored.size());
    WORD hostFixed = Item()->NonCanonicalLength(c.signature, 0);
    for (DWORD i = length; i < hostFixed; ++i) ASSERT_EQ(host[i], 0) << i;
    std::string hostRecord(reinterpret_cast<char*>(host), length);
    EXPECT_EQ(ToCanonical(Item(), hostRecord, c.signature), c.stored);
  }
}

TEST_F(CanonicalFormTest, RecordShorterThanItsHeaderIsRefused) {
  bool ok = true;
  FromCanonical(Item(), LeBytes().W(0xFF85).W(3).str().substr(0, 3), 0xFF85, &ok);
  EXPECT_FALSE(ok);
  FromCanonical(Item(), LeBytes().W(0x0099).W(0).str(), 0x0099, &ok);  // 4 of 6 header bytes
  EXPECT_FALSE(ok);
}

TEST_F(CanonicalFormTest, EachConversionOverwritesTheLastResult) {
  std::string first = CdBuilder().Text(1, "first").Record(0);
  std::string second = CdBuilder().Text(2, "second!").Record(0);
  DWORD l1 = static_cast<DWORD>(first.size());
  DWORD l2 = static_cast<DWORD>(second.size());
  BYTE* r1 = Item()->ConvertFromCanonicalData(first.data(), 0xFF85, &l1);
  BYTE* r2 = Item()->ConvertFromCanonicalData(second.data(), 0xFF85, &l2);
  EXPECT_EQ(r1, r2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r2), l2), second);
}

TEST_F(CanonicalFormTest, NoPoolMemoryGivesNull) {
  nn::FailNextAllocations(100);
  std::string record = CdBuilder().Text(1, "x").Record(0);
  DWORD length = static_cast<DWORD>(record.size());
  EXPECT_EQ(Item()->ConvertToCanonicalData(record.data(), 0xFF85, &length), nullptr);
  nn::FailNextAllocations(0);
  EXPECT_NE(Item()->ConvertToCanonicalData(record.data(), 0xFF85, &length), nullptr);
}

// A stored paragraph definition with its whole extension, read into host
// form, lands in the engine's definition holder field by field: the margin
// words follow the host form's padded 72 bytes.
TEST_F(CanonicalFormTest, ParagraphDefinitionExtensionLandsInTheHolder) {
  CdBuilder b;
  b.PabDef(3, {{"LeftMargin", 1440}, {"Flags2", 0x0004}},
           LeBytes().W(111).W(22).W(333).W(44).W(555).W(66).D(1).D(0x00012345));
  std::string stored = b.Stream();
  ASSERT_EQ(stored.size(), 90u);
  std::string host = FromCanonical(Item(), stored, kPabDefinitionSignature);
  ASSERT_EQ(host.size(), kPabDefinitionFullLength);
  CDPABDEFEXT holder;
  CopyPabDefinition(&holder, host.data());
  EXPECT_EQ(holder.PABID, 3);
  EXPECT_EQ(holder.LeftMargin, 1440);
  EXPECT_EQ(holder.Flags2, 0x0004);
  EXPECT_EQ(holder.LeftMarginOffset, 111);
  EXPECT_EQ(holder.LeftMarginPercent, 22);
  EXPECT_EQ(holder.FirstLineLeftMarginOffset, 333);
  EXPECT_EQ(holder.FirstLineLeftMarginPercent, 44);
  EXPECT_EQ(holder.RightMarginOffset, 555);
  EXPECT_EQ(holder.RightMarginPercent, 66);
  EXPECT_EQ(holder.ExtensionFlags, 1u);
  EXPECT_EQ(holder.ExtendedFlags, 0x00012345u);
  // And the holder written back gives the stored bytes.
  EXPECT_EQ(ToCanonical(Item(), std::string(reinterpret_cast<const char*>(&holder), sizeof holder),
                        kPabDefinitionSignature),
            stored);
}

// The record list converts each record straight into its new place (a
// node's copy, a save block), which has room for the converted record only.
// For every row of the table, whole, with a variable part and cut short:
// nothing is written past the converted record (or the host fixed part),
// nothing is read past the record given, and the result is the work-buffer
// conversion's.
TEST_F(CanonicalFormTest, ConversionsInPlaceStayInsideTheConvertedRecord) {
  constexpr std::size_t kGuard = 16;
  constexpr BYTE kFill = 0xA5;
  auto guarded = [&](DWORD size) { return std::vector<BYTE>(size + kGuard, kFill); };
  auto guardIntact = [&](const std::vector<BYTE>& b, DWORD size) {
    for (std::size_t i = size; i < b.size(); ++i)
      if (b[i] != kFill) return false;
    return true;
  };
  int rows = 0;
  int converted = 0;
  for (DWORD s = 1; s <= 0xFFFF; s = s == 0xFF ? 0xFF00 : s + 1) {
    const WORD signature = static_cast<WORD>(s);
    const RecordConversionRow* row = FindConversionRow(signature);
    if (!row) continue;
    ++rows;
    const bool word = signature >= 0xFF00;
    for (DWORD length : {DWORD{row->canonical}, row->canonical + 5u, row->canonical - 1u}) {
      // A byte header's length lies in the first word in both forms; a long
      // header only where the length does not fit it.
      const bool longHeader = !word && length > 0xFF;
      const DWORD header = word ? 4 : longHeader ? 6 : 2;
      if (length < header) continue;
      for (bool zeros : {false, true}) {
        SCOPED_TRACE(testing::Message() << std::hex << signature << std::dec << " length "
                                        << length << (zeros ? " zeros" : " pattern"));
        std::vector<BYTE> stored(length);
        for (DWORD i = 0; i < length; ++i)
          stored[i] = zeros && i < row->canonical ? 0 : static_cast<BYTE>(i * 37 + 11);
        stored[0] = static_cast<BYTE>(signature);
        stored[1] = word ? 0xFF : longHeader ? 0 : static_cast<BYTE>(length);
        if (word) std::memcpy(&stored[2], &length, 2);
        if (longHeader) std::memcpy(&stored[2], &length, 4);

        DWORD hostLength = length;
        BYTE* work = Item()->ConvertFromCanonicalData(stored.data(), signature, &hostLength);
        DWORD inPlaceLength = length;
        const DWORD room = std::max<DWORD>(HostLengthOfRow(row, length), row->host);
        std::vector<BYTE> host = guarded(room);
        BYTE* read =
            ConvertRowFromCanonical(row, stored.data(), signature, &inPlaceLength, host.data());
        EXPECT_TRUE(guardIntact(host, room));
        ASSERT_EQ(read != nullptr, work != nullptr);
        if (!read) continue;
        ++converted;
        ASSERT_EQ(inPlaceLength, hostLength);
        EXPECT_EQ(std::vector<BYTE>(host.begin(), host.begin() + room),
                  std::vector<BYTE>(work, work + room));

        // A short record is written from its own length, as the work-buffer
        // conversion does; a whole one gives the stored bytes back.
        std::vector<BYTE> hostRecord(host.begin(), host.begin() + hostLength);
        DWORD back = hostLength;
        std::vector<BYTE> canonical = guarded(CanonicalLengthOfRow(row, hostLength));
        ASSERT_NE(ConvertRowToCanonical(row, hostRecord.data(), signature, &back, canonical.data()),
                  nullptr);
        EXPECT_TRUE(guardIntact(canonical, length));
        ASSERT_EQ(back, length);
        DWORD workBack = hostLength;
        BYTE* workCanonical = Item()->ConvertToCanonicalData(hostRecord.data(), signature, &workBack);
        ASSERT_NE(workCanonical, nullptr);
        EXPECT_EQ(std::vector<BYTE>(canonical.begin(), canonical.begin() + length),
                  std::vector<BYTE>(workCanonical, workCanonical + length));
        if (length >= row->canonical) {
          EXPECT_EQ(std::vector<BYTE>(canonical.begin(), canonical.begin() + length), stored);
        }
      }
    }
  }
  EXPECT_GT(rows, 100);
  EXPECT_GT(converted, 2 * rows);
}

// A whole record's fixed part is written as the platform's structure writer
// writes it (the converter learns the fields' places from it once), and the
// variable part follows. Every host byte differs from its neighbours, so a
// field taken from a wrong place, or a pad byte taken, shows.
TEST_F(CanonicalFormTest, FixedPartsAreWrittenAsThePlatformWritesThem) {
  int checked = 0;
  for (DWORD s = 1; s <= 0xFFFF; s = s == 0xFF ? 0xFF00 : s + 1) {
    const WORD signature = static_cast<WORD>(s);
    const RecordConversionRow* row = FindConversionRow(signature);
    // 0x0052 has no structure type: it is moved field by field.
    if (!row || ODSLength(row->type) != row->canonical) continue;
    const bool word = signature >= 0xFF00;
    constexpr DWORD kTail = 3;
    const DWORD hostLength = row->host + kTail;
    const DWORD length = row->canonical + kTail;
    if (!word && length > 0xFF) continue;  // no byte header holds it
    SCOPED_TRACE(testing::Message() << std::hex << signature);
    std::vector<BYTE> host(hostLength);
    for (DWORD i = 0; i < hostLength; ++i) host[i] = static_cast<BYTE>(i * 29 + 3);
    // The header already holds the canonical length, which the converter
    // stores there.
    host[0] = static_cast<BYTE>(signature);
    host[1] = word ? 0xFF : static_cast<BYTE>(length);
    if (word) std::memcpy(&host[2], &length, 2);
    // A resource's data and hint lengths (host offsets 12 to 17) must fit.
    for (WORD resource : {0xFF5A, 0xFF5B, 0xFF71, 0xFF78, 0xFFF6})
      if (signature == resource) std::fill(host.begin() + 12, host.begin() + 18, BYTE{0});
    std::vector<BYTE> expected(length);
    void* at = expected.data();
    ODSWriteMemory(&at, row->type, host.data(), 1);
    std::memcpy(&expected[row->canonical], &host[row->host], kTail);

    std::vector<BYTE> canonical(length + 8, 0x5A);
    DWORD back = hostLength;
    ASSERT_NE(ConvertRowToCanonical(row, host.data(), signature, &back, canonical.data()), nullptr);
    ASSERT_EQ(back, length);
    EXPECT_EQ(std::vector<BYTE>(canonical.begin(), canonical.begin() + length), expected);
    EXPECT_EQ(std::vector<BYTE>(canonical.begin() + length, canonical.end()), std::vector<BYTE>(8, 0x5A));
    ++checked;
  }
  EXPECT_GT(checked, 100);
}

// A stored record's fixed part is read as the platform's structure reader
// reads it, host padding zero whatever the target held before, then the
// variable part follows and the header takes the host length. Every stored
// byte differs from its neighbours, so a field put in a wrong place, or a
// pad byte left as it was, shows.
TEST_F(CanonicalFormTest, FixedPartsAreReadAsThePlatformReadsThem) {
  int checked = 0;
  for (const auto& [first, last] : {std::pair<DWORD, DWORD>{1, 0xFF}, {0xFF00, 0xFFFF}}) {
    for (DWORD s = first; s <= last; ++s) {
      const WORD signature = static_cast<WORD>(s);
      const RecordConversionRow* row = FindConversionRow(signature);
      // 0x0052 has no structure type; rows of the same bytes are copied.
      if (!row || row->sameBytes || ODSLength(row->type) != row->canonical) continue;
      constexpr DWORD kTail = 5;
      const DWORD length = row->canonical + kTail;
      const DWORD header = RecordHeaderSize(signature);
      const DWORD hostLength = row->host + kTail;
      if (header == 2 && hostLength > 0xFF) continue;  // no byte header holds it
      SCOPED_TRACE(testing::Message() << std::hex << signature);
      // The reader agrees with the program learnt from the writer, so reads
      // move its runs too.
      EXPECT_TRUE(row->spanCount == 0 || row->spansRead);
      std::vector<BYTE> stored(length);
      for (DWORD i = 0; i < length; ++i) stored[i] = static_cast<BYTE>(i * 37 + 11);
      stored[0] = static_cast<BYTE>(signature);
      stored[1] = static_cast<BYTE>(signature >> 8);
      if (header == 2) stored[1] = static_cast<BYTE>(length);
      if (header == 4) std::memcpy(&stored[2], &length, 2);
      if (header == 6) std::memcpy(&stored[2], &length, 4);
      // Special variable parts are read value by value; a resource's hint
      // and data lengths (stored at 12 to 17) must fit.
      if (signature == 0xFF5A || signature == 0xFF5B || signature == 0xFF71 ||
          signature == 0xFF78 || signature == 0xFFF6)
        std::fill(stored.begin() + 12, stored.begin() + 18, BYTE{0});

      std::vector<BYTE> expected(hostLength, 0);
      void* at = stored.data();
      ODSReadMemory(&at, row->type, expected.data(), 1);
      std::memcpy(&expected[row->host], &stored[row->canonical], kTail);
      if (header == 2) expected[1] = static_cast<BYTE>(hostLength);
      if (header == 4) std::memcpy(&expected[2], &hostLength, 2);
      if (header == 6) std::memcpy(&expected[4], &hostLength, 4);

      std::vector<BYTE> host(hostLength + 8, 0x5A);
      DWORD read = length;
      ASSERT_NE(ConvertRowFromCanonical(row, stored.data(), signature, &read, host.data()), nullptr);
      ASSERT_EQ(read, hostLength);
      EXPECT_EQ(std::vector<BYTE>(host.begin(), host.begin() + hostLength), expected);
      EXPECT_EQ(std::vector<BYTE>(host.begin() + hostLength, host.end()), std::vector<BYTE>(8, 0x5A));
      ++checked;
    }
  }
  EXPECT_GT(checked, 50);
}

// A save looks each record's way up at its signature's place: a row is
// found at its own signature only, every other signature (a high byte
// other than 0x00 and 0xFF among them) is copied as it stands, and a whole
// record written the save's way (copied, or moved by the step's runs) is
// what the platform's structure writer writes, then the rest as it stands.
TEST_F(CanonicalFormTest, TheSaveWritesEachSignatureAsThePlatformDoes) {
  const RecordWriteStep* steps = RecordWriteSteps();
  int checked = 0;
  for (DWORD s = 0; s <= 0xFFFF; ++s) {
    const WORD signature = static_cast<WORD>(s);
    const std::size_t place = ConversionPlace(signature);
    ASSERT_LT(place, kConversionPlaces);
    const RecordWriteStep& step = steps[place];
    const RecordConversionRow* row = FindConversionRow(signature);
    const BYTE high = static_cast<BYTE>(signature >> 8);
    SCOPED_TRACE(testing::Message() << std::hex << signature);
    if (high != 0 && high != 0xFF) {
      ASSERT_EQ(row, nullptr);
    }
    if (!row) {
      EXPECT_EQ(step.kind, kWriteAsItStands);
      EXPECT_EQ(step.host, 0);
      continue;
    }
    ASSERT_EQ(row->signature, signature);
    EXPECT_EQ(step.host, row->host);
    if (step.kind == kWriteInFull || ODSLength(row->type) != row->canonical) continue;
    constexpr DWORD kTail = 7;
    const DWORD hostLength = row->host + kTail;
    const DWORD length = row->canonical + kTail;
    if (high == 0 && length > 0xFF) continue;  // no byte header holds it
    // The header (a byte header below 0x100) holds the canonical length.
    std::vector<BYTE> host(hostLength);
    for (DWORD i = 0; i < hostLength; ++i) host[i] = static_cast<BYTE>(i * 53 + 5);
    host[0] = static_cast<BYTE>(signature);
    host[1] = high == 0xFF ? high : static_cast<BYTE>(length);
    if (high == 0xFF) std::memcpy(&host[2], &length, 2);
    std::vector<BYTE> expected(length);
    void* at = expected.data();
    ODSWriteMemory(&at, row->type, host.data(), 1);
    std::memcpy(&expected[row->canonical], &host[row->host], kTail);

    std::vector<BYTE> saved(length + 8, 0x5A);
    DWORD written = hostLength;
    if (step.kind == kWriteAsItStands)
      MoveRecordBytes(saved.data(), host.data(), hostLength);
    else
      written = WriteWholeBySpans(step, host.data(), hostLength, saved.data());
    ASSERT_EQ(written, length);
    EXPECT_EQ(std::vector<BYTE>(saved.begin(), saved.begin() + length), expected);
    EXPECT_EQ(std::vector<BYTE>(saved.begin() + length, saved.end()), std::vector<BYTE>(8, 0x5A));
    ++checked;
  }
  EXPECT_GT(checked, 100);
}

// Where this CPU has the byte expand, every row read by its runs alone has
// masks (but a longer fixed part than they cover), and a read by them gives
// what the runs give: the same bytes and length, nothing past them. The
// lengths put the rest inside the fixed part's last 64-byte piece, at its
// edge and past it, and past what a byte header holds.
TEST_F(CanonicalFormTest, ReadsByMasksGiveTheRunsBytes) {
  if (!CpuHasAvx512ByteCompress()) GTEST_SKIP() << "no byte expand on this CPU";
  const ConversionRowIndex rows = ConversionRows();
  int masked = 0;
  for (std::size_t place = 0; place < kConversionPlaces - 1; ++place) {
    const WORD signature = static_cast<WORD>(place < 0x100 ? place : 0xFF00 | (place & 0xFF));
    const RecordConversionRow* row = ConversionRowIn(rows, signature);
    if (!row || !row->spansWholeRead) continue;
    SCOPED_TRACE(testing::Message() << std::hex << signature);
    if (row->host > kMaskedFixedPart) {
      EXPECT_EQ(row->masks, kNoMasks);
      continue;
    }
    ASSERT_NE(row->masks, kNoMasks);
    ++masked;
    for (DWORD tail : {0u, 1u, 2u, 7u, 30u, 63u, 64u, 65u, 129u, 300u}) {
      SCOPED_TRACE(testing::Message() << "tail " << tail);
      // Its header holds its length (a long header where a byte one cannot).
      const DWORD length = row->canonical + tail;
      std::vector<BYTE> canonical(length);
      for (DWORD i = 0; i < length; ++i) canonical[i] = static_cast<BYTE>(i * 53 + 5);
      canonical[0] = static_cast<BYTE>(signature);
      canonical[1] = place >= 0x100 ? BYTE{0xFF} : length > 0xFF ? BYTE{0} : static_cast<BYTE>(length);
      std::vector<BYTE> runs(length + row->host + 80, 0x5A);
      std::vector<BYTE> masks(runs);
      const DWORD n = ReadWholeBySpans(*row, canonical.data(), length, runs.data());
      ASSERT_EQ(ReadWholeByMasks(*row, canonical.data(), length, masks.data()), n);
      EXPECT_EQ(masks, runs);
    }
  }
  EXPECT_GT(masked, 20);
}

// Each length moves exactly its bytes: the sizes on either side of each
// way of moving them (one byte, two 2-, 4-, 8- or 16-byte moves, a call).
TEST(MoveRecordBytesTest, MovesExactlyTheBytesAskedForAtEveryLength) {
  std::vector<BYTE> from(80);
  for (std::size_t i = 0; i < from.size(); ++i) from[i] = static_cast<BYTE>(i * 37 + 11);
  for (std::size_t n = 0; n <= 70; ++n) {
    std::vector<BYTE> to(80, 0xEE);
    MoveRecordBytes(to.data() + 3, from.data() + 5, n);
    for (std::size_t i = 0; i < to.size(); ++i) {
      BYTE expected = i >= 3 && i < 3 + n ? from[i - 3 + 5] : BYTE{0xEE};
      ASSERT_EQ(to[i], expected) << "length " << n << ", byte " << i;
    }
  }
}

} // namespace
} // namespace nntest
