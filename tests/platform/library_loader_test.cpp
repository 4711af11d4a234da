// The library loader of import and export filters: the name search it
// shares with EXTMGR_ADDINS, the entry point, the library's own status
// texts, unload and its failures.
#include "support/datadir.h"

#include "nnotes/nnotes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace nntest {
namespace {

class LibraryLoaderTest : public DataDirTest {};

// The test filters' own status codes (tests/filters).
constexpr STATUS kNotGif = 0x3F01;

TEST_F(LibraryLoaderTest, LoadsByBareNameAndPathAndGivesTheEntryPoint) {
  const char* buildDir = std::getenv("NN_BUILD_DIR");
  ASSERT_NE(buildDir, nullptr);
  for (std::string name : {std::string("nntest_IGIF"), std::string("libnntest_IGIF.so"),
                           std::string(buildDir) + "/tests/libnntest_IGIF.so"}) {
    HMODULE module = NULLHANDLE;
    LIBRARYENTRY entry = nullptr;
    ASSERT_EQ(OSLoadLibrary(name.c_str(), 0, &module, &entry), NOERROR) << name << "\n" << Log();
    EXPECT_NE(module, NULLHANDLE);
    ASSERT_NE(entry, nullptr);
    // The entry point is the library's: it refuses a file that is no GIF.
    EDITIMPORTDATA block{};
    EXPECT_EQ(entry(&block, EDIT_CONVERT, module, "", DataFile("absent.gif").c_str()), kNotGif);
    EXPECT_EQ(nn::LoadedLibraryCount(), 1u);
    EXPECT_EQ(OSFreeLibrary(module), NOERROR);
    EXPECT_EQ(nn::LoadedLibraryCount(), 0u);
    EXPECT_EQ(OSFreeLibrary(module), nnstatus::kInvalidHandle) << "a freed handle is not freed twice";
  }
}

TEST_F(LibraryLoaderTest, StatusTextsComeFromTheLibraryWhenItHasThem) {
  HMODULE module = NULLHANDLE;
  LIBRARYENTRY entry = nullptr;
  ASSERT_EQ(OSLoadLibrary("nntest_IGIF", 0, &module, &entry), NOERROR);
  char text[64];
  OSLoadString(module, kNotGif, text, sizeof text);
  EXPECT_STREQ(text, "Test GIF filter: not a GIF image");
  OSLoadString(module, nnstatus::kNoMemory, text, sizeof text);
  EXPECT_STREQ(text, "Insufficient memory") << "a status the library does not know";
  char small[10];
  EXPECT_EQ(OSLoadString(module, kNotGif, small, sizeof small), 9);
  EXPECT_STREQ(small, "Test GIF ");
  OSLoadString(NULLHANDLE, kNotGif, text, sizeof text);
  EXPECT_STREQ(text, "Unknown error (16129)");
  // A library without the text routine gives the platform's texts.
  HMODULE other = NULLHANDLE;
  ASSERT_EQ(OSLoadLibrary("nntest_ETEXT", 0, &other, &entry), NOERROR);
  OSLoadString(other, kNotGif, text, sizeof text);
  EXPECT_STREQ(text, "Unknown error (16129)");
  OSFreeLibrary(other);
  OSFreeLibrary(module);
  OSLoadString(module, kNotGif, text, sizeof text);
  EXPECT_STREQ(text, "Unknown error (16129)") << "a freed library is not asked";
}

TEST_F(LibraryLoaderTest, FailuresGiveTheLoaderStatusAndALogLine) {
  HMODULE module = 77;
  LIBRARYENTRY entry = nullptr;
  EXPECT_EQ(OSLoadLibrary("nntest_NOSUCH", 0, &module, &entry), nnstatus::kLibraryNotLoaded);
  EXPECT_EQ(module, NULLHANDLE);
  EXPECT_NE(Log().find("library 'nntest_NOSUCH' not found"), std::string::npos) << Log();
  // A file that is not a library.
  WriteTextFile(DataFile("libnntest_TEXT.so"), "not a shared object");
  EXPECT_EQ(OSLoadLibrary("nntest_TEXT", 0, &module, &entry), nnstatus::kLibraryNotLoaded);
  EXPECT_NE(Log().find("cannot load"), std::string::npos);
  // A library without the entry point (an Extension Manager library).
  EXPECT_EQ(OSLoadLibrary("emhook_a", 0, &module, &entry), nnstatus::kLibraryNoEntry);
  EXPECT_EQ(entry, nullptr);
  EXPECT_NE(Log().find("has no LibraryEntryPoint"), std::string::npos);
  EXPECT_EQ(nn::LoadedLibraryCount(), 0u);
  EXPECT_EQ(OSLoadLibrary(nullptr, 0, &module, &entry), nnstatus::kBadArgument);
  EXPECT_EQ(OSLoadLibrary("nntest_IGIF", 0, nullptr, &entry), nnstatus::kBadArgument);
  EXPECT_EQ(OSFreeLibrary(NULLHANDLE), nnstatus::kInvalidHandle);
}

}  // namespace
}  // namespace nntest
