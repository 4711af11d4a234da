// The MIME the processor leaves in a note, written out by the writer's own
// stored-parts routine and read by Python's email package: the journal
// memo's Body at each envelope level, and the Body monitor mode saves.
#include "message_fixture.h"

#include "mime/stored_mime.h"
#include "processor/journal_note.h"

#include "support/image_resource_kit.h"
#include "support/md5_hex.h"
#include "support/mime_part_items.h"
#include "support/mime_probe.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace msgtest {
namespace {

// "Grüße: Bericht" and its LMBCS form as the Subject item holds it.
const std::string kSubjectUtf8 = "Gr\xC3\xBC\xC3\x9F" "e: Bericht";

class MimeBodyTest : public MessageTest {
 protected:
  void SetUp() override {
    MessageTest::SetUp();
    NSFItemSetText(message(), "Subject", nn::Utf8ToLmbcs(kSubjectUtf8).c_str(), MAXWORD);
    NSFItemSetText(message(), "SendTo", "bob@example.com", MAXWORD);
  }

  // The stored parts of the item as the writer writes them to a file.
  std::string StoredMime(NOTEHANDLE note, const char* item) {
    const std::string path = DataFile("parts.eml");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return "";
    EXPECT_EQ(WriteMimePartsToFile(session(), note, item, f), NOERROR);
    std::fclose(f);
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return "MIME-Version: 1.0\n" + s.str();
  }

  // Gives the message a Body of stored MIME parts (one text/plain part).
  void MimeMessage() {
    NSFItemDelete(message(), "Body", MAXWORD);
    ASSERT_EQ(nntest::AppendMimePart(message(), "Body",
                                     nntest::BodyPart("Content-Type: text/plain; charset=us-ascii\r\n\r\n",
                                                      "Hello world from MIME\r\n")),
              NOERROR);
    NSFItemSetText(message(), "$NoteHasNativeMIME", "1", MAXWORD);
  }

  static bool HasText(const nntest::MimeProbeResult& r, const std::string& text) {
    for (const auto& part : r.data["parts"]) {
      if (part["text"].is_string() && part["text"].get<std::string>().find(text) != std::string::npos) return true;
    }
    return false;
  }
};

// The journal memo of a rich-text and a MIME message at envelope levels 0
// to 3: levels 2 and 3 a journal header and the message, level 3 naming
// the message's file; level 1 the message alone; level 0 neither.
TEST_F(MimeBodyTest, JournalMemoBodyAtEachEnvelopeLevel) {
  if (!nntest::HavePython()) GTEST_SKIP() << "no Python";
  const std::string file = "Email.eml";  // a subject that is not ASCII names no file
  struct Result {
    std::string kind;
    WORD level;
    std::string body;
    std::string eml;
  };
  std::vector<Result> results;
  for (const char* kind : {"rich text", "MIME"}) {
    if (std::string(kind) == "MIME") MimeMessage();
    for (WORD level = 0; level <= 3; ++level) {
      SCOPED_TRACE(std::string(kind) + " level " + std::to_string(level));
      NOTEHANDLE memo = NULLHANDLE;
      ASSERT_EQ(NSFNoteCreate(db(), &memo), NOERROR);
      Job(kJobModeJournalMemo);
      settings().JournalingWithEnvelope = level;
      job().JournalNote = memo;
      ASSERT_EQ(RenderMessage(&job()), NOERROR) << Log();
      NOTEID id = 1;
      NSFNoteGetInfo(memo, _NOTE_ID, &id);
      EXPECT_EQ(id, 0u) << "the memo is saved by its caller";
      EXPECT_EQ(session()->LengthOfCachedStuff("ActOnText"), 0u);
      EXPECT_EQ(session()->LengthOfCachedStuff("JournalHeader"), 0u);
      const std::string eml = Attachment(memo, file);
      results.push_back({kind, level, StoredMime(memo, "Body"), eml});
      NSFNoteClose(memo);
    }
  }
  std::vector<std::string> texts;
  for (const Result& r : results) {
    texts.push_back(r.body);
    texts.push_back(r.eml);
  }
  const std::vector<nntest::MimeProbeResult> probes = nntest::RunMimeProbes(texts);
  ASSERT_EQ(probes.size(), texts.size());
  for (std::size_t i = 0; i < results.size(); ++i) {
    const Result& r = results[i];
    SCOPED_TRACE(r.kind + " level " + std::to_string(r.level));
    const nntest::MimeProbeResult& body = probes[2 * i];
    const nntest::MimeProbeResult& eml = probes[2 * i + 1];
    ASSERT_EQ(body.status, 0) << body.error << r.body;
    EXPECT_TRUE(body.data["defects"].empty()) << body.data["defects"].dump();

    // The attached message: the same message, no NUL at its end.
    ASSERT_EQ(eml.status, 0) << eml.error;
    EXPECT_EQ(r.eml.find('\0'), std::string::npos);
    EXPECT_TRUE(eml.data["defects"].empty()) << eml.data["defects"].dump();
    EXPECT_EQ(eml.Header("Subject"), kSubjectUtf8);
    EXPECT_NE(eml.Header("From").find("Jane Doe"), std::string::npos) << eml.Header("From");
    EXPECT_EQ(eml.Header("To"), "bob@example.com");
    EXPECT_TRUE(HasText(eml, "Hello world")) << eml.data["parts"].dump();

    const std::string tree = body.Tree();
    const nlohmann::json* first = body.Part("text/plain", "1.1");
    const std::string firstText = first != nullptr && (*first)["text"].is_string() ? (*first)["text"].get<std::string>() : "";
    if (r.level >= 2) {
      EXPECT_EQ(tree.rfind("1 multipart/mixed, 1.1 text/plain, 1.2 message/rfc822, 1.2.1 ", 0), 0u) << tree;
      for (const char* line : {"Sender: CN=Jane Doe/O=Acme", "Message-ID: <", "To: bob@example.com"}) {
        EXPECT_NE(firstText.find(line), std::string::npos) << line << " in " << firstText;
      }
      EXPECT_NE(firstText.find("Subject: " + kSubjectUtf8), std::string::npos) << firstText;
    } else if (r.level == 1) {
      EXPECT_EQ(tree.rfind("1 multipart/mixed, 1.1 message/rfc822, 1.1.1 ", 0), 0u) << tree;
    } else {
      // No envelope: no mixed part around the message and no journal header.
      EXPECT_EQ(tree.find("multipart/mixed"), std::string::npos) << tree;
      EXPECT_EQ(firstText.find("Message-ID: "), std::string::npos) << firstText;
      // The memo's own (empty) body as plain text, not its HTML rendering.
      EXPECT_EQ(firstText.find('<'), std::string::npos) << firstText;
    }
    // The message itself, enclosed whole.
    ASSERT_EQ(body.data["enclosed"].size(), 1u) << body.data.dump();
    EXPECT_EQ(body.data["enclosed"][0][1], kSubjectUtf8);
    EXPECT_TRUE(HasText(body, "Hello world")) << body.data["parts"].dump();
    // Level 3 names the message's file on its part.
    const bool named = r.body.find("name=\"" + file + "\"") != std::string::npos &&
                       r.body.find("filename=\"" + file + "\"") != std::string::npos;
    EXPECT_EQ(named, r.level == 3) << r.body;
  }
}

// A file of the message that no hotspot shows (kept beside the body, as
// agents and older clients keep it) is in the message the journal memo
// attaches and encloses, once, with its bytes.
TEST_F(MimeBodyTest, TheJournaledMessageCarriesAFileNoHotspotShows) {
  if (!nntest::HavePython()) GTEST_SKIP() << "no Python";
  const std::string agenda = "1. Figures\n2. Travel\n";
  ASSERT_EQ(NSFNoteAttachMemory(message(), "agenda.txt", agenda.data(), static_cast<DWORD>(agenda.size())), NOERROR);
  Job(kJobModeJournalMemo);
  settings().JournalingWithEnvelope = 2;
  job().JournalNote = memo();
  ASSERT_EQ(RenderMessage(&job()), NOERROR) << Log();
  const std::vector<nntest::MimeProbeResult> probes =
      nntest::RunMimeProbes({Attachment(memo(), "Email.eml"), StoredMime(memo(), "Body")});
  for (const nntest::MimeProbeResult& r : probes) {
    ASSERT_EQ(r.status, 0) << r.error;
    int files = 0;
    for (const auto& part : r.data["parts"]) {
      if (!part["filename"].is_string() || part["filename"] != "agenda.txt") continue;
      ++files;
      EXPECT_EQ(part["md5"], nntest::Md5Hex(agenda));
    }
    EXPECT_EQ(files, 1) << r.Tree();
  }
}

// A finished journal memo exported at envelope levels 1 to 3, and into a
// mbox stream, is the report it already is: one envelope, its message
// enclosed once and without a separator line, no boundary of the envelope
// repeated inside it.
TEST_F(MimeBodyTest, AJournalMemoExportsAsItsOwnEnvelope) {
  if (!nntest::HavePython()) GTEST_SKIP() << "no Python";
  Job(kJobModeJournalMemo);
  settings().JournalingWithEnvelope = 2;
  job().JournalNote = memo();
  ASSERT_EQ(RenderMessage(&job()), NOERROR) << Log();
  StampJournalMemo(memo());
  NSFItemSetText(memo(), kZelkOverrideItem, "Yes", MAXWORD);
  ASSERT_EQ(NSFNoteUpdate(memo(), 0), NOERROR);
  std::vector<std::string> texts;
  for (WORD level = 1; level <= 3; ++level) {
    const std::string dir = DataFile("level" + std::to_string(level));
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    Job(kJobModeExport);
    settings().JournalingWithEnvelope = level;
    job().SourceNote = memo();
    job().ExportFormat = 1;
    std::snprintf(job().ExportDirectory, sizeof job().ExportDirectory, "%s", dir.c_str());
    EXPECT_EQ(RenderMessage(&job()), NOERROR) << Log();
    for (const auto& e : std::filesystem::directory_iterator(dir)) texts.push_back(nntest::ReadTextFile(e.path()));
    ASSERT_EQ(texts.size(), level) << "one file per export";
  }
  // Once more into one mbox stream, where every line "From " is quoted.
  const std::string mbox = DataFile("journal.mbox");
  std::FILE* stream = std::fopen(mbox.c_str(), "wb");
  ASSERT_NE(stream, nullptr);
  Job(kJobModeExport);
  settings().JournalingWithEnvelope = 2;
  job().SourceNote = memo();
  job().ExportFormat = 0;
  job().ExportFile = stream;
  EXPECT_EQ(RenderMessage(&job()), NOERROR) << Log();
  job().ExportFile = nullptr;
  std::fclose(stream);
  texts.push_back(nntest::ReadTextFile(mbox));
  const std::vector<nntest::MimeProbeResult> probes = nntest::RunMimeProbes(texts);
  ASSERT_EQ(probes.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i < 3 ? "level " + std::to_string(i + 1) : "mbox");
    const nntest::MimeProbeResult& r = probes[i];
    ASSERT_EQ(r.status, 0) << r.error << texts[i];
    EXPECT_TRUE(r.data["defects"].empty()) << r.data["defects"].dump() << texts[i];
    EXPECT_TRUE(r.data["part_defects"].empty()) << r.data["part_defects"].dump() << texts[i];
    EXPECT_EQ(r.Tree().rfind("1 multipart/mixed, 1.1 text/plain, 1.2 message/rfc822, 1.2.1 ", 0), 0u) << r.Tree();
    ASSERT_EQ(r.data["enclosed"].size(), 1u) << texts[i];
    EXPECT_EQ(r.data["enclosed"][0][1], kSubjectUtf8);
    EXPECT_EQ(r.Header("MIME-Version"), "1.0");
    std::size_t envelopes = 0;
    for (std::size_t at = texts[i].find("boundary=\"=_mixenv "); at != std::string::npos;
         at = texts[i].find("boundary=\"=_mixenv ", at + 1)) {
      ++envelopes;
    }
    EXPECT_EQ(envelopes, 1u) << texts[i];
    // The enclosed message starts with its headers: the only separator
    // line is the export's own.
    std::size_t separators = 0;
    std::istringstream lines(texts[i]);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("From ", 0) == 0 || line.rfind(">From ", 0) == 0) ++separators;
    }
    EXPECT_EQ(separators, 1u) << texts[i];
  }
}

// Monitor mode converts the rich-text Body into stored MIME parts that
// read back as the message, and saves it.
TEST_F(MimeBodyTest, MonitorSavesARealMimeBody) {
  if (!nntest::HavePython()) GTEST_SKIP() << "no Python";
  ASSERT_EQ(Render(kJobModeMonitor), NOERROR) << Log();
  NOTEID id = 0;
  NSFNoteGetInfo(message(), _NOTE_ID, &id);
  ASSERT_NE(id, 0u);
  NOTEHANDLE stored = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpen(db(), id, 0, &stored), NOERROR);
  WORD type = 0;
  ASSERT_EQ(NSFItemInfo(stored, "Body", MAXWORD, nullptr, &type, nullptr, nullptr), NOERROR);
  EXPECT_EQ(type, TYPE_MIME_PART);
  EXPECT_TRUE(NSFItemIsPresent(stored, "$NoteHasNativeMIME", MAXWORD));
  const nntest::MimeProbeResult probe = nntest::RunMimeProbe(StoredMime(stored, "Body"));
  NSFNoteClose(stored);
  ASSERT_EQ(probe.status, 0) << probe.error;
  EXPECT_TRUE(probe.data["defects"].empty()) << probe.data["defects"].dump();
  EXPECT_TRUE(HasText(probe, "Hello world")) << probe.data["parts"].dump();
}

// A message shown through a form that carries an image resource: the
// resource is read from the database of the form, the custom-form
// database as well as the message's own, and its part is the picture the
// HTML names.
TEST_F(MimeBodyTest, AFormsImageResourcesComeFromTheFormsDatabase) {
  if (!nntest::HavePython()) GTEST_SKIP() << "no Python";
  struct Case {
    const char* what;
    const char* formDb;  // null: the message's database
  } cases[] = {{"custom-form database", "forms.nsf"}, {"the message's database", nullptr}};
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string form = "Letterhead" + std::to_string(++round);
    // Each round's picture differs, so the part shows which database gave it.
    const std::string crest = std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14) + std::string(200, 'a' + round);
    DBHANDLE db = this->db();
    if (c.formDb != nullptr) {
      ASSERT_EQ(NSFDbCreate(DataFile(c.formDb).c_str(), DBCLASS_NOTEFILE, FALSE), NOERROR);
      ASSERT_EQ(NSFDbOpen(c.formDb, &db), NOERROR);
      SetIni("ZELKCustomFormDB", c.formDb);
    }
    nntest::MakeImageResource(db, "crest.gif", crest);
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOERROR);
    WORD formClass = NOTE_CLASS_FORM;
    NSFNoteSetInfo(note, _NOTE_CLASS, &formClass);
    NSFItemSetText(note, "$TITLE", form.c_str(), MAXWORD);
    nntest::CdBuilder b;
    b.PabDef(1).Paragraph().PabRef(1).Text(kPlainFont, "Letterhead ");
    nntest::ResourcePicture(b, "crest.gif");
    const std::string v = b.ItemValue();
    ASSERT_EQ(NSFItemAppend(note, 0, "$Body", MAXWORD, TYPE_COMPOSITE, v.data() + 2, static_cast<DWORD>(v.size() - 2)),
              NOERROR);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NSFNoteClose(note);
    if (c.formDb != nullptr) NSFDbClose(db);

    NSFItemSetText(message(), "Form", form.c_str(), MAXWORD);
    SetBody(nntest::CdBuilder().PabDef(1).Paragraph().PabRef(1).Text(kPlainFont, "Hello world"));
    NSFItemDelete(message(), "$NoteHasNativeMIME", MAXWORD);
    ASSERT_EQ(Render(kJobModeMonitor), NOERROR) << Log();
    EXPECT_EQ(job().CustomFormDbHandle, NULLHANDLE);
    const nntest::MimeProbeResult probe = nntest::RunMimeProbe(StoredMime(message(), "Body"));
    ASSERT_EQ(probe.status, 0) << probe.error;
    EXPECT_TRUE(probe.data["defects"].empty()) << probe.data["defects"].dump();
    EXPECT_TRUE(HasText(probe, "cid:crest.gif")) << probe.data["parts"].dump();
    bool found = false;
    for (const auto& part : probe.data["parts"]) {
      if (part["cid"] == "<crest.gif>") found = part["md5"] == nntest::Md5Hex(crest);
    }
    EXPECT_TRUE(found) << probe.data["parts"].dump() << Log();
  }
}

} // namespace
} // namespace msgtest
