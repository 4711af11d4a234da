// Bounded reads of host-form record fields for the walker and the steps.
// Every read checks the offset against the record's length and gives 0 for
// a field the record is too short to hold, so a short or damaged record
// simply does not match.
//
// Host-form offsets used (natural alignment):
//   CDBEGIN, CDEND (byte header)   4  WORD  signature of the wrapped construct
//   hotspot begin (word header)    4  WORD  Type;  8 DWORD Flags
//   CDTABLECELL (byte header)      2  BYTE  row;   3 BYTE  column (0-based)
//   CDTEXT (word header)           4  DWORD FONTID; text from 8
//   CDPABREFERENCE (byte header)   2  WORD  PABID
//   CDPABDEFINITION (word header)  4  WORD  PABID; 62 WORD Flags
//   0xFF68 hide region             6  WORD  flags (1 hide from here, 2 show again)
//   CDIDNAME, 0xFF7B               4..14 six WORD lengths (identifier, class,
//                                  style, title, other, name); texts from 26
#pragma once

#include "nnotes/global.h"
#include "records/record_list.h"

#include <cstddef>

namespace recfield {

inline WORD Word(const BYTE* data, DWORD length, DWORD offset) {
  if (data == nullptr || length < 2 || offset > length - 2) return 0;
  return static_cast<WORD>(data[offset] | data[offset + 1] << 8);
}

inline DWORD Dword(const BYTE* data, DWORD length, DWORD offset) {
  if (data == nullptr || length < 4 || offset > length - 4) return 0;
  DWORD v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | data[offset + i];
  return v;
}

inline BYTE Byte(const BYTE* data, DWORD length, DWORD offset) {
  if (data == nullptr || offset >= length) return 0;
  return data[offset];
}

inline WORD Word(const RecordNode* node, DWORD offset) {
  return node == nullptr ? 0 : Word(node->Data, node->Length, offset);
}

// The wrapped signature of a CDBEGIN or CDEND.
inline WORD Wrapped(const BYTE* data, DWORD length) { return Word(data, length, 4); }
inline WORD Wrapped(const RecordNode* node) { return Word(node, 4); }

constexpr DWORD kTextHeader = 8;          // CDTEXT header and FONTID
constexpr DWORD kPabFlagsOffset = 62;     // Flags of CDPABDEFINITION
constexpr DWORD kIdNameTexts = 26;        // first text of CDIDNAME

} // namespace recfield
