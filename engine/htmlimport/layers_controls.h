// Two converters of the HTML import: a positioned block element becomes a
// layer (its CSS position, size, background colour, class and id handed to
// the layer composer as option text), and an input or textarea element an
// embedded edit control inside a hotspot.
#pragma once

#include "nnotes/global.h"

#include <cstddef>

struct HtmlImportContext;
struct HtmlNode;
struct ImportPass;

// The layer option text of the element into buffer (size bytes): its CSS
// position, left, top, right, bottom, width, height and background-color
// ("name='value' "), then LayerHTMLClass= and LayerHTMLID= from its class
// and id. Values are quoted so that they read back unchanged; a pair that
// does not fit is left out whole.
void BuildLayerOptions(HtmlImportContext* context, HtmlNode* node, char* buffer, std::size_t size);

// The layer of the element: its z-index (signed), the options of
// BuildLayerOptions, its first paragraph in the paragraph style from its
// CSS (the parse status goes to the context's status word). The layer
// composer's status; 263 when the walk's style block cannot be had.
STATUS ConvertLayer(ImportPass* pass, HtmlImportContext* context, HtmlNode* node);

// The edit control of an input or textarea element: a hotspot holding its
// value as text, its CSS size and colours, the password flag. A textarea's
// text children are then marked to be skipped (the control holds them). 0
// and nothing written for other elements; else the closing records'
// status.
STATUS ConvertFormControl(ImportPass* pass, HtmlImportContext* context, HtmlNode* node);
