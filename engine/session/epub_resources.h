// EpubResourceEntry: one node of the resource list a collection's ePub
// export keeps (image resources its documents name, and picture files),
// handed to the writer as the rendering's image table. The writer looks a
// resource up by name and database slot to learn the name the package
// gives it in its folder "imageres/db<slot + 1>/".
#pragma once

#include "nnotes/global.h"

struct EpubResourceEntry {
  static constexpr int kNameSize = 132;  // 131 characters and a zero
  // 1: an image resource named in a document (by a computed text); 0: a
  // picture file of a document, written by the export itself.
  DWORD Kind;
  char Name[kNameSize];         // the resource's name (LMBCS)
  WORD Slot;                    // database slot, 0-based
  // The name of its file in the package's folder of the slot; "" until the
  // export has named it (the resource's name is used meanwhile).
  char PackageName[kNameSize];
  // 1 once the export has written the resource's file into the package; a
  // resource left at 0 was not found, and a page shows its alt text.
  DWORD Found;
  EpubResourceEntry* Next;
};

constexpr DWORD kEpubResourceImage = 1;
constexpr DWORD kEpubResourcePicture = 0;

// The package name of the resource name of slot (0-based) in the list that
// starts at first: its PackageName when set, else name itself (also when
// the list has no such node).
const char* EpubPackageName(const EpubResourceEntry* first, const char* name, WORD slot);
// The node of the resource name of slot, or null.
const EpubResourceEntry* FindEpubResource(const EpubResourceEntry* first, const char* name, WORD slot);
