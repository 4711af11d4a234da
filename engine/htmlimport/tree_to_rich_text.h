// The end of every HTML import: the conversion options read, the head
// pass (style sheets, the title, meta data), the body walked, the queued
// records written through the pass's writer, and the parse released.
#pragma once

#include "nnotes/global.h"

struct HtmlImportContext;
struct HtmlNode;
struct ImportPass;

// After a parse that returned 0: 2 when the parse counted errors (nothing
// is converted), else the conversion status when it is not 0, else 1 when
// the parse counted warnings, else 0. The tree, the lexer and the rule
// store are gone afterwards; the context itself stays the caller's.
STATUS ConvertHTMLTreeToRichText(const char* options, ImportPass* pass, HtmlImportContext* context);

// The head pass from start (depth 1 reads the chunk's style sheet): CSS
// of style elements, the title into "TitleField=", meta data with
// "StoreMetaData=Yes". Its status is the context's conversion status.
void ConvertHead(ImportPass* pass, HtmlImportContext* context, HtmlNode* start, WORD depth);

// The errors the context's last parse counted (the lexer's or the
// parser's, whichever is more); a parse with errors converts nothing.
DWORD ParseErrorCount(const HtmlImportContext* context);
bool ParseHadErrors(const HtmlImportContext* context);

// The attachment-link rewriting of a parsed tree with the conversion
// options set: the same three-way result; the tree stays the caller's.
STATUS PostProcessHTML(const char* options, ImportPass* pass, HtmlImportContext* context);
