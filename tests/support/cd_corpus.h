// The corpus of stored rich-text items (NN_CORPORA_DIR/cd): its files
// grouped into items as index.tsv lists them.
#pragma once

#include <string>
#include <vector>

namespace nntest {

// Folder of the .cd files.
std::string CdCorpusDir();

// The paths of the pieces of each item, in order (piece 1 starts the next
// item); empty when the corpus is absent.
std::vector<std::vector<std::string>> CdCorpusItems();

// Whole contents of a file; empty when it cannot be read.
std::string ReadBinaryFile(const std::string& path);

} // namespace nntest
