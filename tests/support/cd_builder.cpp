// CD record builder of the test kit (see cd_builder.h).
#include "support/cd_builder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace nntest {
namespace {

// Index of a named field's first element in the flat value list, or -1.
long ValueIndex(const CdLayout& layout, const char* name) {
  // Counts elements, not fields: after a single field and an array of 4, the next field's index is
  // 5.
  long at = 0;
  for (const CdFieldPlace& f : layout.fields) {
    if (f.name == name) return at;
    at += static_cast<long>(f.count);
  }
  return -1;
}

// The number of slots a record's flat value list needs, with one for each element of an array
// field.
std::size_t ValueCount(const CdLayout& layout) {
  std::size_t n = 0;
  for (const CdFieldPlace& f : layout.fields) n += f.count;
  return n;
}

// The length passed in covers the whole record, header included. One too large for its header
// fails the test but does not stop it, and a header with the cut-off length is still returned.
std::string MakeHeader(WORD signature, CdHeader kind, std::size_t length, CdForm form) {
  std::string h;
  switch (kind) {
  case CdHeader::kByte:
    if (length > 0xFF) ADD_FAILURE() << "byte-header record too long: " << length;
    // One word holds both: signature 0x81 with length 4 gives 0x0481, stored as the bytes 81 04.
    AppendLe(&h, (signature & 0xFF) | ((length & 0xFF) << 8), 2);
    break;
  case CdHeader::kWord:
    if (length > 0xFFFF) ADD_FAILURE() << "word-header record too long: " << length;
    AppendLe(&h, signature, 2);
    AppendLe(&h, length, 2);
    break;
  case CdHeader::kLong:
    AppendLe(&h, signature, 2);
    // Two filler bytes bring the 4-byte length to offset 4, its natural alignment, so this header
    // takes 8 bytes in host form and 6 in canonical form.
    if (form == CdForm::kHost) AppendLe(&h, 0, 2);
    AppendLe(&h, length, 4);
    break;
  }
  return h;
}

} // namespace

CdBuilder& CdBuilder::Add(WORD signature, std::initializer_list<CdField> fields,
                          std::string_view tail) {
  return Add(signature, std::vector<CdField>(fields), tail);
}

// Values are kept as numbers in field order, not as bytes, so Build can later write the same
// record in either form. The canonical layout serves here just for names and element counts. An
// unknown signature fails the test and appends nothing, so a caller that goes on to change the
// last record can't assume it is the one it asked for.
CdBuilder& CdBuilder::Add(WORD signature, const std::vector<CdField>& fields, std::string_view tail) {
  const CdKind* kind = FindCdKind(signature);
  if (!kind) {
    ADD_FAILURE() << "the kit has no layout for signature 0x" << std::hex << signature;
    return *this;
  }
  CdLayout layout = LayoutOf(*kind, CdForm::kCanonical);
  Rec r;
  r.signature = signature;
  r.kind = kind;
  r.values.assign(ValueCount(layout), 0);
  for (const CdField& f : fields) {
    long at = ValueIndex(layout, f.first);
    if (at < 0) {
      ADD_FAILURE() << kind->name << " has no field " << f.first;
      continue;
    }
    r.values[static_cast<std::size_t>(at)] = f.second;
  }
  r.tail = std::string(tail);
  records_.push_back(std::move(r));
  return *this;
}

CdBuilder& CdBuilder::Opaque(WORD signature, std::string_view body) {
  CdHeader kind = CdHeader::kWord;
  std::size_t length = body.size() + 4;
  if (signature < 0xFF00) {
    // The length byte must hold body plus header: a body of 253 bytes gives 255 and fits, while
    // 254 takes the long header and a length of 260.
    kind = body.size() + 2 <= 0xFF ? CdHeader::kByte : CdHeader::kLong;
    length = body.size() + (kind == CdHeader::kByte ? 2 : 6);
  }
  Rec r;
  r.signature = signature;
  r.raw = MakeHeader(signature, kind, length, CdForm::kCanonical) + std::string(body);
  records_.push_back(std::move(r));
  return *this;
}

CdBuilder& CdBuilder::Raw(std::string_view canonical) {
  Rec r;
  CdHeaderInfo h;
  // When no header can be read, the signature stays 0 and the bytes are still kept as a record.
  if (ReadCdHeader(reinterpret_cast<const BYTE*>(canonical.data()), canonical.size(), &h))
    r.signature = h.signature;
  r.raw = std::string(canonical);
  records_.push_back(std::move(r));
  return *this;
}

std::string CdBuilder::Build(const Rec& r, CdForm form) const {
  if (!r.kind) return r.raw;
  CdLayout layout = LayoutOf(*r.kind, form);
  // fixedSize includes the header, so just the tail is added to it.
  std::size_t length = layout.fixedSize + r.tail.size();
  std::string out = MakeHeader(r.signature, r.kind->header, length, form);
  // The zero fill also covers any gaps that alignment leaves between fields in host form.
  out.resize(layout.fixedSize, '\0');
  std::size_t v = 0;
  for (const CdFieldPlace& f : layout.fields) {
    // v runs on across fields, matching the flat order ValueIndex counts in; this relies on both
    // forms listing the same fields in the same order.
    for (std::size_t k = 0; k < f.count; ++k, ++v)
      PutLe(reinterpret_cast<BYTE*>(out.data()) + f.offset + k * f.width, r.values[v], f.width);
  }
  out += r.tail;
  return out;
}

std::string CdBuilder::Record(std::size_t i, CdForm form) const {
  return Build(records_.at(i), form);
}

std::string CdBuilder::Stream(CdForm form) const {
  std::string out;
  for (const Rec& r : records_) {
    out += Build(r, form);
    // Each record starts at an even offset, so the total is odd just when this record is. The pad
    // byte is not counted in the record's own length.
    if (out.size() % 2) out.push_back('\0');
  }
  return out;
}

// The explicit length 2 is needed because the literal holds a zero byte, at which a plain C string
// would end.
std::string CdBuilder::ItemValue() const { return std::string("\x01\x00", 2) + Stream(); }

// The stream goes in without the type word, since CutStream puts one in front of each piece.
std::vector<std::string> CdBuilder::Pieces(std::size_t limit) const {
  return CutStream(Stream(), limit);
}

// -- the usual records --------------------------------------------------------------

CdBuilder& CdBuilder::Paragraph() { return Add(0x0081, {}); }

CdBuilder& CdBuilder::PabDef(WORD id, std::initializer_list<CdField> fields,
                             std::string_view extension) {
  Add(0xFF82, fields, extension);
  // Add may have appended nothing, so the signature is checked before the ID is written. The ID
  // goes to the first flat value and replaces anything fields set there.
  if (!records_.empty() && records_.back().signature == 0xFF82) records_.back().values[0] = id;
  return *this;
}

CdBuilder& CdBuilder::PabRef(WORD id) { return Add(0x0083, {{"PABID", id}}); }

CdBuilder& CdBuilder::Text(DWORD fontId, std::string_view text) {
  return Add(0xFF85, {{"Font", fontId}}, text);
}

CdBuilder& CdBuilder::TableBegin(WORD signature) { return Add(signature, {}); }

CdBuilder& CdBuilder::TableCell(BYTE row, BYTE column, WORD signature) {
  return Add(signature, {{"Row", row}, {"Column", column}});
}

CdBuilder& CdBuilder::TableEnd(WORD signature) { return Add(signature, {}); }

// A signature from 0xFF00 up gets the word header from Opaque, so body must hold what follows
// those 4 bytes.
CdBuilder& CdBuilder::PreTableBegin(std::string_view body) { return Opaque(0xFFFB, body); }

CdBuilder& CdBuilder::HotspotBegin(WORD type, DWORD flags, std::string_view data,
                                   WORD signature) {
  return Add(signature, {{"Type", type}, {"Flags", flags}, {"DataLength", data.size()}}, data);
}

CdBuilder& CdBuilder::HotspotEnd(WORD signature) { return Add(signature, {}); }

CdBuilder& CdBuilder::Graphic(WORD width, WORD height) {
  return Add(0x0099, {{"DestWidth", width}, {"DestHeight", height}, {"Version", 1}});
}

CdBuilder& CdBuilder::ImageHeader(WORD type, WORD width, WORD height, DWORD dataSize,
                                  DWORD segments) {
  return Add(0x007D, {{"ImageType", type},
                      {"Width", width},
                      {"Height", height},
                      {"ImageDataSize", dataSize},
                      {"SegCount", segments}});
}

CdBuilder& CdBuilder::ImageSegment(std::string_view data) {
  // DataSize keeps the true length and SegSize the even one: 5 bytes of data give 5 and 6, with
  // one zero byte added.
  std::size_t padded = data.size() + (data.size() & 1);
  std::string tail(data);
  tail.resize(padded, '\0');
  return Add(0x007C, {{"DataSize", data.size()}, {"SegSize", padded}}, tail);
}

CdBuilder& CdBuilder::ImageSize(DWORD dataSize, DWORD segments) {
  return Add(0x0052, {{"Version", 4}, {"ImageDataSize", dataSize}, {"SegCount", segments}});
}

CdBuilder& CdBuilder::Image(WORD type, WORD width, WORD height, std::string_view bytes,
                            std::size_t segmentSize) {
  // Rounds up, so that the header announces as many segments as the loop adds: 25000 bytes at
  // 10240 make 3, the last of 4520. Empty bytes give a header with 0 segments; segmentSize must
  // not be 0.
  std::size_t count = (bytes.size() + segmentSize - 1) / segmentSize;
  ImageHeader(type, width, height, static_cast<DWORD>(bytes.size()), static_cast<DWORD>(count));
  for (std::size_t at = 0; at < bytes.size(); at += segmentSize)
    ImageSegment(bytes.substr(at, segmentSize));
  return *this;
}

CdBuilder& CdBuilder::Link(const DWORD (&noteLink)[10], WORD signature) {
  // Fields set by name reach just the first element of an array, so the ten dwords are written
  // straight into the flat values afterwards.
  Add(signature, {});
  if (!records_.empty() && records_.back().kind)
    for (int i = 0; i < 10; ++i) records_.back().values[static_cast<std::size_t>(i)] = noteLink[i];
  return *this;
}

// A name longer than 36 bytes is cut, and one of exactly 36 has no zero after it; a shorter name
// is followed by the zeros Add filled in.
CdBuilder& CdBuilder::StyleName(DWORD flags, WORD pabId, std::string_view name,
                                std::string_view tail) {
  Add(0x00A6, {{"Flags", flags}, {"PABID", pabId}}, tail);
  if (records_.empty() || !records_.back().kind) return *this;
  // Name:36B sits after Flags and PABID in the flat value list.
  for (std::size_t i = 0; i < name.size() && i < 36; ++i)
    records_.back().values[2 + i] = static_cast<BYTE>(name[i]);
  return *this;
}

// The signature given is stored as a field, while the record's own is 0x00DD. End does the same
// with 0x00DE, so a pair should be given the same value.
CdBuilder& CdBuilder::Begin(WORD signature) {
  return Add(0x00DD, {{"Version", 0}, {"Signature", signature}});
}

CdBuilder& CdBuilder::End(WORD signature) {
  return Add(0x00DE, {{"Version", 0}, {"Signature", signature}});
}

} // namespace nntest
