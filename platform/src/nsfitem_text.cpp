// An item value as text: entries joined by a separator, numbers "%g",
// times through ConvertTIMEDATEToText, cut to the caller's limit.
#include "nnotes/nsfitem.h"

#include "nnotes/itemvalue.h"
#include "nnotes/textutil.h"
#include "nls_internal.h"
#include "nsf_store.h"

#include <algorithm>
#include <cstdio>

namespace {

// "%g" keeps six significant digits and drops trailing zeros, so 2.50 becomes 2.5 and 1234567
// becomes 1.23457e+06.
std::string NumberText(NUMBER n) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", n);
  return text;
}

// A time that cannot be converted gives an empty string. It still counts as an entry, so Write
// keeps the separators around it.
std::string TimeText(const TIMEDATE& t) {
  char text[MAXALPHATIMEDATE + 1];
  WORD length = 0;
  if (ConvertTIMEDATEToText(nullptr, nullptr, &t, text, sizeof text, &length) != NOERROR) return {};
  return std::string(text, length);
}

std::string TimePairText(const TIMEDATE_PAIR& p) {
  char text[MAXALPHATIMEDATEPAIR + 1];
  WORD length = 0;
  if (ConvertTIMEDATEPAIRToText(nullptr, nullptr, &p, text, sizeof text, &length) != NOERROR) return {};
  return std::string(text, length);
}

// Entries of a value (type word first); empty for types without a text form.
std::vector<std::string> Entries(const BYTE* value, std::size_t length) {
  std::vector<std::string> out;
  // The type word takes the first two bytes, so anything shorter has no entries. Without this test
  // the size below would wrap around.
  if (value == nullptr || length < 2) return out;
  WORD type = nn::store::GetWord(value);
  const BYTE* data = value + 2;
  std::size_t size = length - 2;
  switch (type) {
    // The whole payload is one entry. An empty text still yields one empty entry, not none.
    case TYPE_TEXT: out.emplace_back(reinterpret_cast<const char*>(data), size); break;
    case TYPE_RFC822_TEXT: {
      std::string native;
      if (nn::DecodeRfc822Text(data, size, &native)) out.push_back(std::move(native));
      break;
    }
    case TYPE_TEXT_LIST: nn::DecodeTextList(data, size, &out); break;
    case TYPE_NUMBER: {
      NUMBER n;
      if (nn::DecodeNumber(data, size, &n)) out.push_back(NumberText(n));
      break;
    }
    case TYPE_NUMBER_RANGE: {
      std::vector<NUMBER> singles;
      std::vector<NUMBER_PAIR> pairs;
      if (!nn::DecodeNumbers(data, size, &singles, &pairs)) break;
      // The decoder splits single numbers from ranges, so the singles come first whatever their
      // stored order: 1, 2 and the range 5 to 7 give "1", "2", "5 - 7".
      for (NUMBER n : singles) out.push_back(NumberText(n));
      for (const NUMBER_PAIR& p : pairs) out.push_back(NumberText(p.Lower) + " - " + NumberText(p.Upper));
      break;
    }
    case TYPE_TIME: {
      TIMEDATE t;
      if (nn::DecodeTime(data, size, &t)) out.push_back(TimeText(t));
      break;
    }
    case TYPE_TIME_RANGE: {
      std::vector<TIMEDATE> singles;
      std::vector<TIMEDATE_PAIR> pairs;
      if (!nn::DecodeTimes(data, size, &singles, &pairs)) break;
      for (const TIMEDATE& t : singles) out.push_back(TimeText(t));
      for (const TIMEDATE_PAIR& p : pairs) out.push_back(TimePairText(p));
      break;
    }
    default: break;
  }
  return out;
}

WORD Write(const std::vector<std::string>& entries, std::string_view separator, std::size_t limit,
           char* buffer, WORD bufferLength) {
  if (buffer == nullptr || bufferLength == 0) return 0;
  std::string joined;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i != 0) joined += separator;
    joined += entries[i];
  }
  // The extra one makes room for the terminator: limit 10 with a 100-byte buffer gives capacity
  // 11. The sum is a size_t, so a limit of 65535 does not wrap.
  std::size_t capacity = std::min<std::size_t>(bufferLength, limit + 1);
  return static_cast<WORD>(nn::nls::CopyBoundedLmbcs(buffer, capacity, joined));
}

} // namespace

WORD NSFItemConvertToText(NOTEHANDLE hNote, const char* name, char* buffer, WORD bufferLength,
                          char separator) {
  // Cleared first, so a missing item or a null name leaves an empty string and not the caller's
  // old bytes.
  if (buffer != nullptr && bufferLength != 0) buffer[0] = '\0';
  BLOCKID value;
  DWORD length = 0;
  if (name == nullptr || NSFItemInfo(hNote, name, MAXWORD, nullptr, nullptr, &value, &length) != NOERROR) {
    return 0;
  }
  const BYTE* p = static_cast<const BYTE*>(OSLockBlock(value));
  // The view has length one because the separator is a single char without a terminator. Entries
  // reads through p, so this must run before the unlock.
  WORD n = Write(Entries(p, length), std::string_view(&separator, 1), bufferLength, buffer, bufferLength);
  OSUnlockBlock(value);
  return n;
}

WORD ConvertItemToText(BLOCKID value, DWORD valueLength, const char* separator, WORD maxLength,
                       char* buffer, WORD bufferLength, BOOL stripTabs) {
  if (buffer != nullptr && bufferLength != 0) buffer[0] = '\0';
  const BYTE* p = static_cast<const BYTE*>(OSLockBlock(value));
  if (p == nullptr) return 0;
  std::vector<std::string> entries = Entries(p, valueLength);
  OSUnlockBlock(value);
  if (stripTabs) {
    // Tabs are replaced inside the entries, before joining, so a tab passed as the separator
    // survives.
    for (std::string& e : entries) std::replace(e.begin(), e.end(), '\t', ' ');
  }
  // A null separator joins the entries with nothing between them. They own their characters, so
  // the block can already be unlocked here.
  return Write(entries, separator ? separator : "", maxLength, buffer, bufferLength);
}
