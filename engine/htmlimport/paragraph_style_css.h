// The paragraph style of a block element or a layer from its CSS and
// attributes: spacing above and below, line spacing, alignment, direction,
// left and right margins and the first-line indent, as a text in the
// item's paragraph-style language for the caller to parse.
#pragma once

#include <cstddef>

struct HtmlImportContext;
struct HtmlNode;

// Replaces the text (a buffer of size bytes) by the element's paragraph
// style text: "-LIST_TYPE", then Below, Above, InterLine, Justify, RTL,
// LeftMargin, first-line and right-margin keys. Lengths are in inches; a
// percentage counts 0.075 inch per percent. The alignment value is quoted
// so that it reads back unchanged. A key that does not fit is left out
// whole.
void ParagraphStyleFromCSS(HtmlImportContext* context, HtmlNode* node, char* text, std::size_t size);
