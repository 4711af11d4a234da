// The HTML import's entries in the operation pass's terms: each readies
// the pass's ImportPass (BindImportPass) and calls the import's own form.
#pragma once

#include "nnotes/global.h"

#include <cstdint>

struct ChunkPassContext;
struct HtmlImportContext;

// The buffer parse entry of an import run by a pass. Without an item of
// its own the pass takes its chunk's, and keeps it.
std::uint16_t ParseHTMLFromBuffer(const char* text, std::uint32_t length, const char* options,
                                  HtmlImportContext* context, ChunkPassContext* pass);
