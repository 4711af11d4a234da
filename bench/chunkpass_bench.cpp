// Record pass: a locating walk over a 1 MB rich-text item made of the
// corpus's Body items (a definition that matches nothing, so every record
// is walked and tested), its copy into another item and its insertion
// into a blank one, and the rendering of the whole item to XHTML,
// beside loading the record list alone; the rendering of 1 MB of the
// corpus's table items, of one large table at two sizes, and of a 1 MB
// picture as a data: address beside the Base64 encoding of its bytes; the
// item's HTML output into a file and into a new item; building a table and
// copying a row.
#include "LSXLsiSession.h"
#include "against_memcpy.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "chunk/chunk_pass.h"
#include "session/memory_pool.h"
#include "records/record_list.h"
#include "codec/base64.h"
#include "support/cd_corpus.h"
#include "support/cd_dump.h"
#include "support/cd_kit.h"
#include "support/scratch_note.h"

#include "nnotes/nnotes.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kItemBytes = 1 << 20;

// The scratch note holding the 1 MB item as "Body"; false when the corpus
// or the scratch database is missing (the state then says why).
bool PrepareItem(benchmark::State& state, nntest::ScratchNote* scratch, std::size_t* bytes,
                 std::size_t size = kItemBytes) {
  std::string stream = nntest::CdCorpusBodyStream(size);
  if (stream.empty()) {
    state.SkipWithError("corpus folder absent");
    return false;
  }
  if (!scratch->Open()) {
    state.SkipWithError("no scratch database");
    return false;
  }
  for (const std::string& v : nntest::CutStream(stream))
    NSFItemAppend(scratch->note(), 0, "Body", MAXWORD, TYPE_COMPOSITE, v.data() + 2,
                  static_cast<DWORD>(v.size() - 2));
  *bytes = stream.size();
  return true;
}

// An item of the session bound to the scratch note's Body; null (the state
// says why) when it cannot be bound.
std::unique_ptr<NurvoRTItem> BindBody(benchmark::State& state, LSXLsiSession* session, NOTEHANDLE note) {
  std::unique_ptr<NurvoRTItem> item(new NurvoRTItem(session));
  if (item->ConnectBackend(note, "Body", 0) == NOERROR) return item;
  state.SkipWithError("item not bound");
  return nullptr;
}

// Copies the files of the working directory (the pictures) and the log
// beside notes.ini into folder.
void KeepRenderingFiles(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  const auto options = fs::copy_options::overwrite_existing;
  for (const fs::directory_entry& e : fs::directory_iterator(fs::current_path(error), error))
    if (e.is_regular_file()) fs::copy_file(e.path(), fs::path(folder) / e.path().filename(), options, error);
  if (const char* ini = std::getenv("NOTESINI"))
    fs::copy_file(fs::path(ini).parent_path() / "log.txt", fs::path(folder) / "log.txt", options, error);
}

void BM_LoadRecordList(benchmark::State& state) {
  nntest::ScratchNote scratch;
  std::size_t bytes = 0;
  if (!PrepareItem(state, &scratch, &bytes)) return;
  LSXLsiSession session;
  auto* item = new NurvoRTItem(&session);
  for (auto _ : state) {
    ItemRecords* list = LoadItemRecords(item, 0, nullptr, scratch.note(), "Body");
    benchmark::DoNotOptimize(list);
    FreeItemRecords(&session, list);
    NurvoDealloc(&session, list);
  }
  delete item;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_LoadRecordList)->Unit(benchmark::kMillisecond);

// A copy of the bytes of the same 1 MB item, for the benchmarks over it.
void BM_MemcpySameBytes(benchmark::State& state) {
  const std::string stream = nntest::CdCorpusBodyStream(kItemBytes);
  nnbench::CopyEachIteration(state, stream.data(), stream.size(), "corpus folder absent");
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

// The pass keeps the list it loaded on the item, so after the first
// iteration each one is the walk alone.
void BM_LocatingPass(benchmark::State& state) {
  nntest::ScratchNote scratch;
  std::size_t bytes = 0;
  if (!PrepareItem(state, &scratch, &bytes)) return;
  LSXLsiSession session;
  std::unique_ptr<NurvoRTItem> item = BindBody(state, &session, scratch.note());
  if (item == nullptr) return;
  std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk("Text Substr 'no such text anywhere'"));
  for (auto _ : state) {
    benchmark::DoNotOptimize(chunk->RunWalk(kOperationLocate, 0, 0, 0, 0, nullptr, nullptr));
  }
  chunk.reset();
  item.reset();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_LocatingPass)->Unit(benchmark::kMillisecond);

// The 1 MB item copied whole into another item of its note (CopyBackend,
// replacing the copy of the iteration before), and appended to a blank
// item of its note (AppendRTItem: priming walk, insertion pass, commit).
void BM_CopyBackend(benchmark::State& state) {
  nntest::ScratchNote scratch;
  std::size_t bytes = 0;
  if (!PrepareItem(state, &scratch, &bytes)) return;
  LSXLsiSession session;
  std::unique_ptr<NurvoRTItem> item = BindBody(state, &session, scratch.note());
  if (item == nullptr) return;
  for (auto _ : state) {
    if (item->CopyBackend(scratch.note(), "Copy", 1) != NOERROR) {
      state.SkipWithError("copy failed");
      break;
    }
  }
  item.reset();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_CopyBackend)->Unit(benchmark::kMillisecond);

void BM_AppendRTItem(benchmark::State& state) {
  nntest::ScratchNote scratch;
  std::size_t bytes = 0;
  if (!PrepareItem(state, &scratch, &bytes)) return;
  LSXLsiSession session;
  std::unique_ptr<NurvoRTItem> source = BindBody(state, &session, scratch.note());
  if (source == nullptr) return;
  std::unique_ptr<NurvoRTItem> target(new NurvoRTItem(&session));
  if (target->CreateBackend(scratch.note(), "Target", 1) != NOERROR) {
    state.SkipWithError("target not bound");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    target->CreateBlankRichTextItem();
    std::unique_ptr<NurvoRTChunk> chunk(target->DefineChunk("Everything"));
    state.ResumeTiming();
    if (chunk == nullptr || chunk->AppendRTItem(source.get()) != NOERROR) {
      state.SkipWithError("append failed");
      break;
    }
  }
  target.reset();
  source.reset();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_AppendRTItem)->Unit(benchmark::kMillisecond);

// A rewriting pass over the whole item of range(0) MB: ChangeFont "+Bold",
// or HighlightText of "the" (op 2373). The records stay pending on the item
// (CacheRecords), so each iteration is the pass and its new list alone;
// after the first the runs are already bold or split, and the pass writes
// the same records again.
void RewritingPass(benchmark::State& state, bool highlight) {
  nntest::ScratchNote scratch;
  std::size_t bytes = 0;
  if (!PrepareItem(state, &scratch, &bytes, static_cast<std::size_t>(state.range(0)) * kItemBytes)) return;
  LSXLsiSession session;
  auto* item = new NurvoRTItem(&session);
  if (item->ConnectBackend(scratch.note(), "Body", 0) != NOERROR) {
    state.SkipWithError("item not bound");
    delete item;
    return;
  }
  item->CacheRecords = 1;
  std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk("Everything"));
  for (auto _ : state) {
    if (highlight) {
      chunk->AlterRichText(2373, 0, 3, 0, 0, nullptr, "the", nullptr, nullptr);
    } else {
      chunk->ChangeFont("+Bold", nullptr, 0);
    }
    if (chunk->StatusWord != NOERROR) {
      state.SkipWithError("the pass failed");
      break;
    }
  }
  chunk.reset();
  delete item;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
void BM_ChangeFont(benchmark::State& state) { RewritingPass(state, false); }
BENCHMARK(BM_ChangeFont)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
void BM_HighlightText(benchmark::State& state) { RewritingPass(state, true); }
BENCHMARK(BM_HighlightText)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// GenerateHTML of the whole item as XHTML, delivered to a null stream; the
// bytes counted are those of the item. The list stays loaded on the item.
void BM_RenderXhtml(benchmark::State& state) {
  nntest::ScratchNote scratch;
  std::size_t bytes = 0;
  if (!PrepareItem(state, &scratch, &bytes)) return;
  FILE* sink = std::fopen("/dev/null", "w");
  LSXLsiSession session;
  auto* item = new NurvoRTItem(&session);
  if (sink == nullptr || item->ConnectBackend(scratch.note(), "Body", 0) != NOERROR) {
    state.SkipWithError("item not bound");
    delete item;
    if (sink != nullptr) std::fclose(sink);
    return;
  }
  std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk("Everything"));
  // NN_BENCH_RENDER_KEEP=folder keeps what the first rendering makes, to
  // compare two programs byte for byte: the XHTML as render.xhtml, the
  // picture files and the log.
  const char* keep = std::getenv("NN_BENCH_RENDER_KEEP");
  FILE* first = keep != nullptr ? std::fopen((std::string(keep) + "/render.xhtml").c_str(), "w") : nullptr;
  for (auto _ : state) {
    char* rest = chunk->GenerateHTML(nullptr, "XHTML", "", 0, nullptr, first != nullptr ? first : sink,
                                     nullptr, nullptr);
    NurvoDealloc(&session, rest);
    if (first != nullptr) {
      std::fclose(first);
      first = nullptr;
      KeepRenderingFiles(keep);
    }
    if (chunk->StatusWord != NOERROR) {
      state.SkipWithError("rendering failed");
      break;
    }
  }
  chunk.reset();
  delete item;
  std::fclose(sink);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_RenderXhtml)->Unit(benchmark::kMillisecond);

// The item's own HTML output of range(0) MB: into a file, or into a new
// rich-text item of the same note (a run and a new line per line).
void ItemHtmlOutput(benchmark::State& state, bool toItem) {
  nntest::ScratchNote scratch;
  std::size_t bytes = 0;
  if (!PrepareItem(state, &scratch, &bytes, static_cast<std::size_t>(state.range(0)) * kItemBytes)) return;
  LSXLsiSession session;
  auto* item = new NurvoRTItem(&session);
  if (item->ConnectBackend(scratch.note(), "Body", 0) != NOERROR) {
    state.SkipWithError("item not bound");
    delete item;
    return;
  }
  for (auto _ : state) {
    if (toItem) {
      item->ConvertToHTML("Html", "HTML", "Overwrite=Yes", 0, nullptr);
    } else {
      item->ExportToHTML("/dev/null", "HTML", "", 0, nullptr);
    }
    if (item->LastStatus != NOERROR) {
      state.SkipWithError("HTML output failed");
      break;
    }
  }
  delete item;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
void BM_ExportToHTMLFile(benchmark::State& state) { ItemHtmlOutput(state, false); }
BENCHMARK(BM_ExportToHTMLFile)->Arg(1)->Unit(benchmark::kMillisecond);
void BM_ConvertToHTMLItem(benchmark::State& state) { ItemHtmlOutput(state, true); }
BENCHMARK(BM_ConvertToHTMLItem)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The single-piece Body items of the corpus that hold tables (and no
// pass-through HTML), joined again and again to at least bytes.
std::string TableItemsStream(std::size_t bytes) {
  std::string one;
  for (const std::vector<std::string>& files : nntest::CdCorpusItems()) {
    if (files.size() != 1 || files[0].find("-Body-") == std::string::npos) continue;
    std::string piece = nntest::ReadBinaryFile(files[0]);
    const std::string dump = nntest::DumpStream(piece);
    const bool table = dump.find("0x00A3 ") != std::string::npos;
    const bool passThrough = piece.find("[<") != std::string::npos || dump.find("0xFFCC ") != std::string::npos;
    if (!table || passThrough) continue;
    if (piece.size() % 2) piece.push_back('\0');
    one += piece;
  }
  if (one.empty()) return one;
  std::string stream;
  while (stream.size() < bytes) stream += one;
  return stream;
}

// A table of rows x 4 cells, each holding a paragraph with a short text,
// as stored (canonical records, odd ones padded).
std::string LargeTableStream(int rows) {
  std::string s;
  auto pad = [&s] {
    if (s.size() % 2) s.push_back('\0');
  };
  auto text = [&](const std::string& t) {
    nntest::AppendLe(&s, 0xFF85, 2);
    nntest::AppendLe(&s, 8 + t.size(), 2);
    nntest::AppendLe(&s, 0x0A000001, 4);
    s += t;
    pad();
  };
  // Paragraph definition 1 (70 bytes, all zero but its id) and a reference.
  nntest::AppendLe(&s, 0xFF82, 2);
  nntest::AppendLe(&s, 70, 2);
  nntest::AppendLe(&s, 1, 2);
  s.append(64, '\0');
  const std::string reference("\x83\x04\x01\x00", 4);
  s += reference;
  text("Figures");
  // Pre-table record: 4 columns; the table begin.
  nntest::AppendLe(&s, 0xFFFB, 2);
  nntest::AppendLe(&s, 44, 2);
  s.append(4, '\0');
  s.push_back('\xFF');
  s.push_back('\x04');
  s.append(34, '\0');
  s += std::string("\xA3\x0E", 2) + std::string(12, '\0');
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < 4; ++c) {
      s += std::string("\xA4\x12", 2);
      nntest::AppendLe(&s, static_cast<std::uint64_t>(r & 0xFF), 1);
      nntest::AppendLe(&s, static_cast<std::uint64_t>(c), 1);
      nntest::AppendLe(&s, 1440u * c, 2);
      nntest::AppendLe(&s, 1440u * (c + 1), 2);
      nntest::AppendLe(&s, 0, 2);
      nntest::AppendLe(&s, 0x55, 1);  // borders 1 all round
      nntest::AppendLe(&s, 0, 1);
      nntest::AppendLe(&s, 0, 2);
      nntest::AppendLe(&s, 1, 1);     // spans
      nntest::AppendLe(&s, 1, 1);
      nntest::AppendLe(&s, 0, 2);
      s += std::string("\x81\x02", 2) + reference;
      text("cell " + std::to_string(r) + "/" + std::to_string(c));
    }
  }
  s += std::string("\xA5\x06", 2) + std::string(4, '\0');
  return s;
}

// GenerateHTML of a stream stored as "Body" to XHTML into a null stream,
// for the chunk definition given; bytes counted are those of the stream.
// The rendering goes to /dev/null through a stream, or with actOnText to
// the host's ActOnText event.
void RenderStream(benchmark::State& state, const std::string& stream, const char* definition = "Everything",
                  const char* options = "", void* actOnText = nullptr) {
  if (stream.empty()) {
    state.SkipWithError("corpus folder absent");
    return;
  }
  nntest::ScratchNote scratch;
  if (!scratch.Open()) {
    state.SkipWithError("no scratch database");
    return;
  }
  for (const std::string& v : nntest::CutStream(stream))
    NSFItemAppend(scratch.note(), 0, "Body", MAXWORD, TYPE_COMPOSITE, v.data() + 2, static_cast<DWORD>(v.size() - 2));
  FILE* sink = std::fopen("/dev/null", "w");
  LSXLsiSession session;
  auto* item = new NurvoRTItem(&session);
  if (sink == nullptr || item->ConnectBackend(scratch.note(), "Body", 0) != NOERROR) {
    state.SkipWithError("item not bound");
    delete item;
    if (sink != nullptr) std::fclose(sink);
    return;
  }
  std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk(definition));
  for (auto _ : state) {
    char* rest = chunk->GenerateHTML(nullptr, "XHTML", options, 0, nullptr, actOnText != nullptr ? nullptr : sink,
                                     actOnText, nullptr);
    NurvoDealloc(&session, rest);
    if (chunk->StatusWord != NOERROR) {
      state.SkipWithError("rendering failed");
      break;
    }
  }
  chunk.reset();
  delete item;
  std::fclose(sink);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}

// The corpus's table items, 1 MB: to be set beside BM_RenderXhtml.
void BM_RenderTablesXhtml(benchmark::State& state) { RenderStream(state, TableItemsStream(kItemBytes)); }
BENCHMARK(BM_RenderTablesXhtml)->Unit(benchmark::kMillisecond);

// One table of 2000 and of 4000 rows: the time grows with the rows, not
// faster.
void BM_RenderLargeTable(benchmark::State& state) {
  RenderStream(state, LargeTableStream(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_RenderLargeTable)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

// One paragraph with an empty text, as stored.
std::string BlankParagraphStream() {
  std::string s;
  nntest::AppendLe(&s, 0xFF82, 2);
  nntest::AppendLe(&s, 70, 2);
  nntest::AppendLe(&s, 1, 2);
  s.append(64, '\0');
  s += std::string("\x83\x04\x01\x00", 4);
  nntest::AppendLe(&s, 0xFF85, 2);
  nntest::AppendLe(&s, 8, 2);
  nntest::AppendLe(&s, 0x0A000001, 4);
  return s;
}

// Building tables and rows, commit included: a table of 125 and of 250
// rows by 16 columns appended to a blank item (2000 and 4000 cells), and
// row 1 of a table of 2000 and of 4000 rows copied to the table's end.
// Each doubling should take at most about twice the time.
void BM_AppendTable(benchmark::State& state) {
  nntest::ScratchNote scratch;
  if (!scratch.Open()) {
    state.SkipWithError("no scratch database");
    return;
  }
  LSXLsiSession session;
  const auto rows = static_cast<WORD>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    NSFItemDelete(scratch.note(), "Body", 4);
    for (const std::string& v : nntest::CutStream(BlankParagraphStream()))
      NSFItemAppend(scratch.note(), 0, "Body", MAXWORD, TYPE_COMPOSITE, v.data() + 2,
                    static_cast<DWORD>(v.size() - 2));
    auto* item = new NurvoRTItem(&session);
    item->ConnectBackend(scratch.note(), "Body", 0);
    std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk("Everything"));
    state.ResumeTiming();
    const STATUS status = chunk->AppendTable(rows, 16, 0, nullptr, nullptr);
    state.PauseTiming();
    chunk.reset();
    delete item;
    state.ResumeTiming();
    if (status != NOERROR) {
      state.SkipWithError("table not appended");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * rows * 16);
}
BENCHMARK(BM_AppendTable)->Arg(125)->Arg(250)->Unit(benchmark::kMillisecond);

void BM_AppendRow(benchmark::State& state) {
  nntest::ScratchNote scratch;
  if (!scratch.Open()) {
    state.SkipWithError("no scratch database");
    return;
  }
  for (const std::string& v : nntest::CutStream(LargeTableStream(static_cast<int>(state.range(0)))))
    NSFItemAppend(scratch.note(), 0, "Body", MAXWORD, TYPE_COMPOSITE, v.data() + 2, static_cast<DWORD>(v.size() - 2));
  LSXLsiSession session;
  auto* item = new NurvoRTItem(&session);
  if (item->ConnectBackend(scratch.note(), "Body", 0) != NOERROR) {
    state.SkipWithError("item not bound");
    delete item;
    return;
  }
  std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk("Table 1"));
  for (auto _ : state) {
    if (chunk->AppendRow(1, 1, nullptr) != NOERROR) {
      state.SkipWithError("row not appended");
      break;
    }
  }
  chunk.reset();
  delete item;
}
BENCHMARK(BM_AppendRow)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

// n bare paragraph records, as stored.
std::string BareParagraphsStream(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += std::string("\x81\x02", 2);
  return s;
}

// "Paragraph *" over n bare paragraphs renders n ranges: the time grows
// with n, not faster.
void BM_RenderParagraphRanges(benchmark::State& state) {
  RenderStream(state, BareParagraphsStream(static_cast<int>(state.range(0))), "Paragraph *");
}
BENCHMARK(BM_RenderParagraphRanges)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);

// GetCount of definition over the item stream, which must count expected
// (n when not given).
void CountStream(benchmark::State& state, const std::string& stream, const char* definition,
                 LONG expected = -1) {
  if (expected < 0) expected = static_cast<LONG>(state.range(0));
  nntest::ScratchNote scratch;
  if (!scratch.Open()) {
    state.SkipWithError("no scratch database");
    return;
  }
  for (const std::string& v : nntest::CutStream(stream))
    NSFItemAppend(scratch.note(), 0, "Body", MAXWORD, TYPE_COMPOSITE, v.data() + 2, static_cast<DWORD>(v.size() - 2));
  LSXLsiSession session;
  auto* item = new NurvoRTItem(&session);
  if (item->ConnectBackend(scratch.note(), "Body", 0) != NOERROR) {
    state.SkipWithError("item not bound");
    delete item;
    return;
  }
  std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk("Everything"));
  for (auto _ : state) {
    const LONG count = chunk->GetCount(definition);
    if (count != expected) {
      state.SkipWithError(("wrong count " + std::to_string(count)).c_str());
      break;
    }
  }
  chunk.reset();
  delete item;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}

// GetCount("Paragraph") over n bare paragraphs.
void BM_CountParagraphs(benchmark::State& state) {
  CountStream(state, BareParagraphsStream(static_cast<int>(state.range(0))), "Paragraph");
}
BENCHMARK(BM_CountParagraphs)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);

// n bulleted paragraphs: one paragraph definition (which opens the first),
// then n - 1 paragraph records, each followed by a reference to it (PABID 1).
std::string BulletParagraphsStream(int n) {
  std::string s;
  nntest::AppendLe(&s, 0xFF82, 2);
  nntest::AppendLe(&s, 70, 2);
  nntest::AppendLe(&s, 1, 2);        // PABID
  s.append(62 - 6, '\0');           // spacing, margins, tabs
  nntest::AppendLe(&s, 0x0400, 2);   // flags: bulleted
  s.append(6, '\0');                // tab types, flags 2
  for (int i = 1; i < n; ++i) s += std::string("\x81\x02\x83\x04\x01\x00", 6);
  return s;
}

// GetCount("BulletList") over n bulleted paragraphs: each paragraph's
// definition is found from its reference.
void BM_CountBulletParagraphs(benchmark::State& state) {
  CountStream(state, BulletParagraphsStream(static_cast<int>(state.range(0))), "BulletList");
}
BENCHMARK(BM_CountBulletParagraphs)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);

// n paragraphs of one text run each.
std::string TextParagraphsStream(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    nntest::AppendLe(&s, 0xFF85, 2);  // text: header, font, "xy"
    nntest::AppendLe(&s, 10, 2);
    nntest::AppendLe(&s, 0x0A000001, 4);
    s += "xy";
    s += std::string("\x81\x02", 2);
  }
  return s;
}

// GetCount of a clause with a scope word over n paragraphs of one run each.
// Inside and After count every paragraph or run (the walk of index k runs
// to the k-th); Before Paragraph finds nothing (its first walk takes the
// whole item); the walks of Outside and Ends With find the first record.
void BM_CountScoped(benchmark::State& state, const char* definition, LONG expected) {
  CountStream(state, TextParagraphsStream(static_cast<int>(state.range(0))), definition, expected);
}
BENCHMARK_CAPTURE(BM_CountScoped, Inside_Text, "Inside Text", -1)
    ->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CountScoped, Inside_Paragraph, "Inside Paragraph", -1)
    ->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CountScoped, After_Text, "After Text", -1)
    ->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CountScoped, Before_Paragraph, "Before Paragraph", 0)
    ->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CountScoped, Outside_Paragraph, "Outside Paragraph", 2)
    ->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CountScoped, Ends_With_Text, "Ends With Text", 1)
    ->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);

// One picture of a 1 MB GIF: graphic, image header, segments of 10240.
std::string GifBytes(std::size_t bytes) {
  std::string gif = "GIF89a";
  gif.resize(bytes, 'x');
  return gif;
}
// Canonical records (long headers): graphic 153, image header 125 (type,
// width, height, data size, segment count), segments 124 (data size,
// segment size, data).
std::string GifPictureStream(std::size_t bytes) {
  constexpr std::size_t kSegment = 10240;
  const std::string gif = GifBytes(bytes);
  std::string s;
  nntest::AppendLe(&s, 0x0099, 2);
  nntest::AppendLe(&s, 28, 4);
  s.append(22, '\0');
  nntest::AppendLe(&s, 0x007D, 2);
  nntest::AppendLe(&s, 28, 4);
  nntest::AppendLe(&s, 1, 2);
  nntest::AppendLe(&s, 0, 4);
  nntest::AppendLe(&s, gif.size(), 4);
  nntest::AppendLe(&s, (gif.size() + kSegment - 1) / kSegment, 4);
  s.append(8, '\0');
  for (std::size_t at = 0; at < gif.size(); at += kSegment) {
    const std::size_t n = std::min(kSegment, gif.size() - at);
    nntest::AppendLe(&s, 0x007C, 2);
    nntest::AppendLe(&s, 10 + n + (n & 1), 4);
    nntest::AppendLe(&s, n, 2);
    nntest::AppendLe(&s, n + (n & 1), 2);
    s.append(gif, at, n);
    if (n & 1) s.push_back('\0');
  }
  return s;
}

// The picture rendered as a data: address (its bytes counted), to be set
// beside BM_Base64EncodeImage of the same bytes: at least half its rate.
void BM_RenderDataImage(benchmark::State& state) {
  RenderStream(state, GifPictureStream(kItemBytes), "Everything", "DataImages=Max AddNewlines=No Translation=No");
}
BENCHMARK(BM_RenderDataImage)->Unit(benchmark::kMillisecond);

// The same picture handed to the host's ActOnText event in pieces of the
// default chunk size: the text stays in memory, as Base64EncodeBuffer's does.
std::size_t eventBytes = 0;
void CountEventBytes(NurvoRTChunk*, const char*, DWORD length) { eventBytes += length; }
void BM_RenderDataImageToEvent(benchmark::State& state) {
  RenderStream(state, GifPictureStream(kItemBytes), "Everything",
               "DataImages=Max AddNewlines=No Translation=No OutputToEvent=16351",
               reinterpret_cast<void*>(&CountEventBytes));
  benchmark::DoNotOptimize(eventBytes);
}
BENCHMARK(BM_RenderDataImageToEvent)->Unit(benchmark::kMillisecond);

void BM_Base64EncodeImage(benchmark::State& state) {
  const std::string in = GifBytes(kItemBytes);
  std::vector<char> out(Base64EncodedLength(DWORD(in.size()), Base64LineEnd::kNone) + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        Base64EncodeBuffer(out.data(), DWORD(out.size()), in.data(), DWORD(in.size()), nullptr, 0, 0));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_Base64EncodeImage)->Unit(benchmark::kMillisecond);

// The renderings save the item's pictures in the working directory: the
// program runs in a scratch one, removed at the end, so that no picture is
// left where it was started.
class ScratchWorkingDirectory {
 public:
  ScratchWorkingDirectory() {
    std::error_code error;
    start_ = std::filesystem::current_path(error);
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/nnbench-XXXXXX";
    if (error || ::mkdtemp(tmpl.data()) == nullptr) return;
    scratch_ = tmpl;
    std::filesystem::current_path(scratch_, error);
    if (error) scratch_.clear();
  }
  ~ScratchWorkingDirectory() {
    if (scratch_.empty()) return;
    std::error_code error;
    std::filesystem::current_path(start_, error);
    std::filesystem::remove_all(scratch_, error);
  }

 private:
  std::filesystem::path start_;
  std::filesystem::path scratch_;
};

} // namespace

int main(int argc, char** argv) {
  ScratchWorkingDirectory scratch;
  return nnbench::RunAgainstMemcpy(argc, argv,
                                   {{"BM_LoadRecordList", "BM_MemcpySameBytes"},
                                    {"BM_LocatingPass", "BM_MemcpySameBytes"},
                                    {"BM_RenderXhtml", "BM_MemcpySameBytes"}},
                                   // The rewriting passes beside the locating walk (at least 10%), and
                                   // over 2 MB beside 1 MB (at least 80% of the rate: at most 2.5 times
                                   // the time of half the bytes).
                                   {{"BM_ChangeFont/1", "BM_LocatingPass"},
                                    {"BM_HighlightText/1", "BM_LocatingPass"},
                                    {"BM_ChangeFont/2", "BM_ChangeFont/1"},
                                    {"BM_HighlightText/2", "BM_HighlightText/1"},
                                    // Keyword matching beside the locating walk; twice the text, twice
                                    // the keywords and twice the documents at most 2.5 times the time
                                    // (the keywords: the same bytes, so at least 40% of the rate; the
                                    // text and the documents: twice the bytes, so at least 80%).
                                    {"BM_LinkMatching/1", "BM_LocatingPass"},
                                    {"BM_LinkMatching/2", "BM_LinkMatching/1"},
                                    {"BM_LinkMatchingKeywords/2000", "BM_LinkMatchingKeywords/1000"},
                                    {"BM_BuildMatchList/2000", "BM_BuildMatchList/1000"}});
}
