// The Body items of the corpus that hold hotspots, rendered by the chunk's
// entry point: XHTML pages xmllint accepts and validates with the XHTML 1.0
// Transitional DTD, HTML pages the HTML checker accepts, the stored pop-up
// of jnx-001 and the computed texts whose formulas this platform cannot
// compute.
#include "engine/item/item_fixture.h"
#include "engine/writer/corpus_render.h"
#include "engine/writer/page_checks.h"

#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "session/memory_pool.h"
#include "support/cd_corpus.h"
#include "support/cd_dump.h"
#include "support/page_harness.h"
#include "support/run_program.h"

#include "nnotes/nnotes.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace nntest {
namespace {

using CorpusHotspotsTest = CorpusRenderTest;

TEST_F(CorpusHotspotsTest, XhtmlPagesParseAndValidate) {
  std::vector<BodyItem> items = CorpusBodiesHolding({"0xFFA9 ", "0xFFAD ", "0xFF7E "});
  if (items.empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  if (RunProgram({"xmllint", "--version"}, DataDir()).status != 0) GTEST_SKIP() << "xmllint is not installed";
  for (const BodyItem& body : items) ExpectValidXhtml(body);
}

// Pop-ups are acronym elements, which HTML5 no longer has.
bool AllowedHotspotHtmlError(const std::string& message) {
  return AllowedHtmlError(message) ||
         message.find("The \xE2\x80\x9C" "acronym\xE2\x80\x9D element is obsolete") != std::string::npos;
}

TEST_F(CorpusHotspotsTest, HtmlPagesPassTheHtmlChecker) {
  std::vector<BodyItem> items = CorpusBodiesHolding({"0xFFA9 ", "0xFFAD ", "0xFF7E "});
  if (items.empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  std::vector<std::string> pages;
  for (const BodyItem& body : items) pages.push_back(HtmlPage(Render(body, "HTML")));
  std::vector<CheckerMessage> messages;
  if (!CheckHtmlPages(pages, &messages)) GTEST_SKIP() << "the HTML checker (vnu) or java is not installed";
  bool acronym = false;
  for (const CheckerMessage& m : messages) {
    acronym = acronym || m.text.find("acronym") != std::string::npos;
    EXPECT_TRUE(AllowedHotspotHtmlError(m.text))
        << (m.page < items.size() ? items[m.page].name : "?") << ": " << m.text;
  }
  // jnx-001's pop-up: the checker did read the pages.
  EXPECT_TRUE(acronym);
}

TEST_F(CorpusHotspotsTest, StoredPopupIsAnAcronym) {
  std::vector<BodyItem> items = CorpusBodiesHolding({"0xFFA9 ", "0xFFAD ", "0xFF7E "});
  const BodyItem* body = FindBodyItem(items, "jnx-001-Body");
  if (body == nullptr) GTEST_SKIP() << "jnx-001 is not in the corpus at " << CdCorpusDir();
  for (const char* language : {"HTML", "XHTML"}) {
    const std::string html = Render(*body, language);
    EXPECT_NE(html.find("<acronym title=\"I am text popup\""), std::string::npos) << language << "\n" << html;
    EXPECT_NE(html.find("</acronym>"), std::string::npos) << language;
  }
}

// Their formulas are the real platform's, which this platform refuses: the
// run's stored text (empty in these items) shows, one log line each, and
// the rest of the document renders.
TEST_F(CorpusHotspotsTest, ComputedTextsThePlatformCannotComputeShowTheirStoredText) {
  std::vector<BodyItem> items = CorpusBodiesHolding({"0xFFA9 ", "0xFFAD ", "0xFF7E "}, true);
  if (items.empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  for (const char* name : {"blog-013-Body", "blog-025-Body", "blog-029-Body", "jnx-034-Body"}) {
    const BodyItem* body = FindBodyItem(items, name);
    if (body == nullptr) {
      ADD_FAILURE() << name << " is not among the corpus items with hotspots";
      continue;
    }
    const std::size_t before = Log().size();
    const std::string html = Render(*body, "XHTML");
    const std::string logged = Log().substr(before);
    EXPECT_NE(html.find("</body></html>"), std::string::npos) << name;
    const char* line = "computed text could not be evaluated";
    std::size_t lines = 0;
    for (std::size_t at = logged.find(line); at != std::string::npos; at = logged.find(line, at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << name << "\n" << logged;
  }
}

} // namespace
} // namespace nntest
