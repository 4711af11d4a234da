// ComputeFormulaText: the value of a computed text, evaluated on the note
// being rendered, as text in the session's result buffer.
//
// Result block (canonical form: packed, little-endian): a type word, then
// the value; the block's length counts the type word.
#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "session/conversion_context.h"
#include "writer/text_escape.h"
#include "writer/text_list.h"
#include "writer/text_services.h"

#include "nnotes/formula.h"
#include "nnotes/itemvalue.h"
#include "nnotes/log.h"
#include "nnotes/nsfdata.h"
#include "nnotes/osmem.h"
#include "nnotes/timedate.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The document computed texts are evaluated on: the rendered item's
// evaluation note when set, else its own note.
NOTEHANDLE RenderedNote(const ConversionContext* context) {
  // Without an item the result is NULLHANDLE, which ComputeFormulaText hands on, so the formula
  // still runs, but on no document.
  const NurvoRTItem* item = context->Writer.Frame.Item;
  if (item == nullptr) return NULLHANDLE;
  return item->EvalNoteHandle != NULLHANDLE ? item->EvalNoteHandle : item->NoteHandle;
}

// Appends text to a buffer of a given capacity, cut at it; always
// terminated.
class ResultText {
 public:
  // capacity must be at least 1: the terminator is written at once, and Add subtracts 1 from the
  // size without a check.
  ResultText(char* buffer, std::size_t capacity) : buffer_(buffer), size_(capacity) { buffer_[0] = '\0'; }
  void Add(const char* text, std::size_t n) {
    // One byte stays reserved for the terminator, so used_ never passes size_ - 1 here. With a
    // capacity of 8 and 5 bytes used, room is 2: adding 4 bytes copies 2 and puts the terminator
    // at index 7.
    std::size_t room = size_ - 1 - used_;
    if (n > room) n = room;
    std::memcpy(buffer_ + used_, text, n);
    used_ += n;
    buffer_[used_] = '\0';
  }
  void Add(const char* text) { Add(text, std::strlen(text)); }
  std::size_t Length() const { return used_; }
  char* Buffer() const { return buffer_; }
  std::size_t Capacity() const { return size_; }
  // Records the length of text that another function wrote straight into Buffer(); it replaces the
  // old length and neither checks nor terminates.
  void Adopt(std::size_t length) { used_ = length; }

 private:
  char* buffer_;
  std::size_t size_;
  std::size_t used_ = 0;
};

void AddNumber(ResultText& out, NUMBER n) {
  char text[32];
  // %g keeps six significant digits and drops trailing zeros: 0.50 gives "0.5", 1234567 gives
  // "1.23457e+06".
  std::snprintf(text, sizeof text, "%g", n);
  out.Add(text);
}

void AddTimeRange(ResultText& out, const BYTE* data, std::size_t length) {
  std::vector<TIMEDATE> singles;
  std::vector<TIMEDATE_PAIR> pairs;
  if (!nn::DecodeTimes(data, length, &singles, &pairs)) return;
  bool first = true;
  // Shared by both loops, so it is sized for the longer pair form.
  char text[MAXALPHATIMEDATEPAIR + 1];
  auto add = [&](STATUS s, WORD n) {
    // A value that fails to convert is left out together with its separator, since first changes
    // only after a success: if the second of three times fails, the text is "t1;t3".
    if (s != NOERROR) return;
    if (!first) out.Add(";", 1);
    out.Add(text, n);
    first = false;
  };
  for (const TIMEDATE& t : singles) {
    WORD n = 0;
    STATUS s = ConvertTIMEDATEToText(nullptr, nullptr, &t, text, MAXALPHATIMEDATE + 1, &n);
    add(s, n);
  }
  for (const TIMEDATE_PAIR& p : pairs) {
    WORD n = 0;
    STATUS s = ConvertTIMEDATEPAIRToText(nullptr, nullptr, &p, text, sizeof text, &n);
    add(s, n);
  }
}

void ValueAsText(ResultText& out, WORD type, const BYTE* data, std::size_t length) {
  switch (type) {
    case TYPE_TEXT:
      out.Add(reinterpret_cast<const char*>(data), length);
      return;
    case TYPE_TEXT_LIST: {
      std::vector<std::string> entries;
      // The list's own layout is checked before the list call walks it.
      if (!nn::DecodeTextList(data, length, &entries)) return;
      // JoinTextList takes its size as a WORD, so the capacity is capped first; a plain cast would
      // turn 65536 into 0.
      std::size_t room = out.Capacity() > 0xFFFF ? 0xFFFF : out.Capacity();
      // The join gets the start of the buffer, not the end of the used part, so out must still be
      // empty here, as it is for both callers.
      out.Adopt(JoinTextList(data, out.Buffer(), ";", static_cast<WORD>(room)));
      return;
    }
    case TYPE_NUMBER: {
      NUMBER n = 0;
      if (nn::DecodeNumber(data, length, &n)) AddNumber(out, n);
      return;
    }
    case TYPE_NUMBER_RANGE: {
      std::vector<NUMBER> singles;
      std::vector<NUMBER_PAIR> pairs;
      if (!nn::DecodeNumbers(data, length, &singles, &pairs)) return;
      // Only the first single value is written; a range that holds nothing but pairs gives empty
      // text.
      if (!singles.empty()) AddNumber(out, singles.front());
      return;
    }
    case TYPE_TIME: {
      TIMEDATE t{};
      char text[MAXALPHATIMEDATE + 1];
      WORD n = 0;
      if (nn::DecodeTime(data, length, &t) &&
          ConvertTIMEDATEToText(nullptr, nullptr, &t, text, sizeof text, &n) == NOERROR)
        out.Add(text, n);
      return;
    }
    case TYPE_TIME_RANGE:
      AddTimeRange(out, data, length);
      return;
    default:
      return;
  }
}

void LogFailure(STATUS status) {
  // The status goes in as a format argument, so its number is printed; the error parameter stays
  // NOERROR.
  AddInLogMessageText("rtproc5: computed text could not be evaluated (status %u)", NOERROR, status);
}

}  // namespace

std::size_t FormulaValueText(WORD type, const BYTE* data, std::size_t length, char* out, std::size_t capacity) {
  if (out == nullptr || capacity == 0) return 0;
  ResultText text(out, capacity);
  // Here data starts at the value itself, with the type passed separately; null data gives an
  // empty, terminated text.
  if (data != nullptr) ValueAsText(text, type, data, length);
  return text.Length();
}

WORD ComputeFormulaText(ConversionContext* context, const char* compiled, WORD length) {
  LSXLsiSession* session = context != nullptr ? context->Session : nullptr;
  if (session == nullptr) return 0;
  // Built before the formula is checked, because construction empties the session's buffer and a
  // return without a result then leaves no earlier text in it.
  ResultText out(session->ResultBuffer, LSXLsiSession::kResultBufferSize);
  if (compiled == nullptr || length == 0) return 0;
  HCOMPUTE compute = NULLHANDLE;
  STATUS s = NSFComputeStart(0, compiled, &compute);
  if (s != NOERROR) {
    LogFailure(s);
    return 0;
  }
  DHANDLE result = NULLHANDLE;
  WORD resultLength = 0;
  s = NSFComputeEvaluate(compute, RenderedNote(context), &result, &resultLength, nullptr, nullptr, nullptr);
  if (s == NOERROR && result != NULLHANDLE) {
    const BYTE* block = static_cast<const BYTE*>(OSLockObject(result));
    // The length check also protects the subtraction below, which would wrap for a block shorter
    // than its type word. A number's block has 10 bytes: 2 of type and 8 of value.
    if (block != nullptr && resultLength >= sizeof(WORD)) {
      WORD type = 0;
      std::memcpy(&type, block, sizeof type);
      ValueAsText(out, type, block + sizeof type, resultLength - sizeof type);
    }
    // The value has been copied into the session's buffer by now, so the block can be unlocked and
    // then freed.
    OSUnlockObject(result);
    OSMemFree(result);
  } else if (s != NOERROR) {
    LogFailure(s);
  }
  // Reached whether or not the evaluation succeeded; a failed start has returned earlier.
  NSFComputeStop(compute);
  session->ResultLength = static_cast<WORD>(out.Length());
  return static_cast<WORD>(out.Length());
}
