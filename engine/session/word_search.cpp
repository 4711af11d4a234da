// FindWordStart and FindWholeWord: first-occurrence word tests over
// FindNoCase.
#include "session/word_search.h"

#include "session/option_string.h"

#include <cstring>

static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

const char* FindWordStart(const char* text, const char* word) {
  if (text == nullptr || word == nullptr) return nullptr;
  const char* at = FindNoCase(text, word);
  if (at == nullptr) return nullptr;
  // The start test comes first, so at[-1] never reads before text; a digit or '_' counts as a
  // boundary.
  if (at != text && IsLetter(at[-1])) return nullptr;
  return at;
}

const char* FindWholeWord(const char* text, const char* word) {
  const char* at = FindWordStart(text, word);
  if (at == nullptr) return nullptr;
  // A match at the end of text reads the terminator, which is no letter; "BOLD" in "BOLDER" fails
  // on 'E'.
  if (IsLetter(at[std::strlen(word)])) return nullptr;
  return at;
}
