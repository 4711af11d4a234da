// A message whose body cannot become rich text (it stays MIME: here a
// multipart without a boundary) on every export road of rtexport: each
// page shows its MIME text, nothing of it lost, beside the pages of a
// message that converts; the run completes and its log names the document
// and says why. And the lines about a document name its UNID.
#include "collection_fixture.h"
#include "collection_kit.h"

#include "support/mime_part_items.h"
#include "support/mime_probe.h"
#include "support/run_program.h"
#include "support/zip_probe.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace nntest {
namespace {

// Words only the no-boundary message holds, inside its unread sub-part,
// and the delimiter line around them: the page shows the text as sent.
constexpr char kHiddenWords[] = "Minutes of the board, second draft";
constexpr char kDelimiter[] = "--unannounced-boundary";
constexpr char kNormalWords[] = "The quarterly figures are attached";

std::string UnidText(const UNID& unid) {
  char text[UNID_TEXT_SIZE];
  UnidToText(&unid, text);
  return text;
}

class StaysMimeExportTest : public CollectionTest {
 protected:
  ProgramResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), NN_RTEXPORT);
    return RunProgram(args, DataDir());
  }
  // A mail note of db (Form Memo) with Subject and the Body parts.
  static UNID Mail(DBHANDLE db, const std::string& subject, const std::vector<KitMimePart>& parts) {
    NOTEHANDLE note = NULLHANDLE;
    EXPECT_EQ(NSFNoteCreate(db, &note), NOERROR);
    NSFItemSetText(note, "Form", "Memo", MAXWORD);
    NSFItemSetText(note, "Subject", subject.c_str(), MAXWORD);
    EXPECT_EQ(StoreMimeParts(note, "Body", parts), NOERROR);
    return StoreAndClose(note);
  }
  // mail.nsf: a Memo form showing Body, a message that converts and one
  // whose multipart names no boundary (stored as the router stores it:
  // one part, its body the whole unread multipart text).
  void MakeMail() {
    DBHANDLE db = MakeDb("mail.nsf");
    CdBuilder form;
    form.PabDef(1).PabRef(1).Opaque(0xFF8A, TextFieldBody("Body", 0x0A000001));
    MakeForm(db, "Memo", 0xFF, 0xFF, 0xFF, &form, true);
    normal_ = Mail(db, "normal",
                   {BodyPart("MIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n",
                             std::string(kNormalWords) + ".\r\n")});
    unbounded_ = Mail(db, "unbounded",
                      {BodyPart("MIME-Version: 1.0\r\nContent-Type: multipart/mixed\r\n\r\n",
                                std::string(kDelimiter) + "\r\nContent-Type: text/plain\r\n\r\n" + kHiddenWords +
                                    "\r\n" + kDelimiter + "--\r\n")});
    TearDownDatabases();
  }
  UNID normal_{};
  UNID unbounded_{};
};

// Every road: exit 0, both messages' text in the output, the unbounded
// one's MIME text as sent (its delimiter lines too), and a line naming it.
TEST_F(StaysMimeExportTest, ABodyThatStaysMimeIsShownAsItsMimeTextOnEveryRoad) {
  MakeMail();
  ASSERT_EQ(mkdir(DataFile("out").c_str(), 0700), 0);
  const std::string unid = UnidText(unbounded_);
  const std::string normal = UnidText(normal_);
  // The text of what a road wrote for the two documents.
  struct Road {
    const char* format;
    const char* out;
    const char* options;
    std::vector<std::string> files;  // what holds the pages ({U}: the unbounded one's UNID, {N} the other's)
    bool mime;                       // the files are messages: their decoded parts count
  };
  const Road roads[] = {
      {"html", "out/p.htm", "Capsule=No", {"out/p_{U}.htm", "out/p_{N}.htm"}, false},
      {"html", "out/c.htm", "", {"out/c.htm"}, false},
      {"mht", "out/c.mht", "", {"out/c.mht"}, true},
      {"eml", "out/c.eml", "", {"out/c.eml"}, true},
      {"eml", "out/p.eml", "Capsule=No", {"out/p_{U}.eml", "out/p_{N}.eml"}, true},
      {"json", "out/m.json", "", {"out/m.json"}, false},
      {"csv", "out/m.csv", "", {"out/m.csv"}, false},
      {"epub", "out/m.epub", "", {"{U}.html", "{N}.html"}, false},
      {"epub", "out/n.epub", "RenderWithForm=No", {"{U}.html", "{N}.html"}, false},
      {"html", "out/n.htm", "RenderWithForm=No", {"out/n.htm"}, false},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(std::string(road.format) + " " + road.options);
    std::vector<std::string> args = {"mail.nsf", "--formula", "SELECT @All", "--to", road.format, DataFile(road.out),
                                     "--options", std::string("Title=Subject ") + road.options};
    if (std::string(road.format) == "json" || std::string(road.format) == "csv") {
      args.insert(args.end(), {"--fields", "Subject,Body"});
    }
    const ProgramResult r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("document " + unid + ", item Body: the message holds no text part"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("the export shows its MIME text as plain text"), std::string::npos) << r.err;
    std::string text;
    for (std::string file : road.files) {
      for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{U}", unid}, {"{N}", normal}}) {
        if (const std::size_t at = file.find(mark); at != std::string::npos) file.replace(at, mark.size(), value);
      }
      if (std::string(road.format) == "epub") {
        const ZipProbeResult zip = ProbeZip(DataFile(road.out), DataDir());
        ASSERT_TRUE(zip.ok) << zip.error;
        const ZipProbeEntry* page = zip.Find(file);
        ASSERT_NE(page, nullptr) << file;
        text += page->bytes;
        continue;
      }
      std::string bytes = ReadTextFile(DataFile(file));
      ASSERT_FALSE(bytes.empty()) << file;
      if (!road.mime) {
        // JSON writes a slash escaped.
        for (std::size_t at = 0; (at = bytes.find("\\/", at)) != std::string::npos;) bytes.erase(at, 1);
        text += bytes;
        continue;
      }
      const MimeProbeResult probe = RunMimeProbe(bytes);
      ASSERT_EQ(probe.status, 0) << probe.error;
      for (const nlohmann::json& part : probe.data["parts"]) {
        if (part["text"].is_string()) text += part["text"].get<std::string>();
      }
    }
    EXPECT_NE(text.find(kNormalWords), std::string::npos) << text;
    EXPECT_NE(text.find(kHiddenWords), std::string::npos) << text;
    EXPECT_NE(text.find(kDelimiter), std::string::npos) << text;
    EXPECT_NE(text.find("Content-Type: multipart/mixed"), std::string::npos) << text;
  }
}

// The lines about one document of an export name it by its UNID: the
// message that stays MIME, a MIME part in a character set no one knows,
// and a field the form shows of a type that is not rendered.
TEST_F(StaysMimeExportTest, LinesAboutADocumentNameIt) {
  MakeMail();
  UNID unknownSet{};
  UNID opaque{};
  {
    DBHANDLE db = MakeDb("more.nsf");
    CdBuilder form;
    form.PabDef(1).PabRef(1).Opaque(0xFF8A, TextFieldBody("Body", 0x0A000001));
    MakeForm(db, "Memo", 0xFF, 0xFF, 0xFF, &form, true);
    unknownSet = Mail(db, "unknown set",
                      {BodyPart("Content-Type: text/plain; charset=x-nowhere-set\r\n\r\n", "hello\r\n")});
    // A Body the form does not render: a header kept as received.
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOERROR);
    NSFItemSetText(note, "Form", "Memo", MAXWORD);
    const char bytes[] = "kept as received";
    ASSERT_EQ(NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_RFC822_TEXT, bytes, sizeof bytes - 1), NOERROR);
    opaque = StoreAndClose(note);
  }
  TearDownDatabases();
  ProgramResult r = Run({"mail.nsf", "--formula", "SELECT @All", "--to", "json", DataFile("m.json")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("ConvertFromMIMEBackend: document " + UnidText(unbounded_) +
                       ", item Body: the message holds no text part; the item stays MIME"),
            std::string::npos)
      << r.err;
  r = Run({"more.nsf", "--formula", "SELECT @All", "--to", "html", DataFile("m.htm")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Document " + UnidText(unknownSet) +
                       ": MIME part charset 'x-nowhere-set' is no character set known here; read as UTF-8"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("document " + UnidText(opaque) + ": field Body of type " + std::to_string(TYPE_RFC822_TEXT) +
                       " is not rendered"),
            std::string::npos)
      << r.err;
}

// An ePub book of which no document could be written says why: each
// document left out is named with its reason, and the last line says that
// none could be written, not the text of the status it sets.
// An export that could write no document says why in lines that name
// each one, never with the status text of "nothing written".
TEST_F(StaysMimeExportTest, AnExportThatWroteNothingSaysWhy) {
  UNID unid{};
  {
    DBHANDLE db = MakeDb("bare.nsf");
    unid = MakeDoc(db, {{"Subject", "formless"}});
  }
  TearDownDatabases();
  struct Case {
    const char* Kind;
    const char* Options;
    std::string LeftOut;  // the line that names the document
    const char* Last;     // the run's last line
  };
  const Case cases[] = {
      {"epub", "Title=Subject",
       "Left out of the EPUB file: " + UnidText(unid) + " (it could not be rendered through a form)",
       "None of the 1 document(s) of the collection could be written"},
      {"html", "Capsule=No", "Left out of the HTML export: " + UnidText(unid),
       "No document of the collection could be written (each is named"},
      {"mht", "Capsule=No", "Left out of the Web Archive (.mht) export: " + UnidText(unid),
       "No document of the collection could be written (each is named"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Kind);
    const ProgramResult r = Run({"bare.nsf", "--formula", "SELECT @All", "--to", c.Kind,
                                 DataFile(std::string("b.") + c.Kind), "--options", c.Options});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.LeftOut), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.Last), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Required argument missing or not found"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace nntest
