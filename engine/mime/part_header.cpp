// The default header of the HTML part. Values of the options are copied
// into a header, so only tokens are taken: a value with blanks, controls or
// line ends could add header lines of its own.
#include "mime/part_header.h"

#include "session/option_string.h"

#include "nnotes/mime_field.h"

#include <cctype>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

bool IsToken(const std::string& text) { return IsPartHeaderToken(text); }

std::string OptionValue(const std::string& options, const char* key, bool* present = nullptr) {
  std::vector<char> value(kOptionValueSize);
  int found = GetOptionValue(options.c_str(), key, value.data());
  if (present != nullptr) *present = found != 0;
  return found != 0 ? std::string(value.data()) : std::string();
}

} // namespace

bool IsPartHeaderToken(const std::string& text) {
  static constexpr char kSpecials[] = "()<>@,;:\\\"/[]?=";
  if (text.empty() || text.size() > kPartHeaderTokenMax) return false;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 32 || u >= 127 || std::strchr(kSpecials, c) != nullptr) return false;
  }
  return true;
}

// Built when the caller gives no HTML part header; the transfer encoding
// and charset values must be tokens (they are copied into the header).
bool BuildHtmlPartHeader(const std::string& options, int envelope, const char* lineEnd, std::string* header,
                         std::string* refused) {
  const char* type = envelope > 0 ? "message/rfc822" : "text/html";
  bool hasCharset = false;
  std::string charset = OptionValue(options, "charset=", &hasCharset);
  if (hasCharset && !IsToken(charset)) {
    *refused = "charset=";
    return false;
  }
  std::string used = hasCharset && !charset.empty() ? charset : "us-ascii";
  bool hasEncoding = false;
  std::string encoding = OptionValue(options, "ContentTransferEncoding=", &hasEncoding);
  std::string qp = OptionValue(options, "QuotedPrintable=");
  const std::string qpHeader = std::string("Content-type: ") + type + "; charset=\"" + used + "\"" + lineEnd +
                               "Content-Transfer-Encoding: quoted-printable";
  if (StartsNoCase(qp, "yes") && qp.size() == 3) {
    *header = qpHeader;
  } else if (hasEncoding) {
    if (!IsToken(encoding)) {
      *refused = "ContentTransferEncoding=";
      return false;
    }
    *header = "Content-Transfer-Encoding: " + encoding + lineEnd + "Content-type: " + type + "; charset=\"" +
              used + "\"";
  } else if (hasCharset && !charset.empty() && !(StartsNoCase(charset, "us-ascii") && charset.size() == 8)) {
    *header = qpHeader;
  } else {
    *header = std::string("Content-type: ") + type + "; charset=\"us-ascii\"";
  }
  return true;
}


bool FindPartHeaderField(std::string_view header, const char* name, PartHeaderSpan* span) {
  nn::MimeFieldSpan field;
  if (!nn::FindMimeField(header, name, &field)) return false;
  std::size_t at = field.Colon + 1;
  std::size_t end = header.find_first_of("\r\n", at);
  if (end == std::string_view::npos) end = header.size();
  for (;;) {
    while (at < end && (header[at] == ' ' || header[at] == '\t')) ++at;
    if (at < end) break;
    // An empty first line: the value may stand on a continuation line.
    std::size_t next = end;
    if (next < header.size() && header[next] == '\r') ++next;
    if (next < header.size() && header[next] == '\n') ++next;
    if (next == end || next >= header.size() || (header[next] != ' ' && header[next] != '\t')) break;
    at = next;
    end = header.find_first_of("\r\n", next);
    if (end == std::string_view::npos) end = header.size();
  }
  span->Value = at;
  span->ValueEnd = end;
  return true;
}

std::string PartHeaderField(const std::string& header, const char* name) {
  PartHeaderSpan span;
  if (!FindPartHeaderField(header, name, &span)) return {};
  std::size_t end = span.ValueEnd;
  std::string value = header.substr(span.Value, end - span.Value);
  // A line that starts with a blank or a tab goes on the field above.
  for (;;) {
    std::size_t next = end;
    if (next < header.size() && header[next] == '\r') ++next;
    if (next < header.size() && header[next] == '\n') ++next;
    if (next == end || next >= header.size() || (header[next] != ' ' && header[next] != '\t')) break;
    while (next < header.size() && (header[next] == ' ' || header[next] == '\t')) ++next;
    end = header.find_first_of("\r\n", next);
    if (end == std::string::npos) end = header.size();
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    if (!value.empty()) value += ' ';
    value.append(header, next, end - next);
  }
  return value;
}

std::string_view WithoutSeparatorLine(std::string_view message) {
  if (message.substr(0, 5) != "From ") return message;
  const std::size_t end = message.find('\n');
  return end == std::string_view::npos ? std::string_view() : message.substr(end + 1);
}
