// Journal reports (envelopes) in file mode around a message rendered before
// in buffer mode, read back by Python's email package: the part tree, the
// journal-header part, the enclosed message's subject, tree and attachment
// bytes, the report's own header lines; and the refusals.
#include "engine/mime/mime_fixture.h"

#include "codec/attachment_output.h"
#include "mime/journal_header.h"
#include "session/attachment_services.h"
#include "support/cd_builder.h"

#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace nntest {
namespace {

// Renders one memo into the session's cache and then exports reports that enclose that text, so
// that what Python reads inside a report can be compared with the message itself. Memo builds the
// note, Render fills the caches "ActOnText" and "JournalHeader", and Export writes a file and
// returns its text. Order counts: an export that reuses the cache takes what the latest Render
// left there. Subtree renumbers the enclosed message's parts from 1, which makes its tree
// comparable with that of the bare message.
constexpr DWORD kPlain = 0x0A000001;
// Given as the plain header, it makes the report carry the journal header as a text/plain part;
// the same Envelope=1 export with nullptr has message/rfc822 as its sole part.
constexpr char kPlainHeader[] = "Content-type: text/plain; charset=\"us-ascii\"";

// Read in binary mode so that line ends arrive as written. A file that cannot be opened gives an
// empty string, which is why RefusedReportsWriteNothing asks access() whether a file exists.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The part tree under prefix, with prefix replaced by "1".
std::string Subtree(const MimeProbeResult& r, const std::string& prefix) {
  std::string text;
  for (const auto& entry : r.data["tree"]) {
    const std::string path = entry[0].get<std::string>();
    // A bare prefix match would let "1.2.10" pass for a part under "1.2.1", so the character after
    // the prefix has to be a dot unless the path ends there.
    if (path.rfind(prefix, 0) != 0 || (path.size() > prefix.size() && path[prefix.size()] != '.')) continue;
    if (!text.empty()) text += ", ";
    // With prefix "1.2.1", the path "1.2.1.1.2" becomes "1" + ".1.2", that is "1.1.2".
    text += "1" + path.substr(prefix.size()) + " " + entry[1].get<std::string>();
  }
  return text;
}

class EnvelopeTest : public MimeTest {
 protected:
  void SetUp() override {
    MimeTest::SetUp();
    MakeDirectory();
    // snprintf stops at the size of the array and ends the string with a NUL.
    std::snprintf(Globals()->InternetDomain, sizeof Globals()->InternetDomain, "acme.example");
  }

  // A memo with a picture and a file attachment, a From line that differs
  // from Sender only in case, and recipients.
  NOTEHANDLE Memo() {
    CdBuilder b;
    b.PabDef(1).PabRef(1).Paragraph().Text(kPlain, "Figures").Graphic(1, 1).Image(1, 1, 1, kGif);
    // The length 6 keeps the NUL after "r.bin"; built from the literal alone, the string would
    // stop before it.
    b.Paragraph().HotspotBegin(4, 0, std::string("r.bin\0", 6)).Text(kPlain, "icon").HotspotEnd();
    NOTEHANDLE note = NewNote(false);
    SetText(note, "Principal", "Ann@Acme.Example");
    SetText(note, "INetFrom", "ann@acme.example");
    SetList(note, "SendTo", {"CN=Bob Ray/O=Acme"});
    SetList(note, "CopyTo", {"Sales"});
    SetList(note, "BlindCopyTo", {"audit@acme.example"});
    SetText(note, "Subject", "Quarterly report");
    std::string value = b.Stream();
    AppendComposite(note, "Body", Bytes(value.begin(), value.end()));
    EXPECT_EQ(AttachBuffer(Db(), note, "r.bin", attachment_.data(), static_cast<DWORD>(attachment_.size())),
              NOERROR);
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    return note;
  }

  // The message in buffer form, collected in "ActOnText" (and the journal
  // header in "JournalHeader" at level journal); its text as a file would
  // take it.
  std::string Render(NurvoRTItem* item, int journal) {
    // Emptied first, so what JournalHeaderText reads afterwards belongs to this render; at level 0
    // the cache stays empty.
    Session()->CleanUpCachedStuff(kJournalHeaderCache);
    std::vector<char> buffer(8192);
    DWORD length = static_cast<DWORD>(buffer.size());
    const std::string options = "CacheJournalHeader=" + std::to_string(journal);
    item->GenerateMIMEForRTItem(0, nullptr, nullptr, "HTML", options.c_str(), 0, "", 0, buffer.data(), &length,
                                nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(item->LastStatus, NOERROR);
    FILE* f = std::tmpfile();
    // Goes through the cache's writer instead of copying the cached bytes, because attachment
    // bodies can stand there as references that are expanded on writing.
    EXPECT_EQ(WriteCachedOutputToFile(Session(), item->NoteHandle, f, "ActOnText"), NOERROR);
    return StreamText(f);
  }

  // The cached header without its CRs, since the expected lines and the text Python gives back end
  // in LF alone. An empty cache gives an empty string.
  std::string JournalHeaderText() {
    std::string text(Session()->LengthOfCachedStuff(kJournalHeaderCache), '\0');
    Session()->CopyFromCachedStuff(static_cast<DWORD>(text.size()), kJournalHeaderCache, text.data());
    std::string lf;
    for (char c : text) {
      if (c != '\r') lf += c;
    }
    return lf;
  }

  // The status is left in LastStatus for the caller to check. Exports whose files should stay
  // apart need different names.
  std::string Export(NurvoRTItem* item, const std::string& options, const char* plainHeader,
                     const std::string& file = "report.eml") {
    const std::string path = DataFile(file);
    item->ExportToMIME(path.c_str(), nullptr, plainHeader, "HTML", options.c_str(), 0, "", 0, nullptr);
    return FileText(path);
  }

  // A fixed seed gives the same 3000 bytes in each run. They take values from the whole byte
  // range, so a text conversion on the way would change the MD5.
  std::string attachment_ = [] {
    std::mt19937 random(11);
    std::string bytes(3000, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
  }();
};

TEST_F(EnvelopeTest, ReportsAroundACachedMessage) {
  NOTEHANDLE note = Memo();
  NurvoRTItem* item = Bind(note);
  const std::string original = Render(item, 1);
  const std::string level1 = JournalHeaderText();
  ASSERT_NE(level1.find("Recipient: bob.ray@acme.example\n"), std::string::npos) << level1;
  const std::string bare = Export(item, "Envelope=1 UseCachedFile=m.eml", nullptr, "bare.eml");
  const std::string withHeader = Export(item, "Envelope=1 UseCachedFile=m.eml", kPlainHeader, "e1.eml");
  // Replaces the cached level 1 header with the level 2 form, so the two exports above have to
  // come before this line and the next one after it.
  Render(item, 2);
  const std::string level2 = JournalHeaderText();
  ASSERT_NE(level2.find("To: bob.ray@acme.example\n"), std::string::npos) << level2;
  ASSERT_NE(level2.find("Cc: ann.lee@acme.example, Expanded: sales@acme.example\n"), std::string::npos) << level2;
  ASSERT_NE(level2.find("Bcc: audit@acme.example\n"), std::string::npos) << level2;
  const std::string two = Export(item, "Envelope=2 UseCachedFile=m.eml UseHeaderCache=x", kPlainHeader, "e2.eml");
  const std::string plain = Export(item, "", nullptr, "plain.eml");
  EXPECT_EQ(item->LastStatus, NOERROR);

  // The indexes used below: 0 is the message itself, 1 the report without a journal header, 2 the
  // level 1 report, 3 the level 2 report, 4 an export outside a report.
  std::vector<MimeProbeResult> r = RunMimeProbes({original, bare, withHeader, two, plain});
  if (r[0].status == -1) GTEST_SKIP() << "python3 is not available";
  for (const MimeProbeResult& p : r) ASSERT_EQ(p.status, 0) << p.error;
  const std::string inner = r[0].Tree();
  ASSERT_EQ(inner, "1 multipart/mixed, 1.1 multipart/related, 1.1.1 multipart/alternative, 1.1.1.1 text/html, "
                   "1.1.2 image/gif, 1.2 application/octet-stream");
  EXPECT_EQ(r[1].Tree().rfind("1 multipart/mixed, 1.1 message/rfc822, 1.1.1 multipart/mixed", 0), 0u) << r[1].Tree();
  EXPECT_EQ(r[1].Tree().find(", 1.2 "), std::string::npos) << r[1].Tree();
  EXPECT_EQ(Subtree(r[1], "1.1.1"), inner);
  for (int i : {2, 3}) {
    EXPECT_EQ(r[i].Tree().rfind("1 multipart/mixed, 1.1 text/plain, 1.2 message/rfc822, 1.2.1 multipart/mixed", 0),
              0u)
        << r[i].Tree();
    EXPECT_EQ(Subtree(r[i], "1.2.1"), inner);
    ASSERT_NE(r[i].Part("text/plain"), nullptr);
    // The part holds the cached header with one line end more.
    EXPECT_EQ(r[i].Part("text/plain")->at("text"), (i == 2 ? level1 : level2) + "\n");
  }
  for (int i : {1, 2, 3}) {
    SCOPED_TRACE(i);
    const MimeProbeResult& p = r[i];
    EXPECT_TRUE(p.data["defects"].empty()) << p.data["defects"];
    ASSERT_EQ(p.data["enclosed"].size(), 1u);
    EXPECT_EQ(p.data["enclosed"][0][1], "Quarterly report");
    // Without the journal-header part the enclosed message is the report's first part, otherwise
    // its second.
    const std::string path = i == 1 ? "1.1" : "1.2";
    ASSERT_NE(p.Part("application/octet-stream", path), nullptr);
    EXPECT_EQ(p.Part("application/octet-stream", path)->at("md5"), Md5Hex(attachment_));
    ASSERT_NE(p.Part("image/gif", path), nullptr);
    EXPECT_EQ(p.Part("image/gif", path)->at("md5"), Md5Hex(kGif));
    // The report's own lines, empty; the Sender that repeats From is gone.
    EXPECT_EQ(p.Count("X-MS-Journal-Report"), 1);
    EXPECT_EQ(p.Header("X-MS-Journal-Report"), "");
    EXPECT_EQ(p.Count("Keywords"), 1);
    EXPECT_EQ(p.Header("Keywords"), "");
    EXPECT_EQ(p.Header("From"), "Ann@Acme.Example");
    EXPECT_EQ(p.Count("Sender"), 0);
  }
  // Outside a report the Sender line stays.
  EXPECT_EQ(r[4].Count("Sender"), 1);
  EXPECT_EQ(r[4].Count("X-MS-Journal-Report"), 0);
  // The report's boundaries come first (the enclosed message keeps its
  // own); level 2 names no type.
  for (const std::string* text : {&bare, &withHeader, &two}) {
    // A report boundary that is absent fails as well: find then gives npos, and no position is
    // greater than that.
    EXPECT_LT(text->find("Content-type: multipart/mixed; \n\tboundary=\"=_mixenv "), text->find("=_mix2 "));
  }
  EXPECT_NE(withHeader.find("_\"; \n type=\"message/rfc822\"\n\n"), std::string::npos);
  EXPECT_NE(two.find("Content-type: multipart/mixed; \n\tboundary=\"=_mixenv "), std::string::npos);
  EXPECT_NE(two.find("_\"; \n\n"), std::string::npos);
}

// No header is cached before the export, and its options ask for level 2; the cache has to stay
// empty all the same. The boundary shows that a report was written, the absence of the type
// parameter that it has the level 2 form.
TEST_F(EnvelopeTest, FiveActsAsTwoAndBuildsNoJournalHeader) {
  NurvoRTItem* item = Bind(Memo());
  Render(item, 0);
  ASSERT_EQ(Session()->LengthOfCachedStuff(kJournalHeaderCache), 0u);
  const std::string text = Export(item, "Envelope=5 CacheJournalHeader=2 UseCachedFile=", kPlainHeader);
  EXPECT_EQ(item->LastStatus, NOERROR);
  EXPECT_EQ(Session()->LengthOfCachedStuff(kJournalHeaderCache), 0u);
  EXPECT_NE(text.find("boundary=\"=_mixenv "), std::string::npos);
  EXPECT_EQ(text.find("type=\"message/rfc822\""), std::string::npos) << "the level-2 form names no type";
}

TEST_F(EnvelopeTest, AReportFromAnAttachedMessage) {
  NOTEHANDLE note = Memo();
  NurvoRTItem* item = Bind(note);
  const std::string original = Render(item, 2);
  // Stores the cached message as an attachment of the same note, from which UseAttachedFile= takes
  // it by name.
  ASSERT_EQ(AttachCachedOutput(Session(), Db(), note, note, "m.eml", "ActOnText"), NOERROR);
  const std::string text =
      Export(item, "Envelope=2 UseAttachedFile=m.eml UseHeaderFile=JournalHeader.txt", kPlainHeader);
  EXPECT_EQ(item->LastStatus, NOERROR);
  // A caller's stream gets the same report.
  EXPECT_EQ(ToStream(item, "Envelope=2 UseAttachedFile=m.eml"),
            Export(item, "Envelope=2 UseAttachedFile=m.eml", nullptr, "stream.eml"));
  std::vector<MimeProbeResult> r = RunMimeProbes({original, text});
  if (r[0].status == -1) GTEST_SKIP() << "python3 is not available";
  ASSERT_EQ(r[1].status, 0) << r[1].error;
  EXPECT_EQ(Subtree(r[1], "1.2.1"), r[0].Tree());
  ASSERT_NE(r[1].Part("application/octet-stream", "1.2"), nullptr) << r[1].Tree();
  EXPECT_EQ(r[1].Part("application/octet-stream", "1.2")->at("md5"), Md5Hex(attachment_));
  EXPECT_TRUE(r[1].data["defects"].empty()) << r[1].data["defects"];
}

// AttachedFile= names a message file on disk: it is attached to the note
// and the report encloses it, as for an attachment named by UseAttachedFile=.
TEST_F(EnvelopeTest, AReportFromAFileOnDisk) {
  NOTEHANDLE note = Memo();
  NurvoRTItem* item = Bind(note);
  const std::string original = Render(item, 2);
  const std::string path = DataFile("saved.eml");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the export reads it.
  std::ofstream(path, std::ios::binary) << original;
  const std::string text = Export(item, "Envelope=2 AttachedFile=" + path, kPlainHeader);
  EXPECT_EQ(item->LastStatus, NOERROR);
  BLOCKID found;
  FILEOBJECT object;
  // The attachment goes by the last part of the path, without the directories.
  EXPECT_EQ(nn::FindAttachment(note, "saved.eml", &found, &object), NOERROR) << "the file is attached to the note";
  std::vector<MimeProbeResult> r = RunMimeProbes({original, text});
  if (r[0].status == -1) GTEST_SKIP() << "python3 is not available";
  ASSERT_EQ(r[1].status, 0) << r[1].error;
  EXPECT_EQ(Subtree(r[1], "1.2.1"), r[0].Tree());
  EXPECT_TRUE(r[1].data["defects"].empty()) << r[1].data["defects"];
}

// Both refusals are checked for what they leave behind: the first for the caller's length and
// buffer, the second for the output path. The fill of '#' makes a write to the start of the buffer
// visible.
TEST_F(EnvelopeTest, RefusedReportsWriteNothing) {
  NurvoRTItem* item = Bind(Memo());
  // A caller's buffer cannot carry a report.
  std::vector<char> buffer(4096, '#');
  DWORD length = static_cast<DWORD>(buffer.size());
  item->SaveAsMimeInternal("0", nullptr, nullptr, "HTML", "Envelope=1", 0, "", 0, buffer.data(), &length, 1, 0,
                           nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(item->LastStatus, nnstatus::kBadArgument);
  EXPECT_EQ(length, 4096u);
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(LogCount("a journal report is written to a file, a stream or the note, not a buffer"), 1);
  // An attachment the note lacks: no file at all.
  const std::string path = DataFile("missing.eml");
  item->ExportToMIME(path.c_str(), nullptr, kPlainHeader, "HTML", "Envelope=2 UseAttachedFile=none.eml", 0, "", 0,
                     nullptr);
  EXPECT_EQ(item->LastStatus, nnstatus::kMissingArgument);
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  EXPECT_EQ(LogCount("UseAttachedFile= names an attachment the note does not hold"), 1);
}

} // namespace
} // namespace nntest
