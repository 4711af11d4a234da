// Test kit: temporary data directories and platform set-up.
#include "support/datadir.h"

#include "nnotes/nnotes.h"

#include <dirent.h>
#include <ftw.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace nntest {
namespace {

// Sets up a temporary data directory with a running platform for a test fixture, and offers small
// file helpers. SetUp writes the ini file and points NOTESINI at it before the platform starts,
// then begins capturing the log and host messages; TearDown ends the capture before the platform.
// TempDir removes its whole tree when destroyed, through a callback that returns 0 so that one
// failed removal does not stop the walk.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

} // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the six X in place, so tmpl holds the real
  // name afterwards.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/nntest-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

// FTW_DEPTH visits a folder after its contents, as only an empty one can be removed. FTW_PHYS
// removes links themselves instead of following them out of the tree.
TempDir::~TempDir() { ::nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

void WriteTextFile(const std::string& path, const std::string& text) {
  std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) OSCreateDirectoryPath(path.substr(0, slash).c_str());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(d);
  }
  // readdir promises no order, so sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void DataDirTest::SetUp() {
  SetZone("UTC");
  WriteTextFile(IniPath(), "[Notes]\nDirectory=" + DataDir() + "\n");
  ::setenv("NOTESINI", IniPath().c_str(), 1);
  ASSERT_EQ(NotesInitExtended(0, nullptr), NOERROR);
  nn::SetLogEcho(false);
  nn::StartLogCapture();
  nn::InstallCapturingHostRoutine();
}

void DataDirTest::TearDown() {
  nn::FailNextAllocations(0);
  nn::InstallHostMessageRoutine(nullptr);
  nn::StopLogCapture();
  nn::SetLogEcho(true);
  NotesTerm();
}

void DataDirTest::SetIni(const std::string& key, const std::string& value) {
  ASSERT_EQ(OSSetEnvironmentVariable(key.c_str(), value.c_str()), NOERROR);
}

std::string DataDirTest::GetIni(const std::string& key) {
  char buf[MAXENVVALUE];
  return OSGetEnvironmentString(key.c_str(), buf, sizeof buf) ? std::string(buf) : std::string();
}

std::string DataDirTest::Log() const { return nn::CapturedLog(); }

std::string DataDirTest::LastLogFileLine() const {
  std::istringstream in(ReadTextFile(DataFile("log.txt")));
  std::string line, last;
  while (std::getline(in, line)) last = line;
  // Cuts off everything up to the first double blank; a line without one is returned whole, and an
  // empty log gives an empty string.
  std::size_t gap = last.find("  ");
  return gap == std::string::npos ? last : last.substr(gap + 2);
}
std::string DataDirTest::HostMessages() const { return nn::CapturedHostMessages(); }

void DataDirTest::SetZone(const char* tz) {
  ::setenv("TZ", tz, 1);
  ::tzset();
}

} // namespace nntest
