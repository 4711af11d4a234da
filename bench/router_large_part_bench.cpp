// The whole road of a message with one large base64 attachment (100 KB and
// 5 MB): stored into the mail box as the router stores it (the attachment's
// part decoded into an attachment of the note), journaled by the hook
// library (loaded as the router loads it: the program's name holds
// "router") and exported as MIME text, beside a memcpy of the attachment's
// bytes. The two stored halves of a 5 MB part: the router storing it
// (decoding it), the writer writing it out (encoding it again from the
// attachment). And the codec work of those halves alone, the 5 MB part's
// base64 text decoded as an attachment keeps it (and by the decoder alone,
// into room it reuses) and its bytes encoded through the writer's
// streaming encoder into a stream, beside BM_Base64EncodeBuffer of the
// same bytes.
#include "against_memcpy.h"
#include "mail_directory.h"

#include "LSXLsiSession.h"
#include "codec/base64.h"
#include "mime/stored_mime.h"

#include "eml_reader.h"

#include "nnotes/nnotes.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The attachment's bytes, the same from run to run.
std::string Attachment(std::size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// The attachment in base64 lines of 76 characters and CR LF.
std::string PartText(const std::string& attachment) {
  std::string text(Base64EncodedLength(static_cast<DWORD>(attachment.size()), Base64LineEnd::kCrLf) + 1, '\0');
  text.resize(Base64EncodeBuffer(text.data(), static_cast<DWORD>(text.size()), attachment.data(),
                                 static_cast<DWORD>(attachment.size()), nullptr, 0, 1));
  return text;
}

// The message as a mailer sends it: a text part and the attachment's part
// text.
std::string Message(const std::string& attachment) {
  const std::string text = PartText(attachment);
  return "From: Dana Field <dana@partner.example>\r\nTo: Bob Roe <bob.roe@acme.example>\r\n"
         "Subject: Figures\r\nDate: Wed, 01 May 2024 09:15:00 +0200\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\n"
         "The figures are attached.\r\n--b1\r\nContent-Type: application/octet-stream; name=figures.dat\r\n"
         "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=figures.dat\r\n\r\n" +
         text + "\r\n--b1--\r\n";
}

class Road {
 public:
  static Road& Get() {
    static Road r;
    return r;
  }
  bool ok = false;
  DBHANDLE box = NULLHANDLE;
  std::string dir;
  LSXLsiSession session;

  ~Road() {
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }

 private:
  Road() {
    char made[] = "/tmp/largepartXXXXXX";
    if (mkdtemp(made) == nullptr) return;
    dir = made;
    const std::string ini = dir + "/notes.ini";
    FILE* f = std::fopen(ini.c_str(), "w");
    if (f == nullptr) return;
    std::fprintf(f, "[Notes]\nDirectory=%s\nKitType=2\nZELKJournaling=1\nZELKJournalingRecipient=journal@acme.example\n",
                 made);
    std::fclose(f);
    setenv("NOTESINI", ini.c_str(), 1);
    if (NotesInit() != NOERROR) return;
    if (NSFDbCreate("mail.box", DBCLASS_NOTEFILE, FALSE) != NOERROR || NSFDbOpen("mail.box", &box) != NOERROR) return;
    if (!MakeMailDirectory(dir)) return;
    void* library = dlopen(ZK_HOOK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;
    auto entry = reinterpret_cast<STATUS (*)()>(dlsym(library, "MainEntryPoint"));
    ok = entry != nullptr && entry() == NOERROR;
  }
};

// The message stored into the mail box as the router stores it.
NOTEID Store(Road& r, const std::string& message) {
  nrouter::EmlMessage parsed;
  std::string why;
  if (!nrouter::ReadEml(message, &parsed, &why)) return 0;
  NOTEHANDLE note = NULLHANDLE;
  if (NSFNoteCreate(r.box, &note) != NOERROR) return 0;
  NOTEID id = 0;
  if (nrouter::StoreEmlItems(parsed, note) == NOERROR) {
    NSFItemAppendTextList(note, "Recipients", "CN=Bob Roe/O=Acme", MAXWORD, TRUE);
    if (NSFNoteUpdate(note, 0) == NOERROR) NSFNoteGetInfo(note, _NOTE_ID, &id);
  }
  NSFNoteClose(note);
  return id;
}

// A stdio stream over memory that is allocated and touched once, so an
// iteration measures the writing and not the growth of a memory stream
// (glibc's open_memstream doubles its buffer, zero-fills the new half and
// page-faults it in: about 30 ms for 6.7 MB on a virtual machine, more
// than the encoding itself).
class BufferStream {
 public:
  explicit BufferStream(std::size_t capacity) : bytes_(capacity, '\0') {}
  FILE* Open() { return fmemopen(bytes_.data(), bytes_.size(), "w"); }
  // Closes the stream; the bytes written, 0 when they did not fit.
  std::size_t Close(FILE* stream) {
    const long at = std::ftell(stream);
    const bool fitted = std::fflush(stream) == 0 && !std::ferror(stream);
    std::fclose(stream);
    return fitted && at > 0 ? static_cast<std::size_t>(at) : 0;
  }
  const char* Bytes() const { return bytes_.data(); }

 private:
  std::string bytes_;
};

// Room for the MIME text of a message with a 5 MB attachment.
constexpr std::size_t kExportRoom = 8000000;

// The note's stored parts written out as MIME text into a stream over
// memory; the bytes written.
std::size_t Export(Road& r, NOTEID id, BufferStream& out) {
  NOTEHANDLE note = NULLHANDLE;
  if (NSFNoteOpen(r.box, id, 0, &note) != NOERROR) return 0;
  FILE* stream = out.Open();
  if (stream == nullptr) {
    NSFNoteClose(note);
    return 0;
  }
  WriteMimePartsToFile(&r.session, note, "Body", stream);
  NSFNoteClose(note);
  return out.Close(stream);
}

void Fail(benchmark::State& state, const char* why) { state.SkipWithError(why); }

// Stored, journaled and exported, a fresh message each time.
void BM_RoutedJournaledExported(benchmark::State& state) {
  Road& r = Road::Get();
  if (!r.ok) return Fail(state, "set-up failed");
  const std::string attachment = Attachment(static_cast<std::size_t>(state.range(0)));
  const std::string message = Message(attachment);
  BufferStream out(kExportRoom);
  for (auto _ : state) {
    const NOTEID id = Store(r, message);
    if (id == 0) return Fail(state, "the message was not stored");
    if (nn::RaiseExtensionEvent(EM_ROUTERJOURNALMESSAGE, NOERROR, static_cast<DWORD>(r.box), static_cast<DWORD>(id)) !=
        NOERROR) {
      return Fail(state, "the event did not journal the message");
    }
    if (Export(r, id, out) < attachment.size()) return Fail(state, "the export is short");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_RoutedJournaledExported)->Arg(100000)->Arg(5000000)->Unit(benchmark::kMillisecond);

void BM_MemcpyAttachment(benchmark::State& state) {
  const std::string attachment = Attachment(static_cast<std::size_t>(state.range(0)));
  nnbench::CopyEachIteration(state, attachment.data(), attachment.size());
}
BENCHMARK(BM_MemcpyAttachment)->Arg(100000)->Arg(5000000);

// The router's half: the 5 MB part decoded while the message is stored.
void BM_StoreDecodesPart(benchmark::State& state) {
  Road& r = Road::Get();
  if (!r.ok) return Fail(state, "set-up failed");
  const std::string message = Message(Attachment(5000000));
  for (auto _ : state) {
    if (Store(r, message) == 0) return Fail(state, "the message was not stored");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 5000000);
}
BENCHMARK(BM_StoreDecodesPart)->Unit(benchmark::kMillisecond);

// The writer's half: the 5 MB part kept in an attachment encoded again.
void BM_WriterEncodesPart(benchmark::State& state) {
  Road& r = Road::Get();
  if (!r.ok) return Fail(state, "set-up failed");
  const NOTEID id = Store(r, Message(Attachment(5000000)));
  if (id == 0) return Fail(state, "the message was not stored");
  BufferStream out(kExportRoom);
  for (auto _ : state) {
    if (Export(r, id, out) < 5000000) return Fail(state, "the export is short");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 5000000);
}
BENCHMARK(BM_WriterEncodesPart)->Unit(benchmark::kMillisecond);

// The part's base64 text decoded as an attachment keeps it.
void BM_DecodePart(benchmark::State& state) {
  const std::string attachment = Attachment(5000000);
  const std::string text = PartText(attachment);
  const std::string_view headers = "Content-Transfer-Encoding: base64\r\n\r\n";
  if (StoredBodyBytes(text, headers) != attachment) return Fail(state, "the decoded part differs");
  for (auto _ : state) benchmark::DoNotOptimize(StoredBodyBytes(text, headers));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 5000000);
}
BENCHMARK(BM_DecodePart)->Unit(benchmark::kMillisecond);

// The decoder alone on the part's text, into room kept across iterations:
// BM_DecodePart less the fresh 5 MB its result takes each time.
void BM_Base64DecodePartText(benchmark::State& state) {
  const std::string attachment = Attachment(5000000);
  const std::string text = PartText(attachment);
  std::string bytes(5000000, '\0');
  for (auto _ : state) {
    if (Base64Decode(text.data(), reinterpret_cast<BYTE*>(bytes.data()), static_cast<DWORD>(text.size()),
                     static_cast<DWORD>(bytes.size())) != 5000000) {
      return Fail(state, "the decoded part is short");
    }
    benchmark::DoNotOptimize(bytes.data());
  }
  if (bytes != attachment) return Fail(state, "the decoded part differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 5000000);
}
BENCHMARK(BM_Base64DecodePartText);

// The part's bytes through the streaming encoder into a stream, in the
// pieces the attachment is read in.
void BM_EncodePart(benchmark::State& state) {
  const std::string attachment = Attachment(5000000);
  constexpr std::size_t kPiece = 16384;
  BufferStream out(kExportRoom);
  for (auto _ : state) {
    FILE* stream = out.Open();
    if (stream == nullptr) return Fail(state, "no stream");
    Base64Encoder encoder(Base64LineEnd::kLf, Base64ToFile, stream);
    for (std::size_t at = 0; at < attachment.size(); at += kPiece) {
      encoder.Put(attachment.data() + at, static_cast<DWORD>(std::min(kPiece, attachment.size() - at)));
    }
    encoder.Finish();
    if (out.Close(stream) != Base64EncodedLength(5000000, Base64LineEnd::kLf)) {
      return Fail(state, "the encoded part has the wrong length");
    }
    benchmark::DoNotOptimize(out.Bytes());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 5000000);
}
BENCHMARK(BM_EncodePart)->Unit(benchmark::kMillisecond);

// The same through the stock buffer sink into memory sized for the text:
// the encoder's own work and one copy of each delivery, without stdio.
void BM_EncodePartToBuffer(benchmark::State& state) {
  const std::string attachment = Attachment(5000000);
  constexpr std::size_t kPiece = 16384;
  const DWORD length = Base64EncodedLength(5000000, Base64LineEnd::kLf);
  std::string text(length + 1, '\0');
  for (auto _ : state) {
    Base64Buffer target{text.data(), length + 1, 0};
    Base64Encoder encoder(Base64LineEnd::kLf, Base64ToBuffer, &target);
    for (std::size_t at = 0; at < attachment.size(); at += kPiece) {
      encoder.Put(attachment.data() + at, static_cast<DWORD>(std::min(kPiece, attachment.size() - at)));
    }
    if (encoder.Finish() != NOERROR || target.used != length) {
      return Fail(state, "the encoded part has the wrong length");
    }
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 5000000);
}
BENCHMARK(BM_EncodePartToBuffer);

void BM_Base64EncodeBuffer5MB(benchmark::State& state) {
  const std::string attachment = Attachment(5000000);
  std::string text(Base64EncodedLength(5000000, Base64LineEnd::kCrLf) + 1, '\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(Base64EncodeBuffer(text.data(), static_cast<DWORD>(text.size()), attachment.data(),
                                                5000000, nullptr, 0, 1));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 5000000);
}
BENCHMARK(BM_Base64EncodeBuffer5MB);

} // namespace

NN_BENCHMARK_MAIN_AGAINST_MEMCPY({{"BM_RoutedJournaledExported/100000", "BM_MemcpyAttachment/100000"},
                                  {"BM_RoutedJournaledExported/5000000", "BM_MemcpyAttachment/5000000"}},
                                 {{"BM_StoreDecodesPart", "BM_Base64EncodeBuffer5MB"},
                                  {"BM_WriterEncodesPart", "BM_Base64EncodeBuffer5MB"},
                                  {"BM_DecodePart", "BM_Base64EncodeBuffer5MB"},
                                  {"BM_Base64DecodePartText", "BM_Base64EncodeBuffer5MB"},
                                  {"BM_EncodePart", "BM_Base64EncodeBuffer5MB"},
                                  {"BM_EncodePartToBuffer", "BM_Base64EncodeBuffer5MB"}})
