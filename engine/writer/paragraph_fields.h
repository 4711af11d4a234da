// Bounded reads of record fields for the paragraph writers: words and
// bytes of a record node in host form, and the fields of a paragraph
// definition (offsets of CDPABDEFEXT, the one description of its host
// layout). A field past the record's length reads as 0.
#pragma once

#include "nnotes/global.h"
#include "session/paragraph_definition.h"
#include "records/record_list.h"

#include <cstddef>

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

struct PabFields {
  DWORD Length;  // of the record
  WORD Id, Alignment, LineSpacing, SpacingBefore, SpacingAfter;
  WORD LeftMargin, RightMargin, FirstLineMargin, Flags, Flags2;
  WORD LeftOffset, LeftPercent, FirstLineOffset, FirstLinePercent, RightOffset, RightPercent;

  // The record carries the margin extension.
  bool Extended() const { return Length > kPabDefinitionBaseLength; }
};

inline PabFields ReadPabFields(const RecordNode* node) {
  PabFields d{};
  if (node == nullptr) return d;
  d.Length = node->Length;
  d.Id = RecordWord(node, offsetof(CDPABDEFEXT, PABID));
  d.Alignment = RecordWord(node, offsetof(CDPABDEFEXT, JustifyMode));
  d.LineSpacing = RecordWord(node, offsetof(CDPABDEFEXT, LineSpacing));
  d.SpacingBefore = RecordWord(node, offsetof(CDPABDEFEXT, ParagraphSpacingBefore));
  d.SpacingAfter = RecordWord(node, offsetof(CDPABDEFEXT, ParagraphSpacingAfter));
  d.LeftMargin = RecordWord(node, offsetof(CDPABDEFEXT, LeftMargin));
  d.RightMargin = RecordWord(node, offsetof(CDPABDEFEXT, RightMargin));
  d.FirstLineMargin = RecordWord(node, offsetof(CDPABDEFEXT, FirstLineLeftMargin));
  d.Flags = RecordWord(node, offsetof(CDPABDEFEXT, Flags));
  d.Flags2 = RecordWord(node, offsetof(CDPABDEFEXT, Flags2));
  d.LeftOffset = RecordWord(node, offsetof(CDPABDEFEXT, LeftMarginOffset));
  d.LeftPercent = RecordWord(node, offsetof(CDPABDEFEXT, LeftMarginPercent));
  d.FirstLineOffset = RecordWord(node, offsetof(CDPABDEFEXT, FirstLineLeftMarginOffset));
  d.FirstLinePercent = RecordWord(node, offsetof(CDPABDEFEXT, FirstLineLeftMarginPercent));
  d.RightOffset = RecordWord(node, offsetof(CDPABDEFEXT, RightMarginOffset));
  d.RightPercent = RecordWord(node, offsetof(CDPABDEFEXT, RightMarginPercent));
  return d;
}
