// One router journal event through the hook library (loaded as the router
// loads it) for a 50 KB rich-text message and a 50 KB MIME message, beside
// the conversion alone into an unsaved memo. Each iteration works on a
// fresh copy of the message, made with the timer paused.
#include "mail_directory.h"

#include "LSXLsiSession.h"

#include "processor/job_context.h"
#include "processor/message_processor.h"
#include "processor/tracked_memory.h"
#include "processor/zelk_settings.h"

#include "nnotes/nnotes.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMessageBytes = 50 * 1024;

void AppendLe(std::string* out, DWORD value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Paragraphs of text records, about 50 KB, without the type word.
std::string RichTextBody() {
  std::string records;
  for (std::size_t i = 0; records.size() < kMessageBytes; ++i) {
    AppendLe(&records, 0x0000FF85, 2);  // text
    AppendLe(&records, 200, 2);
    AppendLe(&records, 0x0A000001, 4);
    records.append(192, static_cast<char>('a' + i % 26));
  }
  return records;
}

class Bench {
 public:
  static Bench& Get() {
    static Bench b;
    return b;
  }
  bool ok = false;
  DBHANDLE box = NULLHANDLE;
  void* library = nullptr;
  std::string body;
  std::string dir;

  // The data directory goes with the program (its mail box grows by every
  // message and memo of the run).
  ~Bench() {
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }

 private:
  Bench() {
    char made[] = "/tmp/routerhookXXXXXX";
    if (mkdtemp(made) == nullptr) return;
    dir = made;
    const std::string ini = dir + "/notes.ini";
    FILE* f = std::fopen(ini.c_str(), "w");
    if (f == nullptr) return;
    std::fprintf(f, "[Notes]\nDirectory=%s\nKitType=2\nZELKJournaling=1\nZELKJournalingRecipient=journal@acme.example\n", made);
    std::fclose(f);
    setenv("NOTESINI", ini.c_str(), 1);
    if (NotesInit() != NOERROR) return;
    if (NSFDbCreate("mail.box", DBCLASS_NOTEFILE, FALSE) != NOERROR || NSFDbOpen("mail.box", &box) != NOERROR) return;
    // NN_BENCH_NO_DIRECTORY=1 measures a server without one.
    const char* noDirectory = std::getenv("NN_BENCH_NO_DIRECTORY");
    if ((noDirectory == nullptr || std::strcmp(noDirectory, "1") != 0) && !MakeMailDirectory(dir)) return;
    library = dlopen(ZK_HOOK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;
    auto entry = reinterpret_cast<STATUS (*)()>(dlsym(library, "MainEntryPoint"));
    if (entry == nullptr || entry() != NOERROR) return;
    body = RichTextBody();
    ok = true;
  }
};

// A fresh message in the mail box: rich text, or MIME parts of the same size.
NOTEID FreshMessage(Bench& b, bool mime) {
  NOTEHANDLE m = NULLHANDLE;
  NSFNoteCreate(b.box, &m);
  NSFItemSetText(m, "Form", "Memo", MAXWORD);
  NSFItemSetText(m, "Subject", mime ? "MIME message" : "Rich-text message", MAXWORD);
  NSFItemSetText(m, "From", "CN=Jane Doe/O=Acme", MAXWORD);
  NSFItemAppendTextList(m, "SendTo", "CN=Bob Roe/O=Acme", MAXWORD, TRUE);
  NSFItemAppendTextList(m, "Recipients", "CN=Bob Roe/O=Acme", MAXWORD, TRUE);
  if (mime) {
    std::string value;
    const std::string headers = "Content-Type: text/plain; charset=us-ascii\r\n\r\n";
    std::string text;
    while (text.size() < kMessageBytes) text += std::string(76, 'm') + "\r\n";
    AppendLe(&value, 2, 2);                                  // version
    AppendLe(&value, MIME_PART_HAS_HEADERS, 4);              // flags
    value.push_back(static_cast<char>(MIME_PART_BODY));
    value.push_back(0);
    AppendLe(&value, static_cast<DWORD>(headers.size() + text.size()), 2);
    AppendLe(&value, 0, 2);
    AppendLe(&value, static_cast<DWORD>(headers.size()), 2);
    AppendLe(&value, 0, 2);
    AppendLe(&value, 0, 4);
    value += headers + text;
    NSFItemAppend(m, ITEM_SUMMARY, "Body", MAXWORD, TYPE_MIME_PART, value.data(), static_cast<DWORD>(value.size()));
    NSFItemSetText(m, "$NoteHasNativeMIME", "1", MAXWORD);
  } else {
    NSFItemAppend(m, 0, "Body", MAXWORD, TYPE_COMPOSITE, b.body.data(), static_cast<DWORD>(b.body.size()));
  }
  NSFNoteUpdate(m, 0);
  NOTEID id = 0;
  NSFNoteGetInfo(m, _NOTE_ID, &id);
  NSFNoteClose(m);
  return id;
}

void BM_JournalEvent(benchmark::State& state) {
  Bench& b = Bench::Get();
  if (!b.ok) {
    state.SkipWithError("set-up failed");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    const NOTEID id = FreshMessage(b, state.range(0) == 1);
    state.ResumeTiming();
    const STATUS s = nn::RaiseExtensionEvent(EM_ROUTERJOURNALMESSAGE, NOERROR, static_cast<DWORD>(b.box), static_cast<DWORD>(id));
    if (s != NOERROR) state.SkipWithError("the event did not journal the message");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kMessageBytes));
}
BENCHMARK(BM_JournalEvent)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The conversion alone: the processor in journal mode into a memo that is
// never saved.
void BM_ConversionAlone(benchmark::State& state) {
  Bench& b = Bench::Get();
  if (!b.ok) {
    state.SkipWithError("set-up failed");
    return;
  }
  LSXLsiSession session;
  ZelkSettings settings{};
  LoadZelkSettings(&settings, false);
  std::vector<char> options(2048);
  for (auto _ : state) {
    state.PauseTiming();
    const NOTEID id = FreshMessage(b, state.range(0) == 1);
    NOTEHANDLE message = NULLHANDLE, memo = NULLHANDLE;
    NSFNoteOpen(b.box, id, 0, &message);
    NSFNoteCreate(b.box, &memo);
    ZelkJobContext job;
    job.Session = &session;
    job.Settings = &settings;
    job.OptionBuffer = options.data();
    job.DbHandle = b.box;
    job.SourceNote = message;
    job.JournalNote = memo;
    job.JobMode = kJobModeJournalMemo;
    job.ByProcessor = 1;
    state.ResumeTiming();
    const STATUS s = RenderMessage(&job);
    state.PauseTiming();
    if (s != NOERROR) state.SkipWithError("the conversion failed");
    NurvoZKDeallocate(&job);
    NSFNoteClose(memo);
    NSFNoteClose(message);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kMessageBytes));
}
BENCHMARK(BM_ConversionAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
