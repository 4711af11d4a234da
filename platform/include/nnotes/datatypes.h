// Data type words of item values and formula results.
//
// A stored or returned value starts with one of these words (host order),
// followed by the value itself:
//   TYPE_TEXT          the text, LMBCS, no terminator
//   TYPE_TEXT_LIST     LIST header (WORD count), count WORD lengths, the texts
//   TYPE_NUMBER        one NUMBER (IEEE double)
//   TYPE_NUMBER_RANGE  RANGE header (WORD list entries, WORD range entries),
//                      the NUMBERs, then NUMBER_PAIRs
//   TYPE_TIME          one TIMEDATE
//   TYPE_TIME_RANGE    RANGE header, the TIMEDATEs, then TIMEDATE_PAIRs
//   TYPE_FORMULA       a compiled formula (formula.h)
#pragma once

#include "nnotes/global.h"

constexpr WORD TYPE_ERROR = 0;
constexpr WORD TYPE_UNAVAILABLE = 512;
constexpr WORD TYPE_TEXT = 1280;
constexpr WORD TYPE_TEXT_LIST = 1281;
constexpr WORD TYPE_NUMBER = 768;
constexpr WORD TYPE_NUMBER_RANGE = 769;
constexpr WORD TYPE_TIME = 1024;
constexpr WORD TYPE_TIME_RANGE = 1025;
constexpr WORD TYPE_FORMULA = 1536;

// Headers of list values (host form: packed WORDs, no padding).
struct LIST {
  WORD ListEntries;
};

struct RANGE {
  WORD ListEntries;
  WORD RangeEntries;
};
