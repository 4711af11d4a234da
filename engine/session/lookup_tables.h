// The constant tables the engine shares and their lookups: the property
// names of chunk element types, the reserved words of exported names, the
// MIME type of a file name, the platform character-set id of a charset
// name, and the quote character for writing an option value. Every lookup
// falls back to a default instead of failing.
#pragma once

#include "nnotes/global.h"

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

// The type of the table's row for the file name's extension (found as
// MimeTypeForFileName finds it); null when the table has no such row.
const char* MimeTypeRowForFileName(const char* fileName);

// The extension (without its dot) for a file of a MIME type that comes
// without a name: the subtype when the table gives that type for it
// ("application/pdf": "pdf"), else "txt" for text/plain, "eml" for
// message/rfc822, "ics" for text/calendar and "txt" for the mail reports
// (message/delivery-status, message/disposition-notification, their
// global forms, text/rfc822-headers, message/global-headers,
// message/external-body), else the first extension the table lists for the type;
// "" for a type the table lacks. The type is compared without regard to
// case.
const char* FileExtensionForMimeType(const char* type);

// The first of ', ", | and ~ that the first length bytes of value do not
// hold (length 0: up to the terminating zero); ~ when it holds all four.
char ChooseQuoteChar(const char* value, WORD length);

// The platform character-set id of a charset name (any case): every name
// and alias of the platform's table of sets, names that hold 1252, 1251
// or 1250, and converters the converter library opens
// (nn::CharsetIdByName); anything else, and a null or empty name, gives
// dflt.
WORD CharsetNameToId(const char* name, WORD dflt);
