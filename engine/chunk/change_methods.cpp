// The chunk methods that change what a chunk selects in place: Remove, and
// the removal, change, replace, sort and hotspot methods beside it.
#include "NurvoRTChunk.h"

#include "NurvoRTItem.h"
#include "chunk/change_methods.h"
#include "chunk/chunk_elements.h"
#include "chunk/chunk_pass.h"
#include "chunk/removal_operations.h"
#include "chunk/text_runs.h"
#include "session/option_string.h"
#include "session/session_globals.h"

#include "nnotes/nls.h"
#include "nnotes/nsfitem.h"
#include "nnotes/textutil.h"
#include "nnotes/status.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr WORD kOpLocate = 1;
constexpr WORD kSubLocateRange = 2321;
constexpr WORD kOpRowKeys = 11;
constexpr WORD kOpChangeParagraph = 2364;
constexpr WORD kOpReplaceText = 2392;
constexpr WORD kOpSortRows = 2396;
constexpr WORD kOpChangeTable = 2413;
constexpr STATUS kTooFewRows = 1026;

}  // namespace

WORD ReplaceModeFlags(const char* words) {
  if (words == nullptr || words[0] == '\0') return 1;
  struct Word {
    const char* text;
    WORD bits;
  };
  static constexpr Word kWords[] = {
      {"EVERYTHING", 31}, {"NONTEXT", 2}, {"FORMULA", 4}, {"HIDEWHEN", 8}, {"URL", 16}};
  WORD flags = 0;
  for (const Word& w : kWords)
    if (std::strstr(words, w.text) != nullptr) flags |= w.bits;
  // The "TEXT" inside "NONTEXT" is no request for text runs.
  const char* text = std::strstr(words, "TEXT");
  if (text != nullptr && (text == words || text[-1] != 'N')) flags |= 1;
  return flags;
}

namespace {

bool NoteHasFiles(NurvoRTItem* item) {
  if (item == nullptr || item->NoteHandle == NULLHANDLE) return false;
  return NSFItemInfo(item->NoteHandle, "$FILE", 5, nullptr, nullptr, nullptr, nullptr) == NOERROR;
}

}  // namespace

STATUS NurvoRTChunk::Remove() {
  StatusWord = NOERROR;
  RecordPassState& found = Session->Globals->Pass;
  found.FirstTarget = found.SecondTarget = 0;
  // The located range tells the pass which attachments go with the records;
  // a note without files needs no such walk, and its failure only leaves
  // the files where they are.
  if (NoteHasFiles(Item)) RunWalk(kOpLocate, kSubLocateRange, 0, 0, 0, nullptr, nullptr);
  RunWalk(kOpRemove, 0, 0, 0, 0, nullptr, nullptr);
  return StatusWord;
}

STATUS NurvoRTChunk::RemoveSections() {
  RunWalk(kOpRemoveSections, 0, 0, 0, 0, nullptr, nullptr);
  return StatusWord;
}

STATUS NurvoRTChunk::RemoveLinks(int flag) {
  RunWalk(kOpRemoveLinks, static_cast<WORD>(flag), 0, 0, 0, nullptr, nullptr);
  return StatusWord;
}

STATUS NurvoRTChunk::RemoveHotspots() {
  RunWalk(kOpRemoveHotspots, 0, 0, 0, 0, nullptr, nullptr);
  return StatusWord;
}

STATUS NurvoRTChunk::RemoveFields(const char* name, WORD length) {
  if (name != nullptr && length == 0) length = static_cast<WORD>(strnlen(name, 0xFFFF));
  RunWalk(kOpRemoveFields, length, 0, 0, 0, name, nullptr);
  return StatusWord;
}

STATUS NurvoRTChunk::ChangeTable(char* properties, WORD length) {
  if (properties == nullptr || length == 0) return NOERROR;
  // The text is cut in place at length; a shorter text is taken as it
  // stands, nothing read or written past its terminator.
  if (strnlen(properties, length) == length) properties[length] = '\0';
  RunWalk(kOpChangeTable, 0, 0, 0, 0, properties, nullptr);
  return StatusWord;
}

STATUS NurvoRTChunk::ChangeParagraph(const char* paragraphSpec, const char* fontSpec, int number) {
  if (paragraphSpec == nullptr) return NOERROR;
  RunWalk(kOpChangeParagraph, static_cast<WORD>(number), 0, 0, 0, paragraphSpec, fontSpec);
  return StatusWord;
}

STATUS NurvoRTChunk::ChangeFont(const char* fontSpec, const char* secondFontSpec, int number) {
  if (fontSpec == nullptr) return NOERROR;
  RunWalk(kOpChangeFont, static_cast<WORD>(number), 0, 0, 0, fontSpec, secondFontSpec);
  return StatusWord;
}

WORD NurvoRTChunk::HighlightText(const char* text, WORD length) {
  if (text == nullptr) return nnstatus::kEngineBadArgument;
  // Characters to bytes in the platform's set; the plain length when the
  // set cannot say.
  WORD bytes = static_cast<WORD>(strnlen(text, 0xFFFF));
  WORD counted = 0;
  if (length != 0 && Session != nullptr && Session->Globals != nullptr &&
      NLS_string_bytes(reinterpret_cast<const BYTE*>(text), length, &counted, Session->Globals->CharsetInfo) == 0) {
    bytes = counted;
  }
  RunWalk(kOpHighlightText, 0, bytes, 0, 0, nullptr, text);
  return StatusWord;
}

STATUS NurvoRTChunk::ReplaceTextQuick(const char* find, WORD findLength, const char* replacement,
                                      WORD replacementLength, const char* modeWords) {
  if (find == nullptr || replacement == nullptr) return nnstatus::kEngineBadArgument;
  RunWalk(kOpReplaceText, replacementLength, findLength, ReplaceModeFlags(modeWords), 0, replacement, find);
  return StatusWord;
}

STATUS NurvoRTChunk::SortByRow(WORD column, int titleRows, int numeric, int reverse, const char* options) {
  StatusWord = NOERROR;
  if (TargetType != kElementTable) return nnstatus::kEngineNotTable;
  char value[kOptionValueSize];
  const char* keyKind = "TEXT";
  if (GetOptionValue(options, "SortBy=", value) != 0 &&
      (nn::EqualsNoCase(value, "TabLabel") || nn::EqualsNoCase(value, "RowLabel"))) {
    keyKind = "TabLabel";
  }
  WORD titleCount = 1;
  if (GetOptionValue(options, "TitleRows=", value) != 0) {
    titleCount = static_cast<WORD>(std::atoi(value));
    if (titleCount == 0) titleRows = 0;
  }
  const DWORD titleFlag = titleRows != 0 ? 1 : 0;
  // One key: its rows' keys collected, then the rows sorted by them. Each
  // sort keeps the order of equal keys, so the main column, sorted last,
  // decides first and the secondary keys break its ties in their order.
  auto sortBy = [&](WORD keyColumn, bool keyNumeric, bool keyReverse) -> STATUS {
    STATUS status = RunWalk(kOpRowKeys, static_cast<WORD>(keyColumn - 1), titleFlag, titleCount, 0, nullptr,
                            keyKind);
    if (status != NOERROR) return status;
    const char* words = keyReverse && keyNumeric ? "Reverse Numeric"
                        : keyNumeric             ? "Numeric"
                        : keyReverse             ? "Reverse"
                                                 : nullptr;
    return RunWalkWithExtra(kOpSortRows, 0, 0, 0, 0, words, options, "Row *", this);
  };
  STATUS status = NOERROR;
  for (int n = 5; n >= 1 && status == NOERROR; --n) {
    char key[32];
    std::snprintf(key, sizeof key, "SecondaryCol%d=", n);
    if (GetOptionValue(options, key, value) == 0) {
      std::snprintf(key, sizeof key, "SecondaryRow%d=", n);
      if (GetOptionValue(options, key, value) == 0) continue;
    }
    const auto keyColumn = static_cast<WORD>(std::atoi(value));
    std::snprintf(key, sizeof key, "SecondaryReverse%d=", n);
    const bool keyReverse = GetOptionValue(options, key, value) != 0 && nn::EqualsNoCase(value, "Yes");
    std::snprintf(key, sizeof key, "SecondaryNumeric%d=", n);
    const bool keyNumeric = GetOptionValue(options, key, value) != 0 && nn::EqualsNoCase(value, "Yes");
    status = sortBy(keyColumn, keyNumeric, keyReverse);
  }
  if (status == NOERROR) status = sortBy(column, numeric != 0, reverse != 0);
  // Fewer than two rows to sort: nothing to do.
  if (status == kTooFewRows) {
    StatusWord = NOERROR;
    return NOERROR;
  }
  return status;
}
