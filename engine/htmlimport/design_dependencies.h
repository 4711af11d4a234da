// The dependency scan of a design element's XML source (an XPage or custom
// control): every custom control, script library, resource bundle, view,
// form and image resource the source names is looked up in the source
// database and either reported (listing mode) or copied into a target
// database (copy mode), each step logged.
#pragma once

#include "htmlimport/import_context.h"
#include "nnotes/global.h"
#include "nnotes/ids.h"

#include <string>
#include <vector>

class LSXLsiSession;
struct HtmlAttribute;
struct HtmlNode;

// The state of one scan: the import context that holds the parse (lexer,
// tree, option copy) and what the walk needs besides.
struct DependencyScan {
  HtmlImportContext import;
  DBHANDLE sourceDb;
  DBHANDLE targetDb;  // 0: listing mode
  int overwrite;      // Overwrite=Yes: dependencies the target holds are replaced
  const DBID* targetDbId;
  const DBID* sourceReplicaId;
  const DBID* targetReplicaId;
  HtmlAttribute* currentAttribute;  // the attribute being examined
  // Exclude=: names (any case) neither listed nor copied.
  std::vector<std::string> excluded;
};

// Longest dependency name the scan looks up; a longer one, or one holding
// control characters, is refused with a log line.
constexpr std::size_t kMaxDependencyNameLength = 255;

// Scans length bytes of XML source (0: up to its terminating zero). target
// 0 lists; else copies, and then both replica IDs must be given (257).
// Options: Overwrite=Yes, Exclude=NAMES (separated by ',' or ';').
// 0 scanned (also when the parse only warned); 257 when the source is not
// well-formed XML (nothing scanned, one log line); 263 without memory.
STATUS ScanDependencies(LSXLsiSession* session, DBHANDLE source, DBHANDLE target, const DBID* targetDbId,
                        const DBID* sourceReplicaId, const DBID* targetReplicaId, const char* xml,
                        DWORD length, const char* options);
// Walks the parsed tree unless the parse reported errors, then releases the
// parse: 2 errors, 1 warnings, else the walk's status (0).
STATUS CollectXPageDependencies(DependencyScan* scan);
// Handles the dependencies of node, its following siblings and all their
// descendants.
void WalkXPageDependencies(DependencyScan* scan, HtmlNode* node);
