// Files made inside a configured folder: stored attachment names reduced to
// plain file names, files created only in the folder (a planted link, a
// folder of the same name or a climbing name change nothing outside), the
// extraction of an attachment into a file, files opened to be written over
// in place only when they are the engine's own, and small buffers written
// out.
#include "engine/session/note_store_fixture.h"

#include "session/output_file.h"

#include "session/lmbcs_output.h"
#include "zipstorage.h"

#include "nnotes/attach.h"
#include "nnotes/nls.h"
#include "nnotes/status.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace nntest {
namespace {

struct NameCase {
  const char* stored;  // UTF-8; stored in LMBCS
  const char* expected;
};

TEST(SafeOutputFileNameTest, KeepsOnlyAPlainLastComponent) {
  const NameCase cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../x.pdf", "x.pdf"},
      {"a/b\\c.pdf", "c.pdf"},
      {"C:\\x.pdf", "x.pdf"},
      {"C:x.pdf", "x.pdf"},
      {"..", "attachment"},
      {"", "attachment"},
      {"dir/", "attachment"},
      {".profile", "profile"},
      {"...x", "x"},
      {"a\x01" "b\tc\x7F.txt", "abc.txt"},
      {"M\xC3\xBCller & S\xC3\xB6hne.pdf", "M\xC3\xBCller & S\xC3\xB6hne.pdf"},
      {"x:y.txt", "y.txt"},  // any letter before ':' reads as a drive prefix
      {"a:b:c", "c"},
      {".C:x", "x"},
  };
  for (const NameCase& c : cases) {
    std::string lmbcs = nn::Utf8ToLmbcs(c.stored);
    std::string name = SafeOutputFileName(lmbcs.c_str(), static_cast<WORD>(lmbcs.size()));
    EXPECT_EQ(name, c.expected) << c.stored;
    EXPECT_EQ(IsSafeOutputFileName(name), 1) << c.stored;
  }
  EXPECT_EQ(SafeOutputFileName(nullptr, 0), "attachment");
  // Length 0 reads up to the terminator.
  EXPECT_EQ(SafeOutputFileName("../y.txt", 0), "y.txt");
}

TEST(SafeOutputFileNameTest, LongNamesAreCutOnACharacterKeepingTheExtension) {
  // 250 letters, three two-byte characters, ".pdf": 260 bytes. The stem may
  // keep 251 bytes, which would end inside the first two-byte character.
  std::string stored = nn::Utf8ToLmbcs(std::string(250, 'a') + "\xC3\xBC\xC3\xBC\xC3\xBC.pdf");
  std::string name = SafeOutputFileName(stored.c_str(), static_cast<WORD>(stored.size()));
  EXPECT_EQ(name, std::string(250, 'a') + ".pdf");
  // A long extension is not kept apart.
  stored = std::string(300, 'b') + "." + std::string(40, 'e');
  name = SafeOutputFileName(stored.c_str(), static_cast<WORD>(stored.size()));
  EXPECT_EQ(name, std::string(255, 'b'));
}

TEST(SafeOutputFileNameTest, PrintableAsciiReadsAsTheTranslationReadsIt) {
  // LMBCS and UTF-8 write printable ASCII alike.
  std::string printable;
  for (int c = 0x20; c <= 0x7E; ++c) printable += static_cast<char>(c);
  char translated[1024];
  WORD n = TranslateLmbcsForOutput(nullptr, printable.c_str(), static_cast<WORD>(printable.size()),
                                   translated, sizeof translated, NLS_CS_UTF8, 1);
  EXPECT_EQ(std::string(translated, n), printable);
  // The translation keeps 1023 bytes of a longer name, so its extension may
  // be gone before the name is cut to 255 bytes.
  const NameCase cases[] = {
      {"x:y \"q\" <a|b>?*.gif", "y \"q\" <a|b>?*.gif"},
      {"~tilde.gif", "~tilde.gif"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(SafeOutputFileName(c.stored, 0), c.expected) << c.stored;
  const std::string kept = std::string(1000, 'k') + ".gif";
  EXPECT_EQ(SafeOutputFileName(kept.c_str(), static_cast<WORD>(kept.size())), std::string(251, 'k') + ".gif");
  const std::string lost = std::string(1030, 'l') + ".gif";
  EXPECT_EQ(SafeOutputFileName(lost.c_str(), static_cast<WORD>(lost.size())), std::string(255, 'l'));
}

TEST(SafeOutputFileNameTest, ExtensionsKeepLettersAndDigits) {
  const NameCase cases[] = {
      {"photo.JPG", "JPG"}, {"x.p-d_f", "pdf"}, {"archive.tar.gz", "gz"},
      {"noext", ""},        {"x.", ""},          {"x./../y", "y"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(SafeFileExtension(c.stored), c.expected) << c.stored;
}

// Package names: one folder's names, taken without case, in the order
// given; each is a plain name of the safe characters that a zip entry may
// carry.
TEST(SafePackageNameTest, NamesEntriesInAFolderSafelyAndOnce) {
  struct Case {
    const char* stored;
    const char* fallback;
    const char* expected;
  };
  const Case cases[] = {
      {"..\\..\\evil.txt", "attachment", "evil.txt"},
      {"/etc/passwd", "attachment", "passwd"},
      {"a\"b*:c?.txt", "attachment", "a_b__c_.txt"},
      {"x.", "attachment", "x"},
      {"a b.txt", "attachment", "a_b.txt"},
      {"a_b.txt", "attachment", "a_b_2.txt"},
      {"A_B.TXT", "attachment", "A_B_3.TXT"},  // taken without case
      {"../../up.gif", "image", "up.gif"},
      {"..", "image", "image"},
      {"", "attachment", "attachment"},
      {"...", "attachment", "attachment_2"},
      {"C:\\x\x01y.", "attachment", "x_y"},
      {".hidden..", "attachment", "hidden"},
      {"M\xC3\xBCller.pdf", "attachment", "M__ller.pdf"},
      {"k-_.9", "attachment", "k-_.9"},
  };
  std::vector<std::string> taken;
  auto isTaken = [&](const std::string& name) {
    for (const std::string& t : taken) {
      if (strcasecmp(t.c_str(), name.c_str()) == 0) return true;
    }
    return false;
  };
  for (const Case& c : cases) {
    const std::string name = SafePackageName(c.stored, 0, c.fallback, isTaken);
    EXPECT_EQ(name, c.expected) << c.stored;
    EXPECT_EQ(IsSafePackageName(name), 1) << name;
    EXPECT_EQ(IsSafeZipEntryName(("folder/" + name).c_str()), 1) << name;
    taken.push_back(name);
  }
  // Without a taken test the name stands alone; a length counts bytes.
  EXPECT_EQ(SafePackageName("a b.txtIGNORED", 7, "attachment", nullptr), "a_b.txt");
  EXPECT_EQ(IsSafePackageName("a b"), 0);
  EXPECT_EQ(IsSafePackageName("x."), 0);
}

TEST(SafePackageNameTest, LongNamesKeepTheirExtensionWithinTheLimit) {
  const std::string stored = std::string(300, 'n') + ".jpeg";
  std::vector<std::string> taken;
  auto isTaken = [&](const std::string& name) {
    return std::find(taken.begin(), taken.end(), name) != taken.end();
  };
  for (const char* expectedTail : {"n.jpeg", "_2.jpeg", "_3.jpeg"}) {
    const std::string name = SafePackageName(stored.c_str(), 0, "image", isTaken);
    EXPECT_EQ(name.size(), kPackageNameMax) << name;
    EXPECT_EQ(name.substr(name.size() - std::strlen(expectedTail)), expectedTail) << name;
    taken.push_back(name);
  }
  // Dots where the stem is cut do not meet the extension's.
  const std::string dotted = std::string(120, 'd') + std::string(20, '.') + "x.gif";
  const std::string name = SafePackageName(dotted.c_str(), 0, "image", nullptr);
  EXPECT_EQ(name, std::string(120, 'd') + ".gif");
}

// With the next suffixes kept, a folder's names are the names given
// without them, whatever comes between (case variants, names a long stem
// must give way to, a name taken by another hand, a name given but never
// taken), and many stored names that come to one name ask the taken test
// a bounded number of times each, not once per suffix given before.
TEST(SafePackageNameTest, KeptSuffixesGiveTheSameNamesAskingLittle) {
  std::vector<std::string> stored;
  for (int i = 0; i < 300; ++i) stored.push_back(i % 3 == 0 ? "scan.pdf" : i % 3 == 1 ? "SCAN.pdf" : "x/scan.pdf");
  for (int i = 0; i < 120; ++i) stored.push_back(std::string(130, 'n') + ".jpeg");
  stored.insert(stored.begin() + 50, "scan_77.pdf");
  std::vector<std::string> names[2];
  std::size_t asked[2] = {};
  for (int kept = 0; kept < 2; ++kept) {
    std::set<std::string> taken;
    auto isTaken = [&](const std::string& name) {
      ++asked[kept];
      std::string folded = name;
      for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return taken.count(folded) != 0;
    };
    std::unordered_map<std::string, unsigned> next;
    for (std::size_t i = 0; i < stored.size(); ++i) {
      const std::string name = SafePackageName(stored[i].c_str(), 0, "attachment", isTaken, kept ? &next : nullptr);
      names[kept].push_back(name);
      // The 10th name's entry is refused: it stays free.
      if (i == 10) continue;
      std::string folded = name;
      for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      taken.insert(folded);
    }
  }
  EXPECT_EQ(names[1], names[0]);
  EXPECT_EQ(strcasecmp(names[0][11].c_str(), names[0][10].c_str()), 0);  // the refused name is given again
  EXPECT_GT(asked[0], stored.size() * 50);
  EXPECT_LT(asked[1], stored.size() * 3);
}

class OutputFileTest : public NoteStoreTest {
 protected:
  // Modes are checked under the usual mask; the caller's mask is restored.
  void SetUp() override {
    NoteStoreTest::SetUp();
    savedMask_ = umask(022);
    folder_ = DataFile("out");
    ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
    sentinel_ = DataFile("sentinel.txt");
    WriteTextFile(sentinel_, "keep me");
  }
  void TearDown() override {
    umask(savedMask_);
    NoteStoreTest::TearDown();
  }
  const std::string& Folder() const { return folder_; }
  const std::string& Sentinel() const { return sentinel_; }

 private:
  mode_t savedMask_ = 022;
  std::string folder_;
  std::string sentinel_;
};

TEST_F(OutputFileTest, CreatesOnlyInsideTheFolderAndReplacesOnlyRegularFiles) {
  // A link planted under the name the next file would take.
  ASSERT_EQ(symlink(Sentinel().c_str(), (Folder() + "/x.pdf").c_str()), 0);
  ASSERT_EQ(mkdir((Folder() + "/d.pdf").c_str(), 0700), 0);
  WriteTextFile(Folder() + "/old.txt", "an older and longer text");

  struct Case {
    std::string name;
    STATUS status;
    const char* log;
  } cases[] = {
      {"x.pdf", nnstatus::kFileExists, "is not a regular file"},
      {"d.pdf", nnstatus::kFileExists, "is not a regular file"},
      {"../sentinel.txt", nnstatus::kBadArgument, "is not a plain file name"},
      {"..", nnstatus::kBadArgument, "is not a plain file name"},
      {"", nnstatus::kBadArgument, "is not a plain file name"},
      {"C:x", nnstatus::kBadArgument, "is not a plain file name"},
      {std::string(300, 'n'), nnstatus::kBadArgument, "is not a plain file name"},
      {"old.txt", NOERROR, nullptr},
      {"new.txt", NOERROR, nullptr},
  };
  for (const Case& c : cases) {
    std::string path;
    int fd = -1;
    STATUS status = CreateOutputFile(Folder().c_str(), c.name, &path, &fd);
    EXPECT_EQ(status, c.status) << c.name;
    if (c.log != nullptr) {
      EXPECT_EQ(fd, -1);
      EXPECT_NE(Log().find(c.log), std::string::npos) << c.name;
      continue;
    }
    ASSERT_GE(fd, 0);
    EXPECT_EQ(path, Folder() + "/" + c.name);
    ASSERT_EQ(write(fd, "new", 3), 3);
    close(fd);
    EXPECT_EQ(ReadTextFile(path), "new");
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
  }
  EXPECT_EQ(ReadTextFile(Sentinel()), "keep me");
  struct stat st;
  ASSERT_EQ(lstat((Folder() + "/x.pdf").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the planted link stays as it was";
}

TEST_F(OutputFileTest, RewriteOpensOnlyAnOwnPlainFileAsItStands) {
  const std::string own = Folder() + "/own.gif";
  WriteTextFile(own, "an older and longer text");
  ASSERT_EQ(chmod(own.c_str(), 0644), 0);
  // Modes a new file never gets under the mask: private, or others may write.
  const std::string hidden = Folder() + "/hidden.gif";
  WriteTextFile(hidden, "only the owner reads it");
  ASSERT_EQ(chmod(hidden.c_str(), 0600), 0);
  const std::string writable = Folder() + "/writable.gif";
  WriteTextFile(writable, "others may write it");
  ASSERT_EQ(chmod(writable.c_str(), 0666), 0);
  // A second name for a file elsewhere: writing over it would change both.
  const std::string other = DataFile("other.gif");
  WriteTextFile(other, "linked");
  ASSERT_EQ(chmod(other.c_str(), 0600), 0);
  ASSERT_EQ(link(other.c_str(), (Folder() + "/linked.gif").c_str()), 0);
  ASSERT_EQ(symlink(Sentinel().c_str(), (Folder() + "/x.gif").c_str()), 0);
  ASSERT_EQ(mkfifo((Folder() + "/pipe.gif").c_str(), 0600), 0);

  struct Case {
    const char* name;
    STATUS status;
    bool writtenOver;  // the same file, opened as it stands
    off_t oldSize;
    const char* log;
  } cases[] = {
      {"own.gif", NOERROR, true, 24, nullptr},
      {"hidden.gif", NOERROR, false, 0, nullptr},
      {"writable.gif", NOERROR, false, 0, nullptr},
      {"linked.gif", NOERROR, false, 0, nullptr},
      {"new.gif", NOERROR, false, 0, nullptr},
      {"x.gif", nnstatus::kFileExists, false, 0, "is not a regular file"},
      {"pipe.gif", nnstatus::kFileExists, false, 0, "is not a regular file"},
      {"../sentinel.txt", nnstatus::kBadArgument, false, 0, "is not a plain file name"},
  };
  for (const Case& c : cases) {
    const std::string path = Folder() + "/" + c.name;
    // The old file held open: it keeps all its names only when written over.
    const int held = c.log == nullptr ? open(path.c_str(), O_RDONLY) : -1;
    struct stat old;
    const nlink_t names = held >= 0 && fstat(held, &old) == 0 ? old.st_nlink : 0;
    std::string made;
    int fd = 7;
    off_t oldSize = 99;
    STATUS status = OpenOutputFileForRewrite(Folder().c_str(), c.name, &made, &fd, &oldSize);
    EXPECT_EQ(status, c.status) << c.name;
    if (c.log != nullptr) {
      EXPECT_EQ(fd, -1) << c.name;
      EXPECT_NE(Log().find(c.log), std::string::npos) << c.name;
      continue;
    }
    ASSERT_GE(fd, 0) << c.name;
    EXPECT_EQ(made, path);
    EXPECT_EQ(oldSize, c.oldSize) << c.name;
    ASSERT_EQ(write(fd, "new", 3), 3);
    // Locked for the writer until it closes the file.
    const int other = open(path.c_str(), O_RDONLY);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0) << c.name;
    close(fd);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0) << c.name;
    close(other);
    EXPECT_EQ(held >= 0 && fstat(held, &old) == 0 && old.st_nlink == names, c.writtenOver) << c.name;
    if (held >= 0) close(held);
    struct stat after;
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0644u) << c.name;
    EXPECT_EQ(after.st_nlink, 1u) << c.name;
    EXPECT_EQ(ReadTextFile(path).substr(0, 3), "new") << c.name;
  }
  EXPECT_EQ(ReadTextFile(other), "linked");
  EXPECT_EQ(ReadTextFile(Sentinel()), "keep me");
}

// A file whose lock another writer holds is not waited for: the rewrite
// makes a file of its own in its place at once, and the holder keeps the
// file it has, bytes and all.
TEST_F(OutputFileTest, RewriteDoesNotWaitForALockAnotherWriterHolds) {
  const std::string path = Folder() + "/busy.gif";
  WriteTextFile(path, "the holder's older text");
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  const int holder = open(path.c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  struct stat held;
  ASSERT_EQ(fstat(holder, &held), 0);

  std::string made;
  int fd = -1;
  off_t oldSize = 99;
  ASSERT_EQ(OpenOutputFileForRewrite(Folder().c_str(), "busy.gif", &made, &fd, &oldSize), NOERROR);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(oldSize, 0);
  struct stat mine;
  ASSERT_EQ(fstat(fd, &mine), 0);
  EXPECT_NE(mine.st_ino, held.st_ino);
  ASSERT_EQ(write(fd, "new", 3), 3);
  close(fd);
  EXPECT_EQ(ReadTextFile(path), "new");
  char bytes[64] = {};
  EXPECT_EQ(pread(holder, bytes, sizeof bytes - 1, 0), 23);
  EXPECT_STREQ(bytes, "the holder's older text");
  close(holder);
}

TEST_F(OutputFileTest, RefusesWithoutAFolderAndPastThePathLimit) {
  EXPECT_EQ(CreateOutputFile(nullptr, "a.txt", nullptr, nullptr), nnstatus::kMissingArgument);
  EXPECT_EQ(CreateOutputFile("", "a.txt", nullptr, nullptr), nnstatus::kMissingArgument);
  std::string deep = Folder() + "/" + std::string(kOutputPathMax, 'f');
  EXPECT_EQ(CreateOutputFile(deep.c_str(), "a.txt", nullptr, nullptr), nnstatus::kBufferTooSmall);
  EXPECT_NE(Log().find("is longer than 4095 bytes"), std::string::npos);
  // A folder given with backslashes and a trailing separator.
  std::string path;
  std::string windowsStyle = DataFile("out") + "\\";
  EXPECT_EQ(CreateOutputFile(windowsStyle.c_str(), "w.txt", &path, nullptr), NOERROR);
  EXPECT_EQ(path, Folder() + "/w.txt");
}

TEST_F(OutputFileTest, ExtractsAnAttachmentUnderItsCleanedName) {
  NOTEHANDLE note = NewNote(false);
  std::string bytes(40000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  std::string stored = "../../../sentinel.txt";
  ASSERT_EQ(NSFNoteAttachMemory(note, stored.c_str(), bytes.data(), static_cast<DWORD>(bytes.size())),
            NOERROR);
  BLOCKID item;
  ASSERT_EQ(nn::FindAttachment(note, stored.c_str(), &item, nullptr), NOERROR);
  nn::SetExtractChunkSize(7);
  std::string name = SafeOutputFileName(stored.c_str(), 0);
  std::string path;
  ASSERT_EQ(ExtractAttachmentToFolder(note, item, nullptr, Folder().c_str(), name, &path), NOERROR);
  nn::SetExtractChunkSize(0);
  EXPECT_EQ(path, Folder() + "/sentinel.txt");
  EXPECT_EQ(ReadTextFile(path), bytes);
  EXPECT_EQ(ReadTextFile(Sentinel()), "keep me");

  // An extraction that fails leaves no partial file behind.
  BLOCKID gone{};
  gone.block = 0xFFFF;
  EXPECT_NE(ExtractAttachmentToFolder(note, gone, nullptr, Folder().c_str(), "partial.bin", nullptr),
            NOERROR);
  EXPECT_NE(access((Folder() + "/partial.bin").c_str(), F_OK), 0);
  EXPECT_NE(Log().find("Unable to save the attachment"), std::string::npos);
}

TEST_F(OutputFileTest, WriteBufferToFileCreatesOrTruncates) {
  std::string path = Folder() + "/icon.gif";
  WriteTextFile(path, std::string(500, 'z'));
  const BYTE bytes[] = {'G', 'I', 'F', 0, 1, 2};
  ASSERT_EQ(WriteBufferToFile(path.c_str(), bytes, sizeof bytes), NOERROR);
  EXPECT_EQ(ReadTextFile(path), std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));

  std::string fresh = Folder() + "/fresh.gif";
  ASSERT_EQ(WriteBufferToFile(fresh.c_str(), bytes, 0), NOERROR);
  EXPECT_EQ(ReadTextFile(fresh), "");
  struct stat st;
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  EXPECT_EQ(WriteBufferToFile((Folder() + "/no/such/dir.gif").c_str(), bytes, 6),
            nnstatus::kMissingArgument);
  EXPECT_NE(Log().find("Unable to create the file"), std::string::npos);
  EXPECT_EQ(WriteBufferToFile(nullptr, bytes, 6), nnstatus::kMissingArgument);
  EXPECT_EQ(WriteBufferToFile(path.c_str(), nullptr, 6), nnstatus::kMissingArgument);
}

// Every way a file is made takes its mode from the process's umask, as any
// file a user asks a tool to write; a file made under a mask is written over
// in place under the same mask, and replaced once the process has made a
// file under a changed mask.
TEST_F(OutputFileTest, FilesTakeTheModeTheUmaskLeaves) {
  NOTEHANDLE note = NewNote(false);
  ASSERT_EQ(NSFNoteAttachMemory(note, "a.txt", "abc", 3), NOERROR);
  BLOCKID item;
  ASSERT_EQ(nn::FindAttachment(note, "a.txt", &item, nullptr), NOERROR);
  const BYTE bytes[] = {'G', 'I', 'F'};
  const struct {
    mode_t mask;
    mode_t mode;
  } cases[] = {{022, 0644}, {027, 0640}, {077, 0600}, {002, 0664}};
  for (const auto& c : cases) {
    umask(c.mask);
    const std::string tag = std::to_string(c.mode);
    int fd = -1;
    ASSERT_EQ(CreateOutputFile(Folder().c_str(), "c" + tag, nullptr, &fd), NOERROR);
    close(fd);
    off_t oldSize = 0;
    ASSERT_EQ(OpenOutputFileForRewrite(Folder().c_str(), "r" + tag, nullptr, &fd, &oldSize),
              NOERROR);
    ASSERT_EQ(write(fd, "old", 3), 3);
    close(fd);
    ASSERT_EQ(WriteBufferToFile((Folder() + "/w" + tag).c_str(), bytes, sizeof bytes), NOERROR);
    ASSERT_EQ(ExtractAttachmentToFolder(note, item, nullptr, Folder().c_str(), "x" + tag, nullptr),
              NOERROR);
    for (const char* prefix : {"c", "r", "w", "x"}) {
      struct stat st;
      ASSERT_EQ(lstat((Folder() + "/" + prefix + tag).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.mode) << prefix << " under " << c.mask;
    }
    // The file just made is the rewrite's own: opened as it stands.
    ASSERT_EQ(OpenOutputFileForRewrite(Folder().c_str(), "r" + tag, nullptr, &fd, &oldSize),
              NOERROR);
    close(fd);
    EXPECT_EQ(oldSize, 3) << c.mask;
  }
  // Made under 002, now under 022: once a file is made under the new mask,
  // the old file is replaced, so it gets the mode of today.
  umask(022);
  int fd = -1;
  ASSERT_EQ(CreateOutputFile(Folder().c_str(), "now", nullptr, &fd), NOERROR);
  close(fd);
  off_t oldSize = 99;
  ASSERT_EQ(OpenOutputFileForRewrite(Folder().c_str(), "r436", nullptr, &fd, &oldSize), NOERROR);
  close(fd);
  EXPECT_EQ(oldSize, 0);
  struct stat st;
  ASSERT_EQ(lstat((Folder() + "/r436").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

}  // namespace
}  // namespace nntest
