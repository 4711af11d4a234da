// Collation and the word-separator test of LMBCS text, on ICU's root
// collator: without flags only base letters count, NLS_COMPARE_ACCENT adds
// accents, NLS_COMPARE_CASE adds letter case. Both texts are decoded first,
// so two spellings of one character compare equal.
#include "nls_internal.h"

#include <unicode/ucol.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <cstring>
#include <mutex>

namespace {

// One collator per flag combination, built on first use and kept for the
// life of the process; ucol_strcoll on a shared collator is thread-safe.
UCollator* CollatorFor(WORD flags) {
  static std::once_flag once[4];
  static UCollator* collators[4] = {};
  unsigned k = flags & (NLS_COMPARE_ACCENT | NLS_COMPARE_CASE);
  std::call_once(once[k], [k] {
    UErrorCode err = U_ZERO_ERROR;
    UCollator* c = ucol_open("", &err);
    if (U_FAILURE(err)) return;
    bool accent = k & NLS_COMPARE_ACCENT;
    bool caseOn = k & NLS_COMPARE_CASE;
    if (accent && caseOn) {
      ucol_setStrength(c, UCOL_TERTIARY);
    } else if (accent) {
      ucol_setStrength(c, UCOL_SECONDARY);
    } else {
      ucol_setStrength(c, UCOL_PRIMARY);
      if (caseOn) ucol_setAttribute(c, UCOL_CASE_LEVEL, UCOL_ON, &err);
    }
    collators[k] = c;
  });
  return collators[k];
}

std::string_view View(const BYTE* text, WORD len) {
  if (!text) return {};
  std::size_t n = len == NLS_NULLTERM ? std::strlen(reinterpret_cast<const char*>(text))
                                      : len;
  return std::string_view(reinterpret_cast<const char*>(text), n);
}

NLS_INFO* SetOrCurrent(NLS_PINFO info) {
  return nn::nls::IsKnownInfo(info) ? info : NLS_current_info();
}

int CompareDecoded(const std::u16string& a, const std::u16string& b, WORD flags) {
  UCollator* c = CollatorFor(flags);
  if (!c) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  UCollationResult r = ucol_strcoll(
      c, reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
      reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size()));
  return r == UCOL_LESS ? -1 : (r == UCOL_EQUAL ? 0 : 1);
}

} // namespace

int NLS_compare(const BYTE* a, WORD aLen, const BYTE* b, WORD bLen, WORD flags,
                NLS_PINFO info) {
  NLS_INFO* set = SetOrCurrent(info);
  return CompareDecoded(nn::nls::DecodeIn(set, View(a, aLen)),
                        nn::nls::DecodeIn(set, View(b, bLen)), flags);
}

BOOL NLS_isword_separator(const BYTE* text, NLS_PINFO info) {
  if (!text) return TRUE;
  NLS_INFO* set = SetOrCurrent(info);
  std::size_t n = NLS_char_size(text, set);
  std::u16string u = nn::nls::DecodeIn(
      set, std::string_view(reinterpret_cast<const char*>(text), n));
  if (u.empty()) return TRUE;
  UChar32 c;
  std::size_t i = 0;
  U16_NEXT(u.data(), i, u.size(), c);
  if (u_isalnum(c)) return FALSE;
  int8_t type = u_charType(c);
  return type != U_NON_SPACING_MARK && type != U_COMBINING_SPACING_MARK &&
         type != U_ENCLOSING_MARK;
}

namespace nn {

namespace nls {

std::string SortKey(std::string_view lmbcs, WORD flags) {
  std::u16string u = DecodeLmbcs(lmbcs);
  UCollator* c = CollatorFor(flags);
  if (!c) return std::string(lmbcs);
  const auto* text = reinterpret_cast<const UChar*>(u.data());
  auto length = static_cast<int32_t>(u.size());
  std::string key(64, '\0');
  int32_t n = ucol_getSortKey(c, text, length, reinterpret_cast<uint8_t*>(key.data()),
                              static_cast<int32_t>(key.size()));
  if (n > static_cast<int32_t>(key.size())) {
    key.resize(static_cast<std::size_t>(n));
    n = ucol_getSortKey(c, text, length, reinterpret_cast<uint8_t*>(key.data()), n);
  }
  // The key ends in a zero byte that ordering does not need.
  key.resize(n > 0 ? static_cast<std::size_t>(n - 1) : 0);
  return key;
}

std::string CollatorVersion() {
  UVersionInfo v;
  UCollator* c = CollatorFor(NLS_COMPARE_ACCENT);
  if (!c) return "none";
  ucol_getVersion(c, v);
  char text[U_MAX_VERSION_STRING_LENGTH];
  u_versionToString(v, text);
  return text;
}

} // namespace nls

int LmbcsCompare(std::string_view a, std::string_view b, WORD flags) {
  return CompareDecoded(nls::DecodeLmbcs(a), nls::DecodeLmbcs(b), flags);
}

} // namespace nn
