// On-disk structure conversion: sizes and offsets of the catalogue's
// layouts, the conversion calls, and stored records from real items.
#include "nnotes/nnotes.h"
#include "support/datadir.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks the conversion of structures between their canonical, stored form and the padded form the
// host uses in memory. Expected sizes and offsets are written out as literal tables, so they do
// not depend on the code under test. The read and write calls move the caller's pointer along the
// canonical side, and the tests check that movement as well as the bytes. The last part cuts
// stored item values into records, finds their types through kRecordTable and expects each fixed
// part to come back unchanged from a round trip.
class OdsTest : public nntest::DataDirTest {};

// The record conversion table: signature, structure type, host size of the
// fixed part. 0xFFFF as type: converted field by field (two words, four
// double words); host 0: no host size.
struct RecordRow {
  // As SplitRecords produces it: a high byte of 0xFF marks a record with a two-byte length, and
  // 0x00 one with a one-byte or a four-byte length.
  WORD signature;
  // Several signatures may share one type; 231, for example, serves 0x007F, 0x00AA and 0x00AE.
  WORD type;
  WORD host;
};

// A marker for the table and not a type to pass to the conversion calls. The row that uses it has
// a size of 20: two words of 2 bytes and four double words of 4.
constexpr WORD kFields = 0xFFFF;

const RecordRow kRecordTable[] = {
    {0x0052, 0xFFFF, 20}, {0x0059, 912, 32}, {0x0060, 836, 20}, {0x0061, 835, 28},
    {0x0062, 834, 12}, {0x0063, 822, 72}, {0x006A, 810, 168}, {0x006B, 809, 120},
    {0x006C, 808, 20}, {0x006E, 766, 8}, {0x006F, 766, 8}, {0x0072, 645, 8},
    {0x007C, 706, 12}, {0x007D, 705, 32}, {0x007F, 231, 2}, {0x0080, 114, 24},
    {0x0081, 109, 2}, {0x0083, 111, 4}, {0x0086, 114, 24}, {0x008C, 72, 6},
    {0x008D, 97, 44}, {0x0095, 162, 40}, {0x0096, 163, 20}, {0x0097, 164, 8},
    {0x0098, 165, 8}, {0x0099, 166, 32}, {0x009A, 171, 12}, {0x009B, 172, 12},
    {0x009C, 173, 12}, {0x009D, 170, 20}, {0x009E, 167, 28}, {0x009F, 168, 28},
    {0x00A0, 169, 20}, {0x00A3, 176, 14}, {0x00A4, 177, 18}, {0x00A5, 178, 8},
    {0x00A6, 188, 48}, {0x00AA, 231, 2}, {0x00AE, 231, 2}, {0x00B7, 343, 28},
    {0x00B8, 344, 44}, {0x00B9, 345, 18}, {0x00BA, 346, 44}, {0x00BC, 359, 6},
    {0x00BD, 360, 28}, {0x00C0, 407, 44}, {0x00C2, 466, 44}, {0x00C5, 541, 12},
    {0x00C7, 555, 8}, {0x00CF, 176, 14}, {0x00D0, 177, 18}, {0x00D1, 178, 8},
    {0x00D2, 645, 8}, {0x00D3, 645, 8}, {0x00DD, 577, 6}, {0x00DE, 578, 6},
    {0x00DF, 579, 4}, {0x00E0, 580, 4}, {0x00E1, 581, 16}, {0x00E2, 582, 4},
    {0xFF5A, 631, 28}, {0xFF5B, 631, 28}, {0xFF5C, 857, 48}, {0xFF5D, 849, 64},
    {0xFF5E, 848, 28}, {0xFF5F, 847, 16}, {0xFF65, 695, 18}, {0xFF66, 637, 32},
    {0xFF68, 909, 16}, {0xFF69, 818, 160}, {0xFF6D, 767, 28}, {0xFF70, 765, 6},
    {0xFF71, 631, 28}, {0xFF73, 756, 28}, {0xFF74, 230, 16}, {0xFF75, 629, 12},
    {0xFF76, 728, 32}, {0xFF77, 722, 44}, {0xFF78, 631, 28}, {0xFF79, 719, 120},
    {0xFF7A, 708, 26}, {0xFF7B, 708, 26}, {0xFF7E, 230, 16}, {0xFF80, 833, 156},
    {0xFF82, 110, 72}, {0xFF84, 112, 36}, {0xFF85, 113, 8}, {0xFF87, 115, 0},
    {0xFF88, 116, 0}, {0xFF8A, 118, 40}, {0xFF8B, 119, 6}, {0xFF8E, 117, 48},
    {0xFF8F, 68, 12}, {0xFF91, 72, 6}, {0xFF92, 97, 44}, {0xFFA1, 174, 288},
    {0xFFA2, 175, 8}, {0xFFA7, 218, 20}, {0xFFA8, 219, 8}, {0xFFA9, 230, 16},
    {0xFFAB, 237, 16}, {0xFFAC, 308, 12}, {0xFFAD, 230, 16}, {0xFFB0, 342, 20},
    {0xFFB1, 482, 12}, {0xFFB2, 492, 6}, {0xFFB3, 493, 6}, {0xFFBB, 358, 14},
    {0xFFBE, 340, 24}, {0xFFBF, 350, 52}, {0xFFC1, 379, 48}, {0xFFC3, 508, 8},
    {0xFFC4, 515, 24}, {0xFFC6, 554, 20}, {0xFFC8, 556, 8}, {0xFFC9, 560, 16},
    {0xFFCA, 561, 12}, {0xFFCB, 559, 12}, {0xFFCC, 564, 8}, {0xFFCD, 565, 8},
    {0xFFCE, 566, 12}, {0xFFDC, 695, 18}, {0xFFE3, 583, 140}, {0xFFE4, 113, 8},
    {0xFFE5, 508, 8}, {0xFFE6, 621, 46}, {0xFFE7, 622, 42}, {0xFFE8, 610, 14},
    {0xFFE9, 742, 16}, {0xFFEA, 611, 64}, {0xFFEC, 620, 272}, {0xFFED, 615, 32},
    {0xFFEE, 623, 12}, {0xFFEF, 626, 24}, {0xFFF0, 627, 52}, {0xFFF1, 628, 40},
    {0xFFF2, 629, 12}, {0xFFF4, 632, 36}, {0xFFF5, 633, 32}, {0xFFF6, 631, 28},
    {0xFFF7, 636, 36}, {0xFFF8, 561, 12}, {0xFFF9, 637, 32}, {0xFFFB, 640, 48},
    {0xFFFC, 646, 60}, {0xFFFD, 674, 116}, {0xFFFE, 672, 88}, {0xFFFF, 816, 64},
};

TEST_F(OdsTest, EveryStructureTypeHasItsHostSize) {
  // Pins the number of rows, so that one lost or added by accident is noticed. A deliberate change
  // of the table has to change this number too.
  ASSERT_EQ(std::size(kRecordTable), 148u);
  for (const RecordRow& row : kRecordTable) {
    // These rows have no size to compare: one is converted field by field, the others give their
    // host size as 0.
    if (row.type == kFields || row.host == 0) continue;
    EXPECT_EQ(nn::ODSHostLength(row.type), row.host)
        << std::hex << "signature 0x" << row.signature << std::dec << " type " << row.type;
    EXPECT_GT(ODSLength(row.type), 0) << row.type;
    // The host form can only add padding between fields, so it is never shorter. Type 835, for
    // example, takes 24 bytes stored and 28 in memory.
    EXPECT_LE(ODSLength(row.type), row.host) << row.type;
  }
  // Records without a host size still have a canonical length.
  EXPECT_GT(ODSLength(115), 0);
  EXPECT_GT(ODSLength(116), 0);
  // Types named outside the record table.
  const std::pair<WORD, WORD> others[] = {{_WORD, 2},       {_DWORD, 4},        {_TIMEDATE, 8},
                                          {_NOTELINK, 40},  {_FILEOBJECT, 40},  {_MIME_PART, 24},
                                          {_RFC822ITEMDESC, 16}, {_CDFONTTABLE, 6}, {_CDFONTFACE, 34},
                                          {_CDHEADER, 48}};
  for (const auto& [type, host] : others) EXPECT_EQ(nn::ODSHostLength(type), host) << type;
}

TEST_F(OdsTest, KnownCanonicalSizes) {
  const std::pair<WORD, WORD> sizes[] = {
      {110, 70},         // paragraph definition (the blank item's first record)
      {113, 8},          // text record
      {117, 43},         // header and footer record
      {835, 24},         // file-resource header
      {836, 18},         // file-resource segment
      {631, 26},         // resource record
      {_CDFONTTABLE, 6}, {_CDFONTFACE, 34},
      {_WORD, 2},        {_DWORD, 4}, {_TIMEDATE, 8}, {_NOTELINK, 40},
      {_FILEOBJECT, 36}, {_MIME_PART, 20}, {_RFC822ITEMDESC, 14},
      {637, 32},         // event record
      {695, 18},         // data-part record
      {847, 16},         // language record
      {742, 14},         // field hint: stored hints hold 14 + their text's length
  };
  // These are stored sizes, without the host's padding: type 117 takes 43 bytes here but 48 in
  // kRecordTable.
  for (const auto& [type, canonical] : sizes) EXPECT_EQ(ODSLength(type), canonical) << type;
}

// Reads a canonical structure whose bytes all differ and checks where each
// named field lands in host form; writing back gives the same bytes.
TEST_F(OdsTest, FieldsLandAtTheirOffsets) {
  // Says where one field lies in each form: its offset in the stored bytes, its offset in the host
  // structure and its width. In type 117 the face name ends at 5 + 32 = 37, where the stored font
  // id follows at once; the host form moves that four-byte field to the next multiple of four, 40.
  struct Case {
    WORD type;
    std::size_t canonical;
    std::size_t host;
    std::size_t width;
    const char* what;
  } cases[] = {
      {166, 0, 0, 2, "long header: signature"},
      {166, 2, 4, 4, "long header: length at host offset 4"},
      {113, 0, 0, 4, "word header alike in both forms"},
      {109, 0, 0, 2, "byte header alike in both forms"},
      {631, 4, 4, 4, "resource: flags"},
      {631, 8, 8, 2, "resource: kind"},
      {631, 10, 10, 2, "resource: class"},
      {631, 12, 12, 2, "resource: data length"},
      {631, 14, 14, 2, "resource: server-hint length"},
      {631, 16, 16, 2, "resource: file-hint length"},
      {577, 4, 4, 2, "begin record: member at host offset 4"},
      {177, 3, 3, 1, "table cell: column byte"},
      {177, 11, 11, 1, "table cell: flags byte"},
      {177, 14, 14, 1, "table cell: row-span byte"},
      {117, 4, 4, 1, "header: pitch and family"},
      {117, 5, 5, 32, "header: face name"},
      {117, 37, 40, 4, "header: font id"},
      {117, 41, 44, 2, "header: text length"},
      {835, 6, 8, 2, "file header: extension length"},
      {835, 8, 12, 4, "file header: data size"},
      {835, 12, 16, 4, "file header: segment count"},
      {835, 20, 24, 4, "file header: reserved"},
      {836, 6, 8, 2, "file segment: data size"},
      {836, 8, 10, 2, "file segment: segment size"},
      {836, 10, 12, 4, "file segment: flags"},
      {836, 14, 16, 4, "file segment: reserved"},
      {110, 64, 64, 4, "paragraph definition: tab types"},
      {110, 68, 68, 2, "paragraph definition: second flags"},
      {118, 22, 24, 2, "field: default-value formula length"},
      {118, 24, 26, 2, "field: input-translation formula length"},
      {118, 28, 30, 2, "field: input-validation formula length"},
      {_MIME_PART, 2, 4, 4, "MIME part: flags"},
      {_MIME_PART, 6, 8, 1, "MIME part: part type"},
      {_MIME_PART, 8, 10, 2, "MIME part: byte count"},
      {_MIME_PART, 12, 14, 2, "MIME part: header length"},
      {_FILEOBJECT, 2, 4, 4, "file object: object id"},
      {_FILEOBJECT, 6, 8, 2, "file object: name length"},
      {_FILEOBJECT, 16, 20, 4, "file object: file size"},
      {_FILEOBJECT, 20, 24, 16, "file object: created and modified"},
      {_RFC822ITEMDESC, 2, 4, 4, "RFC 822 descriptor: flags"},
      {_RFC822ITEMDESC, 12, 14, 2, "RFC 822 descriptor: body length"},
      {809, 8, 8, 2, "positioning: first length value's flags"},
      {809, 10, 16, 8, "positioning: first length value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t canonical = ODSLength(c.type);
    std::size_t host = nn::ODSHostLength(c.type);
    // Stops before the comparisons below could read past the end of either buffer if the library's
    // sizes disagree with the table.
    ASSERT_LE(c.canonical + c.width, canonical);
    ASSERT_LE(c.host + c.width, host);
    std::vector<BYTE> in(canonical);
    // Numbered from 1, so a field that lands at a wrong offset brings different bytes, and a byte
    // that was never written does not pass for a zero.
    for (std::size_t i = 0; i < canonical; ++i) in[i] = static_cast<BYTE>(i + 1);
    // The 16 extra bytes of 0xEE are a guard zone. The loop below expects them untouched, which
    // shows that the read stays within the host size.
    std::vector<BYTE> out(host + 16, 0xEE);
    void* p = in.data();
    ODSReadMemory(&p, c.type, out.data(), 1);
    // The pointer moves by the stored size and not by the host size, so that a caller can read one
    // structure after another.
    EXPECT_EQ(static_cast<BYTE*>(p), in.data() + canonical);
    EXPECT_EQ(std::memcmp(out.data() + c.host, in.data() + c.canonical, c.width), 0);
    for (std::size_t i = host; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << i;

    std::vector<BYTE> back(canonical + 16, 0xEE);
    void* q = back.data();
    ODSWriteMemory(&q, c.type, out.data(), 1);
    EXPECT_EQ(static_cast<BYTE*>(q), back.data() + canonical);
    // Starting from the host form, the write must close the padding gaps again and give exactly
    // the bytes that were read.
    EXPECT_EQ(std::memcmp(back.data(), in.data(), canonical), 0);
    for (std::size_t i = canonical; i < back.size(); ++i) ASSERT_EQ(back[i], 0xEE) << i;
  }
}

TEST_F(OdsTest, ArraysAdvanceByTheCanonicalSize) {
  // Three face entries of a font table: 34 bytes each in both forms.
  std::vector<BYTE> faces(3 * 34);
  for (std::size_t i = 0; i < faces.size(); ++i) faces[i] = static_cast<BYTE>(i);
  std::vector<BYTE> host(3 * 34);
  void* p = faces.data();
  ODSReadMemory(&p, _CDFONTFACE, host.data(), 3);
  // One call with a count of 3 moves the pointer by 3 * 34 = 102 bytes.
  EXPECT_EQ(static_cast<BYTE*>(p), faces.data() + 102);
  EXPECT_EQ(host, faces);
  // Two time-dates.
  DWORD td[4] = {};
  BYTE stored[16];
  for (int i = 0; i < 16; ++i) stored[i] = static_cast<BYTE>(0x10 + i);
  p = stored;
  ODSReadMemory(&p, _TIMEDATE, td, 2);
  // Stored numbers have their low byte first: the bytes 10 11 12 13 make 0x13121110. The last
  // double word comes from bytes 12 to 15, which hold 1C to 1F.
  EXPECT_EQ(td[0], 0x13121110u);
  EXPECT_EQ(td[3], 0x1F1E1D1Cu);
}

TEST_F(OdsTest, UnknownTypeConvertsNothingAndSaysSo) {
  BYTE in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  BYTE out[8] = {};
  void* p = in;
  ODSReadMemory(&p, 9999, out, 1);
  // The pointer stays where it was, so a caller can tell from it that nothing was consumed.
  EXPECT_EQ(p, static_cast<void*>(in));
  EXPECT_EQ(out[0], 0);
  // An unknown type has length 0 in both forms; code that steps through data by this length has to
  // check for it.
  EXPECT_EQ(ODSLength(9999), 0);
  EXPECT_EQ(nn::ODSHostLength(9999), 0);
  EXPECT_NE(Log().find("unknown structure type 9999"), std::string::npos);
}

TEST_F(OdsTest, PartialConversionStopsAtTheLastWholeField) {
  // A paragraph definition cut after 21 bytes: ten words convert, the
  // eleventh is cut and left alone in host form.
  std::vector<BYTE> stored(70);
  for (std::size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<BYTE>(i + 1);
  std::vector<BYTE> host(72, 0xEE);
  // The result counts the stored bytes that were converted. Ten words take 20 of the 21 bytes, and
  // the one left over is half a word.
  EXPECT_EQ(nn::ODSReadPartial(stored.data(), 21, 110, host.data()), 20u);
  EXPECT_EQ(std::memcmp(host.data(), stored.data(), 20), 0);
  EXPECT_EQ(host[20], 0xEE);
  // A shorter stored positioning record keeps every whole field it has:
  // the header part, two length values and the third one's flags word.
  std::vector<BYTE> full(ODSLength(809), 0x5A);
  std::vector<BYTE> h(nn::ODSHostLength(809), 0);
  // The third length value's flags word ends at byte 34. The eight-byte number after it would need
  // the bytes up to 42, but only 40 are there, so the conversion stops at 34.
  EXPECT_EQ(nn::ODSReadPartial(full.data(), 40, 809, h.data()), 34u);
  std::vector<BYTE> back(40, 0);
  EXPECT_EQ(nn::ODSWritePartial(back.data(), back.size(), 809, h.data()), 34u);
  EXPECT_EQ(std::memcmp(back.data(), full.data(), 34), 0);
  // The source holds 0x5A throughout, so the zero here shows that the write stopped at the same
  // field as the read.
  EXPECT_EQ(back[34], 0);
}

// ---------------------------------------------------------------------------
// Stored records from real items.

struct Record {
  // For a record with a one-byte length this is the low byte alone, because the high byte of its
  // first word is the length.
  WORD signature;
  // Counted from the start of the item's value to the record's first header byte. The length
  // includes the header but not the pad byte.
  std::size_t offset;
  std::size_t length;
};

// Splits an item's value into records: the high byte of the first word
// tells the header kind; each record is followed by a pad byte when odd.
std::vector<Record> SplitRecords(const std::string& data) {
  std::vector<Record> records;
  std::size_t pos = 0;
  auto byteAt = [&](std::size_t i) { return static_cast<BYTE>(data[i]); };
  while (data.size() - pos >= 2) {
    WORD first = static_cast<WORD>(byteAt(pos) | byteAt(pos + 1) << 8);
    Record r{first, pos, 0};
    // Long header: the signature word is followed by a four-byte length, so at least six bytes
    // must be left.
    if ((first >> 8) == 0) {
      if (data.size() - pos < 6) break;
      r.length = byteAt(pos + 2) | byteAt(pos + 3) << 8 | byteAt(pos + 4) << 16 |
                 static_cast<std::size_t>(byteAt(pos + 5)) << 24;
    } else if ((first >> 8) == 0xFF) {
      if (data.size() - pos < 4) break;
      r.length = byteAt(pos + 2) | byteAt(pos + 3) << 8;
    } else {
      // Byte header: one word holds both values. 0x0281 is signature 0x0081 with a length of 2, so
      // the record is nothing but its header.
      r.signature = first & 0xFF;
      r.length = first >> 8;
    }
    // A length below 2 does not even cover the signature, and 0 would keep the loop at the same
    // place. Such a record, or one longer than the data left, ends the split; the records found so
    // far are still returned.
    if (r.length < 2 || r.length > data.size() - pos) break;
    records.push_back(r);
    pos += r.length + (r.length & 1);
  }
  return records;
}

// Canonical -> host -> canonical of the fixed part at data; true when the
// bytes come back unchanged.
bool RoundTrip(const BYTE* data, WORD type) {
  // The caller must make sure that data holds at least this many bytes, because the read takes the
  // full fixed part.
  std::size_t canonical = ODSLength(type);
  std::vector<BYTE> host(nn::ODSHostLength(type));
  // The call takes a pointer to a non-const pointer so that it can move it; the bytes themselves
  // are only read.
  void* p = const_cast<BYTE*>(data);
  ODSReadMemory(&p, type, host.data(), 1);
  std::vector<BYTE> back(canonical);
  void* q = back.data();
  ODSWriteMemory(&q, type, host.data(), 1);
  return std::memcmp(back.data(), data, canonical) == 0;
}

// The field-by-field record: two words and four double words.
bool RoundTripFields(const BYTE* data) {
  WORD words[2];
  DWORD dwords[4];
  void* p = const_cast<BYTE*>(data);
  ODSReadMemory(&p, _WORD, words, 2);
  // Goes on where the words ended, since the call before moved p by 4 bytes. The four double words
  // take the other 16 of the 20.
  ODSReadMemory(&p, _DWORD, dwords, 4);
  BYTE back[20];
  void* q = back;
  ODSWriteMemory(&q, _WORD, words, 2);
  ODSWriteMemory(&q, _DWORD, dwords, 4);
  return std::memcmp(back, data, 20) == 0;
}

TEST_F(OdsTest, CorpusRecordsRoundTripByteExact) {
  // NN_CORPORA_DIR in the environment points a build elsewhere at them.
  const char* root = std::getenv("NN_CORPORA_DIR");
  std::string dir = std::string(root ? root : NN_CORPORA_DIR) + "/cd/";
  std::ifstream index(dir + "index.tsv");
  // The corpus is optional: without its index the test is skipped and does not fail.
  if (!index) GTEST_SKIP() << "no corpus at " << dir;
  std::map<WORD, WORD> typeOf;
  // Rows with host size 0 stay out of the map, as there is no size for their host buffer; their
  // records are then passed over like unknown ones.
  for (const RecordRow& row : kRecordTable)
    if (row.host != 0) typeOf[row.signature] = row.type;

  std::map<WORD, std::pair<int, int>> counts;  // signature -> converted, shorter
  std::string line;
  std::getline(index, line);  // column names
  int files = 0;
  while (std::getline(index, line)) {
    std::istringstream cols(line);
    std::string file, repo, path, item;
    std::getline(cols, file, '\t');
    // This column and the next are read only to get to the item name in the fourth.
    std::getline(cols, repo, '\t');
    std::getline(cols, path, '\t');
    std::getline(cols, item, '\t');
    // Other items reuse signatures with other meanings.
    if (item != "Body" && item != "$Body") continue;
    std::ifstream in(dir + file, std::ios::binary);
    ASSERT_TRUE(in) << file;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ++files;
    for (const Record& r : SplitRecords(data)) {
      auto it = typeOf.find(r.signature);
      // A signature without a table row is no error; the record is simply not checked.
      if (it == typeOf.end()) continue;
      const BYTE* bytes = reinterpret_cast<const BYTE*>(data.data()) + r.offset;
      std::size_t fixed = it->second == kFields ? 20 : ODSLength(it->second);
      // Converting such a record would read beyond its end into the next one. It is counted apart,
      // so the summary shows how many were left out.
      if (r.length < fixed) {
        ++counts[r.signature].second;
        continue;
      }
      bool same = it->second == kFields ? RoundTripFields(bytes) : RoundTrip(bytes, it->second);
      // Does not stop at the first mismatch, so one run lists every record that fails, with its
      // file and offset.
      EXPECT_TRUE(same) << file << " offset " << r.offset << std::hex << " signature 0x"
                        << r.signature;
      ++counts[r.signature].first;
    }
  }
  // Without this check and the one on the total below, an index with no usable items would pass
  // without having converted anything.
  EXPECT_GT(files, 0);
  int converted = 0;
  std::string summary;
  for (const auto& [sig, c] : counts) {
    converted += c.first;
    char entry[48];
    // Makes entries such as " FF85:12/3": twelve records converted and three shorter than the
    // fixed part.
    std::snprintf(entry, sizeof entry, " %04X:%d/%d", sig, c.first, c.second);
    summary += entry;
  }
  std::printf("%d files; per signature, records converted/shorter than the fixed part:\n%s\n",
              files, summary.c_str());
  EXPECT_GT(converted, 1000);
}

} // namespace
