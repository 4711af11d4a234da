// The one bounded reader of record fields in host form (the records of a
// record list, in the machine's own byte order). Every read checks the
// offset against the record's length and gives 0 for a field the record is
// too short to hold, so a short or damaged record simply does not match.
// Field offsets are named in records/signatures.h.
#pragma once

#include "nnotes/global.h"
#include "records/record_list.h"
#include "records/signatures.h"

#include <cstring>
#include <initializer_list>

namespace recfield {

inline WORD Word(const BYTE* data, DWORD length, DWORD offset) {
  if (data == nullptr || length < 2 || offset > length - 2) return 0;
  WORD v;
  std::memcpy(&v, data + offset, sizeof v);
  return v;
}

inline DWORD Dword(const BYTE* data, DWORD length, DWORD offset) {
  if (data == nullptr || length < 4 || offset > length - 4) return 0;
  DWORD v;
  std::memcpy(&v, data + offset, sizeof v);
  return v;
}

inline BYTE Byte(const BYTE* data, DWORD length, DWORD offset) {
  if (data == nullptr || offset >= length) return 0;
  return data[offset];
}

inline WORD Word(const RecordNode* node, DWORD offset) {
  return node == nullptr ? 0 : Word(node->Data, node->Length, offset);
}
inline DWORD Dword(const RecordNode* node, DWORD offset) {
  return node == nullptr ? 0 : Dword(node->Data, node->Length, offset);
}
inline BYTE Byte(const RecordNode* node, DWORD offset) {
  return node == nullptr ? 0 : Byte(node->Data, node->Length, offset);
}

// The signature a BEGIN or END record encloses.
inline WORD Wrapped(const BYTE* data, DWORD length) {
  return Word(data, length, cdoff::kBeginWrapped);
}
inline WORD Wrapped(const RecordNode* node) { return Word(node, cdoff::kBeginWrapped); }

}  // namespace recfield

// A BEGIN, or an END, record enclosing the construct of signature wrapped,
// of one of the signatures given, or of a signature the predicate accepts.
// A record too short to name what it encloses encloses nothing.
namespace recfield {
// A record of signature kind (BEGIN or END) long enough to name what it encloses.
inline bool IsGroupRecord(const RecordNode* node, WORD kind) {
  return node != nullptr && node->Signature == kind && node->Length >= cdoff::kBeginWrapped + 2;
}
}  // namespace recfield
inline bool IsBeginOf(const RecordNode* node, WORD wrapped) {
  return recfield::IsGroupRecord(node, cdsig::kBegin) && recfield::Wrapped(node) == wrapped;
}
inline bool IsEndOf(const RecordNode* node, WORD wrapped) {
  return recfield::IsGroupRecord(node, cdsig::kEnd) && recfield::Wrapped(node) == wrapped;
}
inline bool IsBeginOf(const RecordNode* node, bool (*accepts)(WORD)) {
  return recfield::IsGroupRecord(node, cdsig::kBegin) && accepts(recfield::Wrapped(node));
}
inline bool IsEndOf(const RecordNode* node, bool (*accepts)(WORD)) {
  return recfield::IsGroupRecord(node, cdsig::kEnd) && accepts(recfield::Wrapped(node));
}
inline bool IsBeginOf(const RecordNode* node, std::initializer_list<WORD> wrapped) {
  if (!recfield::IsGroupRecord(node, cdsig::kBegin)) return false;
  const WORD w = recfield::Wrapped(node);
  for (WORD s : wrapped)
    if (w == s) return true;
  return false;
}
