// Operating-system services: temp directory, directories, files.
#include "nnotes/nnotes.h"
#include "support/datadir.h"

#include <cstdlib>
#include <string>

namespace {

// Exercises the file and directory calls under the fixture's data directory, along with the lookup
// of the temp directory and of module paths. Results come back in buffers the caller supplies, and
// the calls that can fail return a STATUS. The temp directory test changes the process environment
// as it goes and ends with TEMP and TMP both unset.
class OsFileTest : public nntest::DataDirTest {};

TEST_F(OsFileTest, TempDirectoryFromTempThenTmpEndsInSlash) {
  char buf[256];
  ::setenv("TEMP", "/x/temp", 1);
  ::setenv("TMP", "/x/tmp", 1);
  // Both variables are set here, so the result shows that TEMP is taken before TMP.
  OSGetTempDirectory(buf, sizeof buf);
  EXPECT_STREQ(buf, "/x/temp/");
  ::unsetenv("TEMP");
  OSGetTempDirectory(buf, sizeof buf);
  EXPECT_STREQ(buf, "/x/tmp/");
  ::setenv("TMP", "c:\\temp\\", 1);
  // The value already ends in a separator: backslashes turn into slashes and no second slash is
  // added.
  OSGetTempDirectory(buf, sizeof buf);
  EXPECT_STREQ(buf, "c:/temp/");
  ::unsetenv("TMP");
  OSGetTempDirectory(buf, sizeof buf);
  EXPECT_STREQ(buf, "/tmp/");
}

TEST_F(OsFileTest, DirectoryPathCreatesEveryLevelAndAcceptsBackslashes) {
  std::string deep = DataDir() + "\\a\\b/c";
  EXPECT_FALSE(OSDirectoryExists(deep.c_str()));
  ASSERT_EQ(OSCreateDirectoryPath(deep.c_str()), NOERROR);
  EXPECT_TRUE(OSDirectoryExists((DataDir() + "/a/b/c").c_str()));
  EXPECT_EQ(OSCreateDirectoryPath(deep.c_str()), NOERROR);  // already there
  nntest::WriteTextFile(DataFile("plain"), "x");
  // A plain file stands where a directory level is needed, so the path cannot be made.
  EXPECT_NE(OSCreateDirectoryPath((DataFile("plain") + "/sub").c_str()), NOERROR);
}

TEST_F(OsFileTest, WriteAppendReadSizeDelete) {
  std::string f = DataFile("f.bin");
  // The zero byte in the middle shows that the given length counts, not a terminator.
  const char data[] = {'a', '\0', 'b', 'c'};
  ASSERT_EQ(OSWriteFile(f.c_str(), data, 4), NOERROR);
  ASSERT_EQ(OSAppendFile(f.c_str(), "zz", 2), NOERROR);
  DWORD size = 0;
  ASSERT_EQ(OSFileSize(f.c_str(), &size), NOERROR);
  EXPECT_EQ(size, 6u);
  char buf[16] = {};
  DWORD got = 0;
  // Reading from offset 1 of six bytes leaves five; asking for 16 is still a success, and got
  // tells how many arrived.
  ASSERT_EQ(OSReadFile(f.c_str(), 1, buf, sizeof buf, &got), NOERROR);
  EXPECT_EQ(got, 5u);
  EXPECT_EQ(std::string(buf, got), std::string("\0bczz", 5));
  ASSERT_EQ(OSDeleteFile(f.c_str()), NOERROR);
  EXPECT_EQ(OSFileSize(f.c_str(), &size), nnstatus::kFileNotFound);
  EXPECT_EQ(OSDeleteFile(f.c_str()), nnstatus::kFileNotFound);
  EXPECT_EQ(OSReadFile(f.c_str(), 0, buf, 1, &got), nnstatus::kFileNotFound);
  EXPECT_EQ(OSWriteFile((DataDir() + "/no/such/dir/x").c_str(), "a", 1), nnstatus::kFileNotFound);
}

TEST_F(OsFileTest, ModuleFileNameOfTheProgramAndOfTheLibrary) {
  char buf[1024];
  ASSERT_EQ(OSGetModuleFileName(nullptr, buf, sizeof buf), NOERROR);
  EXPECT_NE(std::string(buf).find("test_platform"), std::string::npos);
  // An address inside the library picks the library's file, where null picks the program's.
  ASSERT_EQ(OSGetModuleFileName(reinterpret_cast<const void*>(&OSLoadString), buf, sizeof buf), NOERROR);
  EXPECT_NE(std::string(buf).find("libnnotes.so"), std::string::npos);
  char small[4];
  ASSERT_EQ(OSGetModuleFileName(nullptr, small, sizeof small), NOERROR);
  // Four bytes hold three characters and the terminator; the cut path still returns NOERROR.
  EXPECT_EQ(std::string(small).size(), 3u);
}

} // namespace
