// AppendHotspot and SetImageHotspot: the kind words, the code put into the
// formula slot, the refusals, and the records the walks leave.
#include "removal_fixture.h"

#include "compose/action_hotspot.h"


#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace nntest {
namespace {

constexpr DWORD kPlain = 0x0A000001;

// The chunk is defined once over the starting item and kept for the whole test, so later calls
// work on a chunk that has already been through earlier ones.
class HotspotMethodsTest : public RewritingPassTest {
 protected:
  void SetUp() override {
    // The base sets up first, since storing the item needs what it provides.
    RewritingPassTest::SetUp();
    CdBuilder b;
    b.PabDef(1, {{"LeftMargin", 1440}}).PabRef(1).Text(kPlain, "text");
    Store(b);
    chunk_.reset(Item()->DefineChunk("Everything"));
  }
  void TearDown() override {
    // The chunk goes before the base takes down the session and item it was defined on.
    chunk_.reset();
    RewritingPassTest::TearDown();
  }
  // Every stored record's bytes, joined (to look for texts in them).
  std::string Bytes() {
    std::string out;
    for (RecordNode* n : StoredNodes()) out.append(reinterpret_cast<const char*>(n->Data), n->Length);
    return out;
  }
  std::unique_ptr<NurvoRTChunk> chunk_;
};

// The first four cases are known words whose code or place is refused, which sets ExtraStatus and
// sends a message. The last two have words that name no kind, or none at all, and leave
// ExtraStatus as it was. None of them may change the item.
TEST_F(HotspotMethodsTest, KindWordsAndRefusals) {
  struct Case {
    const char* words;
    const char* code;
    STATUS status;
    STATUS extra;
    const char* message;
  } cases[] = {
      {"POPUP JAVASCRIPT", "alert(1)", nnstatus::kMissingArgument, nnstatus::kEngineBadArgument,
       "Larim: Error in argument #1"},
      {"SUBFORM", "\"Sub\"", nnstatus::kMissingArgument, nnstatus::kEngineBadArgument,
       "Larim: Attempt to add subform to data document failed"},
      {"FILE UPLOAD", nullptr, nnstatus::kMissingArgument, nnstatus::kEngineBadArgument,
       "Larim: Attempt to add file upload to data document failed"},
      {"BUTTON FORMULA", "@(", nnstatus::kMissingArgument, nnstatus::kEngineBadArgument, "Larim: "},
      {"NOTHING", "@True", nnstatus::kMissingArgument, NOERROR, nullptr},
      {nullptr, "@True", nnstatus::kMissingArgument, NOERROR, nullptr},
  };
  const std::string before = Stored();
  for (const Case& c : cases) {
    // The status stays on the chunk between calls, so without this the last two cases would still
    // see the value of the case before.
    chunk_->ExtraStatus = NOERROR;
    // Messages pile up over the cases; searching from this mark on finds only those of the current
    // call.
    const std::size_t mark = HostMessages().size();
    EXPECT_EQ(chunk_->AppendHotspot(c.words, c.code, 0, nullptr, "label", 5), c.status) << c.words;
    EXPECT_EQ(chunk_->ExtraStatus, c.extra) << c.words;
    if (c.message != nullptr) {
      EXPECT_NE(HostMessages().substr(mark).find(c.message), std::string::npos) << c.words;
    }
    EXPECT_EQ(Stored(), before) << c.words;
  }
}

TEST_F(HotspotMethodsTest, ButtonsAndActions) {
  ASSERT_EQ(chunk_->AppendHotspot("BUTTON LOTUSSCRIPT", "Print 1", 0, nullptr, "Go", 2), NOERROR);
  EXPECT_EQ(Session()->Globals->HotspotType, kHotspotButton);
  EXPECT_EQ(Session()->Globals->HotspotCodeKind, kActionLotusScript);
  std::string bytes = Bytes();
  // Bare code is wrapped in a Click procedure for the button.
  EXPECT_NE(bytes.find("Sub Click(Source As Button)\nPrint 1\nEnd Sub"), std::string::npos);
  EXPECT_NE(bytes.find("'++LotusScript Development Environment:2:2:Click:1:12\n"), std::string::npos);

  ASSERT_EQ(chunk_->AppendHotspot("ACTION FORMULA", "@True", 0, nullptr, "ignored", 0), NOERROR);
  EXPECT_NE(Bytes().find("Action Hotspot"), std::string::npos) << "a label length of 0 takes the default label";

  // Code holding its own Click follows the template as it stands.
  ASSERT_EQ(chunk_->AppendHotspot("BUTTON LOTUSSCRIPT", "Sub Click(Source As Button)\nEnd Sub", 0, nullptr, "B", 1),
            NOERROR);
  // If code with its own Click were wrapped again, one procedure's opening line would directly
  // follow another's.
  EXPECT_EQ(Bytes().find("Sub Click(Source As Button)\nSub Click"), std::string::npos);
}

// The compiled code sits in a slot of the session, which outlives the call. A button without code
// must empty it, or it would take over the formula of the action before.
TEST_F(HotspotMethodsTest, NullCodeEmptiesTheSlot) {
  ASSERT_EQ(chunk_->AppendHotspot("ACTION FORMULA", "@True", 0, nullptr, "a", 1), NOERROR);
  EXPECT_NE(Session()->ResultLength, 0);
  chunk_->AppendHotspot("BUTTON TEXT", nullptr, 0, nullptr, "b", 1);
  EXPECT_EQ(Session()->ResultLength, 0) << "no code of the call before";
}

// A graphic: SetImageHotspot adds a map with one area after it; on a map
// it adds one more area.
TEST_F(HotspotMethodsTest, ImageHotspots) {
  // Lets go of the chunk before the item it was defined on is replaced.
  chunk_.reset();
  CdBuilder b;
  b.PabDef(1, {{"LeftMargin", 1440}}).PabRef(1);
  b.Begin(0x99).Graphic(40, 20).ImageHeader(1, 40, 20, 0, 0).End(0x99);
  b.Text(kPlain, "after");
  Store(b);
  chunk_.reset(Item()->DefineChunk("Everything"));
  // An unknown kind fails, and the check after it makes sure that no options stay set in the
  // shared pass state.
  EXPECT_EQ(chunk_->SetImageHotspot("pizza", "@True", 0, nullptr, nullptr, 0), nnstatus::kGeneralFailure);
  EXPECT_EQ(Session()->Globals->Pass.CurrentOptions, nullptr);
  // Counts the 0xFFF5 area records afresh from the stored item at each call; 0xFFF4 is the map
  // that holds them.
  auto areas = [this]() {
    int n = 0;
    for (RecordNode* r : StoredNodes()) n += r->Signature == 0xFFF5 ? 1 : 0;
    return n;
  };
  EXPECT_EQ(areas(), 0);
  ASSERT_EQ(chunk_->SetImageHotspot("formula", "@True", 0, nullptr, "rect left=1 top=2 width=10 height=5", 0),
            NOERROR);
  EXPECT_EQ(areas(), 1);
  EXPECT_EQ(Session()->Globals->HotspotCodeKind, 1u);
  // The kind words are taken in lower, mixed and upper case. The first call here gave a rectangle,
  // this one gives none, and an area is added all the same.
  ASSERT_EQ(chunk_->SetImageHotspot("JavaScript", "go()", 0, nullptr, nullptr, 0), NOERROR);
  EXPECT_EQ(areas(), 2) << "one more area of the same map";
  int maps = 0;
  for (RecordNode* r : StoredNodes()) maps += r->Signature == 0xFFF4 ? 1 : 0;
  EXPECT_EQ(maps, 1);
  const std::size_t mark = HostMessages().size();
  // The code error comes back as the result itself, whereas AppendHotspot returns kMissingArgument
  // and leaves this value in ExtraStatus. The count of areas stays at 2.
  EXPECT_EQ(chunk_->SetImageHotspot("FORMULA", "@(", 0, nullptr, nullptr, 0), nnstatus::kEngineBadArgument);
  EXPECT_NE(HostMessages().substr(mark).find("Larim: "), std::string::npos);
  EXPECT_EQ(areas(), 2);
}

}  // namespace
}  // namespace nntest
