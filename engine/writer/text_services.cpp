// TextToHtmlEntities, TranslateCharset, FormatUnidList and
// ItemOrFormulaAsText.
#include "writer/text_services.h"

#include "LSXLsiSession.h"
#include "session/conversion_context.h"
#include "writer/text_escape.h"

#include "nnotes/ids.h"
#include "nnotes/log.h"
#include "nnotes/nls.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The line is passed as an argument to a fixed "%s" format, so a percent sign inside it is logged
// as it stands and not read as a conversion.
void Log(const char* line) { AddInLogMessageText("%s", NOERROR, line); }

// Appends whole pieces to a terminated text in a buffer of a given size.
class Appender {
 public:
  // Needs used < size, with dest terminated at used. Otherwise the unsigned room computed in Put
  // wraps round to a huge number. Both users test for a zero size before they construct one.
  Appender(char* dest, DWORD size, DWORD used) : dest_(dest), size_(size), used_(used) {}
  bool Put(const char* text, DWORD n) {
    // The first piece refused stops all later ones. Without this, a shorter piece could still fit
    // after the gap and the text would go on with a part missing in the middle.
    if (!ok_) return false;
    // One byte stays back for the terminator. With size 10 and 6 used there is room for 3, so
    // "&lt;" with its 4 bytes is refused whole and no half entity is left behind.
    if (n > size_ - 1 - used_) {
      ok_ = false;
      return false;
    }
    std::memcpy(dest_ + used_, text, n);
    used_ += n;
    dest_[used_] = '\0';
    return true;
  }
  bool Put(const char* text) { return Put(text, static_cast<DWORD>(std::strlen(text))); }
  bool ok() const { return ok_; }

 private:
  char* dest_;
  DWORD size_;
  DWORD used_;
  bool ok_ = true;
};

// The reference rules of the export services: numeric references, and
// no C0 control but TAB, CR and LF as a reference (as in XHTML output).
std::unique_ptr<ConversionContext> ReferenceRules(LSXLsiSession* session) {
  // CharacterReference and ControlReference take their rules from a whole conversion context, so
  // one is built just for the call, with nothing set but the session and these two options.
  auto rules = std::make_unique<ConversionContext>();
  rules->Session = session;
  rules->Options.EventFlags |= kEventXmlEntities;
  rules->Options.OutputLanguage = kLanguageXhtml;
  return rules;
}

}  // namespace

// Appends to the text already in dest, so the caller must hand in a terminated buffer, an empty
// one for a fresh start. When room runs out, what was written until then stays, terminated, and
// kNoMemory is returned.
STATUS TextToHtmlEntities(LSXLsiSession* session, const char* text, WORD length, char* dest, DWORD size,
                          BOOL dropLineEnds, BOOL blanksAsReferences) {
  if (text == nullptr || dest == nullptr || size == 0) {
    Log("rtproc5: HTML text of a missing text or destination not written");
    return NOERROR;
  }
  DWORD used = static_cast<DWORD>(strnlen(dest, size));
  // No terminator was found within size bytes, so there is no end to append to. Passing this test
  // also gives the Appender its used < size.
  if (used == size) {
    Log("rtproc5: HTML text not written: its destination holds no terminated text");
    return nnstatus::kNoMemory;
  }
  std::unique_ptr<ConversionContext> rules = ReferenceRules(session);
  Appender out(dest, size, used);
  const BYTE* p = reinterpret_cast<const BYTE*>(text);
  char reference[kReferenceSize];
  for (DWORD i = 0; i < length && out.ok();) {
    std::size_t n = nn::LmbcsCharLength(p + i, length - i);
    if (n == 0) n = 1;
    // A multibyte character cut off by the end of the text is shortened to the bytes that are
    // left, so neither the reference nor the step forward passes length.
    if (n > length - i) n = length - i;
    BYTE c = p[i];
    if (n > 1 || c >= 0x80) {
      int written = CharacterReference(rules.get(), p + i, static_cast<WORD>(n), reference);
      out.Put(reference, static_cast<DWORD>(written));
      i += static_cast<DWORD>(n);
      continue;
    }
    switch (c) {
      // A tab becomes one ordinary blank, also when blanksAsReferences is set.
      case '\t': out.Put(" ", 1); break;
      case ' ': out.Put(blanksAsReferences ? "&#160;" : " "); break;
      case '"': out.Put("&quot;"); break;
      case '&': out.Put("&amp;"); break;
      case '<': out.Put("&lt;"); break;
      case '>': out.Put("&gt;"); break;
      case '\r':
      case '\n':
        // This break leaves only the switch, and the ++i below still steps over the byte. A line
        // end that is kept falls through and, being below 0x20, is written by ControlReference.
        if (dropLineEnds) break;
        [[fallthrough]];
      default:
        if (c < 0x20 || c == 0x7F) {
          int written = ControlReference(rules.get(), c, reference);
          out.Put(reference, static_cast<DWORD>(written));
        } else {
          out.Put(reinterpret_cast<const char*>(&c), 1);
        }
        break;
    }
    ++i;
  }
  if (!out.ok()) {
    char line[112];
    std::snprintf(line, sizeof line, "rtproc5: HTML text of %u bytes cut to its destination of %u bytes",
                  static_cast<unsigned>(length), static_cast<unsigned>(size));
    Log(line);
    return nnstatus::kNoMemory;
  }
  return NOERROR;
}

// On entry *size is the size of dest, on return the length of the text in it without the
// terminator. It is set to 0 before the work starts, so each failure after that reports an empty
// text without setting it again.
WORD TranslateCharset(LSXLsiSession* /*session*/, WORD csid, const char* text, WORD length, char* dest,
                      WORD* size) {
  if (size == nullptr || *size == 0 || dest == nullptr) {
    Log("rtproc5: text not translated: no destination or no size given");
    if (size != nullptr) *size = 0;
    return 0;
  }
  std::memset(dest, 0, *size);
  // The translation is offered one byte less than dest has, which keeps dest[written] inside the
  // buffer even when the text fills all the room.
  WORD room = static_cast<WORD>(*size - 1);
  *size = 0;
  if (text == nullptr || length == 0 || room == 0) return 0;
  NLS_PINFO set = nullptr;
  STATUS s = NLS_load_charset(csid, &set);
  char line[96];
  if (s != NOERROR) {
    std::snprintf(line, sizeof line, "rtproc5: character set %u could not be loaded (status %u)", csid, s);
    Log(line);
    return 0;
  }
  WORD written = room;
  s = NLS_translate(reinterpret_cast<const BYTE*>(text), length, reinterpret_cast<BYTE*>(dest), &written,
                    NLS_SOURCEISLMBCS | NLS_TARGETISLOADED, set);
  NLS_unload_charset(set);
  // A translation that ran out of room is kept as a shortened text. Other failures clear the
  // buffer, so no partly translated bytes are left in it.
  if (s != NOERROR && s != nnstatus::kBufferTooSmall) {
    std::memset(dest, 0, room);
    std::snprintf(line, sizeof line, "rtproc5: text not translated into character set %u (status %u)", csid, s);
    Log(line);
    return 0;
  }
  if (written > room) written = room;
  dest[written] = '\0';
  // A zero byte at the end of the translated text is not counted, but just one and only from two
  // bytes up: 4 bytes ending in zero give 3, a single zero byte stays 1.
  if (written >= 2 && dest[written - 1] == '\0') --written;
  *size = written;
  return written;
}

// The list is a WORD count followed directly by the identifiers. Returns the length written
// without the terminator. Identifiers that no longer fit are left off without a log line.
DWORD FormatUnidList(const void* list, DWORD listBytes, char* dest, DWORD size, const char* separator) {
  if (dest == nullptr || size == 0) {
    Log("rtproc5: identifier list not written: no destination");
    return 0;
  }
  dest[0] = '\0';
  if (list == nullptr || listBytes < sizeof(WORD)) {
    if (list == nullptr) Log("rtproc5: identifier list not written: no list");
    return 0;
  }
  if (separator == nullptr) separator = ",";
  const BYTE* p = static_cast<const BYTE*>(list);
  WORD count = 0;
  std::memcpy(&count, p, sizeof count);
  // Whole identifiers the given bytes can hold: 34 bytes less the 2 of the count give 32, room for
  // 2 of 16 bytes. A larger count is cut to this, so the loop never reads past listBytes.
  DWORD present = (listBytes - sizeof(WORD)) / sizeof(UNID);
  if (count > present) {
    char line[112];
    std::snprintf(line, sizeof line, "rtproc5: identifier list counts %u identifiers in room for %u", count,
                  static_cast<unsigned>(present));
    Log(line);
    count = static_cast<WORD>(present);
  }
  Appender out(dest, size, 0);
  DWORD used = 0;
  const DWORD sepLength = static_cast<DWORD>(std::strlen(separator));
  for (WORD i = 0; i < count; ++i) {
    UNID unid{};
    // Copied out because the identifiers start 2 bytes into the list, where a DWORD need not be
    // aligned.
    std::memcpy(&unid, p + sizeof(WORD) + std::size_t(i) * sizeof(UNID), sizeof unid);
    char text[UNID_TEXT_SIZE];
    // In both halves the second DWORD is printed before the first, each as 8 hex digits with
    // leading zeros, so the text has a fixed length.
    std::snprintf(text, sizeof text, "%.8lX%.8lX%.8lX%.8lX", static_cast<unsigned long>(unid.File.Innards[1]),
                  static_cast<unsigned long>(unid.File.Innards[0]), static_cast<unsigned long>(unid.Note.Innards[1]),
                  static_cast<unsigned long>(unid.Note.Innards[0]));
    // The separator and the identifier go in together, or neither.
    DWORD need = (i > 0 ? sepLength : 0) + UNID_TEXT_SIZE - 1;
    // The same sum as the Appender's own test, made for both pieces together, so neither Put below
    // can fail and used stays equal to what was written. With a one-byte separator, 66 bytes hold
    // two identifiers and 65 only one.
    if (need > size - 1 - used) break;
    if (i > 0) out.Put(separator, sepLength);
    out.Put(text, UNID_TEXT_SIZE - 1);
    used += need;
  }
  return used;
}

// Evaluates either the caller's computation, when started is given, or one compiled here from
// formula, which is then ignored otherwise. A formula that fails on the note is logged and returns
// NOERROR, with type left as it was.
STATUS ItemOrFormulaAsText(NOTEHANDLE note, const char* formula, WORD formulaLength, HCOMPUTE started,
                           WORD* type, char* dest, WORD size, BOOL append) {
  if (note == NULLHANDLE || dest == nullptr || size == 0 || (started == NULLHANDLE && formula == nullptr)) {
    Log("rtproc5: formula text not computed: a note, formula or destination is missing");
    return nnstatus::kMissingArgument;
  }
  char line[112];
  HCOMPUTE compute = started;
  if (started == NULLHANDLE) {
    FORMULAHANDLE compiled = NULLHANDLE;
    WORD compiledLength = 0;
    STATUS s = NSFFormulaCompile(nullptr, 0, formula, formulaLength, &compiled, &compiledLength, nullptr, nullptr,
                                 nullptr, nullptr, nullptr);
    if (s != NOERROR) {
      std::snprintf(line, sizeof line, "rtproc5: formula for a text does not compile (status %u)", s);
      Log(line);
      return s;
    }
    s = NSFComputeStart(0, OSLockObject(compiled), &compute);
    OSUnlockObject(compiled);
    OSMemFree(compiled);
    if (s != NOERROR) {
      std::snprintf(line, sizeof line, "rtproc5: formula for a text could not be started (status %u)", s);
      Log(line);
      return s;
    }
  }
  // With append this is where the new text starts. If dest has no terminator it equals size, and
  // then the room test below fails even for an empty text.
  std::size_t existing = append ? strnlen(dest, size) : 0;
  DHANDLE result = NULLHANDLE;
  WORD resultLength = 0;
  STATUS s = NSFComputeEvaluate(compute, note, &result, &resultLength, nullptr, nullptr, nullptr);
  STATUS status = NOERROR;
  if (s != NOERROR || result == NULLHANDLE) {
    // Never the text of an earlier value: a caller reusing its buffer
    // would show it as this note's.
    if (existing < size) dest[existing] = '\0';
    std::snprintf(line, sizeof line, "rtproc5: formula for a text failed on the note (status %u)", s);
    Log(line);
  } else {
    const BYTE* block = static_cast<const BYTE*>(OSLockObject(result));
    WORD valueType = 0;
    // Room for the longest text a WORD length can describe and its terminator, taken from the heap
    // because 64 KB is much for a stack frame.
    std::vector<char> text(std::size_t(0xFFFF) + 1);
    std::size_t textLength = 0;
    if (block != nullptr && resultLength >= sizeof(WORD)) {
      std::memcpy(&valueType, block, sizeof valueType);
      textLength = FormulaValueText(valueType, block + sizeof(WORD), resultLength - sizeof(WORD), text.data(),
                                    text.size());
    }
    OSUnlockObject(result);
    OSMemFree(result);
    // With 5 bytes present, a text of 10 needs 16 bytes with the terminator: a size of 16 takes
    // it, 15 does not. A text too long is not cut, and neither dest nor type is changed.
    if (existing + textLength + 1 > size) {
      std::snprintf(line, sizeof line, "rtproc5: formula text of %u bytes does not fit %u bytes",
                    static_cast<unsigned>(textLength), static_cast<unsigned>(size - existing));
      Log(line);
      status = kTextDoesNotFit;
    } else {
      if (type != nullptr) *type = valueType;
      std::memcpy(dest + existing, text.data(), textLength);
      dest[existing + textLength] = '\0';
    }
  }
  // Only a computation started here is stopped. The caller's own stays open, so it can be
  // evaluated on further notes.
  if (started == NULLHANDLE) NSFComputeStop(compute);
  return status;
}
