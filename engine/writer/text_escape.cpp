// AppendEscapedHTMLText and the character rules it shares with the text-run
// writer: entity names, numeric references through ISO-8859-1 and Unicode,
// non-breaking spaces, line breaks, and the pending automatic link.
#include "writer/text_escape.h"

#include "LSXLsiSession.h"
#include "htmlparse/entity_table.h"
#include "session/conversion_context.h"
#include "session/lmbcs_output.h"
#include "session/session_globals.h"
#include "writer/output_buffer.h"

#include "nnotes/log.h"
#include "nnotes/nls.h"
#include "nnotes/status.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace {

// Bytes a single character can translate to.
constexpr WORD kTranslateRoom = 10;
// Characters between two tests of the periodic flush.
constexpr DWORD kFlushInterval = 100;

constexpr BYTE kEuro[] = {0x14, 0x20, 0xAC};
constexpr BYTE kTrade[] = {0x01, 0x76};

NLS_PINFO CharsetInfo(const ConversionContext* context) {
  const LSXLsiSession* s = context != nullptr ? context->Session : nullptr;
  return s != nullptr && s->Globals != nullptr ? s->Globals->CharsetInfo : NLS_current_info();
}

bool XmlEntities(const ConversionContext* context) {
  return (context->Options.EventFlags & kEventXmlEntities) != 0;
}

// Translates one LMBCS character into the platform set csid. 0 and the
// bytes in out, or the platform's status.
STATUS TranslateOne(WORD csid, const BYTE* ch, WORD length, BYTE* out, WORD* outLength) {
  NLS_PINFO set = nullptr;
  STATUS s = NLS_load_charset(csid, &set);
  if (s != NOERROR) return s;
  *outLength = kTranslateRoom;
  s = NLS_translate(ch, length, out, outLength, NLS_SOURCEISLMBCS | NLS_TARGETISLOADED, set);
  NLS_unload_charset(set);
  return s;
}

// "&#%u;" for a character code, unless XML cannot carry it: never a
// reference to NUL, and no C0 control but TAB, CR and LF in XHTML.
int Numeric(const ConversionContext* context, DWORD code, char* out) {
  if (code == 0) return 0;
  bool xhtml = context->Options.OutputLanguage == kLanguageXhtml;
  if (xhtml && code < 0x20 && code != '\t' && code != '\r' && code != '\n') return 0;
  return std::snprintf(out, kReferenceSize, "&#%u;", code);
}

int Named(const char* name, char* out) { return std::snprintf(out, kReferenceSize, "&%s;", name); }

int Copy(const BYTE* ch, WORD length, char* out) {
  if (length >= kReferenceSize) return 0;
  std::memcpy(out, ch, length);
  out[length] = '\0';
  return length;
}

bool Same(const BYTE* ch, WORD length, const BYTE* form, WORD formLength) {
  return length == formLength && std::memcmp(ch, form, length) == 0;
}

}  // namespace

const char* NonBreakingSpace(const ConversionContext* context) {
  return XmlEntities(context) ? "&#160;" : "&nbsp;";
}

int CharacterReference(const ConversionContext* context, const BYTE* ch, WORD length, char* out) {
  out[0] = '\0';
  if (ch == nullptr || length == 0) return 0;
  bool xml = XmlEntities(context);
  if (!xml) {
    const char* name = EntityNameForText(CharsetInfo(context), ch, length);
    if (name != nullptr) return Named(name, out);
  }
  BYTE latin[kTranslateRoom] = {};
  WORD latinLength = 0;
  if (TranslateOne(NLS_CS_ISO88591, ch, length, latin, &latinLength) == NOERROR && latinLength == 1) {
    if (latin[0] != '?') return Numeric(context, latin[0], out);
    // Not in ISO-8859-1: its Unicode value, one reference of the code point
    // for a character beyond U+FFFF (a surrogate pair there).
    BYTE ucs[kTranslateRoom] = {};
    WORD ucsLength = 0;
    const DWORD code = TranslateOne(NLS_CS_UNICODE, ch, length, ucs, &ucsLength) == NOERROR
                           ? Utf16Value(ucs, ucsLength)
                           : kNoUtf16Value;
    if (code != kNoUtf16Value) return Numeric(context, code, out);
    return Copy(ch, length, out);
  }
  if (Same(ch, length, kEuro, sizeof kEuro)) return xml ? Numeric(context, 8364, out) : Named("euro", out);
  if (Same(ch, length, kTrade, sizeof kTrade) && !context->Options.NoExtendedSpecialCharacters)
    return xml ? Numeric(context, 8482, out) : Named("trade", out);
  // The translation failed: the character's own code, when it has one.
  DWORD code = SingleCodePoint(ch, length);
  return code != kNoCodePoint ? Numeric(context, code, out) : 0;
}

DWORD TabEmSpaces(const ConversionContext* context, DWORD column, const BYTE* text, DWORD length) {
  const WORD stops = context->Options.TabWidth;
  if (stops < 3) return stops;
  const DWORD col = column % stops;
  DWORD count = stops - col > 1 ? stops - col : 2u * stops - col;
  if (context->Writer.Text.InSection == 0 || text == nullptr) return count;
  auto starts = [&](const char* p, DWORD min) { return length >= min && std::memcmp(text, p, std::strlen(p)) == 0; };
  if (starts("From:", 6) || starts("Date:", 6)) return 5;
  if (starts("To:", 4)) return 6;
  if (starts("Subject:", 8)) return 4;
  return count;
}

int ControlReference(const ConversionContext* context, BYTE byte, char* out) {
  out[0] = '\0';
  const EntityRow* row = EntityRowForText(CharsetInfo(context), &byte, 1);
  if (row != nullptr) return XmlEntities(context) ? Numeric(context, row->Code, out) : Named(row->Name, out);
  BYTE latin[kTranslateRoom] = {};
  WORD latinLength = 0;
  if (TranslateOne(NLS_CS_ISO88591, &byte, 1, latin, &latinLength) == NOERROR && latinLength == 1)
    return Numeric(context, latin[0], out);
  // The byte itself, where the output can carry it.
  char probe[kReferenceSize];
  return Numeric(context, byte, probe) > 0 ? Copy(&byte, 1, out) : 0;
}

void CloseAutoLink(ConversionContext* context) {
  if (context == nullptr) return;
  TextRunState& t = context->Writer.Text;
  if (t.AutoLinkPending == 0) return;
  t.AutoLinkPending = 0;
  OutWrite(context, kSelectOutput, "\">", 2);
  OutWrite(context, kSelectOutput, t.AutoLink, t.AutoLinkLength);
  OutWrite(context, kSelectOutput, "</a>", 4);
  t.AutoLinkLength = 0;
}

STATUS FlushWhenFullOf(ConversionContext* context, bool closeLinkFirst) {
  const DWORD threshold = FlushWhenFullLimit(context);
  if (threshold == ~DWORD{0}) return NOERROR;
  if (OutTextLength(context) <= threshold) return NOERROR;
  // Otherwise an open automatic link stays open: its address is kept apart
  // from the buffer, so the link goes on whole after the delivery.
  if (closeLinkFirst) CloseAutoLink(context);
  return DrainOutputBuffer(context);
}

namespace {

// Where escaped text goes: the main output at its write pointer, or a
// caller's buffer of a given size.
class EscapeSink {
 public:
  EscapeSink(ConversionContext* context, char* output, DWORD size) : context_(context), buffer_(output) {
    if (buffer_ == nullptr) return;
    size_ = size;
    used_ = size_ > 0 ? static_cast<DWORD>(strnlen(buffer_, size_ - 1)) : 0;
    if (size_ > 0) buffer_[used_] = '\0';
  }
  bool AtCursor() const { return buffer_ == nullptr; }
  bool ok() const { return ok_; }

  void Put(const char* text, DWORD n) {
    if (!ok_ || n == 0) return;
    if (AtCursor()) {
      ok_ = OutWrite(context_, kSelectOutput, text, n);
      return;
    }
    if (size_ == 0 || n > size_ - 1 - used_) {
      Overflow(n);
      return;
    }
    std::memcpy(buffer_ + used_, text, n);
    used_ += n;
    buffer_[used_] = '\0';
  }
  void Put(const char* text) { Put(text, static_cast<DWORD>(std::strlen(text))); }
  // n bytes at once when they fit without a drain of the main buffer or an
  // overflow; false (nothing written) otherwise, for byte-wise Puts.
  bool PutWhole(const char* text, DWORD n) {
    if (!ok_) return false;
    if (AtCursor()) {
      DWORD room = 0;
      char* at = OutFreeSpace(context_, &room);
      if (at == nullptr || room < n) return false;
      std::memcpy(at, text, n);
      OutAdvance(context_, n);
      return true;
    }
    if (size_ == 0 || n > size_ - 1 - used_) return false;
    Put(text, n);
    return true;
  }

 private:
  void Overflow(DWORD need) {
    ok_ = false;
    if (context_->Writer.OverflowStatus == NOERROR) {
      AddInLogMessageText("rtproc5: %u bytes of escaped text do not fit their buffer", NOERROR, need);
    }
    context_->Writer.OverflowStatus = nnstatus::kNoMemory;
  }

  ConversionContext* context_;
  char* buffer_;
  DWORD size_ = 0;
  DWORD used_ = 0;
  bool ok_ = true;
};

// A byte the loop below would put as it is, one character long: printable
// ASCII other than the five it escapes, and a blank when blanks go as they
// are (raw mode, or blanks not kept).
constexpr bool PutAsItIs(BYTE c, bool blanks) {
  if (c < 0x20 || c >= 0x7F) return false;
  switch (c) {
    case '"':
    case '<':
    case '>':
    case '&':
    case '\'':
      return false;
    case ' ':
      return blanks;
    default:
      return true;
  }
}

// PutAsItIs of every byte, without and with blanks going as they are: the
// scan for such bytes reads one entry a byte.
constexpr auto kAsItIs = [] {
  std::array<std::array<bool, 256>, 2> table{};
  for (int blanks = 0; blanks < 2; ++blanks) {
    for (int c = 0; c < 256; ++c) table[blanks][c] = PutAsItIs(static_cast<BYTE>(c), blanks != 0);
  }
  return table;
}();

WORD CharLength(const BYTE* p, DWORD left) {
  std::size_t n = nn::LmbcsCharLength(p, left);
  if (n == 0) n = 1;
  return static_cast<WORD>(n > left ? left : n);
}

}  // namespace

STATUS AppendEscapedHTMLText(ConversionContext* context, const char* text, WORD length, char* output,
                             DWORD outputSize, int attributeMode, int formulaMode, int rawMode,
                             int periodicFlush) {
  if (context == nullptr || text == nullptr) return NOERROR;
  if (formulaMode != 0) {
    length = ComputeFormulaText(context, text, length);
    text = context->Session != nullptr ? context->Session->ResultBuffer : "";
  }
  EscapeSink out(context, output, outputSize);
  const ConversionOptions& o = context->Options;
  const BYTE* p = reinterpret_cast<const BYTE*>(text);
  char reference[kReferenceSize];
  const std::array<bool, 256>& asItIs = kAsItIs[rawMode != 0 || !o.PreserveSpaces ? 1 : 0];
  DWORD count = 0;
  for (DWORD i = 0; i < length && out.ok(); ++count) {
    if (periodicFlush != 0 && out.AtCursor() && count % kFlushInterval == 0) FlushWhenFull(context);
    // A run of bytes written as they are, up to the next periodic flush.
    DWORD plain = 0;
    const DWORD most = std::min<DWORD>(length - i, kFlushInterval - count % kFlushInterval);
    while (plain < most && asItIs[p[i + plain]]) ++plain;
    if (plain > 1 && out.PutWhole(reinterpret_cast<const char*>(p + i), plain)) {
      i += plain;
      count += plain - 1;
      continue;
    }
    WORD n = CharLength(p + i, length - i);
    BYTE c = p[i];
    if (n > 1 || c >= 0x80) {
      out.Put(reference, static_cast<DWORD>(CharacterReference(context, p + i, n, reference)));
      i += n;
      continue;
    }
    bool last = i + 1 == length;
    switch (c) {
      case '"': out.Put("&quot;"); break;
      case '<': out.Put("&lt;"); break;
      case '>': out.Put("&gt;"); break;
      case '&': out.Put(rawMode != 0 ? "&" : "&amp;"); break;
      case '\'': out.Put(attributeMode != 0 ? "&#39;" : "'"); break;
      case '\0':
        if (attributeMode == 0) {
          out.Put("\r\n");
        } else {
          out.Put(reference, static_cast<DWORD>(ControlReference(context, c, reference)));
        }
        break;
      case '\r':
      case '\n':
        if (attributeMode == 0) out.Put(reference, static_cast<DWORD>(ControlReference(context, c, reference)));
        break;
      case ' ':
        if (rawMode != 0 || !o.PreserveSpaces || (!last && p[i + 1] != ' ')) {
          out.Put(" ", 1);
          break;
        }
        // This blank and every blank right after it.
        for (; i < length && p[i] == ' '; ++i) out.Put(NonBreakingSpace(context));
        continue;
      case '\t':
        if (o.TabWidth == 0) {
          out.Put(" ", 1);
        } else {
          for (WORD k = 0; k < o.TabWidth; ++k) out.Put(NonBreakingSpace(context));
        }
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out.Put(reference, static_cast<DWORD>(ControlReference(context, c, reference)));
        } else {
          out.Put(reinterpret_cast<const char*>(&c), 1);
        }
        break;
    }
    ++i;
  }
  return out.ok() ? NOERROR : nnstatus::kNoMemory;
}

STATUS AppendHTMLTextAtCursor(ConversionContext* context, const char* text, WORD length, int attributeMode,
                              int formulaMode) {
  return AppendEscapedHTMLText(context, text, length, nullptr, 0, attributeMode, formulaMode, 0, 1);
}
