// The character set of an HTML page file, found before the parse: the
// byte-order mark, then the caller's "charset=" option, then the page's own
// declaration, then the parser's default. A page so named is decoded into
// UTF-8 whole and parsed as UTF-8; the parse never meets its bytes.
#pragma once

#include "nnotes/global.h"
#include "session/marked_text.h"

#include <cstddef>
#include <string>
#include <string_view>

// Bytes of a page searched for its declaration (more than the 1024 that
// pages are asked to keep it within: long heads are common).
constexpr std::size_t kDeclarationScanBytes = 4096;

// The charset a meta element's attributes declare (any may be null): its
// charset attribute, else the "charset=" of its content when its http-equiv
// or its name is Content-Type (without regard to case). "" when none.
std::string MetaCharset(const char* charset, const char* httpEquiv, const char* name, const char* content);

// The charset the first meta element declaring one names, in the first
// kDeclarationScanBytes of a page (comments passed over). "" when none.
std::string DeclaredPageCharset(std::string_view bytes);

// The set a page is decoded from, chosen by its first bytes (at least
// kDeclarationScanBytes of them, or all): the "charset=" option, else the
// page's declaration. id 0 when the parser's own reading applies: nothing
// names a set, it is UTF-8 or US-ASCII (the parser's default reads them),
// the options name that reading (CharEncoding=) and no charset, or the
// name is of no set that can be read here (logged: "LABEL: SOURCE: the
// character set NAME (ORIGIN) cannot be read here; the page is read as
// UTF-8").
// A byte-order mark is not looked at.
struct PageCharset {
  WORD id = 0;
  std::string name;          // as the page or option wrote it
  const char* origin = "";   // "the charset= option" or "the page's declaration"
};
PageCharset ChoosePageCharset(std::string_view head, const char* options, const char* label, const char* source);

// The text of a page in UTF-8: by its byte-order mark (DecodeMarkedText),
// else by the set ChoosePageCharset names. kUnmarked when neither applies:
// the parse reads the bytes as the options say. Bytes the named set does
// not define are read as U+FFFD, with the log line "LABEL: SOURCE is not
// valid NAME (ORIGIN) from byte N on; what does not decode is read as
// U+FFFD". kInvalid as DecodeMarkedText. *charset (may be null) becomes
// the set decoded from, 0 when the mark said or nothing was decoded.
MarkedText DecodePageText(std::string_view bytes, const char* options, const char* label, const char* source,
                          std::string* utf8, WORD* charset = nullptr);
