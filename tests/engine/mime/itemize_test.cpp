// Itemizing a message into its note: the part items each structure gives,
// the bookkeeping items, the save rule, the undo of a failed append, and
// the round trip of an itemized note back to MIME text.
#include "engine/mime/mime_body_fixture.h"

#include "LSXLsiSession.h"
#include "codec/attachment_output.h"
#include "item/item_state.h"
#include "mime/mime_itemize.h"
#include "mime/stored_mime.h"
#include "session/link_icons.h"
#include "support/image_resource_kit.h"

#include "nnotes/fileobject.h"
#include "nnotes/nsfitem.h"
#include "nnotes/ods.h"
#include "nnotes/status.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

namespace nntest {
namespace {

// One stored part, read back from its item.
struct StoredPart {
  // The record as read into memory. Its lengths say how the text behind it divides into the three
  // strings below.
  MIME_PART Record{};
  std::string Boundary, Headers, Body;
  // Part type and flags as "type/flags". Types are 1 for a prolog, 2 for a body, 3 for an epilog;
  // flag 1 means a boundary, 2 headers, 4 a body kept in an attachment. A body with boundary and
  // headers is thus "2/3".
  std::string Shape() const {
    return std::to_string(Record.cPartType) + "/" + std::to_string(Record.dwFlags);
  }
};

// Walks the items of that name in the note's order and passes over those of another type. The loop
// ends at the first status that is not NOERROR, so a note without the item gives an empty list.
std::vector<StoredPart> PartsOf(NOTEHANDLE note, const char* name = "Body") {
  std::vector<StoredPart> parts;
  BLOCKID item{}, value{};
  WORD type = 0;
  DWORD length = 0;
  STATUS status = NSFItemInfo(note, name, MAXWORD, &item, &type, &value, &length);
  while (status == NOERROR) {
    if (type == TYPE_MIME_PART) {
      const auto* bytes = static_cast<const BYTE*>(OSLockBlock(value));
      StoredPart p;
      // ODSReadMemory moves the pointer it is given, so it gets a copy. The two bytes skipped are
      // the item's type word, which stands before the value.
      void* at = const_cast<BYTE*>(bytes + 2);
      ODSReadMemory(&at, _MIME_PART, &p.Record, 1);
      const char* text = reinterpret_cast<const char*>(bytes + 2 + ODS_MIME_PART_SIZE);
      // The item's length counts the type word, the record and the text, and wByteCount covers the
      // text alone: boundary, headers and body together.
      EXPECT_EQ(length, 2u + ODS_MIME_PART_SIZE + p.Record.wByteCount);
      p.Boundary.assign(text, p.Record.wBoundaryLen);
      p.Headers.assign(text + p.Record.wBoundaryLen, p.Record.wHeadersLen);
      // The body has no length of its own in the record; it is what the byte count leaves after
      // boundary and headers.
      p.Body.assign(text + p.Record.wBoundaryLen + p.Record.wHeadersLen,
                    p.Record.wByteCount - p.Record.wBoundaryLen - p.Record.wHeadersLen);
      OSUnlockBlock(value);
      parts.push_back(p);
    }
    status = NSFItemInfoNext(note, item, name, MAXWORD, &item, &type, &value, &length);
  }
  return parts;
}

// Joins the shapes in item order, so one string states the whole structure: "1/3 2/3 3/1" is a
// prolog, a body and a closing delimiter.
std::string Shapes(const std::vector<StoredPart>& parts) {
  std::string text;
  for (const StoredPart& p : parts) text += (text.empty() ? "" : " ") + p.Shape();
  return text;
}

// An item the note lacks reads as an empty string. Text beyond 1023 bytes is cut.
std::string TextItem(NOTEHANDLE note, const char* name) {
  char text[1024] = {};
  NSFItemGetText(note, name, text, sizeof text);
  return text;
}

// Every item of a note as (name, type, value), sorted.
std::vector<std::tuple<std::string, WORD, std::string>> AllItems(NOTEHANDLE note) {
  std::vector<std::tuple<std::string, WORD, std::string>> items;
  BLOCKID item{}, value{};
  WORD type = 0;
  DWORD length = 0;
  // A null name with length 0 asks for the items of the note whatever they are called.
  STATUS status = NSFItemInfo(note, nullptr, 0, &item, &type, &value, &length);
  while (status == NOERROR) {
    char name[256] = {};
    WORD nameLength = 0;
    NSFItemQuery(note, item, name, sizeof name, &nameLength, nullptr, nullptr);
    const auto* bytes = static_cast<const char*>(OSLockBlock(value));
    // The value begins with its two-byte type word, so offsets into it have to count those bytes.
    items.emplace_back(std::string(name, nameLength), type, std::string(bytes, length));
    OSUnlockBlock(value);
    status = NSFItemInfoNext(note, item, nullptr, 0, &item, &type, &value, &length);
  }
  // Sorting lets two snapshots compare equal even if an item was taken out and put back at another
  // place in the note.
  std::sort(items.begin(), items.end());
  return items;
}

// The sixteen digits of the note's originator ID that its boundaries carry.
std::string BoundaryDigits(NOTEHANDLE note) {
  ORIGINATORID oid{};
  NSFNoteGetInfo(note, _NOTE_OID, &oid);
  char digits[17];
  // Both halves are padded to eight digits: Innards[1] = 0x1A and Innards[0] = 0x2B give
  // "0000001A0000002B". The array has room for these 16 and the NUL.
  std::snprintf(digits, sizeof digits, "%.8lX%.8lX", static_cast<unsigned long>(oid.Note.Innards[1]),
                static_cast<unsigned long>(oid.Note.Innards[0]));
  return digits;
}

// The same seed gives the same bytes in each run, so sizes and digests can be compared across
// separate exports.
std::string Random(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Helpers for the way through a note: build it, itemize its Body, read the parts back with
// PartsOf, or bind the stored parts again with BindMime to write them out.
class ItemizeTest : public MimeBodyTest {
 protected:
  // Converts the Body without saving the note; the outcome is in the item's LastStatus for the
  // caller to check.
  void Itemize(NurvoRTItem* item, const std::string& options = "", const char* plainHeader = nullptr) {
    item->ConvertToMIME("Body", nullptr, plainHeader, "HTML", options.c_str(), 0, "", 0, nullptr);
  }
  // Connects to a Body that already consists of MIME parts. The fixture owns the item, so the
  // returned pointer is good until item_ is replaced.
  NurvoRTItem* BindMime(NOTEHANDLE note) {
    item_ = std::make_unique<NurvoRTItem>(Session());
    EXPECT_EQ(item_->ConnectMimeBackend(note, "Body", 0, nullptr), NOERROR);
    return item_.get();
  }
  // The stored note of the same UNID, as the database holds it now.
  NOTEHANDLE Reopen(NOTEHANDLE note) {
    // Opens the note a second time by its ID, so the handle shows what was saved and not changes
    // held by the first handle. The caller closes it.
    NOTEID id = 0;
    NSFNoteGetInfo(note, _NOTE_ID, &id);
    NOTEHANDLE stored = NULLHANDLE;
    EXPECT_EQ(NSFNoteOpen(Db(), id, 0, &stored), NOERROR);
    return stored;
  }
  // An image, then a file attachment.
  NOTEHANDLE ImageAndAttachment(const std::string& bytes) {
    CdBuilder b;
    Start(b);
    Para(b, "Chart").Graphic(1, 1).Image(1, 1, 1, kGif);
    // The hotspot and the attachment share the name "r.bin". The attachment's bytes come from the
    // caller.
    FileHotspot(Para(b, "Report"), "r.bin");
    NOTEHANDLE note = Memo(b);
    Attach(note, "r.bin", bytes);
    return note;
  }
};

// -- the parts each structure gives -------------------------------------------------------------

TEST_F(ItemizeTest, TheRecordsDecideThePartItems) {
  struct Case {
    const char* what;
    std::function<void(CdBuilder&)> records;
    bool attachment;
    std::string options;
    std::string shapes;
  };
  // How the shapes read: text alone is one body with headers and no boundary. An attachment brings
  // three prologs (mixed, related, alternative), the HTML body, two closing delimiters, the
  // attachment's part and the last delimiter. An image adds one more "2/3" between the two
  // closings, as it belongs to the related part and not to the alternatives.
  const std::vector<Case> cases = {
      {"text only", [](CdBuilder& b) { Para(b, "Hello"); }, false, "", "2/2"},
      {"MultiPart=Yes", [](CdBuilder& b) { Para(b, "Hello"); }, false, "MultiPart=Yes", "1/3 2/3 3/1"},
      {"an attachment alone", [](CdBuilder& b) { FileHotspot(Para(b, "Report"), "r.bin"); }, true, "",
       "1/2 1/3 1/3 2/3 3/1 3/1 2/15 3/1"},
      {"an image and an attachment",
       [](CdBuilder& b) {
         Para(b, "Chart").Graphic(1, 1).Image(1, 1, 1, kGif);
         FileHotspot(Para(b, "Report"), "r.bin");
       },
       true, "", "1/2 1/3 1/3 2/3 3/1 2/3 3/1 2/15 3/1"},
  };
  for (const Case& c : cases) {
    CdBuilder b;
    Start(b);
    c.records(b);
    NOTEHANDLE note = Memo(b);
    if (c.attachment) Attach(note, "r.bin", "binary bytes");
    // An old value that the conversion has to replace; the count of MIME_Version items below would
    // be 2 if it were merely added to.
    SetText(note, "MIME_Version", "0.9");
    NurvoRTItem* item = Bind(note);
    Itemize(item, c.options);
    EXPECT_EQ(item->LastStatus, NOERROR) << c.what;
    const std::vector<StoredPart> parts = PartsOf(note);
    EXPECT_EQ(Shapes(parts), c.shapes) << c.what;
    for (const StoredPart& p : parts) {
      EXPECT_EQ(p.Record.wVersion, 2) << c.what;
      EXPECT_EQ(p.Record.cSpare, 0) << c.what;
      EXPECT_EQ(p.Record.dwSpare, 0u) << c.what;
      // Only the alternative prolog says it has a boundary without one.
      if (p.Record.cPartType != MIME_PART_PROLOG) {
        // The flag and the stored boundary text have to agree, since a reader of the part relies
        // on the lengths and flags together.
        EXPECT_EQ((p.Record.dwFlags & MIME_PART_HAS_BOUNDARY) != 0, !p.Boundary.empty()) << c.what << p.Shape();
      }
    }
    // The HTML part holds the rendering, its header the default one.
    auto html = std::find_if(parts.begin(), parts.end(), [](const StoredPart& p) {
      return p.Headers.find("text/html") != std::string::npos;
    });
    ASSERT_NE(html, parts.end()) << c.what;
    EXPECT_EQ(html->Headers, "Content-type: text/html; charset=\"us-ascii\"\r\n\r\n") << c.what;
    // The body begins with a line end of its own, after the blank line that already closes the
    // headers.
    EXPECT_EQ(html->Body.substr(0, 2), "\r\n") << c.what;
    EXPECT_TRUE(html->Body.find("Hello") != std::string::npos || html->Body.find("Report") != std::string::npos ||
                html->Body.find("Chart") != std::string::npos)
        << c.what << html->Body;
    // Bookkeeping items: MIME_Version replaced, not doubled.
    int versions = 0;
    for (const auto& [name, type, value] : AllItems(note)) {
      if (name != "MIME_Version") continue;
      ++versions;
      EXPECT_EQ(type, TYPE_RFC822_TEXT);
      // Skips the two bytes of the type word and the 14 of the record before the text. What
      // follows is the native value "1.0" and, directly after it, the complete header line.
      EXPECT_EQ(value.substr(2 + 14), "1.0MIME-Version: 1.0\r\n");
    }
    EXPECT_EQ(versions, 1) << c.what;
    EXPECT_EQ(TextItem(note, "$NoteHasNativeMIME"), "1");
    EXPECT_EQ(TextItem(note, "$MsgTrackFlags"), "0");
    // The "on" phrase is optional here because this test sets no user name. regex_match compares
    // the whole text, so nothing may follow the time.
    EXPECT_TRUE(std::regex_match(TextItem(note, "$MIMETrack"),
                                 std::regex("Itemized by Larim( on .+)? at \\d\\d:\\d\\d:\\d\\d\\.\\d\\d")))
        << TextItem(note, "$MIMETrack");
    // The bound item changes its kind along with the note; after a failed conversion it stays rich
    // text, as AFailedAppendPutsTheNoteBack shows.
    EXPECT_EQ(item->GetContainerType(), kContainerMime);
    // ConvertToMIME leaves the saving to its caller.
    NOTEHANDLE stored = Reopen(note);
    EXPECT_TRUE(PartsOf(stored).empty()) << c.what;
    NSFNoteClose(stored);
  }
}

TEST_F(ItemizeTest, ThePartTextsFollowTheStructure) {
  const std::string gif = Random(30, 3);
  NOTEHANDLE note = ImageAndAttachment("attachment bytes");
  ORIGINATORID oid{};
  NSFNoteGetInfo(note, _NOTE_OID, &oid);
  char digits[17];
  std::snprintf(digits, sizeof digits, "%.8lX%.8lX", static_cast<unsigned long>(oid.Note.Innards[1]),
                static_cast<unsigned long>(oid.Note.Innards[0]));
  // The three boundaries differ in their names and share the note's digits, so nested parts cannot
  // be taken for one another.
  const std::string mix = std::string("=_mix2 ") + digits + "_";
  const std::string rel = std::string("=_rel0 ") + digits + "_";
  const std::string alt = std::string("=_alt1 ") + digits + "_";
  NurvoRTItem* item = Bind(note);
  Itemize(item);
  const std::vector<StoredPart> p = PartsOf(note);
  // The structure is that of "an image and an attachment" above: prologs 0 to 2, HTML 3, end of
  // the alternatives 4, image 5, end of related 6, attachment 7, end of mixed 8.
  ASSERT_EQ(p.size(), 9u);
  EXPECT_EQ(p[0].Headers, "Content-type: multipart/mixed;\r\n\tboundary=\"" + mix + "\"\r\n\r\n");
  // The message's MIME-Version line is kept as the body of the outermost prolog, not among its
  // headers.
  EXPECT_EQ(p[0].Body, "MIME-Version: 1.0\r\n\r\n");
  EXPECT_EQ(p[1].Boundary, "--" + mix + "\r\n");
  EXPECT_EQ(p[1].Headers, "Content-type: multipart/related; boundary=\"" + rel + "\"\r\n\r\n");
  EXPECT_EQ(p[2].Boundary, "--" + rel + "\r\n");
  EXPECT_EQ(p[2].Headers, "Content-type: multipart/alternative; \r\n\tBoundary=\"" + alt + "\"\r\n");
  EXPECT_EQ(p[2].Body, "\r\n");
  // The delimiters inside the alternatives bring their own line ends before the dashes, unlike
  // those of the related and mixed levels.
  EXPECT_EQ(p[3].Boundary, "\r\n\r\n--" + alt + "\r\n");
  EXPECT_EQ(p[4].Boundary, "\r\n\r\n--" + alt + "--\r\n");
  EXPECT_EQ(p[5].Boundary, "--" + rel + "\r\n");
  // The picture's Content-ID starts with "_1_"; the writer's own icons start with "_a_" instead,
  // and other tests tell the two apart by this.
  EXPECT_NE(p[5].Headers.find("Content-Type: image/gif\r\nContent-Transfer-Encoding: base64\r\nContent-ID: <_1_"),
            std::string::npos)
      << p[5].Headers;
  EXPECT_EQ(p[6].Boundary, "--" + rel + "--\r\n\r\n\r\n");
  EXPECT_EQ(p[7].Boundary, "--" + mix + "\r\n");
  // The label says binary because the part merely names the attachment that holds the raw bytes.
  // Writing the note out as text turns the label into base64.
  EXPECT_EQ(p[7].Headers, "Content-Type: application/octet-stream; name=\"r.bin\"\r\nContent-Disposition: "
                          "attachment; filename=\"r.bin\"\r\nContent-Transfer-Encoding: binary\r\n\r\n");
  EXPECT_EQ(p[7].Body, "r.bin") << "names its $FILE";
  EXPECT_EQ(p[8].Boundary, "--" + mix + "--\r\n\r\n\r\n");
  // Convert with a new Message-ID of the note.
  const std::string id = TextItem(note, "$MessageID");
  char head[40];
  // The Message-ID is built from the originator ID read before the conversion: both words of File,
  // then the low word of Note. The 32 characters and the NUL fit into 40 bytes.
  std::snprintf(head, sizeof head, "<OF%.8lX.%.8lX-ON%.8lX@", static_cast<unsigned long>(oid.File.Innards[1]),
                static_cast<unsigned long>(oid.File.Innards[0]), static_cast<unsigned long>(oid.Note.Innards[0]));
  EXPECT_EQ(id.rfind(head, 0), 0u) << id;
  EXPECT_EQ(id.back(), '>');
}

// Expand and collapse blocks in an itemized message: one twisty part, its
// headers in the stored parts' order, read back as the message's picture.
TEST_F(ItemizeTest, SectionIconsGetTheTwistyPart) {
  CdBuilder b;
  Start(b);
  Section(b, "First", "one");
  Section(b, "Second", "two");
  NOTEHANDLE note = Memo(b);
  NurvoRTItem* item = Bind(note);
  item->ConvertToMIME("Body", nullptr, nullptr, "HTML", "", 0, "PlenthornSections=No SectionsInCSS=Yes", 0, nullptr);
  ASSERT_EQ(item->LastStatus, NOERROR);
  const std::vector<StoredPart> parts = PartsOf(note);
  // Two sections share one icon, so exactly one part may have these headers. The comparison is
  // exact because the order of the fields is part of what is checked.
  const auto twisty = std::count_if(parts.begin(), parts.end(), [](const StoredPart& p) {
    return p.Headers == "Content-Type: image/gif\r\nContent-ID: <_a_collapse>\r\n"
                        "Content-Transfer-Encoding: base64\r\n\r\n";
  });
  EXPECT_EQ(twisty, 1) << Shapes(parts);
  std::vector<MimeProbeResult> r = RunMimeProbes({StoredAsText(Session(), note)});
  ASSERT_EQ(r[0].status, 0) << r[0].error;
  const LinkIcon& icon = GetLinkIcon(LinkIconKind::kTwisty);
  ASSERT_NE(Part(r[0], "image/gif"), nullptr) << Tree(r[0]);
  EXPECT_EQ(Part(r[0], "image/gif")->at("md5"),
            Md5Hex(std::string(reinterpret_cast<const char*>(icon.Gif), icon.GifSize)));
}

// Check-box lists in an itemized message: the bullets name the writer's
// pictures, and each picture the HTML names is one part, read back as
// that picture; a picture of the text is named by its part's address.
TEST_F(ItemizeTest, CheckBoxListsGetTheirPictures) {
  // In the case "both" the unchecked list stands first in the text, yet the checked picture is
  // expected as the first part: the parts do not follow the order of first use. Two lists of the
  // same kind share one picture.
  struct Case {
    const char* what;
    std::vector<WORD> lists;  // flags 2 of each list paragraph
    std::vector<LinkIconKind> parts;
  } cases[] = {
      {"checked", {0x0002}, {LinkIconKind::kChecked}},
      {"unchecked twice", {0x2000, 0x2000}, {LinkIconKind::kUnchecked}},
      {"both", {0x2000, 0x0002}, {LinkIconKind::kChecked, LinkIconKind::kUnchecked}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CdBuilder b;
    Start(b);
    WORD id = 2;
    for (WORD flags2 : c.lists) {
      // Flags2 alone differs between the cases and decides which picture a list gets; each list
      // has a paragraph definition of its own.
      b.PabDef(id, {{"LeftMargin", 2160}, {"FirstLineLeftMargin", 2160}, {"Flags", 0x0400}, {"Flags2", flags2}});
      b.Paragraph().PabRef(id++).Text(kPlain, "Item");
    }
    Para(Start(b), "Chart").Graphic(1, 1).Image(1, 1, 1, kGif);
    NOTEHANDLE note = Memo(b);
    NurvoRTItem* item = Bind(note);
    Itemize(item);
    ASSERT_EQ(item->LastStatus, NOERROR);
    const std::vector<StoredPart> parts = PartsOf(note);
    std::string html;
    std::vector<std::string> icons;
    for (const StoredPart& p : parts) {
      if (p.Headers.find("text/html") != std::string::npos) html = p.Body;
      // Collects just the writer's pictures. The GIF in the text has a Content-ID that begins with
      // "_1_" and is looked at separately below.
      if (p.Headers.find("Content-ID: <_a_") != std::string::npos) icons.push_back(p.Headers);
    }
    ASSERT_EQ(icons.size(), c.parts.size()) << Shapes(parts);
    for (std::size_t i = 0; i < icons.size(); ++i) {
      const LinkIcon& icon = GetLinkIcon(c.parts[i]);
      EXPECT_EQ(icons[i], std::string("Content-Type: image/gif\r\nContent-ID: <") + icon.ContentId +
                              ">\r\nContent-Transfer-Encoding: base64\r\n\r\n");
      EXPECT_NE(html.find(std::string("list-style-image: url('") + icon.ContentIdSource + "')"), std::string::npos)
          << html;
    }
    std::vector<MimeProbeResult> r = RunMimeProbes({StoredAsText(Session(), note)});
    ASSERT_EQ(r[0].status, 0) << r[0].error;
    for (const LinkIconKind kind : c.parts) {
      const LinkIcon& icon = GetLinkIcon(kind);
      bool found = false;
      for (const auto& part : r[0].data["parts"]) {
        // Compares the Content-ID with its angle brackets, as it stands in the header, and then
        // the decoded bytes with the icon's own.
        if (part["cid"] == std::string("<") + icon.ContentId + ">") {
          found = part["md5"] == Md5Hex(std::string(reinterpret_cast<const char*>(icon.Gif), icon.GifSize));
        }
      }
      EXPECT_TRUE(found) << icon.ContentId << r[0].data["parts"].dump();
    }
    // The picture of the text: the address of its part.
    const auto picture = std::find_if(parts.begin(), parts.end(), [](const StoredPart& p) {
      return p.Headers.find("Content-ID: <_1_") != std::string::npos;
    });
    ASSERT_NE(picture, parts.end());
    const std::size_t at = picture->Headers.find("<_1_");
    // Takes the text between the angle brackets: for "<_1_ab>" with at = 0 the '>' is at 6, which
    // leaves 6 - 0 - 1 = 5 characters, "_1_ab".
    const std::string cid = picture->Headers.substr(at + 1, picture->Headers.find('>', at) - at - 1);
    EXPECT_NE(html.find("src=\"cid:" + cid + "\""), std::string::npos) << cid << "\n" << html;
  }
}

// Two ways of asking for no saving are tried, "yes" and "YES", so the value is read without regard
// to case; "no" counts like no option at all.
TEST_F(ItemizeTest, ConvertFirstZeroSavesUnlessOverrideSaveSaysYes) {
  struct Case {
    const char* options;
    bool saved;
  } cases[] = {{"", true}, {"OverrideSave=yes", false}, {"OverrideSave=YES", false}, {"OverrideSave=no", true}};
  for (const Case& c : cases) {
    CdBuilder b;
    Start(b);
    Para(b, "Hello");
    NOTEHANDLE note = Memo(b);
    NurvoRTItem* item = Bind(note);
    // Unlike ConvertToMIME, this call saves the note itself, which is why the parts are looked for
    // in a note opened afresh and not through the handle that was converted.
    item->SaveAsMimeInternal("Body", nullptr, nullptr, "HTML", c.options, 0, "", 0, nullptr, nullptr, 0, 0,
                             nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(item->LastStatus, NOERROR) << c.options;
    NOTEHANDLE stored = Reopen(note);
    EXPECT_EQ(!PartsOf(stored).empty(), c.saved) << c.options;
    EXPECT_EQ(TextItem(stored, "$NoteHasNativeMIME") == "1", c.saved) << c.options;
    NSFNoteClose(stored);
  }
}

// A value in single quotes may hold blanks and replaces the track text as a whole. ProcName= keeps
// the default text and puts the program's name into it.
TEST_F(ItemizeTest, MimeTrackGivenOrNamingTheProgram) {
  struct Case {
    const char* options;
    const char* pattern;
  } cases[] = {
      {"MimeTrack='Itemized by hand'", "Itemized by hand"},
      {"ProcName=Sweeper", "Itemized by Larim in 'Sweeper' on .+ at \\d\\d:\\d\\d:\\d\\d\\.\\d\\d"},
  };
  // With a user name set, the second pattern can demand the "on" phrase.
  SetIni("UserName", "CN=Ann Lee/O=Acme");
  for (const Case& c : cases) {
    CdBuilder b;
    Start(b);
    Para(b, "Hello");
    NurvoRTItem* item = Bind(Memo(b));
    Itemize(item, c.options);
    const std::string track = TextItem(item->NoteHandle, "$MIMETrack");
    EXPECT_TRUE(std::regex_match(track, std::regex(c.pattern))) << track;
  }
}

// The two items set here are ones the conversion replaces, so equal snapshots prove that their old
// values came back and not only that the new parts were removed.
TEST_F(ItemizeTest, AFailedAppendPutsTheNoteBack) {
  NOTEHANDLE note = ImageAndAttachment("attachment bytes");
  SetText(note, "MIME_Version", "0.9");
  SetText(note, "$MessageID", "<old@acme.example>");
  const auto before = AllItems(note);
  NurvoRTItem* item = Bind(note);
  // MIME_Version and $MessageID first, then two parts; the third fails.
  nn::FailItemAppendsAfter(4, 1);
  Itemize(item);
  EXPECT_EQ(item->LastStatus, nnstatus::kGeneralFailure);
  EXPECT_EQ(item->ErrorNumber, nnstatus::kEngineImportFailed);
  EXPECT_EQ(LogCount("MIME part 3 could not be added to the note"), 1);
  // Covers names, types and values of the whole note, the attachment's item included.
  EXPECT_EQ(AllItems(note), before);
  // The item has to remain rich text, or the second attempt would be refused as stored in MIME
  // parts already.
  EXPECT_EQ(item->GetContainerType(), kContainerRichText);
  // The same note itemizes once the store takes the parts.
  Itemize(item);
  EXPECT_EQ(item->LastStatus, NOERROR);
  EXPECT_EQ(PartsOf(note).size(), 9u);
}

// A text-only message has one part with headers and no boundary. Here the same part has the
// attachment flag besides, because the HTML is too long to stay in the item.
TEST_F(ItemizeTest, ALargeBodyGoesIntoAnAttachment) {
  CdBuilder b;
  Start(b);
  // Each "&" becomes "&amp;": some 100 000 bytes of HTML.
  for (int i = 0; i < 10; ++i) Para(b, std::string(2000, '&') + "z" + std::to_string(i));
  NOTEHANDLE note = Memo(b);
  NurvoRTItem* item = Bind(note);
  Itemize(item);
  EXPECT_EQ(item->LastStatus, NOERROR);
  const std::vector<StoredPart> parts = PartsOf(note);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].Record.dwFlags, MIME_PART_HAS_HEADERS | MIME_PART_BODY_IN_DBOBJECT);
  BYTE* bytes = nullptr;
  DWORD length = 0;
  // The part's body is the name of the attachment. The bytes come in memory that the caller has to
  // release with free, after they have been copied.
  ASSERT_EQ(ReadAttachment(note, parts[0].Body.c_str(), &bytes, &length, 0), NOERROR) << parts[0].Body;
  const std::string text(reinterpret_cast<char*>(bytes), length);
  std::free(bytes);
  EXPECT_GT(length, 100000u);
  // Finds the end of the last paragraph, which shows that the text was not cut on its way into the
  // attachment.
  EXPECT_NE(text.find("&amp;&amp;z9"), std::string::npos);
}

TEST_F(ItemizeTest, ALargeImageGoesIntoAnAttachment) {
  // 30 000 bytes make some 40 000 characters of base64.
  const std::string picture = kGif + Random(30000, 9);
  CdBuilder b;
  Start(b);
  Para(b, "Chart").Graphic(1, 1).Image(1, 1, 1, picture);
  NOTEHANDLE note = Memo(b);
  // Written before the conversion, while the Body is still rich text, to have something to compare
  // the stored parts with.
  const std::string direct = Export(Bind(note));
  NurvoRTItem* item = Bind(note);
  Itemize(item);
  ASSERT_EQ(item->LastStatus, NOERROR);
  const std::vector<StoredPart> parts = PartsOf(note);
  auto image = std::find_if(parts.begin(), parts.end(), [](const StoredPart& p) {
    return p.Headers.find("image/gif") != std::string::npos;
  });
  ASSERT_NE(image, parts.end());
  EXPECT_EQ(image->Record.dwFlags, MIME_PART_HAS_BOUNDARY | MIME_PART_HAS_HEADERS | MIME_PART_BODY_IN_DBOBJECT);
  // The attachment's name is made up: "mime", a number, eight hexadecimal digits and the extension
  // of the picture.
  EXPECT_TRUE(std::regex_match(image->Body, std::regex("mime\\d+_[0-9A-F]{8}\\.gif"))) << image->Body;
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  // Written back, the picture the attachment keeps is encoded as its part
  // says.
  const std::string again = Export(BindMime(note));
  std::vector<MimeProbeResult> r = RunMimeProbes({direct, again});
  ASSERT_EQ(r[1].status, 0) << r[1].error;
  EXPECT_EQ(Tree(r[1]), Tree(r[0]));
  EXPECT_EQ(Part(r[1], "image/gif")->at("md5"), Part(r[0], "image/gif")->at("md5"));
  // Equal to the raw size, so the attachment was encoded once and not twice.
  EXPECT_EQ(Part(r[1], "image/gif")->at("size").get<std::size_t>(), picture.size());
}

// Image resources named by the text: one part each under the Content-ID
// the HTML refers to, a name twice one part, a large one in an attachment,
// bitmaps and missing resources none; with a resource database on the
// item, the resources come from there. Written back, each part is the
// resource's picture.
TEST_F(ItemizeTest, ImageResourcesArePartsUnderTheirNames) {
  const std::string logo = kGif + Random(300, 21);
  const std::string icon = std::string("\x89PNG\r\n\x1a\n", 8) + Random(200, 22);
  // 30 000 bytes make some 40 000 characters of base64.
  const std::string big = kGif + Random(30000, 23);
  // Other bytes than the resource of the same name in the note's database, so the digest tells
  // from which database a picture came.
  const std::string other = kGif + Random(100, 24);
  MakeImageResource(Db(), "logo.gif", logo);
  MakeImageResource(Db(), "pics/icon.gif", icon);
  MakeImageResource(Db(), "big.gif", big);
  MakeImageResource(Db(), "LOGO.BMP", logo);
  ASSERT_EQ(NSFDbCreate("forms.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
  DBHANDLE forms = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("forms.nsf", &forms), NOERROR);
  MakeImageResource(forms, "logo.gif", other);
  // "pics/icon.gif" gives the Content-ID "pics_icon.gif", and "logo.gif|alias" counts as
  // "logo.gif" once more. In the second case big.gif exists only in the note's database and gets
  // no part: there is no falling back to it once the item has a resource database.
  struct Case {
    const char* what;
    std::vector<const char*> names;
    DBHANDLE resourceDb;
    // Content-ID, bytes, kept in an attachment
    std::vector<std::tuple<std::string, std::string, bool>> parts;
  } cases[] = {
      {"the note's database",
       {"logo.gif", "pics/icon.gif", "logo.gif|alias", "LOGO.BMP", "missing.gif", "big.gif"},
       NULLHANDLE,
       {{"<logo.gif>", logo, false}, {"<pics_icon.gif>", icon, false}, {"<big.gif>", big, true}}},
      {"the item's resource database", {"logo.gif", "big.gif"}, forms, {{"<logo.gif>", other, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CdBuilder b;
    Para(Start(b), "Resources");
    for (const char* name : c.names) ResourcePicture(b, name);
    NOTEHANDLE note = Memo(b);
    NurvoRTItem* item = Bind(note);
    // NULLHANDLE leaves the item to look in the note's own database.
    item->ResourceDatabaseHandle = c.resourceDb;
    Itemize(item);
    EXPECT_EQ(item->LastStatus, NOERROR) << Log();
    std::vector<StoredPart> images;
    for (const StoredPart& p : PartsOf(note)) {
      if (p.Headers.find("Content-Type: image/") == 0) images.push_back(p);
    }
    ASSERT_EQ(images.size(), c.parts.size()) << Shapes(PartsOf(note));
    for (std::size_t i = 0; i < images.size(); ++i) {
      const auto& [cid, bytes, attached] = c.parts[i];
      // Only GIF and PNG data are used here, and the first byte tells them apart.
      const std::string type = bytes[0] == 'G' ? "gif" : "png";
      EXPECT_EQ(images[i].Headers, "Content-Type: image/" + type + "\r\nContent-ID: " + cid +
                                       "\r\nContent-Transfer-Encoding: base64\r\n\r\n");
      EXPECT_EQ((images[i].Record.dwFlags & MIME_PART_BODY_IN_DBOBJECT) != 0, attached) << cid;
      if (attached) {
        // The name has no extension, unlike that of a picture embedded in the text.
        EXPECT_TRUE(std::regex_match(images[i].Body, std::regex("mime\\d+_[0-9A-F]{8}"))) << images[i].Body;
      }
    }
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    std::vector<MimeProbeResult> r = RunMimeProbes({StoredAsText(Session(), note)});
    ASSERT_EQ(r[0].status, 0) << r[0].error;
    EXPECT_TRUE(r[0].data["defects"].empty()) << r[0].data["defects"].dump();
    std::vector<std::string> md5s;
    for (const auto& part : r[0].data["parts"]) {
      if (part["cid"].is_string()) md5s.push_back(part["md5"].get<std::string>());
    }
    ASSERT_EQ(md5s.size(), c.parts.size()) << Tree(r[0]);
    // The parts come in the order in which the text first names their resources, which is the
    // order of the expected list.
    for (std::size_t i = 0; i < md5s.size(); ++i) EXPECT_EQ(md5s[i], Md5Hex(std::get<1>(c.parts[i])));
  }
  NSFDbClose(forms);
}

// The second conversion starts from an item bound to the stored parts. It has to be refused before
// it touches the note, so the snapshot taken in between still matches.
TEST_F(ItemizeTest, AStoredMimeItemIsNotItemizedAgain) {
  CdBuilder b;
  Start(b);
  Para(b, "Hello");
  NOTEHANDLE note = Memo(b);
  Itemize(Bind(note));
  const auto before = AllItems(note);
  NurvoRTItem* again = BindMime(note);
  Itemize(again);
  EXPECT_EQ(again->LastStatus, nnstatus::kBadArgument);
  EXPECT_EQ(LogCount("stored as MIME parts already"), 1);
  EXPECT_EQ(AllItems(note), before);
}

// -- the journal memo ---------------------------------------------------------------------------

// The journal memo as the conversion step builds it: the message rendered
// into the "ActOnText" cache and the journal header into "JournalHeader",
// both attached to the memo, then the memo's new Body itemized around them.
class JournalMemoTest : public ItemizeTest {
 protected:
  // Leaves two caches filled for the tests: the rendering of original_ and a journal header
  // written by hand. NewMemo attaches both, so the caches must not be emptied before it is called.
  void SetUp() override {
    ItemizeTest::SetUp();
    attachment_ = Random(3000, 5);
    original_ = ImageAndAttachment(attachment_);
    NurvoRTItem* item = Bind(original_);
    std::vector<char> buffer(4096);
    DWORD length = static_cast<DWORD>(buffer.size());
    // What matters is the cached text; the buffer and its length are not looked at afterwards.
    item->GenerateMIMEForRTItem(0, nullptr, nullptr, "HTML", "", 0, "", 0, buffer.data(), &length, nullptr,
                                nullptr, nullptr, nullptr);
    ASSERT_EQ(item->LastStatus, NOERROR);
    // Emptied before the copy, so the cache holds the two lines of this header alone.
    Session()->CleanUpCachedStuff("JournalHeader");
    const std::string header = "Sender: ann@acme.example\r\nRecipient: bob@acme.example\r\n";
    Session()->CopyToCachedStuff(static_cast<DWORD>(header.size()), "JournalHeader", header.data(), 0);
  }
  // A memo holding both attachments, its Body made anew.
  NOTEHANDLE NewMemo() {
    NOTEHANDLE memo = NewNote(false);
    SetText(memo, "Subject", "Journal report");
    // original_ goes along as the note from which the cached message was rendered; the attachment
    // itself is put on the memo.
    EXPECT_EQ(AttachCachedOutput(Session(), Db(), memo, original_, "JournalHeader.txt", "JournalHeader"), NOERROR);
    EXPECT_EQ(AttachCachedOutput(Session(), Db(), memo, original_, "Body test.eml", "ActOnText"), NOERROR);
    return memo;
  }
  // Makes a new Body on the memo and itemizes it. The item replaces the fixture's previous one, so
  // a pointer from an earlier Convert is no longer good after this call.
  NurvoRTItem* Convert(NOTEHANDLE memo, const std::string& options, const char* htmlHeader = nullptr,
                       WORD forceMixed = 0) {
    item_ = std::make_unique<NurvoRTItem>(Session());
    EXPECT_EQ(item_->CreateBackend(memo, "Body", 1), NOERROR);
    item_->ConvertToMIME("Body", htmlHeader, kPlainHeader, "HTML", options.c_str(), 0, "", 0, nullptr, forceMixed,
                         nullptr);
    return item_.get();
  }
  static constexpr const char* kPlainHeader = "Content-type: text/plain; charset=\"us-ascii\"";
  std::string attachment_;
  NOTEHANDLE original_ = NULLHANDLE;
};

TEST_F(JournalMemoTest, TheEnvelopesOfTheMemo) {
  // The quotes are needed because the attachment's name contains a blank.
  const std::string reuse = " UseAttachedFile='Body test.eml' UseHeaderFile=JournalHeader.txt";
  NOTEHANDLE two = NewMemo();
  NurvoRTItem* item = Convert(two, "Envelope=2" + reuse);
  EXPECT_EQ(item->LastStatus, NOERROR);
  const std::string id = TextItem(two, "$MessageID");
  // The ending has 24 characters. The size test comes first so that substr does not start before
  // the text, and it demands something in front of the ending.
  EXPECT_TRUE(id.size() > 24 && id.substr(id.size() - 24) == "@journal-report.invalid>") << id;
  // The test does not call NSFNoteUpdate, yet the note opened afresh has the parts, in contrast to
  // the plain conversion in TheRecordsDecideThePartItems.
  NOTEHANDLE stored = Reopen(two);
  EXPECT_EQ(PartsOf(stored).size(), PartsOf(two).size()) << "saved by the writer";
  NSFNoteClose(stored);
  const std::string envelope2 = StoredAsText(Session(), two);

  NOTEHANDLE one = NewMemo();
  EXPECT_EQ(Convert(one, "Envelope=1" + reuse)->LastStatus, NOERROR);
  const std::string envelope1 = StoredAsText(Session(), one);

  NOTEHANDLE zero = NewMemo();
  // With Envelope=0 the message takes the place of the HTML among the alternatives, under the
  // header given here, and the text/plain part next to it holds nothing but blanks and line ends.
  EXPECT_EQ(Convert(zero, "Envelope=0" + reuse, "Content-type: message/rfc822")->LastStatus, NOERROR);
  const std::string envelope0 = StoredAsText(Session(), zero);

  // Two link files asked for, one attached.
  NOTEHANDLE links = NewMemo();
  ASSERT_EQ(AttachBuffer(Db(), links, "Link1.ndl", "<NDL>", 5), NOERROR);
  // The number 2 asks for Link1.ndl and Link2.ndl. The one that is not attached is logged and
  // passed over, and the status stays NOERROR.
  EXPECT_EQ(Convert(links, "Envelope=2" + reuse, nullptr, 2)->LastStatus, NOERROR);
  EXPECT_EQ(LogCount("the link file Link2.ndl is not attached"), 1);
  const std::string linked = StoredAsText(Session(), links);

  std::vector<MimeProbeResult> r = RunMimeProbes({envelope2, envelope1, envelope0, linked});
  const std::string inner = "multipart/mixed, 1.2.1.1 multipart/related, 1.2.1.1.1 multipart/alternative, "
                            "1.2.1.1.1.1 text/html, 1.2.1.1.2 image/gif, 1.2.1.2 application/octet-stream";
  ASSERT_EQ(r[0].status, 0) << r[0].error << envelope2;
  EXPECT_EQ(Tree(r[0]), "1 multipart/mixed, 1.1 text/plain, 1.2 message/rfc822, 1.2.1 " + inner) << envelope2;
  EXPECT_TRUE(r[0].data["defects"].empty()) << r[0].data["defects"].dump();
  EXPECT_EQ(Part(r[0], "text/plain")->at("text").get<std::string>().rfind(
                "Sender: ann@acme.example\nRecipient: bob@acme.example\n", 0),
            0u);
  const nlohmann::json* bytes = Part(r[0], "application/octet-stream");
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes->at("size").get<std::size_t>(), attachment_.size());
  // Envelope 1 has no text/plain part, so the message moves from 1.2 to 1.1 and the expected paths
  // are rewritten to match.
  EXPECT_EQ(Tree(r[1]), "1 multipart/mixed, 1.1 message/rfc822, 1.1.1 " +
                            std::regex_replace(inner, std::regex("1\\.2\\.1"), "1.1.1"))
      << envelope1;
  EXPECT_EQ(Tree(r[2]).substr(0, 72), "1 multipart/alternative, 1.1 text/plain, 1.2 message/rfc822, 1.2.1 multi")
      << envelope0;
  EXPECT_EQ(Part(r[2], "text/plain")->at("text").get<std::string>().find_first_not_of("\r\n "), std::string::npos);
  // The last 31 characters are the whole entry of part 1.3, so exactly one link file follows the
  // enclosed message.
  EXPECT_EQ(Tree(r[3]).substr(Tree(r[3]).size() - 31), "1.3 application/vnd.lotus-notes") << linked;
}

TEST_F(JournalMemoTest, AReuseNameTheMemoLacksChangesNothing) {
  struct Case {
    const char* options;
    const char* log;
  } cases[] = {
      {"Envelope=2 UseAttachedFile=gone.eml", "UseAttachedFile= names an attachment the note does not hold: 'gone.eml'"},
      {"Envelope=2 UseAttachedFile='Body test.eml' UseHeaderFile=gone.txt", "UseHeaderFile= names an attachment the note does not hold: 'gone.txt'"},
      {"AttachedFile=/nonexistent/dir/x.eml", "AttachedFile= '/nonexistent/dir/x.eml' could not be attached"},
  };
  for (const Case& c : cases) {
    NOTEHANDLE memo = NewMemo();
    item_ = std::make_unique<NurvoRTItem>(Session());
    ASSERT_EQ(item_->CreateBackend(memo, "Body", 1), NOERROR);
    // Taken after CreateBackend, which already changes the memo; the comparison is thus about the
    // conversion alone.
    const auto before = AllItems(memo);
    item_->ConvertToMIME("Body", nullptr, kPlainHeader, "HTML", c.options, 0, "", 0, nullptr, 0, nullptr);
    EXPECT_EQ(item_->LastStatus, nnstatus::kMissingArgument) << c.options;
    EXPECT_EQ(LogCount(c.log), 1) << c.options;
    EXPECT_EQ(AllItems(memo), before) << c.options;
  }
  // A file that can be read is attached and is the body, once (the memo's
  // other files follow as attachments).
  const std::string path = DataFile("given.eml");
  WriteTextFile(path, "Subject: given\r\n\r\nhello\r\n");
  NOTEHANDLE memo = NewMemo();
  Convert(memo, "AttachedFile=" + path, "Content-type: message/rfc822");
  EXPECT_EQ(item_->LastStatus, NOERROR);
  std::vector<StoredPart> bodies;
  for (const StoredPart& part : PartsOf(memo)) {
    // A part kept in an attachment has the attachment's name as its body. One match means that the
    // given file is not repeated among the memo's other files.
    if (part.Body == "given.eml") bodies.push_back(part);
  }
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_NE(bodies[0].Headers.find("message/rfc822"), std::string::npos) << bodies[0].Headers;
  EXPECT_NE(bodies[0].Record.dwFlags & MIME_PART_BODY_IN_DBOBJECT, 0u);
}

// -- stored parts as MIME text ------------------------------------------------------------------

TEST_F(ItemizeTest, AnItemizedNoteExportsAsItsFileExportDoes) {
  const std::string bytes = Random(5000, 11);
  NOTEHANDLE note = ImageAndAttachment(bytes);
  const std::string direct = Export(Bind(note));
  NurvoRTItem* item = Bind(note);
  Itemize(item);
  ASSERT_EQ(item->LastStatus, NOERROR);
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  // A new binding of the MIME-stored Body writes its parts back.
  const std::string again = Export(BindMime(note));
  EXPECT_NE(again.find("Content-Transfer-Encoding: base64"), std::string::npos);
  // The stored part is labelled binary. Written out, its bytes are base64, and a label left as it
  // was would make readers take the encoded text for the content.
  EXPECT_EQ(again.find("Content-Transfer-Encoding: binary"), std::string::npos);
  std::vector<MimeProbeResult> r = RunMimeProbes({direct, again});
  ASSERT_EQ(r[1].status, 0) << r[1].error << again;
  EXPECT_EQ(Tree(r[1]), Tree(r[0])) << again;
  EXPECT_TRUE(r[1].data["defects"].empty()) << r[1].data["defects"].dump();
  const nlohmann::json* attachment = Part(r[1], "application/octet-stream");
  ASSERT_NE(attachment, nullptr);
  EXPECT_EQ(attachment->at("size").get<std::size_t>(), bytes.size());
  EXPECT_EQ(attachment->at("md5"), Part(r[0], "application/octet-stream")->at("md5"));
  EXPECT_EQ(Part(r[1], "image/gif")->at("md5"), Part(r[0], "image/gif")->at("md5"));
}

TEST_F(ItemizeTest, StoredPartsAsTextAndAsCacheReferences) {
  CdBuilder b;
  Start(b);
  Para(b, "Hello");
  NOTEHANDLE note = Memo(b);
  Attach(note, "kept.txt", "line one\r\nline two\r\n");
  Attach(note, "raw.bin", std::string("\x01\x02\x03\xff", 4));
  const std::string digits = BoundaryDigits(note);
  // Appends one more instance of "Stored", so the calls decide the order of the parts. A failed
  // ASSERT leaves only this lambda, not the test.
  auto put = [&](BYTE type, DWORD flags, const std::string& boundary, const std::string& headers,
                 const std::string& body) {
    const std::string value = MimePartValue(type, flags, boundary, headers, body);
    ASSERT_EQ(NSFItemAppend(note, 0, "Stored", MAXWORD, TYPE_MIME_PART, value.data(),
                            static_cast<DWORD>(value.size())),
              NOERROR);
  };
  // A bare HTML body (no boundary, no line end at its end), a NUL in a
  // header, a body kept in an attachment, a binary body.
  put(MIME_PART_BODY, MIME_PART_HAS_HEADERS, "", std::string("Content-type: text/html\0X\r\n\r\n", 29), "<p>Hi</p>");
  put(MIME_PART_BODY, MIME_PART_HAS_BOUNDARY | MIME_PART_HAS_HEADERS | MIME_PART_BODY_IN_DBOBJECT, "--b\r\n",
      "Content-Type: text/plain\r\n\r\n", "kept.txt");
  put(MIME_PART_BODY, MIME_PART_HAS_BOUNDARY | MIME_PART_HAS_HEADERS | MIME_PART_BODY_IN_DBOBJECT, "--b\r\n",
      "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n\r\n", "raw.bin");
  put(MIME_PART_BODY, MIME_PART_HAS_BOUNDARY | MIME_PART_HAS_HEADERS, "--b\r\n",
      "Content-Transfer-Encoding: binary\r\n\r\n", std::string("\x00\x01\x02", 3));
  const std::string text = StoredAsText(Session(), note, "Stored");
  // The wrapper's boundary starts with "_alt1" and has no "=" in front, unlike the boundary of an
  // itemized note.
  const std::string wrapper = std::string("Content-type: multipart/alternative; \n\tBoundary=\"_alt1 ") + digits +
                              "_\"\n\n--_alt1 " + digits + "_\n";
  EXPECT_EQ(text.rfind(wrapper, 0), 0u) << text;
  EXPECT_NE(text.find("Content-type: text/html X\n\n<p>Hi</p>\n--_alt1 " + digits + "_--\n--b\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("--b\nContent-Type: text/plain\n\nline one\nline two\n"), std::string::npos) << text;
  // The bytes 01 02 03 give "AQID" and the single FF gives "/w==". The label in the header changes
  // from binary to base64 along with the body.
  EXPECT_NE(text.find("Content-Transfer-Encoding: base64\n\nAQID/w==\n"), std::string::npos) << text;
  // The same relabelling for a body that stands in the item itself: 00 01 02 is "AAEC".
  EXPECT_NE(text.find("Content-Transfer-Encoding: base64\n\nAAEC\n"), std::string::npos) << text;

  // Into the cache the attachment bodies go as references: raw (kind 1)
  // and base64 (kind 2), expanded when the cache is written out.
  Session()->CleanUpCachedStuff("ActOnText");
  EXPECT_EQ(WriteMimePartsToCache(Session(), note, "Stored"), NOERROR);
  FILE* f = std::tmpfile();
  EXPECT_EQ(WriteCachedOutputToFile(Session(), note, f, "ActOnText"), NOERROR);
  const std::string cached = StreamText(f);
  EXPECT_NE(cached.find("line one\nline two\n"), std::string::npos) << cached;
  EXPECT_NE(cached.find("AQID/w=="), std::string::npos) << cached;

  // A body naming an attachment the note lacks: empty, 1028, a log line.
  put(MIME_PART_BODY, MIME_PART_HAS_BOUNDARY | MIME_PART_HAS_HEADERS | MIME_PART_BODY_IN_DBOBJECT, "--b\r\n",
      "Content-Type: text/plain\r\n\r\n", "gone.txt");
  FILE* g = std::tmpfile();
  // One part that fails makes the status of the whole call an error, even though the four before
  // it can be written.
  EXPECT_EQ(WriteMimePartsToFile(Session(), note, "Stored", g), nnstatus::kMissingArgument);
  std::fclose(g);
  EXPECT_EQ(LogCount("'gone.txt' could not be written"), 1);
}

// A text body is given back as it is stored, NUL bytes included (a
// journal is a copy of the message as received): to a stream with LF line
// ends, into the cache byte for byte.
TEST_F(ItemizeTest, ATextBodyKeepsItsNulBytes) {
  const struct {
    const char* what;
    std::string headers;
    std::string body;
  } cases[] = {
      {"8bit text/plain", "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n",
       std::string("Before\0after\r\n\0\r\nend\0\r\n", 23)},
      {"text/html without a transfer encoding", "Content-Type: text/html\r\n\r\n",
       std::string("<p>a\0\0b</p>\r\n", 13)},
  };
  auto lfOnly = [](std::string text) {
    // Removes the CR of each CR LF pair and leaves a CR that stands alone.
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    return text;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NOTEHANDLE note = NewNote(false);
    const std::string value =
        MimePartValue(MIME_PART_BODY, MIME_PART_HAS_BOUNDARY | MIME_PART_HAS_HEADERS, "--b\r\n", c.headers, c.body);
    ASSERT_EQ(NSFItemAppend(note, 0, "Stored", MAXWORD, TYPE_MIME_PART, value.data(),
                            static_cast<DWORD>(value.size())),
              NOERROR);
    // The part has a boundary, so no wrapper is put around it and the expected text is simply its
    // three pieces in a row.
    const std::string stored = "--b\r\n" + c.headers + c.body;
    EXPECT_EQ(StoredAsText(Session(), note, "Stored"), lfOnly(stored));

    Session()->CleanUpCachedStuff("ActOnText");
    EXPECT_EQ(WriteMimePartsToCache(Session(), note, "Stored"), NOERROR);
    std::string cached(Session()->LengthOfCachedStuff("ActOnText"), '\0');
    // Cut to the number of bytes that the copy reports, so that the comparison also covers the
    // length.
    cached.resize(Session()->CopyFromCachedStuff(static_cast<DWORD>(cached.size()), "ActOnText", cached.data()));
    EXPECT_EQ(cached, stored);
    Session()->CleanUpCachedStuff("ActOnText");
  }
}

// A bare body gets a multipart/alternative wrapper: the body keeps its own
// last line end, since the one before the closing delimiter is the
// delimiter's, and the part's fields other than its Content- ones (folded
// lines with them) go before the wrapper, among the message's headers.
TEST_F(ItemizeTest, ABareBodyKeepsItsLastLineEndAndLeavesTheMessageItsHeaders) {
  struct Case {
    const char* what;
    std::string headers;
    std::string body;
    std::string before;  // the stream's text before the wrapper
    std::string after;   // and after its opening delimiter
  } cases[] = {
      {"text with its line ends, the message's fields around the part's",
       "Reply-To: Answers <a@partner.example>\r\nReferences: <1@partner.example>\r\n <2@partner.example>\r\n"
       "Content-Type: text/plain;\r\n\tcharset=us-ascii\r\nX-Mailer: Field Mail\r\n"
       "Content-Transfer-Encoding: 7bit\r\n\r\n",
       "Line one.\r\nLine two.\r\n",
       "Reply-To: Answers <a@partner.example>\nReferences: <1@partner.example>\n <2@partner.example>\n"
       "X-Mailer: Field Mail\n",
       "Content-Type: text/plain;\n\tcharset=us-ascii\nContent-Transfer-Encoding: 7bit\n\nLine one.\nLine two.\n\n"},
      {"a body without a line end at its end", "content-type: text/html\r\n\r\n", "<p>Hi</p>", "",
       "content-type: text/html\n\n<p>Hi</p>\n"},
      {"an empty body", "X-Empty: yes\r\nContent-Type: text/plain\r\n\r\n", "", "X-Empty: yes\n",
       "Content-Type: text/plain\n\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NOTEHANDLE note = NewNote(false);
    const std::string value = MimePartValue(MIME_PART_BODY, MIME_PART_HAS_HEADERS, "", c.headers, c.body);
    ASSERT_EQ(NSFItemAppend(note, 0, "Stored", MAXWORD, TYPE_MIME_PART, value.data(),
                            static_cast<DWORD>(value.size())),
              NOERROR);
    const std::string alt = "_alt1 " + BoundaryDigits(note) + "_";
    // The first body ends in "Line two.\n"; the delimiter adds its own line end, which leaves a
    // blank line before the closing "--". "<p>Hi</p>" has no line end, so only the delimiter's
    // follows it. The empty body gives just the blank line after the headers and the delimiter's
    // line end.
    EXPECT_EQ(StoredAsText(Session(), note, "Stored"),
              c.before + "Content-type: multipart/alternative; \n\tBoundary=\"" + alt + "\"\n\n--" + alt + "\n" +
                  c.after + "--" + alt + "--\n");
  }
}

// The transfer encoding is the Content-Transfer-Encoding field found by
// its name at a line start (blanks may stand before its colon); relabelling binary as base64 changes that
// field's own value alone, never a look-alike field, a file name, a
// description or a boundary.
TEST_F(ItemizeTest, OnlyTheTransferEncodingFieldIsRelabelled) {
  // The body contains the word "binary" as well, so a replacement that reached into it would show.
  // Its 12 bytes make exactly 16 characters of base64, without padding.
  const std::string raw("\x00\x01\x02 binary\r\n", 12);
  const std::string base64Raw = "AAECIGJpbmFyeQ0K\n";
  // A body written as it stands, CR LF as LF.
  const std::string asIs("\x00\x01\x02 binary\n", 11);
  struct Case {
    const char* what;
    // A prolog is not encoded: its body is other parts' surroundings, not content, so its label
    // stays binary even where a body part's would change.
    BYTE type;
    std::string headers;
    std::string expectedHeaders;  // as written to a stream
    std::string expectedBody;
  } cases[] = {
      {"a look-alike field before the real one, binary in a file name between", MIME_PART_BODY,
       "X-Original-Content-Transfer-Encoding: 8bit\r\nContent-Disposition: attachment; filename=\"binary.dat\"\r\n"
       "Content-Transfer-Encoding: binary\r\n\r\n",
       "X-Original-Content-Transfer-Encoding: 8bit\nContent-Disposition: attachment; filename=\"binary.dat\"\n"
       "Content-Transfer-Encoding: base64\n\n",
       base64Raw},
      {"binary in a description", MIME_PART_BODY,
       "X-Original-Content-Transfer-Encoding: 7bit\r\nContent-Description: binary figures\r\n"
       "Content-Transfer-Encoding: Binary\r\n\r\n",
       "X-Original-Content-Transfer-Encoding: 7bit\nContent-Description: binary figures\n"
       "Content-Transfer-Encoding: base64\n\n",
       base64Raw},
      {"a look-alike field after the real one", MIME_PART_BODY,
       "Content-Transfer-Encoding: 8bit\r\nX-Original-Content-Transfer-Encoding: binary\r\n\r\n",
       "Content-Transfer-Encoding: 8bit\nX-Original-Content-Transfer-Encoding: binary\n\n", asIs},
      {"a look-alike field alone", MIME_PART_BODY, "X-Original-Content-Transfer-Encoding: binary\r\n\r\n",
       "X-Original-Content-Transfer-Encoding: binary\n\n", asIs},
      {"the value on a continuation line", MIME_PART_BODY, "Content-Transfer-Encoding:\r\n binary\r\n\r\n",
       "Content-Transfer-Encoding:\n base64\n\n", base64Raw},
      // As the router reads the field (obsolete syntax that mail readers
      // take).
      {"blanks before the colon", MIME_PART_BODY, "Content-Transfer-Encoding \t: binary\r\n\r\n",
       "Content-Transfer-Encoding \t: base64\n\n", base64Raw},
      {"binary in the boundary of a multipart labelled binary", MIME_PART_PROLOG,
       "X-Original-Content-Transfer-Encoding: 7bit\r\nContent-Type: multipart/mixed; boundary=\"binary-b\"\r\n"
       "Content-Transfer-Encoding: binary\r\n\r\n",
       "X-Original-Content-Transfer-Encoding: 7bit\nContent-Type: multipart/mixed; boundary=\"binary-b\"\n"
       "Content-Transfer-Encoding: binary\n\n",
       asIs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NOTEHANDLE note = NewNote(false);
    const std::string value = MimePartValue(c.type, MIME_PART_HAS_BOUNDARY | MIME_PART_HAS_HEADERS, "--b\r\n",
                                            c.headers, raw);
    ASSERT_EQ(NSFItemAppend(note, 0, "Stored", MAXWORD, TYPE_MIME_PART, value.data(),
                            static_cast<DWORD>(value.size())),
              NOERROR);
    // The boundary is set in each case, which keeps the wrapper out of the expected text.
    EXPECT_EQ(StoredAsText(Session(), note, "Stored"), "--b\n" + c.expectedHeaders + c.expectedBody);
  }
}

TEST_F(ItemizeTest, MalformedStoredPartsArePassedOver) {
  NOTEHANDLE note = NewNote(false);
  const std::string good = MimePartValue(MIME_PART_BODY, MIME_PART_HAS_HEADERS, "", "H: 1\r\n\r\n", "ok");
  std::string longer = good;
  // The appended value has no type word, so the record starts at offset 0: the part type is byte 6
  // and the low byte of the byte count is byte 8. Here the count becomes 255 for a text of 10
  // bytes.
  longer[8] = static_cast<char>(0xFF);  // byte count past the value
  std::string badType = good;
  // Type 7 is not among the prolog, body and epilog types; the lengths of this value are left
  // correct.
  badType[6] = 7;
  // The good value comes last, so its text can appear only if the reader goes on after the three
  // it passes over.
  for (const std::string& value : {std::string("\x02\x00", 2), longer, badType, good}) {
    ASSERT_EQ(NSFItemAppend(note, 0, "Stored", MAXWORD, TYPE_MIME_PART, value.data(),
                            static_cast<DWORD>(value.size())),
              NOERROR);
  }
  // The good part comes out whole: its own header line among the
  // message's, its body in the wrapper.
  const std::string alt = "_alt1 " + BoundaryDigits(note) + "_";
  EXPECT_EQ(StoredAsText(Session(), note, "Stored"),
            "H: 1\nContent-type: multipart/alternative; \n\tBoundary=\"" + alt + "\"\n\n--" + alt + "\n\nok\n--" + alt +
                "--\n");
  EXPECT_EQ(LogCount("too short for its record"), 1);
  // One line for the byte count and one for the part type; the value of two bytes has its own
  // message.
  EXPECT_EQ(LogCount("does not match its value"), 2);
}

} // namespace
} // namespace nntest
