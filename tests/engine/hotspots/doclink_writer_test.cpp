// The link writer over items built with the CD kit and a note with $Links
// items: links looked up across several $Links items, broken links, view
// and database links, links into the rendered note, journal (MIME)
// renderings with server hints, host answers and hotspots around links.
#include "engine/chunk/pass_fixture.h"
#include "engine/writer/writer_fixture.h"

#include "session/memory_pool.h"
#include "support/cd_builder.h"
#include "support/run_program.h"
#include "writer/hotspot_writer.h"

#include "nnotes/nnotes.h"

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nntest {
namespace {

// Stores link records in the Body of a note together with the $Links tables they point into,
// renders the Body and searches the HTML for the expected anchor and icon. Render builds a new
// note on each call, and the hooks a test sets beforehand take effect during it: prepare_ adds
// items before the note is bound, and gHost supplies what the host routine answers. Expected paths
// come from the same MakeLink seeds as the stored links. One test goes around the chunk and calls
// the link writer on a prepared context.
constexpr DWORD kPlain = 0x0A000001;
constexpr WORD kNoteLinkList = 7;  // data type of a $Links value

// Every field that is set gets its own base plus the seed, so mixing up two fields or two links
// changes the expected text. MakeLink(1), for example, has 0x44440001 in its view's note part.
// Without a view that part stays zero.
NOTELINK MakeLink(DWORD seed, bool view = true) {
  NOTELINK l{};
  l.File.Innards[0] = 0x11110000 + seed;
  l.File.Innards[1] = 0x22220000 + seed;
  if (view) {
    l.View.File.Innards[0] = 0x33330000 + seed;
    l.View.Note.Innards[0] = 0x44440000 + seed;
  }
  l.Note.File.Innards[0] = 0x55550000 + seed;
  l.Note.Note.Innards[0] = 0x66660000 + seed;
  l.Note.Note.Innards[1] = 0x77770000 + seed;
  return l;
}

std::string Unid(const UNID& u) {
  char t[UNID_TEXT_SIZE];
  UnidToText(&u, t);
  return t;
}

std::string Replica(const NOTELINK& l) {
  char t[REPLICAID_TEXT_SIZE];
  ReplicaIdToText(&l.File, t);
  return t;
}

// Copies the structure as it lies in memory, padding and byte order included, and keeps zero bytes
// because the length is given.
std::string Raw(const void* p, std::size_t n) { return std::string(static_cast<const char*>(p), n); }

// The three texts that follow the link in a record, in fixed order: the comment becomes the title,
// the hint names the server and the anchor becomes the fragment. Empty texts still take one zero
// byte each.
std::string Texts(const std::string& comment, const std::string& hint, const std::string& anchor) {
  return comment + std::string(1, '\0') + hint + std::string(1, '\0') + anchor + std::string(1, '\0');
}

// What the host's QueryLinkData routine answers.
struct HostAnswer {
  // Ends up in the chunk's LinkAnswer. The tests use 0 for separate database, view and document
  // names, 2 for a complete address and 3 for an empty one.
  WORD code = 0;
  std::vector<std::string> texts;
  std::vector<std::string> asked;  // replica, view and note texts
};
// The routine is passed as a bare pointer with no room for test data, so it finds its answer here.
// It points at a local of the running test and must be null again before that test ends.
HostAnswer* gHost = nullptr;

// Runs during the rendering: it notes what was asked, then hands back the code and the texts
// through the chunk.
void AnswerLink(NurvoRTChunk* chunk, WORD, const char* replica, WORD, DBID, UNID view, UNID note, const char*, WORD,
                const char*, WORD, const char*, WORD) {
  if (gHost == nullptr) return;
  gHost->asked = {replica != nullptr ? replica : "", Unid(view), Unid(note)};
  chunk->LinkAnswer = gHost->code;
  for (std::size_t i = 0; i < gHost->texts.size(); ++i) {
    // Return strings are numbered from 1, so texts[0] goes in as string 1.
    chunk->SetEventRetString(static_cast<WORD>(i + 1), gHost->texts[i].data(), static_cast<WORD>(gHost->texts[i].size()));
  }
}

// Holds the note of the latest rendering and the item bound to it. Both are replaced whenever
// StoreWithLinks runs.
class DoclinkWriterTest : public PassTest {
 protected:
  void TearDown() override {
    // The item is still bound to a note of the base fixture, so it is released before that
    // fixture's teardown.
    item_.reset();
    PassTest::TearDown();
  }

  // The links of the note's two $Links items: 3 and 2 entries.
  std::vector<NOTELINK> Links() {
    // The last entry has no view, so tests that use number 4 expect "/0/" where the view would
    // stand.
    return {MakeLink(0), MakeLink(1), MakeLink(2), MakeLink(3), MakeLink(4, false)};
  }

  // Stores the records as Body of a note with $Links items of 3 and 2
  // entries (and, with selfLink, a sixth entry in a third item pointing
  // at the note itself).
  void StoreWithLinks(const CdBuilder& b, bool selfLink = false) {
    item_.reset();
    note_ = NewNote(false);
    std::vector<NOTELINK> links = Links();
    if (selfLink) {
      NOTELINK self = MakeLink(9);
      ORIGINATORID oid{};
      NSFNoteGetInfo(note_, _NOTE_OID, &oid);
      // Only the document ID is taken from the note. Replica and view keep their made-up values,
      // so the writer has to recognise the note by its document ID alone. The entry can be made
      // only now, as the ID exists once the note does.
      self.Note.File = oid.File;
      self.Note.Note = oid.Note;
      links.push_back(self);
    }
    // The first item takes entries 0 to 2 and the second takes the rest: two normally, three with
    // selfLink, which makes the self link number 5.
    for (auto [from, count] : {std::pair<std::size_t, std::size_t>{0, 3}, {3, links.size() - 3}}) {
      // A value is a word with the count, then the links back to back. Three links of 40 bytes
      // give 2 + 120 = 122 bytes.
      std::string value = LeBytes().W(count).str() + Raw(&links[from], count * sizeof(NOTELINK));
      // The 6 is the length of "$Links". Both items have the same name, so the order of these
      // appends decides how the entries are numbered.
      ASSERT_EQ(NSFItemAppend(note_, 0, "$Links", 6, kNoteLinkList, value.data(), static_cast<DWORD>(value.size())),
                NOERROR);
    }
    std::string v = b.ItemValue();
    // Skips the first two bytes of the built value, since the type is passed as TYPE_COMPOSITE,
    // and shortens the length to match.
    ASSERT_EQ(NSFItemAppend(note_, 0, "Body", MAXWORD, TYPE_COMPOSITE, v.data() + 2, static_cast<DWORD>(v.size() - 2)),
              NOERROR);
    // Runs after the standard items are in place and before ConnectBackend, so whatever it adds is
    // already in the note when the item is bound.
    if (prepare_) prepare_(note_);
    item_.reset(NewItem());
    ASSERT_EQ(item_->ConnectBackend(note_, "Body", 0), NOERROR);
  }

  // Puts the records from build after a paragraph and the text "see ", stores them in a new note
  // and returns the HTML. As the note is new each time, calls within a test do not see each
  // other's items.
  std::string Render(const std::function<void(CdBuilder&)>& build, const std::string& options,
                     void* queryLinkData = nullptr, bool selfLink = false) {
    CdBuilder b;
    b.PabDef(1).PabRef(1).Text(kPlain, "see ");
    build(b);
    StoreWithLinks(b, selfLink);
    std::unique_ptr<NurvoRTChunk> chunk(item_->DefineChunk("Everything"));
    if (!chunk) return "(no chunk)";
    const std::string all = "AddNewlines=No " + options;
    char* text = chunk->GenerateHTML(nullptr, "XHTML", all.c_str(), 0, nullptr, nullptr, queryLinkData);
    // The text is copied before it is released below. A null result gives an empty string, which
    // fails the searches.
    std::string html = text != nullptr ? text : "";
    NurvoDealloc(Session(), text);
    return html;
  }

  NOTEHANDLE note_ = NULLHANDLE;
  std::unique_ptr<NurvoRTItem> item_;
  std::function<void(NOTEHANDLE)> prepare_;  // runs on each stored note before it is bound
};

// Makes a record that names its link by number, counted from 0 across all $Links items. The lambda
// captures by value because it runs later, inside Render, when the arguments are gone.
std::function<void(CdBuilder&)> Link2(WORD number, std::string texts = Texts("", "", "")) {
  return [=](CdBuilder& b) { b.Opaque(0xFF91, LeBytes().W(number).Str(texts).str()); };
}

// Makes a record that carries the whole link itself, so the $Links items play no part in it.
std::function<void(CdBuilder&)> Export2(NOTELINK link, std::string texts = Texts("", "", "")) {
  return [=](CdBuilder& b) { b.Opaque(0xFF92, Raw(&link, sizeof link) + texts); };
}

// The path is replica, view and note. A document link without a view writes 0 in its place, a link
// without a note ends after the view, and one with neither is just the replica.
TEST_F(DoclinkWriterTest, BareLinksWriteTheirPathAndIcon) {
  // Number 4 in the table: the first item covers 0 to 2, so this is index 1 of the second.
  const NOTELINK fourth = MakeLink(4, false);
  const NOTELINK second = MakeLink(1);
  // With five entries the numbers end at 4, so 5 is already broken, and so is a record whose five
  // bytes cannot hold a link. Both get the target "/" and the icon for broken links. An anchor
  // text changes the icon to textlink.gif.
  struct Row {
    const char* name;
    std::function<void(CdBuilder&)> build;
    std::string expected;
  } rows[] = {
      {"number 4 is the second of the second item", Link2(4),
       "<a href=\"" + Replica(fourth) + "/0/" + Unid(fourth.Note) +
           "\"><img src=\"/icons/doclink.gif\" alt=\"doclink icon\" border=\"0\" /></a>"},
      {"number past the table is broken", Link2(5),
       "<a href=\"/\"><img src=\"/icons/actn116.gif\" alt=\"actn116.gif icon\" border=\"0\" /></a>"},
      {"view link", Export2([] { NOTELINK l = MakeLink(7); l.Note = UNID{}; return l; }()),
       "<a href=\"" + Replica(MakeLink(7)) + "/" + Unid(MakeLink(7).View) + "\"><img src=\"/icons/viewlink.gif\" alt=\"viewbase link icon\""},
      {"database link", Export2([] { NOTELINK l = MakeLink(7, false); l.Note = UNID{}; return l; }()),
       "<a href=\"" + Replica(MakeLink(7)) + "\"><img src=\"/icons/dblink.gif\" alt=\"database link icon\""},
      {"comment and anchor", Export2(second, Texts("My \"doc\"", "", "a b")),
       "<a href=\"" + Replica(second) + "/" + Unid(second.View) + "/" + Unid(second.Note) +
           "#a%20b\" title=\"My &quot;doc&quot;\"><img src=\"/icons/textlink.gif\" alt=\"anchor link icon\""},
      {"short record is broken", [](CdBuilder& b) { b.Opaque(0xFF92, "short"); }, "<a href=\"/\"><img src=\"/icons/actn116.gif\""},
  };
  for (const Row& r : rows) {
    const std::string html = Render(r.build, "");
    EXPECT_NE(html.find(r.expected), std::string::npos) << r.name << "\n" << html;
  }
}

// Number 5 exists here because selfLink adds it. The link shrinks to its fragment, with the space
// written as %20.
TEST_F(DoclinkWriterTest, LinkIntoTheRenderedNoteIsItsAnchor) {
  const std::string html = Render(Link2(5, Texts("", "", "a b")), "", nullptr, true);
  EXPECT_NE(html.find("<a href=\"#a%20b\"><img src=\"/icons/textlink.gif\""), std::string::npos) << html;
}

// A link into the rendered note's own database is written under the base
// path; one into another database, and any link without a base path, by its
// replica ID.
TEST_F(DoclinkWriterTest, LinksIntoTheRenderedDatabaseTakeTheBasePath) {
  // Starts as a made-up link and then gets the real replica ID of the test database, so only the
  // database part matches.
  NOTELINK same = MakeLink(1);
  DBHANDLE db = NULLHANDLE;
  // The note is made just to reach the database handle. Render takes its notes from NewNote as
  // well.
  NSFNoteGetInfo(NewNote(false), _NOTE_DB, &db);
  DBREPLICAINFO info{};
  ASSERT_EQ(NSFDbReplicaInfoGet(db, &info), NOERROR);
  std::memcpy(&same.File, &info.ID, sizeof same.File);
  const NOTELINK other = MakeLink(2);
  // View and note are written the same way with and without the base path, so two rows share this
  // ending. The base path itself gains a leading slash.
  const std::string tail = "/" + Unid(same.View) + "/" + Unid(same.Note) + "\"";
  struct Row {
    const char* name;
    NOTELINK link;
    const char* options;
    std::string expected;
  } rows[] = {
      {"same database", same, "BasePathname=base/mail.nsf", "<a href=\"/base/mail.nsf" + tail},
      {"same database, no base path", same, "", "<a href=\"" + Replica(same) + tail},
      {"other database", other, "BasePathname=base/mail.nsf",
       "<a href=\"" + Replica(other) + "/" + Unid(other.View) + "/" + Unid(other.Note) + "\""},
  };
  for (const Row& r : rows) {
    const std::string html = Render(Export2(r.link), r.options);
    EXPECT_NE(html.find(r.expected), std::string::npos) << r.name << "\n" << html;
  }
}

// A kept copy of a sent message names the message it copies in $KeepSent:
// links with an anchor into that message land in the copy. A $KeepSent
// without a document ID matches nothing and is logged.
TEST_F(DoclinkWriterTest, KeptCopyLinksIntoTheMessageItCopies) {
  const NOTELINK first = MakeLink(1);  // number 1
  // The full address, expected whenever the link is not recognised as pointing into the message
  // that was copied.
  const std::string path = Replica(first) + "/" + Unid(first.View) + "/" + Unid(first.Note) + "#a%20b";
  const UNID kept = first.Note;
  // The value is stored as it stands under the given type. A valid reference list is a word with
  // the count 1 and 16 bytes of ID, 18 in all; the short one has 12. In the empty list the count
  // of 0 decides, although an ID follows. An ID of another message is valid, so it is not logged.
  struct Case {
    const char* what;
    WORD type;
    std::string value;
    const char* href;
    bool logged;
  } cases[] = {
      {"digits", TYPE_TEXT, Unid(kept), "#a%20b", false},
      {"lower-case digits", TYPE_TEXT,
       [&] {
         std::string t = Unid(kept);
         for (char& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
         return t;
       }(),
       "#a%20b", false},
      {"a reference list", TYPE_NOTEREF_LIST, LeBytes().W(1).str() + Raw(&kept, sizeof kept), "#a%20b", false},
      {"another message", TYPE_TEXT, Unid(MakeLink(3).Note), path.c_str(), false},
      {"a flag", TYPE_TEXT, "1", path.c_str(), true},
      {"an empty reference list", TYPE_NOTEREF_LIST, LeBytes().W(0).str() + Raw(&kept, sizeof kept), path.c_str(), true},
      {"a short reference list", TYPE_NOTEREF_LIST, LeBytes().W(1).str() + Raw(&kept, 10), path.c_str(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Captures the case by reference, which works because Render calls it within the same round of
    // the loop.
    prepare_ = [&](NOTEHANDLE note) {
      ASSERT_EQ(NSFItemAppend(note, 0, "$KeepSent", 9, c.type, c.value.data(), static_cast<DWORD>(c.value.size())),
                NOERROR);
    };
    const std::size_t before = Log().size();
    const std::string html = Render(Link2(1, Texts("", "", "a b")), "");
    EXPECT_NE(html.find(std::string("<a href=\"") + c.href + "\"><img src=\"/icons/textlink.gif\""), std::string::npos)
        << html;
    // Any growth of the log counts, so the cases that expect no message also fail if something
    // else is logged during the rendering.
    EXPECT_EQ(Log().size() > before, c.logged);
  }
  // The lambda refers to loop variables that no longer exist, so it must be dropped before the
  // next Render.
  prepare_ = nullptr;
  // Without the item the note's own ID alone decides.
  EXPECT_NE(Render(Link2(1, Texts("", "", "a b")), "").find("<a href=\"" + path + "\">"), std::string::npos);
}

// The text writer closes an automatic link at the end of its run, so a
// link record right after an address gets an anchor of its own.
TEST_F(DoclinkWriterTest, AnAddressRightBeforeALinkStaysItsOwnAnchor) {
  const NOTELINK fourth = MakeLink(4, false);
  const std::string html = Render(
      [](CdBuilder& b) {
        b.Text(kPlain, "http://x.example/a");
        Link2(4)(b);
      },
      "MakeURLHotspots=Yes");
  // The automatic anchor must close inside the span of its text run, before the link's own anchor
  // opens. Otherwise one anchor would lie inside the other.
  EXPECT_NE(html.find("<a href=\"http://x.example/a\">http://x.example/a</a></span><a href=\"" + Replica(fourth) +
                      "/0/" + Unid(fourth.Note) + "\"><img "),
            std::string::npos)
      << html;
}

// Should an automatic link still be open when the link writer starts (a
// writer that hands over inside a run), it is ended first: its start tag,
// its address as the text, then the link's own anchor.
class OpenAutomaticLinkTest : public WriterTest {};

// Sets up by hand the state of a text run stopped inside an automatic link, then checks the
// complete output, not just a part of it.
TEST_F(OpenAutomaticLinkTest, EndsBeforeTheLinkRecord) {
  ConversionContext* c = Context();
  ResetRecords();
  std::vector<BYTE> link = HostRecord(0xFF91, 6);
  Put16(&link, 4, 99);  // no such $Links entry: a broken link
  AddRecord(link);
  c->Writer.CurrentRecord = Records()->FirstNode;
  OutReset(c, kSelectOutput, 0);
  // The start tag is left unfinished on purpose, with its quote and bracket still to come. The 17
  // is its exact length: 9 characters up to the quote and 8 of address.
  OutWrite(c, kSelectOutput, "<a href=\"http://x", 17);
  TextRunState& t = c->Writer.Text;
  // The address is stored without a terminator, so AutoLinkLength has to match the 8 bytes copied.
  std::memcpy(t.AutoLink, "http://x", 8);
  t.AutoLinkLength = 8;
  t.AutoLinkPending = 1;
  EXPECT_EQ(ProcessXMLDoclink(c, 0, nullptr, nullptr), NOERROR);
  // In order: the rest of the first start tag, the address as its text, the end tag, and then the
  // start tag of the broken link.
  EXPECT_EQ(Output(), "<a href=\"http://x\">http://x</a><a href=\"/\">");
  // The flag must be cleared, or a later writer would end the same link a second time.
  EXPECT_EQ(t.AutoLinkPending, 0u);
}

TEST_F(DoclinkWriterTest, LinkToANamedAnchorOfTheNoteLandsOnIt) {
  // The anchor record as stored: name length, flags, then the name.
  const std::string html = Render(
      [](CdBuilder& b) {
        // The 3 is the length of "top" and has to change with the name.
        b.Opaque(0xFFCB, LeBytes().W(3).D(0).Str("top").str());
        Link2(5, Texts("", "", "top"))(b);
      },
      "", nullptr, true);
  // The id and the fragment must be the same text, or the link would lead nowhere.
  EXPECT_NE(html.find("<div id=\"top\"></div><a href=\"#top\">"), std::string::npos) << html;
}

// A hint in the form CN=Mail1/O=Org contributes just its common name, Mail1, as the host part of
// the address.
TEST_F(DoclinkWriterTest, ServerHintsNameTheServerAndStayEscaped) {
  const NOTELINK l = MakeLink(2);
  const std::string path = Replica(l) + "/" + Unid(l.View) + "/" + Unid(l.Note);
  // The option parser takes one trailing slash off a URL folder.
  std::string html = Render(Link2(2, Texts("", "CN=Mail1/O=Org", "")), "LinkURLDirectory=notes:///");
  EXPECT_NE(html.find("<a href=\"notes://Mail1/" + path + "\">"), std::string::npos) << html;
  html = Render(Link2(2, Texts("", "", "")), "LinkURLDirectory=notes:///");
  EXPECT_NE(html.find("<a href=\"notes:///" + path + "\">"), std::string::npos) << html;
  // The common name has 297 characters, and the quote, the bracket and the x appended below make
  // it 300. It must come through whole, with the quote and the bracket percent-encoded.
  const std::string longHint = "CN=" + std::string(297, 'h');
  html = Render(Link2(2, Texts("", longHint + "\"<x", "")), "LinkURLDirectory=notes:///");
  EXPECT_NE(html.find("<a href=\"notes://" + std::string(297, 'h') + "%22%3Cx/" + path + "\">"), std::string::npos) << html;
}

// Renders the same link three times with a different answer from the host, and once checks what
// the host was asked.
TEST_F(DoclinkWriterTest, HostAnswersDecideTheHref) {
  const NOTELINK l = MakeLink(2);
  HostAnswer host;
  gHost = &host;
  void* routine = reinterpret_cast<void*>(AnswerLink);
  host.code = 2;
  host.texts = {"https://web/x"};
  // The routine is passed together with RaiseLinkEvent=Doc. With code 2 its first text becomes the
  // address unchanged.
  std::string html = Render(Link2(2), "RaiseLinkEvent=Doc", routine);
  EXPECT_NE(html.find("<a href=\"https://web/x\">"), std::string::npos) << html;
  // Stops the test before the elements are read, since asked stays empty if the routine was not
  // called.
  ASSERT_EQ(host.asked.size(), 3u);
  EXPECT_EQ(host.asked[1], Unid(l.View));
  EXPECT_EQ(host.asked[2], Unid(l.Note));
  host.code = 0;
  host.texts = {"db.nsf", "All", "Doc1"};
  html = Render(Link2(2), "RaiseLinkEvent=Doc", routine);
  // With code 0 the three texts are joined by slashes, with a slash in front and ?OpenDocument at
  // the end.
  EXPECT_NE(html.find("<a href=\"/db.nsf/All/Doc1?OpenDocument\">"), std::string::npos) << html;
  host.code = 3;
  host.texts = {"ignored"};
  html = Render(Link2(2), "RaiseLinkEvent=Doc", routine);
  // With code 3 the text is ignored and the address is empty, but the anchor is still written
  // around the icon.
  EXPECT_NE(html.find("<a href=\"\"><img"), std::string::npos) << html;
  gHost = nullptr;
}

TEST_F(DoclinkWriterTest, MimeRenderingUsesContentIdsAndFlagsTheIcon) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kPlain, "see ");
  Link2(2, Texts("", "CN=Mail1/O=Org", ""))(b);
  StoreWithLinks(b);
  std::unique_ptr<NurvoRTChunk> chunk(item_->DefineChunk("Everything"));
  ASSERT_TRUE(chunk);
  std::vector<char> buffer(65406, '\0');
  // Goes in as the size of the buffer and comes back as the length of the output, which is why
  // html is built from it below.
  DWORD capacity = static_cast<DWORD>(buffer.size());
  DWORD flags[4] = {};
  DWORD extra = 0;
  const char* options = "AddNewlines=No";
  chunk->GenerateHTMLToMime(0, 1, "HTML", options, 0, buffer.data(), &capacity, 2, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, flags, &extra, nullptr, nullptr, 0);
  const std::string html(buffer.data(), capacity);
  const NOTELINK l = MakeLink(2);
  // No LinkURLDirectory is given here, yet the MIME rendering writes a notes address with the
  // server from the hint.
  EXPECT_NE(html.find("href=\"notes://Mail1/" + Replica(l) + "/" + Unid(l.View) + "/" + Unid(l.Note) + "\""),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<img src=\"cid:_a_doclink\" alt=\"doclink icon\""), std::string::npos) << html;
  // The doclink icon sets the first flag, and the other three must stay zero.
  EXPECT_EQ(flags[0], 1u);
  EXPECT_EQ(flags[1] + flags[2] + flags[3], 0u);
}

// The link record inside the hotspot supplies the address and the title, the hotspot supplies the
// target, and together they make one anchor around the text.
TEST_F(DoclinkWriterTest, HotspotAroundALinkRecordOpensOneAnchor) {
  const NOTELINK l = MakeLink(1);
  const std::string html = Render(
      [](CdBuilder& b) {
        // The begin record 0xFFAD needs the matching end record 0x00AE, which follows the text
        // below.
        b.HotspotBegin(11, 0x1, "", 0xFFAD);
        Link2(1, Texts("c", "", ""))(b);
        b.Text(kPlain, "linked").HotspotEnd(0x00AE);
      },
      "");
  const std::string tag = "<a href=\"" + Replica(l) + "/" + Unid(l.View) + "/" + Unid(l.Note) + "\" title=\"c\" target=\"_self\">";
  EXPECT_NE(html.find(tag), std::string::npos) << html;
  EXPECT_NE(html.find("linked</span></a>"), std::string::npos) << html;
  // Inside such a hotspot the text is what one clicks, so the link record must not add its icon.
  EXPECT_EQ(html.find("<img"), std::string::npos) << html;
}

TEST_F(DoclinkWriterTest, LocalSymbolsWriteEachIconFileOnce) {
  // Switches on the debug messages, because the number of saves is counted from them. The page
  // alone cannot show whether a file was written twice.
  ASSERT_EQ(OSSetEnvironmentVariable("ZelkJournalDebug", "1"), NOERROR);
  const std::string images = DataDir() + "/images";
  const std::size_t before = Log().size();
  const std::string html = Render(
      [](CdBuilder& b) {
        Link2(2)(b);
        b.Text(kPlain, " and ");
        Link2(1)(b);
      },
      "LocalDominoSymbols=Yes ImageDirectory=" + images);
  // Cleared right after the rendering, so a failing check below cannot leave the setting on for
  // later tests.
  OSSetEnvironmentVariable("ZelkJournalDebug", nullptr);
  const std::string tag = "<img src=\"icons/doclink.gif\" alt=\"doclink icon\"";
  const std::size_t first = html.find(tag);
  ASSERT_NE(first, std::string::npos) << html;
  // Searching from just past the first match proves that the second link has an icon too, although
  // the file is saved once.
  EXPECT_NE(html.find(tag, first + 1), std::string::npos) << html;
  const std::string path = images + "/icons/doclink.gif";
  const std::string logged = Log().substr(before);
  std::size_t saves = 0;
  for (std::size_t at = logged.find("DBG: Saving image to"); at != std::string::npos; at = logged.find("DBG: Saving image to", at + 1)) ++saves;
  EXPECT_EQ(saves, 1u) << logged;
  const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  // Pillow opens the saved file independently, which proves that it is a complete GIF of 12 by 14
  // pixels and not merely present.
  ProgramResult size = RunProgram({python, "-c", "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nprint(im.format, im.size[0], im.size[1])", path}, DataDir());
  // Only a missing Python module skips the test. Other failures go on to the comparison, which
  // prints the error output.
  if (size.status != 0 && size.err.find("No module named") != std::string::npos) GTEST_SKIP() << "Pillow is not installed";
  EXPECT_EQ(size.out, "GIF 12 14\n") << size.err;
}

// The icon fits the limit of 2000 and is embedded in the page. With 300 it does not fit, and the
// ordinary icon address is written instead.
TEST_F(DoclinkWriterTest, DataImagesLargeEnoughMakeTheIconADataUri) {
  const std::string html = Render(Link2(2), "DataImages=2000");
  EXPECT_NE(html.find("<img src=\"data:image/gif;base64,R0lGODlh"), std::string::npos) << html;
  EXPECT_EQ(html.find("/icons/doclink.gif"), std::string::npos) << html;
  const std::string small = Render(Link2(2), "DataImages=300");
  EXPECT_NE(small.find("<img src=\"/icons/doclink.gif\""), std::string::npos) << small;
}

} // namespace
} // namespace nntest
