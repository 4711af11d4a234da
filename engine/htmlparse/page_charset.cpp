// The character set of an HTML page file (page_charset.h). The declaration
// is found as browsers find it before they parse: a scan of the first bytes
// for a meta element, comments and other tags passed over whole, so a
// declaration inside a comment or an attribute value does not count.
#include "htmlparse/page_charset.h"

#include "nnotes/log.h"
#include "nnotes/nls.h"
#include "nnotes/status.h"
#include "nnotes/textutil.h"
#include "nnotes/unicode_text.h"
#include "session/lookup_tables.h"
#include "session/option_string.h"

#include <cctype>

namespace {

// Longest charset name taken; longer ones are no names.
constexpr std::size_t kMaxCharsetName = 40;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The cast matters: isalpha is undefined for a negative char, which a page byte above 127 can be.
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// An overlong name becomes "" rather than a cut one, so the callers see no name instead of a wrong
// one. The length is measured after trimming.
std::string Named(std::string_view name) {
  name = Trimmed(name);
  return name.size() <= kMaxCharsetName ? std::string(name) : std::string();
}

// The value after "charset" and '=' in a content attribute ("text/html;
// charset=koi8-r"): quoted, or up to a blank or ';'.
std::string CharsetInContent(std::string_view content) {
  // In "text/html; charset=koi8-r" the word is found at 11, the '=' at 18, and the value runs from
  // 19 up to 25. A "charset" with no '=' after it does not end the search.
  for (std::size_t at = 0; at + 7 <= content.size(); ++at) {
    if (!StartsNoCase(content.substr(at), "charset")) continue;
    std::size_t p = at + 7;
    while (p < content.size() && IsBlank(content[p])) ++p;
    if (p >= content.size() || content[p] != '=') continue;
    ++p;
    while (p < content.size() && IsBlank(content[p])) ++p;
    if (p < content.size() && (content[p] == '"' || content[p] == '\'')) {
      const std::size_t close = content.find(content[p], p + 1);
      // A quote that is not closed gives no charset, and the rest of the value is not searched.
      if (close == std::string_view::npos) return {};
      return Named(content.substr(p + 1, close - p - 1));
    }
    std::size_t end = p;
    while (end < content.size() && !IsBlank(content[end]) && content[end] != ';') ++end;
    return Named(content.substr(p, end - p));
  }
  return {};
}

// The scan over a page's first bytes.
struct Scan {
  std::string_view text;
  std::size_t at = 0;
  bool Done() const { return at >= text.size(); }
  // Needs Done() to be false; it reads text[at] without a check of its own.
  char Here() const { return text[at]; }
};

// The next attribute of the tag the scan is in (lower-case name; value
// quoted, or up to a blank or '>'). False at the tag's end.
bool NextAttribute(Scan* s, std::string* name, std::string* value) {
  name->clear();
  value->clear();
  while (!s->Done() && (IsBlank(s->Here()) || s->Here() == '/')) ++s->at;
  // The scan stays on the '>', so the caller's search for the next '<' starts from there.
  if (s->Done() || s->Here() == '>') return false;
  for (; !s->Done(); ++s->at) {
    const char c = s->Here();
    // A '=' in first place is taken into the name. Were it refused, the name would stay empty and
    // the scan could stand still on it.
    if ((c == '=' && !name->empty()) || IsBlank(c) || c == '/' || c == '>') break;
    name->push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  while (!s->Done() && IsBlank(s->Here())) ++s->at;
  // An attribute without a value: value stays empty and the scan already stands at whatever
  // follows the name.
  if (s->Done() || s->Here() != '=') return true;
  ++s->at;
  while (!s->Done() && IsBlank(s->Here())) ++s->at;
  if (s->Done()) return true;
  const char quote = s->Here();
  if (quote == '"' || quote == '\'') {
    const std::size_t close = s->text.find(quote, s->at + 1);
    // Without a closing quote the value takes the rest of the scanned text, which also ends the
    // scan.
    const std::size_t end = close == std::string_view::npos ? s->text.size() : close;
    value->assign(s->text.substr(s->at + 1, end - s->at - 1));
    s->at = close == std::string_view::npos ? end : close + 1;
    return true;
  }
  // A '/' belongs to an unquoted value, so content=text/html is read whole.
  for (; !s->Done() && !IsBlank(s->Here()) && s->Here() != '>'; ++s->at) value->push_back(s->Here());
  return true;
}

// The charset a meta element declares, its attributes read from the scan
// (the first of each name counts).
std::string MetaAt(Scan* s) {
  std::string name;
  std::string value;
  std::string found[4];
  bool seen[4] = {};
  constexpr const char* kWanted[4] = {"charset", "http-equiv", "name", "content"};
  while (NextAttribute(s, &name, &value)) {
    for (int i = 0; i < 4; ++i) {
      // seen is kept apart from found because an attribute with an empty value still counts as the
      // first of its name and shuts out a later one.
      if (seen[i] || name != kWanted[i]) continue;
      seen[i] = true;
      found[i] = value;
    }
  }
  // An absent attribute goes on as null, a present but empty one as "".
  return MetaCharset(seen[0] ? found[0].c_str() : nullptr, seen[1] ? found[1].c_str() : nullptr,
                     seen[2] ? found[2].c_str() : nullptr, seen[3] ? found[3].c_str() : nullptr);
}

const char* Text(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

std::string MetaCharset(const char* charset, const char* httpEquiv, const char* name, const char* content) {
  // A blank charset attribute falls through to the content attribute. One that is too long does
  // not: Named returns "" and content is not consulted.
  if (charset != nullptr && !Trimmed(charset).empty()) return Named(charset);
  const bool contentType = (httpEquiv != nullptr && nn::EqualsNoCase(Trimmed(httpEquiv), "content-type")) ||
                           (name != nullptr && nn::EqualsNoCase(Trimmed(name), "content-type"));
  return contentType && content != nullptr ? CharsetInContent(content) : std::string();
}

std::string DeclaredPageCharset(std::string_view bytes) {
  Scan s{bytes.substr(0, kDeclarationScanBytes)};
  std::string name;
  std::string value;
  while (!s.Done()) {
    s.at = s.text.find('<', s.at);
    if (s.at == std::string_view::npos) break;
    const std::string_view rest = s.text.substr(s.at);
    if (rest.substr(0, 4) == "<!--") {
      // The search starts on the dashes of the opening, so "<!-->" is a complete comment: the
      // match lies at offset 2 and the scan goes on at offset 5.
      const std::size_t end = s.text.find("-->", s.at + 2);
      // An open comment swallows the rest of the scanned bytes, so no declaration can follow it.
      if (end == std::string_view::npos) break;
      s.at = end + 3;
      continue;
    }
    // The byte after "<meta" is checked so that a longer tag name such as "<metadata" does not
    // match. A bare "<meta>" has no attributes and is passed over by the branch for other tags.
    if (StartsNoCase(rest, "<meta") && rest.size() > 5 && (IsBlank(rest[5]) || rest[5] == '/')) {
      s.at += 5;
      const std::string declared = MetaAt(&s);
      if (!declared.empty()) return declared;
      continue;
    }
    if (rest.size() > 2 && (IsLetter(rest[1]) || (rest[1] == '/' && IsLetter(rest[2])))) {
      // Another tag: its attribute values may hold anything.
      while (!s.Done() && !IsBlank(s.Here()) && s.Here() != '>') ++s.at;
      // Reading the attributes and dropping them steps over quoted values, so a '>' or a "<meta"
      // inside one is not taken for markup.
      while (NextAttribute(&s, &name, &value)) {
      }
      continue;
    }
    if (rest.size() > 1 && (rest[1] == '!' || rest[1] == '/' || rest[1] == '?')) {
      const std::size_t end = s.text.find('>', s.at);
      if (end == std::string_view::npos) break;
      s.at = end + 1;
      continue;
    }
    // A '<' that opens no markup is text. Without this step the find above would return the same
    // position for ever.
    ++s.at;
  }
  return {};
}

PageCharset ChoosePageCharset(std::string_view head, const char* options, const char* label, const char* source) {
  PageCharset chosen;
  bool given = false;
  chosen.name = OptionValueText(options, "charset=", &given);
  chosen.origin = "the charset= option";
  if (chosen.name.empty()) {
    bool reading = false;
    OptionValueText(options, "CharEncoding=", &reading);
    // An explicit CharEncoding= outranks the page's declaration, but not the charset= option,
    // which was looked at first.
    if (reading) return {};
    chosen.name = DeclaredPageCharset(head);
    chosen.origin = "the page's declaration";
  }
  if (chosen.name.empty()) return {};
  chosen.id = CharsetNameToId(chosen.name.c_str(), 0);
  if (chosen.id == NLS_CS_UTF8 || chosen.id == NLS_CS_ASCII) return {};
  // A set can have an id and still have no converter; both cases are logged and left to the
  // parser.
  if (chosen.id == 0 || nn::CharsetConverterName(chosen.id) == nullptr) {
    AddInLogMessageText("%s: %s: the character set %s (%s) cannot be read here; the page is read as UTF-8",
                        NOERROR, Text(label), Text(source), chosen.name.c_str(), chosen.origin);
    return {};
  }
  return chosen;
}

MarkedText DecodePageText(std::string_view bytes, const char* options, const char* label, const char* source,
                          std::string* utf8, WORD* charset) {
  // Cleared before the first return, so the caller can read it whatever the result is.
  if (charset != nullptr) *charset = 0;
  const MarkedText marked = DecodeMarkedText(bytes, label, source, utf8);
  if (marked != MarkedText::kUnmarked || utf8 == nullptr) return marked;
  const PageCharset chosen = ChoosePageCharset(bytes, options, label, source);
  if (chosen.id == 0) return MarkedText::kUnmarked;
  std::size_t bad = std::string::npos;
  // When the conversion fails as a whole, the page counts as unmarked and *charset stays 0. Single
  // undecodable bytes do not end up here: they show in bad, and the result is still kDecoded.
  if (!nn::CharsetToUtf8(bytes, chosen.id, utf8, &bad)) return MarkedText::kUnmarked;
  if (charset != nullptr) *charset = chosen.id;
  if (bad != std::string::npos) {
    AddInLogMessageText("%s: %s is not valid %s (%s) from byte %lu on; what does not decode is read as U+FFFD",
                        NOERROR, Text(label), Text(source), chosen.name.c_str(), chosen.origin,
                        static_cast<unsigned long>(bad));
  }
  return MarkedText::kDecoded;
}
