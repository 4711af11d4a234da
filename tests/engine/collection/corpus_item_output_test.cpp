// The item's HTML file over the Body items of the corpus without
// pass-through HTML: the HTML file passes the HTML checker, the XHTML file
// xmllint, both but for the errors the stored records call for.
#include "engine/writer/corpus_render.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace nntest {
namespace {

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

} // namespace
} // namespace nntest
