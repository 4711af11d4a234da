// Views for tests: a view design note of the stand-in's form (its columns
// as "flags|title|formula": S sorted, C categorised, M one row per value).
#pragma once

#include "nnotes/global.h"

#include <string>
#include <vector>

namespace nntest {

// Stores the view in db; with responses set, responses show under their
// parents. Its note ID.
NOTEID MakeView(DBHANDLE db, const char* title, const std::vector<std::string>& columns, bool responses = false);

} // namespace nntest
