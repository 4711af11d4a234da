// A Body the record composers wrote, one of each (compose_memo: URL link,
// document link with text, popup, note link, file hotspot, JavaScript
// button, formula action, field, a picture with a map of four areas, a
// picture with a double blue border), saved and read back: rtdump's check
// agrees, the XHTML page is valid and the HTML page passes the HTML
// checker, and Python's xml.etree (with Pillow for the file icon) finds
// each construct as the page should show it.
#include "engine/writer/corpus_render.h"

#include "support/checkers.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace nntest {
namespace {

// What the XHTML page must hold: argv[1] the page, argv[2] the folder its
// relative addresses start from. Prints one line per failed check.
constexpr char kChecks[] = R"PY(
import os, sys
import xml.etree.ElementTree as ET
from PIL import Image
X = '{http://www.w3.org/1999/xhtml}'
root = ET.parse(sys.argv[1]).getroot()
base = sys.argv[2]
def text(e): return ''.join(e.itertext())
def find(tag, test):
    return [e for e in root.iter(X + tag) if test(e)]
bad = []
def need(ok, what):
    if not ok: bad.append(what)
need(find('a', lambda e: e.get('href') == 'http://x.example/a%20b' and 'Site' in text(e)), 'URL link around Site')
need(find('a', lambda e: e.get('href', '').endswith('#anchor') and e.get('href').count('/') == 2
          and 'Linked memo' in text(e)), 'document link with its UNIDs and #anchor')
need(find('acronym', lambda e: e.get('title') == 'The popup text'), 'acronym titled with the popup text')
files = find('a', lambda e: e.get('href') == 'files/report.txt')
need(files, 'the file link')
for a in files:
    icons = [i for i in a.iter(X + 'img')]
    need(icons, 'the file link\'s icon')
    for i in icons:
        with Image.open(os.path.join(base, i.get('src'))) as im:
            need(im.format == 'GIF' and im.size == (23, 32), 'a 23 by 32 GIF icon: %s %s' % (im.format, im.size))
need(find('button', lambda e: 'Press' in text(e)), 'the button')
need(find('input', lambda e: e.get('name') == 'Total2'), 'an input named Total2')
maps = list(root.iter(X + 'map'))
need(len(maps) == 1, 'one map')
for m in maps:
    areas = [(a.get('shape'), a.get('coords')) for a in m.iter(X + 'area')]
    need(areas == [('rect', '10,20,110,70'), ('circle', '50,50,10'), ('poly', '0,0,10,0,10,10'),
                   ('default', None)], 'four areas: %s' % areas)
bordered = find('img', lambda e: 'border-style:double' in e.get('style', '').replace(' ', ''))
need(bordered, 'a picture with a double border')
for i in bordered:
    style = i.get('style').replace(' ', '')
    need('border-color:rgb(0,0,255)' in style and 'border-width:3px3px3px3px' in style, 'blue, 3px: ' + style)
for b in bad: print(b)
)PY";

class ComposedBodyTest : public CorpusRenderTest {
 protected:
  std::string RunRtdump(std::vector<std::string> args, int* status = nullptr) {
    args.insert(args.begin(), NN_RTDUMP);
    ProgramResult r = RunProgram(args, DataDir());
    if (status != nullptr) *status = r.status;
    EXPECT_TRUE(status != nullptr || r.status == 0) << r.err;
    return r.out;
  }
};

// A file to attach that is not there, a database that does not open or a
// picture that cannot be written saves no memo: a non-zero exit with the
// reason, no note ID printed, no database and no picture left.
TEST_F(ComposedBodyTest, MissingInputsSaveNoMemo) {
  WriteTextFile(DataFile("report.txt"), "the report");
  const std::string folder = DataFile("attachments");
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(DataFile("folder.nsf"));
  const struct {
    std::string database;
    std::string file;
    std::string picture;
    int status;
    std::string err;
  } cases[] = {
      {"refused.nsf", DataFile("none.txt"), DataFile("picture.gif"), 2,
       "cannot read the file to attach " + DataFile("none.txt")},
      {"refused.nsf", folder, DataFile("picture.gif"), 2, "it is a folder"},
      {"refused.nsf", DataFile("report.txt"), DataFile("no/such/folder/picture.gif"), 1,
       "cannot write the picture " + DataFile("no/such/folder/picture.gif")},
      {"folder.nsf", DataFile("report.txt"), DataFile("picture.gif"), 1, "the database cannot be"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.database + " " + c.file + " " + c.picture);
    ProgramResult r = RunProgram({NN_COMPOSE_MEMO, c.database, c.file, c.picture}, DataDir());
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(DataFile("refused.nsf")));
    EXPECT_FALSE(std::filesystem::exists(DataFile("picture.gif")));
  }
}

TEST_F(ComposedBodyTest, OneOfEachSavesAndRendersAsEachConstruct) {
  WriteTextFile(DataFile("report.txt"), "the report");
  ProgramResult made =
      RunProgram({NN_COMPOSE_MEMO, "memo.nsf", DataFile("report.txt"), DataFile("picture.gif")}, DataDir());
  ASSERT_EQ(made.status, 0) << made.err;
  std::string id = made.out.substr(0, made.out.find('\n'));
  ASSERT_EQ(id.rfind("0x", 0), 0u) << made.out;

  int checked = -1;
  const std::string check = RunRtdump({"--check", "memo.nsf", id, "Body"}, &checked);
  EXPECT_EQ(checked, 0) << check;
  EXPECT_NE(check.find("load and save agree"), std::string::npos) << check;
  // The attached file is named in the memo by its name alone, never by the
  // folder it came from.
  const std::string records = RunRtdump({"memo.nsf", id, "Body"});
  EXPECT_NE(records.find("\" - report.txt\""), std::string::npos) << records;
  EXPECT_EQ(records.find(DataDir()), std::string::npos) << records;

  const std::string options = "UseXMLEntities=Yes AttachmentHandling=Disk AttachmentImageInLink=Yes AttachmentDirectory=" +
                              DataFile("files") +
                              " AttachmentURLDirectory=files ImageHandling=DISK ImageURLDirectory=images "
                              "ImageDirectory=" +
                              DataFile("images");
  const std::string xhtml = RunRtdump({"--xhtml", "--options", options, "memo.nsf", id, "Body"});
  const std::string html = RunRtdump({"--html", "--options", options, "memo.nsf", id, "Body"});
  ASSERT_FALSE(xhtml.empty());
  ASSERT_FALSE(html.empty());

  const std::string page = XhtmlPage(xhtml);
  if (HaveXmllint()) {
    ProgramResult parsed = Lint(page, false);
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    std::stringstream errors(ValidityErrors(Lint(page, true).err));
    for (std::string line; std::getline(errors, line);) EXPECT_TRUE(AllowedValidityError(line)) << line;
  } else {
    SkipForMissingChecker("xmllint");
  }
  std::vector<CheckerMessage> messages;
  if (CheckHtmlPages({HtmlPage(html)}, &messages)) {
    for (const CheckerMessage& m : messages) EXPECT_TRUE(AllowedHtmlError(m.text)) << m.text;
  } else {
    SkipForMissingChecker("the HTML checker (vnu) or java");
  }

  if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  const std::string path = DataFile("composed.xhtml");
  std::ofstream(path, std::ios::binary) << page;
  // The system's Python, which has Pillow (scripts/install-deps.sh).
  const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  ProgramResult r = RunProgram({python, "-c", kChecks, path, DataDir()}, DataDir());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "") << page;
}

}  // namespace
}  // namespace nntest
