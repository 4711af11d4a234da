/*
 * Finds the value of a style property, either in one declaration list or through the rules of a
 * store. A list is asked for the property by name first and then for a shorthand that implies it.
 * The store is asked for id rules, then class rules, then element rules, and the first value found
 * ends the search. A rule's declarations are parsed when it first matches and kept in the rule, so
 * lookups change the store. A result is either new text or the declaration's own, and the
 * allocated flag tells the caller which.
 */
#include "htmlimport/css_cascade.h"

#include "htmlimport/tree_search.h"
#include "htmlparse/cleanup_passes.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/parser_alloc.h"
#include "htmlparse/style_records.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <strings.h>

namespace {

using Sv = std::string_view;

// Work limits of the values a shorthand gives.
constexpr std::size_t kBoxLimit = 15;
constexpr std::size_t kTokenLimit = 31;
constexpr std::size_t kHexLimit = 8;
constexpr std::size_t kBackgroundLimit = 131;

// Folds ASCII letters only, by setting bit 0x20 ('A' 0x41 becomes 'a' 0x61), so the locale plays
// no part.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// Equal bytes first: names are mostly written in lower case already.
bool SameLetter(char x, char y) { return x == y || Lower(x) == Lower(y); }
// The sizes are compared first because std::equal reads as many characters of b as a has.
bool Equal(Sv a, Sv b) { return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), SameLetter); }
// A NUL-terminated name equal to name without regard to case.
bool SameName(const char* text, Sv name) {
  // The NUL test comes before the comparison, so a text shorter than the name is not read past its
  // end.
  for (char c : name) {
    if (*text == '\0' || !SameLetter(*text, c)) return false;
    ++text;
  }
  return *text == '\0';
}
bool Begins(Sv s, Sv prefix) { return s.size() >= prefix.size() && Equal(s.substr(0, prefix.size()), prefix); }
bool Ends(Sv s, Sv suffix) { return s.size() >= suffix.size() && Equal(s.substr(s.size() - suffix.size()), suffix); }
bool Contains(Sv s, Sv word) {
  if (word.size() > s.size()) return false;
  for (std::size_t i = 0; i + word.size() <= s.size(); ++i) {
    if (Equal(s.substr(i, word.size()), word)) return true;
  }
  return false;
}

// A new text of at most limit characters of s; the flag says so. Null
// when memory runs out.
char* Copy(Sv s, std::size_t limit, int* allocated) {
  // Longer values are cut without notice; the limit does not count the closing NUL.
  s = s.substr(0, std::min(s.size(), limit));
  auto* text = static_cast<char*>(ParserAlloc(static_cast<std::uint32_t>(s.size() + 1)));
  if (text == nullptr) return nullptr;
  if (!s.empty()) std::memcpy(text, s.data(), s.size());
  text[s.size()] = '\0';
  // Set only once the text exists. A failed allocation returns null and leaves the flag as it was.
  if (allocated != nullptr) *allocated = 1;
  return text;
}
// The declaration's own text, flag 0.
char* Own(const char* value, int* allocated) {
  if (allocated != nullptr) *allocated = 0;
  // The const is dropped only to share a return type with Copy. A text with flag 0 belongs to the
  // list: it must not be written or released, and it ends with the list.
  return const_cast<char*>(value);
}

// One declaration list, inline (StyleProperty) or a rule's.
class Declarations {
 public:
  explicit Declarations(const StyleProperty* list) : inline_(list) {}
  explicit Declarations(const std::vector<CssNameValue>* list) : rule_(list) {}

  bool Empty() const { return rule_ != nullptr ? rule_->empty() : inline_ == nullptr; }

  // Calls f(name, value) in list order until it returns true; the value
  // of that call, else null.
  template <class F>
  const char* FirstWhere(F f) const {
    if (rule_ != nullptr) {
      for (const CssNameValue& d : *rule_) {
        if (f(Sv(d.Name))) return d.Value.c_str();
      }
      return nullptr;
    }
    for (const StyleProperty* d = inline_; d != nullptr; d = d->next) {
      // Of several matching declarations the first in the list wins; inline entries lacking a name
      // or a value are passed over.
      if (d->name != nullptr && d->value != nullptr && f(Sv(d->name))) return d->value;
    }
    return nullptr;
  }
  const char* Find(Sv name) const {
    if (rule_ != nullptr) return FirstWhere([&](Sv n) { return Equal(n, name); });
    // Inline names end with a NUL: compared in place, not measured first.
    for (const StyleProperty* d = inline_; d != nullptr; d = d->next) {
      if (d->name != nullptr && d->value != nullptr && SameName(d->name, name)) return d->value;
    }
    return nullptr;
  }
  // Find, and whether a declaration's name begins with the name's first
  // letter, in one pass.
  const char* FindNoting(Sv name, bool* letter) const {
    // Needs a name that is not empty; Lookup turns empty ones away before calling.
    const char first = Lower(name[0]);
    if (rule_ != nullptr) {
      *letter = AnyNameBegins(first);
      return *letter ? Find(name) : nullptr;
    }
    *letter = false;
    for (const StyleProperty* d = inline_; d != nullptr; d = d->next) {
      if (d->name == nullptr || d->value == nullptr || Lower(d->name[0]) != first) continue;
      *letter = true;
      if (SameName(d->name, name)) return d->value;
    }
    return nullptr;
  }
  // Whether a declaration's name begins with the letter first (lower case).
  bool AnyNameBegins(char first) const {
    if (rule_ != nullptr) {
      for (const CssNameValue& d : *rule_) {
        if (!d.Name.empty() && Lower(d.Name[0]) == first) return true;
      }
      return false;
    }
    for (const StyleProperty* d = inline_; d != nullptr; d = d->next) {
      if (d->name != nullptr && d->value != nullptr && Lower(d->name[0]) == first) return true;
    }
    return false;
  }
  // The first declaration named one of names, and which.
  const char* FindAny(std::initializer_list<Sv> names, Sv* which) const {
    // The order of the declarations decides, not that of names: with "border-left" declared ahead
    // of "border", which becomes "border-left". It stays untouched when nothing matches.
    return FirstWhere([&](Sv n) {
      for (Sv x : names) {
        if (Equal(n, x)) {
          *which = x;
          return true;
        }
      }
      return false;
    });
  }

 private:
  // One of the two is set, by the constructor used, and a non-null rule_ selects the vector form
  // in the methods. Neither list is copied, so it has to outlive this object.
  const StyleProperty* inline_ = nullptr;
  const std::vector<CssNameValue>* rule_ = nullptr;
};

// t1, t2 and the rest of a value, split at single blanks.
struct Tokens {
  // Views into the declaration's text, valid only while that text stands. rest is set only when t2
  // is.
  Sv t1;
  std::optional<Sv> t2;
  std::optional<Sv> rest;
};
Tokens Split(Sv v) {
  Tokens t;
  const std::size_t a = v.find(' ');
  // Each single blank separates, so "1px  red" with two blanks gives "1px", an empty t2 and the
  // rest "red". The rest is not split further: "1px solid rgb(1, 2, 3)" keeps the whole colour in
  // it.
  t.t1 = v.substr(0, a);
  if (a == Sv::npos) return t;
  Sv after = v.substr(a + 1);
  const std::size_t b = after.find(' ');
  t.t2 = after.substr(0, b);
  if (b != Sv::npos) t.rest = after.substr(b + 1);
  return t;
}
// Up to four blank-separated values.
std::vector<Sv> Words(Sv v, std::size_t most) {
  // Unlike Split, this skips runs of blanks of any kind, so no word is empty; words beyond the
  // wanted number are ignored.
  std::vector<Sv> words;
  std::size_t i = 0;
  while (words.size() < most) {
    while (i < v.size() && IsBlank(v[i])) ++i;
    if (i >= v.size()) break;
    const std::size_t start = i;
    while (i < v.size() && !IsBlank(v[i])) ++i;
    words.push_back(v.substr(start, i - start));
  }
  return words;
}

// The box rule: top, right, bottom, left from one to four values; side is
// "top", "right", "bottom" or "left", anything else gives nothing.
std::optional<Sv> BoxSide(Sv value, Sv side) {
  // For "1px 2px 3px" the top is 1px, the right 2px and the bottom 3px, and the missing left takes
  // the right's 2px. An empty value gives an empty text, which differs from the nullopt of an
  // unknown side.
  const std::vector<Sv> w = Words(value, 4);
  if (w.empty()) return Sv();
  if (Equal(side, "top")) return w[0];
  if (Equal(side, "right")) return w.size() > 1 ? w[1] : w[0];
  if (Equal(side, "bottom")) return w.size() > 2 ? w[2] : w[0];
  if (Equal(side, "left")) return w.size() > 3 ? w[3] : w.size() > 1 ? w[1] : w[0];
  return std::nullopt;
}
// The side a "border-SIDE" name stands for, or "".
Sv SideOf(Sv prefix) {
  for (Sv side : {Sv("left"), Sv("right"), Sv("bottom"), Sv("top")}) {
    // 7 is the length of "border-". The exact size keeps longer names such as "border-left-width"
    // from matching.
    if (prefix.size() == 7 + side.size() && Begins(prefix, "border-") && Equal(prefix.substr(7), side)) return side;
  }
  return Sv();
}

Sv UpToBlank(Sv s) { return s.substr(0, std::min(s.find(' '), s.size())); }
bool IsColourToken(Sv s) { return Begins(s, "#") || Begins(s, "rgb"); }
bool IsWord(Sv s) { return !s.empty() && s[0] != '#' && !IsDigit(s[0]) && !Begins(s, "rgb"); }

// "border-SIDE-width" and the like, from the value v of a border
// declaration (firstPass: the side declaration itself).
char* BorderPart(const char* v, Sv part, bool firstPass, int* allocated) {
  const Sv value(v);
  const bool blank = value.find(' ') != Sv::npos;
  if (Equal(part, "width")) {
    // A value of a single token is taken as the width as it stands, without a copy.
    if (!blank) return Own(v, allocated);
    // Colours are stepped over so that their digits are not read as a width: in "#112233 solid
    // 2px" the scan jumps to the first blank and finds "2px". A colour that runs to the end of the
    // value ends the scan.
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '#') {
        const std::size_t next = value.find(' ', i);
        if (next == Sv::npos) break;
        i = next;
      } else if (Begins(value.substr(i), "rgb")) {
        const std::size_t close = value.find(')', i);
        if (close == Sv::npos) break;
        i = close;
      } else if (IsDigit(value[i])) {
        return Copy(UpToBlank(value.substr(i)), kTokenLimit, allocated);
      }
    }
    // The empty text still counts as an answer and ends a search through the rules, whereas null
    // lets later rules be tried. Width words such as "thin" are looked for only in the side's own
    // declaration.
    if (!firstPass) return Copy("", kTokenLimit, allocated);
    for (Sv word : {Sv("thick"), Sv("thin"), Sv("medium")}) {
      if (Contains(value, word)) return Copy(word, kTokenLimit, allocated);
    }
    return nullptr;
  }
  if (Equal(part, "color")) {
    if (!blank) return Own(v, allocated);
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '#') return Copy(UpToBlank(value.substr(i + 1)), kHexLimit, allocated);
      if (IsDigit(value[i])) return Copy(UpToBlank(value.substr(i)), kTokenLimit, allocated);
      if (Begins(value.substr(i), "rgb")) {
        const std::size_t close = value.find(')', i);
        const Sv token = close == Sv::npos ? value.substr(i) : value.substr(i, close - i + 1);
        return Copy(token, kTokenLimit, allocated);
      }
    }
    return firstPass ? Own(v, allocated) : Copy("", kTokenLimit, allocated);
  }
  if (Equal(part, "style")) {
    // The style is taken by position, the second token: "1px solid red" gives "solid". A single
    // token gives null.
    const Tokens t = Split(value);
    if (!t.t2) return nullptr;
    return Copy(*t.t2, kTokenLimit, allocated);
  }
  return nullptr;
}

// Names with two or more dashes: "border-left-width".
char* TwoDashBorder(const Declarations& list, Sv name, int* allocated) {
  // The last dash divides the name: "border-left-width" becomes the prefix "border-left" and the
  // part "width".
  const std::size_t dash = name.rfind('-');
  const Sv prefix = name.substr(0, dash);
  const Sv part = name.substr(dash + 1);
  if (!Begins(prefix, "border")) return nullptr;
  // The side's own declaration comes first, then one with a shorter name that begins the prefix,
  // such as "border", and last the box property of the part.
  if (const char* v = list.Find(prefix)) return BorderPart(v, part, true, allocated);
  const char* v = list.FirstWhere([&](Sv n) { return !n.empty() && n.size() < prefix.size() && Begins(prefix, n); });
  if (v != nullptr) return BorderPart(v, part, false, allocated);
  const char* whole = nullptr;
  if (Equal(part, "width")) whole = list.Find("border-width");
  if (Equal(part, "style")) whole = list.Find("border-style");
  if (Equal(part, "color")) whole = list.Find("border-color");
  if (whole == nullptr) return nullptr;
  const Sv side = SideOf(prefix);
  // With border-width "1px 2px", border-left-width gets the second value, 2px, by the box rule. A
  // prefix that names no side gives an empty text.
  return Copy(side.empty() ? Sv() : BoxSide(whole, side).value_or(Sv()), kBoxLimit, allocated);
}

// A width token of a border shorthand: a number, with a unit of units.
bool IsWidthToken(Sv s, bool anyUnit) {
  // A bare number such as "2" passes, and so does "2px"; "1.5pt" passes only with anyUnit.
  if (s.empty() || !IsDigit(s[0])) return false;
  if (IsDigit(s.back())) return true;
  if (Contains(s, "px")) return true;
  return anyUnit && (Contains(s, "pt") || Contains(s, "in") || Contains(s, "em"));
}

// Names with one dash beginning with "border"; nullopt when none of the
// six declarations is there.
std::optional<char*> OneDashBorder(const Declarations& list, Sv name, int* allocated) {
  Sv which;
  const char* v = list.FindAny(
      {"border", "border-width", "border-left", "border-right", "border-top", "border-bottom"}, &which);
  // nullopt sends Lookup on to BorderFamily. A null pointer inside the optional is different: it
  // means the declaration settled the question without a value.
  if (v == nullptr) return std::nullopt;
  if (which == "border-width") {
    const Sv side = SideOf(name);
    return Copy(side.empty() ? Sv() : BoxSide(v, side).value_or(Sv()), kBoxLimit, allocated);
  }
  // Only the plain border declaration may give its width in pt, in or em when the width is not the
  // first token; a side declaration needs px or a bare number there.
  const bool whole = which == "border";
  const Tokens t = Split(v);
  const Sv part = name.substr(name.find('-') + 1);
  if (Equal(part, "width")) {
    if (!t.t1.empty() && IsDigit(t.t1[0])) return Copy(t.t1, kTokenLimit, allocated);
    if (Equal(t.t1, "none")) return Copy("none", kTokenLimit, allocated);
    if (t.t2 && IsWidthToken(*t.t2, whole)) return Copy(*t.t2, kTokenLimit, allocated);
    if (t.rest && IsWidthToken(*t.rest, whole)) return Copy(*t.rest, kTokenLimit, allocated);
    // One or two tokens without a width imply a line of 1px, so "solid red" gives "1px"; a longer
    // value gives an empty text.
    return Copy(t.rest ? Sv() : Sv("1px"), kTokenLimit, allocated);
  }
  if (Equal(part, "style")) {
    if (!t.t2) return nullptr;
    // The second token is tried first because "1px solid red" has the style there. In "solid 1px
    // red" it is a number, so the first token is used.
    if (IsWord(*t.t2)) return Copy(*t.t2, kTokenLimit, allocated);
    if (Equal(t.t1, "none")) return Copy("none", kTokenLimit, allocated);
    if (IsWord(t.t1)) return Copy(t.t1, kTokenLimit, allocated);
    if (t.rest && IsWord(*t.rest)) return Copy(*t.rest, kTokenLimit, allocated);
    return Copy("", kTokenLimit, allocated);
  }
  if (Equal(part, "color")) {
    // A rest implies a second token, which is why t2 is read below without a test of its own.
    if (!t.rest) return nullptr;
    if (IsColourToken(*t.rest)) return Copy(*t.rest, kTokenLimit, allocated);
    if (Equal(t.t1, "none")) return Copy("", kTokenLimit, allocated);
    if (IsColourToken(*t.t2)) return Copy(*t.t2, kTokenLimit, allocated);
    if (IsColourToken(t.t1)) return Copy(t.t1, kTokenLimit, allocated);
    if (t.rest->size() <= 2) return Copy("", kTokenLimit, allocated);
    // A width at the end means the colour stands before it: "solid red 1px" gives "red".
    if (Ends(*t.rest, "pt") || Ends(*t.rest, "px")) return Copy(*t.t2, kTokenLimit, allocated);
    return Copy("", kTokenLimit, allocated);
  }
  return nullptr;
}

// "margin-left", "padding-top" and the like.
char* BoxShorthand(const Declarations& list, Sv family, Sv name, int* allocated) {
  const char* v = list.Find(family);
  if (v == nullptr || v[0] == '\0') return nullptr;
  // The added 1 skips the dash, so "margin-left" asks the box rule for "left".
  const std::optional<Sv> side = BoxSide(v, name.substr(family.size() + 1));
  // A name whose ending is none of the four sides gets "0in", not null.
  return Copy(side.value_or("0in"), kBoxLimit, allocated);
}

// Only the beginning is compared, so a position word with other characters attached still counts.
bool IsPosition(Sv s) {
  for (Sv p : {Sv("center"), Sv("top"), Sv("left"), Sv("right"), Sv("bottom")}) {
    if (Begins(s, p)) return true;
  }
  return false;
}

// "background-color" and its siblings.
char* BackgroundShorthand(const Declarations& list, Sv name, int* allocated) {
  const char* v = list.Find("background");
  if (v == nullptr || v[0] == '\0') return nullptr;
  std::vector<Sv> t;
  Sv value(v);
  // At most four tokens are kept and the rest of the value is ignored. The value is not empty
  // here, so t[0] exists.
  for (std::size_t start = 0; t.size() < 4;) {
    const std::size_t blank = value.find(' ', start);
    t.push_back(value.substr(start, blank == Sv::npos ? Sv::npos : blank - start));
    if (blank == Sv::npos) break;
    start = blank + 1;
  }
  const Sv t1 = t[0];
  const bool has2 = t.size() > 1, has3 = t.size() > 2, has4 = t.size() > 3;
  // Missing tokens are replaced by earlier ones, so the tests below need not check how many there
  // are. In "url(a.png) no-repeat left top" d1, d2 and d3 are the last three tokens, and the
  // position becomes "left top".
  const Sv d1 = has2 ? t[1] : t1;
  const Sv d2 = has2 && has3 ? t[2] : t1;
  const Sv d3 = has2 && has3 && has4 ? t[3] : has2 ? t[1] : t1;
  const Sv part = name.substr(std::strlen("background-"));
  std::string result;
  if (Equal(part, "position")) {
    for (Sv d : {d1, d2, d3}) {
      if (!IsPosition(d)) continue;
      if (!result.empty()) result += ' ';
      result += d;
    }
  } else if (Equal(part, "repeat")) {
    for (Sv d : {d1, d2, d3}) {
      // Contains rather than Begins, so that "no-repeat" is found as well as "repeat-x".
      if (Contains(d, "repeat")) {
        result = d;
        break;
      }
    }
  } else if (Equal(part, "image")) {
    for (Sv d : {t1, d1, d2}) {
      if (Begins(d, "url")) {
        result = d;
        break;
      }
    }
  } else if (Equal(part, "color")) {
    if (!Begins(t1, "url")) {
      result = t1;
      // The split at blanks broke "rgb(1, 2, 3)" into three tokens; joining them again gives
      // "rgb(1,2,3)".
      if (Begins(t1, "rgb(") && Ends(t1, ",")) {
        result += d1;
        result += d2;
      }
    } else if (!Contains(d1, "repeat") && !IsPosition(d1)) {
      // After an image the second token is the colour unless it is a repeat or position word:
      // "url(a.png) red" gives "red".
      result = d1;
    }
  }
  // A part the shorthand does not mention gives an empty text and not null, so the search through
  // the rules ends here.
  return Copy(result, kBackgroundLimit, allocated);
}

// The family table's answer for border names no border, side or
// border-width declaration settled: the first side declaration that says
// something about what was asked.
char* BorderFamily(const Declarations& list, Sv name, int* allocated) {
  // The side declarations by side, then part (width, style, colour).
  static constexpr Sv kSides[] = {"top", "right", "bottom", "left"};
  static constexpr Sv kParts[] = {"width", "style", "color"};
  static constexpr Sv kSideNames[] = {"border-top", "border-right", "border-bottom", "border-left"};
  // Rows follow the order of kSides and columns that of kParts, because the loops use the same
  // indexes for all the tables.
  static constexpr Sv kSidePartNames[4][3] = {
      {"border-top-width", "border-top-style", "border-top-color"},
      {"border-right-width", "border-right-style", "border-right-color"},
      {"border-bottom-width", "border-bottom-style", "border-bottom-color"},
      {"border-left-width", "border-left-style", "border-left-color"}};
  const Sv asked = name.substr(std::strlen("border-"));
  const bool askedSide = Equal(asked, "top") || Equal(asked, "right") || Equal(asked, "bottom") || Equal(asked, "left");
  for (int side = 0; side < 4; ++side) {
    for (int part = 0; part < 3; ++part) {
      // A side name such as "border-left" looks at every part of that side; a part name such as
      // "border-color" looks at that part on each side, top first.
      if (askedSide ? !Equal(kSides[side], asked) : !Equal(kParts[part], asked)) continue;
      if (const char* v = list.Find(kSidePartNames[side][part])) return Own(v, allocated);
    }
    if (askedSide && Equal(kSides[side], asked)) {
      if (const char* v = list.Find(kSideNames[side])) return Own(v, allocated);
    }
  }
  // What no side declaration answered may come from a declaration for the whole border; for a side
  // the three are tried in this order.
  for (Sv whole : {Sv("border-width"), Sv("border-style"), Sv("border-color")}) {
    if (!askedSide && !Equal(whole.substr(7), asked)) continue;
    if (const char* v = list.Find(whole)) return Own(v, allocated);
  }
  return nullptr;
}

// Tries the exact name, then the shorthand fitting the number of dashes and the first word. Null
// means that this list says nothing about the property.
char* Lookup(const Declarations& list, const char* property, int* allocated) {
  if (property == nullptr || property[0] == '\0' || list.Empty()) return nullptr;
  const Sv name = Sv(property).substr(0, kMaxStylePropertyName);
  // Every declaration the name or its shorthands could take begins with
  // the name's first letter: most lists have none, and are left at once.
  bool letter = false;
  // An exact match is copied in full, so the shorthand limits do not apply and the result is
  // always new text.
  if (const char* v = list.FindNoting(name, &letter)) return Copy(v, std::strlen(v), allocated);
  if (!letter) return nullptr;
  const std::size_t dashes = static_cast<std::size_t>(std::count(name.begin(), name.end(), '-'));
  // A shorthand may answer with the list's own text, which only the flag can tell apart from new
  // text. A caller passing null for it therefore gets exact matches only.
  if (allocated == nullptr || dashes == 0) return nullptr;
  // Names with two or more dashes are resolved for borders only; other families get null there.
  if (dashes >= 2) return TwoDashBorder(list, name, allocated);
  if (Begins(name, "border")) {
    if (std::optional<char*> v = OneDashBorder(list, name, allocated)) return *v;
    if (Begins(name, "border-")) return BorderFamily(list, name, allocated);
    return nullptr;
  }
  if (Begins(name, "margin-")) return BoxShorthand(list, "margin", name, allocated);
  if (Begins(name, "padding-")) return BoxShorthand(list, "padding", name, allocated);
  if (Begins(name, "background-")) return BackgroundShorthand(list, name, allocated);
  return nullptr;
}

bool IsElementNode(const HtmlNode* n) {
  return n != nullptr && (n->type == NodeStartTag || n->type == NodeEmptyTag) && n->element != nullptr &&
         n->element[0] != '\0';
}

// The whole-word test of a class condition, remembered for the rules of
// one key (a long class value is searched once, not once per rule).
struct WordMemo {
  // Compared by address, not by content, so it serves one search during which the element's
  // attributes stay as they are.
  const char* value = nullptr;
  Sv word;
  bool result = false;
};

// kind 3: the first occurrence of word in value begins the value or
// follows a blank, and ends it or is followed by a blank.
bool HoldsWord(const char* value, Sv word, WordMemo* memo) {
  // A repeat of the same question is answered from the memo, so rules sharing a class search the
  // value once.
  if (memo != nullptr && memo->value == value && memo->word == word) return memo->result;
  const Sv v(value);
  const std::size_t at = word.empty() ? Sv::npos : v.find(word);
  const bool result = at != Sv::npos && (at == 0 || v[at - 1] == ' ') &&
                      (at + word.size() == v.size() || v[at + word.size()] == ' ');
  if (memo != nullptr) *memo = WordMemo{value, word, result};
  return result;
}

bool ConditionHolds(const CssNameValue& c, const HtmlNode* element, WordMemo* memo) {
  // A missing attribute fails every kind of condition, while one without a value is read as empty
  // and so counts as present.
  const HtmlAttribute* a = FindAttributeNoCase(element, c.Name.c_str());
  if (a == nullptr) return false;
  const char* value = a->value != nullptr ? a->value : "";
  switch (c.Kind) {
    case kCssConditionPresent:
      return true;
    case kCssConditionEquals:
      return Equal(value, c.Value);
    case kCssConditionClass:
      // This search is exact about case, unlike the comparisons used for the other kinds.
      return HoldsWord(value, c.Value, memo);
    case kCssConditionDashPrefix: {
      const Sv v(value);
      // "en" holds for "en" and "en-US" but not for "english", because a dash must follow the
      // prefix.
      return Equal(v, c.Value) || (Begins(v, c.Value) && v.size() > c.Value.size() && v[c.Value.size()] == '-');
    }
    default:
      return false;
  }
}

// Step 0 is tested against the element itself and each further step against a node higher up; the
// result is 1 once the last step has matched.
int MatchStep(const std::vector<CssSelectorStep>& chain, std::size_t index, const HtmlNode* element,
              const char* excluded, WordMemo* memo) {
  if (index >= chain.size()) return 0;
  const CssSelectorStep& step = chain[index];
  if (!step.PseudoElements.empty()) return 0;
  if (!IsElementNode(element)) return 0;
  if (!step.Element.empty() && !Equal(step.Element, element->element)) return 0;
  // A step with neither an element name nor a condition matches nothing.
  if (step.Element.empty() && step.Conditions.empty()) return 0;
  for (const CssNameValue& c : step.Conditions) {
    // Only the element itself is held to this: a rule that tests the excluded attribute there is
    // refused, but its outer steps may use that attribute.
    if (index == 0 && excluded != nullptr && Equal(c.Name, excluded)) return 0;
    if (!ConditionHolds(c, element, index == 0 ? memo : nullptr)) return 0;
  }
  if (index + 1 >= chain.size()) return 1;
  if (step.Combinator == kCssCombinatorAncestor) {
    // All ancestors are tried, not just the nearest that fits, since the steps further out may
    // hold only from a higher one.
    for (const HtmlNode* a = element->parent; a != nullptr; a = a->parent) {
      if (MatchStep(chain, index + 1, a, excluded, nullptr)) return 1;
    }
    return 0;
  }
  // Otherwise the next step must fit the direct parent. At the top of the tree the parent is null,
  // which IsElementNode turns down.
  return MatchStep(chain, index + 1, element->parent, excluded, nullptr);
}

// Tests one rule; the value it gives, else null.
char* TryRule(CssRule& rule, const HtmlNode* element, const char* property, int* allocated, const char* excluded,
              WordMemo* memo) {
  if (rule.FromNamedStyle) return nullptr;
  // A rule without steps applies to every element. The selector is tested before the parsing
  // below, so rules that never match are not parsed.
  if (!rule.Steps.empty() && !MatchStep(rule.Steps, 0, element, excluded, memo)) return nullptr;
  if (rule.Declarations.empty()) return nullptr;
  if (!rule.PropertiesRead) {
    StyleProperty* parsed = ParseStyleDeclarations(nullptr, rule.Declarations.c_str());
    for (const StyleProperty* d = parsed; d != nullptr; d = d->next) {
      // Names and values are copied into the rule, which is why the parsed list can be released at
      // once.
      if (d->name != nullptr) rule.Properties.push_back(CssNameValue{d->name, d->value ? d->value : "", 0});
    }
    ReleaseStyleProperties(parsed);
    // Set even when nothing was parsed, so the same text is not read again. Results with flag 0
    // point into Properties, which must then stay unchanged while they are in use.
    rule.PropertiesRead = true;
  }
  return GetStyleProperty(rule.Properties, property, allocated);
}

// Needs a first step that has a condition; TryKey tests for both before it asks.
const std::string& SubjectKey(const CssRule& r) { return r.Steps.front().Conditions.front().Value; }

// The rules of one key of the id or class list, in list order.
char* TryKey(CssRuleStore::Rules& rules, std::map<std::string, CssRuleStore::Rules::iterator, std::less<>>& keys,
             Sv key, const HtmlNode* element, const char* property, int* allocated, const char* excluded) {
  const auto found = keys.find(key);
  if (found == keys.end()) return nullptr;
  WordMemo memo;
  // The map leads to the first rule of the key, and the loop relies on rules of one key standing
  // together: it stops at the first other key. Named-style rules are skipped before that test, so
  // one in between does not end the run.
  for (auto r = found->second; r != rules.end(); ++r) {
    if (r->FromNamedStyle) continue;
    if (r->Steps.empty() || r->Steps.front().Conditions.empty() || SubjectKey(*r) != key) break;
    if (char* v = TryRule(*r, element, property, allocated, excluded, &memo)) return v;
  }
  return nullptr;
}

// The element name in lower case, in scratch when it has capitals.
Sv LowerName(const char* name, std::string* scratch) {
  const Sv s(name);
  // The result points into name or into scratch, so both must outlive it; names without capitals
  // need no copy.
  if (std::none_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) return s;
  scratch->assign(s);
  std::transform(scratch->begin(), scratch->end(), scratch->begin(), Lower);
  return *scratch;
}

}  // namespace

char* GetStyleProperty(const StyleProperty* list, const char* property, int* allocated) {
  return Lookup(Declarations(list), property, allocated);
}

char* GetStyleProperty(const std::vector<CssNameValue>& list, const char* property, int* allocated) {
  return Lookup(Declarations(&list), property, allocated);
}

int MatchSelectorStep(const std::vector<CssSelectorStep>& chain, std::size_t index, const HtmlNode* element,
                      const char* excluded) {
  return MatchStep(chain, index, element, excluded, nullptr);
}

int MatchRuleSelector(const CssRule& rule, const HtmlNode* element, const char* excluded) {
  return rule.Steps.empty() ? 1 : MatchStep(rule.Steps, 0, element, excluded, nullptr);
}

namespace {

char* MatchStoreRules(const HtmlNode* element, const char* property, int* allocated, CssRuleStore* store) {
  if (const HtmlAttribute* id = FindAttributeNoCase(element, "id"); id != nullptr && id->value != nullptr) {
    // An id rule that gives a value wins over all class and element rules. Rules whose first step
    // also tests the class are refused in this search.
    if (char* v = TryKey(store->ById, store->IdKeys, id->value, element, property, allocated, "class")) return v;
  }

  if (const HtmlAttribute* cls = FindAttributeNoCase(element, "class"); cls != nullptr && cls->value != nullptr) {
    // Every word of the class value, in the class list's order.
    std::vector<Sv> words;
    const Sv value(cls->value);
    for (std::size_t i = 0; i < value.size();) {
      while (i < value.size() && value[i] == ' ') ++i;
      const std::size_t start = i;
      while (i < value.size() && value[i] != ' ') ++i;
      if (i > start) words.push_back(value.substr(start, i - start));
    }
    // The words are tried in byte order, not as written: for "b a" the rules of "a" come first.
    // Dropping repeats saves trying a word twice.
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    for (Sv word : words) {
      if (char* v = TryKey(store->ByClass, store->ClassKeys, word, element, property, allocated, "id")) {
        return v;
      }
    }
  }

  std::string scratch;
  const Sv name = LowerName(element->element, &scratch);
  auto& rules = store->ByElement;
  if (store->UnnamedElementRules > 0) {
    // Rules without an element name stand anywhere: walk the list.
    for (CssRule& r : rules) {
      // Comparing the names here spares the full match for rules of other elements.
      if (r.Steps.empty() || r.Steps.front().Element.empty() || Equal(r.Steps.front().Element, name)) {
        if (char* v = TryRule(r, element, property, allocated, "class", nullptr)) return v;
      }
    }
    // The walk covered the whole list, so the search by key below could add nothing.
    return nullptr;
  }
  const auto found = store->ElementKeys.find(name);
  if (found == store->ElementKeys.end()) return nullptr;
  // As in TryKey, rules of one element name must stand together, since the first rule of another
  // name ends the loop.
  for (auto r = found->second; r != rules.end(); ++r) {
    if (r->FromNamedStyle) continue;
    if (r->Steps.empty() || !Equal(r->Steps.front().Element, name)) break;
    if (char* v = TryRule(*r, element, property, allocated, "class", nullptr)) return v;
  }
  return nullptr;
}

}  // namespace

char* MatchStyleRules(const HtmlNode* node, const char* property, int* allocated, CssRuleStore* store) {
  // Most documents have no rules: answered before the rule search sets up.
  if (store == nullptr || property == nullptr || property[0] == '\0') return nullptr;
  // A text node or end tag takes the rules of the nearest element around it; without one there is
  // no value.
  const HtmlNode* element = node;
  while (element != nullptr && !IsElementNode(element)) element = element->parent;
  if (element == nullptr) return nullptr;
  return MatchStoreRules(element, property, allocated, store);
}
