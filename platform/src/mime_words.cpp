// Encoded words and parameters of MIME header lines (rules in
// nnotes/mime_words.h).
#include "nnotes/mime_words.h"

#include "nnotes/nls.h"
#include "nnotes/textutil.h"
#include "nnotes/unicode_text.h"

#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace nn {
namespace {

// Highest piece number of a continued parameter read (RFC 2231 3 sets none;
// this bounds what a hostile header can make us join).
constexpr int kMaxPieces = 999;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Base64 text of an encoded word: false for a character outside the
// alphabet before the padding.
bool DecodeBase64Word(std::string_view text, std::string* out) {
  unsigned bits = 0;
  int count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=') return text.find_first_not_of('=', i) == std::string_view::npos;
    const int v = Base64Value(text[i]);
    if (v < 0) return false;
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out->push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return true;
}

// The Q encoding: '_' a blank, "=XX" a byte.
std::string DecodeQWord(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_') {
      out += ' ';
    } else if (text[i] == '=' && text.size() - i > 2 && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool IsUtf8(std::string_view bytes) {
  std::string ignored;
  std::size_t bad = 0;
  return UnicodeToUtf8(bytes, "UTF-8", &ignored, &bad);
}

std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

// Bytes in the named set as UTF-8; false when the table lacks the set.
bool SetToUtf8(std::string_view bytes, std::string charset, std::string* utf8) {
  const std::size_t star = charset.find('*');  // RFC 2231 5: a language after the set
  if (star != std::string::npos) charset.resize(star);
  const WORD csid = charset.empty() ? 0 : CharsetIdByName(charset.c_str());
  return csid != 0 && CharsetToUtf8(bytes, csid, utf8, nullptr);
}

// Bytes that name no set (or one the table lacks) as UTF-8.
std::string UnnamedToUtf8(std::string_view bytes) { return IsUtf8(bytes) ? std::string(bytes) : Latin1ToUtf8(bytes); }

// One encoded word at text[pos] ("=?set?X?data?="): its UTF-8 text and the
// offset after it; false when there is none that decodes.
bool EncodedWord(std::string_view text, std::size_t pos, std::string* utf8, std::size_t* end) {
  if (text.compare(pos, 2, "=?") != 0) return false;
  const std::size_t q1 = text.find('?', pos + 2);
  if (q1 == std::string_view::npos || text.size() - q1 < 3 || text[q1 + 2] != '?') return false;
  const std::size_t q3 = text.find("?=", q1 + 3);
  if (q3 == std::string_view::npos) return false;
  const std::string_view data = text.substr(q1 + 3, q3 - q1 - 3);
  if (data.find_first_of(" \t\r\n") != std::string_view::npos) return false;
  std::string bytes;
  const char encoding = static_cast<char>(std::toupper(static_cast<unsigned char>(text[q1 + 1])));
  if (encoding == 'B') {
    if (!DecodeBase64Word(data, &bytes)) return false;
  } else if (encoding == 'Q') {
    bytes = DecodeQWord(data);
  } else {
    return false;
  }
  if (!SetToUtf8(bytes, std::string(text.substr(pos + 2, q1 - pos - 2)), utf8)) return false;
  *end = q3 + 2;
  return true;
}

std::string_view Trim(std::string_view s) {
  const std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// One parameter of a field's value as it stands: its attribute (as
// written, without blanks) and its value (quotes taken off).
struct RawParameter {
  std::string Attribute;
  std::string Value;
  bool Closed = true;  // false: a quote that never closes
};

// The parameters of a field's value in order. A piece without '=' (the
// type or disposition before the first ';') is no parameter.
std::vector<RawParameter> Parameters(std::string_view value) {
  std::vector<RawParameter> out;
  std::size_t at = 0;
  while (at < value.size()) {
    const std::size_t semicolon = value.find(';', at);
    const std::size_t equals = value.find('=', at);
    if (equals == std::string_view::npos) break;
    if (semicolon != std::string_view::npos && semicolon < equals) {
      at = semicolon + 1;
      continue;
    }
    RawParameter p;
    p.Attribute = std::string(Trim(value.substr(at, equals - at)));
    std::size_t v = equals + 1;
    while (v < value.size() && (value[v] == ' ' || value[v] == '\t')) ++v;
    const bool starred = !p.Attribute.empty() && p.Attribute.back() == '*';
    const char quote = v < value.size() ? value[v] : '\0';
    // An extended value starts with its set and a quote, never with a
    // quote of its own.
    if (quote == '"' || (quote == '\'' && !starred)) {
      std::size_t i = v + 1;
      for (; i < value.size() && value[i] != quote; ++i) {
        if (value[i] == '\\' && value.size() - i > 1 && (value[i + 1] == quote || value[i + 1] == '\\')) ++i;
        p.Value += value[i];
      }
      p.Closed = i < value.size();
      at = p.Closed ? i + 1 : value.size();
    } else {
      const std::size_t end = value.find_first_of(";\r\n", v);
      p.Value = std::string(Trim(value.substr(v, end == std::string_view::npos ? std::string_view::npos : end - v)));
      at = end == std::string_view::npos ? value.size() : end;
    }
    out.push_back(std::move(p));
  }
  return out;
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && text.size() - i > 2 && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The RFC 2231 form of name among the parameters: "" (and false) when there
// is none. Pieces: name* alone, or name*0, name*1 ... (each starred or
// not).
bool ExtendedParameter(const std::vector<RawParameter>& params, std::string_view name, std::string* utf8) {
  std::map<int, const RawParameter*> pieces;
  for (const RawParameter& p : params) {
    const std::string_view a = p.Attribute;
    if (a.size() <= name.size() || !EqualsNoCase(a.substr(0, name.size()), name) || a[name.size()] != '*') continue;
    std::string_view rest = a.substr(name.size() + 1);
    if (rest.empty()) {
      pieces.emplace(-1, &p);
      continue;
    }
    if (rest.back() == '*') rest.remove_suffix(1);
    if (rest.empty() || rest.size() > 3 || rest.find_first_not_of("0123456789") != std::string_view::npos) continue;
    const int number = std::stoi(std::string(rest));
    if (number <= kMaxPieces) pieces.emplace(number, &p);
  }
  if (pieces.empty()) return false;
  std::vector<const RawParameter*> ordered;
  if (const auto whole = pieces.find(-1); whole != pieces.end()) {
    ordered.push_back(whole->second);
  } else {
    for (int n = 0; pieces.count(n) != 0; ++n) ordered.push_back(pieces[n]);
  }
  if (ordered.empty()) return false;
  std::string charset;
  std::string bytes;
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    const RawParameter& p = *ordered[i];
    std::string_view text = p.Value;
    if (p.Attribute.back() != '*') {
      bytes += text;
      continue;
    }
    if (i == 0) {
      const std::size_t first = text.find('\'');
      const std::size_t second = first == std::string_view::npos ? first : text.find('\'', first + 1);
      if (second != std::string_view::npos) {
        charset = std::string(text.substr(0, first));
        text.remove_prefix(second + 1);
      }
    }
    bytes += PercentDecoded(text);
  }
  if (!SetToUtf8(bytes, charset, utf8)) *utf8 = UnnamedToUtf8(bytes);
  return true;
}

}  // namespace

std::string DecodeMimeWords(std::string_view raw) {
  const std::string_view value = Trim(raw);
  std::string out;
  std::size_t pos = 0;
  bool lastWasWord = false;
  while (pos < value.size()) {
    std::string utf8;
    std::size_t end = 0;
    if (EncodedWord(value, pos, &utf8, &end)) {
      out += utf8;
      pos = end;
      lastWasWord = true;
      continue;
    }
    const std::size_t next = value.find("=?", pos + 1);
    const std::string_view plain = value.substr(pos, next == std::string_view::npos ? next : next - pos);
    const std::size_t after = pos + plain.size();
    const bool onlySpace = plain.find_first_not_of(" \t\r\n") == std::string_view::npos;
    if (!(lastWasWord && onlySpace && after < value.size() && EncodedWord(value, after, &utf8, &end))) {
      out += UnnamedToUtf8(plain);
    }
    lastWasWord = false;
    pos = after;
  }
  return out;
}

std::string MimeParameter(std::string_view fieldValue, std::string_view name) {
  if (name.empty()) return {};
  const std::vector<RawParameter> params = Parameters(fieldValue);
  std::string extended;
  if (ExtendedParameter(params, name, &extended)) return extended;
  for (const RawParameter& p : params) {
    if (EqualsNoCase(p.Attribute, name)) return p.Closed ? p.Value : std::string();
  }
  return {};
}

}  // namespace nn
