// Unicode text as files and mail parts carry it (unicode_text.h). Strict,
// unlike the loaded sets of NLS_translate: a caller refuses a text that is
// not what its mark or label says, rather than keep it as garbage.
//
// Marks (first bytes): EF BB BF UTF-8; FF FE 00 00 UTF-32LE; 00 00 FE FF
// UTF-32BE; FF FE UTF-16LE; FE FF UTF-16BE. FF FE 00 00 is read as UTF-32LE:
// as UTF-16LE it would begin with the character U+0000, which no text has.
#include "nnotes/unicode_text.h"

#include "nls_internal.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <array>
#include <cstring>
#include <memory>

namespace {

struct Mark {
  const char* bytes;
  std::size_t length;
  const char* encoding;
};

// Longest first, so that UTF-32LE's mark wins over UTF-16LE's.
constexpr Mark kMarks[] = {
    {"\xFF\xFE\x00\x00", 4, "UTF-32LE"},
    {"\x00\x00\xFE\xFF", 4, "UTF-32BE"},
    {"\xEF\xBB\xBF", 3, "UTF-8"},
    {"\xFF\xFE", 2, "UTF-16LE"},
    {"\xFE\xFF", 2, "UTF-16BE"},
};

// The encodings UnicodeToUtf8 reads, by ICU converter name. Those without
// a byte order read a leading mark themselves (else big-endian).
constexpr std::array<const char*, 7> kEncodings = {"UTF-8",  "UTF-16",   "UTF-16LE", "UTF-16BE",
                                                   "UTF-32", "UTF-32LE", "UTF-32BE"};

const char* KnownEncoding(const char* name) {
  if (name == nullptr) return nullptr;
  for (const char* known : kEncodings)
    if (ucnv_compareNames(name, known) == 0) return known;
  return nullptr;
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

void AppendUtf8(const char16_t* units, std::size_t count, std::string* out) {
  std::size_t i = 0;
  while (i < count) {
    UChar32 c;
    U16_NEXT(units, i, count, c);
    char bytes[U8_MAX_LENGTH];
    int32_t n = 0;
    U8_APPEND_UNSAFE(bytes, n, c);
    out->append(bytes, static_cast<std::size_t>(n));
  }
}

// Where CharsetToUtf8 reads from, and the first byte it could not read.
struct BadBytes {
  const char* begin;
  std::size_t first;
};

// A to-Unicode callback: a sequence the set does not define becomes
// U+FFFD, and the first one is remembered.
void ReplaceBadBytes(const void* context, UConverterToUnicodeArgs* args, const char*, int32_t length,
                     UConverterCallbackReason reason, UErrorCode* err) {
  if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
  auto* bad = static_cast<BadBytes*>(const_cast<void*>(context));
  const std::size_t after = static_cast<std::size_t>(args->source - bad->begin);
  const std::size_t count = length > 0 ? static_cast<std::size_t>(length) : 0;
  if (bad->first == std::string::npos) bad->first = after >= count ? after - count : 0;
  static const UChar kReplacement[] = {0xFFFD};
  *err = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, kReplacement, 1, 0, err);
}

}  // namespace

namespace nn {

bool CharsetToUtf8(std::string_view bytes, WORD csid, std::string* utf8, std::size_t* badOffset) {
  if (badOffset != nullptr) *badOffset = std::string::npos;
  if (utf8 == nullptr) return false;
  utf8->clear();
  const char* name = nls::IcuNameForCharset(csid);
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> conv(name != nullptr ? ucnv_open(name, &err) : nullptr);
  if (U_FAILURE(err) || !conv) return false;
  BadBytes bad{bytes.data(), std::string::npos};
  ucnv_setToUCallBack(conv.get(), ReplaceBadBytes, &bad, nullptr, nullptr, &err);
  if (U_FAILURE(err)) return false;
  utf8->reserve(bytes.size() + bytes.size() / 2);
  const char* source = bytes.data();
  const char* end = source + bytes.size();
  std::array<char16_t, 4096> units;
  for (;;) {
    UChar* target = reinterpret_cast<UChar*>(units.data());
    err = U_ZERO_ERROR;
    ucnv_toUnicode(conv.get(), &target, target + units.size(), &source, end, nullptr, true, &err);
    AppendUtf8(units.data(), static_cast<std::size_t>(target - reinterpret_cast<UChar*>(units.data())), utf8);
    if (err != U_BUFFER_OVERFLOW_ERROR) break;
  }
  if (U_FAILURE(err)) {
    utf8->clear();
    return false;
  }
  if (badOffset != nullptr) *badOffset = bad.first;
  return true;
}

const char* UnicodeMarkEncoding(std::string_view bytes, std::size_t* markLength) {
  if (markLength != nullptr) *markLength = 0;
  for (const Mark& m : kMarks) {
    if (bytes.size() < m.length || std::memcmp(bytes.data(), m.bytes, m.length) != 0) continue;
    if (markLength != nullptr) *markLength = m.length;
    return m.encoding;
  }
  return nullptr;
}

bool IsUnicodeEncodingName(const char* name) { return KnownEncoding(name) != nullptr; }

bool UnicodeToUtf8(std::string_view bytes, const char* encoding, std::string* utf8, std::size_t* badOffset) {
  if (badOffset != nullptr) *badOffset = 0;
  if (utf8 == nullptr) return false;
  utf8->clear();
  const char* known = KnownEncoding(encoding);
  if (known == nullptr) return false;
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open(known, &err));
  if (U_FAILURE(err) || !conv) return false;
  ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  if (U_FAILURE(err)) return false;
  // Converters with a byte order keep a mark as U+FEFF; it is no text.
  const bool ordered = std::strcmp(known, "UTF-16") != 0 && std::strcmp(known, "UTF-32") != 0;
  utf8->reserve(bytes.size() + bytes.size() / 2);
  const char* begin = bytes.data();
  const char* source = begin;
  const char* end = begin + bytes.size();
  std::array<char16_t, 4096> units;
  bool first = true;
  for (;;) {
    UChar* target = reinterpret_cast<UChar*>(units.data());
    err = U_ZERO_ERROR;
    ucnv_toUnicode(conv.get(), &target, target + units.size(), &source, end, nullptr, true, &err);
    std::size_t count = static_cast<std::size_t>(target - reinterpret_cast<UChar*>(units.data()));
    const char16_t* from = units.data();
    if (first && ordered && count > 0 && from[0] == 0xFEFF) {
      ++from;
      --count;
    }
    if (count > 0 || target != reinterpret_cast<UChar*>(units.data())) first = false;
    if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) {
      char invalid[32];
      int8_t invalidLength = sizeof invalid;
      UErrorCode ignored = U_ZERO_ERROR;
      ucnv_getInvalidChars(conv.get(), invalid, &invalidLength, &ignored);
      if (U_FAILURE(ignored)) invalidLength = 0;
      std::size_t at = static_cast<std::size_t>(source - begin);
      if (badOffset != nullptr) *badOffset = at >= static_cast<std::size_t>(invalidLength) ? at - invalidLength : 0;
      utf8->clear();
      return false;
    }
    AppendUtf8(from, count, utf8);
    if (err != U_BUFFER_OVERFLOW_ERROR) return true;
  }
}

}  // namespace nn
