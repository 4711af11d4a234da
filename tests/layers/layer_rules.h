// The include rule between layers: a level table (levels.txt beside this
// file) and a check of every quoted #include of a set of source files
// against it.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace layers {

struct LevelTable {
  std::map<std::string, int> Folders;         // folder name -> level (0 lowest)
  std::map<std::string, bool> Product;        // folder name -> under product/
  std::map<std::string, std::string> Headers; // include/ header -> folder of its class
  std::vector<std::string> Errors;            // malformed or repeated lines
};

LevelTable ParseLevelTable(const std::string& text);

// path is relative to the source root: engine/<folder>/..., product/<folder>/...
// or include/<header>.
struct SourceFile {
  std::string Path;
  std::string Text;
};

// One line per broken rule: "path:line: why". Empty when every include
// goes downwards. Files outside engine/, product/ and include/ are not
// checked. include/ headers named must be among the files given.
std::vector<std::string> CheckIncludes(const LevelTable& table,
                                       const std::vector<SourceFile>& files);

} // namespace layers
