// Signed and sealed notes: the note store answers from the $Signature,
// $Seal and $SealData items (opaque bytes written by ndb import), and a
// copy of such a note into another database keeps them.
#include "nnotes/nnotes.h"
#include "support/datadir.h"
#include "support/directory_fixture.h"

#include <string>

namespace {

// Imports five small mail notes through the ndb program and checks what the note store reports
// about each being signed or sealed. The fixture builds and opens the database before each test,
// and its helper opens a note by number. One test walks a table of expected answers, asking first
// the original and then a copy saved to a second database. The other deletes the deciding items
// one by one and then asks through handles that are no longer valid.
constexpr const char* kSignedMail = R"({
  "title": "Signed mail",
  "notes": [
    {"unid": "00000000000000000000000000000001", "form": "Memo", "items": [
      {"name": "Subject", "type": "text", "value": "plain"}]},
    {"unid": "00000000000000000000000000000002", "form": "Memo", "items": [
      {"name": "$Signature", "type": "raw", "typeWord": 8, "value": "AQIDBA=="}]},
    {"unid": "00000000000000000000000000000003", "form": "Memo", "items": [
      {"name": "$Seal", "type": "raw", "typeWord": 8, "value": "BQY="}]},
    {"unid": "00000000000000000000000000000004", "form": "Memo", "items": [
      {"name": "$SealData", "type": "raw", "typeWord": 8, "value": "Bwg="},
      {"name": "$signature", "type": "raw", "typeWord": 8, "value": "CQ=="}]},
    {"unid": "00000000000000000000000000000005", "form": "Memo", "items": [
      {"name": "Signature", "type": "text", "value": "Regards"},
      {"name": "$SealedBy", "type": "text", "value": "nobody"},
      {"name": "Encrypt", "type": "text", "value": "1"}]}
  ]})";

class NoteSignatureTest : public nntest::DataDirTest {
 protected:
  // The import has to succeed before the open, since it is what puts the notes into mail.nsf.
  void SetUp() override {
    DataDirTest::SetUp();
    nntest::WriteTextFile(DataFile("signed.json"), kSignedMail);
    nntest::ProgramResult r = nntest::RunNdb({"import", "mail.nsf", DataFile("signed.json")}, DataDir());
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(NSFDbOpen("mail.nsf", &db_), NOERROR);
  }
  void TearDown() override {
    NSFDbClose(db_);
    DataDirTest::TearDown();
  }
  // Builds the 32-digit UNID from 31 zeros and one digit, so n must stay within 0 to 9; 4 gives
  // the note ending in 0004. The caller closes the returned handle.
  NOTEHANDLE Open(DBHANDLE db, int n) {
    UNID unid;
    std::string text(31, '0');
    text += static_cast<char>('0' + n);
    TextToUnid(text.c_str(), &unid);
    NOTEHANDLE note = NULLHANDLE;
    EXPECT_EQ(NSFNoteOpenByUNID(db, &unid, 0, &note), NOERROR) << n;
    return note;
  }
  DBHANDLE db_ = NULLHANDLE;
};

struct SignatureCase {
  int note;
  BOOL isSigned;
  BOOL isSealed;
};
// The first column is the last digit of a UNID in kSignedMail, so a new row needs a matching note
// there.
constexpr SignatureCase kCases[] = {
    {1, FALSE, FALSE},  // no such item
    {2, TRUE, FALSE},   // $Signature
    {3, FALSE, TRUE},   // $Seal
    {4, TRUE, TRUE},    // $SealData, and $Signature in another case
    {5, FALSE, FALSE},  // names that only look alike
};

TEST_F(NoteSignatureTest, AnswersFromTheItemsAndCopiesKeepThem) {
  ASSERT_EQ(NSFDbCreate("store.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
  DBHANDLE store = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("store.nsf", &store), NOERROR);
  for (const SignatureCase& c : kCases) {
    NOTEHANDLE note = Open(db_, c.note);
    // 7 is neither TRUE nor FALSE, so an output the call leaves unwritten fails the comparisons
    // below.
    BOOL isSigned = 7, isSealed = 7;
    EXPECT_EQ(NSFNoteIsSignedOrSealed(note, &isSigned, &isSealed), c.isSigned || c.isSealed) << c.note;
    EXPECT_EQ(isSigned, c.isSigned) << c.note;
    EXPECT_EQ(isSealed, c.isSealed) << c.note;
    // Either answer alone.
    EXPECT_EQ(NSFNoteIsSignedOrSealed(note, nullptr, nullptr), c.isSigned || c.isSealed) << c.note;

    // A copy saved into another database, opened again from there.
    NOTEHANDLE copy = NULLHANDLE;
    ASSERT_EQ(NSFNoteCopy(note, &copy), NOERROR);
    // The copy gets the store's handle and a zero note ID before the update; the ID read back
    // afterwards is the one used to open it in the store.
    NSFNoteSetInfo(copy, _NOTE_DB, &store);
    NOTEID none = 0;
    NSFNoteSetInfo(copy, _NOTE_ID, &none);
    ASSERT_EQ(NSFNoteUpdate(copy, 0), NOERROR) << c.note;
    NOTEID copyId = 0;
    NSFNoteGetInfo(copy, _NOTE_ID, &copyId);
    NSFNoteClose(copy);
    NSFNoteClose(note);
    ASSERT_EQ(NSFNoteOpen(store, copyId, 0, &copy), NOERROR);
    isSigned = isSealed = 7;
    NSFNoteIsSignedOrSealed(copy, &isSigned, &isSealed);
    EXPECT_EQ(isSigned, c.isSigned) << "copy of " << c.note;
    EXPECT_EQ(isSealed, c.isSealed) << "copy of " << c.note;
    NSFNoteClose(copy);
  }
  NSFDbClose(store);
}

TEST_F(NoteSignatureTest, RemovingTheItemsEndsTheAnswerAndBadHandlesAnswerNo) {
  NOTEHANDLE note = Open(db_, 4);
  ASSERT_EQ(NSFItemDelete(note, "$SealData", MAXWORD), NOERROR);
  BOOL isSigned = FALSE, isSealed = TRUE;
  EXPECT_TRUE(NSFNoteIsSignedOrSealed(note, &isSigned, &isSealed));
  EXPECT_TRUE(isSigned);
  EXPECT_FALSE(isSealed);
  // Note 4 spells this item $signature, so the delete must match names without regard to case.
  ASSERT_EQ(NSFItemDelete(note, "$Signature", MAXWORD), NOERROR);
  EXPECT_FALSE(NSFNoteIsSignedOrSealed(note, &isSigned, &isSealed));
  EXPECT_FALSE(isSigned);
  NSFNoteClose(note);

  // A closed or unknown handle is neither, and nothing crashes.
  isSigned = isSealed = TRUE;
  // The variable still holds the closed handle's value, and both outputs start as TRUE to show
  // that the call clears them.
  EXPECT_FALSE(NSFNoteIsSignedOrSealed(note, &isSigned, &isSealed));
  EXPECT_FALSE(isSigned);
  EXPECT_FALSE(isSealed);
  EXPECT_FALSE(NSFNoteIsSignedOrSealed(NULLHANDLE, nullptr, nullptr));
}

} // namespace
