// The fields of a paragraph definition for the paragraph writers (offsets
// of CDPABDEFEXT, the one description of its host layout). A field past the
// record's length reads as 0.
#pragma once

#include "nnotes/global.h"
#include "session/paragraph_definition.h"
#include "records/record_fields.h"
#include "session/conversion_context.h"

#include <cstddef>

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
  d.Id = recfield::Word(node, offsetof(CDPABDEFEXT, PABID));
  d.Alignment = recfield::Word(node, offsetof(CDPABDEFEXT, JustifyMode));
  d.LineSpacing = recfield::Word(node, offsetof(CDPABDEFEXT, LineSpacing));
  d.SpacingBefore = recfield::Word(node, offsetof(CDPABDEFEXT, ParagraphSpacingBefore));
  d.SpacingAfter = recfield::Word(node, offsetof(CDPABDEFEXT, ParagraphSpacingAfter));
  d.LeftMargin = recfield::Word(node, offsetof(CDPABDEFEXT, LeftMargin));
  d.RightMargin = recfield::Word(node, offsetof(CDPABDEFEXT, RightMargin));
  d.FirstLineMargin = recfield::Word(node, offsetof(CDPABDEFEXT, FirstLineLeftMargin));
  d.Flags = recfield::Word(node, offsetof(CDPABDEFEXT, Flags));
  d.Flags2 = recfield::Word(node, offsetof(CDPABDEFEXT, Flags2));
  d.LeftOffset = recfield::Word(node, offsetof(CDPABDEFEXT, LeftMarginOffset));
  d.LeftPercent = recfield::Word(node, offsetof(CDPABDEFEXT, LeftMarginPercent));
  d.FirstLineOffset = recfield::Word(node, offsetof(CDPABDEFEXT, FirstLineLeftMarginOffset));
  d.FirstLinePercent = recfield::Word(node, offsetof(CDPABDEFEXT, FirstLineLeftMarginPercent));
  d.RightOffset = recfield::Word(node, offsetof(CDPABDEFEXT, RightMarginOffset));
  d.RightPercent = recfield::Word(node, offsetof(CDPABDEFEXT, RightMarginPercent));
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
