// The hotspot composers the chunk's AppendLink does not reach: popups, URL
// hotspots left open, doclinks opened around existing text, links to
// matched notes, and the closing records.
#include "compose/compose_inputs.h"
#include "compose/link_composer.h"

#include "writer_fixture.h"

#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace nntest {
namespace {

class LinkComposerTest : public WriterTest {
 protected:
  static std::string Text(const RecordNode* n, DWORD at, DWORD count) {
    return std::string(reinterpret_cast<const char*>(n->Data) + at, count);
  }
};

TEST_F(LinkComposerTest, PopupTypesAndStyles) {
  const struct {
    const char* options;
    WORD type;
    DWORD flags;
  } cases[] = {
      {"Hotspot=mouseover Style=highlight", 22, 0x10000C},
      {"Hotspot=Click Style=None", 1, 0xC},
      {nullptr, 1, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options ? c.options : "none");
    const std::size_t before = OutNodes().size();
    ASSERT_EQ(ComposePopupHotspot("word", "the popup", c.options, ComposeInputs{}, Writer()), NOERROR);
    const std::vector<RecordNode*> nodes = OutNodes();
    ASSERT_EQ(nodes.size(), before + 5);
    const RecordNode* hotspot = nodes[before + 1];
    EXPECT_EQ(hotspot->Signature, 0xFFA9);
    EXPECT_EQ(Word(hotspot->Data + 4), c.type);
    EXPECT_EQ(Dword(hotspot, 8), c.flags);
    EXPECT_EQ(Word(hotspot->Data + 12), 10);
    EXPECT_EQ(hotspot->Length, 16u + 10);
    EXPECT_EQ(Text(hotspot, 16, 10), std::string("the popup", 10));
    EXPECT_EQ(Text(nodes[before + 2], 8, 4), "word");
  }
  EXPECT_EQ(Signatures(), "DD FFA9 FF85 AE DE DD FFA9 FF85 AE DE DD FFA9 FF85 AE DE");
}

TEST_F(LinkComposerTest, UrlHotspotOpenOnlyStillWritesItsIdentity) {
  ComposeInputs in;
  in.Options = "html HTMLID=go HotspotHTMLClass=not";
  ASSERT_EQ(ComposeUrlHotspot("text", 0, "http://a.example/", 0, in, Writer(), true), NOERROR);
  EXPECT_EQ(Signatures(), "DD FF7E FFF6 FFAD FF7A");
  const RecordNode* identity = Find(0xFF7A);
  ASSERT_NE(identity, nullptr);
  EXPECT_EQ(Word(identity->Data + 4), 2);
  EXPECT_EQ(Word(identity->Data + 6), 0);
  EXPECT_EQ(AppendHotspotEnd(174, Writer()), NOERROR);
  EXPECT_EQ(Signatures(), "DD FF7E FFF6 FFAD FF7A AE DE");

  // Closed, without "HTML" in the options: no identity record; the text in
  // the import's link font.
  in.Options = "ID=x";
  in.LinkFont = "RED";
  ASSERT_EQ(ComposeUrlHotspotClosed("t", 1, "u.example", 0, in, Writer()), NOERROR);
  EXPECT_EQ(Signatures(), "DD FF7E FFF6 FFAD FF7A AE DE DD FF7E FFF6 FFAD DD FF85 D2 DE AE DE");
  const RecordNode* colour = OutNodes()[OutNodes().size() - 4];
  EXPECT_EQ(colour->Data[4], 0xFF);
  EXPECT_EQ(colour->Data[6], 0);
}

// The import's run writes the link text in place of the composer.
STATUS RunMarker(void* context, RecordWriterState* writer) {
  ++*static_cast<int*>(context);
  return WriteTextRecord("node", 4, nullptr, writer);
}

TEST_F(LinkComposerTest, DoclinkOpenedAroundExistingText) {
  LinkFields link;
  link.Target = "85257A2B00531C0D";
  link.ViewUnid = "00000000000000000000000000000000";
  link.NoteUnid = "0123456789ABCDEF0011223344556677";
  ComposeInputs in;
  in.Link = &link;
  // Open-only: the hotspot part and the document link, no text.
  ASSERT_EQ(ComposeLinkHotspotBegin(nullptr, 0, in, Writer(), true), NOERROR);
  EXPECT_EQ(Signatures(), "DD FF7E FFF6 FFAD DD FF92 DE");
  EXPECT_EQ(link.CommentLength, 21u);  // "Click here to view..." measured

  // Kind 3 with the import's run as its text; closed by the caller.
  int runs = 0;
  link.Kind = kLinkKindWithText;
  in.TextRun = RunMarker;
  in.TextRunContext = &runs;
  ASSERT_EQ(ComposeLinkHotspotBegin("ignored", 0, in, Writer(), false), NOERROR);
  ASSERT_EQ(AppendHotspotEnd(174, Writer()), NOERROR);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(Signatures(), "DD FF7E FFF6 FFAD DD FF92 DE DD FF7E FFF6 FFAD DD FF92 DE FF85 AE DE");
  EXPECT_EQ(Text(OutNodes()[14], 8, 4), "node");
}

TEST_F(LinkComposerTest, NoteLinks) {
  ASSERT_EQ(NSFNoteUpdate(Note(), 0), NOERROR);
  NOTEID id = 0;
  NSFNoteGetInfo(Note(), _NOTE_ID, &id);
  ORIGINATORID oid{};
  NSFNoteGetInfo(Note(), _NOTE_OID, &oid);
  DBHANDLE db = NULLHANDLE;
  NSFNoteGetInfo(Note(), _NOTE_DB, &db);
  ComposeInputs in;
  in.MatchDb = db;
  in.MatchReplica.Innards[0] = 0x11;
  in.SecondText = "Wiki";

  // No options: the V4 hotspot begin and end only around link and keyword.
  ASSERT_EQ(ComposeNoteLinkHotspot("Plenthorn", "", id, nullptr, in, Writer()), NOERROR);
  EXPECT_EQ(Signatures(), "FFAD FF92 FF85 AE");
  const RecordNode* link = Find(0xFF92);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->Length, 45u + 9);
  EXPECT_EQ(Dword(link, 4), 0x11u);
  EXPECT_EQ(std::memcmp(link->Data + 28, &oid.File, 8), 0);
  EXPECT_EQ(Text(link, 44, 9), "Plenthorn");

  // With options: the whole hotspot, an anchor, and the identity record
  // with its substitutions.
  ASSERT_EQ(ComposeNoteLinkHotspot("key", "matched", id, "Anchor=top Class=WikiLink$3 Title=$2 ID=i", in,
                                   Writer()),
            NOERROR);
  EXPECT_EQ(Signatures(), "FFAD FF92 FF85 AE DD FF7E FFF6 FFAD FF92 FF85 FF7A AE DE");
  const RecordNode* identity = Find(0xFF7A);
  ASSERT_NE(identity, nullptr);
  EXPECT_EQ(Text(identity, 26, identity->Length - 26), "iWikiLinkWikimatched");
  const RecordNode* second = OutNodes()[8];
  EXPECT_EQ(second->Length, 45u + 7 + 3 + 2);

  // A note the database does not hold: its status, nothing written.
  EXPECT_NE(ComposeNoteLinkHotspot("key", "", 0x7FFFFFF0, nullptr, in, Writer()), NOERROR);
  EXPECT_EQ(OutNodes().size(), 13u);
}

} // namespace
} // namespace nntest
