/*
 * Checks that quoted includes between source folders lead only to lower levels. ParseLevelTable
 * turns the table's text into maps from folder to level and from exported header to folder, and
 * CheckIncludes then finds each file's own folder through OwnerOf and compares it with the folder
 * of every include. Problems are gathered as strings and not thrown, so a caller should look at
 * the table's Errors before relying on the check. The lookups with at() depend on the parser
 * giving each folder both a level and a product flag, and accepting a header only for a folder
 * already present.
 */
#include "layers/layer_rules.h"

#include <regex>
#include <set>
#include <sstream>

namespace layers {

namespace {

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// A bare ".h" does not count, since a name must come before the ending. The parser uses this to
// tell header lines from folder lines.
bool IsHeaderName(const std::string& word) {
  return word.size() > 2 && word.compare(word.size() - 2, 2, ".h") == 0;
}

// The folder a file belongs to ("" for files the rule does not cover) and
// whether it is product code.
struct Owner {
  std::string Folder;
  bool Product = false;
  // False with an empty reason means the file is simply not covered, while false with a reason is
  // a fault.
  bool Known = false;
};

// Has three outcomes: a known owner, an unknown one with *why filled in, or an unknown one with
// *why untouched for a path outside the rule.
Owner OwnerOf(const LevelTable& table, const std::string& path, std::string* why) {
  Owner owner;
  auto slash = path.find('/');
  if (slash == std::string::npos) return owner;
  std::string top = path.substr(0, slash);
  std::string rest = path.substr(slash + 1);
  if (top == "include") {
    auto h = table.Headers.find(rest);
    if (h == table.Headers.end()) {
      *why = "include/" + rest + " is not in the level table";
      return owner;
    }
    owner.Folder = h->second;
  } else if (top == "engine" || top == "product") {
    auto next = rest.find('/');
    if (next == std::string::npos) return owner;  // files beside the folders (CMakeLists.txt)
    owner.Folder = rest.substr(0, next);
    owner.Product = top == "product";
  } else {
    return owner;
  }
  // The count test must come first, because at() throws for a missing folder. A folder listed on
  // the other side is refused as well: with hook listed under product/, engine/hook is reported.
  if (!table.Folders.count(owner.Folder) || table.Product.at(owner.Folder) != (top == "product")) {
    *why = "folder " + top + "/" + owner.Folder + " is not in the level table";
    owner.Folder.clear();
    return owner;
  }
  owner.Known = true;
  return owner;
}

} // namespace

// Every line of folder names is one level, counted from 0. Blank, comment and header lines do not
// raise the level, so they may stand anywhere. Malformed entries are recorded and parsing goes on,
// so one call reports them all.
LevelTable ParseLevelTable(const std::string& text) {
  LevelTable table;
  std::istringstream in(text);
  int level = 0;
  int lineNumber = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNumber;
    auto hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::vector<std::string> words = Words(line);
    if (words.empty()) continue;
    std::string where = "levels line " + std::to_string(lineNumber) + ": ";
    if (IsHeaderName(words[0])) {
      // The folder is looked up at once, so its line must come before the header's.
      if (words.size() != 2 || !table.Folders.count(words[1]))
        table.Errors.push_back(where + "a header line names one header and a folder listed above");
      else if (!table.Headers.emplace(words[0], words[1]).second)
        table.Errors.push_back(where + words[0] + " listed twice");
      continue;
    }
    // Taken by value because the product/ prefix is cut off below.
    for (std::string folder : words) {
      bool product = folder.rfind("product/", 0) == 0;
      if (product) folder.erase(0, 8);
      // Catches "product/" alone, which leaves an empty name, and "engine/item", which keeps its
      // slash. Engine and product folders share one set of names, so the same name on both sides
      // counts as listed twice.
      if (folder.empty() || folder.find('/') != std::string::npos)
        table.Errors.push_back(where + "a folder is one name, or product/ and one name");
      else if (!table.Folders.emplace(folder, level).second)
        table.Errors.push_back(where + folder + " listed twice");
      else
        table.Product[folder] = product;
    }
    ++level;
  }
  return table;
}

std::vector<std::string> CheckIncludes(const LevelTable& table,
                                       const std::vector<SourceFile>& files) {
  // Built from the files given, in a pass of its own, so that the order of the files does not
  // matter.
  std::set<std::string> exported;
  for (const SourceFile& f : files)
    if (f.Path.rfind("include/", 0) == 0) exported.insert(f.Path.substr(8));

  // Anchored at the start of the line, so an include behind // does not match, nor does one in
  // angle brackets.
  static const std::regex kInclude(R"(^\s*#\s*include\s*"([^"]+)\")");
  std::vector<std::string> faults;
  for (const SourceFile& f : files) {
    std::string why;
    Owner owner = OwnerOf(table, f.Path, &why);
    if (!why.empty()) {
      faults.push_back(f.Path + ": " + why);
      // One fault stands for the whole file, since without a level its includes cannot be judged.
      continue;
    }
    if (!owner.Known) continue;
    const int own = table.Folders.at(owner.Folder);
    std::istringstream in(f.Text);
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
      ++lineNumber;
      std::smatch m;
      if (!std::regex_search(line, m, kInclude)) continue;
      const std::string target = m[1];
      const std::string at = f.Path + ":" + std::to_string(lineNumber) + ": ";
      std::string folder;
      auto slash = target.find('/');
      if (slash != std::string::npos) {
        folder = target.substr(0, slash);
        if (!table.Folders.count(folder)) continue;  // not one of ours
        // nnotes is the one engine folder that product code may name directly.
        if (owner.Product && !table.Product.at(folder) && folder != "nnotes") {
          faults.push_back(at + "product code includes the engine's " + target +
                           " (the engine is seen through include/ only)");
          continue;
        }
      } else if (exported.count(target)) {
        auto h = table.Headers.find(target);
        if (h == table.Headers.end()) {
          faults.push_back(at + "include/" + target + " is not in the level table");
          continue;
        }
        folder = h->second;
        if (owner.Product) continue;  // the programs may use every exported class
      } else {
        continue;  // a header of the file's own folder
      }
      if (folder == owner.Folder) continue;
      // Equal levels are a fault too: folders on the same line of the table may not include each
      // other.
      if (table.Folders.at(folder) >= own)
        faults.push_back(at + owner.Folder + " may not include " + target + " (" + folder +
                         " is not a lower level)");
    }
  }
  return faults;
}

} // namespace layers
