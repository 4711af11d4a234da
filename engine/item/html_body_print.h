// The HTML body of a MIME part printed again from its parsed document, for
// the record list's save of an item kept in MIME form.
#pragma once

#include "nnotes/global.h"

class NurvoRTItem;

// See RecordItemCalls::PrintHtmlBody (records/record_item.h).
STATUS PrintHtmlBodyForPart(NurvoRTItem* item, void* lexer, void* root, const char* headers, DWORD headersLength,
                            BYTE* out, DWORD capacity, DWORD* written, bool* printed);
