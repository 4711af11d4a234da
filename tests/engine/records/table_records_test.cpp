// The table records as the record list holds them: each table kind the kit
// knows equals, field by field, the record list's host form of a stored
// record of that kind, and the pre-table record's colours read where the
// table writer reads them.
#include "engine/records/record_fixture.h"

#include "support/cd_corpus.h"
#include "support/cd_kit.h"
#include "records/table_records.h"

#include <map>

namespace nntest {
namespace {

// Splits a stored stream into its records by hand, loads the same bytes into the record list, and
// pairs the two by position. For a record of a listed signature, the fields found through the
// kit's host layout must equal those found through its stored layout. A second test reads colours
// from loaded pre-table records through the table accessors. Both tests skip when the corpus
// yields nothing to look at.
constexpr WORD kKinds[] = {0xFFFB, 0xFFFC, 0xFF7A, 0xFF7B, 0xFFE3, 0x00D3, 0xFF5C, 0xFFEE, 0x00A3, 0x00A4};

class TableRecordsTest : public RecordListTest {
 protected:
  // Loads stored bytes (no type word) as the note's only Body.
  ItemRecords* LoadStream(const std::string& bytes) {
    // Deletes until the call fails, so that no Body from an earlier load joins the one stored
    // next.
    while (NSFItemDelete(Note(), "Body", 4) == NOERROR) {
    }
    // The explicit length 2 keeps the zero byte of the type word, at which a plain literal would
    // end.
    StoreItem("Body", {std::string("\x01\x00", 2) + bytes});
    return Load("Body");
  }
  ItemRecords* LoadCorpus(const std::string& file) {
    const std::string bytes = ReadBinaryFile(CdCorpusDir() + "/" + file);
    return bytes.empty() ? nullptr : LoadStream(bytes);
  }
};

// The canonical records of a stored stream, in order.
std::vector<std::string> CanonicalRecords(const std::string& stream) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < stream.size()) {
    CdHeaderInfo h;
    if (!ReadCdHeader(reinterpret_cast<const BYTE*>(stream.data() + at), stream.size() - at, &h)) break;
    // A length below the header's own size could keep the walk from advancing, and one past the
    // end would cut a short record.
    if (h.length < h.size || h.length > stream.size() - at) break;
    out.push_back(stream.substr(at, h.length));
    // Records start at even offsets: a length of 7 advances by 8, and the pad byte stays out of
    // the record.
    at += h.length + (h.length & 1);
  }
  return out;
}

TEST_F(TableRecordsTest, KitKindsEqualTheRecordListsHostForm) {
  std::map<WORD, bool> checked;
  for (const std::vector<std::string>& files : CdCorpusItems()) {
    if (files.size() != 1 || files[0].find("-Body-") == std::string::npos) continue;
    const std::string stream = ReadBinaryFile(files[0]);
    std::vector<std::string> records = CanonicalRecords(stream);
    ItemRecords* list = LoadStream(stream);
    ASSERT_NE(list, nullptr) << files[0];
    std::size_t index = 0;
    for (RecordNode* n = nullptr;;) {
      n = NextRecord(list, n);
      if (n == nullptr || index >= records.size()) break;
      const std::string& canonical = records[index++];
      bool wanted = false;
      // The map is touched only for a matching signature, so it stays empty until a listed kind
      // turns up.
      for (WORD k : kKinds) wanted = wanted || (k == n->Signature && !checked[k]);
      if (!wanted) continue;
      const CdKind* kind = FindCdKind(n->Signature);
      ASSERT_NE(kind, nullptr);
      CdLayout host = LayoutOf(*kind, CdForm::kHost);
      CdLayout stored = LayoutOf(*kind, CdForm::kCanonical);
      // A record too short for the fixed part stays unchecked, which lets a later one of its kind
      // serve.
      if (canonical.size() < stored.fixedSize || n->Length < host.fixedSize) continue;
      for (std::size_t f = 0; f < host.fields.size(); ++f) {
        const CdFieldPlace& h = host.fields[f];
        const CdFieldPlace& s = stored.fields[f];
        // Elements are placed by the width of their own form, since offsets may differ between the
        // two.
        for (std::size_t e = 0; e < h.count; ++e) {
          EXPECT_EQ(GetLe(n->Data + h.offset + e * h.width, h.width),
                    GetLe(reinterpret_cast<const BYTE*>(canonical.data()) + s.offset + e * s.width, s.width))
              << kind->name << " field " << h.name << " in " << files[0];
        }
      }
      checked[n->Signature] = true;
    }
  }
  if (checked.empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  for (WORD k : kKinds) EXPECT_TRUE(checked[k]) << "no stored record of kind 0x" << std::hex << k;
}

TEST_F(TableRecordsTest, PreTableColoursReadWhereTheWriterReadsThem) {
  ItemRecords* list = LoadCorpus("blog-005-Body-1.cd");
  if (list == nullptr) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  RecordNode* pre = NextRecord(list, nullptr);
  while (pre != nullptr && pre->Signature != table::kPreTable) pre = NextRecord(list, pre);
  ASSERT_NE(pre, nullptr);
  // The mask leaves the low 24 bits, the colour, and ignores the top byte.
  EXPECT_EQ(table::Dword(pre, table::kPreStyleColor1) & 0xFFFFFF, 0xE1E1E1u);
  EXPECT_EQ(table::Dword(pre, table::kPreStyleColor2) & 0xFFFFFF, 0xFFFFFFu);

  // blog-021's last table has the grey inner border colour.
  list = LoadCorpus("blog-021-Body-1.cd");
  ASSERT_NE(list, nullptr);
  RecordNode* last = nullptr;
  // Runs to the end without stopping, so the last pre-table record wins.
  for (RecordNode* n = NextRecord(list, nullptr); n != nullptr; n = NextRecord(list, n)) {
    if (n->Signature == table::kPreTable) last = n;
  }
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(table::Word(last, table::kPreInnerBorderFlags) & table::kColorSet, table::kColorSet);
  EXPECT_EQ(table::Byte(last, table::kPreInnerBorderRgb), 0x80);
  EXPECT_EQ(table::Byte(last, table::kPreInnerBorderRgb + 1), 0x80);
  EXPECT_EQ(table::Byte(last, table::kPreInnerBorderRgb + 2), 0x80);
}

} // namespace
} // namespace nntest
