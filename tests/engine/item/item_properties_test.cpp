// The item's property table: text and numeric properties, read-only rows,
// the style-text rule with its shared constants, and formula properties.
#include "engine/item/bound_item_fixture.h"

#include "session/database_helpers.h"

#include "nnotes/status.h"

#include <memory>
#include <string>

namespace {


class ItemPropertiesTest : public nntest::BoundItemTest {
 protected:
  // Reads a property as text and checks that the returned length leaves out the closing zero.
  std::string Text(const char* name) {
    char buffer[256];
    WORD n = item_->GetPropertyText(name, buffer, sizeof buffer);
    EXPECT_EQ(n, std::string(buffer).size());
    return buffer;
  }
};

TEST_F(ItemPropertiesTest, StyleTextsKeepTheSharedConstant) {
  NurvoRTItem& item = *item_;
  // The text differs from the default only in case, so it counts as the default and the shared
  // constant stays in use.
  EXPECT_EQ(item.SetPropertyText("HighlightFont", "red +bold", 0), 1);
  EXPECT_EQ(item.HighlightFont, NurvoRTItem::kDefaultHighlightFont);
  EXPECT_EQ(item.SetPropertyText("highlightfont", "GREEN +ITALIC", 0), 1);
  EXPECT_NE(item.HighlightFont, NurvoRTItem::kDefaultHighlightFont);
  EXPECT_STREQ(item.HighlightFont, "GREEN +ITALIC");
  // The same text again keeps the copy; the default frees it (the sanitizer
  // build sees a leak or a double free otherwise).
  const char* copy = item.HighlightFont;
  // Case is ignored against the current text too, so the copy keeps both its address and its
  // capitals.
  EXPECT_EQ(item.SetPropertyText("HighlightFont", "green +italic", 0), 1);
  EXPECT_EQ(item.HighlightFont, copy);
  EXPECT_EQ(item.SetPropertyText("HighlightFont", "RED +BOLD", 0), 1);
  EXPECT_EQ(item.HighlightFont, NurvoRTItem::kDefaultHighlightFont);
  // length cuts the value.
  EXPECT_EQ(item.SetPropertyText("ImportExportFile", "out.cdXYZ", 6), 1);
  // A length of 6 keeps out.cd; the 0 passed elsewhere takes the whole text.
  EXPECT_STREQ(item.ImportExportFile, "out.cd");
  EXPECT_EQ(Text("ImportExportFile"), "out.cd");
  EXPECT_EQ(Text("URLFont"), "BLUE +UNDERLINE");
}

TEST_F(ItemPropertiesTest, ReadOnlyAndUnknownNames) {
  NurvoRTItem& item = *item_;
  EXPECT_EQ(item.SetPropertyText("NoteID", "12", 0), 0);
  EXPECT_NE((Log() + HostMessages()).find("Larim: Unable to set read-only property 'NoteID'"),
            std::string::npos);
  // Unlike the text setter, this one answers NOERROR for a read-only property, so a caller must
  // read the value back to learn that nothing changed.
  EXPECT_EQ(item.SetPropertyNumber("IsConnected", 0), NOERROR);
  EXPECT_EQ(item.IsConnected, 1);
  EXPECT_EQ(item.SetPropertyText("NoSuchProperty", "x", 0), 0);
  EXPECT_EQ(item.SetPropertyText("AutoSave", "1", 0), 0);  // numeric rows take no text
  // With a null value, the name argument carries both parts as name=value. AutoSave below has no
  // equals sign, so there is nothing to set.
  EXPECT_EQ(item.SetPropertyText("UseStyleSheet=Yes", nullptr, 0), 1);
  EXPECT_EQ(item.SetPropertyText("AutoSave", nullptr, 0), 0);
  char buffer[8] = "x";
  EXPECT_EQ(item.GetPropertyText("NoSuch", buffer, sizeof buffer), 0);
  // An unknown name still empties the buffer, so old text is not taken for a value.
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(item.GetPropertyNumber("NoSuch"), 0);
  EXPECT_EQ(item.GetPropertyNumber("HighlightFont"), 0);
}

TEST_F(ItemPropertiesTest, NumbersAndTheirText) {
  NurvoRTItem& item = *item_;
  // A flag's number loses its fraction before it is tested: 0.5 becomes 0 and clears the flag,
  // while 2.0 and the -1 below are stored as 1.
  item.SetPropertyNumber("AutoSave", 0.5);
  EXPECT_EQ(item.AutoSave, 0);
  item.SetPropertyNumber("AutoSave", 2.0);
  EXPECT_EQ(item.AutoSave, 1);
  EXPECT_EQ(item.GetPropertyNumber("autosave"), 1);
  // The property is in inches and the field in 1/1440 inch: 6.0 * 1440 = 8640. Reading it divides
  // again.
  item.SetPropertyNumber("DefaultTableWidth", 6.0);
  EXPECT_EQ(item.DefaultTableWidth, 8640);
  EXPECT_EQ(item.GetPropertyNumber("DefaultTableWidth"), 6.0);
  item.SetPropertyNumber("ForceToWindow", -1);
  EXPECT_EQ(item.GetPropertyNumber("ForceToWindow"), 1);
  EXPECT_EQ(item.GetPropertyNumber("IsConnected"), 1);
  EXPECT_EQ(item.GetPropertyNumber("Handle"), static_cast<double>(note_));

  EXPECT_EQ(Text("AutoSave"), "1");
  EXPECT_EQ(Text("DefaultTableWidth"), "6");
  EXPECT_EQ(Text("NoteID"), std::to_string(IdOf(note_)));
  EXPECT_EQ(Text("ContainerType"), "0");
  EXPECT_EQ(Text("FilePath"), item.DatabasePath);

  // The text is cut to the buffer.
  char small[5];
  // Five bytes hold four characters and the closing zero, and the result counts what was copied,
  // not the full length.
  EXPECT_EQ(item.GetPropertyText("HyperlinkFont", small, sizeof small), 4);
  EXPECT_STREQ(small, "BLUE");
}

TEST_F(ItemPropertiesTest, ClientPreference) {
  NurvoRTItem& item = *item_;
  // The value matches in any case and reads back in its fixed spelling.
  EXPECT_EQ(item.SetPropertyText("ClientPreference", "WEB", 0), 1);
  EXPECT_EQ(item.State->ClientPreference, 0u);
  EXPECT_EQ(ClientColorFlag, 0);
  EXPECT_EQ(Text("ClientPreference"), "Web");
  // The whole word has to match: Webby only begins with Web, so it selects the other preference,
  // and the global color flag follows.
  EXPECT_EQ(item.SetPropertyText("ClientPreference", "Webby", 0), 1);
  EXPECT_EQ(item.State->ClientPreference, 1u);
  EXPECT_EQ(ClientColorFlag, 1);
}

TEST_F(ItemPropertiesTest, FormulaProperties) {
  NurvoRTItem& item = *item_;
  // The text is compiled and stored as a formula item under the name with a dollar sign; reading
  // turns it back into text.
  EXPECT_EQ(item.SetPropertyText("WindowTitle", "\"Order \" + Subject", 0), 1);
  EXPECT_EQ(GetItemDataType(note_, "$WindowTitle"), TYPE_FORMULA);
  EXPECT_EQ(Text("WindowTitle"), "\"Order \" + Subject");
  // The stored value must have an even length, so an odd one needs a pad byte.
  EXPECT_EQ(ItemValue(note_, "$WindowTitle").size() % 2, 0u);

  // A formula that does not compile fails and leaves the item.
  EXPECT_EQ(item.SetPropertyText("WindowTitle", "\"open", 0), 0);
  // The setter only returns 0; the reason is left in ErrorNumber.
  EXPECT_EQ(item.ErrorNumber, nnstatus::kEngineBadArgument);
  EXPECT_EQ(Text("WindowTitle"), "\"Order \" + Subject");

  // An empty text removes the item instead of storing an empty formula, and a missing item has
  // data type 0.
  EXPECT_EQ(item.SetPropertyText("WindowTitle", "", 0), 1);
  EXPECT_EQ(GetItemDataType(note_, "$WindowTitle"), 0);
  // Here the item is not the property name with a dollar sign: HTMLHeadContent is kept in
  // $HTMLHeadTag.
  EXPECT_EQ(item.SetPropertyText("HTMLHeadContent", "\"<meta>\"", 0), 1);
  EXPECT_EQ(GetItemDataType(note_, "$HTMLHeadTag"), TYPE_FORMULA);
}

}  // namespace
