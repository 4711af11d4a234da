// Charset names (as option strings, MIME and HTML write them) to the
// platform's character-set ids. The names live in the platform's one table
// of character sets (nls.h), beside the converters they load.
#include "session/lookup_tables.h"

#include "nnotes/nls.h"

WORD CharsetNameToId(const char* name, WORD dflt) {
  const WORD id = nn::CharsetIdByName(name);
  return id != 0 ? id : dflt;
}
