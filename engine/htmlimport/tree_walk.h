// The walk of a parsed HTML tree into rich text: every node visited before
// its children (paragraphs, lists and hotspots opened, leaf elements
// converted) and after them (what the visit opened closed, the paragraph
// that follows started). Records go through the pass's record writer,
// which queues them on the import while it collects.
#pragma once

#include "nnotes/global.h"

struct HtmlImportContext;
struct HtmlNode;
struct ImportPass;

// Converts first and its following siblings, each with its subtree. The
// driver passes depth 1 (the chunk's style sheet is read then). The result
// is in context->conversionStatus and the records written.
void ConvertNodes(ImportPass* pass, HtmlImportContext* context, HtmlNode* first, WORD depth);
