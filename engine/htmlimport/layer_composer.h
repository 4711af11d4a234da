// A layer: a positioned region of rich text (the counterpart of an
// absolutely or relatively positioned HTML block), with its position, box
// size, background, HTML attributes and the first paragraph of its content.
#pragma once

#include "nnotes/cdrecords.h"
#include "nnotes/global.h"

#include <string>

struct CDPABDEFEXT;
struct FaceNameList;
struct ImportPass;
struct LengthValue;

// A length value as layer records hold it: flags at 0, the number at 8,
// the unit at 16.
void PutLayerLength(BYTE* at, const LengthValue& value);
// The repeat code of a BackgroundRepeat= value: "once" 1, "tile" 4, "vert..."
// 2, "horiz..." 3, "cent..." 6, "size..." 5 (case-insensitive), else 4.
BYTE BackgroundRepeatCode(const std::string& value);

// What the caller adds to the layer's first paragraph: a compiled
// hide-when formula (null for none), and the paragraph attributes of its
// operation applied to the definition (null: none, as for the HTML import).
struct LayerParagraph {
  const BYTE* HideFormula = nullptr;
  WORD HideFormulaLength = 0;
  void (*ApplyAttributes)(CDPABDEFEXT* definition, void* context) = nullptr;
  void* ApplyContext = nullptr;
  // Out: the paragraph-style id that carries the hide-when formula, else 0.
  WORD HideWhenId = 0;
};

// Writes a layer of the z-index (signed; CSS allows negatives). layout (may be
// null): "top;left;width;height;..." (empty pieces skipped, the first four
// read). options (may be null): the layer keys. currentText is the item's
// current text header, which TextFont= (or the permanent pen) changes;
// faces (may be null) names the faces of font texts; paragraph may be null.
// The status of a failed paragraph reference, else of the closing END.
STATUS ComposeLayer(LONG zIndex, ImportPass* pass, const char* options, const char* layout, CDTEXT* currentText,
                    const FaceNameList* faces, LayerParagraph* paragraph);
