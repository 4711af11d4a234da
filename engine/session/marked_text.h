// Files read into the HTML parser and import that may begin with a
// byte-order mark: a page saved as "Unicode" (UTF-16 or UTF-32) is read as
// the text its author wrote, a UTF-8 mark is no text of the page, and a
// file that is not valid in the encoding its mark names is refused.
#pragma once

#include <string>
#include <string_view>

enum class MarkedText {
  kUnmarked,  // no mark: the bytes are read as the options say
  kDecoded,   // *utf8 holds the text after the mark, in UTF-8
  kInvalid,   // not valid in the marked encoding: logged, not to be read
};

// Decodes bytes that begin with a UTF-8, UTF-16 or UTF-32 byte-order mark
// into *utf8. kInvalid writes the log line "LABEL: SOURCE is not valid
// ENCODING, the encoding its byte-order mark names (byte N); it is not
// read". Without a mark *utf8 is left as it is.
MarkedText DecodeMarkedText(std::string_view bytes, const char* label, const char* source, std::string* utf8);
