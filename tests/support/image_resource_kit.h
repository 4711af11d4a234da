// Image resources for tests: the records of a picture that names an image
// resource, and a resource note holding a picture's bytes.
#pragma once

#include "support/cd_builder.h"

#include "nnotes/global.h"

#include <string>

namespace nntest {

// A picture named by an image resource (kind 3, class 19, no database);
// with flags 1 the name is a compiled formula.
CdBuilder& ResourcePicture(CdBuilder& b, const std::string& name, DWORD flags = 0);

// An image resource note (class form, design flag "i") of db holding the
// bytes (a GIF when they start with 'G', else a PNG).
void MakeImageResource(DBHANDLE db, const char* name, const std::string& bytes);

} // namespace nntest
