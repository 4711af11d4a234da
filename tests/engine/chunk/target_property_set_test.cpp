// A target's properties set from a Key=value text (op 2437) and read back
// with GetTargetProperties, over graphics, rules, layers and URL links built
// with the CD kit, and over the graphics, rules and layers of the corpus.
#include "engine/chunk/removal_fixture.h"

#include "NurvoRTChunk.h"
#include "support/cd_builder.h"
#include "support/cd_corpus.h"

#include <cstring>
#include <string>
#include <vector>

namespace nntest {
namespace {

constexpr DWORD kPlain = 0x0A000001;
constexpr WORD kOp = 2437;

// A stored length value of a layer record: flags, the number, the unit.
std::string Length(double value, BYTE unit) {
  std::string v(8, '\0');
  std::memcpy(v.data(), &value, 8);
  return LeBytes().W(0).str() + v + LeBytes().B(unit).B(0).str();
}

// A layer: its record, position (scheme, z-index, four lengths, the browser
// offsets) and size (six lengths, four spare words), then a paragraph.
void AddLayer(CdBuilder* b) {
  b->Opaque(0x006C, std::string(16, '\0'));
  std::string position = LeBytes().B(1).B(0).D(0).str();
  for (int i = 0; i < 4; ++i) position += Length(0, 2);
  position += std::string(16, '\0');
  b->Opaque(0x006B, position);
  std::string size;
  for (int i = 0; i < 6; ++i) size += Length(100, 2);
  size += std::string(16, '\0');
  b->Opaque(0x006A, size);
  b->Paragraph().Text(kPlain, "in the layer");
}

// A layer whose background names an image resource: the begin of the
// background, the resource (type 3, class 19, the given flags; an 8-byte
// replica id before the name), the background record (repeat byte 4), its
// end.
void AddLayerWithBackground(CdBuilder* b, const std::string& image, DWORD flags = 0, WORD resourceClass = 19) {
  b->Opaque(0x006C, std::string(16, '\0'));
  b->Begin(0x0063);
  b->Add(0xFFF6, {{"Flags", flags}, {"Kind", 3}, {"Class", resourceClass}, {"DataLength", image.size()}},
         std::string(8, '\0') + image);
  b->Opaque(0x0063, LeBytes().B(4).Zeros(69).str());
  b->End(0x0063);
  b->Paragraph().Text(kPlain, "in the layer");
}

// The six texts of an identity record.
std::vector<std::string> IdTexts(const RecordNode* n) {
  std::vector<std::string> out;
  DWORD at = 26;
  for (int i = 0; i < 6; ++i) {
    WORD length = 0;
    std::memcpy(&length, n->Data + 4 + 2 * i, 2);
    if (at + length > n->Length) return {"(past the end)"};
    out.emplace_back(reinterpret_cast<const char*>(n->Data) + at, length);
    at += length;
  }
  return out;
}

// The name of an image resource record (host form: 28-byte fixed part, the
// hints, an 8-byte replica id, the name) and its length word.
std::string ResourceName(const RecordNode* n) {
  WORD length = 0, server = 0, file = 0;
  std::memcpy(&length, n->Data + 12, 2);
  std::memcpy(&server, n->Data + 14, 2);
  std::memcpy(&file, n->Data + 16, 2);
  const DWORD at = 28u + server + file + 8u;
  if (at + length > n->Length) return "(past the end)";
  return std::string(reinterpret_cast<const char*>(n->Data) + at, length);
}

class TargetPropertySetTest : public RewritingPassTest {
 protected:
  std::unique_ptr<NurvoRTChunk> Chunk(const char* definition) {
    return std::unique_ptr<NurvoRTChunk>(Item()->DefineChunk(definition));
  }
  // Op 2437 on the chunk; false without the chunk.
  bool Set(const char* definition, WORD type, const char* properties) {
    auto chunk = Chunk(definition);
    EXPECT_NE(chunk, nullptr) << definition;
    if (!chunk) return false;
    chunk->AlterRichText(kOp, type, 0, 0, 0, properties, nullptr, nullptr, nullptr);
    EXPECT_EQ(chunk->StatusWord, NOERROR) << properties;
    return true;
  }
  // Op 2437 on the chunk, then what GetTargetProperties answers.
  std::string SetThenGet(const char* definition, WORD type, const char* typeText, const char* properties) {
    if (!Set(definition, type, properties)) return "(no chunk)";
    return Get(definition, typeText);
  }
  std::string Get(const char* definition, const char* typeText) {
    auto chunk = Chunk(definition);
    if (!chunk) return "(no chunk)";
    const char* text = chunk->GetTargetProperties(typeText, nullptr);
    return text != nullptr ? text : "(null)";
  }
  std::vector<WORD> Signatures() {
    std::vector<WORD> out;
    for (RecordNode* n : StoredNodes()) out.push_back(n->Signature);
    return out;
  }
};

TEST_F(TargetPropertySetTest, GraphicWithoutCaptionGetsOneAfterItInAWrapper) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Graphic(10, 10).ImageHeader(1, 10, 10, 0, 0).Text(kPlain, "after");
  Store(b);
  EXPECT_EQ(SetThenGet("Graphic 1", 15, "Graphic", "Caption='Q1' CaptionPosition=Bottom"), "Caption='Q1' ");
  const std::vector<WORD> s = Signatures();
  const std::vector<WORD> expected = {0xFF82, 0x83, 0xDD, 0x99, 0x7D, 0xFF76, 0xDE, 0xFF85};
  EXPECT_EQ(s, expected);
  // Again: the caption is met, changed in place, and no second wrapper.
  EXPECT_EQ(SetThenGet("Graphic 1", 15, "Graphic", "Caption='Second' AltText='a picture'"),
            "Caption='Second' AltText='a picture' ");
  int begins = 0, captions = 0;
  for (WORD w : Signatures()) {
    begins += w == 0xDD;
    captions += w == 0xFF76;
  }
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(captions, 1);
  const std::vector<WORD> wrapped = {0xFF82, 0x83, 0xDD, 0x99, 0x7D, 0xFF76, 0xFFCA, 0xDE, 0xFF85};
  EXPECT_EQ(Signatures(), wrapped) << "what was missing goes inside the wrapper";
}

TEST_F(TargetPropertySetTest, GraphicHtmlKeysKeepTheTextsNotGiven) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Graphic(10, 10).ImageHeader(1, 10, 10, 0, 0);
  b.Opaque(0xFF7A, IdNameBody({"g1", "old", "color:red", "A title", "data-x", "pic"}));
  b.Text(kPlain, "after");
  Store(b);
  EXPECT_EQ(SetThenGet("Graphic 1", 15, "Graphic", "GraphicHTMLClass='c'"),
            "GraphicHTMLId='g1' GraphicHTMLClass='c' GraphicHTMLStyle='color:red' GraphicHTMLTitle='A title' "
            "GraphicHTMLOther='data-x' GraphicHTMLName='pic' ");
}

TEST_F(TargetPropertySetTest, LayerPositionAndRuleKeysReadBack) {
  struct Case {
    const char* definition;
    WORD type;
    const char* typeText;
    const char* properties;
    std::vector<std::string> expectedPieces;
  } cases[] = {
      {"Layer 1", 29, "Layer", "Top='1in' Left='2in' ZIndex=3 Scheme=relative",
       {"ZIndex=3 ", "Scheme=relative ", "Top='1.", "Left='2.", "in' "}},
      {"Layer 1", 29, "Layer", "Scheme=fixed BrowserLeftOffset=12 LayerHTMLClass='box'",
       {"Scheme=fixed ", "BrowserLeftOffset=12 ", "LayerHTMLClass='box' "}},
      {"HR 1", 27, "HR", "Color=Red FitToWindow=No", {"Color='Red' "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.properties);
    CdBuilder b;
    b.PabDef(1).PabRef(1).Text(kPlain, "before");
    if (c.type == 29) {
      AddLayer(&b);
    } else {
      b.Opaque(0xFFC9, LeBytes().D(0x0004).W(100).W(7).W(0xFFFF).W(0xFFFF).str());
    }
    Store(b);
    const std::string text = SetThenGet(c.definition, c.type, c.typeText, c.properties);
    for (const std::string& piece : c.expectedPieces) EXPECT_NE(text.find(piece), std::string::npos) << text;
    if (c.type == 27) {
      EXPECT_EQ(text.find("FitToWindow"), std::string::npos) << text;
    }
  }
}

TEST_F(TargetPropertySetTest, UrlLinkTargetAddedAfterTheBeginThenReplaced) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).HotspotBegin(11, 0x1000 | 0x4, "http://a.example/").Text(kPlain, "x").HotspotEnd();
  Store(b);
  EXPECT_EQ(SetThenGet("URLLink 1", 31, "URLLink", "Target=_blank"), "Target=_blank");
  std::vector<WORD> s = Signatures();
  ASSERT_GE(s.size(), 4u);
  EXPECT_EQ(s[2], 0xFFA9);
  EXPECT_EQ(s[3], 0xFFF2) << "the target right after the begin";
  EXPECT_EQ(SetThenGet("URLLink 1", 31, "URLLink", "Target=content"), "Target=content");
  int targets = 0;
  for (WORD w : Signatures()) targets += w == 0xFFF2;
  EXPECT_EQ(targets, 1);
}

// A URL link's identity record takes the link's own keys (no prefix, no
// "HTML"); texts of keys not given stay, and other keys leave it alone.
TEST_F(TargetPropertySetTest, UrlLinkIdentityTakesTheLinksOwnKeys) {
  const std::vector<std::string> stored = {"l1", "old", "color:red", "A title", "data-x", "lnk"};
  struct Case {
    const char* properties;
    std::vector<std::string> expected;
  } cases[] = {
      {"Class='c'", {"l1", "c", "color:red", "A title", "data-x", "lnk"}},
      {"ID='' Title='New title' Name=n2", {"", "old", "color:red", "New title", "data-x", "n2"}},
      {"ID=i Class=k Style='top:0' Title=t Other='rel=x' Name=n", {"i", "k", "top:0", "t", "rel=x", "n"}},
      // A value of odd length: the record is padded, its texts read the same.
      {"Style=abc", {"l1", "old", "abc", "A title", "data-x", "lnk"}},
      // Keys that are not the link's own.
      {"Target=_blank", stored},
      {"GraphicHTMLClass=g HTMLTitle=h LinkName=x", stored},
  };
  const auto storeLink = [&] {
    CdBuilder b;
    b.PabDef(1).PabRef(1).HotspotBegin(11, 0x1000 | 0x4, "http://a.example/", 0xFFAD);
    b.Opaque(0xFF7A, IdNameBody(stored)).Text(kPlain, "x").HotspotEnd(0x00AE).Text(kPlain, "after");
    Store(b);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.properties);
    storeLink();
    ASSERT_TRUE(Set("URLLink 1", 31, c.properties));
    int identities = 0;
    for (RecordNode* n : StoredNodes()) {
      if (n->Signature != 0xFF7A) continue;
      ++identities;
      EXPECT_EQ(IdTexts(n), c.expected);
      EXPECT_EQ(n->Length % 2, 0u);
    }
    EXPECT_EQ(identities, 1);
    EXPECT_EQ(StoredText(), "x|after");
  }
  // The page shows what was set on the link's anchor.
  storeLink();
  ASSERT_TRUE(Set("URLLink 1", 31, "Class=k Title=t"));
  auto chunk = Chunk("Everything");
  char* html = chunk->GenerateHTML(nullptr, "HTML", "AddNewlines=No", 0, nullptr, nullptr, nullptr);
  const std::string page = html != nullptr ? html : "";
  NurvoDealloc(Session(), html);
  EXPECT_NE(page.find("<a "), std::string::npos) << page;
  EXPECT_NE(page.find("class=\"k\""), std::string::npos) << page;
  EXPECT_NE(page.find("title=\"t\""), std::string::npos) << page;
}

// BackgroundImage= renames the named image resource inside the layer's
// background, whether the new name is as long as the old one or not; a
// resource that is not a plain image name keeps its own.
TEST_F(TargetPropertySetTest, LayerBackgroundImageRenamesItsImageResource) {
  struct Case {
    DWORD flags;
    WORD resourceClass;
    const char* properties;
    const char* expected;
  } cases[] = {
      {0, 19, "BackgroundImage='new.gif'", "new.gif"},          // same length: in place
      {0, 19, "BackgroundImage='a much longer.png'", "a much longer.png"},
      {0, 19, "BackgroundImage=x.jpg BackgroundRepeat=once", "x.jpg"},
      {0, 19, "BackgroundRepeat=once", "old.gif"},              // no image given
      {0x0C, 19, "BackgroundImage='new.gif'", "old.gif"},      // a file-path resource
      {0, 20, "BackgroundImage='new.gif'", "old.gif"},         // not the image class
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.properties);
    CdBuilder b;
    b.PabDef(1).PabRef(1).Text(kPlain, "before");
    AddLayerWithBackground(&b, "old.gif", c.flags, c.resourceClass);
    Store(b);
    ASSERT_TRUE(Set("Layer 1", 29, c.properties));
    int resources = 0;
    for (RecordNode* n : StoredNodes()) {
      if (n->Signature == 0x0063 && std::strstr(c.properties, "Repeat=once") != nullptr) {
        EXPECT_EQ(n->Data[2], 1);
      }
      if (n->Signature != 0xFFF6) continue;
      ++resources;
      EXPECT_EQ(ResourceName(n), c.expected);
      if (std::string(c.expected) != "old.gif") {
        EXPECT_EQ(n->Length % 2, 0u) << "a rebuilt record is padded";
      }
    }
    EXPECT_EQ(resources, 1);
    EXPECT_EQ(StoredText(), "before|in the layer");
  }
}

// An image resource outside the background's BEGIN (a picture in the
// layer's text) keeps its name.
TEST_F(TargetPropertySetTest, LayerBackgroundImageLeavesPicturesInTheLayerAlone) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kPlain, "before");
  b.Opaque(0x006C, std::string(16, '\0'));
  b.Paragraph().Text(kPlain, "in the layer").Graphic(10, 10);
  b.Add(0xFFF6, {{"Kind", 3}, {"Class", 19}, {"DataLength", 7}}, std::string(8, '\0') + "pic.gif");
  Store(b);
  ASSERT_TRUE(Set("Layer 1", 29, "BackgroundImage='new.gif'"));
  for (RecordNode* n : StoredNodes()) {
    if (n->Signature == 0xFFF6) {
      EXPECT_EQ(ResourceName(n), "pic.gif");
    }
  }
}

TEST_F(TargetPropertySetTest, ParagraphBorderAddedBeforeItsReferenceThenChanged) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kPlain, "plain").Paragraph().PabRef(1).Text(kPlain, "framed");
  Store(b);
  auto chunk = Chunk("Paragraph 2");
  chunk->AlterRichText(kOp, 21, 0, 0, 0, "BorderStyle=SOLID BorderThicknessTop=3", nullptr, nullptr, nullptr);
  EXPECT_EQ(chunk->StatusWord, NOERROR);
  const std::vector<WORD> expected = {0xFF82, 0x83, 0xFF85, 0x81, 0xFFFC, 0x83, 0xFF85};
  EXPECT_EQ(Signatures(), expected);
  // Met now: changed in place, not added again.
  chunk = Chunk("Paragraph 2");
  chunk->AlterRichText(kOp, 21, 0, 0, 0, "BorderStyle=SOLID BorderThicknessTop=5", nullptr, nullptr, nullptr);
  EXPECT_EQ(Signatures(), expected);
  for (RecordNode* n : StoredNodes()) {
    if (n->Signature != 0xFFFC) continue;
    WORD top = 0;
    std::memcpy(&top, n->Data + 10, 2);
    EXPECT_EQ(top, 5);
  }
}

TEST_F(TargetPropertySetTest, CorpusTargetsReadTheSameAfterTheirTextIsFedBack) {
  if (CdCorpusItems().empty()) GTEST_SKIP() << "corpus folder absent: " << CdCorpusDir();
  struct Kind {
    const char* name;
    WORD type;
  } kinds[] = {{"Graphic", 15}, {"HR", 27}, {"Layer", 29}};
  int checked = 0, saved = 0;
  for (const std::vector<std::string>& files : CdCorpusItems()) {
    StoreFiles(files);
    const int checkedBefore = checked;
    for (const Kind& k : kinds) {
      for (int i = 1; i <= 50; ++i) {
        const std::string definition = std::string(k.name) + " " + std::to_string(i);
        auto chunk = Chunk(definition.c_str());
        if (!chunk || chunk->GetPropertyNumber("Exists") == 0) break;
        const std::string before = Get(definition.c_str(), k.name);
        if (before.empty()) continue;
        SCOPED_TRACE(files[0] + ": " + definition + ": " + before);
        chunk->AlterRichText(kOp, k.type, 0, 0, 0, before.c_str(), nullptr, nullptr, nullptr);
        EXPECT_EQ(chunk->StatusWord, NOERROR);
        EXPECT_EQ(Get(definition.c_str(), k.name), before);
        ++checked;
      }
    }
    if (checked == checkedBefore) continue;
    // The item as saved after its texts were fed back still reads cleanly.
    const ProgramResult check = CheckStored();
    EXPECT_EQ(check.status, 0) << files[0] << ": " << check.out << check.err;
    ++saved;
  }
  EXPECT_GT(checked, 0);
  EXPECT_GT(saved, 0);
}

}  // namespace
}  // namespace nntest
