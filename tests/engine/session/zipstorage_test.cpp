// The zip container: archives written in memory and on disk and read back
// by Python's zipfile and unzip -t, archives read into memory, the memory
// stream's growth rules, and refused names and damaged archives.
#include "zipstorage.h"

#include "session/memory_pool.h"
#include "session_fixture.h"
#include "support/run_program.h"
#include "support/zip_probe.h"

#include <gtest/gtest.h>

#include <minizip/ioapi.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using nntest::ProbeZip;
using nntest::ZipProbeResult;

class ZipStorageTest : public nntest::SessionTest {
 protected:
  // Bytes that deflate poorly, larger than a pool block when n is.
  static std::string Noise(std::size_t n) {
    std::string s(n, '\0');
    unsigned x = 12345;
    for (char& c : s) {
      x = x * 1103515245u + 12345u;
      c = static_cast<char>(x >> 16);
    }
    return s;
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  static int Add(zipstorage& z, const char* name, const std::string& data, int open = 1, int close = 1,
                 int store = 0) {
    return z.AddEntry(name, data.data(), static_cast<DWORD>(data.size()), open, close, store);
  }

  // The package every read test starts from: a stored "mimetype", a
  // folder, a page built from three calls, a large entry and an empty one.
  void WritePackage(zipstorage& z) {
    ASSERT_EQ(Add(z, "mimetype", "application/epub+zip", 1, 1, 1), 0);
    ASSERT_EQ(Add(z, "OEBPS/", "", 1, 1), 0);
    ASSERT_EQ(Add(z, "OEBPS/page.xhtml", "<html>", 1, 0), 0);
    ASSERT_EQ(Add(z, "OEBPS/page.xhtml", "<body>text</body>", 0, 0), 0);
    ASSERT_EQ(Add(z, "OEBPS/page.xhtml", "</html>", 0, 1), 0);
    ASSERT_EQ(Add(z, "OEBPS/big.bin", big_), 0);
    ASSERT_EQ(Add(z, "empty.txt", ""), 0);
  }

  void ExpectPackage(const ZipProbeResult& r) {
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.entries.size(), 5u);
    EXPECT_EQ(r.entries[0].name, "mimetype");
    EXPECT_EQ(r.entries[0].method, 0);  // stored
    EXPECT_EQ(r.entries[0].bytes, "application/epub+zip");
    EXPECT_EQ(r.entries[1].name, "OEBPS/");
    EXPECT_EQ(r.entries[1].external, 16u);
    EXPECT_EQ(r.entries[2].method, 8);  // deflated
    EXPECT_EQ(r.entries[2].bytes, "<html><body>text</body></html>");
    EXPECT_EQ(r.entries[3].bytes, big_);
    EXPECT_EQ(r.entries[4].bytes, "");
    EXPECT_EQ(r.entries[4].external, 0u);
  }

  const std::string big_ = Noise(200000);
};

TEST_F(ZipStorageTest, MemoryAndDiskArchivesReadBackByOtherTools) {
  // In memory, then written out.
  {
    zipstorage z(Session());
    ASSERT_EQ(z.Create(0, nullptr), 0);
    ASSERT_NE(z.Data(), nullptr);
    WritePackage(z);
    ASSERT_EQ(z.Close(), 0);
    EXPECT_GT(z.Capacity(), kPoolLargestBlock);  // grew past a pool block
    EXPECT_EQ(z.OnDisk(), 0u);
    ASSERT_EQ(z.WriteToFile(DataFile("memory.zip").c_str()), 0);
    EXPECT_EQ(ReadFile(DataFile("memory.zip")), std::string(z.Data(), z.Length()));
  }
  ExpectPackage(ProbeZip(DataFile("memory.zip"), DataDir()));
  EXPECT_TRUE(nntest::UnzipTestPasses(DataFile("memory.zip"), DataDir()));

  // On disk: WriteToFile leaves the file as the library wrote it.
  {
    zipstorage z(Session());
    ASSERT_EQ(z.Create(0, DataFile("disk.zip").c_str()), 0);
    EXPECT_EQ(z.Data(), nullptr);
    WritePackage(z);
    ASSERT_EQ(z.Close(), 0);
    EXPECT_EQ(z.OnDisk(), 1u);
    std::string before = ReadFile(DataFile("disk.zip"));
    EXPECT_EQ(z.WriteToFile(DataFile("disk.zip").c_str()), 0);
    EXPECT_EQ(ReadFile(DataFile("disk.zip")), before);
  }
  ExpectPackage(ProbeZip(DataFile("disk.zip"), DataDir()));
  EXPECT_TRUE(nntest::UnzipTestPasses(DataFile("disk.zip"), DataDir()));
}

TEST_F(ZipStorageTest, ArchivesAreReadIntoMemoryAndExtracted) {
  {
    zipstorage z(Session());
    ASSERT_EQ(z.Create(0, nullptr), 0);
    WritePackage(z);
    ASSERT_EQ(z.Close(), 0);
    ASSERT_EQ(z.WriteToFile(DataFile("p.zip").c_str()), 0);
  }
  zipstorage z(Session());
  ASSERT_EQ(z.LoadArchiveFile(DataFile("p.zip").c_str()), 0);
  EXPECT_STREQ(z.Path(), DataFile("p.zip").c_str());
  EXPECT_EQ(z.Length(), ReadFile(DataFile("p.zip")).size());
  EXPECT_EQ(z.Capacity(), z.Length());
  ASSERT_EQ(z.OpenArchiveForReading(), 0);
  ZipStorageEntry* list = z.ListEntries();
  std::vector<std::string> names;
  for (ZipStorageEntry* e = list; e != nullptr; e = e->Next) {
    names.push_back(e->Name);
    EXPECT_EQ(e->Flags, kZipEntryListed);
    EXPECT_EQ(e->Index, 0);
    if (e->Next != nullptr) {
      EXPECT_EQ(e->Next->Prev, e);
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"mimetype", "OEBPS/", "OEBPS/page.xhtml", "OEBPS/big.bin",
                                             "empty.txt"}));
  const struct {
    std::string name;  // looked up without case
    std::string bytes;
  } cases[] = {
      {"MIMETYPE", "application/epub+zip"},
      {"oebps/page.xhtml", "<html><body>text</body></html>"},
      {"OEBPS/big.bin", big_},
      {"empty.txt", ""},
  };
  for (const auto& c : cases) {
    ZipStorageEntry* node = NewZipStorageEntry(Session(), c.name.c_str());
    ASSERT_EQ(z.ExtractEntry(node, 0), 0) << c.name;
    EXPECT_EQ(node->Size, c.bytes.size());
    EXPECT_EQ(node->Flags & kZipEntryRead, kZipEntryRead);
    if (c.bytes.empty()) {
      EXPECT_EQ(node->Data, nullptr);
    } else {
      EXPECT_EQ(std::string(node->Data, node->Size), c.bytes) << c.name;
      EXPECT_EQ(node->Cursor, node->Data);
      // Held data is kept unless replacing is asked for.
      EXPECT_EQ(z.ExtractEntry(node, 0), 1);
      EXPECT_EQ(z.ExtractEntry(node, 1), 0);
      EXPECT_EQ(node->Capacity, c.bytes.size());
      EXPECT_EQ(std::string(node->Data, node->Size), c.bytes);
    }
    FreeZipStorageEntry(node);
  }
  ZipStorageEntry* missing = NewZipStorageEntry(Session(), "absent.txt");
  EXPECT_EQ(z.ExtractEntry(missing, 0), 2);
  EXPECT_EQ(z.ExtractEntry(nullptr, 0), 2);
  FreeZipStorageEntry(missing);
  FreeZipStorageEntryList(list);
  EXPECT_EQ(z.CloseCurrentEntry(), -102);  // every entry was closed after its read
}

TEST_F(ZipStorageTest, NamesWrittenAreListedOncePerNameWhateverTheCase) {
  zipstorage z(Session());
  ASSERT_EQ(z.Create(0, nullptr), 0);
  ASSERT_EQ(Add(z, "a.txt", "one"), 0);
  ASSERT_EQ(Add(z, "b.txt", "two"), 0);
  ASSERT_EQ(Add(z, "A.TXT", "three"), 0);
  ZipStorageEntry* e = z.Entries();
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->Name, "a.txt");
  EXPECT_EQ(e->Index, 1);
  EXPECT_EQ(e->Flags, kZipEntryWritten);
  ASSERT_NE(e->Next, nullptr);
  EXPECT_STREQ(e->Next->Name, "b.txt");
  EXPECT_EQ(e->Next->Index, 2);
  EXPECT_EQ(e->Next->Next, nullptr);
  EXPECT_EQ(z.FindWritten("B.txt"), e->Next);
  EXPECT_EQ(z.FindWritten("c.txt"), nullptr);
  // A new archive on the same object starts a new list.
  ASSERT_EQ(z.Create(0, nullptr), 0);
  EXPECT_EQ(z.Entries(), nullptr);
  EXPECT_EQ(z.FindWritten("a.txt"), nullptr);
  ASSERT_EQ(Add(z, "c.txt", "four"), 0);
  EXPECT_EQ(z.Entries()->Index, 1);
}

// A package lists thousands of names: each node holds its name in one slice
// of the pool, whatever the name's length (past the slice sizes a block of
// its own, past the pool's largest block the heap), and gives it back whole.
TEST_F(ZipStorageTest, AnEntryNodeHoldsItsNameInOneSlice) {
  const DWORD live = Globals()->Slices.Live;
  for (const std::size_t length : {std::size_t{5}, std::size_t{41}, std::size_t{3000}, std::size_t{70000}}) {
    const std::string name = std::string(length - 4, 'n') + ".txt";
    ZipStorageEntry* node = NewZipStorageEntry(Session(), name.c_str());
    ASSERT_NE(node, nullptr) << length;
    EXPECT_EQ(node->Name, reinterpret_cast<char*>(node + 1)) << length;
    EXPECT_EQ(node->Name, name) << length;
    EXPECT_EQ(node->Next, nullptr);
    EXPECT_EQ(node->Data, nullptr);
    if (length < 2048) {
      EXPECT_EQ(Globals()->Slices.Live, live + 1) << length;
    }
    FreeZipStorageEntry(node);
    EXPECT_EQ(Globals()->Slices.Live, live) << length;
  }
  // A written list and its name index hold the same nodes until a new
  // archive frees them.
  zipstorage z(Session());
  ASSERT_EQ(z.Create(0, nullptr), 0);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(Add(z, ("p/" + std::to_string(i) + ".HTML").c_str(), "x"), 0);
  EXPECT_EQ(Globals()->Slices.Live, live + 300);
  EXPECT_EQ(z.FindWritten("P/299.html"), z.FindWritten("p/299.HTML"));
  EXPECT_EQ(z.FindWritten("p/299.html")->Index, 300);
  EXPECT_EQ(z.FindWritten("p/2990.html"), nullptr);
  ASSERT_EQ(z.Create(0, nullptr), 0);
  EXPECT_EQ(Globals()->Slices.Live, live);
  EXPECT_EQ(Log().find("Attempted"), std::string::npos) << Log();
}

// The memory stream's own rules, driven through the table's callbacks on a
// fresh 16384-byte archive buffer.
TEST_F(ZipStorageTest, MemoryStreamGrowsAsTheRulesSay) {
  const struct {
    const char* what;
    unsigned long at;     // seek target from the start
    unsigned long write;  // bytes then written; 0: none
    DWORD capacity;       // afterwards
    DWORD length;
  } cases[] = {
      {"seek just past the end: 1024 more", 16385, 0, 17408, 16385},
      {"seek far past the end: the excess", 20000, 0, 20000, 20000},
      {"small write past the end: half again", 16000, 1000, 24576, 17000},
      {"large write past the end: the whole need", 16000, 10000, 42384, 26000},
  };
  for (const auto& c : cases) {
    zipstorage z(Session());
    ASSERT_EQ(z.Create(0, nullptr), 0);
    ASSERT_EQ(ZipIoSeek(&z, nullptr, c.at, ZLIB_FILEFUNC_SEEK_SET), 0) << c.what;
    if (c.write != 0) {
      std::string bytes(c.write, 'x');
      EXPECT_EQ(ZipIoWrite(&z, nullptr, bytes.data(), c.write), c.write) << c.what;
    }
    EXPECT_EQ(z.Capacity(), c.capacity) << c.what;
    EXPECT_EQ(z.Length(), c.length) << c.what;
    EXPECT_EQ(ZipIoTell(&z, nullptr), static_cast<long>(c.at + c.write)) << c.what;
    // Everything past what was written reads as zero.
    for (DWORD i = c.write != 0 ? c.at + c.write : 0; i < z.Capacity(); ++i) {
      if (z.Data()[i] != 0) {
        ADD_FAILURE() << c.what << ": byte " << i << " is not zero";
        break;
      }
    }
  }
  // A read that wants more than is left moves nothing.
  zipstorage z(Session());
  ASSERT_EQ(z.Create(0, nullptr), 0);
  ASSERT_EQ(ZipIoWrite(&z, nullptr, "0123456789", 10), 10u);
  ASSERT_EQ(ZipIoSeek(&z, nullptr, 1, ZLIB_FILEFUNC_SEEK_SET), 0);
  char out[10];
  EXPECT_EQ(ZipIoRead(&z, nullptr, out, 10), 0u);
  EXPECT_EQ(ZipIoTell(&z, nullptr), 1);
  EXPECT_EQ(ZipIoRead(&z, nullptr, out, 9), 9u);
  EXPECT_EQ(std::string(out, 9), "123456789");
  EXPECT_EQ(ZipIoSeek(&z, nullptr, 0, 7), -1);  // no such origin
  EXPECT_EQ(ZipIoSeek(&z, nullptr, 0, ZLIB_FILEFUNC_SEEK_END), 0);
  EXPECT_EQ(ZipIoTell(&z, nullptr), 10);
}

TEST_F(ZipStorageTest, NamesThatLeaveThePackageAreRefused) {
  zipstorage z(Session());
  ASSERT_EQ(z.Create(0, nullptr), 0);
  for (const char* name : {"../up.txt", "a/../../up.txt", "a\\..\\..\\up.txt", "/etc/x", "\\x", "C:/x",
                           "c:x", "..", ""}) {
    EXPECT_EQ(Add(z, name, "x"), -102) << name;
    EXPECT_EQ(IsSafeZipEntryName(name), 0) << name;
  }
  EXPECT_NE(Log().find("leads outside the package"), std::string::npos);
  for (const char* name : {"a..b/c", "..a", "dir/..x/y", "OEBPS/", "x"}) {
    EXPECT_EQ(IsSafeZipEntryName(name), 1) << name;
  }
  EXPECT_EQ(z.AddEntry(nullptr, "x", 1, 1, 1, 0), -104);
  EXPECT_EQ(z.AddEntry("x", nullptr, 1, 1, 1, 0), -104);
  EXPECT_EQ(z.Entries(), nullptr);

  // An archive made elsewhere with such names: they are not listed.
  ASSERT_TRUE(nntest::WriteZipWithPython(
      DataFile("slip.zip"), {{"../evil.txt", "e"}, {"/abs.txt", "a"}, {"ok/fine.txt", "f"}}, DataDir()));
  zipstorage r(Session());
  ASSERT_EQ(r.LoadArchiveFile(DataFile("slip.zip").c_str()), 0);
  ASSERT_EQ(r.OpenArchiveForReading(), 0);
  ZipStorageEntry* list = r.ListEntries();
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->Name, "ok/fine.txt");
  EXPECT_EQ(list->Next, nullptr);
  EXPECT_NE(Log().find("entry '../evil.txt' left out"), std::string::npos);
  FreeZipStorageEntryList(list);
}

TEST_F(ZipStorageTest, BadFilesAndDamagedArchivesGiveStatuses) {
  zipstorage z(Session());
  EXPECT_EQ(z.LoadArchiveFile(nullptr), 257);
  EXPECT_EQ(z.LoadArchiveFile(DataFile("absent.zip").c_str()), 257);
  EXPECT_EQ(z.LoadArchiveFile(DataDir().c_str()), 257);  // a folder
  WriteFile(DataFile("empty.zip"), "");
  EXPECT_EQ(z.LoadArchiveFile(DataFile("empty.zip").c_str()), 263);
  EXPECT_EQ(z.OpenArchiveForReading(), -1);
  EXPECT_EQ(z.ListEntries(), nullptr);
  EXPECT_EQ(z.CloseCurrentEntry(), -102);
  EXPECT_EQ(z.WriteToFile(DataFile("out.zip").c_str()), 257);  // nothing to write

  // One byte: loaded (into a buffer of its own), not an archive. A one-byte
  // entry extracts.
  WriteFile(DataFile("one.zip"), "P");
  EXPECT_EQ(z.LoadArchiveFile(DataFile("one.zip").c_str()), 0);
  EXPECT_EQ(z.Length(), 1u);
  EXPECT_EQ(z.OpenArchiveForReading(), -1);
  ASSERT_TRUE(nntest::WriteZipWithPython(DataFile("x.zip"), {{"x.txt", "x"}}, DataDir()));
  ASSERT_EQ(z.LoadArchiveFile(DataFile("x.zip").c_str()), 0);
  ASSERT_EQ(z.OpenArchiveForReading(), 0);
  ZipStorageEntry* one = z.ListEntries();
  ASSERT_NE(one, nullptr);
  ASSERT_EQ(z.ExtractEntry(one, 0), 0);
  EXPECT_EQ(std::string(one->Data, one->Size), "x");
  FreeZipStorageEntryList(one);

  // Not an archive; an archive cut short.
  WriteFile(DataFile("noise.zip"), Noise(5000));
  EXPECT_EQ(z.LoadArchiveFile(DataFile("noise.zip").c_str()), 0);
  EXPECT_EQ(z.OpenArchiveForReading(), -1);
  ASSERT_TRUE(nntest::WriteZipWithPython(DataFile("good.zip"), {{"a.txt", Noise(3000)}}, DataDir()));
  std::string good = ReadFile(DataFile("good.zip"));
  WriteFile(DataFile("cut.zip"), good.substr(0, good.size() / 2));
  EXPECT_EQ(z.LoadArchiveFile(DataFile("cut.zip").c_str()), 0);
  EXPECT_EQ(z.OpenArchiveForReading(), -1);

  // A damaged byte in the data: the entry is listed but does not extract.
  std::string damaged = good;
  damaged[60] = static_cast<char>(damaged[60] ^ 0x55);
  WriteFile(DataFile("damaged.zip"), damaged);
  ASSERT_EQ(z.LoadArchiveFile(DataFile("damaged.zip").c_str()), 0);
  ASSERT_EQ(z.OpenArchiveForReading(), 0);
  ZipStorageEntry* list = z.ListEntries();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(z.ExtractEntry(list, 0), 1);
  EXPECT_EQ(list->Flags & kZipEntryRead, 0);
  FreeZipStorageEntryList(list);

  // A size in the directory that its compressed bytes cannot hold is not
  // allocated: the uncompressed size in the central directory made huge.
  std::string huge = good;
  const std::size_t central = huge.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  const char big[4] = {'\x00', '\x00', '\x00', '\x70'};
  std::memcpy(&huge[central + 24], big, 4);
  WriteFile(DataFile("huge.zip"), huge);
  ASSERT_EQ(z.LoadArchiveFile(DataFile("huge.zip").c_str()), 0);
  ASSERT_EQ(z.OpenArchiveForReading(), 0);
  list = z.ListEntries();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(z.ExtractEntry(list, 0), 1);
  EXPECT_NE(Log().find("entry a.txt is damaged"), std::string::npos);
  FreeZipStorageEntryList(list);

  // Writing without an archive, closing twice, writing to a bad path.
  zipstorage w(Session());
  EXPECT_EQ(Add(w, "a.txt", "x"), -102);
  EXPECT_EQ(w.Close(), -102);
  ASSERT_EQ(w.Create(0, nullptr), 0);
  ASSERT_EQ(Add(w, "a.txt", "x"), 0);
  ASSERT_EQ(w.Close(), 0);
  EXPECT_EQ(w.Close(), -102);
  EXPECT_EQ(w.WriteToFile(nullptr), 257);
  EXPECT_EQ(w.WriteToFile(DataFile("no/such/folder/out.zip").c_str()), 257);
  EXPECT_EQ(w.Create(0, DataFile("no/such/folder/out.zip").c_str()), -1);
}

TEST_F(ZipStorageTest, TheSessionDestroysItsPackage) {
  auto* package = new zipstorage(Session());
  ASSERT_EQ(package->Create(0, nullptr), 0);
  ASSERT_EQ(Add(*package, "open.txt", "left open", 1, 0), 0);
  Globals()->ZipPackage = package;
  EndSession();  // the sanitizer build reports anything left behind
  SUCCEED();
}

TEST_F(ZipStorageTest, ConstructionStampsTheTimeAndLoadingTakesTheFiles) {
  TIMEDATE before;
  OSCurrentTIMEDATE(&before);
  zipstorage z(Session());
  EXPECT_LE(TimeDateDifference(&before, &z.Created), 0);
  EXPECT_EQ(std::memcmp(&z.Created, &z.Modified, sizeof z.Created), 0);
  ASSERT_TRUE(nntest::WriteZipWithPython(DataFile("t.zip"), {{"a.txt", "a"}}, DataDir()));
  ASSERT_EQ(nntest::RunProgram({"touch", "-d", "2001-02-03 04:05:06 UTC", DataFile("t.zip")}, DataDir()).status, 0);
  ASSERT_EQ(z.LoadArchiveFile(DataFile("t.zip").c_str()), 0);
  EXPECT_EQ(nn::TimeDateToUnix(z.Modified), 981173106);
}

} // namespace
