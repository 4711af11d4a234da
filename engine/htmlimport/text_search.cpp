// FindTextInRun: character-by-character matching with the platform's
// collating comparison; a pattern's first "*" (with wildcards) splits it
// into a prefix matched that way and a suffix looked for byte by byte,
// without regard to case, anywhere after the prefix.
#include "htmlimport/text_search.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Owns nothing, so the bytes must outlive it; the prefix and suffix of a pattern are further views
// of the same bytes.
struct Run {
  const BYTE* bytes;
  WORD length;
};

// Bytes of the character at offset, never past the run's end (at least 1).
WORD CharSize(Run run, WORD offset, NLS_PINFO info) {
  WORD size = NLS_char_size(run.bytes + offset, info);
  WORD left = static_cast<WORD>(run.length - offset);
  // The offset must lie before the run's end, because with nothing left std::clamp would get a low
  // bound above its high one. The minimum of 1 keeps the callers' loops moving.
  return std::clamp<WORD>(size, 1, left);
}

WORD CharCount(Run run, NLS_PINFO info) {
  WORD chars = 0;
  if (NLS_string_chars(run.bytes, run.length, &chars, info) != 0) return run.length;
  return chars;
}

// The end of the text counts as a separator, and testing it first keeps the read inside the run.
bool IsSeparatorAt(Run text, WORD offset, NLS_PINFO info) {
  return offset >= text.length || NLS_isword_separator(text.bytes + offset, info);
}

// The size test keeps the first byte of a longer character from passing for a wildcard.
bool IsOneByteWildcard(Run pattern, WORD offset, char c, NLS_PINFO info) {
  return pattern.bytes[offset] == static_cast<BYTE>(c) && CharSize(pattern, offset, info) == 1;
}

// Matches the pattern's characters at start; the end offset in text, or -1.
long MatchChars(Run text, WORD start, Run pattern, bool wildcards, WORD flags, NLS_PINFO info) {
  WORD t = start;
  for (WORD p = 0; p < pattern.length;) {
    // Pattern is left but the text is used up: even a "?" needs a character. An empty pattern
    // skips the loop and matches no bytes at start.
    if (t >= text.length) return -1;
    WORD pc = CharSize(pattern, p, info);
    WORD tc = CharSize(text, t, info);
    bool any = wildcards && IsOneByteWildcard(pattern, p, '?', info);
    if (!any && NLS_compare(pattern.bytes + p, pc, text.bytes + t, tc, flags, info) != 0) return -1;
    p = static_cast<WORD>(p + pc);
    t = static_cast<WORD>(t + tc);
  }
  return t;
}

// The suffix after a "*": compared byte by byte, upper-cased, "?" any byte.
bool SuffixFitsAt(Run text, WORD at, Run suffix) {
  for (WORD i = 0; i < suffix.length; ++i) {
    BYTE s = suffix.bytes[i];
    if (s == '?') continue;
    if (std::toupper(s) != std::toupper(text.bytes[at + i])) return false;
  }
  return true;
}

bool HasNonWildcard(Run run) {
  return std::any_of(run.bytes, run.bytes + run.length, [](BYTE b) { return b != '?'; });
}

}  // namespace

long FindTextInRun(const BYTE* textBytes, WORD textLength, const BYTE* patternBytes,
                   WORD patternLength, const TextSearchSwitches& switches, WORD* matchLength,
                   NLS_PINFO info) {
  if (!textBytes || !patternBytes || textLength == 0 || patternLength == 0) return -1;
  Run text{textBytes, textLength};
  Run pattern{patternBytes, patternLength};
  WORD textChars = CharCount(text, info);
  WORD patternChars = CharCount(pattern, info);
  // A "*" may stand for nothing, so with wildcards the text may be one character shorter: "ab" (2)
  // passes against "ab*" (3), but "a" (1) does not.
  if (textChars + (switches.Wildcards ? 1 : 0) < patternChars) return -1;
  if (matchLength) *matchLength = patternLength;
  WORD flags = (switches.CaseSensitive ? NLS_COMPARE_CASE : 0) |
               (switches.AccentSensitive ? NLS_COMPARE_ACCENT : 0);

  // The first "*" splits the pattern (wildcards only).
  Run prefix = pattern;
  Run suffix{nullptr, 0};
  bool star = false;
  if (switches.Wildcards) {
    for (WORD p = 0; p < pattern.length; p = static_cast<WORD>(p + CharSize(pattern, p, info))) {
      if (!IsOneByteWildcard(pattern, p, '*', info)) continue;
      prefix.length = p;
      suffix = {pattern.bytes + p + 1, static_cast<WORD>(pattern.length - p - 1)};
      star = true;
      break;
    }
  }
  if (!star && text.length < pattern.length) return -1;
  bool startsAnywhere = switches.Wildcards && IsOneByteWildcard(pattern, 0, '?', info);
  if (star) startsAnywhere = !HasNonWildcard(prefix);

  WORD previous = 0;
  // previous is saved before start moves on, as the separator test needs the offset of the whole
  // character before start. A continue in the body still runs this step.
  for (WORD start = 0; start < text.length;
       previous = start, start = static_cast<WORD>(start + CharSize(text, start, info))) {
    // The star takes one byte of the pattern, hence the + 1. Later starts leave even less text for
    // the suffix, so the search ends here instead of moving on.
    if (star && (text.length + 1 < pattern.length || text.length - start < suffix.length))
      return -1;
    if (switches.WholeWords && !startsAnywhere && start > 0 &&
        !IsSeparatorAt(text, previous, info))
      continue;
    long end = MatchChars(text, start, prefix, switches.Wildcards, flags, info);
    if (end < 0) continue;
    auto prefixEnd = static_cast<WORD>(end);
    if (!star) {
      if (switches.WholeWords && !IsSeparatorAt(text, prefixEnd, info)) continue;
      if (matchLength) *matchLength = static_cast<WORD>(prefixEnd - start);
      return start;
    }
    // A star at the end takes all the rest: "ab*" in "xxabcd" gives offset 2 and length 4.
    if (suffix.length == 0) {
      if (matchLength) *matchLength = static_cast<WORD>(text.length - start);
      return start;
    }
    // The bound keeps SuffixFitsAt inside the text. The first fitting suffix wins, so "a*c" in
    // "abcac" matches 3 bytes; under WholeWords a suffix followed by a non-separator is passed
    // over and a later one tried.
    for (WORD j = prefixEnd; text.length - j >= suffix.length; ++j) {
      if (!SuffixFitsAt(text, j, suffix)) continue;
      WORD after = static_cast<WORD>(j + suffix.length);
      if (switches.WholeWords && !IsSeparatorAt(text, after, info)) continue;
      if (matchLength) *matchLength = static_cast<WORD>(after - start);
      return start;
    }
  }
  return -1;
}

DWORD WholeCharacterBytes(const BYTE* text, DWORD length, DWORD limit, NLS_PINFO info) {
  if (length <= limit) return length;
  DWORD at = 0;
  while (at < limit) {
    // Characters are added whole: with a limit of 5 and two-byte characters the result is 4.
    const DWORD size = std::max<DWORD>(NLS_char_size(text + at, info), 1);
    if (at + size > limit) break;
    at += size;
  }
  return at;
}

// The text must not lie in *out, which is cleared before the text is read.
DWORD ReplaceTextInRun(const BYTE* text, WORD textLength, const TextReplacement& r,
                       const TextSearchSwitches& switches, NLS_PINFO info, std::string* out, char* lastMatch,
                       DWORD lastMatchSize) {
  out->clear();
  const char* replacement = r.Replacement != nullptr ? reinterpret_cast<const char*>(r.Replacement) : "";
  const WORD replacementLength = r.Replacement != nullptr ? r.ReplacementLength : 0;
  WORD at = 0;
  while (at < textLength) {
    WORD matched = r.SearchLength;
    const long found = FindTextInRun(text + at, static_cast<WORD>(textLength - at), r.Search, r.SearchLength,
                                     switches, &matched, info);
    if (found < 0) break;
    const WORD start = static_cast<WORD>(at + found);
    // A match of no bytes would never move on: the rest is copied as it is.
    if (matched == 0) break;
    out->append(reinterpret_cast<const char*>(text + at), start - at);
    if (lastMatch != nullptr && lastMatchSize > 0) {
      // One byte is kept back for the NUL. Each match overwrites the one before, so the last
      // remains.
      const DWORD n = WholeCharacterBytes(text + start, matched, lastMatchSize - 1, info);
      std::memcpy(lastMatch, text + start, n);
      lastMatch[n] = '\0';
    }
    // With KeepMatchLength a match of 5 bytes takes 5 of an 8-byte replacement, but all of a
    // 3-byte one.
    const WORD put = r.KeepMatchLength ? std::min(matched, replacementLength) : replacementLength;
    out->append(replacement, put);
    at = static_cast<WORD>(start + matched);
  }
  // Copies what follows the last match, or the whole text when nothing matched.
  out->append(reinterpret_cast<const char*>(text + at), textLength - at);
  return static_cast<DWORD>(out->size());
}
