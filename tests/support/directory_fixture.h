// Test kit: a small directory (names.nsf) made by the ndb tool, for tests
// of name lookups and of their callers.
//
// People: Ann Lee/Acme (short name alee, ann.lee@acme.example, mail file
// mail/alee.nsf) and Al Eeks/Acme (also alee, rené@acme.example); Rene
// Roe/Acme (rroe, rene@acme.example). Group Sales (members CN=Ann Lee/O=Acme
// and partner@other.example). Mail-in database Support
// (support@acme.example). Server Mail1/Acme (mail1.acme.example).
#pragma once

#include "support/run_program.h"

#include <string>
#include <vector>

namespace nntest {

extern const char* const kFixtureDirectory;

// Runs the ndb tool of this build with the arguments (notes.ini as the
// environment names it); its files go to workDir.
ProgramResult RunNdb(const std::vector<std::string>& args, const std::string& workDir);

// Writes kFixtureDirectory to workDir/directory.json and makes dbPath from
// it with `ndb directory`; true when the tool succeeded.
bool MakeFixtureDirectory(const std::string& workDir, const std::string& dbPath = "names.nsf");
// The same for a directory of the test's own (JSON in the form above).
bool MakeDirectory(const std::string& workDir, const char* json, const std::string& dbPath = "names.nsf");

} // namespace nntest
