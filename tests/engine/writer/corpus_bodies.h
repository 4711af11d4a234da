// The Body and $Body items of the corpus, for rendering tests: each item's
// stored pieces, and whether it holds pass-through HTML (copied into the
// output as it stands, so not held to the XHTML checks).
#pragma once

#include "support/cd_corpus.h"
#include "support/cd_dump.h"

#include <sstream>
#include <string>
#include <vector>

namespace nntest {

struct BodyItem {
  std::string name;                 // its first file, for messages
  std::vector<std::string> pieces;  // stored bytes, no type word
  bool passThroughHtml = false;
};

// Pass-through HTML: HTML begin records (0xFFCC) or bracketed text runs.
inline bool HoldsPassThroughHtml(const std::vector<std::string>& pieces) {
  for (const std::string& piece : pieces) {
    if (piece.find("[<") != std::string::npos) return true;
    std::stringstream dump(DumpStream(piece));
    for (std::string line; std::getline(dump, line);) {
      if (line.compare(0, 6, "0xFFCC") == 0) return true;
    }
  }
  return false;
}

inline std::vector<BodyItem> CorpusBodyItems() {
  std::vector<BodyItem> items;
  for (const std::vector<std::string>& files : CdCorpusItems()) {
    if (files[0].find("-Body-") == std::string::npos && files[0].find("-$Body-") == std::string::npos) continue;
    BodyItem item{files[0], {}};
    for (const std::string& f : files) item.pieces.push_back(ReadBinaryFile(f));
    item.passThroughHtml = HoldsPassThroughHtml(item.pieces);
    items.push_back(item);
  }
  return items;
}

} // namespace nntest
