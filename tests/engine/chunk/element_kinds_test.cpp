// FindElementOfKinds: which kinds of special content a body holds, by the
// selector of the mail product's copy rule.
#include "removal_fixture.h"

#include "EngineServices.h"

#include <gtest/gtest.h>

#include <string>

namespace nntest {
namespace {

constexpr DWORD kPlain = 0x0A000001;
constexpr DWORD kFormulaFlag = 0x40000;

class ElementKindsTest : public RewritingPassTest {
 protected:
  // The body: a paragraph, then the element, then text.
  void StoreWith(void (*element)(CdBuilder&)) {
    CdBuilder b;
    b.PabDef(1).PabRef(1).Text(kPlain, "before");
    element(b);
    b.Text(kPlain, "after");
    Store(b);
  }
  // "" when nothing is found, else the kind's name.
  std::string Find(const char* selector) {
    char name[kElementKindNameSize] = "untouched";
    const STATUS found = FindElementOfKinds(Item(), selector, name);
    EXPECT_TRUE(found == 0 || found == 1) << selector << " gave " << found;
    return found == 1 ? std::string(name) : std::string();
  }
};

void Hotspot(CdBuilder& b, WORD type, DWORD flags, WORD signature = 0xFFA9) {
  b.HotspotBegin(type, flags, "x", signature).Text(kPlain, "in").HotspotEnd(signature == 0xFFAD ? 0xAE : 0xAA);
}

// The pre-table record's body in stored form; the display kind at its
// byte 14 (record offset 18).
std::string PreTableBody(BYTE displayKind) {
  std::string body(44, '\0');
  body[4] = 1;  // rows
  body[5] = 1;  // columns
  body[14] = static_cast<char>(displayKind);
  return body;
}

struct KindCase {
  const char* label;
  void (*element)(CdBuilder&);
  const char* selector;
  const char* expected;  // "" for nothing found
};

const KindCase kCases[] = {
    {"button by 3", [](CdBuilder& b) { Hotspot(b, 3, 0); }, "3", "Button"},
    {"button by +", [](CdBuilder& b) { Hotspot(b, 3, 0); }, "+", "Button"},
    {"button by *", [](CdBuilder& b) { Hotspot(b, 3, 0); }, "*", "Button"},
    {"button not by 6", [](CdBuilder& b) { Hotspot(b, 3, 0); }, "67", ""},
    {"action hotspot by 3", [](CdBuilder& b) { Hotspot(b, 2, 0, 0xFFAD); }, "3", "Action Hotspot"},
    {"action hotspot by +", [](CdBuilder& b) { Hotspot(b, 2, 0, 0xFF7E); }, "+", "Action Hotspot"},
    {"section by 6", [](CdBuilder& b) { Hotspot(b, 7, 0); }, "6", "Section"},
    {"section type 12 by 6", [](CdBuilder& b) { Hotspot(b, 12, 0); }, "6", "Section"},
    {"section type 13 by *", [](CdBuilder& b) { Hotspot(b, 13, 0); }, "*", "Section"},
    {"section not by +", [](CdBuilder& b) { Hotspot(b, 7, 0); }, "+", ""},
    {"popup by 7", [](CdBuilder& b) { Hotspot(b, 1, 0); }, "7", "Popup"},
    {"mouse-over popup by 7", [](CdBuilder& b) { Hotspot(b, 22, 0); }, "7", "Popup"},
    {"popup not by 8", [](CdBuilder& b) { Hotspot(b, 1, 0); }, "8", ""},
    {"computed text by 8", [](CdBuilder& b) { Hotspot(b, 1, kFormulaFlag); }, "8", "Computed Text"},
    {"computed text not by 7", [](CdBuilder& b) { Hotspot(b, 1, kFormulaFlag); }, "7", ""},
    {"OLE object by 4", [](CdBuilder& b) { b.Opaque(0xFFA7, std::string(30, '\0')); }, "4", "OLE object"},
    {"OLE object by +", [](CdBuilder& b) { b.Opaque(0xFFA7, std::string(30, '\0')); }, "+", "OLE object"},
    {"tabbed table by 2", [](CdBuilder& b) { b.PreTableBegin(PreTableBody(4)); }, "2", "Tabbed or Animated table"},
    {"animated table by *", [](CdBuilder& b) { b.PreTableBegin(PreTableBody(1)); }, "*", "Tabbed or Animated table"},
    {"plain table by 2", [](CdBuilder& b) { b.PreTableBegin(PreTableBody(0)); }, "2", ""},
    {"layout region by 9", [](CdBuilder& b) { b.Opaque(0x00B7, std::string(24, '\0')); }, "9", "Layout region"},
    {"layout region not by +", [](CdBuilder& b) { b.Opaque(0x00B7, std::string(24, '\0')); }, "+", ""},
    {"digits anywhere, letters ignored", [](CdBuilder& b) { Hotspot(b, 7, 0); }, "ab6", "Section"},
    {"* only first", [](CdBuilder& b) { Hotspot(b, 7, 0); }, "1*", ""},
    {"URL hotspot is no kind", [](CdBuilder& b) { Hotspot(b, 11, 0); }, "*", ""},
};

TEST_F(ElementKindsTest, EachKindIsFoundByItsDigitAndTheWildcards) {
  for (const KindCase& c : kCases) {
    SCOPED_TRACE(c.label);
    StoreWith(c.element);
    EXPECT_EQ(Find(c.selector), c.expected);
  }
}

TEST_F(ElementKindsTest, TheFirstElementOfASelectedKindDecides) {
  CdBuilder b;
  b.PabDef(1).PabRef(1);
  Hotspot(b, 7, 0);  // a section, not selected by "3"
  Hotspot(b, 2, 0);  // an action hotspot
  Hotspot(b, 3, 0);  // a button
  Store(b);
  EXPECT_EQ(Find("3"), "Action Hotspot");
  EXPECT_EQ(Find("63"), "Section");
  EXPECT_EQ(FindElementOfKinds(Item(), "3", nullptr), 1) << "the name is optional";
}

TEST_F(ElementKindsTest, ElementsInALaterStoredValueAreFound) {
  CdBuilder first;
  first.PabDef(1).PabRef(1).Text(kPlain, "plain");
  CdBuilder second;
  Hotspot(second, 3, 0);
  Store(std::vector<std::string>{first.ItemValue(), second.ItemValue()});
  EXPECT_EQ(Find("3"), "Button");
}

TEST_F(ElementKindsTest, MissingArgumentsAndForeignValues) {
  StoreWith([](CdBuilder& b) { Hotspot(b, 3, 0); });
  EXPECT_EQ(FindElementOfKinds(nullptr, "3", nullptr), 257);
  EXPECT_EQ(FindElementOfKinds(Item(), "", nullptr), 257);
  EXPECT_EQ(FindElementOfKinds(Item(), nullptr, nullptr), 257);

  // A Body value that is not rich text ends the search with the item's
  // error number set.
  NOTEHANDLE note = NewNote(false);
  ASSERT_EQ(NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_TEXT, "text", 4), NOERROR);
  std::unique_ptr<NurvoRTItem> item(NewItem());
  item->NoteHandle = note;
  item->ItemName = "Body";
  EXPECT_EQ(FindElementOfKinds(item.get(), "*", nullptr), 0);
  EXPECT_EQ(item->ErrorNumber, 20026);
  item->NoteHandle = NULLHANDLE;
}

TEST_F(ElementKindsTest, AShortOrBrokenRecordIsReadWithinItsBytes) {
  // A hotspot begin cut after its type word, then a record whose length
  // runs past the value: nothing is found and nothing past the bytes read.
  CdBuilder b;
  b.PabDef(1).PabRef(1);
  b.Raw(std::string("\xA9\xFF\x06\x00\x03\x00", 6));
  b.Raw(std::string("\xAD\xFF\x40\x00\x03\x00", 6));
  Store(b);
  EXPECT_EQ(Find("*"), "");
}

} // namespace
} // namespace nntest
