// The corpus of stored rich-text items (NN_CORPORA_DIR/cd): its files
// grouped into items as index.tsv lists them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace nntest {

// Folder of the .cd files.
std::string CdCorpusDir();

// The paths of the pieces of each item, in order (piece 1 starts the next
// item); empty when the corpus is absent.
std::vector<std::vector<std::string>> CdCorpusItems();

// The single-piece Body items of the corpus, each padded as stored, joined
// again and again until the stream holds at least bytes; empty when the
// corpus is absent. A large item for the benchmarks.
std::string CdCorpusBodyStream(std::size_t bytes);

// Whole contents of a file; empty when it cannot be read.
std::string ReadBinaryFile(const std::string& path);

} // namespace nntest
