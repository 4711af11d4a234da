// The quote character for writing a value into an option string: the first
// of the four value delimiters that the value does not hold.
#include "session/lookup_tables.h"

#include <cstring>
#include <string_view>

char ChooseQuoteChar(const char* value, WORD length) {
  if (value == nullptr) return '\'';
  std::string_view text(value, length != 0 ? length : std::strlen(value));
  for (char quote : {'\'', '"', '|'}) {
    if (text.find(quote) == std::string_view::npos) return quote;
  }
  return '~';
}
