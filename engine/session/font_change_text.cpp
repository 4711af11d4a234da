// ParseFontSpec and ParseFontText: one font-change text at a time, in a
// fixed 100-character work copy; nothing is allocated.
//
// Order of the work: generic CSS families (case-sensitive, before the copy
// is upper-cased), face names (longest wins), numbers (point size or
// COLORn), colour words (only when no size was given), attribute words,
// colour-flag words, PLAIN. A '+' or '-' right before a word adds or
// removes; no sign sets.
#include "session/font_change_text.h"

#include "nnotes/status.h"
#include "session/color_parsers.h"
#include "session/option_string.h"
#include "session/word_search.h"

#include <cstring>

namespace {

// The work copy holds the first 99 characters of a text.
constexpr std::size_t kFontTextSize = 100;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The character right before an occurrence: '+', '-' or anything else.
char SignBefore(const char* copy, const char* at) { return at == copy ? '\0' : at[-1]; }

void ParseFamilies(const char* copy, FontChangeSpec* spec, FontChangeFlags* given) {
  if (std::strstr(copy, "sans-serif")) {
    spec->Face = 1;
  } else if (std::strstr(copy, "serif") || std::strstr(copy, "cursive") ||
             std::strstr(copy, "fantasy")) {
    spec->Face = 0;
  } else if (std::strstr(copy, "monospace")) {
    spec->Face = 4;
  } else {
    return;
  }
  given->Face = 1;
}

void ParseFaceNames(const char* copy, const FaceNameList* faces, FontChangeSpec* spec,
                    FontChangeFlags* given) {
  if (faces == nullptr || faces->NameAt == nullptr) return;
  std::size_t longest = 0;
  for (WORD i = 0; i < faces->Count; ++i) {
    BYTE face = 0;
    const char* name = faces->NameAt(faces->Table, i, &face);
    if (name == nullptr || name[0] == '\0') continue;
    std::size_t length = std::strlen(name);
    if (length <= longest || FindNoCase(copy, name) == nullptr) continue;
    longest = length;
    spec->Face = face;
    given->Face = 1;
  }
}

bool Preceded(const char* copy, const char* run, std::size_t gap, const char* word) {
  std::size_t n = std::strlen(word);
  return gap >= n && std::memcmp(run - n, word, n) == 0;
}

// Each run of digits is a point size, a COLORn index, or skipped when it
// belongs to an RGB(...) or #hex colour or follows a ','.
void ParseNumbers(const char* copy, FontChangeSpec* spec, FontChangeFlags* given) {
  const char* previousEnd = copy;
  for (const char* p = copy; *p != '\0';) {
    if (!IsDigit(*p)) {
      ++p;
      continue;
    }
    const char* run = p;
    DWORD value = 0;  // only its low byte is kept
    for (; IsDigit(*p); ++p) value = value * 10 + static_cast<DWORD>(*p - '0');
    std::size_t gap = static_cast<std::size_t>(run - previousEnd);
    previousEnd = p;
    if (Preceded(copy, run, gap, "RGB")) continue;
    if (gap >= 1 && (run[-1] == ',' || run[-1] == '#')) continue;
    BYTE low = static_cast<BYTE>(value & 0xFF);
    if (Preceded(copy, run, gap, "COLOR")) {
      spec->ColorIndex = low;
      given->Color = 1;
      continue;
    }
    spec->PointSize = low;
    if (low >= 1 && low <= 200) given->Size = 1;
  }
}

void ParseColor(const char* copy, FontChangeSpec* spec, FontChangeFlags* given) {
  if (given->Size) return;
  WORD index = 0;
  DWORD rgb = 0;
  if (ParseColorName(copy, &index, &rgb) != NOERROR) return;
  spec->ColorIndex = static_cast<BYTE>(index & 0xFF);
  spec->Rgb = rgb;
  given->Color = 1;
}

struct AttributeWord {
  const char* word;
  BYTE bits;
  bool wholeWord;  // FindWholeWord, else FindWordStart
  bool positional; // superscript or subscript: '+' also removes the effect bit
};

constexpr AttributeWord kAttributeWords[] = {
    {"BOLD", 0x01, true, false},        {"ITALIC", 0x02, false, false},
    {"UNDERLINE", 0x04, false, false},  {"STRIKE", 0x08, false, false},
    {"SUPERSCRIPT", 0x10, true, true},  {"SUBSCRIPT", 0x20, true, true},
    {"EMBOSS", 0x90, false, false},     {"EXTRUDE", 0xA0, false, false},
    {"SHADOW", 0x80, false, false},
};

void ParseAttributes(const char* copy, FontChangeSpec* spec, FontChangeFlags* given) {
  for (const AttributeWord& w : kAttributeWords) {
    const char* at = w.wholeWord ? FindWholeWord(copy, w.word) : FindWordStart(copy, w.word);
    if (at == nullptr) continue;
    switch (SignBefore(copy, at)) {
      case '+':
        spec->AttributesToAdd |= w.bits;
        given->AttributesAdded = 1;
        if (w.positional) {
          spec->AttributesToRemove |= 0x80;
          given->AttributesRemoved = 1;
        }
        break;
      case '-':
        spec->AttributesToRemove |= w.bits;
        given->AttributesRemoved = 1;
        break;
      default:
        spec->Attributes |= w.bits;
        given->AttributesSet = 1;
        break;
    }
  }
}

struct ColorFlagWord {
  const char* word;
  WORD bits;
  WORD clearedOnRemove;  // bits a '-' form clears from the flags word
};

constexpr ColorFlagWord kColorFlagWords[] = {
    {"HIGHLIGHTYELLOW", kColorFlagHighlightYellow, kColorFlagHighlightYellow},
    {"HIGHLIGHTPINK", kColorFlagHighlightPink, kColorFlagHighlightPink},
    {"HIGHLIGHTBLUE", kColorFlagHighlightBlue, kColorFlagHighlightBlue},
    {"SYSTEMCOLOR", kColorFlagSystem | kColorFlagRgb, kColorFlagSystem},
};

void ParseColorFlags(const char* copy, FontChangeSpec* spec, FontChangeFlags* given) {
  for (const ColorFlagWord& w : kColorFlagWords) {
    const char* at = FindWordStart(copy, w.word);
    if (at == nullptr) continue;
    char sign = SignBefore(copy, at);
    if (sign == '-') {
      spec->ColorFlagsToRemove |= w.bits;
      spec->ColorFlags &= static_cast<WORD>(~w.clearedOnRemove);
      given->ColorFlagsRemoved = 1;
      continue;
    }
    spec->ColorFlags |= w.bits;
    spec->ColorFlagsToAdd |= w.bits;
    if (sign == '+') {
      given->ColorFlagsAdded = 1;
    } else {
      given->ColorFlagsSet = 1;
    }
  }
}

// PLAIN, with or without a sign: no attributes and no highlight.
void ParsePlain(const char* copy, FontChangeSpec* spec, FontChangeFlags* given) {
  if (FindWholeWord(copy, "PLAIN") == nullptr) return;
  spec->Attributes = 0;
  given->AttributesSet = 1;
  spec->ColorFlags &= 0x1FFF;
  given->ColorFlagsSet = 1;
  spec->ColorFlagsToRemove |= 0xE000;
  given->ColorFlagsRemoved = 1;
}

// One non-empty text into a zeroed spec and flags.
void ParseOneText(const char* text, const FaceNameList* faces, FontChangeSpec* spec,
                  FontChangeFlags* given) {
  char copy[kFontTextSize];
  std::size_t n = std::strlen(text);
  if (n > kFontTextSize - 1) n = kFontTextSize - 1;
  std::memcpy(copy, text, n);
  copy[n] = '\0';

  ParseFamilies(copy, spec, given);
  for (char* p = copy; *p != '\0'; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
  ParseFaceNames(copy, faces, spec, given);
  ParseNumbers(copy, spec, given);
  ParseColor(copy, spec, given);
  ParseAttributes(copy, spec, given);
  ParseColorFlags(copy, spec, given);
  ParsePlain(copy, spec, given);
}

} // namespace

STATUS ParseFontSpec(const char* first, const char* second, const FaceNameList* faces,
                     FontChangeSpec specs[2], FontChangeFlags flags[2]) {
  if (first == nullptr) return nnstatus::kMissingArgument;
  std::memset(specs, 0, 2 * sizeof(FontChangeSpec));
  std::memset(flags, 0, 2 * sizeof(FontChangeFlags));
  const char* texts[2] = {first, second};
  for (int i = 0; i < 2; ++i) {
    if (texts[i] != nullptr && texts[i][0] != '\0') {
      ParseOneText(texts[i], faces, &specs[i], &flags[i]);
    }
  }
  return NOERROR;
}

STATUS ParseFontText(const char* text, const FaceNameList* faces, ParsedFont* font) {
  if (text == nullptr) return nnstatus::kMissingArgument;
  std::memset(font, 0, sizeof *font);
  if (text[0] != '\0') ParseOneText(text, faces, &font->Spec, &font->Given);
  return NOERROR;
}
