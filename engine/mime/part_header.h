// The header of a message's HTML part when the caller gives none, built
// from the writer's options (QuotedPrintable=, ContentTransferEncoding=,
// charset=).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Longest charset or transfer-encoding value copied into a part header.
constexpr std::size_t kPartHeaderTokenMax = 40;

// True when text is an RFC 2045 token of 1 to kPartHeaderTokenMax characters.
bool IsPartHeaderToken(const std::string& text);

// The header lines (lineEnd between them, none after the last) into
// *header: "message/rfc822" in place of "text/html" with an envelope. False
// when charset= or ContentTransferEncoding= is not a token; *refused then
// names the key and *header is untouched.
bool BuildHtmlPartHeader(const std::string& options, int envelope, const char* lineEnd, std::string* header,
                         std::string* refused);

// The value of the field name (any case) in header lines: the text after
// its colon and blanks up to the line end, with each continuation line (one
// that starts with a blank or a tab) joined on by one blank; "" when the
// lines lack it.
std::string PartHeaderField(const std::string& header, const char* name);

// Where the first field name (any case) of header lines has its value: the
// field as nn::FindMimeField finds it (its name at a line start, blanks
// allowed before its colon); Value is the first character of the value
// after blanks (and after line ends that fold it onto a continuation line),
// ValueEnd the end of the line that holds it.
struct PartHeaderSpan {
  std::size_t Value = 0;
  std::size_t ValueEnd = 0;
};
// False when the lines lack the field.
bool FindPartHeaderField(std::string_view header, const char* name, PartHeaderSpan* span);

// An enclosed message is an RFC 822 message: the mbox separator line
// ("From " first) that its writer may have put first belongs to mbox files
// only, and inside a mbox stream it would be quoted into a first line that
// is no header. The message without that line.
std::string_view WithoutSeparatorLine(std::string_view message);
