// The tree printer: a pending line of code points with one wrap point,
// written to the sink when it is flushed or wrapped.
#include "htmlparse/tree_printer.h"

#include "htmlparse/cleanup_passes.h"
#include "htmlparse/entity_table.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/lexer.h"
#include "htmlparse/output_sink.h"
#include "htmlparse/parser_alloc.h"
#include "htmlparse/parser_settings.h"
#include "htmlparse/tag_dictionary.h"
#include "htmlparse/tree_ops.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// The pending line of the calling thread.
struct PrintLineState {
  std::uint32_t* line = nullptr;
  std::uint32_t capacity = 0;
  std::uint32_t length = 0;
  std::uint32_t wrapPoint = 0;  // 0: none
  bool inString = false;
  std::uint32_t stringStart = 0;  // where the open string began
  ~PrintLineState() { ParserFree(line); }
};
thread_local PrintLineState tLine;

// The configuration one print reads, fixed at its start.
struct Printer {
  ParserOutputSink* sink;
  HtmlLexer* lexer;
  long long wrap;  // W
  int indentStep;  // S
  std::uint32_t encoding;  // E, the sink's
  bool outputXml, inputXml, upper, numeric, clean;
  bool raw;  // the tree's text is single bytes, not UTF-8
  PrintLineState* line;  // the thread's pending line, looked up once a print
};

bool Failed(const Printer& p) { return p.sink->failed != 0; }

void Emit(Printer& p, std::uint32_t c) {
  ParserOutputSink* sink = p.sink;
  // ASCII into memory is one byte in every encoding but ISO-2022's.
  if (c < 0x80 && sink->file == nullptr && sink->buffer != nullptr && sink->count < sink->capacity &&
      sink->overflow == 0 && sink->failed == 0 && sink->encoding != EncodingIso2022) {
    sink->buffer[sink->count++] = static_cast<unsigned char>(c);
    return;
  }
  if (!Failed(p)) OutputWriteChar(c, sink);
}

void EmitSpaces(Printer& p, int count) {
  for (int i = 0; i < count; ++i) Emit(p, ' ');
}

// Emit for each of count characters: the leading ASCII run stored at once
// while it fits, the rest one by one.
void EmitRun(Printer& p, const std::uint32_t* chars, std::uint32_t count) {
  ParserOutputSink* sink = p.sink;
  if (sink->file == nullptr && sink->buffer != nullptr && sink->count < sink->capacity && sink->overflow == 0 &&
      sink->failed == 0 && sink->encoding != EncodingIso2022) {
    const std::uint32_t room = sink->capacity - sink->count;
    const std::uint32_t limit = count < room ? count : room;
    unsigned char* out = sink->buffer + sink->count;
    std::uint32_t i = 0;
    while (i < limit && chars[i] < 0x80) {
      out[i] = static_cast<unsigned char>(chars[i]);
      ++i;
    }
    sink->count += i;
    chars += i;
    count -= i;
  }
  for (std::uint32_t i = 0; i < count; ++i) Emit(p, chars[i]);
}

bool Fits(const Printer& p, int indent) { return indent + static_cast<long long>(p.line->length) < p.wrap; }

// AddChar when the line is full: grows it, or marks the sink failed.
__attribute__((noinline)) void GrowAndAddChar(Printer& p, std::uint32_t c) {
  PrintLineState& line = *p.line;
  if (Failed(p)) return;
  std::uint32_t i = line.length;
  if (i + 1 >= line.capacity) {
    std::uint32_t capacity = line.capacity == 0 ? 256 : line.capacity;
    while (capacity <= i + 1) {
      if (capacity > 0x3FFFFFFF) capacity = 0;
      if (capacity == 0) break;
      capacity *= 2;
    }
    void* grown = capacity != 0 ? ParserRealloc(line.line, capacity * sizeof(std::uint32_t)) : nullptr;
    if (grown == nullptr) {
      // Without room for the line nothing more can be printed correctly.
      p.sink->failed = 1;
      line.length = line.wrapPoint = 0;
      line.inString = false;
      return;
    }
    line.line = static_cast<std::uint32_t*>(grown);
    line.capacity = capacity;
  }
  line.line[line.length++] = c;
}

inline void AddChar(Printer& p, std::uint32_t c) {
  PrintLineState& line = *p.line;
  if (line.length + 1 < line.capacity && !Failed(p)) {
    line.line[line.length++] = c;
    return;
  }
  GrowAndAddChar(p, c);
}

void AddText(Printer& p, const char* text) {
  for (; *text != '\0'; ++text) AddChar(p, static_cast<unsigned char>(*text));
}

void WrapPendingLine(Printer& p, int indent) {
  if (p.line->wrapPoint == 0) return;
  EmitSpaces(p, indent);
  EmitRun(p, p.line->line, p.line->wrapPoint);
  // A string is continued only where the break falls inside it; a break
  // before the string began (between attributes) is a plain line end.
  const bool continued = p.line->inString && p.line->wrapPoint >= p.line->stringStart;
  if (continued) {
    Emit(p, ' ');
    Emit(p, '\\');
  }
  Emit(p, '\n');
  if (p.line->wrapPoint < p.line->length) {
    std::uint32_t from = p.line->wrapPoint;
    if (p.line->line[from] == ' ') ++from;
    std::memmove(p.line->line, p.line->line + from, (p.line->length - from) * sizeof(std::uint32_t));
    p.line->length -= from;
    p.line->stringStart = p.line->stringStart > from ? p.line->stringStart - from : 0;
  } else {
    p.line->length = 0;
  }
  p.line->wrapPoint = 0;
}

void FlushLine(Printer& p, int indent) {
  if (p.line->length > 0) {
    if (!Fits(p, indent)) WrapPendingLine(p, indent);
    EmitSpaces(p, indent);
    EmitRun(p, p.line->line, p.line->length);
  }
  Emit(p, '\n');
  p.line->length = p.line->wrapPoint = 0;
  p.line->inString = false;
}

void FlushPending(Printer& p, int indent) {
  if (p.line->length > 0) FlushLine(p, indent);
}

void AddReference(Printer& p, const char* name, std::uint32_t c) {
  char text[24];
  if (name != nullptr && !p.numeric) std::snprintf(text, sizeof text, "&%s;", name);
  else std::snprintf(text, sizeof text, "&#%u;", c);
  AddText(p, text);
}

// What the clean-up writes for a typographic dash or quote (the character
// itself for any other).
std::uint32_t PlainPunctuation(std::uint32_t c) {
  if (c == 0x2013 || c == 0x2014) return '-';
  if (c >= 0x2018 && c <= 0x201A) return '\'';
  if (c >= 0x201C && c <= 0x201E) return '"';
  return c;
}

// Whether PrintChar writes typographic punctuation plainly.
bool WritesPlainPunctuation(const Printer& p) {
  return p.clean && p.encoding != EncodingRaw && p.encoding != EncodingIso2022;
}

void PrintChar(Printer& p, std::uint32_t c, int mode) {
  // XML output stays well-formed: C0 controls but tab, CR and LF are
  // dropped (ESC stays where it switches ISO-2022 sets), and a code XML
  // holds as no character (a surrogate, U+FFFE, U+FFFF, past U+10FFFF) is
  // written as the replacement character, as a reference to it is read.
  if (p.outputXml && c < 32 && c != 9 && c != 10 && c != 13 && !(c == 27 && p.encoding == EncodingIso2022)) return;
  if (p.outputXml && !p.raw && ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF || c > 0x10FFFF))
    c = 0xFFFD;
  if (c == ' ' && (mode & (kPrintPreformatted | kPrintComment | kPrintAttributeValue)) == 0) {
    if ((mode & kPrintNoWrap) != 0) {
      AddText(p, "&#160;");
      return;
    }
    p.line->wrapPoint = p.line->length;
  }
  if ((mode & kPrintComment) != 0) {
    AddChar(p, c);
    return;
  }
  if ((mode & kPrintLiteral) == 0) {
    if (c == '<') return AddText(p, "&lt;");
    if (c == '>') return AddText(p, "&gt;");
    if (c == '&') return AddText(p, "&amp;");
    // Written numerically: "&nbsp;" reads back as a plain space here and
    // XML without a DTD does not define it.
    if (c == 160) return p.encoding == EncodingRaw ? AddChar(p, c) : AddText(p, "&#160;");
  }
  if (p.encoding == EncodingRaw || p.encoding == EncodingIso2022) return AddChar(p, c);
  if (c == 160) {
    std::int32_t in = p.lexer != nullptr ? p.lexer->inputEncoding : EncodingUtf8;
    if (in == EncodingRaw || in == EncodingAscii || in == EncodingLatin1) c = ' ';
  }
  if (p.clean) c = PlainPunctuation(c);
  if (p.encoding == EncodingLatin1) {
    if (c > 255) return AddReference(p, EntityNameForCode(c), c);
    if (c >= 127 && c <= 159) return AddReference(p, nullptr, c);
    return AddChar(p, c);
  }
  if (p.encoding == EncodingUtf8) return AddChar(p, c);
  if (p.inputXml) return c > 127 && p.encoding == EncodingAscii ? AddReference(p, nullptr, c) : AddChar(p, c);
  if (c == '\t' || (c >= 32 && c <= 126)) return AddChar(p, c);
  AddReference(p, EntityNameForCode(c), c);
}

// The next character of text: a byte in raw trees, else a UTF-8 sequence.
std::uint32_t NextChar(const Printer& p, const unsigned char** at, const unsigned char* end) {
  const unsigned char* s = *at;
  std::uint32_t c = *s;
  if (c > 127 && !p.raw) s += DecodeUtf8Sequence(s, end, &c);
  *at = s + 1;
  return c;
}

// Prints the text from start to end; *dash (when given) says whether the
// last character printed was a hyphen, before and after.
void PrintTextSpan(Printer& p, int mode, int indent, std::uint32_t start, std::uint32_t end,
                   bool* dash = nullptr) {
  if (p.lexer == nullptr || end > p.lexer->textLength || start >= end) return;
  const unsigned char* s = p.lexer->textBuffer + start;
  const unsigned char* stop = p.lexer->textBuffer + end;
  while (s < stop && !Failed(p)) {
    if (!Fits(p, indent)) WrapPendingLine(p, indent);
    // Letters and digits go to the line as they are in every mode.
    unsigned char b = *s;
    if (((b | 0x20) >= 'a' && (b | 0x20) <= 'z') || (b >= '0' && b <= '9')) {
      AddChar(p, b);
      ++s;
      if (dash != nullptr) *dash = false;
      continue;
    }
    std::uint32_t c = NextChar(p, &s, stop);
    if (c == '\n') {
      FlushLine(p, indent);
      if (dash != nullptr) *dash = false;
      continue;
    }
    if (dash == nullptr) {
      PrintChar(p, c, mode);
      continue;
    }
    // A character the output drops (a control under XML) must not join the
    // hyphens around it into "--", which a comment cannot hold.
    if (c == '-' && *dash) AddChar(p, ' ');
    const std::uint32_t before = p.line->length;
    PrintChar(p, c, mode);
    if (p.line->length != before) *dash = c == '-';
  }
}

void AddName(Printer& p, const char* name, bool upper) {
  if (name == nullptr) return;
  const auto* s = reinterpret_cast<const unsigned char*>(name);
  const unsigned char* end = s + std::strlen(name);
  while (s < end) {
    std::uint32_t c = NextChar(p, &s, end);
    AddChar(p, c < 128 ? static_cast<std::uint32_t>(FoldTagCase(static_cast<std::int32_t>(c), upper)) : c);
  }
}

bool HasModel(const HtmlNode* node, std::uint32_t bits) {
  return node->tag != nullptr && (node->tag->model & bits) != 0;
}

bool FollowsSpace(const Printer& p, const HtmlNode* node) {
  for (; node != nullptr; node = node->parent) {
    if (node->tag == nullptr || !HasModel(node, kModelInline)) return true;
    const HtmlNode* prev = node->prev;
    if (prev != nullptr) {
      if (prev->type != NodeText || prev->textEnd <= prev->textStart || p.lexer == nullptr) return false;
      unsigned char last = p.lexer->textBuffer[prev->textEnd - 1];
      return last == '\n' || last == ' ' || last == 160;
    }
  }
  return true;
}

void PrintAttributeValue(Printer& p, int indent, const char* value, int delimiter) {
  std::uint32_t quote = delimiter != 0 ? static_cast<std::uint32_t>(delimiter) : '"';
  int mode = kPrintAttributeValue | kPrintPreformatted;
  // A server-side section stands as written in HTML; an XML attribute value
  // holds no '<', so there it is escaped as any text.
  const bool section =
      std::strncmp(value, "<%", 2) == 0 || std::strncmp(value, "<@", 2) == 0 || std::strncmp(value, "<?php", 5) == 0;
  if (section && !p.outputXml) mode |= kPrintLiteral;
  AddChar(p, '=');
  if (!p.outputXml) {
    if (Fits(p, indent)) {
      p.line->wrapPoint = p.line->length;
    } else {
      WrapPendingLine(p, indent);
      if (Fits(p, indent)) p.line->wrapPoint = p.line->length;
      else FlushPending(p, indent);
    }
  }
  AddChar(p, quote);
  const auto* s = reinterpret_cast<const unsigned char*>(value);
  const unsigned char* end = s + std::strlen(value);
  while (s < end && !Failed(p)) {
    std::uint32_t c = NextChar(p, &s, end);
    // A typographic quote the clean-up writes as the delimiter is escaped
    // as the delimiter is, or it would end the value.
    const bool delimiter = c == quote || (WritesPlainPunctuation(p) && PlainPunctuation(c) == quote);
    if (delimiter) AddText(p, quote == '"' ? "&quot;" : "&#39;");
    else if (c == '"' || c == '\'') {
      AddChar(p, c);
      p.line->inString = !p.line->inString;
      if (p.line->inString) p.line->stringStart = p.line->length;
    } else if (c == '\n') {
      FlushLine(p, indent);
    } else {
      PrintChar(p, c, mode);
    }
  }
  p.line->inString = false;
  AddChar(p, quote);
}

void PrintSection(Printer& p, int indent, const char* open, const HtmlNode* node, int mode, const char* close) {
  AddText(p, open);
  PrintTextSpan(p, mode, indent, node->textStart, node->textEnd);
  AddText(p, close);
}

// "<!--", the text, "-->": the text of a closed comment ends with its
// closing dashes, printed here after the rest; one cut off by the end of
// the input has none. A blank goes before them where the printed text
// ends with a hyphen (a third dash would not close it), and between two
// hyphens the printed text would join.
void PrintComment(Printer& p, const HtmlNode* node) {
  AddText(p, "<!--");
  const unsigned char* text = p.lexer != nullptr ? p.lexer->textBuffer : nullptr;
  const bool known = text != nullptr && node->textEnd >= node->textStart && node->textEnd <= p.lexer->textLength;
  const std::uint32_t n = known ? node->textEnd - node->textStart : 0;
  const bool closed = n >= 2 && text[node->textEnd - 1] == '-' && text[node->textEnd - 2] == '-';
  bool dash = false;
  if (known) PrintTextSpan(p, kPrintComment, 0, node->textStart, closed ? node->textEnd - 2 : node->textEnd, &dash);
  if (dash) AddChar(p, ' ');
  AddText(p, "-->");
}

// Whether XML takes the name as an attribute's: a name start (a letter,
// '_' or a character past ASCII), then name characters, with at most one
// ':' that a name start follows.
bool IsXmlAttributeName(const char* name) {
  auto start = [](unsigned char c) { return std::isalpha(c) != 0 || c == '_' || c >= 0x80; };
  auto inner = [&](unsigned char c) { return start(c) || std::isdigit(c) != 0 || c == '-' || c == '.'; };
  const auto* s = reinterpret_cast<const unsigned char*>(name);
  if (!start(*s)) return false;
  bool colon = false;
  for (++s; *s != 0; ++s) {
    if (*s == ':') {
      if (colon || !start(s[1])) return false;
      colon = true;
    } else if (!inner(*s)) {
      return false;
    }
  }
  return true;
}

void PrintAttributes(Printer& p, int indent, HtmlNode* node) {
  std::uint32_t count = 0;
  for (HtmlAttribute* a = node->attributes; a != nullptr; a = a->next) ++count;
  if (count == 0) return;
  // The list is newest first: source order is the list read backwards.
  auto** order = static_cast<HtmlAttribute**>(ParserAlloc(count * sizeof(HtmlAttribute*)));
  if (order == nullptr) {
    p.sink->failed = 1;
    return;
  }
  std::uint32_t i = count;
  for (HtmlAttribute* a = node->attributes; a != nullptr; a = a->next) order[--i] = a;
  // Under XML output a repeated name prints once, the first in source
  // order: source positions sorted by name, ties by position.
  bool* repeated = nullptr;
  if (p.outputXml && count > 1) {
    auto* byName = static_cast<std::uint32_t*>(ParserAlloc(count * sizeof(std::uint32_t)));
    repeated = static_cast<bool*>(ParserAlloc(count));
    if (byName == nullptr || repeated == nullptr) {
      ParserFree(byName);
      ParserFree(repeated);
      ParserFree(order);
      p.sink->failed = 1;
      return;
    }
    for (std::uint32_t k = 0; k < count; ++k) byName[k] = k;
    auto nameOf = [order](std::uint32_t k) { return order[k]->name != nullptr ? order[k]->name : ""; };
    std::sort(byName, byName + count, [&](std::uint32_t a, std::uint32_t b) {
      int d = std::strcmp(nameOf(a), nameOf(b));
      return d != 0 ? d < 0 : a < b;
    });
    std::memset(repeated, 0, count);
    for (std::uint32_t k = 1; k < count; ++k)
      if (order[byName[k]]->name != nullptr && std::strcmp(nameOf(byName[k]), nameOf(byName[k - 1])) == 0)
        repeated[byName[k]] = true;
    ParserFree(byName);
  }
  for (std::uint32_t k = 0; k < count && !Failed(p); ++k) {
    HtmlAttribute* a = order[k];
    if (repeated != nullptr && repeated[k]) continue;
    if (a->name == nullptr) {
      // A server-side section among the attributes stands as written in
      // HTML; an XML start tag holds attributes only, so there it is left
      // out.
      if (p.outputXml) continue;
      if (a->aspSection != nullptr) {
        AddChar(p, ' ');
        PrintSection(p, indent, "<%", a->aspSection, kPrintLiteral, "%>");
      } else if (a->phpSection != nullptr) {
        AddChar(p, ' ');
        PrintSection(p, indent, "<?", a->phpSection, kPrintLiteral, "?>");
      }
      continue;
    }
    // A name XML cannot hold leaves no XML document: under XML output such
    // an attribute is left out.
    if (p.outputXml && !IsXmlAttributeName(a->name)) continue;
    if (!Fits(p, indent)) WrapPendingLine(p, indent);
    if (Fits(p, indent)) p.line->wrapPoint = p.line->length;
    else FlushPending(p, indent);
    AddChar(p, ' ');
    AddName(p, a->name, false);
    if (!Fits(p, indent)) WrapPendingLine(p, indent);
    if (a->value != nullptr) {
      PrintAttributeValue(p, indent, a->value, a->delimiter);
    } else if (p.inputXml || p.outputXml) {
      PrintAttributeValue(p, indent, a->name, a->delimiter);
    } else if (IsMarkedAttribute(a) || IsDeclaredTagNode(node)) {
      if (Fits(p, indent)) p.line->wrapPoint = p.line->length;
    } else {
      PrintAttributeValue(p, indent, "", a->delimiter);
    }
  }
  ParserFree(repeated);
  ParserFree(order);
}

void PrintStartTag(Printer& p, int mode, int indent, HtmlNode* node) {
  AddChar(p, '<');
  if (node->type == NodeEndTag) AddChar(p, '/');
  AddName(p, node->element, p.upper);
  PrintAttributes(p, indent, node);
  bool empty = node->type == NodeEmptyTag || HasModel(node, kModelEmpty);
  if ((p.outputXml || (p.lexer != nullptr && p.lexer->xmlnsSeen != 0)) && empty) {
    AddChar(p, ' ');
    AddChar(p, '/');
  }
  AddChar(p, '>');
  if (node->type == NodeEmptyTag || (mode & kPrintPreformatted) != 0) return;
  if (!Fits(p, indent)) WrapPendingLine(p, indent);
  if (Fits(p, indent)) {
    bool isInline = HasModel(node, kModelInline);
    if (isInline && !FollowsSpace(p, node)) return;
    bool underLink = node->parent != nullptr && node->parent->tag == KnownTagDef(TagA);
    if ((mode & kPrintNoWrap) == 0 &&
        (!isInline || node->tag == KnownTagDef(TagBr) || (HasModel(node, kModelEmpty) && node->next == nullptr && underLink)))
      p.line->wrapPoint = p.line->length;
  } else {
    FlushPending(p, indent);
  }
}

void PrintEndTag(Printer& p, HtmlNode* node) {
  AddText(p, "</");
  AddName(p, node->element, p.upper);
  AddChar(p, '>');
}

// A node printed inside text under kPrintTextLines: it and its subtree
// stay on the line.
constexpr int kPrintInsideText = 0x40;

void PrintNode(Printer& p, int mode, int indent, HtmlNode* node);

void PrintElementInText(Printer& p, int mode, int indent, HtmlNode* node) {
  if (PreservesWhiteSpace(node)) mode |= kPrintPreformatted;
  PrintStartTag(p, mode, indent, node);
  if (node->type == NodeEmptyTag || HasModel(node, kModelEmpty)) return;
  for (HtmlNode* c = node->firstChild; c != nullptr && !Failed(p); c = c->next) PrintNode(p, mode, indent, c);
  PrintEndTag(p, node);
}

void PrintElement(Printer& p, int mode, int indent, HtmlNode* node) {
  if ((mode & kPrintInsideText) != 0) {
    PrintElementInText(p, mode, indent, node);
    return;
  }
  if (node->type == NodeEmptyTag || HasModel(node, kModelEmpty)) {
    FlushPending(p, indent);
    PrintStartTag(p, mode, indent, node);
    FlushLine(p, indent);
    if (node->next != nullptr) FlushLine(p, indent);
    return;
  }
  bool mixed = false;
  for (const HtmlNode* c = node->firstChild; c != nullptr && !mixed; c = c->next) mixed = c->type == NodeText;
  FlushPending(p, indent);
  int childMode = mode;
  int childIndent;
  if (PreservesWhiteSpace(node)) {
    // Preformatted content keeps its lines: its spaces are no wrap points.
    indent = childIndent = 0;
    mixed = false;
    childMode |= kPrintPreformatted;
  } else {
    childIndent = mixed ? indent : indent + p.indentStep;
    if (mixed && (mode & kPrintTextLines) != 0) childMode |= kPrintInsideText;
  }
  PrintStartTag(p, mode, indent, node);
  if (!mixed) FlushLine(p, indent);
  for (HtmlNode* c = node->firstChild; c != nullptr && !Failed(p); c = c->next) PrintNode(p, childMode, childIndent, c);
  if (!mixed) FlushPending(p, childIndent);
  PrintEndTag(p, node);
  FlushPending(p, indent);
  if (node->next != nullptr) FlushLine(p, indent);
}

void PrintNode(Printer& p, int mode, int indent, HtmlNode* node) {
  switch (node->type) {
    case NodeRoot:
      for (HtmlNode* c = node->firstChild; c != nullptr && !Failed(p); c = c->next) PrintNode(p, mode, indent, c);
      return;
    case NodeDoctype:
      FlushPending(p, indent);
      AddText(p, "<!DOCTYPE ");
      if (Fits(p, indent)) p.line->wrapPoint = p.line->length;
      PrintTextSpan(p, 0, indent, node->textStart, node->textEnd);
      if (p.line->length < p.wrap) p.line->wrapPoint = p.line->length;
      AddChar(p, '>');
      FlushPending(p, indent);
      return;
    case NodeComment:
      FlushPending(p, indent);
      if (Fits(p, 0)) p.line->wrapPoint = p.line->length;
      PrintComment(p, node);
      if (node->lineBreak != 0) FlushLine(p, 0);
      FlushPending(p, 0);
      return;
    case NodeProcessingInstruction: {
      if (Fits(p, indent)) p.line->wrapPoint = p.line->length;
      AddText(p, "<?");
      PrintTextSpan(p, kPrintLiteral, indent, node->textStart, node->textEnd);
      bool endsInQuestion = node->textEnd > node->textStart && p.lexer != nullptr &&
                            node->textEnd <= p.lexer->textLength && p.lexer->textBuffer[node->textEnd - 1] == '?';
      if (!endsInQuestion) AddChar(p, '?');
      AddChar(p, '>');
      FlushPending(p, indent);
      return;
    }
    case NodeText:
      PrintTextSpan(p, mode, indent, node->textStart, node->textEnd);
      return;
    case NodeCdata: {
      FlushPending(p, indent);
      long long wrap = p.wrap;
      p.wrap = 0xFFFFFF;
      PrintSection(p, indent, "<![CDATA[", node, kPrintComment, "]]>");
      FlushPending(p, indent);
      p.wrap = wrap;
      return;
    }
    case NodeSection:
      // A marked section ("<![if !supportLists]>", "<![endif]>") is no XML:
      // XML output drops the marker and keeps what it brackets.
      if (p.outputXml) return;
      PrintSection(p, indent, "<![", node, kPrintLiteral, "]>");
      return;
    case NodeAsp: PrintSection(p, indent, "<%", node, kPrintLiteral, "%>"); return;
    case NodeJste: PrintSection(p, indent, "<#", node, kPrintLiteral, "#>"); return;
    case NodePhp: PrintSection(p, indent, "<?", node, kPrintLiteral, "?>"); return;
    case NodeStartTag:
    case NodeEmptyTag:
    case NodeEndTag:
      PrintElement(p, mode, indent, node);
      return;
    default:
      return;
  }
}

Printer MakePrinter(ParserOutputSink* sink, HtmlLexer* lexer) {
  Printer p{};
  p.sink = sink;
  p.lexer = lexer;
  p.wrap = ParserOption(OptWrap);
  p.indentStep = static_cast<int>(ParserOption(OptIndentSpaces));
  p.encoding = sink->encoding;
  p.outputXml = ParserOption(OptOutputXml) != 0;
  p.inputXml = ParserOption(OptInputXml) != 0;
  p.upper = ParserOption(OptUppercaseTags) != 0;
  p.numeric = ParserOption(OptNumericEntities) != 0;
  p.clean = ParserOption(OptClean) != 0;
  p.raw = lexer != nullptr && lexer->inputEncoding == EncodingRaw;
  p.line = &tLine;
  return p;
}

}  // namespace

void PrintTreeAsXml(ParserOutputSink* sink, int mode, int indent, HtmlLexer* lexer, HtmlNode* node) {
  if (sink == nullptr || node == nullptr) return;
  Printer p = MakePrinter(sink, lexer);
  PrintNode(p, mode, indent, node);
}

void FlushLineIfPending(ParserOutputSink* sink, int indent) {
  if (sink == nullptr) return;
  Printer p = MakePrinter(sink, nullptr);
  FlushPending(p, indent);
}
