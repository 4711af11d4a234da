// Output pipeline and base64: encoding and translation throughput beside
// memcpy of the same bytes in the same run.
#include "LSXLsiSession.h"
#include "codec/base64.h"
#include "session/conversion_context.h"
#include "session/memory_pool.h"
#include "writer/output_pipeline.h"

#include "nnotes/log.h"
#include "nnotes/nls.h"

#include <benchmark/benchmark.h>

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
  std::string in = Html();
  std::vector<char> out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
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
  nn::SetLogToStdout(false);
  std::string in = Html();
  Pipeline pipeline(options);
  for (auto _ : state) pipeline.Run(in);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}

void BM_QuotedPrintable(benchmark::State& state) {
  RunPipeline(state, "ContentTransferEncoding=quoted-printable");
}
BENCHMARK(BM_QuotedPrintable);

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

} // namespace

BENCHMARK_MAIN();
