// Header lines as they go out: RFC 2047 encoded words and folding.
//
// Headers are ASCII (RFC 5322). A value that holds other bytes goes out as
// encoded words ("=?UTF-8?B?...?=", at most 75 characters each, never
// splitting a UTF-8 character). Lines are folded near 78 characters and
// never pass 998 (RFC 5322 2.1.1): address lists after a comma, other
// values before a blank, or between encoded words when no blank is near.
#pragma once

#include <string>
#include <string_view>

// Longest line a header may have, line end not counted (RFC 5322 2.1.1).
constexpr std::size_t kHeaderLineHardLimit = 998;
// Where folding starts to look for a break.
constexpr std::size_t kHeaderFoldWidth = 78;
// Most characters of one encoded word (RFC 2047 2).
constexpr std::size_t kEncodedWordMax = 75;

enum class HeaderKind {
  Unstructured,  // encoded when not ASCII or too long to fold; folded at blanks
  AddressList,   // entries already encoded (EncodeAddressEntry); folded after ","
  Received,      // kept as it is unless a run is too long to fold; folded at blanks
};

bool IsAsciiText(std::string_view text);

// text as encoded words separated by blanks.
std::string EncodeWords(std::string_view utf8);

// One address of an address list: an entry with a non-ASCII display name
// ("Name" <addr> or Name <addr>) gets the name encoded; a Notes name without
// an address that is not ASCII is encoded whole; addresses stay as they are.
std::string EncodeAddressEntry(std::string_view utf8);

// "name: value" folded and ended with lineEnd (the value encoded as its
// kind asks).
std::string FormatHeader(std::string_view name, std::string_view value, HeaderKind kind,
                         std::string_view lineEnd);

// A value that continues the previous header's value on a line of its own,
// after eight blanks, encoded and folded as its kind asks.
std::string FormatContinuation(std::string_view value, HeaderKind kind, std::string_view lineEnd);

// A whole line "name: value" as FormatHeader writes it; a line without
// ": " is folded as it stands.
std::string FormatHeaderLine(std::string_view line, HeaderKind kind, std::string_view lineEnd);
