// The MIME conversion of a text/plain body into rich text, as binding does
// it (NurvoRTItem::ConnectBackend on a Body of MIME parts, the body kept in
// an attachment as the router keeps it), at 100 KB, 400 KB and 5 MB of
// short lines, beside a memcpy of the body's bytes. The conversion once ran
// one walk of the whole item per line and grew with the square of the body.
#include "against_memcpy.h"
#include "body_conversion.h"
#include "support/mime_part_items.h"

#include "nnotes/nnotes.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// size bytes of lines of 10 to 80 characters, each ended by CR LF.
std::string ShortLines(std::size_t size) {
  std::string body;
  body.reserve(size + 96);
  for (unsigned n = 0; body.size() < size; ++n) {
    body += "line " + std::to_string(n) + " ";
    body.append(n * 7919 % 71, 'x');
    body += "\r\n";
  }
  return body;
}

// Stores the body as the note's only Body part, in place of any Body, kept
// in an attachment as the router keeps a part of more than 64 KB.
bool StorePlainBody(NOTEHANDLE note, const std::string& body) {
  while (NSFItemDelete(note, "Body", 4) == NOERROR) {
  }
  while (NSFItemDelete(note, "$FILE", 5) == NOERROR) {
  }
  constexpr char kFile[] = "mimepart1.dat";
  if (NSFNoteAttachMemory(note, kFile, body.data(), static_cast<DWORD>(body.size())) != NOERROR) return false;
  const nntest::KitMimePart part = nntest::BodyPart("Content-Type: text/plain; charset=utf-8\r\n\r\n", kFile, true);
  return nntest::StoreMimeParts(note, "Body", {part}) == NOERROR;
}

void BM_ConvertPlainBody(benchmark::State& state) {
  const std::string body = ShortLines(static_cast<std::size_t>(state.range(0)));
  TimeBodyConversions(state, [&](NOTEHANDLE note) { return StorePlainBody(note, body); });
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_ConvertPlainBody)->Arg(100000)->Arg(400000)->Arg(5000000)->Unit(benchmark::kMillisecond);

void BM_MemcpyPlainBody(benchmark::State& state) {
  const std::string body = ShortLines(static_cast<std::size_t>(state.range(0)));
  nnbench::CopyEachIteration(state, body.data(), body.size());
}
BENCHMARK(BM_MemcpyPlainBody)->Arg(100000)->Arg(400000)->Arg(5000000);

}  // namespace

NN_BENCHMARK_MAIN_AGAINST_MEMCPY({{"BM_ConvertPlainBody/100000", "BM_MemcpyPlainBody/100000"},
                                  {"BM_ConvertPlainBody/400000", "BM_MemcpyPlainBody/400000"},
                                  {"BM_ConvertPlainBody/5000000", "BM_MemcpyPlainBody/5000000"}},
                                 {{"BM_ConvertPlainBody/5000000", "BM_ConvertPlainBody/100000"}})
