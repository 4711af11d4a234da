// Full-text queries: each one is refused or becomes an expression that
// SQLite's FTS5 parser accepts; anything else stops the run.
#include "fuzz_support.h"

#include "nnotes/nnotes.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Runs each translated query against a one-row FTS5 table in memory, built on the first call and
// shared by all later inputs. A query the translator refuses ends the input quietly; one it
// accepts must run to SQLITE_DONE, or the process aborts.
sqlite3* Index() {
  static sqlite3* db = [] {
    sqlite3* d = nullptr;
    if (sqlite3_open(":memory:", &d) != SQLITE_OK ||
        sqlite3_exec(d,
                     "CREATE VIRTUAL TABLE t USING fts5(body, tokenize = 'unicode61 remove_diacritics 2');"
                     "INSERT INTO t VALUES('budget review café near body x');",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
      std::abort();
    }
    return d;
  }();
  return db;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nnfuzz::Setup();
  std::string query(reinterpret_cast<const char*>(data), size);
  std::string fts5;
  if (nn::TranslateFtQuery(query, &fts5) != NOERROR) return 0;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(Index(), "SELECT rowid FROM t WHERE t MATCH ?", -1, &st, nullptr) != SQLITE_OK) std::abort();
  sqlite3_bind_text(st, 1, fts5.data(), static_cast<int>(fts5.size()), SQLITE_TRANSIENT);
  int rc;
  // FTS5 parses the MATCH expression when the statement runs, not when it is prepared, so a syntax
  // error first shows here; the rows found are not looked at.
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    std::fprintf(stderr, "FTS5 refused %s: %s\n", fts5.c_str(), sqlite3_errmsg(Index()));
    std::abort();
  }
  sqlite3_finalize(st);
  return 0;
}
