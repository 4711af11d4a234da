// The parser's front door: HTML in memory, in a file or in rich-text
// records, and XML in memory, parsed into a repaired tree with the option
// string's settings, checked, cleaned by the passes each entry runs, and
// left in an HtmlParseTarget for the caller.
//
// Statuses: 0 parsed (also with markup errors: see ParserState's totals),
// 257 the tree lost its integrity, 259 no input (no target, text or
// file), 263 no memory, 14409 tables nested too deep. The tree and
// lexer are left in the target whatever the status (null when none was
// made); ReleaseParseTarget frees them.
//
// One parse at a time per thread: settings, totals and the printer's line
// are the calling thread's own.
#pragma once

#include "nnotes/global.h"

#include <cstdint>
#include <cstdio>

class LSXLsiSession;
struct HtmlLexer;
struct HtmlNode;
struct HtmlInputStream;

// What an entry reads and writes of its caller: the HTML import passes its
// own context's values in and takes lexer and root out.
struct HtmlParseTarget {
  LSXLsiSession* session;  // product label and message buffer; may be null
  HtmlLexer* lexer;        // written by every entry
  HtmlNode* root;
  int officeMarkup;          // 1 when the html element declares the xmlns:o prefix (buffer entry)
  const char* optionCopy;    // the caller's whole option text (rich-text entry)
  char* passthruStart;       // pass-through markers while the rich-text entry runs
  char* passthruEnd;
  char* doclinkText;         // the link text the buffer entry settles; lives with the target
  NOTEHANDLE note;           // note whose $DelayedImages the buffer entry sets; 0 for none
  int keepNoBreakSpaces;     // 1: no-break spaces stay text (see HtmlLexer); 0 for the usual reading
  WORD pageCharset;          // the set the file entry decoded the page from (its charset= option or
                             // declaration, page_charset.h); 0 when it read the bytes as they stand
};

std::uint16_t ParseHTMLFromBuffer(const char* text, std::uint32_t length, const char* options,
                                  HtmlParseTarget* target);
std::uint16_t ParseHTMLFromFile(const char* path, const char* options, HtmlParseTarget* target);
// A whole page in memory (length 0: up to its NUL), parsed and cleaned as
// the file entry does a file (the buffer entry's import passes are not run).
std::uint16_t ParseHTMLPageFromBuffer(const char* text, std::uint32_t length, const char* options,
                                      HtmlParseTarget* target);
std::uint16_t ParseXMLFromBuffer(const char* text, std::uint32_t length, const char* options,
                                 HtmlParseTarget* target);
// Frees the target's tree, lexer and doclink text.
void ReleaseParseTarget(HtmlParseTarget* target);

// The steps the rich-text entry (in the HTML import) shares with the others.
enum class ParseEntryKind { Buffer, RichText, File, Xml };
// Resets the settings and reads the option string's keywords and encoding
// (and, for the buffer entry, the doclink text): 0 or 263.
std::uint16_t PrepareParseEntry(ParseEntryKind kind, const char* options, HtmlParseTarget* target);
// Parses the stream (made in the encoding the preparation settled) into the
// target, then checks the tree and runs the entry's passes.
std::uint16_t ParseIntoTarget(ParseEntryKind kind, HtmlInputStream* stream, HtmlParseTarget* target);

// Test hook: called with the root after the passes, before the tree's
// second check (null turns it off). Per thread.
void SetParsePassHookForTests(void (*hook)(HtmlNode* root));
