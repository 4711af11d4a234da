// Services on paragraph definitions in host form: copying a record into the
// 92-byte holder, comparing two definitions, and applying the attributes of
// a parsed paragraph-style text to a definition.
#include "session/paragraph_definition.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// The list bits of a definition: Flags bullet and numbered, Flags2 the
// kinds that refine them.
constexpr WORD kListFlagsMask = kPabBullet | kPabNumberedList;
// Together 0x3802; ClearList's constant 0xC7FD is its complement, as 0xEBFF is that of
// kListFlagsMask (0x1400), so a new list bit has to go into both places.
constexpr WORD kListFlags2Mask = 0x0002 | 0x0800 | 0x1000 | 0x2000;

// The flags and flags2 of an entry are the complete state of the list bits for that kind, not just
// bits to add, because Matches tests them for equality.
struct ListEncoding {
  DWORD bit;  // the list bit of the paragraph-style language
  WORD flags;
  WORD flags2;
};

// In the order the list set applies them: the first bit set wins.
constexpr ListEncoding kListEncodings[] = {
    {kListBullet, kPabBullet, 0},
    {kListNumbered, kPabNumberedList, 0},
    {kListChecked, kPabBullet, 0x0002},
    {kListCircle, kPabBullet, 0x0800},
    {kListSquare, kPabBullet, 0x1000},
    {kListUnchecked, kPabBullet, 0x2000},
    {kListLowerAlpha, kPabNumberedList, 0x1802},
    {kListLowerRoman, kPabNumberedList, 0x1002},
    {kListUpperAlpha, kPabNumberedList, 0x1800},
    {kListUpperRoman, kPabNumberedList, 0x0802},
};

// Reads the word at offset 2 with memcpy, so the record may sit at an odd address. At least four
// bytes must be readable there.
WORD RecordLength(const void* record) {
  WORD length = 0;
  std::memcpy(&length, static_cast<const BYTE*>(record) + 2, sizeof length);
  return length;
}

// Looser than Matches: one list bit is enough, even in a combination that no entry of
// kListEncodings describes.
bool IsList(const CDPABDEFEXT& t) {
  return (t.Flags & kListFlagsMask) != 0 || (t.Flags2 & kListFlags2Mask) != 0;
}

// Equality is needed because kinds share bits: 0x1000 in Flags2 is a square with the bullet flag,
// but also part of lower alpha (0x1802) with the numbered flag. A bit test would confuse them.
bool Matches(const CDPABDEFEXT& t, const ListEncoding& e) {
  return (t.Flags & kListFlagsMask) == e.flags && (t.Flags2 & kListFlags2Mask) == e.flags2;
}

void ClearList(CDPABDEFEXT* t) {
  t->Flags &= 0xEBFF;
  t->Flags2 &= 0xC7FD;
}

// True when removing these list bits will clear the target's list type.
bool RemovalClearsList(const CDPABDEFEXT& t, DWORD removed) {
  // The bare list type removes whatever list is there; a specific kind counts only when the target
  // has exactly that kind, so removing "circle" from a square list clears nothing.
  if ((removed & kListType) != 0 && IsList(t)) return true;
  return std::any_of(std::begin(kListEncodings), std::end(kListEncodings),
                     [&](const ListEncoding& e) { return (removed & e.bit) != 0 && Matches(t, e); });
}

// The sum is formed in LONG so that a negative delta subtracts: 1440 with -360 gives 1080.
WORD Add(WORD value, LONG delta) { return static_cast<WORD>(static_cast<LONG>(value) + delta); }

// The state one application works on; G is the caller's given flags.
struct Apply {
  // Both references are edited. The margin steps write derived values and kind bits into P and
  // mark them as given, and the offset and percent steps later copy them from P to T.
  CDPABDEFEXT& T;
  CDPABDEFEXT& P;
  ParagraphGivenFlags& given;
  // These two masks only collect bits while the margin steps run; the target's Flags2 receives
  // them near the end of ApplyParagraphAttributes.
  WORD flags2Add;
  WORD flags2Remove;
  LONG shiftLeftOffset;
  LONG shiftLeftPercent;
  bool adjust;
  // Set when an offset or percent field of T is written, so that a 72-byte record is lengthened to
  // cover those fields.
  bool marginFieldsCopied = false;

  bool G(int n) const { return given.Given[n] != 0; }
  void Set(int n) { given.Given[n] = 1; }
  void Set(int a, int b) { Set(a), Set(b); }
  void Set(int a, int b, int c) { Set(a), Set(b), Set(c); }

  // Adjust mode: the left margin also becomes the left-margin offset.
  void LeftAsOffset(WORD value) {
    // Goes into P, not T: with the given flag set below, LeftOffsetAndPercent does the copy. The
    // removal mask 0x0108 drops the percent kind (0x0008), which the offset replaces.
    P.LeftMarginOffset = value;
    P.Flags2 |= kPab2LeftMarginOffset;
    Set(kGivenLeftOffsetOrPercent, kGivenFlagsAdded, kGivenFlagsRemoved);
    flags2Add |= 0x0004;
    flags2Remove |= 0x0108;
  }
  // Adjust mode: a left margin also becomes the first-line offset.
  void FirstLineAsOffset(WORD value) {
    P.FirstLineLeftMarginOffset = value;
    P.Flags2 |= kPab2FirstLineOffset;
    Set(kGivenFirstLineOffsetOrPercent, kGivenFlagsAdded, kGivenFlagsRemoved);
    flags2Add |= 0x0010;
    flags2Remove |= 0x0220;
  }

  // A given margin takes precedence over a shift. In adjust mode a left margin of 2160 alone also
  // sets the first-line margin and both left offsets to 2160, while any of these that the text
  // gave itself keeps its own value.
  void LeftMargin() {
    if (G(kGivenLeftMargin)) {
      T.LeftMargin = P.LeftMargin;
      if (!adjust) return;
      if (!G(kGivenFirstLineMargin)) T.FirstLineLeftMargin = P.LeftMargin;
      if (!G(kGivenLeftOffsetOrPercent)) LeftAsOffset(P.LeftMargin);
      // A given first-line margin is left to FirstLineMargin, which derives the offset from that
      // margin instead of from the left one.
      if (!G(kGivenFirstLineOffsetOrPercent) && !G(kGivenFirstLineMargin)) {
        FirstLineAsOffset(P.LeftMargin);
      }
      return;
    }
    if (!G(kGivenShiftLeftOffset)) return;
    T.LeftMargin = Add(T.LeftMargin, shiftLeftOffset);
    if (adjust) {
      Set(kGivenFlagsRemoved);
      flags2Remove |= 0x0300;
    }
  }

  void RightMargin(LONG shiftRightOffset) {
    if (G(kGivenRightMargin)) {
      T.RightMargin = P.RightMargin;
      if (!adjust || G(kGivenRightOffsetOrPercent)) return;
      Set(kGivenRightOffsetOrPercent);
      // A right margin of 0 means the page's right edge, which no offset from the left can state,
      // so it becomes 100 percent of the line; any other value becomes an offset.
      if (P.RightMargin != 0) {
        P.RightMarginOffset = P.RightMargin;
        P.Flags2 |= kPab2RightMarginOffset;
        flags2Add |= 0x0040;
        flags2Remove |= 0x0080;
      } else {
        P.RightMarginPercent = 100;
        P.Flags2 |= kPab2RightMarginPercent;
        flags2Add |= 0x0080;
        flags2Remove |= 0x0040;
      }
      Set(kGivenFlagsAdded, kGivenFlagsRemoved);
      return;
    }
    if (G(kGivenShiftRightOffset)) T.RightMargin = Add(T.RightMargin, shiftRightOffset);
    // Reached even when the text says nothing about the right margin. A target that already has
    // one of these three bits keeps its right-margin kind.
    if (adjust && !G(kGivenRightOffsetOrPercent) && (T.Flags2 & (0x0040 | 0x0080 | 0x0400)) == 0) {
      Set(kGivenFlagsAdded, kGivenFlagsRemoved);
      P.RightMarginPercent = 100;
      flags2Add |= 0x0480;
      flags2Remove |= 0x0040;
    }
  }

  void FirstLineMargin() {
    if (G(kGivenFirstLineMargin)) {
      T.FirstLineLeftMargin = P.FirstLineLeftMargin;
      if (!adjust || G(kGivenFirstLineOffsetOrPercent)) return;
      FirstLineAsOffset(P.FirstLineLeftMargin);
      // Without a left margin of its own in the text, the left margin follows the first line. This
      // overwrites a shift that LeftMargin has just applied.
      if (!G(kGivenLeftMargin)) T.LeftMargin = P.FirstLineLeftMargin;
      return;
    }
    if (!G(kGivenShiftLeftOffset)) return;
    // The same distance as in LeftMargin, so the indent between first line and left margin is
    // kept.
    T.FirstLineLeftMargin = Add(T.FirstLineLeftMargin, shiftLeftOffset);
    if (adjust) {
      Set(kGivenFlagsRemoved);
      flags2Remove |= 0x0200;
    }
  }

  // A shifted offset or percent: a field in use moves; an unused one (0)
  // starts from one inch or 12 percent and loses the flags2 bit that said
  // it was unset.
  void Shift(WORD* field, LONG by, LONG start, WORD unsetBit) {
    // With the implied list indent, an unused offset becomes 360 + 1440 = 1800 and an unused
    // percent 3 + 12 = 15. The two starts agree: 1440 of 12024 twips is about 12 percent.
    if (*field != 0) {
      *field = Add(*field, by);
    } else {
      *field = static_cast<WORD>(by + start);
      T.Flags2 &= static_cast<WORD>(~unsetBit);
    }
    marginFieldsCopied = true;
  }

  // Returns the flags2 mask the removal step uses.
  WORD LeftOffsetAndPercent() {
    // Taken after the margin steps have added their bits to flags2Remove. From here on removals
    // must go into r, because the final removal reads r and not flags2Remove.
    WORD r = flags2Remove | 0x0300;
    if (G(kGivenLeftOffsetOrPercent)) {
      Set(kGivenFlagsRemoved);
      if ((P.Flags2 & kPab2LeftMarginOffset) != 0) {
        T.LeftMarginOffset = P.LeftMarginOffset;
        marginFieldsCopied = true;
        if (adjust) {
          if (!G(kGivenFirstLineOffsetOrPercent) && !G(kGivenFirstLineMargin)) {
            // Stored in P and marked as given, so that FirstLineOffsetAndPercent, which runs
            // later, copies it to the target.
            P.FirstLineLeftMarginOffset = P.LeftMarginOffset;
            P.Flags2 |= kPab2FirstLineOffset;
            Set(kGivenFirstLineOffsetOrPercent, kGivenFlagsAdded, kGivenFlagsRemoved);
            flags2Add |= 0x0010;
            r |= 0x0020;
          }
          if (!G(kGivenLeftMargin)) {
            T.LeftMargin = P.LeftMarginOffset;
            if (!G(kGivenFirstLineMargin)) T.FirstLineLeftMargin = P.LeftMarginOffset;
          }
        }
      }
      // Not an alternative to the offset branch: when the parsed flags hold both kinds, both
      // fields are copied, and in adjust mode the left margin derived from the percent replaces
      // the one derived from the offset.
      if ((P.Flags2 & kPab2LeftMarginPercent) != 0) {
        T.LeftMarginPercent = P.LeftMarginPercent;
        marginFieldsCopied = true;
        if (adjust) {
          if (!G(kGivenFirstLineOffsetOrPercent) && !G(kGivenFirstLineMargin)) {
            T.FirstLineLeftMarginPercent = P.LeftMarginPercent;
            P.FirstLineLeftMarginPercent = P.LeftMarginPercent;
            P.Flags2 |= kPab2FirstLinePercent;
            Set(kGivenFirstLineOffsetOrPercent, kGivenFlagsAdded, kGivenFlagsRemoved);
            flags2Add |= 0x0020;
            r |= 0x0010;
          }
          if (!G(kGivenLeftMargin)) {
            // Whole twips, rounded down: 10 percent gives 10 * 12024 / 100 = 1202.
            WORD left = static_cast<WORD>(P.LeftMarginPercent * kPercentLineTwips / 100);
            T.LeftMargin = left;
            if (!G(kGivenFirstLineMargin)) T.FirstLineLeftMargin = left;
          }
        }
      }
      return r;
    }
    if (!G(kGivenShiftLeftOffset)) return flags2Remove;
    Set(kGivenFlagsRemoved);
    // A kind counts when either the target or the parsed definition has it; with both kinds
    // present, the offset and the percent both move.
    WORD kinds = T.Flags2 | P.Flags2;
    if ((kinds & kPab2LeftMarginOffset) != 0) {
      Shift(&T.LeftMarginOffset, shiftLeftOffset, kTwipsPerInch, 0x0100);
    }
    if ((kinds & kPab2LeftMarginPercent) != 0) {
      Shift(&T.LeftMarginPercent, shiftLeftPercent, 12, 0x0100);
    }
    return r;
  }

  void RightOffsetAndPercent(WORD* r, LONG shiftRightOffset, LONG shiftRightPercent) {
    if (G(kGivenRightOffsetOrPercent)) {
      if ((P.Flags2 & kPab2RightMarginOffset) != 0) {
        T.RightMarginOffset = P.RightMarginOffset;
        marginFieldsCopied = true;
        Set(kGivenFlagsAdded, kGivenFlagsRemoved);
        flags2Add |= 0x0040;
        *r |= 0x0080;
      }
      if ((P.Flags2 & kPab2RightMarginPercent) != 0) {
        // A given percent of 0 is read as the full line.
        if (P.RightMarginPercent == 0) P.RightMarginPercent = 100;
        T.RightMarginPercent = P.RightMarginPercent;
        marginFieldsCopied = true;
        Set(kGivenFlagsAdded, kGivenFlagsRemoved);
        flags2Add |= 0x0080;
        *r |= 0x0040;
      }
      return;
    }
    if (!G(kGivenShiftRightOffset)) return;
    // Unlike the left side, an unused field gets no starting value here: 0 shifted by 360 becomes
    // 360. The add and remove masks stay as they are.
    WORD kinds = T.Flags2 | P.Flags2;
    if ((kinds & kPab2RightMarginOffset) != 0) {
      T.RightMarginOffset = Add(T.RightMarginOffset, shiftRightOffset);
      marginFieldsCopied = true;
    }
    if ((kinds & kPab2RightMarginPercent) != 0) {
      T.RightMarginPercent = Add(T.RightMarginPercent, shiftRightPercent);
      marginFieldsCopied = true;
    }
  }

  void FirstLineOffsetAndPercent(WORD* r) {
    if (G(kGivenFirstLineOffsetOrPercent)) {
      Set(kGivenFlagsRemoved);
      *r |= 0x0200;
      if ((P.Flags2 & kPab2FirstLineOffset) != 0) {
        T.FirstLineLeftMarginOffset = P.FirstLineLeftMarginOffset;
        marginFieldsCopied = true;
        Set(kGivenFlagsAdded);
        flags2Add |= 0x0010;
        *r |= 0x0020;
      }
      if ((P.Flags2 & kPab2FirstLinePercent) != 0) {
        T.FirstLineLeftMarginPercent = P.FirstLineLeftMarginPercent;
        marginFieldsCopied = true;
        Set(kGivenFlagsAdded);
        flags2Add |= 0x0020;
        *r |= 0x0010;
      }
      return;
    }
    if (!G(kGivenShiftLeftOffset)) return;
    Set(kGivenFlagsRemoved);
    *r |= 0x0200;
    // Same rule as for the left margin, but the bit cleared for an unused field is 0x0200 instead
    // of 0x0100.
    WORD kinds = T.Flags2 | P.Flags2;
    if ((kinds & kPab2FirstLineOffset) != 0) {
      Shift(&T.FirstLineLeftMarginOffset, shiftLeftOffset, kTwipsPerInch, 0x0200);
    }
    if ((kinds & kPab2FirstLinePercent) != 0) {
      Shift(&T.FirstLineLeftMarginPercent, shiftLeftPercent, 12, 0x0200);
    }
  }
};

}  // namespace

void CopyPabDefinition(CDPABDEFEXT* holder, const void* record) {
  // Cleared before the record is read, so every early return leaves an all-zero holder; record
  // must therefore not be the holder itself. It must have as many readable bytes as its length
  // word says, up to 92.
  std::memset(holder, 0, sizeof *holder);
  if (record == nullptr) return;
  WORD length = RecordLength(record);
  if (length < 4) return;
  std::memcpy(holder, record, std::min<WORD>(length, kPabDefinitionFullLength));
}

int SamePABDefinition(const void* a, const void* b, int lengthFlag) {
  if (a == nullptr || b == nullptr) return 0;
  WORD lengthA = RecordLength(a);
  WORD lengthB = RecordLength(b);
  if (lengthFlag != 0 && lengthA != lengthB) return 0;
  CDPABDEFEXT copyA{};
  CDPABDEFEXT copyB{};
  std::memcpy(&copyA, a, std::min<WORD>(lengthA, kPabDefinitionFullLength));
  // b is cut to a's length as well. With lengthFlag 0, a 72-byte a ignores the margin words of an
  // 84-byte b; the other way round, b's absent words count as 0 and a's must be 0 to match.
  std::memcpy(&copyB, b, std::min({lengthA, lengthB, kPabDefinitionFullLength}));
  for (CDPABDEFEXT* copy : {&copyA, &copyB}) {
    copy->Length = 0;
    copy->PABID = 0;
    // With Tabs 3, entries 3 to 19 are cleared; a count of 20 or more clears none. Tabs itself
    // still takes part in the comparison.
    for (WORD i = std::min(copy->Tabs, kPabMaxTabs); i < kPabMaxTabs; ++i) copy->Tab[i] = 0;
  }
  // The fields fill all 92 bytes, with the alignment gap declared as HostPadding, so memcmp sees
  // no undefined bytes.
  return std::memcmp(&copyA, &copyB, sizeof copyA) == 0 ? 1 : 0;
}

void ApplyParagraphAttributes(CDPABDEFEXT* target, CDPABDEFEXT* parsed, WORD flagsAdd,
                              WORD flagsRemove, WORD flags2Add, WORD flags2Remove,
                              WORD extendedAdd, WORD extendedRemove, DWORD listSet,
                              DWORD listRemoved, LONG shiftLeftOffset, LONG shiftRightOffset,
                              LONG shiftLeftPercent, LONG shiftRightPercent,
                              ParagraphGivenFlags* given, int adjust, int extended) {
  if (target == nullptr || parsed == nullptr || given == nullptr) return;
  CDPABDEFEXT& T = *target;
  // The left shifts are copied into the state because an implied list indent may replace them; the
  // right shifts never change and are passed as arguments.
  Apply a{T, *parsed, *given, flags2Add, flags2Remove, shiftLeftOffset, shiftLeftPercent,
          adjust != 0};

  T.Flags |= kPabEngineMark;

  // Adjust mode: a paragraph that becomes a list moves right by a list
  // indent, one that stops being a list moves back, unless the text set
  // the margins itself.
  DWORD keptShiftLeft = given->Given[kGivenShiftLeftOffset];
  DWORD keptShiftLeftPercent = given->Given[kGivenShiftLeftPercent];
  if (a.adjust) {
    // Has to be evaluated before the margin steps, since they set some of these given flags
    // themselves.
    bool marginsGiven = a.G(kGivenLeftMargin) || a.G(kGivenFirstLineMargin) ||
                        a.G(kGivenLeftOffsetOrPercent) || a.G(kGivenFirstLineOffsetOrPercent);
    LONG implied = 0;
    // The bare list type does not imply an indent, nor does changing the kind of an existing list.
    if (a.G(kGivenListSet) && (listSet & ~kListType) != 0 && !IsList(T)) {
      implied = 1;
    } else if (a.G(kGivenListRemoved) && RemovalClearsList(T, listRemoved)) {
      implied = -1;
    }
    if (implied != 0 && !marginsGiven) {
      if (!a.G(kGivenShiftLeftOffset)) {
        // A quarter inch, matched below by 3 percent of the line (about 360 of 12024 twips). A
        // bullet set on a paragraph with margins of 1440 moves both to 1800; removing it moves
        // them back to 1440.
        a.shiftLeftOffset = 360 * implied;
        a.Set(kGivenShiftLeftOffset);
      }
      if (!a.G(kGivenShiftLeftPercent)) {
        a.shiftLeftPercent = 3 * implied;
        a.Set(kGivenShiftLeftPercent);
      }
    }
  }

  // The order matters: the three margin steps fill in parsed fields, given flags and mask bits
  // that the three offset and percent steps then use, and r is passed on from one of those to the
  // next.
  a.LeftMargin();
  a.RightMargin(shiftRightOffset);
  a.FirstLineMargin();
  WORD r = a.LeftOffsetAndPercent();
  a.RightOffsetAndPercent(&r, shiftRightOffset, shiftRightPercent);
  a.FirstLineOffsetAndPercent(&r);

  const CDPABDEFEXT& P = *parsed;
  if (a.G(kGivenSpacingAbove)) T.ParagraphSpacingBefore = P.ParagraphSpacingBefore;
  if (a.G(kGivenSpacingBelow)) T.ParagraphSpacingAfter = P.ParagraphSpacingAfter;
  if (a.G(kGivenLineSpacing)) T.LineSpacing = P.LineSpacing;
  if (a.G(kGivenTabs)) {
    // The count is capped at 20, but all 20 entries are copied, used or not.
    T.Tabs = std::min(P.Tabs, kPabMaxTabs);
    std::copy(std::begin(P.Tab), std::end(P.Tab), std::begin(T.Tab));
    T.TabTypes = P.TabTypes;
  }
  if (a.G(kGivenTabInterval)) {
    // With a count of 0, the first entry holds the tab interval. Coming after the tab list, an
    // interval given together with tabs wins.
    T.Tab[0] = P.Tab[0];
    T.Tabs = 0;
  }
  if (a.G(kGivenJustify)) T.JustifyMode = P.JustifyMode;
  // Replaces every bit of both words, so it must precede the list and mask steps, whose results it
  // would otherwise erase.
  if (a.G(kGivenFlagsSet)) {
    T.Flags = P.Flags;
    T.Flags2 = P.Flags2;
  }

  if (a.G(kGivenListRemoved)) {
    if ((listRemoved & kListType) != 0) ClearList(&T);
    for (const ListEncoding& e : kListEncodings) {
      // Clears at most once: after ClearList no entry matches, as each one needs the bullet or
      // numbered flag.
      if ((listRemoved & e.bit) != 0 && Matches(T, e)) ClearList(&T);
    }
  }

  // Removal comes before adding, so a bit that is in both masks ends up set.
  if (a.G(kGivenFlagsRemoved)) {
    T.Flags &= static_cast<WORD>(~flagsRemove);
    T.Flags2 &= static_cast<WORD>(~r);
    T.ExtendedFlags &= ~static_cast<DWORD>(extendedRemove);
  }

  if (a.G(kGivenListSet)) {
    if ((listSet & ~kListType) != 0) {
      ClearList(&T);
      // Only one kind can result: for numbered with upper alpha (0x204), the numbered entry comes
      // first and the other is ignored.
      for (const ListEncoding& e : kListEncodings) {
        if ((listSet & e.bit) == 0) continue;
        T.Flags |= e.flags;
        T.Flags2 |= e.flags2;
        break;
      }
    } else if (listSet == kListType) {
      T.Flags |= kPabBullet;
    }
  }

  bool extendedUsed = false;
  if (extended != 0) {
    T.ExtensionFlags = kPabExtensionInUse;
    T.Flags2 |= kPab2MoreFlags;
    // In a shorter record this field is not yet part of the definition, so it gets a start value.
    // Being nonzero, that value also makes the length grow to 92 below; a full record keeps its
    // bits.
    if (T.Length < kPabDefinitionFullLength) T.ExtendedFlags = kPabExtLayerUsesRightMargin;
    extendedUsed = true;
  }
  if (a.G(kGivenFlagsAdded)) {
    T.Flags |= flagsAdd;
    T.Flags2 |= a.flags2Add;
    if (extendedAdd != 0) {
      T.ExtendedFlags |= extendedAdd;
      T.ExtensionFlags |= kPabExtensionInUse;
      T.Flags2 |= kPab2MoreFlags;
      extendedUsed = true;
    }
  }

  if (a.adjust) {
    // The implied shift was only a means to move the margins, so the caller gets back the shift
    // flags it passed in. Other given flags set on the way stay set.
    given->Given[kGivenShiftLeftOffset] = keptShiftLeft;
    given->Given[kGivenShiftLeftPercent] = keptShiftLeftPercent;
  }

  // The full length already covers the margin words, so growing to 84 is considered only when the
  // extension is not needed.
  if (extendedUsed && T.ExtendedFlags != 0 && T.Length < kPabDefinitionFullLength) {
    T.Length = kPabDefinitionFullLength;
    T.Flags2 |= kPab2MoreFlags;
    T.ExtensionFlags |= kPabExtensionInUse;
  } else if (a.marginFieldsCopied && T.Length < kPabDefinitionMarginLength) {
    T.Length = kPabDefinitionMarginLength;
  }
  // Flags2 taken over from the parsed definition or the add mask can carry the extension bit; a
  // record that ends before the extension must not announce it.
  if (T.Length < kPabDefinitionFullLength) {
    T.ExtensionFlags &= ~kPabExtensionInUse;
    T.Flags2 &= static_cast<WORD>(~kPab2MoreFlags);
  }
}
