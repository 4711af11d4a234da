// The line cutter of the output pipeline (step 5 of FlushOutputBuffer).
//
// Markup and text are cut only where a line may end without changing what
// it means; quoted-printable at any column, never inside an escape and
// with soft breaks (base64 comes in lines from its encoder). Three scans
// give the same lines: byte by byte, and by bit masks of 64 bytes (16 or 32
// bytes to a compare); quoted-printable has its own block-wise path.
#include "writer/line_cutter.h"

#include "codec/quoted_printable.h"
#include "session/conversion_context.h"
#include "session/cpu_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

using namespace output_detail;

namespace {

// Slack of the line scan beyond the line length.
constexpr DWORD kScanSlack = 1000;
constexpr DWORD kLateBreak = 100;

// The line scan of markup and text in use.
std::atomic<BYTE> lineScanPath{kUnchosen};

bool LineScanPathRuns(LineScanPath path) {
  switch (path) {
    case LineScanPath::kBytewise:
    case LineScanPath::kMasks:
      return true;
    case LineScanPath::kWideMasks:
#if NN_LINE_X86
      return CpuHasAvx2();
#else
      return false;
#endif
  }
  return false;
}

constexpr long kUnset = -1;
bool IsSet(long at) { return at > 0; }

// The cut table of one line: a byte per line length k (the line ending
// after its k-th byte), set where the scan saw a place the line may end,
// with the tag flags that hold there. It lives in the flush's line buffer.
constexpr BYTE kCutHere = 1;
constexpr BYTE kCutInTag = 2;
constexpr BYTE kCutClosingTag = 4;

// Places around one character where a line may end.
struct CharCuts {
  bool before = false;  // before the character
  bool after = false;   // after it
  BYTE flagsBefore = 0;
  BYTE flagsAfter = 0;
};

// The bits of columns from 64 b up to col in the word of block b.
std::uint64_t ColumnsUpTo(long b, long col) {
  const long k = col - 64 * b;
  return k < 0 ? 0 : k >= 63 ? ~std::uint64_t{0} : ~std::uint64_t{0} >> (63 - k);
}

// For each of 64 bytes, the value of the last event at or before it: bit k
// of values (a subset of events) is the value of the event at k, carry the
// value before the first byte. An addition hands each value on: a one
// carries over the bytes that are no event and stops at the next event, so
// the carry into each bit is the value in force before that byte.
[[gnu::always_inline]] inline std::uint64_t SpreadLast(std::uint64_t events, std::uint64_t values, bool carry) {
  const std::uint64_t pass = ~events | values;
  const std::uint64_t before = (pass + values + std::uint64_t(carry)) ^ pass ^ values;
  return values | (before & ~events);
}

// Where the line scan of markup stands between two bytes: inside a tag,
// inside a closing tag.
struct TagState {
  bool inTag;
  bool closing;
};

// Columns [64 b, 64 b + 64) of a line of markup and text (b its block), a
// bit per column, as the line scan takes them.
struct CutBlock {
  // A line may end before the byte ("<", a blank outside a tag; not in
  // column 0), and after it (">", ";" in a tag that SemicolonCuts keeps, a
  // blank outside a tag next to one, a line feed).
  std::uint64_t before, after;
  // The byte is a primary break (A), a secondary one (B), a blank.
  std::uint64_t aAny, bAt, blank;
  // Inside a tag, a closing tag, after the byte.
  std::uint64_t tagAfter, closingAfter;
  // A line may end after the byte before the block.
  bool afterBefore;
  // The places of the line the block's bits hold (BlockLine() sets them).
  std::uint64_t places;
};

// The bytes of a block of 64 the cut rules look at, a bit per byte.
struct BlockBytes {
  std::uint64_t lt, gt, semi, blank, lineFeed;
  // What follows each byte: "<"; "<br"; for a "<", "/"; "<" and then
  // neither "/" nor "br".
  std::uint64_t ltNext, breakNext, ltSlash, opensTag;
};

// The bytes of the block at p (and the three after it), 16 per compare.
void ScanBlockBytes(const BYTE* p, BlockBytes* out) {
  BlockBytes m{};
#if defined(__SSE2__)
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    const BYTE* const q = p + 16 * k;
    auto load = [q](int n) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + n)); };
    const __m128i v = load(0), v1 = load(1), v2 = load(2), v3 = load(3);
    auto eq = [](__m128i x, char ch) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(ch)); };
    auto bits = [k](__m128i x) {
      return std::uint64_t(static_cast<unsigned>(_mm_movemask_epi8(x))) << (16 * k);
    };
    const __m128i ltHere = eq(v, '<');
    const __m128i ltAfter = eq(v1, '<');
    const __m128i breakAfter = _mm_and_si128(ltAfter, _mm_and_si128(eq(v2, 'b'), eq(v3, 'r')));
    m.lt |= bits(ltHere);
    m.gt |= bits(eq(v, '>'));
    m.semi |= bits(eq(v, ';'));
    m.blank |= bits(eq(v, ' '));
    m.lineFeed |= bits(eq(v, '\n'));
    m.ltNext |= bits(ltAfter);
    m.breakNext |= bits(breakAfter);
    m.ltSlash |= bits(_mm_and_si128(ltHere, eq(v1, '/')));
    m.opensTag |= bits(_mm_andnot_si128(_mm_or_si128(eq(v2, '/'), breakAfter), ltAfter));
  }
#else
  for (int k = 0; k < 64; ++k) {
    const std::uint64_t bit = std::uint64_t{1} << k;
    const BYTE c = p[k];
    const bool ltAfter = p[k + 1] == '<';
    const bool breakAfter = ltAfter && p[k + 2] == 'b' && p[k + 3] == 'r';
    if (c == '<') m.lt |= bit;
    if (c == '>') m.gt |= bit;
    if (c == ';') m.semi |= bit;
    if (c == ' ') m.blank |= bit;
    if (c == '\n') m.lineFeed |= bit;
    if (ltAfter) m.ltNext |= bit;
    if (breakAfter) m.breakNext |= bit;
    if (c == '<' && p[k + 1] == '/') m.ltSlash |= bit;
    if (ltAfter && p[k + 2] != '/' && !breakAfter) m.opensTag |= bit;
  }
#endif
  *out = m;
}

// Which ";" inside a tag may end a line: one between attributes or in the
// value of a style attribute (long style attributes), not one in another
// attribute's value, where a line end would change the value (a URL such
// as a data: address or an href with "&amp;", a title, a script). The
// text's tags are read once, from its start, as far as the questions
// reach: a value runs from "=" to its closing quote, or to a blank or ">"
// when it has none. A tag that began before the text answers as ";"
// outside a value does.
class SemicolonCuts {
 public:
  SemicolonCuts(const BYTE* text, DWORD length) : text_(text), length_(length) {}

  // p is a ";" of the text.
  bool MayEndLine(DWORD p) {
    if (p >= read_) Read(p + 1);
    return (inValue_[p / 64] >> (p % 64) & 1) == 0;
  }
  // The semicolons among bits (bit k for the byte at + k) that may end a
  // line.
  std::uint64_t Keep(DWORD at, std::uint64_t bits) {
    std::uint64_t kept = 0;
    for (std::uint64_t m = bits; m != 0; m &= m - 1) {
      const int k = __builtin_ctzll(m);
      if (MayEndLine(at + DWORD(k))) kept |= std::uint64_t{1} << k;
    }
    return kept;
  }

 private:
  enum class State : BYTE { kText, kTagName, kBetween, kName, kAfterName, kBeforeValue, kQuoted, kUnquoted };

  static bool IsBlank(BYTE b) { return b == ' ' || b == '\t' || b == '\r' || b == '\n'; }

  bool NameIsStyle(DWORD end) const {
    static const char kStyle[] = "style";
    if (end - nameStart_ != sizeof kStyle - 1) return false;
    for (DWORD i = 0; i < sizeof kStyle - 1; ++i) {
      BYTE b = text_[nameStart_ + i];
      if (b >= 'A' && b <= 'Z') b = BYTE(b - 'A' + 'a');
      if (b != BYTE(kStyle[i])) return false;
    }
    return true;
  }

  // Reads the tags of [read_, to), marking each ";" in a value other than a
  // style attribute's.
  void Read(DWORD to) {
    if (inValue_.empty()) inValue_.assign(length_ / 64 + 1, 0);
    for (DWORD p = read_; p < to; ++p) {
      const BYTE b = text_[p];
      switch (state_) {
        case State::kText: {
          const void* lt = std::memchr(text_ + p, '<', to - p);
          if (lt == nullptr) {
            p = to;
            break;
          }
          p = DWORD(static_cast<const BYTE*>(lt) - text_);
          state_ = State::kTagName;
          break;
        }
        case State::kTagName:
          if (b == '>') state_ = State::kText;
          if (IsBlank(b)) state_ = State::kBetween;
          break;
        case State::kBetween:
        case State::kAfterName:
          if (b == '>') {
            state_ = State::kText;
          } else if (b == '=' && state_ == State::kAfterName) {
            state_ = State::kBeforeValue;
          } else if (!IsBlank(b) && b != '/') {
            state_ = State::kName;
            nameStart_ = p;
          }
          break;
        case State::kName:
          if (b == '>') {
            state_ = State::kText;
          } else if (b == '=') {
            style_ = NameIsStyle(p);
            state_ = State::kBeforeValue;
          } else if (IsBlank(b)) {
            style_ = NameIsStyle(p);
            state_ = State::kAfterName;
          }
          break;
        case State::kBeforeValue:
          if (b == '>') {
            state_ = State::kText;
          } else if (b == '"' || b == '\'') {
            quote_ = b;
            state_ = State::kQuoted;
          } else if (!IsBlank(b)) {
            state_ = State::kUnquoted;
            Mark(p, b);
          }
          break;
        case State::kQuoted:
          if (b == quote_) {
            state_ = State::kBetween;
          } else {
            Mark(p, b);
          }
          break;
        case State::kUnquoted:
          if (b == '>') {
            state_ = State::kText;
          } else if (IsBlank(b)) {
            state_ = State::kBetween;
          } else {
            Mark(p, b);
          }
          break;
      }
    }
    read_ = to;
  }
  void Mark(DWORD p, BYTE b) {
    if (b == ';' && !style_) inValue_[p / 64] |= std::uint64_t{1} << (p % 64);
  }

  const BYTE* text_;
  DWORD length_;
  DWORD read_ = 0;
  State state_ = State::kText;
  BYTE quote_ = 0;
  DWORD nameStart_ = 0;
  bool style_ = false;
  // Bit p: the ";" at p lies in a value where no line may end.
  std::vector<std::uint64_t> inValue_;
};

// The block of 64 bytes at p (reading the byte before it unless first, and
// three after it), entered in state enter, from its bytes' masks; at is
// p's offset in the text that semis reads.
[[gnu::always_inline]] inline void FinishCutBlock(const BYTE* p, bool first, TagState enter, const BlockBytes& m,
                                                  SemicolonCuts& semis, DWORD at, CutBlock* out) {
  const std::uint64_t lt = m.lt, gt = m.gt, semi = m.semi, blank = m.blank, lineFeed = m.lineFeed;
  const std::uint64_t gtPrev = gt << 1 | std::uint64_t(!first && p[-1] == '>');
  const std::uint64_t tagAfter = SpreadLast(lt | gt, lt, enter.inTag);
  const std::uint64_t closingAfter = SpreadLast(lt | gt | blank, m.ltSlash, enter.closing);
  const std::uint64_t tagBefore = tagAfter << 1 | std::uint64_t(enter.inTag);
  const std::uint64_t closingBefore = closingAfter << 1 | std::uint64_t(enter.closing);
  // Column 0 records no break and no place, but for a line feed.
  const std::uint64_t notFirst = first ? ~std::uint64_t{1} : ~std::uint64_t{0};
  const std::uint64_t outBlank = blank & ~tagBefore;
  const std::uint64_t aroundTag = outBlank & (gtPrev | m.ltNext);
  std::uint64_t inSemi = semi & tagBefore;
  if (inSemi != 0) inSemi = semis.Keep(at, inSemi);
  out->before = (lt | outBlank) & notFirst;
  out->after = ((gt | inSemi | aroundTag) & notFirst) | lineFeed;
  out->aAny = out->before | (((gt & ~m.breakNext) | inSemi) & notFirst) | lineFeed;
  out->bAt = (((gt & (closingBefore | m.opensTag)) | aroundTag) & notFirst) | lineFeed;
  out->blank = blank;
  out->tagAfter = tagAfter;
  out->closingAfter = closingAfter;
  // The byte before the block, as the block's own bytes are taken.
  bool afterBefore = false;
  if (!first) {
    switch (p[-1]) {
      case '>':
      case '\n':
        afterBefore = true;
        break;
      case ';':
        afterBefore = enter.inTag && semis.MayEndLine(at - 1);
        break;
      case ' ':
        afterBefore = !enter.inTag && (p[-2] == '>' || p[0] == '<');
        break;
      default:
        break;
    }
  }
  out->afterBefore = afterBefore;
}

// Makes the block of 64 bytes at p (reading the byte before it unless
// first, and three after it), entered in state enter.
void MakeCutBlock(const BYTE* p, bool first, TagState enter, SemicolonCuts& semis, DWORD at, CutBlock* out) {
  BlockBytes m;
  ScanBlockBytes(p, &m);
  FinishCutBlock(p, first, enter, m, semis, at, out);
}

#if NN_LINE_X86
// MakeCutBlock with 32 bytes to a mask per compare.
NN_WIDE void MakeCutBlockWide(const BYTE* p, bool first, TagState enter, SemicolonCuts& semis, DWORD at,
                              CutBlock* out) {
  const Bytes64 v = LoadBytes64(p), v1 = LoadBytes64(p + 1), v2 = LoadBytes64(p + 2), v3 = LoadBytes64(p + 3);
  BlockBytes m;
  m.lt = EqualBytes(v, '<');
  m.gt = EqualBytes(v, '>');
  m.semi = EqualBytes(v, ';');
  m.blank = EqualBytes(v, ' ');
  m.lineFeed = EqualBytes(v, '\n');
  m.ltNext = EqualBytes(v1, '<');
  m.breakNext = m.ltNext & EqualBytes(v2, 'b') & EqualBytes(v3, 'r');
  m.ltSlash = m.lt & EqualBytes(v1, '/');
  m.opensTag = m.ltNext & ~(EqualBytes(v2, '/') | m.breakNext);
  FinishCutBlock(p, first, enter, m, semis, at, out);
}
#endif

// The "<" and ">" (tags) and the blanks among some bytes, a bit per byte.
struct TagsAndBlanks {
  std::uint64_t tags, blanks;
};

#if NN_LINE_X86
// The tags and blanks of the 64 bytes at p.
NN_WIDE TagsAndBlanks TagsAndBlanksWide(const BYTE* p) {
  const Bytes64 v = LoadBytes64(p);
  return {EqualBytes(v, '<') | EqualBytes(v, '>'), EqualBytes(v, ' ')};
}
#endif

// Blocks of 64 columns a line of BlockLine() may span: L up to 64 times
// this less one.
constexpr long kMaxCutBlocks = 32;

// The blocks of the line BlockLine() cuts, in place of the cut table while
// inUse.
struct BlockLineCuts {
  bool inUse = false;
  DWORD start = 0;
  // The column of the last byte the scan took, and the longest line it saw
  // a place for (last + 1).
  long last = 0;
  long lastCut = 0;
  // Bit b set for each block made.
  std::uint32_t ready = 0;
  CutBlock block[kMaxCutBlocks];
};

// Cuts the text into lines of about LineLength bytes in the work area.
//
// Markup and text are cut only where a line may end without changing what
// it means: before "<", after ">", before a blank outside a tag, after ";"
// inside a tag but not in an attribute's value other than a style's (long
// style attributes), after a line feed. Where the column
// rules below ask for a fixed width, the line ends at the last such place
// before that width, else at the first one after it; a token longer than a
// line is never split, the line is long instead. Quoted-printable (whose
// soft breaks vanish when decoded) is cut at any column.
class LineCutter {
 public:
  LineCutter(ConversionContext* c, const BYTE* text, DWORD length, DWORD final, AreaWriter& out,
             BYTE* cuts)
      : c_(c), text_(text), length_(length), final_(final != 0), out_(out),
        L_(c->Options.LineLength), H_(c->Options.LineLength / 2),
        qp_(QuotedPrintable(c)),
        tokens_((c->Options.EncodingFlags & (kEncodeQuotedPrintable | kEncodeBase64)) == 0),
        newline_(OutputLineEnd(c)),
        newlineLength_(newline_[1] == '\0' ? 1 : 2),
        cuts_(cuts) {
    if (tokens_) meter_.emplace(c);
    // Bytes the scan acts on: markup, blanks, line ends, quoted-printable
    // marks, and in markup and text the first bytes of multi-byte
    // characters.
    for (BYTE b : {'<', '>', ';', ' ', '\n', '\0'}) special_[b] = true;
    if (tokens_) {
      for (int b = 1; b < 0x20; ++b) special_[b] = true;
    }
  }

  void Run() {
    if (qp_ && QpPath() != QuotedPrintablePath::kBytewise) {
      marks_ = std::memchr(text_, 0, length_) != nullptr;
      for (DWORD s = 0; s < length_ && !out_.Full();) s += QuotedPrintableLine(s);
      return;
    }
    const LineScanPath path = LineScanPathInUse();
    if (tokens_ && path != LineScanPath::kBytewise) {
      wide_ = path == LineScanPath::kWideMasks;
      for (DWORD s = 0; s < length_ && !out_.Full();) {
        DWORD n = 0;
        s += BlockLine(s, &n) ? n : Line<true>(s);
      }
      return;
    }
    for (DWORD s = 0; s < length_ && !out_.Full();) s += Line<false>(s);
  }

 private:
  BYTE At(long p) const { return p >= 0 && DWORD(p) < length_ ? text_[p] : 0; }

  BYTE TagFlags() const {
    return static_cast<BYTE>((inTag_ ? kCutInTag : 0) | (closingTag_ ? kCutClosingTag : 0));
  }
  void SetTagFlags(BYTE flags) {
    inTag_ = (flags & kCutInTag) != 0;
    closingTag_ = (flags & kCutClosingTag) != 0;
  }

  // Bytes of the character at p: whole characters in markup and text, so
  // that no byte inside a multi-byte character is taken for markup.
  DWORD CharLength(long p) const {
    BYTE b = text_[p];
    if (!tokens_ || (b >= 0x20 && b < 0x80)) return 1;
    return meter_->At(text_ + p, length_ - DWORD(p));
  }

  // Moves the tag flags past the character at p (column col of its line)
  // and tells where a line may end around it.
  [[gnu::always_inline]] CharCuts Classify(long p, long col) {
    CharCuts cuts;
    BYTE ch = text_[p];
    switch (ch) {
      case '<':
        cuts.before = col > 0;
        cuts.flagsBefore = TagFlags();
        inTag_ = true;
        closingTag_ = At(p + 1) == '/';
        break;
      case '>':
        inTag_ = closingTag_ = false;
        cuts.after = col > 0;
        break;
      case ';':
        cuts.after = inTag_ && col > 0 && semis_.MayEndLine(DWORD(p));
        cuts.flagsAfter = TagFlags();
        break;
      case ' ':
        if (!inTag_ && col > 0) {
          cuts.before = true;
          cuts.flagsBefore = TagFlags();
          cuts.after = At(p - 1) == '>' || At(p + 1) == '<';
        }
        closingTag_ = false;
        cuts.flagsAfter = TagFlags();
        break;
      case '\n':
        cuts.after = p != 0;
        cuts.flagsAfter = TagFlags();
        break;
      default:
        break;
    }
    return cuts;
  }

  bool IsCut(long k) {
    if (blocks_.inUse) return k >= 1 && k <= blocks_.lastCut && ((BlockCuts(k >> 6) >> (k & 63)) & 1) != 0;
    return k >= 1 && k <= filled_ && (cuts_[k] & kCutHere) != 0;
  }
  // The tag flags where the line of k bytes ends, at a place IsCut() found.
  BYTE CutFlags(long k) {
    if (!blocks_.inUse) return cuts_[k] & (kCutInTag | kCutClosingTag);
    const CutBlock& c = Block((k - 1) >> 6);
    const long bit = (k - 1) & 63;
    return static_cast<BYTE>((((c.tagAfter >> bit) & 1) != 0 ? kCutInTag : 0) |
                             (((c.closingAfter >> bit) & 1) != 0 ? kCutClosingTag : 0));
  }

  // Writes one line that starts at s; returns its length in the text.
  // kMasked (markup and text only): the runs between the bytes the scan
  // acts on are passed through bit masks of 64 bytes, not byte by byte.
  // The tag state and the cut table's end are kept in locals while the
  // scan runs.
  template <bool kMasked>
  DWORD Line(DWORD s) {
    long A = kUnset, B = kUnset, lastBlank = kUnset;
    const long L = L_, start = s;
    blocks_.inUse = false;
    if (filled_ > 0) std::memset(cuts_ + 1, 0, DWORD(filled_));
    foundAt_ = kUnset;
    // The scan looks at no column from 2 L (or L + the slack) on and not
    // past the text; A, once set, lies in this line.
    const long reach = start + (L < long(kScanSlack) ? 2 * L : L + long(kScanSlack));
    const long length = long(length_);
    const long end = reach < length ? reach : length;
    const BYTE* const text = text_;
    BYTE* const cuts = cuts_;
    const bool tokens = tokens_, qp = qp_;
    bool inTag = inTag_, closingTag = closingTag_, newlineStop = false;
    long filled = 0;
    auto at = [text, length](long q) -> BYTE { return q >= 0 && q < length ? text[q] : 0; };
    auto tagFlags = [&inTag, &closingTag] {
      return static_cast<BYTE>((inTag ? kCutInTag : 0) | (closingTag ? kCutClosingTag : 0));
    };
    // The table starts zeroed and each line clears what the one before it
    // marked, so a mark is one store.
    auto mark = [cuts, &filled](long k, BYTE flags) {
      if (k > filled) filled = k;
      cuts[k] = static_cast<BYTE>(kCutHere | flags);
    };
    auto record = [L](long& brk, long where, long col) {
      if (IsSet(brk) && col >= L) return;
      brk = where;
    };
    long w = start;
    std::uint64_t bits = kMasked && start < end ? ScanBytes(w) : 0;
    long p = start;
    // A break never lies past the byte the scan acted on last, so the stop
    // at column L - 1 with A set covers the check of A itself.
    while (p < end) {
      // The first byte from p on that the scan acts on, else the scan's end.
      long q = end;
      if constexpr (kMasked) {
        if (p - w >= 64) {
          w = p;
          bits = ScanBytes(w);
        }
        for (std::uint64_t m = bits & (~std::uint64_t{0} << (p - w));;) {
          if (m != 0) {
            q = w + __builtin_ctzll(m);
            break;
          }
          if (w + 64 >= end) break;
          w += 64;
          m = bits = ScanBytes(w);
        }
      } else {
        q = p;
        while (q < end && !special_[text[q]]) ++q;
      }
      if (q > p) {
        // A run of bytes that change nothing in the scan, passed in one go
        // up to where the scan would stop.
        if (q > end) q = end;
        if (IsSet(A) && q - start >= L) {
          p = start + L;
          break;
        }
        p = q;
        if (p >= end) break;
      }
      const long col = p - start;
      const BYTE ch = text[p];
      const bool mayRecord = col > 0 && col + 1 < L + long(kScanSlack);
      // Breaks A and B as the column rules record them; in markup and text
      // also every place a line may end, with the tag flags there (as
      // Classify tells them, in one pass for speed).
      const bool marks = tokens && col > 0;
      switch (ch) {
        case '<':
          if (mayRecord) record(A, p - 1, col);
          if (marks) mark(col, tagFlags());
          inTag = true;
          closingTag = at(p + 1) == '/';
          break;
        case '>': {
          const bool wasClosing = closingTag;
          inTag = closingTag = false;
          if (marks) mark(col + 1, 0);
          if (mayRecord) {
            const bool breakFollows = at(p + 1) == '<' && at(p + 2) == 'b' && at(p + 3) == 'r';
            const bool opensTag = p + 3 < length && at(p + 1) == '<' && at(p + 2) != '/' && !breakFollows;
            if (wasClosing || opensTag) record(B, p, col);
            if (!breakFollows) {
              record(A, p, col);
            } else if (!IsSet(A) && col + 1 > L + long(kLateBreak)) {
              A = p;
            }
          }
          break;
        }
        case ';':
          // In markup a ";" in an attribute's value may not end a line.
          if (inTag && (!tokens || semis_.MayEndLine(DWORD(p)))) {
            if (mayRecord) record(A, p, col);
            if (marks) mark(col + 1, tagFlags());
          }
          break;
        case ' ':
          lastBlank = p;
          if (!inTag) {
            const bool aroundTag = at(p - 1) == '>' || at(p + 1) == '<';
            if (mayRecord) {
              record(A, p - 1, col);
              if (aroundTag) record(B, p, col);
            }
            if (marks) {
              mark(col, tagFlags());
              if (aroundTag) mark(col + 1, 0);
            }
          }
          closingTag = false;
          break;
        case '\n':
          if (p != 0) {
            A = p;
            B = p;
            if (tokens) mark(col + 1, tagFlags());
          }
          if (L < long(kLateBreak) || col >= 4) newlineStop = true;
          break;
        case 0:
          if (qp && mayRecord) record(A, p, col);
          break;
        default:
          break;  // the first byte of a multi-byte character
      }
      p += ch >= 0x20 ? 1 : long(CharLength(p));
      if ((IsSet(A) && col + 1 >= L) || newlineStop) break;
    }
    inTag_ = inTag;
    closingTag_ = closingTag;
    filled_ = filled;
    scanEnd_ = p;
    return tokens ? CutTokens(start, A, B, lastBlank) : CutAnywhere(start, A, B, lastBlank);
  }

  // Line() for markup and text of single-byte characters, by bit masks:
  // the line feed that stops the scan is searched for first, then the
  // breaks are the last ones before it (or column L - 1) and are looked for
  // from there backwards, a block of 64 columns at a time (CutBlock). The
  // places where the line may end are read from the same blocks, which
  // stand in for the cut table. False, with nothing changed but the table
  // cleared, for a line this does not take: at the text's start when that
  // is a line feed (which is no break there), within the last blocks of
  // its end, with NUL or a multi-byte character before the scan's stop, or
  // with no break.
  bool BlockLine(DWORD s, DWORD* taken) {
    const long L = L_;
    const long count = L / 64 + 1;
    if ((s == 0 && text_[0] == '\n') || count > kMaxCutBlocks || length_ - s < DWORD(64 * count + 4)) return false;
    const long last = BlockScanStop(s);
    if (last < 0) return false;
    if (filled_ > 0) {
      std::memset(cuts_ + 1, 0, DWORD(filled_));
      filled_ = 0;
    }
    blocks_.start = s;
    blocks_.last = last;
    blocks_.lastCut = last + 1;
    blocks_.ready = 0;
    blocks_.inUse = true;
    long aCol = -1, bCol = -1, blankCol = -1;
    for (long b = last >> 6; b >= 0 && (aCol < 0 || bCol < 0 || blankCol < 0); --b) {
      const CutBlock& k = Block(b);
      const std::uint64_t upTo = ColumnsUpTo(b, last);
      if (aCol < 0 && (k.aAny & upTo) != 0) aCol = 64 * b + 63 - __builtin_clzll(k.aAny & upTo);
      if (bCol < 0 && (k.bAt & upTo) != 0) bCol = 64 * b + 63 - __builtin_clzll(k.bAt & upTo);
      if (blankCol < 0 && (k.blank & upTo) != 0) blankCol = 64 * b + 63 - __builtin_clzll(k.blank & upTo);
    }
    const long A = aCol < 0 ? kUnset : long(s) + aCol - long((Block(aCol >> 6).before >> (aCol & 63)) & 1);
    if (!IsSet(A)) {
      // Without A (a break before the text's first byte is none) the scan
      // goes on past the line.
      blocks_.inUse = false;
      return false;
    }
    const CutBlock& end = Block(last >> 6);
    inTag_ = ((end.tagAfter >> (last & 63)) & 1) != 0;
    closingTag_ = ((end.closingAfter >> (last & 63)) & 1) != 0;
    scanEnd_ = long(s) + last + 1;
    foundAt_ = kUnset;
    *taken = CutTokens(s, A, bCol >= 0 ? long(s) + bCol : kUnset, blankCol >= 0 ? long(s) + blankCol : kUnset);
    return true;
  }

  // The column where the scan of the line from s stops: its first line
  // feed that stops it, else L - 1; -1 when a byte before that is NUL or
  // starts a multi-byte character.
  long BlockScanStop(DWORD s) const {
#if NN_LINE_X86
    if (wide_) return BlockScanStopWide(s);
#endif
    const long L = L_;
    const long firstStop = L < long(kLateBreak) ? 0 : 4;
    for (long w = 0; w < L; w += 16) {
      unsigned low, lineFeeds, plain;
#if defined(__SSE2__)
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_ + s + w));
      low = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v)));
      if (low == 0) continue;
      lineFeeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
      plain = lineFeeds | static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
                              _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')))));
#else
      low = lineFeeds = plain = 0;
      for (int k = 0; k < 16; ++k) {
        const BYTE c = text_[s + w + k];
        if (c < 0x20) low |= 1u << k;
        if (c == '\n') lineFeeds |= 1u << k;
        if (c == '\n' || c == '\t' || c == '\r') plain |= 1u << k;
      }
      if (low == 0) continue;
#endif
      const unsigned inLine = L - w >= 16 ? 0xFFFFu : (1u << (L - w)) - 1;
      const unsigned fromStop = w >= firstStop ? 0xFFFFu : 0xFFFFu << (firstStop - w);
      const unsigned stops = lineFeeds & inLine & fromStop;
      const unsigned upToStop = stops != 0 ? (2u << __builtin_ctz(stops)) - 1 : 0xFFFFu;
      if ((low & ~plain & inLine & upToStop) != 0) return -1;
      if (stops != 0) return w + __builtin_ctz(stops);
    }
    return L - 1;
  }
#if NN_LINE_X86
  // BlockScanStop() 64 bytes at a time.
  NN_WIDE long BlockScanStopWide(DWORD s) const {
    const long L = L_;
    const long firstStop = L < long(kLateBreak) ? 0 : 4;
    constexpr std::uint64_t kAll = ~std::uint64_t{0};
    for (long w = 0; w < L; w += 64) {
      const Bytes64 v = LoadBytes64(text_ + s + w);
      const std::uint64_t low = ControlBytes(v);
      if (low == 0) continue;
      const std::uint64_t lineFeeds = EqualBytes(v, '\n');
      const std::uint64_t plain = lineFeeds | EqualBytes(v, '\t') | EqualBytes(v, '\r');
      const std::uint64_t inLine = L - w >= 64 ? kAll : (std::uint64_t{1} << (L - w)) - 1;
      const std::uint64_t fromStop = w >= firstStop ? kAll : kAll << (firstStop - w);
      const std::uint64_t stops = lineFeeds & inLine & fromStop;
      const std::uint64_t upToStop = stops != 0 ? (std::uint64_t{2} << __builtin_ctzll(stops)) - 1 : kAll;
      if ((low & ~plain & inLine & upToStop) != 0) return -1;
      if (stops != 0) return w + __builtin_ctzll(stops);
    }
    return L - 1;
  }
#endif

  // The block of columns [64 b, 64 b + 64) of the line of BlockLine(),
  // made on first use: the tag state enters it from the block before when
  // that is made, else from the bytes before it.
  const CutBlock& Block(long b) {
    if ((blocks_.ready >> b & 1) != 0) return blocks_.block[b];
    return MakeBlock(b);
  }
  [[gnu::noinline]] const CutBlock& MakeBlock(long b) {
    CutBlock& k = blocks_.block[b];
    const DWORD s = blocks_.start;
    TagState enter{inTag_, closingTag_};
    if (b > 0) {
      if ((blocks_.ready >> (b - 1) & 1) != 0) {
        const CutBlock& before = blocks_.block[b - 1];
        enter = TagState{(before.tagAfter >> 63) != 0, (before.closingAfter >> 63) != 0};
      } else {
        enter = TagsBefore(s, s + DWORD(64 * b), inTag_, closingTag_);
      }
    }
#if NN_LINE_X86
    if (wide_) {
      MakeCutBlockWide(text_ + s + 64 * b, b == 0, enter, semis_, s + DWORD(64 * b), &k);
    } else {
      MakeCutBlock(text_ + s + 64 * b, b == 0, enter, semis_, s + DWORD(64 * b), &k);
    }
#else
    MakeCutBlock(text_ + s + 64 * b, b == 0, enter, semis_, s + DWORD(64 * b), &k);
#endif
    // The places where the line may end in the block, a bit per line
    // length: before a byte the scan took, or after one.
    k.places = (k.before & ColumnsUpTo(b, blocks_.last)) |
               ((k.after << 1 | std::uint64_t(k.afterBefore)) & ColumnsUpTo(b, blocks_.lastCut));
    blocks_.ready |= 1u << b;
    return k;
  }

  // The places where the line may end in block b.
  std::uint64_t BlockCuts(long b) { return Block(b).places; }

  // Bit k set where the byte at w + k is one the scan acts on (special_):
  // "<", ">", ";", the blank, and the line feed and NUL, or in markup and
  // text every byte below the blank (line ends, NUL, the first bytes of
  // multi-byte characters).
  std::uint64_t ScanBytes(long w) const {
    const DWORD avail = length_ - DWORD(w);
#if defined(__SSE2__)
    if (avail >= 64) {
      std::uint64_t bits = 0;
      for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_ + w + 16 * k));
        const __m128i low = tokens_ ? _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v)
                                    : _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')),
                                                   _mm_cmpeq_epi8(v, _mm_setzero_si128()));
        const __m128i m = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('>'))),
                         _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(';')), _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')))),
            low);
        bits |= std::uint64_t(static_cast<unsigned>(_mm_movemask_epi8(m))) << (16 * k);
      }
      return bits;
    }
#endif
    std::uint64_t bits = 0;
    const DWORD n = avail < 64 ? avail : 64;
    for (DWORD k = 0; k < n; ++k) {
      if (special_[text_[w + k]]) bits |= std::uint64_t{1} << k;
    }
    return bits;
  }

  // The first line feed in [from, to), else to.
  DWORD FindLineFeed(DWORD from, DWORD to) const {
#if defined(__SSE2__)
    for (; from < to && length_ - from >= 16; from += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_ + from));
      const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
      if (m != 0) {
        const DWORD q = from + DWORD(__builtin_ctz(m));
        return q < to ? q : to;
      }
    }
#endif
    while (from < to && text_[from] != '\n') ++from;
    return from < to ? from : to;
  }

  // The tag state after the bytes in [s, p), as the scan leaves it when it
  // starts at s with inTag and closing: the last "<" or ">" among them sets
  // it, and a blank after a "<" ends a closing tag. Looks from p backwards,
  // so that only the bytes after the last "<" or ">" are read.
  TagState TagsBefore(DWORD s, DWORD p, bool inTag, bool closing) const {
    bool blankAfter = false;
    DWORD e = p;
    auto from = [this, &blankAfter](DWORD at, bool blank) {
      if (text_[at] == '>') return TagState{false, false};
      return TagState{true, At(long(at) + 1) == '/' && !blankAfter && !blank};
    };
    // Steps back over blocks of width bytes while a whole one lies from the
    // text's start on; masks(w) gives the tags and blanks of the block at w.
    TagState state{};
    [[maybe_unused]] auto stepBack = [&](DWORD width, auto masks) {
      const std::uint64_t all = width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
      for (; e > s && e >= width; e -= width) {
        const DWORD w = e - width;
        const std::uint64_t valid = w < s ? all << (s - w) & all : all;
        const TagsAndBlanks found = masks(w);
        const std::uint64_t tags = found.tags & valid, blanks = found.blanks & valid;
        if (tags != 0) {
          const int r = 63 - __builtin_clzll(tags);
          state = from(w + DWORD(r), (blanks >> r >> 1) != 0);
          return true;
        }
        blankAfter = blankAfter || blanks != 0;
      }
      if (e < s) e = s;
      return false;
    };
#if NN_LINE_X86
    if (wide_ && stepBack(64, [this](DWORD w) { return TagsAndBlanksWide(text_ + w); })) return state;
#endif
#if defined(__SSE2__)
    auto narrow = [this](DWORD w) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_ + w));
      auto bits = [](__m128i m) { return std::uint64_t(static_cast<unsigned>(_mm_movemask_epi8(m))); };
      return TagsAndBlanks{
          bits(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('>')))),
          bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')))};
    };
    if (stepBack(16, narrow)) return state;
#endif
    for (; e > s; --e) {
      const BYTE b = text_[e - 1];
      if (b == '<' || b == '>') return from(e - 1, false);
      if (b == ' ') blankAfter = true;
    }
    return TagState{inTag, closing && !blankAfter};
  }
  void PassTags(DWORD s, DWORD p) {
    const TagState state = TagsBefore(s, p, inTag_, closingTag_);
    inTag_ = state.inTag;
    closingTag_ = state.closing;
  }

  // The line feed of the line from s when it is one of the line's first L
  // bytes, else kUnset. There the scan stops with both breaks on the line
  // feed (even without the line feed's stop, at column L - 1): what came
  // before decides only the tag state.
  long ShortLineEnd(DWORD s) {
    const long L = L_;
    if (lineFeedAt_ < long(s)) {
      // No line feed lies in [s, noLineFeedBefore_).
      const DWORD to = length_ - s > DWORD(L) ? s + DWORD(L) : length_;
      const DWORD from = noLineFeedBefore_ > s ? noLineFeedBefore_ : s;
      if (from >= to) return kUnset;
      const DWORD q = FindLineFeed(from, to);
      if (q == to) {
        noLineFeedBefore_ = to;
        return kUnset;
      }
      lineFeedAt_ = long(q);
    }
    const long p = lineFeedAt_, col = p - long(s);
    if (col >= L || p == 0 || (L >= long(kLateBreak) && col < 4)) return kUnset;
    return p;
  }

  // True when the line of n bytes from s that ends with its line feed goes
  // out as it is: the column rules keep its length (not L or more, not a
  // short line with a long text after it, no escape split), and it holds
  // no marks.
  bool Verbatim(DWORD s, DWORD n) const {
    const DWORD L = L_;
    if (marks_ || n >= L) return false;
    if (n < H_ && length_ - s > L && L >= 70) return false;
    return n <= 2 || text_[s + n - 2] != '=';
  }

  // True when the line from line to its line feed at p is one that
  // ShortLineEnd() finds and Verbatim() keeps.
  bool VerbatimLine(DWORD line, DWORD p) const {
    const DWORD L = L_, n = p + 1 - line;
    if (p == 0 || n >= L || (L >= kLateBreak && n < 5)) return false;
    return Verbatim(line, n);
  }

  // The end of the run of lines from s that go out as they are: each ends
  // with a line feed ShortLineEnd() finds, and Verbatim() keeps it. The line
  // feeds are taken from bit masks, a stretch of the text at a time (from
  // two blocks of 64 bytes up to sixteen); a line whose length lies where
  // the rules keep every line but one with "=" before its line feed needs
  // no more than a look at that byte.
  DWORD VerbatimLinesEnd(DWORD s) const {
    if (marks_) return s;
    const DWORD L = L_;
    DWORD plain = 3;
    if (L >= kLateBreak && plain < 5) plain = 5;
    if (L >= 70 && plain < H_) plain = H_;
    if (plain > L) plain = L;
    constexpr DWORD kMostWords = 16;
    std::uint64_t masks[kMostWords];
    DWORD line = s;
    for (DWORD from = s, words = 2; from < length_; from += 64 * words, words = words < kMostWords ? 2 * words : words) {
      const DWORD n = length_ - from < 64 * words ? length_ - from : 64 * words;
      QuotedPrintableLineFeeds(text_ + from, n, masks);
      for (DWORD m = 0; 64 * m < n; ++m) {
        const DWORD w = from + 64 * m;
        for (std::uint64_t bits = masks[m]; bits != 0; bits &= bits - 1) {
          const DWORD p = w + DWORD(__builtin_ctzll(bits));
          if ((p + 1 - line - plain < L - plain && text_[p - 1] != '=') || VerbatimLine(line, p)) {
            line = p + 1;
            continue;
          }
          return line;
        }
        // The next line feed would end a line of L or more.
        if (w + 64 - line >= L) return line;
      }
    }
    return line;
  }

  // The lines from s that end with their line feed, without the scan: a
  // run of lines that go out as they are is copied whole, else one line is
  // cut by the column rules. 0 for a line that needs the scan.
  DWORD ShortQuotedPrintableLines(DWORD s) {
    const DWORD start = s;
    s = VerbatimLinesEnd(s);
    if (s > start) {
      out_.PutText(text_ + start, s - start);
      PassTags(start, s - 1);
      return s - start;
    }
    const long p = ShortLineEnd(s);
    if (p == kUnset) return 0;
    PassTags(s, DWORD(p));
    return CutAnywhere(s, p, p, kUnset);
  }

  // Line() for quoted-printable, where the scan acts on a few bytes only:
  // it goes from one of them to the next through a bit mask of 64 bytes at
  // a time, with the same rules and the same breaks.
  DWORD QuotedPrintableLine(DWORD s) {
    if (const DWORD n = ShortQuotedPrintableLines(s)) return n;
    long A = kUnset, B = kUnset, lastBlank = kUnset;
    const long L = L_, start = s;
    const long reach = start + (L < long(kScanSlack) ? 2 * L : L + long(kScanSlack));
    const long end = reach < long(length_) ? reach : long(length_);
    long w = start;
    std::uint64_t bits = ScanBytes(w);
    for (;;) {
      while (bits == 0) {
        w += 64;
        if (w >= end) return CutAnywhere(start, A, B, lastBlank);
        bits = ScanBytes(w);
      }
      const long p = w + __builtin_ctzll(bits);
      bits &= bits - 1;
      // Past the scan's end, or past the line with a break in hand: what
      // lies between is passed over as Line() passes a run.
      if (p >= end || (IsSet(A) && p - start >= L)) break;
      const long col = p - start;
      const bool mayRecord = col > 0 && col + 1 < L + long(kScanSlack);
      bool newlineStop = false;
      auto record = [&](long& brk, long at) {
        if (IsSet(brk) && col >= L) return;
        brk = at;
      };
      switch (text_[p]) {
        case '<':
          if (mayRecord) record(A, p - 1);
          inTag_ = true;
          closingTag_ = At(p + 1) == '/';
          break;
        case '>': {
          const bool closingTag = closingTag_;
          inTag_ = closingTag_ = false;
          if (mayRecord) {
            const bool breakFollows = At(p + 1) == '<' && At(p + 2) == 'b' && At(p + 3) == 'r';
            const bool opensTag =
                DWORD(p) + 3 < length_ && At(p + 1) == '<' && At(p + 2) != '/' && !breakFollows;
            if (closingTag || opensTag) record(B, p);
            if (!breakFollows) {
              record(A, p);
            } else if (!IsSet(A) && col + 1 > L + long(kLateBreak)) {
              A = p;
            }
          }
          break;
        }
        case ';':
          if (inTag_ && mayRecord) record(A, p);
          break;
        case ' ':
          lastBlank = p;
          if (!inTag_ && mayRecord) {
            record(A, p - 1);
            if (At(p - 1) == '>' || At(p + 1) == '<') record(B, p);
          }
          closingTag_ = false;
          break;
        case '\n':
          if (p != 0) {
            A = p;
            B = p;
          }
          newlineStop = L < long(kLateBreak) || col >= 4;
          break;
        default:  // a mark
          if (mayRecord) record(A, p);
          break;
      }
      if ((IsSet(A) && col + 1 >= L) || newlineStop) break;
    }
    return CutAnywhere(start, A, B, lastBlank);
  }

  // Quoted-printable: the column rules as they stand.
  DWORD CutAnywhere(long s, long A, long B, long lastBlank) {
    const long L = L_;
    DWORD rest = length_ - DWORD(s);
    if (IsSet(A)) return Write(DWORD(s), Choose(s, A, B), false);
    if (IsSet(lastBlank) && rest > DWORD(L)) {
      long n;
      if (IsSet(B)) {
        n = B - s < L ? B - s + 1 : L - 1;
      } else {
        n = lastBlank - s >= long(H_) - 1 ? lastBlank - s : L - 1;
      }
      return Write(DWORD(s), Normalise(s, n), false);
    }
    DWORD n = rest < DWORD(L) ? rest : DWORD(L);
    if (qp_ && n < rest) n = KeepEscape(DWORD(s), n);
    return Write(DWORD(s), n, true);
  }

  // Markup and text: the same rules, every cut settled on a place where a
  // line may end.
  DWORD CutTokens(long s, long A, long B, long lastBlank) {
    const long L = L_, H = long(H_);
    const long rest = long(length_) - s;
    long n;
    bool hardCut = false;
    if (IsSet(A)) {
      if (A > B && B - s + 1 < H) {
        n = A - s + 1;
      } else if (IsSet(B) && (B <= A || B - s < L)) {
        n = B - s + 1;
      } else {
        n = A > s ? A - s + 1 : L - 1;
      }
      n = Settle(s, n, true);
    } else if (IsSet(lastBlank) && rest > L) {
      if (IsSet(B)) {
        n = B - s < L ? B - s + 1 : L - 1;
      } else {
        n = lastBlank - s >= H - 1 ? lastBlank - s : L - 1;
      }
      n = Settle(s, n, true);
    } else {
      hardCut = true;
      n = rest <= L ? rest : Settle(s, L, false);
    }
    if (IsCut(n)) {
      SetTagFlags(CutFlags(n));
    } else if (n == foundAt_) {
      SetTagFlags(foundFlags_);
    }
    // Otherwise the line runs to the end of the text, where the flags stand.
    return Write(DWORD(s), DWORD(n), hardCut);
  }

  // The cut of n bytes moved to a place where a line may end; with
  // normalise, the width rules first (no line of L or more, no short line
  // while a long text follows) and blanks at the end moved to the next line.
  [[gnu::always_inline]] long Settle(long s, long n, bool normalise) {
    const long L = L_, H = long(H_);
    const long rest = long(length_) - s;
    if (normalise) {
      if (n >= L) n = L - 1;
      if (n < H && rest > L && L >= 70) n = L - 1;
    }
    if (n < rest && !IsCut(n)) n = Redirect(s, n);
    if (normalise && n >= H) {
      while (n - 1 >= H && At(s + n - 1) == ' ' && IsCut(n - 1)) --n;
    }
    return n;
  }

  // The last place at or before m where the line may end, else the first
  // one after it, else the rest of the text.
  long Redirect(long s, long m) {
    if (blocks_.inUse) {
      const long last = blocks_.lastCut;
      const long down = m < last ? m : last;
      for (long b = down >> 6; down >= 1 && b >= 0; --b) {
        const std::uint64_t w = BlockCuts(b) & ColumnsUpTo(b, down);
        if (w != 0) return 64 * b + 63 - __builtin_clzll(w);
      }
      const long up = m + 1 > 1 ? m + 1 : 1;
      for (long b = up >> 6; up <= last && b <= last >> 6; ++b) {
        const std::uint64_t w = BlockCuts(b) & ~ColumnsUpTo(b, up - 1);
        if (w != 0) return 64 * b + __builtin_ctzll(w);
      }
      return ScanOn(s, m);
    }
    for (long k = m < filled_ ? m : filled_; k >= 1; --k) {
      if (cuts_[k] & kCutHere) return k;
    }
    for (long k = m + 1 > 1 ? m + 1 : 1; k <= filled_; ++k) {
      if (cuts_[k] & kCutHere) return k;
    }
    return ScanOn(s, m);
  }

  // Scans on past the end of the line scan for the first place after m
  // where the line may end; the rest of the text when there is none.
  long ScanOn(long s, long m) {
    for (long p = scanEnd_; DWORD(p) < length_; p += long(CharLength(p))) {
      long col = p - s;
      CharCuts cuts = Classify(p, col);
      if (cuts.before && col > m) return Found(col, cuts.flagsBefore);
      if (cuts.after && col + 1 > m) return Found(col + 1, cuts.flagsAfter);
    }
    return long(length_) - s;
  }
  long Found(long k, BYTE flags) {
    foundAt_ = k;
    foundFlags_ = flags;
    return k;
  }

  // Rule for a scan that recorded a primary break A.
  DWORD Choose(long s, long A, long B) const {
    long n;
    if (A > B && B - s + 1 < long(H_)) {
      n = A - s + 1;
    } else if (IsSet(B) && (B <= A || B - s < long(L_))) {
      n = B - s + 1;
    } else {
      n = A > s ? A - s + 1 : (L_ <= 1 ? 70 : long(L_) - 1);
    }
    return Normalise(s, n);
  }

  DWORD Normalise(long s, long n) const {
    const long L = L_;
    if (n >= L) n = L - 1;
    if (n < long(H_) && long(length_) - s > L && L >= 70) n = L - 1;
    if (n >= long(H_)) {
      while (n - 1 >= long(H_) && At(s + n - 1) == ' ') --n;
    }
    if (n < 1) n = 1;
    if (qp_) n = KeepEscape(DWORD(s), DWORD(n));
    return DWORD(n);
  }

  // Moves a quoted-printable cut back so that no escape is split.
  DWORD KeepEscape(DWORD s, DWORD n) const {
    if (n > 1 && At(s + n - 1) == '=') return n - 1;
    if (n > 2 && At(s + n - 2) == '=') return n - 2;
    return n;
  }

  // Copies n bytes from s and ends the line; returns n.
  [[gnu::always_inline]] DWORD Write(DWORD s, DWORD n, bool hardCut) {
    bool endsWithMark = false;
    if (qp_ && marks_) {
      // The marks are dropped: the bytes between them go out in one copy.
      const BYTE* from = text_ + s;
      const BYTE* end = from + n;
      while (from < end) {
        const auto* mark = static_cast<const BYTE*>(std::memchr(from, 0, DWORD(end - from)));
        const BYTE* to = mark != nullptr ? mark : end;
        out_.Put(reinterpret_cast<const char*>(from), DWORD(to - from));
        if (mark == nullptr) break;
        from = mark + 1;
      }
      endsWithMark = text_[s + n - 1] == 0;
    } else {
      out_.Put(reinterpret_cast<const char*>(text_ + s), n);
    }
    BYTE last = text_[s + n - 1];
    // After a partial flush the text goes on, so its last line is continued
    // with a soft break as well.
    bool more = s + n < length_ || !final_;
    BYTE next = s + n < length_ ? text_[s + n] : 0;
    if (qp_) {
      EndQuotedPrintableLine(n, last, more, next, endsWithMark, hardCut);
    } else if (tokens_ && !final_ && s + n == length_ && !IsCut(long(n)) && long(n) != foundAt_) {
      // The end of a partial flush is no place for a line end unless the
      // text may end there: the line goes on in the next flush.
    } else {
      EndLine(last, hardCut);
    }
    return n;
  }

  void EndQuotedPrintableLine(DWORD n, BYTE last, bool more, BYTE next, bool endsWithMark,
                              bool hardCut) {
    if (endsWithMark) {
      if (more) SoftBreak();
      return;
    }
    // A blank at the end of a line is escaped so that no decoder drops it.
    if (last == ' ') {
      out_.Drop();
      out_.Put("=20");
    }
    if (hardCut) {
      if (last == '\n') return;
      if (more) out_.Put('=');
      out_.Put(newline_, newlineLength_);
      return;
    }
    if (last == ' ') {
      if (more && next != '\r' && next != '\n') SoftBreak();
      return;
    }
    if (n == 1 || last == '=' || last == '\n' || next == '\r' || next == '\n' || !more) return;
    SoftBreak();
  }

  void SoftBreak() {
    out_.Put('=');
    out_.Put(newline_, newlineLength_);
  }

  void EndLine(BYTE last, bool hardCut) {
    if (last == '\n') return;
    DWORD flags = c_->Options.MainFlags & (kMainCrLfLineEnds | kMainLfLineEnds);
    if (flags == 0 && hardCut) return;
    out_.Put(newline_, newlineLength_);
  }

  ConversionContext* c_;
  const BYTE* text_;
  DWORD length_;
  // A partial flush: the text goes on in the next one.
  bool final_;
  AreaWriter& out_;
  const DWORD L_, H_;
  const bool qp_;
  // Markup and text, cut only between tokens (neither quoted-printable nor
  // base64).
  const bool tokens_;
  const char* newline_;
  const DWORD newlineLength_;
  std::optional<CharMeter> meter_;
  bool special_[256] = {};
  // The cut table (L + kLineBufferSlack bytes) and its last entry in use.
  BYTE* cuts_;
  long filled_ = 0;
  // The first position the line scan did not look at.
  long scanEnd_ = 0;
  // A place found by scanning on past the line scan, and its tag flags.
  long foundAt_ = kUnset;
  BYTE foundFlags_ = 0;
  // False when the text holds no quoted-printable mark, so that a line is
  // copied without looking for them.
  bool marks_ = true;
  // For quoted-printable: the first line feed from the line's start on
  // when it is known (else below the start), and where the text is known
  // to hold none from the line's start on.
  long lineFeedAt_ = kUnset;
  DWORD noLineFeedBefore_ = 0;
  // Carried from one line to the next.
  bool inTag_ = false;
  bool closingTag_ = false;
  // The places where the line of BlockLine() may end, in place of the cut
  // table, while inUse.
  BlockLineCuts blocks_;
  // BlockLine() compares 64 bytes at once (LineScanPath::kWideMasks).
  bool wide_ = false;
  SemicolonCuts semis_{text_, length_};
};

} // namespace

LineScanPath output_detail::LineScanPathInUse() {
  return PathInUse(lineScanPath, LineScanPath::kMasks, {LineScanPath::kWideMasks}, LineScanPathRuns);
}

void CutLines(ConversionContext* c, const BYTE* text, DWORD length, DWORD final, AreaWriter& out, BYTE* cuts) {
  LineCutter(c, text, length, final, out, cuts).Run();
}

bool LineScanPathAvailable(LineScanPath path) { return LineScanPathRuns(path); }

LineScanPath LineScanCurrentPath() { return LineScanPathInUse(); }

bool LineScanUsePath(LineScanPath path) {
  if (!LineScanPathRuns(path)) return false;
  lineScanPath.store(static_cast<BYTE>(path), std::memory_order_relaxed);
  return true;
}
