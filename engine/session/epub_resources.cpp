/*
 * Finds a resource by walking the linked list to the first image entry that fits.
 */
#include "session/epub_resources.h"

#include <strings.h>

#include <cstring>

const EpubResourceEntry* FindEpubResource(const EpubResourceEntry* first, const char* name, WORD slot) {
  for (const EpubResourceEntry* e = first; e != nullptr; e = e->Next) {
    // Case is ignored and at most 131 characters count, so longer names differing only beyond that
    // match alike.
    if (e->Kind == kEpubResourceImage && e->Slot == slot && strncasecmp(e->Name, name, EpubResourceEntry::kNameSize - 1) == 0)
      return e;
  }
  return nullptr;
}

const char* EpubPackageName(const EpubResourceEntry* first, const char* name, WORD slot) {
  const EpubResourceEntry* e = FindEpubResource(first, name, slot);
  return e != nullptr && e->PackageName[0] != '\0' ? e->PackageName : name;
}
