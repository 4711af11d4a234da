// The opening records of a collapsible section written from a property
// string: the title paragraph, the section hotspot, the title bar with its
// colour and style, and the first paragraph inside the section. Whoever
// ends the section writes its closing records.
#pragma once

#include "nnotes/cdrecords.h"
#include "nnotes/global.h"

struct ImportPass;

// Writes, through the pass's writer: a paragraph with a new definition
// (the base one, justified left and shifted 0.25in to the left) and an
// empty text run; BEGIN 0xFFAD and the section hotspot; BEGIN 0xFFAC, the
// title bar (the pass's text operand as title) and its colour record, the
// style record for styles below 5, END 0xFFAC; an empty text run, a
// paragraph and its reference, and one more empty run when the pass stands
// on a record other than text.
//
// The bar's flags and border come from the session's current options
// (BorderStyle=, the Expand*= keys, Expanded=, BorderInvisible=,
// PreviewOnly=, EditorsOnly=, TitleHiddenExpanded=, BorderColor=); without
// options the bar is a plain one (flags 0x14000000). titleFont (may be
// null) becomes the item's default text font and the bar's font;
// titleColour (0x00BBGGRR) colours the bar when BorderColor= gives none.
// The item's default text font is reset to face 1, 10 points afterwards.
// 0, or the status of the first write that fails (every record is still
// written); 1028 without a pass, writer or item.
STATUS BeginSectionFromProperties(ImportPass* pass, const FONTID* titleFont, DWORD titleColour);
