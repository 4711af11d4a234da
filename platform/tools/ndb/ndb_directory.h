// ndb's directory and view commands: make names.nsf from a JSON file, look
// names up, list a view's entries.
#pragma once

#include <string>
#include <vector>

namespace ndb {

// ndb directory DB FILE.json [--create-mail-files]
int DirectoryCommand(std::vector<std::string> args);
// ndb lookup NAME... [--view V] [--items A,B]
int LookupCommand(std::vector<std::string> args);

// ndb view DB VIEW
int ViewCommand(std::vector<std::string> args);

} // namespace ndb
