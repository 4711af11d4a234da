// Font faces of an item: adding faces by name, lookups, merges of foreign
// font tables with their renumbering, the RTF font table and the style
// mappings.
#include "engine/item/item_fixture.h"

#include "session/session_globals.h"

#include <cstring>
#include <memory>

namespace {

using nntest::Bytes;
using nntest::PutWord;

// One entry of the font table: id, family and a name field of 32 bytes, together 34 bytes in the
// record.
struct FaceRow {
  BYTE id;
  BYTE family;
  const char* name;
};

// A canonical font-table record of the faces given; declared overrides the
// face count in the header.
Bytes Table(std::initializer_list<FaceRow> faces, int declared = -1) {
  Bytes b;
  PutWord(&b, 0xFF8B);
  // The length follows the entries really present: 40 for one face, 74 for two. An overridden
  // count changes only the next word, which is how the tests build a record that promises more
  // faces than it holds.
  PutWord(&b, static_cast<WORD>(6 + 34 * faces.size()));
  PutWord(&b, static_cast<WORD>(declared < 0 ? faces.size() : declared));
  for (const FaceRow& f : faces) {
    b.push_back(f.id);
    b.push_back(f.family);
    std::string name = f.name;
    // Shorter names are filled with zeros and longer ones cut to 32 bytes, so that each entry
    // keeps its fixed size.
    name.resize(32, '\0');
    b.insert(b.end(), name.begin(), name.end());
  }
  return b;
}

// Builds the value as the note stores it, the type word before the record, for comparison with
// Fonts(). Tables have 6 + 34n bytes and are therefore even; the pad acts only on an odd record.
Bytes WithTypeWord(const Bytes& record) {
  Bytes b;
  PutWord(&b, TYPE_COMPOSITE);
  b.insert(b.end(), record.begin(), record.end());
  if (b.size() & 1) b.push_back(0);
  return b;
}

// Each call of Connected moves note_ to a new note, and Fonts() reads whichever note came last. A
// test that holds two items must therefore check the first one's fonts before it connects the
// second. The items are locals of the test body and so are gone before TearDown runs.
class FontFacesTest : public nntest::ItemTest {
 protected:
  // A connected item on a new note, with $Fonts holding fonts when given.
  std::unique_ptr<NurvoRTItem> Connected(const Bytes* fonts = nullptr) {
    note_ = NewNote();
    AppendComposite(note_, "Body", nntest::BlankRecords());
    if (fonts != nullptr) AppendComposite(note_, "$Fonts", *fonts);
    std::unique_ptr<NurvoRTItem> item(NewItem());
    // EXPECT is used because the ASSERT macros return without a value, which a function returning
    // the item cannot do.
    EXPECT_EQ(item->ConnectBackend(note_, "Body", 0), NOERROR);
    return item;
  }
  Bytes Fonts() const { return ItemValue(note_, "$Fonts"); }
  // The map belongs to the session, not to an item, so every item of a test shares it and it
  // describes the latest merge.
  FaceRenumbering& Renumbering() { return Session()->Globals->Faces; }

  NOTEHANDLE note_ = NULLHANDLE;
};

TEST_F(FontFacesTest, DefineFontOnANoteWithoutFontsCreatesThem) {
  auto item = Connected();
  // New faces start at 5, above the default faces found under lower ids.
  EXPECT_EQ(item->DefineFont("Verdana"), 5);
  // The golden value: one face, id 5, family 0, the name padded with zeros.
  EXPECT_EQ(Fonts(), WithTypeWord(Table({{5, 0, "Verdana"}})));
  // Eight faces are in the item's list before any of the note's, so the first added face makes
  // nine and sits at index 8.
  EXPECT_EQ(item->State->FaceCount, 9);
  EXPECT_STREQ(Face(*item, 8).Name, "Verdana");

  EXPECT_EQ(item->DefineFont("verdana"), 5);  // found, nothing written
  EXPECT_EQ(Fonts(), WithTypeWord(Table({{5, 0, "Verdana"}})));
  EXPECT_EQ(item->AddToFontTable("Courier New", 0x31), 6);
  EXPECT_EQ(Fonts(), WithTypeWord(Table({{5, 0, "Verdana"}, {6, 0x31, "Courier New"}})));
}

// Stored names lose punctuation, end at a line break and get capitals. The long name is cut to 31
// characters, which leaves room for a zero in the 32-byte field. Generic family names are answered
// with a fixed face id and write nothing to the note.
TEST_F(FontFacesTest, NamesAreCleanedAndGenericFamiliesAreNotAdded) {
  struct Case {
    const char* given;
    int id;              // expected face id
    const char* stored;  // name of the new face, or null when nothing is added
  } cases[] = {
      {"verdana", 5, "Verdana"},
      {"ms serif", 5, "MS Serif"},
      {"Arial, Bold!", 5, "Arial Bold"},
      {"Tahoma\nsecond line", 5, "Tahoma"},
      {"A very long face name that goes on and on", 5, "A very long face name that goes"},
      {"sans-serif", 1, nullptr},
      {"serif", 0, nullptr},
      {"cursive", 0, nullptr},
      {"fantasy", 0, nullptr},
      {"monospace", 4, nullptr},
      {"Monospace", 5, "Monospace"},  // the generic names match case-sensitively
      {"", 0, nullptr},
  };
  for (const Case& c : cases) {
    // Every row gets a note of its own; on a shared one the second new face would get 6 instead of
    // 5.
    auto item = Connected();
    EXPECT_EQ(item->DefineFont(c.given), c.id) << c.given;
    if (c.stored == nullptr) {
      EXPECT_TRUE(Fonts().empty()) << c.given;
      continue;
    }
    EXPECT_EQ(Fonts(), WithTypeWord(Table({{5, 0, c.stored}}))) << c.given;
  }
  auto item = Connected();
  EXPECT_EQ(item->DefineFont(nullptr), 0);
  // An item that was never connected has no note to add to and answers 0, as a null name does.
  NurvoRTItem unbound(Session());
  EXPECT_EQ(unbound.DefineFont("Arial"), 0);
}

TEST_F(FontFacesTest, NewIdsFollowTheHighestAndNeverWrap) {
  struct Case {
    BYTE highest;
    BYTE family;
    BYTE expected;
  } cases[] = {
      {2, 0, 5}, {9, 0, 10}, {254, 0, 255},
      // No id is left: the family's fixed face, nothing added.
      {255, 0x20, 1}, {255, 0x30, 4}, {255, 0x10, 0}, {255, 0, 1},
  };
  for (const Case& c : cases) {
    Bytes fonts = Table({{c.highest, 0x20, "Existing"}, {3, 0x20, "Other"}});
    auto item = Connected(&fonts);
    EXPECT_EQ(item->AddToFontTable("New Face", c.family), c.expected) << int{c.highest};
    // One more than 255 would wrap to 0 in a BYTE and collide with a default face, so the table
    // must stay byte for byte as it was.
    if (c.highest == 255) {
      EXPECT_EQ(Fonts(), WithTypeWord(fonts));
    } else {
      EXPECT_EQ(Fonts(), WithTypeWord(Table({{c.highest, 0x20, "Existing"}, {3, 0x20, "Other"},
                                              {c.expected, c.family, "New Face"}})));
    }
  }
  // Four rows start from 255, and each logs the message once.
  EXPECT_EQ(LogCount("no face id left"), 4);
}

// A foreign face that finds no id left is logged by its stored name, which
// is text, never a format: conversions in it are written as they stand.
TEST_F(FontFacesTest, AFullTableLogsAForeignFaceNameAsText) {
  const Bytes full = Table({{255, 0x20, "Existing"}});
  const Bytes foreign = Table({{7, 0x20, "%s%s%n%s"}});
  auto merged = Connected(&full);
  // Running out of ids does not fail the merge: the foreign face is mapped to an existing one and
  // the note's table stays unchanged.
  EXPECT_EQ(merged->MergeWithCDFONTTABLE(foreign.data(), 0, static_cast<DWORD>(foreign.size())), NOERROR);
  EXPECT_EQ(Fonts(), WithTypeWord(full));

  // The same foreign face now comes in through another note, so both ways of merging are covered.
  // Each logs the name once, which makes the two messages expected at the end.
  NOTEHANDLE source = NewNote();
  AppendComposite(source, "$Fonts", foreign);
  auto copied = Connected(&full);
  EXPECT_EQ(copied->MergeFontTables(source), NOERROR);
  EXPECT_EQ(Fonts(), WithTypeWord(full));
  EXPECT_EQ(LogCount("no face id left for font \"%s%s%n%s\"; it takes face 1"), 2) << Log();
}

TEST_F(FontFacesTest, DamagedFontsAreLeftAlone) {
  // Three faces would need 6 + 3 * 34 = 108 bytes, while the record has 40. Reading by the
  // declared count would run past its end.
  Bytes overlong = Table({{5, 0, "Arial"}}, 3);  // declares faces it does not hold
  auto item = Connected(&overlong);
  EXPECT_EQ(item->DefineFont("Verdana"), 5);
  EXPECT_EQ(Fonts(), WithTypeWord(overlong));
  // The temporary table lives until the end of this full expression, so its data pointer stays
  // valid during the call. The length 40 is 6 + 34, one face.
  EXPECT_EQ(item->MergeWithCDFONTTABLE(Table({{7, 0, "Georgia"}}).data(), 0, 40), nnstatus::kGeneralFailure);
  EXPECT_EQ(Fonts(), WithTypeWord(overlong));
  EXPECT_GE(LogCount("face count past the end of the font table"), 2);

  Bytes fine = Table({{5, 0, "Arial"}});
  auto other = Connected(&fine);
  // Here the note's table is sound and the foreign one is damaged. Its only real entry matches a
  // face of the note, but the merge must still be refused as a whole.
  Bytes foreign = Table({{5, 0, "Arial"}}, 2);
  EXPECT_EQ(other->MergeWithCDFONTTABLE(foreign.data(), 0, static_cast<DWORD>(foreign.size())),
            nnstatus::kGeneralFailure);
  EXPECT_EQ(Fonts(), WithTypeWord(fine));
}

TEST_F(FontFacesTest, FindFaceByIdTakesTheFirstEntry) {
  // The entries cover two rules: leading spaces are dropped from the returned name, and of two
  // entries with id 6 the first one answers.
  Bytes fonts = Table({{5, 0, "  Padded"}, {6, 0, "Georgia"}, {6, 0, "Second"}});
  auto item = Connected(&fonts);
  char name[32];
  struct Case {
    BYTE id;
    const char* name;
  } cases[] = {{4, "Default Monospace"}, {0, "Default Serif"}, {3, "Default User Interface"},
               {5, "Padded"}, {6, "Georgia"}};
  for (const Case& c : cases) {
    ASSERT_EQ(item->FindFaceByID(c.id, name, sizeof name), 1) << int{c.id};
    EXPECT_STREQ(name, c.name);
  }
  EXPECT_EQ(item->FindFaceByID(9, name, sizeof name), 0);
  // "Default" and its terminating zero fill the 8 bytes exactly; a name too long for the buffer is
  // cut and still counts as found.
  char small[8];
  ASSERT_EQ(item->FindFaceByID(4, small, sizeof small), 1);
  EXPECT_STREQ(small, "Default");
}

TEST_F(FontFacesTest, MergingAForeignRecordRenumbersAsNeeded) {
  Bytes fonts = Table({{5, 0x20, "Arial"}, {6, 0x10, "Georgia"}});
  // All faces in place: nothing to renumber.
  {
    auto item = Connected(&fonts);
    // A leftover value is planted so that the later 0 proves that the merge resets the map even
    // when nothing is renumbered.
    Renumbering().Changed = 7;
    EXPECT_EQ(item->MergeWithCDFONTTABLE(fonts.data(), 0, static_cast<DWORD>(fonts.size())), NOERROR);
    EXPECT_EQ(Renumbering().Changed, 0);
    EXPECT_EQ(Fonts(), WithTypeWord(fonts));
  }
  // The second foreign face exists under another id: only the map changes.
  {
    auto item = Connected(&fonts);
    Bytes foreign = Table({{5, 0x20, "arial"}, {9, 0x10, "Georgia"}});
    EXPECT_EQ(item->MergeWithCDFONTTABLE(foreign.data(), 0, static_cast<DWORD>(foreign.size())), NOERROR);
    // Changed counts the rows of the map, not the ids that differ: Arial keeps 5 and still has a
    // row beside Georgia's 9 to 6. Face names match regardless of case, as "arial" shows.
    EXPECT_EQ(Renumbering().Changed, 2);
    EXPECT_EQ(Renumbering().OldIds[1], 9);
    EXPECT_EQ(Renumbering().NewIds[1], 6);
    EXPECT_EQ(Renumbering().NewIds[0], 5);
    EXPECT_EQ(Fonts(), WithTypeWord(fonts));
  }
  // New faces are appended with ids above this note's highest.
  {
    auto item = Connected(&fonts);
    // Courier New arrives as 5, which is Arial's id here, and is appended as 7. Georgia is found
    // under 6 and keeps it. Tahoma's own 7 has just been given away, so it becomes 8.
    Bytes foreign = Table({{5, 0x30, "Courier New"}, {6, 0x10, "Georgia"}, {7, 0x20, "Tahoma"}});
    EXPECT_EQ(item->MergeWithCDFONTTABLE(foreign.data(), 0, static_cast<DWORD>(foreign.size())), NOERROR);
    EXPECT_EQ(Fonts(), WithTypeWord(Table({{5, 0x20, "Arial"}, {6, 0x10, "Georgia"},
                                           {7, 0x30, "Courier New"}, {8, 0x20, "Tahoma"}})));
    EXPECT_EQ(Renumbering().Changed, 3);
    const BYTE oldIds[] = {5, 6, 7};
    const BYTE newIds[] = {7, 6, 8};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(Renumbering().OldIds[i], oldIds[i]) << i;
      EXPECT_EQ(Renumbering().NewIds[i], newIds[i]) << i;
    }
    // The eight faces present from the start and the four now in the note's table make 12.
    EXPECT_EQ(item->State->FaceCount, 12);
    char name[32];
    ASSERT_EQ(item->FindFaceByID(8, name, sizeof name), 1);
    EXPECT_STREQ(name, "Tahoma");
  }
  // No $Fonts yet: the foreign record becomes it.
  {
    auto item = Connected();
    EXPECT_EQ(item->MergeWithCDFONTTABLE(fonts.data(), 0, static_cast<DWORD>(fonts.size())), NOERROR);
    EXPECT_EQ(Fonts(), WithTypeWord(fonts));
    // The foreign ids are taken over unchanged, so records that use them need no renumbering.
    EXPECT_EQ(Renumbering().Changed, 0);
    EXPECT_EQ(item->State->FaceCount, 10);
  }
}

TEST_F(FontFacesTest, MergingAnotherNotesTable) {
  Bytes fonts = Table({{5, 0x20, "Arial"}, {6, 0x10, "Georgia"}});
  NOTEHANDLE source = NewNote();
  AppendComposite(source, "$Fonts", Table({{5, 0x10, "Georgia"}, {6, 0x20, "Verdana"}}));
  NOTEHANDLE same = NewNote();
  AppendComposite(same, "$Fonts", fonts);
  NOTEHANDLE none = NewNote();

  auto item = Connected(&fonts);
  // A source without $Fonts has nothing to offer, and one with the same table has nothing new.
  // Both succeed and leave the map empty.
  EXPECT_EQ(item->MergeFontTables(none), NOERROR);
  EXPECT_EQ(item->MergeFontTables(same), NOERROR);
  EXPECT_EQ(Renumbering().Changed, 0);
  EXPECT_EQ(item->MergeFontTables(source), NOERROR);
  EXPECT_EQ(Fonts(), WithTypeWord(Table({{5, 0x20, "Arial"}, {6, 0x10, "Georgia"}, {7, 0x20, "Verdana"}})));
  EXPECT_EQ(Renumbering().Changed, 2);
  // Georgia is 5 in the source and 6 here; Verdana's 6 is already Georgia's, so it is appended as
  // 7.
  EXPECT_EQ(Renumbering().NewIds[0], 6);
  EXPECT_EQ(Renumbering().NewIds[1], 7);

  // Into a note without $Fonts the source's item comes over whole.
  auto bare = Connected();
  EXPECT_EQ(bare->MergeFontTables(source), NOERROR);
  EXPECT_EQ(Fonts(), ItemValue(source, "$Fonts"));
  char name[32];
  ASSERT_EQ(bare->FindFaceByID(6, name, sizeof name), 1);
  EXPECT_STREQ(name, "Verdana");

  NOTEHANDLE text = NewNote();
  // A $Fonts item of type text is no font table, and the merge reports failure instead of reading
  // it as one.
  NSFItemSetText(text, "$Fonts", "not a table", MAXWORD);
  EXPECT_EQ(item->MergeFontTables(text), nnstatus::kGeneralFailure);
}

TEST_F(FontFacesTest, RtfFontTable) {
  const std::string head = "{\\fonttbl{\\f0\\froman Tms Rmn;}{\\f1\\fswiss Helv;}{\\f2\\fmodern Courier;}";
  char rtf[2048];
  WORD wingdings = 0;
  auto item = Connected();
  // The three base faces take f0 to f2. The note has no Wingdings, so an entry is added as f3 and
  // its number is returned through the pointer. With a null pointer, as in the second call, that
  // entry is left out.
  EXPECT_EQ(item->ListFontFacesAsRTF(rtf, sizeof rtf, &wingdings), 1);
  EXPECT_EQ(wingdings, 3);
  EXPECT_EQ(std::string(rtf), head + "{\\f3\\fnil\\fcharset2 \nWingdings;}}");
  EXPECT_EQ(item->ListFontFacesAsRTF(rtf, sizeof rtf, nullptr), 1);
  EXPECT_EQ(std::string(rtf), head + "}");

  Bytes fonts = Table({{5, 0x20, "Arial"}, {6, 0x02, "wingdings"}, {7, 0x30, "Courier New"}});
  auto loaded = Connected(&fonts);
  EXPECT_EQ(loaded->ListFontFacesAsRTF(rtf, sizeof rtf, &wingdings), 1);
  // The note's own face is recognised despite its lower case, so its id 6 is returned and no extra
  // entry is added. Faces of the note use their ids as RTF numbers, which leaves f3 and f4 unused
  // in this table.
  EXPECT_EQ(wingdings, 6);
  EXPECT_EQ(std::string(rtf), head +
                                  "{\\f5\\fswiss \\fcharset0 \nArial;}"
                                  "{\\f6\\fnil\\fcharset2 \nWingdings;}"
                                  "{\\f7\\fmodern \\fcharset0 \nCourier New;}}");
  // The 20-byte buffer holds 19 characters and the terminating zero, and the result 0 tells the
  // caller that the table is incomplete.
  EXPECT_EQ(loaded->ListFontFacesAsRTF(rtf, 20, nullptr), 0);  // cut, still terminated
  EXPECT_EQ(std::strlen(rtf), 19u);
}

TEST_F(FontFacesTest, StyleMappings) {
  auto item = Connected();
  DWORD key = MakeFontId(5, 1, 2, 12);
  EXPECT_EQ(item->GetStyleMappingByFontID(key, 1), nullptr);
  item->CreateInternalStyleMapping("font-weight:bold;", "f1", key);
  // Both texts are longer than their fields and must be cut to 127 and 31 characters. The
  // neighbouring key keeps this mapping apart from the first one.
  item->CreateInternalStyleMapping(std::string(200, 'x').c_str(), std::string(40, 'c').c_str(), key + 1);
  _StyleMapping_Info* found = item->GetStyleMappingByFontID(key, 1);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->StyleText, "font-weight:bold;");
  EXPECT_STREQ(found->ClassName, "f1");
  EXPECT_EQ(found->Flags, kStyleMappingInternal);
  _StyleMapping_Info* cut = item->GetStyleMappingByFontID(key + 1, 1);
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(std::strlen(cut->StyleText), 127u);
  EXPECT_EQ(std::strlen(cut->ClassName), 31u);
  EXPECT_EQ(item->GetStyleMappingByFontID(key, 0), nullptr);  // the user list is apart
  // The pointers found and cut came from this list, so they are not used again once it is cleared.
  item->ClearStyleMappings(1);
  EXPECT_EQ(item->GetStyleMappingByFontID(key, 1), nullptr);
  item->CreateInternalStyleMapping("a", "b", key);  // freed with the item
}

} // namespace
