// Full-text search of a database's documents.
//
// Stand-in rules. The index is an FTS5 table in the database's own SQLite
// file (nn_ft, with its state in nn_ft_state), shared by every process: per
// document the UTF-8 text of its text, text-list and rich-text items
// (unicode61 tokens, case- and accent-blind). The first FTIndex or FTSearch
// builds it in one transaction; each later one first re-indexes only the
// documents changed or deleted since (the note store's change numbers), so
// writes of any process are found.
//
// Queries (UTF-8 after the platform text is converted): words, word* (a
// prefix), "phrases", AND or &, OR or |, NOT or ! (the operator words in any
// case), parentheses; words side by side are ANDed. NOT needs something to
// take away from: a query or an OR branch of NOT terms alone is refused.
// Words and phrases reach FTS5 as quoted strings, never as its own syntax
// (column filters, NEAR, ^, +). Anything else (another punctuation mark, an
// unbalanced parenthesis or quote, an operator without operands, an empty
// phrase, text that is no UTF-8, more than kFtMaxTerms terms, nesting past
// kFtMaxDepth, or an expression nested deeper than FTS5's parser takes)
// gives kUnsupported and a log line.
//
// Not provided: search within a collection or an ID table, scores, sorting,
// result strings, stop files, index options (accepted, not used).
#pragma once

#include "nnotes/global.h"

#include <string>
#include <string_view>

// FTSearch options.
constexpr DWORD FT_SEARCH_SET_COLL = 0x00000001;
constexpr DWORD FT_SEARCH_NUMDOCS_ONLY = 0x00000002;
constexpr DWORD FT_SEARCH_RET_IDTABLE = 0x00000010;

// FTIndex options (accepted, not used).
constexpr WORD FT_INDEX_REINDEX = 0x0002;

struct FT_INDEX_STATS {
  DWORD DocsAdded;
  DWORD DocsUpdated;
  DWORD DocsDeleted;
  DWORD BytesIndexed;
};

// Most terms and parenthesis levels a query may have.
constexpr int kFtMaxTerms = 128;
constexpr int kFtMaxDepth = 16;

extern "C" {
// Brings the database's index up to date; retStats (may be null) counts
// what this call did.
NN_EXPORT STATUS FTIndex(DBHANDLE hDB, WORD options, const char* stopFile, FT_INDEX_STATS* retStats);
NN_EXPORT STATUS FTOpenSearch(DHANDLE* rethSearch);
// Searches the documents of hDB (the index brought up to date first) with
// query (platform text). hCollection and hIDTable must be 0, rethStrings
// null. retNumDocs (may be null) gets the number of matching documents;
// with FT_SEARCH_RET_IDTABLE rethResults gets an ID table of their note IDs
// (the caller frees it; empty when nothing matched). limit 0: no limit;
// else at most that many (the lowest note IDs).
NN_EXPORT STATUS FTSearch(DBHANDLE hDB, DHANDLE* phSearch, WORD hCollection, const char* query, DWORD options,
                          WORD limit, DHANDLE hIDTable, DWORD* retNumDocs, DHANDLE* rethStrings,
                          DHANDLE* rethResults);
NN_EXPORT STATUS FTCloseSearch(DHANDLE hSearch);
}

namespace nn {
// The FTS5 expression a query (UTF-8) becomes; kUnsupported with the
// reason in *why (may be null) when it is refused. Logs nothing.
NN_EXPORT STATUS TranslateFtQuery(std::string_view query, std::string* fts5, std::string* why = nullptr);
} // namespace nn
