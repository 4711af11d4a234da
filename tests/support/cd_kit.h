// CD record kit: the record kinds the test kit and rtdump know by name, with
// the fields of their fixed parts, and the arithmetic that places those
// fields in canonical form (packed, little-endian) and in host form
// (natural alignment). Deliberately independent of the platform's structure
// catalogue and of the engine's converters, so that the kit can check them.
//
// A field list is a run of "Name:spec" separated by blanks, spec being a
// count and a width: B byte, W word, D double word ("Tab:20W"). The header
// of the record comes first and is not listed: byte header (signature byte,
// length byte), word header (signature word, length word) or long header
// (signature word, length double word; in host form the length sits at
// offset 4).
#pragma once

#include "nnotes/global.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nntest {

enum class CdForm { kCanonical, kHost };
enum class CdHeader { kByte, kWord, kLong };

// One field of a fixed part, placed.
struct CdFieldPlace {
  std::string name;
  std::size_t width = 0;  // bytes of one element: 1, 2 or 4
  std::size_t count = 1;  // elements
  std::size_t offset = 0; // from the start of the record, header included
};

// A record kind with its fields placed in one form.
struct CdLayout {
  std::vector<CdFieldPlace> fields;
  std::size_t fixedSize = 0;  // header included, padded to the alignment
};

struct CdKind {
  WORD signature;  // whole word for word headers, low byte otherwise
  const char* name;
  CdHeader header;
  const char* fields;  // see above
};

// The kind of a signature, or null when the kit does not know it.
const CdKind* FindCdKind(WORD signature);
// Places a kind's fields in a form.
CdLayout LayoutOf(const CdKind& kind, CdForm form);

// Header of a canonical record as the stored word shows it. False when
// fewer bytes than the header are available.
struct CdHeaderInfo {
  WORD signature = 0;
  DWORD length = 0;
  CdHeader kind = CdHeader::kByte;
  std::size_t size = 0;  // bytes of the header in canonical form
};
bool ReadCdHeader(const BYTE* data, std::size_t available, CdHeaderInfo* out);

// Stored items are cut before a record that would take them past this many
// bytes (the data-type word included).
constexpr std::size_t kCdPieceLimit = 49022;

// The stored values (type word first) a save makes of a canonical record
// stream (no type word): a new item starts before a record that would take
// the current one past limit unless the current one holds no record yet.
std::vector<std::string> CutStream(std::string_view stream, std::size_t limit = kCdPieceLimit);

// The stream with the pad byte after each odd record set to zero, as a save
// writes it (stored items may carry any byte there). The walk stops at the
// first record that does not fit.
std::string ZeroPads(std::string_view stream);

// Little-endian reads and writes of width bytes.
std::uint64_t GetLe(const BYTE* p, std::size_t width);
void PutLe(BYTE* p, std::uint64_t value, std::size_t width);
// Appends value as width little-endian bytes.
void AppendLe(std::string* out, std::uint64_t value, std::size_t width);

} // namespace nntest
