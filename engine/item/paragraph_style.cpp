// The paragraph-style parser: Key=value options (margins in inches, spacing
// words, tabs, justification) and flag words, each optionally signed: no
// sign sets the bits in the definition, '+' adds them to the add mask, '-'
// to the remove mask.
#include "item/paragraph_style.h"

#include "nnotes/status.h"
#include "session/option_string.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Turns paragraph-style texts into paragraph definitions, add and remove masks, list bits and
// margin shifts. ParseParagraphStyle is the way in: it builds a key from both texts and the
// incoming state, runs ParseUncached only when this thread does not remember that key, and copies
// the remembered result out. ParseUncached runs one Parser for each text that is not empty, first
// over the Key=value options, then over the flag words. Each text has its own definition, list
// bits and given flags, while the six masks collect from both. The given flags tell the caller
// which settings a text mentioned.
enum class Target { kFlags, kFlags2, kExtended };

// One word may carry several bits, as TABLE_FLAGS does; they are set, added or removed together.
struct FlagWord {
  const char* word;
  Target target;
  WORD bits;
};

// Tested before the margin-kind words.
constexpr FlagWord kLeadingWords[] = {
    {"PAGINATE_BEFORE", Target::kFlags, kPabPaginateBefore},
    {"KEEP_WITH_NEXT", Target::kFlags, kPabKeepWithNext},
    {"KEEP_TOGETHER", Target::kFlags, kPabKeepTogether},
    {"PROPAGATE", Target::kFlags, kPabPropagate},
};

// Tested after the margin-kind words and before the list words.
constexpr FlagWord kHideWords[] = {
    {"HIDE_READ", Target::kFlags, kPabHideRead},
    {"HIDE_PREVIEW_READ", Target::kFlags, kPabHidePreviewRead},
    {"HIDE_EDIT", Target::kFlags, kPabHideEdit},
    {"HIDE_PREVIEW_EDIT", Target::kFlags, kPabHidePreviewEdit},
    {"HIDE_PRINT", Target::kFlags, kPabHidePrint},
    {"HIDE_MOBILE", Target::kExtended, kPabExtHideMobile},
    {"HIDE_EMBEDDED", Target::kExtended, kPabExtHideEmbedded},
    {"HIDE_IF", Target::kFlags, kPabHideIf},
    {"DISPLAY_RIGHT", Target::kFlags, kPabDisplayRight},
    {"LAYER_USES_RM", Target::kExtended, kPabExtLayerUsesRightMargin},
    {"HIDE_COPY", Target::kFlags, kPabHideCopy},
};

// Tested after the list words.
constexpr FlagWord kTrailingWords[] = {
    {"HIDE_NOTES", Target::kFlags, kPabHideNotes},
    {"TABLE_FLAGS", Target::kFlags, kPabKeepWithNext | kPabKeepTogether},
    {"HIDE_WEB", Target::kFlags2, kPab2HideWeb},
    {"RTL", Target::kFlags2, kPab2Rtl},
};

// Margin-kind words: a flags2 bit and the partner bit it excludes.
struct MarginKindWord {
  const char* word;
  WORD bit;
  WORD partner;
};

// Each offset/percent pair is listed in both directions, so that choosing either one puts the
// other into the remove mask.
constexpr MarginKindWord kMarginKindWords[] = {
    {"LM_PERCENT", kPab2LeftMarginPercent, kPab2LeftMarginOffset},
    {"LM_OFFSET", kPab2LeftMarginOffset, kPab2LeftMarginPercent},
    {"LMF_PERCENT", kPab2FirstLinePercent, kPab2FirstLineOffset},
    {"LMF_OFFSET", kPab2FirstLineOffset, kPab2FirstLinePercent},
    {"RM_PERCENT", kPab2RightMarginPercent, kPab2RightMarginOffset},
    {"RM_OFFSET", kPab2RightMarginOffset, kPab2RightMarginPercent},
};

// List words after LIST_TYPE and BULLET, in the order they are tested.
struct ListWord {
  const char* word;
  DWORD bit;
};

// The order decides between unsigned words, since each replaces the bits set so far: with
// CIRCLE_LIST and SQUARE_LIST both unsigned, the square list wins wherever they stand in the text.
constexpr ListWord kListWords[] = {
    {"NUMBERED_LIST", kListNumbered},       {"CHECKED_LIST", kListChecked},
    {"CIRCLE_LIST", kListCircle},           {"SQUARE_LIST", kListSquare},
    {"UNCHECKED_LIST", kListUnchecked},     {"LOWER_ALPHA_LIST", kListLowerAlpha},
    {"LOWER_ROMAN_LIST", kListLowerRoman},  {"UPPER_ALPHA_LIST", kListUpperAlpha},
    {"UPPER_ROMAN_LIST", kListUpperRoman},
};

// kNone means that the word is there without a sign; kAbsent means that it is not there at all.
enum class Sign { kAbsent, kNone, kPlus, kMinus };

// Folds ASCII letters only, so the result does not depend on the locale.
char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualsNoCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (Fold(*a) != Fold(*b)) return false;
  }
  // The loop ends at the first NUL in either text, so this holds only when both end together;
  // "LEFT" does not match "LEFTX".
  return *a == *b;
}

// A leading decimal number (blanks and a sign allowed); 0 when none.
double LeadingDecimal(const char* text, const char** end = nullptr) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  // The sign is taken here because from_chars does not accept a leading '+'.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  double value = 0;
  const char* last = p + std::strlen(p);
  // The fixed format reads no exponent, so "1e3" gives 1 and stops at the 'e'. The decimal point
  // is '.' in every locale.
  auto [stop, ec] = std::from_chars(p, last, value, std::chars_format::fixed);
  if (ec != std::errc()) {
    // On failure the end goes back to the very start, before any blanks or sign, so a caller can
    // see that nothing was read.
    if (end != nullptr) *end = text;
    return 0;
  }
  if (end != nullptr) *end = stop;
  return negative ? -value : value;
}

// A number cut towards zero to a 32-bit value (clamped at its range, so
// that no out-of-range conversion happens on absurd input).
LONG CutToLong(double value) {
  // The negated test also catches NaN, for which every ordering comparison is false; NaN becomes 0
  // and the rest the lowest value.
  if (!(value > -2147483648.0)) return value != value ? 0 : INT32_MIN;
  if (value >= 2147483647.0) return INT32_MAX;
  return static_cast<LONG>(value);
}

// Inches to twips, cut towards zero; anything after the number is ignored.
LONG InchesToTwips(const char* text) { return CutToLong(LeadingDecimal(text) * kTwipsPerInch); }

// A leading integer (blanks and a sign allowed); 0 when none.
LONG LeadingInteger(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  // from_chars handles '-' itself but rejects '+'.
  if (*p == '+') ++p;
  LONG value = 0;
  // A failed read leaves value at 0, and reading stops at the first character that is no digit:
  // "12.7" gives 12.
  std::from_chars(p, p + std::strlen(p), value);
  return value;
}

// Any word other than DOUBLE and SINGLE, known or not, gives 1.
WORD SpacingValue(const char* value) {
  if (EqualsNoCase(value, "DOUBLE")) return 2;
  if (EqualsNoCase(value, "SINGLE")) return 0;
  return 1;
}

// FULL and JUSTIFY are the same mode, and an unknown word falls back to 0, the mode of LEFT.
WORD JustifyValue(const char* value) {
  struct Mode {
    const char* name;
    WORD mode;
  };
  static constexpr Mode kModes[] = {{"LEFT", 0},    {"RIGHT", 1},  {"FULL", 2},
                                    {"JUSTIFY", 2}, {"CENTER", 3}, {"NONE", 4}};
  for (const Mode& m : kModes) {
    if (EqualsNoCase(value, m.name)) return m.mode;
  }
  return 0;
}

bool StartsNumber(char c) { return c == '.' || c == '-' || c == '+' || (c >= '0' && c <= '9'); }

// The double quote counts as a separator, so a quoted list reads like a bare one.
bool IsTabSeparator(char c) { return c == ' ' || c == ',' || c == ';' || c == '"'; }

// Reads a tab list into the definition: count, positions and type bits.
void ReadTabs(const char* value, CDPABDEFEXT* r) {
  WORD count = 0;
  // With no tabs in the list, Tab[0] would otherwise keep an interval that TabInterval= stored
  // there.
  r->Tab[0] = 0;
  const char* p = value;
  // Tabs beyond kPabMaxTabs are ignored, which keeps the writes inside the Tab array.
  while (count < kPabMaxTabs) {
    while (IsTabSeparator(*p)) ++p;
    if (*p == '\0') break;
    // The letter before the number gives the type, and a number without a letter is type 0, like
    // 'L'.
    DWORD type = 0;
    switch (*p) {
      case 'L': case 'l': ++p; break;
      case 'R': case 'r': type = 1; ++p; break;
      case 'D': case 'd': type = 2; ++p; break;
      case 'C': case 'c': type = 3; ++p; break;
      default:
        if (!StartsNumber(*p)) {
          r->Tabs = count;  // a character that starts no item ends the list
          return;
        }
        break;
    }
    const char* end = p;
    double inches = LeadingDecimal(p, &end);
    p = end;
    // A unit written after the number ("1in") is ignored.
    if (Fold(p[0]) == 'I' && Fold(p[1]) == 'N') p += 2;
    r->Tab[count] = static_cast<SWORD>(CutToLong(inches * kTwipsPerInch));
    // Each tab has two type bits at twice its index. "1,R2.5in;C4" gives the positions 1440, 3600
    // and 5760 and adds 1 << 2 and 3 << 4, together 52, to TabTypes.
    if (type != 0) r->TabTypes |= type << (2 * count);
    ++count;
  }
  r->Tabs = count;
}

// Mode of a flag word: absent, or the character right before it.
Sign FindWord(const char* text, const char* word) {
  const char* at = PropFindKeyword(text, word);
  if (at == nullptr) return Sign::kAbsent;
  // A word at the very start has no character before it, so at[-1] must not be read.
  if (at == text) return Sign::kNone;
  if (at[-1] == '+') return Sign::kPlus;
  if (at[-1] == '-') return Sign::kMinus;
  return Sign::kNone;
}

// One text's parse; the masks are shared by both texts.
struct Parser {
  const char* text;
  CDPABDEFEXT& r;
  ParagraphGivenFlags& g;
  WORD* masks[6];  // flags, flags2, extended: add then remove for each
  // One buffer serves every key: a pointer returned by Value holds only until the next call of
  // Value, so each value must be used up before another key is read.
  std::vector<char> value = std::vector<char>(kOptionValueSize);

  void Set(int n) { g.Given[n] = 1; }

  // The value of a key, or null when the key is absent.
  const char* Value(const char* key) {
    return GetOptionValue(text, key, value.data()) != 0 ? value.data() : nullptr;
  }

  // Chooses one kind of margin. The definition loses the bits outside keepMask and gains bit,
  // while the shared masks record the same choice as bits to add and to remove. With
  // LEFTMARGINPERCENT= after an offset, Flags2 goes from 0x0004 to 0x0008.
  void Flag2Kind(WORD keepMask, WORD bit, WORD addBit, WORD removeBits, int given) {
    r.Flags2 = static_cast<WORD>((r.Flags2 & keepMask) | bit);
    *masks[2] |= addBit;
    *masks[3] |= removeBits;
    Set(kGivenFlagsAdded);
    Set(kGivenFlagsRemoved);
    Set(given);
  }

  // A shift whose key is absent keeps the value it came in with; only its given flag tells the two
  // cases apart.
  void Shifts(LONG* left, LONG* right, LONG* leftPercent, LONG* rightPercent) {
    if (const char* v = Value("ShiftLeftOffset=")) *left = InchesToTwips(v), Set(kGivenShiftLeftOffset);
    if (const char* v = Value("ShiftLeftPercent=")) {
      *leftPercent = CutToLong(LeadingDecimal(v));
      Set(kGivenShiftLeftPercent);
    }
    if (const char* v = Value("ShiftRightOffset=")) *right = InchesToTwips(v), Set(kGivenShiftRightOffset);
    if (const char* v = Value("ShiftRightPercent=")) {
      *rightPercent = CutToLong(LeadingDecimal(v));
      Set(kGivenShiftRightPercent);
    }
  }

  // The order of the tests, not the order in the text, decides where two keys write the same
  // field.
  void Keys() {
    if (const char* v = Value("LEFTMARGIN=")) {
      // "1.25" gives 1800 twips, at 1440 to the inch; the cast then keeps the low 16 bits.
      r.LeftMargin = static_cast<WORD>(InchesToTwips(v));
      Set(kGivenLeftMargin);
    }
    if (const char* v = Value("RIGHTMARGIN=")) {
      r.RightMargin = static_cast<WORD>(InchesToTwips(v));
      Set(kGivenRightMargin);
    }
    if (const char* v = Value("LEFTMARGINFIRST=")) {
      r.FirstLineLeftMargin = static_cast<WORD>(InchesToTwips(v));
      Set(kGivenFirstLineMargin);
    }
    if (const char* v = Value("LEFTMARGINOFFSET=")) {
      r.LeftMarginOffset = static_cast<WORD>(InchesToTwips(v));
      Flag2Kind(0xFFF3, 0x0004, 0x0004, 0x0008, kGivenLeftOffsetOrPercent);
    }
    // Tested after the offset, so with both keys in a text both numbers are stored but Flags2 ends
    // up saying percent.
    if (const char* v = Value("LEFTMARGINPERCENT=")) {
      r.LeftMarginPercent = static_cast<WORD>(LeadingInteger(v));
      Flag2Kind(0xFFF3, 0x0008, 0x0008, 0x0004, kGivenLeftOffsetOrPercent);
    }
    // The longer spelling is tried only when the shorter one is absent. Unlike the left margin, a
    // first-line percent is read only if no offset was given.
    const char* v = Value("FirstLeftMarginOffset=");
    if (v == nullptr) v = Value("FirstLineLeftMarginOffset=");
    if (v != nullptr) {
      r.FirstLineLeftMarginOffset = static_cast<WORD>(InchesToTwips(v));
      Flag2Kind(0xFFCF, 0x0010, 0x0010, 0x0020, kGivenFirstLineOffsetOrPercent);
    } else {
      v = Value("FirstLeftMarginPercent=");
      if (v == nullptr) v = Value("FirstLineLeftMarginPercent=");
      if (v != nullptr) {
        r.FirstLineLeftMarginPercent = static_cast<WORD>(LeadingInteger(v));
        Flag2Kind(0xFFCF, 0x0020, 0x0020, 0x0010, kGivenFirstLineOffsetOrPercent);
      }
    }
    if (const char* w = Value("RightMarginOffset=")) {
      r.RightMarginOffset = static_cast<WORD>(InchesToTwips(w));
      // For the right margin the mask 0xFB3F clears three bits, 0x0400 as well as the pair 0x0040
      // and 0x0080; both right-margin keys also put 0x0400 into the remove mask.
      Flag2Kind(0xFB3F, 0x0040, 0x0040, 0x0480, kGivenRightOffsetOrPercent);
    }
    if (const char* w = Value("RightMarginPercent=")) {
      LONG percent = LeadingInteger(w);
      // A percent of 0, which is also what unreadable text gives, is stored as 100.
      r.RightMarginPercent = static_cast<WORD>(percent == 0 ? 100 : percent);
      Flag2Kind(0xFB3F, 0x0080, 0x0080, 0x0440, kGivenRightOffsetOrPercent);
    }
    if (const char* w = Value("Above=")) r.ParagraphSpacingBefore = SpacingValue(w), Set(kGivenSpacingAbove);
    if (const char* w = Value("Below=")) r.ParagraphSpacingAfter = SpacingValue(w), Set(kGivenSpacingBelow);
    if (const char* w = Value("InterLine=")) r.LineSpacing = SpacingValue(w), Set(kGivenLineSpacing);
    if (const char* w = Value("TabInterval=")) {
      // An interval is kept in Tab[0] with a tab count of 0. Tabs= is read afterwards and
      // overwrites both.
      r.Tab[0] = static_cast<SWORD>(InchesToTwips(w));
      r.Tabs = 0;
      Set(kGivenTabInterval);
    }
    if (const char* w = Value("Tabs=")) ReadTabs(w, &r), Set(kGivenTabs);
    if (const char* w = Value("Justify=")) r.JustifyMode = JustifyValue(w), Set(kGivenJustify);
  }

  void Word(const FlagWord& f) {
    Sign sign = FindWord(text, f.word);
    if (sign == Sign::kAbsent) return;
    // The value of Target picks the mask pair: kFlags2 is 1, so its add mask is masks[2] and its
    // remove mask masks[3].
    int which = static_cast<int>(f.target);
    if (sign == Sign::kNone) {
      switch (f.target) {
        case Target::kFlags: r.Flags |= f.bits; break;
        case Target::kFlags2: r.Flags2 |= f.bits; break;
        case Target::kExtended: r.ExtendedFlags |= f.bits; break;
      }
      Set(kGivenFlagsSet);
    } else if (sign == Sign::kPlus) {
      *masks[2 * which] |= f.bits;
      Set(kGivenFlagsAdded);
    } else {
      *masks[2 * which + 1] |= f.bits;
      Set(kGivenFlagsRemoved);
    }
  }

  void MarginKind(const MarginKindWord& m) {
    Sign sign = FindWord(text, m.word);
    if (sign == Sign::kAbsent) return;
    // Set ahead of the sign tests because all three outcomes write to the remove mask: '-' the
    // word's own bit, the other two its partner.
    Set(kGivenFlagsRemoved);
    if (sign == Sign::kMinus) {
      *masks[3] |= m.bit;
      return;
    }
    if (sign == Sign::kNone) {
      r.Flags2 |= m.bit;
      Set(kGivenFlagsSet);
    } else {
      *masks[2] |= m.bit;
      Set(kGivenFlagsAdded);
    }
    *masks[3] |= m.partner;
  }

  // Works out the list bits of one text. An unsigned word replaces what was set before it, '+'
  // adds to it, and '-' collects in removed. "LIST_TYPE +BULLET" gives kListType | kListBullet,
  // while "LIST_TYPE BULLET" gives kListBullet alone.
  void ListWords(DWORD* set, DWORD* removed) {
    Sign listType = FindWord(text, "LIST_TYPE");
    *set = 0;
    *removed = 0;
    if (listType == Sign::kMinus) {
      *removed = kListType;
      Set(kGivenListRemoved);
    } else if (listType != Sign::kAbsent) {
      *set = kListType;
      Set(kGivenListSet);
    }
    Sign bullet = FindWord(text, "BULLET");
    if (bullet == Sign::kNone) {
      *set = kListBullet;
      Set(kGivenListSet);
    } else if (bullet == Sign::kPlus) {
      bool typed = listType == Sign::kNone || listType == Sign::kPlus;
      *set = typed ? (kListType | kListBullet) : kListBullet;
      Set(kGivenListSet);
    } else if (bullet == Sign::kMinus) {
      *removed = listType == Sign::kMinus ? (kListType | kListBullet) : kListBullet;
      Set(kGivenListRemoved);
    }
    for (const ListWord& l : kListWords) {
      Sign sign = FindWord(text, l.word);
      if (sign == Sign::kNone) {
        *set = l.bit;
        Set(kGivenListSet);
      } else if (sign == Sign::kPlus) {
        *set |= l.bit;
        Set(kGivenListSet);
      } else if (sign == Sign::kMinus) {
        *removed |= l.bit;
        Set(kGivenListRemoved);
      }
    }
  }

  void Words(DWORD* set, DWORD* removed) {
    for (const FlagWord& f : kLeadingWords) Word(f);
    for (const MarginKindWord& m : kMarginKindWords) MarginKind(m);
    for (const FlagWord& f : kHideWords) Word(f);
    ListWords(set, removed);
    for (const FlagWord& f : kTrailingWords) Word(f);
    // Comes last so that it also clears Flags bits set by the words above. Flags2, the extended
    // flags and the masks stay as they are, and the given flag marks the 0 as intended.
    if (FindNoCase(text, "NO_FLAGS") != nullptr) {
      r.Flags = 0;
      Set(kGivenFlagsSet);
    }
  }
};

}  // namespace

namespace {

STATUS ParseUncached(const char* text, const char* secondText, CDPABDEFEXT definitions[2],
                     WORD* flagsAdd, WORD* flagsRemove, WORD* flags2Add,
                     WORD* flags2Remove, WORD* extendedAdd, WORD* extendedRemove,
                     DWORD listSet[2], DWORD listRemoved[2], LONG* shiftLeftOffset,
                     LONG* shiftRightOffset, LONG* shiftLeftPercent,
                     LONG* shiftRightPercent, ParagraphGivenFlags given[2]) {
  // Both are reset even when a text is skipped, so an empty text reports nothing as given.
  given[0] = ParagraphGivenFlags{};
  given[1] = ParagraphGivenFlags{};
  // Work on copies so that the caller's masks change only on success.
  WORD masks[6] = {*flagsAdd, *flagsRemove, *flags2Add, *flags2Remove, *extendedAdd,
                   *extendedRemove};
  const char* texts[2] = {text, secondText};
  for (int i = 0; i < 2; ++i) {
    // A skipped text leaves its definition and list bits as they came in.
    if (texts[i] == nullptr || texts[i][0] == '\0') continue;
    Parser p{texts[i], definitions[i], given[i],
             {&masks[0], &masks[1], &masks[2], &masks[3], &masks[4], &masks[5]}};
    // The definition's flags are built anew from the text, so bits the caller had in these two
    // words do not survive.
    p.r.Flags = 0;
    p.r.Flags2 = 0;
    // The shifts exist once, not per text, and are read from the first text only.
    if (i == 0) p.Shifts(shiftLeftOffset, shiftRightOffset, shiftLeftPercent, shiftRightPercent);
    p.Keys();
    DWORD set = 0;
    DWORD removed = 0;
    p.Words(&set, &removed);
    listSet[i] = set;
    listRemoved[i] = removed;
  }
  *flagsAdd = masks[0];
  *flagsRemove = masks[1];
  *flags2Add = masks[2];
  *flags2Remove = masks[3];
  *extendedAdd = masks[4];
  *extendedRemove = masks[5];
  return NOERROR;
}

// Everything the parse reads and writes besides its texts. The parse is a
// function of its texts and this state alone, so an import, which styles
// thousands of paragraphs with a few dozen style texts, parses each text
// against each state once.
struct ParseState {
  // These bytes are part of the key and are copied as raw memory, so members must stay plain
  // values without pointers. Anything new that the parse reads must be added here, or results
  // would be reused for the wrong input.
  CDPABDEFEXT definitions[2];
  WORD masks[6];
  DWORD listSet[2];
  DWORD listRemoved[2];
  LONG shifts[4];
  ParagraphGivenFlags given[2];
};

struct ParseResult {
  ParseState state;
  STATUS status;
};

// Per thread: the mail hook parses on several threads at once.
constexpr std::size_t kRememberedParses = 256;
thread_local std::unordered_map<std::string, ParseResult> tRemembered;

}  // namespace

STATUS ParseParagraphStyle(const char* text, const char* secondText, CDPABDEFEXT definitions[2],
                           WORD* flagsAdd, WORD* flagsRemove, WORD* flags2Add,
                           WORD* flags2Remove, WORD* extendedAdd, WORD* extendedRemove,
                           DWORD listSet[2], DWORD listRemoved[2], LONG* shiftLeftOffset,
                           LONG* shiftRightOffset, LONG* shiftLeftPercent,
                           LONG* shiftRightPercent, ParagraphGivenFlags given[2]) {
  // Only the first text is required; a null second text is treated as empty.
  if (text == nullptr) return nnstatus::kMissingArgument;
  ParseState in;
  std::memset(&in, 0, sizeof in);  // padding too: the bytes are the key
  std::memcpy(in.definitions, definitions, sizeof in.definitions);
  WORD* masks[6] = {flagsAdd, flagsRemove, flags2Add, flags2Remove, extendedAdd, extendedRemove};
  LONG* shifts[4] = {shiftLeftOffset, shiftRightOffset, shiftLeftPercent, shiftRightPercent};
  for (int i = 0; i < 6; ++i) in.masks[i] = *masks[i];
  for (int i = 0; i < 4; ++i) in.shifts[i] = *shifts[i];
  std::memcpy(in.listSet, listSet, sizeof in.listSet);
  std::memcpy(in.listRemoved, listRemoved, sizeof in.listRemoved);
  // The key: both texts, each ended by its NUL, then the state's bytes
  // (given is output only and stays zero here).
  std::string key(text);
  // The NUL keeps the texts apart: without it "ab" with "c" and "a" with "bc" would share a key.
  key.push_back('\0');
  if (secondText != nullptr) key.append(secondText);
  key.push_back('\0');
  key.append(reinterpret_cast<const char*>(&in), sizeof in);
  auto found = tRemembered.find(key);
  if (found == tRemembered.end()) {
    // The result starts as a copy of the input, so whatever the texts do not mention carries
    // through unchanged.
    ParseResult result{in, NOERROR};
    ParseState& out = result.state;
    result.status = ParseUncached(text, secondText, out.definitions, &out.masks[0], &out.masks[1], &out.masks[2],
                                  &out.masks[3], &out.masks[4], &out.masks[5], out.listSet, out.listRemoved,
                                  &out.shifts[0], &out.shifts[1], &out.shifts[2], &out.shifts[3], out.given);
    // At 256 entries the whole map is emptied before the new one goes in; this invalidates
    // iterators, so found is taken afresh from emplace.
    if (tRemembered.size() >= kRememberedParses) tRemembered.clear();
    found = tRemembered.emplace(std::move(key), result).first;
  }
  const ParseState& out = found->second.state;
  // Hits and misses both copy out from the map entry, so a repeated text gives the caller the same
  // values as its first parse.
  std::memcpy(definitions, out.definitions, sizeof out.definitions);
  for (int i = 0; i < 6; ++i) *masks[i] = out.masks[i];
  for (int i = 0; i < 4; ++i) *shifts[i] = out.shifts[i];
  std::memcpy(listSet, out.listSet, sizeof out.listSet);
  std::memcpy(listRemoved, out.listRemoved, sizeof out.listRemoved);
  std::memcpy(given, out.given, sizeof out.given);
  return found->second.status;
}
