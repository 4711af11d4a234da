// Horizontal rules and named anchors of the record-list renderer. Each
// starts on its record and leaves the next record current.
#pragma once

#include "nnotes/global.h"

struct ConversionContext;

// A horizontal rule record as an hr element: alignment of its paragraph,
// legacy width and size attributes, no-shade, and a style with its colour
// (or gradient), width and height. A record shorter than its fixed part
// gives a bare element and a log line. Returns 0.
STATUS WriteHorizontalRule(ConversionContext* context);

// A named anchor record as an empty div whose id is the stored name,
// escaped, so that in-note links "#name" land on it. A record too short
// for its name, or a name length past the record, writes what the record
// holds and a log line; a record without a name writes nothing. 0, or 263
// when the escaped name did not fit the output.
STATUS WriteNamedAnchor(ConversionContext* context);
