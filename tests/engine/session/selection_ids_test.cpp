// ID tables of what a formula or a view selects: formulas, views with and
// without keys, the session's shared view, the collected note-ID array,
// and the refusals with their messages; the design collection refresh.
#include "EngineServices.h"
#include "engine/session/note_store_fixture.h"
#include "nnotes/handles.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Fixture that saves documents and views through the Notes API itself, so each test builds its own
// database content and then asks the session code for IDs. Both helpers close the note and hand
// back its ID, so a test holds no open notes.
class SelectionIdsTest : public nntest::NoteStoreTest {
 protected:
  // MAXWORD as the length tells the API to take the text up to its terminator. The ID is read
  // after the update, because a new note gets its ID when it is first saved.
  NOTEID AddDoc(const char* form, const char* subject, const char* category) {
    NOTEHANDLE note;
    EXPECT_EQ(NSFNoteCreate(Db(), &note), NOERROR);
    NSFItemSetText(note, "Form", form, MAXWORD);
    NSFItemSetText(note, "Subject", subject, MAXWORD);
    NSFItemSetText(note, "Category", category, MAXWORD);
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NOTEID id = IdOf(note);
    NSFNoteClose(note);
    return id;
  }
  // A view is a note of class NOTE_CLASS_VIEW; the class has to be set before the update so that
  // the note is filed as a view. The TRUE in the append keeps duplicate column texts, so two equal
  // columns stay two.
  NOTEID AddView(const char* title, const std::vector<std::string>& columns) {
    NOTEHANDLE note;
    EXPECT_EQ(NSFNoteCreate(Db(), &note), NOERROR);
    WORD viewClass = NOTE_CLASS_VIEW;
    NSFNoteSetInfo(note, _NOTE_CLASS, &viewClass);
    NSFItemSetText(note, "$TITLE", title, MAXWORD);
    NSFItemSetText(note, "$Flags", "", MAXWORD);
    for (const std::string& c : columns) NSFItemAppendTextList(note, "$NNViewColumns", c.c_str(), MAXWORD, TRUE);
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NOTEID id = IdOf(note);
    NSFNoteClose(note);
    return id;
  }
  // IDScan starts over when first is TRUE and otherwise goes on from the ID it gave last, so id
  // must live outside the loop. An empty table gives an empty vector.
  static std::vector<NOTEID> Ids(DHANDLE table) {
    std::vector<NOTEID> out;
    NOTEID id;
    for (BOOL first = TRUE; IDScan(table, first, &id); first = FALSE) out.push_back(id);
    return out;
  }
};

TEST_F(SelectionIdsTest, FormulasAndViewsGiveTheirDocuments) {
  // The categories of a and b differ in case alone, so the key "SALES" finding both shows that
  // keys match without regard to case.
  NOTEID a = AddDoc("Memo", "a", "Sales"), b = AddDoc("Reply", "b", "sales"), c = AddDoc("Memo", "c", "Support");
  AddView("ByCat", {"SC|Category|Category", "S|Subject|Subject"});
  // "SELECT @Bad(" is expected to fail as a formula, while "SELECT Form" is expected to be looked
  // up as a view title and not found.
  struct {
    const char* selection;
    // Null passes no key; the empty key of the first ByCat case selects the whole view, while "zz"
    // succeeds with an empty table.
    const char* key;
    STATUS status;
    std::vector<NOTEID> ids;
    // Null where no message is checked.
    const char* message;
  } cases[] = {
      {"SELECT @All", nullptr, NOERROR, {a, b, c}, nullptr},
      {"select Form = \"Memo\"", nullptr, NOERROR, {a, c}, nullptr},
      {"SELECT @Bad(", nullptr, nnstatus::kFormulaUnknownFunction, {},
       "LARIM: Selection formula 'SELECT @Bad(' does not compile"},
      {"ByCat", "", NOERROR, {a, b, c}, nullptr},
      {"ByCat", "SALES", NOERROR, {a, b}, nullptr},
      {"ByCat", "zz", NOERROR, {}, nullptr},
      {"Nowhere", nullptr, nnstatus::kNotFound, {}, "LARIM: View 'Nowhere' not found"},
      {"SELECT Form", nullptr, nnstatus::kNotFound, {}, "LARIM: View 'SELECT Form' not found"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.selection);
    // Each case starts without a shared view.
    EndSession();
    // A value other than NULLHANDLE, so that a refused call must visibly reset the output.
    DHANDLE table = 7;
    STATUS s = BuildSelectionIdTable(Session(), Db(), k.selection, k.key, nullptr, &table, 0);
    EXPECT_EQ(s, k.status);
    if (s == NOERROR) {
      std::vector<NOTEID> got = Ids(table);
      // The table's own scan order is not under test, and the expected lists are in creation
      // order, which is ascending ID order here.
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, k.ids);
      IDDestroyTable(table);
    } else {
      EXPECT_EQ(table, NULLHANDLE);
    }
    if (k.message != nullptr) {
      EXPECT_NE(HostMessages().find(k.message), std::string::npos);
    }
    // The last argument was 0, so no ID array may be left in the session, whether the call
    // succeeded or not.
    EXPECT_EQ(GetSelectionIdArray(Session()), nullptr);
  }
  DHANDLE table;
  // An empty selection is refused before it can count as a formula or a view name.
  EXPECT_EQ(BuildSelectionIdTable(Session(), Db(), "", nullptr, nullptr, &table, 0), nnstatus::kMissingArgument);
}

TEST_F(SelectionIdsTest, TheSharedViewServesLaterKeysAndTheSessionClosesIt) {
  NOTEID a = AddDoc("Memo", "a", "Sales");
  NOTEID b = AddDoc("Memo", "b", "Support");
  AddView("ByCat", {"SC|Category|Category", "S|Subject|Subject"});
  DHANDLE table;
  // Without a key the view becomes the shared one ...
  ASSERT_EQ(BuildSelectionIdTable(Session(), Db(), "ByCat", nullptr, nullptr, &table, 1), NOERROR);
  IDDestroyTable(table);
  // The caller destroys its ID table, but the view's collection stays open in the session globals
  // for later calls.
  EXPECT_NE(Globals()->OpenViewCollection, NULLHANDLE);
  SelectionIdArray* array = GetSelectionIdArray(Session());
  ASSERT_NE(array, nullptr);
  // The last argument of 1 also collected the IDs into an array, which outlives the table
  // destroyed above.
  EXPECT_EQ(array->Count, 2);
  EXPECT_EQ(array->Ids[0], a);
  EXPECT_EQ(array->Ids[1], b);
  // ... which a call with a key reads whatever the selection names.
  ASSERT_EQ(BuildSelectionIdTable(Session(), Db(), "Nowhere", "support", nullptr, &table, 0), NOERROR);
  // The key "support" is matched against the shared ByCat view, where it finds b under "Support";
  // "Nowhere" is never reported as missing.
  EXPECT_EQ(Ids(table), (std::vector<NOTEID>{b}));
  IDDestroyTable(table);
  FreeSelectionIdArray(Session());
  EXPECT_EQ(GetSelectionIdArray(Session()), nullptr);
  EndSession();
  // The session must have ended first, since it holds the shared collection until then.
  EXPECT_EQ(nn::CountHandles(nn::HandleKind::Collection), 0u);
}

TEST_F(SelectionIdsTest, CollectingKeepsTheFirst16350Ids) {
  // 20000 documents exceed the limit of 16350 by 3650, so the table and the array must differ in
  // length.
  for (int i = 0; i < 20000; ++i) AddDoc("Memo", "s", "c");
  DHANDLE table;
  ASSERT_EQ(BuildSelectionIdTable(Session(), Db(), "SELECT Form = \"Memo\"", nullptr, nullptr, &table, 1), NOERROR);
  EXPECT_EQ(IDEntries(table), 20000u);
  SelectionIdArray* array = GetSelectionIdArray(Session());
  ASSERT_NE(array, nullptr);
  // The array stops at its limit without failing the call, and the table keeps the full 20000.
  EXPECT_EQ(array->Count, kSelectionIdLimit);
  NOTEID first;
  IDScan(table, TRUE, &first);
  // The array's first entry equals the first ID of the scan, so the IDs dropped are not those at
  // the front.
  EXPECT_EQ(array->Ids[0], first);
  IDDestroyTable(table);
}

TEST_F(SelectionIdsTest, RefreshingTheDesignCollection) {
  AddView("One", {"S|Subject|Subject"});
  EXPECT_EQ(RefreshDesignCollection(Db()), NOERROR);
  EXPECT_EQ(RefreshDesignCollection(NULLHANDLE), nnstatus::kInvalidHandle);
}

} // namespace
