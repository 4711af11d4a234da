// Attachment hotspots over items built with the CD kit and notes holding
// $FILE attachments: each AttachmentHandling= mode, the file names of
// extracted files (UNID folder and prefix, MD5 names), hostile stored names
// and a planted symbolic link that must not lead outside the folder, names
// outside ASCII, and the MIME forms of the reference mode.
#include "engine/chunk/pass_fixture.h"
#include "engine/writer/writer_fixture.h"

#include "session/memory_pool.h"
#include "support/cd_builder.h"
#include "support/run_program.h"
#include "writer/hotspot_writer.h"

#include "nnotes/nnotes.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace nntest {
namespace {

namespace fs = std::filesystem;

// Stores notes whose Body wraps text in attachment hotspots, renders them with different options,
// and checks both the HTML and the files that land in a folder. StoreNote has to run before
// Render, because Render works on the item StoreNote bound to the note. UNIDs in the expected
// paths are read back from that note. The last test class goes around the chunk: it links
// hand-made records into a list and calls the hotspot writer on them directly.
constexpr DWORD kPlain = 0x0A000001;
// Holds 29 bytes with no zero among them, so building the string from the literal keeps them all.
// A zero byte added here would cut the contents short.
const std::string kBytes = "%PDF-1.4 attachment bytes\n\x01\x02\x03";

// A file that cannot be opened reads as an empty string, so a missing extraction shows up as a
// mismatch with kBytes and not as an exception.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Takes the two halves of the note's originator ID that make up its UNID and leaves out the
// sequence fields. The result is the text expected in URLs, folder names and file prefixes.
std::string Unid(NOTEHANDLE note) {
  ORIGINATORID oid{};
  NSFNoteGetInfo(note, _NOTE_OID, &oid);
  UNID unid{oid.File, oid.Note};
  char t[UNID_TEXT_SIZE];
  UnidToText(&unid, t);
  return t;
}

// Hotspot data: the stored name and the display name, each terminated.
std::string HotspotNames(const std::string& stored, const std::string& display = "") {
  // The terminators are built as one-character strings because appending "\0" as a literal would
  // add nothing. "a.pdf" with "A" gives 8 bytes: five, a zero, one, a zero.
  return stored + std::string(1, '\0') + display + std::string(1, '\0');
}

class AttachmentHotspotTest : public PassTest {
 protected:
  void TearDown() override {
    // The item goes before the base fixture's teardown, since it is still bound to a note that
    // came from that fixture.
    item_.reset();
    PassTest::TearDown();
  }

  // A note whose Body shows one attachment hotspot for each stored name,
  // with an attachment of those bytes under each name in files.
  void StoreNote(const std::vector<std::string>& hotspots, const std::vector<std::string>& files) {
    CdBuilder b;
    b.PabDef(1).PabRef(1).Text(kPlain, "files: ");
    // "[icon]" stands for the content inside the hotspot, so a test can tell whether a mode keeps
    // that content or drops it.
    for (const std::string& h : hotspots) b.HotspotBegin(4, 0, h).Text(kPlain, "[icon]").HotspotEnd(0x00AA);
    b.Text(kPlain, " end");
    // Lets go of the item bound to the previous note before note_ is replaced, so a test may store
    // more than one note.
    item_.reset();
    note_ = NewNote(false);
    // Attachments come from a list of their own, which lets a test store a hotspot without its
    // file. ASSERT_EQ leaves this helper but not the test that called it.
    for (const std::string& f : files) ASSERT_EQ(NSFNoteAttachMemory(note_, f.c_str(), kBytes.data(), kBytes.size()), NOERROR) << f;
    std::string v = b.ItemValue();
    // The first two bytes of the built value are skipped and the length shrinks by two, because
    // the type is passed separately as TYPE_COMPOSITE. MAXWORD as the name length means the name
    // is terminated.
    ASSERT_EQ(NSFItemAppend(note_, 0, "Body", MAXWORD, TYPE_COMPOSITE, v.data() + 2, static_cast<DWORD>(v.size() - 2)), NOERROR);
    item_.reset(NewItem());
    ASSERT_EQ(item_->ConnectBackend(note_, "Body", 0), NOERROR);
  }

  // The HTML in memory, or (toFile) written into a file as rtdump writes
  // it: the stream, then the text handed back.
  std::string Render(const std::string& options, const char* language = "XHTML", bool toFile = false) {
    std::unique_ptr<NurvoRTChunk> chunk(item_->DefineChunk("Everything"));
    // A chunk that cannot be made comes back as a text that fails the caller's searches and shows
    // in their messages.
    if (!chunk) return "(no chunk)";
    const std::string all = "AddNewlines=No " + options;
    FILE* file = toFile ? std::tmpfile() : nullptr;
    char* text = toFile ? chunk->GenerateHTML(nullptr, language, all.c_str(), 0, nullptr, file, nullptr, nullptr)
                        : chunk->GenerateHTML(nullptr, language, all.c_str(), 0, nullptr, nullptr, nullptr);
    std::string html;
    if (file != nullptr) {
      // The stream stands at the end of what was written, so it has to be rewound before it is
      // read. An int takes each character because a byte of 0xFF must stay distinct from EOF.
      std::rewind(file);
      for (int ch; (ch = std::fgetc(file)) != EOF;) html.push_back(static_cast<char>(ch));
      std::fclose(file);
    }
    html += text != nullptr ? text : "";
    // The returned text is released here, so it must already have been copied into html.
    NurvoDealloc(Session(), text);
    return html;
  }

  // Creates missing parents too, so a nested name such as "out/inner" works, and a folder that
  // already exists is accepted.
  std::string Folder(const char* name) {
    const fs::path p = fs::path(DataDir()) / name;
    fs::create_directories(p);
    return p.string();
  }

  NOTEHANDLE note_ = NULLHANDLE;
  std::unique_ptr<NurvoRTItem> item_;
};

// The stored name and the display name differ on purpose: the URL must use "a.pdf", while the
// visible text must use "A & B.pdf" with its ampersand escaped.
TEST_F(AttachmentHotspotTest, ModesWriteTheirMarkup) {
  StoreNote({HotspotNames("a.pdf", "A & B.pdf")}, {"a.pdf"});
  const std::string unid = Unid(note_);
  // Everything in expected must occur and nothing in absent may. The row without options pins the
  // default wording, "Attached file: ", against the "See attached file: " of Name. SeeAttachedMsg
  // replaces that wording with its colon and space, so "Here:" is followed directly by the quoted
  // name.
  struct Row {
    const char* options;
    std::vector<std::string> expected;
    std::vector<std::string> absent;
  } rows[] = {
      {"AttachmentHandling=Ignore", {"[icon]"}, {"<a ", "<i>"}},
      {"AttachmentHandling=URL", {"/0/" + unid + "/$FILE/a.pdf\">", "[icon]</span></a>"}, {}},
      {"AttachmentHandling=Name", {"<i>(See attached file: 'A &amp; B.pdf')</i>", "[icon]"}, {"<a "}},
      {"", {"<i>(Attached file: 'A &amp; B.pdf')</i>", "[icon]"}, {"<a "}},
      {"SeeAttachedMsg=Here:", {"<i>(Here:'A &amp; B.pdf')</i>"}, {}},
      {"SuppressAttachments=Yes", {"files:", " end"}, {"[icon]", "a.pdf", "<i>"}},
  };
  // A rendering into a file shows the same: only the MIME writer's body
  // parts leave the files to their own parts.
  for (const bool toFile : {false, true}) {
    for (const Row& r : rows) {
      SCOPED_TRACE(toFile ? "into a file" : "in memory");
      const std::string html = Render(r.options, "XHTML", toFile);
      for (const std::string& e : r.expected) EXPECT_NE(html.find(e), std::string::npos) << r.options << ": " << e << "\n" << html;
      for (const std::string& a : r.absent) EXPECT_EQ(html.find(a), std::string::npos) << r.options << ": " << a << "\n" << html;
    }
  }
}

// Every naming scheme gets a folder of its own, so a file left by one rendering cannot satisfy the
// check of another.
TEST_F(AttachmentHotspotTest, DiskModeExtractsAndLinksTheFile) {
  StoreNote({HotspotNames("a.pdf")}, {"a.pdf"});
  const std::string unid = Unid(note_);
  const std::string plainDir = Folder("plain");
  std::string html = Render("AttachmentHandling=Disk AttachmentDirectory=" + plainDir);
  EXPECT_NE(html.find("<a href=\"./a.pdf\">"), std::string::npos) << html;
  // This hotspot has no display name, so the link shows the stored name, placed ahead of the
  // hotspot's own content.
  EXPECT_NE(html.find("<a href=\"./a.pdf\">a.pdf<span"), std::string::npos) << html;
  EXPECT_EQ(ReadFile(fs::path(plainDir) / "a.pdf"), kBytes);

  const std::string unidDir = Folder("unidfolder");
  html = Render("AttachmentHandling=Disk AttachmentUNIDAsFolder=Yes AttachmentDirectory=" + unidDir);
  // The test creates only the outer folder. The subfolder named after the UNID has to come from
  // the rendering, and the link must carry it as well.
  EXPECT_NE(html.find("<a href=\"./" + unid + "/a.pdf\">"), std::string::npos) << html;
  EXPECT_EQ(ReadFile(fs::path(unidDir) / unid / "a.pdf"), kBytes);

  const std::string prefixDir = Folder("unidprefix");
  html = Render("AttachmentHandling=Disk AttachmentUNIDAsPrefix=Yes AttachmentDirectory=" + prefixDir);
  EXPECT_NE(html.find("<a href=\"./" + unid + "_a.pdf\">"), std::string::npos) << html;
  EXPECT_EQ(ReadFile(fs::path(prefixDir) / (unid + "_a.pdf")), kBytes);

  const std::string md5Dir = Folder("md5");
  // The temporary stream closes at the end of this statement, so the bytes are on disk before
  // md5sum reads them.
  std::ofstream(fs::path(DataDir()) / "bytes", std::ios::binary) << kBytes;
  ProgramResult sum = RunProgram({"md5sum", (fs::path(DataDir()) / "bytes").string()}, DataDir());
  ASSERT_EQ(sum.status, 0) << sum.err;
  // md5sum prints the 32 hex digits first and the file name after them.
  const std::string digest = sum.out.substr(0, 32);
  html = Render("AttachmentHandling=Disk AttachmentMD5AsName=Yes ImageURLDirectory=img AttachmentDirectory=" + md5Dir);
  // ImageURLDirectory replaces "./" in the link, while the file still goes to AttachmentDirectory.
  // The digest replaces the base name and the extension ".pdf" stays.
  EXPECT_NE(html.find("<a href=\"img/" + digest + ".pdf\">"), std::string::npos) << html;
  EXPECT_EQ(ReadFile(fs::path(md5Dir) / (digest + ".pdf")), kBytes);
}

// A stored name is cut to its last part, with slash and backslash both separating: "../../x.pdf"
// becomes x.pdf, "a/b\c.pdf" becomes c.pdf and "C:\y.pdf" becomes y.pdf. Nothing usable is left of
// "..", so its file is called "attachment".
TEST_F(AttachmentHotspotTest, DiskModeKeepsFilesInsideTheFolder) {
  const std::vector<std::string> names = {"../../x.pdf", "a/b\\c.pdf", "C:\\y.pdf", ".."};
  std::vector<std::string> hotspots;
  for (const std::string& n : names) hotspots.push_back(HotspotNames(n));
  hotspots.push_back(HotspotNames("link.pdf"));
  hotspots.push_back(HotspotNames(""));  // no stored name: named, never found
  StoreNote(hotspots, {"../../x.pdf", "a/b\\c.pdf", "C:\\y.pdf", "..", "link.pdf"});
  // The folder lies two levels down so that "../../x.pdf", taken literally, would land in the data
  // directory itself, where the scan below would find it.
  const std::string folder = Folder("out/inner");
  const fs::path sentinel = fs::path(DataDir()) / "sentinel.pdf";
  std::ofstream(sentinel) << "sentinel";
  // The link has to exist before the rendering: its name equals a stored name, and its target lies
  // outside the folder. A write that followed it would overwrite the sentinel.
  fs::create_symlink(sentinel, fs::path(folder) / "link.pdf");
  const std::string html = Render("AttachmentHandling=Disk AttachmentDirectory=" + folder);
  EXPECT_EQ(ReadFile(sentinel), "sentinel");
  // The link must also survive as a link, not be replaced by the extracted file.
  EXPECT_TRUE(fs::is_symlink(fs::path(folder) / "link.pdf"));
  EXPECT_EQ(html.find("href=\"./link.pdf\""), std::string::npos) << html;
  for (const char* file : {"x.pdf", "c.pdf", "y.pdf", "attachment"}) {
    EXPECT_EQ(ReadFile(fs::path(folder) / file), kBytes) << file;
  }
  // Nothing was written anywhere else in the data directory.
  for (const auto& e : fs::recursive_directory_iterator(DataDir())) {
    if (!e.is_regular_file()) continue;
    const std::string p = e.path().string();
    // Passes over files without ".pdf" in their path, such as the test's other data, and paths
    // that begin with the folder. Of what remains, only the sentinel is expected.
    if (p.find(".pdf") == std::string::npos || p.rfind(folder, 0) == 0) continue;
    EXPECT_EQ(p, sentinel.string());
  }
  // A renamed file is linked by the name it was saved under, not by its stored name.
  EXPECT_NE(html.find("href=\"./x.pdf\""), std::string::npos) << html;
}

// One name takes three forms: LMBCS in the note, plain UTF-8 on disk and percent-encoded UTF-8 in
// the link, where the two bytes of "ü" become %C3%BC, a space %20 and the ampersand %26.
TEST_F(AttachmentHotspotTest, NamesOutsideAsciiAreSavedPlainAndLinkedEncoded) {
  const std::string stored = nn::Utf8ToLmbcs("M\xC3\xBCller & S\xC3\xB6hne.pdf");
  StoreNote({HotspotNames(stored)}, {stored});
  const std::string folder = Folder("names");
  const std::string html = Render("AttachmentHandling=Disk Translation=Yes Charset=UTF-8 AttachmentDirectory=" + folder);
  EXPECT_EQ(ReadFile(fs::path(folder) / "M\xC3\xBCller & S\xC3\xB6hne.pdf"), kBytes);
  EXPECT_NE(html.find("<a href=\"./M%C3%BCller%20%26%20S%C3%B6hne.pdf\">"), std::string::npos) << html;
}

// The hotspot without a file comes first, so finding the link to a.pdf also proves that the failed
// extraction did not stop the rendering.
TEST_F(AttachmentHotspotTest, MissingFileIsNamedWithoutALink) {
  StoreNote({HotspotNames("gone.pdf"), HotspotNames("a.pdf")}, {"a.pdf"});
  const std::string folder = Folder("missing");
  const std::string html = Render("AttachmentHandling=Disk AttachmentDirectory=" + folder);
  EXPECT_EQ(html.find("href=\"./gone.pdf\""), std::string::npos) << html;
  EXPECT_NE(html.find("gone.pdf"), std::string::npos) << html;
  EXPECT_NE(html.find("<a href=\"./a.pdf\">"), std::string::npos) << "the rest renders\n" << html;
}

// A body part rendered into a MIME stream: the message carries the files
// as parts of their own, so outside DISK and NAME the hotspot and its
// content write nothing; an .eml output name makes NAME the default.
TEST_F(AttachmentHotspotTest, MimeStreamOutputLeavesTheFilesToTheirParts) {
  // The second hotspot is stored as b.pdf but displayed as B.pdf, which shows that the NAME text
  // takes the display name.
  StoreNote({HotspotNames("a.pdf"), HotspotNames("b.pdf", "B.pdf")}, {"a.pdf", "b.pdf"});
  struct Case {
    const char* outputName;
    const char* options;
    std::vector<std::string> present, absent;
  } cases[] = {
      {"memo.htm", "", {"files:", " end"}, {"[icon]", "a.pdf", "<a ", "ATTIMG"}},
      {"memo.htm", "AttachmentHandling=URL", {"files:", " end"}, {"[icon]", "$FILE", "<a "}},
      {"memo.htm", "AttachmentHandling=REF AttachmentLinks=Yes XPage=Yes", {" end"}, {"[icon]", "ATTIMG"}},
      {"memo.eml", "", {"<i>(See attached file: 'a.pdf')</i>", "<i>(See attached file: 'B.pdf')</i>", "[icon]"}, {}},
      {"memo.htm", "AttachmentHandling=NAME", {"<i>(See attached file: 'B.pdf')</i>"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.outputName) + " " + c.options);
    std::unique_ptr<NurvoRTChunk> chunk(item_->DefineChunk("Everything"));
    ASSERT_TRUE(chunk);
    // All cases share this path. Opening with "w+b" empties the file, so no case reads output of
    // the one before.
    const std::string path = DataDir() + "/body.part";
    FILE* file = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(file, nullptr);
    DWORD capacity = 0;
    const std::string options = std::string("AddNewlines=No ") + c.options;
    chunk->GenerateHTMLToMime(0, 1, "HTML", options.c_str(), 0, nullptr, &capacity, 2, nullptr, file, c.outputName,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    // Closing flushes the buffered output, which must happen before ReadFile opens the file by its
    // path.
    std::fclose(file);
    const std::string html = ReadFile(path);
    for (const std::string& p : c.present) EXPECT_NE(html.find(p), std::string::npos) << p << "\n" << html;
    for (const std::string& a : c.absent) EXPECT_EQ(html.find(a), std::string::npos) << a << "\n" << html;
  }
}

// The reference mode with the to-file flag and no stream, as the MIME
// writer renders a body part: the context is set up by hand.
class AttachmentReferenceTest : public WriterTest {
 protected:
  // Renders two hotspots without content, for a.pdf and b.pdf, and returns the output. It can be
  // called repeatedly in one test because it resets the records, the attachment counter and the
  // output.
  std::string RenderTwo(bool links, bool xpage) {
    ResetRecords();
    for (const char* name : {"a.pdf", "b.pdf"}) {
      const std::string data = HotspotNames(name, std::string("shown ") + name);
      // The names follow a 16-byte fixed part that holds the hotspot type at offset 4 and the
      // length of the names at 12. For "a.pdf" and "shown a.pdf" that is 18 bytes of names and a
      // record of 34.
      std::vector<BYTE> begin = HostRecord(0xFFA9, 16 + data.size());
      Put16(&begin, 4, 4);
      Put16(&begin, 12, static_cast<WORD>(data.size()));
      std::memcpy(begin.data() + 16, data.data(), data.size());
      AddRecord(begin);
      AddRecord(HostRecord(0x00AA, 2));
    }
    ConversionContext* c = Context();
    c->Options.ToFile = 1;
    c->Options.AttachmentHandling = kAttachmentReference;
    c->Options.AttachmentLinks = links;
    c->Options.XPage = xpage;
    c->Render.MimeAttachmentCounter = 0;
    OutReset(c, kSelectOutput, 0);
    // The loop relies on ProcessXMLHotspot to move CurrentRecord forward. It ends when the writer
    // has passed the last record and leaves null there.
    c->Writer.CurrentRecord = Records()->FirstNode;
    while (c->Writer.CurrentRecord != nullptr) EXPECT_EQ(ProcessXMLHotspot(c, 0, 1), NOERROR);
    return Output();
  }
};

TEST_F(AttachmentReferenceTest, LinksToTheMessagePartsAreNumberedInOrder) {
  std::string html = RenderTwo(true, true);
  // The link target is the stored name, while the title and the alternative text are the display
  // name. The image source carries the number of the message part, counted from 1.
  EXPECT_NE(html.find("<a href=\"a.pdf\" title=\"shown a.pdf\"><img border=\"0\" alt=\"shown a.pdf\" src=\"cid:ATTIMG_1\" /></a>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("src=\"cid:ATTIMG_2\""), std::string::npos) << html;
  EXPECT_EQ(Context()->Render.MimeAttachmentCounter, 2);
  html = RenderTwo(true, false);
  EXPECT_NE(html.find("<i>(Attached file: 'shown a.pdf')</i>"), std::string::npos) << html;
  // RenderTwo set the counter back to zero, and without XPage the text form does not count
  // attachments.
  EXPECT_EQ(Context()->Render.MimeAttachmentCounter, 0);
  html = RenderTwo(false, true);
  EXPECT_NE(html.find("<i>(Attached file: 'shown b.pdf')</i>"), std::string::npos) << html;
  // With XPage on but links off, the output is the same kind of text, yet both attachments are
  // still counted.
  EXPECT_EQ(Context()->Render.MimeAttachmentCounter, 2);
}

} // namespace
} // namespace nntest
