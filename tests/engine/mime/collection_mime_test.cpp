// The MIME writer called by a collection export: the decorations in the
// related part, the collection's act-on-text slot, no mbox line, the
// quoted-printable default under DataImages=, the collection's links and
// the database of the document's slot serving its image resources.
#include "engine/collection/collection_kit.h"
#include "engine/mime/mime_body_fixture.h"

#include "NurvoCollection.h"
#include "codec/base64.h"
#include "session/link_icons.h"
#include "support/image_resource_kit.h"
#include "writer/render_steps.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace nntest {
namespace {

std::string NavBarBytes() {
  const char* text = CapsuleNavImageBase64();
  const DWORD length = static_cast<DWORD>(std::strlen(text));
  std::string bytes(length, '\0');
  bytes.resize(Base64Decode(text, reinterpret_cast<BYTE*>(bytes.data()), length, length));
  return bytes;
}

std::string TwistyBytes() {
  const LinkIcon& icon = GetLinkIcon(LinkIconKind::kTwisty);
  return std::string(reinterpret_cast<const char*>(icon.Gif), icon.GifSize);
}

// What a collection's act-on-text routine received, and how often.
std::string g_received;
int g_calls = 0;
WORD Receive(NurvoCollection*, const char* text, WORD length) {
  g_received.append(text, length);
  ++g_calls;
  return 0;
}
WORD HostsOwn(NurvoCollection*, const char*, WORD) { return 0; }

class CollectionMimeTest : public MimeBodyTest {
 protected:
  void SetUp() override {
    MimeBodyTest::SetUp();
    g_received.clear();
    g_calls = 0;
  }
  void TearDown() override {
    collection_.reset();
    MimeBodyTest::TearDown();
  }
  NurvoCollection* Coll() {
    if (!collection_) {
      collection_ = std::make_unique<NurvoCollection>(Session());
      EXPECT_EQ(collection_->RegisterDatabase(Db()), 1);
    }
    return collection_.get();
  }
  // The writer as the export calls it for a document's file (slot: its
  // slot + 1).
  std::string ToFile(NurvoRTItem* item, const std::string& htmlOptions, const std::string& options = "",
                     WORD slot = 1, const std::string& file = "c.mht") {
    const std::string path = DataFile(file);
    item->SaveAsMimeInternal(path.c_str(), nullptr, nullptr, "HTML", options.c_str(), 0, htmlOptions.c_str(), 0,
                             nullptr, nullptr, 1, 1, Coll(), nullptr, nullptr, nullptr, slot);
    return FileText(path);
  }
  // The writer into a buffer of capacity bytes as the export calls it: the
  // text the buffer holds at the end.
  std::string ToBuffer(NurvoRTItem* item, const std::string& htmlOptions, void* actOnText, DWORD capacity = 65406) {
    std::vector<char> buffer(capacity + 1, '\0');
    DWORD length = capacity;
    item->SaveAsMimeInternal("0", nullptr, nullptr, "HTML", "", 0, htmlOptions.c_str(), 0, buffer.data(), &length, 1,
                             0, Coll(), actOnText, nullptr, nullptr, 1);
    return std::string(buffer.data(), length);
  }
  NurvoRTItem* PlainDocument(const std::string& text = "Collected text") {
    CdBuilder b;
    Para(Start(b), text);
    return Bind(Memo(b));
  }
  // The Content-IDs of the leaf parts, in order.
  static std::vector<std::string> Cids(const MimeProbeResult& r) {
    std::vector<std::string> ids;
    for (const nlohmann::json& part : r.data["parts"]) {
      if (part["cid"].is_string()) ids.push_back(part["cid"].get<std::string>());
    }
    return ids;
  }

  std::unique_ptr<NurvoCollection> collection_;
};

// The options decide the decorations; they open the related part, first in
// it, with their pictures, in a file and in a buffer alike.
TEST_F(CollectionMimeTest, DecorationsSitInTheRelatedPartWithTheirPictures) {
  const std::string bar = NavBarBytes();
  ASSERT_GT(bar.size(), 1000u);
  const struct {
    const char* htmlOptions;
    bool buffer;
    const char* tree;
    std::vector<std::string> cids;
  } cases[] = {
      {"Capsule='No'", false, "1 multipart/alternative, 1.1 text/html", {}},
      {"Capsule='No' Threadmap='Yes' IncludeTOC='No'", false, "1 multipart/alternative, 1.1 text/html", {}},
      {"Capsule='No' Threadmap='Yes'", false,
       "1 multipart/related, 1.1 multipart/alternative, 1.1.1 text/html, 1.2 image/gif", {"<_a_tocicon>"}},
      {"Capsule='Yes' Threadmap='No'", false,
       "1 multipart/related, 1.1 multipart/alternative, 1.1.1 text/html, 1.2 image/jpeg", {"<_a_capsulenavbar>"}},
      {"", true, "1 multipart/related, 1.1 multipart/alternative, 1.1.1 text/html, 1.2 image/jpeg",
       {"<_a_capsulenavbar>"}},
      {"Threadmap= IncludeTOC='3'", true,
       "1 multipart/related, 1.1 multipart/alternative, 1.1.1 text/html, 1.2 image/jpeg, 1.3 image/gif",
       {"<_a_capsulenavbar>", "<_a_tocicon>"}},
  };
  NurvoRTItem* item = PlainDocument();
  std::vector<std::string> messages;
  for (const auto& c : cases) {
    messages.push_back(c.buffer ? ToBuffer(item, c.htmlOptions, nullptr) : ToFile(item, c.htmlOptions));
    EXPECT_EQ(item->LastStatus, NOERROR) << c.htmlOptions;
  }
  const std::vector<MimeProbeResult> r = RunMimeProbes(messages);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    ASSERT_EQ(r[i].status, 0) << c.htmlOptions << r[i].error;
    EXPECT_EQ(r[i].Tree(), c.tree) << c.htmlOptions << "\n" << messages[i];
    EXPECT_EQ(Cids(r[i]), c.cids) << c.htmlOptions;
    EXPECT_TRUE(r[i].data["defects"].empty()) << r[i].data["defects"].dump();
    // A collection's archive is one message: no mbox separator line.
    EXPECT_TRUE(r[i].data["unixfrom"].is_null()) << messages[i].substr(0, 80);
    EXPECT_EQ(messages[i].rfind("From ", 0), std::string::npos);
    const nlohmann::json* jpeg = r[i].Part("image/jpeg");
    if (jpeg != nullptr) {
      EXPECT_EQ(jpeg->at("md5"), Md5Hex(bar)) << c.htmlOptions;
    }
    const nlohmann::json* gif = r[i].Part("image/gif");
    if (gif != nullptr) {
      EXPECT_EQ(gif->at("md5"), Md5Hex(TwistyBytes())) << c.htmlOptions;
    }
  }
  // The same document without a collection keeps its separator line and
  // has no decorations.
  const std::string plain = Export(item, "", nullptr, "p.mht", "Threadmap='Yes'");
  EXPECT_EQ(plain.rfind("From ", 0), 0u) << plain.substr(0, 80);
  EXPECT_EQ(plain.find("_a_"), std::string::npos);
}

// The caller's routine is the collection's for the call: full buffers go
// to it (never to the chunk's slot, whose routines take a chunk), and the
// collection's own routine is back afterwards.
TEST_F(CollectionMimeTest, BuffersGoToTheCollectionsRoutineWhichIsPutBackAfterwards) {
  NurvoCollection* coll = Coll();
  coll->ActOnText = &HostsOwn;
  CdBuilder b;
  Start(b);
  for (int i = 0; i < 20; ++i) Para(b, "Paragraph " + std::to_string(i) + " " + std::string(150, 'x'));
  NurvoRTItem* item = Bind(Memo(b));
  const std::string rest = ToBuffer(item, "Threadmap='Yes'", reinterpret_cast<void*>(&Receive), 1000);
  EXPECT_EQ(item->LastStatus, NOERROR);
  EXPECT_GT(g_calls, 3);
  EXPECT_EQ(coll->ActOnText, &HostsOwn);
  const std::string message = g_received + rest;
  const MimeProbeResult r = RunMimeProbe(message);
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_EQ(r.Tree(), "1 multipart/related, 1.1 multipart/alternative, 1.1.1 text/html, 1.2 image/jpeg, "
                      "1.3 image/gif")
      << message;
  const nlohmann::json* html = r.Part("text/html");
  ASSERT_NE(html, nullptr);
  for (int i = 0; i < 20; ++i) {
    EXPECT_NE(html->at("text").get<std::string>().find("Paragraph " + std::to_string(i) + " " + std::string(150, 'x')),
              std::string::npos);
  }

  // Without a routine a full buffer stops the output, and the collection
  // keeps its own routine all the same.
  ToBuffer(item, "", nullptr, 200);
  EXPECT_EQ(item->LastStatus, nnstatus::kBufferTooSmall);
  EXPECT_EQ(coll->ActOnText, &HostsOwn);
}

// DataImages= puts pictures into the HTML as data addresses, one long line
// each: the HTML part is then quoted-printable unless the options name an
// encoding.
TEST_F(CollectionMimeTest, DataImagesMakeTheHtmlQuotedPrintableUnlessAnEncodingIsNamed) {
  CdBuilder b;
  Para(Start(b), "Picture").Graphic(1, 1).Image(1, 1, 1, "GIF89a" + RandomBytes(3000, 7));
  NurvoRTItem* item = Bind(Memo(b));
  const struct {
    const char* options;
    const char* htmlOptions;
    const char* encoding;  // of the HTML part; "" none named
  } cases[] = {
      {"", "Capsule='No' DataImages='Max'", "quoted-printable"},
      {"", "Capsule='No' DataImages='8000'", "quoted-printable"},
      {"ContentTransferEncoding='8bit'", "Capsule='No' DataImages='Max'", "8bit"},
      {"QuotedPrintable='No'", "Capsule='No' DataImages='Max'", ""},
      {"", "Capsule='No'", ""},
  };
  for (const auto& c : cases) {
    const std::string message = ToFile(item, c.htmlOptions, c.options);
    const std::string header = message.substr(0, message.find("<html>"));
    const std::size_t at = header.rfind("--=_alt1");
    ASSERT_NE(at, std::string::npos) << header;
    const std::string partHeader = header.substr(at);
    if (c.encoding[0] != '\0') {
      EXPECT_NE(partHeader.find(std::string("Content-Transfer-Encoding: ") + c.encoding), std::string::npos)
          << c.options << c.htmlOptions << "\n" << partHeader;
    } else {
      EXPECT_EQ(partHeader.find("Content-Transfer-Encoding"), std::string::npos) << partHeader;
    }
    // The options' own word may give long lines; the default gives none.
    if (c.options[0] != '\0') continue;
    const MimeProbeResult r = RunMimeProbe(message);
    ASSERT_EQ(r.status, 0) << c.htmlOptions << r.error;
    const nlohmann::json* html = r.Part("text/html");
    ASSERT_NE(html, nullptr) << message;
    const bool data = html->at("text").get<std::string>().find("data:image/gif;base64,") != std::string::npos;
    EXPECT_EQ(data, std::string(c.htmlOptions).find("DataImages") != std::string::npos) << c.htmlOptions;
  }
}

// The rendering sees the collection: a link to one of its documents names
// its place in the capsule or the file the export writes for it; a link
// out of it is the alert.
TEST_F(CollectionMimeTest, DocumentLinksFollowTheCollection) {
  NurvoCollection* coll = Coll();
  NOTEHANDLE target = NewNote(false);
  SetText(target, "Subject", "Target");
  ASSERT_EQ(NSFNoteUpdate(target, 0), NOERROR);
  ORIGINATORID oid{};
  NSFNoteGetInfo(target, _NOTE_OID, &oid);
  const UNID inside{oid.File, oid.Note};
  const UNID outside{{0x11111111, 0x22222222}, {0x33333333, 0x44444444}};
  for (const UNID& unid : {UNID{{1, 2}, {3, 4}}, inside}) {
    auto* entry = new nurvo_collection{};
    entry->Flags = kEntryDocument;
    DBREPLICAINFO info{};
    NSFDbReplicaInfoGet(Db(), &info);
    std::memcpy(&entry->ReplicaId, &info.ID, sizeof entry->ReplicaId);
    entry->NoteUnid = unid;
    entry->Count = 1;
    coll->AppendEntry(entry);
  }
  CdBuilder b;
  Para(Start(b), "In");
  LinkTo(b, Db(), inside);
  Para(b, "Out");
  LinkTo(b, Db(), outside);
  NurvoRTItem* item = Bind(Memo(b));
  char unidText[33];
  std::snprintf(unidText, sizeof unidText, "%.8X%.8X%.8X%.8X", inside.File.Innards[1], inside.File.Innards[0],
                inside.Note.Innards[1], inside.Note.Innards[0]);
  const struct {
    const char* htmlOptions;
    std::string href;
  } cases[] = {
      {"Capsule='yes'", "#capsuleDoc2"},
      {"Capsule='No' CollectionPrefix='coll' Extension='.mht'", std::string("coll_") + unidText + ".mht"},
  };
  for (const auto& c : cases) {
    const MimeProbeResult r = RunMimeProbe(ToFile(item, c.htmlOptions));
    ASSERT_EQ(r.status, 0) << r.error;
    const std::string html = r.Part("text/html")->at("text").get<std::string>();
    EXPECT_NE(html.find("href=\"" + c.href + "\""), std::string::npos) << c.htmlOptions << "\n" << html;
    EXPECT_NE(html.find("javascript:alert('Linked%20document%20not%20included%20in%20collection');"),
              std::string::npos)
        << html;
  }
}

// Without a database of its own in the link, an image resource comes from
// the database of the document's slot (slot + 1 given), not from the
// database of the note being written (a collection's temporary note).
TEST_F(CollectionMimeTest, TheDocumentsDatabaseServesImageResources) {
  const std::string own = "GIF89a" + RandomBytes(300, 31);
  const std::string documents = "GIF89a" + RandomBytes(300, 32);
  MakeImageResource(Db(), "logo.gif", own);
  ASSERT_EQ(NSFDbCreate("docs.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
  DBHANDLE docs = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("docs.nsf", &docs), NOERROR);
  MakeImageResource(docs, "logo.gif", documents);
  NurvoCollection* coll = Coll();
  ASSERT_EQ(coll->RegisterDatabase(docs), 1);
  CdBuilder b;
  ResourcePicture(Para(Start(b), "Logo"), "logo.gif");
  NurvoRTItem* item = Bind(Memo(b));
  NSFDbClose(docs);
  coll->OpenAllDatabases();
  ASSERT_NE(coll->SlotHandles[1], NULLHANDLE);
  const std::vector<std::string> messages = {ToFile(item, "Capsule='No'", "", 2, "slot2.mht"),
                                             ToFile(item, "Capsule='No'", "", 1, "slot1.mht")};
  // A closed slot is opened by its path for the part.
  coll->CloseAllDatabases();
  const std::string closed = ToFile(item, "Capsule='No'", "", 2, "closed.mht");
  const std::vector<MimeProbeResult> r = RunMimeProbes({messages[0], messages[1], closed});
  const std::string expected[] = {Md5Hex(documents), Md5Hex(own), Md5Hex(documents)};
  for (std::size_t i = 0; i < r.size(); ++i) {
    ASSERT_EQ(r[i].status, 0) << r[i].error;
    const nlohmann::json* gif = r[i].Part("image/gif");
    ASSERT_NE(gif, nullptr) << i;
    EXPECT_EQ(gif->at("cid"), "<logo.gif>");
    EXPECT_EQ(gif->at("md5"), expected[i]) << i;
  }
}

// In a capsule the file attachments after a document's marker are that
// document's: the capsule's own note holds none.
TEST_F(CollectionMimeTest, ACapsulesAttachmentsComeFromTheMarkedDocument) {
  const std::string bytes = RandomBytes(900, 41);
  NOTEHANDLE document = NewMemo();
  Attach(document, "report.bin", bytes);
  ORIGINATORID oid{};
  NSFNoteGetInfo(document, _NOTE_OID, &oid);
  UNID unid{oid.File, oid.Note};
  char unidText[UNID_TEXT_SIZE];
  UnidToText(&unid, unidText);
  CdBuilder b;
  Start(b);
  b.Text(kPlain, "[<!--$hDB=" + std::to_string(Db()) + "$unid=" + unidText + "-->]");
  FileHotspot(Para(b, "Report"), "report.bin");
  NurvoRTItem* item = Bind(Memo(b));
  const std::string unmarked = ToFile(item, "", "", 1, "unmarked.eml");
  EXPECT_EQ(item->LastStatus, nnstatus::kMissingArgument) << "the capsule's note has no such attachment";
  ASSERT_EQ(Session()->RegisterRenderHandle(Db()), 1);
  const std::string marked = ToFile(item, "", "", 1, "marked.eml");
  EXPECT_EQ(item->LastStatus, NOERROR);
  Session()->ClearRenderHandles();
  const std::vector<MimeProbeResult> r = RunMimeProbes({unmarked, marked});
  ASSERT_EQ(r[0].status, 0) << r[0].error;
  ASSERT_EQ(r[1].status, 0) << r[1].error;
  EXPECT_EQ(r[0].Part("application/octet-stream"), nullptr) << unmarked;
  const nlohmann::json* part = r[1].Part("application/octet-stream");
  ASSERT_NE(part, nullptr) << marked;
  EXPECT_EQ(part->at("md5"), Md5Hex(bytes));
}

}  // namespace
}  // namespace nntest
