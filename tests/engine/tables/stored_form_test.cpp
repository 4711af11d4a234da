// The default form of a database, removing a stored form from a note, and
// finding a package file by relative path.
#include "session/relative_path.h"
#include "session/stored_form.h"

#include "nnotes/nnotes.h"
#include "support/datadir.h"

#include <string>
#include <vector>

namespace {

// Runs RemoveStoredFormFields and GetDefaultFormName against a real database, and
// FindFileByRelativePath against a small linked list on the stack. For each database test the
// fixture creates a database and one open note. The removal tests fill that note with items, call
// the function, and read back through the same handle which items are left and what Form holds.
// The default form test adds a second note to the database and looks it up by its class.
class StoredFormTest : public nntest::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    ASSERT_EQ(NSFDbCreateExtended("forms.nsf", "Forms", nullptr, FALSE), NOERROR);
    ASSERT_EQ(NSFDbOpen("forms.nsf", &db_), NOERROR);
    ASSERT_EQ(NSFNoteCreate(db_, &note_), NOERROR);
  }
  void TearDown() override {
    NSFNoteClose(note_);
    NSFDbClose(db_);
    DataDirTest::TearDown();
  }
  // MAXWORD as the length tells the API that the value ends at its null. A failed ASSERT in these
  // helpers leaves only the helper, so the test itself goes on.
  void Text(const char* name, const char* value = "x") {
    ASSERT_EQ(NSFItemSetText(note_, name, value, MAXWORD), NOERROR);
  }
  // Each call appends one entry, so the item keeps the order given here, which matters where
  // reading a list can end early.
  void List(const char* name, const std::vector<const char*>& entries) {
    for (const char* e : entries) {
      ASSERT_EQ(NSFItemAppendTextList(note_, name, e, MAXWORD, TRUE), NOERROR);
    }
  }
  bool Has(const char* name) { return NSFItemIsPresent(note_, name, MAXWORD) != FALSE; }
  // The buffer starts zeroed and takes at most 63 characters, so a note without a Form item gives
  // an empty string.
  std::string Form() {
    char buffer[64] = {};
    NSFItemGetText(note_, "Form", buffer, sizeof buffer);
    return buffer;
  }
  // A message with a stored form whose field lists name what the tests say.
  void StoredFormMessage(const std::vector<const char*>& fields) {
    for (const char* f : fields) {
      Text(f);
      // Each field gets a partner item: Total comes with $Total_O. A list is followed only as long
      // as these partners exist.
      Text(("$" + std::string(f) + "_O").c_str());
    }
    List("$Fields", fields);
    // These items belong to the stored form itself and are not named in $Fields.
    for (const char* item : {"$Body", "$Body_StoredForm", "$Body_StoredSubform1", "$Info",
                             "$Info_StoredForm", "$StoredFormCRC", "$TITLE", "$Flags",
                             "$$ScriptName", "$ACTIONS"}) {
      Text(item);
    }
  }

  // TearDown runs even when SetUp stops at a failed ASSERT, so both handles need a defined value
  // from the start.
  DBHANDLE db_ = NULLHANDLE;
  NOTEHANDLE note_ = NULLHANDLE;
};

TEST_F(StoredFormTest, KeepFlagProtectsWhatRoutingAndJournalingRead) {
  StoredFormMessage({"Subject", "Total", "RoutingState", "$ZELKRef", "Recipients"});
  Text("$FILE");
  // $FILE is named for removal here and still expected below, so the keep flag has to cover this
  // list as well as $Fields.
  List("$Fields_StoredForm", {"$FILE", "Form"});
  ASSERT_EQ(NSFItemSetText(note_, "Form", "Invoice", MAXWORD), NOERROR);

  RemoveStoredFormFields(nullptr, note_, "RemoveFields=Yes Form='Memo'", 1);

  // Total is the one listed field that the flag does not protect, and its $Total_O goes with it.
  EXPECT_FALSE(Has("Total"));
  EXPECT_FALSE(Has("$Total_O"));
  for (const char* kept : {"Subject", "$Subject_O", "RoutingState", "$RoutingState_O", "$ZELKRef",
                           "Recipients", "$FILE"}) {
    EXPECT_TRUE(Has(kept)) << kept;
  }
  EXPECT_EQ(Form(), "Invoice");  // a note with a form keeps it
  for (const char* gone : {"$Body", "$Body_StoredForm", "$Body_StoredSubform1", "$Info",
                           "$Info_StoredForm", "$StoredFormCRC", "$TITLE", "$Flags",
                           "$$ScriptName", "$ACTIONS", "$Fields"}) {
    EXPECT_FALSE(Has(gone)) << gone;
  }
}

TEST_F(StoredFormTest, WithoutKeepFlagTheListsHold) {
  StoredFormMessage({"Subject", "Total", "RoutingState"});
  // Yes is accepted in quotes and in lower case here, and bare in the test above.
  RemoveStoredFormFields(nullptr, note_, "RemoveFields='yes'", 0);
  for (const char* gone : {"Subject", "$Subject_O", "Total", "RoutingState"}) {
    EXPECT_FALSE(Has(gone)) << gone;
  }
}

TEST_F(StoredFormTest, FieldsStayWithoutRemoveFields) {
  StoredFormMessage({"Total"});
  RemoveStoredFormFields(nullptr, note_, "RemoveFields=No", 0);
  EXPECT_TRUE(Has("Total"));
  // The stored form's own items go whatever RemoveFields says; only the listed fields depend on
  // it.
  EXPECT_FALSE(Has("$Body"));
  EXPECT_FALSE(Has("$Fields"));
}

TEST_F(StoredFormTest, SubformListsStopAtTheFirstMissingList) {
  for (const char* f : {"A", "B", "C"}) Text(f);
  Text("$A_O");
  List("$Fields_StoredSubform1", {"A", "B", "C"});  // B has no _O: the list ends there
  List("$Fields_StoredSubform3", {"C"});            // after a missing list: not read
  RemoveStoredFormFields(nullptr, note_, "RemoveFields=Yes", 0);
  // A is removed and has $A_O, so reading goes on. B is removed too, but without $B_O nothing
  // after it is read, which leaves C.
  EXPECT_FALSE(Has("A"));
  EXPECT_FALSE(Has("B"));
  EXPECT_TRUE(Has("C"));
}

TEST_F(StoredFormTest, MessageWithoutFormGetsOne) {
  // The note has no Form item yet, so the name in the argument text is used.
  EXPECT_EQ(RemoveStoredFormFields(nullptr, note_, "RemoveFields='Yes' Form='Memo'", 1), NOERROR);
  EXPECT_EQ(Form(), "Memo");
}

TEST_F(StoredFormTest, DefaultFormName) {
  char name[kFormNameSize];
  EXPECT_EQ(GetDefaultFormName(db_, name), nnstatus::kNotFound);
  EXPECT_EQ(GetDefaultFormName(NULLHANDLE, name), nnstatus::kGeneralFailure);
  EXPECT_EQ(GetDefaultFormName(db_, nullptr), nnstatus::kGeneralFailure);

  NOTEHANDLE form;
  ASSERT_EQ(NSFNoteCreate(db_, &form), NOERROR);
  // Both class bits together mark the default form, and the note must be saved before the lookup
  // can find it in the database.
  WORD noteClass = NOTE_CLASS_FORM | NOTE_CLASS_DEFAULT;
  NSFNoteSetInfo(form, _NOTE_CLASS, &noteClass);
  ASSERT_EQ(NSFItemAppendTextList(form, "$TITLE", "Memo", MAXWORD, TRUE), NOERROR);
  ASSERT_EQ(NSFItemAppendTextList(form, "$TITLE", "Mail", MAXWORD, TRUE), NOERROR);
  ASSERT_EQ(NSFNoteUpdate(form, 0), NOERROR);
  NSFNoteClose(form);

  ASSERT_EQ(GetDefaultFormName(db_, name), NOERROR);
  // $TITLE holds two entries, and only the first is the name.
  EXPECT_STREQ(name, "Memo");
}

TEST(RelativePathTest, FindsByExactPathOrEnding) {
  FileListEntry second{"logo2.gif", nullptr};
  FileListEntry first{"images\\logo.gif", &second};

  // The path is a writable array because the search rewrites it in place: the leading ./ goes and
  // slashes become the backslashes used in the list.
  char a[] = "./images/logo.gif";
  EXPECT_EQ(FindFileByRelativePath(&first, a), &first);
  EXPECT_STREQ(a, "images\\logo.gif");

  // Only the end of this path equals an entry, which is enough for a match.
  char b[] = "../../a/logo2.gif";
  EXPECT_EQ(FindFileByRelativePath(&first, b), &second);

  // Upper and lower case compare as equal.
  char c[] = "IMAGES/LOGO.GIF";
  EXPECT_EQ(FindFileByRelativePath(&first, c), &first);

  char d[] = "other.gif";
  EXPECT_EQ(FindFileByRelativePath(&first, d), nullptr);

  char e[] = "logo2.gif.bak";  // the entry occurs, but not at the end
  EXPECT_EQ(FindFileByRelativePath(&first, e), nullptr);

  FileListEntry flat{"x.css", nullptr};
  char f[] = "css/x.css";  // no separator style: the path stays as it is
  EXPECT_EQ(FindFileByRelativePath(&flat, f), &flat);
  EXPECT_STREQ(f, "css/x.css");
  EXPECT_EQ(FindFileByRelativePath(nullptr, f), nullptr);
}

}  // namespace
