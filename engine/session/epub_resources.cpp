#include "session/epub_resources.h"

#include <cstring>

const char* EpubPackageName(const EpubResourceEntry* first, const char* name, WORD slot) {
  for (const EpubResourceEntry* e = first; e != nullptr; e = e->Next) {
    if (e->Slot != slot || std::strncmp(e->Name, name, EpubResourceEntry::kNameSize) != 0) continue;
    return e->PackageName[0] != '\0' ? e->PackageName : name;
  }
  return name;
}
