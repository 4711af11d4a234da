// Re-printing an edited HTML body into its MIME part: the document printed
// in the part's charset (UTF-8, or ASCII with character references for any
// other), then encoded as the part's Content-Transfer-Encoding says, so the
// part's unchanged headers still describe its body.
#include "item/html_body_print.h"

#include "codec/base64.h"
#include "codec/quoted_printable.h"
#include "htmlparse/cleanup_passes.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/output_sink.h"
#include "htmlparse/parser_settings.h"
#include "htmlparse/tree_printer.h"
#include "nnotes/status.h"
#include "session/option_string.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

enum class Transfer { Plain, Base64, QuotedPrintable };

// The value of a header parameter or header (name includes its '=' or
// ':'), lower-cased, without quotes; "" when absent.
std::string HeaderValue(const std::string& headers, const char* name) {
  const char* found = FindNoCase(headers.c_str(), name);
  if (found == nullptr) return "";
  const char* p = found + std::strlen(name);
  while (*p == ' ' || *p == '\t') ++p;
  bool quoted = *p == '"';
  if (quoted) ++p;
  std::string value;
  for (; *p != '\0' && *p != '\r' && *p != '\n' && *p != ';' && (quoted ? *p != '"' : *p != ' '); ++p)
    value += static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p + ('a' - 'A') : *p);
  return value;
}

// A document stored whole (a doctype, html or head element written in the
// source) is printed whole; a fragment prints its body's children.
bool StoredWhole(HtmlNode* root) {
  HtmlNode* doctype = FindDoctypeNode(root);
  if (doctype != nullptr && doctype->implicit == 0) return true;
  HtmlNode* html = FindHtmlElement(root);
  if (html != nullptr && html->implicit == 0) return true;
  HtmlNode* head = FindDocumentHead(root);
  return head != nullptr && head->implicit == 0;
}

}  // namespace

STATUS PrintHtmlBodyForPart(NurvoRTItem*, void* lexerPointer, void* rootPointer, const char* headerBytes,
                            DWORD headersLength, BYTE* out, DWORD capacity, DWORD* written, bool* printed) {
  *written = 0;
  *printed = false;
  auto* lexer = static_cast<HtmlLexer*>(lexerPointer);
  auto* root = static_cast<HtmlNode*>(rootPointer);
  if (lexer == nullptr || root == nullptr) return NOERROR;
  bool whole = StoredWhole(root);
  HtmlNode* body = FindBodyElement(root);
  if (!whole && body == nullptr) return NOERROR;
  std::string headers(headerBytes, headersLength);
  std::string charset = HeaderValue(headers, "charset=");
  std::string encoding = HeaderValue(headers, "Content-Transfer-Encoding:");
  Transfer transfer = encoding == "base64"             ? Transfer::Base64
                      : encoding == "quoted-printable" ? Transfer::QuotedPrintable
                                                       : Transfer::Plain;
  std::vector<BYTE> text(capacity);
  ParserOutputSink sink{};
  sink.encoding = charset.empty() || charset == "utf-8" || charset == "utf8" ? EncodingUtf8 : EncodingAscii;
  if (InitMemoryOutput(&sink, text.data(), capacity) == nullptr) return nnstatus::kBufferTooSmall;
  if (whole) {
    PrintTreeAsXml(&sink, 0, 0, lexer, root);
  } else {
    for (HtmlNode* child = body->firstChild; child != nullptr && sink.failed == 0; child = child->next)
      PrintTreeAsXml(&sink, 0, 0, lexer, child);
  }
  // The body's last text is still pending: it belongs to this part.
  FlushLineIfPending(&sink, 0);
  if (sink.failed != 0) return nnstatus::kNoMemory;
  if (sink.overflow != 0) return nnstatus::kBufferTooSmall;
  // MIME text ends its lines with CR LF.
  std::vector<BYTE> lines;
  lines.reserve(sink.count + sink.count / 16);
  for (DWORD i = 0; i < sink.count; ++i) {
    if (text[i] == '\n') lines.push_back('\r');
    lines.push_back(text[i]);
  }
  DWORD size = static_cast<DWORD>(lines.size());
  *printed = true;
  switch (transfer) {
    case Transfer::Plain:
      if (size > capacity) return nnstatus::kBufferTooSmall;
      if (size != 0) std::memcpy(out, lines.data(), size);
      *written = size;
      return NOERROR;
    case Transfer::QuotedPrintable:
      if (!QuotedPrintableEncode(lines.data(), size, QuotedPrintableContentOf(true, lines.data(), size),
                                 reinterpret_cast<char*>(out), capacity, written))
        return nnstatus::kBufferTooSmall;
      return NOERROR;
    case Transfer::Base64: {
      if (size == 0) return NOERROR;
      if (Base64EncodedLength(size, Base64LineEnd::kCrLf) + 1 > capacity) return nnstatus::kBufferTooSmall;
      DWORD n = Base64EncodeBuffer(reinterpret_cast<char*>(out), capacity, lines.data(), size, nullptr, 0, 1);
      if (n == 0) return nnstatus::kBufferTooSmall;
      *written = n;
      return NOERROR;
    }
  }
  return NOERROR;
}
