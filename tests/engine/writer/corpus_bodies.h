// The Body and $Body items of the corpus, for rendering tests: each item's
// stored pieces, and whether it holds pass-through HTML (copied into the
// output as it stands, so not held to the XHTML checks).
#pragma once

#include "support/cd_corpus.h"
#include "support/cd_dump.h"

#include <initializer_list>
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

// The Body items holding a record of one of the given signatures (as the
// dump writes them, e.g. "0x00A3 "); items with pass-through HTML only when
// asked for (their HTML is copied as it stands, so no checker holds them).
inline std::vector<BodyItem> CorpusBodiesHolding(std::initializer_list<const char*> signatures,
                                                 bool withPassThrough = false) {
  std::vector<BodyItem> items;
  for (const std::vector<std::string>& files : CdCorpusItems()) {
    if (files[0].find("-Body-") == std::string::npos && files[0].find("-$Body-") == std::string::npos) continue;
    BodyItem item{files[0], {}};
    bool holds = false;
    for (const std::string& f : files) {
      item.pieces.push_back(ReadBinaryFile(f));
      const std::string dump = DumpStream(item.pieces.back());
      for (const char* signature : signatures) holds = holds || dump.find(signature) != std::string::npos;
      item.passThroughHtml = item.passThroughHtml || item.pieces.back().find("[<") != std::string::npos ||
                             dump.find("0xFFCC ") != std::string::npos;
    }
    if (holds && (withPassThrough || !item.passThroughHtml)) items.push_back(item);
  }
  return items;
}

// The item whose first file's name holds name, or null.
inline const BodyItem* FindBodyItem(const std::vector<BodyItem>& items, const char* name) {
  for (const BodyItem& b : items) {
    if (b.name.find(name) != std::string::npos) return &b;
  }
  return nullptr;
}

} // namespace nntest
