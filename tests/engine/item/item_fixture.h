// Fixture of the item tests: the note-store fixture plus items made against
// its session, the blank item's bytes built by hand, and $Fonts values.
#pragma once

#include "engine/session/note_store_fixture.h"

#include "NurvoRTItem.h"
#include "item/item_state.h"

#include "nnotes/handles.h"

#include <memory>
#include <string>
#include <vector>

namespace nntest {

// The blank rich-text item a binding creates, in canonical form, built field
// by field: type word, paragraph definition (+ six extension words),
// paragraph reference, empty text run in the default font.
inline Bytes BlankItemBytes() {
  Bytes b;
  PutWord(&b, 1);                     // composite
  PutWord(&b, 0xFF82);                // paragraph definition
  PutWord(&b, 70 + 12);               // with the extension words
  PutWord(&b, 1);                     // paragraph id
  for (int i = 0; i < 4; ++i) PutWord(&b, 0);  // justify, spacing x3
  PutWord(&b, 1440);                  // left margin
  PutWord(&b, 0);                     // right margin
  PutWord(&b, 1440);                  // first-line left margin
  PutWord(&b, 0);                     // tab count
  PutWord(&b, 720);                   // tabs
  for (int i = 0; i < 19; ++i) PutWord(&b, 0);
  PutWord(&b, 0x0100);                // flags
  PutDword(&b, 0);                    // tab types
  PutWord(&b, 0x0494);                // flags 2
  for (WORD w : {1440, 0, 1440, 0, 0, 100}) PutWord(&b, w);
  b.push_back(0x83);                  // paragraph reference
  b.push_back(4);
  PutWord(&b, 1);
  PutWord(&b, 0xFF85);                // text run
  PutWord(&b, 8);
  b.insert(b.end(), {1, 0, 0, 10});   // face 1, attributes 0, colour 0, 10 points
  return b;
}

// The blank item's records, without the type word (as NSFItemAppend takes them).
inline Bytes BlankRecords() {
  Bytes b = BlankItemBytes();
  return Bytes(b.begin() + 2, b.end());
}

// A font-table record with faces named Face0, Face1, ... (ids from 5 on);
// declared overrides the face count written in the header.
inline Bytes FontTable(int faces, int declared = -1) {
  Bytes b;
  PutWord(&b, 0xFF8B);
  PutWord(&b, static_cast<WORD>(6 + 34 * faces));
  PutWord(&b, static_cast<WORD>(declared < 0 ? faces : declared));
  for (int i = 0; i < faces; ++i) {
    b.push_back(static_cast<BYTE>(5 + i));
    b.push_back(0x20);
    std::string name = "Face" + std::to_string(i);
    name.resize(32, '\0');
    b.insert(b.end(), name.begin(), name.end());
  }
  return b;
}

class ItemTest : public NoteStoreTest {
 protected:
  NurvoRTItem* NewItem() { return new NurvoRTItem(Session()); }
  // A new note holding the stored pieces as its rich-text item name, bound to
  // a new item; failures are reported with what (a file name, say).
  std::unique_ptr<NurvoRTItem> ItemOfPieces(const std::vector<std::string>& pieces,
                                            const std::string& what, const char* name = "Body") {
    NOTEHANDLE note = NewNote(false);
    for (const std::string& piece : pieces) {
      EXPECT_EQ(NSFItemAppend(note, 0, name, MAXWORD, TYPE_COMPOSITE, piece.data(),
                              static_cast<DWORD>(piece.size())),
                NOERROR)
          << what;
    }
    std::unique_ptr<NurvoRTItem> item(NewItem());
    EXPECT_EQ(item->ConnectBackend(note, name, 0), NOERROR) << what;
    return item;
  }
  static DWORD OpenNotes() { return nn::CountHandles(nn::HandleKind::Note); }
  static DWORD OpenDatabases() { return nn::CountHandles(nn::HandleKind::Database); }
  static std::string Name(const NurvoRTItem& item) { return item.ItemName; }
  static const FontFaceEntry& Face(const NurvoRTItem& item, int i) { return item.State->Faces[i]; }
};

} // namespace nntest
