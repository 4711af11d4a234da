// Output pipeline and base64: encoding and translation throughput beside
// memcpy of the same bytes in the same run; the quoted-printable encoder
// on a 5 MB part; the export's HTML text service over the text of the
// corpus.
#include "LSXLsiSession.h"
#include "against_memcpy.h"
#include "codec/base64.h"
#include "codec/base64_x86.h"
#include "codec/quoted_printable.h"
#include "session/conversion_context.h"
#include "session/memory_pool.h"
#include "support/cd_corpus.h"
#include "support/cd_kit.h"
#include "writer/output_pipeline.h"
#include "writer/text_services.h"

#include "nnotes/log.h"
#include "nnotes/nls.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// 16 KB of rendered HTML with some non-ASCII text, in LMBCS: one partial
// flush of the default threshold.
std::string Html() {
  std::string s;
  for (int i = 0; s.size() < 16000; ++i) {
    s += "<p class=\"c" + std::to_string(i % 9) + "\">Grüße aus Köln, line " + std::to_string(i) +
         " = café</p>\r\n";
  }
  return nn::Utf8ToLmbcs(s).substr(0, 16000);
}

void BM_Memcpy(benchmark::State& state) {
  const std::string in = Html();
  nnbench::CopyEachIteration(state, in.data(), in.size());
}
BENCHMARK(BM_Memcpy);

void BM_Base64EncodeBuffer(benchmark::State& state) {
  std::string in = Html();
  std::vector<char> out(Base64EncodedLength(DWORD(in.size()), Base64LineEnd::kCrLf) + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Base64EncodeBuffer(out.data(), DWORD(out.size()), in.data(),
                                                DWORD(in.size()), nullptr, 0, 1));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_Base64EncodeBuffer);

void BM_Base64Decode(benchmark::State& state) {
  std::string in = Html();
  std::vector<char> text(Base64EncodedLength(DWORD(in.size()), Base64LineEnd::kCrLf) + 1);
  DWORD n = Base64EncodeBuffer(text.data(), DWORD(text.size()), in.data(), DWORD(in.size()),
                               nullptr, 0, 1);
  std::vector<BYTE> out(in.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(Base64Decode(text.data(), out.data(), n, DWORD(out.size())));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_Base64Decode);

// The copy of BM_Base64Decode's bytes: the base64 text of the 16 KB.
void BM_MemcpyBase64Text(benchmark::State& state) {
  std::string in = Html();
  std::vector<char> text(Base64EncodedLength(DWORD(in.size()), Base64LineEnd::kCrLf) + 1);
  DWORD n = Base64EncodeBuffer(text.data(), DWORD(text.size()), in.data(), DWORD(in.size()), nullptr, 0, 1);
  nnbench::CopyEachIteration(state, text.data(), n);
}
BENCHMARK(BM_MemcpyBase64Text);

// The two above on each path the CPU runs (0 tables, 1 SSSE3, 2 AVX2,
// 3 AVX-512), to see what each path gives on this machine.
void RunOnPath(benchmark::State& state, void (*run)(benchmark::State&)) {
  const auto path = static_cast<Base64Path>(state.range(0));
  const Base64Path chosen = Base64CurrentPath();
  if (!Base64UsePath(path)) {
    state.SkipWithError("the CPU does not run this path");
    return;
  }
  run(state);
  Base64UsePath(chosen);
}
void BM_Base64EncodeBufferOnPath(benchmark::State& state) { RunOnPath(state, BM_Base64EncodeBuffer); }
BENCHMARK(BM_Base64EncodeBufferOnPath)->DenseRange(0, 3);
void BM_Base64DecodeOnPath(benchmark::State& state) { RunOnPath(state, BM_Base64Decode); }
BENCHMARK(BM_Base64DecodeOnPath)->DenseRange(0, 3);

// The trio on one buffer of text with the given options.
class Pipeline {
 public:
  explicit Pipeline(const char* options) : session_(std::make_unique<LSXLsiSession>()) {
    session_->PreprocessXMLProperties(&ctx_, 0, 0, "HTML", options, 0, 0, "");
    ctx_.Render.OutputBuffer =
        static_cast<char*>(NurvoAlloc(session_.get(), __LINE__, "bench", kOutputAreaSize, 1));
    ctx_.Render.OutputCapacity = kOutputAreaSize;
  }
  ~Pipeline() { session_->CleanupXMLProperties(&ctx_); }
  void Run(const std::string& text) {
    std::memcpy(ctx_.Render.OutputBuffer, text.data(), text.size());
    ctx_.Render.WritePosition = ctx_.Render.OutputBuffer + text.size();
    if ((ctx_.Options.MainFlags & kMainTranslate) != 0) TranslateOutputBuffer(&ctx_, 0);
    if ((ctx_.Options.EncodingFlags & kEncodeAny) != 0) EncodeOutputBuffer(&ctx_, 0);
    FlushOutputBuffer(&ctx_, 1);
  }

 private:
  std::unique_ptr<LSXLsiSession> session_;
  ConversionContext ctx_{};
};

void RunPipeline(benchmark::State& state, const char* options) {
  nn::SetLogEcho(false);
  std::string in = Html();
  Pipeline pipeline(options);
  for (auto _ : state) pipeline.Run(in);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}

void BM_QuotedPrintable(benchmark::State& state) {
  RunPipeline(state, "ContentTransferEncoding=quoted-printable");
}
BENCHMARK(BM_QuotedPrintable);

// The same on each path this CPU runs (0 byte-wise, 1 tables, 2 AVX-512
// compress), side by side.
void BM_QuotedPrintableOnPath(benchmark::State& state) {
  const QuotedPrintablePath was = QuotedPrintableCurrentPath();
  if (!QuotedPrintableUsePath(static_cast<QuotedPrintablePath>(state.range(0)))) {
    state.SkipWithError("the CPU does not run this path");
    return;
  }
  RunPipeline(state, "ContentTransferEncoding=quoted-printable");
  QuotedPrintableUsePath(was);
}
BENCHMARK(BM_QuotedPrintableOnPath)->DenseRange(0, 2);

// A 5 MB part as the stored-MIME writer encodes it again from the
// attachment that keeps it decoded: 0, bytes of every value (every CR and
// LF escaped); 1, UTF-8 HTML text in CR LF lines (its line breaks as
// they are). Its kind is found as the writer finds it. Beside a
// memcpy of the 5 MB.
constexpr std::size_t kPartBytes = 5000000;

std::string Part(int kind) {
  std::string part;
  if (kind == 0) {
    unsigned state = 7;
    part.resize(kPartBytes);
    for (char& c : part) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    return part;
  }
  for (int i = 0; part.size() < kPartBytes; ++i) {
    part += "<p class=\"c" + std::to_string(i % 9) + "\">Grüße aus Köln, line " + std::to_string(i) +
            " = café</p>\r\n";
  }
  return part;
}

void BM_MemcpyPart(benchmark::State& state) {
  const std::string part = Part(0);
  nnbench::CopyEachIteration(state, part.data(), part.size());
}
BENCHMARK(BM_MemcpyPart);

void BM_QuotedPrintableEncodePart(benchmark::State& state) {
  const std::string part = Part(static_cast<int>(state.range(0)));
  const BYTE* bytes = reinterpret_cast<const BYTE*>(part.data());
  const DWORD size = static_cast<DWORD>(part.size());
  std::vector<char> out(QuotedPrintableEncodedMax(size));
  DWORD written = 0;
  for (auto _ : state) {
    const QpContent content = QuotedPrintableContentOf(state.range(0) == 1, bytes, size);
    benchmark::DoNotOptimize(
        QuotedPrintableEncode(bytes, size, content, out.data(), static_cast<DWORD>(out.size()), &written));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_QuotedPrintableEncodePart)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TranslateToUtf8(benchmark::State& state) {
  RunPipeline(state, "Translation=Yes Charset=UTF-8 AddNewlines=No");
}
BENCHMARK(BM_TranslateToUtf8);

void BM_TranslateToLatin1(benchmark::State& state) {
  RunPipeline(state, "Translation=Yes Charset=ISO-8859-1 AddNewlines=No");
}
BENCHMARK(BM_TranslateToLatin1);

void BM_LineCutting(benchmark::State& state) { RunPipeline(state, "AddNewlines=CRLF"); }
BENCHMARK(BM_LineCutting);

// The text (LMBCS) of the corpus's text records, again and again until
// there are at least bytes of it.
std::string CorpusText(std::size_t bytes) {
  std::string once;
  for (const std::vector<std::string>& files : nntest::CdCorpusItems()) {
    for (const std::string& file : files) {
      const std::string value = nntest::ReadBinaryFile(file);
      constexpr std::size_t kTypeWord = 2;
      constexpr std::size_t kTextStart = 8;  // header and font
      nntest::CdHeaderInfo h;
      for (std::size_t at = kTypeWord; at < value.size();) {
        const BYTE* p = reinterpret_cast<const BYTE*>(value.data()) + at;
        if (!nntest::ReadCdHeader(p, value.size() - at, &h) || h.length < h.size || h.length > value.size() - at) break;
        if (h.signature == 0xFF85 && h.length > kTextStart)
          once.append(reinterpret_cast<const char*>(p) + kTextStart, h.length - kTextStart);
        at += h.length + (h.length & 1);
      }
    }
  }
  std::string text;
  while (!once.empty() && text.size() < bytes) text += once;
  return text;
}

// TextToHtmlEntities over 1 MB of stored text, in pieces of 16 KB.
void BM_TextToHtmlEntities(benchmark::State& state) {
  nn::SetLogEcho(false);
  const std::string in = CorpusText(1 << 20);
  if (in.empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  auto session = std::make_unique<LSXLsiSession>();
  constexpr std::size_t kPiece = 16384;
  std::vector<char> out(kPiece * 8);
  for (auto _ : state) {
    for (std::size_t at = 0; at < in.size(); at += kPiece) {
      const std::size_t n = std::min(kPiece, in.size() - at);
      out[0] = '\0';
      benchmark::DoNotOptimize(TextToHtmlEntities(session.get(), in.data() + at, static_cast<WORD>(n), out.data(),
                                                  static_cast<DWORD>(out.size()), 0, 0));
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_TextToHtmlEntities);

} // namespace

NN_BENCHMARK_MAIN_AGAINST_MEMCPY({{"BM_Base64EncodeBuffer", "BM_Memcpy"},
                                  {"BM_Base64Decode", "BM_MemcpyBase64Text"},
                                  {"BM_Base64EncodeBufferOnPath/0", "BM_Memcpy"},
                                  {"BM_Base64EncodeBufferOnPath/1", "BM_Memcpy"},
                                  {"BM_Base64EncodeBufferOnPath/2", "BM_Memcpy"},
                                  {"BM_Base64EncodeBufferOnPath/3", "BM_Memcpy"},
                                  {"BM_Base64DecodeOnPath/0", "BM_MemcpyBase64Text"},
                                  {"BM_Base64DecodeOnPath/1", "BM_MemcpyBase64Text"},
                                  {"BM_Base64DecodeOnPath/2", "BM_MemcpyBase64Text"},
                                  {"BM_Base64DecodeOnPath/3", "BM_MemcpyBase64Text"},
                                  {"BM_QuotedPrintable", "BM_Memcpy"},
                                  {"BM_QuotedPrintableOnPath/0", "BM_Memcpy"},
                                  {"BM_QuotedPrintableOnPath/1", "BM_Memcpy"},
                                  {"BM_QuotedPrintableOnPath/2", "BM_Memcpy"},
                                  {"BM_QuotedPrintableEncodePart/0", "BM_MemcpyPart"},
                                  {"BM_QuotedPrintableEncodePart/1", "BM_MemcpyPart"},
                                  {"BM_TranslateToUtf8", "BM_Memcpy"},
                                  {"BM_TranslateToLatin1", "BM_Memcpy"},
                                  {"BM_LineCutting", "BM_Memcpy"}})
