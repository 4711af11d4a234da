// The item's face table: 8 fixed faces, then the faces of the note's
// $Fonts item.
//
// $Fonts value (canonical form: packed, little-endian):
//   0  WORD   data type, 1 (composite)
//   2  CDFONTTABLE: WORD signature 0xFF8B, WORD record length, WORD face count
//   8  face count x CDFACE: BYTE face id, BYTE family, 32 bytes name
#include "NurvoRTItem.h"

#include "item/item_state.h"
#include "records/record_header.h"

#include "nnotes/nsfitem.h"
#include "nnotes/ods.h"
#include "nnotes/status.h"

#include <cstring>

namespace {

// Keeps the item's in-memory face table in two parts: fixed entries at the front and the faces of
// a font-table record behind them. ResetFaceTable clears the array and writes the front part.
// LoadFaces fills only the part behind it and sets FaceCount, so the reset has to come first.
// InitialFontTable feeds LoadFaces from the note's stored item.
struct FixedFace {
  BYTE face;
  const char* name;
};

// Ids repeat here, and FindFaceByID takes the first match, so order matters: id 4 gives "Default
// Monospace", not "COURIER".
constexpr FixedFace kFixedFaces[kFixedFaceCount] = {
    {0, "Default Serif"},        {1, "Default Sans Serif"}, {2, "Default MultiLingual"},
    {4, "Default Monospace"},    {3, "Default User Interface"}, {4, "COURIER"},
    {0, "Roman"},                {1, "Swiss"},
};

constexpr char kFontsItem[] = "$Fonts";

} // namespace

void LoadFaces(RTItemState* state, const BYTE* record, DWORD length) {
  state->FaceCount = kFixedFaceCount;
  DWORD headerLength = ODSLength(_CDFONTTABLE);
  DWORD faceLength = ODSLength(_CDFONTFACE);
  // A zero face length would divide by zero below.
  if (headerLength == 0 || faceLength == 0) return;
  if (length < headerLength) {
    NN_CORRUPT_RECORD(SIG_CD_FONTTABLE, 0, "font table shorter than its header");
    return;
  }
  CDFONTTABLE header{};
  void* from = const_cast<BYTE*>(record);
  ODSReadMemory(&from, _CDFONTTABLE, &header, 1);
  // Whole faces only: with 6 header bytes and 34 per face, 108 bytes hold (108 - 6) / 34 = 3, so a
  // declared count of 5 is cut to 3.
  DWORD fits = (length - headerLength) / faceLength;
  DWORD count = header.Fonts;
  if (count > fits) {
    NN_CORRUPT_RECORD(SIG_CD_FONTTABLE, 0, "face count past the end of $Fonts; the faces there are loaded");
    count = fits;
  }
  if (count > kMaxLoadedFaces) count = kMaxLoadedFaces;
  for (DWORD i = 0; i < count; ++i) {
    FontFaceEntry* entry = &state->Faces[kFixedFaceCount + i];
    // Each read moves from on to the next packed face; the header read left it at the first.
    ODSReadMemory(&from, _CDFONTFACE, entry, 1);
    entry->Name[sizeof entry->Name - 1] = '\0';
  }
  state->FaceCount = static_cast<WORD>(kFixedFaceCount + count);
}

void ResetFaceTable(RTItemState* state) {
  std::memset(state->Faces, 0, sizeof state->Faces);
  for (WORD i = 0; i < kFixedFaceCount; ++i) {
    state->Faces[i].Face = kFixedFaces[i].face;
    std::strncpy(state->Faces[i].Name, kFixedFaces[i].name, sizeof state->Faces[i].Name - 1);
  }
  state->FaceCount = kFixedFaceCount;
}

STATUS NurvoRTItem::InitialFontTable() {
  if (State == nullptr) return nnstatus::kGeneralFailure;
  WORD type = 0;
  BLOCKID value{};
  DWORD length = 0;
  STATUS s = NSFItemInfo(NoteHandle, kFontsItem, sizeof kFontsItem - 1, nullptr, &type, &value, &length);
  // A note without the item is no error; the fixed faces remain.
  if (ERR(s) == nnstatus::kNotFound) {
    State->FaceCount = kFixedFaceCount;
    return NOERROR;
  }
  if (s != NOERROR) return s;
  if (type != TYPE_COMPOSITE) return nnstatus::kGeneralFailure;
  const BYTE* bytes = static_cast<const BYTE*>(OSLockBlock(value));
  if (bytes == nullptr) return nnstatus::kInvalidHandle;
  // The length counts the type word; subtracting it from a shorter value would wrap around.
  if (length >= sizeof(WORD)) {
    LoadFaces(State, bytes + sizeof(WORD), length - sizeof(WORD));
  } else {
    State->FaceCount = kFixedFaceCount;
  }
  OSUnlockBlock(value);
  return NOERROR;
}
