// Escaped text: document text (LMBCS) as markup-safe HTML or XHTML text.
//
// The five markup characters become entities, characters outside ASCII
// named or numeric references, runs of blanks and TABs non-breaking
// spaces, and the rich-text line break (a NUL byte) a line end. Captions,
// labels, alternate texts, attribute values and computed texts all go
// through AppendEscapedHTMLText; text runs of paragraphs use the same
// character rules through CharacterReference and ControlReference.
//
// References follow the options: UseXMLEntities writes numeric references
// only; ExtendedSpecialCharacters=No keeps the trade mark from its name. A
// reference to NUL is never written, and XHTML output drops characters
// that are C0 controls other than TAB, CR and LF (XML forbids them even as
// references).
#pragma once

#include "writer/output_buffer.h"

#include "nnotes/global.h"

struct ConversionContext;

// Bytes of the longest reference one character becomes, terminator included.
constexpr int kReferenceSize = 16;

// The markup of one character of more than one byte, or of one byte of 0x80
// and above (length bytes at ch), in out (kReferenceSize bytes): its
// entity name, or its numeric reference in ISO-8859-1 or Unicode, or its
// own bytes when it has neither. The length written; 0 when the character
// is dropped.
int CharacterReference(const ConversionContext* context, const BYTE* ch, WORD length, char* out);
// The markup of a control byte (below 0x20, or 0x7F) in out: its entity
// name, else its numeric reference, else the byte itself. 0 when dropped.
int ControlReference(const ConversionContext* context, BYTE byte, char* out);

// The em spaces ("&#8195;") a TAB becomes under PreserveTabs= width t: 0
// for t = 0 (the TAB is one blank), t for t = 1 or 2, above 2 the spaces up
// to the next stop (t minus column, or 2t minus column when that would be 1
// or less; column = characters since the last stop). In the memo-header
// layout (while a section is written) a text starting "From:" or "Date:"
// (6 bytes or more) gets 5, "To:" (4 or more) 6 and "Subject:" (8 or more) 4.
DWORD TabEmSpaces(const ConversionContext* context, DWORD column, const BYTE* text, DWORD length);

// "&nbsp;", or "&#160;" under UseXMLEntities.
const char* NonBreakingSpace(const ConversionContext* context);

// Appends the escaped form of length bytes of text to the NUL-terminated
// text at output (writing starts at its terminator), a buffer of outputSize
// bytes; a null output means the main output buffer at its write pointer.
// attributeMode: 1 for attribute values and captions (line breaks are
// dropped, and the apostrophe becomes "&#39;" so that values quoted either
// way stay whole), 0 for running text (a NUL becomes CR LF). formulaMode: text is a
// compiled formula whose value, computed on the rendered note, is written
// instead. rawMode: blanks and ampersands stay as they are. periodicFlush:
// at the write pointer, the output may be delivered while it is written.
// 0, or 263 when the escaped text did not fit (what fitted stays, the
// writer state's OverflowStatus is set).
STATUS AppendEscapedHTMLText(ConversionContext* context, const char* text, WORD length, char* output,
                             DWORD outputSize, int attributeMode, int formulaMode, int rawMode,
                             int periodicFlush);
// Appends at the write pointer of the main output buffer, raw mode off and
// periodic flush on.
STATUS AppendHTMLTextAtCursor(ConversionContext* context, const char* text, WORD length, int attributeMode,
                              int formulaMode);

// Ends a pending automatic link at the write pointer: the rest of its start
// tag, the address again as the link's text, and "</a>".
void CloseAutoLink(ConversionContext* context);
// Delivers the main output buffer when it holds more than three quarters of
// the output chunk size (EventChunkSize; 0: never). A pending automatic link
// stays open across the delivery (its address is kept in the text state),
// so that no delivery boundary cuts a link's address; closeLinkFirst ends
// it before the delivery instead (the pass-through copy, whose text is no
// part of the address). 0 or the pipeline's status.
// The text length past which FlushWhenFull delivers; ~0 when it never does.
inline DWORD FlushWhenFullLimit(const ConversionContext* context) {
  const DWORD chunk = context->Options.EventChunkSize;
  return chunk == 0 ? ~DWORD{0} : (chunk + 4) / 4 * 3;
}
STATUS FlushWhenFullOf(ConversionContext* context, bool closeLinkFirst);
// Inline for the usual case, asked tens of thousands of times a rendering:
// no threshold, or a settled text within it.
inline STATUS FlushWhenFull(ConversionContext* context, bool closeLinkFirst = false) {
  DWORD length = 0;
  if (context->Options.EventChunkSize == 0 ||
      (SettledOutputLength(context, &length) && length <= FlushWhenFullLimit(context))) {
    return NOERROR;
  }
  return FlushWhenFullOf(context, closeLinkFirst);
}

// The value of a compiled formula (length bytes at compiled) computed on
// the note being rendered, as text in the session's result buffer: a text
// as it stands, a text list joined by ";", a number or the first of a
// number range with "%g", a time as the platform's time text, a time range
// as its times then its time pairs joined by ";"; any other type gives an
// empty text. A formula that cannot be computed gives an empty text and a
// log line. The length of the text.
WORD ComputeFormulaText(ConversionContext* context, const char* compiled, WORD length);
