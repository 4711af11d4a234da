// The constant tables the engine shares and their lookups: the element types
// of chunk definitions with their property names, the reserved words of
// exported names, the MIME type of a file name, the platform character-set
// id of a charset name, and the quote character for writing an option
// value. Every lookup falls back to a default instead of failing.
#pragma once

#include "nnotes/global.h"

// Element types of chunk definitions and of the record pass: 0 Everything
// up to 42 NumberList.
constexpr WORD kChunkTypeCount = 43;
constexpr WORD kChunkTypeTable = 1;
constexpr WORD kChunkTypeGraphic = 15;
constexpr WORD kChunkTypeField = 19;
constexpr WORD kChunkTypeLayer = 29;

// The name of an element type; dflt for a type of 43 or more.
const char* ChunkTypeName(WORD type, const char* dflt);
// The type whose name equals name (any case); 0 (Everything) when none.
WORD ChunkTypeByName(const char* name);
// The first type in table order whose name text starts with (any case);
// 0 when none. "TextParagraph" gives 9 (Text).
WORD ChunkTypeByPrefix(const char* text);
// Position of a property name in the element type's list (any case; empty
// slots never match). The row's count when the row has no list, the name is
// null or empty, or it is not in the list.
WORD PropertyIndexByName(WORD type, const char* name);

// 0 when name is null or one of the reserved words (exact case), else 1.
int IsNameNotInList(const char* name);

// The MIME type of a file name by its extension (the text after the last
// '.', or the whole name when there is none or nothing follows it);
// "application/octet-stream" when the extension is not in the table.
const char* MimeTypeForFileName(const char* fileName);

// The first of ', ", | and ~ that the first length bytes of value do not
// hold (length 0: up to the terminating zero); ~ when it holds all four.
char ChooseQuoteChar(const char* value, WORD length);

// The platform character-set id of a charset name (any case); names not in
// the table that contain 1252, 1251 or 1250 give the Windows sets 82, 81,
// 80; anything else, and a null or empty name, gives dflt.
WORD CharsetNameToId(const char* name, WORD dflt);
