// Programs that only read, on a database they cannot write: the data
// folder on a read-only file system, or the database file alone made
// read-only (a read-only bind mount of it). Each reads as it does anywhere
// else, and the database's bytes stay as they were. Also: reading never
// leaves objects in the database that no note owns, and those that older
// versions left are reclaimed. The mounts are made in a private mount
// namespace of the test process (the programs it starts inherit it); where
// that cannot be had the tests skip.
#include "support/datadir.h"
#include "support/fault_kit.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace nntest {
namespace {

class ReadOnlyTest : public DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    if (::unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "no private mount namespace: " << std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      GTEST_SKIP() << "mounts cannot be made private: " << std::strerror(errno);
    }
    WriteTextFile(DataFile("report.txt"), "the report");
    MakeData("data");
  }
  // A data folder of its own on a new tmpfs (DataFile(name)), with
  // notes.ini and mail.nsf holding one memo that has an attachment.
  void MakeData(const std::string& name) {
    data_ = DataFile(name);
    std::filesystem::create_directories(data_);
    if (::mount("tmpfs", data_.c_str(), "tmpfs", 0, "size=16m") != 0) {
      GTEST_SKIP() << "no tmpfs can be mounted: " << std::strerror(errno);
    }
    mounts_.push_back(data_);
    WriteTextFile(data_ + "/notes.ini", "[Notes]\nDirectory=" + data_ + "\n");
    ProgramResult made = Run({NN_COMPOSE_MEMO, "mail.nsf", DataFile("report.txt"), DataFile("picture.gif")});
    ASSERT_EQ(made.status, 0) << made.err;
    memo_ = made.out.substr(0, made.out.find('\n'));
    // The form the exports render the memo through.
    ProgramResult form = Run({NN_RTDESIGN, "create", "form", "mail.nsf", "Memo"});
    ASSERT_EQ(form.status, 0) << form.err;
  }
  void TearDown() override {
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    DataDirTest::TearDown();
  }

  // A program of the build with the data folder's notes.ini first.
  ProgramResult Run(std::vector<std::string> argv) {
    argv.insert(argv.begin() + 1, "=" + data_ + "/notes.ini");
    return RunProgram(argv, DataDir());
  }
  // The objects of mail.nsf as Python's sqlite3 reads them: "count bytes".
  std::string Objects() {
    ProgramResult r = RunProgram({"python3", "-c",
                                  "import sqlite3, sys\n"
                                  "c = sqlite3.connect('file:' + sys.argv[1] + '?mode=ro', uri=True)\n"
                                  "print(*c.execute('SELECT count(*), total(length(data)) FROM objects').fetchone())",
                                  data_ + "/mail.nsf"},
                                 DataDir());
    return r.status == 0 ? r.out : "(unreadable) " + r.err;
  }
  std::string DatabaseBytes() { return ReadTextFile(data_ + "/mail.nsf"); }
  void ReadOnlyFolder() {
    ASSERT_EQ(::mount(nullptr, data_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
  }
  void ReadOnlyFile() {
    const std::string file = data_ + "/mail.nsf";
    ASSERT_EQ(::mount(file.c_str(), file.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    mounts_.push_back(file);
    ASSERT_EQ(::mount(nullptr, file.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
  }

  std::string data_;
  std::string memo_;
  std::vector<std::string> mounts_;
};

// Each reading program, on a database it cannot write: the result it gives
// anywhere, and the file unchanged. The capsule exports copy the memo's
// attachments into notes of their own, which live outside the database.
TEST_F(ReadOnlyTest, ReadingProgramsReadADatabaseTheyCannotWrite) {
  struct Way {
    const char* name;
    std::function<void()> make;
  };
  const Way kWays[] = {{"read-only data folder", [this] { ReadOnlyFolder(); }},
                       {"read-only database file", [this] { ReadOnlyFile(); }}};
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    MakeData(way.name);
    const std::string before = DatabaseBytes();
    way.make();
    struct Reader {
      std::vector<std::string> argv;
      const char* output;    // a file the run writes (in the test's folder), or "" for standard output
      std::string expected;  // text the output holds
    };
    const std::vector<Reader> readers = {
        {{NN_NDB, "dump", "mail.nsf"}, "", "Body"},
        {{NN_NDB, "export", "mail.nsf"}, "", "\"notes\""},
        {{NN_RTDUMP, "mail.nsf", memo_, "Body"}, "", "CDTEXT"},
        {{NN_RTDUMP, "--journal", "mail.nsf", memo_, "Body"}, "", "Content-Type"},
        {{NN_RTEXPORT, "mail.nsf", "--formula", "SELECT @All", "--to", "html", DataFile("out.html")}, "out.html",
         "<html>"},
        {{NN_RTEXPORT, "mail.nsf", "--formula", "SELECT @All", "--to", "mht", DataFile("out.mht")}, "out.mht",
         "MIME-Version: 1.0"},
    };
    for (const Reader& reader : readers) {
      SCOPED_TRACE(reader.argv[1] + " " + reader.argv[2]);
      ProgramResult r = Run(reader.argv);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err.find("readonly"), std::string::npos) << r.err;
      const std::string output = *reader.output ? ReadTextFile(DataFile(reader.output)) : r.out;
      if (*reader.output) std::filesystem::remove(DataFile(reader.output));
      EXPECT_NE(output.find(reader.expected), std::string::npos) << output.substr(0, 2000);
    }
    EXPECT_TRUE(DatabaseBytes() == before) << "the database changed";
  }
}

// A database in a folder this user cannot write (an archive copy another
// user owns; root made it, the programs run as another user) is read: each
// reading program gives what it gives anywhere, with a line saying the file
// is read as it stands, and the file stays as it was.
TEST_F(ReadOnlyTest, ADatabaseInAFolderAnotherUserOwnsIsRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "runs the programs as another user, which needs root";
  MakeData("archive");
  const std::string before = DatabaseBytes();
  const std::string archive = data_ + "/mail.nsf";
  ASSERT_EQ(::chmod(data_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(DataDir().c_str(), 0711), 0);
  for (std::filesystem::path p = std::filesystem::path(DataDir()).parent_path(); p.has_relative_path();
       p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) GTEST_SKIP() << p << " keeps other users out";
  }
  // The user's own data folder.
  const uid_t user = 65534;
  const std::string home = DataFile("home");
  std::filesystem::create_directories(home);
  WriteTextFile(home + "/notes.ini", "[Notes]\nDirectory=" + home + "\n");
  for (const std::string& path : {home, home + "/notes.ini"}) ASSERT_EQ(::chown(path.c_str(), user, user), 0);
  struct Reader {
    std::vector<std::string> argv;
    const char* expected;  // text standard output holds
  };
  const std::vector<Reader> readers = {
      {{NN_NDB, "dump", archive}, "Body"},
      {{NN_RTDUMP, archive, memo_, "Body"}, "CDTEXT"},
      {{NN_RTEXPORT, archive, "--formula", "SELECT @All", "--to", "json", "-"}, "\"Subject\""},
  };
  for (Reader reader : readers) {
    SCOPED_TRACE(reader.argv[0] + " " + reader.argv[1]);
    reader.argv.insert(reader.argv.begin() + 1, "=" + home + "/notes.ini");
    FaultResult r = RunWithFault({.argv = reader.argv, .workDir = home, .user = user});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(reader.expected), std::string::npos) << r.out.substr(0, 2000);
    EXPECT_NE(r.err.find(archive + " is read as it stands on disk: its folder cannot be written"), std::string::npos)
        << r.err;
  }
  EXPECT_TRUE(DatabaseBytes() == before) << "the database changed";
}

// Reading leaves no object in the database that no note owns (a journal
// memo's attachments, an export's scratch notes), and the strays older
// versions left (put there by hand: an object without an owner, in a file
// not swept yet) are reclaimed at the next open for writing, with a log line.
TEST_F(ReadOnlyTest, NoStrayObjectsAreLeftAndOldOnesAreReclaimed) {
  const std::string start = Objects();
  ASSERT_EQ(start.rfind("1 ", 0), 0u) << start;  // the attachment of the memo
  EXPECT_EQ(Run({NN_RTDUMP, "--journal", "mail.nsf", memo_, "Body"}).status, 0);
  EXPECT_EQ(Objects(), start) << "rtdump --journal left objects behind";
  EXPECT_EQ(Run({NN_RTEXPORT, "mail.nsf", "--formula", "SELECT @All", "--to", "mht", DataFile("out.mht")}).status, 0);
  EXPECT_EQ(Objects(), start) << "the export left objects behind";

  ProgramResult stray = RunProgram({"python3", "-c",
                                    "import sqlite3, sys\n"
                                    "c = sqlite3.connect(sys.argv[1])\n"
                                    "c.execute(\"DELETE FROM meta WHERE key = 'straysReclaimed'\")\n"
                                    "c.execute(\"INSERT INTO objects(owner, class, privs, data) "
                                    "VALUES(0, 1, 0, zeroblob(5000))\")\n"
                                    "c.commit()",
                                    data_ + "/mail.nsf"},
                                   DataDir());
  ASSERT_EQ(stray.status, 0) << stray.err;
  ASSERT_NE(Objects(), start);
  ProgramResult r = Run({NN_NDB, "dump", "mail.nsf"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("1 objects that no note owns were reclaimed from " + data_ + "/mail.nsf"), std::string::npos)
      << r.err;
  EXPECT_EQ(Objects(), start);
}

}  // namespace
}  // namespace nntest
