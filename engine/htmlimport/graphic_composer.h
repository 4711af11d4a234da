// A picture the rich text refers to rather than holds: one on the web (a
// URL) or a file attached to the note, with its alternate text, caption,
// wrap or alignment, HTML attributes and border from an option string.
#pragma once

#include "nnotes/cdrecords.h"
#include "nnotes/global.h"

struct FaceNameList;
struct RecordWriterState;

// Source kinds: a URL; anything else is an attached file.
constexpr WORD kGraphicSourceUrl = 2;

// Writes the graphic of link (a URL for kind kGraphicSourceUrl, else the
// attachment's stored name) with the options (may be null). currentText is
// the item's current text header (face 1 at 10 points when null); faces
// (may be null) names the faces of CaptionFont=. 1028 (logged, nothing
// written) for a null link or one too long for its record; else the status
// of the closing END record.
STATUS ComposeGraphic(WORD kind, const char* link, const char* options, RecordWriterState* writer,
                      const CDTEXT* currentText, const FaceNameList* faces);
