// The Body items of the corpus that hold fields or buttons (stored forms),
// rendered by the chunk's entry point: XHTML pages xmllint parses and
// validates, HTML pages the HTML checker accepts, the inputs each stored
// field becomes, and the stored field hints as the record list reads them.
#include "engine/item/item_fixture.h"

#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "engine/writer/corpus_render.h"
#include "engine/writer/page_checks.h"
#include "records/record_fields.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/memory_pool.h"
#include "support/cd_corpus.h"
#include "support/cd_dump.h"
#include "support/page_harness.h"
#include "support/run_program.h"

#include "nnotes/nnotes.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace nntest {
namespace {

using CorpusFormsTest = CorpusRenderTest;

// The names of the inputs of a page, in order.
std::vector<std::string> InputNames(const std::string& html) {
  std::vector<std::string> names;
  static const std::regex input("<input name=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), input); it != std::sregex_iterator(); ++it)
    names.push_back((*it)[1]);
  return names;
}

TEST_F(CorpusFormsTest, XhtmlPagesParseAndValidate) {
  std::vector<BodyItem> items = CorpusBodiesHolding({"0xFF8A ", "0xFFAB "});
  if (items.empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  if (RunProgram({"xmllint", "--version"}, DataDir()).status != 0) GTEST_SKIP() << "xmllint is not installed";
  EXPECT_GE(items.size(), 20u);
  for (const BodyItem& body : items) {
    for (const char* entities : {"UseXMLEntities=No", "UseXMLEntities=Yes"}) ExpectValidXhtml(body, entities);
  }
}

TEST_F(CorpusFormsTest, HtmlPagesPassTheHtmlChecker) {
  std::vector<BodyItem> items = CorpusBodiesHolding({"0xFF8A ", "0xFFAB "});
  if (items.empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  const std::string jar = VnuJar();
  if (jar.empty() || RunProgram({"java", "-version"}, DataDir()).status != 0) {
    GTEST_SKIP() << "the HTML checker (vnu) or java is not installed";
  }
  // One run of the checker for every page (it starts slowly).
  std::vector<std::string> argv = {"java", "-jar", jar, "--errors-only", "--format", "json"};
  int inputs = 0;
  for (std::size_t k = 0; k < items.size(); ++k) {
    const std::string html = Render(items[k], "HTML");
    inputs += static_cast<int>(InputNames(html).size());
    const std::string path = DataDir() + "/page" + std::to_string(k) + ".html";
    std::ofstream(path, std::ios::binary) << HtmlPage(html);
    argv.push_back(path);
  }
  EXPECT_GT(inputs, 0);  // the pages hold the fields the checker reads
  ProgramResult r = RunProgram(argv, DataDir());
  const nlohmann::json report = nlohmann::json::parse(r.err.empty() ? r.out : r.err, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << r.out << r.err;
  for (const nlohmann::json& m : report.value("messages", nlohmann::json::array())) {
    const std::string message = m.value("message", "");
    const std::string url = m.value("url", "");
    const std::size_t at = url.rfind("page");
    const std::size_t k = at == std::string::npos ? 0 : std::strtoul(url.c_str() + at + 4, nullptr, 10);
    EXPECT_TRUE(AllowedHtmlError(message)) << (k < items.size() ? items[k].name : url) << ": " << message;
  }
}

TEST_F(CorpusFormsTest, StoredFieldsBecomeInputsOfTheirNames) {
  std::vector<BodyItem> items = CorpusBodiesHolding({"0xFF8A ", "0xFFAB "});
  if (items.empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  struct Expectation {
    const char* item;
    const char* options;
    std::vector<std::string> inputs;
  } expectations[] = {
      {"jnx-009-Body", "", {"Host", "From", "To", "$$Title", "$$Creator"}},
      // Three text fields; the three time fields write nothing. ModifiedBy's
      // paragraph is hidden from the web by its bits.
      {"blog-004-Body", "RespectHiddenFormulas=No", {"CreatedBy", "ModifiedBy", "ModifiedByDisplay"}},
      {"blog-004-Body", "RespectHiddenFormulas=Yes", {"CreatedBy", "ModifiedByDisplay"}},
  };
  for (const Expectation& e : expectations) {
    const BodyItem* body = FindBodyItem(items, e.item);
    ASSERT_NE(body, nullptr) << e.item;
    for (const char* language : {"HTML", "XHTML"}) {
      EXPECT_EQ(InputNames(Render(*body, language, e.options)), e.inputs) << e.item << " " << language;
    }
  }
}

TEST_F(CorpusFormsTest, StoredHintsReadThroughTheRecordListStartWhereTheirTextStarts) {
  std::vector<BodyItem> items = CorpusBodiesHolding({"0xFF8A ", "0xFFAB "});
  if (items.empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  int hints = 0;
  for (const std::vector<std::string>& files : CdCorpusItems()) {
    BodyItem body{files[0], {}};
    bool hinted = false;
    for (const std::string& f : files) {
      body.pieces.push_back(ReadBinaryFile(f));
      hinted = hinted || DumpStream(body.pieces.back()).find("0xFFE9 ") != std::string::npos;
    }
    if (!hinted) continue;
    NOTEHANDLE note = Store(body);
    std::unique_ptr<NurvoRTItem> item(NewItem());
    ASSERT_EQ(item->ConnectBackend(note, "Body", 0), NOERROR) << body.name;
    ItemRecords* list = LoadItemRecords(item.get(), 0, nullptr, note, "Body");
    ASSERT_NE(list, nullptr);
    for (RecordNode* n = NextRecord(list, nullptr); n != nullptr; n = NextRecord(list, n)) {
      if (n->Signature != cdsig::kFieldHint) continue;
      ++hints;
      const DWORD length = recfield::Word(n, cdoff::kFieldHintLength);
      ASSERT_EQ(n->Length, cdoff::kFieldHintText + length) << body.name;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(n->Data) + cdoff::kFieldHintText, 9), "Click the")
          << body.name;
    }
    FreeItemRecords(Session(), list);
    NurvoDealloc(Session(), list);
  }
  EXPECT_EQ(hints, 20);
}

}  // namespace
}  // namespace nntest
