// Attachment services: name matching, reading (with the smaller of file and
// object size), dates and sizes, stored names, detaching, existence with
// UTF-8 names, attaching bytes, copies under free names (one at a time, by
// a copier, into a note that keeps its names), the index of a note's files,
// and text extraction with CR LF split across the extraction's pieces.
#include "engine/session/note_store_fixture.h"

#include "session/attachment_services.h"
#include "session/temporary_note.h"

#include "nnotes/attach.h"
#include "nnotes/status.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace nntest {
namespace {

// Drives the attachment calls against notes in the fixture's database, mostly by storing known
// bytes and reading them back, so that a check covers both the storing and the reading. Where a
// test needs a description AttachBuffer would not give, it allocates the object, writes its bytes
// and then appends the $FILE item that names it. Copy tests crowd the target with items that have
// a name but no object. The extraction piece size outlives a single call, so it is put back after
// each test.
class AttachmentServicesTest : public NoteStoreTest {
 protected:
  // Runs even when a fatal assertion ended the test early, so a piece size set by one test cannot
  // reach the next.
  void TearDown() override {
    nn::SetExtractChunkSize(0);
    NoteStoreTest::TearDown();
  }
  // The bytes go in by length and may hold NULs, while the name ends at its first NUL. A failed
  // ASSERT here leaves only this helper; the calling test goes on.
  void Attach(NOTEHANDLE note, const std::string& name, const std::string& bytes) {
    ASSERT_EQ(AttachBuffer(Db(), note, name.c_str(), bytes.data(), static_cast<DWORD>(bytes.size())),
              NOERROR)
        << name;
  }
  // A $FILE item naming no object: enough for the name lookups of a copy.
  static void NameOnly(NOTEHANDLE note, const std::string& name) {
    FILEOBJECT object{};
    object.FileNameLength = static_cast<WORD>(name.size());
    // The value is the file object in its stored form followed by the name without a terminator;
    // FileNameLength alone tells where the name ends.
    Bytes value(ODS_FILEOBJECT_SIZE);
    void* at = value.data();
    ODSWriteMemory(&at, _FILEOBJECT, &object, 1);
    value.insert(value.end(), name.begin(), name.end());
    ASSERT_EQ(NSFItemAppend(note, ATTACHMENT_ITEM_FLAGS, ITEM_NAME_ATTACHMENT, MAXWORD, TYPE_OBJECT,
                            value.data(), static_cast<DWORD>(value.size())),
              NOERROR);
  }
  static std::string Read(NOTEHANDLE note, const char* name, int deleteFlag = 0,
                          STATUS expected = NOERROR) {
    BYTE* buffer = nullptr;
    DWORD length = 0;
    EXPECT_EQ(ReadAttachment(note, name, &buffer, &length, deleteFlag), expected) << name;
    if (buffer == nullptr) return "<none>";
    // The terminator lies one past the counted length, so the buffer must hold length + 1 bytes.
    EXPECT_EQ(buffer[length], 0) << "terminated";
    std::string bytes(reinterpret_cast<char*>(buffer), length);
    std::free(buffer);
    return bytes;
  }
  static FILEOBJECT ObjectOf(NOTEHANDLE note, const char* name) {
    FILEOBJECT object{};
    EXPECT_EQ(nn::FindAttachment(note, name, nullptr, &object), NOERROR) << name;
    return object;
  }
};

TEST_F(AttachmentServicesTest, NamesMatchWholeWithoutRegardToCase) {
  NOTEHANDLE note = NewNote(false);
  // A $FILE value too short for its file object is passed over.
  ASSERT_EQ(NSFItemAppend(note, ATTACHMENT_ITEM_FLAGS, ITEM_NAME_ATTACHMENT, MAXWORD, TYPE_OBJECT,
                          "short", 5),
            NOERROR);
  Attach(note, "Report.PDF", "pdf");
  Attach(note, "report.pdf.bak", "bak");
  Attach(note, "report", "bare");
  struct Case {
    const char* asked;
    const char* stored;  // null: no match
  } cases[] = {
      {"report.pdf", "Report.PDF"}, {"REPORT.PDF", "Report.PDF"}, {"report.pdf.bak", "report.pdf.bak"},
      {"report", "report"},         {"repo", nullptr},            {"report.pd", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    // The preset text shows that a failed lookup leaves the caller's buffer alone.
    char stored[64] = "untouched";
    STATUS status = GetAttachmentStoredName(note, c.asked, 0, stored, sizeof stored);
    if (c.stored == nullptr) {
      EXPECT_EQ(status, nnstatus::kNotFound) << c.asked;
      EXPECT_STREQ(stored, "untouched");
      EXPECT_EQ(Read(note, c.asked, 0, nnstatus::kNotFound), "<none>");
      continue;
    }
    EXPECT_EQ(status, NOERROR) << c.asked;
    EXPECT_STREQ(stored, c.stored);
  }
  EXPECT_EQ(Read(note, "report.pdf"), "pdf");
  EXPECT_EQ(Read(note, "REPORT"), "bare");
  // A length given counts those bytes only; the buffer is never overrun.
  char small[5];
  // Ten bytes cover "report.pdf" and leave out XYZ. The five-byte buffer has room for four
  // characters and the terminator, so "Report.PDF" comes back as "Repo".
  EXPECT_EQ(GetAttachmentStoredName(note, "report.pdfXYZ", 10, small, sizeof small), NOERROR);
  EXPECT_STREQ(small, "Repo");
  // A null name is a general failure, unlike the empty name above, which is merely not found.
  EXPECT_EQ(GetAttachmentStoredName(note, nullptr, 0, small, sizeof small),
            nnstatus::kGeneralFailure);
  // The five-byte item appended first does not end a lookup; it is noted in the log and the search
  // goes on to the real files.
  EXPECT_NE(Log().find("is not a file object"), std::string::npos);
}

TEST_F(AttachmentServicesTest, ReadTakesTheSmallerSizeAndCanDetach) {
  NOTEHANDLE note = NewNote(false);
  Attach(note, "a.bin", std::string("x\0y", 3));
  // A file object that declares more bytes than its object holds.
  DWORD objectId = 0;
  // The object gets room for 4 bytes, while the file object below claims 1000000. The read must
  // return the 4 that exist.
  ASSERT_EQ(NSFDbAllocObject(Db(), 4, NOTE_CLASS_DOCUMENT, 0, &objectId), NOERROR);
  DHANDLE block = NULLHANDLE;
  ASSERT_EQ(OSMemAlloc(0, 4, &block), NOERROR);
  std::memcpy(OSLockObject(block), "abcd", 4);
  OSUnlockObject(block);
  ASSERT_EQ(NSFDbWriteObject(Db(), objectId, block, 0, 4), NOERROR);
  OSMemFree(block);
  FILEOBJECT object{};
  // This id is the only tie between the $FILE item and the bytes written above.
  object.Header.RRV = objectId;
  object.FileSize = 1000000;
  ASSERT_EQ(AppendAttachmentItem(Db(), note, object, "short.bin"), NOERROR);

  EXPECT_EQ(Read(note, "short.bin"), "abcd");
  // With the flag set, the bytes are delivered first and the attachment then removed, so the same
  // read fails on the next line. The length 3 keeps the NUL inside the expected string.
  EXPECT_EQ(Read(note, "a.bin", 1), std::string("x\0y", 3));
  EXPECT_EQ(Read(note, "a.bin", 0, nnstatus::kNotFound), "<none>") << "detached by the read";
  EXPECT_EQ(ReadAttachment(note, "short.bin", nullptr, nullptr, 0), nnstatus::kMissingArgument);
}

TEST_F(AttachmentServicesTest, InfoAndSizeOfTheMatchingAttachment) {
  NOTEHANDLE note = NewNote(false);
  // The two names differ only in case and both match "a.txt"; their sizes, 3 and 10, tell which of
  // them a call picked.
  Attach(note, "a.txt", "one");
  Attach(note, "A.TXT", "second one");
  TIMEDATE created{}, modified{};
  DWORD size = 0;
  EXPECT_EQ(GetAttachmentInfo(note, "a.txt", &created, &modified, &size), NOERROR);
  EXPECT_EQ(size, 10u) << "the last match wins";
  // A time may have a zero in one of its two words, so they are joined before the test.
  EXPECT_NE(created.Innards[0] | created.Innards[1], 0u);
  EXPECT_EQ(std::memcmp(&created, &modified, sizeof created), 0);
  EXPECT_EQ(GetAttachmentInfo(note, "b.txt", nullptr, nullptr, &size), nnstatus::kNotFound);
  // With no result asked for, a missing file is no error; the line above, asking for the size,
  // gets not found.
  EXPECT_EQ(GetAttachmentInfo(note, "b.txt", nullptr, nullptr, nullptr), NOERROR);
  EXPECT_EQ(GetAttachmentInfo(NULLHANDLE, "a.txt", nullptr, nullptr, &size), NOERROR);

  // This call stops at the first match, where GetAttachmentInfo above kept the last, so the same
  // name gives 3 here and 10 there.
  EXPECT_EQ(GetAttachmentSize(Db(), note, "a.txt", &size, 0), NOERROR);
  EXPECT_EQ(size, 3u) << "the first match";
  EXPECT_EQ(GetAttachmentSize(Db(), note, "a.txt", &size, 1), NOERROR);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(GetAttachmentSize(Db(), note, "b.txt", &size, 0), nnstatus::kNotFound);
  EXPECT_EQ(GetAttachmentSize(Db(), note, "b.txt", nullptr, 0), NOERROR);
}

TEST_F(AttachmentServicesTest, DetachAndExistence) {
  NOTEHANDLE note = NewNote(false);
  Attach(note, "first.txt", "1");
  Attach(note, "M\xC3\xBCller.pdf", "2");  // the stored name is what AttachBuffer is given
  // The note now holds the name twice, once in UTF-8 bytes and once in LMBCS, so a lookup can
  // succeed with or without translation.
  std::string lmbcs = nn::Utf8ToLmbcs("M\xC3\xBCller.pdf");
  Attach(note, lmbcs, "3");

  char name[64] = "m\xC3\xBCller.pdf";
  EXPECT_EQ(AttachmentExists(note, name, sizeof name, 0, 0), 1);
  std::strcpy(name, "M\xC3\xBCller.pdf");
  EXPECT_EQ(AttachmentExists(note, name, sizeof name, 0, 1), 1) << "translated to LMBCS";
  std::strcpy(name, "none.pdf");
  EXPECT_EQ(AttachmentExists(note, name, sizeof name, 0, 1), 0);
  // An empty name matches nothing unless the fourth argument is 1. Then any file will do, and the
  // name of the first is written into the buffer, which therefore serves as input and output.
  name[0] = '\0';
  EXPECT_EQ(AttachmentExists(note, name, sizeof name, 0, 0), 0);
  EXPECT_EQ(AttachmentExists(note, name, sizeof name, 1, 0), 1);
  EXPECT_STREQ(name, "first.txt");

  std::strcpy(name, "FIRST.TXT");
  EXPECT_EQ(DetachAttachment(note, name, sizeof name, 0), 1);
  EXPECT_EQ(DetachAttachment(note, name, sizeof name, 0), 0) << "already gone";
  // The buffer still holds FIRST.TXT and must be emptied, or the next calls would ask for that
  // name again.
  name[0] = '\0';
  EXPECT_EQ(DetachAttachment(note, name, sizeof name, 0), 0);
  EXPECT_EQ(DetachAttachment(note, name, sizeof name, 1), 1);
  EXPECT_STREQ(name, "M\xC3\xBCller.pdf");
  // Two bytes and a terminator fit. The detach still succeeds when the reported name has to be
  // cut; the checks ask only for the leading M and a length of at most 2.
  char tiny[3] = "";
  EXPECT_EQ(DetachAttachment(note, tiny, sizeof tiny, 1), 1);
  EXPECT_EQ(tiny[0], 'M') << "cut to the buffer after a whole character";
  EXPECT_LE(std::strlen(tiny), 2u);
  // The call before wrote a name here, so it is cleared to ask once more for any file.
  tiny[0] = '\0';
  EXPECT_EQ(DetachAttachment(note, tiny, sizeof tiny, 1), 0) << "none left";
}

TEST_F(AttachmentServicesTest, AttachBufferStoresThePlainLastComponent) {
  NOTEHANDLE note = NewNote(false);
  // Both kinds of slash end a directory part, and CR and LF are dropped from what remains. A name
  // with nothing left after that is refused.
  struct Case {
    const char* given;
    const char* stored;  // null: refused with 265
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"dir/sub\\b.txt", "b.txt"},
      {"a\r\nb.txt", "ab.txt"},
      {"dir/", nullptr},
      {"\r\n", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    STATUS status = AttachBuffer(Db(), note, c.given, "data", 4);
    if (c.stored == nullptr) {
      EXPECT_EQ(status, nnstatus::kBadArgument) << c.given;
      continue;
    }
    EXPECT_EQ(status, NOERROR) << c.given;
    EXPECT_EQ(Read(note, c.stored), "data") << c.given;
  }
  EXPECT_EQ(AttachBuffer(Db(), note, nullptr, "data", 4), nnstatus::kBadArgument);
  // Null bytes are refused with a length of 4 but accepted with 0, which stores an empty file.
  EXPECT_EQ(AttachBuffer(Db(), note, "x.txt", nullptr, 4), nnstatus::kBadArgument);
  EXPECT_EQ(AttachBuffer(Db(), note, "empty.txt", nullptr, 0), NOERROR);
  EXPECT_EQ(Read(note, "empty.txt"), "");
  WORD flags = 0;
  BLOCKID item;
  ASSERT_EQ(nn::FindAttachment(note, "plain.txt", &item, nullptr), NOERROR);
  ASSERT_EQ(NSFItemQuery(note, item, nullptr, 0, nullptr, &flags, nullptr), NOERROR);
  // Masked, because the item may carry other flags besides these.
  EXPECT_EQ(flags & ATTACHMENT_ITEM_FLAGS, ATTACHMENT_ITEM_FLAGS);
  // The attachment survives a save and a fresh open.
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  // A second handle, opened by note id, keeps the read from resting on items held only by the
  // first.
  NOTEHANDLE again = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpen(Db(), IdOf(note), 0, &again), NOERROR);
  EXPECT_EQ(Read(again, "b.txt"), "data");
  NSFNoteClose(again);
}

TEST_F(AttachmentServicesTest, CopiesTakeTheFirstFreeName) {
  const std::string longName = "a-name-of-twenty-six-b.txt";
  // Guards the long-name case below: shortening this name could turn it into an ordinary numbered
  // one.
  ASSERT_GE(longName.size(), 24u);
  // The number goes before the last dot, or at the end when there is none, and starts at 2. With
  // PHOTO.JPG and photo_2.jpg taken, photo.jpg becomes photo_3.jpg, since case does not count. The
  // long name is not numbered in place but gives way to att2.txt, which keeps only its extension.
  struct Case {
    std::string name;
    std::vector<std::string> taken;
    std::string expected;
  } cases[] = {
      {"photo.jpg", {}, "photo.jpg"},
      {"photo.jpg", {"PHOTO.JPG", "photo_2.jpg"}, "photo_3.jpg"},
      {longName, {longName}, "att2.txt"},
      {"README", {"readme"}, "README_2"},
      {"a.b.c", {"a.b.c"}, "a.b_2.c"},
  };
  for (const Case& c : cases) {
    NOTEHANDLE source = NewNote(false);
    NOTEHANDLE target = NewNote(false);
    Attach(source, c.name, "bytes of " + c.name);
    // A name alone is enough to collide, so the taken files need no objects of their own.
    for (const std::string& t : c.taken) NameOnly(target, t);
    char final[kAttachmentNameMax + 1] = "";
    ASSERT_EQ(CopyAttachmentUnique(Db(), source, target, c.name.c_str(), final), NOERROR) << c.name;
    EXPECT_EQ(final, c.expected);
    EXPECT_EQ(Read(target, final), "bytes of " + c.name);
  }
}

TEST_F(AttachmentServicesTest, CopyKeepsTheSourcesDescriptionWithZeroDates) {
  NOTEHANDLE source = NewNote(false);
  NOTEHANDLE target = NewNote(false);
  // 40000 bytes: the copy runs in several pieces.
  std::string bytes(40000, '\0');
  // The term i / 256 shifts the pattern from one 256-byte block to the next: byte 0 is 0, while
  // byte 256 is 1. Without it the bytes would repeat every 256, and a piece copied to the wrong
  // place could go unnoticed.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + i / 256);
  DWORD objectId = 0;
  ASSERT_EQ(NSFDbAllocObject(Db(), static_cast<DWORD>(bytes.size()), NOTE_CLASS_DOCUMENT, 0, &objectId),
            NOERROR);
  DHANDLE block = NULLHANDLE;
  ASSERT_EQ(OSMemAlloc(0, static_cast<DWORD>(bytes.size()), &block), NOERROR);
  std::memcpy(OSLockObject(block), bytes.data(), bytes.size());
  OSUnlockObject(block);
  ASSERT_EQ(NSFDbWriteObject(Db(), objectId, block, 0, static_cast<DWORD>(bytes.size())), NOERROR);
  OSMemFree(block);
  FILEOBJECT object{};
  object.Header.RRV = objectId;
  // Host type, compression, attributes and flags are set to values other than zero, so a field the
  // copy forgets shows up as a difference.
  object.HostType = HOST_CDSTORAGE;
  object.CompressionType = 1;
  object.FileAttributes = 2;
  object.Flags = 3;
  object.FileSize = static_cast<DWORD>(bytes.size());
  // The source has real dates, so the zero dates checked below must come from the copy itself.
  OSCurrentTIMEDATE(&object.FileCreated);
  object.FileModified = object.FileCreated;
  ASSERT_EQ(AppendAttachmentItem(Db(), source, object, "body.cd"), NOERROR);

  char final[kAttachmentNameMax + 1];
  ASSERT_EQ(CopyAttachmentUnique(Db(), source, target, "body.cd", final), NOERROR);
  EXPECT_NE(IdOf(target), 0u) << "the target was saved";
  FILEOBJECT copy = ObjectOf(target, "body.cd");
  // The copy needs an object of its own; otherwise two notes would name the same stored bytes.
  EXPECT_NE(copy.Header.RRV, objectId);
  EXPECT_EQ(copy.HostType, HOST_CDSTORAGE);
  EXPECT_EQ(copy.CompressionType, 1);
  EXPECT_EQ(copy.FileAttributes, 2);
  EXPECT_EQ(copy.Flags, 3);
  EXPECT_EQ(copy.FileSize, bytes.size());
  const TIMEDATE zero{};
  EXPECT_EQ(std::memcmp(&copy.FileCreated, &zero, sizeof zero), 0);
  EXPECT_EQ(std::memcmp(&copy.FileModified, &zero, sizeof zero), 0);
  EXPECT_EQ(Read(target, "body.cd"), bytes);

  // A source without the file gives the missing-argument status, not the not-found one of the
  // lookups. The buffer still held body.cd from the copy above and must come back empty.
  EXPECT_EQ(CopyAttachmentUnique(Db(), source, target, "none.cd", final),
            nnstatus::kMissingArgument);
  EXPECT_STREQ(final, "");
}

// With x.txt and x_2.txt to x_999.txt in the target, the copy is
// x_1000.txt: copy names have no upper bound.
TEST_F(AttachmentServicesTest, CopyNamesGoOnPastTheThousandth) {
  NOTEHANDLE source = NewNote(false);
  NOTEHANDLE target = NewNote(false);
  Attach(source, "x.txt", "x");
  NameOnly(target, "x.txt");
  // Together with x.txt this takes 999 names, the numbers 2 to 999 without a gap, so the first
  // free one is 1000.
  for (int n = 2; n <= 999; ++n) NameOnly(target, "x_" + std::to_string(n) + ".txt");
  char final[kAttachmentNameMax + 1];
  ASSERT_EQ(CopyAttachmentUnique(Db(), source, target, "x.txt", final), NOERROR);
  EXPECT_STREQ(final, "x_1000.txt");
  EXPECT_EQ(Read(target, "x_1000.txt"), "x");
}

// The stored names of the note's files, in item order.
std::vector<std::string> StoredNames(NOTEHANDLE note) {
  std::vector<std::string> names;
  for (const AttachmentRef& ref : NoteAttachments(note)) names.push_back(ref.StoredName);
  return names;
}

// A capsule: documents' files of one name join a temporary note that keeps
// its names, each document through a copier of its own. Every copy gets a
// name no other file of the note has, with its own bytes; files attached
// or detached by the session's calls meanwhile are reckoned with, and a
// copy undone frees its name.
TEST_F(AttachmentServicesTest, ANoteThatKeepsItsNamesNamesEveryCopyApart) {
  TemporaryNote capsule;
  ASSERT_EQ(capsule.Create(Db()), NOERROR);
  NOTEHANDLE note = capsule.Handle();
  Attach(note, "scan.pdf", "there before");
  // Called after scan.pdf is attached, so the kept names must take in files already there; the
  // first copy below has to become scan_2.pdf.
  capsule.KeepFileNames();
  ASSERT_NE(KeptFileNames(note), nullptr);
  EXPECT_EQ(KeptFileNames(NewNote(false)), nullptr) << "an ordinary note keeps none";

  // Copies one document's files (scan.pdf and notes.txt) into the capsule;
  // the names they took.
  int documents = 0;
  // The counter is captured by reference and goes up on each call, undone or not, so the bytes
  // tell which document a file came from.
  auto join = [&](bool undo) {
    NOTEHANDLE document = NewNote(false);
    const std::string n = std::to_string(++documents);
    Attach(document, "scan.pdf", "scan of " + n);
    Attach(document, "notes.txt", "notes of " + n);
    // The copier is bound to the target only; the source note is passed with each copy.
    AttachmentCopier files(Db(), note);
    std::vector<std::string> taken;
    for (const char* name : {"scan.pdf", "notes.txt"}) {
      char final[kAttachmentNameMax + 1] = "";
      EXPECT_EQ(files.Copy(document, name, final), NOERROR) << name;
      taken.push_back(final);
    }
    // The preset "x" shows that a failed copy empties the name. The failure must not disturb the
    // copies already made.
    char final[kAttachmentNameMax + 1] = "x";
    EXPECT_EQ(files.Copy(document, "none.pdf", final), nnstatus::kMissingArgument);
    EXPECT_STREQ(final, "");
    // Undo is given the names the copies took, not the names they had in the document.
    if (undo) files.Undo(taken);
    return taken;
  };
  // scan.pdf is held by the earlier file and moves to number 2, while notes.txt is still free and
  // stays as it is.
  EXPECT_EQ(join(false), (std::vector<std::string>{"scan_2.pdf", "notes.txt"}));
  EXPECT_EQ(Read(note, "scan_2.pdf"), "scan of 1");
  EXPECT_EQ(Read(note, "notes.txt"), "notes of 1");
  // A file the session attaches is taken; one it detaches is free again.
  Attach(note, "scan_3.pdf", "attached");
  // A writable buffer, because the call may write the name of the detached file back into it.
  char detached[kAttachmentNameMax + 1] = "scan_2.pdf";
  ASSERT_EQ(DetachAttachment(note, detached, sizeof detached, 0), 1);
  // Number 2 is free again after the detach, so it is taken before 4 would be, although 3 is in
  // use. notes.txt is held by the first document, so its copy takes notes_2.txt.
  EXPECT_EQ(join(false), (std::vector<std::string>{"scan_2.pdf", "notes_2.txt"}));
  EXPECT_EQ(Read(note, "scan_2.pdf"), "scan of 2");
  EXPECT_EQ(Read(note, "notes_2.txt"), "notes of 2");
  // Undone copies leave no file and free their names.
  EXPECT_EQ(join(true), (std::vector<std::string>{"scan_4.pdf", "notes_3.txt"}));
  // The same names as the undone round, which shows they were released. The bytes read next are
  // those of document 4; document 3 was undone.
  EXPECT_EQ(join(false), (std::vector<std::string>{"scan_4.pdf", "notes_3.txt"}));
  EXPECT_EQ(Read(note, "scan_4.pdf"), "scan of 4");
  EXPECT_EQ(Read(note, "notes_3.txt"), "notes of 4");

  const std::vector<std::string> names = StoredNames(note);
  // Four scans (scan.pdf and numbers 2 to 4) and three notes files (notes.txt and numbers 2 and
  // 3); the undone pair must not be counted.
  EXPECT_EQ(names.size(), 7u);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "no name twice";

  // Letting the capsule go frees the objects of its files.
  std::vector<DWORD> objects;
  // The ids are gathered before Discard, since afterwards the note can no longer be asked for its
  // files.
  for (const AttachmentRef& ref : NoteAttachments(note)) objects.push_back(ref.Object.Header.RRV);
  capsule.Discard();
  EXPECT_EQ(KeptFileNames(note), nullptr);
  for (DWORD object : objects) {
    DWORD size = 0;
    // The size query stands in for an existence check: it must fail once the object is freed.
    EXPECT_NE(NSFDbGetObjectSize(Db(), object, OBJECT_FILE, &size, nullptr, nullptr), NOERROR) << object;
  }
}

// The index finds what FindNamedAttachment finds: the first file of a
// name, in any case, the whole name only, trailing NULs no part of it.
TEST_F(AttachmentServicesTest, TheIndexFindsWhatTheLookupFinds) {
  NOTEHANDLE note = NewNote(false);
  Attach(note, "Report.PDF", "first");
  Attach(note, "report.pdf", "second");
  Attach(note, "report.pdf.txt", "third");
  // Built after the three files are attached; the lookups below compare it with a search of the
  // same, unchanged note.
  const NoteAttachmentIndex index(note);
  // The twelve-byte name is report.pdf with two NULs behind it and must still be found. "report"
  // and "eport.pdf" are parts of stored names and must not be.
  for (const std::string& name : {std::string("report.pdf"), std::string("REPORT.PDF"), std::string("report.pdf\0\0", 12),
                                  std::string("report.pdf.txt"), std::string("report"), std::string("eport.pdf"),
                                  std::string("none"), std::string()}) {
    AttachmentRef expected;
    // The direct lookup decides what is expected, so the two must agree on misses as well as on
    // hits.
    const bool found = FindNamedAttachment(note, name.data(), static_cast<WORD>(name.size()), &expected) == NOERROR;
    const AttachmentRef* got = index.Find(name);
    ASSERT_EQ(got != nullptr, found) << name;
    if (!found) continue;
    EXPECT_EQ(got->StoredName, expected.StoredName) << name;
    // Two files match report.pdf, and comparing the object id as well proves that both lookups
    // settled on the same one.
    EXPECT_EQ(got->Object.Header.RRV, expected.Object.Header.RRV) << name;
  }
  // Takes the note with each find, unlike the index above, and must notice files attached between
  // two finds.
  NoteFileIndexes indexes;
  AttachmentRef ref;
  ASSERT_EQ(indexes.Find(note, "REPORT.pdf", &ref), NOERROR);
  EXPECT_EQ(ref.StoredName, "Report.PDF");
  // A file attached after the first find is found all the same.
  Attach(note, "later.txt", "later");
  ASSERT_EQ(indexes.Find(note, "later.txt", &ref), NOERROR);
  EXPECT_EQ(indexes.Find(note, "none.txt", &ref), nnstatus::kMissingArgument);
}

TEST_F(AttachmentServicesTest, TextExtractionJoinsCrLfAcrossPieces) {
  NOTEHANDLE note = NewNote(false);
  Attach(note, "crlf.txt", "a\r\nb\r\n");
  Attach(note, "lone.txt", "a\rb\r\r\nc\r");
  // CR LF becomes LF, and a CR without an LF behind it stays. In "b\r\r\n" only the second CR is
  // dropped, and the CR at the very end is kept.
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {{"crlf.txt", "a\nb\n"}, {"lone.txt", "a\rb\r\nc\r"}};
  // Pieces of 1 part every CR from its LF, and pieces of 2 split "a\r\nb" in the middle of the
  // pair. With 7, the last CR of the eight-byte lone.txt arrives alone. A CR that ends a piece
  // therefore cannot be settled until the next byte or the end is seen. 0 is the value TearDown
  // goes back to.
  for (DWORD piece : {1u, 2u, 7u, 0u}) {
    nn::SetExtractChunkSize(piece);
    for (const Case& c : cases) {
      // tmpfile opens in binary mode, so the C library does not alter the line ends being checked.
      std::FILE* f = std::tmpfile();
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(ExtractAttachmentAsText(note, c.name, nullptr, f), NOERROR);
      std::string out(64, '\0');
      // Besides going back to the start, this is the repositioning C requires between writing a
      // stream and reading it.
      std::rewind(f);
      out.resize(std::fread(out.data(), 1, out.size(), f));
      std::fclose(f);
      EXPECT_EQ(out, c.text) << c.name << " in pieces of " << piece;
    }
  }
  // Without a file to write to, the call does nothing that counts as an error; with one, a missing
  // attachment is reported below.
  EXPECT_EQ(ExtractAttachmentAsText(note, "crlf.txt", nullptr, nullptr), NOERROR);
  std::FILE* f = std::tmpfile();
  EXPECT_EQ(ExtractAttachmentAsText(note, "none.txt", nullptr, f), nnstatus::kMissingArgument);
  std::fclose(f);
}

}  // namespace
}  // namespace nntest
