// Positioned content of rich text: layers (a BEGIN/END group of a CDLAYER
// record whose box records give size, position, stacking order and
// background) and layout regions (CDLAYOUT up to its end record, holding
// absolutely placed elements). Both become positioned div elements.
#pragma once

#include "nnotes/global.h"

struct ConversionContext;

// A layer: the current record is its BEGIN (or its CDLAYER record). Writes
// "<div" with the attributes record's attributes and a style of its box
// records, renders its content through a nested call of the record-list
// renderer (stop signature: the layer) and "</div>". Afterwards the
// current record is the record after the layer's end. 0 for an empty layer
// or a record that starts no layer, else the nested rendering's status.
STATUS ProcessXMLLayer(ConversionContext* context, WORD stopSignature, WORD nestingLevel);

// A layout region: the current record is its CDLAYOUT. A relatively
// positioned div of the region's size, and in it one absolutely positioned
// div per field element with the element's font, colours, alignment and
// border, holding the first text run that follows the element. Afterwards
// the current record is the one after the region's end record (none when
// the range ends first). 0, or the status of the last text written.
STATUS ProcessXMLLayout(ConversionContext* context, WORD nestingLevel);
