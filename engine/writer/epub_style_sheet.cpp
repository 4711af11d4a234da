// The style sheets of an ePub page, as the book's checker takes them (see
// epub_style_sheet.h). The sheet is read as CSS reads it: comments, strings
// (which a line end closes unfinished) and escapes are passed over, and
// brackets nest; a statement is an at-rule ended by ";" or a prelude and its
// block. The checker's grammar is CSS 2.1 with its own test of font sizes:
// a length, a percentage, 0 or a size keyword, never a bare number.
#include "writer/epub_style_sheet.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool Digit(char c) { return c >= '0' && c <= '9'; }

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool OneOf(const std::string& word, std::initializer_list<const char*> words) {
  for (const char* w : words) {
    if (word == w) return true;
  }
  return false;
}

std::string Trimmed(const std::string& text) {
  std::size_t a = 0;
  std::size_t b = text.size();
  while (a < b && Blank(text[a])) ++a;
  while (b > a && Blank(text[b - 1])) --b;
  return text.substr(a, b - a);
}

// Index after the comment that starts at `at` ("/*"); the end when it is
// never closed.
std::size_t CommentEnd(std::string_view css, std::size_t at) {
  const std::size_t close = css.find("*/", at + 2);
  return close == std::string_view::npos ? css.size() : close + 2;
}

// Index after the string whose quote stands at `at`. A line end or the end
// of the text closes it unfinished: *closed is then false.
std::size_t StringEnd(std::string_view css, std::size_t at, bool* closed) {
  const char quote = css[at];
  for (std::size_t p = at + 1; p < css.size(); ++p) {
    if (css[p] == '\\') {
      ++p;
      continue;
    }
    if (css[p] == quote) {
      *closed = true;
      return p + 1;
    }
    if (css[p] == '\n' || css[p] == '\r' || css[p] == '\f') {
      *closed = false;
      return p;
    }
  }
  *closed = false;
  return css.size();
}

struct Found {
  std::size_t at;  // the stop character, or the end of the text
  bool sound;      // strings closed, brackets matched on the way
};

// The first of `stops` at the outer level, passing over comments, strings,
// escapes and brackets; the end of the text when none stands there. A "}"
// in `stops` ends the search inside round or square brackets too (they
// were left open: the stretch is not sound).
Found FindOutside(std::string_view css, std::size_t from, const char* stops) {
  std::string open;  // the closing brackets awaited
  std::size_t braces = 0;  // the "}" among them
  bool sound = true;
  for (std::size_t p = from; p < css.size();) {
    const char c = css[p];
    if (c == '/' && p + 1 < css.size() && css[p + 1] == '*') {
      p = CommentEnd(css, p);
      continue;
    }
    if (c == '"' || c == '\'') {
      bool closed = false;
      p = StringEnd(css, p, &closed);
      sound = sound && closed;
      continue;
    }
    if (c == '\\') {
      p += 2;
      continue;
    }
    const bool stop = c != '\0' && std::strchr(stops, c) != nullptr;
    if (stop && (open.empty() || (c == '}' && braces == 0))) return {p, sound && open.empty()};
    if (c == '(') {
      open.push_back(')');
    } else if (c == '[') {
      open.push_back(']');
    } else if (c == '{') {
      open.push_back('}');
      ++braces;
    } else if (c == ')' || c == ']' || c == '}') {
      if (!open.empty() && open.back() == c) {
        open.pop_back();
        if (c == '}') --braces;
      } else {
        sound = false;
      }
    }
    ++p;
  }
  return {css.size(), sound && open.empty()};
}

// The text without its comments.
std::string WithoutComments(std::string_view text) {
  std::string out;
  for (std::size_t p = 0; p < text.size();) {
    if (text[p] == '/' && p + 1 < text.size() && text[p + 1] == '*') {
      p = CommentEnd(text, p);
      out.push_back(' ');
      continue;
    }
    if (text[p] == '"' || text[p] == '\'') {
      bool closed = false;
      const std::size_t end = StringEnd(text, p, &closed);
      out.append(text.substr(p, end - p));
      p = end;
      continue;
    }
    out.push_back(text[p++]);
  }
  return out;
}

// A number as CSS writes it ("12", "9.5", ".8", a "+" in front) at the
// start of `word`; the index after it, or 0 when none stands there.
std::size_t NumberEnd(const std::string& word) {
  std::size_t i = word.empty() || word[0] != '+' ? 0 : 1;
  const std::size_t start = i;
  while (i < word.size() && Digit(word[i])) ++i;
  const bool whole = i > start;
  if (i < word.size() && word[i] == '.') {
    const std::size_t fraction = ++i;
    while (i < word.size() && Digit(word[i])) ++i;
    if (i == fraction) return 0;
  } else if (!whole) {
    return 0;
  }
  return i;
}

// A length or percentage (lower case); a bare number only when it is 0, as
// the checker asks (no unit, no sign, no point).
bool LengthOrPercentage(const std::string& word) {
  const std::size_t end = NumberEnd(word);
  if (end == 0) return false;
  const std::string unit = word.substr(end);
  if (unit.empty()) return word == "0";
  return OneOf(unit, {"%", "em", "ex", "px", "in", "cm", "mm", "pt", "pc", "rem", "ch", "vw", "vh", "vmin", "vmax"});
}

// The values of font-size (lower case).
bool FontSize(const std::string& value) {
  return OneOf(value, {"xx-small", "x-small", "small", "medium", "large", "x-large", "xx-large", "larger", "smaller",
                       "inherit"}) ||
         LengthOrPercentage(value);
}

// The words of a font shorthand (lower case): blanks part them, a "/" is a
// word of its own, strings and brackets stay whole.
std::vector<std::string> FontWords(const std::string& value) {
  std::vector<std::string> words;
  std::string word;
  const auto flush = [&] {
    if (!word.empty()) words.push_back(word);
    word.clear();
  };
  for (std::size_t p = 0; p < value.size();) {
    const char c = value[p];
    if (Blank(c) || c == '/') {
      flush();
      if (c == '/') words.emplace_back("/");
      ++p;
      continue;
    }
    if (c == '"' || c == '\'' || c == '(') {
      std::size_t stop = 0;
      if (c == '(') {
        stop = std::min(FindOutside(value, p + 1, ")").at + 1, value.size());
      } else {
        bool closed = false;
        stop = StringEnd(value, p, &closed);
      }
      word.append(value, p, stop - p);
      p = stop;
      continue;
    }
    word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    ++p;
  }
  flush();
  return words;
}

// The font shorthand: a system font alone, or up to three style, variant
// and weight words, the size, "/" and a line height if any, then the family.
bool FontShorthand(const std::string& value) {
  const std::vector<std::string> words = FontWords(value);
  if (words.size() == 1 &&
      OneOf(words[0], {"caption", "icon", "menu", "message-box", "small-caption", "status-bar", "inherit"})) {
    return true;
  }
  std::size_t i = 0;
  while (i < 3 && i < words.size() &&
         OneOf(words[i], {"normal", "italic", "oblique", "small-caps", "bold", "bolder", "lighter", "100", "200",
                          "300", "400", "500", "600", "700", "800", "900"})) {
    ++i;
  }
  if (i >= words.size() || !FontSize(words[i])) return false;
  ++i;
  if (i < words.size() && words[i] == "/") {
    ++i;
    if (i >= words.size()) return false;
    const std::string& height = words[i];
    if (height != "normal" && !LengthOrPercentage(height) && NumberEnd(height) != height.size()) return false;
    ++i;
  }
  return i < words.size();
}

// Where a property name written at the start of `text` ends (a CSS
// identifier: letters, digits, "-", "_", escapes and characters past
// ASCII, not starting with a digit); 0 when none stands there.
std::size_t NameEnd(const std::string& text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  const std::size_t first = i;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\' && i + 1 < text.size()) {
      i += 2;
      continue;
    }
    const bool letter = std::isalpha(c) != 0 || c == '_' || c >= 0x80;
    if (!(letter || c == '-' || (i > first && Digit(static_cast<char>(c))))) break;
    ++i;
  }
  return i > first ? i : 0;
}

// One declaration (its text between the separators) that holds together.
bool AcceptedDeclaration(const std::string& written) {
  const std::string text = Trimmed(WithoutComments(written));
  const std::size_t nameEnd = NameEnd(text);
  if (nameEnd == 0) return false;
  std::size_t colon = nameEnd;
  while (colon < text.size() && Blank(text[colon])) ++colon;
  if (colon >= text.size() || text[colon] != ':') return false;
  std::string value = Trimmed(text.substr(colon + 1));
  // The priority is no part of the value.
  const std::size_t bang = value.rfind('!');
  if (bang != std::string::npos && Lower(Trimmed(value.substr(bang + 1))) == "important") {
    value = Trimmed(value.substr(0, bang));
  }
  if (value.empty()) return false;
  const std::string name = Lower(text.substr(0, nameEnd));
  if (name == "font-size") return FontSize(Lower(value));
  if (name == "font") return FontShorthand(value);
  return true;
}

// The declarations of the block [from, end) that hold together, as
// written, each with its ";"; *kept tells whether there was any.
std::string AcceptedDeclarations(std::string_view css, std::size_t from, std::size_t end, bool* kept) {
  std::string out;
  *kept = false;
  const std::string_view block = css.substr(0, end);
  for (std::size_t p = from; p < end;) {
    const Found stop = FindOutside(block, p, ";");
    const std::string text(block.substr(p, stop.at - p));
    const bool last = stop.at >= end;
    if (stop.sound && AcceptedDeclaration(text)) {
      out += text;
      if (!last) out += ';';
      *kept = true;
    } else if (last && Trimmed(text).empty()) {
      out += text;  // the blanks before the block's end
    }
    p = last ? end : stop.at + 1;
  }
  return out;
}

// Group rules nest no deeper than this; a block deeper down is read as
// declarations (and so goes).
constexpr int kDeepestGroup = 8;

// At-rules whose block holds rules rather than declarations.
bool GroupRule(const std::string& prelude) {
  const std::string name = Lower(prelude.substr(0, NameEnd(prelude.substr(1)) + 1));
  return OneOf(name, {"@media", "@supports", "@document", "@-moz-document"});
}

// The statements of [from, end) the checker takes; `depth` group rules
// hold them.
std::string AcceptedStatements(std::string_view css, std::size_t from, std::size_t end, int depth) {
  std::string out;
  const std::string_view sheet = css.substr(0, end);
  for (std::size_t p = from; p < end;) {
    const char c = sheet[p];
    if (Blank(c)) {
      out.push_back(c);
      ++p;
      continue;
    }
    if (c == '/' && p + 1 < end && sheet[p + 1] == '*') {
      const std::size_t after = CommentEnd(sheet, p);
      out.append(sheet.substr(p, after - p));
      p = after;
      continue;
    }
    // What no statement starts with: the remains of an HTML comment around
    // the sheet (or its markers whole), a stray ";" or "}".
    if (sheet.substr(p, 4) == "<!--") {
      p += 4;
      continue;
    }
    if (sheet.substr(p, 3) == "-->") {
      p += 3;
      continue;
    }
    if (c == '<' || c == '>' || c == ';' || c == '}') {
      ++p;
      continue;
    }
    const Found head = FindOutside(sheet, p, "{;}");
    if (head.at >= end) break;  // a statement never ended: nothing the sheet can use
    const std::string prelude(sheet.substr(p, head.at - p));
    if (sheet[head.at] != '{') {
      // An at-rule without a block ("@import ...;") stands; anything else
      // ended by ";" or "}" is no statement.
      if (c == '@' && sheet[head.at] == ';' && head.sound) out += prelude + ";";
      p = head.at + 1;
      continue;
    }
    const Found close = FindOutside(sheet, head.at + 1, "}");
    std::string inner;
    bool kept = false;
    if (c == '@' && depth < kDeepestGroup && GroupRule(prelude)) {
      inner = AcceptedStatements(sheet, head.at + 1, close.at, depth + 1);
      kept = !Trimmed(WithoutComments(inner)).empty();
    } else {
      inner = AcceptedDeclarations(sheet, head.at + 1, close.at, &kept);
    }
    // A rule stands with what it keeps, or as written when it held nothing.
    const bool heldNothing = Trimmed(WithoutComments(sheet.substr(head.at + 1, close.at - head.at - 1))).empty();
    if ((kept || heldNothing) && head.sound && !Trimmed(prelude).empty()) out += prelude + "{" + inner + "}";
    p = close.at >= end ? end : close.at + 1;
  }
  return out;
}

}  // namespace

std::string EpubAcceptedStyleSheet(const std::string& css) { return AcceptedStatements(css, 0, css.size(), 0); }
