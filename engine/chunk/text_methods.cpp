// The chunk's text tools for hosts and the matching methods: Highlight,
// GetText, FindTextChunk and FindNamedChunk.
#include "NurvoRTChunk.h"

#include "NurvoRTItem.h"
#include "chunk/chunk_definition.h"
#include "chunk/chunk_pass.h"
#include "chunk/chunk_state.h"
#include "chunk/query_operations.h"
#include "chunk/record_searches.h"
#include "chunk/text_runs.h"
#include "htmlimport/text_search.h"
#include "item/item_faces.h"
#include "session/chunk_type_names.h"
#include "session/font_change_text.h"
#include "session/session_globals.h"

#include "nnotes/status.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace {

// The sub-codes of the two walks: GetText's text collection, and the
// record range of the selected part.
constexpr WORD kSubCodeGetText = 2332;
constexpr WORD kSubCodeRecordRange = 2427;

// The searches run outside the pass, so they need a definition whose
// target is one place: every clause Everything, a plain (or Contains) or
// After clause of one index or range, or an Inside clause of one index or
// range that another clause follows.
bool SimpleDefinition(const chunkdef_info* first) {
  for (const chunkdef_info* c = first; c != nullptr; c = c->Next) {
    if (c->Position == kPositionEverything) continue;
    const bool one = c->RangeCount == 1;
    if ((c->Position == kPositionContains || c->Position == kPositionAfter) && one) continue;
    if (c->Position == kPositionInside && one && c->Next != nullptr) continue;
    return false;
  }
  return true;
}

// The match mode a mode text names by its start, without regard to case.
int ModeOfText(const char* text) {
  if (text == nullptr) return kMatchModeAny;
  struct Word {
    const char* prefix;
    int mode;
  };
  // NOTFONT before FONT would not matter (different starts); EXACT and the
  // first five letters of ENTIRE both mean the whole text.
  static constexpr Word kWords[] = {{"EXACT", 1}, {"ENTIR", 1}, {"STARTS", 2}, {"ENDS", 3}, {"SUBSTR", 4},
                                    {"EVENT", 5}, {"FONT", 8},  {"NOTFONT", 9}};
  for (const Word& w : kWords) {
    if (strncasecmp(text, w.prefix, std::strlen(w.prefix)) == 0) return w.mode;
  }
  return kMatchModeAny;
}

}  // namespace

WORD NurvoRTChunk::Highlight(int flag) {
  RunWalk(kOpHighlight, static_cast<WORD>(flag), 0, 0, 0, nullptr, nullptr);
  return StatusWord;
}

DWORD NurvoRTChunk::GetText(const char* extraDefinition, char* buffer, DWORD maxLength, int flag,
                            const char* options) {
  if (Session == nullptr) return 0;
  Session->ScratchBuffer1[0] = '\0';
  Session->ResultBuffer[0] = '\0';
  Session->ResultLength = 0;
  RunWalkWithExtra(kOpGetText, kSubCodeGetText, static_cast<DWORD>(flag), 0, 0, options, nullptr,
                   extraDefinition);
  if (buffer == nullptr || maxLength == 0) return 0;
  const NLS_PINFO info = Session->Globals != nullptr ? Session->Globals->CharsetInfo : nullptr;
  DWORD n = std::min<DWORD>(Session->ResultLength, maxLength - 1);
  if (n < Session->ResultLength) {
    // Cut on a character boundary, so the text stays whole characters.
    n = WholeCharacterBytes(reinterpret_cast<const BYTE*>(Session->ResultBuffer), Session->ResultLength, n, info);
    Session->ResultLength = static_cast<WORD>(n);
  }
  std::memcpy(buffer, Session->ResultBuffer, n);
  buffer[n] = '\0';
  return n;
}

DWORD NurvoRTChunk::FindTextChunk(int within, const char* text, WORD length, const char* modeText,
                                  const char* fontSpec) {
  if (State == nullptr || !SimpleDefinition(State->Clauses)) {
    StatusWord = nnstatus::kEngineBadArgument;
    return 0;
  }
  const int mode = ModeOfText(modeText);
  ParsedFont font{};
  const FaceNameList faces = FacesOf(Item);
  if (ParseFontText(fontSpec != nullptr ? fontSpec : "", &faces, &font) != NOERROR) return 0;
  if (Session == nullptr || Session->Globals == nullptr) return 0;
  RecordPassState& found = Session->Globals->Pass;
  found.FirstTarget = found.SecondTarget = 0;
  StatusWord = NOERROR;
  RunWalk(kOperationLocate, kSubCodeRecordRange, 0, 0, 0, nullptr, nullptr);
  // The whole position: numbers past 65535 stay what they are.
  return FindTextInRecords(this, within, found.FirstTarget, found.SecondTarget, text, length, mode,
                           &font);
}

DWORD NurvoRTChunk::FindNamedChunk(int within, const char* typeText, const char* name, WORD length,
                                   const char* modeText, const char* /*unused*/) {
  if (State == nullptr || !SimpleDefinition(State->Clauses)) {
    StatusWord = nnstatus::kEngineBadArgument;
    return 0;
  }
  const int mode = ModeOfText(modeText);
  const WORD type = typeText != nullptr ? ChunkTypeByPrefix(typeText) : 0;
  if (Session == nullptr || Session->Globals == nullptr) return 0;
  RecordPassState& found = Session->Globals->Pass;
  found.FirstTarget = found.SecondTarget = 0;
  StatusWord = NOERROR;
  RunWalk(kOperationLocate, kSubCodeRecordRange, 0, 0, 0, nullptr, nullptr);
  if (found.FirstTarget == 0) return 0;
  return FindNamedElement(this, within, found.FirstTarget, found.SecondTarget, name, length, mode, type);
}
