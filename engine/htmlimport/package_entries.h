// Files of the session's zip package (AppendHTML's "Package=") that an
// import reads: the document itself and the pictures it names.
#pragma once

#include "nnotes/global.h"

#include <string>

class zipstorage;

// The bytes and name of the package's entry that the document's relative
// path names (as FindFileByRelativePath finds it): 0; 1028 when there is
// no such entry; 257 when it cannot be read.
STATUS ReadPackageEntry(zipstorage* package, const char* path, std::string* bytes, std::string* name);
