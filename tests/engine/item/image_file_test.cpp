// Image files written again with the same bytes: left as they are only
// while they are known to hold those bytes; any change made by someone
// else, at any point, is written over again.
#include "item/image_file.h"

#include "support/datadir.h"

#include "nnotes/status.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

namespace nntest {
namespace {

std::string Bytes(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 17 + i / 7) & 0xFF);
  return s;
}

class ImageFileTest : public DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    ImageFileWriter::ForgetWrittenFiles();
    path_ = DataFile("picture.gif");
  }

  // Writes bytes as the conversions do, in pieces.
  static STATUS WriteImage(const std::string& path, const std::string& bytes) {
    ImageFileWriter file;
    STATUS s = file.Open(path.c_str());
    if (s != NOERROR) return s;
    for (std::size_t at = 0; at < bytes.size() && s == NOERROR; at += 500) {
      s = file.Write(bytes.data() + at, static_cast<DWORD>(std::min<std::size_t>(500, bytes.size() - at)));
    }
    const STATUS closed = file.Close(s == NOERROR);
    return s != NOERROR ? s : closed;
  }

  static struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0);
    return st;
  }

  // Waits until the clock has passed the file's change time.
  static void Settle(const std::string& path) {
    const struct stat st = StatOf(path);
    for (;;) {
      timespec now{};
      clock_gettime(CLOCK_REALTIME_COARSE, &now);
      if (now.tv_sec > st.st_ctim.tv_sec || (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec)) {
        return;
      }
      usleep(1000);
    }
  }

  // Whether the folder's file system is one whose files are left as they
  // are when known to hold their bytes.
  bool Trusted() const {
    struct statfs fs {};
    if (statfs(DataDir().c_str(), &fs) != 0) return false;
    const auto type = static_cast<unsigned long>(fs.f_type);
    return type == EXT4_SUPER_MAGIC || type == XFS_SUPER_MAGIC || type == BTRFS_SUPER_MAGIC || type == TMPFS_MAGIC;
  }

  // Written twice, read back once the clock moved on: from then on the
  // same bytes leave the file as it is.
  void Establish(const std::string& bytes) {
    ASSERT_EQ(WriteImage(path_, bytes), NOERROR);
    ASSERT_EQ(WriteImage(path_, bytes), NOERROR);
    Settle(path_);
    ASSERT_EQ(WriteImage(path_, bytes), NOERROR);
    ASSERT_EQ(ReadTextFile(path_), bytes);
  }

  std::string path_;
};

TEST_F(ImageFileTest, TheSameBytesLeaveAFileKnownToHoldThemAsItIs) {
  const std::string bytes = Bytes(1388, 1);
  Establish(bytes);
  const struct stat before = StatOf(path_);
  usleep(20000);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(WriteImage(path_, bytes), NOERROR);
  const struct stat after = StatOf(path_);
  EXPECT_EQ(ReadTextFile(path_), bytes);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  if (!Trusted()) GTEST_SKIP() << "file system not trusted to stamp changes";
  EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
}

TEST_F(ImageFileTest, AChangeBySomeoneElseIsWrittenOver) {
  const std::string ours = Bytes(1388, 2);
  const std::string theirs = Bytes(1388, 3);
  const std::string other = DataFile("other.gif");
  struct Case {
    const char* what;
    bool beforeReadBack;  // made right after the second write, before the clock moves on
    std::function<void(const std::string&)> change;
  };
  const Case cases[] = {
      {"same length written in place", false,
       [&](const std::string& p) {
         const int fd = open(p.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(pwrite(fd, theirs.data(), theirs.size(), 0), static_cast<ssize_t>(theirs.size()));
         close(fd);
       }},
      {"same length written in place at once", true,
       [&](const std::string& p) {
         const int fd = open(p.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(pwrite(fd, theirs.data(), theirs.size(), 0), static_cast<ssize_t>(theirs.size()));
         close(fd);
       }},
      {"one byte changed at once", true,
       [&](const std::string& p) {
         const int fd = open(p.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(pwrite(fd, "x", 1, 700), 1);
         close(fd);
       }},
      {"cut short", false, [&](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 100), 0); }},
      {"removed", false, [&](const std::string& p) { ASSERT_EQ(unlink(p.c_str()), 0); }},
      {"replaced by another file", false,
       [&](const std::string& p) {
         WriteTextFile(other, theirs);
         chmod(other.c_str(), 0600);
         ASSERT_EQ(rename(other.c_str(), p.c_str()), 0);
       }},
      {"opened to others", false, [&](const std::string& p) { ASSERT_EQ(chmod(p.c_str(), 0644), 0); }},
      {"given a second name", false, [&](const std::string& p) { ASSERT_EQ(link(p.c_str(), other.c_str()), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageFileWriter::ForgetWrittenFiles();
    unlink(path_.c_str());
    unlink(other.c_str());
    if (c.beforeReadBack) {
      ASSERT_EQ(WriteImage(path_, ours), NOERROR);
      ASSERT_EQ(WriteImage(path_, ours), NOERROR);
    } else {
      Establish(ours);
    }
    c.change(path_);
    ASSERT_EQ(WriteImage(path_, ours), NOERROR);
    EXPECT_EQ(ReadTextFile(path_), ours);
    const struct stat st = StatOf(path_);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_nlink, 1u);
    // And it stays so.
    ASSERT_EQ(WriteImage(path_, ours), NOERROR);
    EXPECT_EQ(ReadTextFile(path_), ours);
  }
}

TEST_F(ImageFileTest, OtherBytesAndFailuresReachTheFile) {
  const std::string ours = Bytes(1388, 4);
  Establish(ours);
  // Other bytes, shorter: the file holds them alone.
  const std::string shorter = Bytes(427, 5);
  ASSERT_EQ(WriteImage(path_, shorter), NOERROR);
  EXPECT_EQ(ReadTextFile(path_), shorter);
  // The same length with one byte changed, then the first bytes again.
  Establish(ours);
  std::string changed = ours;
  changed[1387] ^= 1;
  ASSERT_EQ(WriteImage(path_, changed), NOERROR);
  EXPECT_EQ(ReadTextFile(path_), changed);
  ASSERT_EQ(WriteImage(path_, ours), NOERROR);
  EXPECT_EQ(ReadTextFile(path_), ours);
  // Longer: the first bytes are the same.
  Establish(ours);
  ASSERT_EQ(WriteImage(path_, ours + "tail"), NOERROR);
  EXPECT_EQ(ReadTextFile(path_), ours + "tail");

  // A file that fails part way is removed, even when it held the bytes.
  Establish(ours);
  {
    ImageFileWriter file;
    ASSERT_EQ(file.Open(path_.c_str()), NOERROR);
    ASSERT_EQ(file.Write(ours.data(), static_cast<DWORD>(ours.size())), NOERROR);
    EXPECT_EQ(file.Close(false), NOERROR);
  }
  EXPECT_NE(access(path_.c_str(), F_OK), 0);
  ASSERT_EQ(WriteImage(path_, ours), NOERROR);
  EXPECT_EQ(ReadTextFile(path_), ours);

  // A link put in its place is refused and its target left alone.
  Establish(ours);
  const std::string target = DataFile("target.txt");
  WriteTextFile(target, "kept");
  ASSERT_EQ(unlink(path_.c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), path_.c_str()), 0);
  EXPECT_EQ(WriteImage(path_, ours), nnstatus::kMissingArgument);
  EXPECT_EQ(ReadTextFile(target), "kept");

  // More bytes than are remembered are written every time, whole, also
  // over a file that held the first of them.
  const std::string large = Bytes((std::size_t(1) << 20) + 3000, 6);
  const std::string bigPath = DataFile("large.gif");
  path_ = bigPath;
  Establish(large.substr(0, 5000));
  ASSERT_EQ(WriteImage(bigPath, large), NOERROR);
  EXPECT_EQ(ReadTextFile(bigPath), large);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(WriteImage(bigPath, large), NOERROR);
    Settle(bigPath);
  }
  EXPECT_EQ(ReadTextFile(bigPath), large);
}

}  // namespace
}  // namespace nntest
