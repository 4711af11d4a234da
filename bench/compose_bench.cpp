// The composers and the HTML import's CSS converters, each beside its own
// smaller run (or the plain writes of the same records) in the same run:
// - BM_ComposeTable/N: a 64-column table of N rows from column strings
//   through the record writer. Target: 240 rows at most 2.5 times 120.
// - BM_WriteTableRecords/N: the records of the same table, prebuilt,
//   through WriteCDRecord. Target: BM_ComposeTable/240 at most 3 times
//   BM_WriteTableRecords/240.
// - BM_TableScans/N: ScanTableDimensions and BuildSpanGrid over an HTML
//   table of N rows by 64 columns with row and column spans. Target: 240
//   rows at most 2.5 times 120.
// - BM_ParagraphStyles/N: ParagraphStyleFromCSS on N nested styled blocks
//   with a style sheet. Target: 2N at most 2.5 times N.
// - BM_ComposeHotspots/N: N URL hotspots, popups and action buttons.
//   Target: 2N at most 2.5 times N.
#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "compose/action_hotspot.h"
#include "compose/compose_inputs.h"
#include "compose/link_composer.h"
#include "compose/record_writer.h"
#include "htmlimport/import_context.h"
#include "htmlimport/paragraph_style_css.h"
#include "htmlimport/style_sheet.h"
#include "htmlimport/table_composer.h"
#include "htmlimport/table_scans.h"
#include "htmlparse/html_tree.h"
#include "item/item_state.h"
#include "records/record_list.h"
#include "session/session_globals.h"
#include "support/scratch_note.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr WORD kColumns = 64;

// A record writer on a scratch item, as a pass sets it up.
class WriterFixture {
 public:
  WriterFixture() {
    if (!scratch_.Open()) return;
    item_ = std::make_unique<NurvoRTItem>(&session_);
    if (item_->ConnectBackend(scratch_.note(), "Body", 1) != NOERROR) return;
    writer_.Session = &session_;
    writer_.Item = item_.get();
    writer_.Book.NoteHandle = scratch_.note();
    InitImportPass(&pass_, &session_, &writer_);
    pass_.Item = item_.get();
    font_.Header.Signature = 0xFF85;
    font_.Header.Length = sizeof font_;
    font_.FontID = 0x0A000001;
    ready_ = Reset();
  }
  ~WriterFixture() {
    Clear();
    ReleaseWriterHandles(&writer_, 0);
    FreeImportPass(&pass_);
  }
  WriterFixture(const WriterFixture&) = delete;
  WriterFixture& operator=(const WriterFixture&) = delete;

  // Empties the output and opens a new segment.
  bool Reset() {
    Clear();
    writer_.Book.LastPabId = 1;
    return WriterNewSegment(&writer_) == NOERROR;
  }
  bool ready() const { return ready_; }
  LSXLsiSession* session() { return &session_; }
  NurvoRTItem* item() { return item_.get(); }
  RecordWriterState* writer() { return &writer_; }
  ImportPass* pass() { return &pass_; }
  CDTEXT* font() { return &font_; }
  ItemRecords* output() { return item_ != nullptr ? item_->State->OutputRecords : nullptr; }

 private:
  void Clear() {
    ClearPendingPabDefinitions(&session_);
    if (ItemRecords* out = output()) FreeItemRecords(&session_, out);
  }

  LSXLsiSession session_;
  nntest::ScratchNote scratch_;
  std::unique_ptr<NurvoRTItem> item_;
  RecordWriterState writer_{};
  ImportPass pass_{};
  CDTEXT font_{};
  bool ready_ = false;
};

// Column strings of the table: a text, every fourth column coloured.
const std::vector<std::string>& ColumnStrings() {
  static const std::vector<std::string> strings = [] {
    std::vector<std::string> s;
    for (WORD c = 0; c < kColumns; ++c) {
      s.push_back("Text=C" + std::to_string(c) + (c % 4 == 0 ? " CellColor=yellow VertAlign=Center" : ""));
    }
    return s;
  }();
  return strings;
}

constexpr const char* kTableOptions = "BorderStyle=SOLID BorderThickness=1 CellBorder=S TableHTMLClass=t";

STATUS ComposeBigTable(WriterFixture& f, WORD rows) {
  TableComposeInputs& in = f.session()->Globals->Table;
  in = TableComposeInputs{};
  for (WORD c = 0; c < kColumns; ++c) {
    in.ColumnStrings[c] = ColumnStrings()[c].c_str();
    in.ColumnWidths[c] = 720;
  }
  return ComposeTable(kColumns, rows, f.pass(), kTableOptions, f.font(), nullptr);
}

void BM_ComposeTable(benchmark::State& state) {
  WriterFixture f;
  if (!f.ready()) {
    state.SkipWithError("no scratch database");
    return;
  }
  const WORD rows = static_cast<WORD>(state.range(0));
  for (auto _ : state) {
    if (ComposeBigTable(f, rows) != NOERROR) state.SkipWithError("the table was refused");
    f.Reset();
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ComposeTable)->Arg(120)->Arg(240)->Complexity()->Unit(benchmark::kMillisecond);

void BM_WriteTableRecords(benchmark::State& state) {
  WriterFixture f;
  if (!f.ready() || ComposeBigTable(f, static_cast<WORD>(state.range(0))) != NOERROR || f.output() == nullptr) {
    state.SkipWithError("no scratch database, or the table was refused");
    return;
  }
  struct Record {
    WORD signature;
    std::vector<BYTE> data;
  };
  std::vector<Record> records;
  for (RecordNode* n = NextRecord(f.output(), nullptr); n != nullptr; n = NextRecord(f.output(), n)) {
    records.push_back({n->Signature, std::vector<BYTE>(n->Data, n->Data + n->Length)});
  }
  f.Reset();
  for (auto _ : state) {
    for (const Record& r : records) WriteCDRecord(r.data.data(), r.signature, static_cast<DWORD>(r.data.size()), f.writer());
    f.Reset();
  }
  state.counters["records"] = static_cast<double>(records.size());
}
BENCHMARK(BM_WriteTableRecords)->Arg(240)->Unit(benchmark::kMillisecond);

// A parsed document in an import context, with an optional style sheet.
class Document {
 public:
  Document(const std::string& html, const std::string& sheet) {
    InitHtmlImportContext(&context_, nullptr);
    ok_ = ParseHTMLFromBuffer(html.data(), static_cast<std::uint32_t>(html.size()), "", &context_.parse) == 0;
    if (ok_ && !sheet.empty()) {
      ok_ = ParseStyleSheet(&context_, nullptr, sheet.data(), static_cast<DWORD>(sheet.size())) == NOERROR;
    }
  }
  ~Document() { ReleaseHtmlImportContext(&context_); }
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  bool ok() const { return ok_; }
  HtmlImportContext* context() { return &context_; }
  // The elements of that name, in document order.
  std::vector<HtmlNode*> All(const char* name) {
    std::vector<HtmlNode*> out;
    Collect(context_.parse.root, name, &out);
    return out;
  }

 private:
  static void Collect(HtmlNode* n, const char* name, std::vector<HtmlNode*>* out) {
    for (; n != nullptr; n = n->next) {
      if (n->element != nullptr && std::strcmp(n->element, name) == 0) out->push_back(n);
      Collect(n->firstChild, name, out);
    }
  }
  HtmlImportContext context_{};
  bool ok_ = false;
};

void BM_TableScans(benchmark::State& state) {
  std::string html = "<table>";
  for (int64_t r = 0; r < state.range(0); ++r) {
    html += "<tr>";
    for (int c = 0; c < kColumns; ++c) {
      if (r % 3 == 0 && c % 8 == 0) {
        html += "<td rowspan=2 colspan=2>x</td>";
        ++c;
      } else if (r % 3 != 1 || c % 8 > 1) {
        html += "<td>x</td>";
      }
    }
    html += "</tr>";
  }
  html += "</table>";
  Document doc(html, "");
  std::vector<HtmlNode*> tables = doc.All("table");
  if (!doc.ok() || tables.empty()) {
    state.SkipWithError("the table could not be read");
    return;
  }
  doc.context()->tableDepth = 1;
  for (auto _ : state) {
    DWORD rows = 0;
    DWORD columns = 0;
    ScanTableDimensions(doc.context(), tables[0]->firstChild, &rows, &columns);
    benchmark::DoNotOptimize(BuildSpanGrid(doc.context(), tables[0]->firstChild));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TableScans)->Arg(120)->Arg(240)->Complexity()->Unit(benchmark::kMicrosecond);

void BM_ParagraphStyles(benchmark::State& state) {
  // Blocks nested four deep, so the margin sums walk up the ancestors.
  std::string html = "<body>";
  for (int64_t i = 0; i < state.range(0); ++i) {
    html += "<div class=c" + std::to_string(i % 20) + " style='margin-left:0.25in'><blockquote><p style='text-indent:"
            "10%;margin-right:1in'><center>x</center></p></blockquote></div>";
  }
  html += "</body>";
  std::string sheet;
  for (int i = 0; i < 20; ++i) {
    sheet += ".c" + std::to_string(i) + " { margin-bottom: 0.3in; line-height: 1.5em; padding-left: 2px }\n";
  }
  sheet += "p { text-align: right; margin-top: 0.5em }\n";
  Document doc(html, sheet);
  std::vector<HtmlNode*> blocks;
  for (const char* name : {"div", "blockquote", "p", "center"}) {
    for (HtmlNode* n : doc.All(name)) blocks.push_back(n);
  }
  if (!doc.ok() || blocks.empty()) {
    state.SkipWithError("the document could not be read");
    return;
  }
  char text[1024];
  for (auto _ : state) {
    for (HtmlNode* n : blocks) {
      ParagraphStyleFromCSS(doc.context(), n, text, sizeof text);
      benchmark::DoNotOptimize(text[0]);
    }
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParagraphStyles)->Arg(500)->Arg(1000)->Complexity()->Unit(benchmark::kMillisecond);

void BM_ComposeHotspots(benchmark::State& state) {
  WriterFixture f;
  if (!f.ready()) {
    state.SkipWithError("no scratch database");
    return;
  }
  ComposeInputs in;
  in.Item = f.item();
  const std::string url = "http://x.example/a b";
  // The button's action: stand-in bytes of a compiled formula.
  static const BYTE kFormula[24] = {1, 2, 3, 4};
  in.ActionData = kFormula;
  in.ActionLength = sizeof kFormula;
  for (auto _ : state) {
    for (int64_t i = 0; i < state.range(0); ++i) {
      ComposeUrlHotspotClosed("Site", 0, url.c_str(), 0, in, f.writer());
      ComposePopupHotspot("see", "the popup text", "Hotspot=mouseover Style=highlight", in, f.writer());
      ComposeActionHotspot(kHotspotButton, kActionFormula, "Press", 5, "ButtonWidth=2 HotspotHTMLID=b", in,
                           f.writer());
    }
    f.Reset();
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ComposeHotspots)->Arg(200)->Arg(400)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
