// ProcessXMLText: a text run of a paragraph - the current text record and
// the text records in the same font after it - with its font tags, its
// characters escaped (entities, non-breaking spaces, tab stops, figure
// dashes and minus signs), automatic links, rich-text line breaks and the
// closing tags it owes.
//
// Records read (host form, offsets from the record's start):
//   CDTEXT 0xFF85, CDBIDI_TEXT 0xFFE4  4 DWORD FONTID; 8.. text (LMBCS)
//   CDTEXTEFFECT 0xFFC3                4 DWORD FONTID of the run after it
//   CDCOLOR 210                        2 WORD flags, 4 BYTE red, green, blue
//   CDBEGIN 221 / CDEND 222            4 WORD signature of the framed construct
#include "writer/record_renderer.h"

#include "LSXLsiSession.h"
#include "records/color_value.h"
#include "session/conversion_context.h"
#include "records/record_list.h"
#include "writer/font_tags.h"
#include "writer/open_tags.h"
#include "writer/output_buffer.h"
#include "writer/render_steps.h"
#include "writer/style_mappings.h"
#include "writer/text_escape.h"
#include "writer/writer_services.h"

#include "nnotes/nls.h"
#include "records/record_fields.h"
#include "records/signatures.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <strings.h>

using namespace cdsig;

namespace {

std::atomic<BYTE> runTextPath{static_cast<BYTE>(RunTextPath::kStretches)};

constexpr DWORD kTextOffset = 8;   // header and FONTID
constexpr DWORD kColorLength = 8;  // header, flags, red, green, blue, spare
constexpr const char kEmSpace[] = "&#8195;";

bool IsText(const RecordNode* n) { return n != nullptr && (n->Signature == kText || n->Signature == kBidiText); }

DWORD TextLength(const RecordNode* n) {
  return IsText(n) && n->Data != nullptr && n->Length > kTextOffset ? n->Length - kTextOffset : 0;
}
bool HasText(const RecordNode* n) { return TextLength(n) > 0; }

DWORD FontOf(const RecordNode* n) { return recfield::Dword(n, cdoff::kTextFont); }

// No text record with text since the paragraph reference.
bool FirstInParagraph(const RecordNode* run) {
  for (const RecordNode* n = run->Prev; n != nullptr && n->Signature != kPabReference; n = n->Prev)
    if (HasText(n)) return false;
  return true;
}

// Nothing else to see up to the next paragraph reference.
bool SoleInParagraph(const ConversionContext* c, const RecordNode* run) {
  for (const RecordNode* n = run->Next; n != nullptr && !PastRange(c, n) && n->Signature != kPabReference;
       n = n->Next) {
    switch (n->Signature) {
      case kV5HotspotEnd: case kHotspotEnd: case kV4HotspotEnd:
      case kTableBegin: case kTableCell: case kTableEnd:
      case kNestedTableBegin: case kNestedTableCell: case kNestedTableEnd:
      case kHorizontalRule:
        return false;
      default:
        if (HasText(n)) return false;
    }
  }
  return true;
}

// The closers a run may own, closed in this order after its text; the span
// (last) once the record after the run is chosen.
constexpr const char* kRunClosers[] = {"</font>", "</strong>", "</b>", "</em>", "</i>", "</u>",
                                       "</s>", "</strike>", "</sup>", "</sub>", "</span>"};
constexpr unsigned kSpanCloser = 10;

// The closers' first 16 bytes, zero-filled past their ends.
constexpr std::size_t kCloserBytes = 16;
constexpr auto kRunCloserBytes = [] {
  std::array<std::array<char, kCloserBytes>, std::size(kRunClosers)> bytes{};
  for (std::size_t k = 0; k < std::size(kRunClosers); ++k) {
    for (std::size_t i = 0; i < kCloserBytes && kRunClosers[k][i] != '\0'; ++i) bytes[k][i] = kRunClosers[k][i];
  }
  return bytes;
}();
static_assert([] {
  for (const char* closer : kRunClosers) {
    if (std::char_traits<char>::length(closer) >= kCloserBytes) return false;
  }
  return kOpenTagSize >= static_cast<int>(kCloserBytes);
}());

// The closers' first 16 bytes as two words, in the order a load of a
// node's bytes gives them.
struct CloserWords {
  std::uint64_t Head, Rest;
};
static_assert(std::endian::native == std::endian::little, "closer words are built in the order a load gives them");
constexpr auto kRunCloserWords = [] {
  std::array<CloserWords, std::size(kRunClosers)> words{};
  for (std::size_t k = 0; k < std::size(kRunClosers); ++k) {
    for (std::size_t i = 0; i < 8; ++i) {
      words[k].Head |= std::uint64_t{static_cast<unsigned char>(kRunCloserBytes[k][i])} << (8 * i);
      words[k].Rest |= std::uint64_t{static_cast<unsigned char>(kRunCloserBytes[k][8 + i])} << (8 * i);
    }
  }
  return words;
}();

CloserWords WordsOf(const OpenTagNode* n) {
  CloserWords w;
  std::memcpy(&w.Head, n->Tag, sizeof w.Head);
  std::memcpy(&w.Rest, n->Tag + sizeof w.Head, sizeof w.Rest);
  return w;
}

// Whether a node's tag is closer k. A node's tag is zero-filled to the end
// of its bytes and every closer is shorter than 16, so their first 16 bytes
// are equal exactly when the texts are (two words).
bool SameTag(const CloserWords& w, unsigned k) {
  return w.Head == kRunCloserWords[k].Head && w.Rest == kRunCloserWords[k].Rest;
}

// The run's own closers: the top `owned` nodes of the main stack. Which of
// kRunClosers are among them is read once; the stack is searched only for
// those.
class OwnedClosers {
 public:
  OwnedClosers(const ConversionContext* c, int owned) : owned_(owned) {
    int i = 0;
    for (const OpenTagNode* n = c->Writer.MainStack; n != nullptr && i < owned; n = n->Next, ++i) {
      const CloserWords w = WordsOf(n);
      for (unsigned k = 0; k < std::size(kRunClosers); ++k) {
        if (SameTag(w, k)) {
          present_ |= 1u << k;
          break;
        }
      }
    }
  }

  // Closes (writing) through closer k when it is one of the run's own: the
  // topmost such node and every node above it.
  void Close(ConversionContext* c, unsigned k) {
    if ((present_ & (1u << k)) == 0) return;
    int at = 0;
    for (const OpenTagNode* n = c->Writer.MainStack; n != nullptr && at < owned_; n = n->Next) {
      ++at;
      if (SameTag(WordsOf(n), k)) {
        CloseTagsThrough(c, kMainStack, kRunClosers[k], 1, 1, 0, 0, 0);
        owned_ -= at;
        return;
      }
    }
  }

 private:
  int owned_;
  unsigned present_ = 0;  // bit k: closer k among the owned nodes at the start
};

bool StartsNoCase(const BYTE* p, DWORD left, const char* prefix) {
  std::size_t n = std::strlen(prefix);
  return left >= n && strncasecmp(reinterpret_cast<const char*>(p), prefix, n) == 0;
}

// The scheme that opens an automatic link at p: "http://", "https://",
// "mailto:" or "skype:"; null when none does.
const char* LinkScheme(const BYTE* p, DWORD left) {
  switch (p[0]) {
    case 'h': case 'H':
      if (left >= 10) return StartsNoCase(p, left, "http://") ? "http://" : StartsNoCase(p, left, "https://") ? "https://" : nullptr;
      break;
    case 'm': case 'M':
      if (left >= 11 && StartsNoCase(p, left, "mailto:")) return "mailto:";
      break;
    case 's': case 'S':
      if (left >= 11 && StartsNoCase(p, left, "skype:")) return "skype:";
      break;
    default:
      break;
  }
  return nullptr;
}

// Bytes a run writes as they stand, one character each, while no automatic
// link is pending: printable ASCII but the markup characters, the hyphen
// (which becomes a figure dash or minus sign before a digit) and the blank
// (which may become a non-breaking space). Letters that may open a link
// are asked about one by one.
constexpr auto kPlainInRun = [] {
  std::array<bool, 256> plain{};
  for (int b = 0x21; b < 0x7F; ++b) plain[b] = true;
  for (BYTE b : {'"', '<', '>', '&', '-'}) plain[b] = false;
  return plain;
}();

// The first letters of LinkScheme's schemes.
constexpr auto kLinkStart = [] {
  std::array<bool, 256> start{};
  for (BYTE b : {'h', 'H', 'm', 'M', 's', 'S'}) start[b] = true;
  return start;
}();

bool IsDigit(BYTE b) { return b >= '0' && b <= '9'; }
bool IsLetter(BYTE b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }
bool InAddress(BYTE b) { return IsLetter(b) || IsDigit(b) || std::strchr("_-#,.?!=/\\%@';", b) != nullptr; }

// One run being written.
class RunWriter {
 public:
  RunWriter(ConversionContext* c, DWORD font) : c_(c), font_(font) {}

  void WriteText(const BYTE* text, DWORD length, const RecordNode* record);

 private:
  void Put(const char* text, DWORD n) { OutWrite(c_, kSelectOutput, text, n); }
  void Put(const char* text) { Put(text, static_cast<DWORD>(std::strlen(text))); }
  // Into the link as well, while one is open.
  void PutLinked(const char* text, DWORD n);
  bool OpenLink(const BYTE* p, DWORD left);
  DWORD PlainLength(const BYTE* p, DWORD left) const;
  DWORD PutPlain(const BYTE* p, DWORD n);
  void LineBreak(DWORD length, bool atEnd, const RecordNode* record);
  void Tab(const BYTE* text, DWORD length);
  void ClearEmptyCell() { c_->Writer.Text.EmptyCell[c_->Writer.Frame.TableDepth % kRenderTableSlots] = 0; }

  ConversionContext* c_;
  DWORD font_;
  DWORD column_ = 0;  // characters since the last tab stop
};

void RunWriter::PutLinked(const char* text, DWORD n) {
  TextRunState& t = c_->Writer.Text;
  if (t.AutoLinkPending != 0) {
    if (n > kAutoLinkSize - 1u - t.AutoLinkLength) {
      CloseAutoLink(c_);  // the address ends where the copy is full
    } else {
      std::memcpy(t.AutoLink + t.AutoLinkLength, text, n);
      t.AutoLinkLength = static_cast<WORD>(t.AutoLinkLength + n);
    }
  }
  Put(text, n);
}

// "http://", "https://", "mailto:" and "skype:" open an automatic link.
bool RunWriter::OpenLink(const BYTE* p, DWORD left) {
  TextRunState& t = c_->Writer.Text;
  if (!c_->Options.MakeURLHotspots || t.AutoLinkPending != 0) return false;
  const char* scheme = LinkScheme(p, left);
  if (scheme == nullptr) return false;
  WORD n = static_cast<WORD>(std::strlen(scheme));
  Put("<a href=\"");
  Put(reinterpret_cast<const char*>(p), n);  // the scheme as it stands
  std::memcpy(t.AutoLink, p, n);
  t.AutoLinkLength = n;
  t.AutoLinkPending = 1;
  return true;
}

// A rich-text line break; at the end of a paragraph's text it becomes the
// breaks that keep an empty line visible.
void RunWriter::LineBreak(DWORD length, bool atEnd, const RecordNode* record) {
  CloseAutoLink(c_);
  int breaks = 1;
  bool space = false;
  const RecordNode* n = record->Next;
  while (n != nullptr && !PastRange(c_, n) &&
         ((IsText(n) && !HasText(n)) || n->Signature == kEnd || n->Signature == kColor || n->Signature == kTextEffect))
    n = n->Next;
  if (atEnd && n != nullptr && n->Signature == kParagraph) {
    const RecordNode* before = record->Prev;
    if (length > 1) {
      breaks = 2;
    } else if (IsEndOf(before, kV4HotspotEnd) || (before != nullptr && IsEndOf(before->Prev, kV4HotspotEnd))) {
      space = true;
      breaks = 2;
    } else if (HasText(before)) {
      breaks = 2;
    } else {
      space = true;
    }
  }
  if (space) Put(NonBreakingSpace(c_));
  for (int i = 0; i < breaks; ++i) WriteLineBreak(c_, 0, 0);
  ClearEmptyCell();
}

// The bytes from p on that the loop below would write as they stand (no
// automatic link pending): kPlainInRun, blanks while blanks are not kept
// (or a lone blank of a proportional font), and no link's start.
DWORD RunWriter::PlainLength(const BYTE* p, DWORD left) const {
  const ConversionOptions& o = c_->Options;
  const bool links = o.MakeURLHotspots;
  const bool keepBlanks = o.PreserveSpaces;
  const bool mono = FontFace(font_) == kFaceMonospace;
  DWORD k = 0;
  for (; k < left; ++k) {
    const BYTE b = p[k];
    if (b == ' ') {
      if (keepBlanks && (k + 1 == left || p[k + 1] == ' ' || mono)) break;
      continue;
    }
    if (!kPlainInRun[b]) break;
    if (links && kLinkStart[b] && LinkScheme(p + k, left - k) != nullptr) break;
  }
  return k;
}

// Writes the first of n such bytes at once: as many as the byte-wise writes
// would put before the output is delivered (FlushWhenFull's limit) or the
// buffer is full. The count written; 0 leaves them to the byte-wise way.
DWORD RunWriter::PutPlain(const BYTE* p, DWORD n) {
  DWORD length = 0;
  if (!SettledOutputLength(c_, &length)) return 0;
  const std::size_t capacity = c_->Render.OutputCapacity;
  std::size_t most = capacity > length + 1u ? capacity - length - 1u : 0;
  const DWORD limit = FlushWhenFullLimit(c_);
  if (limit != ~DWORD{0}) {
    if (length > limit) return 0;
    most = std::min<std::size_t>(most, std::size_t{limit} - length + 1u);
  }
  const DWORD put = static_cast<DWORD>(std::min<std::size_t>(n, most));
  if (put > 0) OutWrite(c_, kSelectOutput, reinterpret_cast<const char*>(p), put);
  return put;
}

void RunWriter::Tab(const BYTE* text, DWORD length) {
  CloseAutoLink(c_);
  const DWORD count = TabEmSpaces(c_, column_, text, length);
  if (count == 0) Put(" ", 1);
  for (DWORD i = 0; i < count; ++i) Put(kEmSpace);
  column_ = 0;
}

void RunWriter::WriteText(const BYTE* text, DWORD length, const RecordNode* record) {
  const ConversionOptions& o = c_->Options;
  TextRunState& t = c_->Writer.Text;
  char reference[kReferenceSize];
  const bool stretches = runTextPath.load(std::memory_order_relaxed) == static_cast<BYTE>(RunTextPath::kStretches);
  for (DWORD i = 0; i < length;) {
    FlushWhenFull(c_);
    const BYTE* p = text + i;
    const DWORD left = length - i;
    if (stretches && t.AutoLinkPending == 0) {
      const DWORD plain = PlainLength(p, left);
      if (plain > 0) {
        if (const DWORD put = PutPlain(p, plain); put > 0) {
          column_ += put;
          i += put;
          continue;
        }
      }
    }
    std::size_t size = nn::LmbcsCharLength(p, left);
    DWORD n = size == 0 ? 1 : size > left ? left : static_cast<DWORD>(size);
    const BYTE b = *p;
    if (b != '\t') ++column_;
    if (n > 1 || b >= 0x80) {
      PutLinked(reference, static_cast<DWORD>(CharacterReference(c_, p, static_cast<WORD>(n), reference)));
      i += n;
      continue;
    }
    switch (b) {
      case '\0':
        LineBreak(length, left == 1, record);
        break;
      case '\t':
        Tab(text, length);
        break;
      case ' ':
        CloseAutoLink(c_);
        if (o.PreserveSpaces && (left == 1 || p[1] == ' ' || FontFace(font_) == kFaceMonospace)) {
          for (; i < length && text[i] == ' '; ++i) Put(NonBreakingSpace(c_));
          continue;
        }
        Put(" ", 1);
        break;
      case '"':
        CloseAutoLink(c_);
        Put("&quot;");
        break;
      case '<':
        CloseAutoLink(c_);
        Put("&lt;");
        break;
      case '>':
        CloseAutoLink(c_);
        Put("&gt;");
        break;
      case '&':
        PutLinked("&amp;", 5);
        break;
      case '-':
        // Inside an automatic link a hyphen is part of the address.
        if (t.AutoLinkPending != 0 || left == 1 || !IsDigit(p[1])) {
          PutLinked("-", 1);
        } else {
          Put(i > 0 && IsDigit(p[-1]) ? "&#8210;" : "&#8722;");
        }
        break;
      default:
        if (OpenLink(p, left)) {
          i += t.AutoLinkLength;
          continue;
        }
        if (b < 0x20 || b == 0x7F) {
          CloseAutoLink(c_);
          Put(reference, static_cast<DWORD>(ControlReference(c_, b, reference)));
          break;
        }
        if (t.AutoLinkPending != 0 && !InAddress(b)) CloseAutoLink(c_);
        PutLinked(reinterpret_cast<const char*>(p), 1);
        break;
    }
    ++i;
  }
}

// The run's font tags; a text that repeats what stands right before
// it is taken back with every closer it pushed.
void WriteRunFont(ConversionContext* c, const RecordNode* run, const RecordNode* last, DWORD font, bool plain) {
  ColorValue color{};
  if (RenderTracing()) RenderTrace("ProcessXMLText - About to check color value");
  bool hasColor = RunColor(last, &color);
  char* start = c->Render.OutputBuffer;
  char* before = OutWritePosition(c, kSelectOutput);
  WriteFontStartTags(font, hasColor ? &color : nullptr, nullptr, c, 0, 0, run->Signature == kBidiText, plain, 0);
  char* after = OutWritePosition(c, kSelectOutput);
  if (start == nullptr || before == nullptr || after == nullptr || after <= before) return;
  std::size_t n = static_cast<std::size_t>(after - before);
  if (static_cast<std::size_t>(before - start) < n || std::memcmp(before - n, before, n) != 0) return;
  for (WORD k = c->Writer.Text.FontTagPushes; k > 0; --k) CloseTagsThrough(c, kMainStack, nullptr, 0, 0, 0, 0, 0);
  c->Writer.Text.FontTagPushes = 0;
  *before = '\0';
  c->Render.WritePosition = before;
  OutAppend(c, kSelectOutput, "");  // keeps the text length
}

void WritePendingNote(ConversionContext* c) {
  TextRunState& t = c->Writer.Text;
  if (t.PendingNote[0] == '\0') return;
  bool italic = IsTagOpen(c, kMainStack, "</i>", 0) == 0;
  if (italic) OutWrite(c, kSelectOutput, "<i>", 3);
  AppendHTMLTextAtCursor(c, t.PendingNote, static_cast<WORD>(strnlen(t.PendingNote, kPendingNoteSize)), 0, 0);
  if (italic) OutWrite(c, kSelectOutput, "</i>", 4);
  t.PendingNote[0] = '\0';
}

}  // namespace

void RunTextUsePath(RunTextPath path) { runTextPath.store(static_cast<BYTE>(path), std::memory_order_relaxed); }

DWORD RunFont(const RecordNode* run) {
  const RecordNode* before = run->Prev;
  if (before != nullptr && before->Signature == kBegin) before = before->Prev;
  if (before != nullptr && before->Signature == kTextEffect) return FontOf(before);
  return FontOf(run);
}

bool RunColor(const RecordNode* last, ColorValue* color) {
  const RecordNode* n = last->Next;
  if (n != nullptr && n->Signature == kEnd) n = n->Next;
  if (n == nullptr || n->Signature != kColor || n->Data == nullptr || n->Length < kColorLength) return false;
  std::memcpy(&color->Flags, n->Data + 2, sizeof color->Flags);
  color->Red = n->Data[4];
  color->Green = n->Data[5];
  color->Blue = n->Data[6];
  color->Component4 = n->Data[7];
  return true;
}

STATUS ProcessXMLText(ConversionContext* c, WORD stopSignature, WORD blankLineMode) {
  if (c == nullptr || c->Writer.CurrentRecord == nullptr) return NOERROR;
  if (RenderTracing()) RenderTrace("ProcessXMLText - IN");
  WriterState& w = c->Writer;
  TextRunState& t = w.Text;
  RecordNode* run = w.CurrentRecord;
  const RecordNode* start = run;
  while (run != nullptr && !IsText(run) && run->Signature != kEnd && run->Next != nullptr && !PastRange(c, run->Next))
    run = run->Next;
  w.CurrentRecord = run;
  RecordNode* last = run;
  int owned = 0;
  if (IsText(run)) {
    // Both walks look only at records; the one forward fails sooner on most runs.
    const bool sole = SoleInParagraph(c, run) && FirstInParagraph(start);
    const DWORD font = RunFont(run);
    // The run: this record and the text records in its font after it.
    while (IsText(last->Next) && !PastRange(c, last->Next) && FontOf(last->Next) == FontOf(run)) last = last->Next;
    const bool empty = !HasText(run) && !t.HotspotForce;
    // An empty record passed over takes only itself: the text records in
    // its font after it are runs of their own, not lost with it.
    if (empty && !sole) last = run;
    if (!empty || sole) {
      ApplyStyleMappings(c, font);
      WriteRunFont(c, run, last, font, sole && !HasText(run));
      owned = t.FontTagPushes;  // the top of the stack
      RunWriter writer(c, font);
      for (RecordNode* r = run;; r = r->Next) {
        const BYTE* text = HasText(r) ? r->Data + kTextOffset : reinterpret_cast<const BYTE*>("");
        DWORD length = TextLength(r);
        if (r == run && t.HotspotForce && c->Session != nullptr) {
          text = reinterpret_cast<const BYTE*>(c->Session->ResultBuffer);
          length = c->Session->ResultLength;
        }
        static const BYTE kLineBreak[1] = {0};
        if (r == run && blankLineMode != 0 && length > 0 &&
            IsBlankRun(reinterpret_cast<const char*>(text), static_cast<WORD>(length > 0xFFFF ? 0xFFFF : length))) {
          text = kLineBreak;
          length = 1;
        }
        if (length > 0) t.EmptyCell[w.Frame.TableDepth % kRenderTableSlots] = 0;
        writer.WriteText(text, length, r);
        WritePendingNote(c);
        if (r == last) break;
      }
    }
  }
  // The run's own closers, then the record after the run.
  CloseAutoLink(c);
  OwnedClosers closers(c, owned);
  if (owned > 0) {
    for (unsigned k = 0; k < kSpanCloser; ++k) closers.Close(c, k);
  }
  w.CurrentRecord = last->Next;
  if (stopSignature == kText || stopSignature == kBidiText) {
    while (w.CurrentRecord != nullptr && w.CurrentRecord->Signature != kEnd) w.CurrentRecord = w.CurrentRecord->Next;
  }
  closers.Close(c, kSpanCloser);
  if (RenderTracing()) RenderTrace("ProcessXMLText - OUT");
  return NOERROR;
}
