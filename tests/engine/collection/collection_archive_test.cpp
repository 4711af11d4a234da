// The collection as web archives (.mht) and mail archives (.eml): names and
// refused extensions, the messages as Python's email package reads them
// (one capsule, or a file per document with its contents document), the
// navigation bar and contents icon, the buffer and attachment variants.
#include "collection_export_fixture.h"

#include "EngineServices.h"
#include "collection/mime_export.h"
#include "support/datadir.h"
#include "support/mime_probe.h"

#include "nnotes/nnotes.h"

#include <set>
#include <string>
#include <vector>

namespace nntest {
namespace {

// A GIF of one pixel.
const std::string kPixel("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00"
                         "\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
                         43);

// The Content-IDs the message's HTML refers to ("cid:x" as "<x>").
std::set<std::string> ReferencedCids(const MimeProbeResult& r) {
  std::set<std::string> ids;
  for (const nlohmann::json& part : r.data["parts"]) {
    if (part["type"] != "text/html" || !part["text"].is_string()) continue;
    const std::string html = part["text"].get<std::string>();
    for (std::size_t at = html.find("cid:"); at != std::string::npos; at = html.find("cid:", at + 4)) {
      const std::size_t end = html.find_first_of("\"' >", at);
      ids.insert("<" + html.substr(at + 4, end - at - 4) + ">");
    }
  }
  return ids;
}

std::set<std::string> PartCids(const MimeProbeResult& r) {
  std::set<std::string> ids;
  for (const nlohmann::json& part : r.data["parts"]) {
    if (part["cid"].is_string()) ids.insert(part["cid"].get<std::string>());
  }
  return ids;
}

std::string HtmlOf(const MimeProbeResult& r) {
  const nlohmann::json* html = r.Part("text/html");
  return html != nullptr && html->at("text").is_string() ? html->at("text").get<std::string>() : std::string();
}

class CollectionArchiveTest : public CollectionExportTest {
 protected:
  // Three documents: a picture in the first, a link from the second to
  // the first, plain text in the third; their UNIDs in order.
  std::vector<UNID> ThreeDocuments() {
    CdBuilder picture;
    picture.PabDef(1).PabRef(1).Text(kPlainFont, "first text").Graphic(1, 1).Image(1, 1, 1, kPixel);
    const UNID first = DocWith("Charlie", picture);
    CdBuilder linked;
    linked.PabDef(1).PabRef(1).Text(kPlainFont, "second text ");
    LinkTo(linked, db_, first);
    const UNID second = DocWith("Alpha", linked);
    const UNID third = Doc("Bravo", "third text");
    return {first, second, third};
  }
  void Web(const std::string& file, const std::string& options) {
    Collection()->ExportToWebArchive(file.c_str(), nullptr, "HTML", nullptr, 0, options.c_str(), 0, nullptr, nullptr,
                                     nullptr);
  }
  void Mail(const std::string& file, const std::string& options) {
    Collection()->ExportToMailArchive(file.c_str(), nullptr, "HTML", nullptr, 0, options.c_str(), 0, nullptr,
                                      nullptr, nullptr);
  }
  // Each message read without a defect, every cid: it refers to a part.
  static void ExpectSound(const MimeProbeResult& r, const std::string& what) {
    ASSERT_EQ(r.status, 0) << what << ": " << r.error;
    EXPECT_TRUE(r.data["defects"].empty()) << what << ": " << r.data["defects"].dump();
    EXPECT_TRUE(r.data["part_defects"].empty()) << what << ": " << r.data["part_defects"].dump();
    EXPECT_TRUE(r.data["unixfrom"].is_null()) << what;
    const std::set<std::string> parts = PartCids(r);
    for (const std::string& id : ReferencedCids(r)) EXPECT_EQ(parts.count(id), 1u) << what << ": " << id;
  }
};

TEST_F(CollectionArchiveTest, NamesFollowTheCallersFileAndOtherExtensionsAreRefused) {
  const std::vector<UNID> docs = ThreeDocuments();
  // Refused: nothing written, 1028 and 20017, the line.
  const struct {
    bool web;
    const char* file;
    const char* line;
  } refused[] = {
      {true, "out/X.EML", "LARIM: Invalid extension '.EML' for Web Archive file. Should be '.mht'"},
      {true, "out/x.html", "LARIM: Invalid extension '.html' for Web Archive file. Should be '.mht'"},
      {false, "out/x.Mht", "LARIM: Invalid extension '.Mht' for Mail Archive file. Should be '.eml'"},
      {false, "out/x.epub", "LARIM: Invalid extension '.epub' for Mail Archive file. Should be '.eml'"},
  };
  for (const auto& k : refused) {
    Collection()->StatusWord = NOERROR;
    Collection()->ErrorNumber = 0;
    if (k.web) {
      Web(DataFile(k.file), "Sort=No");
    } else {
      Mail(DataFile(k.file), "Sort=No");
    }
    EXPECT_EQ(Collection()->StatusWord, 1028) << k.file;
    EXPECT_EQ(Collection()->ErrorNumber, 20017) << k.file;
    EXPECT_NE(Log().find(k.line), std::string::npos) << k.line;
  }
  EXPECT_TRUE(FilesIn(DataFile("out")).empty());
  // Written: the capsule is the caller's file whatever its extension; with
  // Capsule=No the contents document is, and each document's file is the
  // path base, "_", its UNID and the kind's extension.
  Collection()->StatusWord = NOERROR;
  Collection()->ErrorNumber = 0;
  Web(DataFile("out/x.txt"), "Title=Subject Sort=No");
  EXPECT_EQ(FilesIn(DataFile("out")), std::vector<std::string>{"x.txt"});
  const MimeProbeResult capsule = RunMimeProbe(ReadFile(DataFile("out/x.txt")));
  ExpectSound(capsule, "x.txt");
  for (const char* text : {"first text", "second text", "third text"}) {
    EXPECT_NE(HtmlOf(capsule).find(text), std::string::npos) << text;
  }
  ASSERT_EQ(mkdir(DataFile("web").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(DataFile("mail").c_str(), 0700), 0);
  Web(DataFile("web/x.txt"), "Title=Subject Sort=No Capsule=No");
  Mail(DataFile("mail/m.eml"), "Title=Subject Sort=No Capsule=No");
  std::vector<std::string> web = {"x.txt"}, mail = {"m.eml"};
  for (const UNID& unid : docs) {
    web.push_back("x_" + Stem(unid) + ".mht");
    mail.push_back("m_" + Stem(unid) + ".eml");
  }
  std::sort(web.begin(), web.end());
  std::sort(mail.begin(), mail.end());
  EXPECT_EQ(FilesIn(DataFile("web")), web);
  EXPECT_EQ(FilesIn(DataFile("mail")), mail);
  EXPECT_EQ(Collection()->StatusWord, NOERROR) << Log();
}

// Capsule and files per document, web and mail archive: messages without
// defects under both policies, no line over 998 bytes, a part per cid:,
// each document's text, links to the files beside them, and the contents
// in the collection's order.
TEST_F(CollectionArchiveTest, ArchivesAreSoundMessagesWhoseLinksAndContentsFollowTheCollection) {
  const std::vector<UNID> docs = ThreeDocuments();
  ASSERT_EQ(mkdir(DataFile("files").c_str(), 0700), 0);
  Web(DataFile("out/c.mht"), "Title=Subject Sort=Yes");
  Mail(DataFile("out/c.eml"), "Title=Subject Sort=Yes");
  Web(DataFile("files/c.mht"), "Title=Subject Sort=Yes Capsule=No");
  Mail(DataFile("files/c.eml"), "Title=Subject Sort=Yes Capsule=No");
  EXPECT_EQ(Collection()->StatusWord, NOERROR) << Log();
  std::vector<std::string> names = {"out/c.mht", "out/c.eml", "files/c.mht", "files/c.eml"};
  for (const UNID& unid : docs) {
    names.push_back("files/c_" + Stem(unid) + ".mht");
    names.push_back("files/c_" + Stem(unid) + ".eml");
  }
  std::vector<std::string> messages;
  for (const std::string& name : names) messages.push_back(ReadFile(DataFile(name)));
  const std::vector<MimeProbeResult> r = RunMimeProbes(messages);
  for (std::size_t i = 0; i < r.size(); ++i) ExpectSound(r[i], names[i]);
  // The capsules: the documents in sort order (Alpha, Bravo, Charlie), the
  // link to Charlie as its place, the picture and the bar as parts.
  for (std::size_t i : {0, 1}) {
    const std::string html = HtmlOf(r[i]);
    const std::size_t a = html.find("second text"), b = html.find("third text"), c = html.find("first text");
    EXPECT_TRUE(a < b && b < c && c != std::string::npos) << names[i] << "\n" << html;
    EXPECT_NE(html.find("href=\"#capsuleDoc3\""), std::string::npos) << html;
    EXPECT_EQ(PartCids(r[i]).count("<_a_capsulenavbar>"), 1u) << names[i];
    EXPECT_EQ(PartCids(r[i]).count("<_a_doclink>"), 1u) << names[i];
    EXPECT_NE(r[i].Part("image/gif"), nullptr);
  }
  // The contents documents list the documents in sort order, as links to
  // their files.
  for (std::size_t i : {2, 3}) {
    const std::string html = HtmlOf(r[i]);
    const std::string ext = i == 2 ? ".mht" : ".eml";
    const std::size_t a = html.find("c_" + Stem(docs[1]) + ext), b = html.find("c_" + Stem(docs[2]) + ext),
                      c = html.find("c_" + Stem(docs[0]) + ext);
    EXPECT_TRUE(a < b && b < c && c != std::string::npos) << names[i] << "\n" << html;
    EXPECT_EQ(PartCids(r[i]).count("<_a_capsulenavbar>"), 0u) << names[i];
  }
  // A document's file: its text, no bar, its link to the other's file.
  for (std::size_t i = 4; i < r.size(); ++i) {
    EXPECT_EQ(PartCids(r[i]).count("<_a_capsulenavbar>"), 0u) << names[i];
  }
  const std::string second = HtmlOf(r[6]);
  EXPECT_NE(second.find("second text"), std::string::npos) << second;
  EXPECT_NE(second.find("href=\"c_" + Stem(docs[0]) + ".mht\""), std::string::npos) << second;
}

// The navigation bar: a part of its own in every capsule, referred to by
// cid: unless DataImages= lets the bar's 2176 base64 characters into the
// HTML; the contents icon with Threadmap= unless IncludeTOC=No.
TEST_F(CollectionArchiveTest, TheBarFollowsDataImagesAndTheContentsIconThreadmap) {
  ThreeDocuments();
  const struct {
    const char* options;
    bool cid;       // the HTML names the bar's part
    bool data;      // the HTML holds the bar
    bool icon;      // the contents icon's part
  } cases[] = {
      {"", true, false, false},
      {"DataImages=Yes", false, true, false},
      {"DataImages=300", true, false, false},
      {"DataImages=3000", false, true, false},
      {"Threadmap=Yes IncludeTOC=No", true, false, false},
      {"Threadmap=Yes", true, false, true},
  };
  std::vector<std::string> messages;
  for (const auto& k : cases) {
    const std::string file = DataFile("out/bar.mht");
    Web(file, std::string("Sort=No ") + k.options);
    messages.push_back(ReadFile(file));
  }
  const std::vector<MimeProbeResult> r = RunMimeProbes(messages);
  for (std::size_t i = 0; i < r.size(); ++i) {
    const auto& k = cases[i];
    ExpectSound(r[i], k.options);
    const std::string html = HtmlOf(r[i]);
    EXPECT_EQ(html.find("src=\"cid:_a_capsulenavbar\"") != std::string::npos, k.cid) << k.options;
    EXPECT_EQ(html.find("src=\"data:image/jpeg;base64,") != std::string::npos, k.data) << k.options;
    EXPECT_EQ(PartCids(r[i]).count("<_a_capsulenavbar>"), 1u) << k.options;
    EXPECT_EQ(PartCids(r[i]).count("<_a_tocicon>"), k.icon ? 1u : 0u) << k.options;
  }
}

// A document's files that no hotspot shows travel with it as the files
// its hotspots name do: in the capsule and in the document's own file,
// each once, after the hotspots' files.
TEST_F(CollectionArchiveTest, FilesNoHotspotShowsTravelWithTheirDocument) {
  auto attach = [](std::vector<std::pair<std::string, std::string>> files) {
    return [files](NOTEHANDLE note) {
      for (const auto& [name, bytes] : files) {
        ASSERT_EQ(NSFNoteAttachMemory(note, name.c_str(), bytes.data(), static_cast<DWORD>(bytes.size())), NOERROR);
      }
    };
  };
  CdBuilder shown;
  const std::string hotspot = std::string("report.pdf") + '\0';
  shown.PabDef(1).PabRef(1).Text(kPlainFont, "first text ").HotspotBegin(4, 0, hotspot).Text(kPlainFont, "report.pdf");
  shown.HotspotEnd();
  const UNID first = DocWith("Alpha", shown, {}, attach({{"agenda.txt", "agenda"}, {"report.pdf", "%PDF report"}}));
  CdBuilder plain;
  plain.PabDef(1).PabRef(1).Text(kPlainFont, "second text");
  const UNID second = DocWith("Bravo", plain, {}, attach({{"minutes.doc", "minutes"}}));
  ASSERT_EQ(mkdir(DataFile("files").c_str(), 0700), 0);
  Mail(DataFile("out/c.eml"), "Title=Subject Sort=No");
  Mail(DataFile("files/c.eml"), "Title=Subject Sort=No Capsule=No");
  EXPECT_EQ(Collection()->StatusWord, NOERROR) << Log();
  const std::vector<std::string> names = {"out/c.eml", "files/c_" + Stem(first) + ".eml",
                                          "files/c_" + Stem(second) + ".eml"};
  const std::vector<std::vector<std::string>> expected = {
      {"report.pdf", "agenda.txt", "minutes.doc"}, {"report.pdf", "agenda.txt"}, {"minutes.doc"}};
  std::vector<std::string> messages;
  for (const std::string& name : names) messages.push_back(ReadFile(DataFile(name)));
  const std::vector<MimeProbeResult> r = RunMimeProbes(messages);
  for (std::size_t i = 0; i < r.size(); ++i) {
    ExpectSound(r[i], names[i]);
    std::vector<std::string> files;
    for (const nlohmann::json& part : r[i].data["parts"]) {
      if (part["filename"].is_string()) files.push_back(part["filename"]);
    }
    EXPECT_EQ(files, expected[i]) << names[i] << " " << r[i].Tree();
  }
}

// GenerateWebArchive: the capsule in the caller's buffer while it fits; the
// attachment variant: the message attached to a registered note only.
TEST_F(CollectionArchiveTest, BufferAndAttachmentVariants) {
  Doc("Alpha", "first text");
  Doc("Beta", "second text");
  std::vector<char> buffer(65406 + 16, '\x7F');
  DWORD length = 0;
  Collection()->GenerateWebArchive(nullptr, "HTML", nullptr, 0, "Sort=No", 0, buffer.data(), &length, nullptr, nullptr,
                                   nullptr, nullptr);
  EXPECT_EQ(Collection()->StatusWord, NOERROR) << Log();
  const std::string text(buffer.data(), length);
  EXPECT_EQ(buffer[length], '\0');
  const MimeProbeResult capsule = RunMimeProbe(text);
  ExpectSound(capsule, "buffer");
  EXPECT_NE(HtmlOf(capsule).find("second text"), std::string::npos);
  EXPECT_EQ(PartCids(capsule).count("<_a_capsulenavbar>"), 1u);
  // Starting near its end: nothing fits, nothing is written past it.
  std::fill(buffer.begin(), buffer.end(), '\x7F');
  length = 65000;
  Collection()->GenerateWebArchive(nullptr, "HTML", nullptr, 0, "Sort=No", 0, buffer.data(), &length, nullptr, nullptr,
                                   nullptr, nullptr);
  EXPECT_EQ(Collection()->ErrorNumber, 20035);
  EXPECT_EQ(length, 65000u);
  for (std::size_t i = 0; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '\x7F') << i;

  NOTEHANDLE target = NULLHANDLE;
  ASSERT_EQ(NSFNoteCreate(db_, &target), NOERROR);
  const std::string options =
      "Sort=No AttachDBHandle=" + std::to_string(db_) + " AttachNoteHandle=" + std::to_string(target);
  Collection()->ExportToWebArchiveAttachment("coll.mht", nullptr, "HTML", nullptr, 0, options.c_str(), 0, nullptr,
                                             nullptr, nullptr);
  EXPECT_NE(Log().find("failed to attach file 'coll.mht' with length"), std::string::npos) << Log();
  EXPECT_NE(Log().find("at 1749 in colli"), std::string::npos) << Log();
  EXPECT_FALSE(NSFItemIsPresent(target, "$FILE", 5));
  Session()->RegisterRenderHandle(db_);
  Session()->RegisterRenderHandle(target);
  const std::string before = Log();
  Collection()->ExportToWebArchiveAttachment("coll.mht", nullptr, "HTML", nullptr, 0, options.c_str(), 0, nullptr,
                                             nullptr, nullptr);
  EXPECT_TRUE(NSFItemIsPresent(target, "$FILE", 5));
  EXPECT_EQ(Log().find("attach file 'coll.mht'", before.size()), std::string::npos) << "no line on success";
  EXPECT_FALSE(Exists(DataFile("coll.mht")));
  // A name of another kind is refused before anything is made.
  Collection()->ExportToWebArchiveAttachment("coll.eml", nullptr, "HTML", nullptr, 0, options.c_str(), 0, nullptr,
                                             nullptr, nullptr);
  EXPECT_EQ(Collection()->StatusWord, 1028);
  Session()->ClearRenderHandles();
  NSFNoteClose(target);
}

// A message whose attachment memory kept from being read stops part way:
// no cut message stays, in the capsule or in a document's own file (the
// other document's file is whole), and the failure is counted where the
// programs look.
TEST_F(CollectionArchiveTest, AMessageCutShortByMemoryLeavesNoFile) {
  auto attach = [](NOTEHANDLE note) {
    const std::string bytes(100000, 'a');
    ASSERT_EQ(NSFNoteAttachMemory(note, "a.txt", bytes.data(), static_cast<DWORD>(bytes.size())), NOERROR);
  };
  CdBuilder plain;
  plain.PabDef(1).PabRef(1).Text(kPlainFont, "some text");
  const UNID first = DocWith("Alpha", plain, {}, attach);
  const UNID second = DocWith("Bravo", plain, {}, attach);
  // The capsule: the first attachment is written, the second cannot be read.
  MimeExportSeamHook = [](const char* step) {
    if (std::string(step) == "capsule") nn::FailNextObjectReads(2);
  };
  DWORD failuresBefore = AllocationFailures();
  Mail(DataFile("out/c.eml"), "Title=Subject Sort=No");
  MimeExportSeamHook = nullptr;
  nn::FailNextObjectReads(0);
  EXPECT_EQ(Collection()->StatusWord, nnstatus::kNoMemory) << Log();
  EXPECT_NE(AllocationFailures(), failuresBefore);
  EXPECT_FALSE(Exists(DataFile("out/c.eml")));
  EXPECT_NE(Log().find("could not be written whole; it was removed: Insufficient memory"), std::string::npos) << Log();
  // A file per document: the first document's attachment cannot be read.
  ASSERT_EQ(mkdir(DataFile("files").c_str(), 0700), 0);
  nn::FailNextObjectReads(1);
  failuresBefore = AllocationFailures();
  Mail(DataFile("files/c.eml"), "Title=Subject Sort=No Capsule=No IncludeTOC=No");
  nn::FailNextObjectReads(0);
  EXPECT_NE(AllocationFailures(), failuresBefore);
  EXPECT_FALSE(Exists(DataFile("files/c_" + Stem(first) + ".eml")));
  const MimeProbeResult whole = RunMimeProbe(ReadFile(DataFile("files/c_" + Stem(second) + ".eml")));
  ExpectSound(whole, "the second document");
}

}  // namespace
}  // namespace nntest
