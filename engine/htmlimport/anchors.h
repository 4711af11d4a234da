// One a element of an import as rich text: a named anchor, a link into
// this note, a link into a database, view or document, or a URL link whose
// look comes from the anchor's CSS. Marks left in the context tell the walk
// what to do with the anchor's children and how to close it.
#pragma once

#include "nnotes/global.h"

struct HtmlImportContext;
struct HtmlNode;
struct ImportPass;

// 0, 263 without memory for a copy, else the status of the records and
// composers.
STATUS ConvertAnchor(ImportPass* pass, HtmlImportContext* context, HtmlNode* anchor, WORD depth);
