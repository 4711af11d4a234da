// The record composers from property strings: the first byte picks the
// composer, the rest is its texts split at NULs (URL link, document link
// with text, popup, note link, file hotspot, action hotspot or button, HTML
// identity record, border record, image-map area, and from 11 on table,
// layer, graphic, image resource). Two composers take bytes instead: the
// form field (a WORD length, high byte first, then that many bytes of field
// record in host form, then its texts) and the CD file (the bytes written
// as a .CD file and appended); the table, layer, graphic and image
// resource take two bytes of numbers (the table's size, a z-index, a kind,
// sizes) before their texts. The records go through the record writer
// into a scratch item that is saved, read back and rendered as HTML and
// XHTML; the saved item must read back without a corrupt record.
#include "fuzz_support.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "compose/action_hotspot.h"
#include "compose/border_info.h"
#include "compose/compose_inputs.h"
#include "compose/file_hotspot.h"
#include "compose/form_field.h"
#include "compose/identity_record.h"
#include "compose/image_map.h"
#include "compose/image_records.h"
#include "compose/import_output_list.h"
#include "compose/link_composer.h"
#include "compose/record_writer.h"
#include "compose/rendered_note.h"
#include "htmlimport/graphic_composer.h"
#include "htmlimport/image_resource_composer.h"
#include "htmlimport/import_context.h"
#include "htmlimport/layer_composer.h"
#include "htmlimport/table_composer.h"
#include "item/item_faces.h"
#include "item/item_state.h"
#include "records/record_list.h"
#include "session/link_icons.h"
#include "session/memory_pool.h"
#include "session/session_globals.h"

#include "nnotes/nnotes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kTexts = 10;
constexpr std::size_t kTextMax = 8192;
// What the column texts of a composed table may hold in all its cells.
constexpr std::size_t kTableTextBytes = 1024;
constexpr DWORD kActionKinds[] = {0, kActionFormula, kActionLotusScript, kActionJavaScript, kActionComputedText};

// The texts after the first byte, split at NULs (missing ones empty).
std::vector<std::string> Texts(const uint8_t* data, size_t size) {
  std::vector<std::string> out;
  std::string current;
  for (size_t i = 0; i < size && out.size() < kTexts; ++i) {
    if (data[i] == 0) {
      out.push_back(current);
      current.clear();
    } else if (current.size() < kTextMax) {
      current += static_cast<char>(data[i]);
    }
  }
  if (out.size() < kTexts) out.push_back(current);
  out.resize(kTexts);
  return out;
}

const char* OrNull(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

// A picture to stand on, then the area (through an import list when asked,
// as the HTML import composes areas).
void Area(const std::vector<std::string>& t, BYTE flags, const ComposeInputs& in, RecordWriterState* w) {
  const LinkIcon& icon = GetLinkIcon(LinkIconKind::kAttachment);
  ImportOutputList list{};
  list.Session = w->Session;
  if (flags & 4) w->Book.ImportList = &list;
  InsertGraphicFromBuffer(icon.Gif, icon.GifSize, 1, w, 0, 0, nullptr, nullptr, nullptr, nullptr, 0);
  ComposeInputs a = in;
  if (ItemRecords* out = in.Item->State->OutputRecords) a.SourceRecord = out->LastNode;
  ComposeImageMap(t[0].c_str(), OrNull(t[1]), OrNull(t[2]), OrNull(t[3]), OrNull(t[4]), flags & 1, flags & 2,
                  OrNull(t[5]), a, w);
  w->Book.ImportList = nullptr;
  for (const RecordNode* n = list.First; n != nullptr; n = n->Next) WriteCDRecord(n->Data, n->Signature, n->Length, w);
  FreeImportOutputList(&list);
}

void FormField(const uint8_t* data, size_t size, const ComposeInputs& in, RecordWriterState* w) {
  if (size < 2) return;
  const size_t length = std::min<size_t>(static_cast<size_t>(data[0] << 8 | data[1]), size - 2);
  std::vector<BYTE> field(data + 2, data + 2 + length);
  const std::vector<std::string> t = Texts(data + 2 + length, size - 2 - length);
  FieldTemplate tmpl;
  tmpl.Field = field.data();
  tmpl.FieldLength = static_cast<DWORD>(field.size());
  std::vector<const char*> events;
  for (std::size_t i = 3; i < kTexts; ++i) events.push_back(t[i].c_str());
  ComposeInputs f = in;
  f.Field = &tmpl;
  f.Events = events.data();
  f.EventCount = static_cast<WORD>(events.size());
  ComposeFormField(OrNull(t[0]), OrNull(t[1]), length & 1, t[2].c_str(), f, w);
}

void CdFile(const uint8_t* data, size_t size, RecordWriterState* w) {
  const std::string path = nnfuzz::ScratchDir() + "/input.cd";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  WORD error = 0;
  AppendRenderedNote(path.c_str(), w, &error);
}

// The table, layer, graphic and image-resource composers: two bytes of
// numbers, then the texts.
void Positioned(BYTE pick, const uint8_t* data, size_t size, ImportPass* pass, RecordWriterState* w) {
  const BYTE a = size > 0 ? data[0] : 0;
  const BYTE b = size > 1 ? data[1] : 0;
  const std::vector<std::string> t = Texts(data + std::min<size_t>(size, 2), size - std::min<size_t>(size, 2));
  NurvoRTItem* item = pass->Item;
  const FaceNameList faces = FacesOf(item);
  CDTEXT* current = &item->State->DefaultText;
  switch (pick) {
    case 11: {
      // Up to 69 columns of a few rows, or a few columns of rows around the
      // limit of 255: large tables only slow the run.
      // Every cell of a column repeats its text, and rendering costs each
      // byte of each cell: the column texts are cut so that the cells hold
      // at most kTableTextBytes together (at least 4 bytes a column).
      const bool tall = (a & 0x40) != 0;
      const WORD columns = static_cast<WORD>(tall ? a % 4 + 1 : a % 70);
      const WORD rows = static_cast<WORD>(tall ? 250 + b % 10 : b % 20);
      const size_t textColumns = std::max<size_t>(1, std::min<size_t>(columns, kTexts - 1));
      const size_t cellText = std::max<size_t>(4, kTableTextBytes / (textColumns * std::max<WORD>(rows, 1)));
      std::vector<std::string> cut(t.begin() + 1, t.end());
      for (std::string& text : cut) text.resize(std::min(text.size(), cellText));
      TableComposeInputs& table = w->Session->Globals->Table;
      table = TableComposeInputs{};
      for (size_t c = 0; c < kComposeTableColumns; ++c) {
        table.ColumnStrings[c] = c < cut.size() ? OrNull(cut[c]) : nullptr;
        table.ColumnWidths[c] = static_cast<WORD>(360 + 97 * c);
        table.NegativeWidth[c] = (b >> (c % 8)) & 1;
      }
      table.FitToWindow = a & 0x80;
      ComposeTable(columns, rows, pass, OrNull(t[0]), current, &faces);
      table = TableComposeInputs{};
      break;
    }
    case 12:
      ComposeLayer(static_cast<LONG>(static_cast<int8_t>(a)) * 1000 + b, pass, OrNull(t[0]), OrNull(t[1]), current,
                   &faces, nullptr);
      break;
    case 13:
      ComposeGraphic(a & 1 ? kGraphicSourceUrl : 1, OrNull(t[1]), OrNull(t[0]), w, current, &faces);
      break;
    default: {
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
  }
}

void Compose(BYTE pick, const uint8_t* data, size_t size, NOTEHANDLE note, const ComposeInputs& in,
             RecordWriterState* w) {
  const std::vector<std::string> t = Texts(data, size);
  const BYTE flags = size > 0 ? data[0] : 0;
  LinkFields link;
  ComposeInputs x = in;
  switch (pick) {
    case 0:
    case 1:
      link.Kind = pick == 0 ? kLinkKindUrl : kLinkKindWithText;
      link.Target = t[1].c_str();
      link.ViewUnid = OrNull(t[2]);
      link.NoteUnid = OrNull(t[3]);
      link.Anchor = OrNull(t[4]);
      link.Comment = OrNull(t[5]);
      link.Hint = OrNull(t[6]);
      x.Link = &link;
      x.Options = OrNull(t[7]);
      ComposeLinkHotspot(t[0].c_str(), static_cast<DWORD>(t[0].size()), x, w);
      break;
    case 2:
      ComposePopupHotspot(t[0].c_str(), t[1].c_str(), OrNull(t[2]), x, w);
      break;
    case 3: {
      NSFNoteGetInfo(note, _NOTE_DB, &x.MatchDb);
      NOTEID id = 0;
      std::memcpy(&id, t[2].data(), std::min<std::size_t>(sizeof id, t[2].size()));
      ComposeNoteLinkHotspot(t[0].c_str(), OrNull(t[1]), id, OrNull(t[3]), x, w);
      break;
    }
    case 4: {
      const std::string path = nnfuzz::ScratchDir() + "/attached.txt";
      std::ofstream(path, std::ios::binary) << "attached";
      WORD error = 0;
      x.ErrorNumber = &error;
      ComposeFileHotspot(path.c_str(), t[0].c_str(), OrNull(t[1]), OrNull(t[2]), x, w);
      break;
    }
    case 5:
      x.ActionData = reinterpret_cast<const BYTE*>(t[3].data());
      x.ActionLength = static_cast<WORD>(t[3].size());
      ComposeActionHotspot(static_cast<WORD>(flags % 30), kActionKinds[(flags >> 5) % 5], t[1].c_str(),
                           static_cast<WORD>(t[1].size()), OrNull(t[2]), x, w);
      break;
    case 6:
      WriteIdNameRecord(t[0].c_str(), t[1].c_str(), OrNull(t[2]), w);
      break;
    case 7: {
      BYTE border[kBorderInfoSize] = {0xFC, 0xFF, kBorderInfoSize, 0};
      ComposeBorderInfo(0xFFFC, border, t[0].c_str(), 1);
      WriteCDRecord(border, 0xFFFC, sizeof border, w);
      break;
    }
    case 8:
      Area(Texts(data + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0), flags, x, w);
      break;
    case 9:
      FormField(data, size, x, w);
      break;
    default:
      CdFile(data, size, w);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nnfuzz::Setup();
  if (size < 1) return 0;
  nnfuzz::ScratchWriter scratch;
  if (!scratch.ok()) return 0;
  const BYTE pick = data[0] % 15;
  if (pick >= 11) {
    scratch.item()->State->DefaultText.FontID = 0x0A000001;
    Positioned(pick, data + 1, size - 1, scratch.pass(), scratch.writer());
  } else {
    ComposeInputs in;
    in.Item = scratch.item();
    Compose(pick, data + 1, size - 1, scratch.note(), in, scratch.writer());
  }
  // Whatever a composer wrote, the record list saves it as an item that
  // reads back whole.
  if (!scratch.SaveLoadRender(true)) std::abort();
  return 0;
}
