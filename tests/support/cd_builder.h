// CD record builder of the test kit: records appended by signature with
// their fields given by name in host terms (values, not bytes), produced in
// canonical form (as stored: packed, little-endian) and in host form
// (natural alignment) straight from the kit's field layouts - never through
// the engine's converters, which tests check against it.
//
//   nntest::CdBuilder b;
//   b.PabDef(1).Paragraph().PabRef(1).Text(0x0A000001, "Hello");
//   std::string value = b.ItemValue();   // type word + records
#pragma once

#include "nnotes/global.h"
#include "nnotes/nsfdata.h"
#include "support/cd_kit.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nntest {

// A field set by name; an array field takes its first element.
using CdField = std::pair<const char*, std::uint64_t>;

class CdBuilder {
 public:
  // A record of a kind the kit knows: unnamed fields are 0; tail is the
  // variable part, the same bytes in both forms. A field name the kind does
  // not have fails the test.
  CdBuilder& Add(WORD signature, std::initializer_list<CdField> fields,
                 std::string_view tail = {});
  CdBuilder& Add(WORD signature, const std::vector<CdField>& fields, std::string_view tail = {});
  // A record copied as it stands in both forms, with a header made for the
  // signature (word header for 0xFFxx; byte header when it fits, else long)
  // and the body after it. For signatures the converters do not know.
  CdBuilder& Opaque(WORD signature, std::string_view body);
  // Bytes as stored, taken as one record whatever they hold (corrupt or
  // truncated records). Its host form is the same bytes.
  CdBuilder& Raw(std::string_view canonical);

  // -- the usual records ----------------------------------------------------------
  CdBuilder& Paragraph();
  CdBuilder& PabDef(WORD id, std::initializer_list<CdField> fields = {},
                    std::string_view extension = {});
  CdBuilder& PabRef(WORD id);
  CdBuilder& Text(DWORD fontId, std::string_view text);
  CdBuilder& TableBegin(WORD signature = 0x00A3);
  CdBuilder& TableCell(BYTE row, BYTE column, WORD signature = 0x00A4);
  CdBuilder& TableEnd(WORD signature = 0x00A5);
  CdBuilder& PreTableBegin(std::string_view body);
  CdBuilder& HotspotBegin(WORD type, DWORD flags, std::string_view data,
                          WORD signature = 0xFFA9);
  CdBuilder& HotspotEnd(WORD signature = 0x00AA);
  CdBuilder& Graphic(WORD width, WORD height);
  CdBuilder& ImageHeader(WORD type, WORD width, WORD height, DWORD dataSize, DWORD segments);
  CdBuilder& ImageSegment(std::string_view data);
  // The size record that follows the image header of a PNG image.
  CdBuilder& ImageSize(DWORD dataSize, DWORD segments);
  // An image header and the bytes in segments of at most segmentSize.
  CdBuilder& Image(WORD type, WORD width, WORD height, std::string_view bytes,
                   std::size_t segmentSize = 10240);
  // A document link: the replica ID (2 dwords) and the view and note UNIDs
  // (4 dwords each) as ten dwords.
  CdBuilder& Link(const DWORD (&noteLink)[10], WORD signature = 0xFF92);
  CdBuilder& StyleName(DWORD flags, WORD pabId, std::string_view name,
                       std::string_view tail = {});
  CdBuilder& Begin(WORD signature);
  CdBuilder& End(WORD signature);

  std::size_t size() const { return records_.size(); }
  WORD Signature(std::size_t i) const { return records_[i].signature; }
  // One record, without its pad byte.
  std::string Record(std::size_t i, CdForm form = CdForm::kCanonical) const;
  // The records joined, each odd one followed by a zero byte.
  std::string Stream(CdForm form = CdForm::kCanonical) const;
  // The stored value of one item: the rich-text type word, then Stream().
  std::string ItemValue() const;
  // The stored values (type word first) of the items a save writes (see
  // CutStream).
  std::vector<std::string> Pieces(std::size_t limit = kCdPieceLimit) const;

 private:
  struct Rec {
    WORD signature = 0;
    const CdKind* kind = nullptr;  // null: opaque or raw
    std::vector<std::uint64_t> values;  // per field element, flat
    std::string tail;
    std::string raw;  // whole canonical record of Opaque and Raw
  };
  std::string Build(const Rec& r, CdForm form) const;

  std::vector<Rec> records_;
};

// A little-endian byte string, for tails and raw records.
class LeBytes {
 public:
  LeBytes& B(std::uint64_t v) { AppendLe(&s_, v, 1); return *this; }
  LeBytes& W(std::uint64_t v) { AppendLe(&s_, v, 2); return *this; }
  LeBytes& D(std::uint64_t v) { AppendLe(&s_, v, 4); return *this; }
  LeBytes& Str(std::string_view t) { s_.append(t); return *this; }
  LeBytes& Zeros(std::size_t n) { s_.append(n, '\0'); return *this; }
  const std::string& str() const { return s_; }
  operator std::string_view() const { return s_; }

 private:
  std::string s_;
};

// The body (after the header) of a text field record 0xFF8A, as stored,
// naming the field: the platform's compound text puts the note's value of
// that field in its place.
inline std::string TextFieldBody(const std::string& name, DWORD font) {
  LeBytes b;
  b.W(0).W(TYPE_TEXT).W(0).Zeros(8).D(font).W(0).W(0).W(0).W(0).W(static_cast<WORD>(name.size())).W(0).W(0);
  b.Str(name);
  return b.str();
}

// The body of an HTML attributes record (0xFF7A, 0xFF7B) holding the six
// texts id, class, style, title, other, name.
inline std::string IdNameBody(const std::vector<std::string>& texts) {
  LeBytes b;
  for (const std::string& t : texts) b.W(t.size());
  b.Zeros(10);
  for (const std::string& t : texts) b.Str(t);
  return b.str();
}

} // namespace nntest
