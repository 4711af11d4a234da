// References in text and values, the raw content of script and style
// elements, and the HTML version a doctype names.
#include "htmlparse/attribute_checks.h"
#include "htmlparse/entity_table.h"
#include "htmlparse/lexer.h"
#include "htmlparse/lexer_internal.h"
#include "htmlparse/parser_alloc.h"
#include "htmlparse/parser_reports.h"
#include "htmlparse/parser_settings.h"

#include "nnotes/nls.h"

#include <cstring>

using namespace lexer_detail;

namespace {

// Reads the parts of the input that ordinary tokens don't cover: character references, script and
// style content, the version in a doctype, and the start tags that re-open inline elements.
// Characters pass from Read through AppendCharToBuffer into the lexer's text buffer, and tokens
// refer to it by offsets, with textStart and textEnd marking the current span. A failed append
// shows in Stopped, which the longer loops check. SetDoctypeVersion leaves a version bit in
// doctypeVersion, which the doctype repair later compares with the versions the content allows.
constexpr int kEntityNoSemicolon = 1;
constexpr int kEntityUnknown = 2;
constexpr int kEntityLoneAmpersand = 3;
constexpr int kMarkupMissingEndTag = 1;
constexpr int kMarkupBadEndTagInScript = 27;
constexpr int kMarkupDoctypeCase = 32;

constexpr std::uint32_t kReplacement = 0xFFFD;
// Area the platform's translation of one code point writes into.
constexpr WORD kPlatformFormArea = 6;

constexpr HtmlVersionRow kVersions[kHtmlVersionRowCount] = {
    {"HTML 4.01", "XHTML 1.0 Strict", "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd", 4},
    {"HTML 4.01 Transitional", "XHTML 1.0 Transitional",
     "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd", 8},
    {"HTML 4.01 Frameset", "XHTML 1.0 Frameset", "http://www.w3.org/TR/xhtml1/DTD/xhtml1-frameset.dtd", 16},
    {"HTML 4.0", "XHTML 1.0 Strict", "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd", 4},
    {"HTML 4.0 Transitional", "XHTML 1.0 Transitional",
     "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd", 8},
    {"HTML 4.0 Frameset", "XHTML 1.0 Frameset", "http://www.w3.org/TR/xhtml1/DTD/xhtml1-frameset.dtd", 16},
    {"HTML 3.2", "XHTML 1.0 Transitional", "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd", 2},
    {"HTML 2.0", "XHTML 1.0 Strict", "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd", 1},
};

// Stores the platform form of a character for raw input; its low byte
// when the platform cannot translate it.
void StorePlatformForm(HtmlLexer* lx, std::uint32_t code) {
  NLS_PINFO set = nullptr;
  BYTE in[kPlatformFormArea] = {};
  // The code point is passed as four bytes, lowest first: 0x20AC becomes AC 20 00 00.
  in[0] = static_cast<BYTE>(code);
  in[1] = static_cast<BYTE>(code >> 8);
  in[2] = static_cast<BYTE>(code >> 16);
  in[3] = static_cast<BYTE>(code >> 24);
  BYTE out[kPlatformFormArea] = {};
  // Goes in as the room in the output area and comes back as the length used.
  WORD size = kPlatformFormArea;
  bool loaded = NLS_load_charset(NLS_CS_UTF8, &set) == NOERROR;
  bool translated = loaded && NLS_translate(in, 0xFFFF, out, &size, NLS_SOURCEISCODEPOINT, set) == NOERROR;
  // Unloaded whether or not the translation worked, but only if the load succeeded.
  if (loaded) NLS_unload_charset(set);
  if (!translated) {
    AppendCharToBuffer(lx, code & 0xFF);
    return;
  }
  // The second bound keeps the loop inside the output area whatever length came back.
  for (WORD i = 0; i < size && i < kPlatformFormArea; ++i) AppendCharToBuffer(lx, out[i]);
}

bool IsNameChar(std::int32_t c) { return (CharClassOf(c) & ClassNameChar) != 0; }

// Callers keep offsets and ask for the pointer anew after appending, since a growing buffer may
// move.
const char* BufferAt(const HtmlLexer* lx, std::uint32_t at) {
  return reinterpret_cast<const char*>(lx->textBuffer + at);
}

// The doctype text [start, end) begins with `text`, ignoring case.
bool StartsNoCase(const char* s, std::uint32_t length, const char* text) {
  std::uint32_t n = static_cast<std::uint32_t>(std::strlen(text));
  // The length is tested first, so the comparison never runs past the doctype's span into other
  // buffered text.
  return length >= n && ParserStrNCaseCmp(s, text, static_cast<int>(n)) == 0;
}

// 1 when every doctype keyword found stands in upper case.
int KeywordsUpperCase(const char* s, std::uint32_t length) {
  // For each keyword only its first occurrence is judged, and a missing keyword counts as correct.
  // A doctype with "public" gives 0, as the match ignoring case succeeds but the exact one fails.
  for (const char* keyword : {"SYSTEM", "PUBLIC", "//DTD", "//W3C", "//EN"}) {
    std::uint32_t n = static_cast<std::uint32_t>(std::strlen(keyword));
    for (std::uint32_t p = 0; p + n < length; ++p) {
      if (ParserStrNCaseCmp(s + p, keyword, static_cast<int>(n)) != 0) continue;
      if (std::memcmp(s + p, keyword, n) != 0) return 0;
      break;
    }
  }
  return 1;
}

void UpperCase(unsigned char* s, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i)
    if (s[i] >= 'a' && s[i] <= 'z') s[i] = static_cast<unsigned char>(s[i] - ('a' - 'A'));
}

}  // namespace

void ReadEntityReference(HtmlLexer* lx, int mode) {
  // The ampersand must already be the last character in the buffer. The name is collected behind
  // it, so cutting the buffer at this offset later removes the whole reference.
  std::uint32_t amp = lx->textLength - 1;
  std::uint32_t line = static_cast<std::uint32_t>(lx->input->line);
  // The ampersand has been read, so its own column is one back. Problems are reported there and
  // not where the name ends.
  std::uint32_t column = static_cast<std::uint32_t>(lx->input->column - 1);
  bool semicolon = false;
  for (bool first = true;; first = false) {
    std::int32_t c = Read(lx);
    if (c == kEnd) break;
    if (c == ';') {
      semicolon = true;
      break;
    }
    // A number sign belongs to the reference only directly after the ampersand. The semicolon is
    // used up without being stored, and any other character that ends the name goes back to the
    // input.
    if ((first && c == '#') || IsNameChar(c)) {
      AppendCharToBuffer(lx, static_cast<std::uint32_t>(c));
      if (Stopped(lx)) return;
      continue;
    }
    Unread(lx, c);
    break;
  }
  // The name has no length passed with it: it runs to the end of the buffer, where the reference
  // is the last thing stored. A result of 0 means the name is unknown.
  std::uint32_t code = EntityCodeForName(BufferAt(lx, amp));
  // The table reads "&nbsp;" as a plain space; a parse that keeps no-break
  // spaces reads the character the name stands for.
  if (code == 32 && lx->keepNoBreakSpaces != 0 && lx->textBuffer[amp + 1] != '#') code = 160;
  if (code == 32) lx->input->hardSpace = 1;
  if (code == 0) {
    lx->line = line;
    lx->column = column;
    // More than the ampersand alone means a name was read. An unknown reference stays in the text
    // as written, so the semicolon taken above is put back.
    if (lx->textLength - amp > 1) {
      NoteEntityProblem(lx, kEntityUnknown, BufferAt(lx, amp), 0);
      if (semicolon) AppendCharToBuffer(lx, ';');
    } else {
      NoteEntityProblem(lx, kEntityLoneAmpersand, BufferAt(lx, amp), 0);
    }
    return;
  }
  if (!semicolon) {
    lx->line = line;
    lx->column = column;
    NoteEntityProblem(lx, kEntityNoSemicolon, BufferAt(lx, amp), static_cast<std::int32_t>(code));
  }
  // Must follow the report above, which still reads the name from the buffer.
  CutBuffer(lx, amp);
  // Surrogates and the two non-characters are not text; storing them would
  // make the printed result invalid.
  if ((code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF) code = kReplacement;
  std::int32_t encoding = lx->inputEncoding;
  if (code == 32) {
    AppendCharToBuffer(lx, ' ');
  } else if (code == 160) {
    // The kept modes store a space every time. The byte encodings store one only if no white space
    // came before, so that runs collapse, and other encodings keep the no-break space itself.
    bool keptModes = mode == ModePreformatted || mode == ModeRawText;
    bool byteEncodings = encoding == EncodingRaw || encoding == EncodingAscii || encoding == EncodingLatin1;
    if (keptModes || byteEncodings) {
      if (keptModes || !lx->afterWhiteSpace) AppendCharToBuffer(lx, ' ');
    } else {
      AppendCharToBuffer(lx, 160);
    }
  } else if (encoding != EncodingRaw || code == '&') {
    AppendCharToBuffer(lx, code);
  } else {
    StorePlatformForm(lx, code);
  }
}

// Stores everything up to the container's end tag as one text token, and returns null when there
// is no content. Only the exact end tag name counts, so other tags in a script remain text.
HtmlNode* ReadScriptContent(HtmlLexer* lx, HtmlNode* container) {
  if (lx == nullptr || container == nullptr || Stopped(lx)) return nullptr;
  HtmlInputStream* in = lx->input;
  lx->line = static_cast<std::uint32_t>(in->line);
  lx->column = static_cast<std::uint32_t>(in->column);
  lx->afterWhiteSpace = 0;
  lx->textStart = lx->textEnd = lx->textLength;
  bool slashAfterLt = false;  // the "/" read next follows a "<"
  bool endTagStarted = false;
  std::uint32_t endNameStart = 0;  // first byte of the end tag's name
  const char* name = container->element != nullptr ? container->element : "";
  std::uint32_t nameLength = static_cast<std::uint32_t>(std::strlen(name));
  // Moves textEnd along with each character, so the span is right wherever the loop stops.
  auto store = [&](std::int32_t ch) {
    AppendCharToBuffer(lx, static_cast<std::uint32_t>(ch));
    lx->textEnd = lx->textLength;
  };
  auto endOfInput = [&]() { NoteMarkupWarning(lx, container, nullptr, kMarkupMissingEndTag); };
  for (;;) {
    if (Stopped(lx)) return nullptr;
    std::int32_t c = Read(lx);
    if (c == kEnd) {
      endOfInput();
      break;
    }
    if (c == '/' && slashAfterLt) {
      slashAfterLt = false;
      // An earlier end tag start was never finished by a ">", so it is reported, and the name is
      // measured from the new one.
      if (endTagStarted) {
        lx->line = static_cast<std::uint32_t>(in->line);
        lx->column = static_cast<std::uint32_t>(in->column - 3);
        NoteMarkupWarning(lx, container, nullptr, kMarkupBadEndTagInScript);
      }
      store('/');
      endTagStarted = true;
      endNameStart = lx->textLength;
      continue;
    }
    slashAfterLt = false;
    if (c == '>' && endTagStarted) {
      std::uint32_t length = lx->textLength - endNameStart;
      // Everything since the slash must equal the container's name, in any case. For script that
      // is exactly 6 characters, so even a space before the ">" prevents a match.
      if (length == nameLength && ParserStrNCaseCmp(BufferAt(lx, endNameStart), name, static_cast<int>(length)) == 0) {
        // Steps back over the "<" and the slash. If they stand at offsets 4 and 5, the name starts
        // at 6 and the text ends at 4; the tag's bytes stay in the buffer outside the span.
        lx->textEnd = endNameStart - 2;
        break;
      }
      lx->line = static_cast<std::uint32_t>(in->line);
      lx->column = static_cast<std::uint32_t>(in->column - 3);
      NoteMarkupWarning(lx, container, nullptr, kMarkupBadEndTagInScript);
      if (HasJavaScriptType(container)) {
        // "</" inside a script string becomes "<\/", which scripts read the same.
        std::uint32_t slash = endNameStart - 1;
        // The space only makes room for one more byte. With the slash at offset 2 and a one-letter
        // name behind it, the length grows from 4 to 5, two bytes move up to offset 3, and the
        // backslash takes offset 2. The ">" stored below brings textEnd up to date.
        AppendCharToBuffer(lx, ' ');
        if (Stopped(lx)) return nullptr;
        std::memmove(lx->textBuffer + slash + 1, lx->textBuffer + slash, lx->textLength - 1 - slash);
        lx->textBuffer[slash] = '\\';
      }
      endTagStarted = false;
      store('>');
      continue;
    }
    // A carriage return, alone or followed by a line feed, is stored as one line feed.
    if (c == '\r') {
      std::int32_t next = Read(lx);
      if (next != '\n') Unread(lx, next);
      store('\n');
      continue;
    }
    if (c != '<') {
      store(c);
      continue;
    }
    store('<');
    std::int32_t c2 = Read(lx);
    if (c2 == '/') {
      // The slash goes back so that the top of the loop handles it, with the flag telling that a
      // "<" came before it.
      Unread(lx, c2);
      slashAfterLt = true;
      continue;
    }
    if (c2 != '!') {
      if (c2 == kEnd) {
        endOfInput();
        break;
      }
      store(c2);
      continue;
    }
    // "<!--" opens a comment whose markers are left out ("<" and ">" stay);
    // "<!" and "<!-" that open none keep their characters.
    std::int32_t c3 = Read(lx);
    if (c3 != '-') {
      store('!');
      if (c3 == kEnd) {
        endOfInput();
        break;
      }
      store(c3);
      continue;
    }
    std::int32_t c4 = Read(lx);
    if (c4 != '-') {
      store('!');
      store('-');
      if (c4 == kEnd) {
        endOfInput();
        break;
      }
      store(c4);
      continue;
    }
    // No end tag is looked for inside the comment, so one written there stays text. The "<" is
    // already stored and the closing ">" is stored too: a comment holding x leaves <, x and >.
    // Hyphens that don't complete the end marker are kept.
    bool ended = false;
    for (;;) {
      std::int32_t d = Read(lx);
      if (d == kEnd) {
        ended = true;
        break;
      }
      if (d != '-') {
        store(d);
        continue;
      }
      std::int32_t d2 = Read(lx);
      if (d2 == kEnd) {
        store('-');
        ended = true;
        break;
      }
      if (d2 != '-') {
        store('-');
        store(d2);
        continue;
      }
      std::int32_t d3 = Read(lx);
      if (d3 == '>') {
        store('>');
        break;
      }
      store('-');
      store('-');
      if (d3 == kEnd) {
        ended = true;
        break;
      }
      store(d3);
    }
    if (ended) {
      endOfInput();
      break;
    }
  }
  // Without content lx->token keeps its former value.
  if (lx->textEnd <= lx->textStart) return nullptr;
  HtmlNode* node = MakeTextToken(lx);
  if (node != nullptr) lx->token = node;
  return node;
}

int DoctypeKeywordsUpperCase(HtmlLexer* lx, const HtmlNode* doctype) {
  // A missing doctype or a reversed span counts as upper case, so nothing is reported for it.
  if (lx == nullptr || doctype == nullptr || doctype->textEnd < doctype->textStart) return 1;
  return KeywordsUpperCase(BufferAt(lx, doctype->textStart), doctype->textEnd - doctype->textStart);
}

const HtmlVersionRow* HtmlVersionTable() { return kVersions; }

namespace lexer_detail {

void SetDoctypeVersion(HtmlLexer* lx, const HtmlNode* doctype) {
  lx->doctypeVersion = 0;
  std::uint32_t start = doctype->textStart;
  std::uint32_t length = doctype->textEnd - doctype->textStart;
  const char* s = BufferAt(lx, start);
  // Any other beginning leaves the version at 0, which means unknown.
  if (!StartsNoCase(s, length, "html ")) return;
  // Has to run before UpperCase changes the buffer, which would hide a keyword written in lower
  // case.
  if (!KeywordsUpperCase(s, length)) NoteMarkupWarning(lx, nullptr, doctype, kMarkupDoctypeCase);
  const char* rest = s + 5;
  std::uint32_t restLength = length - 5;
  if (StartsNoCase(rest, restLength, "SYSTEM ")) {
    // Corrects the six letters after "html " in place. A SYSTEM doctype has no public identifier
    // to take a version from, so the version stays 0.
    UpperCase(lx->textBuffer + start + 5, 6);
    return;
  }
  if (StartsNoCase(rest, restLength, "PUBLIC "))
    UpperCase(lx->textBuffer + start + 5, 6);
  else
    lx->badDoctype = 1;
  const char* quote = static_cast<const char*>(std::memchr(s, '"', length));
  if (quote == nullptr) return;
  const char* end = s + length;
  const char* id = quote + 1;
  std::uint32_t idLength = static_cast<std::uint32_t>(end - id);
  const char* name = nullptr;
  bool ietf = false;
  if (StartsNoCase(id, idLength, "-//W3C//DTD ") && std::memcmp(id, "-//W3C//DTD ", 12) == 0) {
    name = id + 12;
  } else if (std::uint32_t n = 13; idLength >= n && std::memcmp(id, "-//IETF//DTD ", n) == 0) {
    name = id + n;
    ietf = true;
  }
  if (name == nullptr) return;
  // The name runs to the next slash, or to the end of the text if there is none. HTML 4.01 has a
  // length of 9; since equals compares lengths as well, it can't be mistaken for HTML 4.0.
  const char* slash = static_cast<const char*>(std::memchr(name, '/', static_cast<std::size_t>(end - name)));
  std::size_t nameLength = static_cast<std::size_t>((slash != nullptr ? slash : end) - name);
  auto equals = [&](const char* text) { return std::strlen(text) == nameLength && std::memcmp(name, text, nameLength) == 0; };
  if (ietf) {
    if (equals("HTML 2.0")) lx->doctypeVersion = 1;
    return;
  }
  for (const HtmlVersionRow& row : kVersions) {
    if (equals(row.htmlName)) {
      lx->doctypeVersion = static_cast<std::int32_t>(row.code);
      return;
    }
  }
}

}  // namespace lexer_detail

// Each call gives one start tag, copied from the stack entry at insertPoint, then moves on; after
// the last entry comes the deferred token, once. With 3 entries and insertPoint at index 1, the
// calls give entries 1 and 2, the deferred token, then null.
HtmlNode* NextInsertedToken(HtmlLexer* lx) {
  if (lx->insertPoint == nullptr) {
    HtmlNode* node = lx->deferredInline;
    lx->deferredInline = nullptr;
    return node;
  }
  if (lx->deferredInline == nullptr) {
    lx->line = static_cast<std::uint32_t>(lx->input->line);
    lx->column = static_cast<std::uint32_t>(lx->input->column);
  }
  const InlineStackEntry* entry = lx->insertPoint;
  HtmlNode* node = CreateTreeNode();
  if (node == nullptr) {
    lx->outOfMemory = 1;
    return nullptr;
  }
  node->type = NodeStartTag;
  node->implicit = 1;
  // An empty span, as the tag has no text of its own in the source.
  node->textStart = node->textEnd = lx->textStart;
  // The node gets its own name and attributes, since the stack entry stays in use and can be
  // copied again later. The tag is shared.
  node->element = ParserStrDup(entry->element);
  node->tag = entry->tag;
  node->attributes = DuplicateAttributes(entry->attributes);
  // The index comes from the entry's address, so insertPoint must point into the current stack.
  // Past the last open entry it becomes null, which ends the re-opening.
  std::uint32_t index = static_cast<std::uint32_t>(entry - lx->inlineStack) + 1;
  lx->insertPoint = index < lx->inlineCount ? lx->inlineStack + index : nullptr;
  return node;
}
