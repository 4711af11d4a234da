// The fields of a paragraph definition for the paragraph writers (offsets
// of CDPABDEFEXT, the one description of its host layout). A field past the
// record's length reads as 0.
#pragma once

#include "nnotes/global.h"
#include "session/paragraph_definition.h"
#include "records/record_fields.h"
#include "session/conversion_context.h"

#include <cstddef>
#include <cstring>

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
  // The fields lie in the first kPabDefinitionMarginLength bytes. A shorter
  // record is read from a zero-filled copy of its whole words, so that a
  // field it does not wholly hold reads 0; a longer one in place.
  const BYTE* data = node->Data;
  BYTE copy[kPabDefinitionMarginLength];
  static_assert(offsetof(CDPABDEFEXT, RightMarginPercent) + sizeof(WORD) == sizeof copy);
  if (data == nullptr || node->Length < sizeof copy) {
    std::memset(copy, 0, sizeof copy);
    if (data != nullptr) std::memcpy(copy, data, node->Length & ~DWORD{1});
    data = copy;
  }
  auto at = [data](DWORD offset) {
    WORD v;
    std::memcpy(&v, data + offset, sizeof v);
    return v;
  };
  d.Id = at(offsetof(CDPABDEFEXT, PABID));
  d.Alignment = at(offsetof(CDPABDEFEXT, JustifyMode));
  d.LineSpacing = at(offsetof(CDPABDEFEXT, LineSpacing));
  d.SpacingBefore = at(offsetof(CDPABDEFEXT, ParagraphSpacingBefore));
  d.SpacingAfter = at(offsetof(CDPABDEFEXT, ParagraphSpacingAfter));
  d.LeftMargin = at(offsetof(CDPABDEFEXT, LeftMargin));
  d.RightMargin = at(offsetof(CDPABDEFEXT, RightMargin));
  d.FirstLineMargin = at(offsetof(CDPABDEFEXT, FirstLineLeftMargin));
  d.Flags = at(offsetof(CDPABDEFEXT, Flags));
  d.Flags2 = at(offsetof(CDPABDEFEXT, Flags2));
  d.LeftOffset = at(offsetof(CDPABDEFEXT, LeftMarginOffset));
  d.LeftPercent = at(offsetof(CDPABDEFEXT, LeftMarginPercent));
  d.FirstLineOffset = at(offsetof(CDPABDEFEXT, FirstLineLeftMarginOffset));
  d.FirstLinePercent = at(offsetof(CDPABDEFEXT, FirstLineLeftMarginPercent));
  d.RightOffset = at(offsetof(CDPABDEFEXT, RightMarginOffset));
  d.RightPercent = at(offsetof(CDPABDEFEXT, RightMarginPercent));
  return d;
}

// The definition at the paragraph writer's current index (index 0, the
// first definition of the map, also stands for "not found": callers that
// care test Writer.Pab.CurrentDefinition first), or null.
inline const RecordNode* CurrentDefinition(const ConversionContext* c) {
  const PabStyleMap& map = c->Writer.Pab;
  WORD i = map.CurrentDefinition;
  return i < map.DefinitionCount && map.Definitions != nullptr ? map.Definitions[i] : nullptr;
}
