// The corpus of stored rich-text items (see cd_corpus.h).
#include "support/cd_corpus.h"

#include "support/cd_kit.h"

#include <fstream>
#include <sstream>

namespace nntest {

// Turns the tab-separated index of a folder into lists of file paths, one list an item, and builds
// a long record stream out of some of them. The stream builder gets its items from the index
// reader, loads each chosen file whole and passes it through ZeroPads before joining. A missing
// index gives no items and so an empty stream.
std::string CdCorpusDir() { return std::string(NN_CORPORA_DIR) + "/cd"; }

std::vector<std::vector<std::string>> CdCorpusItems() {
  std::vector<std::vector<std::string>> items;
  std::string dir = CdCorpusDir();
  std::ifstream index(dir + "/index.tsv");
  std::string line;
  std::getline(index, line);  // column names
  while (std::getline(index, line)) {
    std::stringstream ss(line);
    std::vector<std::string> cols;
    for (std::string c; std::getline(ss, c, '\t');) cols.push_back(c);
    if (cols.size() < 5) continue;  // file, repository, path, item, piece, ...
    // A first row whose piece is not 1 still opens an item, so back() below has a list to append
    // to.
    if (cols[4] == "1" || items.empty()) items.emplace_back();
    items.back().push_back(dir + "/" + cols[0]);
  }
  return items;
}

std::string CdCorpusBodyStream(std::size_t bytes) {
  std::vector<std::string> bodies;
  for (const std::vector<std::string>& files : CdCorpusItems()) {
    if (files.size() != 1 || files[0].find("-Body-") == std::string::npos) continue;
    std::string s = ReadBinaryFile(files[0]);
    // Without a pad the next body would start at an odd offset.
    if (s.size() % 2) s.push_back('\0');
    bodies.push_back(ZeroPads(s));
  }
  std::string out;
  while (!bodies.empty() && out.size() < bytes)
    for (const std::string& b : bodies) out += b;
  return out;
}

std::string ReadBinaryFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

} // namespace nntest
