// The item's named properties: a fixed table of 29 names, read and set as
// text or as numbers, and the style-text rule that keeps shared constants.
#include "NurvoRTItem.h"

#include "item/formula_items.h"
#include "item/item_state.h"
#include "session/messages.h"
#include "session/session_globals.h"

#include "nnotes/nls.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfitem.h"
#include "nnotes/status.h"
#include "nnotes/textutil.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

namespace {

// Maps property names to the item's fields and formula items. Each accessor finds the table row by
// name and then switches on its id, so text and number callers share one set of names. Style texts
// are either shared constants or heap copies owned by the item, and SetPropertyTextWithDefault
// keeps the two apart. Formula properties live in the note, not in the item, and need an open
// note.
constexpr WORD kText = TYPE_TEXT;
constexpr WORD kNumber = TYPE_NUMBER;

struct PropertyRow {
  const char* name;
  WORD kind;  // kText or kNumber
  WORD id;
  // Both setters refuse such a row with a message to the user.
  bool readOnly;
  bool boolean;
};

// Property ids.
enum : WORD {
  // The switches below work on these ids. A new property needs an id, a table row and a case in
  // each accessor that should handle it.
  kAutoMergeText = 1801, kAutoSave = 1802, kContainerType = 1803, kFilePath = 1805,
  kHandle = 1808, kHighlightFont = 1809, kHyperlinkFont = 1810, kIsConnected = 1811,
  kModified = 1812, kNoteID = 1813, kPermanentPen = 1814, kPermanentPenFont = 1815,
  kServer = 1816, kURLFont = 1818, kDefaultTableWidth = 1819, kForceToWindow = 1820,
  kCacheRecords = 1821, kImportNativeImages = 1822, kImportExportFile = 1823,
  kActionHotspotFont = 1824, kWebQueryOpen = 1825, kWebQuerySave = 1826,
  kSuppressMessages = 1827, kCacheLinkMatching = 1828, kWindowTitle = 1829, kPopUpFont = 1831,
  kClientPreference = 1832, kAutoDecrypt = 1833, kHTMLHeadContent = 1834,
};

// Sorted by name.
constexpr PropertyRow kItemProperties[] = {
    {"ActionHotspotFont", kText, kActionHotspotFont, false, false},
    {"AutoDecrypt", kNumber, kAutoDecrypt, false, true},
    {"AutoMergeText", kNumber, kAutoMergeText, false, true},
    {"AutoSave", kNumber, kAutoSave, false, true},
    {"CacheLinkMatching", kNumber, kCacheLinkMatching, false, true},
    {"CacheRecords", kNumber, kCacheRecords, false, true},
    {"ClientPreference", kText, kClientPreference, false, false},
    {"ContainerType", kText, kContainerType, true, false},
    {"DefaultTableWidth", kNumber, kDefaultTableWidth, false, false},
    {"FilePath", kText, kFilePath, true, false},
    {"ForceToWindow", kNumber, kForceToWindow, false, true},
    {"Handle", kNumber, kHandle, true, false},
    {"HighlightFont", kText, kHighlightFont, false, false},
    {"HTMLHeadContent", kText, kHTMLHeadContent, false, false},
    {"HyperlinkFont", kText, kHyperlinkFont, false, false},
    {"ImportExportFile", kText, kImportExportFile, false, false},
    {"ImportNativeImages", kNumber, kImportNativeImages, false, true},
    {"IsConnected", kNumber, kIsConnected, true, true},
    {"Modified", kNumber, kModified, false, true},
    {"NoteID", kText, kNoteID, true, false},
    {"PermanentPen", kNumber, kPermanentPen, false, true},
    {"PermanentPenFont", kText, kPermanentPenFont, false, false},
    {"PopUpFont", kText, kPopUpFont, false, false},
    {"Server", kText, kServer, true, false},
    {"SuppressMessages", kNumber, kSuppressMessages, false, true},
    {"URLFont", kText, kURLFont, false, false},
    {"WebQueryOpen", kText, kWebQueryOpen, false, false},
    {"WebQuerySave", kText, kWebQuerySave, false, false},
    {"WindowTitle", kText, kWindowTitle, false, false},
};
static_assert(std::size(kItemProperties) == 29);

// Scans the whole table ignoring case, so "autosave" finds AutoSave. An unknown or null name gives
// null.
const PropertyRow* FindProperty(const char* name) {
  if (name == nullptr) return nullptr;
  for (const PropertyRow& row : kItemProperties) {
    if (nn::EqualsNoCase(name, row.name)) return &row;
  }
  return nullptr;
}

// The formula item behind a formula property, or null.
const char* FormulaItemName(WORD id) {
  // A null result also tells the callers that the row is not a formula property.
  switch (id) {
    case kWebQueryOpen: return "$WEBQueryOpen";
    case kWebQuerySave: return "$WEBQuerySave";
    case kWindowTitle: return "$WindowTitle";
    case kHTMLHeadContent: return "$HTMLHeadTag";
    default: return nullptr;
  }
}

// Compares addresses, not characters: a heap copy with the same letters as a constant must still
// be freed. Every default handed to SetPropertyTextWithDefault has to be listed here, or FreeText
// would call delete[] on a constant.
bool IsSharedConstant(const char* text) {
  for (const char* constant :
       {NurvoRTItem::kDefaultActionHotspotFont, NurvoRTItem::kDefaultURLFont,
        NurvoRTItem::kDefaultHyperlinkFont, NurvoRTItem::kDefaultHighlightFont,
        NurvoRTItem::kDefaultPermanentPenFont, NurvoRTItem::kDefaultPopUpFont,
        NurvoRTItem::kDefaultImportExportFile}) {
    if (text == constant) return true;
  }
  return false;
}

void FreeText(const char* text) {
  if (text != nullptr && !IsSharedConstant(text)) delete[] text;
}

const char* Label(const NurvoRTItem& item) {
  return item.Session != nullptr ? item.Session->ProductLabel : "Larim";
}

// The message also goes into the session's result buffer, where it replaces the previous result.
void ReportReadOnly(const NurvoRTItem& item, const char* name) {
  char message[LSXLsiSession::kMessageBufferSize];
  std::snprintf(message, sizeof message, "%s: Unable to set read-only property '%s'", Label(item), name);
  if (item.Session != nullptr) nn::CopyBounded(item.Session->ResultBuffer, sizeof item.Session->ResultBuffer, message);
  ReportMessage(message);
}

}  // namespace

// Returns the pointer the field must hold from now on. The current text may be freed on the way,
// so the caller has to store the result in place of the old pointer.
const char* NurvoRTItem::SetPropertyTextWithDefault(const char* value, WORD length, const char* current,
                                                    const char* dflt) {
  if (value == nullptr) value = "";
  // Length 0 means the whole string; a longer length than the text is cut to its end.
  std::string_view v(value, length != 0 ? std::min<std::size_t>(length, std::strlen(value)) : std::strlen(value));
  // A value equal to the default apart from case yields the constant itself, so no copy is made
  // and the default's own spelling is kept.
  if (dflt != nullptr && nn::EqualsNoCase(v, dflt)) {
    if (current != dflt) FreeText(current);
    return dflt;
  }
  // A change of case alone is not taken over: with "Red" stored, "RED" leaves "Red".
  if (current != nullptr && nn::EqualsNoCase(v, current)) return current;
  FreeText(current);
  char* copy = new char[v.size() + 1];
  std::memcpy(copy, v.data(), v.size());
  copy[v.size()] = '\0';
  return copy;
}

// Returns 1 when the value was taken and 0 when it was not. Numeric properties give 0 here; they
// are set through SetPropertyNumber.
int NurvoRTItem::SetPropertyText(const char* name, const char* value, WORD length) {
  // A null value sets nothing; the result only tells whether name contains "=".
  if (value == nullptr) return name != nullptr && std::strchr(name, '=') != nullptr ? 1 : 0;
  WORD valueLength = length != 0 ? length : static_cast<WORD>(std::min<std::size_t>(std::strlen(value), 0xFFFF));
  const PropertyRow* row = FindProperty(name);
  if (row == nullptr) return 0;
  if (row->readOnly) {
    ReportReadOnly(*this, row->name);
    return 0;
  }
  // Stores the returned pointer back into the field, which completes the change of ownership.
  auto style = [&](const char** field, const char* dflt) {
    *field = SetPropertyTextWithDefault(value, valueLength, *field, dflt);
    return 1;
  };
  switch (row->id) {
    case kActionHotspotFont: return style(&ActionHotspotFont, kDefaultActionHotspotFont);
    case kHighlightFont: return style(&HighlightFont, kDefaultHighlightFont);
    case kHyperlinkFont: return style(&HyperlinkFont, kDefaultHyperlinkFont);
    case kPermanentPenFont: return style(&PermanentPenFont, kDefaultPermanentPenFont);
    case kPopUpFont: return style(&PopUpFont, kDefaultPopUpFont);
    case kURLFont: return style(&URLFont, kDefaultURLFont);
    case kImportExportFile: return style(&ImportExportFile, kDefaultImportExportFile);
    case kClientPreference: {
      // Exactly three letters, in any case, select the web; every other value, "Website" included,
      // selects 1.
      bool web = valueLength == 3 && nn::EqualsNoCase(std::string_view(value, 3), "Web");
      if (State != nullptr) State->ClientPreference = web ? 0 : 1;
      // Kept equal to the state's preference, and set even when there is no state.
      ClientColorFlag = web ? 0 : 1;
      return 1;
    }
    default: break;
  }
  const char* formulaItem = FormulaItemName(row->id);
  if (formulaItem == nullptr) return 0;  // numeric rows
  if (NoteHandle == NULLHANDLE) return 0;
  // An empty value removes the formula. The deletion's status is not looked at, so clearing a
  // formula that was never there also returns 1.
  if (valueLength == 0 || value[0] == '\0') {
    NSFItemDelete(NoteHandle, formulaItem, MAXWORD);
    return 1;
  }
  // A formula that does not compile leaves the item as it was and fails
  // (error number 20017), so the caller learns the value was refused.
  return StoreFormulaItem(this, formulaItem, value, valueLength, false) == NOERROR ? 1 : 0;
}

// Builds the full text in the session's result buffer, then copies as much as fits into buffer and
// returns the number of bytes copied without the closing zero. Whatever the result buffer held
// before is lost.
WORD NurvoRTItem::GetPropertyText(const char* name, char* buffer, WORD size) {
  if (buffer == nullptr || size == 0) return 0;
  // Cleared first, so an unknown name leaves an empty text and not old content.
  buffer[0] = '\0';
  const PropertyRow* row = FindProperty(name);
  if (row == nullptr || Session == nullptr) return 0;
  char* result = Session->ResultBuffer;
  constexpr DWORD kResultSize = LSXLsiSession::kResultBufferSize;
  Session->ResultLength = 0;
  result[0] = '\0';
  auto text = [&](const char* value) { nn::CopyBounded(result, kResultSize, value != nullptr ? value : ""); };
  switch (row->id) {
    case kActionHotspotFont: text(ActionHotspotFont); break;
    case kHighlightFont: text(HighlightFont); break;
    case kHyperlinkFont: text(HyperlinkFont); break;
    case kPermanentPenFont: text(PermanentPenFont); break;
    case kPopUpFont: text(PopUpFont); break;
    case kURLFont: text(URLFont); break;
    case kImportExportFile: text(ImportExportFile); break;
    // Without a state the answer is "Web", the same as for preference 0.
    case kClientPreference: text(State != nullptr && State->ClientPreference != 0 ? "Notes" : "Web"); break;
    case kContainerType: std::snprintf(result, kResultSize, "%u", static_cast<unsigned>(GetContainerType())); break;
    case kFilePath: text(DatabasePath.c_str()); break;
    case kServer: text(Server.c_str()); break;
    case kNoteID: std::snprintf(result, kResultSize, "%lu", static_cast<unsigned long>(NoteId)); break;
    default:
      if (const char* formulaItem = FormulaItemName(row->id)) {
        // Without a note the result stays empty.
        if (NoteHandle != NULLHANDLE) ReadFormulaItem(NoteHandle, formulaItem, result, kResultSize);
      } else {
        // Numeric rows are read as numbers and printed: a switch that is on gives "1", a table
        // width of 2160 gives "1.5".
        std::snprintf(result, kResultSize, "%g", GetPropertyNumber(row->name));
      }
      break;
  }
  // Cut on a character boundary of the platform character set.
  const NLS_PINFO info = Session->Globals != nullptr ? Session->Globals->CharsetInfo : NLS_current_info();
  std::size_t length = std::strlen(result);
  std::size_t copied = 0;
  while (copied < length) {
    WORD step = NLS_char_size(reinterpret_cast<const BYTE*>(result + copied), info);
    // A step of 0 would keep the loop from ever ending.
    if (step == 0) step = 1;
    // One byte is reserved for the closing zero. With size 4 and two characters of two bytes each,
    // the second would reach 4, above 3, so only 2 bytes are copied.
    if (copied + step > static_cast<std::size_t>(size) - 1) break;
    copied += step;
  }
  std::memcpy(buffer, result, copied);
  buffer[copied] = '\0';
  return static_cast<WORD>(copied);
}

// Returns 0 in every case: unknown names and text properties are ignored, and a read-only one is
// only reported.
STATUS NurvoRTItem::SetPropertyNumber(const char* name, double value) {
  const PropertyRow* row = FindProperty(name);
  if (row == nullptr) return NOERROR;
  if (row->readOnly) {
    ReportReadOnly(*this, row->name);
    return NOERROR;
  }
  // The integer part taken as a 16-bit number; NaN and values out of range
  // read as 0 and as their low 16 bits.
  double whole = std::trunc(value);
  WORD flag = 0;
  // The range test comes before the cast because converting a double that long long cannot hold is
  // undefined.
  if (std::isfinite(whole) && std::fabs(whole) < 9.2e18) flag = static_cast<WORD>(static_cast<long long>(whole));
  // Switches are stored as exactly 0 or 1: 0.9 is cut to 0 and is off, -1 becomes 65535 and is on,
  // 65536 has low bits 0 and is off.
  WORD on = flag != 0 ? 1 : 0;
  switch (row->id) {
    case kAutoDecrypt: AutoDecrypt = on; break;
    case kAutoMergeText: AutoMergeText = on; break;
    case kAutoSave: AutoSave = on; break;
    case kCacheLinkMatching: CacheLinkMatching = on; break;
    case kCacheRecords: CacheRecords = on; break;
    case kForceToWindow: if (State != nullptr) State->ForceToWindow = on; break;
    case kImportNativeImages: ImportNativeImages = on; break;
    case kModified: Modified = on; break;
    case kPermanentPen: PermanentPen = on; break;
    case kSuppressMessages: SuppressMessages = on; break;
    case kDefaultTableWidth: {
      // The width is given in inches and stored in twips, 1440 to the inch: 1.5 becomes 2160.
      double twips = std::trunc(value * 1440.0);
      // A width that is negative or too large for a WORD keeps the old one: 46 inches would be
      // 66240 twips.
      if (std::isfinite(twips) && twips >= 0 && twips <= 65535) DefaultTableWidth = static_cast<WORD>(twips);
      break;
    }
    default: break;
  }
  return NOERROR;
}

// Switches read as 0 or 1. Unknown names and text properties give 0, which cannot be told from a
// switch that is off.
double NurvoRTItem::GetPropertyNumber(const char* name) {
  const PropertyRow* row = FindProperty(name);
  if (row == nullptr) return 0;
  switch (row->id) {
    case kAutoDecrypt: return AutoDecrypt != 0;
    case kAutoMergeText: return AutoMergeText != 0;
    case kAutoSave: return AutoSave != 0;
    case kCacheLinkMatching: return CacheLinkMatching != 0;
    case kCacheRecords: return CacheRecords != 0;
    case kForceToWindow: return State != nullptr && State->ForceToWindow != 0;
    case kImportNativeImages: return ImportNativeImages != 0;
    case kIsConnected: return IsConnected != 0;
    case kModified: return Modified != 0;
    case kPermanentPen: return PermanentPen != 0;
    case kSuppressMessages: return SuppressMessages != 0;
    case kHandle: return NoteHandle;
    // Turns the stored twips back into inches, so a fraction of a twip dropped on setting does not
    // come back.
    case kDefaultTableWidth: return DefaultTableWidth / 1440.0;
    default: return 0;
  }
}
