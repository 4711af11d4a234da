// The parser's character input: bytes from memory, a file or the text of
// rich-text records, decoded by the input encoding into characters, with
// line and column kept, tabs expanded and one character of push-back.
#pragma once

#include <cstdint>
#include <cstdio>

struct HtmlLexer;
struct ItemRecords;
struct HtmlInputStream;

// Reads the next raw byte of record text (0-255), or -1 when no record is
// left. The rich-text entry supplies it with the record list.
using RecordByteReader = int (*)(HtmlInputStream* stream);

// Raw bytes a UTF-8 sequence may look at beyond its lead byte.
constexpr int kStreamLookahead = 5;

struct HtmlInputStream {
  std::uint32_t iso2022State;  // 0-5
  std::uint32_t pushed;        // 1: pushedChar is returned next
  std::uint32_t hardSpace;     // 1: the last character was a hard space
  std::int32_t pushedChar;
  std::int32_t pendingTabSpaces;  // spaces still owed for a tab
  std::int32_t lastColumn;        // column before the last read
  std::int32_t column;            // from 1
  std::int32_t line;              // from 1
  std::int32_t encoding;          // ParserEncoding
  std::FILE* file;                // source, in this order of preference:
  ItemRecords* records;           //   file, records, memory
  const unsigned char* text;
  std::uint32_t textLength;
  std::uint32_t textPosition;
  ItemRecords* secondRecords;  // kept for the rich-text entry, never read
  RecordByteReader recordReader;
  void* recordPosition;  // the reader's own position in the records
  HtmlLexer* lexer;      // for encoding reports; may be null
  // Raw bytes read ahead by the UTF-8 decoder and given back.
  unsigned char ahead[kStreamLookahead];
  std::int32_t aheadCount;
};

// A stream over length bytes of memory in the given encoding.
void InitMemoryStream(HtmlInputStream* stream, const void* text, std::uint32_t length,
                      std::int32_t encoding);
// A stream over an open file.
void InitFileStream(HtmlInputStream* stream, std::FILE* file, std::int32_t encoding);

// The next character (a Unicode code point, or a byte in raw input), or -1
// at the end of input.
std::int32_t StreamReadChar(HtmlInputStream* stream);
// Pushes one character back; a newline takes the line back with it.
void StreamUngetChar(std::int32_t c, HtmlInputStream* stream);
// True when the source has no byte left (what the attribute reader stops at).
bool StreamAtEnd(const HtmlInputStream* stream);

// Code points of the single bytes of Mac Roman and of Windows-1252's
// 0x80-0x9F (0 where that code page defines no character).
std::uint32_t MacRomanToUnicode(unsigned char byte);
std::uint32_t Windows1252ToUnicode(unsigned char byte);
