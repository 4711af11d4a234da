// The item's HTML file and its one-document ePub book over the Body items of
// the corpus: the HTML file (without pass-through HTML) passes the HTML
// checker, the XHTML file xmllint, both but for the errors the stored
// records call for; every book holds together (Python's zipfile, unzip -t)
// and the ePub checker finds no error in its page.
#include "engine/collection/epub_check.h"
#include "engine/writer/corpus_render.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace nntest {
namespace {

constexpr char kEpubCheckJar[] = "/usr/share/java/epubcheck.jar";

class CorpusItemOutputTest : public CorpusRenderTest {
 protected:
  std::unique_ptr<NurvoRTItem> Bound(const BodyItem& body) {
    NOTEHANDLE note = Store(body);
    std::unique_ptr<NurvoRTItem> item(NewItem());
    EXPECT_EQ(item->ConnectBackend(note, "Body", 0), NOERROR) << body.name;
    return item;
  }
  // The item's file in the format, read back; "" when the export failed.
  std::string HtmlFile(const BodyItem& body, const char* format) {
    const std::string path = DataFile("export.htm");
    std::unique_ptr<NurvoRTItem> item = Bound(body);
    item->ExportToHTML(path.c_str(), format, "Translation=Yes Charset=UTF-8", 0, nullptr);
    EXPECT_EQ(item->LastStatus, NOERROR) << body.name << " " << format;
    std::ifstream in(path, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(text.find("<body"), std::string::npos) << body.name << " " << format << ": no page";
    return text;
  }
};

std::vector<BodyItem> WithoutPassThrough() {
  std::vector<BodyItem> items;
  for (const BodyItem& b : CorpusBodyItems()) {
    if (!b.passThroughHtml) items.push_back(b);
  }
  return items;
}

TEST_F(CorpusItemOutputTest, HtmlFilesPassTheHtmlChecker) {
  const std::vector<BodyItem> items = WithoutPassThrough();
  if (items.empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  std::vector<std::string> pages;
  for (const BodyItem& body : items) pages.push_back(HtmlPage(HtmlFile(body, "HTML")));
  std::vector<CheckerMessage> messages;
  if (!CheckHtmlPages(pages, &messages)) GTEST_SKIP() << "the HTML checker (vnu) or java is not installed";
  for (const CheckerMessage& m : messages) {
    EXPECT_TRUE(AllowedHtmlError(m.text)) << (m.page < items.size() ? items[m.page].name : "?") << ": " << m.text;
  }
}

TEST_F(CorpusItemOutputTest, XhtmlFilesParseAndValidate) {
  const std::vector<BodyItem> items = WithoutPassThrough();
  if (items.empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  if (RunProgram({"xmllint", "--version"}, DataDir()).status != 0) GTEST_SKIP() << "xmllint is not installed";
  for (const BodyItem& body : items) {
    const std::string page = XhtmlPage(HtmlFile(body, "XHTML"));
    ProgramResult parsed = Lint(page, false);
    EXPECT_EQ(parsed.status, 0) << body.name << "\n" << parsed.err;
    std::stringstream errors(ValidityErrors(Lint(page, true).err));
    for (std::string line; std::getline(errors, line);) {
      EXPECT_TRUE(AllowedValidityError(line)) << body.name << ": " << line;
    }
  }
}

// The books' pages, pictures and icons gathered into one book, so that the
// ePub checker (slow to start) reads every page in one run; each book's own
// package is read by kEpubPackageCheck, and ItemEpubTest runs the checker
// on a whole book.
constexpr char kGatherBooks[] = R"PY(
import sys, zipfile, xml.dom.minidom as md
out = zipfile.ZipFile(sys.argv[1], 'w')
out.writestr(zipfile.ZipInfo('mimetype'), 'application/epub+zip')
entries, pages = {}, []
for path in sys.argv[2:]:
    z = zipfile.ZipFile(path)
    opf = md.parseString(z.read('content.opf'))
    for item in opf.getElementsByTagName('item'):
        href, kind = item.getAttribute('href'), item.getAttribute('media-type')
        if href in ('toc.ncx', 'titlepage.xhtml') or href in entries: continue
        entries[href] = kind
        out.writestr(href, z.read(href), zipfile.ZIP_DEFLATED)
        if kind == 'application/xhtml+xml': pages.append(href)
first = zipfile.ZipFile(sys.argv[2])
out.writestr('META-INF/container.xml', first.read('META-INF/container.xml'), zipfile.ZIP_DEFLATED)
manifest = ''.join('<item href="%s" id="i%d" media-type="%s"/>' % (h, k, t) for k, (h, t) in enumerate(entries.items()))
manifest += '<item href="toc.ncx" id="ncx" media-type="application/x-dtbncx+xml"/>'
spine = ''.join('<itemref idref="i%d"/>' % k for k, h in enumerate(entries) if h in pages)
out.writestr('content.opf', '<?xml version="1.0" encoding="utf-8"?><package xmlns="http://www.idpf.org/2007/opf" '
    'version="2.0" unique-identifier="id"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/">'
    '<dc:title>pages</dc:title><dc:language>en</dc:language><dc:identifier id="id">pages</dc:identifier></metadata>'
    '<manifest>%s</manifest><spine toc="ncx">%s</spine></package>' % (manifest, spine), zipfile.ZIP_DEFLATED)
nav = ''.join('<navPoint id="n%d" playOrder="%d"><navLabel><text>%s</text></navLabel><content src="%s"/></navPoint>'
              % (k, k + 1, p, p) for k, p in enumerate(pages))
out.writestr('toc.ncx', '<?xml version="1.0" encoding="utf-8"?><ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" '
    'version="2005-1"><head><meta name="dtb:uid" content="pages"/></head><docTitle><text>pages</text></docTitle>'
    '<navMap>%s</navMap></ncx>' % nav, zipfile.ZIP_DEFLATED)
out.close()
print(len(pages))
)PY";

// Every Body item, pass-through HTML too: the ePub mode writes what a
// book's pages may hold, and the package holds what they name.
TEST_F(CorpusItemOutputTest, EveryBodyAsABookPassesTheEpubChecker) {
  const std::vector<BodyItem> items = CorpusBodyItems();
  if (items.empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  if (!HavePython()) GTEST_SKIP() << "python3 absent";
  std::ofstream(DataFile("check.py")) << kEpubPackageCheck;
  const bool unzip = RunProgram({"unzip", "-v"}, DataDir()).status == 0;
  std::vector<std::string> gather = {"python3", DataFile("gather.py"), DataFile("pages.epub")};
  for (std::size_t k = 0; k < items.size(); ++k) {
    const std::string path = DataFile("book" + std::to_string(k) + ".epub");
    std::unique_ptr<NurvoRTItem> item = Bound(items[k]);
    item->ExportToEPub(path.c_str(), nullptr, "", 0, nullptr);
    EXPECT_EQ(item->LastStatus, NOERROR) << items[k].name;
    ProgramResult r = RunProgram({"python3", DataFile("check.py"), path}, DataDir());
    EXPECT_EQ(r.out.substr(0, 3), "ok\n") << items[k].name << "\n" << r.out << r.err;
    if (unzip) {
      ProgramResult tested = RunProgram({"unzip", "-tq", path}, DataDir());
      EXPECT_EQ(tested.status, 0) << items[k].name << "\n" << tested.out << tested.err;
    }
    gather.push_back(path);
  }
  std::ofstream(DataFile("gather.py")) << kGatherBooks;
  ProgramResult gathered = RunProgram(gather, DataDir());
  ASSERT_EQ(gathered.status, 0) << gathered.err;
  EXPECT_EQ(std::atoi(gathered.out.c_str()), static_cast<int>(items.size())) << gathered.out;
  if (!std::ifstream(kEpubCheckJar).good()) GTEST_SKIP() << "epubcheck is not installed";
  // The client compiler alone: the checker runs once, briefly.
  ProgramResult checked = RunProgram(
      {"java", "-XX:TieredStopAtLevel=1", "-jar", kEpubCheckJar, DataFile("pages.epub")}, DataDir());
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  EXPECT_NE((checked.out + checked.err).find("No errors or warnings detected"), std::string::npos)
      << checked.out << checked.err;
}

} // namespace
} // namespace nntest
