// The ePub page's accepted forms (see epub_page.h). The page is read as a
// stream of tags and text; the renderer writes well-formed XHTML, and an
// end tag without its start is dropped rather than trusted.
#include "writer/epub_page.h"

#include "session/link_icons.h"

#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

bool NameChar(char ch) {
  return std::isalnum(static_cast<unsigned char>(ch)) != 0 || ch == '-' || ch == '_' || ch == ':' || ch == '.';
}

std::string Lower(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

bool StartsNoCase(const std::string& text, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

bool OneOf(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (name == n) return true;
  }
  return false;
}

int HexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// An attribute value as written (entities of the five XML characters) as
// its text, for names and addresses.
std::string AttributeText(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '&') {
      static const struct {
        const char* entity;
        char ch;
      } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&#39;", '\''}};
      bool done = false;
      for (const auto& e : kEntities) {
        if (value.compare(i, std::strlen(e.entity), e.entity) == 0) {
          out.push_back(e.ch);
          i += std::strlen(e.entity) - 1;
          done = true;
          break;
        }
      }
      if (done) continue;
    }
    out.push_back(value[i]);
  }
  return out;
}

std::string PercentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Text written inside a double-quoted attribute.
std::string Quoted(const std::string& value) {
  std::string out;
  for (char ch : value) {
    if (ch == '"') {
      out += "&quot;";
    } else if (ch == '<') {
      out += "&lt;";
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// -- tokens ---------------------------------------------------------------------------

struct Attribute {
  std::string name;   // lower case
  std::string value;  // as written, without its quotes
};

struct Token {
  enum Kind { kText, kStart, kEnd, kOther } kind = kText;
  std::string text;  // the token as written
  std::string name;  // lower-case element name of a tag
  std::vector<Attribute> attributes;
  bool empty = false;  // "<x/>"
};

class Tokens {
 public:
  explicit Tokens(const std::string& page) : page_(page) {}

  bool Next(Token* t) {
    if (at_ >= page_.size()) return false;
    t->attributes.clear();
    t->name.clear();
    t->empty = false;
    if (page_[at_] != '<') {
      const std::size_t lt = page_.find('<', at_);
      Take(t, Token::kText, lt == std::string::npos ? page_.size() : lt);
      return true;
    }
    for (const auto& [open, close] : {std::pair<const char*, const char*>{"<!--", "-->"}, {"<![CDATA[", "]]>"},
                                      {"<?", "?>"}, {"<!", ">"}}) {
      if (page_.compare(at_, std::strlen(open), open) == 0) {
        const std::size_t end = page_.find(close, at_ + std::strlen(open));
        Take(t, Token::kOther, end == std::string::npos ? page_.size() : end + std::strlen(close));
        return true;
      }
    }
    const bool endTag = at_ + 1 < page_.size() && page_[at_ + 1] == '/';
    std::size_t p = at_ + (endTag ? 2 : 1);
    const std::size_t nameStart = p;
    while (p < page_.size() && NameChar(page_[p])) ++p;
    if (p == nameStart) {
      // A lone '<' is text.
      Take(t, Token::kText, at_ + 1);
      return true;
    }
    t->name = Lower(page_.substr(nameStart, p - nameStart));
    for (;;) {
      while (p < page_.size() && std::isspace(static_cast<unsigned char>(page_[p]))) ++p;
      if (p >= page_.size()) break;
      if (page_[p] == '>') {
        ++p;
        break;
      }
      if (page_[p] == '/') {
        t->empty = true;
        ++p;
        continue;
      }
      const std::size_t a = p;
      while (p < page_.size() && !std::isspace(static_cast<unsigned char>(page_[p])) && page_[p] != '=' &&
             page_[p] != '>' && page_[p] != '/') {
        ++p;
      }
      Attribute attribute{Lower(page_.substr(a, p - a)), ""};
      if (p == a) {
        ++p;  // a stray character
        continue;
      }
      while (p < page_.size() && std::isspace(static_cast<unsigned char>(page_[p]))) ++p;
      if (p < page_.size() && page_[p] == '=') {
        ++p;
        while (p < page_.size() && std::isspace(static_cast<unsigned char>(page_[p]))) ++p;
        if (p < page_.size() && (page_[p] == '"' || page_[p] == '\'')) {
          const char quote = page_[p];
          const std::size_t end = page_.find(quote, p + 1);
          const std::size_t stop = end == std::string::npos ? page_.size() : end;
          attribute.value = page_.substr(p + 1, stop - p - 1);
          p = end == std::string::npos ? page_.size() : end + 1;
        } else {
          const std::size_t v = p;
          while (p < page_.size() && !std::isspace(static_cast<unsigned char>(page_[p])) && page_[p] != '>') ++p;
          attribute.value = page_.substr(v, p - v);
        }
      } else {
        attribute.value = attribute.name;  // a minimised attribute
      }
      t->attributes.push_back(attribute);
    }
    Take(t, endTag ? Token::kEnd : Token::kStart, p);
    return true;
  }

  // Moves past the end tag of name (the content of a dropped element).
  void SkipThrough(const std::string& name) {
    const std::string close = "</" + name;
    for (std::size_t p = at_; p < page_.size(); ++p) {
      if (page_[p] == '<' && strncasecmp(page_.c_str() + p, close.c_str(), close.size()) == 0) {
        const std::size_t gt = page_.find('>', p);
        at_ = gt == std::string::npos ? page_.size() : gt + 1;
        return;
      }
    }
    at_ = page_.size();
  }

 private:
  void Take(Token* t, Token::Kind kind, std::size_t end) {
    t->kind = kind;
    t->text = page_.substr(at_, end - at_);
    at_ = end;
  }

  const std::string& page_;
  std::size_t at_ = 0;
};

const Attribute* Find(const Token& t, const char* name) {
  for (const Attribute& a : t.attributes) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

// -- what the vocabulary holds --------------------------------------------------------

// Elements kept as they are.
bool KeptElement(const std::string& n) {
  static const std::set<std::string> kKept = {
      "a",     "abbr",  "acronym", "address", "area",  "b",     "bdo",  "big",      "blockquote", "br",
      "caption", "cite", "code",   "col",     "colgroup", "dd",  "del",  "dfn",      "div",        "dl",
      "dt",    "em",    "h1",      "h2",      "h3",    "h4",    "h5",   "h6",       "hr",         "i",
      "img",   "ins",   "kbd",     "li",      "map",   "ol",    "p",    "pre",      "q",          "samp",
      "small", "span",  "strong",  "sub",     "sup",   "table", "tbody", "td",      "tfoot",      "th",
      "thead", "tr",    "tt",      "ul",      "var"};
  return kKept.count(n) != 0;
}

// Elements whose content holds only blocks: inline content in them goes
// into a div of its own.
bool BlockContainer(const std::string& n) { return OneOf(n, {"body", "blockquote"}); }

bool BlockElement(const std::string& n) {
  return OneOf(n, {"address", "blockquote", "del", "div", "dl", "h1", "h2", "h3", "h4", "h5", "h6", "hr", "ins",
                   "ol", "p", "pre", "table", "ul"});
}

// Elements dropped with their content: scripts, styles and embedded
// programs a book does not run.
bool DroppedWithContent(const std::string& n) {
  return OneOf(n, {"script", "style", "noscript", "object", "applet", "embed", "iframe", "frameset", "noframes",
                   "head", "title", "meta", "link", "param", "basefont"});
}

// Attributes an element keeps beside the common ones.
bool KeptAttribute(const std::string& element, const std::string& a) {
  if (OneOf(a, {"id", "class", "title", "style", "xml:lang", "lang", "dir"})) return true;
  if (element == "a") return OneOf(a, {"href", "charset", "type", "hreflang", "rel", "rev", "accesskey", "tabindex"});
  if (element == "area") return OneOf(a, {"href", "shape", "coords", "alt", "nohref", "accesskey", "tabindex"});
  if (element == "img") return OneOf(a, {"src", "alt", "longdesc", "height", "width", "usemap", "ismap"});
  if (element == "table") return OneOf(a, {"summary", "width", "border", "frame", "rules", "cellspacing", "cellpadding"});
  if (OneOf(element, {"td", "th"})) {
    return OneOf(a, {"abbr", "axis", "headers", "scope", "rowspan", "colspan", "align", "char", "charoff", "valign"});
  }
  if (OneOf(element, {"tr", "thead", "tbody", "tfoot"})) return OneOf(a, {"align", "char", "charoff", "valign"});
  if (OneOf(element, {"col", "colgroup"})) return OneOf(a, {"span", "width", "align", "char", "charoff", "valign"});
  if (OneOf(element, {"blockquote", "q"})) return a == "cite";
  if (OneOf(element, {"del", "ins"})) return OneOf(a, {"cite", "datetime"});
  if (element == "pre") return a == "xml:space";
  return false;
}

// Values the kept attributes take: a length, a number, one of a list.
bool Digits(const std::string& v) {
  if (v.empty()) return false;
  for (char ch : v) {
    if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
  }
  return true;
}
bool Length(const std::string& v) { return Digits(v) || (v.size() > 1 && v.back() == '%' && Digits(v.substr(0, v.size() - 1))); }

bool ValueFits(const std::string& element, const std::string& a, const std::string& v) {
  const std::string l = Lower(v);
  if (a == "dir") return OneOf(l, {"ltr", "rtl"});
  if (OneOf(a, {"width", "height", "cellspacing", "cellpadding", "charoff"})) return Length(v);
  if (OneOf(a, {"border", "rowspan", "colspan", "span", "tabindex"})) return Digits(v);
  if (a == "align") return OneOf(l, {"left", "center", "right", "justify", "char"});
  if (a == "valign") return OneOf(l, {"top", "middle", "bottom", "baseline"});
  if (a == "scope") return OneOf(l, {"row", "col", "rowgroup", "colgroup"});
  if (a == "shape") return OneOf(l, {"rect", "circle", "poly", "default"});
  if (a == "nohref") return l == "nohref";
  if (a == "ismap") return l == "ismap";
  if (a == "xml:space") return l == "preserve";
  if (a == "frame") return OneOf(l, {"void", "above", "below", "hsides", "lhs", "rhs", "vsides", "box", "border"});
  if (a == "rules") return OneOf(l, {"none", "groups", "rows", "cols", "all"});
  (void)element;
  return true;
}

// A kept attribute as the tag writes it. The DTD lists every enumerated
// value in lower case, and XML compares them as written: "LEFT" is no value
// of align.
std::string KeptAttributeText(const Attribute& a) {
  const bool enumerated =
      OneOf(a.name, {"dir", "align", "valign", "scope", "shape", "nohref", "ismap", "xml:space", "frame", "rules"});
  return " " + a.name + "=\"" + Quoted(enumerated ? Lower(a.value) : a.value) + "\"";
}

// A CSS value taken from an attribute: no character that ends a
// declaration or a style.
bool PlainCss(const std::string& v) {
  if (v.empty()) return false;
  for (char ch : v) {
    if (ch == ';' || ch == '{' || ch == '}' || ch == '"' || ch == '\\' || ch == '<' || ch == '&' ||
        static_cast<unsigned char>(ch) < 0x20) {
      return false;
    }
  }
  return true;
}

std::string CssLength(const std::string& v) { return Digits(v) ? v + "px" : v; }

// The declaration a presentational attribute stands for; "" for none.
std::string Declaration(const std::string& element, const std::string& a, const std::string& raw) {
  const std::string v = AttributeText(raw);
  const std::string l = Lower(v);
  if (!PlainCss(v)) return "";
  if (a == "align") {
    if (element == "img") {
      if (OneOf(l, {"left", "right"})) return "float:" + l + ";";
      if (OneOf(l, {"top", "middle", "bottom"})) return "vertical-align:" + l + ";";
      return "";
    }
    if (element == "table") {
      if (l == "center") return "margin-left:auto;margin-right:auto;";
      if (OneOf(l, {"left", "right"})) return "float:" + l + ";";
      return "";
    }
    if (OneOf(l, {"left", "center", "right", "justify"})) return "text-align:" + l + ";";
    return "";
  }
  if (a == "valign" && OneOf(l, {"top", "middle", "bottom", "baseline"})) return "vertical-align:" + l + ";";
  if (a == "width" && Length(v)) return "width:" + CssLength(v) + ";";
  if (a == "height" && Length(v)) return "height:" + CssLength(v) + ";";
  if (a == "size" && element == "hr" && Digits(v)) return "height:" + v + "px;";
  if (a == "bgcolor") return "background-color:" + v + ";";
  if (a == "background") return "background-image:url(" + v + ");";
  if (a == "color") return "color:" + v + ";";
  if (a == "face") return "font-family:" + v + ";";
  if (a == "size" && element == "font") {
    static const char* const kSizes[] = {"x-small", "small", "medium", "large", "x-large", "xx-large", "300%"};
    int n = 0;
    if (!v.empty() && (v[0] == '+' || v[0] == '-') && Digits(v.substr(1))) {
      n = 3 + (v[0] == '+' ? 1 : -1) * std::atoi(v.c_str() + 1);
    } else if (Digits(v)) {
      n = std::atoi(v.c_str());
    } else {
      return "";
    }
    n = n < 1 ? 1 : n > 7 ? 7 : n;
    return std::string("font-size:") + kSizes[n - 1] + ";";
  }
  if (a == "border" && Digits(v)) return v == "0" ? "border:none;" : "border:" + v + "px solid;";
  if (a == "hspace" && Digits(v)) return "margin-left:" + v + "px;margin-right:" + v + "px;";
  if (a == "vspace" && Digits(v)) return "margin-top:" + v + "px;margin-bottom:" + v + "px;";
  if (a == "nowrap") return "white-space:nowrap;";
  if (a == "clear" && OneOf(l, {"left", "right", "all", "both"})) return "clear:" + std::string(l == "all" ? "both" : l) + ";";
  if (a == "type" && OneOf(element, {"ul", "ol", "li"})) {
    if (l == "disc" || l == "circle" || l == "square") return "list-style-type:" + l + ";";
    if (v == "1") return "list-style-type:decimal;";
    if (v == "a") return "list-style-type:lower-alpha;";
    if (v == "A") return "list-style-type:upper-alpha;";
    if (v == "i") return "list-style-type:lower-roman;";
    if (v == "I") return "list-style-type:upper-roman;";
  }
  return "";
}

// What an element the vocabulary lacks becomes: a span or a div and the
// declaration its meaning carries.
struct Replacement {
  const char* element;
  const char* declaration;
};

bool ReplacedElement(const std::string& n, Replacement* r) {
  static const struct {
    const char* from;
    Replacement to;
  } kReplaced[] = {
      {"font", {"span", ""}},
      {"u", {"span", "text-decoration:underline;"}},
      {"s", {"span", "text-decoration:line-through;"}},
      {"strike", {"span", "text-decoration:line-through;"}},
      {"nobr", {"span", "white-space:nowrap;"}},
      {"blink", {"span", ""}},
      {"marquee", {"span", ""}},
      {"label", {"span", ""}},
      {"button", {"span", ""}},
      {"select", {"span", ""}},
      {"option", {"span", ""}},
      {"optgroup", {"span", ""}},
      {"textarea", {"span", ""}},
      {"legend", {"span", ""}},
      {"center", {"div", "text-align:center;"}},
      {"form", {"div", ""}},
      {"fieldset", {"div", ""}},
      {"dir", {"ul", ""}},
      {"menu", {"ul", ""}},
  };
  for (const auto& e : kReplaced) {
    if (n == e.from) {
      *r = e.to;
      return true;
    }
  }
  return false;
}

bool HasScheme(const std::string& ref) {
  std::size_t i = 0;
  if (ref.empty() || !std::isalpha(static_cast<unsigned char>(ref[0]))) return false;
  while (i < ref.size() && (std::isalnum(static_cast<unsigned char>(ref[i])) || ref[i] == '+' || ref[i] == '-' || ref[i] == '.')) ++i;
  return i < ref.size() && ref[i] == ':';
}

std::string Trimmed(const std::string& text) {
  const std::size_t a = text.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  const std::size_t b = text.find_last_not_of(" \t\r\n");
  return text.substr(a, b - a + 1);
}

// -- the rewrite ----------------------------------------------------------------------

class Rewrite {
 public:
  Rewrite(const std::string& page, const EpubPageBook& book) : page_(page), book_(book) {}

  std::string Run(DWORD* icons) {
    CollectIds();
    Tokens tokens(page_);
    Token t;
    while (tokens.Next(&t)) {
      if (!inBody_) {
        Head(t);
        continue;
      }
      switch (t.kind) {
        case Token::kText: Text(t.text); break;
        case Token::kOther: Inline(); out_ += t.text; break;
        case Token::kStart: Start(t, &tokens); break;
        case Token::kEnd: End(t.name); break;
      }
    }
    if (icons != nullptr) *icons = icons_;
    return out_;
  }

 private:
  struct Open {
    std::string name;     // as the page has it
    std::string close;    // the end tag written for it; "" for none
    bool wrapped = false;  // a div holds its inline content
    bool blocks = false;   // holds blocks only
    bool anyBlock = false;
  };

  // Before the body: as it stands, but for the addresses of the style
  // block, which name only what the book holds.
  void Head(const Token& t) {
    if (t.kind == Token::kStart && t.name == "body") {
      inBody_ = true;
      std::string tag = "<body";
      std::string style;
      for (const Attribute& a : t.attributes) {
        if (a.name == "style") {
          style += a.value;
        } else if (a.name == "bgcolor") {
          style = Declaration("body", a.name, a.value) + style;
        } else if (KeptAttribute("body", a.name)) {
          tag += " " + a.name + "=\"" + Quoted(a.value) + "\"";
        }
      }
      if (!style.empty()) tag += " style=\"" + Quoted(Addresses(style)) + "\"";
      out_ += tag + ">";
      open_.push_back({"body", "</body>", false, true, false});
      return;
    }
    if (t.kind == Token::kStart && t.name == "style") inStyle_ = true;
    if (t.kind == Token::kEnd && t.name == "style") inStyle_ = false;
    out_ += inStyle_ && t.kind == Token::kText ? Addresses(t.text) : t.text;
  }

  // The url() addresses of CSS text: one the book does not hold becomes
  // none.
  std::string Addresses(const std::string& css) const {
    std::string out;
    std::size_t from = 0;
    for (;;) {
      std::size_t at = from;
      while (at < css.size() && !(at + 4 <= css.size() && strncasecmp(css.c_str() + at, "url(", 4) == 0)) ++at;
      if (at >= css.size()) break;
      const std::size_t close = css.find(')', at);
      if (close == std::string::npos) break;
      std::string target = Trimmed(AttributeText(css.substr(at + 4, close - at - 4)));
      if (target.size() >= 2 && (target[0] == '\'' || target[0] == '"') && target.back() == target[0]) {
        target = target.substr(1, target.size() - 2);
      }
      out += css.substr(from, at - from);
      out += Held(target) ? css.substr(at, close + 1 - at) : "none";
      from = close + 1;
    }
    return out + css.substr(from);
  }

  // Whether a picture's or style's address names what the book holds.
  bool Held(const std::string& address) const {
    if (StartsNoCase(address, "data:")) return true;
    if (address.empty() || HasScheme(address) || address[0] == '/' || address[0] == '#') return false;
    const std::string file = PercentDecoded(address.substr(0, address.find_first_of("?#")));
    return file == book_.pageName || (book_.holds && book_.holds(file));
  }

  // The ids of the page as they come out: ids and name anchors, first
  // come first kept.
  void CollectIds() {
    Tokens tokens(page_);
    Token t;
    bool body = false;
    while (tokens.Next(&t)) {
      if (t.kind != Token::kStart) continue;
      if (t.name == "body") body = true;
      if (!body) continue;
      if (DroppedWithContent(t.name)) {
        if (!t.empty) tokens.SkipThrough(t.name);
        continue;
      }
      const Attribute* id = Find(t, "id");
      const Attribute* name = OneOf(t.name, {"a", "map"}) ? Find(t, "name") : nullptr;
      if (id != nullptr) {
        ids_.insert(EpubIdOf(AttributeText(id->value)));
      } else if (name != nullptr) {
        ids_.insert(EpubIdOf(AttributeText(name->value)));
      }
    }
  }

  Open& Top() { return open_.back(); }

  // The nearest element that is written (dropped tags write nothing).
  Open* Parent() {
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
      if (!it->close.empty()) return &*it;
    }
    return nullptr;
  }

  // Inline content ahead: in a container of blocks, inside a div.
  void Inline() {
    Open* p = Parent();
    if (p == nullptr || !p->blocks || p->wrapped) return;
    out_ += "<div>";
    p->wrapped = true;
    p->anyBlock = true;
  }

  // A block ahead: the div that held inline content before it ends.
  void Block() {
    Open* p = Parent();
    if (p == nullptr) return;
    if (p->wrapped) {
      out_ += "</div>";
      p->wrapped = false;
    }
    p->anyBlock = true;
  }

  void Text(const std::string& text) {
    if (text.find_first_not_of(" \t\r\n") != std::string::npos) Inline();
    out_ += text;
  }

  void Start(const Token& t, Tokens* tokens) {
    if (DroppedWithContent(t.name)) {
      if (!t.empty) tokens->SkipThrough(t.name);
      return;
    }
    if (t.name == "input") {
      Input(t);
      return;
    }
    if (t.name == "option" && Find(t, "selected") == nullptr) {
      // Only the chosen values of a list show.
      if (!t.empty) tokens->SkipThrough(t.name);
      return;
    }
    std::string element = t.name;
    std::string style;
    Replacement r{};
    if (ReplacedElement(t.name, &r)) {
      element = r.element;
      style = r.declaration;
    } else if (!KeptElement(t.name)) {
      // An element the vocabulary lacks: its content stays.
      if (!t.empty) open_.push_back({t.name, "", false, false, false});
      return;
    }
    if (element == "img") {
      Image(t);
      return;
    }
    if (BlockElement(element)) {
      Block();
    } else if (!OneOf(element, {"li", "dt", "dd", "tr", "td", "th", "thead", "tbody", "tfoot", "caption", "col",
                                "colgroup", "area"})) {
      Inline();
    }
    std::string tag = "<" + element;
    bool hasId = false;
    bool hasAlt = false;
    for (const Attribute& a : t.attributes) {
      if (a.name == "style") continue;
      if (a.name == "id" || (a.name == "name" && OneOf(t.name, {"a", "map"}))) {
        if (hasId || (a.name == "name" && Find(t, "id") != nullptr)) continue;
        const std::string id = EpubIdOf(AttributeText(a.value));
        if (written_.insert(id).second) {
          tag += " id=\"" + id + "\"";
          hasId = true;
        }
        continue;
      }
      if (a.name == "href" && OneOf(element, {"a", "area"})) {
        const std::string href = Link(a.value);
        if (!href.empty()) tag += " href=\"" + Quoted(href) + "\"";
        continue;
      }
      if (a.name == "usemap") continue;
      if (KeptAttribute(element, a.name) && ValueFits(element, a.name, AttributeText(a.value))) {
        if (a.name == "alt") hasAlt = true;
        tag += KeptAttributeText(a);
        continue;
      }
      style += Declaration(t.name, a.name, a.value);
    }
    if (element == "map" && !hasId) {
      // A map is named by its id.
      std::string id;
      do {
        id = "map" + std::to_string(++maps_);
      } while (ids_.count(id) != 0 || !written_.insert(id).second);
      tag += " id=\"" + id + "\"";
    }
    if (element == "area" && !hasAlt) tag += " alt=\"\"";
    if (const Attribute* s = Find(t, "style")) style += s->value;
    if (!style.empty()) tag += " style=\"" + Quoted(Addresses(style)) + "\"";
    if (t.empty) {
      out_ += tag + " />";
      return;
    }
    out_ += tag + ">";
    open_.push_back({t.name, "</" + element + ">", false, BlockContainer(element), false});
  }

  void End(const std::string& name) {
    std::size_t k = open_.size();
    while (k > 0 && open_[k - 1].name != name) --k;
    if (k == 0) return;  // no such element open: the end tag goes
    while (open_.size() >= k) {
      Open& o = Top();
      if (o.wrapped) out_ += "</div>";
      // A body or quotation holds one block at least.
      if (o.blocks && !o.anyBlock) out_ += "<div></div>";
      out_ += o.close;
      if (o.name == "body") inBody_ = false;
      open_.pop_back();
    }
  }

  // A form control shows its value.
  void Input(const Token& t) {
    const Attribute* type = Find(t, "type");
    const std::string kind = type != nullptr ? Lower(AttributeText(type->value)) : "text";
    if (kind == "hidden") return;
    std::string text;
    if (kind == "checkbox" || kind == "radio") {
      text = Find(t, "checked") != nullptr ? "&#9746;" : "&#9744;";
    } else if (const Attribute* value = Find(t, kind == "image" ? "alt" : "value")) {
      text = value->value;
    }
    Inline();
    std::string tag = "<span";
    std::string style;
    for (const Attribute& a : t.attributes) {
      if (a.name == "id") {
        const std::string id = EpubIdOf(AttributeText(a.value));
        if (written_.insert(id).second) tag += " id=\"" + id + "\"";
      } else if (OneOf(a.name, {"class", "title"})) {
        tag += " " + a.name + "=\"" + Quoted(a.value) + "\"";
      } else if (a.name == "style") {
        style = a.value;
      }
    }
    if (!style.empty()) tag += " style=\"" + Quoted(Addresses(style)) + "\"";
    out_ += tag + ">" + text + "</span>";
  }

  // A picture the book holds; else its alternative text. Link icons are
  // named for the package, which writes them after the page.
  void Image(const Token& t) {
    Inline();
    const Attribute* src = Find(t, "src");
    const std::string address = src != nullptr ? Trimmed(AttributeText(src->value)) : "";
    bool held = Held(address);
    const std::string prefix = std::string(kLinkIconFolder) + "/";
    if (!held && address.compare(0, prefix.size(), prefix) == 0) {
      for (int k = 0; k < kLinkIconKinds; ++k) {
        const LinkIcon& icon = GetLinkIcon(static_cast<LinkIconKind>(k));
        if (address == prefix + icon.FileName) {
          icons_ |= 1u << k;
          held = true;
        }
      }
    }
    const Attribute* alt = Find(t, "alt");
    if (!held) {
      if (alt != nullptr && !alt->value.empty()) out_ += "<span>" + alt->value + "</span>";
      return;
    }
    std::string tag = "<img src=\"" + Quoted(src->value) + "\" alt=\"" + (alt != nullptr ? Quoted(alt->value) : "") + "\"";
    std::string style;
    for (const Attribute& a : t.attributes) {
      if (OneOf(a.name, {"src", "alt", "style"})) continue;
      if (a.name == "id" || a.name == "name") {
        if (a.name == "name" && Find(t, "id") != nullptr) continue;
        const std::string id = EpubIdOf(AttributeText(a.value));
        if (written_.insert(id).second) tag += " id=\"" + id + "\"";
        continue;
      }
      if (a.name == "usemap") {
        const std::string value = AttributeText(a.value);
        const std::string id = EpubIdOf(value.substr(value[0] == '#' ? 1 : 0));
        if (!value.empty() && ids_.count(id) != 0) tag += " usemap=\"#" + id + "\"";
        continue;
      }
      if (KeptAttribute("img", a.name) && ValueFits("img", a.name, AttributeText(a.value))) {
        tag += KeptAttributeText(a);
        continue;
      }
      style += Declaration("img", a.name, a.value);
    }
    if (const Attribute* s = Find(t, "style")) style += s->value;
    if (!style.empty()) tag += " style=\"" + Quoted(Addresses(style)) + "\"";
    out_ += tag + " />";
  }

  // A link's address as the book takes it; "" writes the link as its text.
  std::string Link(const std::string& raw) const {
    const std::string href = Trimmed(AttributeText(raw));
    if (href.empty() || href == "#" || StartsNoCase(href, "javascript:")) return "";
    if (href[0] == '#') {
      const std::string id = EpubIdOf(href.substr(1));
      return ids_.count(id) != 0 ? "#" + id : "";
    }
    if (HasScheme(href)) return raw;
    if (href[0] == '/') return "";
    const std::size_t hash = href.find('#');
    const std::string file = PercentDecoded(href.substr(0, std::min(hash, href.find('?'))));
    if (file == book_.pageName) {
      if (hash == std::string::npos) return file;
      const std::string id = EpubIdOf(href.substr(hash + 1));
      return ids_.count(id) != 0 ? "#" + id : file;
    }
    if (book_.linksInsidePackage && !(book_.holds && book_.holds(file))) return "";
    return raw;
  }

  const std::string& page_;
  const EpubPageBook& book_;
  std::string out_;
  std::vector<Open> open_;
  std::set<std::string> ids_;      // every id the page will hold
  std::set<std::string> written_;  // ids written so far
  bool inBody_ = false;
  bool inStyle_ = false;
  int maps_ = 0;
  DWORD icons_ = 0;
};

} // namespace

std::string EpubIdOf(const std::string& text) {
  std::string id;
  for (char ch : PercentDecoded(text)) {
    const bool ok = std::isalnum(static_cast<unsigned char>(ch)) != 0 || ch == '-' || ch == '.' || ch == '_';
    id.push_back(ok ? ch : '_');
  }
  if (id.empty() || !(std::isalpha(static_cast<unsigned char>(id[0])) || id[0] == '_')) id.insert(0, "_");
  return id;
}

std::string EpubAcceptedPage(const std::string& page, const EpubPageBook& book, DWORD* iconsNamed) {
  std::string repaired;
  if (book.holdsPassThrough && EpubRepairedPage(page, book.pageName, &repaired)) {
    return Rewrite(repaired, book).Run(iconsNamed);
  }
  return Rewrite(page, book).Run(iconsNamed);
}

namespace {

constexpr LinkIconKind kFlagKinds[4] = {LinkIconKind::kDocument, LinkIconKind::kView, LinkIconKind::kDatabase,
                                        LinkIconKind::kAnchor};

DWORD Bit(LinkIconKind kind) { return 1u << static_cast<int>(kind); }

DWORD ExtraBit(LinkIconKind kind) { return kind == LinkIconKind::kTwisty ? 1u : 2u << static_cast<int>(kind); }

} // namespace

void AddEpubIconFlags(DWORD icons, DWORD flags[4], DWORD* extra) {
  for (int k = 0; k < kLinkIconKinds; ++k) {
    const auto kind = static_cast<LinkIconKind>(k);
    if ((icons & Bit(kind)) == 0) continue;
    bool flagged = false;
    for (int i = 0; i < 4; ++i) {
      if (kFlagKinds[i] == kind) {
        flags[i] = 1;
        flagged = true;
      }
    }
    if (!flagged) *extra |= ExtraBit(kind);
  }
}

DWORD EpubIconsOfFlags(const DWORD flags[4], DWORD extra) {
  DWORD icons = 0;
  for (int i = 0; i < 4; ++i) {
    if (flags[i] != 0) icons |= Bit(kFlagKinds[i]);
  }
  for (int k = 0; k < kLinkIconKinds; ++k) {
    const auto kind = static_cast<LinkIconKind>(k);
    if ((extra & ExtraBit(kind)) != 0 && kind != LinkIconKind::kDocument && kind != LinkIconKind::kView &&
        kind != LinkIconKind::kDatabase && kind != LinkIconKind::kAnchor) {
      icons |= Bit(kind);
    }
  }
  return icons;
}
