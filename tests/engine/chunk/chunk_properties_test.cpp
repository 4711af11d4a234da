// The chunk property table and the small queries beside it: lookups, where
// each value travels, the local answers, the setters' rules and messages,
// and the walks the query methods hand to the record pass (a stand-in pass
// records them; the real pass serves the text and definition cases).
#include "engine/chunk/chunk_fixture.h"
#include "engine/chunk/pass_fixture.h"

#include "chunk/property_table.h"
#include "session/session_globals.h"

#include "nnotes/status.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace nntest {
namespace {

TEST(ChunkPropertyTableTest, HoldsItsRowsInNameOrder) {
  EXPECT_EQ(kChunkPropertyCount, 78);
  for (int i = 1; i < kChunkPropertyCount; ++i) {
    EXPECT_LT(strcasecmp(ChunkPropertyTable[i - 1].Name, ChunkPropertyTable[i].Name), 0)
        << ChunkPropertyTable[i].Name;
  }
  EXPECT_EQ(ChunkPropertyTable[kChunkPropertyCount].Name, nullptr);
  struct Case {
    const char* name;
    const char* row;  // null: no row
  };
  const Case cases[] = {{"forbiddencontent", "ForbiddenContent"}, {"FORBIDDENCONTENT", "ForbiddenContent"},
                        {"Fonts", nullptr},      {"words", "Words"},
                        {"Aaa", nullptr},        {"Zzz", nullptr},
                        {"", nullptr},           {"popuptext", "PopupText"}};
  for (const Case& c : cases) {
    const ChunkPropertyRow* get = FindPropertyForGet(c.name);
    const ChunkPropertyRow* set = FindPropertyForSet(c.name);
    EXPECT_EQ(get, set) << c.name;
    EXPECT_STREQ(get != nullptr ? get->Name : nullptr, c.row) << c.name;
  }
  EXPECT_EQ(FindPropertyForGet(nullptr), nullptr);
}

class PropertyWalkTest : public ChunkTest {
 protected:
  void SetUp() override {
    ChunkTest::SetUp();
    chunk_ = Define("Everything");
    ASSERT_NE(chunk_, nullptr);
  }
  void TearDown() override {
    chunk_.reset();
    ChunkTest::TearDown();
  }
  // The last walk: "op/sub/n1/text1", or "none".
  std::string LastWalk() {
    const auto& calls = Pass().Calls;
    if (calls.empty()) return "none";
    const PassCall& c = calls.back();
    return std::to_string(c.Operation) + "/" + std::to_string(c.SubCode) + "/" + std::to_string(c.Number1) +
           "/" + c.Text1;
  }
  std::string Message() { return Session()->ResultBuffer; }
  std::unique_ptr<NurvoRTChunk> chunk_;
};

TEST_F(PropertyWalkTest, GettersWalkTheRowsOperationAndReadItsPlace) {
  struct Case {
    const char* name;
    PassStep step;
    std::string scratch3;  // what the walk leaves in the third scratch buffer
    std::string walk;   // the walk, "none" for none
    std::string text;   // GetPropertyText (buffer of 40)
    double number;      // GetPropertyNumber
  };
  PassStep counters;
  counters.FirstTarget = 12;
  counters.SecondTarget = 34;
  const std::vector<Case> cases = {
      {"ForbiddenContent", counters, "", "77/4/0/", "12", 12},
      {"LastRecord", counters, "", "1/2321/0/", "34", 34},
      {"Chars", counters, "", "77/2/0/", "12", 12},
      {"CellIsMerged", {}, "TRUE", "2601/2601/0/", "TRUE", 1},
      {"GraphicWidth", {}, "144.5", "31/2346/0/", "144.5", 144.5},
      {"InsideHotspot", {}, "", "2615/2615/0/", "0", 0},
      {"RecordType", {}, "", "2330/2330/0/", "0", 0},
      {"Fonts", counters, "", "none", "", 0},
  };
  for (const Case& c : cases) {
    char buffer[41] = "junk";
    Pass().Calls.clear();
    Pass().Script = {c.step};
    Pass().Scratch3 = c.scratch3;
    EXPECT_EQ(chunk_->GetPropertyText(c.name, buffer, 40), 0) << c.name;
    EXPECT_EQ(LastWalk(), c.walk) << c.name;
    EXPECT_STREQ(buffer, c.text.c_str()) << c.name;
    Pass().Script = {c.step};
    EXPECT_EQ(chunk_->GetPropertyNumber(c.name), c.number) << c.name;
  }
  // A number's text is cut to the caller's maximum.
  char small[3];
  Pass().Scratch3 = "144.5";
  chunk_->GetPropertyText("GraphicWidth", small, 2);
  EXPECT_STREQ(small, "14");
  Pass().Scratch3.clear();
  // Statistics walk the same way.
  Pass().Script = {counters};
  EXPECT_EQ(chunk_->GetRichTextStat(4), 12);
  EXPECT_EQ(LastWalk(), "77/4/0/");
  // A text property has no number, and nobody receives its text: no walk.
  Pass().Calls.clear();
  EXPECT_EQ(chunk_->GetPropertyNumber("Text"), 0);
  EXPECT_EQ(LastWalk(), "none");
}

TEST_F(PropertyWalkTest, LocalAnswers) {
  EXPECT_EQ(chunk_->SetPropertyNumber("CaseSensitive", 2.7), 1);
  EXPECT_EQ(chunk_->CaseSensitive, 2);
  char buffer[41];
  EXPECT_EQ(chunk_->GetPropertyText("casesensitive", buffer, 40), 0);
  EXPECT_STREQ(buffer, "1.000000");
  EXPECT_EQ(chunk_->GetPropertyNumber("CaseSensitive"), 1);
  EXPECT_EQ(chunk_->SetPropertyNumber("TextWildcards", 65536 + 3), 1);
  EXPECT_EQ(chunk_->TextWildcards, 3);
  EXPECT_EQ(chunk_->SetPropertyNumber("AccentSensitive", 0), 1);
  EXPECT_EQ(chunk_->GetPropertyNumber("AccentSensitive"), 0);

  Pass().Calls.clear();
  EXPECT_EQ(chunk_->GetPropertyNumber("TargetNth"), 0);
  EXPECT_STREQ(Session()->ScratchBuffer3, "0");
  EXPECT_EQ(chunk_->GetPropertyText("TargetType", buffer, 40), 10);
  EXPECT_STREQ(buffer, "Everything");
  EXPECT_EQ(chunk_->GetPropertyText("LanguageTag", buffer, 40), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(LastWalk(), "none");

  // Definition: a text longer than the maximum gives maximum - 1 characters.
  auto table = Define("Table 1; Row 2");
  ASSERT_EQ(table->Definition.size(), 14u);
  char eight[9];
  EXPECT_EQ(table->GetPropertyText("Definition", eight, 8), 7);
  EXPECT_STREQ(eight, "Table 1");
  EXPECT_EQ(table->GetPropertyText("Definition", buffer, 40), 14);
  EXPECT_EQ(table->GetPropertyText("TargetType", buffer, 40), 3);
  EXPECT_STREQ(buffer, "Row");
  EXPECT_EQ(table->GetPropertyText("UnzoomedDefinition", buffer, 40), 0);
  ASSERT_EQ(table->ZoomIn("Column 1"), 1);
  EXPECT_EQ(table->GetPropertyText("UnzoomedDefinition", buffer, 40), 14);
  EXPECT_STREQ(buffer, "Table 1; Row 2");

  // Exists walks the navigation walk; the stand-in finds index 1.
  Pass().Targets = 1;
  auto first = Define("Table 1");
  EXPECT_EQ(first->GetPropertyNumber("Exists"), 1);
  auto third = Define("Table 3");
  EXPECT_EQ(third->GetPropertyNumber("Exists"), 0);

  // PopupText delivers what op 15 leaves for LinkPopupText.
  Pass().Scratch3 = "see this";
  EXPECT_EQ(chunk_->GetPropertyText("PopupText", buffer, 40), 8);
  EXPECT_STREQ(buffer, "see this");
  EXPECT_EQ(LastWalk(), "15/2340/0/");
  EXPECT_EQ(chunk_->GetPropertyText("LinkPopupText", buffer, 40), 8);
  EXPECT_STREQ(buffer, "see this");
}

TEST_F(PropertyWalkTest, SetterRulesAndMessages) {
  struct Case {
    const char* name;
    const char* value;   // null: absent
    double number;       // used when value is "#"
    int result;
    std::string walk;    // the last walk, "none" for none
    std::string message; // the reported line's start, "" for none
  };
  const std::vector<Case> cases = {
      {"LinkURL", "x", 0, 0, "none", "Larim: Unable to set read-only property 'LinkURL'"},
      {"Caption=x", nullptr, 0, 0, "none", ""},
      {"Text", nullptr, 0, 0, "none", ""},
      {"NoSuch", "x", 0, 0, "none", ""},
      {"GraphicWidth", "#", 100, 0, "none", "Larim: No handler enabled to set property 'GraphicWidth'"},
      {"Exists", "#", 1, 0, "none", "Larim: Unable to set read-only property 'Exists'"},
      {"RowLabel", "#", 5, 0, "none", "Larim: Property 'RowLabel' takes a text"},
      {"Words", "x", 0, 0, "none", "Larim: Unable to set read-only property 'Words'"},
      {"AccentSensitive", "x", 0, 0, "none", ""},  // local, no text setter
      {"PopupText", "x", 0, 0, "none", ""},        // served as read-only text
      {"LanguageTag", "en", 0, 0, "none", ""},
  };
  for (const Case& c : cases) {
    Pass().Calls.clear();
    Session()->ResultBuffer[0] = '\0';
    const int result = c.value != nullptr && std::strcmp(c.value, "#") == 0
                           ? chunk_->SetPropertyNumber(c.name, c.number)
                           : chunk_->SetPropertyText(c.name, c.value, 0);
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(LastWalk(), c.walk) << c.name;
    EXPECT_EQ(Message(), c.message) << c.name;
  }
  // "Name=value" takes the first row with a setter it names, read-only or
  // not, and walks its set operation (the stand-in changes nothing: 0).
  Pass().Calls.clear();
  EXPECT_EQ(chunk_->SetPropertyText("LinkURL=x", nullptr, 0), 0);
  EXPECT_EQ(LastWalk(), "2362/2341/1/x");
  EXPECT_EQ(chunk_->SetPropertyText("Other=1 RowLabel='Inbox and more'", nullptr, 0), 0);
  EXPECT_EQ(LastWalk(), "42/2608/14/Inbox and more");
  // Local setters that walk their row's operation.
  EXPECT_EQ(chunk_->SetPropertyText("Font", "Bold Red", 0), 0);
  EXPECT_EQ(LastWalk(), "2363/2317/8/Bold Red");
  // A link identifier that is not 32 hexadecimal digits is refused before
  // the walk; a good one walks.
  Pass().Calls.clear();
  EXPECT_EQ(chunk_->SetPropertyText("LinkViewUniversalID", "ABCD", 2), 0);
  EXPECT_EQ(LastWalk(), "none");
  EXPECT_EQ(chunk_->StatusWord, 257);
  EXPECT_EQ(chunk_->SetPropertyText("LinkViewUniversalID", "0123456789ABCDEF0123456789ABCDEF", 0), 0);
  EXPECT_EQ(LastWalk(), "2362/2324/32/0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(chunk_->SetPropertyText("LanguageTag", "", 0), 0);
  EXPECT_EQ(LastWalk(), "2824/2645/0/");
  // CellColor: the colour is parsed into the session first.
  Pass().Calls.clear();
  EXPECT_EQ(chunk_->SetPropertyText("CellColor", "no such colour", 0), 0);
  EXPECT_EQ(LastWalk(), "none");
  EXPECT_EQ(chunk_->SetPropertyText("CellColor", "Red", 0), 0);
  EXPECT_EQ(LastWalk(), "2394/2606/3/Red");
  EXPECT_EQ(Session()->Globals->Pass.CellColorRgb & 0xFFu, 0xFFu);

  // PassthruHTML: op 48, then op 49 whose outcome decides.
  Pass().Calls.clear();
  PassStep failing;
  failing.Result = nnstatus::kUnsupported;
  Pass().Script = {failing, PassStep{}};
  EXPECT_EQ(chunk_->SetPropertyNumber("PassthruHTML", 1), 1);
  ASSERT_EQ(Pass().Calls.size(), 2u);
  EXPECT_EQ(Pass().Calls[0].Operation, 48);
  EXPECT_EQ(Pass().Calls[0].SubCode, 1);
  EXPECT_EQ(Pass().Calls[1].Operation, 49);
  Pass().Script = {PassStep{}, failing};
  EXPECT_EQ(chunk_->SetPropertyNumber("PassthruHTML", 0), 0);
}

TEST_F(PropertyWalkTest, QueryMethodsHandTheirArgumentsToTheWalk) {
  Pass().Calls.clear();
  chunk_->GetHTMLValue("title", "cell");
  EXPECT_EQ(LastWalk(), "2421/5/2/title");
  chunk_->GetHTMLValue("CLASS", "Table");
  EXPECT_EQ(LastWalk(), "2421/3/1/CLASS");
  chunk_->GetHTMLValue("id", "other");
  EXPECT_EQ(LastWalk(), "2421/2/0/id");
  Pass().Calls.clear();
  EXPECT_STREQ(chunk_->GetHTMLValue("align", nullptr), "");
  EXPECT_STREQ(chunk_->GetHTMLValue(nullptr, nullptr), "");
  EXPECT_EQ(LastWalk(), "none");

  const std::vector<std::pair<const char*, WORD>> sides = {
      {"right", 2}, {"Left", 1}, {"top", 3}, {"b", 4}, {"x", 0}, {nullptr, 0}, {"", 0}};
  for (const auto& [side, number] : sides) {
    Pass().Calls.clear();
    chunk_->GetCellBorder(side);
    ASSERT_EQ(Pass().Calls.size(), 1u);
    EXPECT_EQ(Pass().Calls[0].Operation, 2407);
    EXPECT_EQ(Pass().Calls[0].SubCode, number) << (side != nullptr ? side : "null");
  }

  Pass().Calls.clear();
  EXPECT_EQ(chunk_->GetEncodedValue(127, 0, 0), nullptr);
  EXPECT_EQ(LastWalk(), "none");
  chunk_->GetEncodedValue(0, 1, 1);
  EXPECT_EQ(LastWalk(), "2825/4096/1/");
  chunk_->GetEncodedValue(65535, 0, 2);
  EXPECT_EQ(LastWalk(), "2825/65341/0/");
  EXPECT_EQ(chunk_->GetEncodedValue(200, 0, 0), nullptr);  // the walk left nothing

  Pass().Calls.clear();
  EXPECT_EQ(chunk_->FontInUse(nullptr), 0);
  EXPECT_EQ(LastWalk(), "none");
  EXPECT_EQ(chunk_->FontInUse("Bold"), 0);
  EXPECT_EQ(LastWalk(), "2368/0/0/Bold");

  // Target properties: the type the text begins, the property's index.
  chunk_->GetTableProperties(nullptr);
  const WORD all = Pass().Calls.back().SubCode;
  EXPECT_EQ(Pass().Calls.back().Operation, 2414);
  chunk_->GetTargetProperties("Table", nullptr);
  EXPECT_EQ(LastWalk(), "2436/" + std::to_string(all) + "/1/");
}

class PropertyPassTest : public PassTest {};

TEST_F(PropertyPassTest, TextsThroughTheRealPass) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(0x0A000001, "fourteen chars");
  Store(b);
  auto chunk = Define("Everything");
  ASSERT_NE(chunk, nullptr);
  char buffer[64];
  EXPECT_EQ(chunk->GetPropertyText("Text", buffer, 10), 10);
  EXPECT_STREQ(buffer, "fourteen c");
  EXPECT_EQ(chunk->GetPropertyText("UnformattedText", buffer, 10), 10);
  EXPECT_STREQ(buffer, "fourteen c");
  EXPECT_EQ(chunk->GetPropertyNumber("Text"), 0);
  // The result buffer itself as the caller's buffer.
  EXPECT_EQ(chunk->GetPropertyText("Text", Session()->ResultBuffer, 100), 14);
  EXPECT_STREQ(Session()->ResultBuffer, "fourteen chars");
  EXPECT_EQ(chunk->GetPropertyNumber("ForbiddenContent"), chunk->GetRichTextStat(4));
  EXPECT_EQ(chunk->GetPropertyNumber("BytesOfText"), 14);

  // A setter that changes the item answers 1.
  EXPECT_EQ(chunk->SetPropertyText("Text", "Hello there", 5), 1);
  EXPECT_EQ(chunk->GetPropertyText("Text", buffer, 60), 5);
  EXPECT_STREQ(buffer, "Hello");

  // ActionFormula: a formula that compiles answers 1 whatever its walk did.
  EXPECT_EQ(chunk->SetPropertyText("ActionFormula", "1+1", 0), 1);
  EXPECT_EQ(chunk->GetPropertyText("Text", buffer, 60), 5);
  Session()->MessageBuffer[0] = '\0';
  EXPECT_EQ(chunk->SetPropertyText("ActionFormula", "@Bad(", 0), 0);
  EXPECT_EQ(std::string(Session()->MessageBuffer).rfind("Larim: ", 0), 0u) << Session()->MessageBuffer;
}

}  // namespace
}  // namespace nntest
