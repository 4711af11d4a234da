// One Body of everything the table, layer, graphic and image-resource
// composers and the two HTML converters make, saved into the note: rtdump
// --check accepts it, its XHTML is valid (xmllint) and its HTML passes the
// HTML checker, and the pages hold what was composed.
#include "htmlimport/graphic_composer.h"
#include "htmlimport/image_resource_composer.h"
#include "htmlimport/layer_composer.h"
#include "htmlimport/layers_controls.h"
#include "htmlimport/table_composer.h"

#include "LSXLsiSession.h"
#include "engine/writer/page_checks.h"
#include "import_test_doc.h"
#include "import_writer_fixture.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfnote.h"
#include "session/session_globals.h"
#include "support/cd_builder.h"
#include "support/checkers.h"
#include "support/image_resource_kit.h"
#include "support/page_harness.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Builds one Body out of tables, a layer, pictures and converted form elements, saves it and
// checks how it renders. Composers and hand-built records write straight to the item's writer,
// while the two HTML converters fill an import queue that is replayed into the same writer. Only
// after the item is saved and the note updated can rtdump, a separate program, read it. Its XHTML
// then goes to xmllint and to a Python script that looks for each composed part, and its HTML goes
// to the HTML checker. The table inputs live in the session globals, so they are reset around the
// test.
class ComposedBodyTest : public nntest::ImportWriterTest {
 protected:
  void SetUp() override {
    ImportWriterTest::SetUp();
    Session()->Globals->Table = TableComposeInputs{};
    // One width for all columns, so the tables below need to set only their column strings.
    for (WORD& w : Session()->Globals->Table.ColumnWidths) w = 1440;
    StartImportPass();
  }
  void TearDown() override {
    // The inputs hold pointers to the test's strings and belong to the session, so they are not
    // left set.
    Session()->Globals->Table = TableComposeInputs{};
    ImportWriterTest::TearDown();
  }
  // ComposeTable reads these inputs, and they keep their values from one table to the next. Each
  // table therefore overwrites or clears the column strings the one before it used.
  TableComposeInputs& Inputs() { return Session()->Globals->Table; }
  CDTEXT* Font() { return &Item()->State->DefaultText; }
  // Writes the builder's records one by one in host form through the writer the composers use, so
  // both kinds land in one stream in call order. A failed write leaves this helper, not the test.
  void Kit(const nntest::CdBuilder& b) {
    for (std::size_t i = 0; i < b.size(); ++i) {
      const std::string r = b.Record(i, nntest::CdForm::kHost);
      ASSERT_EQ(WriteCDRecord(r.data(), b.Signature(i), static_cast<DWORD>(r.size()), Writer()), NOERROR)
          << std::hex << b.Signature(i);
    }
  }
  // rtdump of the saved Body with the arguments before the note.
  nntest::ProgramResult Rtdump(const std::vector<std::string>& arguments) {
    NOTEID id = 0;
    NSFNoteGetInfo(Note(), _NOTE_ID, &id);
    // NN_BUILD_DIR must be set, as a null pointer cannot become a string; the test checks
    // HaveRtdump first for that reason.
    std::vector<std::string> argv{std::string(std::getenv("NN_BUILD_DIR")) + "/tools/rtdump", "=" + IniPath()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.insert(argv.end(), {"records.nsf", std::to_string(id), "Body"});
    return nntest::RunProgram(argv, DataDir());
  }
};

TEST_F(ComposedBodyTest, SavedChecksValidatesAndRendersWhatWasComposed) {
  if (!HaveRtdump()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  DBHANDLE db = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("records.nsf", &db), NOERROR);
  // The resource has to exist before anything is composed, because the cell background and the
  // resource picture below both refer to it by name. The length is explicit since the data
  // contains zero bytes.
  nntest::MakeImageResource(db, "logo.gif", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14));
  NSFDbClose(db);

  nntest::CdBuilder start;
  // The paragraph definition comes first, as the later references to 1 depend on it.
  start.PabDef(1).PabRef(1);
  Kit(start);
  // A kit table of one cell holding a composed table.
  nntest::CdBuilder outer;
  // The cell is left open on purpose: the table composed next lands inside it, and the TableEnd
  // further down closes the outer one. The script checks this by looking for Outer in the td
  // around the inner table.
  outer.TableBegin().TableCell(0, 0).PabRef(1).Text(0x0A000001, "Outer");
  Kit(outer);
  Inputs().ColumnStrings[0] = "Text=N1";
  Inputs().ColumnStrings[1] = "Text=N2";
  ASSERT_EQ(ComposeTable(2, 1, Pass(), "TableHTMLClass=inner", Font(), nullptr), NOERROR);
  Kit(nntest::CdBuilder().TableEnd().Paragraph().PabRef(1));
  // A tabbed table.
  Inputs().ColumnStrings[0] = "Text=TabA TabLabel=One";
  // Clears N2, left over from the table before, so that it cannot turn up in this one.
  Inputs().ColumnStrings[1] = nullptr;
  ASSERT_EQ(ComposeTable(1, 2, Pass(), "RowDisplay=TABBED", Font(), nullptr), NOERROR);
  Inputs().ColumnStrings[0] = "Text=C BackgroundImage=logo.gif";
  ASSERT_EQ(ComposeTable(1, 1, Pass(), "TableHTMLClass=back", Font(), nullptr), NOERROR);
  Inputs().ColumnStrings[0] = nullptr;
  // A layer, a URL picture, a resource picture.
  ASSERT_EQ(ComposeLayer(1, Pass(), "top=81px left=95px width=295px height=161px Text=Layered", nullptr, Font(),
                         nullptr, nullptr),
            NOERROR);
  // The script finds these again as attributes of the img: the right float as align="right", the
  // thickness as border="2" and AltText as alt.
  ASSERT_EQ(ComposeGraphic(kGraphicSourceUrl, "http://x.example/pic.gif",
                           "AltText=Alt Caption=Cap WrapText=WRAP_FLOAT_RIGHT BorderStyle=SOLID BorderThickness=2",
                           Writer(), Font(), nullptr),
            NOERROR);
  ImageResourcePicture picture;
  picture.Width = 20;
  picture.Height = 10;
  ASSERT_EQ(ComposeImageFromSource(3, kImageResourceClass, "logo.gif", nullptr, 0, Writer(), &picture, nullptr),
            NOERROR);
  // The two converters, through an import list replayed here.
  nntest::ImportDoc doc("<input id=c value=typed><div id=x style=\"position:absolute;top:5px\">a</div>");
  SetActiveImport(Pass(), &doc.context);
  EXPECT_EQ(ConvertFormControl(Pass(), &doc.context, doc.Id("c")), NOERROR);
  EXPECT_EQ(ConvertLayer(Pass(), &doc.context, doc.Id("x")), NOERROR);
  // Detached before doc goes out of scope, so that the pass does not keep a pointer to its
  // context.
  SetActiveImport(Pass(), nullptr);
  // Replayed in queue order, which keeps the input ahead of the layer as they were converted.
  for (RecordNode* n = doc.context.queue.First; n != nullptr; n = n->Next) {
    ASSERT_EQ(WriteCDRecord(n->Data, n->Signature, n->Length, Writer()), NOERROR) << std::hex << n->Signature;
  }

  Output()->NoteHandle = Note();
  Output()->ItemName = "Body";
  ASSERT_EQ(SaveItemRecords(Output(), Item()), NOERROR);
  // rtdump opens the database itself, so the note must be written to disk before the first call.
  ASSERT_EQ(NSFNoteUpdate(Note(), 0), NOERROR);
  nntest::ProgramResult checked = Rtdump({"--check"});
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  nntest::ProgramResult html = Rtdump({"--html", "--options", "Charset=UTF-8"});
  nntest::ProgramResult xhtml = Rtdump({"--xhtml", "--options", "Charset=UTF-8"});
  ASSERT_EQ(html.status, 0) << html.err;
  ASSERT_EQ(xhtml.status, 0) << xhtml.err;
  // The caption is kept in the picture's records (the writer shows it only
  // as a hotspot's alternate text).
  nntest::ProgramResult dump = Rtdump({});
  EXPECT_NE(dump.out.find("CDCAPTION"), std::string::npos) << dump.out;

  const std::string page = DataFile("body.xhtml");
  std::ofstream(page, std::ios::binary) << nntest::XhtmlPage(xhtml.out);
  if (nntest::HaveXmllint()) {
    nntest::ProgramResult valid =
        nntest::RunProgram({"xmllint", "--noout", "--nonet", "--loaddtd", "--valid", page}, DataDir());
    std::stringstream errors(nntest::ValidityErrors(valid.err));
    // Each validity error is judged on its own, so a known, accepted one does not hide a new one.
    for (std::string line; std::getline(errors, line);) {
      EXPECT_TRUE(nntest::AllowedValidityError(line)) << line << "\n" << xhtml.out;
    }
  } else {
    nntest::SkipForMissingChecker("xmllint");
  }
  // Finds each composed part by its class, style, id or src, so the order of the parts on the page
  // does not matter. A failed assert ends Python with a nonzero status, and its message reaches
  // the test output through read.err.
  const std::string script = R"py(
import sys, xml.etree.ElementTree as ET
H = "{http://www.w3.org/1999/xhtml}"
# The page's DTD defines the HTML entities; the parser reads no DTD.
root = ET.fromstring(open(sys.argv[1], encoding="utf-8").read().replace("&nbsp;", "&#160;"))
parent = {c: p for p in root.iter() for c in p}
def text(e): return "".join(e.itertext())
def up(e, tag):
    while e in parent:
        e = parent[e]
        if e.tag == H + tag: return e
    return None
tables = {t.get("class"): t for t in root.iter(H + "table") if t.get("class")}
inner = tables["inner"]
cell = up(inner, "td")
assert cell is not None and "Outer" in text(cell), "the composed table is not in the kit table's cell"
assert [text(td).strip() for td in inner.iter(H + "td")] == ["N1", "N2"]
tabs = [t for t in root.iter(H + "table") if "box-shadow" in (t.get("style") or "") and "One" in text(t)]
assert tabs, "no tab box"
layers = [d for d in root.iter(H + "div") if "position: absolute" in (d.get("style") or "")]
styles = [d.get("style") for d in layers]
assert any("top: 81px; left: 95px; z-index: 1; width: 295px; height: 161px;" in s for s in styles), styles
assert any("Layered" in text(d) for d in layers)
assert any(d.get("id") == "x" for d in layers), "the converted layer"
assert not any(": ;" in s for s in styles), styles  # a length left unset has no declaration
imgs = {i.get("src"): i for i in root.iter(H + "img")}
url = imgs["http://x.example/pic.gif"]
assert url.get("alt") == "Alt" and url.get("align") == "right" and url.get("border") == "2", url.attrib
assert any(src.endswith("logo.gif") for src in imgs), list(imgs)
back = [td for td in tables["back"].iter(H + "td")]
assert "url(logo.gif)" in back[0].get("style"), back[0].attrib
inputs = list(root.iter(H + "input"))
assert inputs and inputs[0].get("value") == "typed"
print("ok")
)py";
  const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  nntest::ProgramResult read = nntest::RunProgram({python, "-c", script, page}, DataDir());
  EXPECT_EQ(read.status, 0) << read.out << read.err << xhtml.out;

  const std::string jar = nntest::VnuJar();
  // The checker comes last, so a machine without it has already run the checks above before the
  // test is marked as skipped.
  if (jar.empty() || nntest::RunProgram({"java", "-version"}, DataDir()).status != 0) {
    GTEST_SKIP() << "the HTML checker (vnu) or java is not installed";
  }
  const std::string file = DataFile("body.html");
  std::ofstream(file, std::ios::binary) << nntest::HtmlPage(html.out);
  nntest::ProgramResult r = nntest::RunProgram({"java", "-jar", jar, "--errors-only", file}, DataDir());
  // The checker reports on its error stream. Its lines are judged one at a time and its exit
  // status is not used, so accepted messages do not fail the test.
  std::stringstream messages(r.err);
  for (std::string line; std::getline(messages, line);) {
    if (!line.empty()) {
      EXPECT_TRUE(nntest::AllowedHtmlError(line)) << line << "\n" << html.out;
    }
  }
}

}  // namespace
