// Base64 of a 1 MB GIF image chain handed out in 1024-character pieces (as
// a data: URI is written), beside Base64EncodeBuffer of the same bytes in
// one buffer, in bytes of image per second.
#include "codec/base64.h"
#include "records/record_list.h"
#include "records/signatures.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds one synthetic image in memory, both as a flat byte string and as a linked chain of one
// header record and its segment records, and times two base64 encoders over it. The chain is made
// on first use and shared read-only by both benchmarks, so they encode identical bytes. The
// chain's text reaches a string through a callback, while the flat bytes go straight into a
// preallocated buffer.
constexpr DWORD kImageBytes = 1024 * 1024;
// Must fit the WORD size fields of a segment. 1,048,576 bytes give 102 full segments and a last
// one of 4,096.
constexpr DWORD kSegment = 10240;

void Put16(BYTE* p, WORD v) { std::memcpy(p, &v, 2); }
void Put32(BYTE* p, DWORD v) { std::memcpy(p, &v, 4); }

// An image header and its segments as host-form record nodes.
struct Chain {
  std::string bytes;
  std::vector<std::vector<BYTE>> data;
  std::vector<RecordNode> nodes;

  Chain() {
    bytes.resize(kImageBytes);
    std::memcpy(bytes.data(), "GIF89a", 6);
    for (DWORD i = 6; i < kImageBytes; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    std::vector<BYTE> header(cdoff::kImageHeaderSize, 0);
    Put16(header.data(), cdsig::kImageHeader);
    Put32(header.data() + 4, cdoff::kImageHeaderSize);
    Put16(header.data() + cdoff::kImageHeaderType, 1);
    Put32(header.data() + cdoff::kImageHeaderDataSize, kImageBytes);
    data.push_back(header);
    for (DWORD at = 0; at < kImageBytes; at += kSegment) {
      const DWORD n = std::min(kSegment, kImageBytes - at);
      std::vector<BYTE> segment(cdoff::kSegmentData + n, 0);
      Put16(segment.data(), cdsig::kImageSegment);
      Put32(segment.data() + 4, static_cast<DWORD>(segment.size()));
      Put16(segment.data() + cdoff::kSegmentDataSize, static_cast<WORD>(n));
      Put16(segment.data() + cdoff::kSegmentSegSize, static_cast<WORD>(n));
      std::memcpy(segment.data() + cdoff::kSegmentData, bytes.data() + at, n);
      data.push_back(std::move(segment));
    }
    // Sized once, after data is complete: the nodes point into data's buffers and at each other,
    // so growing either vector later could leave dangling pointers.
    nodes.resize(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
      nodes[i] = RecordNode{};
      nodes[i].Signature = i == 0 ? cdsig::kImageHeader : cdsig::kImageSegment;
      nodes[i].Length = static_cast<DWORD>(data[i].size());
      nodes[i].Number = static_cast<DWORD>(i + 1);
      nodes[i].Data = data[i].data();
      nodes[i].Next = i + 1 < data.size() ? &nodes[i + 1] : nullptr;
      nodes[i].Prev = i > 0 ? &nodes[i - 1] : nullptr;
    }
  }
};

const Chain& TheChain() {
  // Never deleted, so the nodes' pointers stay valid until the process ends.
  static const Chain* chain = new Chain;
  return *chain;
}

STATUS Append(void* target, const char* text, DWORD length) {
  static_cast<std::string*>(target)->append(text, length);
  return NOERROR;
}

void BM_ImageChainToDataUri(benchmark::State& state) {
  const Chain& chain = TheChain();
  std::string out;
  // 1,048,576 / 3 * 4 + 8 is 1,398,108; padded base64 without line breaks needs 1,398,104, as the
  // one byte left over takes four characters.
  out.reserve(kImageBytes / 3 * 4 + 8);
  char stage[1024 + 128];
  for (auto _ : state) {
    out.clear();
    Base64TextSink sink{Append, &out, 1024, 0};
    DWORD left = Base64ImageToBuffer(stage, sizeof stage, &chain.nodes[0], nullptr, 0, 0, &sink);
    // The tail still in stage goes last, after the pieces Append has already added.
    out.append(stage, left);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageBytes);
}
BENCHMARK(BM_ImageChainToDataUri);

void BM_Base64EncodeBufferSameBytes(benchmark::State& state) {
  const Chain& chain = TheChain();
  std::vector<char> out(kImageBytes / 3 * 4 + 8);
  for (auto _ : state) {
    DWORD n = Base64EncodeBuffer(out.data(), static_cast<DWORD>(out.size()), chain.bytes.data(), kImageBytes,
                                 nullptr, 0, 0);
    benchmark::DoNotOptimize(n);
  }
  // Counts image bytes, not base64 characters, so both rates compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageBytes);
}
BENCHMARK(BM_Base64EncodeBufferSameBytes);

}  // namespace

BENCHMARK_MAIN();
