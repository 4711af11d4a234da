// Charset names (as option strings, MIME and HTML write them) to the
// platform's character-set ids. The names live in the platform's one table
// of character sets (nls.h), beside the converters they load; this adds
// the Windows code pages recognised inside names no set has.
#include "session/lookup_tables.h"

#include "nnotes/nls.h"

#include <cstring>

namespace {

// Windows code pages recognised inside longer names ("windows-1252x",
// "MS-1251"): the platform's ids of the Windows sets.
struct CodePage {
  const char* digits;
  WORD id;
};
constexpr CodePage kWindowsCodePages[] = {{"1252", 82}, {"1251", 81}, {"1250", 80}};

}  // namespace

WORD CharsetNameToId(const char* name, WORD dflt) {
  if (name == nullptr || name[0] == '\0') return dflt;
  if (const WORD id = nn::CharsetIdByName(name); id != 0) return id;
  if (std::strlen(name) <= 3) return dflt;
  for (const CodePage& page : kWindowsCodePages) {
    if (std::strstr(name, page.digits) != nullptr) return page.id;
  }
  return dflt;
}
