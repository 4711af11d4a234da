// Data-flag records: after the header, a count of flag words, the kind of
// element they describe, a reserved double word, then the flag words (one
// double word each). Table cells and section bars both carry them.
#pragma once

#include "nnotes/global.h"
#include "records/record_fields.h"
#include "records/record_header.h"
#include "records/record_list.h"

#include <cstring>

namespace dataflags {

// Offsets after the record's header.
constexpr DWORD kCount = 0;
constexpr DWORD kKind = 2;
constexpr DWORD kFlags = 8;

// The number of flag words a data-flag record holds for an element of the
// given kind, with the offset of the first in *flagsAt; 0 for a record of
// another kind or one too short for its header. A count that passes the
// record's end is damage: log line, 0.
inline WORD FlagWords(const RecordNode* n, WORD kind, DWORD* flagsAt) {
  if (n == nullptr || n->Data == nullptr || n->Length < 2) return 0;
  WORD first;
  std::memcpy(&first, n->Data, sizeof first);
  const DWORD h = RecordHeaderSize(first);
  if (recfield::Word(n->Data, n->Length, h + kKind) != kind) return 0;
  const WORD count = recfield::Word(n->Data, n->Length, h + kCount);
  const DWORD at = h + kFlags;
  if (n->Length < at || DWORD{count} > (n->Length - at) / 4) {
    NN_CORRUPT_RECORD(n->Signature, 0, "data-flag count passes the record's end");
    return 0;
  }
  *flagsAt = at;
  return count;
}

}  // namespace dataflags
