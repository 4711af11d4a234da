// ndb's task commands: `tell` and `show tasks`.
#pragma once

#include <string>
#include <vector>

namespace ndb {
// tell TASK COMMAND: exit 0 when at least one task was told, 1 when none
// matched ("no task TASK is running").
int TellCommand(const std::vector<std::string>& args);
// show tasks [--history]
int ShowCommand(const std::vector<std::string>& args);
} // namespace ndb
