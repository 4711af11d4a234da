// The record composers and the import list's replay, each at N and 2N:
// - BM_ComposeHotspots/N/F: N rounds of a URL link, a popup, a JavaScript
//   button and a file hotspot of an attached file through the record
//   writer into a scratch item; with F 1 also a field of a name of its own
//   each round, with F 2 a field named Total each round (made unique among
//   those before it: Total1, Total2, ...). Target: 2N at most 2.5 times as
//   long as N. A field's name is looked up among the note's items, and the
//   k-th field of one name tries k names, so F 2 grows faster than N.
// - BM_ReplayImportList/N: an import list of N paragraphs (paragraph,
//   reference, text) replayed through the record writer. Target: 2N at most
//   2.5 times as long as N.
// - BM_ParagraphStyles/N: ParagraphStyleFromCSS on every element of a
//   document of N styled paragraphs and cells. Target: 2N at most 2.5 times
//   as long as N.
// - BM_ComposeTable/N: a 64-column table of N rows from column strings
//   through the record writer. Target: 240 rows at most 2.5 times 120.
// - BM_WriteTableRecords/N: the records of the same table, prebuilt,
//   through WriteCDRecord. Target: BM_ComposeTable/240 at most 3 times
//   BM_WriteTableRecords/240.
// - BM_TableScans/N: ScanTableDimensions and BuildSpanGrid over an HTML
//   table of N rows by 64 columns with row and column spans. Target: 240
//   rows at most 2.5 times 120.
#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "compose/action_hotspot.h"
#include "compose/compose_inputs.h"
#include "compose/file_hotspot.h"
#include "compose/form_field.h"
#include "compose/import_output_list.h"
#include "compose/link_composer.h"
#include "compose/record_writer.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_replay.h"
#include "htmlimport/paragraph_style_css.h"
#include "htmlimport/table_composer.h"
#include "htmlimport/table_scans.h"
#include "htmlparse/html_tree.h"
#include "item/item_state.h"
#include "records/record_list.h"
#include "session/session_globals.h"
#include "support/scratch_note.h"

#include "nnotes/nnotes.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A session, an item on a scratch note and a writer over it, its output
// list freed after each round.
class WriterFixture {
 public:
  WriterFixture() {
    if (!scratch_.Open()) return;
    item_ = std::make_unique<NurvoRTItem>(&session_);
    item_->NoteHandle = scratch_.note();
    item_->ItemName = "Body";
    ready_ = true;
  }
  ~WriterFixture() { Reset(); }
  WriterFixture(const WriterFixture&) = delete;
  WriterFixture& operator=(const WriterFixture&) = delete;

  bool ready() const { return ready_; }
  NOTEHANDLE note() const { return scratch_.note(); }
  NurvoRTItem* item() { return item_.get(); }
  LSXLsiSession* session() { return &session_; }
  // A new writer with its first segment.
  RecordWriterState* Start() {
    Reset();
    writer_ = RecordWriterState{};
    writer_.Session = &session_;
    writer_.Item = item_.get();
    writer_.Book.LastPabId = 1;
    writer_.Book.NoteHandle = scratch_.note();
    return WriterNewSegment(&writer_) == NOERROR ? &writer_ : nullptr;
  }
  void Reset() {
    if (!item_) return;
    ClearPendingPabDefinitions(&session_);
    if (ItemRecords* out = item_->State->OutputRecords) FreeItemRecords(&session_, out);
    ReleaseWriterHandles(&writer_, 0);
  }

 private:
  LSXLsiSession session_;
  nntest::ScratchNote scratch_;
  std::unique_ptr<NurvoRTItem> item_;
  RecordWriterState writer_{};
  bool ready_ = false;
};

std::vector<BYTE> FieldRecord(const std::string& name) {
  std::vector<BYTE> r(kFieldFixedSize, 0);
  r.insert(r.end(), name.begin(), name.end());
  const WORD words[][2] = {{0, 0xFF8A}, {2, static_cast<WORD>(r.size())}, {6, 1280},
                           {32, static_cast<WORD>(name.size())}};
  for (const auto& w : words) std::memcpy(r.data() + w[0], &w[1], 2);
  return r;
}

void BM_ComposeHotspots(benchmark::State& state) {
  WriterFixture f;
  if (!f.ready()) {
    state.SkipWithError("no scratch note");
    return;
  }
  const std::string file = "/proc/self/cmdline";
  const std::string script = "alert('pressed')";
  const std::vector<BYTE> field = FieldRecord("Total");
  FieldTemplate t;
  t.Field = field.data();
  t.FieldLength = static_cast<DWORD>(field.size());
  std::vector<std::string> names;
  for (int64_t i = 0; i < state.range(0); ++i) names.push_back("Field" + std::to_string(i));
  for (auto _ : state) {
    RecordWriterState* w = f.Start();
    // The fields of the last round go, so each round names its own.
    state.PauseTiming();
    NSFItemDelete(f.note(), "$Fields", MAXWORD);
    for (int64_t i = 0; i <= state.range(0); ++i) {
      const std::string name = i == 0 ? "Total" : "Total" + std::to_string(i);
      NSFItemDelete(f.note(), name.c_str(), MAXWORD);
    }
    for (const std::string& name : names) NSFItemDelete(f.note(), name.c_str(), MAXWORD);
    state.ResumeTiming();
    if (w == nullptr) {
      state.SkipWithError("the writer cannot start");
      return;
    }
    ComposeInputs in;
    in.Item = f.item();
    for (int64_t i = 0; i < state.range(0); ++i) {
      LinkFields url;
      url.Kind = kLinkKindUrl;
      url.Target = "http://x.example/a b";
      in.Link = &url;
      ComposeLinkHotspot("Site", 4, in, w);
      in.Link = nullptr;
      ComposePopupHotspot("Point here", "The popup text", "Style=highlight", in, w);
      ComposeInputs js = in;
      js.ActionData = reinterpret_cast<const BYTE*>(script.data());
      js.ActionLength = static_cast<WORD>(script.size());
      ComposeActionHotspot(kHotspotButton, kActionJavaScript, "Press", 5, nullptr, js, w);
      ComposeFileHotspot(file.c_str(), "cmdline", "Report", "AlreadyAttached=Yes", in, w);
      ComposeInputs fieldIn = in;
      fieldIn.Field = &t;
      if (state.range(1) == 1) ComposeFormField(names[static_cast<std::size_t>(i)].c_str(), nullptr, 1, "Add", fieldIn, w);
      if (state.range(1) == 2) ComposeFormField("Total", nullptr, 1, "Add", fieldIn, w);
    }
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ComposeHotspots)->Args({200, 0})->Args({400, 0})->Args({200, 1})->Args({400, 1})->Args({200, 2})->Args({400, 2})->Unit(benchmark::kMillisecond);

void BM_ReplayImportList(benchmark::State& state) {
  WriterFixture f;
  if (!f.ready()) {
    state.SkipWithError("no scratch note");
    return;
  }
  const BYTE paragraph[2] = {0x81, 2};
  const BYTE reference[4] = {0x83, 4, 1, 0};
  const BYTE header[8] = {0x85, 0xFF, 8, 0, 1, 0, 0, 10};
  const char text[] = "A line of imported text, odd.";
  for (auto _ : state) {
    RecordWriterState* w = f.Start();
    if (w == nullptr) {
      state.SkipWithError("the writer cannot start");
      return;
    }
    ImportOutputList list{};
    list.Session = f.session();
    for (int64_t i = 0; i < state.range(0); ++i) {
      AppendOutputRecord(paragraph, 0x81, sizeof paragraph, &list);
      AppendOutputRecord(reference, 0x83, sizeof reference, &list);
      AppendOutputText(text, sizeof text - 1, header, &list);
    }
    w->Book.ImportList = &list;
    benchmark::DoNotOptimize(ReplayImportOutputList(&list, w, 0));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReplayImportList)->Arg(5000)->Arg(10000)->Complexity()->Unit(benchmark::kMillisecond);

// A document of n paragraphs and n table cells with inline styles.
std::string StyledDocument(int64_t n) {
  std::string html = "<html><body>";
  for (int64_t i = 0; i < n; ++i) {
    html += "<p style=\"margin-left:" + std::to_string(i % 40) + "px; text-align:center; line-height:150%\">p" +
            std::to_string(i) + "</p>";
  }
  html += "<table>";
  for (int64_t i = 0; i < n; ++i) {
    html += "<tr><td style=\"padding-left:4px; margin-top:1em\" align=\"right\">c</td></tr>";
  }
  return html + "</table></body></html>";
}

void Elements(HtmlNode* node, std::vector<HtmlNode*>* out) {
  for (HtmlNode* n = node->firstChild; n != nullptr; n = n->next) {
    if (n->type == NodeStartTag || n->type == NodeEmptyTag) out->push_back(n);
    Elements(n, out);
  }
}

void BM_ParagraphStyles(benchmark::State& state) {
  LSXLsiSession session;
  HtmlImportContext context{};
  InitHtmlImportContext(&context, &session);
  const std::string html = StyledDocument(state.range(0));
  std::vector<HtmlNode*> elements;
  if (ParseHTMLFromBuffer(html.data(), static_cast<std::uint32_t>(html.size()), "", &context, nullptr) == 0) {
    Elements(context.parse.root, &elements);
  }
  if (elements.empty()) {
    state.SkipWithError("the document could not be read");
    ReleaseHtmlImportContext(&context);
    return;
  }
  char text[1024];
  for (auto _ : state) {
    for (HtmlNode* e : elements) {
      ParagraphStyleFromCSS(&context, e, text, sizeof text);
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetComplexityN(state.range(0));
  ReleaseHtmlImportContext(&context);
}
BENCHMARK(BM_ParagraphStyles)->Arg(2000)->Arg(4000)->Complexity()->Unit(benchmark::kMillisecond);

constexpr WORD kTableColumns = 64;

// Column strings of the big table: a text, every fourth column coloured.
const std::vector<std::string>& ColumnStrings() {
  static const std::vector<std::string> strings = [] {
    std::vector<std::string> s;
    for (WORD c = 0; c < kTableColumns; ++c) {
      s.push_back("Text=C" + std::to_string(c) + (c % 4 == 0 ? " CellColor=yellow VertAlign=Center" : ""));
    }
    return s;
  }();
  return strings;
}

// A 64-column table of rows rows through the writer.
STATUS ComposeBigTable(WriterFixture& f, RecordWriterState* w, WORD rows) {
  ImportPass pass;
  InitImportPass(&pass, f.session(), w);
  pass.Item = f.item();
  CDTEXT font{};
  font.Header.Signature = 0xFF85;
  font.Header.Length = sizeof font;
  font.FontID = 0x0A000001;
  TableComposeInputs& in = f.session()->Globals->Table;
  in = TableComposeInputs{};
  for (WORD c = 0; c < kTableColumns; ++c) {
    in.ColumnStrings[c] = ColumnStrings()[c].c_str();
    in.ColumnWidths[c] = 720;
  }
  const STATUS status =
      ComposeTable(kTableColumns, rows, &pass, "BorderStyle=SOLID BorderThickness=1 CellBorder=S TableHTMLClass=t",
                   &font, nullptr);
  in = TableComposeInputs{};
  FreeImportPass(&pass);
  return status;
}

void BM_ComposeTable(benchmark::State& state) {
  WriterFixture f;
  if (!f.ready()) {
    state.SkipWithError("no scratch note");
    return;
  }
  for (auto _ : state) {
    RecordWriterState* w = f.Start();
    if (w == nullptr || ComposeBigTable(f, w, static_cast<WORD>(state.range(0))) != NOERROR) {
      state.SkipWithError("the table was refused");
      break;
    }
  }
  f.Reset();
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ComposeTable)->Arg(120)->Arg(240)->Complexity()->Unit(benchmark::kMillisecond);

void BM_WriteTableRecords(benchmark::State& state) {
  WriterFixture f;
  RecordWriterState* first = f.ready() ? f.Start() : nullptr;
  if (first == nullptr || ComposeBigTable(f, first, static_cast<WORD>(state.range(0))) != NOERROR) {
    state.SkipWithError("no scratch note, or the table was refused");
    return;
  }
  struct Record {
    WORD signature;
    std::vector<BYTE> data;
  };
  std::vector<Record> records;
  ItemRecords* out = f.item()->State->OutputRecords;
  for (RecordNode* n = NextRecord(out, nullptr); n != nullptr; n = NextRecord(out, n)) {
    records.push_back({n->Signature, std::vector<BYTE>(n->Data, n->Data + n->Length)});
  }
  for (auto _ : state) {
    RecordWriterState* w = f.Start();
    if (w == nullptr) break;
    for (const Record& r : records) WriteCDRecord(r.data.data(), r.signature, static_cast<DWORD>(r.data.size()), w);
  }
  f.Reset();
  state.counters["records"] = static_cast<double>(records.size());
}
BENCHMARK(BM_WriteTableRecords)->Arg(240)->Unit(benchmark::kMillisecond);

void BM_TableScans(benchmark::State& state) {
  std::string html = "<table>";
  for (int64_t r = 0; r < state.range(0); ++r) {
    html += "<tr>";
    for (int c = 0; c < kTableColumns; ++c) {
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
  LSXLsiSession session;
  HtmlImportContext context{};
  InitHtmlImportContext(&context, &session);
  std::vector<HtmlNode*> elements;
  if (ParseHTMLFromBuffer(html.data(), static_cast<std::uint32_t>(html.size()), "", &context, nullptr) == 0) {
    Elements(context.parse.root, &elements);
  }
  HtmlNode* table = nullptr;
  for (HtmlNode* e : elements) {
    if (table == nullptr && e->element != nullptr && std::strcmp(e->element, "table") == 0) table = e;
  }
  if (table == nullptr) {
    state.SkipWithError("the table could not be read");
    ReleaseHtmlImportContext(&context);
    return;
  }
  context.tableDepth = 1;
  for (auto _ : state) {
    DWORD rows = 0;
    DWORD columns = 0;
    ScanTableDimensions(&context, table->firstChild, &rows, &columns);
    benchmark::DoNotOptimize(BuildSpanGrid(&context, table->firstChild));
  }
  state.SetComplexityN(state.range(0));
  ReleaseHtmlImportContext(&context);
}
BENCHMARK(BM_TableScans)->Arg(120)->Arg(240)->Complexity()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
