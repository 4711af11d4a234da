// ConvertTextRun: the font of one text node decided from the tree and the
// CSS, and its text queued as text records; FontFromElementStyle.
//
// Record layouts queued (host form):
//   text   0xFF85 (0xFFE4 right to left), WORD length 8 + text, FONTID, text
//   begin  BYTE 221, BYTE 6, WORD version 0, WORD enclosed text signature
//   colour BYTE 210, BYTE 8, WORD flags (1 RGB; 0x8000, 0x4000, 0x2000 the
//          yellow, pink and blue highlights), red, green, blue, 0
//   end    BYTE 222, BYTE 6, WORD version 0, WORD enclosed text signature
#include "htmlimport/text_runs.h"

#include "NurvoRTItem.h"
#include "compose/import_output_list.h"
#include "htmlimport/font_changes.h"
#include "htmlimport/import_context.h"
#include "htmlimport/lengths_fonts.h"
#include "htmlimport/style_lookups.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/parser_alloc.h"
#include "item/item_state.h"
#include "records/signatures.h"
#include "session/color_parsers.h"
#include "session/font_change_text.h"
#include "session/lmbcs_output.h"
#include "session/text_state.h"

#include "records/color_value.h"

#include "nnotes/log.h"
#include "nnotes/nls.h"
#include "nnotes/status.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <strings.h>
#include <vector>

namespace {

// Point sizes for h1 to h6, indexed by level - 1, for levels whose headingFont holds no usable
// size.
constexpr BYTE kHeadingSizes[6] = {20, 16, 12, 10, 9, 7};
constexpr BYTE kBluePalette = 4;
constexpr BYTE kMonospaceFace = 4;
constexpr BYTE kColorRecordLength = 8;
// UTF-8 bytes translated at a time: their LMBCS form (at most half as long
// again) fits the translation buffer.
constexpr std::size_t kTranslatePiece = 16000;
// 16000 * 3 / 2 + 8 is 24008, so both the piece length and the buffer size fit the WORD arguments
// of TranslateLmbcs.
constexpr WORD kTranslateBuffer = kTranslatePiece * 3 / 2 + 8;

bool IsElement(const HtmlNode* node) {
  return node != nullptr && (node->type == NodeStartTag || node->type == NodeEmptyTag) && node->element != nullptr;
}

bool Named(const HtmlNode* node, const char* name) {
  return IsElement(node) && ParserSameName(node->element, name);
}

bool NamedAny(const HtmlNode* node, std::initializer_list<const char*> names) {
  if (!IsElement(node)) return false;
  for (const char* name : names) {
    if (ParserSameName(node->element, name)) return true;
  }
  return false;
}

bool Contains(const char* text, const char* part) { return ParserStrContainsNoCase(text, part) != 0; }

// A looked-up text that the caller may own.
struct Found {
  const char* text = nullptr;
  // Set by the lookup when text was allocated for the caller and has to go back through
  // ParserFree. Copying is disabled because two holders would free the same text.
  int owned = 0;
  Found() = default;
  Found(const Found&) = delete;
  Found& operator=(const Found&) = delete;
  ~Found() { Release(); }
  // Leaves the holder empty, so it can be called repeatedly and the holder filled again.
  void Release() {
    if (owned != 0) ParserFree(const_cast<char*>(text));
    text = nullptr;
    owned = 0;
  }
};

// The CSS value of a property for one element: its inline style, else the
// import's rules.
void CssValue(HtmlImportContext* context, HtmlNode* node, const char* property, Found* out) {
  // Released first because callers pass the same holder in loops; otherwise an owned text from the
  // previous element would leak.
  out->Release();
  out->text = NodeStyleProperty(node, property, &out->owned, context->styleRules, nullptr);
}

// The element's own inline value of a property (never the rules).
void OwnCss(HtmlNode* node, const char* property, Found* out) {
  out->Release();
  // Passing null for the rules limits the lookup to the inline style.
  out->text = NodeStyleProperty(node, property, &out->owned, nullptr, nullptr);
}

// StyleAttrElem over the style source and its ancestors.
WORD Lookup(HtmlImportContext* context, HtmlNode* source, const char* property, const char* attribute,
            std::initializer_list<const char*> names, int inherit, Found* out) {
  out->Release();
  const char* n[4] = {};
  int i = 0;
  for (const char* name : names) {
    // StyleAttrElem takes four names; unused slots stay null and a fifth name would be dropped.
    if (i < 4) n[i++] = name;
  }
  WORD kind = 0;
  out->text = StyleAttrElem(source, property, attribute, n[0], n[1], n[2], n[3], &kind, inherit, &out->owned,
                            context->styleRules, nullptr);
  // A kind is reported only together with a text, so a caller that gets one other than 0 may read
  // out->text.
  return out->text != nullptr ? kind : 0;
}

// The colour record to be queued with a run. When prepared is set, QueueRun puts the text between
// BEGIN and END and adds the colour; otherwise the text goes out alone.
struct RunColour {
  bool prepared = false;
  // Tells Decide that no text colour was found, which lets the font shorthand still apply.
  bool highlightOnly = false;  // made for the highlight alone
  WORD flags = 0;
  // Red is in the lowest byte, then green, then blue, the order in which QueueRun writes them out.
  DWORD rgb = 0;
  // Overwrites flags, so a highlight has to be added after the colour is set, never before.
  void Set(DWORD value) {
    prepared = true;
    highlightOnly = false;
    flags = kColorFlagRgb;
    rgb = value;
  }
};

BYTE Byte(FONTID font, unsigned index) { return static_cast<BYTE>(font >> (8 * index)); }

void AddAttributes(FONTID* font, BYTE bits) {
  SetFontIdByte(font, kFontIdAttributes, static_cast<BYTE>(Byte(*font, kFontIdAttributes) | bits));
}

void ClearAttributes(FONTID* font, BYTE bits) {
  SetFontIdByte(font, kFontIdAttributes, static_cast<BYTE>(Byte(*font, kFontIdAttributes) & ~bits));
}

// The heading level (1 to 6) of an h1 .. h6 element, else 0.
int HeadingLevel(const HtmlNode* node) {
  if (!IsElement(node)) return 0;
  const char* name = node->element;
  // The tests run left to right and stop at the terminator, so a one-letter name is not read past
  // its end; "hr" fails on its second character.
  if ((name[0] != 'h' && name[0] != 'H') || name[1] < '1' || name[1] > '6' || name[2] != '\0') return 0;
  return name[1] - '0';
}

// Only the space character counts, and an empty span is not taken for blanks.
bool AllBlanks(const unsigned char* text, std::uint32_t length) {
  if (length == 0) return false;
  for (std::uint32_t i = 0; i < length; ++i) {
    if (text[i] != ' ') return false;
  }
  return true;
}

// A span or font element whose first child is a text node with text.
bool StyledWithText(const HtmlNode* node) {
  if (!NamedAny(node, {"span", "font"}) || node->firstChild == nullptr) return false;
  const HtmlNode* child = node->firstChild;
  return child->type == NodeText && child->textEnd > child->textStart;
}

// Whether the text just before node in document order holds the byte at
// offset (so that a blank the source put there is not taken twice).
bool HeldByTextBefore(const HtmlNode* node, std::uint32_t offset) {
  const HtmlNode* a = node;
  while (a != nullptr && a->prev == nullptr) a = a->parent;
  if (a == nullptr) return false;
  const HtmlNode* before = a->prev;
  while (before->lastChild != nullptr) before = before->lastChild;
  return before->type == NodeText && before->textStart <= offset && before->textEnd > offset;
}

// Finds an attribute that has no value too; Size and Family only ask whether it is there.
HtmlAttribute* AttributeNamed(HtmlNode* node, const char* name) {
  for (HtmlAttribute* a = node->attributes; a != nullptr; a = a->next) {
    if (a->name != nullptr && strcasecmp(a->name, name) == 0) return a;
  }
  return nullptr;
}

// Step 5: the font elements among the ancestors, outermost first.
bool ApplyFontElements(ImportPass* pass, HtmlImportContext* context, HtmlNode* source, FONTID* font) {
  std::vector<HtmlNode*> fonts;
  for (HtmlNode* a = source; a != nullptr; a = a->parent) {
    if (Named(a, "font")) fonts.push_back(a);
  }
  // Returns before the font stack is touched, so the caller has nothing to restore.
  if (fonts.empty()) return false;
  context->fontDepth = 0;
  bool sizeReset = false;
  const BYTE base = context->queue.BasePointSize;
  for (auto it = fonts.rbegin(); it != fonts.rend(); ++it) {
    HtmlNode* element = *it;
    for (HtmlAttribute* a = element->attributes; a != nullptr; a = a->next) {
      if (a->name == nullptr) continue;
      const bool face = strcasecmp(a->name, "face") == 0;
      const bool size = strcasecmp(a->name, "size") == 0;
      // The first face or size met puts the size back to the base, which drops a heading's size.
      // It happens once, so an inner face does not undo an outer size.
      if ((face || size) && !sizeReset) {
        SetFontIdByte(font, kFontIdSize, base);
        sizeReset = true;
      }
      if (face) {
        Found family;
        OwnCss(element, "font-family", &family);
        // An inline font-family on the element takes precedence over its face attribute.
        const char* name = family.text != nullptr ? family.text : a->value;
        SetFontIdByte(font, kFontIdFace, FaceFromName(pass, context, name, Byte(*font, kFontIdFace)));
      } else if (size && a->value != nullptr) {
        const char* value = a->value;
        while (*value == ' ') ++value;
        char sign = 0;
        // With "+2" the sign is '+' and the number 2; without a sign, 0 is passed for it. The
        // current size goes along, so nested relative sizes build on each other.
        if (*value == '+' || *value == '-') sign = *value++;
        const long long number = ReadSaturatedInteger(value);
        SetFontIdByte(font, kFontIdSize, RelativeFontSize(context, number, sign, Byte(*font, kFontIdSize)));
      } else if (strcasecmp(a->name, "color") == 0 && a->value != nullptr) {
        // Inner elements come later and replace the text, so the innermost colour remains. strncpy
        // writes no terminator when the value fills the buffer, hence the next line.
        std::strncpy(context->fontColorText, a->value, sizeof context->fontColorText - 1);
        context->fontColorText[sizeof context->fontColorText - 1] = '\0';
      }
    }
    // Elements nested deeper than the stack share its last slot, so the index stays in range.
    if (context->fontDepth < kImportFontStackDepth - 1) ++context->fontDepth;
    context->fontStack[context->fontDepth] = *font;
  }
  return true;
}

// Step 12's highlight words.
WORD HighlightFlags(const char* value) {
  struct Highlight {
    const char* value;
    WORD flags;
  };
  static constexpr Highlight kHighlights[] = {
      {"#ffffc2", kColorFlagHighlightYellow}, {"rgb(255,255,194)", kColorFlagHighlightYellow},
      {"rgb(255, 255, 194)", kColorFlagHighlightYellow}, {"yellow", kColorFlagHighlightYellow},
      {"green", kColorFlagHighlightYellow},  {"#ffe0e6", kColorFlagHighlightPink},
      {"rgb(255,224,230)", kColorFlagHighlightPink}, {"rgb(255, 224, 230)", kColorFlagHighlightPink},
      {"pink", kColorFlagHighlightPink},     {"red", kColorFlagHighlightPink},
      {"#e0ffff", kColorFlagHighlightBlue},  {"rgb(224,255,255)", kColorFlagHighlightBlue},
      {"rgb(224, 255, 255)", kColorFlagHighlightBlue}, {"blue", kColorFlagHighlightBlue},
      {"aqua", kColorFlagHighlightBlue},
  };
  for (const Highlight& h : kHighlights) {
    if (strcasecmp(value, h.value) == 0) return h.flags;
  }
  return 0;
}

// Blanks the first occurrence of word (any case) in text; false when absent.
bool BlankOut(std::string* text, const char* word) {
  const char* at = ParserStrContainsNoCase(text->c_str(), word) != 0 ? strcasestr(text->c_str(), word) : nullptr;
  if (at == nullptr) return false;
  const std::size_t from = static_cast<std::size_t>(at - text->c_str());
  text->replace(from, std::strlen(word), std::strlen(word), ' ');
  return true;
}

// Step 13: the CSS font shorthand applied to the run font.
void ApplyFontShorthand(ImportPass* pass, HtmlImportContext* context, const char* value, FONTID* font) {
  std::string text = value;
  // Words that clear attributes are handled before those that set them, so "normal bold" ends up
  // bold.
  if (BlankOut(&text, "none")) ClearAttributes(font, kFontUnderline | kFontStrike);
  if (BlankOut(&text, "normal") || BlankOut(&text, "lighter")) ClearAttributes(font, kFontBold | kFontItalic);
  if (BlankOut(&text, "italic")) AddAttributes(font, kFontItalic);
  // "bolder" is tried first, because blanking "bold" inside it would leave "er" to be read as part
  // of the family.
  if (BlankOut(&text, "bolder") || BlankOut(&text, "bold")) AddAttributes(font, kFontBold);
  // The first unit in this order that occurs in the text decides the size; the others are not
  // looked at.
  for (const char* unit : {"pt", "px", "pc", "em"}) {
    const char* at = strcasestr(text.c_str(), unit);
    if (at == nullptr) continue;
    std::size_t end = static_cast<std::size_t>(at - text.c_str());
    std::size_t start = end;
    while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
    double number = 0;
    // Stops growing at about 1e9, so a very long row of digits cannot overflow before the size is
    // limited.
    for (std::size_t i = start; i < end && number < 1e9; ++i) number = number * 10 + (text[i] - '0');
    double points = number;
    // The unit is told by one letter: x for pixels, c for picas of 12 points, e for multiples of
    // the base size. A pt number is taken as it is.
    if (unit[1] == 'x') points = std::floor(number * kPointsPerCssPixel + 0.5);
    if (unit[1] == 'c') points = number * 12;
    if (unit[0] == 'e') points = std::floor(std::max<double>(number * context->queue.BasePointSize, kMinPointSize) + 0.5);
    // Limited before it is narrowed to a byte.
    points = std::clamp<double>(points, kMinPointSize, kMaxPointSize);
    SetFontIdByte(font, kFontIdSize, static_cast<BYTE>(points));
    // Number and unit are blanked together so that neither gets into the family name.
    text.replace(start, end + 2 - start, end + 2 - start, ' ');
    break;
  }
  std::size_t at = text.find_first_not_of(" \t\r\n");
  // Nothing is left but white space, so the face stays as it was.
  if (at == std::string::npos) return;
  std::string family;
  if (text[at] == '"' || text[at] == '\'') {
    // A quoted name ends at the matching quote, or at the end of the text when that is missing; an
    // unquoted one ends at the first comma and loses its trailing blanks.
    const std::size_t close = text.find(text[at], at + 1);
    family = text.substr(at + 1, close == std::string::npos ? std::string::npos : close - at - 1);
  } else {
    family = text.substr(at, text.find(',', at) == std::string::npos ? std::string::npos : text.find(',', at) - at);
    while (!family.empty() && family.back() == ' ') family.pop_back();
  }
  if (family.empty()) return;
  SetFontIdByte(font, kFontIdFace, FaceFromName(pass, context, family.c_str(), Byte(*font, kFontIdFace)));
}

// Appends length bytes of text (a whole run of the source) to out as LMBCS.
void AppendTranslated(const unsigned char* text, std::size_t length, bool raw, std::string* out) {
  std::size_t at = 0;
  // Not cleared: only the bytes the translation writes are read.
  std::unique_ptr<char[]> buffer;
  while (at < length) {
    std::size_t n = std::min(kTranslatePiece, length - at);
    // A piece of plain ASCII is its own LMBCS form.
    bool plain = true;
    for (std::size_t i = 0; i < n && plain; ++i) plain = (text[at + i] >= 0x20 && text[at + i] < 0x7F) || text[at + i] == '\t';
    // raw means the lexer's input encoding is 0; such bytes are passed on untranslated.
    if (raw || plain) {
      out->append(reinterpret_cast<const char*>(text + at), n);
      at += n;
      continue;
    }
    // Never split a UTF-8 sequence between two pieces.
    if (at + n < length) {
      std::size_t back = 0;
      while (back < 3 && back < n - 1 && (text[at + n - back] & 0xC0) == 0x80) ++back;
      n -= back;
    }
    if (buffer == nullptr) buffer.reset(new char[kTranslateBuffer]);
    const WORD translated = TranslateLmbcs(nullptr, reinterpret_cast<const char*>(text + at), static_cast<WORD>(n),
                                           buffer.get(), kTranslateBuffer, NLS_CS_UTF8);
    // A piece that cannot be translated is kept as it stands rather than lost.
    if (translated == 0) {
      out->append(reinterpret_cast<const char*>(text + at), n);
    } else {
      out->append(buffer.get(), translated);
    }
    at += n;
  }
}

// Queues text in records of at most kMaxTextRunRecord bytes, cut between
// LMBCS characters. 263 when a record could not be queued.
STATUS QueueText(const std::string& text, FONTID font, ImportOutputList* queue) {
  BYTE header[8] = {};
  // The FONTID sits after the signature and length words of a text record, at offset 4.
  std::memcpy(header + 4, &font, sizeof font);
  const BYTE* p = reinterpret_cast<const BYTE*>(text.data());
  std::size_t at = 0;
  // The body runs at least once, so an empty text would queue a record without text;
  // ConvertTextRun does not call this for an empty run.
  do {
    std::size_t end = at;
    while (end < text.size()) {
      std::size_t n = nn::LmbcsCharLength(p + end, text.size() - end);
      // An undetermined character length counts as one byte, otherwise the loop would not advance.
      if (n == 0) n = 1;
      if (end + n - at > kMaxTextRunRecord) break;
      end += n;
    }
    RecordNode* before = queue->LastWritten;
    AppendOutputText(text.data() + at, static_cast<WORD>(end - at), header, queue);
    // A queue whose last record has not changed is the sign that the append failed. Records queued
    // for earlier parts of the text stay in the queue.
    if (queue->LastWritten == before) return nnstatus::kNoMemory;
    at = end;
  } while (at < text.size());
  return NOERROR;
}

} // namespace

// Splits the source at zero bytes and, with lineBreaks, at CR and LF, and translates what lies
// between. Source zero bytes are dropped and a line break becomes one, so "a\nb" gives a, 0, b.
std::string ImportTextToLmbcs(const HtmlImportContext* context, const unsigned char* text, std::size_t length,
                              bool lineBreaks) {
  std::string out;
  if (text == nullptr || length == 0) return out;
  const HtmlLexer* lexer = context != nullptr ? context->parse.lexer : nullptr;
  const bool raw = lexer != nullptr && lexer->inputEncoding == 0;
  std::size_t from = 0;
  // Runs one step past the end to flush the last part; c is 0 there, so text[length] is not read.
  for (std::size_t i = 0; i <= length; ++i) {
    const bool atEnd = i == length;
    const unsigned char c = atEnd ? 0 : text[i];
    const bool lineBreak = lineBreaks && (c == '\r' || c == '\n');
    if (!atEnd && c != 0 && !lineBreak) continue;
    AppendTranslated(text + from, i - from, raw, &out);
    if (lineBreak) out.push_back('\0');
    from = i + 1;
  }
  return out;
}

namespace {

// Steps 3 to 14: the run font and colour decided from the style source and
// its ancestors. found says whether steps 5 to 11 found a value.
class RunStyle {
 public:
  // Starts from face 1 with no attributes, colour 0 and the base size; every later step changes
  // this font in place.
  RunStyle(ImportPass* pass, HtmlImportContext* context, HtmlNode* source)
      : pass_(pass), context_(context), source_(source),
        font_(MakeFontId(1, 0, 0, context->queue.BasePointSize)) {}

  bool fontElements() const { return fontElements_; }

  // The order matters. Headings come first so that font elements can override them, and the colour
  // comes before the highlight because setting it overwrites the flags. The shorthand serves only
  // when nothing else was found, and bold for headingPointSize comes last so that no earlier step
  // can clear it.
  void Decide(const HtmlNode* node, RunColour* colour) {
    Heading();
    fontElements_ = ApplyFontElements(pass_, context_, source_, &font_);
    found_ = fontElements_;
    Decoration();
    WeightStylePosition();
    Size();
    Colour(node, colour);
    Direction();
    Family();
    Highlight(colour);
    if (!found_ || colour->highlightOnly) Shorthand();
    if (context_->headingPointSize != 0) AddAttributes(&font_, kFontBold);
  }
  FONTID font() const { return font_; }

 private:
  // Uses the nearest heading only. It does not set found_, so a font shorthand still applies to
  // text in a heading.
  void Heading() {
    for (HtmlNode* a = source_; a != nullptr; a = a->parent) {
      const int level = HeadingLevel(a);
      if (level == 0) continue;
      const FONTID heading = context_->headingFont[level - 1];
      // A size from 1 to 64 marks the level's font as usable; its size and attributes are taken,
      // its face is not.
      if (Byte(heading, kFontIdSize) >= 1 && Byte(heading, kFontIdSize) <= 64) {
        SetFontIdByte(&font_, kFontIdSize, Byte(heading, kFontIdSize));
        SetFontIdByte(&font_, kFontIdAttributes, Byte(heading, kFontIdAttributes));
      } else {
        SetFontIdByte(&font_, kFontIdSize, kHeadingSizes[level - 1]);
        SetFontIdByte(&font_, kFontIdAttributes, kFontBold);
      }
      return;
    }
  }

  // u, a, s and strike as met going up; the nearest other CSS value once.
  void Decoration() {
    bool decided = false;
    for (HtmlNode* a = source_; a != nullptr; a = a->parent) {
      if (NamedAny(a, {"u", "a"})) {
        AddAttributes(&font_, kFontUnderline);
        found_ = true;
      } else if (NamedAny(a, {"s", "strike"})) {
        AddAttributes(&font_, kFontStrike);
        found_ = true;
      } else if (!decided && IsElement(a)) {
        CssValue(context_, a, "text-decoration", &value_);
        if (value_.text == nullptr) continue;
        ApplyTextDecoration(value_.text, &font_);
        decided = found_ = true;
      }
    }
  }

  // The kind returned by Lookup tells whether CSS or an element name gave the answer. CSS text
  // still has to be examined, while an element such as b or em sets its attribute directly.
  void WeightStylePosition() {
    WORD kind = Lookup(context_, source_, "font-weight", nullptr, {"b", "strong"}, 1, &value_);
    if (kind == kStyleFoundCss) {
      if (Contains(value_.text, "bold")) AddAttributes(&font_, kFontBold);
      if (Contains(value_.text, "lighter")) ClearAttributes(&font_, kFontBold);
    } else if (kind != kStyleFoundNothing) {
      AddAttributes(&font_, kFontBold);
    }
    found_ = found_ || kind != kStyleFoundNothing;
    kind = Lookup(context_, source_, "font-style", nullptr, {"i", "em", "var", "dfn"}, 1, &value_);
    if (kind == kStyleFoundCss && Contains(value_.text, "italic")) AddAttributes(&font_, kFontItalic);
    if (kind >= kStyleFoundElement) AddAttributes(&font_, kFontItalic);
    // Under var or dfn (names 3 and 4) sans-serif becomes serif.
    if (kind >= kStyleFoundElement + 2 && Byte(font_, kFontIdFace) == 1) SetFontIdByte(&font_, kFontIdFace, 0);
    found_ = found_ || kind != kStyleFoundNothing;
    // Sub and sup are collected over all ancestors, so both bits can be set.
    for (HtmlNode* a = source_; a != nullptr; a = a->parent) {
      if (Named(a, "sub")) AddAttributes(&font_, kFontSub);
      if (Named(a, "sup")) AddAttributes(&font_, kFontSuper);
      found_ = found_ || NamedAny(a, {"sub", "sup"});
    }
  }

  // The nearest CSS font-size, unless a font element with a size comes first.
  void Size() {
    // A heading size set in the context overrides font elements and CSS alike. found_ is left
    // alone, so the shorthand may still be applied afterwards.
    if (context_->headingPointSize != 0) {
      SetFontIdByte(&font_, kFontIdSize,
                    static_cast<BYTE>(std::clamp<int>(context_->headingPointSize, kMinPointSize, kMaxPointSize)));
      return;
    }
    for (HtmlNode* a = source_; a != nullptr; a = a->parent) {
      // ApplyFontElements has already applied this size, and CSS further out must not replace it.
      if (Named(a, "font") && AttributeNamed(a, "size") != nullptr) return;
      if (!IsElement(a)) continue;
      CssValue(context_, a, "font-size", &value_);
      if (value_.text == nullptr) continue;
      const BYTE size = Byte(font_, kFontIdSize);
      SetFontIdByte(&font_, kFontIdSize, CssFontSizePoints(context_, value_.text, size, size));
      found_ = true;
      return;
    }
  }

  // Records the colour twice: the palette index in the font and the exact RGB value for the colour
  // record.
  void SetColour(WORD index, DWORD rgb, RunColour* colour) {
    SetFontIdByte(&font_, kFontIdColor, static_cast<BYTE>(index));
    colour->Set(rgb);
    found_ = true;
  }

  void Colour(const HtmlNode* node, RunColour* colour) {
    // For a link as the style source, inheritance is switched off, so the colour of the text
    // around it does not replace the link's own.
    const WORD kind = Lookup(context_, source_, "color", "color", {}, Named(source_, "a") ? 0 : 1, &value_);
    WORD index = 0;
    DWORD rgb = 0;
    const char* fontColour = context_->fontColorText;
    if (kind != kStyleFoundNothing && value_.text[0] != '\0') {
      STATUS parsed = ParseColorName(value_.text, &index, &rgb);
      // When the colour found is black and the run has none yet, a colour given by a font element
      // is preferred.
      if (Byte(font_, kFontIdColor) == 0 && rgb == 0 && fontColour[0] != '\0') {
        parsed = ParseColorName(fontColour, &index, &rgb);
      }
      if (parsed == NOERROR) SetColour(index, rgb, colour);
    } else if (Named(node->parent, "a")) {
      // A link without a colour of its own gets just the palette index; no colour record is
      // prepared for it.
      SetFontIdByte(&font_, kFontIdColor, kBluePalette);
      found_ = true;
    } else if (fontColour[0] != '\0' && ParseColorName(fontColour, &index, &rgb) == NOERROR) {
      SetColour(index, rgb, colour);
    }
  }

  // The result goes to the queue, not to the font: QueueRun reads RightToLeft to choose the
  // signature of the text records. ConvertTextRun clears it before each run.
  void Direction() {
    if (Lookup(context_, source_, "direction", "dir", {}, 1, &value_) == kStyleFoundNothing) return;
    if (strcasecmp(value_.text, "rtl") != 0) return;
    context_->queue.RightToLeft = 1;
    found_ = true;
  }

  // A font element with a face ends the search (its face stands); tt, samp,
  // code and kbd end it with their own family or monospace.
  void Family() {
    for (HtmlNode* a = source_; a != nullptr; a = a->parent) {
      if (Named(a, "font") && AttributeNamed(a, "face") != nullptr) break;
      if (!IsElement(a)) continue;
      CssValue(context_, a, "font-family", &value_);
      const bool code = NamedAny(a, {"tt", "samp", "code", "kbd"});
      // Elements without a family are passed over unless they are code elements; a code element
      // with a CSS family uses that family.
      if (value_.text == nullptr && !code) continue;
      const BYTE face =
          value_.text != nullptr ? FaceFromName(pass_, context_, value_.text, Byte(font_, kFontIdFace)) : kMonospaceFace;
      SetFontIdByte(&font_, kFontIdFace, face);
      found_ = true;
      return;
    }
    if (context_->preformatted != 0) SetFontIdByte(&font_, kFontIdFace, kMonospaceFace);
  }

  // The first background-color below a cell; an RGB colour keeps its flag.
  void Highlight(RunColour* colour) {
    // Stopping at the cell keeps a cell's own background from being read as a text highlight.
    for (HtmlNode* a = source_; a != nullptr && !NamedAny(a, {"td", "th"}); a = a->parent) {
      if (!IsElement(a)) continue;
      CssValue(context_, a, "background-color", &value_);
      if (value_.text == nullptr) continue;
      const WORD highlight = HighlightFlags(value_.text);
      // A nearer background that is no highlight hides any highlight further out, so the search
      // ends here.
      if (highlight == 0) return;
      if (!colour->prepared) {
        // No text colour was set, so the record is prepared with the RGB flag off and carries the
        // highlight alone.
        colour->prepared = colour->highlightOnly = true;
        colour->flags = 0;
      }
      colour->flags = static_cast<WORD>((colour->flags & kColorFlagRgb) | highlight);
      return;
    }
  }

  // Only the nearest element with a font value is used; values further out are not merged in.
  void Shorthand() {
    for (HtmlNode* a = source_; a != nullptr; a = a->parent) {
      if (!IsElement(a)) continue;
      CssValue(context_, a, "font", &value_);
      if (value_.text == nullptr) continue;
      ApplyFontShorthand(pass_, context_, value_.text, &font_);
      return;
    }
  }

  ImportPass* pass_;
  HtmlImportContext* context_;
  HtmlNode* source_;
  FONTID font_;
  // Shared by all the steps. Each lookup frees the text of the one before, so a text must be used
  // before the next lookup.
  Found value_;
  // Cleared only by construction, so each run needs a RunStyle of its own.
  bool found_ = false;
  bool fontElements_ = false;
};

// The style source: the parent; blanks between styled inline elements take
// the style of the element before them.
HtmlNode* StyleSource(HtmlNode* node, const unsigned char* text, std::uint32_t start, std::uint32_t end) {
  if (end > start && AllBlanks(text + start, end - start) && NamedAny(node->prev, {"span", "font"}) &&
      node->prev->firstChild != nullptr) {
    return node->prev->firstChild->parent;
  }
  return node->parent;
}

// Step 15's text: the span with the blanks the source put around it, as
// platform text; empty when nothing is to be queued.
std::string RunText(HtmlImportContext* context, const HtmlNode* node, std::uint32_t spanStart, std::uint32_t spanEnd) {
  const HtmlLexer* lexer = context->parse.lexer;
  const unsigned char* text = lexer->textBuffer;
  const bool afterStyled = StyledWithText(node->prev);
  const bool oneBlank = spanEnd - spanStart == 1 && text[spanStart] == ' ';
  if (spanEnd <= spanStart || (oneBlank && afterStyled)) return std::string();
  const bool pre = context->preformatted != 0;
  std::uint32_t start = spanStart;
  // A blank just before the first node of an element may lie outside every text span. It is taken
  // in here unless the preceding text already holds it, which would double it.
  if (!pre && node->prev == nullptr && start > 0 && text[start - 1] == ' ' && !HeldByTextBefore(node, start - 1)) {
    --start;
  }
  std::string run = ImportTextToLmbcs(context, text + start, spanEnd - start, pre);
  if (run == " " && afterStyled) run.clear();
  const HtmlNode* after = node->parent != nullptr ? node->parent->next : nullptr;
  // The blank must be a text node of exactly one byte that lies inside the lexer's text; a longer
  // text after the element keeps its own blanks.
  if (!run.empty() && node->next == nullptr && NamedAny(node->parent, {"span", "font"}) && after != nullptr &&
      after->type == NodeText && after->textEnd - after->textStart == 1 && after->textEnd <= lexer->textLength &&
      text[after->textStart] == ' ') {
    run.push_back(' ');
  }
  return run;
}

// Steps 15 and 16: the text records, inside BEGIN, colour and END when a
// colour is prepared.
STATUS QueueRun(HtmlImportContext* context, const std::string& run, FONTID font, const RunColour& colour) {
  ImportOutputList* queue = &context->queue;
  // BEGIN and END name the signature of the text they enclose, so all three have to be chosen from
  // the same direction flag.
  const WORD enclosed = queue->RightToLeft != 0 ? cdsig::kBidiText : cdsig::kText;
  STATUS status = NOERROR;
  if (colour.prepared) status = AppendBeginRecord(enclosed, 0, queue);
  if (status == NOERROR) status = QueueText(run, font, queue);
  if (status == NOERROR && colour.prepared) {
    // Flags go out low byte first. With only the RGB flag set, the record carries flag bytes 1 and
    // 0, then red, green, blue and a zero.
    const BYTE record[kColorRecordLength] = {static_cast<BYTE>(cdsig::kColor), kColorRecordLength,
                                             static_cast<BYTE>(colour.flags), static_cast<BYTE>(colour.flags >> 8),
                                             static_cast<BYTE>(colour.rgb), static_cast<BYTE>(colour.rgb >> 8),
                                             static_cast<BYTE>(colour.rgb >> 16), 0};
    // The status of the colour record goes to conversionStatus and does not hold back END, so the
    // BEGIN queued before the text is still closed.
    context->conversionStatus = AppendOutputRecord(record, cdsig::kColor, kColorRecordLength, queue);
    status = AppendEndRecord(enclosed, 0, queue);
  }
  if (status != NOERROR) context->conversionStatus = status;
  return status;
}

} // namespace

// Decides the font, makes it the item's default text font when there is an item, then queues the
// text. The style is decided before the text is examined, so a node whose run turns out empty
// still updates that default.
STATUS ConvertTextRun(ImportPass* pass, HtmlImportContext* context, HtmlNode* node) {
  if (context == nullptr || node == nullptr || node->textEnd == 0) return NOERROR;
  const HtmlLexer* lexer = context->parse.lexer;
  if (lexer == nullptr || lexer->textBuffer == nullptr) return NOERROR;
  // Left over from the previous run otherwise, since Direction only ever sets it.
  context->queue.RightToLeft = 0;
  RTItemState* state = pass != nullptr && pass->Item != nullptr ? pass->Item->State : nullptr;
  // Both ends are cut to the lexer's text length, so a span that reaches further cannot lead to a
  // read past the buffer.
  const std::uint32_t spanStart = std::min(node->textStart, lexer->textLength);
  const std::uint32_t spanEnd = std::min(node->textEnd, lexer->textLength);

  FONTID font = context->forcedFontId;
  RunColour colour;
  // Taken before RunStyle works, because ApplyFontElements starts the stack again from 0.
  const WORD savedDepth = context->fontDepth;
  bool fontElements = false;
  // A forced font bypasses the tree and the CSS entirely. A forced colour of 0 means none, so no
  // colour record is prepared then.
  if (context->forcedFont != 0) {
    if (context->forcedColor != 0) colour.Set(context->forcedColor);
  } else {
    RunStyle style(pass, context, StyleSource(node, lexer->textBuffer, spanStart, spanEnd));
    style.Decide(node, &colour);
    font = style.font();
    fontElements = style.fontElements();
  }
  if (state != nullptr) state->DefaultText.FontID = font;

  const std::string run = RunText(context, node, spanStart, spanEnd);
  const STATUS status = run.empty() ? NOERROR : QueueRun(context, run, font, colour);

  if (fontElements) {
    // The top entry gets the finished run font, then the depth from before the run is restored and
    // the item's default font goes back to the entry there. A saved depth outside the stack falls
    // back to 0.
    context->fontStack[context->fontDepth] = font;
    context->fontDepth = savedDepth < kImportFontStackDepth ? savedDepth : 0;
    if (state != nullptr) state->DefaultText.FontID = context->fontStack[context->fontDepth];
  }
  return status;
}

// Unlike RunStyle, this looks only at the element's inline style and its first child, not at
// ancestors or the import's rules. With reset 0 the values are laid over what font and colour
// already hold.
void FontFromElementStyle(ImportPass* pass, HtmlImportContext* context, HtmlNode* element, FONTID* font,
                          ColorValue* colour, int reset) {
  if (font == nullptr) return;
  if (reset != 0) {
    *font = MakeFontId(1, 0, 0, 10);
    if (colour != nullptr) *colour = ColorValue{};
  }
  if (element == nullptr) return;
  const char* sectionClass = NodeAttributeValue(element, "class");
  // The font keeps its incoming or reset value for these divs; their inline style is not read.
  if (Named(element, "div") && sectionClass != nullptr && std::strncmp(sectionClass, "sctnc", 5) == 0) return;

  Found family;
  OwnCss(element, "font-family", &family);
  if (family.text != nullptr) {
    SetFontIdByte(font, kFontIdFace, FaceFromName(pass, context, family.text, static_cast<BYTE>(*font)));
  }
  Found size;
  OwnCss(element, "font-size", &size);
  if (size.text != nullptr) {
    // The size of the item's current default text, from the top byte of its FONTID; 10 when there
    // is no item or no state.
    BYTE runSize = 10;
    NurvoRTItem* item = pass != nullptr ? pass->Item : nullptr;
    if (item != nullptr && item->State != nullptr) runSize = static_cast<BYTE>(item->State->DefaultText.FontID >> 24);
    SetFontIdByte(font, kFontIdSize, CssFontSizePoints(context, size.text, static_cast<BYTE>(*font >> 24), runSize));
  }
  Found color;
  OwnCss(element, "color", &color);
  WORD index = 0;
  DWORD rgb = 0;
  if (color.text != nullptr && color.text[0] != '\0' && ParseColorName(color.text, &index, &rgb) == NOERROR) {
    SetFontIdByte(font, kFontIdColor, static_cast<BYTE>(index));
    if (colour != nullptr) {
      // Only the RGB flag is added, so highlight flags already in the record survive.
      colour->Flags = static_cast<WORD>(colour->Flags | kColorFlagRgb);
      colour->Red = static_cast<BYTE>(rgb);
      colour->Green = static_cast<BYTE>(rgb >> 8);
      colour->Blue = static_cast<BYTE>(rgb >> 16);
    }
  }
  const HtmlNode* child = element->firstChild;
  BYTE attributes = static_cast<BYTE>(*font >> 8);
  if (Named(child, "u")) attributes |= kFontUnderline;
  if (Named(child, "s") || Named(child, "strike")) attributes |= kFontStrike;
  SetFontIdByte(font, kFontIdAttributes, attributes);
  Found decoration;
  OwnCss(element, "text-decoration", &decoration);
  ApplyTextDecoration(decoration.text, font);
  // Read again because ApplyTextDecoration changed the font itself and the local copy is out of
  // date. The underline of a u child is then added once more, so a text-decoration value that
  // clears it does not win over the element.
  attributes = static_cast<BYTE>(*font >> 8);
  if (Named(child, "u")) attributes |= kFontUnderline;
  if (Named(child, "em")) attributes |= kFontBold;
  SetFontIdByte(font, kFontIdAttributes, attributes);
}
