// The pieces of a start tag: its name, its attributes with their values,
// and server sections written among them.
#include "htmlparse/lexer.h"
#include "htmlparse/lexer_internal.h"
#include "htmlparse/parser_alloc.h"
#include "htmlparse/parser_reports.h"
#include "htmlparse/parser_settings.h"
#include "htmlparse/tag_dictionary.h"

#include <cstring>

using namespace lexer_detail;

namespace {

// Reads a tag's name into the lexer's text buffer and turns what follows it into a list of
// attribute records, newest first. ReadTagAttributes drives the loop: ReadAttributeName yields a
// name, a server section or neither, and neither ends the loop. After a name, ReadAttributeValue
// must run at once, since it picks up where the name stopped. The end of the text buffer serves as
// scratch space: names and values are gathered there, copied out and cut off again, while the text
// of server sections stays for their nodes.
constexpr int kBadValue = 4;
constexpr int kMissingGt = 5;
constexpr int kStrayQuote = 10;
constexpr int kEndInTag = 31;
// Passed to NoteMarkupError, whereas the four codes above go to NoteAttributeProblem.
constexpr int kMarkupMissingQuote = 11;
// More "<" and ">" than this in a quoted value with a ">" suggests a
// missing closing quote.
constexpr int kMostAngleBrackets = 10;

bool IsWhite(std::int32_t c) { return (CharClassOf(c) & ClassWhite) != 0; }

std::int32_t NameCase(std::int32_t c) { return ParserOption(OptInputXml) ? c : CharToLower(c); }

// Copies [start, textLength) out of the buffer and cuts the buffer back.
char* TakeText(HtmlLexer* lx, std::uint32_t start) {
  // Copy first, then cut, because cutting gives up these bytes. The cut also happens when the copy
  // fails, so the buffer is back at its old length either way. The caller owns the copy.
  char* text = ParserStrNDup(reinterpret_cast<const char*>(lx->textBuffer + start),
                             static_cast<int>(lx->textLength - start));
  if (text == nullptr) lx->outOfMemory = 1;
  CutBuffer(lx, start);
  return text;
}

// Reads a server section inside a tag up to its closer ("%>" or "?>"); the
// text stays in the buffer, spanned by textStart/textEnd and by the node.
// Input that ends inside it stops the tag.
HtmlNode* ReadTagSection(HtmlLexer* lx, std::int32_t closer, std::uint32_t type, bool* ended) {
  std::uint32_t start = lx->textLength;
  // With kEnd as the starting value, a ">" read first cannot pass for the second half of a closer.
  std::int32_t previous = kEnd;
  for (;;) {
    std::int32_t c = Read(lx);
    if (c == kEnd || Stopped(lx)) {
      NoteAttributeProblem(lx, nullptr, nullptr, kEndInTag);
      CutBuffer(lx, start);
      *ended = true;
      return nullptr;
    }
    AppendCharToBuffer(lx, static_cast<std::uint32_t>(c));
    if (previous == closer && c == '>') break;
    previous = c;
  }
  // The loop stores the closer before it can recognise it, so those two characters come off again:
  // " x %>" leaves " x ".
  DropBytes(lx, 2);
  lx->textStart = start;
  lx->textEnd = lx->textLength;
  if (lx->textEnd == lx->textStart) return nullptr;
  HtmlNode* node = MakeSpanNode(lx, type);
  if (node == nullptr) return nullptr;
  // The lexer owns the section: attributes and their copies only refer to it.
  node->next = lx->serverSections;
  lx->serverSections = node;
  return node;
}

// At most one of the three is set. All three are null after ">", "/>" or the end of the input,
// which stops ReadTagAttributes.
struct NameResult {
  char* name = nullptr;
  HtmlNode* asp = nullptr;
  HtmlNode* php = nullptr;
};

NameResult ReadAttributeName(HtmlLexer* lx, bool* emptyTag) {
  NameResult r;
  std::int32_t c;
  for (;;) {
    c = Read(lx);
    if (c == '/') {
      // A slash is decided by its successor. "/>" is consumed whole and marks the tag empty; in
      // "/x" the x goes back and the slash becomes the first character of a name, which
      // IsAttributeName later refuses.
      std::int32_t next = Read(lx);
      if (next == '>') {
        *emptyTag = true;
        return r;
      }
      Unread(lx, next);
      break;
    }
    if (c == '>') return r;
    if (c == '<') {
      std::int32_t next = Read(lx);
      bool ended = false;
      if (next == '%') {
        r.asp = ReadTagSection(lx, '%', NodeAsp, &ended);
        return r;
      }
      if (next == '?') {
        r.php = ReadTagSection(lx, '?', NodePhp, &ended);
        return r;
      }
      // A "<" that opens no server section is taken to mean that the tag's own ">" is missing. The
      // character after it goes back and the empty result ends the attributes.
      Unread(lx, next);
      NoteAttributeProblem(lx, nullptr, nullptr, kMissingGt);
      return r;
    }
    if (c == '"' || c == '\'') {
      NoteAttributeProblem(lx, nullptr, nullptr, kStrayQuote);
      continue;
    }
    if (c == kEnd) {
      NoteAttributeProblem(lx, nullptr, nullptr, kEndInTag);
      Unread(lx, c);
      return r;
    }
    if (IsWhite(c)) continue;
    break;
  }
  std::uint32_t start = lx->textLength;
  // The first character is stored without the stop tests below, so a name holds at least one
  // character and the outer loop moves forward even on a stray "=".
  AppendCharToBuffer(lx, static_cast<std::uint32_t>(NameCase(c)));
  for (;;) {
    c = Read(lx);
    // These stay unread: ReadAttributeValue looks for the "=", and a ">" must still be there to
    // end the list.
    if (c == '<' || c == '=' || c == kEnd || c == '>') {
      Unread(lx, c);
      break;
    }
    if (IsWhite(c)) break;
    AppendCharToBuffer(lx, static_cast<std::uint32_t>(NameCase(c)));
    if (Stopped(lx)) break;
  }
  r.name = TakeText(lx, start);
  return r;
}

// A value that starts with "<": a server instruction written as the value
// ("<%= x %>", "<?php ?>", "<@ @>" are rules that end at ">").
char* ReadServerValue(HtmlLexer* lx, std::int32_t* delimiter) {
  std::uint32_t start = lx->textLength;
  AppendCharToBuffer(lx, '<');
  std::int32_t c2 = Read(lx);
  // Without one of these marks the value ends as an unquoted one does, at white space or before
  // ">".
  bool rule = c2 == '%' || c2 == '?' || c2 == '@';
  if (c2 != kEnd) AppendCharToBuffer(lx, static_cast<std::uint32_t>(c2));
  for (;;) {
    if (c2 == kEnd) break;
    std::int32_t c = Read(lx);
    if (c == kEnd || Stopped(lx)) break;
    if (c == '>') {
      if (rule) {
        AppendCharToBuffer(lx, '>');
      } else {
        Unread(lx, c);
      }
      break;
    }
    if (!rule && IsWhite(c)) break;
    AppendCharToBuffer(lx, static_cast<std::uint32_t>(c));
    // A ">" within quotes does not end the instruction. A double quote also turns the recorded
    // delimiter into a single one, because PrintAttributeValue writes that delimiter around the
    // value.
    if (c == '"' || c == '\'') {
      // A quoted run inside the instruction is kept whole; input that ends
      // inside it ends the tag.
      if (c == '"') *delimiter = '\'';
      std::int32_t q;
      do {
        q = Read(lx);
        if (q == kEnd) {
          NoteAttributeProblem(lx, nullptr, nullptr, kEndInTag);
          break;
        }
        AppendCharToBuffer(lx, static_cast<std::uint32_t>(q));
      } while (q != c && !Stopped(lx));
      if (q == kEnd) break;
    }
  }
  if (lx->textLength == start) return nullptr;
  return TakeText(lx, start);
}

// Returns null when no "=" follows the name or nothing follows the "="; a quoted empty value goes
// on to TakeText instead, which keeps the two apart.
char* ReadAttributeValue(HtmlLexer* lx, const char* name, std::int32_t* delimiter, bool* emptyTag) {
  *delimiter = '"';
  std::int32_t c = Read(lx);
  while (IsWhite(c)) c = Read(lx);
  if (c != '=') {
    // This character starts the next attribute or closes the tag. The white space skipped before
    // it need not be restored, as ReadAttributeName would skip it too.
    Unread(lx, c);
    return nullptr;
  }
  c = Read(lx);
  while (IsWhite(c)) c = Read(lx);
  std::int32_t quote = 0;
  if (c == '"' || c == '\'') {
    quote = c;
  } else if (c == '<') {
    return ReadServerValue(lx, delimiter);
  } else {
    Unread(lx, c);
  }
  std::uint32_t start = lx->textLength;
  std::int32_t last = kEnd;
  int angleBrackets = 0;
  bool seenGt = false;
  bool url = IsUrlAttributeName(name) != 0;
  for (;;) {
    if (Stopped(lx)) break;
    c = Read(lx);
    if (c == kEnd) {
      NoteAttributeProblem(lx, nullptr, nullptr, kEndInTag);
      Unread(lx, c);
      break;
    }
    if (quote == 0) {
      if (c == '>') {
        Unread(lx, c);
        break;
      }
      if (c == '"' || c == '\'') {
        NoteAttributeProblem(lx, nullptr, nullptr, kStrayQuote);
        break;
      }
      if (c == '<') NoteAttributeProblem(lx, nullptr, nullptr, kMissingGt);
      if (c == '/') {
        // Outside URL attributes, a/> gives the value "a" and marks the tag empty; in a URL
        // attribute the slash is kept and the value is "a/". The ">" goes back in both cases, so
        // that ReadAttributeName ends the list on it.
        std::int32_t next = Read(lx);
        if (next == '>' && !url) {
          *emptyTag = true;
          Unread(lx, next);
          break;
        }
        Unread(lx, next);
      }
    } else {
      if (c == quote) break;
      if (c == '\r' || c == '\n') {
        // A line break inside a quoted value is dropped: values wrapped by
        // mail software join up again.
        if (c == '\r') {
          // CR LF counts as one break; after a lone CR the next character is put back.
          std::int32_t next = Read(lx);
          if (next != '\n') Unread(lx, next);
        }
        last = '\n';
        continue;
      }
      if (c == '<' || c == '>') ++angleBrackets;
      if (c == '>') seenGt = true;
    }
    if (c == '&') {
      AppendCharToBuffer(lx, '&');
      ReadEntityReference(lx, ModeSkipWhite);
      last = c;
      continue;
    }
    if (c == '\\') {
      // A backslash and the line break after it merge into one newline, handed to the white-space
      // test below. Before anything else the backslash is stored as itself.
      std::int32_t next = Read(lx);
      if (next == '\n') {
        c = '\n';
      } else if (next == '\r') {
        std::int32_t after = Read(lx);
        if (after != '\n') Unread(lx, after);
        c = '\n';
      } else {
        Unread(lx, next);
      }
    }
    if (IsWhite(c)) {
      if (quote == 0) break;
      // A run of blanks shrinks to one space: "a", three blanks and "b" are stored as "a b".
      if (last != ' ') AppendCharToBuffer(lx, ' ');
      last = ' ';
      continue;
    }
    AppendCharToBuffer(lx, static_cast<std::uint32_t>(c));
    last = c;
  }
  if (quote != 0) *delimiter = quote;
  // Eleven is the length of "javascript:". Testing the length first keeps the comparison within
  // this value's text. Script can hold many comparison signs, so it is exempt from the
  // missing-quote report.
  bool scriptUrl = url && lx->textLength - start >= 11 &&
                   ParserStrNCaseCmp(reinterpret_cast<const char*>(lx->textBuffer + start), "javascript:", 11) == 0;
  if (angleBrackets > kMostAngleBrackets && seenGt && !IsMarkedAttributeName(name) && !scriptUrl)
    NoteMarkupError(lx, nullptr, nullptr, kMarkupMissingQuote);
  if (lx->textLength == start && quote == 0) return nullptr;
  return TakeText(lx, start);
}

// A name that starts with a letter and holds only name characters.
bool IsAttributeName(const char* name) {
  // The cast keeps bytes from 0x80 up from turning negative where char is signed.
  if ((CharClassOf(static_cast<unsigned char>(name[0])) & ClassLetter) == 0) return false;
  for (const char* p = name + 1; *p != '\0'; ++p)
    if ((CharClassOf(static_cast<unsigned char>(*p)) & ClassNameChar) == 0) return false;
  return true;
}

HtmlAttribute* NewAttribute(HtmlLexer* lx, HtmlAttribute* list) {
  HtmlAttribute* a = CreateAttrRecord();
  if (a == nullptr) {
    lx->outOfMemory = 1;
    return nullptr;
  }
  a->next = list;
  return a;
}

}  // namespace

namespace lexer_detail {

// Returns the character that ended the name, neither stored nor unread, so the caller must act on
// it. Only textEnd is set; the start of the span is left to the caller.
std::int32_t ReadTagName(HtmlLexer* lx) {
  for (;;) {
    std::int32_t c = Read(lx);
    if ((CharClassOf(c) & ClassNameChar) == 0 || Stopped(lx)) {
      lx->textEnd = lx->textLength;
      return c;
    }
    AppendCharToBuffer(lx, static_cast<std::uint32_t>(NameCase(c)));
  }
}

// For "a=1 b />" the first round stores a with "1", the second stores b with a null value, and the
// third meets "/>" and sets *emptyTag. The result is b, then a.
HtmlAttribute* ReadTagAttributes(HtmlLexer* lx, bool* emptyTag) {
  HtmlAttribute* list = nullptr;
  while (!StreamAtEnd(lx->input) && !Stopped(lx)) {
    NameResult r = ReadAttributeName(lx, emptyTag);
    if (r.name != nullptr) {
      std::int32_t delimiter = '"';
      char* value = ReadAttributeValue(lx, r.name, &delimiter, emptyTag);
      if (!IsAttributeName(r.name)) {
        // The value was read before the name is judged, so the reader is already past the whole
        // attribute. No record took the two copies, so they are freed here.
        NoteAttributeProblem(lx, nullptr, value, kBadValue);
        ParserFree(r.name);
        ParserFree(value);
        continue;
      }
      HtmlAttribute* a = NewAttribute(lx, list);
      // The strings have no owner yet and are freed; attributes read earlier are still returned.
      if (a == nullptr) {
        ParserFree(r.name);
        ParserFree(value);
        break;
      }
      a->delimiter = delimiter;
      a->name = r.name;
      a->value = value;
      a->definition = FindAttrDefinition(a);
      list = a;
      continue;
    }
    if (r.asp == nullptr && r.php == nullptr) break;
    HtmlAttribute* a = NewAttribute(lx, list);
    if (a == nullptr) break;
    // Such a record has a null name, which code walking the list must expect, as
    // PreservesWhiteSpace and PrintAttributes do.
    a->aspSection = r.asp;
    a->phpSection = r.php;
    list = a;
  }
  return list;
}

}  // namespace lexer_detail
