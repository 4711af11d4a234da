// Document-link conversion of a 60 KB body, without links and with 50
// links, beside the record-list load of the same body in the same run: the
// rewrite copies records it does not convert without decoding them. Each
// call also reads its settings from notes.ini (five reads, served from
// memory once the file has settled), so the walk and installation are
// measured alone as well.
#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "records/record_list.h"
#include "session/memory_pool.h"
#include "support/scratch_note.h"

#include "processor/job_context.h"
#include "processor/link_rewrite.h"
#include "processor/tracked_memory.h"
#include "processor/zelk_settings.h"

#include "nnotes/nnotes.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include <string>

namespace {

constexpr std::size_t kBodyBytes = 60 * 1024;

void AppendLe(std::string* out, DWORD value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Text records of 200 bytes, with a bare document link (target inline)
// after every so many of them: the value with its type word.
std::string Body(int links) {
  std::string records;
  const std::size_t texts = kBodyBytes / 200;
  const std::size_t every = links > 0 ? texts / static_cast<std::size_t>(links) : 0;
  int written = 0;
  for (std::size_t i = 0; i < texts; ++i) {
    AppendLe(&records, 0xFF85, 2);
    AppendLe(&records, 200, 2);
    AppendLe(&records, 0x0A000001, 4);
    records.append(192, static_cast<char>('a' + i % 26));
    if (every != 0 && i % every == 0 && written < links) {
      AppendLe(&records, 0xFF92, 2);
      AppendLe(&records, 44 + 4, 2);
      for (DWORD w = 1; w <= 10; ++w) AppendLe(&records, w, 4);
      records.append("c\0\0\0", 4);
      ++written;
    }
  }
  std::string value;
  AppendLe(&value, TYPE_COMPOSITE, 2);
  return value + records;
}

// A server's notes.ini was written long before the mail it journals: date
// the file back so its reads are served from memory, as there.
void SettleIni() {
  struct timespec times[2] = {{0, UTIME_NOW}, {std::time(nullptr) - 3600, 0}};
  ::utimensat(AT_FDCWD, nn::IniPath(), times, 0);
}

void SetBody(NOTEHANDLE note, const std::string& value) {
  NSFItemDelete(note, "Body", MAXWORD);
  NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_COMPOSITE, value.data() + 2, static_cast<DWORD>(value.size() - 2));
}

void BM_ReplaceLinks(benchmark::State& state) {
  nntest::ScratchNote f;
  if (!f.Open()) {
    state.SkipWithError("no scratch database");
    return;
  }
  OSSetEnvironmentVariable("ZELKDocLinkType", "4");
  SettleIni();
  ZelkSettings settings{};
  LoadZelkSettings(&settings, false);
  ZelkJobContext job;
  job.Settings = &settings;
  const int links = static_cast<int>(state.range(0));
  const std::string value = Body(links);
  SetBody(f.note(), value);
  for (auto _ : state) {
    benchmark::DoNotOptimize(replace_links_in_note(&job, f.note()));
    if (links != 0) {
      // The links are gone once converted: the next round starts afresh.
      state.PauseTiming();
      SetBody(f.note(), value);
      state.ResumeTiming();
    }
  }
  NurvoZKDeallocate(&job);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(value.size()));
}
BENCHMARK(BM_ReplaceLinks)->Arg(0)->Arg(50)->Unit(benchmark::kMicrosecond);

// The walk and the installation alone, with the per-call settings read
// once: what the rewrite costs beside the notes.ini reads of each call.
void BM_RewriteRecords(benchmark::State& state) {
  nntest::ScratchNote f;
  if (!f.Open()) {
    state.SkipWithError("no scratch database");
    return;
  }
  OSSetEnvironmentVariable("ZELKDocLinkType", "4");
  ZelkSettings settings{};
  LoadZelkSettings(&settings, false);
  ZelkJobContext job;
  job.Settings = &settings;
  const LinkRewriteSettings perCall = ReadLinkRewriteSettings();
  const int links = static_cast<int>(state.range(0));
  const std::string value = Body(links);
  SetBody(f.note(), value);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ProcessRichTextItems(&job, f.note(), "Body", perCall, nullptr));
    if (links != 0) {
      state.PauseTiming();
      SetBody(f.note(), value);
      state.ResumeTiming();
    }
  }
  NurvoZKDeallocate(&job);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(value.size()));
}
BENCHMARK(BM_RewriteRecords)->Arg(0)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_LoadRecordList(benchmark::State& state) {
  nntest::ScratchNote f;
  if (!f.Open()) {
    state.SkipWithError("no scratch database");
    return;
  }
  const std::string value = Body(0);
  SetBody(f.note(), value);
  LSXLsiSession session;
  auto* item = new NurvoRTItem(&session);
  for (auto _ : state) {
    ItemRecords* list = LoadItemRecords(item, 0, nullptr, f.note(), "Body");
    benchmark::DoNotOptimize(list);
    FreeItemRecords(&session, list);
    NurvoDealloc(&session, list);
  }
  delete item;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(value.size()));
}
BENCHMARK(BM_LoadRecordList)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
