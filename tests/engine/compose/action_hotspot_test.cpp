// Action hotspots and buttons: the records for each type and action kind,
// button keys, JavaScript events, signing and the refusals.
#include "compose/action_hotspot.h"
#include "compose/compose_inputs.h"

#include "support/cd_corpus.h"
#include "writer_fixture.h"

#include "nnotes/hotspot_sign.h"
#include "nnotes/log.h"
#include "nnotes/status.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace nntest {
namespace {

// Composes action hotspots into the writer's record list and checks signatures, lengths and raw
// words there. For the types in the first table a hotspot comes out as DD, a begin record (FFA9 or
// FFAD), its content, the matching end (AA or AE) and DE, so the begin record sits one place after
// DD. Records of earlier calls stay in the list: the table tests note its size before each Compose
// and index from there, while other tests use fixed positions that an added Compose call would
// shift.
class ActionHotspotTest : public WriterTest {
 protected:
  // The inputs hold only a pointer into data, with the length cut to 16 bits, so data must outlive
  // the call and stay below 65536 bytes. A null label goes in with length 0.
  STATUS Compose(WORD type, DWORD flags, const char* label, const char* options, const std::string& data) {
    ComposeInputs in;
    in.Item = Item();
    in.ActionData = reinterpret_cast<const BYTE*>(data.data());
    in.ActionLength = static_cast<WORD>(data.size());
    return ComposeActionHotspot(type, flags, label, static_cast<WORD>(label ? std::strlen(label) : 0), options, in,
                                Writer());
  }
};

TEST_F(ActionHotspotTest, RecordsByTypeAndKind) {
  // beginLength is 16 fixed bytes plus the data written after them: "the popup" gives 16 + 9.
  // JavaScript leaves it at 16, as its script goes into an FFDC record, and the file upload writes
  // none of its data. The subform's 7 letters take 8 bytes. beginFlags are the flags passed in
  // with 0x0C or 0x08 added, as 0x10 becomes 0x1C.
  const struct {
    const char* what;
    WORD type;
    DWORD flags;
    const char* data;
    const char* signatures;
    WORD beginLength;
    DWORD beginFlags;
  } cases[] = {
      {"popup with plain text", 1, 0, "the popup", "DD FFA9 FF85 AA DE", 16 + 9, 0x0C},
      {"computed text", 22, 0x40010, "formula", "DD FFA9 FF85 AA DE", 16 + 7, 0x4001C},
      {"formula action", 2, 0x10, "@Do", "DD FFAD FF85 AE DE", 16 + 3, 0x1C},
      {"LotusScript button", 3, 0x100, "Sub Click", "DD FFAD FFAB AE DE", 16 + 9, 0x10C},
      {"JavaScript action", 2, 0x200000, "f()", "DD FFAD FFF9 FFDC FF85 AE DE", 16, 0x20000C},
      {"subform by name", 14, 0, "Subform", "DD FFAD AE DE", 24, 0x08},
      {"file upload", 24, 0, "ignored", "DD FFAD AE DE", 16, 0x08},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = OutNodes().size();
    ASSERT_EQ(Compose(c.type, c.flags, "Label", nullptr, c.data), NOERROR);
    EXPECT_EQ(SignaturesFrom(before), c.signatures);
    const RecordNode* begin = OutNodes()[before + 1];
    EXPECT_EQ(Word(begin->Data + 2), c.beginLength);
    EXPECT_EQ(Word(begin->Data + 4), c.type);
    EXPECT_EQ(Dword(begin, 8), c.beginFlags);
    // Only rows whose text record directly follows the begin record get here; the JavaScript row
    // has its text further on. A text record is 8 bytes and the label, so "Label" gives 13, but
    // computed text carries no label and stays at 8.
    if (OutNodes()[before + 2]->Signature == 0xFF85) {
      EXPECT_EQ(OutNodes()[before + 2]->Length, c.flags == 0x40010 ? 8u : 13u);
    }
  }
}

TEST_F(ActionHotspotTest, ButtonKeys) {
  // Widths are stored at 1440 to the unit and held between 0.25 and 22.75: 0.1 becomes 360, 30
  // becomes 32760, and nan counts as too small. ButtonWidth wins over Width, so 1.5 gives 2160.
  // Without a width key the button gets 2 units, 2880.
  const struct {
    const char* options;
    WORD width;
    WORD flags;
  } cases[] = {
      {"ButtonWidth=0.1", 360, 0},       {"Width=30", 32760, 0},        {"ButtonWidth=1.5 Width=3", 2160, 0},
      {"ButtonWidth=nan", 360, 0},       {"ButtonWrap=No", 2880, 2},    {"ButtonWrap=yes", 2880, 0},
      {"ButtonFit=Fit", 2880, 0x0800},   {"ButtonFit=max", 2880, 0},    {"ButtonFit=minimum", 2880, 0x0400},
  };
  for (const auto& c : cases) {
    const std::size_t before = OutNodes().size();
    ASSERT_EQ(Compose(3, 0x10, "Evaluate", c.options, "@Command"), NOERROR) << c.options;
    const RecordNode* button = OutNodes()[before + 2];
    ASSERT_EQ(button->Signature, 0xFFAB) << c.options;
    EXPECT_EQ(Word(button->Data + 6), c.width) << c.options;
    EXPECT_EQ(Word(button->Data + 4), c.flags) << c.options;
    EXPECT_EQ(button->Length, 16u + 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(button->Data) + 16, 8), "Evaluate");
  }
  // Either place may hold the messages, so both are searched.
  const std::string log = HostMessages() + Log();
  EXPECT_NE(log.find("LARIM: Minimum button width of 0.25 used."), std::string::npos);
  EXPECT_NE(log.find("LARIM: Maximum button width of 22.75 used."), std::string::npos);
}

// blog-021's LotusScript button, but for bytes 8-11, which the composer
// leaves zero.
TEST_F(ActionHotspotTest, ButtonEqualsAStoredOne) {
  const std::string bytes = ReadBinaryFile(CdCorpusDir() + "/blog-021-Body-1.cd");
  if (bytes.empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  ASSERT_EQ(Compose(3, 0x100, "Evaluate", "ButtonWidth=2 TextFont='sans-serif 10'", "Sub Click"), NOERROR);
  const RecordNode* button = Find(0xFFAB);
  ASSERT_NE(button, nullptr);
  // The stored button is 24 bytes, 16 fixed ones and the 8 letters of "Evaluate", so the label and
  // width above must match the stored ones for the bytes to be equal.
  std::string stored = bytes.substr(1512, 24);
  stored.replace(8, 4, std::string(4, '\0'));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(button->Data), button->Length), stored);
}

TEST_F(ActionHotspotTest, JavaScriptButtonsTakeTheDefaultWidthAndTheirScriptInABlob) {
  // The width of 5 asked for here must have no effect: the last check finds the default 2880.
  ASSERT_EQ(Compose(3, 0x200000, "Go", "ButtonWidth=5 CommonJavaScript=yes", "go();"), NOERROR);
  EXPECT_EQ(Signatures(), "DD FFAD FFF9 FFDC FF66 FF65 FFAB AE DE");
  const RecordNode* event = Find(0xFFF9);
  EXPECT_EQ(event->Length, 32u);
  EXPECT_EQ(Word(event->Data + 8), 1);
  EXPECT_EQ(Word(event->Data + 10), 4);
  // The event counts the script without its terminator, 5 for "go();", while the blob below counts
  // 6 because it stores the NUL as well.
  EXPECT_EQ(Dword(event, 12), 5u);
  const RecordNode* blob = Find(0xFFDC);
  EXPECT_EQ(blob->Length, 24u);
  // The blob names the record it belongs to by signature at offset 4; FF65 does the same for FF66
  // further down.
  EXPECT_EQ(Word(blob->Data + 4), 0xFFF9);
  EXPECT_EQ(Word(blob->Data + 6), 6);
  EXPECT_EQ(Word(blob->Data + 8), 20000);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob->Data) + 18, 6), std::string("go();\0", 6));
  EXPECT_EQ(Word(Find(0xFF65)->Data + 4), 0xFF66);
  EXPECT_EQ(Word(Find(0xFFAB)->Data + 6), 2880);
}

TEST_F(ActionHotspotTest, SigningAddsTheSignatureAfterTheData) {
  ASSERT_EQ(Compose(2, 0x10, "x", "Sign=Yes", "@Now"), NOERROR);
  const RecordNode* begin = OutNodes()[1];
  // 0x1001C is the 0x1C of an unsigned formula action plus 0x10000, the mark of a signed one. The
  // length at offset 12 still counts the data alone, so the signature's own length word is found
  // right behind it, at 16 + 4 = 20.
  EXPECT_EQ(Dword(begin, 8), 0x1001Cu);
  EXPECT_EQ(Word(begin->Data + 12), 4);
  const WORD signatureLength = Word(begin->Data + 20);
  EXPECT_EQ(signatureLength, 24);
  EXPECT_EQ(begin->Length, 16u + 4 + 2 + signatureLength);

  // A signature that cannot be made does not fail the hotspot: it is composed without the flag and
  // without the 26 bytes of length word and signature.
  nn::FailNextHotspotSign();
  ASSERT_EQ(Compose(2, 0x10, "x", "Sign=Yes", "@Now"), NOERROR);
  // The first hotspot took five records, DD FFAD FF85 AE DE, so the second one's begin record is
  // at index 5 + 1.
  const RecordNode* unsigned_ = OutNodes()[6];
  ASSERT_EQ(unsigned_->Signature, 0xFFAD);
  EXPECT_EQ(Dword(unsigned_, 8), 0x1Cu);
  EXPECT_EQ(unsigned_->Length, 20u);
}

TEST_F(ActionHotspotTest, PlainActionsAreRefusedAndUnknownTypesBalanced) {
  // Types 2 and 3 need a flag that says what kind of action the data is; with none they are
  // refused before a record is written.
  EXPECT_EQ(Compose(2, 0, "x", nullptr, "text"), nnstatus::kMissingArgument);
  EXPECT_EQ(Compose(3, 0, "x", nullptr, "text"), nnstatus::kMissingArgument);
  EXPECT_EQ(Signatures(), "");
  // Type 0 gets no begin or end record, yet its DD and DE still come as a pair around whatever the
  // options add.
  EXPECT_EQ(Compose(0, 0, "x", "Target=_blank", ""), NOERROR);
  EXPECT_EQ(Signatures(), "DD DE");
  EXPECT_EQ(Compose(0, 0, "x", "HotspotHTMLID=b", ""), NOERROR);
  EXPECT_EQ(Signatures(), "DD DE DD FF7A DE");
  // Index 4 is the closing DE of the second pair; 174 is 0xAE, the end signature it names.
  EXPECT_EQ(Word(OutNodes()[4]->Data + 4), 174);
  // An option that yields no property writes not even the empty pair, so the count stays at five.
  EXPECT_EQ(Compose(0, 0, "x", "Other=1", ""), NOERROR);
  EXPECT_EQ(OutNodes().size(), 5u);
}

} // namespace
} // namespace nntest
