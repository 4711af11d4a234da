// Bounded reads of record fields for the paragraph writers: words and
// bytes of a record node in host form, and the fields of a paragraph
// definition (offsets in paragraph_style_map.h; the extension words start
// at 72 in host form). A field past the record's length reads as 0.
#pragma once

#include "nnotes/global.h"
#include "session/record_list.h"

#include <cstring>

// The word at offset of the node's record; 0 when the record ends before it.
inline WORD RecordWord(const RecordNode* node, DWORD offset) {
  if (node == nullptr || node->Data == nullptr || node->Length < 2 || offset > node->Length - 2) return 0;
  WORD v;
  std::memcpy(&v, node->Data + offset, sizeof v);
  return v;
}

// The double word at offset; 0 when the record ends before its last byte.
inline DWORD RecordDword(const RecordNode* node, DWORD offset) {
  if (node == nullptr || node->Data == nullptr || node->Length < 4 || offset > node->Length - 4) return 0;
  DWORD v;
  std::memcpy(&v, node->Data + offset, sizeof v);
  return v;
}

inline BYTE RecordByte(const RecordNode* node, DWORD offset) {
  if (node == nullptr || node->Data == nullptr || offset >= node->Length) return 0;
  return node->Data[offset];
}

// Host length of a definition without its extension.
constexpr DWORD kPabFixedHostLength = 72;

struct PabFields {
  DWORD Length;  // of the record
  WORD Id, Alignment, LineSpacing, SpacingBefore, SpacingAfter;
  WORD LeftMargin, RightMargin, FirstLineMargin, Flags, Flags2;
  WORD LeftOffset, LeftPercent, FirstLineOffset, FirstLinePercent, RightOffset, RightPercent;

  // The record carries the margin extension.
  bool Extended() const { return Length > kPabFixedHostLength; }
};

inline PabFields ReadPabFields(const RecordNode* node) {
  PabFields d{};
  if (node == nullptr) return d;
  d.Length = node->Length;
  d.Id = RecordWord(node, 4);
  d.Alignment = RecordWord(node, 6);
  d.LineSpacing = RecordWord(node, 8);
  d.SpacingBefore = RecordWord(node, 10);
  d.SpacingAfter = RecordWord(node, 12);
  d.LeftMargin = RecordWord(node, 14);
  d.RightMargin = RecordWord(node, 16);
  d.FirstLineMargin = RecordWord(node, 18);
  d.Flags = RecordWord(node, 62);
  d.Flags2 = RecordWord(node, 68);
  d.LeftOffset = RecordWord(node, 72);
  d.LeftPercent = RecordWord(node, 74);
  d.FirstLineOffset = RecordWord(node, 76);
  d.FirstLinePercent = RecordWord(node, 78);
  d.RightOffset = RecordWord(node, 80);
  d.RightPercent = RecordWord(node, 82);
  return d;
}
