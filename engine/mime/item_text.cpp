// Item values as text for the MIME writer's headers, and ItemInstancesAsText.
#include "mime/item_text.h"

#include "session/lmbcs_output.h"

#include "nnotes/itemvalue.h"
#include "nnotes/nls.h"
#include "nnotes/nsfitem.h"
#include "nnotes/status.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Turns item values into text for headers. ForEachInstance locks the instances of a named item one
// after the other and hands each to a visitor; ValueText decodes such a value by its leading type
// word. ItemText uses the first instance, while ItemInstancesAsText strings them together in a
// caller's buffer. Text stays LMBCS and is cut at character boundaries by LmbcsCut; HeaderValue
// then makes it UTF-8 without control characters.
std::string NumberText(NUMBER n) {
  char text[64];
  // %g keeps six significant digits, so 1234567 comes out as 1.23457e+06 and 2.50 as 2.5.
  std::snprintf(text, sizeof text, "%g", n);
  return text;
}

std::string TimeText(const TIMEDATE& t) {
  char text[MAXALPHATIMEDATE + 1];
  WORD length = 0;
  // A time the platform cannot convert becomes "", so in a joined list it still holds its place
  // between separators.
  if (ConvertTIMEDATEToText(nullptr, nullptr, &t, text, sizeof text, &length) != NOERROR) return {};
  return std::string(text, length);
}

std::string TimePairText(const TIMEDATE_PAIR& p) {
  char text[MAXALPHATIMEDATEPAIR + 1];
  WORD length = 0;
  if (ConvertTIMEDATEPAIRToText(nullptr, nullptr, &p, text, sizeof text, &length) != NOERROR) return {};
  return std::string(text, length);
}

// Empty entries keep their place: "a", "" and "b" joined with "," give "a,,b".
std::string Join(const std::vector<std::string>& entries, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i != 0) joined += separator;
    joined += entries[i];
  }
  return joined;
}

} // namespace

// Gives the largest byte count within limit that ends on a character boundary. With two-byte
// characters and limit 5 the walk stops at 4, because the next character would end at 6.
std::size_t LmbcsCut(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  const BYTE* p = reinterpret_cast<const BYTE*>(text.data());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t n = nn::LmbcsCharLength(p + at, text.size() - at);
    // A length of 0 would keep the loop from advancing, so such a byte counts as one character.
    if (n == 0) n = 1;
    if (at + n > limit) break;
    at += n;
  }
  return at;
}

bool HasItem(NOTEHANDLE note, const char* name) {
  return note != NULLHANDLE && name != nullptr && NSFItemIsPresent(note, name, MAXWORD) != FALSE;
}

// hasText turns false for a null or too short value, an unsupported type and RFC 822 text that
// cannot be decoded. Other values that fail to decode give "" with hasText still true.
std::string ValueText(const BYTE* value, DWORD length, std::string_view separator, std::size_t limit,
                      bool* hasText) {
  if (hasText != nullptr) *hasText = true;
  if (value == nullptr || length < 2) {
    if (hasText != nullptr) *hasText = false;
    return {};
  }
  // The type word is put together low byte first, so bytes 00 05 read as 0x0500 whatever the
  // alignment of value.
  WORD type = static_cast<WORD>(value[0] | value[1] << 8);
  const BYTE* data = value + 2;
  std::size_t size = length - 2;
  std::string text;
  switch (type) {
    case TYPE_TEXT: text.assign(reinterpret_cast<const char*>(data), size); break;
    case TYPE_RFC822_TEXT:
      if (!nn::DecodeRfc822Text(data, size, &text) && hasText != nullptr) *hasText = false;
      break;
    case TYPE_TEXT_LIST: {
      std::vector<std::string> entries;
      if (nn::DecodeTextList(data, size, &entries)) text = Join(entries, separator);
      break;
    }
    case TYPE_NUMBER: {
      NUMBER n;
      if (nn::DecodeNumber(data, size, &n)) text = NumberText(n);
      break;
    }
    case TYPE_NUMBER_RANGE: {
      std::vector<NUMBER> singles;
      std::vector<NUMBER_PAIR> pairs;
      // Only the first single number is used; a value that holds nothing but pairs gives "".
      if (nn::DecodeNumbers(data, size, &singles, &pairs) && !singles.empty()) text = NumberText(singles[0]);
      break;
    }
    case TYPE_TIME: {
      TIMEDATE t;
      if (nn::DecodeTime(data, size, &t)) text = TimeText(t);
      break;
    }
    case TYPE_TIME_RANGE: {
      std::vector<TIMEDATE> singles;
      std::vector<TIMEDATE_PAIR> pairs;
      if (!nn::DecodeTimes(data, size, &singles, &pairs)) break;
      // All single times come first, then all pairs.
      std::vector<std::string> entries;
      for (const TIMEDATE& t : singles) entries.push_back(TimeText(t));
      for (const TIMEDATE_PAIR& p : pairs) entries.push_back(TimePairText(p));
      text = Join(entries, separator);
      break;
    }
    default:
      if (hasText != nullptr) *hasText = false;
      break;
  }
  // Text values may carry NULs; a NUL ends what a header can show.
  std::size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  // limit counts LMBCS bytes; a later conversion to UTF-8 can make the text longer.
  text.resize(LmbcsCut(text, limit));
  return text;
}

// Visits the instances until visit returns false, which counts as success. The value pointer is
// valid only during the call, so a visitor must copy what it keeps.
STATUS ForEachInstance(NOTEHANDLE note, const char* name,
                       const std::function<bool(WORD type, const BYTE* value, DWORD length)>& visit) {
  if (note == NULLHANDLE || name == nullptr) return NOERROR;
  BLOCKID item{};
  BLOCKID value{};
  WORD type = 0;
  DWORD length = 0;
  STATUS status = NSFItemInfo(note, name, MAXWORD, &item, &type, &value, &length);
  while (status == NOERROR) {
    const BYTE* bytes = static_cast<const BYTE*>(OSLockBlock(value));
    // A block that cannot be locked is still visited, as null with length 0, which ValueText
    // reports as having no text.
    bool more = visit(type, bytes, bytes != nullptr ? length : 0);
    // Unlocked before the result is looked at, so a visitor that stops the walk leaves no lock
    // behind.
    if (bytes != nullptr) OSUnlockBlock(value);
    if (!more) return NOERROR;
    status = NSFItemInfoNext(note, item, name, MAXWORD, &item, &type, &value, &length);
  }
  // Running out of instances is the normal end; any other status reaches the caller.
  return status == nnstatus::kNotFound ? NOERROR : status;
}

std::string ItemText(NOTEHANDLE note, const char* name, std::string_view separator, std::size_t limit) {
  std::string text;
  ForEachInstance(note, name, [&](WORD, const BYTE* value, DWORD length) {
    text = ValueText(value, length, separator, limit);
    // Stops the walk after the first instance.
    return false;
  });
  return text;
}

// Line ends become blanks, so a stored value cannot start a header line of its own: "a", CR, LF,
// "b" becomes "a", two blanks, "b". Tabs stay, and so do UTF-8 bytes from 0x80 up, thanks to the
// unsigned comparison.
std::string BlankControls(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\t') || u == 0x7F) c = ' ';
  }
  return out;
}

std::string HeaderValue(LSXLsiSession* session, std::string_view lmbcs) {
  if (lmbcs.empty()) return {};
  // Three UTF-8 bytes at most per LMBCS byte.
  std::size_t room = lmbcs.size() * 3 + 1;
  // Room and length are passed as WORDs, so both are capped; 10 LMBCS bytes ask for 31 bytes of
  // room.
  if (room > 0xFFFF) room = 0xFFFF;
  std::vector<char> buffer(room);
  std::size_t length = lmbcs.size() > 0xFFFE ? 0xFFFE : lmbcs.size();
  WORD n = TranslateLmbcsForOutput(session, lmbcs.data(), static_cast<WORD>(length), buffer.data(),
                                   static_cast<WORD>(room), NLS_CS_UTF8, 0);
  // Controls are blanked after the conversion, because LMBCS uses bytes below 0x20 as character
  // prefixes and blanking them earlier would destroy characters.
  return BlankControls(std::string_view(buffer.data(), n));
}

// Each instance is written between prefix and suffix: values "a" and "b" with "<" and ">" give
// "<a><b>". When the item is absent, output is left untouched and the result is NOERROR.
STATUS ItemInstancesAsText(NOTEHANDLE note, const char* name, const char* prefix, const char* separator,
                           const char* suffix, const char* missing, char* output, DWORD capacity) {
  if (!HasItem(note, name)) return NOERROR;
  if (output == nullptr || capacity == 0) return NOERROR;
  std::string all;
  // One byte is reserved for the terminator; capacity 1 gives an empty string.
  const std::size_t limit = capacity - 1;
  STATUS status = ForEachInstance(note, name, [&](WORD, const BYTE* value, DWORD length) {
    bool hasText = true;
    std::string text = ValueText(value, length, separator != nullptr ? separator : "", limit, &hasText);
    // missing replaces only values without text; an empty text stays empty.
    if (!hasText) text = missing != nullptr ? missing : "";
    all += prefix != nullptr ? prefix : "";
    all += text;
    all += suffix != nullptr ? suffix : "";
    // Ends the walk once the buffer would be full; the overshoot of the last instance is trimmed
    // by LmbcsCut below.
    return all.size() < limit;
  });
  std::size_t n = LmbcsCut(all, limit);
  std::memcpy(output, all.data(), n);
  output[n] = '\0';
  // When the walk fails midway, output still holds the instances gathered before the failure.
  return status;
}
