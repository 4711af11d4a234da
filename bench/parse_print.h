// The corpus HTML the parser benchmarks read, and BM_ParsePrint: the
// buffer entry and the printer over about 1 MB of corpus renders (the XHTML
// rendering of a 1 MB item made of the corpus's Body items, repeated). A
// program that includes this header runs BM_ParsePrint, so that its own
// benchmarks are set beside it in one run.
#pragma once

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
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

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace nnbench {

constexpr std::size_t kItemBytes = 1 << 20;

// The XHTML rendering of the 1 MB corpus item; empty when the corpus or the
// scratch database is missing.
inline std::string RenderedCorpus() {
  std::string stream = nntest::CdCorpusBodyStream(kItemBytes);
  nntest::ScratchNote scratch;
  if (stream.empty() || !scratch.Open()) return "";
  for (const std::string& v : nntest::CutStream(stream))
    NSFItemAppend(scratch.note(), 0, "Body", MAXWORD, TYPE_COMPOSITE, v.data() + 2, static_cast<DWORD>(v.size() - 2));
  std::FILE* out = std::tmpfile();
  if (out == nullptr) return "";
  LSXLsiSession session;
  auto* item = new NurvoRTItem(&session);
  if (item->ConnectBackend(scratch.note(), "Body", 0) == NOERROR) {
    std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk("Everything"));
    char* rest = chunk->GenerateHTML(nullptr, "XHTML", "Charset=UTF-8", 0, nullptr, out, nullptr, nullptr);
    NurvoDealloc(&session, rest);
  }
  delete item;
  std::string text;
  std::rewind(out);
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
  std::fclose(out);
  return text;
}

inline const std::string& Corpus() {
  static const std::string text = RenderedCorpus();
  return text;
}

// The rendering repeated to about 1 MB.
inline const std::string& CorpusMegabyte() {
  static const std::string text = [] {
    std::string out;
    const std::string& one = Corpus();
    while (!one.empty() && out.size() < (1u << 20)) out += one;
    return out;
  }();
  return text;
}

inline void ParsePrintOnce(const std::string& text, const char* options, std::vector<unsigned char>* buffer) {
  HtmlParseTarget target{};
  ParseHTMLFromBuffer(text.data(), static_cast<std::uint32_t>(text.size()), options, &target);
  ParserOutputSink sink{};
  sink.encoding = EncodingUtf8;
  InitMemoryOutput(&sink, buffer->data(), static_cast<std::uint32_t>(buffer->size()));
  PrintTreeAsXml(&sink, 0, 0, target.lexer, target.root);
  FlushLineIfPending(&sink, 0);
  benchmark::DoNotOptimize(sink.count);
  ReleaseParseTarget(&target);
}

inline void ParsePrint(benchmark::State& state, const char* options) {
  const std::string& text = CorpusMegabyte();
  if (text.empty()) {
    state.SkipWithError("corpus or scratch database absent");
    return;
  }
  std::vector<unsigned char> buffer(text.size() * 3);
  for (auto _ : state) ParsePrintOnce(text, options, &buffer);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

inline void BM_ParsePrint(benchmark::State& state) { ParsePrint(state, ""); }
BENCHMARK(BM_ParsePrint)->Unit(benchmark::kMillisecond);

}  // namespace nnbench
