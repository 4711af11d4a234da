// Renderings of documents with a two-database collection as context: the
// host's events through the collection's callbacks, text deliveries, the
// links of a collection export, image resources by database, and the cut
// CSV cell.
#include "engine/chunk/pass_fixture.h"
#include "collection_kit.h"

#include "NurvoCollection.h"
#include "session/memory_pool.h"
#include "support/image_resource_kit.h"
#include "support/zip_probe.h"
#include "zipstorage.h"

#include <cstring>
#include <string>
#include <vector>

namespace nntest {
namespace {

// The high byte 0x0A is the size in points, the low byte the face.
constexpr DWORD kPlain = 0x0A000001;  // face 1, 10 pt

// Defines paragraph style 1 and refers to it at once, so that the text added next has a paragraph
// to belong to. Returning the builder lets the calls go on in a chain.
CdBuilder& Start(CdBuilder& b) { return b.PabDef(1).PabRef(1); }

struct Seen {
  std::vector<std::string> texts;
  std::string linkReplica;
  TIMEDATE linkReplicaId{};
};
// The callbacks capture nothing and record here. SetUp clears it, so no test sees the texts of the
// one before.
Seen seen;

// Gives each test two databases, the base fixture's own and second.nsf, and a collection that
// stays empty until Add is called. The order in which a test adds the databases sets their
// numbers, the 1 and 2 of db1 and db2 in the image folders.
class CollectionRenderTest : public PassTest {
 protected:
  void SetUp() override {
    // The base goes first because the collection is created on its session.
    PassTest::SetUp();
    seen = Seen{};
    ASSERT_EQ(NSFDbCreate("second.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
    ASSERT_EQ(NSFDbOpen("second.nsf", &second_), NOERROR);
    collection_ = std::make_unique<NurvoCollection>(Session());
  }
  void TearDown() override {
    // Tears down in the reverse order: the collection goes while its session and the second
    // database are still there.
    collection_.reset();
    NSFDbClose(second_);
    PassTest::TearDown();
  }

  // Makes a closed note with nothing but a subject and returns its UNID, which is all a link or a
  // collection entry needs.
  static UNID Stored(DBHANDLE db) {
    NOTEHANDLE note = NULLHANDLE;
    EXPECT_EQ(NSFNoteCreate(db, &note), NOERROR);
    NSFItemSetText(note, "Subject", "s", MAXWORD);
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    // Read after the update and before the close, while the handle is still valid and the note has
    // been stored.
    ORIGINATORID oid{};
    NSFNoteGetInfo(note, _NOTE_OID, &oid);
    NSFNoteClose(note);
    return UNID{oid.File, oid.Note};
  }
  // Adds one document of db. Registering the same database again is harmless, since a known
  // replica keeps its slot. The entry passes to the collection, so nothing here deletes it.
  void Add(DBHANDLE db, const UNID& unid) {
    ASSERT_EQ(collection_->RegisterDatabase(db), 1);
    auto* e = new nurvo_collection{};
    e->Flags = kEntryDocument;
    DBREPLICAINFO info{};
    NSFDbReplicaInfoGet(db, &info);
    // Copied as bytes because the two sides are different types; the size is that of the target
    // field.
    std::memcpy(&e->ReplicaId, &info.ID, sizeof e->ReplicaId);
    e->NoteUnid = unid;
    e->Count = 1;
    collection_->AppendEntry(e);
  }
  // Renders the item stored last, with the given collection as context or with none for nullptr.
  // Later options are appended to AddNewlines=No, so the searches for whole tags do not depend on
  // added line breaks.
  std::string Html(const std::string& options, NurvoCollection* collection) {
    auto chunk = Define("Everything");
    const std::string all = "AddNewlines=No " + options;
    char* text = chunk->GenerateHTML(nullptr, "HTML", all.c_str(), 0, collection, nullptr, nullptr);
    std::string result = text != nullptr ? text : "";
    // The returned text belongs to the session's allocator, so it is copied to a string before it
    // is given back.
    NurvoDealloc(Session(), text);
    return result;
  }
  // One ePub page of database number (1-based) of the collection.
  // The page rendered into a package that already holds the entries held
  // (pictures and resources are written before their page).
  std::string EpubPage(const std::string& options, WORD number, const std::vector<std::string>& held = {}) {
    auto chunk = Define("Everything");
    zipstorage zip(Session());
    EXPECT_EQ(zip.Create(0, nullptr), 0);
    // Six bytes of a GIF header are enough, because the tests look at the entry's name and not at
    // a picture.
    for (const std::string& name : held) EXPECT_EQ(zip.AddEntry(name.c_str(), "GIF89a", 6, 1, 1, 0), 0) << name;
    chunk->GenerateHTMLToEPub(&zip, "page.xhtml", options.c_str(), 0, nullptr, nullptr, collection_.get(), nullptr,
                              nullptr, nullptr, nullptr, nullptr, number);
    // The package must be closed before it is written to disk, where the probe reads it back.
    EXPECT_EQ(zip.Close(), 0);
    EXPECT_EQ(zip.WriteToFile(DataFile("page.zip").c_str()), 0);
    ZipProbeResult r = ProbeZip(DataFile("page.zip"), DataDir());
    EXPECT_TRUE(r.ok) << r.error;
    // The held entries were added first, so the page is the last entry.
    return r.entries.empty() ? "" : r.entries.back().bytes;
  }

  DBHANDLE second_ = NULLHANDLE;
  std::unique_ptr<NurvoCollection> collection_;
};

// Both linked documents are in the second database, but only inside has an entry. Its link must
// lead to the name the export gives that document, while outside, although its database has a
// slot, gets a script alert.
TEST_F(CollectionRenderTest, DocumentLinksNameTheExportsFiles) {
  const UNID first = Stored(Db());
  const UNID inside = Stored(second_);
  const UNID outside = Stored(second_);
  Add(Db(), first);
  Add(second_, inside);
  CdBuilder b;
  Start(b).Text(kPlain, "in ");
  LinkTo(b, second_, inside);
  b.Text(kPlain, " out ");
  LinkTo(b, second_, outside);
  Store(b);
  // 32 hex digits and the terminator.
  char unid[33];
  UnidToText(&inside, unid);
  const std::string alert = "javascript:alert(";
  struct Case {
    const char* options;
    std::string href;
  };
  // Inside is the second entry, hence capsuleDoc2. The other names are built as prefix,
  // underscore, UNID and extension: doc and .htm give doc_ + UNID + .htm, and ../p loses its path
  // and leaves p_. The extension is .html unless an option changes it, none drops it, and a link
  // directory goes in front.
  const Case cases[] = {
      {"Capsule=Yes", "#capsuleDoc2"},
      {"CollectionPrefix=doc Extension=.htm", std::string("doc_") + unid + ".htm"},
      {"CollectionPrefix=../p", std::string("p_") + unid + ".html"},
      {"Extension=none", unid},
      {"LinkURLDirectory=http://x/", std::string("http://x/") + unid + ".html"},
  };
  for (const Case& k : cases) {
    const std::string html = Html(k.options, collection_.get());
    EXPECT_NE(html.find("<a href=\"" + k.href + "\""), std::string::npos) << k.options << ": " << html;
    EXPECT_NE(html.find("<a href=\"" + alert), std::string::npos) << k.options << ": " << html;
  }
  // Without a collection the same link names the database and document.
  EXPECT_EQ(Html("", nullptr).find("capsuleDoc"), std::string::npos);
  // On an ePub page the link outside is its text: one anchor only.
  const std::string page = EpubPage("", 2);
  EXPECT_NE(page.find(std::string("<a href=\"") + unid + ".html\""), std::string::npos) << page;
  EXPECT_EQ(page.find(alert), std::string::npos) << page;
  // Searches again from one character past the first anchor. With no anchor at all, npos + 1 would
  // wrap to 0 and this would pass too, so the check for the UNID's anchor above is needed as well.
  EXPECT_EQ(page.find("<a ", page.find("<a ") + 1), std::string::npos) << page;
}

// The same item is rendered four times while callbacks are set and removed in between, so a
// missing callback and a present one can be compared for links and for text.
TEST_F(CollectionRenderTest, EventsGoThroughTheCollection) {
  Add(Db(), Stored(Db()));
  CdBuilder b;
  Start(b).Text(kPlain, "go ").HotspotBegin(11, 0x1000, "http://example.com/a", 0xFFAD);
  b.Text(kPlain, "there").HotspotEnd(0x00AE);
  Store(b);
  // No callback: no answer, so no anchor; the text stays.
  std::string html = Html("RaiseLinkEvent=All", collection_.get());
  EXPECT_EQ(html.find("<a"), std::string::npos) << html;
  EXPECT_NE(html.find("there"), std::string::npos) << html;
  collection_->QueryLinkData = [](NurvoCollection* c, WORD, const char* replica, WORD, TIMEDATE*, UNID*, UNID*,
                                  const char*, WORD, const char*, WORD, const char*, WORD) -> WORD {
    // For a link to an address the replica argument carries the address itself, not a replica ID.
    seen.linkReplica = replica != nullptr ? replica : "";
    // With the answer 2, string 1 becomes the href of the link. The length 18 is that of the
    // address without its terminator.
    c->LinkAnswer = 2;
    c->SetEventRetString(1, "http://host/answer", 18);
    return 0;
  };
  html = Html("RaiseLinkEvent=All", collection_.get());
  EXPECT_EQ(seen.linkReplica, "http://example.com/a");
  EXPECT_NE(html.find("href=\"http://host/answer\""), std::string::npos) << html;

  // Deliveries: through the collection's callback when it has one.
  collection_->ActOnText = [](NurvoCollection*, const char* text, WORD length) -> WORD {
    // Built from pointer and length, so the piece need not end with a terminator.
    seen.texts.emplace_back(text, length);
    return 0;
  };
  html = Html("OutputToEvent=Yes OutputAllToEvent=Yes", collection_.get());
  // The text may come in several pieces and a word may be split between two, so they are joined
  // before the search.
  std::string delivered;
  for (const std::string& t : seen.texts) delivered += t;
  EXPECT_NE(delivered.find("there"), std::string::npos) << delivered;
  // Text that went to the callback is missing from the result. Once the callback is removed, the
  // same options leave it in the result, so nothing is lost.
  EXPECT_EQ(html.find("there"), std::string::npos) << html;
  collection_->ActOnText = nullptr;
  html = Html("OutputToEvent=Yes OutputAllToEvent=Yes", collection_.get());
  EXPECT_NE(html.find("there"), std::string::npos) << html;
}

// A document link raised to the host names the linked database: its
// replica as the writer's text and as the ID read from that text.
TEST_F(CollectionRenderTest, LinkEventsCarryTheLinkedReplica) {
  const UNID target = Stored(second_);
  Add(Db(), Stored(Db()));
  Add(second_, target);
  CdBuilder b;
  Start(b).Text(kPlain, "see ");
  LinkTo(b, second_, target);
  Store(b);
  collection_->QueryLinkData = [](NurvoCollection* c, WORD, const char* replica, WORD, TIMEDATE* id, UNID*, UNID*,
                                  const char*, WORD, const char*, WORD, const char*, WORD) -> WORD {
    seen.linkReplica = replica != nullptr ? replica : "";
    // The ID the collection has read from the replica text, kept beside the text so that both can
    // be compared with the real replica.
    seen.linkReplicaId = *id;
    c->LinkAnswer = 2;
    c->SetEventRetString(1, "http://host/doc", 15);
    return 0;
  };
  const std::string html = Html("RaiseLinkEvent=All", collection_.get());
  EXPECT_NE(html.find("href=\"http://host/doc\""), std::string::npos) << html;
  DBREPLICAINFO info{};
  NSFDbReplicaInfoGet(second_, &info);
  TIMEDATE replica{};
  std::memcpy(&replica, &info.ID, sizeof replica);
  // The recorded ID starts as zero, so with a zero replica the checks below would pass even if no
  // ID had been read.
  ASSERT_NE(replica.Innards[0] | replica.Innards[1], 0u);
  char text[REPLICAID_TEXT_SIZE];
  // The expected text is made from the database's own replica, so a change in how the writer forms
  // its text or how the event reads it shows up here.
  ReplicaIdToText(&replica, text);
  EXPECT_EQ(seen.linkReplica, text);
  EXPECT_EQ(seen.linkReplicaId.Innards[0], replica.Innards[0]) << seen.linkReplica;
  EXPECT_EQ(seen.linkReplicaId.Innards[1], replica.Innards[1]) << seen.linkReplica;
}

// The database number passed with the page selects the folder: 2 gives imageres/db2/, 1 gives
// imageres/db1/, and 0 stands for no database and gives imageres/ alone. The picture's entry is
// put into the package under that same name first.
TEST_F(CollectionRenderTest, ImageResourcesLiveInTheirDatabasesFolder) {
  Add(Db(), Stored(Db()));
  Add(second_, Stored(second_));
  CdBuilder b;
  ResourcePicture(Start(b).Text(kPlain, "x"), "shared.gif");
  Store(b);
  EXPECT_NE(EpubPage("", 2, {"imageres/db2/shared.gif"}).find("<img src=\"imageres/db2/shared.gif\""),
            std::string::npos);
  EXPECT_NE(EpubPage("", 0, {"imageres/shared.gif"}).find("<img src=\"imageres/shared.gif\""), std::string::npos);

  EXPECT_NE(EpubPage("", 1, {"imageres/db1/shared.gif"}).find("<img src=\"imageres/db1/shared.gif\""),
            std::string::npos);

  // A table cell whose background is an image resource.
  const std::string back = "back.gif";
  CdBuilder table;
  Start(table).Add(0x00A3, {{"Flags", 0x0008}});
  table.Add(0x00A4, {{"Row", 0}, {"Column", 0}, {"LeftMargin", 0}, {"RightMargin", 1440}, {"RowSpan", 1},
                     {"ColumnSpan", 1}});
  // DataLength counts the name only, 8 for back.gif, although eight zero bytes come before it in
  // the data.
  table.Add(0xFF78, {{"Kind", 3}, {"Class", 19}, {"DataLength", back.size()}}, std::string(8, '\0') + back);
  table.Paragraph().PabRef(1).Text(kPlain, "cell");
  table.TableEnd(0x00A5);
  Store(table);
  const std::string page = EpubPage("", 2, {"imageres/db2/back.gif"});
  // A background goes out as a style and not as an img tag, but must take the same database
  // folder.
  EXPECT_NE(page.find("background-image: url(imageres/db2/back.gif);"), std::string::npos) << page;
}

// The names event of a saved picture goes to the collection's callback;
// its answers replace the file's path and the page's address.
TEST_F(CollectionRenderTest, NamesEventAnswersReplacePathAndAddress) {
  Add(Db(), Stored(Db()));
  std::string gif = "GIF89a";
  gif.resize(100, '\x01');
  // Bytes 6 to 9 of a GIF are its width and height. Left at the fill value they would read as
  // 0x0101 = 257 each; zeroed, the file states no size.
  gif[6] = gif[7] = gif[8] = gif[9] = '\0';
  CdBuilder b;
  Start(b).Text(kPlain, "x").Add(0x0099, {});
  b.ImageHeader(1, 0, 0, static_cast<DWORD>(gif.size()), 1).ImageSegment(gif);
  Store(b);
  TempDir images;
  // Static, so the lambda can use it without a capture and still convert to a plain callback. It
  // is set anew on each run because the temporary folder changes.
  static std::string hostPath;
  hostPath = images.File("host/chosen.gif");
  collection_->QueryExportNames = [](NurvoCollection* c, const char* kind, const char*, const char*) {
    seen.texts.push_back(kind);
    c->SetEventRetString(1, hostPath.c_str(), static_cast<WORD>(hostPath.size()));
    c->SetEventRetString(2, "http://host/chosen.gif", 22);
  };
  const std::string html =
      Html("ImageHandling=DISK RaiseNamesEvent=Images ImageDirectory=" + images.path(), collection_.get());
  // One picture must raise one event. A search with rfind from position 0 can match only at the
  // start, so the next check asks whether the kind begins with "Image,gif".
  ASSERT_EQ(seen.texts.size(), 1u);
  EXPECT_EQ(seen.texts[0].rfind("Image,gif", 0), 0u) << seen.texts[0];
  EXPECT_NE(html.find("src=\"http://host/chosen.gif\""), std::string::npos) << html;
  // The two answers act separately: string 2 is the address in the page, string 1 the place of the
  // file, which must hold the picture's bytes unchanged.
  EXPECT_EQ(ReadTextFile(hostPath), gif);
}

// An attachment's names event too: the host's file path and address.
TEST_F(CollectionRenderTest, AttachmentNamesEventGoesToTheCollection) {
  Add(Db(), Stored(Db()));
  CdBuilder b;
  // The length is given because the data contains zero bytes: 5 characters and 2 zeros make 7.
  // Without it the string would end after r.pdf.
  Start(b).Text(kPlain, "file: ").HotspotBegin(4, 0, std::string("r.pdf\0\0", 7)).Text(kPlain, "[icon]");
  b.HotspotEnd(0x00AA);
  Store(b);
  const std::string bytes = "%PDF-1.4 bytes";
  // Attached after Store, since the note is that of the item just stored, and under the name the
  // hotspot carries, r.pdf, which ties the two together.
  ASSERT_EQ(NSFNoteAttachMemory(Item()->NoteHandle, "r.pdf", bytes.data(), bytes.size()), NOERROR);
  TempDir files;
  static std::string hostPath;
  hostPath = files.File("chosen/report.pdf");
  collection_->QueryExportNames = [](NurvoCollection* c, const char* kind, const char*, const char*) {
    seen.texts.push_back(kind);
    c->SetEventRetString(1, hostPath.c_str(), static_cast<WORD>(hostPath.size()));
    c->SetEventRetString(2, "http://host/report.pdf", 22);
  };
  const std::string html = Html("AttachmentHandling=Disk RaiseNamesEvent=Files AttachmentDirectory=" + files.path(),
                                collection_.get());
  ASSERT_EQ(seen.texts.size(), 1u);
  EXPECT_EQ(seen.texts[0].rfind("File,pdf", 0), 0u) << seen.texts[0];
  EXPECT_NE(html.find("href=\"http://host/report.pdf\""), std::string::npos) << html;
  // The attachment has to arrive at the host's path, under the name chosen there and not as r.pdf,
  // with its bytes unchanged.
  EXPECT_EQ(ReadTextFile(hostPath), bytes);
}

// ImageResourceToDisk: a resource of the collection's second database is
// found there when the rendered item's own database has none.
TEST_F(CollectionRenderTest, ImageResourcesAreSavedFromTheCollectionsDatabases) {
  std::string gif = "GIF89a";
  gif.resize(64, '\x01');
  MakeImageResource(second_, "far.gif", gif);
  Add(Db(), Stored(Db()));
  Add(second_, Stored(second_));
  // Registering a database leaves its slot closed, so the slots are opened here for the search to
  // have a second database to look in.
  collection_->OpenAllDatabases();
  CdBuilder b;
  ResourcePicture(Start(b).Text(kPlain, "x"), "far.gif");
  Store(b);
  TempDir alone;
  // The same render without a collection comes first, to show that the item's own database does
  // not have the picture. An empty read is taken to mean that no file was written.
  Html("ImageHandling=DISK ImageResourceToDisk=Yes ImageDirectory=" + alone.path(), nullptr);
  EXPECT_EQ(ReadTextFile(alone.File("far.gif")), "") << "without the collection it is not found";
  // A folder of its own, so that a file from the first render could not pass for one of the
  // second.
  TempDir images;
  const std::string html =
      Html("ImageHandling=DISK ImageResourceToDisk=Yes ImageDirectory=" + images.path(), collection_.get());
  EXPECT_NE(html.find("<img src=\"far.gif\""), std::string::npos) << html;
  EXPECT_EQ(ReadTextFile(images.File("far.gif")), gif);
}

// The text of 40000 characters is more than one cell takes. The result stays below 33000 and must
// still end with its quotation mark, so the cell is closed even when it is cut.
TEST_F(CollectionRenderTest, ACutCsvCellIsReportedAndTheNextIsWhole) {
  Add(Db(), Stored(Db()));
  CdBuilder b;
  Start(b).Text(kPlain, std::string(40000, 'c'));
  Store(b);
  auto chunk = Define("Everything");
  char* text = chunk->GenerateHTML(nullptr, "Plain Text", "CSV=Yes AddNewlines=No", 0, collection_.get(), nullptr,
                                   nullptr);
  const std::string cut = text != nullptr ? text : "";
  NurvoDealloc(Session(), text);
  // The render still returns its text; only this number on the collection tells the caller that
  // some of it is missing.
  EXPECT_EQ(collection_->ErrorNumber, 20034);
  EXPECT_LT(cut.size(), 33000u);
  EXPECT_EQ(cut.back(), '"');

  chunk.reset();  // before its item goes with the next Store
  CdBuilder small;
  Start(small).Text(kPlain, "next");
  Store(small);
  chunk = Define("Everything");
  text = chunk->GenerateHTML(nullptr, "Plain Text", "CSV=Yes AddNewlines=No", 0, collection_.get(), nullptr, nullptr);
  // The same collection is used again after the cut: the short cell comes out whole, with nothing
  // carried over from the one before.
  EXPECT_STREQ(text, "\"next\"");
  NurvoDealloc(Session(), text);
}

}  // namespace
}  // namespace nntest
