// One whole message from rich text: a memo of 50 KB of text, two inline
// GIF pictures and a 1 MB PDF attachment written to a memory stream by the
// MIME writer (BM_WholeMessage), beside the work it cannot avoid
// (BM_RenderingAndEncodingAlone: the HTML and plain-text renderings of the
// body and the base64 text of the pictures and the attachment) and beside
// GMime building the same message from the same texts rendered beforehand
// (BM_GmimeMessage). Before any timing, GMime's parser reads both messages
// and the program stops unless their part trees and decoded part sizes are
// equal. The ratios are printed after the runs; the writer must stay within
// 1.25 times the rendering and encoding alone.
#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "codec/attachment_output.h"
#include "codec/base64.h"
#include "mime/mime_body.h"
#include "mime/part_header.h"
#include "session/attachment_services.h"
#include "support/cd_builder.h"
#include "support/scratch_note.h"

#include "nnotes/nls.h"
#include "nnotes/nnotes.h"

#include <benchmark/benchmark.h>
#include <gmime/gmime.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr DWORD kPlainFont = 0x0A000001;
constexpr std::size_t kTextBytes = 50 * 1024;
constexpr std::size_t kPictureBytes = 24 * 1024;
constexpr std::size_t kAttachmentBytes = 1024 * 1024;
const char* const kAttachmentName = "quarterly report.pdf";
// The writer's options and part headers, as a mail program would pass them.
const char* const kWriterOptions = "charset=UTF-8 QuotedPrintable=Yes";
const char* const kPlainHeader = "Content-type: text/plain; charset=\"UTF-8\"\nContent-Transfer-Encoding: quoted-printable";

std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// A memory stream the benchmarks write into and start again each round.
class MemoryStream {
 public:
  MemoryStream() : file_(open_memstream(&data_, &size_)) {}
  ~MemoryStream() {
    if (file_ != nullptr) std::fclose(file_);
    std::free(data_);
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  FILE* Restart() {
    std::fseek(file_, 0, SEEK_SET);
    return file_;
  }
  // What the last round wrote.
  std::string Text() {
    std::fflush(file_);
    const long end = std::ftell(file_);
    return std::string(data_, end > 0 ? static_cast<std::size_t>(end) : 0);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  FILE* file_;
};

std::string DecodeQuotedPrintable(const std::string& text) {
  GMimeStream* encoded = g_mime_stream_mem_new_with_buffer(text.data(), text.size());
  GMimeDataWrapper* wrapper = g_mime_data_wrapper_new_with_stream(encoded, GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
  GMimeStream* decoded = g_mime_stream_mem_new();
  g_mime_data_wrapper_write_to_stream(wrapper, decoded);
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(decoded));
  std::string result(reinterpret_cast<const char*>(bytes->data), bytes->len);
  g_object_unref(decoded);
  g_object_unref(wrapper);
  g_object_unref(encoded);
  return result;
}

// The memo, its item, and what the comparisons need: the pictures' and the
// attachment's bytes, and the texts rendered beforehand.
struct Memo {
  nntest::ScratchNote scratch;
  std::unique_ptr<LSXLsiSession> session;
  std::unique_ptr<NurvoRTItem> item;
  std::string pictures[2];
  std::string attachment;
  std::string htmlHeader;
  std::string plainText, htmlText;  // rendered beforehand, as the parts hold them decoded
  std::string error;                // why the memo is not usable; empty when it is

  Memo() {
    if (!scratch.Open()) {
      error = "no scratch database";
      return;
    }
    NOTEHANDLE note = scratch.note();
    DBHANDLE db = NULLHANDLE;
    NSFNoteGetInfo(note, _NOTE_DB, &db);
    NSFItemSetText(note, "Form", "Memo", MAXWORD);
    NSFItemSetText(note, "From", "ann@acme.example", MAXWORD);
    NSFItemSetText(note, "INetFrom", "ann@acme.example", MAXWORD);
    NSFItemSetText(note, "INetSendTo", "bob@acme.example", MAXWORD);
    NSFItemSetText(note, "Subject", "Quarterly report", MAXWORD);
    TIMEDATE now;
    OSCurrentTIMEDATE(&now);
    NSFItemSetTime(note, "PostedDate", &now);

    nntest::CdBuilder b;
    b.PabDef(1).PabRef(1);
    const std::string line = nn::Utf8ToLmbcs(
        "The figures of the quarter are in the attached report; the regional offices in Köln, Málaga and "
        "Zürich sent theirs late, so their rows are estimates until next week. ");
    pictures[0] = "GIF89a" + RandomBytes(kPictureBytes - 6, 1);
    pictures[1] = "GIF89a" + RandomBytes(kPictureBytes - 6, 2);
    std::size_t written = 0;
    for (int paragraph = 0; written < kTextBytes; ++paragraph) {
      b.Paragraph().Text(kPlainFont, line);
      written += line.size();
      if (paragraph == 40) b.Paragraph().Graphic(120, 60).Image(1, 120, 60, pictures[0]);
      if (paragraph == 160) b.Paragraph().Graphic(120, 60).Image(1, 120, 60, pictures[1]);
    }
    b.Paragraph().HotspotBegin(4, 0, std::string(kAttachmentName) + '\0').Text(kPlainFont, kAttachmentName).HotspotEnd();
    // Stored as a save stores a body this long: several items of one name.
    for (const std::string& piece : b.Pieces()) {
      if (NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_COMPOSITE, piece.data() + 2,
                        static_cast<DWORD>(piece.size() - 2)) != NOERROR) {
        error = "the body was not stored";
        return;
      }
    }
    attachment = RandomBytes(kAttachmentBytes, 3);
    if (AttachBuffer(db, note, kAttachmentName, attachment.data(), static_cast<DWORD>(attachment.size())) != NOERROR) {
      error = "the attachment was not stored";
      return;
    }
    if (NSFNoteUpdate(note, 0) != NOERROR) {
      error = "the memo was not saved";
      return;
    }
    session = std::make_unique<LSXLsiSession>();
    item = std::make_unique<NurvoRTItem>(session.get());
    if (item->ConnectBackend(note, "Body", 0) != NOERROR) {
      error = "the item does not bind";
      return;
    }
    std::string refused;
    BuildHtmlPartHeader(kWriterOptions, 0, "\n", &htmlHeader, &refused);
    // The texts as the message carries them, decoded.
    MemoryStream out;
    Render(&out, "Plain Text", RenderOptionsForHeader(kWriterOptions, kPlainHeader), 1);
    // The writer ends the plain part with a line end of its own before the
    // boundary's, so the part holds one more than the rendering.
    plainText = DecodeQuotedPrintable(out.Text()) + "\n";
    Render(&out, "HTML", RenderOptionsForHeader("", htmlHeader), 2);
    htmlText = DecodeQuotedPrintable(out.Text());
  }

  // One rendering of the body into the stream, as the writer asks for its
  // plain (kind 1) and HTML (kind 2) parts.
  void Render(MemoryStream* out, const char* language, const std::string& options, int kind) {
    NurvoRTChunk* chunk = item->DefaultChunk;
    std::unique_ptr<NurvoRTChunk> own;
    if (chunk == nullptr) {
      own.reset(item->DefineChunk("Everything"));
      chunk = own.get();
    }
    char name[256] = {};
    DWORD room = 0;
    chunk->GenerateHTMLToMime(0, 1, language, options.c_str(), 0, nullptr, &room, static_cast<WORD>(kind), name,
                              out->Restart(), "", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  }

  void WriteMessage(MemoryStream* out) {
    item->ConvertToMIME("Body", nullptr, kPlainHeader, "HTML", kWriterOptions, 0, "", 0, nullptr, 0, out->Restart());
  }

  // The rendering and encoding the message cannot do without.
  void RenderAndEncode(MemoryStream* out) {
    Render(out, "Plain Text", RenderOptionsForHeader(kWriterOptions, kPlainHeader), 1);
    Render(out, "HTML", RenderOptionsForHeader("", htmlHeader), 2);
    FILE* file = out->Restart();
    for (const std::string& picture : pictures) {
      Base64EncodeBuffer(nullptr, 0, picture.data(), static_cast<DWORD>(picture.size()), file, 1, 1);
    }
    Base64EncodeAttachment(scratch.note(), nullptr, 0, kAttachmentName, nullptr, file, 1, nullptr);
  }
};

// Made by main before any benchmark runs, deleted after the last.
Memo* g_memo = nullptr;

Memo& TheMemo() { return *g_memo; }

// --- GMime ------------------------------------------------------------------

// The message's contents and its output as GMime holds them, made once:
// each round reads the same bytes and writes over the same output, as the
// MIME writer does with its memory stream.
class GmimeBuffers {
 public:
  explicit GmimeBuffers(const Memo& memo)
      : plain_(Copy(memo.plainText)), html_(Copy(memo.htmlText)),
        pictures_{Copy(memo.pictures[0]), Copy(memo.pictures[1])}, attachment_(Copy(memo.attachment)),
        out_(g_byte_array_sized_new(2 * kAttachmentBytes)) {}
  ~GmimeBuffers() {
    for (GByteArray* a : {plain_, html_, pictures_[0], pictures_[1], attachment_, out_}) g_byte_array_unref(a);
  }
  GmimeBuffers(const GmimeBuffers&) = delete;
  GmimeBuffers& operator=(const GmimeBuffers&) = delete;

  // The memo's message as GMime builds it: mixed[related[alternative[plain,
  // html], gif, gif], pdf]. The text stays in Output() until the next round.
  void Build() {
    GMimeMessage* message = g_mime_message_new(TRUE);
    g_mime_message_add_mailbox(message, GMIME_ADDRESS_TYPE_FROM, nullptr, "ann@acme.example");
    g_mime_message_add_mailbox(message, GMIME_ADDRESS_TYPE_TO, nullptr, "bob@acme.example");
    g_mime_message_set_subject(message, "Quarterly report", nullptr);
    GMimeMultipart* alternative = g_mime_multipart_new_with_subtype("alternative");
    AddPart(alternative, Text("plain", plain_));
    AddPart(alternative, Text("html", html_));
    GMimeMultipart* related = g_mime_multipart_new_with_subtype("related");
    AddPart(related, GMIME_OBJECT(alternative));
    for (int n = 0; n < 2; ++n) {
      GMimePart* image = Leaf("image", "gif", pictures_[n], GMIME_CONTENT_ENCODING_BASE64);
      const std::string id = "picture" + std::to_string(n + 1) + "@acme.example";
      g_mime_object_set_content_id(GMIME_OBJECT(image), id.c_str());
      AddPart(related, GMIME_OBJECT(image));
    }
    GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
    AddPart(mixed, GMIME_OBJECT(related));
    GMimePart* file = Leaf("application", "pdf", attachment_, GMIME_CONTENT_ENCODING_BASE64);
    g_mime_part_set_filename(file, kAttachmentName);
    AddPart(mixed, GMIME_OBJECT(file));
    g_mime_message_set_mime_part(message, GMIME_OBJECT(mixed));
    g_object_unref(mixed);

    g_byte_array_set_size(out_, 0);
    GMimeStream* out = g_mime_stream_mem_new_with_byte_array(out_);
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(out), FALSE);
    g_mime_object_write_to_stream(GMIME_OBJECT(message), nullptr, out);
    g_object_unref(out);
    g_object_unref(message);
  }
  std::string Output() const { return std::string(reinterpret_cast<const char*>(out_->data), out_->len); }

 private:
  static GByteArray* Copy(const std::string& bytes) {
    GByteArray* a = g_byte_array_sized_new(static_cast<guint>(bytes.size()));
    g_byte_array_append(a, reinterpret_cast<const guint8*>(bytes.data()), static_cast<guint>(bytes.size()));
    return a;
  }
  static GMimePart* Leaf(const char* type, const char* subtype, GByteArray* bytes, GMimeContentEncoding encoding) {
    GMimePart* part = g_mime_part_new_with_type(type, subtype);
    GMimeStream* stream = g_mime_stream_mem_new_with_byte_array(bytes);
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream), FALSE);
    GMimeDataWrapper* content = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
    g_mime_part_set_content(part, content);
    g_mime_part_set_content_encoding(part, encoding);
    g_object_unref(content);
    g_object_unref(stream);
    return part;
  }
  // A UTF-8 text part, its bytes kept as they are (GMime's own text setter
  // would convert them to the smallest charset that holds them).
  static GMimeObject* Text(const char* subtype, GByteArray* text) {
    GMimePart* part = Leaf("text", subtype, text, GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "charset", "UTF-8");
    return GMIME_OBJECT(part);
  }
  static void AddPart(GMimeMultipart* to, GMimeObject* part) {
    g_mime_multipart_add(to, part);
    g_object_unref(part);
  }

  GByteArray* plain_;
  GByteArray* html_;
  GByteArray* pictures_[2];
  GByteArray* attachment_;
  GByteArray* out_;
};

// "type/subtype size" of each part in document order, multiparts without a
// size, nesting shown by indentation.
void DescribeParts(GMimeObject* object, int depth, std::string* out) {
  GMimeContentType* type = g_mime_object_get_content_type(object);
  out->append(static_cast<std::size_t>(depth) * 2, ' ');
  out->append(g_mime_content_type_get_media_type(type));
  out->append("/");
  out->append(g_mime_content_type_get_media_subtype(type));
  if (GMIME_IS_MULTIPART(object)) {
    out->append("\n");
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) {
      DescribeParts(g_mime_multipart_get_part(multipart, i), depth + 1, out);
    }
    return;
  }
  gint64 size = -1;
  if (GMIME_IS_PART(object) && g_mime_part_get_content(GMIME_PART(object)) != nullptr) {
    GMimeStream* sink = g_mime_stream_null_new();
    size = g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(GMIME_PART(object)), sink);
    g_object_unref(sink);
  }
  out->append(" " + std::to_string(size) + "\n");
}

// The part tree GMime's parser reads from a message; empty when it reads
// no message.
std::string PartTree(const std::string& text) {
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(text.data(), text.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  std::string tree;
  if (message != nullptr && g_mime_message_get_mime_part(message) != nullptr) {
    DescribeParts(g_mime_message_get_mime_part(message), 0, &tree);
  }
  if (message != nullptr) g_object_unref(message);
  g_object_unref(parser);
  g_object_unref(stream);
  return tree;
}

// Both messages must carry the same parts before their times mean anything.
bool SameMessages(Memo& memo) {
  MemoryStream out;
  memo.WriteMessage(&out);
  const std::string ours = PartTree(out.Text());
  GmimeBuffers gmime(memo);
  gmime.Build();
  const std::string theirs = PartTree(gmime.Output());
  if (ours.empty() || ours != theirs) {
    std::fprintf(stderr, "bench_mime: the two messages differ.\nThe MIME writer's parts:\n%s\nGMime's parts:\n%s\n",
                 ours.c_str(), theirs.c_str());
    return false;
  }
  std::printf("Both messages hold these parts (decoded sizes):\n%s\n", ours.c_str());
  return true;
}

// --- benchmarks ---------------------------------------------------------------

void BM_WholeMessage(benchmark::State& state) {
  Memo& memo = TheMemo();
  if (!memo.error.empty()) {
    state.SkipWithError(memo.error.c_str());
    return;
  }
  MemoryStream out;
  for (auto _ : state) memo.WriteMessage(&out);
}
BENCHMARK(BM_WholeMessage)->Unit(benchmark::kMillisecond);

void BM_RenderingAndEncodingAlone(benchmark::State& state) {
  Memo& memo = TheMemo();
  if (!memo.error.empty()) {
    state.SkipWithError(memo.error.c_str());
    return;
  }
  MemoryStream out;
  for (auto _ : state) memo.RenderAndEncode(&out);
}
BENCHMARK(BM_RenderingAndEncodingAlone)->Unit(benchmark::kMillisecond);

void BM_GmimeMessage(benchmark::State& state) {
  Memo& memo = TheMemo();
  if (!memo.error.empty()) {
    state.SkipWithError(memo.error.c_str());
    return;
  }
  GmimeBuffers gmime(memo);
  for (auto _ : state) gmime.Build();
}
BENCHMARK(BM_GmimeMessage)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's real and CPU times (their medians when repetitions
// are asked for) and prints the ratios after the runs. On a loaded machine
// the real times carry the waits for a processor; the CPU times do not.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      Times& t = times_[run.run_name.function_name];
      if (median || !t.median) t = Times{run.GetAdjustedRealTime(), run.GetAdjustedCPUTime(), median};
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const Times whole = Get("BM_WholeMessage");
    const Times alone = Get("BM_RenderingAndEncodingAlone");
    const Times gmime = Get("BM_GmimeMessage");
    if (whole.real > 0 && alone.real > 0) {
      const double ratio = whole.real / alone.real;
      std::printf("whole message / rendering and encoding alone: %.2f real, %.2f CPU (at most 1.25)%s\n", ratio,
                  whole.cpu / alone.cpu, ratio > 1.25 ? "  MISSED" : "");
    }
    if (whole.real > 0 && gmime.real > 0) {
      std::printf("whole message / GMime from rendered texts: %.2f real, %.2f CPU\n", whole.real / gmime.real,
                  whole.cpu / gmime.cpu);
    }
  }

 private:
  struct Times {
    double real = 0, cpu = 0;
    bool median = false;
  };
  Times Get(const char* name) const {
    auto at = times_.find(name);
    return at == times_.end() ? Times{} : at->second;
  }
  std::map<std::string, Times> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // Without arguments (as `make bench` runs it): nine repetitions taken in
  // turns, so the ratios compare medians measured side by side.
  std::vector<char*> args(argv, argv + argc);
  char repetitions[] = "--benchmark_repetitions=9";
  char interleaving[] = "--benchmark_enable_random_interleaving=true";
  char aggregates[] = "--benchmark_report_aggregates_only=true";
  if (argc == 1) args.insert(args.end(), {repetitions, interleaving, aggregates});
  argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  g_mime_init();
  auto memo = std::make_unique<Memo>();
  g_memo = memo.get();
  int status = 0;
  if (!memo->error.empty()) {
    std::fprintf(stderr, "bench_mime: %s\n", memo->error.c_str());
    status = 1;
  } else if (!SameMessages(*memo)) {
    status = 1;
  } else {
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
  }
  benchmark::Shutdown();
  memo.reset();
  g_mime_shutdown();
  return status;
}
