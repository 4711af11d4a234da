// The lexer's and the parser's speed: tokenising the XHTML rendering of a 1 MB item made of
// the corpus's Body items, beside a memcpy of the same bytes, and one start
// tag with N attributes (the time should grow in proportion to N: 8000
// attributes take at most 2.5 times as long as 4000); parsing the same
// rendering into a tree, and inputs whose cost the parser's limits keep in
// proportion to their size.
#include "against_memcpy.h"
#include "parse_print.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "htmlparse/content_parsers.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/input_stream.h"
#include "htmlparse/lexer.h"
#include "htmlparse/output_sink.h"
#include "htmlparse/parse_entries.h"
#include "htmlparse/parser_settings.h"
#include "htmlparse/tree_printer.h"
#include "session/memory_pool.h"
#include "support/cd_corpus.h"
#include "support/cd_kit.h"
#include "support/scratch_note.h"

#include "nnotes/nnotes.h"

#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using nnbench::Corpus;
using nnbench::CorpusMegabyte;
using nnbench::ParsePrintOnce;

// Reads every token of the text in mixed mode and frees it.
std::size_t TokeniseAll(const std::string& text) {
  HtmlInputStream stream;
  InitMemoryStream(&stream, text.data(), static_cast<std::uint32_t>(text.size()), EncodingUtf8);
  HtmlLexer* lexer = CreateLexer(&stream);
  stream.lexer = lexer;
  std::size_t tokens = 0;
  while (HtmlNode* token = ReadToken(lexer, ModeMixed)) {
    ++tokens;
    ReleaseNodeList(token);
  }
  DestroyLexer(lexer);
  return tokens;
}

void BM_Tokenise(benchmark::State& state) {
  const std::string& text = Corpus();
  if (text.empty()) {
    state.SkipWithError("corpus or scratch database absent");
    return;
  }
  LoadParserTables();
  for (auto _ : state) benchmark::DoNotOptimize(TokeniseAll(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Tokenise)->Unit(benchmark::kMillisecond);

void BM_MemcpyRender(benchmark::State& state) {
  const std::string& text = Corpus();
  nnbench::CopyEachIteration(state, text.data(), text.size(), "corpus or scratch database absent");
}
BENCHMARK(BM_MemcpyRender)->Unit(benchmark::kMillisecond);

// One p start tag with N attributes of 25 different names (so the repeated
// names are checked as well).
void BM_TokeniseAttributes(benchmark::State& state) {
  std::string text = "<p";
  for (int64_t i = 0; i < state.range(0); ++i)
    text += " title" + std::to_string(i % 25) + "=\"v" + std::to_string(i) + "\"";
  text += ">x";
  LoadParserTables();
  for (auto _ : state) benchmark::DoNotOptimize(TokeniseAll(text));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TokeniseAttributes)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Complexity();

// Parses the text into a tree and frees both.
void ParseTreeOnce(const std::string& text) {
  HtmlInputStream stream;
  InitMemoryStream(&stream, text.data(), static_cast<std::uint32_t>(text.size()), EncodingUtf8);
  HtmlLexer* lexer = CreateLexer(&stream);
  stream.lexer = lexer;
  HtmlNode* root = ParseDocumentTree(lexer);
  benchmark::DoNotOptimize(root);
  ReleaseNodeList(root);
  DestroyLexer(lexer);
}

void BM_ParseTree(benchmark::State& state) {
  const std::string& text = Corpus();
  if (text.empty()) {
    state.SkipWithError("corpus or scratch database absent");
    return;
  }
  LoadParserTables();
  for (auto _ : state) ParseTreeOnce(text);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseTree)->Unit(benchmark::kMillisecond);

// Inputs that would grow faster than their size without the parser's
// limits: N unclosed fonts before N paragraphs (each paragraph re-opens the
// open fonts), N nested divs, and a table of N rows. The time should grow
// in proportion to N: 8000 takes at most 2.5 times as long as 4000.
std::string GrowthInput(int kind, int64_t n) {
  std::string text;
  for (int64_t i = 0; i < n; ++i) {
    switch (kind) {
      case 0: text += "<font size=2>"; break;
      case 1: text += "<div>x"; break;
      default: text += i == 0 ? "<table><tr><td>x" : "<tr><td>x"; break;
    }
  }
  if (kind == 0)
    for (int64_t i = 0; i < n; ++i) text += "<p>x";
  return text;
}

void ParseGrowth(benchmark::State& state, int kind) {
  std::string text = GrowthInput(kind, state.range(0));
  LoadParserTables();
  for (auto _ : state) ParseTreeOnce(text);
  state.SetComplexityN(state.range(0));
}

void BM_ParseUnclosedFonts(benchmark::State& state) { ParseGrowth(state, 0); }
void BM_ParseNestedDivs(benchmark::State& state) { ParseGrowth(state, 1); }
void BM_ParseTableRows(benchmark::State& state) { ParseGrowth(state, 2); }
BENCHMARK(BM_ParseUnclosedFonts)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseNestedDivs)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseTableRows)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// BM_ParsePrint (parse_print.h) with "clean", and libxml2 on the same bytes.
void BM_ParsePrintClean(benchmark::State& state) { nnbench::ParsePrint(state, "clean"); }
BENCHMARK(BM_ParsePrintClean)->Unit(benchmark::kMillisecond);

void BM_Libxml2ParseSerialise(benchmark::State& state) {
  const std::string& text = CorpusMegabyte();
  if (text.empty()) {
    state.SkipWithError("corpus or scratch database absent");
    return;
  }
  for (auto _ : state) {
    htmlDocPtr doc = htmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                    HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    xmlChar* out = nullptr;
    int size = 0;
    htmlDocDumpMemory(doc, &out, &size);
    benchmark::DoNotOptimize(size);
    xmlFree(out);
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Libxml2ParseSerialise)->Unit(benchmark::kMillisecond);

// The presentation clean-up's growth: N styled elements, and one style of
// N declarations merged into its parent's. 8000 takes at most 2.5 times as
// long as 4000.
void CleanGrowth(benchmark::State& state, bool declarations) {
  std::string text;
  int64_t n = state.range(0);
  if (declarations) {
    text = "<div style=\"";
    for (int64_t i = 0; i < n; ++i) text += "p" + std::to_string(i) + ": " + std::to_string(i) + "; ";
    text += "\"><div style=\"q: 1\">x</div></div>";
  } else {
    for (int64_t i = 0; i < n; ++i) text += "<p style=\"margin: " + std::to_string(i) + "px\">x</p>";
  }
  std::vector<unsigned char> buffer(text.size() * 4 + 4096);
  for (auto _ : state) ParsePrintOnce(text, "clean", &buffer);
  state.SetComplexityN(n);
}
void BM_CleanStyledElements(benchmark::State& state) { CleanGrowth(state, false); }
void BM_CleanDeclarations(benchmark::State& state) { CleanGrowth(state, true); }
BENCHMARK(BM_CleanStyledElements)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanDeclarations)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Complexity()->Unit(benchmark::kMillisecond);
