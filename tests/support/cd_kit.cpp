// CD record kit: the kinds the kit knows and where their fields lie.
#include "support/cd_kit.h"

#include <algorithm>
#include <iterator>

namespace nntest {
namespace {

// Sorted by signature. Several signatures share a structure (nested table
// records, the hotspot family, the resource family).
constexpr CdKind kKinds[] = {
    {0x0052, "CDIMAGESIZE", CdHeader::kByte,
     "Version:W ImageDataSize:D SegCount:D Reserved1:D Reserved2:D"},
    {0x0057, "CDDATAFLAGS", CdHeader::kByte, "Count:W ElementKind:W Reserved:2W"},
    {0x0072, "CDCOLOR(background)", CdHeader::kByte, "Flags:W Red:B Green:B Blue:B Spare:B"},
    {0x007C, "CDIMAGESEGMENT", CdHeader::kLong, "DataSize:W SegSize:W"},
    {0x007D, "CDIMAGEHEADER", CdHeader::kLong,
     "ImageType:W Width:W Height:W ImageDataSize:D SegCount:D Flags:D Reserved:D"},
    {0x007F, "CDHOTSPOTEND", CdHeader::kByte, ""},
    {0x0081, "CDPARAGRAPH", CdHeader::kByte, ""},
    {0x0083, "CDPABREFERENCE", CdHeader::kByte, "PABID:W"},
    {0x0095, "CDBITMAPHEADER", CdHeader::kLong,
     "DestWidth:W DestHeight:W CropWidth:W CropHeight:W Flags:W Reserved1:W Reserved2:D "
     "Width:W Height:W BitsPerPixel:W SamplesPerPixel:W BitsPerSample:W SegmentCount:W "
     "ColorCount:W PatternCount:W"},
    {0x0096, "CDBITMAPSEGMENT", CdHeader::kLong, "Reserved:2D ScanlineCount:W DataSize:W"},
    {0x0097, "CDCOLORTABLE", CdHeader::kLong, ""},
    {0x0098, "CDPATTERNTABLE", CdHeader::kLong, ""},
    {0x0099, "CDGRAPHIC", CdHeader::kLong,
     "DestWidth:W DestHeight:W CropWidth:W CropHeight:W CropLeft:W CropTop:W CropRight:W "
     "CropBottom:W Resize:W Version:B Flags:B Reserved:W"},
    {0x00A3, "CDTABLEBEGIN", CdHeader::kByte,
     "LeftMargin:W HorizInnerMargin:W VertInnerMargin:W V4HorizInnerMargin:W "
     "V4VertInnerMargin:W Flags:W"},
    {0x00A4, "CDTABLECELL", CdHeader::kByte,
     "Row:B Column:B LeftMargin:W RightMargin:W FractionalWidth:W Border:B Flags:B "
     "V42Border:W RowSpan:B ColumnSpan:B BackgroundColor:W"},
    {0x00A5, "CDTABLEEND", CdHeader::kByte, "Spare:D"},
    {0x00A6, "CDSTYLENAME", CdHeader::kByte, "Flags:D PABID:W Name:36B"},
    {0x00AA, "CDHOTSPOTEND", CdHeader::kByte, ""},
    {0x00AE, "CDHOTSPOTEND", CdHeader::kByte, ""},
    {0x00CF, "CDTABLEBEGIN(nested)", CdHeader::kByte,
     "LeftMargin:W HorizInnerMargin:W VertInnerMargin:W V4HorizInnerMargin:W "
     "V4VertInnerMargin:W Flags:W"},
    {0x00D0, "CDTABLECELL(nested)", CdHeader::kByte,
     "Row:B Column:B LeftMargin:W RightMargin:W FractionalWidth:W Border:B Flags:B "
     "V42Border:W RowSpan:B ColumnSpan:B BackgroundColor:W"},
    {0x00D1, "CDTABLEEND(nested)", CdHeader::kByte, "Spare:D"},
    {0x00D2, "CDCOLOR", CdHeader::kByte, "Flags:W Red:B Green:B Blue:B Spare:B"},
    {0x00D3, "CDCOLORS", CdHeader::kByte,
     "Color1Flags:W Red1:B Green1:B Blue1:B Spare1:B Color2Flags:W Red2:B Green2:B Blue2:B Spare2:B"},
    {0x00DD, "CDBEGIN", CdHeader::kByte, "Version:W Signature:W"},
    {0x00DE, "CDEND", CdHeader::kByte, "Version:W Signature:W"},
    {0x00DF, "CDALIGN", CdHeader::kByte, "Value:W"},
    {0x00E0, "CDFLOAT", CdHeader::kByte, "Value:W"},
    {0xFF5A, "CDRESOURCE", CdHeader::kWord,
     "Flags:D Kind:W Class:W DataLength:W ServerHintLength:W FileHintLength:W Reserved:8B"},
    {0xFF5B, "CDRESOURCE", CdHeader::kWord,
     "Flags:D Kind:W Class:W DataLength:W ServerHintLength:W FileHintLength:W Reserved:8B"},
    {0xFF5C, "CDTABOPTIONS", CdHeader::kWord, "Words:18W FontPartSize:W Spare:3W"},
    {0xFF71, "CDRESOURCE", CdHeader::kWord,
     "Flags:D Kind:W Class:W DataLength:W ServerHintLength:W FileHintLength:W Reserved:8B"},
    {0xFF74, "CDHOTSPOTBEGIN", CdHeader::kWord, "Type:W Flags:D DataLength:W"},
    {0xFF76, "CDCAPTION", CdHeader::kWord,
     "Length:W Position:B Font:D ColorFlags:W Red:B Green:B Blue:B ColorSpare:B Reserved:11B"},
    {0xFF78, "CDRESOURCE", CdHeader::kWord,
     "Flags:D Kind:W Class:W DataLength:W ServerHintLength:W FileHintLength:W Reserved:8B"},
    {0xFF7A, "CDHTMLATTRIBUTES", CdHeader::kWord,
     "IdLength:W ClassLength:W StyleLength:W TitleLength:W OtherLength:W NameLength:W Reserved:10B"},
    {0xFF7B, "CDHTMLATTRIBUTES(cell)", CdHeader::kWord,
     "IdLength:W ClassLength:W StyleLength:W TitleLength:W OtherLength:W NameLength:W Reserved:10B"},
    {0xFF7E, "CDHOTSPOTBEGIN", CdHeader::kWord, "Type:W Flags:D DataLength:W"},
    {0xFF82, "CDPABDEFINITION", CdHeader::kWord,
     "PABID:W JustifyMode:W LineSpacing:W ParagraphSpacingBefore:W ParagraphSpacingAfter:W "
     "LeftMargin:W RightMargin:W FirstLineLeftMargin:W Tabs:W Tab:20W Flags:W TabTypes:D "
     "Flags2:W"},
    {0xFF85, "CDTEXT", CdHeader::kWord, "Font:D"},
    // The formulas and the name follow, their lengths in the fixed part.
    {0xFF8A, "CDFIELD", CdHeader::kWord,
     "Flags:W DataType:W ListDelimiter:W NumberFormat:4B TimeFormat:4B Font:D DefaultLength:W "
     "TranslationLength:W TabOrder:W ValidationLength:W NameLength:W DescriptionLength:W ChoicesLength:W"},
    {0xFF8B, "CDFONTTABLE", CdHeader::kWord, "Fonts:W"},
    {0xFF8E, "CDHEADER", CdHeader::kWord, "PitchAndFamily:B FontName:32B Font:D HeadLength:W"},
    // Count state bytes, a spare word, count length words, the entry texts.
    {0xFF8F, "CDKEYWORD", CdHeader::kWord, "Font:D Count:W Flags:W"},
    {0xFF92, "CDLINKEXPORT2", CdHeader::kWord, "Replica:2D View:4D Note:4D"},
    {0xFFA9, "CDHOTSPOTBEGIN", CdHeader::kWord, "Type:W Flags:D DataLength:W"},
    {0xFFAB, "CDBUTTON", CdHeader::kWord, "Flags:D Width:W Lines:W Font:D"},
    {0xFFAD, "CDHOTSPOTBEGIN", CdHeader::kWord, "Type:W Flags:D DataLength:W"},
    {0xFFB0, "CDEXTFIELD", CdHeader::kWord,
     "Flags1:D Flags2:D EntryHelper:W EntryDbNameLength:W EntryViewNameLength:W EntryColumn:W"},
    {0xFFE3, "CDTABLELABEL", CdHeader::kWord, "Label:128B Reserved:6B Flags:W"},
    {0xFFE4, "CDTEXT", CdHeader::kWord, "Font:D"},
    // The hint text follows the fixed part.
    {0xFFE9, "CDFIELDHINT", CdHeader::kWord, "HintLength:W Flags:D Spare:2W"},
    {0xFFEA, "CDCONTROLSTYLE", CdHeader::kWord,
     "Type:W Flags:D Width:W Height:W Font:D Words:9W BackgroundFlags:W BackgroundRed:B "
     "BackgroundGreen:B BackgroundBlue:B BackgroundSpare:B TextFlags:W TextRed:B TextGreen:B TextBlue:B "
     "TextSpare:B Tail:7W"},
    {0xFFEE, "CDREPEAT", CdHeader::kWord, "Repeat:B Spare:B Reserved:D"},
    {0xFFF2, "CDTARGET", CdHeader::kWord, "Length:W Reserved:W Reserved2:D"},
    {0xFFF4, "CDMAPELEMENT", CdHeader::kWord, "NameLength:W Reserved:7D"},
    {0xFFF5, "CDAREAELEMENT", CdHeader::kWord, "Flags:D Shape:W Spare:2W Reserved:4D"},
    {0xFFF6, "CDRESOURCE", CdHeader::kWord,
     "Flags:D Kind:W Class:W DataLength:W ServerHintLength:W FileHintLength:W Reserved:8B"},
    {0xFFF7, "CDEMBEDDEDCTL", CdHeader::kWord, "Flags:D Words:4W Type:W Rest:9W"},
    {0xFFF8, "CDALTTEXT(region)", CdHeader::kWord, "Length:W Reserved:W Reserved2:D"},
    {0xFFFB, "CDPRETABLEBEGIN", CdHeader::kWord,
     "Flags:D Rows:B Columns:B SizingBits1:D SizingBits2:D DisplayKind:B Spare:B MinRowHeight:W "
     "Spare2:W StyleColor1:D StyleColor2:D InnerBorderFlags:W InnerBorderRed:B InnerBorderGreen:B "
     "InnerBorderBlue:B InnerBorderSpare:B Spare3:3W"},
    {0xFFFC, "CDBORDERINFO", CdHeader::kWord,
     "Flags:D BorderStyle:W Top:W Left:W Bottom:W Right:W Spare:D ShadowFlags:W ShadowWidth:W "
     "PaddingTop:W PaddingLeft:W PaddingBottom:W PaddingRight:W OuterTop:W OuterLeft:W OuterBottom:W "
     "OuterRight:W ColorFlags:W Red:B Green:B Blue:B ColorSpare:B Spare2:5W"},
};

// Rounds n up to a multiple of a by integer division: for 6 and 4, (6 + 3) / 4 * 4 = 8, while 8
// stays 8. a must not be 0.
std::size_t AlignUp(std::size_t n, std::size_t a) { return (n + a - 1) / a * a; }

// A new letter in the field lists needs a case here. The default of 0 is no usable width: the
// field would take no room, and AlignUp cannot divide by it.
std::size_t WidthOf(char c) {
  switch (c) {
  case 'B': return 1;
  case 'W': return 2;
  case 'D': return 4;
  default: return 0;
  }
}

} // namespace

// Binary search, which works only while kKinds stays sorted; a row out of order can hide itself or
// others. lower_bound gives the first row not below the signature, so an unknown one lands on a
// neighbour or the end, and the comparison turns that into null: 0x0053 lands on 0x0057.
const CdKind* FindCdKind(WORD signature) {
  const auto* end = std::end(kKinds);
  const auto* it = std::lower_bound(std::begin(kKinds), end, signature,
                                    [](const CdKind& k, WORD s) { return k.signature < s; });
  return it != end && it->signature == signature ? it : nullptr;
}

// Walks the field list from left to right with at as the running offset. Canonical fields follow
// each other directly, while host fields first move up to a multiple of their width.
// CDHOTSPOTBEGIN (Type:W Flags:D DataLength:W) has canonical offsets 4, 6 and 10 and size 12; in
// host form they are 4, 8 and 12, and the end at 14 is padded to 16.
CdLayout LayoutOf(const CdKind& kind, CdForm form) {
  CdLayout layout;
  bool host = form == CdForm::kHost;
  std::size_t at = 0;
  // The lowest alignment of a host record, so its size is even even if all its fields are bytes.
  std::size_t align = 2;
  switch (kind.header) {
  case CdHeader::kByte: at = 2; break;
  case CdHeader::kWord: at = 4; break;
  case CdHeader::kLong:
    // Packed, the signature word and the length double word take 2 + 4 bytes; in host form two
    // bytes of padding between them make it 8. That double word also sets the least alignment of
    // the record, even if the listed fields are all words.
    at = host ? 8 : 6;
    align = 4;
    break;
  }
  std::string_view spec = kind.fields;
  while (!spec.empty()) {
    std::size_t blank = spec.find(' ');
    std::string_view one = spec.substr(0, blank);
    // The last field has no blank after it. npos + 1 would wrap to 0 and bring the same text back
    // forever, so the list is emptied instead.
    spec = blank == std::string_view::npos ? std::string_view{} : spec.substr(blank + 1);
    if (one.empty()) continue;
    std::size_t colon = one.find(':');
    CdFieldPlace f;
    f.name = std::string(one.substr(0, colon));
    std::string_view w = one.substr(colon + 1);
    std::size_t count = 0;
    // Takes the decimal digits off the front and leaves the width letter there: 20W gives count 20
    // and then W.
    while (!w.empty() && w.front() >= '0' && w.front() <= '9') {
      count = count * 10 + static_cast<std::size_t>(w.front() - '0');
      w.remove_prefix(1);
    }
    // A spec without digits, such as Font:D, leaves count at 0 and means one element.
    f.count = count ? count : 1;
    f.width = w.empty() ? 0 : WidthOf(w.front());
    // An array aligns to one element, not to its whole size: Tab:20W needs only an even offset.
    if (host) at = AlignUp(at, f.width);
    f.offset = at;
    at += f.width * f.count;
    align = std::max(align, f.width);
    layout.fields.push_back(std::move(f));
  }
  // Only host records are padded at the end, to the widest alignment met. CDHEADER ends at 46 in
  // host form and becomes 48, while its canonical size stays at an odd 43.
  layout.fixedSize = host ? AlignUp(at, align) : at;
  return layout;
}

// The high byte of the first word picks the header form: 0 is long, 0xFF is word, and any other
// value is itself the length of a byte-header record. The bytes 81 04 read as 0x0481, so signature
// 0x81 and length 4. Only the header is known to be present on true; callers must still compare
// length with size and with the bytes they have. On false, out is left untouched.
bool ReadCdHeader(const BYTE* data, std::size_t available, CdHeaderInfo* out) {
  if (available < 2) return false;
  WORD word = static_cast<WORD>(GetLe(data, 2));
  CdHeaderInfo h;
  if ((word >> 8) == 0) {
    if (available < 6) return false;
    h = {word, static_cast<DWORD>(GetLe(data + 2, 4)), CdHeader::kLong, 6};
  } else if ((word >> 8) == 0xFF) {
    if (available < 4) return false;
    // The signature keeps its 0xFF high byte, as the rows of kKinds for word headers do.
    h = {word, static_cast<DWORD>(GetLe(data + 2, 2)), CdHeader::kWord, 4};
  } else {
    // The values 0 and 0xFF are taken by the other forms, so a byte header can carry lengths 1 to
    // 254. A length of 1 is shorter than the header itself and is left for the callers to turn
    // down.
    h = {static_cast<WORD>(word & 0xFF), static_cast<DWORD>(word >> 8), CdHeader::kByte, 2};
  }
  *out = h;
  return true;
}

// Fills pieces greedily in stream order, never splitting a readable record. With limit 20, records
// of 10, 8 and 6 bytes give a first piece of 2 + 10 + 8 = 20, which just fits, and a second of 2 +
// 6 = 8.
std::vector<std::string> CutStream(std::string_view stream, std::size_t limit) {
  // The explicit length keeps the zero byte, at which a plain C string would end.
  const std::string typeWord("\x01\x00", 2);
  std::vector<std::string> pieces;
  std::string current = typeWord;
  std::size_t at = 0;
  while (at < stream.size()) {
    CdHeaderInfo h;
    const BYTE* p = reinterpret_cast<const BYTE*>(stream.data()) + at;
    std::size_t left = stream.size() - at;
    // Stays the whole rest when no sound record starts here, so a damaged tail is kept as one
    // block and the loop ends after it.
    std::size_t take = left;
    // The lower bound of 2 makes each step move forward. The smaller of the two sizes is taken
    // because an odd last record may come without its pad.
    if (ReadCdHeader(p, left, &h) && h.length >= 2 && h.length <= left)
      take = std::min<std::size_t>(left, h.length + (h.length & 1));
    // More than 2 bytes means that the piece holds something besides its type word. Without that
    // test a record larger than limit would first push out an empty piece; as it is, it gets an
    // oversized piece to itself.
    if (current.size() > 2 && current.size() + take > limit) {
      pieces.push_back(current);
      current = typeWord;
    }
    current.append(stream.substr(at, take));
    at += take;
  }
  // A bare type word is not a piece, so an empty stream gives an empty list.
  if (current.size() > 2) pieces.push_back(current);
  return pieces;
}

// Works on a copy and overwrites bytes in place, so offsets and size stay as they were. A 5 byte
// record at 0 has its pad at 5, and the next header is read at 6.
std::string ZeroPads(std::string_view stream) {
  std::string out(stream);
  std::size_t at = 0;
  CdHeaderInfo h;
  while (ReadCdHeader(reinterpret_cast<const BYTE*>(out.data()) + at, out.size() - at, &h) &&
         h.length >= h.size && h.length <= out.size() - at) {
    at += h.length;
    if (h.length % 2 == 0) continue;
    if (at < out.size()) out[at] = '\0';
    ++at;
  }
  return out;
}

// Byte i lands 8 * i bits up, so 85 FF gives 0xFF85 whatever the byte order of the machine, and p
// may be unaligned. width must not pass 8, the bytes of the result.
std::uint64_t GetLe(const BYTE* p, std::size_t width) {
  std::uint64_t v = 0;
  // Widened before the shift, since a BYTE would be promoted to int, which is too narrow for the
  // upper bytes.
  for (std::size_t i = 0; i < width; ++i) v |= std::uint64_t{p[i]} << (8 * i);
  return v;
}

// The reverse of GetLe; p must have room for width bytes. Higher bits are dropped: 0x12345 written
// in 2 bytes gives 45 23.
void PutLe(BYTE* p, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) p[i] = static_cast<BYTE>(value >> (8 * i));
}

// Same byte order as PutLe, but the string grows, so pointers into it taken earlier may no longer
// hold.
void AppendLe(std::string* out, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}

} // namespace nntest
