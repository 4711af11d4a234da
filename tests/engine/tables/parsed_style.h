// Every output of one paragraph-style parse, for the tests of the parser
// and of applying its results.
#pragma once

#include "item/paragraph_style.h"

namespace nntest {

// Every output of one parse, starting from a record whose flags are set so
// that clearing them shows.
struct Parsed {
  CDPABDEFEXT defs[2] = {};
  WORD masks[6] = {};  // flags add/remove, flags2 add/remove, extended add/remove
  DWORD listSet[2] = {};
  DWORD listRemoved[2] = {};
  LONG shifts[4] = {};  // left offset, right offset, left percent, right percent
  ParagraphGivenFlags given[2] = {};
  STATUS status = 0;

  Parsed(const char* text, const char* second = nullptr) {
    defs[0].Flags = defs[1].Flags = 0xFFFF;
    defs[0].Flags2 = defs[1].Flags2 = 0xFFFF;
    status = ParseParagraphStyle(text, second, defs, &masks[0], &masks[1], &masks[2], &masks[3],
                                 &masks[4], &masks[5], listSet, listRemoved, &shifts[0],
                                 &shifts[1], &shifts[2], &shifts[3], given);
  }
  const CDPABDEFEXT& r() const { return defs[0]; }
  bool G(int n, int text = 0) const { return given[text].Given[n] != 0; }
  // The given flags of the first text as a bit set (bit n = flag n).
  DWORD GivenBits(int text = 0) const {
    DWORD bits = 0;
    for (int n = 0; n < kParagraphGivenCount; ++n) bits |= given[text].Given[n] != 0 ? 1u << n : 0;
    return bits;
  }
};

} // namespace nntest
