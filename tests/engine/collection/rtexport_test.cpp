// rtexport: the list of a collection's documents as the exports walk them,
// the exports it runs, its exit statuses, and the formats that wait for
// their exports.
#include "collection_fixture.h"
#include "collection_kit.h"

#include "support/fault_kit.h"
#include "support/mime_probe.h"
#include "support/run_program.h"
#include "support/zip_probe.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace nntest {
namespace {

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class RtexportTest : public CollectionTest {
 protected:
  ProgramResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), NN_RTEXPORT);
    return RunProgram(args, DataDir());
  }
  // memos.nsf: a default form showing the Subject and the documents
  // "first" and "second"; the first's UNID.
  UNID MakeMemos() {
    DBHANDLE db = MakeDb("memos.nsf");
    CdBuilder form;
    form.PabDef(1).PabRef(1).Opaque(0xFF8A, TextFieldBody("Subject", 0x0A000001));
    MakeForm(db, "Memo", 0xFF, 0xFF, 0xFF, &form, true);
    const UNID first = MakeDoc(db, {{"Subject", "first"}});
    MakeDoc(db, {{"Subject", "second"}});
    return first;
  }
  // A document whose Body shows the file (notes.txt) by a hotspot, holding
  // payload as that file (nothing when it is null); its UNID.
  static UNID DocShowingFile(DBHANDLE db, const std::string& subject, const std::string* payload,
                             const std::string& file = "notes.txt") {
    CdBuilder body;
    body.PabDef(1).PabRef(1).Text(0x0A000001, "see ");
    body.HotspotBegin(4, 0, file + '\0' + file + '\0').Text(0x0A000001, file).HotspotEnd();
    NOTEHANDLE note = NULLHANDLE;
    EXPECT_EQ(NSFNoteCreate(db, &note), NOERROR);
    NSFItemSetText(note, "Subject", subject.c_str(), MAXWORD);
    if (payload != nullptr) {
      EXPECT_EQ(NSFNoteAttachMemory(note, file.c_str(), payload->data(), static_cast<DWORD>(payload->size())), NOERROR);
    }
    const std::string v = body.ItemValue();
    NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_COMPOSITE, v.data() + 2, static_cast<DWORD>(v.size() - 2));
    return StoreAndClose(note);
  }
};

TEST_F(RtexportTest, ListsTheDocumentsWithTitlesAndCategories) {
  {
    DBHANDLE db = MakeDb("team.nsf");
    MakeDoc(db, {{"Form", "Memo"}, {"Subject", "b budget"}, {"Category", "Finance"}});
    MakeDoc(db, {{"Form", "Memo"}, {"Subject", "a office"}, {"Category", "Office"}});
    MakeDoc(db, {{"Form", "Notice"}, {"Subject", "c notice"}, {"Category", "Finance"}});
  }
  TearDownDatabases();
  ProgramResult r = Run({"team.nsf", "--formula", "SELECT Form = \"Memo\"", "--to", "list", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("1\t0\t"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\t\t\tb budget\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("c notice"), std::string::npos) << r.out;

  r = Run({"team.nsf", "--formula", "", "--to", "list", "-", "--options", "Category1=Category Sort=Yes"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::size_t budget = r.out.find("Finance\t\tb budget");
  const std::size_t notice = r.out.find("Finance\t\tc notice");
  const std::size_t office = r.out.find("Office\t\ta office");
  EXPECT_TRUE(budget < notice && notice < office && office != std::string::npos) << r.out;

  r = Run({"team.nsf", "--formula", "SELECT Form = \"None\"", "--to", "list", DataFile("out.txt")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadTextFile(DataFile("out.txt")), "no documents\n");
}

TEST_F(RtexportTest, JsonAndCsvExports) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  {
    DBHANDLE db = MakeDb("memos.nsf");
    MakeDoc(db, {{"Form", "Memo"}, {"Subject", "a, \"quoted\" one"}, {"Extra", "x"}});
    MakeDoc(db, {{"Form", "Memo"}, {"Subject", "second"}});
  }
  TearDownDatabases();
  ProgramResult r = Run({"memos.nsf", "--formula", "SELECT @All", "--to", "json", DataFile("m.json"), "--fields",
                         "Subject,Extra", "--options", "Charset=UTF-8 IncludeUNID=No"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  ProgramResult py = RunProgram(
      {"python3", "-c",
       "import json,sys\n"
       "d = json.load(open(sys.argv[1]))['larim-results']\n"
       "print(d['Count'], sorted(x['Subject'] for x in d['documents']), sorted(x.get('Extra') or '' for x in "
       "d['documents']))\n",
       DataFile("m.json")},
      DataDir());
  EXPECT_EQ(py.out, "2 ['a, \"quoted\" one', 'second'] ['', 'x']\n") << py.err;

  r = Run({"memos.nsf", "--formula", "SELECT @All", "--to", "csv", "-", "--options", "FieldTitles=Yes Charset=UTF-8"});
  ASSERT_EQ(r.status, 0) << r.err;
  py = RunProgram({"python3", "-c",
                   "import csv,sys\n"
                   "rows = list(csv.reader(sys.stdin))\n"
                   "print(rows[0], sorted(r[rows[0].index('Subject')] for r in rows[1:]))\n"},
                  DataDir(), [&] {
                    WriteTextFile(DataFile("out.csv"), r.out);
                    return DataFile("out.csv");
                  }());
  EXPECT_EQ(py.out, "['Extra', 'Form', 'Subject'] ['a, \"quoted\" one', 'second']\n") << py.err << r.out;
}

// The files a JSON or CSV export writes beside OUT (pictures and attachments
// of rendered rich text, MD5-named or in OUT_files; the files of the
// attachment rows) are in OUT's own folder when OUT names none, where the
// export's links and names find them; nothing goes to the temporary folder.
TEST_F(RtexportTest, JsonAndCsvFilesGoBesideABareOut) {
  using namespace std::string_literals;
  char unid[UNID_TEXT_SIZE];
  {
    DBHANDLE db = MakeDb("files.nsf");
    const std::string gif(
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01\x00\x00\x00\x00"
        "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
        43);
    CdBuilder body;
    body.PabDef(1).Paragraph().PabRef(1).Graphic(1, 1).Image(1, 1, 1, gif);
    body.HotspotBegin(4, 0, "notes.txt\0notes.txt\0"s).Text(0x0A000001, "notes").HotspotEnd();
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOERROR);
    ASSERT_EQ(NSFNoteAttachMemory(note, "notes.txt", "notes", 5), NOERROR);
    const std::string value = body.ItemValue();
    ASSERT_EQ(NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_COMPOSITE, value.data() + 2, value.size() - 2), NOERROR);
    const UNID stored = StoreNote(note);
    UnidToText(&stored, unid);
  }
  TearDownDatabases();
  ASSERT_EQ(mkdir(DataFile("tmp").c_str(), 0700), 0);
  SetIni("$LarimTempDirectory", DataFile("tmp"));
  // rtexport run in the data directory, OUT named there without a folder.
  const auto run = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"env", "-C", DataDir(), NN_RTEXPORT};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, DataDir());
  };
  // The files page names relative to itself, each checked; their number.
  const auto filesFound = [&](const std::string& page) {
    int files = 0;
    for (const std::string& reference : HtmlReferences(ReadFileText(DataFile(page)))) {
      if (!NamesRelativeFile(reference)) continue;
      ++files;
      EXPECT_TRUE(std::filesystem::is_regular_file(DataFile(reference))) << page << ": " << reference;
    }
    return files;
  };
  for (const char* options : {"", "MD5AsName=Yes"}) {
    SCOPED_TRACE(options);
    const ProgramResult r = run({"files.nsf", "--formula", "SELECT @All", "--to", "json", "m.json", "--fields",
                                 "Body", "--options", options});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(filesFound("m.json"), 2);  // the picture and the attachment
  }
  const ProgramResult r = run({"files.nsf", "--formula", "SELECT @All", "--to", "csv", "r.csv", "--fields", "Body",
                               "--options", "RepeatBy=attach SkipExtracts=No"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string rows = ReadFileText(DataFile("r.csv"));
  for (const std::string& name : {unid + "_notes.txt"s, unid + "_Body.htm"s}) {
    EXPECT_NE(rows.find(name), std::string::npos) << rows;
    EXPECT_TRUE(std::filesystem::is_regular_file(DataFile(name))) << name;
  }
  EXPECT_EQ(filesFound(unid + "_Body.htm"s), 2);
  EXPECT_EQ(FilesIn(DataFile("tmp")), std::vector<std::string>{});
}

// A file whose name the document's UNID before it pushes past the longest
// file name is written under that name cut to fit, its extension kept:
// beside the JSON export's pages (the file its Body links) and as the
// CSV export's attachment row.
TEST_F(RtexportTest, ALongFileNameIsCutToFitKeepingItsExtension) {
  const std::string file = std::string(240, 'n') + ".pdf";
  const std::string payload = "%PDF-1.4 long name\n";
  char unid[UNID_TEXT_SIZE];
  {
    const UNID stored = DocShowingFile(MakeDb("long.nsf"), "long", &payload, file);
    UnidToText(&stored, unid);
  }
  TearDownDatabases();
  ASSERT_EQ(mkdir(DataFile("out").c_str(), 0700), 0);
  const std::string cut = (unid + ("_" + std::string(240, 'n'))).substr(0, 255 - 4) + ".pdf";
  const struct {
    const char* format;
    const char* out;
    const char* options;
    std::string path;  // the file written
  } cases[] = {
      {"json", "out/m.json", "", "out/m_files/" + cut},
      {"csv", "out/r.csv", "RepeatBy=attach SkipExtracts=No", "out/" + cut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const ProgramResult r = Run({"long.nsf", "--formula", "SELECT @All", "--to", c.format, DataFile(c.out), "--fields",
                                 "Body", "--options", c.options});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFileText(DataFile(c.path)), payload) << testing::PrintToString(FilesIn(DataFile("out")));
    EXPECT_NE(ReadFileText(DataFile(c.out)).find(cut), std::string::npos);
  }
}

// The JSON and CSV exports' attachment rows with a file of a row's name
// (the document's UNID, then the file's name) already in the folder: the
// user's file is left as it was, the document's file is written under a
// free name, and the row names that.
TEST_F(RtexportTest, AttachmentRowsLeaveTheUsersFileAlone) {
  const std::string payload = "the document's notes";
  const std::string users = "the user's own file";
  char unid[UNID_TEXT_SIZE];
  {
    const UNID stored = DocShowingFile(MakeDb("rows.nsf"), "rows", &payload);
    UnidToText(&stored, unid);
  }
  TearDownDatabases();
  for (const char* format : {"json", "csv"}) {
    SCOPED_TRACE(format);
    const std::string folder = DataFile(std::string("rows-") + format);
    WriteTextFile(folder + "/" + unid + "_notes.txt", users);
    const std::string out = folder + "/rows." + format;
    const ProgramResult r = Run({"rows.nsf", "--formula", "SELECT @All", "--to", format, out, "--options",
                                 "RepeatBy=attachments SkipExtracts=No"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFileText(folder + "/" + unid + "_notes.txt"), users);
    std::vector<std::string> written;
    for (const std::string& name : FilesIn(folder)) {
      if (ReadFileText(folder + "/" + name) == payload) written.push_back(name);
    }
    ASSERT_EQ(written.size(), 1u) << testing::PrintToString(FilesIn(folder));
    EXPECT_NE(ReadFileText(out).find(written[0]), std::string::npos) << ReadFileText(out);
  }
}

// A file of a document that an export cannot write (its folder cannot be
// made: a file of that name is in the way) fails the run with a line,
// as a page that cannot be written does; its partial output goes.
TEST_F(RtexportTest, AFileThatCannotBeWrittenFailsTheRun) {
  const std::string payload = "notes";
  DocShowingFile(MakeDb("files.nsf"), "files", &payload);
  TearDownDatabases();
  ASSERT_EQ(mkdir(DataFile("out").c_str(), 0700), 0);
  WriteTextFile(DataFile("out/m_files"), "in the way");
  const ProgramResult r =
      Run({"files.nsf", "--formula", "SELECT @All", "--to", "json", DataFile("out/m.json"), "--fields", "Body"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("attachment notes.txt not saved"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the json export to " + DataFile("out/m.json") + " failed (a write failed)"), std::string::npos)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(DataFile("out/m.json")));
  EXPECT_EQ(ReadFileText(DataFile("out/m_files")), "in the way");
}

// The ePub book of the selected documents: 0 when every document has its
// page; 1 when none can be rendered (no form to render them through), the
// documents named on standard error.
TEST_F(RtexportTest, EpubBook) {
  {
    DBHANDLE db = MakeDb("memos.nsf");
    MakeDoc(db, {{"Subject", "first"}});
    MakeDoc(db, {{"Subject", "second"}});
  }
  TearDownDatabases();
  ProgramResult r = Run({"memos.nsf", "--formula", "SELECT @All", "--to", "epub", DataFile("m.epub"), "--options",
                         "RenderWithForm=No Title=Subject"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  r = Run({"memos.nsf", "--formula", "SELECT @All", "--to", "epub", DataFile("f.epub"), "--options", "Title=Subject"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("wrote nothing (status 1028)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Left out of the EPUB file: "), std::string::npos) << r.err;
}

// A document that cannot be rendered through a form is named on standard
// error (the host's message line) by its title as written, whichever form
// the options give the titles (HTML text without Charset=, the charset's
// text with it).
TEST_F(RtexportTest, UnrenderedDocumentIsLoggedByItsTitleAsText) {
  {
    DBHANDLE db = MakeDb("memos.nsf");
    MakeDoc(db, {{"Subject", nn::Utf8ToLmbcs("Gr\u00fc\u00dfe aus K\u00f6ln")}});
  }
  TearDownDatabases();
  for (const char* options : {"Title=Subject", "Title=Subject Charset=UTF-8"}) {
    const ProgramResult r = Run({"memos.nsf", "--formula", "SELECT @All", "--to", "epub",
                                 DataFile("m.epub"), "--options", options});
    EXPECT_EQ(r.status, 1) << options << "\n" << r.err;
    EXPECT_NE(r.err.find("RenderWithForm [Gr\u00fc\u00dfe aus K\u00f6ln]: "), std::string::npos)
        << options << "\n"
        << r.err;
    EXPECT_EQ(r.err.find("&#"), std::string::npos) << options << "\n" << r.err;
  }
}

// The files a document's file hotspots name go into the book from the
// document (its text is rendered through the form into another note); a
// file the document does not hold fails the export, and rtexport exits 1.
TEST_F(RtexportTest, EpubBookCarriesTheDocumentsFiles) {
  static constexpr char kPayload[] = "1. Figures\n2. Outlook\n";
  UNID kept{};
  for (const char* name : {"files.nsf", "lacking.nsf"}) {
    DBHANDLE db = MakeDb(name);
    CdBuilder form;
    form.PabDef(1).PabRef(1).Opaque(0xFF8A, TextFieldBody("Body", 0x0A000001));
    MakeForm(db, "Memo", 0xFF, 0xFF, 0xFF, &form, true);
    // The second database's document names the file but does not hold it.
    const bool holds = std::string(name) == "files.nsf";
    const std::string payload(kPayload);
    const UNID unid = DocShowingFile(db, "with a file", holds ? &payload : nullptr);
    if (holds) kept = unid;
  }
  TearDownDatabases();
  ProgramResult r = Run({"files.nsf", "--formula", "SELECT @All", "--to", "epub", DataFile("files.epub")});
  EXPECT_EQ(r.status, 0) << r.err;
  const ZipProbeResult zip = ProbeZip(DataFile("files.epub"), DataDir());
  ASSERT_TRUE(zip.ok) << zip.error;
  char stem[UNID_TEXT_SIZE];
  UnidToText(&kept, stem);
  const ZipProbeEntry* file = zip.Find(std::string(stem) + "/notes.txt");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->bytes, kPayload);

  r = Run({"lacking.nsf", "--formula", "SELECT @All", "--to", "epub", DataFile("lacking.epub")});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("left documents out or failed (status 257)"), std::string::npos) << r.err;
}

TEST_F(RtexportTest, HtmlFiles) {
  const UNID first = MakeMemos();
  TearDownDatabases();
  ASSERT_EQ(mkdir(DataFile("out").c_str(), 0700), 0);
  ProgramResult r = Run({"memos.nsf", "--formula", "SELECT @All", "--to", "html", DataFile("out/m.htm"),
                         "--options", "Title=Subject Capsule=No OutputFormat=XHTML"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  char unid[UNID_TEXT_SIZE];
  UnidToText(&first, unid);
  const std::string page = ReadFileText(DataFile(std::string("out/m_") + unid + ".htm"));
  EXPECT_NE(page.find("first"), std::string::npos);
  EXPECT_NE(ReadFileText(DataFile("out/m.htm")).find(std::string("href=\"m_") + unid + ".htm\""), std::string::npos);
  // The capsule to standard output.
  r = Run({"memos.nsf", "--formula", "SELECT @All", "--to", "html", "-", "--options", "Title=Subject"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("capsuleDoc2"), std::string::npos);
  EXPECT_NE(r.out.find("second"), std::string::npos);
}

// The web and mail archives: a capsule, and a file per document beside
// the contents document, each a sound message; without a form to render
// through nothing is written, the left-out documents named on standard
// error.
TEST_F(RtexportTest, WebAndMailArchives) {
  const UNID first = MakeMemos();
  MakeDoc(MakeDb("bare.nsf"), {{"Subject", "formless"}});
  TearDownDatabases();
  ASSERT_EQ(mkdir(DataFile("out").c_str(), 0700), 0);
  ProgramResult r = Run({"memos.nsf", "--formula", "SELECT @All", "--to", "mht", DataFile("out/m.mht"), "--options",
                         "Title=Subject"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  r = Run({"memos.nsf", "--formula", "SELECT @All", "--to", "eml", DataFile("out/m.eml"), "--options",
           "Title=Subject Capsule=No"});
  EXPECT_EQ(r.status, 0) << r.err;
  char unid[UNID_TEXT_SIZE];
  UnidToText(&first, unid);
  const std::vector<std::string> names = {"out/m.mht", "out/m.eml", std::string("out/m_") + unid + ".eml"};
  std::vector<std::string> messages;
  for (const std::string& name : names) messages.push_back(ReadFileText(DataFile(name)));
  const std::vector<MimeProbeResult> probes = RunMimeProbes(messages);
  for (std::size_t i = 0; i < probes.size(); ++i) {
    ASSERT_EQ(probes[i].status, 0) << names[i] << probes[i].error;
    EXPECT_TRUE(probes[i].data["defects"].empty()) << names[i];
    const nlohmann::json* html = probes[i].Part("text/html");
    ASSERT_NE(html, nullptr) << names[i];
    EXPECT_NE(html->at("text").get<std::string>().find(i == 1 ? std::string("m_") + unid + ".eml" : "first"),
              std::string::npos)
        << names[i];
  }
  EXPECT_NE(messages[0].find("second"), std::string::npos);
  r = Run({"bare.nsf", "--formula", "SELECT @All", "--to", "eml", DataFile("out/b.eml"), "--options", "Title=Subject"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("the eml export wrote nothing (status 1028,"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Left out of the Mail Archive (.eml) export"), std::string::npos) << r.err;
}

// Two documents each attach a file of one name, shown by a hotspot: the
// capsule keeps the second under a free name, and the mail archive holds
// both files whole, each once. The run says so (exit 0), whatever the file
// is called: not "wrote nothing" over a whole archive, nor a status that
// follows the name's extension.
TEST_F(RtexportTest, ArchivesOfDocumentsWithFilesOfOneName) {
  DBHANDLE db = MakeDb("files.nsf");
  CdBuilder form;
  form.PabDef(1).PabRef(1).Opaque(0xFF8A, TextFieldBody("Body", 0x0A000001));
  MakeForm(db, "Memo", 0xFF, 0xFF, 0xFF, &form, true);
  const std::vector<std::string> payloads = {"the first notes\n", "the second notes, longer\n"};
  for (const std::string& payload : payloads) DocShowingFile(db, payload, &payload);
  TearDownDatabases();
  ASSERT_EQ(mkdir(DataFile("out").c_str(), 0700), 0);
  // The mail archive carries both files; the web archive, which leaves
  // files out, fails no more for it, whatever its name.
  struct Case {
    const char* format;
    const char* out;
    bool files;
  };
  const Case cases[] = {{"eml", "out/a.eml", true}, {"mht", "out/a.mht", false}, {"mht", "out/a.archive", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    ProgramResult r = Run({"files.nsf", "--formula", "SELECT @All", "--to", c.format, DataFile(c.out), "--options",
                           "Title=Subject"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("wrote nothing"), std::string::npos) << r.err;
    const MimeProbeResult probe = RunMimeProbe(ReadFileText(DataFile(c.out)));
    ASSERT_EQ(probe.status, 0) << probe.error;
    EXPECT_TRUE(probe.data["defects"].empty()) << probe.Tree();
    if (!c.files) continue;
    std::vector<std::string> files;
    for (const nlohmann::json& part : probe.data["parts"]) {
      if (part["filename"].is_string()) files.push_back(part["filename"].get<std::string>() + ":" +
                                                        std::to_string(part["size"].get<int>()));
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"notes.txt:" + std::to_string(payloads[0].size()),
                                                "notes.txt:" + std::to_string(payloads[1].size())}))
        << probe.Tree();
  }
}

// The JSON and CSV exports report and log each line; on standard error
// the tool shows it once.
TEST_F(RtexportTest, ExportLinesShownOnce) {
  MakeMemos();
  TearDownDatabases();
  for (const char* format : {"json", "csv"}) {
    SCOPED_TRACE(format);
    const std::string out = DataFile(std::string("memos.") + format);
    ProgramResult r = Run({"memos.nsf", "--formula", "SELECT @All", "--to", format, out});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string line = std::string("Exporting ") + (format[0] == 'j' ? "JSON" : "CSV") + " file to '" + out + "'";
    const std::size_t first = r.err.find(line);
    EXPECT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(line, first + 1), std::string::npos) << r.err;
  }
}

// A CSV export cut where the options ask to hear of it: the file goes,
// and with it the attachment written beside it for a document before the
// cut one (the folder of such files too).
TEST_F(RtexportTest, ACutExportLeavesNoFileBesideIt) {
  DBHANDLE db = MakeDb("cut.nsf");
  const std::string payload = "notes";
  DocShowingFile(db, "files", &payload);
  // A body longer than a cell holds.
  CdBuilder longBody;
  longBody.PabDef(1).PabRef(1);
  for (int i = 0; i < 4; ++i) longBody.Text(0x0A000001, std::string(10000, 'w'));
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteCreate(db, &note), NOERROR);
  NSFItemSetText(note, "Subject", "long", MAXWORD);
  const std::string v = longBody.ItemValue();
  NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_COMPOSITE, v.data() + 2, static_cast<DWORD>(v.size() - 2));
  StoreAndClose(note);
  TearDownDatabases();
  ASSERT_EQ(mkdir(DataFile("out").c_str(), 0700), 0);
  const ProgramResult r = Run({"cut.nsf", "--formula", "SELECT @All", "--to", "csv", DataFile("out/c.csv"), "--fields",
                               "Subject, Body", "--options", "Title=Subject RaiseErrorOnFieldSizeLimit=Yes"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("it holds a cut value"), std::string::npos) << r.err;
  EXPECT_EQ(FilesLeft(DataFile("out")), std::vector<std::string>{}) << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(DataFile("out")));
}

TEST_F(RtexportTest, ExitStatuses) {
  { MakeDb("e.nsf"); }
  TearDownDatabases();
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;
  };
  const Case cases[] = {
      {{"e.nsf", "--formula", "", "--to", "html", "x.mht"}, 2, "the extension of another export"},
      {{"e.nsf", "--formula", "", "--to", "html", "x.html"}, 1, "the html export wrote nothing (status 1028,"},
      {{"e.nsf", "--formula", "", "--to", "mht", "x.EML"}, 2, "the extension of another export"},
      {{"e.nsf", "--formula", "", "--to", "eml", "x.mht"}, 2, "the extension of another export"},
      {{"e.nsf", "--formula", "", "--to", "mht", "-"}, 2, "writes a file, not standard output"},
      {{"e.nsf", "--formula", "", "--to", "eml", "x.eml"}, 1, "the eml export wrote nothing (status 1028,"},
      {{"e.nsf", "--formula", "", "--to", "epub", "x.HTML"}, 2, "the extension of another export"},
      {{"e.nsf", "--formula", "", "--to", "epub", "-"}, 2, "writes a file, not standard output"},
      {{"e.nsf", "--formula", "", "--to", "epub", "x.epub"}, 1, "the epub export wrote nothing (status 1028)"},
      {{"e.nsf", "--formula", "", "--to", "csv", "x.json"}, 2, "the extension of another export"},
      {{"e.nsf", "--formula", "", "--to", "json", "no/such/folder/x.json"}, 1, "the folder no/such/folder does not exist"},
      {{"e.nsf", "--view", "Nowhere", "--to", "list", "-"}, 1, "was not built"},
      {{"missing.nsf", "--formula", "", "--to", "list", "-"}, 1, "was not built"},
      {{"e.nsf", "--notes", "xyz", "--to", "list", "-"}, 2, "neither a note ID nor a UNID"},
      {{"e.nsf", "--formula", "", "--view", "V", "--to", "list", "-"}, 2, "usage:"},
      {{"e.nsf", "--formula", "", "--to", "pdf", "-"}, 2, "unknown format 'pdf'"},
      {{"e.nsf"}, 2, "usage:"},
      {{"e.nsf", "--formula", "SELECT (((", "--to", "list", "-"}, 2, "the formula 'SELECT (((' does not compile"},
      {{"e.nsf", "--to", "list", "-"}, 2, "give one of --formula, --view and --notes"},
      {{"e.nsf", "--formula", ""}, 2, "no --to FORMAT OUT given"},
  };
  for (const Case& k : cases) {
    ProgramResult r = Run(k.args);
    EXPECT_EQ(r.status, k.status) << k.args[1] << " " << r.err;
    EXPECT_NE(r.err.find(k.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  ProgramResult help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: rtexport"), std::string::npos);
}

}  // namespace
}  // namespace nntest
