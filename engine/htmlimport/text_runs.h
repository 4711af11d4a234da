// One text node of the HTML tree queued as rich text: the font, colour,
// highlight and direction of the run decided from its ancestors, their
// attributes and the document's CSS, and its text translated into the
// platform character set; and the font of an element's own inline style.
#pragma once

#include "nnotes/cdrecords.h"
#include "nnotes/global.h"

#include <cstddef>
#include <string>

struct ColorValue;
struct HtmlImportContext;
struct HtmlNode;
struct ImportPass;

// The longest text record a run queues; a longer run becomes several
// records in the same font, cut on character boundaries.
constexpr DWORD kMaxTextRunRecord = 16000;

// Queues the text node on the context's queue: a text record (0xFFE4 for
// right-to-left text) in the run font, inside BEGIN, colour record and END
// when the run has an RGB colour or a highlight. The run font is left in
// the pass item's default text record; after a run under font elements it
// is the import's default font again. 0 when queued (or nothing to queue),
// 263 when memory ran out (logged), else the END record's status; the
// context's conversion status holds the last record's status.
STATUS ConvertTextRun(ImportPass* pass, HtmlImportContext* context, HtmlNode* node);

// Text of the parse (length bytes) as platform text: UTF-8 (what the lexer
// holds for every input encoding but raw) translated into LMBCS, raw input
// copied as it is. NUL bytes are dropped; with lineBreaks every CR and LF
// becomes a zero byte (the platform's line break in text).
std::string ImportTextToLmbcs(const HtmlImportContext* context, const unsigned char* text, std::size_t length,
                              bool lineBreaks);

// The font of an element's own inline style (the rule stores are not
// read): family, size (keywords against the font's size, percentages
// against the item's current run size), colour (into the font's colour
// index and, when colour is given, its RGB value with flag 1) and
// decoration, then underline for a first child u and bold for a first
// child em. With reset the font starts as face 1, 10 points and the colour
// value cleared. A section body (a div of class "sctnc...") gives nothing.
void FontFromElementStyle(ImportPass* pass, HtmlImportContext* context, HtmlNode* element, FONTID* font,
                          ColorValue* colour, int reset);

