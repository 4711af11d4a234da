// rtdesign on databases made by ndb import: design elements created, an
// XPage's dependencies listed and copied, and the exit statuses.
#include "engine/session/note_store_fixture.h"

#include "item/image_export.h"
#include "support/bmp_file.h"
#include "support/cd_corpus.h"
#include "support/checkers.h"
#include "support/image_probe.h"
#include "support/run_program.h"

#include <cstdlib>

#include <string>
#include <vector>

namespace {

using nntest::ProgramResult;
using nntest::RunProgram;

// Runs the rtdesign program as a separate process and judges it by its exit status, its two output
// streams and the state of the databases afterwards. ImportSource has to come before any command
// that is meant to find source.nsf: it writes the XPage below as records, describes the notes in
// JSON and lets ndb import build the database. Commands within one test build on each other, since
// what one creates or copies is still there for the next. The image test also opens the database
// in its own session to export what the program stored.
const char kXsp[] =
    "<xp:view xmlns:xp=\"urn:example:core\" xmlns:xc=\"urn:example:custom\">"
    "<xp:script src=\"/common.jss\" clientSide=\"true\"/>"
    "<xp:dominoDocument formName=\"Invoice\"/><xp:dominoView viewName=\"Orders\"/>"
    "<xc:footer/></xp:view>";

class RtdesignTest : public nntest::NoteStoreTest {
 protected:
  // args is taken by value because the program's path is put in front of it.
  ProgramResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), NN_RTDESIGN);
    return RunProgram(args, DataDir());
  }
  // The source database: an XPage Order with what it names, from JSON.
  void ImportSource() {
    const std::string xsp = kXsp;
    // The header record carries the length of the whole source, and one segment record holds all
    // of the text.
    const nntest::Bytes records =
        nntest::Join({nntest::FileHeaderRecord(static_cast<DWORD>(xsp.size()), 1), nntest::FileSegmentRecord(xsp)});
    nntest::WriteTextFile(DataFile("order.cd"), std::string(records.begin(), records.end()));
    // cls is pasted in without quotes so that it becomes a JSON number. The XPage, the custom
    // control and the form all have class 4 and differ in $Flags, which is why the flags matter to
    // the lookups.
    auto design = [](const char* cls, const char* title, const char* flags) {
      return std::string("{\"class\": ") + cls + ", \"items\": [{\"name\": \"$TITLE\", \"type\": \"text\", \"value\": \"" +
             title + "\"}, {\"name\": \"$Flags\", \"type\": \"text\", \"value\": \"" + flags + "\"}]}";
    };
    const std::string json =
        "{\"title\": \"Source\", \"notes\": [\n"
        "{\"class\": 4, \"items\": [{\"name\": \"$TITLE\", \"type\": \"text\", \"value\": \"Order.xsp\"},"
        " {\"name\": \"$Flags\", \"type\": \"text\", \"value\": \"gK\"},"
        " {\"name\": \"$FileData\", \"type\": \"richtext\", \"file\": \"order.cd\"}]},\n" +
        design("4", "footer.xsp", "g;") + ",\n" + design("512", "common", "h") + ",\n" +
        design("4", "Invoice", "") + ",\n" + design("8", "Orders", "") + "]}\n";
    nntest::WriteTextFile(DataFile("source.json"), json);
    ProgramResult r = RunProgram({NN_NDB, "import", "source.nsf", DataFile("source.json")}, DataDir());
    ASSERT_EQ(r.status, 0) << r.err;
  }
};

TEST_F(RtdesignTest, ListsAndCopiesAnXPageWithWhatItNames) {
  ImportSource();
  // The element is asked for as Order although its title is Order.xsp. In the listing, /common.jss
  // turns up as common and the xc:footer tag as footer.xsp, so names are matched to titles rather
  // than taken over as written.
  ProgramResult r = Run({"deps", "xpage", "source.nsf", "Order"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "common exists\nInvoice form exists\nOrders view exists\nfooter.xsp exists\n");

  r = Run({"copy", "xpage", "source.nsf", "Order", "target.nsf"});
  EXPECT_EQ(r.status, 1) << r.err;  // no target database yet
  EXPECT_NE(r.err.find("rtdesign: the copy failed (status"), std::string::npos) << r.err;
  // The copy does not create its target, so the database is made here before the same command is
  // tried again.
  ASSERT_EQ(RunProgram({NN_NDB, "create", "target.nsf"}, DataDir()).status, 0);
  // Exclude=footer leaves out footer.xsp. The output is compared whole: three lines for the three
  // other elements, and none for the XPage itself.
  r = Run({"copy", "xpage", "source.nsf", "Order", "target.nsf", "--options", "Exclude=footer"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Successfully copied JS Script Library 'common'.\nSuccessfully copied form 'Invoice'.\n"
            "Successfully copied view 'Orders'.\n");
  // Progress lines go to the error stream even when the status is 0, so text there does not mean
  // failure.
  EXPECT_NE(r.err.find("CwD: Step 14"), std::string::npos) << r.err;
  // The second run meets both outcomes: Invoice is there from the first run and is left alone,
  // while the footer, excluded then, is copied now.
  r = Run({"copy", "xpage", "source.nsf", "Order", "target.nsf"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Form 'Invoice' exists - not overwritten.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Successfully copied Custom Control 'footer.xsp'.\n"), std::string::npos) << r.out;

  // Source and target are the same database, which is refused.
  r = Run({"copy", "xpage", "source.nsf", "Order", "source.nsf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("status 1283"), std::string::npos) << r.err;
}

TEST_F(RtdesignTest, CreatesElementsAndPrintsTheirNoteIds) {
  ImportSource();
  ProgramResult r = Run({"create", "form", "source.nsf", "Receipt"});
  ASSERT_EQ(r.status, 0) << r.err;
  // rfind with position 0 tests for a prefix: the output must begin with 0x.
  EXPECT_EQ(r.out.rfind("0x", 0), 0u) << r.out;
  const std::string first = r.out;
  r = Run({"create", "form", "source.nsf", "Receipt"});  // kept: the same note
  ASSERT_EQ(r.status, 0) << r.err;
  // Creating a form that exists succeeds and prints the existing note's id instead of making a
  // second note.
  EXPECT_EQ(r.out, first);
  nntest::WriteTextFile(DataFile("site.css"), "p { margin: 0 }");
  // For a file element the option is the bare path of the source. The new note must print an id
  // different from the form's.
  r = Run({"create", "file", "source.nsf", "site.css", "--options", DataFile("site.css")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out, first);
}

// A source file that is not there, is a folder, or holds no picture makes
// nothing: one line names the file and the reason, and the database is
// as it was.
TEST_F(RtdesignTest, ASourceThatIsNoPictureMakesNothing) {
  ImportSource();
  // none.gif is never written, while garbage.gif exists but holds plain text, so the two lead to
  // different statuses below: 2 for a source that cannot be read, 1 for one that is read and then
  // rejected.
  const std::string none = DataFile("none.gif"), garbage = DataFile("garbage.gif");
  nntest::WriteTextFile(garbage, "no picture at all");
  // The text stops before the status number, so the search below does not depend on its value.
  const std::string taken = "rtdesign: the image resource 'pic.gif' was not made: " + garbage +
                            " holds no picture it can take (status ";
  const struct {
    const char* kind;
    std::string options;
    int status;
    // An image's source may be given as SourceFile= or as a bare path, so both spellings are tried
    // for the missing file and for the garbage.
    std::string err;
  } cases[] = {
      {"image", "SourceFile=" + none, 2, "rtdesign: cannot read " + none + ": no such file\n"},
      {"image", none, 2, "rtdesign: cannot read " + none + ": no such file\n"},
      {"image", "SourceFile=" + DataDir(), 2, "rtdesign: cannot read " + DataDir() + ": it is a folder\n"},
      {"image", "SourceFile=" + garbage, 1, taken},
      {"image", garbage, 1, taken},
      {"file", none, 2, "rtdesign: cannot read " + none + ": no such file\n"},
  };
  const std::string before = RunProgram({NN_NDB, "dump", "source.nsf"}, DataDir()).out;
  // Without this check, a dump that printed nothing both times would pass as an unchanged
  // database.
  ASSERT_NE(before, "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    ProgramResult r = Run({"create", c.kind, "source.nsf", "pic.gif", "--options", c.options});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    // Each case is compared with the one dump taken before the loop, so a note left behind by an
    // earlier case would fail the later ones as well.
    EXPECT_EQ(RunProgram({NN_NDB, "dump", "source.nsf"}, DataDir()).out, before);
  }
}

TEST_F(RtdesignTest, ExitStatuses) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // ImportSource is not called here, so source.nsf does not exist. The cases that name it still
  // expect 2, which shows that arguments are checked before a database is opened; only the
  // well-formed command on missing.nsf gets as far as status 1.
  const Case cases[] = {
      {{"--help"}, 0},
      {{}, 2},
      {{"create", "xpage", "source.nsf", "Order"}, 2},
      {{"create", "view", "source.nsf", "Order"}, 2},
      {{"deps", "form", "source.nsf"}, 2},
      {{"copy", "form", "source.nsf", "Invoice"}, 2},
      {{"deps", "form", "source.nsf", "Invoice", "--bogus"}, 2},
      {{"deps", "form", "missing.nsf", "Invoice"}, 1},
  };
  for (const Case& c : cases) {
    ProgramResult r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << (c.args.empty() ? "" : c.args[0]) << "\n" << r.err;
    // Help that was asked for goes to standard output, usage after a wrong command to the error
    // stream. Status 1 is a failure of the work, so no usage text is looked for.
    const std::string& usage = c.status == 0 ? r.out : r.err;
    if (c.status != 1) {
      EXPECT_NE(usage.find("usage: rtdesign"), std::string::npos);
    }
  }
  // --help needs no notes.ini.
  nntest::TempDir elsewhere;
  // env -u takes NOTESINI out of the child's environment, and the other folder keeps the fixture's
  // files out of its reach.
  ProgramResult r = RunProgram({"env", "-u", "NOTESINI", NN_RTDESIGN, "--help"}, elsewhere.path());
  EXPECT_EQ(r.status, 0) << r.err;
}

// An image resource made from a bitmap file through the platform's BMP
// import filter, named in EDITIMP as the platform's filters are: its
// picture is a GIF of the file's size and pixels.
TEST_F(RtdesignTest, AnImageResourceOfABitmapIsAGifOfItsSize) {
  ImportSource();
  const char* build = std::getenv("NN_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  // Set before the program runs, since the child process reads its settings for itself. The filter
  // library is in the build tree, hence the path from NN_BUILD_DIR.
  SetIni("EDITIMP5", std::string("BMP Image,0,") + build + "/platform/libnnIBMP.so,,.BMP,");
  nntest::BmpPicture picture;
  picture.width = 6;
  picture.height = 4;
  // 6 by 4 gives 24 pixels. Multiples of 5 are tested first, so pixel 15 gets 0xFF0000 and not
  // 0x00FF00. Three colours fit a GIF palette without loss, and the first and last rows differ, so
  // a picture turned upside down would be noticed.
  for (int i = 0; i < 24; ++i) picture.pixels.push_back(i % 5 == 0 ? 0xFF0000 : i % 3 == 0 ? 0x00FF00 : 0x102030);
  const std::string bmp = DataFile("chart.bmp");
  nntest::WriteTextFile(bmp, nntest::BmpFile(picture));
  ProgramResult r = Run({"create", "image", "source.nsf", "chart.gif", "--options", "SourceFile=" + bmp});
  ASSERT_EQ(r.status, 0) << r.err;

  const std::string gif = DataFile("chart.gif");
  ASSERT_EQ(ExportImageResourceToFile(Session(), "", "source.nsf", "chart.gif", gif.c_str()), NOERROR) << Log();
  const std::string bytes = nntest::ReadBinaryFile(gif);
  ASSERT_GE(bytes.size(), 10u);
  // After the six-byte signature come width and height as little-endian words, 6 and 4. The
  // explicit length 10 is needed because the literal contains zero bytes.
  EXPECT_EQ(bytes.substr(0, 10), std::string("GIF89a\x06\0\x04\0", 10));
  // Comparing pixels needs Pillow. The skip comes last, so the size has been checked by then even
  // on a machine without it.
  if (nntest::HavePillow()) {
    EXPECT_EQ(nntest::PillowProbe({"same", gif, bmp}, DataDir()), "GIF 6 4\nsame\n");
  } else {
    nntest::SkipForMissingChecker("python3 with Pillow");
  }
}

} // namespace
