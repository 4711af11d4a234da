// Computing and storing title and category texts (title_texts.h).
#include "collection/title_texts.h"

#include "writer/text_services.h"

#include "nnotes/nls.h"
#include "nnotes/status.h"
#include "nnotes/osmem.h"

#include <cstring>
#include <vector>

namespace {

// The stored text: 62 bytes and a terminator in a 64-byte field; the source
// is first cut to 63.
constexpr std::size_t kSourceMax = 63;
constexpr std::size_t kStoredMax = 62;
// Room of a converted text.
constexpr WORD kConvertedRoom = 4096;
// Room of a formula's text (a text list joins at most this many bytes).
constexpr std::size_t kFormulaTextRoom = 65342;

// Bytes of the LMBCS text's first characters that fit max bytes.
std::size_t LmbcsCut(const std::string& text, std::size_t max) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t n = nn::LmbcsCharLength(reinterpret_cast<const BYTE*>(text.data()) + at, text.size() - at);
    if (n == 0) n = 1;
    if (at + n > max) break;
    at += n;
  }
  return at;
}

bool IsEntityCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#';
}

// Where an entity that ends with the ';' at semicolon starts, or npos when
// the ';' ends none (no '&' before it with only name characters between).
std::size_t EntityStart(const std::string& text, std::size_t semicolon) {
  std::size_t at = semicolon;
  while (at > 0) {
    --at;
    if (text[at] == '&') return at;
    if (!IsEntityCharacter(text[at])) return std::string::npos;
  }
  return std::string::npos;
}

// The first length bytes of the LMBCS text translated into charset.
std::string Translated(LSXLsiSession* session, WORD charset, const std::string& lmbcs, std::size_t length) {
  if (length == 0) return {};
  std::vector<char> out(kConvertedRoom, '\0');
  WORD room = kConvertedRoom;
  const WORD n = TranslateCharset(session, charset, lmbcs.data(), static_cast<WORD>(length), out.data(), &room);
  return std::string(out.data(), n < kConvertedRoom ? n : kConvertedRoom - 1);
}

}  // namespace

bool IsFormulaText(const std::string& source) { return source.find_first_of("\"@(") != std::string::npos; }

PreparedFormula::~PreparedFormula() {
  if (compute_ != NULLHANDLE) NSFComputeStop(compute_);
}

STATUS PreparedFormula::Prepare(const std::string& text) {
  if (text.size() > 0xFFFF) return nnstatus::kBadArgument;
  FORMULAHANDLE compiled = NULLHANDLE;
  WORD compiledLength = 0;
  STATUS s = NSFFormulaCompile(nullptr, 0, text.data(), static_cast<WORD>(text.size()), &compiled, &compiledLength,
                               nullptr, nullptr, nullptr, nullptr, nullptr);
  if (s != NOERROR) return s;
  s = NSFComputeStart(0, OSLockObject(compiled), &compute_);
  OSUnlockObject(compiled);
  OSMemFree(compiled);
  if (s != NOERROR) compute_ = NULLHANDLE;
  return s;
}

std::string PreparedFormula::Evaluate(NOTEHANDLE note) const {
  if (compute_ == NULLHANDLE) return {};
  DHANDLE result = NULLHANDLE;
  WORD resultLength = 0;
  if (NSFComputeEvaluate(compute_, note, &result, &resultLength, nullptr, nullptr, nullptr) != NOERROR ||
      result == NULLHANDLE) {
    return {};
  }
  const BYTE* block = static_cast<const BYTE*>(OSLockObject(result));
  std::string text;
  WORD type = 0;
  if (block != nullptr && resultLength >= sizeof(WORD)) {
    std::memcpy(&type, block, sizeof type);
    std::vector<char> out(kFormulaTextRoom + 1);
    std::size_t n = FormulaValueText(type, block + sizeof(WORD), resultLength - sizeof(WORD), out.data(), out.size());
    text.assign(out.data(), n);
  }
  OSUnlockObject(result);
  OSMemFree(result);
  if (type == TYPE_TEXT) {
    std::size_t first = text.find_first_not_of('\0');
    if (first == std::string::npos) return {};
    text = text.substr(first, text.find_last_not_of('\0') - first + 1);
    for (char& c : text) {
      if (c == '\0') c = ' ';
    }
  }
  return text;
}

void StoreTitleText(LSXLsiSession* session, const TitleConversion& conversion, const std::string& lmbcs,
                    char* field) {
  const std::size_t sourceLength = LmbcsCut(lmbcs, kSourceMax);
  std::string converted;
  if (conversion.Charset == 0) {
    std::vector<char> out(kConvertedRoom, '\0');
    TextToHtmlEntities(session, lmbcs.data(), static_cast<WORD>(sourceLength), out.data(), kConvertedRoom, TRUE,
                       FALSE);
    converted.assign(out.data(), strnlen(out.data(), kConvertedRoom));
  } else {
    // Translated text too long for the field loses whole source characters
    // until it fits: a cut in the translation could part a character of
    // the set (a double-byte character, the halves of a UTF-16 pair).
    std::size_t taken = sourceLength;
    converted = Translated(session, conversion.Charset, lmbcs, taken);
    while (converted.size() > kStoredMax) {
      taken = LmbcsCut(lmbcs, taken - 1);
      converted = Translated(session, conversion.Charset, lmbcs, taken);
    }
  }
  // HTML text (ASCII) too long for the field loses an entity whole.
  std::size_t length = converted.size();
  while (length > kStoredMax) {
    if (converted[length - 1] == ';') {
      std::size_t start = EntityStart(converted, length - 1);
      if (start != std::string::npos) {
        length = start;
        continue;
      }
    }
    --length;
  }
  std::memcpy(field, converted.data(), length);
  field[length] = '\0';
}
