// A fixture for rendering corpus Body items through the chunk's entry point
// and checking the pages with xmllint and the HTML checker.
#pragma once

#include "engine/item/item_fixture.h"
#include "engine/writer/corpus_bodies.h"
#include "engine/writer/page_checks.h"

#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "session/memory_pool.h"
#include "support/page_harness.h"
#include "support/run_program.h"

#include "nnotes/nnotes.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace nntest {

// One message of the HTML checker and the index of the page it is about.
struct CheckerMessage {
  std::size_t page;
  std::string text;
};
// Runs the HTML checker once over all the pages (it starts slowly), written
// into dir, and collects its error messages; false when the checker or
// java is missing.
inline bool CheckHtmlPagesIn(const std::string& dir, const std::vector<std::string>& pages,
                             std::vector<CheckerMessage>* messages) {
  const std::string jar = VnuJar();
  if (jar.empty() || RunProgram({"java", "-version"}, dir).status != 0) return false;
  std::vector<std::string> argv = {"java", "-jar", jar, "--errors-only", "--format", "json"};
  for (std::size_t k = 0; k < pages.size(); ++k) {
    const std::string path = dir + "/page" + std::to_string(k) + ".html";
    std::ofstream(path, std::ios::binary) << pages[k];
    argv.push_back(path);
  }
  ProgramResult r = RunProgram(argv, dir);
  const nlohmann::json report = nlohmann::json::parse(r.err.empty() ? r.out : r.err, nullptr, false);
  EXPECT_FALSE(report.is_discarded()) << r.out << r.err;
  if (report.is_discarded()) return true;
  for (const nlohmann::json& m : report.value("messages", nlohmann::json::array())) {
    const std::string url = m.value("url", "");
    const std::size_t at = url.rfind("page");
    const std::size_t k = at == std::string::npos ? 0 : std::strtoul(url.c_str() + at + 4, nullptr, 10);
    messages->push_back({k, m.value("message", "")});
  }
  return true;
}

class CorpusRenderTest : public ItemTest {
 protected:
  // A fresh note holding the item's pieces as its Body.
  NOTEHANDLE Store(const BodyItem& body) {
    NOTEHANDLE note = NewNote(false);
    for (const std::string& piece : body.pieces) {
      EXPECT_EQ(NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_COMPOSITE, piece.data(),
                              static_cast<DWORD>(piece.size())),
                NOERROR);
    }
    return note;
  }
  // The whole item rendered in UTF-8 without added line ends; bound, when
  // given, sees the bound item and its note first. A rendering that fails
  // fails the test.
  std::string Render(const BodyItem& body, const char* language, const std::string& options = "",
                     const std::function<void(NurvoRTItem*, NOTEHANDLE)>& bound = {}) {
    NOTEHANDLE note = Store(body);
    std::unique_ptr<NurvoRTItem> item(NewItem());
    EXPECT_EQ(item->ConnectBackend(note, "Body", 0), NOERROR) << body.name;
    if (bound) bound(item.get(), note);
    std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk("Everything"));
    if (!chunk) {
      ADD_FAILURE() << body.name << ": no chunk \"Everything\"";
      return "";
    }
    const std::string all = "AddNewlines=No Translation=Yes Charset=UTF-8 " + options;
    char* text = chunk->GenerateHTML(nullptr, language, all.c_str(), 0, nullptr, nullptr, nullptr);
    EXPECT_NE(text, nullptr) << body.name << ": the " << language << " rendering failed, status " << chunk->StatusWord;
    std::string html = text != nullptr ? text : "";
    NurvoDealloc(Session(), text);
    return html;
  }
  // xmllint over the page: well-formed, and with valid set valid against its DTD.
  ProgramResult Lint(const std::string& page, bool valid) {
    const std::string path = DataDir() + "/page.xhtml";
    std::ofstream(path, std::ios::binary) << page;
    std::vector<std::string> argv = {"xmllint", "--noout", "--nonet", "--loaddtd"};
    if (valid) argv.push_back("--valid");
    argv.push_back(path);
    return RunProgram(argv, DataDir());
  }
  // The item's XHTML page under the options: xmllint parses it, and its
  // validity errors are only the allowed ones.
  void ExpectValidXhtml(const BodyItem& body, const std::string& options = "") {
    const std::string html = Render(body, "XHTML", options);
    ASSERT_FALSE(html.empty()) << body.name;
    const std::string page = XhtmlPage(html);
    ProgramResult parsed = Lint(page, false);
    EXPECT_EQ(parsed.status, 0) << body.name << " " << options << "\n" << parsed.err;
    std::stringstream errors(ValidityErrors(Lint(page, true).err));
    for (std::string line; std::getline(errors, line);) {
      EXPECT_TRUE(AllowedValidityError(line)) << body.name << " " << options << ": " << line;
    }
  }

  using CheckerMessage = nntest::CheckerMessage;
  bool CheckHtmlPages(const std::vector<std::string>& pages, std::vector<CheckerMessage>* messages) {
    return CheckHtmlPagesIn(DataDir(), pages, messages);
  }
};

} // namespace nntest
