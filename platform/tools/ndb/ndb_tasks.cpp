// ndb's task commands: console lines to running tasks and their listing.
#include "ndb_tasks.h"

#include "ndb_util.h"

#include <cstdio>
#include <cstring>

namespace ndb {
namespace {

// Checks the words of a command line, hands the work to the nn task calls and prints the outcome.
// Wrong usage leaves as InputError and a failed platform call as StatusError through Check, while
// a command that finds no task is reported here and returned as an exit code. Stored texts pass
// through Printable before the listing prints them.
constexpr int kExitFailed = 1;

// Control bytes of stored texts never reach the terminal as they are.
std::string Printable(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    // A tab or line break becomes '?' too, so one stored text stays on one line; bytes from 0x80
    // up pass unchanged.
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return out;
}

} // namespace

int TellCommand(const std::vector<std::string>& args) {
  if (args.size() != 2) throw InputError("tell TASK COMMAND");
  if (args[1].empty()) throw InputError("the command is empty");
  if (args[1].size() > MAXCONSOLECOMMAND) throw InputError("the command is longer than 255 bytes");
  DWORD told = 0;
  STATUS s = nn::TellTasks(args[0].c_str(), args[1].c_str(), &told);
  // Tested before Check, which would throw for this status.
  if (s == nnstatus::kNotFound) {
    std::fprintf(stderr, "no task %s is running\n", args[0].c_str());
    return kExitFailed;
  }
  Check(s, "tell " + args[0]);
  return 0;
}

int ShowCommand(const std::vector<std::string>& args) {
  bool history = args.size() == 2 && args[1] == "--history";
  // An unknown second word fails here, since history is true just for the exact flag.
  if (args.empty() || args[0] != "tasks" || (args.size() == 2 && !history) || args.size() > 2) {
    throw InputError("show tasks [--history]");
  }
  std::vector<nn::TaskEntry> tasks;
  Check(nn::ListTasks(&tasks), "list tasks");
  for (const nn::TaskEntry& t : tasks) {
    std::string line = std::to_string(t.pid) + "  " + Printable(t.program);
    for (const std::string& a : t.args) line += " " + Printable(a);
    std::printf("%s\n", line.c_str());
    for (const nn::TaskStatusLine& s : t.lines) {
      std::printf("    %s: %s\n", Printable(s.name).c_str(), Printable(s.text).c_str());
      if (!history) continue;
      for (const std::string& h : s.history) std::printf("        %s\n", Printable(h).c_str());
    }
  }
  return 0;
}

} // namespace ndb
