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
  // Finds just the inputs whose name is the first attribute, written exactly this way; group 1 is
  // the text between the quotes. Static, so the pattern is compiled once for all pages.
  static const std::regex input("<input name=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), input); it != std::sregex_iterator(); ++it)
    names.push_back((*it)[1]);
  return names;
}

TEST_F(CorpusFormsTest, XhtmlPagesParseAndValidate) {
  std::vector<BodyItem> items = CorpusBodiesHolding({"0xFF8A ", "0xFFAB "});
  if (items.empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  if (RunProgram({"xmllint", "--version"}, DataDir()).status != 0) GTEST_SKIP() << "xmllint is not installed";
  // A lower bound, so that a filter matching almost nothing cannot let the loop below pass
  // unnoticed. Twenty items mean at least forty validations, one for each entity setting.
  EXPECT_GE(items.size(), 20u);
  for (const BodyItem& body : items) {
    for (const char* entities : {"UseXMLEntities=No", "UseXMLEntities=Yes"}) ExpectValidXhtml(body, entities);
  }
}

TEST_F(CorpusFormsTest, HtmlPagesPassTheHtmlChecker) {
  std::vector<BodyItem> items = CorpusBodiesHolding({"0xFF8A ", "0xFFAB "});
  if (items.empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  std::vector<std::string> pages;
  int inputs = 0;
  for (const BodyItem& body : items) {
    const std::string html = Render(body, "HTML");
    inputs += static_cast<int>(InputNames(html).size());
    // One page is added per item, in item order, so a page number in a checker message is also an
    // index into items.
    pages.push_back(HtmlPage(html));
  }
  std::vector<CheckerMessage> messages;
  if (!CheckHtmlPages(pages, &messages)) GTEST_SKIP() << "the HTML checker (vnu) or java is not installed";
  EXPECT_GT(inputs, 0);  // the pages hold the fields the checker reads
  for (const CheckerMessage& m : messages) {
    // The bounds check keeps a message with a page number past the list from reading outside
    // items; it is reported under "?" instead.
    EXPECT_TRUE(AllowedHtmlError(m.text)) << (m.page < items.size() ? items[m.page].name : "?") << ": " << m.text;
  }
}

TEST_F(CorpusFormsTest, StoredFieldsBecomeInputsOfTheirNames) {
  std::vector<BodyItem> items = CorpusBodiesHolding({"0xFF8A ", "0xFFAB "});
  if (items.empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  struct Expectation {
    const char* item;
    const char* options;
    // Compared as a whole list, so a missing, extra, repeated or reordered input fails.
    std::vector<std::string> inputs;
  } expectations[] = {
      {"jnx-009-Body", "", {"Host", "From", "To", "$$Title", "$$Creator"}},
      // Three text fields; the three time fields write nothing. ModifiedBy's
      // paragraph is hidden from the web by its bits.
      {"blog-004-Body", "RespectHiddenFormulas=No", {"CreatedBy", "ModifiedBy", "ModifiedByDisplay"}},
      {"blog-004-Body", "RespectHiddenFormulas=Yes", {"CreatedBy", "ModifiedByDisplay"}},
  };
  for (const Expectation& e : expectations) {
    // Points into items, which must stay unchanged while body is in use. The assertion ends the
    // test on null, before body is dereferenced.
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
  // Counts across the whole corpus. The items list above only tells whether a corpus is there; the
  // loop walks all stored items, whether or not they are a Body or hold fields.
  int hints = 0;
  for (const std::vector<std::string>& files : CdCorpusItems()) {
    BodyItem body{files[0], {}};
    bool hinted = false;
    for (const std::string& f : files) {
      // Each piece is added before the test for a hint, so the body is complete even when the hint
      // is in an earlier or later piece.
      body.pieces.push_back(ReadBinaryFile(f));
      hinted = hinted || DumpStream(body.pieces.back()).find("0xFFE9 ") != std::string::npos;
    }
    if (!hinted) continue;
    NOTEHANDLE note = Store(body);
    std::unique_ptr<NurvoRTItem> item(NewItem());
    ASSERT_EQ(item->ConnectBackend(note, "Body", 0), NOERROR) << body.name;
    ItemRecords* list = LoadItemRecords(item.get(), 0, nullptr, note, "Body");
    ASSERT_NE(list, nullptr);
    // A null node asks for the first record, and each record then leads to the next until null
    // comes back.
    for (RecordNode* n = NextRecord(list, nullptr); n != nullptr; n = NextRecord(list, n)) {
      if (n->Signature != cdsig::kFieldHint) continue;
      ++hints;
      const DWORD length = recfield::Word(n, cdoff::kFieldHintLength);
      // The stored length must account for the rest of the record exactly: a text of 9 bytes needs
      // a record of kFieldHintText + 9 bytes.
      ASSERT_EQ(n->Length, cdoff::kFieldHintText + length) << body.name;
      // Compares the first 9 bytes, the length of "Click the", so a text offset that is off by
      // even one byte shows up as shifted text.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(n->Data) + cdoff::kFieldHintText, 9), "Click the")
          << body.name;
    }
    // Order matters: the records are released through the list, so the list's own memory goes
    // last.
    FreeItemRecords(Session(), list);
    NurvoDealloc(Session(), list);
  }
  // An exact count, since the checks inside the loop would pass unnoticed if the record list
  // skipped hint records.
  EXPECT_EQ(hints, 20);
}

}  // namespace
}  // namespace nntest
