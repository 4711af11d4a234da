// MatchListCache: the session's keyword match list, built from a view by the
// matching methods of chunk and item and kept between matching calls. The
// session owns it (SessionGlobals::MatchList) and destroys it at its end.
#pragma once

#include "nnotes/global.h"

class LSXLsiSession;

struct MatchListCache {
  // Limits of one list: keyword slots of the per-keyword arrays, and the
  // platform text lists that hold the keywords.
  static constexpr WORD kMaxKeywords = 16350;
  static constexpr int kListHandles = 10;

  explicit MatchListCache(LSXLsiSession* owner) : Session(owner) {}
  // Frees the platform handles and returns the pool arrays.
  ~MatchListCache();
  MatchListCache(const MatchListCache&) = delete;
  MatchListCache& operator=(const MatchListCache&) = delete;

  // Frees the eleven platform handles (a rebuild keeps the record).
  void FreeHandles();

  LSXLsiSession* Session;
  // Platform text lists of the keywords, list 0 first; a list is started
  // only when the previous one is full.
  DHANDLE ListHandles[kListHandles] = {};
  // 65406-byte block: per keyword slot the 32-bit note ID it came from.
  DHANDLE NoteIdHandle = NULLHANDLE;
  DWORD* NoteIds = nullptr;  // locked address of NoteIdHandle while building
  DWORD* WorkArray = nullptr;  // pool: one value per keyword, per call
  WORD ShortestLength = 0;
  WORD MatchKind = 0;  // 1 exact, 2 starts with, 3 ends with, 4 substring
  LONG SingleMatch = 0;
  LONG ReplaceExtra = 0;
  WORD LetterWords[26] = {};  // per letter a..z, kept by the record pass
  BYTE* FirstLetters = nullptr;  // pool, kMaxKeywords bytes
};
