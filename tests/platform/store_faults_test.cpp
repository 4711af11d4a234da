// The note store under faults, through ndb as its own process: a database
// is made whole or not at all on a full file system, and an import that
// runs out of room stores none of its notes. The small file system is a
// tmpfs mounted in a private mount namespace of the test process (the
// programs it starts inherit it); where that cannot be had the tests skip.
#include "nnotes/nnotes.h"
#include "support/datadir.h"
#include "support/run_program.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr const char* kFiller = "filler";

class StoreFaultsTest : public nntest::DataDirTest {
 protected:
  void SetUp() override {
    nntest::DataDirTest::SetUp();
    if (::unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "no private mount namespace: " << std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      GTEST_SKIP() << "mounts cannot be made private: " << std::strerror(errno);
    }
    small_ = DataFile("small");
    std::filesystem::create_directories(small_);
    if (::mount("tmpfs", small_.c_str(), "tmpfs", 0, "size=2m") != 0) {
      GTEST_SKIP() << "no tmpfs can be mounted: " << std::strerror(errno);
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(small_.c_str(), MNT_DETACH);
    nntest::DataDirTest::TearDown();
  }

  nntest::ProgramResult Ndb(const std::vector<std::string>& args) {
    const char* build = std::getenv("NN_BUILD_DIR");
    std::vector<std::string> argv = {std::string(build ? build : "build") + "/platform/tools/ndb"};
    argv.insert(argv.end(), args.begin(), args.end());
    return nntest::RunProgram(argv, DataDir());
  }

  // Fills the small file system up to `freeKb` KB of room.
  void LeaveRoom(unsigned long freeKb) {
    struct statvfs st {};
    ASSERT_EQ(::statvfs(small_.c_str(), &st), 0);
    const unsigned long long room = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
    ASSERT_GT(room, freeKb * 1024ULL);
    std::ofstream out(small_ + "/" + kFiller, std::ios::binary | std::ios::app);
    const std::string block(4096, '\0');
    for (unsigned long long left = room - freeKb * 1024ULL; left >= block.size(); left -= block.size()) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    out.close();
    ASSERT_TRUE(out) << "filler not written";
  }
  void FreeRoom() { std::filesystem::remove(small_ + "/" + kFiller); }

  // Subjects of the notes of db, each as often as it is there; "(no
  // database)" when db does not open.
  std::multiset<std::string> Subjects(const std::string& db) {
    std::multiset<std::string> out;
    DBHANDLE h = NULLHANDLE;
    if (NSFDbOpen(db.c_str(), &h) != NOERROR) return {"(no database)"};
    DHANDLE table = NULLHANDLE;
    if (NSFDbGetModifiedNoteTable(h, NOTE_CLASS_DOCUMENT, nullptr, nullptr, &table) == NOERROR) {
      NOTEID id = 0;
      for (BOOL first = TRUE; IDScan(table, first, &id); first = FALSE) {
        NOTEHANDLE note = NULLHANDLE;
        if (NSFNoteOpen(h, id, 0, &note) != NOERROR) continue;
        char subject[64] = {};
        NSFItemGetText(note, "Subject", subject, sizeof subject);
        out.insert(subject);
        NSFNoteClose(note);
      }
      IDDestroyTable(table);
    }
    NSFDbClose(h);
    return out;
  }

  std::string small_;
  bool mounted_ = false;
};

// Notes whose text items need more room than `kb` KB all together.
std::string ImportDocument(int notes, int kbEach) {
  std::string body(static_cast<std::size_t>(kbEach) * 1024, 'x');
  std::string doc = "{\"notes\": [";
  for (int i = 0; i < notes; ++i) {
    doc += std::string(i ? "," : "") + "{\"form\": \"Memo\", \"items\": [" +
           "{\"name\": \"Subject\", \"type\": \"text\", \"value\": \"note " + std::to_string(i) + "\"}," +
           "{\"name\": \"Text\", \"type\": \"text\", \"value\": \"" + body + "\"}]}";
  }
  return doc + "]}";
}

// Around the room a new database needs, with a step finer than its pages:
// each create either makes a database that opens, or fails with one line
// and leaves nothing in the folder; once room returns, it succeeds.
TEST_F(StoreFaultsTest, CreateOnAFullFileSystemMakesTheDatabaseWholeOrNotAtAll) {
  for (unsigned long freeKb = 24; freeKb <= 200; freeKb += 8) {
    SCOPED_TRACE("free KB " + std::to_string(freeKb));
    LeaveRoom(freeKb);
    const std::string db = small_ + "/a.nsf";
    nntest::ProgramResult r = Ndb({"create", db});
    FreeRoom();
    if (r.status == 0) {
      EXPECT_EQ(Ndb({"dump", db}).status, 0) << "ndb create said done but the database does not open";
    } else {
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find("ndb create: create " + db + ": "), std::string::npos) << r.err;
      EXPECT_EQ(nntest::FilesIn(small_), std::vector<std::string>{}) << "a failed create left files";
      EXPECT_EQ(Ndb({"create", db}).status, 0) << "no create once room is back";
    }
    EXPECT_EQ(Subjects(db), std::multiset<std::string>{});
    std::filesystem::remove(db);
  }
}

// An import that runs out of room stores none of its notes, and the same
// import once room is back stores every note once. Rows: into the
// database the import creates, and into one that exists.
TEST_F(StoreFaultsTest, ImportOnAFullFileSystemStoresNothingAndARerunStoresEachNoteOnce) {
  const std::string json = DataFile("notes.json");
  nntest::WriteTextFile(json, ImportDocument(60, 4));
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing database" : "new database");
    const std::string db = small_ + "/mail.nsf";
    if (existing) {
      ASSERT_EQ(Ndb({"create", db}).status, 0);
    }
    LeaveRoom(96);
    nntest::ProgramResult r = Ndb({"import", db, json});
    FreeRoom();
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("ndb import: "), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    if (existing) {
      EXPECT_EQ(Subjects(db), std::multiset<std::string>{}) << "a failed import left notes behind";
    } else {
      EXPECT_EQ(nntest::FilesIn(small_), std::vector<std::string>{}) << "a failed import left its database";
    }
    r = Ndb({"import", db, json});
    ASSERT_EQ(r.status, 0) << r.err;
    std::multiset<std::string> want;
    for (int i = 0; i < 60; ++i) want.insert("note " + std::to_string(i));
    EXPECT_EQ(Subjects(db), want);
    std::filesystem::remove(db);
  }
}

} // namespace
