// Font faces of an item: lookups in the face table, adding faces to the
// note's $Fonts by name, merging a foreign font table into it (recording how
// foreign face ids map to this note's), the table as an RTF font table, and
// the item's style-mapping lists.
//
// $Fonts value (canonical form: packed, little-endian):
//   0  WORD   data type, 1 (composite)
//   2  CDFONTTABLE: WORD signature 0xFF8B, WORD record length (6 + 34 x
//      count), WORD face count
//   8  count x CDFACE: BYTE face id, BYTE family (high nibble: 0x10 roman,
//      0x20 swiss, 0x30 modern, 0x40 script, 0x50 decorative), 32 bytes
//      name, zero-terminated
// Face ids are bytes and never wrap: a face that would need an id past 255
// is not added; it takes the fixed face of its family instead.
#include "NurvoRTItem.h"

#include "item/item_faces.h"
#include "item/item_state.h"
#include "session/memory_pool.h"
#include "records/record_header.h"
#include "session/session_globals.h"

#include "nnotes/log.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfitem.h"
#include "nnotes/ods.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"
#include "nnotes/textutil.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

namespace {

constexpr char kFontsItem[] = "$Fonts";
constexpr WORD kFontsItemLength = sizeof kFontsItem - 1;
constexpr DWORD kHeaderSize = 6;   // canonical CDFONTTABLE
constexpr DWORD kFaceSize = 34;    // canonical CDFACE
constexpr DWORD kTypeWordSize = 2;
constexpr int kFaceNameMax = 31;   // characters of a stored face name
// New faces start above the ids of the fixed faces.
constexpr BYTE kFirstNewFace = 5;
constexpr BYTE kLastFaceId = 255;
constexpr BYTE kFaceNotFound = 255;  // FaceRenumbering: the face is not in this note
constexpr DWORD kFontTableBlockSize = 65406;

// Names that take their usual spelling when given in another case.
constexpr const char* kWellKnownFaces[] = {
    "Arial",         "Arial Black",       "Comic Sans MS", "Courier New",    "Georgia",
    "Impact",        "Lucida Console",    "Lucida Sans Unicode", "Palatino Linotype",
    "Tahoma",        "Times New Roman",   "Trebuchet MS",  "Verdana",        "Symbol",
    "Webdings",      "Wingdings",         "MS Sans Serif", "MS Serif",
};

// A canonical font-table record checked against the bytes that hold it.
struct FontTableView {
  const BYTE* Faces = nullptr;  // the first face entry
  WORD Count = 0;
};

// 0, or 257 (logged) when the header or the faces its count declares do
// not fit the length bytes at record.
STATUS ReadFontTable(const BYTE* record, DWORD length, FontTableView* view) {
  if (record == nullptr || length < kHeaderSize) {
    return NN_CORRUPT_RECORD(SIG_CD_FONTTABLE, 0, "font table shorter than its header");
  }
  CDFONTTABLE header{};
  void* from = const_cast<BYTE*>(record);
  ODSReadMemory(&from, _CDFONTTABLE, &header, 1);
  if (header.Header.Signature != SIG_CD_FONTTABLE) {
    return NN_CORRUPT_RECORD(header.Header.Signature, 0, "not a font table");
  }
  if (DWORD{header.Fonts} > (length - kHeaderSize) / kFaceSize) {
    return NN_CORRUPT_RECORD(SIG_CD_FONTTABLE, 0, "face count past the end of the font table");
  }
  view->Faces = record + kHeaderSize;
  view->Count = header.Fonts;
  return NOERROR;
}

CDFACE FaceAt(const FontTableView& view, DWORD i) {
  CDFACE face{};
  void* from = const_cast<BYTE*>(view.Faces + i * kFaceSize);
  ODSReadMemory(&from, _CDFONTFACE, &face, 1);
  face.Name[sizeof face.Name - 1] = '\0';
  return face;
}

bool SameFaceName(const char* a, const char* b) { return strncasecmp(a, b, kFaceNameMax) == 0; }

// Position of the first face named name, or -1.
int FindFaceByName(const FontTableView& view, const char* name) {
  for (DWORD i = 0; i < view.Count; ++i) {
    if (SameFaceName(FaceAt(view, i).Name, name)) return static_cast<int>(i);
  }
  return -1;
}

// One more than the highest face id of the table, at least 5; 256 when
// the table already holds id 255.
int NextFaceId(const FontTableView& view) {
  int highest = kFirstNewFace - 1;
  for (DWORD i = 0; i < view.Count; ++i) highest = std::max<int>(highest, FaceAt(view, i).Face);
  return highest + 1;
}

// The fixed face a family falls back on when no new id is left: swiss and
// unknown families the sans-serif face, modern the monospace face, the
// others the serif face.
BYTE GenericFace(BYTE family) {
  switch (family & 0xF0) {
    case 0x10:
    case 0x40:
    case 0x50:
      return 0;
    case 0x30:
      return 4;
    default:
      return 1;
  }
}

BYTE RefuseNewFace(const char* name, BYTE family) {
  AddInLogMessageText("rtitemi: no face id left for font \"%s\"; it takes face %d", NOERROR, name,
                      GenericFace(family));
  return GenericFace(family);
}

void WriteHeader(BYTE* record, WORD count) {
  CDFONTTABLE header{};
  header.Header.Signature = SIG_CD_FONTTABLE;
  header.Header.Length = static_cast<WORD>(kHeaderSize + kFaceSize * count);
  header.Fonts = count;
  void* to = record;
  ODSWriteMemory(&to, _CDFONTTABLE, &header, 1);
}

void WriteFace(BYTE* at, BYTE id, BYTE family, const char* name) {
  CDFACE face{};
  face.Face = id;
  face.Family = family;
  nn::CopyBounded(face.Name, kFaceNameMax + 1, std::string_view(name, strnlen(name, kFaceNameMax)));
  void* to = at;
  ODSWriteMemory(&to, _CDFONTFACE, &face, 1);
}

DWORD Even(DWORD n) { return n + (n & 1); }

// The name as a face name: characters up to a line end, only letters,
// digits and blanks (hyphens too with keepHyphens), at most 31 of them.
void CleanFaceName(const char* name, bool keepHyphens, char out[kFaceNameMax + 1]) {
  int n = 0;
  for (const char* p = name; *p != '\0' && *p != '\n' && *p != '\r' && n < kFaceNameMax; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80 && (std::isalnum(c) || c == ' ' || (keepHyphens && c == '-'))) out[n++] = *p;
  }
  out[n] = '\0';
}

// The face id of a CSS generic family, or -1.
int GenericFamilyFace(const char* name) {
  std::string_view n(name);
  if (n == "sans-serif") return 1;
  if (n == "serif" || n == "cursive" || n == "fantasy") return 0;
  if (n == "monospace") return 4;
  return -1;
}

void UseWellKnownSpelling(char name[kFaceNameMax + 1]) {
  for (const char* known : kWellKnownFaces) {
    if (strcasecmp(name, known) == 0) {
      std::strcpy(name, known);
      return;
    }
  }
}

// $Fonts of a note: its value block and length (type word included).
struct FontsItem {
  STATUS Status = NOERROR;  // of the lookup
  WORD Type = 0;
  BLOCKID Value{};
  DWORD Length = 0;
};

FontsItem LookUpFonts(NOTEHANDLE note) {
  FontsItem item;
  item.Status = NSFItemInfo(note, kFontsItem, kFontsItemLength, nullptr, &item.Type, &item.Value,
                            &item.Length);
  return item;
}

bool IsAbsent(const FontsItem& item) { return ERR(item.Status) == nnstatus::kNotFound; }

// The font-table record of a found composite $Fonts, locked; unlock with
// OSUnlockBlock(item.Value). 257 (logged) when it does not hold one.
STATUS LockFontTable(const FontsItem& item, const BYTE** record, DWORD* length, FontTableView* view) {
  const BYTE* bytes = static_cast<const BYTE*>(OSLockBlock(item.Value));
  if (bytes == nullptr) return nnstatus::kInvalidHandle;
  if (item.Length < kTypeWordSize) {
    OSUnlockBlock(item.Value);
    return NN_CORRUPT_RECORD(SIG_CD_FONTTABLE, 0, "$Fonts without a value");
  }
  *record = bytes + kTypeWordSize;
  *length = item.Length - kTypeWordSize;
  STATUS s = ReadFontTable(*record, *length, view);
  if (s != NOERROR) OSUnlockBlock(item.Value);
  return s;
}

// Replaces the note's $Fonts by record (length bytes, rounded up to even).
STATUS ReplaceFonts(NOTEHANDLE note, WORD type, const BYTE* record, DWORD length) {
  STATUS s = NSFItemDelete(note, kFontsItem, kFontsItemLength);
  if (s != NOERROR) return s;
  return NSFItemAppend(note, 0, kFontsItem, kFontsItemLength, type, record, Even(length));
}

// True when every foreign face stands at the same position, with the same
// name and id, in the note's table (own: its found composite $Fonts).
bool SameFacesInPlace(const FontsItem& own, const FontTableView& theirs) {
  const BYTE* record = nullptr;
  DWORD length = 0;
  FontTableView ours;
  if (LockFontTable(own, &record, &length, &ours) != NOERROR) return false;
  bool same = theirs.Count <= ours.Count;
  for (DWORD i = 0; i < theirs.Count && same; ++i) {
    CDFACE a = FaceAt(theirs, i);
    CDFACE b = FaceAt(ours, i);
    same = a.Face == b.Face && SameFaceName(a.Name, b.Name);
  }
  OSUnlockBlock(own.Value);
  return same;
}

} // namespace

STATUS NurvoRTItem::RecordFontFaces(const void* record, DWORD length) {
  if (State == nullptr) return nnstatus::kGeneralFailure;
  if (record == nullptr) {
    State->FaceCount = kFixedFaceCount;
    return NOERROR;
  }
  LoadFaces(State, static_cast<const BYTE*>(record), length);
  return NOERROR;
}

int NurvoRTItem::FindFaceByID(BYTE face, char* name, DWORD capacity) {
  if (State == nullptr || name == nullptr || capacity == 0) return 0;
  for (WORD i = 0; i < State->FaceCount && i < kFaceTableSize; ++i) {
    const FontFaceEntry& entry = State->Faces[i];
    if (entry.Face != face) continue;
    std::string_view text(entry.Name, strnlen(entry.Name, sizeof entry.Name));
    text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
    nn::CopyBounded(name, capacity, text);
    return 1;
  }
  return 0;
}

BYTE NurvoRTItem::DefineFont(const char* faceName) {
  if (IsConnected == 0) return 0;
  return AddFace(faceName, 0);
}

BYTE NurvoRTItem::AddToFontTable(const char* faceName, DWORD family) {
  return AddFace(faceName, static_cast<BYTE>(family & 0xFF));
}

BYTE NurvoRTItem::AddFace(const char* faceName, BYTE family) {
  if (faceName == nullptr || *faceName == '\0' || State == nullptr) return 0;
  char name[kFaceNameMax + 1];
  CleanFaceName(faceName, true, name);
  int generic = GenericFamilyFace(name);
  if (generic >= 0) return static_cast<BYTE>(generic);
  CleanFaceName(faceName, false, name);
  UseWellKnownSpelling(name);

  FontsItem fonts = LookUpFonts(NoteHandle);
  if (IsAbsent(fonts)) {
    if (State->FontTableBlock == nullptr) {
      State->FontTableBlock = NurvoAllocBlock(Session, __LINE__, "rtitemi", kFontTableBlockSize, 1);
      if (State->FontTableBlock == nullptr) return 0;
    }
    BYTE* record = static_cast<BYTE*>(State->FontTableBlock->Data);
    WriteHeader(record, 1);
    WriteFace(record + kHeaderSize, kFirstNewFace, family, name);
    if (NSFItemAppend(NoteHandle, 0, kFontsItem, kFontsItemLength, TYPE_COMPOSITE, record,
                      Even(kHeaderSize + kFaceSize)) != NOERROR) {
      return 0;
    }
    LoadFaces(State, record, kHeaderSize + kFaceSize);
    return kFirstNewFace;
  }
  if (fonts.Status != NOERROR || fonts.Type != TYPE_COMPOSITE) return kFirstNewFace;

  const BYTE* old = nullptr;
  DWORD oldLength = 0;
  FontTableView view;
  if (LockFontTable(fonts, &old, &oldLength, &view) != NOERROR) return kFirstNewFace;
  int found = FindFaceByName(view, name);
  if (found >= 0) {
    BYTE id = FaceAt(view, static_cast<DWORD>(found)).Face;
    OSUnlockBlock(fonts.Value);
    return id;
  }
  int next = NextFaceId(view);
  if (next > kLastFaceId) {
    OSUnlockBlock(fonts.Value);
    return RefuseNewFace(name, family);
  }
  WORD count = static_cast<WORD>(view.Count + 1);
  DWORD newLength = kHeaderSize + kFaceSize * count;
  DHANDLE block = NULLHANDLE;
  if (OSMemAlloc(0, Even(newLength), &block) != NOERROR) {
    OSUnlockBlock(fonts.Value);
    return 0;
  }
  BYTE* record = static_cast<BYTE*>(OSLockObject(block));
  std::memset(record, 0, Even(newLength));
  WriteHeader(record, count);
  std::memcpy(record + kHeaderSize, view.Faces, kFaceSize * view.Count);
  WriteFace(record + kHeaderSize + kFaceSize * view.Count, static_cast<BYTE>(next), family, name);
  OSUnlockBlock(fonts.Value);
  BYTE result = 0;
  if (ReplaceFonts(NoteHandle, fonts.Type, record, newLength) == NOERROR) {
    LoadFaces(State, record, newLength);
    result = static_cast<BYTE>(next);
  }
  OSUnlockObject(block);
  OSMemFree(block);
  return result;
}

// The common part of the two merges: this note's $Fonts is found; foreign
// holds the checked foreign record.
STATUS NurvoRTItem::MergeFaces(const BYTE* foreign, DWORD foreignLength) {
  FaceRenumbering& map = Session->Globals->Faces;
  FontTableView theirs;
  STATUS s = ReadFontTable(foreign, foreignLength, &theirs);
  if (s != NOERROR) return s;
  FontsItem fonts = LookUpFonts(NoteHandle);
  if (fonts.Status != NOERROR) return fonts.Status;
  if (fonts.Type != TYPE_COMPOSITE) return nnstatus::kGeneralFailure;
  const BYTE* own = nullptr;
  DWORD ownLength = 0;
  FontTableView ours;
  s = LockFontTable(fonts, &own, &ownLength, &ours);
  if (s != NOERROR) return s;

  // Positions past the renumbering arrays cannot be recorded: such faces
  // are left out of the merge.
  DWORD count = theirs.Count;
  if (count > kFaceRenumberingSize) {
    AddInLogMessageText("rtitemi: a font table of more than 255 faces is merged in part", NOERROR);
    count = kFaceRenumberingSize;
  }
  bool changeNeeded = ours.Count == 0;
  for (DWORD i = 0; i < count && !changeNeeded; ++i) {
    changeNeeded = FindFaceByName(ours, FaceAt(theirs, i).Name) < 0;
  }

  PoolBlock* block = nullptr;
  BYTE* record = nullptr;
  if (changeNeeded) {
    DWORD size = Even(kHeaderSize + kFaceSize * (DWORD{ours.Count} + count));
    block = NurvoAllocLargeBlock(Session, __LINE__, "rtitemi", size, 1);
    if (block == nullptr) {
      OSUnlockBlock(fonts.Value);
      return nnstatus::kNoMemory;
    }
    record = static_cast<BYTE*>(block->Data);
    std::memcpy(record + kHeaderSize, ours.Faces, kFaceSize * ours.Count);
  }
  WORD total = ours.Count;
  int next = NextFaceId(ours);
  for (DWORD i = 0; i < count; ++i) {
    CDFACE face = FaceAt(theirs, i);
    map.OldIds[i] = face.Face;
    map.NewIds[i] = kFaceNotFound;
    int at = FindFaceByName(ours, face.Name);
    if (at >= 0) {
      map.NewIds[i] = FaceAt(ours, static_cast<DWORD>(at)).Face;
      if (map.NewIds[i] != face.Face) map.Changed = static_cast<WORD>(i + 1);
      continue;
    }
    if (!changeNeeded) continue;
    map.Changed = static_cast<WORD>(i + 1);
    if (next > kLastFaceId) {
      map.NewIds[i] = RefuseNewFace(face.Name, face.Family);
      continue;
    }
    map.NewIds[i] = static_cast<BYTE>(next);
    WriteFace(record + kHeaderSize + kFaceSize * total, static_cast<BYTE>(next), face.Family, face.Name);
    ++total;
    ++next;
  }
  OSUnlockBlock(fonts.Value);
  if (!changeNeeded) return NOERROR;

  WriteHeader(record, total);
  DWORD length = kHeaderSize + kFaceSize * total;
  s = ReplaceFonts(NoteHandle, fonts.Type, record, length);
  if (s == NOERROR) LoadFaces(State, record, length);
  NurvoDeallocBlock(Session, block);
  return s;
}

STATUS NurvoRTItem::MergeWithCDFONTTABLE(const void* record, WORD, DWORD length) {
  if (State == nullptr || Session == nullptr || Session->Globals == nullptr) {
    return nnstatus::kGeneralFailure;
  }
  Session->Globals->Faces.Changed = 0;
  FontTableView theirs;
  STATUS s = ReadFontTable(static_cast<const BYTE*>(record), length, &theirs);
  if (s != NOERROR) return s;
  FontsItem fonts = LookUpFonts(NoteHandle);
  if (IsAbsent(fonts)) {
    s = NSFItemAppend(NoteHandle, 0, kFontsItem, kFontsItemLength, TYPE_COMPOSITE, record, length);
    if (s != NOERROR) return s;
    LoadFaces(State, static_cast<const BYTE*>(record), length);
    return NOERROR;
  }
  return MergeFaces(static_cast<const BYTE*>(record), length);
}

STATUS NurvoRTItem::MergeFontTables(NOTEHANDLE sourceNote) {
  if (State == nullptr || Session == nullptr || Session->Globals == nullptr) {
    return nnstatus::kGeneralFailure;
  }
  Session->Globals->Faces.Changed = 0;
  FontsItem own = LookUpFonts(NoteHandle);
  if (!IsAbsent(own) && own.Status != NOERROR) return own.Status;
  if (!IsAbsent(own) && own.Type != TYPE_COMPOSITE) return nnstatus::kGeneralFailure;
  FontsItem source = LookUpFonts(sourceNote);
  if (IsAbsent(source)) return NOERROR;
  if (source.Status != NOERROR) return source.Status;
  if (source.Type != TYPE_COMPOSITE) return nnstatus::kGeneralFailure;

  const BYTE* foreign = nullptr;
  DWORD foreignLength = 0;
  FontTableView theirs;
  STATUS s = LockFontTable(source, &foreign, &foreignLength, &theirs);
  if (s != NOERROR) return s;
  if (IsAbsent(own)) {
    // The whole item comes over; the face table follows it.
    s = NSFItemAppend(NoteHandle, 0, kFontsItem, kFontsItemLength, source.Type, foreign, foreignLength);
    if (s == NOERROR) LoadFaces(State, foreign, foreignLength);
    OSUnlockBlock(source.Value);
    return s;
  }
  if (theirs.Count == 0 || SameFacesInPlace(own, theirs)) {
    OSUnlockBlock(source.Value);
    return NOERROR;
  }
  s = MergeFaces(foreign, foreignLength);
  OSUnlockBlock(source.Value);
  return s;
}

int NurvoRTItem::ListFontFacesAsRTF(char* buffer, DWORD capacity, WORD* wingdings) {
  if (buffer == nullptr || capacity == 0) return 0;
  std::string text = "{\\fonttbl{\\f0\\froman Tms Rmn;}{\\f1\\fswiss Helv;}{\\f2\\fmodern Courier;}";
  WORD count = State != nullptr ? std::min<WORD>(State->FaceCount, kFaceTableSize) : 0;
  int wingdingsNumber = -1;
  if (wingdings != nullptr) {
    *wingdings = 3;
    for (WORD e = kFixedFaceCount; e < count; ++e) {
      if (strcasecmp(State->Faces[e].Name, "Wingdings") == 0) {
        *wingdings = static_cast<WORD>(e - 3);
        break;
      }
    }
    if (*wingdings == 3) text += "{\\f3\\fnil\\fcharset2 \nWingdings;}";
    wingdingsNumber = *wingdings;
  }
  char entry[128];
  for (WORD e = kFixedFaceCount; e < count; ++e) {
    int n = e - 3;
    const FontFaceEntry& face = State->Faces[e];
    if (n == wingdingsNumber) {
      std::snprintf(entry, sizeof entry, "{\\f%d\\fnil\\fcharset2 \nWingdings;}", n);
    } else {
      const char* family = "\\fnil";
      switch (face.Family & 0xF0) {
        case 0x10: family = "\\froman"; break;
        case 0x20: family = "\\fswiss"; break;
        case 0x30: family = "\\fmodern"; break;
        case 0x40: family = "\\fscript"; break;
        case 0x50: family = "\\fdecor"; break;
        default: break;
      }
      std::snprintf(entry, sizeof entry, "{\\f%d%s \\fcharset0 \n%.31s;}", n, family, face.Name);
    }
    text += entry;
  }
  text += "}";
  std::size_t copied = nn::CopyBounded(buffer, capacity, text);
  return copied == text.size() ? 1 : 0;
}

_StyleMapping_Info* NurvoRTItem::GetStyleMappingByFontID(DWORD fontKey, WORD which) {
  if (State == nullptr) return nullptr;
  _StyleMapping_Info* node = which == 0 ? State->UserStyleMappings : State->InternalStyleMappings;
  for (; node != nullptr; node = node->Next) {
    if ((node->Flags & (kStyleMappingInternal | kStyleMappingOther)) != 0 && node->FontKey == fontKey) {
      return node;
    }
  }
  return nullptr;
}

void NurvoRTItem::CreateInternalStyleMapping(const char* styleText, const char* className, DWORD fontKey) {
  if (State == nullptr) return;
  auto* node = new (std::nothrow) _StyleMapping_Info{};
  if (node == nullptr) return;
  node->Flags = kStyleMappingInternal;
  node->FontKey = fontKey;
  if (styleText != nullptr) nn::CopyBounded(node->StyleText, kStyleTextSize, styleText);
  if (className != nullptr) nn::CopyBounded(node->ClassName, kStyleClassSize, className);
  _StyleMapping_Info** tail = &State->InternalStyleMappings;
  while (*tail != nullptr) tail = &(*tail)->Next;
  *tail = node;
}

void NurvoRTItem::ClearStyleMappings(WORD which) {
  if (State == nullptr) return;
  _StyleMapping_Info** head = which == 0 ? &State->UserStyleMappings : &State->InternalStyleMappings;
  while (*head != nullptr) {
    _StyleMapping_Info* next = (*head)->Next;
    delete *head;
    *head = next;
  }
}

void NurvoRTItem::FreeFontState() {
  if (State == nullptr) return;
  ClearStyleMappings(0);
  ClearStyleMappings(1);
  if (State->FontTableBlock != nullptr && Session != nullptr) NurvoDeallocBlock(Session, State->FontTableBlock);
  State->FontTableBlock = nullptr;
}

namespace {

const char* FaceAt(const void* table, WORD i, BYTE* face) {
  const FontFaceEntry* faces = static_cast<const FontFaceEntry*>(table);
  *face = faces[i].Face;
  return faces[i].Name;
}

} // namespace

FaceNameList FacesOf(const NurvoRTItem* item) {
  if (item == nullptr || item->State == nullptr) return {nullptr, 0, nullptr};
  return {item->State->Faces, item->State->FaceCount, FaceAt};
}
