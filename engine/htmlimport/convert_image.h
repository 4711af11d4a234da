// Pictures of the HTML import: an img (or a word processor's v:imagedata)
// measured from CSS and attributes, aligned, and its source resolved: an
// entry of the session's package, a data: address, an image resource, a
// local file, a part of the message being converted (cid:), an attachment,
// else a field or a reference. A picture that cannot be made is left out
// with a log line and the import goes on.
#pragma once

#include "nnotes/global.h"

struct HtmlImportContext;
struct HtmlNode;
struct ImportPass;

// A picture length in pixels: in, cm, mm, pt, pc (by the context's unit
// factors and its twips per pixel), px, em and ex (an ex counts as an em);
// a plain number is taken when above 0 (or 0 with allowZeroSize); anything
// else ("auto", "50%", "") gives def. Cut toward zero, 16 bits.
WORD ImageLengthToPixels(const HtmlImportContext* context, const char* text, WORD def);

// Converts the picture element; 0 also when it was dropped on purpose (a
// link icon, an unmatched cid, an internal cid link image).
STATUS ConvertImage(ImportPass* pass, HtmlImportContext* context, HtmlNode* node);
