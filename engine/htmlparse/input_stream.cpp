// Decoding of input bytes into characters for the lexer.
//
// Bytes from every source are read as 0-255. A byte 0xFF is a hard space in
// raw, ASCII, Latin-1 and Mac Roman input from memory and records (the
// platform writes it for a non-breaking space). UTF-8 sequences are decoded
// only when every follower is a continuation byte; otherwise the lead byte
// passes alone and the followers are read again as bytes of their own, so
// one stray Latin-1 byte never swallows the characters after it.
#include "htmlparse/input_stream.h"

#include "htmlparse/parser_reports.h"
#include "htmlparse/parser_settings.h"

#include <cstring>

namespace {

constexpr std::uint16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

constexpr std::uint16_t kWindows1252[32] = {
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x0000, 0x017D, 0x0000,
    0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178,
};

constexpr std::int32_t kEnd = -1;
constexpr std::uint32_t kReplacement = 0xFFFD;
constexpr std::int32_t kEsc = 27;
constexpr std::int32_t kHardSpaceByte = 0xFF;

// One raw byte from the source, or kEnd.
std::int32_t ReadSourceByte(HtmlInputStream* s) {
  if (s->file != nullptr) {
    int c = std::fgetc(s->file);
    return c == EOF ? kEnd : c;
  }
  if (s->records != nullptr) return s->recordReader != nullptr ? s->recordReader(s) : kEnd;
  if (s->text == nullptr || s->textPosition >= s->textLength) return kEnd;
  return s->text[s->textPosition++];
}

std::int32_t ReadRawByte(HtmlInputStream* s) {
  if (s->aheadCount > 0) {
    std::int32_t b = s->ahead[0];
    --s->aheadCount;
    std::memmove(s->ahead, s->ahead + 1, static_cast<std::size_t>(s->aheadCount));
    return b;
  }
  return ReadSourceByte(s);
}

// Gives bytes back in front of whatever was read ahead.
void GiveBackBytes(HtmlInputStream* s, const unsigned char* bytes, int count) {
  std::memmove(s->ahead + count, s->ahead, static_cast<std::size_t>(s->aheadCount));
  std::memcpy(s->ahead, bytes, static_cast<std::size_t>(count));
  s->aheadCount += count;
}

// Followers a UTF-8 lead byte announces, 0 for a byte that starts nothing.
int FollowerCount(std::int32_t lead) {
  if ((lead & 0xE0) == 0xC0) return 1;
  if ((lead & 0xF0) == 0xE0) return 2;
  if ((lead & 0xF8) == 0xF0) return 3;
  if ((lead & 0xFC) == 0xF8) return 4;
  if ((lead & 0xFE) == 0xFC) return 5;
  return 0;
}

std::int32_t DecodeUtf8(HtmlInputStream* s, std::int32_t lead) {
  int n = FollowerCount(lead);
  if (n == 0) return lead;
  unsigned char followers[kStreamLookahead];
  int got = 0;
  for (; got < n; ++got) {
    std::int32_t b = ReadRawByte(s);
    if (b == kEnd) break;
    followers[got] = static_cast<unsigned char>(b);
    if ((b & 0xC0) != 0x80) {
      ++got;
      break;
    }
  }
  bool whole = got == n && (followers[n - 1] & 0xC0) == 0x80;
  if (!whole) {
    GiveBackBytes(s, followers, got);
    return lead;
  }
  std::uint32_t code = static_cast<std::uint32_t>(lead) & (0x3Fu >> n);
  for (int i = 0; i < n; ++i) code = (code << 6) | (followers[i] & 0x3Fu);
  static constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
  bool overlong = code < kSmallest[n];
  bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  if (overlong || surrogate || code > 0x10FFFF) return kReplacement;
  return static_cast<std::int32_t>(code);
}

void AdvanceIso2022(HtmlInputStream* s, std::int32_t c) {
  std::uint32_t& st = s->iso2022State;
  if (c == kEsc) {
    st = 1;
    return;
  }
  switch (st) {
    case 1: st = c == '$' ? 2 : c == '(' ? 4 : 0; break;
    case 2: st = c == '(' ? 3 : 5; break;
    case 3: st = 5; break;
    case 4: st = 0; break;
    default: break;
  }
}

bool HardSpaceEncoding(std::int32_t encoding) {
  return encoding == EncodingRaw || encoding == EncodingAscii || encoding == EncodingLatin1 ||
         encoding == EncodingMac;
}

}  // namespace

void InitMemoryStream(HtmlInputStream* stream, const void* text, std::uint32_t length,
                      std::int32_t encoding) {
  std::memset(stream, 0, sizeof(HtmlInputStream));
  stream->text = static_cast<const unsigned char*>(text);
  stream->textLength = text != nullptr ? length : 0;
  stream->encoding = encoding;
  stream->line = 1;
  stream->column = 1;
}

void InitFileStream(HtmlInputStream* stream, std::FILE* file, std::int32_t encoding) {
  std::memset(stream, 0, sizeof(HtmlInputStream));
  stream->file = file;
  stream->encoding = encoding;
  stream->line = 1;
  stream->column = 1;
}

bool StreamAtEnd(const HtmlInputStream* s) {
  if (s->pushed || s->pendingTabSpaces > 0 || s->aheadCount > 0) return false;
  if (s->file != nullptr) {
    int c = std::fgetc(s->file);
    if (c == EOF) return true;
    std::ungetc(c, s->file);
    return false;
  }
  if (s->records != nullptr) return s->recordReader == nullptr;
  return s->text == nullptr || s->textPosition >= s->textLength;
}

std::int32_t StreamReadChar(HtmlInputStream* s) {
  if (s->pushed) {
    s->pushed = 0;
    std::int32_t c = s->pushedChar;
    if (c == '\n') {
      s->column = 1;
      ++s->line;
    } else {
      ++s->column;
    }
    return c;
  }
  s->lastColumn = s->column;
  if (s->pendingTabSpaces > 0) {
    --s->pendingTabSpaces;
    ++s->column;
    return ' ';
  }
  // Printable ASCII from memory is itself in every encoding but ISO-2022,
  // whose escape tracking must see each byte.
  if (s->aheadCount == 0 && s->file == nullptr && s->records == nullptr && s->text != nullptr &&
      s->textPosition < s->textLength && s->encoding != EncodingIso2022) {
    const std::int32_t b = s->text[s->textPosition];
    if (b >= 0x20 && b < 0x7F) {
      ++s->textPosition;
      s->hardSpace = 0;
      ++s->column;
      return b;
    }
  }
  for (;;) {
    bool fromFile = s->file != nullptr;
    std::int32_t c = ReadRawByte(s);
    if (c == kEnd) return kEnd;
    if (s->encoding == EncodingIso2022) AdvanceIso2022(s, c);
    if (c == kHardSpaceByte && !fromFile && HardSpaceEncoding(s->encoding)) {
      s->hardSpace = 1;
      c = ' ';
    } else {
      s->hardSpace = 0;
    }
    if (s->encoding == EncodingUtf8) c = DecodeUtf8(s, c);
    if (c == '\n') {
      s->column = 1;
      ++s->line;
      return c;
    }
    if (c == '\t') {
      std::int64_t tab = ParserOption(OptTabSize);
      if (tab < 1) tab = 1;
      s->pendingTabSpaces = static_cast<std::int32_t>(tab - ((s->column - 1) % tab) - 1);
      ++s->column;
      return ' ';
    }
    if (c == 0) continue;
    if (c == kEsc) return c;
    // A carriage return is white space the lexer reads with its line feed;
    // dropping it would join the lines of text that ends lines with it alone.
    if (s->encoding != EncodingRaw && c < 32 && c != '\r') continue;
    if (s->encoding == EncodingIso2022) {
      if (s->iso2022State == 5) c |= 0x80;
      ++s->column;
      return c;
    }
    if (s->encoding == EncodingMac && c >= 0x80)
      c = static_cast<std::int32_t>(kMacRomanHigh[c - 0x80]);
    if (s->encoding != EncodingRaw && c >= 128 && c <= 159) {
      if (s->lexer != nullptr) NoteEncodingProblem(s->lexer, 1, c);
      c = static_cast<std::int32_t>(kWindows1252[c - 128]);
      if (c == 0) continue;
    }
    ++s->column;
    return c;
  }
}

void StreamUngetChar(std::int32_t c, HtmlInputStream* s) {
  if (c == kEnd) return;
  s->pushed = 1;
  s->pushedChar = c;
  if (c == '\n') --s->line;
  s->column = s->lastColumn;
}

std::uint32_t MacRomanToUnicode(unsigned char byte) {
  return byte < 0x80 ? byte : kMacRomanHigh[byte - 0x80];
}

std::uint32_t Windows1252ToUnicode(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 ? kWindows1252[byte - 0x80] : byte;
}
