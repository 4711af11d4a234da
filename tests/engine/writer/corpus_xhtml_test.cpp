// Every Body and $Body item of the corpus renders to XHTML that xmllint
// accepts (validated against the XHTML 1.0 DTDs of the XML catalog when the
// output names one). Items with pass-through HTML copy stored markup as it
// stands and are left out. Tables, hotspots, sections and images are still
// passed over by the renderer at this point.
#include "engine/item/item_fixture.h"

#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "session/memory_pool.h"
#include "corpus_bodies.h"
#include "support/run_program.h"

#include "nnotes/nnotes.h"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace nntest {
namespace {

std::vector<BodyItem> BodyItems() {
  std::vector<BodyItem> items;
  for (BodyItem& item : CorpusBodyItems()) {
    if (!item.passThroughHtml) items.push_back(item);
  }
  return items;
}

class CorpusXhtmlTest : public ItemTest {};

TEST_F(CorpusXhtmlTest, EveryBodyRendersToWellFormedXhtml) {
  std::vector<BodyItem> items = BodyItems();
  if (items.empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  if (RunProgram({"xmllint", "--version"}, DataDir()).status != 0) GTEST_SKIP() << "xmllint is not installed";
  const std::string options = "UseXMLEntities=Yes Translation=Yes Charset=UTF-8";
  int checked = 0;
  for (const BodyItem& body : items) {
    NOTEHANDLE note = NewNote(false);
    for (const std::string& piece : body.pieces) {
      ASSERT_EQ(NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_COMPOSITE, piece.data(),
                              static_cast<DWORD>(piece.size())),
                NOERROR)
          << body.name;
    }
    std::unique_ptr<NurvoRTItem> item(NewItem());
    ASSERT_EQ(item->ConnectBackend(note, "Body", 0), NOERROR) << body.name;
    std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk("Everything"));
    ASSERT_NE(chunk, nullptr);
    char* text = chunk->GenerateHTML(nullptr, "XHTML", options.c_str(), 0, nullptr, nullptr, nullptr);
    std::string xhtml = text != nullptr ? text : "";
    NurvoDealloc(Session(), text);
    ASSERT_FALSE(xhtml.empty()) << body.name << ": status " << chunk->StatusWord;

    const std::string path = DataDir() + "/page.xhtml";
    std::ofstream(path, std::ios::binary) << xhtml;
    std::vector<std::string> argv = {"xmllint", "--noout", "--nonet"};
    if (xhtml.find("<!DOCTYPE") != std::string::npos) argv.push_back("--valid");
    argv.push_back(path);
    ProgramResult r = RunProgram(argv, DataDir());
    EXPECT_EQ(r.status, 0) << body.name << "\n" << r.err << "\n" << xhtml.substr(0, 2000);
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

} // namespace
} // namespace nntest
