// Pass-through HTML as authors write it, with the faults that break an
// ePub page copied as it stands: a title and a style sheet of its own (in
// an HTML comment, with a font size apart from its unit), a FONT in
// capitals never closed, "&nbsp" without ";", a div left open, a heading
// and a paragraph inside an inline element, align values no element takes
// or written in capitals, a row without cells and line breaks where none
// may stand; and blank lines of no-break spaces, which stay. It comes in
// two HTML blocks with rich text between them, the table opened in the
// first and closed in the second.
#pragma once

#include "support/cd_builder.h"

#include <string>

namespace nntest {

constexpr char kFaultyStretch1[] =
    "<title>The author's title</title><style type=\"text/css\"><!-- p.note { font-size: 9 pt; color: red } "
    ".lead { font-weight: bold } --></style>"
    "<FONT face=\"Arial\" SIZE=2>Price&nbsp <b>10</b>"
    "<div align=\"middle\">Opened here<table align=\"middle\"><br><tr></tr><tr><td align=\"top\">Cell</td>"
    "<td align=\"LEFT\" VALIGN=\"TOP\">Left";
constexpr char kFaultyStretch2[] =
    "</td></tr></table><span><h3>Heading</h3><p align=\"middle\">Para</p></span><ul><br><li>item</li></ul>"
    "<p>&#160;</p><div>&#160;</div><p class=\"lead\">No&nbsp end";

// The text of the body those records render in a book, blanks collapsed
// (no-break spaces count as blanks).
constexpr char kFaultyPassThroughText[] =
    "Before the HTML Price 10 Opened here Cell Left Between the stretches Heading Para item No end After the HTML";

// Appends a paragraph definition, rich text and the two HTML blocks (begin
// and end records of 8 bytes) in the font given.
inline void FaultyPassThrough(CdBuilder& b, DWORD font) {
  const std::string spare(4, '\0');
  b.PabDef(1).PabRef(1).Text(font, "Before the HTML");
  b.Paragraph().Opaque(0xFFCC, spare).Text(font, kFaultyStretch1).Opaque(0xFFCD, spare);
  b.Paragraph().Text(font, "Between the stretches");
  b.Paragraph().Opaque(0xFFCC, spare).Text(font, kFaultyStretch2).Opaque(0xFFCD, spare);
  b.Paragraph().Text(font, "After the HTML");
}

} // namespace nntest
