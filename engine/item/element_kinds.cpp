// FindElementOfKinds (see element_kinds.h). The stored values are read in
// order; each record is brought to host form before its fields are read:
//   hotspot begins (0xFF7E, 0xFFA9, 0xFFAD)  4 WORD type, 8 DWORD flags
//   CDPRETABLEBEGIN 0xFFFB                   20 BYTE display kind (0 plain)
//   CDLAYOUT 0x00B7, OLE begin 0xFFA7        the signature alone
#include "item/element_kinds.h"

#include "NurvoRTItem.h"
#include "records/canonical_form.h"
#include "records/record_fields.h"
#include "records/signatures.h"

#include "nnotes/nsfdata.h"
#include "nnotes/nsfitem.h"
#include "nnotes/status.h"

#include <cstring>
#include <memory>
#include <new>

using namespace cdsig;

namespace {

constexpr STATUS kNotRichText = 20026;
// Hotspot types and the flag that makes a type-1 hotspot computed text.
constexpr WORD kPopupHotspot = 1;
constexpr WORD kActionHotspot = 2;
constexpr WORD kButtonHotspot = 3;
constexpr WORD kSectionHotspot = 7;
constexpr WORD kSectionHotspot2 = 12;
constexpr WORD kSectionHotspot3 = 13;
constexpr WORD kMouseOverPopup = 22;
constexpr DWORD kFormulaFlag = 0x40000;

struct KindSelection {
  bool all = false;      // "*"
  bool objects = false;  // "+": buttons, action hotspots, OLE objects
  bool digit[10] = {};
  bool Has(int d) const { return all || digit[d]; }
};

KindSelection ParseSelector(const char* selector) {
  KindSelection s;
  s.all = selector[0] == '*';
  s.objects = selector[0] == '+';
  for (const char* c = selector; *c != '\0'; ++c) {
    if (*c >= '0' && *c <= '9') s.digit[*c - '0'] = true;
  }
  return s;
}

// The name of the kind a host-form record shows under the selection, or
// null when it shows none.
const char* KindOfRecord(const BYTE* r, WORD s, DWORD length, const KindSelection& sel) {
  if (s == kLayoutBegin) return sel.Has(9) ? "Layout region" : nullptr;
  if (s == kOleBegin) return sel.Has(4) || sel.objects ? "OLE object" : nullptr;
  if (s == kPreTableBegin) {
    if (length <= cdoff::kPreTableDisplayKind || !sel.Has(2)) return nullptr;
    return r[cdoff::kPreTableDisplayKind] != 0 ? "Tabbed or Animated table" : nullptr;
  }
  if (s != kV5HotspotBegin && s != kHotspotBegin && s != kV4HotspotBegin) return nullptr;
  if (length < cdoff::kHotspotFlags + 4) return nullptr;
  const WORD type = recfield::Word(r, length, cdoff::kHotspotType);
  const DWORD flags = recfield::Dword(r, length, cdoff::kHotspotFlags);
  if (type == kButtonHotspot && (sel.Has(3) || sel.objects)) return "Button";
  if (type == kActionHotspot && (sel.Has(3) || sel.objects)) return "Action Hotspot";
  if ((type == kSectionHotspot || type == kSectionHotspot2 || type == kSectionHotspot3) && sel.Has(6)) {
    return "Section";
  }
  if (((type == kPopupHotspot && (flags & kFormulaFlag) == 0) || type == kMouseOverPopup) && sel.Has(7)) {
    return "Popup";
  }
  if (type == kPopupHotspot && (flags & kFormulaFlag) != 0 && sel.Has(8)) return "Computed Text";
  return nullptr;
}

struct Search {
  KindSelection selection;
  BYTE* host;  // conversion area, kConversionBufferSize bytes
  const char* found = nullptr;
};

constexpr STATUS kStopWalk = 1;  // any non-zero result ends the record walk

STATUS LookAtRecord(char* record, WORD signature, DWORD length, void* context) {
  auto* search = static_cast<Search*>(context);
  DWORD hostLength = length;
  const BYTE* host = ConvertRecordFromCanonical(record, signature, &hostLength, search->host);
  if (host == nullptr) return NOERROR;  // a record that does not convert names no element
  search->found = KindOfRecord(host, signature, hostLength, search->selection);
  return search->found != nullptr ? kStopWalk : NOERROR;
}

} // namespace

STATUS FindElementOfKinds(NurvoRTItem* item, const char* selector, char* name) {
  if (item == nullptr || item->NoteHandle == NULLHANDLE || item->ItemName.empty() || selector == nullptr ||
      selector[0] == '\0') {
    return nnstatus::kGeneralFailure;
  }
  std::unique_ptr<BYTE[]> area(new (std::nothrow) BYTE[kConversionBufferSize]);
  if (!area) return nnstatus::kNoMemory;
  Search search{ParseSelector(selector), area.get()};

  const char* itemName = item->ItemName.c_str();
  BLOCKID itemBlock{}, value{};
  WORD dataType = 0;
  DWORD valueLength = 0;
  STATUS status = NSFItemInfo(item->NoteHandle, itemName, MAXWORD, &itemBlock, &dataType, &value, &valueLength);
  while (status == NOERROR) {
    if (dataType != TYPE_COMPOSITE) {
      item->ErrorNumber = kNotRichText;
      return 0;
    }
    // A value whose records do not hold together ends its own walk only.
    EnumCompositeBuffer(value, valueLength, LookAtRecord, &search);
    if (search.found != nullptr) {
      if (name != nullptr) {
        std::strncpy(name, search.found, kElementKindNameSize - 1);
        name[kElementKindNameSize - 1] = '\0';
      }
      return 1;
    }
    const BLOCKID previous = itemBlock;
    status = NSFItemInfoNext(item->NoteHandle, previous, itemName, MAXWORD, &itemBlock, &dataType, &value,
                             &valueLength);
  }
  return 0;
}
