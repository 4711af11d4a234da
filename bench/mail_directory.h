// The directory of the mail benchmarks' server: Jane Doe and Bob Roe of
// Acme and the journal's mail-in database, made in names.nsf of a data
// directory by the platform's ndb tool (NN_NDB), as a server has one (without
// one every lookup of the road fails and logs a line).
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

inline bool MakeMailDirectory(const std::string& dir) {
  const std::string json = dir + "/directory.json";
  FILE* f = std::fopen(json.c_str(), "w");
  if (f == nullptr) return false;
  std::fputs(R"({"title": "Acme directory", "people": [)"
             R"({"FullName": ["Jane Doe/Acme", "Jane Doe"], "ShortName": "jdoe", "InternetAddress": "jane.doe@acme.example"},)"
             R"({"FullName": ["Bob Roe/Acme", "Bob Roe"], "ShortName": "broe", "InternetAddress": "bob.roe@acme.example"}],)"
             R"("databases": [{"FullName": "Journal", "MailFile": "mail/journal.nsf", "InternetAddress": "journal@acme.example"}]})",
             f);
  std::fclose(f);
  std::string names = dir + "/names.nsf";
  std::vector<char*> argv = {const_cast<char*>(NN_NDB), const_cast<char*>("directory"), names.data(),
                             const_cast<char*>(json.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, NN_NDB, nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

