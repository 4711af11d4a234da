// The ndb tool's JSON form of databases and notes (platform/tools/README.md).
#pragma once

#include "nnotes/nnotes.h"

#include <nlohmann/json.hpp>

#include <string>

namespace ndb {

// The database's title, replica ID and notes (all, or the one given) in
// the full form that imports back to the same notes.
nlohmann::json ExportDatabase(DBHANDLE db, NOTEID only);

// Imports a JSON document into the database at path (created with the
// document's title and replica ID when absent). The whole document is
// checked before anything is written; a failure while writing removes what
// was written. Throws InputError or StatusError. Returns the notes stored.
std::size_t ImportDocument(const std::string& dbPath, const nlohmann::json& doc, const std::string& baseDir);

} // namespace ndb
