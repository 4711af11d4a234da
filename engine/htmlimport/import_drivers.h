// The ways HTML enters rich text: from a buffer, from the text records of
// the item being edited, from a file; and plain text files line by line.
// Each driver fills one import context from the caller's options, parses,
// converts the tree through the pass's record writer and releases what it
// set up.
//
// Results: 0 done (warnings of the parse included); 257 the markup had
// errors (nothing converted); 259 no input or a file that does not open
// (the chunk's secondary status becomes 20029); 263 no memory; 14409 tables
// nested too deep; other statuses of the parse or the conversion as they
// come.
#pragma once

#include "nnotes/global.h"

class LSXLsiSession;
struct HtmlImportContext;
struct ImportPass;
struct ItemRecords;

// Secondary status of an import that had no input.
constexpr STATUS kImportNoInput = 20029;

// Modes of ImportHtmlFromText.
constexpr WORD kImportParseAndConvert = 0;
constexpr WORD kImportParseOnly = 1;  // the parsed context stays the caller's
constexpr WORD kImportConvertParsed = 2;

// HTML of length bytes (0: up to the NUL). With a context the caller's is
// used (and kept); without one the driver makes and frees its own (modes 1
// and 2 need the caller's). The text is read as UTF-8: callers convert
// other sets first. A failed parse converts nothing.
STATUS ImportHtmlFromText(const char* text, DWORD length, const char* options, ImportPass* pass,
                          HtmlImportContext* context, WORD mode);
// The HTML held as the text of the records of the two lists (LMBCS, unless
// the options name another "CharEncoding=").
STATUS ImportHtmlFromItem(ItemRecords* records, ItemRecords* secondRecords, const char* options, ImportPass* pass);
// An HTML file (UTF-8 unless "CharEncoding=" says otherwise); relative
// references resolve against its folder.
STATUS ImportHtmlFromFile(const char* path, const char* options, ImportPass* pass);
// A text file as paragraphs of the item's default font: a line ends at LF,
// CR LF or a lone CR; a longer line than lineLength - 1 bytes goes on in a
// paragraph of its own (cut on a character). The file's UTF-8 is written
// as LMBCS.
STATUS ImportHtmlFileLines(const char* path, DWORD lineLength, ImportPass* pass);
// Links a copy of the record (length rounded up to even, pad zero; the
// node keeps the record's own length) after the list's last node, which it
// becomes. 263, logged, when memory runs out.
STATUS AppendRecordToList(LSXLsiSession* session, const void* record, WORD signature, DWORD length,
                          ItemRecords* list);
