// Distinguished names: canonical and abbreviated forms, parsing into
// components, and the name the process runs under.
//
// Stand-in rules. A hierarchical name is components separated by '/':
// a common name, up to four organizational units, an organization and
// optionally a country, each with or without its label (CN=, OU=, O=, C=;
// labels compare without regard to case). An unlabelled component takes
// its label from its place: the first is CN, the last O, those between OU,
// so a country is only ever read from an explicit "C=" and never guessed.
// Blanks around components are dropped. A flat name ("Ann Lee") and an
// Internet address ("ann@acme.example") pass both conversions unchanged
// and parse as a common name.
//
// Refused (nothing written, out length 0): an empty component, a label
// other than CN, OU, O and C, labels out of that order or repeated, a fifth
// OU, a name or result over MAXUSERNAME - 1 bytes (kBadArgument); a result
// that does not fit the output (kBufferTooSmall); a template name
// (kUnsupported: no caller asks for one).
#pragma once

#include "nnotes/global.h"

#include <string>
#include <string_view>

// Room for a user or server name, terminator included.
constexpr WORD MAXUSERNAME = 256;

// Most organizational units in a name.
constexpr WORD DN_MAX_OU = 4;

// The components of a parsed name. The pointers point into the text given
// to DNParse (not terminated: use the lengths); an absent component has
// length 0 and a null pointer. OU[0] is the unit next to the common name.
struct DN_COMPONENTS {
  WORD CNLength;
  const char* CN;
  WORD OUCount;
  WORD OULength[DN_MAX_OU];
  const char* OU[DN_MAX_OU];
  WORD OLength;
  const char* O;
  WORD CLength;
  const char* C;
};

extern "C" {
// "Ann Lee/Sales/Acme" -> "CN=Ann Lee/OU=Sales/O=Acme". flags are accepted
// and change nothing; templateName must be null or empty. outSize counts
// the terminator; *retLength (may be null) gets the length written.
NN_EXPORT STATUS DNCanonicalize(DWORD flags, const char* templateName, const char* inName,
                                char* outName, WORD outSize, WORD* retLength);
// "CN=Ann Lee/OU=Sales/O=Acme" -> "Ann Lee/Sales/Acme".
NN_EXPORT STATUS DNAbbreviate(DWORD flags, const char* templateName, const char* inName,
                              char* outName, WORD outSize, WORD* retLength);
// The components of a name, canonical or abbreviated.
NN_EXPORT STATUS DNParse(DWORD flags, const char* templateName, const char* inName,
                         DN_COMPONENTS* retComponents, WORD componentsSize);
// The name the process runs under, canonical, into retUserName of
// MAXUSERNAME bytes: notes.ini ServerName, else UserName. Neither set:
// kNotFound and an empty text.
NN_EXPORT STATUS SECKFMGetUserName(char* retUserName);
}

namespace nn {
// The conversions above for C++ callers (formulas, the directory): same
// rules, no output limit but the name's own.
NN_EXPORT STATUS CanonicalName(std::string_view name, std::string* out);
NN_EXPORT STATUS AbbreviatedName(std::string_view name, std::string* out);
NN_EXPORT STATUS CommonName(std::string_view name, std::string* out);
// The process's user name as SECKFMGetUserName gives it.
NN_EXPORT STATUS CurrentUserName(std::string* out);
} // namespace nn
