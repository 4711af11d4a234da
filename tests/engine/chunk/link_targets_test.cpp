// Link targets changed through the link property setters: the replica ID
// and UNIDs go through the pending link target into every link of the
// chunk, LinkURL=x retargets URL links, the link texts stay unserved.
#include "engine/chunk/removal_fixture.h"

#include "NurvoRTChunk.h"
#include "session/session_globals.h"
#include "support/cd_builder.h"

#include <cstring>
#include <string>
#include <vector>

namespace nntest {
namespace {

// Each test builds a small CD item, stores it, changes a link through SetPropertyText or
// AlterRichText, then inspects the result twice: as raw record bytes through First and
// StoredNodes, and as text through Get. Links that hold only a number need AppendLinks after
// Store, since that number indexes the note's $Links item. The pending target lives in the
// session's LastLink, outside any chunk, so tests that depend on which identifiers were given
// clear its parsed flags first. Record offsets count from the start of a node's Data, whose header
// takes the first four bytes.
constexpr DWORD kPlain = 0x0A000001;
constexpr WORD kLink2 = 0xFF91;
constexpr WORD kLinkExport2 = 0xFF92;
constexpr WORD kResourceLink = 0xFF5A;
constexpr WORD kHotspotBegin = 0xFFA9;

// Replica IDs are 16 hex digits and UNIDs 32. They are written in upper case because Get returns
// them that way, even when the setter was given lower case.
const char kReplica[] = "0123456789ABCDEF";
const char kView[] = "22222222111111114444444433333333";
const char kNote[] = "66666666555555558888888877777777";
const char kZeros[] = "00000000000000000000000000000000";

// A resource link record's stored body: flags, type, class, the lengths,
// eight reserved bytes, the hints, then the link (inline NOTELINK or $Links
// number) and the name.
std::string Resource(DWORD flags, WORD type, WORD cls, const std::string& server, const std::string& link,
                     const std::string& name) {
  // The name's length is written before the server's, although the server's bytes come first. The
  // link between them has no length field: here it is two bytes for a $Links number or nothing for
  // a URL.
  LeBytes b;
  b.D(flags).W(type).W(cls).W(static_cast<WORD>(name.size())).W(static_cast<WORD>(server.size())).W(0);
  std::string body = b.str() + std::string(8, '\0') + server + link + name;
  return body;
}

// The number counts from zero, so NumberOf(0) names the single entry AppendLinks writes.
std::string NumberOf(WORD n) { return std::string(reinterpret_cast<const char*>(&n), 2); }

class LinkTargetTest : public RewritingPassTest {
 protected:
  std::unique_ptr<NurvoRTChunk> Chunk() { return std::unique_ptr<NurvoRTChunk>(Item()->DefineChunk("Everything")); }
  // Reads through a newly defined chunk, so the answer comes from the stored item and not from the
  // chunk that made the change. The buffer starts empty, so a getter that writes nothing yields an
  // empty string.
  std::string Get(const char* property) {
    char buffer[256] = "";
    Chunk()->GetPropertyText(property, buffer, 255);
    return buffer;
  }
  RecordNode* First(WORD s) {
    for (RecordNode* n : StoredNodes())
      if (n->Signature == s) return n;
    return nullptr;
  }
  // $Links with one entry: replica 0x0A0A..., views and notes 0x0B.., 0x0C..
  void AppendLinks() {
    // The value is a two-byte entry count followed by 40 bytes: 8 for the replica ID, 16 for the
    // view and 16 for the note. The distinct fill bytes show which part a getter returned.
    std::string value(2, '\0');
    const WORD one = 1;
    std::memcpy(value.data(), &one, 2);
    value += std::string(8, '\x0A') + std::string(16, '\x0B') + std::string(16, '\x0C');
    ASSERT_EQ(NSFItemAppend(Note(), 0, "$Links", 6, 7, value.data(), static_cast<DWORD>(value.size())), NOERROR);
  }
  // Returns 0 when the record is gone. No case expects class 0, so a lost record fails the
  // comparison as well.
  WORD ResourceClass() {
    RecordNode* n = First(kResourceLink);
    if (n == nullptr) return 0;
    WORD cls = 0;
    std::memcpy(&cls, n->Data + 10, 2);
    return cls;
  }
};

TEST_F(LinkTargetTest, ReplicaIdTurnsALinkNumberIntoAnExportedLink) {
  CdBuilder b;
  // The explicit length 12 keeps the embedded terminators; built from the bare literal, the string
  // would stop after "see".
  b.PabDef(1).PabRef(1).Begin(kLink2).Opaque(kLink2, NumberOf(0) + std::string("see\0srv\0anc\0", 12)).End(kLink2);
  Store(b);
  AppendLinks();
  std::unique_ptr<NurvoRTChunk> chunk = Chunk();
  EXPECT_EQ(chunk->SetPropertyText("LinkReplicaID", "0123456789abcdef", 0), 1);
  EXPECT_EQ(First(kLink2), nullptr);
  RecordNode* link = First(kLinkExport2);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->Length % 2, 0u);
  // The texts stay; the view and note come from $Links.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(link->Data) + 44, 12), std::string("see\0srv\0anc\0", 12));
  EXPECT_EQ(Get("LinkReplicaID"), kReplica);
  EXPECT_EQ(Get("LinkViewUniversalID"), "0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B0B");
  EXPECT_EQ(Get("LinkPopupText"), "see");
  // The begin and end enclose the new record.
  int enclosing = 0;
  for (RecordNode* n : StoredNodes()) {
    // The wrapped signature occupies bytes 4 and 5, hence the minimum length of 6. The count
    // checked afterwards keeps the loop from passing when no begin or end record is found.
    if ((n->Signature == 0xDD || n->Signature == 0xDE) && n->Length >= 6) {
      WORD wrapped = 0;
      std::memcpy(&wrapped, n->Data + 4, 2);
      EXPECT_EQ(wrapped, kLinkExport2);
      ++enclosing;
    }
  }
  EXPECT_EQ(enclosing, 2);
}

TEST_F(LinkTargetTest, WithNothingPendingALinkNumberBecomesTheSameLinkInline) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Opaque(kLink2, NumberOf(0) + std::string("see\0\0\0", 4));
  Store(b);
  AppendLinks();
  // Parsed flags left by an earlier setter would make the operation apply that target instead of
  // the $Links entry.
  Session()->Globals->LastLink.ReplicaParsed = Session()->Globals->LastLink.ViewParsed =
      Session()->Globals->LastLink.NoteParsed = 0;
  Chunk()->AlterRichText(2362, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(First(kLink2), nullptr);
  ASSERT_NE(First(kLinkExport2), nullptr);
  EXPECT_EQ(Get("LinkReplicaID"), "0A0A0A0A0A0A0A0A");
  EXPECT_EQ(Get("LinkNoteUniversalID"), "0C0C0C0C0C0C0C0C0C0C0C0C0C0C0C0C");
  EXPECT_EQ(Get("LinkPopupText"), "see");
}

TEST_F(LinkTargetTest, UnidsSetTheTargetAndTheClassOfResourceLinks) {
  // The class follows the identifier being set, not the ones the link already has. Giving a view
  // to class 5 yields 2 even though the $Links entry also has a note, and clearing the view of
  // class 1 yields 5 in spite of that same note.
  struct Case {
    const char* property;
    const char* value;
    WORD classBefore;
    WORD classAfter;
  } cases[] = {
      {"LinkViewUniversalID", kZeros, 1, 5},    // a document link becomes a database link
      {"LinkViewUniversalID", kZeros, 2, 5},
      {"LinkViewUniversalID", kView, 5, 2},     // a database link becomes a view link
      {"LinkViewUniversalID", kView, 1, 1},
      {"LinkNoteUniversalID", kNote, 2, 1},     // a view link becomes a document link
      {"LinkNoteUniversalID", kZeros, 1, 2},
      {"LinkReplicaID", kReplica, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.property) + "=" + c.value + " on class " + std::to_string(c.classBefore));
    // The item is rebuilt for each case because the previous one left its link inline, with no
    // number left to resolve.
    CdBuilder b;
    // A note link by its $Links number, not inline.
    b.PabDef(1).PabRef(1).Opaque(kResourceLink, Resource(0, 2, c.classBefore, "srv", NumberOf(0), "Intro"));
    Store(b);
    AppendLinks();
    std::unique_ptr<NurvoRTChunk> chunk = Chunk();
    // Each case starts from a pending target with nothing given.
    Session()->Globals->LastLink.ReplicaParsed = Session()->Globals->LastLink.ViewParsed =
        Session()->Globals->LastLink.NoteParsed = 0;
    EXPECT_EQ(chunk->SetPropertyText(c.property, c.value, 0), 1);
    EXPECT_EQ(ResourceClass(), c.classAfter);
    RecordNode* n = First(kResourceLink);
    ASSERT_NE(n, nullptr);
    DWORD flags = 0;
    std::memcpy(&flags, n->Data + 4, 4);
    EXPECT_EQ(flags & 2u, 2u) << "the link is put inline";
    EXPECT_EQ(Get(c.property), c.value);
    EXPECT_EQ(Get("LinkAnchorText"), "Intro");
    EXPECT_EQ(Get("LinkHintServer"), "srv");
  }
}

TEST_F(LinkTargetTest, BadIdentifiersAreRefusedBeforeTheWalk) {
  // In turn: one digit short, one digit over, a non-hex character at the right length, a UNID's 32
  // digits, and no text.
  const char* values[] = {"0123456789ABCDE", "0123456789ABCDEFG", "0123456789ABCDEX", kView, ""};
  for (const char* v : values) {
    SCOPED_TRACE(v);
    CdBuilder b;
    b.PabDef(1).PabRef(1).Opaque(kLinkExport2, std::string(40, '\x01') + std::string("a\0\0\0", 4));
    Store(b);
    std::unique_ptr<NurvoRTChunk> chunk = Chunk();
    EXPECT_EQ(chunk->SetPropertyText("LinkReplicaID", v, 0), 0);
    // The status is read from the chunk that refused the call; Get then uses another chunk to show
    // that the stored replica ID is still the 0x01 bytes.
    EXPECT_EQ(chunk->StatusWord, 257);
    EXPECT_EQ(Get("LinkReplicaID"), "0101010101010101");
  }
  // A replica ID where a UNID is asked for.
  CdBuilder b;
  b.PabDef(1).PabRef(1).Opaque(kLinkExport2, std::string(40, '\x01') + std::string("a\0\0\0", 4));
  Store(b);
  std::unique_ptr<NurvoRTChunk> chunk = Chunk();
  EXPECT_EQ(chunk->SetPropertyText("LinkNoteUniversalID", kReplica, 0), 0);
  EXPECT_EQ(chunk->StatusWord, 257);
}

TEST_F(LinkTargetTest, LinkUrlRetargetsUrlLinksAndLinkTextsStayUnserved) {
  CdBuilder b;
  b.PabDef(1).PabRef(1);
  b.Opaque(kResourceLink, Resource(0, 1, 0, "", "", "http://a"));
  b.HotspotBegin(11, 0x1000 | 0x4, "http://a.example/").Text(kPlain, "x").HotspotEnd();
  b.Opaque(kLinkExport2, std::string(40, '\x01') + std::string("pop\0srv\0anc\0", 12));
  Store(b);
  std::unique_ptr<NurvoRTChunk> chunk = Chunk();
  // The value travels inside the property name after "=", so the value argument is null.
  EXPECT_EQ(chunk->SetPropertyText("LinkURL=http://b", nullptr, 0), 1);
  RecordNode* resource = First(kResourceLink);
  ASSERT_NE(resource, nullptr);
  // The name is read two bytes further on than in the body Resource builds: 4 header bytes plus 22
  // of fixed fields would give 26.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(resource->Data) + 28, 8), "http://b");
  RecordNode* hotspot = First(kHotspotBegin);
  ASSERT_NE(hotspot, nullptr);
  WORD n = 0;
  // The length comes from the record itself, so the comparison also proves it was updated: the old
  // URL had 17 characters, the new one has 8.
  std::memcpy(&n, hotspot->Data + 12, 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(hotspot->Data) + 16, n), "http://b");

  // Copies the bytes of every record, so the later comparison catches a changed, added or removed
  // record anywhere in the item, not just in the links.
  const std::vector<std::string> before = [&] {
    std::vector<std::string> all;
    for (RecordNode* r : StoredNodes()) all.emplace_back(reinterpret_cast<const char*>(r->Data), r->Length);
    return all;
  }();
  for (const char* property : {"LinkAnchorText", "LinkPopupText", "PopupText", "LinkHintServer"}) {
    SCOPED_TRACE(property);
    EXPECT_EQ(Chunk()->SetPropertyText(property, "x", 0), 0);
    // Both call forms must be refused: the value as its own argument, and the value after "=" that
    // LinkURL accepts.
    const std::string keyed = std::string(property) + "=x";
    EXPECT_EQ(Chunk()->SetPropertyText(keyed.c_str(), nullptr, 0), 0);
  }
  std::vector<std::string> after;
  for (RecordNode* r : StoredNodes()) after.emplace_back(reinterpret_cast<const char*>(r->Data), r->Length);
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace nntest
