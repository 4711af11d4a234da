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

// Length after dropping the last character of text[0, length) in the output
// character set.
std::size_t DropLastCharacter(const std::string& text, std::size_t length, WORD charset) {
  if (charset == NLS_CS_UTF8) {
    std::size_t at = length - 1;
    while (at > 0 && (static_cast<BYTE>(text[at]) & 0xC0) == 0x80) --at;
    return at;
  }
  if (charset == NLS_CS_UNICODE) return length >= 2 ? (length - 1) & ~std::size_t{1} : 0;
  return length - 1;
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
  } else if (sourceLength > 0) {
    std::vector<char> out(kConvertedRoom, '\0');
    WORD room = kConvertedRoom;
    WORD n = TranslateCharset(session, conversion.Charset, lmbcs.data(), static_cast<WORD>(sourceLength), out.data(),
                              &room);
    converted.assign(out.data(), n < kConvertedRoom ? n : kConvertedRoom - 1);
  }
  std::size_t length = converted.size();
  while (length > kStoredMax) {
    if (converted[length - 1] == ';') {
      std::size_t start = EntityStart(converted, length - 1);
      if (start != std::string::npos) {
        length = start;
        continue;
      }
    }
    length = DropLastCharacter(converted, length, conversion.Charset);
  }
  std::memcpy(field, converted.data(), length);
  field[length] = '\0';
}
