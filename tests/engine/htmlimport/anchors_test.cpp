// Anchors in the walk: named anchors, links into this note, URL links with
// their CSS look and target, script links, and the rendering of a walked
// document's links read back by rtdump.
#include "engine/htmlimport/import_writer_fixture.h"

#include "compose/record_writer.h"
#include "htmlimport/anchors.h"
#include "htmlimport/tree_walk.h"
#include "htmlparse/html_tree.h"
#include "records/signatures.h"
#include "session/attachment_services.h"
#include "session/paragraph_definition.h"

#include "support/view_kit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace nntest {
namespace {

// Runs the conversion of a elements over small HTML bodies and looks at the records that come out.
// A test parses its markup into context_, makes that context the active import of the pass, and
// walks the body or calls ConvertAnchor on one element; the records then wait in context_.queue,
// where the helpers look for them by signature, by text or by raw bytes. Some tests go on to
// replay the queue into the note and let rtdump judge the result. The context must be active while
// nodes are converted and is detached right after, since the next parse or the teardown releases
// it.
class AnchorsTest : public ImportWriterTest {
 protected:
  void SetUp() override {
    ImportWriterTest::SetUp();
    InitHtmlImportContext(&context_, Session());
  }
  void TearDown() override {
    ReleaseHtmlImportContext(&context_);
    ImportWriterTest::TearDown();
  }
  // Releasing first lets one test parse several documents in turn. The ASSERT leaves only this
  // helper when parsing fails, so the calling test goes on with whatever the context then holds.
  void Parse(const std::string& html) {
    ReleaseHtmlImportContext(&context_);
    InitHtmlImportContext(&context_, Session());
    ASSERT_EQ(ParseHTMLFromBuffer(html.data(), static_cast<std::uint32_t>(html.size()), "", &context_.parse), 0);
    StartImportPass();
  }
  // Converts the whole body, so end-of-element work such as closing a hotspot has been done by the
  // time the queue is read. Tests that want to see the state in the middle of a link call
  // ConvertAnchor themselves.
  void Walk(const std::string& html) {
    Parse(html);
    SetActiveImport(Pass(), &context_);
    ConvertNodes(Pass(), &context_, Element(context_.parse.root, "body"), 1);
    SetActiveImport(Pass(), nullptr);
  }
  int Count(WORD signature) const {
    int count = 0;
    for (const RecordNode* n = context_.queue.First; n != nullptr; n = n->Next) count += n->Signature == signature;
    return count;
  }
  // Times the text appears in the queued text records.
  int TextCount(const std::string& text) const {
    // Counts records, not occurrences: a text standing twice in one record adds one, and a text
    // split over two records is not found.
    int count = 0;
    for (const RecordNode* n = context_.queue.First; n != nullptr; n = n->Next) {
      if (n->Signature != cdsig::kText) continue;
      // The characters start 8 bytes into a text record, so the same 8 come off its length; the
      // text has no terminator to rely on.
      const std::string body(reinterpret_cast<const char*>(n->Data) + 8, n->Length - 8);
      count += body.find(text) != std::string::npos;
    }
    return count;
  }
  // Compares the raw bytes of records of every signature, headers included. Because std::string
  // carries its length, the bytes searched for may contain nulls, which the file hotspot tests use
  // to check two adjacent strings at once.
  bool QueueHolds(const std::string& bytes) const {
    for (const RecordNode* n = context_.queue.First; n != nullptr; n = n->Next) {
      if (std::string(reinterpret_cast<const char*>(n->Data), n->Length).find(bytes) != std::string::npos) return true;
    }
    return false;
  }

  void Attach(const char* name, const std::string& bytes) {
    DBHANDLE db = NULLHANDLE;
    NSFNoteGetInfo(Note(), _NOTE_DB, &db);
    ASSERT_EQ(AttachBuffer(db, Note(), name, bytes.data(), static_cast<DWORD>(bytes.size())), NOERROR);
  }
  // The UNID text of the note imported into.
  std::string NoteUnid() {
    ORIGINATORID oid{};
    NSFNoteGetInfo(Note(), _NOTE_OID, &oid);
    char unid[40];
    std::snprintf(unid, sizeof unid, "%.8X%.8X%.8X%.8X", oid.File.Innards[1], oid.File.Innards[0],
                  oid.Note.Innards[1], oid.Note.Innards[0]);
    return unid;
  }

  // Set up before each test and replaced by each Parse, so values a test puts into it for a walk
  // belong after the parse.
  HtmlImportContext context_;
};

TEST_F(AnchorsTest, NamedAnchorSkipsItsChildren) {
  Walk("<body>x<a name=top>hidden</a>y</body>");
  EXPECT_EQ(Count(cdsig::kNamedAnchor), 1);
  EXPECT_TRUE(QueueHolds("top"));
  EXPECT_EQ(TextCount("hidden"), 0);
}

TEST_F(AnchorsTest, InternalLinkWritesItsTextOnce) {
  Walk("<body>x<a href=\"#top%20part\">go up</a>y</body>");
  EXPECT_EQ(TextCount("go up"), 1);
  // Either hotspot signature will do; the test only asks that the link opened one.
  EXPECT_GE(Count(cdsig::kV4HotspotBegin) + Count(cdsig::kHotspotBegin), 1);
  // The fragment is stored as written, with its %20 left undecoded.
  EXPECT_TRUE(QueueHolds("top%20part"));
  // Both are back at zero after the link, so neither an open hotspot nor suppressed text carries
  // over to the y behind it.
  EXPECT_EQ(context_.hotspotOpen, 0u);
  EXPECT_EQ(context_.suppressText, 0u);
}

TEST_F(AnchorsTest, UrlLinkTakesItsLookFromCssAndKeepsItsTarget) {
  Parse("<body><a id=l href=\"http://e.example/?a=1&amp;b\" target=_blank style=\"color:red;font-size:12px\">"
        "site</a></body>");
  HtmlNode* a = Element(context_.parse.root, "a");
  SetActiveImport(Pass(), &context_);
  // Called directly rather than through a walk, so only the start of the link is handled and
  // hotspotOpen is still 1 below.
  EXPECT_EQ(ConvertAnchor(Pass(), &context_, a, 2), NOERROR);
  SetActiveImport(Pass(), nullptr);
  // The size is converted from pixels to points at 96 to 72: 12px * 72 / 96 = 9pt. The colour
  // comes from the same style attribute.
  EXPECT_STREQ(context_.linkFontText, "red +Underline 9pt");
  EXPECT_EQ(context_.hotspotOpen, 1u);
  EXPECT_EQ(Count(cdsig::kTarget), 1);
  // The parser has already turned the &amp; of the attribute into a plain &, and the record holds
  // that form.
  EXPECT_TRUE(QueueHolds("http://e.example/?a=1&b"));
  EXPECT_TRUE(QueueHolds("_blank"));
}

TEST_F(AnchorsTest, ScriptLinksKeepTheirTextWithoutAHotspot) {
  Walk("<body><a href=\"javascript:alert(1)\">run</a></body>");
  EXPECT_EQ(TextCount("run"), 1);
  EXPECT_EQ(Count(cdsig::kV4HotspotBegin) + Count(cdsig::kHotspotBegin), 0);
}

TEST_F(AnchorsTest, PathWithoutABasePathIsAUrlLink) {
  context_.resolveDoclinks = 1;
  Walk("<body><a href=\"/about\">about</a></body>");
  EXPECT_TRUE(QueueHolds("/about"));
  EXPECT_EQ(TextCount("about"), 1);
  EXPECT_EQ(context_.hotspotOpen, 0u);  // closed at the end of the a
}

TEST_F(AnchorsTest, BadHrefsGiveAStatusNotACrash) {
  // The cases are an href without a value, an empty fragment, a server with no path, and IDs of
  // fifteen hex digits where a replica ID has sixteen.
  for (const char* html : {"<body><a href>x</a></body>", "<body><a href=\"#\">x</a></body>",
                           "<body><a href=\"notes://srv\">x</a></body>",
                           "<body><a href=\"notes://srv/0123456789abcde\">x</a></body>",
                           "<body><a href=\"/__0123456789abcde.nsf/x\">x</a></body>"}) {
    Parse(html);
    SetActiveImport(Pass(), &context_);
    // Each input goes through twice, here for the status alone and then through a full walk on a
    // fresh parse, which shows that the text is written once and no hotspot stays open.
    EXPECT_EQ(ConvertAnchor(Pass(), &context_, Element(context_.parse.root, "a"), 1), NOERROR) << html;
    SetActiveImport(Pass(), nullptr);
    Walk(html);
    EXPECT_EQ(context_.hotspotOpen, 0u) << html;
    EXPECT_EQ(TextCount("x"), 1) << html;
  }
}

TEST_F(AnchorsTest, RtdumpAcceptsWalkedLinksAndRendersTheirTargets) {
  if (!HaveRtdump()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  Walk("<body><p id=p>Read <a href=\"http://e.example/page\">the page</a>, <a href=\"mailto:jo@e.example\">mail</a>"
       " or <a href=\"#top\">top</a>.</p><p>after</p></body>");
  // rtdump reads a note, not the queue, so the queued records have to be written out before it
  // runs.
  ReplayQueue(context_.queue);
  ProgramResult check = Rtdump({"--check"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  ProgramResult page = Rtdump({"--html"});
  ASSERT_EQ(page.status, 0) << page.err;
  EXPECT_NE(page.out.find("href=\"http://e.example/page\""), std::string::npos) << page.out;
  EXPECT_NE(page.out.find("mailto:jo@e.example"), std::string::npos) << page.out;
  for (const char* word : {"Read", "the page", "mail", "top", "after"}) {
    EXPECT_NE(page.out.find(word), std::string::npos) << word << "\n" << page.out;
  }
}

}  // namespace
}  // namespace nntest

namespace nntest {
namespace {

TEST_F(AnchorsTest, FileLinksToTheNotesAttachmentsBecomeFileHotspots) {
  Attach("jo smith.pdf", "%PDF-1.4 test");
  const std::string unid = NoteUnid();
  // The href carries the name percent-encoded, while the attachment and the hotspot record use the
  // decoded name with its blank.
  const std::string link = std::string("/mail/jo.nsf/0/") + unid + "/$File/jo%20smith.pdf";
  Walk("<body>See <a href=\"" + link + "\">the report</a> and <a href=\"" + std::string("/mail/jo.nsf/0/") + unid +
       "/$File/other.pdf\">other</a>.</body>");
  ASSERT_EQ(Count(cdsig::kHotspotBegin), 1) << "a file the note does not hold stays a URL link";
  // The length is given because the literal contains nulls: 13 bytes for the file name with its
  // terminator and 11 for the link text with its own, 24 in all.
  EXPECT_TRUE(QueueHolds(std::string("jo smith.pdf\0the report\0", 24))) << [&] {
    std::string out;
    for (const RecordNode* n = context_.queue.First; n != nullptr; n = n->Next) {
      if (n->Signature == cdsig::kHotspotBegin) out.assign(reinterpret_cast<const char*>(n->Data), n->Length);
    }
    // Nulls are shown as ~ so that the failure message prints the whole record.
    for (char& c : out) c = c == '\0' ? '~' : c;
    return out;
  }();
  EXPECT_EQ(TextCount("the report"), 1);
  EXPECT_EQ(context_.hotspotOpen, 0u) << "the end of the link closed the hotspot";
  // Skipped only here, so the checks on the queue above have run even without rtdump.
  if (!HaveRtdump()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  ReplayQueue(context_.queue);
  ProgramResult check = Rtdump({"--check"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  // (rtdump renders in a note of its own, which lacks the attachment.)
  // BEGIN, the file hotspot, the link's text, the hotspot end, END.
  EXPECT_NE(Signatures().find("DD FFA9 FF85 AA DE"), std::string::npos) << Signatures();
}

// The attachment links an XPage (or the attachment synchronisation) writes:
// a file hotspot shown as the attachment icon and the name, the link's own
// icon picture dropped and an ".icon.gif" attachment it names detached; a
// name the note does not hold stays a URL link.
TEST_F(AnchorsTest, XPageAttachmentLinksBecomeFileHotspots) {
  Attach("jo smith.pdf", "%PDF-1.4 test");
  Attach("jo.icon.gif", "GIF89a");
  const std::string unid = NoteUnid();
  const std::string base = std::string("xsp/.ibmmodres/domino/OpenAttachment/mail/jo.nsf/") + unid + "/Body/";
  Walk("<body><a title=\"jo smith.pdf\" href=\"" + base +
       "jo%20smith.pdf\"><img src=\"files/jo.icon.gif\" alt=\"the report\"></a> and <a href=\"" + base +
       "gone.pdf\">gone</a></body>");
  ASSERT_EQ(Count(cdsig::kHotspotBegin), 1) << "a file the note does not hold stays a URL link";
  // Both strings are the file name, 13 bytes each with the terminator: the second is not the
  // picture's alt text, "the report".
  EXPECT_TRUE(QueueHolds(std::string("jo smith.pdf\0jo smith.pdf\0", 26)));
  EXPECT_EQ(TextCount(" - jo smith.pdf"), 1);
  EXPECT_EQ(Count(0x99 /* graphic */), 1) << "the attachment icon only: the link's picture is dropped";
  char icon[] = "jo.icon.gif";
  EXPECT_EQ(AttachmentExists(Note(), icon, sizeof icon, 0, 0), 0) << "its icon picture went";
  EXPECT_EQ(context_.hotspotOpen, 0u);
  if (!HaveRtdump()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  ReplayQueue(context_.queue);
  ProgramResult check = Rtdump({"--check"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

// A link to an image note's file: the note the image view shows under the
// key gives its attachment to the note imported into, named by a file
// hotspot with the attachment icon; a link holding a picture shows the image
// note's icon.gif instead, and the image note is deleted.
TEST_F(AnchorsTest, ImageNoteLinksTakeTheImageNotesAttachment) {
  DBHANDLE db = NULLHANDLE;
  NSFNoteGetInfo(Note(), _NOTE_DB, &db);
  // The view's key column shows Subject, which is why imageNote stores the key there; the links
  // below name the view and then that key.
  MakeView(db, "Images", {"S|Key|Subject"});
  const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00"
                        "\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
                        43);
  // Makes a note with the given key and two attachments, saves it and closes it. It returns the
  // note ID so that the loop can later try to open the note again.
  auto imageNote = [&](const char* key) {
    NOTEHANDLE image = NULLHANDLE;
    EXPECT_EQ(NSFNoteCreate(db, &image), NOERROR);
    NSFItemSetText(image, "Subject", key, MAXWORD);
    EXPECT_EQ(NSFNoteUpdate(image, 0), NOERROR);
    EXPECT_EQ(AttachBuffer(db, image, "logo.gif", gif.data(), static_cast<DWORD>(gif.size())), NOERROR);
    EXPECT_EQ(AttachBuffer(db, image, "icon.gif", gif.data(), static_cast<DWORD>(gif.size())), NOERROR);
    EXPECT_EQ(NSFNoteUpdate(image, 0), NOERROR);
    NOTEID id = 0;
    NSFNoteGetInfo(image, _NOTE_ID, &id);
    NSFNoteClose(image);
    return id;
  };
  struct Case {
    const char* key;
    const char* content;
    int graphics;     // the attachment icon, or the image note's icon.gif
    bool noteKept;
  } cases[] = {{"logo", "the logo", 1, true}, {"pic", "<img src=\"pic.gif\">", 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // A new image note is made for each case, because converting the second link deletes its note.
    const NOTEID id = imageNote(c.key);
    Parse(std::string("<body><a href=\"/mail/jo.nsf/Images/") + c.key + "/$File/logo.gif\">" + c.content +
          "</a></body>");
    // Parse starts a fresh context, so the view name and base path are set after it, and the steps
    // of Walk are spelled out here instead of calling it.
    std::snprintf(context_.imageView, sizeof context_.imageView, "Images");
    std::snprintf(context_.basePathname, sizeof context_.basePathname, "mail/jo.nsf");
    SetActiveImport(Pass(), &context_);
    ConvertNodes(Pass(), &context_, Element(context_.parse.root, "body"), 1);
    SetActiveImport(Pass(), nullptr);
    ASSERT_EQ(Count(cdsig::kHotspotBegin), 1);
    EXPECT_TRUE(QueueHolds(std::string("logo.gif\0", 9)));
    EXPECT_EQ(Count(0x99 /* graphic */), c.graphics);
    char copied[] = "logo.gif";
    EXPECT_EQ(AttachmentExists(Note(), copied, sizeof copied, 0, 0), 1) << "copied into the note imported into";
    NOTEHANDLE again = NULLHANDLE;
    // Whether the note still opens is compared with noteKept: the text link leaves the image note
    // in place, and the link around a picture removes it.
    EXPECT_EQ(NSFNoteOpen(db, id, 0, &again) == NOERROR, c.noteKept);
    if (again != NULLHANDLE) NSFNoteClose(again);
    EXPECT_EQ(LogCount("links to image notes"), 0);
  }
}

}  // namespace
}  // namespace nntest
