// The HTML the parser's outside checks read, as files of the test's data
// directory: malformed inputs and the corpus renders (HTML and XHTML of
// every Body item).
#pragma once

#include "engine/item/item_fixture.h"

#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "session/memory_pool.h"
#include "support/cd_corpus.h"

#include "nnotes/nnotes.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace nntest {

// Malformed inputs where our repairs and html5lib's keep the same text in
// the same order. Rows left out on purpose, each a rule html5lib does not
// share: text in select, markup inside xmp, listing, plaintext, textarea
// and title, head elements moved out of body, script and style content.
inline const char* const kMalformed[] = {
    "<b><i>x</b>y</i>z",
    "</p></div></b>text",
    "<p>a<p>b<li>c<li>d",
    "<table>a<b>b</b><tr><td>c</table>after",
    "<table><tr><td>a</td></tr></b><tr><td>b</table>",
    "<table><tr></tr><tr></table>x",
    "<table><tbody><tr><td>a<tbody><tr><td>b</table>",
    "<table><tr><td><b>a<td>b</table>",
    "<ul>a<li>b<ul><li>c</ul>d</ul>",
    "<dl>a<dt>b<dd>c</dl>",
    "<pre>a<div>b</div>c</pre>",
    "<h1>a<h2>b</h2>c",
    "<div><p></p>x <span></span>y</div>",
    "<body>a</body>b",
    "<!DOCTYPE html><!DOCTYPE x>a",
    "<p><b>a<p>b</b>",
    "x<span> a </span>y",
};

// Whether the corpus folder is there: CollectSources renders its items
// beside the malformed inputs. A tree whose corpus folder is absent has the
// malformed inputs alone, and the tests' floors on what they saw say so.
inline bool HaveCorpus() { return !CdCorpusItems().empty(); }

struct Source {
  std::string name;
  std::string path;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class HtmlSourcesTest : public ItemTest {
 protected:
  // The malformed inputs and the corpus renders, each written to a file of
  // the data directory.
  std::vector<Source> CollectSources() {
    std::vector<Source> sources;
    for (const char* input : kMalformed) {
      std::string path = DataDir() + "/malformed" + std::to_string(sources.size()) + ".html";
      std::ofstream(path, std::ios::binary) << input;
      sources.push_back({std::string("malformed: ") + input, path});
    }
    const std::string options = "Charset=UTF-8";
    for (const std::vector<std::string>& files : CdCorpusItems()) {
      if (files[0].find("-Body-") == std::string::npos && files[0].find("-$Body-") == std::string::npos) continue;
      NOTEHANDLE note = NewNote(false);
      for (const std::string& f : files) {
        std::string piece = ReadBinaryFile(f);
        EXPECT_EQ(NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_COMPOSITE, piece.data(), static_cast<DWORD>(piece.size())),
                  NOERROR);
      }
      std::unique_ptr<NurvoRTItem> item(NewItem());
      if (item->ConnectBackend(note, "Body", 0) != NOERROR) continue;
      std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk("Everything"));
      if (chunk == nullptr) continue;
      for (const char* target : {"HTML", "XHTML"}) {
        char* text = chunk->GenerateHTML(nullptr, target, options.c_str(), 0, nullptr, nullptr, nullptr);
        std::string rendered = text != nullptr ? text : "";
        NurvoDealloc(Session(), text);
        if (rendered.empty()) continue;
        std::string path = DataDir() + "/render" + std::to_string(sources.size()) + "." + target;
        std::ofstream(path, std::ios::binary) << rendered;
        sources.push_back({files[0] + " as " + target, path});
      }
    }
    return sources;
  }
};

}  // namespace nntest
