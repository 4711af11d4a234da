// Every program that starts the platform, run as a user runs it: a
// notes.ini it cannot use (missing, a folder, empty, bytes of another kind)
// ends it with its start-up exit status and one line naming the path, and
// nothing is written anywhere; a notes.ini that is small but sound starts
// it; a data directory that is not there is named, never made. And a
// program that ends leaves no database of its data directory
// open: no -wal or -shm file stays behind.
#include "support/datadir.h"
#include "support/directory_fixture.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Program {
  const char* name;
  const char* path;
  std::vector<std::string> args;  // enough to reach the platform's start
  int startFailure;               // the program's exit status when the platform does not start
};

std::vector<Program> Programs() {
  return {
      {"ndb", NN_NDB, {"dump", "x.nsf"}, 1},
      {"nrouter", NN_NROUTER, {"status"}, 1},
      {"nZKJrnProc64", NZK_JRNPROC, {"-scope:all", "-export", "x.nsf"}, 2},
      {"rtdump", NN_RTDUMP, {"x.nsf", "0x4", "Body"}, 2},
      {"rtedit", NN_RTEDIT, {"--dry-run", "x.nsf", "0x4", "Body"}, 2},
      {"rtexport", NN_RTEXPORT, {"x.nsf", "--formula", "SELECT @All", "--to", "list", "-"}, 2},
      {"rtimport", NN_RTIMPORT, {"--text", "x.nsf", "0x4", "Body", "out.cd"}, 2},
      {"rtdesign", NN_RTDESIGN, {"create", "form", "x.nsf", "F"}, 2},
      {"compose_memo", NN_COMPOSE_MEMO, {"x.nsf", "file.txt", "picture.bmp"}, 2},
  };
}

// Bytes that are no text: a fixed draw, so every run sees the same file.
std::string RandomBytes() {
  std::mt19937 draw(85);
  std::string bytes(512, '\0');
  for (char& c : bytes) c = static_cast<char>(draw() & 0xFF);
  return bytes;
}

// A notes.ini the platform refuses: what stands at the path (nothing, a
// folder, or a file of these bytes) and the reason the line gives.
struct UnusableIni {
  const char* name;
  enum { kNothing, kFolder, kFile } kind;
  std::string bytes;
  std::string reason;
};

std::vector<UnusableIni> UnusableInis() {
  return {
      {"missing", UnusableIni::kNothing, "", "does not exist"},
      {"folder", UnusableIni::kFolder, "", "is a folder, not a file"},
      {"empty", UnusableIni::kFile, "", "is empty"},
      {"blank lines", UnusableIni::kFile, "\n  \r\n\t\n", "is empty"},
      {"random bytes", UnusableIni::kFile, RandomBytes(), "holds bytes that are not text (line "},
      {"text of another kind", UnusableIni::kFile, "[Notes]\nDirectory=/tmp\n<html><body>hello</body></html>\n",
       "has line 3, which is neither NAME=VALUE nor a [section]"},
  };
}

// Runs argv in the folder cwd, NOTESINI set to notesIni (unset when
// empty); standard output and error are kept in outDir.
nntest::ProgramResult RunIn(const std::string& cwd, const std::string& notesIni, std::vector<std::string> argv,
                            const std::string& outDir) {
  std::vector<std::string> all = {"env", "-C", cwd};
  if (notesIni.empty()) {
    all.insert(all.end(), {"-u", "NOTESINI"});
  } else {
    all.push_back("NOTESINI=" + notesIni);
  }
  all.insert(all.end(), argv.begin(), argv.end());
  return nntest::RunProgram(all, outDir);
}

// Every file and folder under dir, by path relative to it.
std::vector<std::string> Tree(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    names.push_back(fs::relative(entry.path(), dir).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PlatformStart, OnlyANotesIniOfSettingsStartsAProgram) {
  for (const UnusableIni& ini : UnusableInis()) {
    for (const Program& program : Programs()) {
      SCOPED_TRACE(std::string(program.name) + ", notes.ini " + ini.name);
      nntest::TempDir place, cwd, out;
      const std::string path = place.File("notes.ini");
      if (ini.kind == UnusableIni::kFolder) fs::create_directory(path);
      if (ini.kind == UnusableIni::kFile) nntest::WriteTextFile(path, ini.bytes);
      const std::vector<std::string> before = Tree(place.path());
      std::vector<std::string> argv = {program.path, "=" + path};
      argv.insert(argv.end(), program.args.begin(), program.args.end());
      nntest::ProgramResult r = RunIn(cwd.path(), "", argv, out.path());
      EXPECT_EQ(r.status, program.startFailure) << r.err;
      const std::string line =
          std::string(program.name) + ": the platform did not start: notes.ini " + path + " " + ini.reason;
      EXPECT_EQ(r.err.rfind(line, 0), 0u) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(Tree(cwd.path()), std::vector<std::string>{}) << "written where the program ran";
      EXPECT_EQ(Tree(place.path()), before) << "written beside notes.ini";
    }
  }

  // Small notes.ini files that are sound: without a section, with CRLF
  // line ends, comments and a Latin-1 value, a section alone (the data
  // directory is then the folder of notes.ini), or after a byte-order mark.
  nntest::TempDir data, out;
  const struct {
    const char* name;
    std::string text;
  } inis[] = {
      {"a setting alone", "Directory=" + data.path() + "\n"},
      {"crlf, comment, Latin-1", "[Notes]\r\n; the test's own\r\nDirectory=" + data.path() + "\r\nWho=M\xFCller\r\n"},
      {"a section alone", "[Notes]"},
      {"a byte-order mark first", "\xEF\xBB\xBF[Notes]\nDirectory=" + data.path() + "\n"},
  };
  int n = 0;
  for (const auto& ini : inis) {
    SCOPED_TRACE(ini.name);
    const std::string db = "db" + std::to_string(++n) + ".nsf";
    nntest::WriteTextFile(data.File("notes.ini"), ini.text);
    nntest::ProgramResult r = RunIn(out.path(), "", {NN_NDB, "=" + data.File("notes.ini"), "create", db}, out.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(data.File(db)));
  }
}

// A notes.ini whose data directory is not there (a missing folder under a
// missing one, or a file): every program ends with its start-up status and
// one line naming the folder; nothing is made there, nor anywhere else.
TEST(PlatformStart, ADataDirectoryThatIsNotThereIsNamedAndNeverMade) {
  nntest::TempDir place, cwd, out;
  nntest::WriteTextFile(place.File("afile"), "not a folder\n");
  nntest::WriteTextFile(out.File("hello.eml"), "From: a@acme.example\nTo: b@acme.example\nSubject: Hi\n\nHi.\n");
  const struct {
    const char* name;
    std::string dir;
    const char* reason;
  } dirs[] = {
      {"missing", place.File("gone/data"), "does not exist (create it, or name another with Directory= in notes.ini)"},
      {"a file", place.File("afile"), "is not a folder"},
  };
  for (const auto& dir : dirs) {
    const std::string ini = place.File("notes.ini");
    nntest::WriteTextFile(ini, "[Notes]\nDirectory=" + dir.dir + "\n");
    const std::vector<std::string> before = Tree(place.path());
    for (const Program& program : Programs()) {
      SCOPED_TRACE(std::string(program.name) + ", data directory " + dir.name);
      std::vector<std::string> argv = {program.path, "=" + ini};
      argv.insert(argv.end(), program.args.begin(), program.args.end());
      nntest::ProgramResult r = RunIn(cwd.path(), "", argv, out.path());
      EXPECT_EQ(r.status, program.startFailure) << r.err;
      EXPECT_EQ(r.err, std::string(program.name) + ": the platform did not start: the data directory " + dir.dir +
                           " of notes.ini " + ini + " " + dir.reason + "\n");
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(Tree(cwd.path()), std::vector<std::string>{}) << "written where the program ran";
      EXPECT_EQ(Tree(place.path()), before) << "written beside notes.ini";
    }
    // A message handed to the router is refused, not queued where no
    // router looks.
    SCOPED_TRACE(std::string("nrouter submit, data directory ") + dir.name);
    nntest::ProgramResult r = RunIn(cwd.path(), "", {NN_NROUTER, "=" + ini, "submit", out.File("hello.eml")}, out.path());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(Tree(place.path()), before);
  }
}

class PlatformEnd : public nntest::DataDirTest {
 protected:
  // Files of a database left open: SQLite removes them when the last
  // connection to the database closes.
  std::vector<std::string> LeftOpen() {
    std::vector<std::string> open;
    for (const std::string& name : Tree(DataDir())) {
      if (name.size() > 4 && (name.ends_with("-wal") || name.ends_with("-shm"))) open.push_back(name);
    }
    return open;
  }
};

TEST_F(PlatformEnd, NoDatabaseStaysOpenAfterAProgramEnds) {
  SetIni("ServerName", "CN=Mail1/O=Acme");
  nntest::WriteTextFile(DataFile("directory.json"), nntest::kFixtureDirectory);
  nntest::WriteTextFile(DataFile("hello.eml"),
                        "From: rene@acme.example\nTo: ann.lee@acme.example\nSubject: Hello\n\nHello, Ann.\n");
  const struct {
    const char* name;
    std::vector<std::string> argv;
  } steps[] = {
      {"the directory and its mail files made",
       {NN_NDB, "directory", "names.nsf", DataFile("directory.json"), "--create-mail-files"}},
      {"a directory lookup", {NN_NDB, "lookup", "Ann Lee"}},
      {"a message submitted", {NN_NROUTER, "submit", DataFile("hello.eml")}},
      {"a routing run", {NN_NROUTER, "run", "--once"}},
      {"the routed message exported", {NZK_JRNPROC, "-scope:all", "-fmt:eml", "-dir:" + DataFile("out"), "-export",
                                       "mail/alee.nsf"}},
  };
  for (const auto& step : steps) {
    nntest::ProgramResult r = nntest::RunProgram(step.argv, DataDir());
    EXPECT_EQ(r.status, 0) << step.name << "\n" << r.err;
    EXPECT_EQ(LeftOpen(), std::vector<std::string>{}) << step.name;
  }
  // The message reached Ann Lee's mail file and came out of it again.
  std::vector<std::string> exported = Tree(DataFile("out"));
  EXPECT_EQ(std::count_if(exported.begin(), exported.end(), [](const std::string& f) { return f.ends_with(".eml"); }),
            1);
}

// A database argument that names a folder, or nothing: every program that
// opens the database says which path it could not open and why, in one of
// its lines, and calls a folder a folder.
TEST_F(PlatformEnd, ADatabaseThatDoesNotOpenIsNamedWithItsReason) {
  fs::create_directories(DataFile("afolder.nsf"));
  const struct {
    const char* path;
    const char* reason;
  } databases[] = {{"afolder.nsf", "It is a folder, not a file"}, {"none.nsf", "File does not exist"}};
  for (const auto& db : databases) {
    for (const Program& program : Programs()) {
      // compose_memo makes the database it is given; nrouter takes none.
      if (std::string(program.name) == "compose_memo" || std::string(program.name) == "nrouter") continue;
      SCOPED_TRACE(std::string(program.name) + ", " + db.path);
      std::vector<std::string> argv = {program.path, "=" + IniPath()};
      for (const std::string& arg : program.args) argv.push_back(arg == "x.nsf" ? db.path : arg);
      nntest::ProgramResult r = nntest::RunProgram(argv, DataDir());
      EXPECT_NE(r.status, 0) << r.err;
      std::istringstream lines(r.err);
      bool named = false;
      for (std::string line; std::getline(lines, line);) {
        named = named || (line.find(db.path) != std::string::npos && line.find(db.reason) != std::string::npos);
      }
      EXPECT_TRUE(named) << r.err;
      EXPECT_EQ(r.err.find("Unable to open database.\n"), std::string::npos) << "a line without the path\n" << r.err;
    }
  }
  EXPECT_FALSE(fs::exists(DataFile("none.nsf")));
}

// NOTESINI and ./notes.ini are checked as "=PATH" is.
TEST(PlatformStart, EveryWayToNameNotesIniIsChecked) {
  nntest::TempDir cwd, out;
  fs::create_directory(cwd.File("notes.d"));
  nntest::ProgramResult r = RunIn(cwd.path(), cwd.File("notes.d"), {NN_NROUTER, "status"}, out.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nrouter: the platform did not start: notes.ini " + cwd.File("notes.d") +
                       " is a folder, not a file\n");
  r = RunIn(cwd.path(), "", {NZK_JRNPROC}, out.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "nZKJrnProc64: the platform did not start: notes.ini ./notes.ini does not exist (give =PATH, "
                   "set NOTESINI, or run where notes.ini is)\n");
  EXPECT_EQ(Tree(cwd.path()), std::vector<std::string>{"notes.d"});
}

} // namespace
