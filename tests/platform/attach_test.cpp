// Attachments and database objects: attach from a file or bytes, extract
// through callbacks of any chunk size, detach, copies between databases,
// and the host form of the file object and MIME part.
#include "nnotes/nnotes.h"
#include "support/datadir.h"

#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Exercises attachments as notes hold them: an item in the note that names an object in the
// database. The fixture opens a fresh database for each test; the tests attach data, save, and
// then look at both sides, extracting the bytes through the item and counting the objects that
// remain. Saving is the turning point, since that is when a copied note gets objects of its own
// and when a detached, already stored object is freed. The last test needs no database and checks
// only the conversion between stored and host structures.
class AttachTest : public nntest::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    ASSERT_EQ(NSFDbCreate("files.nsf", 0, FALSE), NOERROR);
    ASSERT_EQ(NSFDbOpen("files.nsf", &db_), NOERROR);
  }
  void TearDown() override {
    // Closes whatever db_ holds at the end, so a test that closes the first database itself must
    // put another handle here.
    NSFDbClose(db_);
    DataDirTest::TearDown();
  }
  // Saves a copy of a note under a new identity in the test database.
  STATUS SaveAsNewNote(NOTEHANDLE copy) {
    // A fresh originator ID and a note ID of zero make the update store a new note instead of
    // writing over the one copied from. Both must be set before the update.
    ORIGINATORID oid;
    NSFDbGenerateOID(db_, &oid);
    NOTEID zero = 0;
    NSFNoteSetInfo(copy, _NOTE_OID, &oid);
    NSFNoteSetInfo(copy, _NOTE_ID, &zero);
    return NSFNoteUpdate(copy, 0);
  }
  static std::string Sample(std::size_t n) {
    std::string s;
    // The i / 7 term keeps the bytes from repeating every 256, so a lost, doubled or misplaced
    // chunk changes the result. For example, i = 7 gives 917 + 1 = 918, which is 150 after the
    // mask.
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>((i * 131 + i / 7) & 0xFF);
    return s;
  }
  static std::string Extract(NOTEHANDLE note, BLOCKID item) {
    std::string out;
    EXPECT_EQ(NSFNoteExtractWithCallback(note, item, nullptr, 0,
                                         [](const BYTE* b, DWORD n, void* ctx) -> STATUS {
                                           // The callback captures nothing, so that it converts to
                                           // a plain function pointer; the output string reaches
                                           // it through the context argument.
                                           static_cast<std::string*>(ctx)->append(reinterpret_cast<const char*>(b), n);
                                           return NOERROR;
                                         },
                                         &out),
              NOERROR);
    return out;
  }
  DWORD ObjectCount() {
    DWORD n = 0;
    // Objects are not listed by the API; the first IDs show them all here.
    for (DWORD id = 1; id < 64; ++id) {
      // A status other than NOERROR counts as no object. Only IDs 1 to 63 are tried, so a test
      // that uses higher IDs would be counted short.
      DWORD size;
      if (NSFDbGetObjectSize(db_, id, 0, &size, nullptr, nullptr) == NOERROR) ++n;
    }
    return n;
  }
  DBHANDLE db_ = NULLHANDLE;
};

TEST_F(AttachTest, AttachmentsRoundTripThroughEveryChunkSize) {
  // 5000 bytes is more than the largest chunk size set below, 4096, so even that one needs more
  // than one callback.
  const std::string data = Sample(5000);
  nntest::WriteTextFile(DataFile("in/report.bin"), data);
  NOTEHANDLE note;
  ASSERT_EQ(NSFNoteCreate(db_, &note), NOERROR);
  // The name given has a directory in front and mixed case. Only "Report.BIN", 10 characters, is
  // kept, and lookups ignore case.
  ASSERT_EQ(NSFNoteAttachFile(note, nullptr, 0, DataFile("in/report.bin").c_str(), "c:\\docs\\Report.BIN", 0), NOERROR);
  ASSERT_EQ(NSFNoteAttachMemory(note, "notes.txt", "hello", 5), NOERROR);
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NOTEID id;
  NSFNoteGetInfo(note, _NOTE_ID, &id);
  NSFNoteClose(note);

  // Opening the note again makes the checks below work on what was stored, not on the note still
  // in memory.
  ASSERT_EQ(NSFNoteOpen(db_, id, 0, &note), NOERROR);
  BLOCKID item;
  FILEOBJECT fo;
  ASSERT_EQ(nn::FindAttachment(note, "report.bin", &item, &fo), NOERROR);
  EXPECT_EQ(fo.FileSize, data.size());
  EXPECT_EQ(fo.FileNameLength, 10);
  // A name that is only the beginning of a stored name must not match.
  EXPECT_EQ(nn::FindAttachment(note, "report.bi", nullptr, nullptr), nnstatus::kNotFound);
  WORD flags = 0;
  NSFItemQuery(note, item, nullptr, 0, nullptr, &flags, nullptr);
  EXPECT_EQ(flags, ATTACHMENT_ITEM_FLAGS);
  for (DWORD chunk : {1u, 7u, 4096u, 0u}) {
    nn::SetExtractChunkSize(chunk);
    EXPECT_EQ(Extract(note, item), data) << chunk;
  }
  // A callback that stops gets its status back.
  EXPECT_EQ(NSFNoteExtractWithCallback(note, item, nullptr, 0,
                                       [](const BYTE*, DWORD, void*) -> STATUS { return 4321; }, nullptr),
            4321);
  // Extraction does not create a missing directory, so the same call fails first and succeeds once
  // the directory exists.
  ASSERT_EQ(NSFNoteExtractFile(note, item, DataFile("out/copy.bin").c_str(), nullptr), nnstatus::kFileIo);
  OSCreateDirectoryPath(DataFile("out").c_str());
  ASSERT_EQ(NSFNoteExtractFile(note, item, DataFile("out/copy.bin").c_str(), nullptr), NOERROR);
  EXPECT_EQ(nntest::ReadTextFile(DataFile("out/copy.bin")), data);
  BLOCKID small;
  ASSERT_EQ(nn::FindAttachment(note, "NOTES.TXT", &small, nullptr), NOERROR);
  EXPECT_EQ(Extract(note, small), "hello");
  NSFNoteClose(note);
}

TEST_F(AttachTest, DetachFreesTheObjectAndDeletingTheNoteFreesTheRest) {
  NOTEHANDLE note;
  ASSERT_EQ(NSFNoteCreate(db_, &note), NOERROR);
  ASSERT_EQ(NSFNoteAttachMemory(note, "a.txt", "aaa", 3), NOERROR);
  ASSERT_EQ(NSFNoteAttachMemory(note, "b.txt", "bbb", 3), NOERROR);
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  EXPECT_EQ(ObjectCount(), 2u);
  BLOCKID item;
  ASSERT_EQ(nn::FindAttachment(note, "a.txt", &item, nullptr), NOERROR);
  // Detaching changes only the open note. The object has to outlive it until the update, because
  // the note as stored still refers to it.
  ASSERT_EQ(NSFNoteDetachFile(note, item), NOERROR);
  EXPECT_EQ(ObjectCount(), 2u);  // stored note still names it
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  EXPECT_EQ(ObjectCount(), 1u);
  // Unsaved attachments go at once.
  ASSERT_EQ(NSFNoteAttachMemory(note, "c.txt", "c", 1), NOERROR);
  ASSERT_EQ(nn::FindAttachment(note, "c.txt", &item, nullptr), NOERROR);
  ASSERT_EQ(NSFNoteDetachFile(note, item), NOERROR);
  EXPECT_EQ(ObjectCount(), 1u);
  NOTEID id;
  NSFNoteGetInfo(note, _NOTE_ID, &id);
  NSFNoteClose(note);
  ASSERT_EQ(NSFNoteDelete(db_, id, 0), NOERROR);
  EXPECT_EQ(ObjectCount(), 0u);

  // Makes the attachment's item fail to append. The object count of zero afterwards shows that no
  // object is left behind without an item naming it.
  nn::FailNextItemAppends(1);
  ASSERT_EQ(NSFNoteCreate(db_, &note), NOERROR);
  EXPECT_EQ(NSFNoteAttachMemory(note, "d.txt", "d", 1), nnstatus::kGeneralFailure);
  EXPECT_EQ(ObjectCount(), 0u);
  NSFNoteClose(note);
}

TEST_F(AttachTest, CopiesGetTheirOwnObjectsHereAndInAnotherDatabase) {
  NOTEHANDLE note, copy;
  ASSERT_EQ(NSFNoteCreate(db_, &note), NOERROR);
  ASSERT_EQ(NSFNoteAttachMemory(note, "a.txt", "original", 8), NOERROR);
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  ASSERT_EQ(NSFNoteCopy(note, &copy), NOERROR);
  ASSERT_EQ(SaveAsNewNote(copy), NOERROR);
  EXPECT_EQ(ObjectCount(), 2u);
  NOTEID id;
  NSFNoteGetInfo(note, _NOTE_ID, &id);
  NSFNoteClose(note);
  // With the original and its object gone, the copy can only be reading an object of its own.
  ASSERT_EQ(NSFNoteDelete(db_, id, 0), NOERROR);
  BLOCKID item;
  ASSERT_EQ(nn::FindAttachment(copy, "a.txt", &item, nullptr), NOERROR);
  EXPECT_EQ(Extract(copy, item), "original");

  ASSERT_EQ(NSFDbCreate("other.nsf", 0, FALSE), NOERROR);
  DBHANDLE other;
  ASSERT_EQ(NSFDbOpen("other.nsf", &other), NOERROR);
  // Points the open copy at the other database. The note ID belongs to the old one, so it is
  // zeroed to have the update store a new note there.
  NSFNoteSetInfo(copy, _NOTE_DB, &other);
  NOTEID zero = 0;
  NSFNoteSetInfo(copy, _NOTE_ID, &zero);
  ASSERT_EQ(NSFNoteUpdate(copy, 0), NOERROR);
  NSFNoteGetInfo(copy, _NOTE_ID, &id);
  NSFNoteClose(copy);
  NSFDbClose(db_);
  ASSERT_EQ(NSFDbDelete("files.nsf"), NOERROR);  // the copy no longer needs it
  // The old handle is closed by now; TearDown closes this one instead.
  db_ = other;
  ASSERT_EQ(NSFNoteOpen(other, id, 0, &note), NOERROR);
  ASSERT_EQ(nn::FindAttachment(note, "a.txt", &item, nullptr), NOERROR);
  EXPECT_EQ(Extract(note, item), "original");
  NSFNoteClose(note);
}

// Files made before object owners had a table of their own kept the owner
// in the object's row; the first open moves it over, so each object stays
// its note's: freed with it, and copied for any other note.
TEST_F(AttachTest, AnOlderFileKeepsEachObjectItsNotes) {
  NOTEID ids[2] = {};
  for (int i = 0; i < 2; ++i) {
    NOTEHANDLE note;
    ASSERT_EQ(NSFNoteCreate(db_, &note), NOERROR);
    ASSERT_EQ(NSFNoteAttachMemory(note, i ? "b.txt" : "a.txt", i ? "bbb" : "aaa", 3), NOERROR);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NSFNoteGetInfo(note, _NOTE_ID, &ids[i]);
    NSFNoteClose(note);
  }
  NSFDbClose(db_);
  // If an assertion fails before the database is open again, TearDown must not be left with the
  // closed handle.
  db_ = NULLHANDLE;
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(DataFile("files.nsf").c_str(), &raw), SQLITE_OK);
  // Puts the file back into the older layout. The owners are copied into the object rows first,
  // since the second statement drops the table they are read from.
  ASSERT_EQ(sqlite3_exec(raw,
                         "UPDATE objects SET owner = (SELECT owner FROM object_owners AS o WHERE o.id = objects.id);"
                         "DROP TABLE object_owners;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(raw);
  sqlite3_close(raw);

  ASSERT_EQ(NSFDbOpen("files.nsf", &db_), NOERROR);
  EXPECT_EQ(ObjectCount(), 2u);
  // Only the first note's object may go, from 2 to 1, which shows that the owners came through the
  // move.
  ASSERT_EQ(NSFNoteDelete(db_, ids[0], 0), NOERROR);
  EXPECT_EQ(ObjectCount(), 1u);

  NOTEHANDLE note, copy;
  ASSERT_EQ(NSFNoteOpen(db_, ids[1], 0, &note), NOERROR);
  ASSERT_EQ(NSFNoteCopy(note, &copy), NOERROR);
  NSFNoteClose(note);
  // The remaining object belongs to the second note, so saving the copy has to make another, from
  // 1 to 2. Deleting that note then frees its object and leaves the copy's.
  ASSERT_EQ(SaveAsNewNote(copy), NOERROR);
  EXPECT_EQ(ObjectCount(), 2u);
  ASSERT_EQ(NSFNoteDelete(db_, ids[1], 0), NOERROR);
  EXPECT_EQ(ObjectCount(), 1u);
  BLOCKID item;
  ASSERT_EQ(nn::FindAttachment(copy, "b.txt", &item, nullptr), NOERROR);
  EXPECT_EQ(Extract(copy, item), "bbb");
  NSFNoteClose(copy);
}

TEST_F(AttachTest, DatabaseObjectsReadWriteSizeAndFree) {
  DWORD id;
  ASSERT_EQ(NSFDbAllocObject(db_, 10, NOTE_CLASS_DOCUMENT, 0, &id), NOERROR);
  DHANDLE buf;
  ASSERT_EQ(OSMemAlloc(0, 4, &buf), NOERROR);
  std::memcpy(OSLockObject(buf), "WXYZ", 4);
  OSUnlockObject(buf);
  // Offset 6 plus 4 bytes ends exactly at the object's size of 10; offset 8 would end at 12 and is
  // refused.
  ASSERT_EQ(NSFDbWriteObject(db_, id, buf, 6, 4), NOERROR);
  EXPECT_EQ(NSFDbWriteObject(db_, id, buf, 8, 4), nnstatus::kBadArgument);  // past the end
  OSMemFree(buf);
  DWORD size;
  WORD cls;
  ASSERT_EQ(NSFDbGetObjectSize(db_, id, 0, &size, &cls, nullptr), NOERROR);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(cls, NOTE_CLASS_DOCUMENT);
  ASSERT_EQ(NSFDbReadObject(db_, id, 5, 5, &buf), NOERROR);
  // Byte 5 was not written and reads as zero. The length of 5 must be given, because a string
  // built from the literal alone would stop at its leading zero byte.
  EXPECT_EQ(std::string(static_cast<char*>(OSLockObject(buf)), 5), std::string("\0WXYZ", 5));
  OSUnlockObject(buf);
  OSMemFree(buf);
  EXPECT_EQ(NSFDbReadObject(db_, id, 8, 5, &buf), nnstatus::kBadArgument);
  ASSERT_EQ(NSFDbFreeObject(db_, id), NOERROR);
  EXPECT_EQ(NSFDbFreeObject(db_, id), nnstatus::kNotFound);
  EXPECT_EQ(NSFDbReadObject(db_, id, 0, 1, &buf), nnstatus::kNotFound);
}

TEST(StoredLayoutTest, HostFileObjectAndMimePartMatchTheirStoredLayouts) {
  const BYTE fileObject[ODS_FILEOBJECT_SIZE] = {
      0x00, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x08, 0x00, 0x00, 0x20, 0x00, 0x01, 0x00, 0x10, 0x27,
      0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18};
  FILEOBJECT fo;
  // The stored length is checked apart from the host length further down, because the compiler may
  // pad the host structure.
  ASSERT_EQ(ODSLength(_FILEOBJECT), ODS_FILEOBJECT_SIZE);
  void* src = const_cast<BYTE*>(fileObject);
  // The call moves the pointer past what it read, which is why it takes the address of src and src
  // is set anew for the next structure.
  ODSReadMemory(&src, _FILEOBJECT, &fo, 1);
  EXPECT_EQ(fo.Header.RRV, 42u);
  EXPECT_EQ(fo.FileNameLength, 5);
  EXPECT_EQ(fo.HostType, HOST_CDSTORAGE);
  EXPECT_EQ(fo.FileAttributes, 0x20);
  EXPECT_EQ(fo.Flags, 1);
  EXPECT_EQ(fo.FileSize, 10000u);
  EXPECT_EQ(fo.FileCreated.Innards[0], 0x04030201u);
  EXPECT_EQ(fo.FileModified.Innards[1], 0x18171615u);
  BYTE back[ODS_FILEOBJECT_SIZE];
  void* dst = back;
  ODSWriteMemory(&dst, _FILEOBJECT, &fo, 1);
  // Comparing the whole record also covers the fields that have no check of their own above.
  EXPECT_EQ(std::vector<BYTE>(back, back + sizeof back), std::vector<BYTE>(fileObject, fileObject + sizeof fileObject));

  const BYTE mimePart[ODS_MIME_PART_SIZE] = {0x02, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x30, 0x00,
                                             0x08, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  MIME_PART mp;
  ASSERT_EQ(ODSLength(_MIME_PART), ODS_MIME_PART_SIZE);
  ASSERT_EQ(nn::ODSHostLength(_MIME_PART), sizeof(MIME_PART));
  ASSERT_EQ(nn::ODSHostLength(_FILEOBJECT), sizeof(FILEOBJECT));
  src = const_cast<BYTE*>(mimePart);
  ODSReadMemory(&src, _MIME_PART, &mp, 1);
  EXPECT_EQ(mp.wVersion, 2);
  EXPECT_EQ(mp.dwFlags, MIME_PART_HAS_BOUNDARY | MIME_PART_HAS_HEADERS);
  EXPECT_EQ(mp.cPartType, MIME_PART_BODY);
  EXPECT_EQ(mp.wByteCount, 0x30);
  EXPECT_EQ(mp.wBoundaryLen, 8);
  EXPECT_EQ(mp.wHeadersLen, 0x20);
  BYTE mpBack[ODS_MIME_PART_SIZE];
  dst = mpBack;
  ODSWriteMemory(&dst, _MIME_PART, &mp, 1);
  EXPECT_EQ(std::vector<BYTE>(mpBack, mpBack + sizeof mpBack), std::vector<BYTE>(mimePart, mimePart + sizeof mimePart));
}

} // namespace
