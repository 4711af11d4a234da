// A fixture for rendering corpus Body items through the chunk's entry point
// and checking the pages with xmllint.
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

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace nntest {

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
  // given, sees the bound item and its note first.
  std::string Render(const BodyItem& body, const char* language, const std::string& options = "",
                     const std::function<void(NurvoRTItem*, NOTEHANDLE)>& bound = {}) {
    NOTEHANDLE note = Store(body);
    std::unique_ptr<NurvoRTItem> item(NewItem());
    EXPECT_EQ(item->ConnectBackend(note, "Body", 0), NOERROR) << body.name;
    if (bound) bound(item.get(), note);
    std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk("Everything"));
    if (!chunk) return "";
    const std::string all = "AddNewlines=No Translation=Yes Charset=UTF-8 " + options;
    char* text = chunk->GenerateHTML(nullptr, language, all.c_str(), 0, nullptr, nullptr, nullptr);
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
};

} // namespace nntest
