// Binding to notes the item opens itself: by server, path and note ID, and
// to design elements found by name (optionally as a copy under a free name).
#include "engine/item/item_fixture.h"

#include <memory>
#include <string>

namespace {

using nntest::Bytes;
using nntest::ItemTest;

class OwnedBindingTest : public ItemTest {
 protected:
  // Gives the ID of a saved note; a null item name leaves the note without the item. The save has
  // to come first, as a new note gets its ID from NSFNoteUpdate.
  NOTEID StoredNote(const char* item, const Bytes& records) {
    NOTEHANDLE note = NewNote(false);
    if (item != nullptr) AppendComposite(note, item, records);
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    return IdOf(note);
  }
  static std::string TitleOf(NOTEHANDLE note) {
    char title[64] = "";
    NSFItemGetText(note, "$TITLE", title, sizeof title);
    return title;
  }
};

TEST_F(OwnedBindingTest, ConnectOpensTheNoteAndLoadsItsFonts) {
  NOTEHANDLE note = NewNote(false);
  AppendComposite(note, "Body", nntest::BlankRecords());
  AppendComposite(note, "$Fonts", nntest::FontTable(2));
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  // Counted before the bind, so the checks below measure what the item itself opens and closes.
  DWORD notes = OpenNotes();
  std::unique_ptr<NurvoRTItem> item(NewItem());
  ASSERT_EQ(item->Connect(" ", kDbPath, IdOf(note), "Body", 0, nullptr), NOERROR);
  EXPECT_EQ(item->IsConnected, 1);
  EXPECT_EQ(item->Server, " ");
  // No borrowed note means that the item owns the one it opened, which is why destroying the item
  // has to bring the count back down.
  EXPECT_EQ(item->State->BorrowedNote, 0u);
  EXPECT_EQ(item->State->FaceCount, 10);
  EXPECT_EQ(item->DefaultChunk, nullptr);
  EXPECT_EQ(OpenNotes(), notes + 1);
  item.reset();
  EXPECT_EQ(OpenNotes(), notes);
}

TEST_F(OwnedBindingTest, ConnectAndCreateWithAMissingItem) {
  NOTEID id = StoredNote(nullptr, {});
  std::unique_ptr<NurvoRTItem> unbound(NewItem());
  // The argument after the item name decides about a missing item. With 0 the call succeeds but
  // binds nothing, so NOERROR alone does not mean connected; with 1, below, a blank item is made.
  EXPECT_EQ(unbound->Connect("", kDbPath, id, "Body", 0, nullptr), NOERROR);
  EXPECT_EQ(unbound->IsConnected, 0);

  std::unique_ptr<NurvoRTItem> created(NewItem());
  ASSERT_EQ(created->Connect("", kDbPath, id, "Body", 1, nullptr), NOERROR);
  EXPECT_EQ(created->IsConnected, 1);
  EXPECT_EQ(ItemValue(created->NoteHandle, "Body"), nntest::BlankItemBytes());

  NOTEID withBody = StoredNote("Body", Bytes{0x85, 0xFF, 10, 0, 1, 0, 0, 10, 'h', 'i'});
  std::unique_ptr<NurvoRTItem> kept(NewItem());
  ASSERT_EQ(kept->Create("", kDbPath, withBody, "Body", 0, nullptr), NOERROR);
  // The ten record bytes stored above and the two-byte type word that starts an item's value.
  EXPECT_EQ(ItemValue(kept->NoteHandle, "Body").size(), 12u);
  std::unique_ptr<NurvoRTItem> replaced(NewItem());
  // For Create the same argument decides about an item that exists: 0 has kept it, 1 puts a blank
  // one in its place.
  ASSERT_EQ(replaced->Create("", kDbPath, withBody, "Body", 1, nullptr), NOERROR);
  EXPECT_EQ(ItemValue(replaced->NoteHandle, "Body"), nntest::BlankItemBytes());
}

TEST_F(OwnedBindingTest, ConnectRefusesBadArgumentsAndReportsOpenFailures) {
  NOTEID id = StoredNote("Body", nntest::BlankRecords());
  std::unique_ptr<NurvoRTItem> item(NewItem());
  // The returned status and ErrorNumber differ here: the call gives the general failure, the
  // member the more exact open failure. The refused path is not stored.
  EXPECT_EQ(item->Connect("", "", id, "Body", 0, nullptr), nnstatus::kGeneralFailure);
  EXPECT_EQ(item->ErrorNumber, nnstatus::kEngineOpenFailed);
  EXPECT_TRUE(item->DatabasePath.empty());

  std::unique_ptr<NurvoRTItem> missing(NewItem());
  // The exact code is the engine's, so the test asks for a failure and for the same value in
  // LastStatus.
  STATUS s = missing->Connect("", "absent.nsf", id, "Body", 0, nullptr);
  EXPECT_NE(s, NOERROR);
  EXPECT_EQ(missing->LastStatus, s);
  EXPECT_NE(HostMessages().find("LARIM: Unable to open database."), std::string::npos);

  // A server name longer than 256 characters is no server: the local database.
  std::unique_ptr<NurvoRTItem> local(NewItem());
  // The long name is dropped as a whole, not cut to 256 characters, so Server ends up empty and
  // the bind succeeds.
  EXPECT_EQ(local->Connect(std::string(300, 's').c_str(), kDbPath, id, "Body", 0, nullptr), NOERROR);
  EXPECT_EQ(local->Server, "");
}

TEST_F(OwnedBindingTest, CopyItemOpensTheNoteOfTheDatabaseItAlreadyNames) {
  NOTEID first = StoredNote("Body", nntest::BlankRecords());
  NOTEID second = StoredNote("Body", nntest::BlankRecords());
  std::unique_ptr<NurvoRTItem> item(NewItem());
  ASSERT_EQ(item->Connect("", kDbPath, first, "Body", 0, nullptr), NOERROR);
  // Counted while the first note is open; a later equal count means one note closed for one
  // opened.
  DWORD notes = OpenNotes();

  // The order of the checks shows in NoteId: an empty path is refused before the ID is taken over,
  // an empty item name, below, only after it. A failed call can therefore leave the item naming a
  // note that it has not opened.
  EXPECT_EQ(item->CopyItem("", "", second, "Body", 0), nnstatus::kEngineOpenFailed);
  EXPECT_EQ(item->NoteId, first);  // unchanged
  EXPECT_EQ(item->CopyItem("", "ignored.nsf", second, "", 0), nnstatus::kEngineOpenFailed);
  EXPECT_EQ(item->NoteId, second);

  // The path has to be non-empty but is not used; the note comes from the database given to
  // Connect. The item is not connected afterwards, though the call succeeds.
  ASSERT_EQ(item->CopyItem("", "ignored.nsf", second, "Body", 0), NOERROR);
  EXPECT_EQ(IdOf(item->NoteHandle), second);
  EXPECT_EQ(item->IsConnected, 0);
  EXPECT_EQ(OpenNotes(), notes);  // the first note was closed
}

TEST_F(OwnedBindingTest, DesignElementsBindTheirItems) {
  Bytes body = nntest::BlankRecords();
  // Seven of the elements share the title "Memo", so the note class and the flags have to tell
  // them apart.
  struct Case {
    const char* kind;
    WORD noteClass;
    const char* title;
    const char* flags;
    const char* item;
  } cases[] = {
      {"form", NOTE_CLASS_FORM, "Memo", "", "$Body"},
      {"subform", NOTE_CLASS_FORM, "Memo", "U", "$Body"},
      {"page", NOTE_CLASS_FORM, "Memo", "W", "$Body"},
      {"shared field", NOTE_CLASS_FIELD, "Memo", "", "$Body"},
      {"frameset", NOTE_CLASS_FORM, "Memo", "#", "$FrameSet"},
      {"image", NOTE_CLASS_FORM, "Memo", "i", "$ImageData"},
      {"file", NOTE_CLASS_FORM, "Memo", "g", "$FileData"},
      {"xpage", NOTE_CLASS_FORM, "home.xsp", "gK", "$FileData"},
      {"custom control", NOTE_CLASS_FORM, "memo.xsp", "g;", "$FileData"},
  };
  NOTEID ids[std::size(cases)];
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ids[i] = MakeDesign(cases[i].noteClass, cases[i].title, cases[i].flags, cases[i].item, body);
  }
  using Call = STATUS (NurvoRTItem::*)(const char*, const char*, const char*, const char*);
  // calls, names and cases are matched by index, so a new kind needs an entry at the same place in
  // all three.
  Call calls[] = {&NurvoRTItem::ConnectForm,          &NurvoRTItem::ConnectSubform,
                  &NurvoRTItem::ConnectPage,          &NurvoRTItem::ConnectSharedField,
                  &NurvoRTItem::ConnectFrameSet,      &NurvoRTItem::ConnectImageResource,
                  &NurvoRTItem::ConnectFileResource,  &NurvoRTItem::ConnectXPage,
                  &NurvoRTItem::ConnectCustomControl};
  // The last two names come without the suffix that their titles carry; the XPage and custom
  // control calls add it.
  const char* names[] = {"Memo", "Memo", "Memo", "Memo", "Memo", "Memo", "Memo", "home", "memo"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::unique_ptr<NurvoRTItem> item(NewItem());
    ASSERT_EQ((item.get()->*calls[i])("", kDbPath, names[i], nullptr), NOERROR) << cases[i].kind;
    EXPECT_EQ(item->IsConnected, 1) << cases[i].kind;
    EXPECT_EQ(item->NoteId, ids[i]) << cases[i].kind;
    EXPECT_EQ(item->ItemName, cases[i].item) << cases[i].kind;
    EXPECT_EQ(item->State->DesignBody, 1u);
    // Row 5 is the image resource, the one kind here that sets ImageData.
    EXPECT_EQ(item->State->ImageData, i == 5 ? 1 : 0) << cases[i].kind;
    EXPECT_EQ(item->State->BorrowedNote, 0u);
  }

  std::unique_ptr<NurvoRTItem> general(NewItem());
  // The general call takes the flag pattern and the item name itself; "+U" picks the subform among
  // the notes titled "Memo".
  ASSERT_EQ(general->ConnectFormBody("", kDbPath, "Memo", "", "+U", "$Body"), NOERROR);
  EXPECT_EQ(general->NoteId, ids[1]);
  // The empty item name is refused, yet the name from the bind before it is cleared.
  EXPECT_EQ(general->ConnectFormBody("", kDbPath, "Memo", "", "+U", ""), nnstatus::kEngineOpenFailed);
  EXPECT_TRUE(general->ItemName.empty());
}

TEST_F(OwnedBindingTest, XspNamesGetTheirSuffixOnce) {
  struct Case {
    const char* given;
    const char* title;
  } cases[] = {{"home", "home.xsp"}, {"about.XSP", "about.XSP"}, {".xsp", ".xsp.xsp"}};
  // The suffix is recognised in capitals too, so about.XSP stays as it is. A bare .xsp has nothing
  // before the suffix and counts as a name without one.
  for (const Case& c : cases) {
    MakeDesign(NOTE_CLASS_FORM, c.title, "gK", "$FileData", nntest::BlankRecords());
    std::unique_ptr<NurvoRTItem> item(NewItem());
    EXPECT_EQ(item->ConnectXPage("", kDbPath, c.given, nullptr), NOERROR) << c.given;
    EXPECT_EQ(TitleOf(item->NoteHandle), c.title);
  }
}

TEST_F(OwnedBindingTest, DesignElementWithoutTheItemGetsABlankOne) {
  NOTEID id = MakeDesign(NOTE_CLASS_FORM, "Empty", "");
  std::unique_ptr<NurvoRTItem> item(NewItem());
  // A null server is taken here like the empty string of the other tests.
  ASSERT_EQ(item->ConnectForm(nullptr, kDbPath, "Empty", nullptr), NOERROR);
  EXPECT_EQ(item->NoteId, id);
  EXPECT_EQ(item->IsConnected, 1);
  EXPECT_EQ(ItemValue(item->NoteHandle, "$Body"), nntest::BlankItemBytes());
}

TEST_F(OwnedBindingTest, DesignElementCopyTakesTheFirstFreeName) {
  // Header, Header1 and Header2 are taken, so a copy asked for as "Header" has to end up as
  // Header3.
  MakeDesign(NOTE_CLASS_FORM, "Header", "", "$Body", nntest::BlankRecords());
  MakeDesign(NOTE_CLASS_FORM, "Header1", "");
  MakeDesign(NOTE_CLASS_FORM, "Header2", "");
  DWORD notes = OpenNotes();
  std::unique_ptr<NurvoRTItem> item(NewItem());
  ASSERT_EQ(item->ConnectForm("", kDbPath, "Header", "Header"), NOERROR);
  EXPECT_EQ(item->NoteId, 0u);  // a new, unsaved note
  EXPECT_EQ(TitleOf(item->NoteHandle), "Header3");
  EXPECT_EQ(item->IsConnected, 1);
  // One more note is open, the copy; a second one would mean that the original was left open.
  EXPECT_EQ(OpenNotes(), notes + 1);  // the original was closed
}

TEST_F(OwnedBindingTest, DesignElementFailures) {
  std::unique_ptr<NurvoRTItem> item(NewItem());
  // The design calls report an empty path as a missing argument, where Connect gives the general
  // failure.
  EXPECT_EQ(item->ConnectForm("", "", "Memo", nullptr), nnstatus::kMissingArgument);
  EXPECT_NE(HostMessages().find("6|LARIM: Invalid database name\n"), std::string::npos);
  EXPECT_EQ(item->LastStatus, nnstatus::kMissingArgument);

  DWORD databases = OpenDatabases();
  // ERR masks the flag bits of the status, so the bare error code is compared.
  EXPECT_EQ(ERR(item->ConnectForm("", kDbPath, "Absent", nullptr)), nnstatus::kNotFound);
  EXPECT_EQ(item->IsConnected, 0);
  EXPECT_EQ(OpenDatabases(), databases);  // closed again

  // Fonts that are not rich text: the design call returns the load's 257.
  NOTEHANDLE note = NULLHANDLE;
  MakeDesign(NOTE_CLASS_FORM, "Odd", "", "$Body", nntest::BlankRecords());
  NOTEID id = 0;
  // The pattern "-U-W" shuts out subforms and pages, which share the form class.
  ASSERT_EQ(NIFFindDesignNoteExt(Db(), "Odd", NOTE_CLASS_FORM, "-U-W", &id, 0), NOERROR);
  ASSERT_EQ(NSFNoteOpen(Db(), id, 0, &note), NOERROR);
  // $Fonts becomes a text item, and the note is saved and closed so that the bind below meets it
  // in the database.
  NSFItemSetText(note, "$Fonts", "text", MAXWORD);
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NSFNoteClose(note);
  EXPECT_EQ(item->ConnectForm("", kDbPath, "Odd", nullptr), nnstatus::kGeneralFailure);
}

} // namespace
