// Border property texts from HTML and CSS: the border, shadow, padding and
// (for images) outer spacing of one element, read by the border-info
// composer; and the first cell-border colour and style of a table's rows
// and cells, read by the table composer. Values taken from CSS are quoted
// so that they read back unchanged.
#pragma once

#include "nnotes/global.h"

#include <cstddef>

struct HtmlImportContext;
struct HtmlNode;

// Replaces the text (a buffer of size bytes) by the element's border
// property text, possibly empty. With skipZero, a side whose width begins
// with 0 gets no thickness key. A key that does not fit is left out whole.
void CalcBorderSetFromHTML(HtmlImportContext* context, HtmlNode* node, char* text, std::size_t size, int skipZero);

// Searches the node and its descendants (depth first; cells are leaves) for
// the first CSS border colour and style of a row or cell, appending
// " CellBorderColor=" and " CellBorderStyle=" to the text (a buffer of size
// bytes) unless it holds them. 1 when the text then holds both.
int CellBorderFromCSS(HtmlImportContext* context, HtmlNode* node, char* text, std::size_t size);
