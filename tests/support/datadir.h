// Test kit: a temporary data directory with its own notes.ini, the platform
// pointed at it, and capture of the log and host messages.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nntest {

// Makes a fresh directory under the temporary folder; removes it (and all
// it holds) when destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Writes a whole file (creating folders on the way) / reads it back.
void WriteTextFile(const std::string& path, const std::string& text);
std::string ReadTextFile(const std::string& path);
// The names of a folder's entries not starting with ".", sorted; none
// when it cannot be read.
std::vector<std::string> FilesIn(const std::string& folder);

// The fixture every platform-dependent test uses: a data directory with
// notes.ini ("Directory=" pointing at it), NOTESINI set, the platform
// initialised, log and host-message capture on. Nothing depends on the
// machine's zone, locale, user or working directory: TZ is set to UTC
// unless a test sets another.
class DataDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const std::string& DataDir() const { return dir_.path(); }
  std::string DataFile(const std::string& name) const { return dir_.File(name); }
  std::string IniPath() const { return dir_.File("notes.ini"); }

  void SetIni(const std::string& key, const std::string& value);
  std::string GetIni(const std::string& key);
  // Everything logged since SetUp.
  std::string Log() const;
  // The last line of the data directory's log.txt without its time stamp:
  // what the last program run there logged last.
  std::string LastLogFileLine() const;
  std::string HostMessages() const;
  // Sets TZ for this process and re-reads the zone rules.
  static void SetZone(const char* tz);

 private:
  TempDir dir_;
};

} // namespace nntest
