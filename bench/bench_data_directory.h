// A scratch data directory with its notes.ini for the benchmarks, in use
// from its making; removed at exit.
#pragma once

#include "nnotes/nnotes.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class BenchDataDirectory {
 public:
  explicit BenchDataDirectory(const char* prefix) {
    std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
    dir_ = mkdtemp(tmpl.data()) ? tmpl : "";
    std::ofstream(dir_ + "/notes.ini") << "Directory=" << dir_ << "\n";
    Use();
  }
  ~BenchDataDirectory() { std::filesystem::remove_all(dir_); }
  BenchDataDirectory(const BenchDataDirectory&) = delete;
  BenchDataDirectory& operator=(const BenchDataDirectory&) = delete;
  void Use() const { nn::SetIniPath((dir_ + "/notes.ini").c_str()); }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};
