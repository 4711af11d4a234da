// The HTML import's text runs and style lookups, beside BM_ParsePrint
// (parse_print.h) in the same run:
// - BM_TextRuns: ConvertTextRun over every text node of the 1 MB corpus
//   document (parsed once), with a generated sheet of 2000 id, class,
//   element and parent-chain rules; the queue emptied each pass. Target: at
//   least half the MB/s of BM_ParsePrint.
// - BM_StyleLookups/N: 8 property lookups (inline style, then the rules) on
//   every element of the same document with N generated rules. Target: 8000
//   rules at most 2.5 times as long as 4000.
// - BM_NestedRun/N: one run under N nested styled spans. Target: 200 at
//   most 2.5 times as long as 100.
// - BM_ImportHtml/N: ImportHtmlFromText of N times the 1 MB document into a
//   scratch item, records written through the record writer. Target: at
//   least half the MB/s of BM_ParsePrint; 2 MB at most 2.5 times 1 MB.
// - BM_ImportListItems/N, BM_ImportBreaks/N: N list items; N lines cut by
//   br into paragraphs. Target: 8000 at most 2.5 times as long as 4000.
// - BM_ImportLargeTable/N: a table of N rows by 4 columns, text in every
//   cell, a colspan every tenth row (over 255 rows it becomes consecutive
//   tables). Target: 4000 at most 2.5 times as long as 2000.
#include "parse_print.h"

#include "NurvoRTItem.h"
#include "compose/import_output_list.h"
#include "compose/record_writer.h"
#include "htmlimport/import_drivers.h"
#include "htmlimport/import_context.h"
#include "htmlimport/style_lookups.h"
#include "htmlimport/style_sheet.h"
#include "htmlimport/text_runs.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/parser_alloc.h"
#include "item/item_state.h"
#include "records/record_list.h"
#include "support/scratch_note.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// N rules, a quarter each of ids, classes, elements and parent chains, with
// names the corpus rendering uses among them.
std::string GeneratedSheet(int rules) {
  static const char* const kElements[] = {"p", "span", "td", "div", "font", "b", "i", "table", "tr", "a"};
  std::string sheet;
  for (int i = 0; i < rules; ++i) {
    const std::string n = std::to_string(i);
    const char* element = kElements[i % 10];
    switch (i % 4) {
      case 0: sheet += "#id" + n + "{color:#" + std::to_string(100000 + i % 800000) + "}\n"; break;
      case 1: sheet += ".c" + n + "{font-weight:bold; margin-left:" + n + "px}\n"; break;
      case 2: sheet += std::string(element) + "{font-family:Arial" + n + "; font-size:" + std::to_string(8 + i % 20) + "pt}\n"; break;
      default: sheet += std::string("div ") + element + " span{text-decoration:underline; background-color:yellow}\n"; break;
    }
  }
  return sheet;
}

// A parsed document, its import context and a pass on a bound scratch item.
class ImportFixture {
 public:
  ImportFixture(const std::string& html, int rules) {
    if (!scratch_.Open()) return;
    item_ = std::make_unique<NurvoRTItem>(&session_);
    if (item_->ConnectBackend(scratch_.note(), "Body", 1) != NOERROR) return;
    InitHtmlImportContext(&context_, &session_);
    InitImportPass(&pass_, &session_, nullptr);
    pass_.Item = item_.get();
    if (ParseHTMLFromBuffer(html.data(), static_cast<std::uint32_t>(html.size()), "", &context_.parse) != 0) return;
    const std::string sheet = GeneratedSheet(rules);
    if (ParseStyleSheet(&context_, nullptr, sheet.data(), static_cast<DWORD>(sheet.size())) != NOERROR) return;
    Collect(context_.parse.root);
    ready_ = true;
  }
  ~ImportFixture() {
    if (ready_ || context_.session != nullptr) ReleaseHtmlImportContext(&context_);
  }
  ImportFixture(const ImportFixture&) = delete;
  ImportFixture& operator=(const ImportFixture&) = delete;

  bool ready() const { return ready_; }
  ImportPass* pass() { return &pass_; }
  HtmlImportContext* context() { return &context_; }
  const std::vector<HtmlNode*>& texts() const { return texts_; }
  const std::vector<HtmlNode*>& elements() const { return elements_; }

 private:
  void Collect(HtmlNode* node) {
    for (HtmlNode* n = node->firstChild; n != nullptr; n = n->next) {
      if (n->type == NodeText) texts_.push_back(n);
      if (n->type == NodeStartTag || n->type == NodeEmptyTag) elements_.push_back(n);
      Collect(n);
    }
  }

  LSXLsiSession session_;
  nntest::ScratchNote scratch_;
  std::unique_ptr<NurvoRTItem> item_;
  HtmlImportContext context_{};
  ImportPass pass_{};
  std::vector<HtmlNode*> texts_;
  std::vector<HtmlNode*> elements_;
  bool ready_ = false;
};

void RunAll(ImportFixture& f) {
  for (HtmlNode* n : f.texts()) {
    f.context()->fontColorText[0] = '\0';
    ConvertTextRun(f.pass(), f.context(), n);
  }
  FreeImportOutputList(&f.context()->queue);
}

void BM_TextRuns(benchmark::State& state) {
  const std::string& text = nnbench::CorpusMegabyte();
  if (text.empty()) {
    state.SkipWithError("corpus or scratch database absent");
    return;
  }
  ImportFixture f(text, 2000);
  if (!f.ready()) {
    state.SkipWithError("the document or the sheet could not be read");
    return;
  }
  for (auto _ : state) RunAll(f);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.counters["runs"] = static_cast<double>(f.texts().size());
}
BENCHMARK(BM_TextRuns)->Unit(benchmark::kMillisecond);

void BM_StyleLookups(benchmark::State& state) {
  const std::string& text = nnbench::Corpus();
  if (text.empty()) {
    state.SkipWithError("corpus or scratch database absent");
    return;
  }
  ImportFixture f(text, static_cast<int>(state.range(0)));
  if (!f.ready()) {
    state.SkipWithError("the document or the sheet could not be read");
    return;
  }
  static const char* const kProperties[] = {"color",       "font-weight",      "font-size",   "font-family",
                                            "margin-left", "text-decoration", "border-left-width", "background-color"};
  for (auto _ : state) {
    for (HtmlNode* element : f.elements()) {
      for (const char* property : kProperties) {
        int owned = 0;
        char* value = NodeStyleProperty(element, property, &owned, f.context()->styleRules, nullptr);
        benchmark::DoNotOptimize(value);
        if (owned != 0) ParserFree(value);
      }
    }
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_StyleLookups)->Arg(4000)->Arg(8000)->Complexity()->Unit(benchmark::kMillisecond);

void BM_NestedRun(benchmark::State& state) {
  std::string html = "<p>";
  for (int64_t i = 0; i < state.range(0); ++i) html += "<span class=\"c" + std::to_string(i) + "\" style=\"color:red\">";
  html += "deep text</p>";
  ImportFixture f(html, 2000);
  if (!f.ready()) {
    state.SkipWithError("the document or the sheet could not be read");
    return;
  }
  for (auto _ : state) RunAll(f);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_NestedRun)->Arg(100)->Arg(200)->Complexity()->Unit(benchmark::kMicrosecond);

// A scratch item with a record writer and an import pass on it, the way a
// chunk pass holds them; each import's output is dropped after it.
class DriverFixture {
 public:
  DriverFixture() {
    if (!scratch_.Open()) return;
    item_ = std::make_unique<NurvoRTItem>(&session_);
    if (item_->ConnectBackend(scratch_.note(), "Body", 1) != NOERROR) return;
    writer_.Session = &session_;
    writer_.Item = item_.get();
    writer_.Book.LastPabId = 1;
    InitImportPass(&pass_, &session_, &writer_);
    pass_.Item = item_.get();
    ready_ = WriterNewSegment(&writer_) == NOERROR;
  }
  ~DriverFixture() { Reset(false); }
  DriverFixture(const DriverFixture&) = delete;
  DriverFixture& operator=(const DriverFixture&) = delete;

  bool ready() const { return ready_; }
  STATUS Import(const std::string& html) {
    const STATUS status = ImportHtmlFromText(html.c_str(), static_cast<DWORD>(html.size()), "", &pass_, nullptr,
                                             kImportParseAndConvert);
    Reset(true);
    return status;
  }

 private:
  void Reset(bool again) {
    if (item_ == nullptr || item_->State == nullptr) return;
    ClearPendingPabDefinitions(&session_);
    if (item_->State->OutputRecords != nullptr) FreeItemRecords(&session_, item_->State->OutputRecords);
    writer_.Book.LastPabId = 1;
    if (again) WriterNewSegment(&writer_);
  }

  LSXLsiSession session_;
  nntest::ScratchNote scratch_;
  std::unique_ptr<NurvoRTItem> item_;
  RecordWriterState writer_{};
  ImportPass pass_{};
  bool ready_ = false;
};

void RunImports(benchmark::State& state, const std::string& html) {
  DriverFixture f;
  if (!f.ready()) {
    state.SkipWithError("scratch database absent");
    return;
  }
  for (auto _ : state) {
    if (f.Import(html) != NOERROR) {
      state.SkipWithError("the import failed");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(html.size()));
  state.SetComplexityN(state.range(0));
}

void BM_ImportHtml(benchmark::State& state) {
  const std::string& one = nnbench::CorpusMegabyte();
  if (one.empty()) {
    state.SkipWithError("corpus or scratch database absent");
    return;
  }
  std::string html;
  for (int64_t i = 0; i < state.range(0); ++i) html += one;
  RunImports(state, html);
}
BENCHMARK(BM_ImportHtml)->Arg(1)->Arg(2)->Complexity()->Unit(benchmark::kMillisecond);

void BM_ImportListItems(benchmark::State& state) {
  std::string html = "<ul>";
  for (int64_t i = 0; i < state.range(0); ++i) html += "<li>item " + std::to_string(i) + "</li>";
  RunImports(state, html + "</ul>");
}
BENCHMARK(BM_ImportListItems)->Arg(4000)->Arg(8000)->Complexity()->Unit(benchmark::kMillisecond);

void BM_ImportBreaks(benchmark::State& state) {
  std::string html = "<p>";
  for (int64_t i = 0; i < state.range(0); ++i) html += "line " + std::to_string(i) + " of the long paragraph<br>";
  RunImports(state, html + "</p>");
}
BENCHMARK(BM_ImportBreaks)->Arg(4000)->Arg(8000)->Complexity()->Unit(benchmark::kMillisecond);

void BM_ImportLargeTable(benchmark::State& state) {
  std::string html = "<table border=1>";
  for (int64_t i = 0; i < state.range(0); ++i) {
    const std::string n = std::to_string(i);
    if (i % 10 == 9) {
      html += "<tr><td colspan=2>wide " + n + "</td><td>c " + n + "</td><td>d " + n + "</td></tr>";
    } else {
      html += "<tr><td>a " + n + "</td><td>b " + n + "</td><td>c " + n + "</td><td>d " + n + "</td></tr>";
    }
  }
  RunImports(state, html + "</table>");
}
BENCHMARK(BM_ImportLargeTable)->Arg(2000)->Arg(4000)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
