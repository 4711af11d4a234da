// The MIME writer's one door to the platform's directory (names.nsf): a
// name looked up in a view, the items of the first document that has it.
#pragma once

#include "nnotes/global.h"

#include <string>
#include <vector>

class LSXLsiSession;

struct DirectoryEntry {
  std::string Form;             // "Person", "Group", ... as stored
  std::string InternetAddress;  // "" when the document has none
  std::vector<std::string> Members;  // of a group, when asked for
};

// The first document of view (on server; "" the local one) whose key is
// name. 0 found; 1028 no document, no directory or a failed lookup (the
// missing directory logged once per writer call).
STATUS DirectoryFind(LSXLsiSession* session, const char* server, const char* view, const std::string& name,
                     bool withMembers, DirectoryEntry* entry);
