// Binding to notes the caller holds or another item holds: names, the
// blank item, items that are not rich text, MIME items, and the life of
// borrowed bindings next to the item that owns the note.
#include "engine/item/item_fixture.h"

#include "item/item_chunks.h"

#include <memory>
#include <string>

namespace {

using nntest::Bytes;
using nntest::ItemTest;

// Covers the ways an item object can bind to a note it did not open, and what happens to those
// bindings later. The early tests go through ConnectBackend, ConnectMimeBackend and CreateBackend
// with a handle held by the test, and compare item bytes before and after. The later ones let one
// item borrow another's note through ConnectBackendInternal, then destroy, clean up or rebind the
// owner while counting open notes and databases. A call that returns NOERROR may still leave the
// item unbound, so the tests check IsConnected as well as the status.
class BorrowedBindingTest : public ItemTest {
 protected:
  // A stored document with a rich-text Body.
  NOTEHANDLE NoteWithBody() {
    // The update stores the note, so that tests can open it a second time by its ID.
    NOTEHANDLE note = NewNote(false);
    AppendComposite(note, "Body", nntest::BlankRecords());
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    return note;
  }
  // Returns void because ASSERT_EQ can only be used in such a function; a failure leaves this
  // helper but not the test that called it.
  static void AppendMime(NOTEHANDLE note, const char* name) {
    Bytes part(24, 0);
    ASSERT_EQ(NSFItemAppend(note, 0, name, MAXWORD, TYPE_MIME_PART, part.data(), static_cast<DWORD>(part.size())),
              NOERROR);
  }
};

// The engine takes names of up to 256 characters; the note store itself
// keeps names of up to 255, so a 256-character item cannot be created.
TEST_F(BorrowedBindingTest, ItemNamesOf1To256CharactersAreTaken) {
  // The 256-character case passes create as 0: the name is accepted, nothing is found under it,
  // and the call succeeds without binding.
  struct Case {
    std::string name;
    int create;
    STATUS result;
    WORD connected;
  } cases[] = {
      {"B", 1, NOERROR, 1},
      {std::string(255, 'n'), 1, NOERROR, 1},
      {std::string(256, 'n'), 0, NOERROR, 0},
      {std::string(257, 'n'), 1, nnstatus::kGeneralFailure, 0},
      {"", 1, nnstatus::kGeneralFailure, 0},
  };
  for (const Case& c : cases) {
    NOTEHANDLE note = NewNote();
    std::unique_ptr<NurvoRTItem> item(NewItem());
    EXPECT_EQ(item->ConnectBackend(note, c.name.c_str(), c.create), c.result) << c.name.size();
    EXPECT_EQ(item->IsConnected, c.connected);
    // A refused name gives two different codes: the call returns the general failure, while
    // ErrorNumber holds the engine's open failure.
    EXPECT_EQ(item->ErrorNumber, c.result == NOERROR ? 0 : nnstatus::kEngineOpenFailed);
    if (c.result != NOERROR) {
      EXPECT_TRUE(Name(*item).empty());
    }
  }
  std::unique_ptr<NurvoRTItem> item(NewItem());
  // The other entry points refuse bad names in the same way: a null one, one of 257 characters and
  // an empty one.
  EXPECT_EQ(item->ConnectBackend(NewNote(), nullptr, 1), nnstatus::kGeneralFailure);
  EXPECT_EQ(item->CreateBackend(NewNote(), std::string(257, 'n').c_str(), 1), nnstatus::kGeneralFailure);
  EXPECT_EQ(item->ConnectMimeBackend(NewNote(), "", 0, nullptr), nnstatus::kGeneralFailure);
}

TEST_F(BorrowedBindingTest, ConnectBackendBindsRichTextAndCreatesOnlyWhenAsked) {
  NOTEHANDLE note = NoteWithBody();
  std::unique_ptr<NurvoRTItem> item(NewItem());
  // The item was stored as "Body"; the lower-case name finds it too.
  ASSERT_EQ(item->ConnectBackend(note, "body", 0), NOERROR);
  EXPECT_EQ(item->IsConnected, 1);
  EXPECT_EQ(item->NoteHandle, note);
  EXPECT_EQ(item->DatabaseHandle, Db());
  EXPECT_EQ(item->NoteId, IdOf(note));
  EXPECT_EQ(item->DatabasePath, kDbPath);
  EXPECT_EQ(item->Server, "");
  EXPECT_EQ(item->State->BorrowedNote, 1u);

  NOTEHANDLE empty = NewNote();
  std::unique_ptr<NurvoRTItem> unbound(NewItem());
  // A missing item is no error when creation isn't asked for: the status is NOERROR, IsConnected
  // stays 0 and the note gains no item.
  EXPECT_EQ(unbound->ConnectBackend(empty, "Body", 0), NOERROR);
  EXPECT_EQ(unbound->IsConnected, 0);
  EXPECT_TRUE(ItemValue(empty, "Body").empty());
}

TEST_F(BorrowedBindingTest, TextItemsBecomeRichTextHoldingTheirText) {
  NOTEHANDLE note = NewNote();
  // Two entries of one text list; the conversion joins them with a comma, giving the "alpha,beta"
  // looked for below.
  ASSERT_EQ(NSFItemAppendTextList(note, "Body", "alpha", 5, TRUE), NOERROR);
  ASSERT_EQ(NSFItemAppendTextList(note, "Body", "beta", 4, TRUE), NOERROR);
  std::unique_ptr<NurvoRTItem> item(NewItem());
  EXPECT_EQ(item->ConnectBackend(note, "Body", 1), NOERROR);
  EXPECT_EQ(item->IsConnected, 1);
  WORD type = 0;
  ASSERT_EQ(NSFItemInfo(note, "Body", 4, nullptr, &type, nullptr, nullptr), NOERROR);
  EXPECT_EQ(type, TYPE_COMPOSITE);
  const Bytes value = ItemValue(note, "Body");
  EXPECT_NE(std::string(value.begin(), value.end()).find("alpha,beta"), std::string::npos);

  // An append that fails keeps the text item as it was.
  NOTEHANDLE kept = NewNote();
  ASSERT_EQ(NSFItemSetText(kept, "Body", "keep me", 7), NOERROR);
  // Taken before the forced failure, so that the comparison shows the text item survived a
  // conversion that stopped halfway.
  const Bytes before = ItemValue(kept, "Body");
  FailNextTextItemAppendForTests();
  std::unique_ptr<NurvoRTItem> failing(NewItem());
  EXPECT_EQ(failing->ConnectBackend(kept, "Body", 1), nnstatus::kGeneralFailure);
  EXPECT_EQ(failing->IsConnected, 0);
  EXPECT_EQ(ItemValue(kept, "Body"), before);

  // Past the limit the text is refused, never cut.
  NOTEHANDLE big = NewNote();
  // Above the 64830 bytes named in the log message, yet still small enough for the WORD length
  // that NSFItemSetText takes.
  std::string text(65000, 't');
  ASSERT_EQ(NSFItemSetText(big, "Body", text.c_str(), static_cast<WORD>(text.size())), NOERROR);
  Bytes bigBefore = ItemValue(big, "Body");
  std::unique_ptr<NurvoRTItem> other(NewItem());
  EXPECT_EQ(other->ConnectBackend(big, "Body", 1), nnstatus::kBufferTooSmall);
  EXPECT_EQ(other->IsConnected, 0);
  EXPECT_EQ(ItemValue(big, "Body"), bigBefore);
  EXPECT_EQ(LogCount("holds more than 64830 bytes of text; it stays as it is"), 1);
}

TEST_F(BorrowedBindingTest, MimeItems) {
  NOTEHANDLE note = NewNote();
  AppendMime(note, "Body");
  Bytes before = ItemValue(note, "Body");

  // A part without a readable body is not converted: the item stays MIME
  // and unbound (the conversions are tested with the MIME readers).
  std::unique_ptr<NurvoRTItem> item(NewItem());
  // Creation is asked for here, but an existing MIME item is not replaced by a blank one.
  EXPECT_EQ(item->ConnectBackend(note, "Body", 1), NOERROR);
  EXPECT_EQ(item->IsConnected, 0);
  EXPECT_EQ(ItemValue(note, "Body"), before);

  std::unique_ptr<NurvoRTItem> mime(NewItem());
  ASSERT_EQ(mime->ConnectMimeBackend(note, "Body", 0, nullptr), NOERROR);
  EXPECT_EQ(mime->IsConnected, 1);
  EXPECT_EQ(mime->GetContainerType(), 3);

  std::unique_ptr<NurvoRTItem> ext(NewItem());
  // Binds through the note that the MIME item holds. Type 3 accepts the MIME body; asking for type
  // 2 under the same name fails and also drops the binding just made.
  ext->ConnectBackendInternalExt(mime.get(), "Body", 3);
  EXPECT_EQ(ext->IsConnected, 1);
  EXPECT_EQ(ext->GetContainerType(), 3);
  ext->ConnectBackendInternalExt(mime.get(), "Body", 2);
  EXPECT_EQ(ext->IsConnected, 0);
  EXPECT_EQ(ext->LastStatus, nnstatus::kGeneralFailure);

  NOTEHANDLE rich = NoteWithBody();
  Bytes richBefore = ItemValue(rich, "Body");
  std::unique_ptr<NurvoRTItem> notMime(NewItem());
  // The reverse mismatch: a MIME binding to a rich-text item reports NOERROR but stays unbound,
  // and the item's bytes don't change. The container type reads 3 all the same, so it doesn't
  // prove a binding.
  EXPECT_EQ(notMime->ConnectMimeBackend(rich, "Body", 0, nullptr), NOERROR);
  EXPECT_EQ(notMime->IsConnected, 0);
  EXPECT_EQ(notMime->GetContainerType(), 3);
  EXPECT_EQ(ItemValue(rich, "Body"), richBefore);
}

TEST_F(BorrowedBindingTest, CreateBackendReplacesOnlyWhenAsked) {
  NOTEHANDLE note = NewNote();
  // One complete record of ten bytes, whose second word (10, 0) is its own length.
  Bytes mine{0x85, 0xFF, 10, 0, 1, 0, 0, 10, 'h', 'i'};
  AppendComposite(note, "Body", mine);
  std::unique_ptr<NurvoRTItem> keep(NewItem());
  ASSERT_EQ(keep->CreateBackend(note, "Body", 0), NOERROR);
  EXPECT_EQ(keep->IsConnected, 1);
  // Two bytes more than the record, for the type word that stands before the records in the item's
  // value. The size shows that the existing content was kept.
  EXPECT_EQ(ItemValue(note, "Body").size(), mine.size() + 2);

  std::unique_ptr<NurvoRTItem> replace(NewItem());
  ASSERT_EQ(replace->CreateBackend(note, "Body", 1), NOERROR);
  EXPECT_EQ(ItemValue(note, "Body"), nntest::BlankItemBytes());

  std::unique_ptr<NurvoRTItem> fresh(NewItem());
  NOTEHANDLE empty = NewNote();
  // With no item to keep, a blank one is created even though replacing wasn't asked for.
  ASSERT_EQ(fresh->CreateBackend(empty, "Body", 0), NOERROR);
  EXPECT_EQ(ItemValue(empty, "Body"), nntest::BlankItemBytes());
}

TEST_F(BorrowedBindingTest, InternalBindingFollowsTheOtherItemsNote) {
  NOTEHANDLE note = NoteWithBody();
  AppendComposite(note, "$Body_1", nntest::BlankRecords());
  std::unique_ptr<NurvoRTItem> first(NewItem());
  ASSERT_EQ(first->ConnectBackend(note, "Body", 0), NOERROR);

  std::unique_ptr<NurvoRTItem> second(NewItem());
  second->ConnectBackendInternal(first.get(), "$body_1");
  EXPECT_EQ(second->IsConnected, 1);
  EXPECT_EQ(second->NoteHandle, note);
  EXPECT_EQ(second->State->DesignBody, 1u);
  // Binding again to a name that isn't there also ends the earlier binding to $Body_1.
  second->ConnectBackendInternal(first.get(), "Absent");
  EXPECT_EQ(second->IsConnected, 0);
  EXPECT_TRUE(ItemValue(note, "Absent").empty());  // nothing is created

  std::unique_ptr<NurvoRTItem> orphan(NewItem());
  std::unique_ptr<NurvoRTItem> unbound(NewItem());
  // The item to follow has no note itself, so there is nothing to borrow, and the status differs
  // from that of a missing item.
  orphan->ConnectBackendInternal(unbound.get(), "Body");
  EXPECT_EQ(orphan->IsConnected, 0);
  EXPECT_EQ(orphan->LastStatus, nnstatus::kUnsupported);
}

TEST_F(BorrowedBindingTest, ReconnectRecreatesAMissingItem) {
  NOTEHANDLE note = NoteWithBody();
  std::unique_ptr<NurvoRTItem> item(NewItem());
  ASSERT_EQ(item->ConnectBackend(note, "Body", 0), NOERROR);
  // Removes the item behind the bound object's back. Reconnecting creates a blank one, although
  // the first binding was made with create set to 0.
  NSFItemDelete(note, "Body", MAXWORD);
  item->ReconnectBackendInternal();
  EXPECT_EQ(item->IsConnected, 1);
  EXPECT_EQ(ItemValue(note, "Body"), nntest::BlankItemBytes());
}

// The owner opened the note; the borrower binds through it.
TEST_F(BorrowedBindingTest, DestroyingTheOwnerUnbindsBorrowersAndClosesTheNoteOnce) {
  NOTEID id = IdOf(NoteWithBody());
  // Counted after the helper has run, so the handle it leaves open is part of the baseline.
  DWORD notes = OpenNotes();
  DWORD databases = OpenDatabases();
  // A plain pointer, because the test must destroy the owner at a chosen moment while the borrower
  // is still alive.
  NurvoRTItem* owner = NewItem();
  ASSERT_EQ(owner->Connect("", kDbPath, id, "Body", 0, nullptr), NOERROR);
  std::unique_ptr<NurvoRTItem> borrower(NewItem());
  borrower->ConnectBackendInternal(owner, "Body");
  ASSERT_EQ(borrower->IsConnected, 1);
  // Owner and borrower together add one open note, since the borrower uses the owner's handle.
  EXPECT_EQ(OpenNotes(), notes + 1);

  delete owner;
  // The borrower must lose its handles along with the owner; otherwise it would go on holding a
  // note that is already closed.
  EXPECT_EQ(borrower->IsConnected, 0);
  EXPECT_EQ(borrower->NoteHandle, NULLHANDLE);
  EXPECT_EQ(borrower->DatabaseHandle, NULLHANDLE);
  EXPECT_TRUE(Name(*borrower).empty());
  EXPECT_EQ(OpenNotes(), notes);
  EXPECT_EQ(OpenDatabases(), databases);
  borrower.reset();  // closes nothing more
  EXPECT_EQ(OpenNotes(), notes);
}

TEST_F(BorrowedBindingTest, CleanupTracesClosesOnlyWhatTheItemOpened) {
  NOTEID id = IdOf(NoteWithBody());
  DWORD notes = OpenNotes();
  std::unique_ptr<NurvoRTItem> owner(NewItem());
  ASSERT_EQ(owner->Connect("", kDbPath, id, "Body", 0, nullptr), NOERROR);
  std::unique_ptr<NurvoRTItem> borrower(NewItem());
  borrower->ConnectBackendInternal(owner.get(), "Body");

  // Unbinds the borrower alone: the note stays open, because the owner opened it and still uses
  // it.
  borrower->CleanupTraces();
  EXPECT_EQ(borrower->IsConnected, 0);
  EXPECT_EQ(OpenNotes(), notes + 1);
  EXPECT_EQ(owner->IsConnected, 1);

  owner->CleanupTraces();
  EXPECT_EQ(owner->IsConnected, 0);
  EXPECT_EQ(owner->NoteHandle, NULLHANDLE);
  EXPECT_EQ(OpenNotes(), notes);
  EXPECT_EQ(owner->State->FaceCount, 8);
  EXPECT_EQ(owner->NoteId, id);  // kept
}

TEST_F(BorrowedBindingTest, BindingAgainLetsGoOfTheOwnedNote) {
  // This handle and the one Connect opens below belong to the same stored note but are counted as
  // two open notes.
  NOTEHANDLE held = NoteWithBody();
  NOTEID id = IdOf(held);
  DWORD notes = OpenNotes();
  DWORD databases = OpenDatabases();
  std::unique_ptr<NurvoRTItem> item(NewItem());
  ASSERT_EQ(item->Connect("", kDbPath, id, "Body", 0, nullptr), NOERROR);
  std::unique_ptr<NurvoRTItem> borrower(NewItem());
  borrower->ConnectBackendInternal(item.get(), "Body");

  // The same note again: nothing is closed, the note stays the item's own.
  NOTEHANDLE own = item->NoteHandle;
  // Passing the item its own handle must not turn it into a borrower: BorrowedNote stays 0, so the
  // item still has to close the note.
  ASSERT_EQ(item->ConnectBackend(own, "Body", 0), NOERROR);
  EXPECT_EQ(borrower->IsConnected, 1);
  EXPECT_EQ(item->State->BorrowedNote, 0u);

  // Another note: the owned one closes, its borrower is let go first.
  ASSERT_EQ(item->ConnectBackend(held, "Body", 0), NOERROR);
  EXPECT_EQ(borrower->IsConnected, 0);
  // Back at the baseline: the note and database that Connect opened are closed, while the held
  // handle remains open. The handle decides this, not the note ID, which is the same for both.
  EXPECT_EQ(OpenNotes(), notes);
  EXPECT_EQ(OpenDatabases(), databases);
  item.reset();
  EXPECT_EQ(OpenNotes(), notes);  // the borrowed note stays the caller's
}

} // namespace
