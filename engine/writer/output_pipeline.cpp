// The output pipeline: translation, transport encoding, line cutting and
// delivery of the writers' output buffer.
//
// Quoted-printable text carries NUL marks while it waits in the buffer: a
// NUL after an escape of a multi-byte character marks a place where a soft
// line break may fall. The text length therefore comes from the write
// position, never from the first NUL; the cutter removes every mark.
#include "writer/output_pipeline.h"

#include "writer/line_cutter.h"
#include "writer/output_area.h"

#include "LSXLsiSession.h"
#include "codec/base64.h"
#include "codec/quoted_printable.h"
#include "session/collection_services.h"
#include "session/conversion_context.h"
#include "session/cpu_features.h"
#include "session/json_text.h"
#include "session/memory_pool.h"
#include "session/run_failures.h"
#include "session/session_globals.h"
#include "session/temp_directory.h"
#include "session/text_event.h"
#include "zipstorage.h"

#include "nnotes/log.h"
#include "nnotes/nls.h"
#include "nnotes/status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <optional>
#include <string>

using namespace output_detail;

namespace {

constexpr char kSourceTag[] = "rtproc5";
constexpr char kPartPrefix[] = "$MIME_PART_";
constexpr int kPartNameTries = 100;
// Control flags of a translation out of LMBCS into the loaded set.
constexpr WORD kOutOfLmbcs = NLS_SOURCEISLMBCS | NLS_TARGETISLOADED;

// -- the buffer ----------------------------------------------------------------------

DWORD Capacity(const ConversionContext* c) {
  DWORD cap = c->Render.OutputCapacity;
  return cap == 0 || cap > kOutputAreaSize ? kOutputAreaSize : cap;
}

// Bytes of text now in the buffer: up to the write position when it lies in
// the buffer, else the known length, else up to the first NUL.
DWORD CurrentLength(const ConversionContext* c) {
  const ConversionRenderState& r = c->Render;
  DWORD cap = Capacity(c);
  if (r.WritePosition != nullptr && r.WritePosition >= r.OutputBuffer &&
      r.WritePosition < r.OutputBuffer + cap) {
    return static_cast<DWORD>(r.WritePosition - r.OutputBuffer);
  }
  if (r.TextLength != 0 && r.TextLength < cap) return r.TextLength;
  return static_cast<DWORD>(strnlen(r.OutputBuffer, cap - 1));
}

// Makes the first n bytes of the buffer its text.
void SetText(ConversionContext* c, DWORD n) {
  ConversionRenderState& r = c->Render;
  r.OutputBuffer[n] = 0;
  r.TextLength = static_cast<WORD>(n);
  r.WritePosition = r.OutputBuffer + n;
}

// Replaces the text of old bytes with n bytes (both below the capacity), of
// which the first same are the old text's own and are left where they are.
// What the new text does not cover of the old is cleared; past the old
// text's terminator nothing is text.
void ReplaceTextAfter(ConversionContext* c, const BYTE* bytes, DWORD same, DWORD n, DWORD old) {
  std::memcpy(c->Render.OutputBuffer + same, bytes + same, n - same);
  if (old > n) std::memset(c->Render.OutputBuffer + n, 0, old - n);
  SetText(c, n);
}
void ReplaceText(ConversionContext* c, const BYTE* bytes, DWORD n, DWORD old) { ReplaceTextAfter(c, bytes, 0, n, old); }

// Empties the buffer after its text of n bytes was delivered: a terminator
// at its start. What lies past the terminator is never text (every write
// ends its text with one), so the delivered bytes are left as they are.
void EmptyText(ConversionContext* c, DWORD) { SetText(c, 0); }

BYTE* WorkArea(const ConversionContext* c) {
  if (c->Session == nullptr || c->Session->Globals == nullptr) return nullptr;
  return c->Session->Globals->WriterOutputArea;
}

bool Usable(const ConversionContext* c) {
  return c != nullptr && c->Render.OutputBuffer != nullptr && WorkArea(c) != nullptr;
}

STATUS NoRoom(const ConversionContext* c, const char* step) {
  AddInLogMessageText("%s: %s: the output does not fit its %lu-byte area", nnstatus::kNoMemory,
                      c->Session->ProductLabel, step, static_cast<unsigned long>(kOutputAreaSize));
  return nnstatus::kNoMemory;
}

// -- encoders --------------------------------------------------------------------------

STATUS CollectBase64(void* target, const char* text, DWORD length) {
  auto* out = static_cast<AreaWriter*>(target);
  out->Put(text, length);
  return out->Full() ? nnstatus::kNoMemory : NOERROR;
}

static_assert(kBase64CarrySize == kBase64LineMax / 4 * 3, "the carry holds the bytes of one line");

// Base64 is one run over all the flushes of a rendering, written in lines
// of 76 characters with the output's line end (none when wrapping is off):
// a partial flush encodes whole lines and leaves the bytes short of a line
// in the render state, so no pad stands inside the text and every line but
// the last is whole. The carry changes only when the text fitted.
void EncodeBase64(ConversionContext* c, const BYTE* text, DWORD length, DWORD final, AreaWriter& out) {
  ConversionRenderState& r = c->Render;
  const Base64LineEnd lineEnd = c->Options.LineLength == 0       ? Base64LineEnd::kNone
                                : OutputLineEnd(c)[1] == '\0' ? Base64LineEnd::kLf
                                                                : Base64LineEnd::kCrLf;
  Base64Encoder encoder(lineEnd, CollectBase64, &out);
  const DWORD carried = r.Base64CarryLength;
  const DWORD total = carried + length;
  const DWORD now = final != 0 ? total : total - total % kBase64CarrySize;
  if (now < carried) {
    // Still short of a line: the text joins the carry.
    std::memcpy(r.Base64Carry + carried, text, length);
    r.Base64CarryLength = total;
    return;
  }
  encoder.Put(r.Base64Carry, carried);
  encoder.Put(text, now - carried);
  if (final != 0) encoder.Finish();
  if (out.Full()) return;
  r.Base64CarryLength = total - now;
  std::memcpy(r.Base64Carry, text + (now - carried), total - now);
}

// Bytes that quoted-printable writes as they are: printable ASCII but
// "=", the blank unless a line end follows, "F" unless it starts "From ".
constexpr BYTE kQpSelf = 1;
constexpr BYTE kQpBlank = 2;
constexpr BYTE kQpF = 3;
constexpr auto kQpPlain = [] {
  std::array<BYTE, 256> t{};
  for (int b = '!'; b < 0x7F; ++b) t[b] = kQpSelf;
  t['='] = 0;
  t[' '] = kQpBlank;
  t['F'] = kQpF;
  return t;
}();

#if defined(__SSE2__)
// How many of the 16 bytes at p stand for themselves in quoted-printable,
// as kQpPlain and the blank's rule tell them, before the first that does
// not; "F" counts as not, for the caller to look at. Reads 17 bytes: the
// byte after the last blank tells whether a line end follows it.
inline DWORD QpPlainPrefix(const BYTE* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
  // Printable ASCII but "=" and "F": as signed bytes, 0x80 and up are below 0x21.
  __m128i plain = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x20)),
                                _mm_cmplt_epi8(v, _mm_set1_epi8(0x7F)));
  plain = _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('=')),
                                        _mm_cmpeq_epi8(v, _mm_set1_epi8('F'))),
                           plain);
  const __m128i lineEnd = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(next, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(next, _mm_set1_epi8('\n'))),
      _mm_cmpeq_epi8(next, _mm_setzero_si128()));
  plain = _mm_or_si128(plain, _mm_andnot_si128(lineEnd, _mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
  const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(plain));
  return mask == 0xFFFF ? 16 : static_cast<DWORD>(__builtin_ctz(~mask));
}
#endif

// The quoted-printable path in use; kUnchosen until the first use picks one.
std::atomic<BYTE> qpPath{kUnchosen};

bool QpPathRuns(QuotedPrintablePath path) {
  switch (path) {
    case QuotedPrintablePath::kBytewise:
      return true;
    case QuotedPrintablePath::kTables:
#if defined(__SSE2__)
      return true;
#else
      return false;
#endif
    case QuotedPrintablePath::kCompress:
#if defined(__SSE2__)
      return QuotedPrintableBlocksAvailable();
#else
      return false;
#endif
  }
  return false;
}


// Quoted-printable of one character at a time. Line ends of the text become
// one CR LF each (LF alone with a stream or part file); a blank before a
// line end is escaped so that no decoder strips it; "=" is always escaped.
class QpCharacters {
 public:
  QpCharacters(const ConversionContext* c, const BYTE* text, DWORD length, AreaWriter& out)
      : c_(c), text_(text), length_(length), out_(out), meter_(c),
        newline_(ToFileTarget(c) ? "\n" : "\r\n") {}

  const CharMeter& Meter() const { return meter_; }
  bool LineEndAt(DWORD i) const {
    return i < length_ && (text_[i] == '\r' || text_[i] == '\n' || text_[i] == 0);
  }

  // Writes the character at i; returns the bytes of text it took.
  DWORD Put(DWORD i) {
    const BYTE b = text_[i];
    const DWORD n = meter_.At(text_ + i, length_ - i);
    if (n > 1) {
      // Each byte escaped, a mark after each escape: a soft break may fall
      // there without splitting the character's escapes.
      for (DWORD k = 0; k < n; ++k) {
        out_.Hex(text_[i + k]);
        out_.Put(BYTE{0});
      }
      return n;
    }
    if (b == '\t' || b == ' ') {
      WORD blanks = b == ' ' || c_->Options.TabWidth == 0 ? 1 : c_->Options.TabWidth;
      for (WORD k = 1; k < blanks; ++k) out_.Put(' ');
      out_.Put(LineEndAt(i + 1) ? "=20" : " ");
      return 1;
    }
    if (b == 'F' && length_ - i >= 5 && std::memcmp(text_ + i, "From ", 5) == 0) {
      out_.Put("=46rom");
      return 4;
    }
    if (b > ' ' && b < 0x7F && b != '=') {
      out_.Put(b);
      return 1;
    }
    if (b == 0 || b == '\n') {
      out_.Put(newline_);
      return 1;
    }
    if (b == '\r') {
      out_.Put(newline_);
      return i + 1 < length_ && text_[i + 1] == '\n' ? 2 : 1;
    }
    out_.Hex(b);
    return 1;
  }

 private:
  const ConversionContext* c_;
  const BYTE* text_;
  DWORD length_;
  AreaWriter& out_;
  CharMeter meter_;
  const char* newline_;
};

// The byte-wise encoder: runs of plain bytes copied as they are scanned,
// every other character on its own.
void EncodeQuotedPrintableBytewise(QpCharacters& chars, const BYTE* text, DWORD length,
                                   AreaWriter& out) {
  const CharMeter& meter = chars.Meter();
  const bool runs = meter.AsciiSingle();
  // "=" and DEL, and in LMBCS every byte from 0x80 on, are one character
  // each that is always escaped: a run goes on past them.
  const bool lmbcs = meter.Untranslated();
  auto escapedAlone = [&](BYTE b) { return b == '=' || b == 0x7F || (b >= 0x80 && lmbcs); };
  for (DWORD i = 0; i < length;) {
    if (runs) {
      // A run of bytes that stand for themselves is copied as it is
      // scanned, as far as the area has room: sixteen bytes at a time
      // where they and the byte after them may be read.
      DWORD j = i;
      for (;;) {
        const DWORD end = length - j <= out.Room() ? length : j + out.Room();
        BYTE* to = out.End();
        const DWORD from = j;
        while (j < end) {
#if defined(__SSE2__)
          if (end - j >= 16 && length - j > 16) {
            const DWORD plain = QpPlainPrefix(text + j);
            std::memcpy(to + (j - from), text + j, 16);
            j += plain;
            if (plain == 16) continue;
          }
#endif
          const BYTE b = text[j];
          const BYTE k = kQpPlain[b];
          if (k != kQpSelf && !(k == kQpBlank && !chars.LineEndAt(j + 1)) &&
              !(k == kQpF && !(length - j >= 5 && std::memcmp(text + j, "From ", 5) == 0))) {
            break;
          }
          to[j - from] = b;
          ++j;
        }
        out.Advance(j - from);
        if (j < length && escapedAlone(text[j]) && out.Room() >= 3) {
          out.Hex(text[j]);
          ++j;
          continue;
        }
        break;
      }
      if (j > i) {
        i = j;
        continue;
      }
    }
    i += chars.Put(i);
  }
}

#if defined(__SSE2__)
// The encoding of a byte that quoted-printable writes on its own, as the
// four bytes stored for it: the byte or its escape, then zeros, and in the
// top byte how many of them count (1 or 3). 0 for the bytes the character
// encoder takes: blanks before line ends, "F", tabs, control bytes, and in
// translated text the bytes of multi-byte characters. CR and LF stand for
// themselves only as a CR LF pair that QpTableBytes found, where the
// line end written is CR LF as well; alone they are the encoder's too.
constexpr std::uint32_t QpAlone(BYTE b) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return std::uint32_t('=') | std::uint32_t(BYTE(kDigits[b >> 4])) << 8 |
         std::uint32_t(BYTE(kDigits[b & 15])) << 16 | 3u << 24;
}
constexpr std::array<std::uint32_t, 256> QpOneTable(bool lmbcs) {
  std::array<std::uint32_t, 256> t{};
  for (int b = ' '; b < 0x7F; ++b) t[b] = std::uint32_t(b) | 1u << 24;
  t['F'] = 0;
  t['\r'] = std::uint32_t('\r') | 1u << 24;
  t['\n'] = std::uint32_t('\n') | 1u << 24;
  t['='] = QpAlone('=');
  t[0x7F] = QpAlone(0x7F);
  if (lmbcs) {
    for (int b = 0x80; b < 0x100; ++b) t[b] = QpAlone(BYTE(b));
  }
  return t;
}
constexpr auto kQpOneLmbcs = QpOneTable(true);
constexpr auto kQpOneTranslated = QpOneTable(false);

// Of the 16 bytes at p (and the one after them), a bit for each that the
// tables above encode, and in *copied a bit for each that stands for itself.
// With crlf (the line end written is CR LF) a CR LF pair of the text stands
// for itself when both bytes are in the block: its LF is then known to
// follow a CR that was written, not one inside a multi-byte character.
inline unsigned QpTableBytes(const BYTE* p, bool lmbcs, bool crlf, unsigned* copied) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
  // As signed bytes, 0x80 and up are below the blank.
  const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x20)),
                                          _mm_cmplt_epi8(v, _mm_set1_epi8(0x7F)));
  const __m128i eq = _mm_cmpeq_epi8(v, _mm_set1_epi8('='));
  const __m128i plain =
      _mm_andnot_si128(_mm_or_si128(eq, _mm_cmpeq_epi8(v, _mm_set1_epi8('F'))), printable);
  const __m128i lineEnd = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(next, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(next, _mm_set1_epi8('\n'))),
      _mm_cmpeq_epi8(next, _mm_setzero_si128()));
  const __m128i self =
      _mm_or_si128(plain, _mm_andnot_si128(lineEnd, _mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
  __m128i alone = _mm_or_si128(eq, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
  if (lmbcs) alone = _mm_or_si128(alone, _mm_cmplt_epi8(v, _mm_setzero_si128()));
  unsigned pairs = 0;
  if (crlf) {
    const unsigned cr = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(next, _mm_set1_epi8('\n')))));
    // A CR in the last place has its LF in the next block: left to the
    // character encoder, which takes the pair.
    pairs = cr & 0x7FFFu;
    pairs |= pairs << 1;
  }
  *copied = static_cast<unsigned>(_mm_movemask_epi8(self)) | pairs;
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(self, alone))) | pairs;
}
#endif

// Quoted-printable, as EncodeQuotedPrintableBytewise writes it, sixteen
// bytes at a time: a block of bytes that stand for themselves is copied
// whole, else each byte is written from a table of its encoding, up to the
// first byte the character encoder must take.
void EncodeQuotedPrintable(const ConversionContext* c, const BYTE* text, DWORD length,
                           AreaWriter& out) {
  QpCharacters chars(c, text, length, out);
#if defined(__SSE2__)
  const QuotedPrintablePath path = QpPath();
  if (chars.Meter().AsciiSingle() && path != QuotedPrintablePath::kBytewise) {
    const bool lmbcs = chars.Meter().Untranslated();
    const bool compress = path == QuotedPrintablePath::kCompress;
    const bool crlf = !ToFileTarget(c);
    const std::uint32_t* table = lmbcs ? kQpOneLmbcs.data() : kQpOneTranslated.data();
    // Room for what a block stores: 64 bytes by compress, else a block of
    // escapes and the spare byte of the last table store.
    constexpr DWORD kBlockRoom = 64;
    const unsigned runRules = (lmbcs ? kQpRunEscapeHigh : 0u) | (crlf ? kQpRunCrLfPairs : 0u);
    auto runs = [&](DWORD i) { return compress && length - i > 64 && out.Room() >= kQuotedPrintableRunRoom; };
    for (DWORD i = 0; i < length;) {
      if (runs(i)) {
        // 64 bytes at a time up to a byte the run does not take, which
        // goes to the character encoder; the last 64 go by blocks of 16.
        DWORD written = 0;
        i += QuotedPrintableRun(text + i, length - i, runRules, out.End(), out.Room(), &written);
        out.Advance(written);
        if (runs(i)) i += chars.Put(i);
        continue;
      }
      if (length - i > 16 && out.Room() >= kBlockRoom) {
        unsigned copied;
        const unsigned known = QpTableBytes(text + i, lmbcs, crlf, &copied);
        BYTE* to = out.End();
        if (copied == 0xFFFF) {
          std::memcpy(to, text + i, 16);
          out.Advance(16);
          i += 16;
          continue;
        }
        const DWORD k = known == 0xFFFF ? 16 : static_cast<DWORD>(__builtin_ctz(~known));
        if (compress) {
          out.Advance(QuotedPrintableEscapeBlock(text + i, k, known & ~copied, to));
          i += k;
          if (k == 16) continue;
          i += chars.Put(i);
          continue;
        }
        BYTE* const from = to;
        for (DWORD t = 0; t < k; ++t) {
          const std::uint32_t e = table[text[i + t]];
          std::memcpy(to, &e, 4);
          to += e >> 24;
        }
        out.Advance(static_cast<DWORD>(to - from));
        i += k;
        if (k == 16) continue;
      }
      i += chars.Put(i);
    }
    return;
  }
#endif
  EncodeQuotedPrintableBytewise(chars, text, length, out);
}

void OpenField(ConversionContext* c, AreaWriter& out) {
  if (c->Options.FieldOpen != kFieldNotOpened) return;
  out.Put('"');
  c->Options.FieldOpen = 0;
  c->Render.CsvCellCut = 0;
  c->Render.CsvCellBytes = 0;
}

// CSV cell: quotes doubled; with the cap the cell stops at 32666 bytes,
// however many pieces it is delivered in, before a character that would
// pass them (a cut inside one would leave bytes no reader decodes), and
// the collection being exported learns of the cut (error 20034).
void EncodeCsv(ConversionContext* c, const BYTE* text, DWORD length, AreaWriter& out) {
  OpenField(c, out);
  bool capped = (c->Options.EncodingFlags & kEncodeCsvCap) != 0;
  // At most one past the cap, so the sums below cannot wrap.
  const DWORD before = std::min<DWORD>(c->Render.CsvCellBytes, kCsvCellCap + 1);
  CharMeter meter(c);
  for (DWORD i = 0; i < length;) {
    const DWORD n = meter.At(text + i, length - i);
    if (capped && (c->Render.CsvCellCut != 0 || before + out.Size() + (n - 1) > kCsvCellCap)) {
      const CollectionServices* services = StoredCollectionServices();
      if (c->Render.CsvCellCut == 0 && c->Render.Collection != nullptr && services != nullptr) {
        services->MarkCsvCellCut(c->Render.Collection);
      }
      c->Render.CsvCellCut = 1;
      break;
    }
    if (n == 1 && text[i] == '"') out.Put('"');
    out.Put(reinterpret_cast<const char*>(text + i), n);
    i += n;
  }
  c->Render.CsvCellBytes = before + out.Size();
}

// JSON string: the two-character escapes, \u00XX for the other one-byte
// controls; multi-byte characters and bytes from 0x80 on pass unchanged.
void EncodeJson(ConversionContext* c, const BYTE* text, DWORD length, AreaWriter& out) {
  OpenField(c, out);
  CharMeter meter(c);
  for (DWORD i = 0; i < length;) {
    DWORD n = meter.At(text + i, length - i);
    if (n > 1) {
      out.Put(reinterpret_cast<const char*>(text + i), n);
      i += n;
      continue;
    }
    BYTE b = text[i++];
    char space[8];
    if (const char* escape = JsonEscapeOf(b, space); escape != nullptr) {
      out.Put(escape);
      continue;
    }
    out.Put(b);
  }
}

// -- delivery ---------------------------------------------------------------------------

// Removes every CR that stands before an LF; returns the new length.
// The text between CRs moves in one copy: text without any CR (a data:
// address, LF-only markup) is only searched.
DWORD CompactCrLf(BYTE* text, DWORD length) {
  const void* first = std::memchr(text, '\r', length);
  if (first == nullptr) return length;
  DWORD i = static_cast<DWORD>(static_cast<const BYTE*>(first) - text);
  DWORD w = i;
  while (i < length) {
    // text[i] is a CR: dropped before an LF, else kept.
    if (i + 1 < length && text[i + 1] == '\n') {
      ++i;
    } else {
      text[w++] = text[i++];
    }
    const void* next = std::memchr(text + i, '\r', length - i);
    const DWORD end = next != nullptr ? static_cast<DWORD>(static_cast<const BYTE*>(next) - text) : length;
    if (w != i) std::memmove(text + w, text + i, end - i);
    w += end - i;
    i = end;
  }
  return w;
}

// Writes text to a file or stream and pushes it out, so that a failed write
// is reported with the delivery that made it. What the stream holds from
// before goes out first; the text then goes to the stream's descriptor in
// one write rather than through the stream's buffer a buffer's length at a
// time (its position, read back from the descriptor after a flush, stays
// right). A stream without a descriptor or of wide characters, and the rest
// of any write that fails, take the stream's own path, which also sets its
// error indicator when the failure stands.
bool WriteOut(FILE* file, const BYTE* text, DWORD length) {
  ::flockfile(file);
  DWORD done = 0;
  const int fd = ::fileno(file);
  if (fd >= 0 && std::fwide(file, -1) < 0 && std::fflush(file) == 0) {
    while (done < length) {
      const ssize_t n = ::write(fd, text + done, length - done);
      if (n > 0) {
        done += static_cast<DWORD>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
  }
  const bool ok = done == length || (std::fwrite(text + done, 1, length - done, file) == length - done &&
                                     std::fflush(file) == 0);
  ::funlockfile(file);
  return ok;
}

STATUS WriteFile(ConversionContext* c, FILE* file, const BYTE* text, DWORD length) {
  if (length == 0 || WriteOut(file, text, length)) return NOERROR;
  NoteOutputWriteFailure();
  AddInLogMessageText("%s: unable to write %lu bytes of output to its file", nnstatus::kFileIo,
                      c->Session->ProductLabel, static_cast<unsigned long>(length));
  return nnstatus::kFileIo;
}

// The rendering's collection, when it has an act-on-text callback to raise
// deliveries on; a collection without one is no event target.
bool CollectionTakesText(const ConversionContext* c) {
  const CollectionServices* services = StoredCollectionServices();
  return c->Render.Collection != nullptr && services != nullptr && services->HasActOnText(c->Render.Collection) != 0;
}

// Event delivery applies with the event flag, on partial flushes (and on
// the final one with OutputAllToEvent=), when the rendering has a chunk or
// collection to raise it on.
bool ToEvent(const ConversionContext* c, DWORD final) {
  if ((c->Options.MainFlags & kMainToEvent) == 0 || (final != 0 && (c->Options.EventFlags & kEventAllToEvent) == 0)) {
    return false;
  }
  if (c->Render.Collection != nullptr) return CollectionTakesText(c);
  return c->Render.Chunk != nullptr;
}

// Hands text to the host's ActOnText event: through the collection when the
// rendering exports one, else through the chunk.
STATUS RaiseEvent(ConversionContext* c, const BYTE* text, DWORD length) {
  if (c->Render.Collection != nullptr) {
    StoredCollectionServices()->ActOnText(c->Render.Collection, reinterpret_cast<const char*>(text), length);
    return NOERROR;
  }
  ChunkTextEventRoutine raise = StoredChunkTextEvent();
  if (raise == nullptr) {
    AddInLogMessageText("%s: %lu bytes not delivered: no ActOnText routine stored",
                        nnstatus::kGeneralFailure, c->Session->ProductLabel,
                        static_cast<unsigned long>(length));
    return nnstatus::kGeneralFailure;
  }
  if (!raise(c->Session, c->Render.Chunk, reinterpret_cast<const char*>(text), length)) {
    AddInLogMessageText("%s: %lu bytes not delivered: the rendering's chunk is not one of the session's",
                        nnstatus::kGeneralFailure, c->Session->ProductLabel,
                        static_cast<unsigned long>(length));
    return nnstatus::kGeneralFailure;
  }
  return NOERROR;
}

// Bytes that read the same in LMBCS and in the native character set:
// printable ASCII, TAB and LF. A step looks at 64 bytes: first whether any
// lies below the blank (the bytes from 0x80 on count so, compared signed),
// and only then whether those are TABs and LFs.
#if NN_LINE_X86
// SameInNative() over the whole blocks of 64 at the text's start: false
// at a byte that reads otherwise, else true with *checked the bytes done.
NN_WIDE bool SameInNativeBlocks(const BYTE* text, DWORD length, DWORD* checked) {
  const __m256i blank = _mm256_set1_epi8(' ');
  DWORD i = 0;
  for (; length - i >= 64; i += 64) {
    const Bytes64 v = LoadBytes64(text + i);
    const __m256i lowFirst = _mm256_cmpgt_epi8(blank, v.low), lowSecond = _mm256_cmpgt_epi8(blank, v.high);
    const __m256i low = _mm256_or_si256(lowFirst, lowSecond);
    if (_mm256_testz_si256(low, low)) continue;
    if ((MaskOf(lowFirst, lowSecond) & ~(EqualBytes(v, '\t') | EqualBytes(v, '\n'))) != 0) return false;
  }
  *checked = i;
  return true;
}
#endif

bool SameInNative(const BYTE* text, DWORD length) {
  DWORD i = 0;
#if NN_LINE_X86
  const bool wide = CpuHasAvx2();
  if (wide && !SameInNativeBlocks(text, length, &i)) return false;
#else
  constexpr bool wide = false;
#endif
  using Bytes16 = signed char __attribute__((vector_size(16)));
  constexpr DWORD kStep = 64;
  auto any = [](Bytes16 v) {
    std::uint64_t lanes[2];
    std::memcpy(lanes, &v, sizeof lanes);
    return (lanes[0] | lanes[1]) != 0;
  };
  for (; !wide && length - i >= kStep; i += kStep) {
    Bytes16 v[4];
    std::memcpy(v, text + i, sizeof v);
    const Bytes16 low = (v[0] < ' ') | (v[1] < ' ') | (v[2] < ' ') | (v[3] < ' ');
    if (!any(low)) continue;
    Bytes16 stray = {};
    for (const Bytes16& w : v) stray |= (w < ' ') & (w != '\t') & (w != '\n');
    if (any(stray)) return false;
  }
  for (; i < length; ++i) {
    const BYTE b = text[i];
    if ((b < ' ' && b != '\t' && b != '\n') || b >= 0x80) return false;
  }
  return true;
}

// The text in the native character set, for a file or a zip entry: the
// text itself where both sets read it the same, else its translation in a
// pool block (*block) the caller releases.
STATUS NativeText(ConversionContext* c, BYTE* text, DWORD length, char** native, DWORD* n, char** block) {
  *block = nullptr;
  *native = reinterpret_cast<char*>(text);
  *n = length;
  if (!SameInNative(text, length)) {
    *block = static_cast<char*>(NurvoAlloc(c->Session, __LINE__, kSourceTag, kOutputAreaSize, 0));
    if (*block == nullptr) return nnstatus::kNoMemory;
    *n = OSTranslate(OS_TRANSLATE_LMBCS_TO_NATIVE, reinterpret_cast<char*>(text), static_cast<WORD>(length),
                     *block, kOutputAreaSize);
    *native = *block;
  }
  // A result that reaches the end of the block may have been cut.
  if (*n + 4 >= kOutputAreaSize) {
    if (*block != nullptr) NurvoDealloc(c->Session, *block);
    *block = nullptr;
    return NoRoom(c, "native text");
  }
  return NOERROR;
}

// Writes text into the package's entry: the first write opens the entry,
// later ones add to it (the rendering entry closes it). Text not yet
// translated goes in in the native character set, as a file would get it.
STATUS AddZipEntry(ConversionContext* c, BYTE* text, DWORD length) {
  ConversionRenderState& r = c->Render;
  char* bytes = reinterpret_cast<char*>(text);
  DWORD n = length;
  char* native = nullptr;
  if ((c->Options.MainFlags & kMainTranslate) == 0 && length > 0) {
    const STATUS status = NativeText(c, text, length, &bytes, &n, &native);
    if (status != NOERROR) return status;
  }
  if (r.EpubPage != nullptr) {
    r.EpubPage->append(bytes, n);
    if (native != nullptr) NurvoDealloc(c->Session, native);
    return NOERROR;
  }
  const int added = r.ZipPackage->AddEntry(r.ZipEntryName, bytes, n, r.ZipFirstWrite != 0 ? 1 : 0, 0, 0);
  if (native != nullptr) NurvoDealloc(c->Session, native);
  if (added != 0) {
    const STATUS status = ZipWriteFailureStatus(added);
    AddInLogMessageText("%s: zip entry %s: %lu bytes not written (zip status %d)", status,
                        c->Session->ProductLabel, r.ZipEntryName, static_cast<unsigned long>(length), added);
    return status;
  }
  r.ZipFirstWrite = 0;
  return NOERROR;
}

// The private folder of this process's part files, made on first use
// (mode 0700) under the engine temporary directory; empty when it cannot
// be made.
const std::string& PartFolder() {
  static const std::string folder = [] {
    std::string pattern = std::string(EngineTempDirectory) + "nzkparts.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      AddInLogMessageText("Unable to create a folder for temporary MIME part files in %s",
                          nnstatus::kFileIo, EngineTempDirectory);
      return std::string();
    }
    return pattern;
  }();
  return folder;
}

// Opens a new part file: a name not in use, created exclusively.
void OpenPartFile(ConversionContext* c) {
  ConversionRenderState& r = c->Render;
  const std::string& folder = PartFolder();
  if (folder.empty()) return;
  for (int t = 0; t < kPartNameTries; ++t) {
    std::snprintf(r.PartFileName, sizeof r.PartFileName, "%s%08d%08d", kPartPrefix,
                  r.PartNumber, r.PartFileCounter + t);
    std::snprintf(r.PartFilePath, sizeof r.PartFilePath, "%s/%s", folder.c_str(),
                  r.PartFileName);
    int fd = ::open(r.PartFilePath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    r.PartFile = ::fdopen(fd, "w");
    if (r.PartFile == nullptr) {
      ::close(fd);
      std::remove(r.PartFilePath);
      continue;
    }
    ++r.PartFileCounter;
    return;
  }
  r.PartFileName[0] = 0;
  r.PartFilePath[0] = 0;
}

// Writes text to the caller's stream: translated text as it is, LMBCS text
// in the native character set; line ends as LF.
STATUS WriteToStream(ConversionContext* c, BYTE* text, DWORD length) {
  FILE* stream = c->Render.OutputStream;
  if ((c->Options.MainFlags & kMainTranslate) != 0) {
    return WriteFile(c, stream, text, CompactCrLf(text, length));
  }
  char* native = nullptr;
  char* block = nullptr;
  DWORD n = 0;
  STATUS status = NativeText(c, text, length, &native, &n, &block);
  if (status != NOERROR) return status;
  // Text that needed no translation holds no CR; a translation is compacted
  // in its own block, so the buffer keeps its text when the write fails.
  if (block != nullptr) n = CompactCrLf(reinterpret_cast<BYTE*>(block), n);
  status = WriteFile(c, stream, reinterpret_cast<BYTE*>(native), n);
  if (block != nullptr) NurvoDealloc(c->Session, block);
  return status;
}

// Removes the NUL marks of quoted-printable text; returns the new length.
DWORD DropMarks(BYTE* text, DWORD length) {
  DWORD n = 0;
  for (DWORD i = 0; i < length; ++i) {
    if (text[i] != 0) text[n++] = text[i];
  }
  return n;
}

// Part-file mode opens a part file on a partial flush without another target.
void OpenPartFileIfAsked(ConversionContext* c, DWORD final) {
  const ConversionRenderState& r = c->Render;
  const ConversionOptions& o = c->Options;
  if (o.ToFile != 0 && r.PartFile == nullptr && final == 0 && r.OutputStream == nullptr &&
      (o.RenderFlags & kRenderBegin) == 0) {
    OpenPartFile(c);
  }
}

// True when a target takes the text Deliver() is given.
bool HasTarget(const ConversionContext* c, DWORD final) {
  const ConversionRenderState& r = c->Render;
  return (r.ZipPackage != nullptr && r.ZipEntryName[0] != 0) || r.OutputStream != nullptr ||
         r.PartFile != nullptr || ToEvent(c, final);
}

// Delivers text to the first target that applies; delivered is false when
// none does (the text then stays with the caller).
STATUS Deliver(ConversionContext* c, BYTE* text, DWORD length, DWORD final, bool* delivered) {
  ConversionRenderState& r = c->Render;
  *delivered = HasTarget(c, final);
  if (!*delivered) return NOERROR;
  if (r.ZipPackage != nullptr && r.ZipEntryName[0] != 0) return AddZipEntry(c, text, length);
  if (r.OutputStream != nullptr) return WriteToStream(c, text, length);
  if (r.PartFile != nullptr) return WriteFile(c, r.PartFile, text, CompactCrLf(text, length));
  return RaiseEvent(c, text, length);
}

// Text that is delivered whole whatever the line length: base64, which its
// encoder has written in lines already, a CSV or JSON cell (a line end
// inside it would change its value or break the JSON), and text translated
// to UCS-2, where a one-byte line end would split a character.
bool Uncut(const ConversionContext* c) {
  DWORD flags = c->Options.EncodingFlags;
  if ((flags & kEncodeBase64) != 0) return true;
  if ((flags & kEncodeQuotedPrintable) != 0) return false;
  if ((flags & (kEncodeCsv | kEncodeJson)) != 0) return true;
  return (c->Options.MainFlags & kMainTranslate) != 0 && c->Options.Charset == NLS_CS_UNICODE;
}

} // namespace

QuotedPrintablePath output_detail::QpPath() {
  return PathInUse(qpPath, QuotedPrintablePath::kBytewise,
                   {QuotedPrintablePath::kTables, QuotedPrintablePath::kCompress}, QpPathRuns);
}

bool QuotedPrintablePathAvailable(QuotedPrintablePath path) { return QpPathRuns(path); }

QuotedPrintablePath QuotedPrintableCurrentPath() { return QpPath(); }

bool QuotedPrintableUsePath(QuotedPrintablePath path) {
  if (!QpPathRuns(path)) return false;
  qpPath.store(static_cast<BYTE>(path), std::memory_order_relaxed);
  return true;
}

// -- the three steps ---------------------------------------------------------------------

STATUS TranslateOutputBuffer(ConversionContext* c, DWORD) {
  if (!Usable(c)) return nnstatus::kNoMemory;
  DWORD length = CurrentLength(c);
  // The area is not cleared first: only the translated bytes are read.
  BYTE* area = WorkArea(c);
  NLS_PINFO set = nullptr;
  STATUS status = NLS_load_charset(c->Options.Charset, &set);
  if (status != NOERROR) {
    // The text goes on as a rendering without translation delivers it (a
    // file in the native set); the rest of the rendering is not translated
    // either, so the line is written once.
    AddInLogMessageText("%s: output not translated to character set %u; it is delivered untranslated", status,
                        c->Session->ProductLabel, c->Options.Charset);
    c->Options.MainFlags &= ~kMainTranslate;
    return NOERROR;
  }
  WORD size = static_cast<WORD>(kOutputAreaSize - 1);
  status = NLS_translate(reinterpret_cast<const BYTE*>(c->Render.OutputBuffer),
                         static_cast<WORD>(length), area, &size, kOutOfLmbcs, set);
  NLS_unload_charset(set);
  if (status == nnstatus::kBufferTooSmall || size >= Capacity(c)) {
    return NoRoom(c, "translation");
  }
  // A NUL character at the end is dropped: one zero byte, in UCS-2 a pair
  // at a character's place (a lone zero byte there ends a character).
  const DWORD nul = c->Options.Charset == NLS_CS_UNICODE ? 2 : 1;
  if (size > nul && size % nul == 0 && area[size - 1] == 0 && area[size - nul] == 0) size -= nul;
  ReplaceText(c, area, size, length);
  return NOERROR;
}

STATUS EncodeOutputBuffer(ConversionContext* c, DWORD final) {
  if (!Usable(c)) return nnstatus::kNoMemory;
  DWORD length = CurrentLength(c);
  BYTE* area = WorkArea(c);
  AreaWriter out(area, Capacity(c) - 1);
  const auto* text = reinterpret_cast<const BYTE*>(c->Render.OutputBuffer);
  DWORD flags = c->Options.EncodingFlags;
  if ((flags & kEncodeBase64) != 0) {
    EncodeBase64(c, text, length, final, out);
  } else if ((flags & kEncodeQuotedPrintable) != 0) {
    EncodeQuotedPrintable(c, text, length, out);
  } else if ((flags & kEncodeCsv) != 0) {
    EncodeCsv(c, text, length, out);
  } else if ((flags & kEncodeJson) != 0) {
    EncodeJson(c, text, length, out);
  } else {
    return NOERROR;
  }
  if (out.Full()) return NoRoom(c, "encoding");
  ReplaceText(c, area, out.Size(), length);
  return NOERROR;
}

bool PartialFlushTakesText(ConversionContext* c) {
  if (!Usable(c)) return false;
  OpenPartFileIfAsked(c, 0);
  return HasTarget(c, 0);
}

STATUS FlushOutputBuffer(ConversionContext* c, DWORD final) {
  if (!Usable(c)) return nnstatus::kNoMemory;
  ConversionRenderState& r = c->Render;
  const ConversionOptions& o = c->Options;
  DWORD length = CurrentLength(c);
  SetText(c, length);

  bool cell = (o.EncodingFlags & (kEncodeCsv | kEncodeJson)) != 0;
  // The cell is closed once: a rendering into a file is flushed as final
  // twice (the renderer's end, then the delivery to the file).
  if (final != 0 && cell && o.FieldOpen != kFieldClosed && !(o.FieldOpen == kFieldNotOpened && length == 0)) {
    if (length + 1 >= Capacity(c)) return NoRoom(c, "closing quote");
    r.OutputBuffer[length++] = '"';
    SetText(c, length);
    c->Options.FieldOpen = kFieldClosed;
  }
  OpenPartFileIfAsked(c, final);

  BYTE* text = reinterpret_cast<BYTE*>(r.OutputBuffer);
  if (o.LineLength == 0 || Uncut(c)) {
    // Uncut quoted-printable loses its marks as cut text does.
    if (QuotedPrintable(c)) SetText(c, DropMarks(text, length));
    // Files take LF line ends; the text is compacted in place first, so the
    // buffer holds what was meant for the file when the write fails.
    if (r.OutputStream != nullptr || r.PartFile != nullptr) SetText(c, CompactCrLf(text, CurrentLength(c)));
    bool delivered = false;
    STATUS status = Deliver(c, text, CurrentLength(c), final, &delivered);
    if (delivered && status == NOERROR) EmptyText(c, length);
    return status;
  }

  auto* cuts = static_cast<BYTE*>(NurvoAlloc(c->Session, __LINE__, kSourceTag,
                                             DWORD(o.LineLength) + kLineBufferSlack, 1));
  if (cuts == nullptr) return nnstatus::kNoMemory;
  BYTE* area = WorkArea(c);
  // Text no target takes stays in the buffer: the lines at its start that
  // are cut as they stand are then neither copied out nor back.
  const bool stays = !HasTarget(c, final);
  AreaWriter out(area, kOutputAreaSize - 1, stays ? text : nullptr);
  CutLines(c, text, length, final, out, cuts);
  NurvoDealloc(c->Session, cuts);
  if (out.Full()) return NoRoom(c, "line cutting");
  DWORD wrapped = out.Size();
  area[wrapped] = 0;
  if (stays) {
    if (wrapped >= Capacity(c)) return NoRoom(c, "line cutting");
    ReplaceTextAfter(c, area, out.Same(), wrapped, length);
    return NOERROR;
  }
  bool delivered = false;
  STATUS status = Deliver(c, area, wrapped, final, &delivered);
  if (status != NOERROR) return status;
  if (delivered) {
    EmptyText(c, length);
    return NOERROR;
  }
  if (wrapped >= Capacity(c)) return NoRoom(c, "line cutting");
  ReplaceText(c, area, wrapped, length);
  return NOERROR;
}
