// Operation 2448: HTML brought into the chunk's item at the target, from a
// file or an entry of the session's package (sub-code 1), from the
// operation's text (3), or from the HTML held in another item (4).
#pragma once

#include "nnotes/global.h"

struct ChunkPassContext;

constexpr WORD kOpAppendHtml = 2448;
constexpr WORD kHtmlSourceFile = 1;
constexpr WORD kHtmlSourceUrl = 2;
constexpr WORD kHtmlSourceInline = 3;
constexpr WORD kHtmlSourceBodyContext = 4;
// Engine error number of a failed import.
constexpr STATUS kImportFailed = 20014;
// Status of an import the importer skipped.
constexpr STATUS kImportSkipped = 14409;

// Runs the import of the pass's sub-code with Text1 as the source and
// Text2 as the options. A failure puts 20014 into the pass's extra status
// unless one is set; a skipped inline import puts 14409 there.
STATUS ImportHtmlAtTarget(ChunkPassContext* context);
