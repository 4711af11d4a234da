// Notes of the note store: lifecycle, note information, copies, failure
// hooks, and several processes working on one database.
#include "nnotes/handles.h"
#include "nnotes/nnotes.h"
#include "support/datadir.h"
#include "support/run_program.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// Drives the note store through the NSF calls: creating, updating, copying and deleting notes,
// alone and against other writers. The fixture gives a test a new notes.nsf, held open in db_;
// NewMemo puts a note in it and Subject reads one back through a fresh open, so checks see what is
// stored and not what a handle still holds in memory. Competing writers are a second handle in
// this process or a forked child run by InChild, which reports through its exit code. Hooks in
// nn:: make chosen store operations fail, and must be set before the call they are to hit.
class NsfNoteTest : public nntest::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    // A fatal failure in SetUp makes gtest skip the test body but still run TearDown, which then
    // closes whatever db_ holds, possibly still NULLHANDLE.
    ASSERT_EQ(NSFDbCreateExtended("notes.nsf", "Notes", nullptr, FALSE), NOERROR);
    ASSERT_EQ(NSFDbOpen("notes.nsf", &db_), NOERROR);
  }
  void TearDown() override {
    // The database is closed before the base fixture is torn down, the reverse of the order in
    // SetUp.
    NSFDbClose(db_);
    DataDirTest::TearDown();
  }
  // Stores a note with the two items Form and Subject. The checks are EXPECTs because gtest's
  // ASSERT macros return without a value and cannot be used in a function that returns one; a
  // failure therefore still hands an ID back to the caller.
  NOTEID NewMemo(const char* subject) {
    NOTEHANDLE note;
    EXPECT_EQ(NSFNoteCreate(db_, &note), NOERROR);
    // MAXWORD in place of a length takes the text up to its terminating zero.
    NSFItemSetText(note, "Form", "Memo", MAXWORD);
    NSFItemSetText(note, "Subject", subject, MAXWORD);
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    // The ID can be asked for only after the update: a note that was never stored reports 0.
    NOTEID id = 0;
    NSFNoteGetInfo(note, _NOTE_ID, &id);
    NSFNoteClose(note);
    return id;
  }
  std::string Subject(NOTEID id) {
    NOTEHANDLE note;
    // Every failure of the open gives the same marker, not just a missing note, so a test that
    // cares about the status has to call NSFNoteOpen itself.
    if (NSFNoteOpen(db_, id, 0, &note) != NOERROR) return "<absent>";
    char text[256];
    NSFItemGetText(note, "Subject", text, sizeof text);
    NSFNoteClose(note);
    return text;
  }
  // Stores the note and closes it: its note ID and originator ID.
  static void StoreAndClose(NOTEHANDLE note, NOTEID* id, ORIGINATORID* oid) {
    // A fatal failure leaves only this function, with the note still open and both outputs
    // untouched. Callers wrap the call in ASSERT_NO_FATAL_FAILURE so that the test stops as well.
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NSFNoteGetInfo(note, _NOTE_ID, id);
    NSFNoteGetInfo(note, _NOTE_OID, oid);
    NSFNoteClose(note);
  }
  // Tests that close the database themselves put NULLHANDLE back here, so that TearDown does not
  // close a stale handle if an assertion ends them before the reopen.
  DBHANDLE db_ = NULLHANDLE;
};

// Runs fn in a forked child, waits for it and returns its result. Only the low eight bits of an
// exit code reach the parent, so fn should return small numbers. A gtest failure recorded in the
// child is lost with the child's memory, which is why the functions passed here return a distinct
// code for each failing step.
template <class Fn>
int InChild(Fn fn) {
  pid_t pid = ::fork();
  // _exit ends the child without running exit handlers or flushing the stdio buffers copied from
  // the parent; a plain return would carry on with the rest of the test in a second process.
  if (pid == 0) ::_exit(fn());
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal gives 128 plus its number, as a shell does: SIGKILL is 9, so the
  // result is 137, which the small codes of the child functions cannot be mistaken for.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Follows one note through its whole life. The order matters: the OID read after the second update
// is what the later lookups are compared with, and the deletion comes last because the calls after
// it expect the note to be gone.
TEST_F(NsfNoteTest, CreateUpdateOpenByIdAndUnidAndDelete) {
  NOTEHANDLE note;
  ASSERT_EQ(NSFNoteCreate(db_, &note), NOERROR);
  // Starts at 1 so that the 0 expected below can only come from the call.
  NOTEID id = 1;
  NSFNoteGetInfo(note, _NOTE_ID, &id);
  EXPECT_EQ(id, 0u);
  WORD cls = 0;
  NSFNoteGetInfo(note, _NOTE_CLASS, &cls);
  EXPECT_EQ(cls, NOTE_CLASS_DOCUMENT);
  DBHANDLE owner = NULLHANDLE;
  NSFNoteGetInfo(note, _NOTE_DB, &owner);
  EXPECT_EQ(owner, db_);
  NSFItemSetText(note, "Subject", "Hello", MAXWORD);
  // An update without commit already gives the note its ID and its first sequence number.
  ASSERT_EQ(NSFNoteUpdate(note, UPDATE_NOCOMMIT), NOERROR);
  ORIGINATORID oid;
  NSFNoteGetInfo(note, _NOTE_ID, &id);
  NSFNoteGetInfo(note, _NOTE_OID, &oid);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(oid.Sequence, 1u);
  NSFItemSetText(note, "Subject", "Hello again", MAXWORD);
  ASSERT_EQ(NSFNoteUpdate(note, UPDATE_FORCE), NOERROR);
  // The OID has to be read again: the forced update raised Sequence from 1 to 2, and the stored
  // OID is later compared byte for byte with this copy.
  NSFNoteGetInfo(note, _NOTE_OID, &oid);
  EXPECT_EQ(oid.Sequence, 2u);
  NSFNoteClose(note);
  // Closing a handle a second time is reported as an invalid handle.
  EXPECT_EQ(NSFNoteClose(note), nnstatus::kInvalidHandle);

  // The UNID is the File and Note parts of the OID. Sequence is left out, so the same UNID finds
  // the note before and after an update.
  UNID unid{oid.File, oid.Note};
  NOTEID byUnid = 0;
  WORD storedClass = 0;
  ASSERT_EQ(NSFDbGetNoteInfoByUNID(db_, &unid, &byUnid, nullptr, nullptr, &storedClass), NOERROR);
  EXPECT_EQ(byUnid, id);
  EXPECT_EQ(storedClass, NOTE_CLASS_DOCUMENT);
  // By note ID, through a second handle on the database: the same OID.
  DBHANDLE again = NULLHANDLE;
  ASSERT_EQ(NSFDbReopen(db_, &again), NOERROR);
  EXPECT_NE(again, db_);
  ORIGINATORID byId{};
  // Cleared so that the class checked below must come from this second lookup and not from the one
  // by UNID.
  storedClass = 0;
  TIMEDATE modified{};
  ASSERT_EQ(NSFDbGetNoteInfo(again, id, &byId, &modified, &storedClass), NOERROR);
  // Compares the whole structure, sequence number included, so a lookup that returned the first
  // version's OID would fail here.
  EXPECT_EQ(std::memcmp(&byId, &oid, sizeof oid), 0);
  EXPECT_EQ(storedClass, NOTE_CLASS_DOCUMENT);
  EXPECT_NE(modified.Innards[0] | modified.Innards[1], 0u);
  // The database holds a single note, so neither id + 4 nor 7 names one.
  EXPECT_EQ(NSFDbGetNoteInfo(again, id + 4, &byId, nullptr, nullptr), nnstatus::kNotFound);
  EXPECT_EQ(NSFDbGetNoteInfo(again, 7, &byId, nullptr, nullptr), nnstatus::kNotFound);
  EXPECT_EQ(NSFDbClose(again), NOERROR);
  EXPECT_EQ(NSFDbGetNoteInfo(again, id, &byId, nullptr, nullptr), nnstatus::kInvalidHandle);
  // The same variable is the stale handle passed in and the output. The failed call overwrites it
  // with NULLHANDLE instead of leaving the old value.
  EXPECT_EQ(NSFDbReopen(again, &again), nnstatus::kInvalidHandle);
  EXPECT_EQ(again, NULLHANDLE);
  ASSERT_EQ(NSFNoteOpenByUNID(db_, &unid, OPEN_MARK_READ, &note), NOERROR);
  char text[32];
  // The item was stored as "Subject", so finding it as "subject" shows that names match without
  // regard to case. The result is the text's length without the terminating zero: 11 for "Hello
  // again".
  EXPECT_EQ(NSFItemGetText(note, "subject", text, sizeof text), 11);
  EXPECT_STREQ(text, "Hello again");
  // Starts as TRUE so that the FALSE expected below proves the call wrote it. Decrypting such an
  // unsealed note then succeeds with nothing to do.
  BOOL sealed = TRUE;
  NSFNoteIsSignedOrSealed(note, nullptr, &sealed);
  EXPECT_FALSE(sealed);
  EXPECT_EQ(NSFNoteDecrypt(note, 0, nullptr), NOERROR);
  NSFNoteClose(note);
  ASSERT_EQ(NSFNoteOpenExt(db_, id, OPEN_RAW_MIME, &note), NOERROR);
  NSFNoteClose(note);

  ASSERT_EQ(NSFNoteDelete(db_, id, UPDATE_FORCE), NOERROR);
  // The first delete was real, so the second finds no note. The opens that follow fail by ID and
  // by UNID alike.
  EXPECT_EQ(NSFNoteDelete(db_, id, 0), nnstatus::kNotFound);
  EXPECT_EQ(NSFNoteOpen(db_, id, 0, &note), nnstatus::kNotFound);
  EXPECT_EQ(NSFNoteOpenByUNID(db_, &unid, 0, &note), nnstatus::kNotFound);
  EXPECT_EQ(NSFNoteOpen(db_, 7, 0, &note), nnstatus::kNotFound);
  EXPECT_EQ(NSFNoteOpen(NULLHANDLE, id, 0, &note), nnstatus::kInvalidHandle);
  // Each successful open above was paired with a close, so a count above 0 means that a failed
  // open left a handle behind.
  EXPECT_EQ(nn::CountHandles(nn::HandleKind::Note), 0u);
}

// A copy starts with the identity of its source. It becomes a separate note once it has a new OID
// and a zero note ID; the next test shows that zeroing the ID alone makes the copy replace its
// source.
TEST_F(NsfNoteTest, CopyWithNewIdentityBecomesANewNoteHereOrInAnotherDatabase) {
  NOTEID id = NewMemo("Original");
  NOTEHANDLE note, copy;
  ASSERT_EQ(NSFNoteOpen(db_, id, 0, &note), NOERROR);
  ASSERT_EQ(NSFNoteCopy(note, &copy), NOERROR);
  NSFNoteClose(note);
  ORIGINATORID oid;
  ASSERT_EQ(NSFDbGenerateOID(db_, &oid), NOERROR);
  // A note ID of 0 asks the store to assign one at the next update.
  NOTEID zero = 0;
  NSFNoteSetInfo(copy, _NOTE_OID, &oid);
  NSFNoteSetInfo(copy, _NOTE_ID, &zero);
  NSFItemSetText(copy, "Subject", "Copy", MAXWORD);
  ASSERT_EQ(NSFNoteUpdate(copy, 0), NOERROR);
  NOTEID copyId = 0;
  NSFNoteGetInfo(copy, _NOTE_ID, &copyId);
  EXPECT_NE(copyId, id);
  EXPECT_EQ(Subject(id), "Original");
  EXPECT_EQ(Subject(copyId), "Copy");

  // The same copy stored into a second database.
  ASSERT_EQ(NSFDbCreate("other.nsf", 0, FALSE), NOERROR);
  DBHANDLE other;
  ASSERT_EQ(NSFDbOpen("other.nsf", &other), NOERROR);
  // Moves the open copy to the other database. Its note ID was given by the first one, so it is
  // cleared again; the OID stays, and the lookup below finds the note in other.nsf by that same
  // UNID.
  NSFNoteSetInfo(copy, _NOTE_DB, &other);
  NSFNoteSetInfo(copy, _NOTE_ID, &zero);
  ASSERT_EQ(NSFNoteUpdate(copy, 0), NOERROR);
  NSFNoteClose(copy);
  UNID unid{oid.File, oid.Note};
  NOTEID there = 0;
  EXPECT_EQ(NSFDbGetNoteInfoByUNID(other, &unid, &there, nullptr, nullptr, nullptr), NOERROR);
  EXPECT_NE(there, 0u);
  NSFDbClose(other);
}

// Both a and b hold the first stored version. Once b is stored, a is out of date, and the second
// half of the test relies on that.
TEST_F(NsfNoteTest, ACopyOfOneUnidReplacesTheStoredNoteAndAFailedUpdateChangesNothing) {
  NOTEID id = NewMemo("First");
  NOTEHANDLE a, b;
  ASSERT_EQ(NSFNoteOpen(db_, id, 0, &a), NOERROR);
  ASSERT_EQ(NSFNoteCopy(a, &b), NOERROR);
  NOTEID zero = 0;
  NSFNoteSetInfo(b, _NOTE_ID, &zero);  // same UNID, no note ID: replaces the stored one
  NSFItemSetText(b, "Subject", "Replaced", MAXWORD);
  ASSERT_EQ(NSFNoteUpdate(b, 0), NOERROR);
  NOTEID bid = 0;
  NSFNoteGetInfo(b, _NOTE_ID, &bid);
  EXPECT_EQ(bid, id);
  EXPECT_EQ(Subject(id), "Replaced");

  // Arms the hook for one update. The three updates of a then end differently: the first by the
  // hook, the second by the conflict check, and the third is stored because it is forced.
  nn::FailNextNoteUpdates(1);
  NSFItemSetText(a, "Subject", "Never stored", MAXWORD);
  EXPECT_EQ(NSFNoteUpdate(a, 0), nnstatus::kGeneralFailure);
  EXPECT_EQ(Subject(id), "Replaced");
  // The hook fired once; a was read before the replacement, so only a
  // forced update stores it.
  EXPECT_EQ(NSFNoteUpdate(a, 0), nnstatus::kNoteConflict);
  EXPECT_EQ(Subject(id), "Replaced");
  // The failed updates left the changed Subject in the open note, so it is not set again before
  // this one.
  EXPECT_EQ(NSFNoteUpdate(a, UPDATE_FORCE), NOERROR);
  EXPECT_EQ(Subject(id), "Never stored");
  NSFNoteClose(a);
  NSFNoteClose(b);
}

// A note copied between databases keeps its items (order, flags, types,
// values), its attachment bytes, its UNID and class; only the note ID is
// the target's own. Read back from both files by Python's sqlite3.
TEST_F(NsfNoteTest, CopyBetweenDatabasesKeepsItemsObjectsUnidAndClass) {
  NOTEHANDLE note;
  ASSERT_EQ(NSFNoteCreate(db_, &note), NOERROR);
  const WORD formClass = NOTE_CLASS_FORM;
  NSFNoteSetInfo(note, _NOTE_CLASS, &formClass);
  NSFItemSetText(note, "$TITLE", "Invoice", MAXWORD);
  // The zero bytes and 0xFF would not survive if the value were handled as text anywhere on the
  // way.
  const BYTE raw[] = {1, 0, 0xFF, 0x00, 0x7F};
  ASSERT_EQ(NSFItemAppend(note, ITEM_SIGN | ITEM_SUMMARY, "$Body", 5, TYPE_COMPOSITE, raw, sizeof raw), NOERROR);
  NSFItemSetText(note, "$Flags", "C34WQ", MAXWORD);
  ASSERT_EQ(NSFNoteAttachMemory(note, "logo.gif", "GIF89a-bytes", 12), NOERROR);
  NOTEID id = 0;
  ORIGINATORID oid{};
  ASSERT_NO_FATAL_FAILURE(StoreAndClose(note, &id, &oid));
  // Three more notes in the source use up IDs there, while the target is still empty when the copy
  // arrives.
  for (int i = 0; i < 3; ++i) NewMemo("filler");  // the target's note IDs run ahead

  ASSERT_EQ(NSFDbCreate("target.nsf", 0, FALSE), NOERROR);
  DBHANDLE target;
  ASSERT_EQ(NSFDbOpen("target.nsf", &target), NOERROR);
  DBREPLICAINFO sourceInfo{}, targetInfo{};
  DBID targetId{};
  NSFDbReplicaInfoGet(db_, &sourceInfo);
  NSFDbReplicaInfoGet(target, &targetInfo);
  NSFDbIDGet(target, &targetId);
  NOTEID copied = 0;
  // This call names both databases by their IDs; the later ones pass nullptr for them and are
  // accepted too.
  ASSERT_EQ(NSFDbCopyNote(db_, nullptr, &sourceInfo.ID, id, target, &targetId, &targetInfo.ID, 0, &copied),
            NOERROR);
  EXPECT_NE(copied, 0u);
  const UNID unid{oid.File, oid.Note};
  NOTEID there = 0;
  WORD cls = 0;
  EXPECT_EQ(NSFDbGetNoteInfoByUNID(target, &unid, &there, nullptr, nullptr, &cls), NOERROR);
  EXPECT_EQ(there, copied);
  EXPECT_EQ(cls, NOTE_CLASS_FORM);

  // Without Python the comparison of the two files is left out and the rest of the test still
  // runs.
  if (nntest::HavePython()) {
    // Items as name, order, flags, type and value; a $FILE value names its
    // object, so the object's bytes stand in for it.
    const char* script =
        "import sqlite3,sys\n"
        "def dump(path, unid):\n"
        "  c = sqlite3.connect('file:' + path + '?mode=ro', uri=True)\n"
        "  row = c.execute('select id, class from notes where unid = ?', (unid,)).fetchone()\n"
        "  out = ['class %d' % row[1]]\n"
        "  for ord_, name, flags, typ, value in c.execute("
        "'select ord, name, flags, type, value from items where note = ? order by ord', (row[0],)):\n"
        "    if name == '$FILE':\n"
        "      data = c.execute('select o.data from objects o join object_owners w on w.id = o.id"
        " where w.owner = ?', (row[0],)).fetchone()[0]\n"
        "      value = bytes(data)\n"
        "    out.append('%d %s %d %d %s' % (ord_, name, flags, typ, bytes(value).hex()))\n"
        "  return out\n"
        "a = dump(sys.argv[1], sys.argv[3]); b = dump(sys.argv[2], sys.argv[3])\n"
        "print('\\n'.join(a)); sys.exit(0 if a == b and len(a) == 5 else 1)\n";
    char unidText[UNID_TEXT_SIZE];
    UnidToText(&unid, unidText);
    // The script exits with 0 only if both dumps are equal and five lines long: the class line,
    // then $TITLE, $Body, $Flags and $FILE. The length check keeps two equally incomplete dumps
    // from passing.
    nntest::ProgramResult r = nntest::RunProgram(
        {"python3", "-c", script, DataFile("notes.nsf"), DataFile("target.nsf"), unidText}, DataDir());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("$FILE"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("4749463839612d"), std::string::npos) << r.out;  // "GIF89a-"
  }

  // A live note of that UNID is refused and left alone; once it is deleted
  // the copy is stored again; a failing copy writes nothing.
  EXPECT_EQ(NSFDbCopyNote(db_, nullptr, nullptr, id, target, nullptr, nullptr, 0, &copied), nnstatus::kNoteExists);
  EXPECT_NE(Log().find("already holds note"), std::string::npos);
  // The refused copy has to leave this note in place, or there would be nothing to delete here.
  EXPECT_EQ(NSFNoteDelete(target, there, 1), NOERROR);
  nn::FailNextNoteCopies(1);
  EXPECT_EQ(NSFDbCopyNote(db_, nullptr, nullptr, id, target, nullptr, nullptr, 0, &copied), nnstatus::kGeneralFailure);
  // After the failed copy the UNID must still be unknown in the target: neither the note nor a
  // part of it may show up.
  EXPECT_EQ(NSFDbGetNoteInfoByUNID(target, &unid, &there, nullptr, nullptr, nullptr), nnstatus::kNotFound);
  EXPECT_EQ(NSFDbCopyNote(db_, nullptr, nullptr, id, target, nullptr, nullptr, 0, &copied), NOERROR);
  EXPECT_EQ(NSFDbGetNoteInfoByUNID(target, &unid, &there, nullptr, nullptr, nullptr), NOERROR);
  EXPECT_EQ(there, copied);
  // No note in the source has this ID, so the status is about the source note, not about the one
  // already in the target.
  EXPECT_EQ(NSFDbCopyNote(db_, nullptr, nullptr, 0x7FFC, target, nullptr, nullptr, 0, &copied), nnstatus::kNotFound);
  NSFDbClose(target);
}

// The bytes of the attachment `name` of the note of that UNID ("<no note>"
// or "<no file>" when either is not there).
std::string AttachmentBytes(DBHANDLE db, const UNID& unid, const char* name) {
  NOTEHANDLE note = NULLHANDLE;
  // Besides the two markers named above, "<unreadable>" stands for an attachment that was found
  // but whose extraction failed.
  if (NSFNoteOpenByUNID(db, &unid, 0, &note) != NOERROR) return "<no note>";
  BLOCKID item{};
  std::string bytes;
  if (nn::FindAttachment(note, name, &item, nullptr) != NOERROR) {
    bytes = "<no file>";
  } else {
    // A lambda without captures converts to the plain function pointer the call takes, so the
    // string travels through context. Data is appended, which keeps the result right however many
    // pieces the bytes arrive in.
    NOTEEXTRACTCALLBACK append = [](const BYTE* data, DWORD length, void* context) -> STATUS {
      static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), length);
      return NOERROR;
    };
    // On failure the marker replaces any bytes already collected, so a partly read file is never
    // returned as if it were whole.
    if (NSFNoteExtractWithCallback(note, item, nullptr, 0, append, &bytes) != NOERROR) bytes = "<unreadable>";
  }
  NSFNoteClose(note);
  return bytes;
}

// A note copied into another database whose attachment object cannot be
// read there and then (memory ran out) is not stored at all: never a copy
// that keeps its $FILE item but has lost the file for good. The next copy,
// with memory, is whole.
TEST_F(NsfNoteTest, ACopyWhoseAttachmentCannotBeReadIsNotStored) {
  const std::string file(5 * 1024 * 1024, 'x');
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteCreate(db_, &note), NOERROR);
  NSFItemSetText(note, "Subject", "Big file", MAXWORD);
  ASSERT_EQ(NSFNoteAttachMemory(note, "big.bin", file.data(), static_cast<DWORD>(file.size())), NOERROR);
  NOTEID id = 0;
  ORIGINATORID oid{};
  ASSERT_NO_FATAL_FAILURE(StoreAndClose(note, &id, &oid));
  const UNID unid{oid.File, oid.Note};
  ASSERT_EQ(NSFDbCreate("target.nsf", 0, FALSE), NOERROR);
  DBHANDLE target = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("target.nsf", &target), NOERROR);

  NOTEID copied = 0;
  nn::FailNextObjectReads(1);
  // The status is kept and checked only after the hook is switched off. An armed hook left over
  // from a copy that read no object would otherwise fail the reads in the checks below.
  const STATUS s = NSFDbCopyNote(db_, nullptr, nullptr, id, target, nullptr, nullptr, 0, &copied);
  nn::FailNextObjectReads(0);
  EXPECT_EQ(s, nnstatus::kNoMemory);
  EXPECT_EQ(AttachmentBytes(target, unid, "big.bin"), "<no note>");
  EXPECT_NE(Log().find("read of attachment object"), std::string::npos) << Log();
  // The log must speak of a failed read. Reporting the object as missing would describe lost data,
  // while the source still has the file.
  EXPECT_EQ(Log().find("is missing"), std::string::npos) << Log();

  ASSERT_EQ(NSFDbCopyNote(db_, nullptr, nullptr, id, target, nullptr, nullptr, 0, &copied), NOERROR);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on a mismatch, 5 MiB
  // each.
  EXPECT_TRUE(AttachmentBytes(target, unid, "big.bin") == file);
  EXPECT_TRUE(AttachmentBytes(db_, unid, "big.bin") == file);
  NSFDbClose(target);
}

// The store keeps its statements prepared from one use to the next; none
// may keep the snapshot of its last read: every read through one handle
// sees what other connections and processes wrote since.
TEST_F(NsfNoteTest, EachReadSeesWhatOthersWroteSince) {
  const NOTEID id = NewMemo("first");
  NOTEHANDLE note;
  ASSERT_EQ(NSFNoteOpen(db_, id, 0, &note), NOERROR);
  ORIGINATORID oid;
  NSFNoteGetInfo(note, _NOTE_OID, &oid);
  NSFNoteClose(note);
  const UNID unid{oid.File, oid.Note};
  // Reads the subject by UNID, while Subject goes by note ID, so that both ways of opening a note
  // are checked for stale reads.
  auto byUnid = [&]() -> std::string {
    NOTEHANDLE n;
    if (NSFNoteOpenByUNID(db_, &unid, 0, &n) != NOERROR) return "<absent>";
    char text[64];
    NSFItemGetText(n, "Subject", text, sizeof text);
    NSFNoteClose(n);
    return text;
  };
  // Writes through a database handle of its own, in this process or in a child. Returns 0 on
  // success, 1 if the database does not open and 2 if the note cannot be opened or updated.
  auto write = [id](const std::string& subject) {
    DBHANDLE db;
    if (NSFDbOpen("notes.nsf", &db) != NOERROR) return 1;
    NOTEHANDLE n;
    STATUS s = NSFNoteOpen(db, id, 0, &n);
    if (s == NOERROR) {
      NSFItemSetText(n, "Subject", subject.c_str(), MAXWORD);
      s = NSFNoteUpdate(n, 0);
      NSFNoteClose(n);
    }
    NSFDbClose(db);
    return s == NOERROR ? 0 : 2;
  };
  // Later rounds repeat the reads after the same calls have already run. Round 0 starts from
  // "first", round 1 from "there 0" and round 2 from "there 1".
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(Subject(id), byUnid());
    const std::string here = "here " + std::to_string(round);
    ASSERT_EQ(write(here), 0);
    EXPECT_EQ(Subject(id), here);
    EXPECT_EQ(byUnid(), here);
    const std::string there = "there " + std::to_string(round);
    ASSERT_EQ(InChild([&] { return write(there); }), 0);
    // The order of the two reads is swapped against the one above, so each way of opening is once
    // the first to read after a foreign write.
    EXPECT_EQ(byUnid(), there);
    EXPECT_EQ(Subject(id), there);
  }
}

TEST_F(NsfNoteTest, TwoProcessesAddingNotesLoseNoneAndShareNoIdOrUnid) {
  constexpr int kPerProcess = 40;
  // No database handle of this process is open across the forks; each child opens its own.
  NSFDbClose(db_);
  db_ = NULLHANDLE;
  // Builds the function for one process. The tag keeps the subjects apart, a0 to a39 and b0 to
  // b39, so a lost note shows as a missing subject. The codes 1, 2 and 3 tell a failed open,
  // create and update apart.
  auto adder = [](char tag) {
    return [tag] {
      DBHANDLE db;
      if (NSFDbOpen("notes.nsf", &db) != NOERROR) return 1;
      for (int i = 0; i < kPerProcess; ++i) {
        NOTEHANDLE note;
        if (NSFNoteCreate(db, &note) != NOERROR) return 2;
        std::string subject = std::string(1, tag) + std::to_string(i);
        NSFItemSetText(note, "Subject", subject.c_str(), MAXWORD);
        if (NSFNoteUpdate(note, 0) != NOERROR) return 3;
        NSFNoteClose(note);
      }
      NSFDbClose(db);
      return 0;
    };
  };
  // The first child is forked by hand because InChild waits for its child to end. Used twice, it
  // would run the two writers one after the other and they would never compete.
  pid_t a = ::fork();
  if (a == 0) ::_exit(adder('a')());
  int rcB = InChild(adder('b'));
  int status = 0;
  ::waitpid(a, &status, 0);
  ASSERT_EQ(rcB, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  ASSERT_EQ(NSFDbOpen("notes.nsf", &db_), NOERROR);
  DHANDLE table;
  ASSERT_EQ(NSFDbGetModifiedNoteTable(db_, NOTE_CLASS_ALL, nullptr, nullptr, &table), NOERROR);
  // Two processes with 40 notes each make 80. The sets below catch what this count cannot: two
  // notes sharing a subject or a UNID would make a set smaller than 80.
  EXPECT_EQ(IDEntries(table), 2u * kPerProcess);
  std::set<std::string> subjects, unids;
  NOTEID id;
  // TRUE starts the scan at the first ID; the later calls pass FALSE to go on from there, until
  // the call returns false.
  for (BOOL first = TRUE; IDScan(table, first, &id); first = FALSE) {
    NOTEHANDLE note;
    ASSERT_EQ(NSFNoteOpen(db_, id, 0, &note), NOERROR);
    char text[32];
    NSFItemGetText(note, "Subject", text, sizeof text);
    subjects.insert(text);
    ORIGINATORID oid;
    NSFNoteGetInfo(note, _NOTE_OID, &oid);
    UNID unid{oid.File, oid.Note};
    char unidText[UNID_TEXT_SIZE];
    UnidToText(&unid, unidText);
    unids.insert(unidText);
    NSFNoteClose(note);
  }
  IDDestroyTable(table);
  EXPECT_EQ(subjects.size(), 2u * kPerProcess);
  EXPECT_EQ(unids.size(), 2u * kPerProcess);
}

TEST_F(NsfNoteTest, TwoProcessesUpdatingOneNoteLeaveTheLastWholeVersion) {
  NOTEID id = NewMemo("start");
  NSFDbClose(db_);
  db_ = NULLHANDLE;
  constexpr int kItems = 30, kRounds = 15;
  // Each round opens the note afresh and sets all items to the process's own letter, so every
  // stored version consists of a single letter throughout.
  auto writer = [id](char tag) {
    return [id, tag] {
      DBHANDLE db;
      if (NSFDbOpen("notes.nsf", &db) != NOERROR) return 1;
      for (int round = 0; round < kRounds; ++round) {
        NOTEHANDLE note;
        if (NSFNoteOpen(db, id, 0, &note) != NOERROR) return 2;
        std::string value(1, tag);
        for (int i = 0; i < kItems; ++i) {
          std::string name = "F" + std::to_string(i);
          NSFItemSetText(note, name.c_str(), value.c_str(), MAXWORD);
        }
        NSFItemSetText(note, "Subject", value.c_str(), MAXWORD);
        // The other process may have stored a version since this round's open. Without force that
        // would be a conflict and end the child with code 3.
        if (NSFNoteUpdate(note, UPDATE_FORCE) != NOERROR) return 3;
        NSFNoteClose(note);
      }
      NSFDbClose(db);
      return 0;
    };
  };
  pid_t a = ::fork();
  if (a == 0) ::_exit(writer('a')());
  int rcB = InChild(writer('b'));
  int status = 0;
  ::waitpid(a, &status, 0);
  ASSERT_EQ(rcB, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  ASSERT_EQ(NSFDbOpen("notes.nsf", &db_), NOERROR);
  NOTEHANDLE note;
  ASSERT_EQ(NSFNoteOpen(db_, id, 0, &note), NOERROR);
  char subject[8];
  NSFItemGetText(note, "Subject", subject, sizeof subject);
  // Either process may finish last, so both letters are accepted. The one found is what all F
  // items are compared with.
  ASSERT_TRUE(std::string(subject) == "a" || std::string(subject) == "b");
  int count = 0;
  BLOCKID item;
  // A null name matches every item. Each step starts from the item the previous one returned, so
  // item must not be changed inside the loop.
  for (STATUS s = NSFItemInfo(note, nullptr, 0, &item, nullptr, nullptr, nullptr); s == NOERROR;
       s = NSFItemInfoNext(note, item, nullptr, 0, &item, nullptr, nullptr, nullptr)) {
    ++count;
  }
  EXPECT_EQ(count, kItems + 2);  // Form, Subject and the F items, once each
  for (int i = 0; i < kItems; ++i) {
    char value[8];
    std::string name = "F" + std::to_string(i);
    NSFItemGetText(note, name.c_str(), value, sizeof value);
    EXPECT_STREQ(value, subject) << name;  // one whole version, not a mix
  }
  ORIGINATORID oid;
  NSFNoteGetInfo(note, _NOTE_OID, &oid);
  // NewMemo stored sequence 1 and each of the 2 * 15 updates added one, which gives 31. A smaller
  // number would mean that two writers had built on the same version.
  EXPECT_EQ(oid.Sequence, 1u + 2 * kRounds);
  NSFNoteClose(note);
}

// A note read before another writer stored its version: updating it would
// lose that version, so it fails with the conflict (logged) and stores
// nothing, unless forced; the other writer may be a second handle of this
// process or another process. Read again, it updates.
TEST_F(NsfNoteTest, AnUpdateOverAnotherWritersVersionConflictsUnlessForced) {
  struct Case {
    const char* name;
    bool otherProcess;
    WORD flags;
    STATUS want;
  };
  const Case kCases[] = {
      {"second handle", false, 0, nnstatus::kNoteConflict},
      {"other process", true, 0, nnstatus::kNoteConflict},
      {"second handle, forced", false, UPDATE_FORCE, NOERROR},
      {"other process, forced", true, UPDATE_FORCE, NOERROR},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own note, so the versions stored by one case cannot cause a conflict in
    // the next.
    const NOTEID id = NewMemo("start");
    NOTEHANDLE mine = NULLHANDLE;
    // This open must come before the other writer runs; that is what makes the version held by
    // mine out of date.
    ASSERT_EQ(NSFNoteOpen(db_, id, 0, &mine), NOERROR);
    auto other = [id] {
      DBHANDLE db = NULLHANDLE;
      NOTEHANDLE note = NULLHANDLE;
      if (NSFDbOpen("notes.nsf", &db) != NOERROR || NSFNoteOpen(db, id, 0, &note) != NOERROR) return 1;
      NSFItemSetText(note, "Subject", "theirs", MAXWORD);
      // Not forced and still expected to succeed, because this writer opened the current version
      // just before.
      const STATUS s = NSFNoteUpdate(note, 0);
      NSFNoteClose(note);
      NSFDbClose(db);
      return s == NOERROR ? 0 : 2;
    };
    ASSERT_EQ(c.otherProcess ? InChild(other) : other(), 0);
    NSFItemSetText(mine, "Subject", "mine", MAXWORD);
    // The search in the log starts at this position, so the message of an earlier case cannot
    // satisfy the check.
    const std::size_t logged = Log().size();
    EXPECT_EQ(NSFNoteUpdate(mine, c.flags), c.want);
    NSFNoteClose(mine);
    if (c.want == NOERROR) {
      EXPECT_EQ(Subject(id), "mine");
      continue;
    }
    EXPECT_EQ(Subject(id), "theirs");
    EXPECT_NE(Log().find("was changed by another writer since it was opened", logged), std::string::npos) << Log();
    ASSERT_EQ(NSFNoteOpen(db_, id, 0, &mine), NOERROR);
    NSFItemSetText(mine, "Subject", "mine again", MAXWORD);
    EXPECT_EQ(NSFNoteUpdate(mine, 0), NOERROR);
    // After a successful update the handle counts as holding the version it just stored, so it can
    // update again without a new open.
    EXPECT_EQ(NSFNoteUpdate(mine, 0), NOERROR) << "its own update is no other writer's";
    NSFNoteClose(mine);
    EXPECT_EQ(Subject(id), "mine again");
  }
}

TEST_F(NsfNoteTest, AProcessKilledInTheMiddleOfAnUpdateLeavesTheNoteAsItWas) {
  NOTEID id = NewMemo("before");
  NSFDbClose(db_);
  db_ = NULLHANDLE;
  int rc = InChild([id] {
    DBHANDLE db;
    NOTEHANDLE note;
    if (NSFDbOpen("notes.nsf", &db) != NOERROR || NSFNoteOpen(db, id, 0, &note) != NOERROR) return 1;
    NSFItemSetText(note, "Subject", "after", MAXWORD);
    NSFItemSetText(note, "Extra", "x", MAXWORD);
    // The hook kills the process from inside the update. It is set in the child, so the parent's
    // own updates further down are not affected.
    nn::SetNoteUpdateInterruptHook([] { ::kill(::getpid(), SIGKILL); });
    NSFNoteUpdate(note, 0);
    // Reached only if the update returned, that is, if the hook did not fire. The parent then sees
    // 2 instead of 137.
    return 2;
  });
  EXPECT_EQ(rc, 128 + SIGKILL);
  ASSERT_EQ(NSFDbOpen("notes.nsf", &db_), NOERROR);
  EXPECT_EQ(Subject(id), "before");
  NOTEHANDLE note;
  ASSERT_EQ(NSFNoteOpen(db_, id, 0, &note), NOERROR);
  // Extra was new in the interrupted update and Form was there before, so together they show that
  // no item was added or lost half way.
  EXPECT_FALSE(NSFItemIsPresent(note, "Extra", MAXWORD));
  EXPECT_TRUE(NSFItemIsPresent(note, "Form", MAXWORD));
  NSFNoteClose(note);
  // The database takes updates again afterwards.
  ASSERT_EQ(NSFNoteOpen(db_, id, 0, &note), NOERROR);
  // A lock or an unfinished transaction left by the killed process would show here as a failing
  // update.
  NSFItemSetText(note, "Subject", "later", MAXWORD);
  EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NSFNoteClose(note);
  EXPECT_EQ(Subject(id), "later");
}

} // namespace

namespace {

TEST_F(NsfNoteTest, FailureHooksFailExactlyWhatTheyName) {
  NOTEID a = NewMemo("a"), b = NewMemo("b"), c = NewMemo("c");
  // Opens of the named note fail with the given status, by ID and by UNID;
  // other notes open.
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpen(db_, b, 0, &note), NOERROR);
  ORIGINATORID oid;
  NSFNoteGetInfo(note, _NOTE_OID, &oid);
  NSFNoteClose(note);
  UNID unid{oid.File, oid.Note};
  // The hook is tied to the note ID, yet it must also catch the open by UNID, where the ID is
  // known only after the lookup.
  nn::FailNoteOpen(b, nnstatus::kFileIo);
  EXPECT_EQ(NSFNoteOpen(db_, b, 0, &note), nnstatus::kFileIo);
  EXPECT_EQ(NSFNoteOpenExt(db_, b, 0x03000000, &note), nnstatus::kFileIo);
  EXPECT_EQ(NSFNoteOpenByUNID(db_, &unid, 0, &note), nnstatus::kFileIo);
  EXPECT_EQ(Subject(a), "a");
  EXPECT_EQ(Subject(c), "c");
  // A search reads notes without opening them: it still reports b.
  DWORD found = 0;
  NSFSEARCHPROC count = [](void* context, SEARCH_MATCH*, ITEM_TABLE*) -> STATUS {
    ++*static_cast<DWORD*>(context);
    return NOERROR;
  };
  ASSERT_EQ(NSFSearch(db_, NULLHANDLE, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, count, &found, nullptr), NOERROR);
  EXPECT_EQ(found, 3u);
  // Setting NOERROR for the note removes the failure again.
  nn::FailNoteOpen(b, NOERROR);
  EXPECT_EQ(Subject(b), "b");

  // The next two deletes fail and delete nothing; the third goes through.
  nn::FailNextNoteDeletes(2);
  EXPECT_EQ(NSFNoteDelete(db_, a, 1), nnstatus::kGeneralFailure);
  EXPECT_EQ(NSFNoteDelete(db_, c, 1), nnstatus::kGeneralFailure);
  EXPECT_EQ(Subject(a), "a");
  EXPECT_EQ(Subject(c), "c");
  EXPECT_EQ(NSFNoteDelete(db_, a, 1), NOERROR);
  EXPECT_EQ(Subject(a), "<absent>");
  EXPECT_NE(Log().find("Note store: note delete failed (test hook)"), std::string::npos);
}

} // namespace
