// The composers of rich text from property strings. The first byte picks
// the composer, the next two give numbers (a table's size, a
// z-index, a hotspot type); the rest is split at NULs into the composer's
// texts (options, column strings, links, labels, coordinates). The records
// go through the record writer into a scratch item that is saved, loaded
// again and rendered.
#include "fuzz_support.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "compose/action_hotspot.h"
#include "compose/border_info.h"
#include "compose/compose_inputs.h"
#include "compose/identity_record.h"
#include "compose/image_map.h"
#include "compose/link_composer.h"
#include "compose/record_writer.h"
#include "htmlimport/graphic_composer.h"
#include "htmlimport/image_resource_composer.h"
#include "htmlimport/import_context.h"
#include "htmlimport/layer_composer.h"
#include "htmlimport/table_composer.h"
#include "item/item_faces.h"
#include "item/item_state.h"
#include "nnotes/nnotes.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/memory_pool.h"
#include "session/session_globals.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// The texts of the input after its three leading bytes, at least count
// of them (missing ones empty).
std::vector<std::string> Texts(const uint8_t* data, size_t size, size_t count) {
  std::vector<std::string> texts(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      texts.emplace_back();
    } else {
      texts.back().push_back(static_cast<char>(data[i]));
    }
  }
  if (texts.size() < count) texts.resize(count);
  return texts;
}

// A text, or null for the empty one: the composers take null for absent.
const char* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

void Compose(BYTE which, BYTE a, BYTE b, std::vector<std::string>& t, ImportPass* pass, RecordWriterState* w,
             NurvoRTItem* item) {
  const FaceNameList faces = FacesOf(item);
  CDTEXT* current = &item->State->DefaultText;
  ComposeInputs in;
  in.Item = item;
  in.Options = OrNull(t[0]);
  switch (which % 10) {
    case 0: {  // a table: columns and rows from the two bytes
      TableComposeInputs& table = pass->Session->Globals->Table;
      table = TableComposeInputs{};
      for (size_t c = 0; c < kComposeTableColumns; ++c) {
        table.ColumnStrings[c] = c + 1 < t.size() ? OrNull(t[c + 1]) : nullptr;
        table.ColumnWidths[c] = static_cast<WORD>(360 + 97 * c);
        table.NegativeWidth[c] = (b >> (c % 8)) & 1;
      }
      table.FitToWindow = a & 0x80;
      // Up to 69 columns of a few rows, or a few columns of rows around
      // the limit of 255: large tables only slow the run.
      const bool tall = (a & 0x40) != 0;
      ComposeTable(static_cast<WORD>(tall ? a % 4 + 1 : a % 70), static_cast<WORD>(tall ? 250 + b % 10 : b % 20), pass,
                   OrNull(t[0]), current, &faces);
      table = TableComposeInputs{};
      break;
    }
    case 1:
      ComposeLayer(static_cast<LONG>(static_cast<int8_t>(a)) * 1000 + b, pass, OrNull(t[0]), OrNull(t[1]), current,
                   &faces, nullptr);
      break;
    case 2:
      ComposeGraphic(a & 1 ? kGraphicSourceUrl : 1, OrNull(t[1]), OrNull(t[0]), w, current, &faces);
      break;
    case 3: {
      ImageResourcePicture picture;
      picture.Width = a;
      picture.Height = b;
      picture.Align = OrNull(t[2]);
      picture.AltText = OrNull(t[3]);
      picture.BorderWidth = OrNull(t[4]);
      ComposeImageFromSource(3, b & 1 ? kImageResourceClass : b, OrNull(t[1]), OrNull(t[0]), a & 1, w, &picture,
                             &faces);
      break;
    }
    case 4: {
      BYTE border[kBorderInfoSize] = {};
      border[0] = 0xFC;
      border[1] = 0xFF;
      border[2] = static_cast<BYTE>(kBorderInfoSize);
      ComposeBorderInfo(cdsig::kBorderInfo, border, OrNull(t[0]), 1);
      ComposeBorderInfo(cdsig::kBorderInfo, border, OrNull(t[1]), 0);
      WriteCDRecord(border, cdsig::kBorderInfo, kBorderInfoSize, w);
      break;
    }
    case 5:
      ComposeUrlHotspotClosed(t[1].c_str(), static_cast<DWORD>(t[1].size()), t[2].c_str(),
                              static_cast<DWORD>(t[2].size()), in, w);
      break;
    case 6:
      ComposePopupHotspot(t[1].c_str(), t[2].c_str(), OrNull(t[0]), in, w);
      break;
    case 7:
      in.ActionData = reinterpret_cast<const BYTE*>(t[2].data());
      in.ActionLength = static_cast<WORD>(std::min<size_t>(t[2].size(), 65535));
      ComposeActionHotspot(a % 30, (b & 1 ? kActionFormula : 0) | (b & 2 ? kActionLotusScript : 0) |
                                       (b & 4 ? kActionJavaScript : 0),
                           t[1].c_str(), static_cast<WORD>(std::min<size_t>(t[1].size(), 65535)), OrNull(t[0]), in, w);
      break;
    case 8: {
      // An area stands on a picture: the last record of one written first.
      ComposeGraphic(kGraphicSourceUrl, "http://x.example/a.gif", nullptr, w, current, &faces);
      if (ItemRecords* out = item->State->OutputRecords) in.SourceRecord = out->LastNode;
      ComposeImageMap(t[1].c_str(), OrNull(t[2]), OrNull(t[3]), OrNull(t[4]), OrNull(t[5]), a & 1, b & 1,
                      OrNull(t[0]), in, w);
      break;
    }
    default:
      WriteIdNameRecord(t[1].c_str(), OrNull(t[0]), OrNull(t[2]), w);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nnfuzz::Setup();
  if (size < 3) return 0;
  std::vector<std::string> texts = Texts(data + 3, size - 3, 8);
  nnfuzz::ScratchWriter w;
  if (!w.ok()) return 0;
  Compose(data[0], data[1], data[2], texts, w.pass(), w.writer(), w.item());
  w.SaveLoadRender(true);
  return 0;
}
