// Source rich text inserted by a rewriting pass (see source_insertion.h).
//
// Host-form fields changed here (natural alignment, header included):
//   0xFF82 paragraph definition  4 WORD id
//   0x83   paragraph reference   2 WORD id
//   0xA6   named style           8 WORD id
//   0xBC   formula reference     2, 4 WORD ids
//   0xFFBB hide formula          4 WORD id
//   0xFF85 text                  4 BYTE face (the FONTID's first byte)
//   0x7D   image header          10, 12 WORD width, height (pixels)
//   0x99   graphic               26 BYTE version; 27 BYTE flags (0x02 wraps text)
//   0xA4, 0xD0 table cell        3 BYTE column; 11 BYTE flags (0x01 coloured,
//                                0x08 merged, 0x20 centred, 0x80 at the
//                                bottom); 14, 15 BYTE row and column span;
//                                16 WORD background colour index
// Link and attachment fields: foreign_records.h.
#include "chunk/source_insertion.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "chunk/foreign_records.h"
#include "chunk/pass_context.h"
#include "compose/compose_inputs.h"
#include "compose/form_field.h"
#include "compose/identity_record.h"
#include "compose/record_writer.h"
#include "htmlimport/image_resource_composer.h"
#include "item/item_faces.h"
#include "item/item_state.h"
#include "records/host_bytes.h"
#include "records/record_fields.h"
#include "records/record_header.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/color_parsers.h"
#include "session/attachment_services.h"
#include "session/database_helpers.h"
#include "session/font_change_apply.h"
#include "session/font_change_text.h"
#include "session/memory_pool.h"
#include "session/option_string.h"
#include "session/paragraph_definition.h"
#include "session/session_globals.h"

#include "nnotes/log.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <strings.h>
#include <tuple>
#include <unordered_map>
#include <vector>

using namespace cdsig;

namespace {

constexpr DWORD kStyleNameId = 8;
constexpr DWORD kFormulaReferenceSecondId = 4;
constexpr DWORD kImageWidthAt = 10;
constexpr DWORD kImageHeightAt = 12;
constexpr DWORD kGraphicVersionAt = 26;
constexpr DWORD kGraphicFlagsAt = 27;
constexpr BYTE kGraphicWrapsText = 0x02;

// Where one kind takes its source from.
struct SourceKind {
  WORD Op;
  const char* Pattern;  // design-flag pattern; null when the source is no design note
  const char* Item;     // the design note's item
};

constexpr SourceKind kDesignKinds[] = {
    {kOpSubformBody, "+U", "$Body"},
    {kOpFormBody, "-UW", "$Body"},
    {kOpPageBody, "+W", "$Body"},
    {kOpImageResource, "+i", "$ImageData"},
};

const SourceKind* DesignKind(WORD op) {
  for (const SourceKind& k : kDesignKinds)
    if (k.Op == op) return &k;
  return nullptr;
}

bool OwnRows(WORD op) { return op == kOpAppendRow || op == kOpSortRows; }

// The kinds that bring content of another note or item along.
bool Foreign(const ChunkPassContext* x) { return !OwnRows(x->Op) || (x->Op == kOpAppendRow && x->Number2 != 0); }

// One insertion.
struct Insertion {
  ChunkPassContext* X = nullptr;
  NurvoRTChunk* Chunk = nullptr;
  WORD Base = 0;          // paragraph-id base; 0 keeps the source's ids
  DWORD First = 0;        // record range; 0 for none
  DWORD Last = 0;
  DWORD Counter = 0;      // records met so far
  DBHANDLE SourceDb = NULLHANDLE;
  NOTEHANDLE SourceNote = NULLHANDLE;
  NOTEHANDLE OriginNote = NULLHANDLE;  // the note SourceNote was rendered from
  std::string SourceItem;
  NOTEHANDLE DesignNote = NULLHANDLE;  // opened here
  bool SameNote = false;
  LinkTables Tables{1, 0};
  ItemRecords* List = nullptr;
  bool OwnList = false;
  std::unordered_map<WORD, WORD> Ids;               // source id -> target id
  std::unordered_map<WORD, const RecordNode*> Seen;  // source definitions met so far, by id
  std::vector<const RecordNode*> TargetDefinitions;
  BYTE Current[kPassPabDefinitionSize] = {};         // the definition last written
  std::optional<AttachmentCopier> Files;  // into the target's note, made at the first file
  std::map<std::string, std::string> CopiedFiles;
  std::vector<std::string> Attached;
  // The field of design content being gathered: its records (host form)
  // by kind, composed as one field once its record and identity are in.
  WORD Enclosed = 0;  // what the last BEGIN encloses
  std::vector<BYTE> FieldControl, FieldExt2, FieldExt, Field, FieldIdentity;
  bool FieldPending = false;
  // A new row of AppendRow (no copy flag): the cells' texts and properties
  // come from the column option texts, nested tables are left out, and of
  // each cell only its first paragraph, reference and text are kept.
  bool NewRow = false;
  int RowDepth = 0;
  bool FirstParagraph = false;
  bool FirstReference = false;
  bool FirstText = false;
  BYTE Column = 0;
};

RecordWriterState* Writer(Insertion* in) { return &in->X->Writer; }

STATUS Write(Insertion* in, const void* data, WORD s, DWORD length) {
  return WriteCDRecord(data, s, length, Writer(in));
}

// A working copy of a record (its odd byte padded).
std::vector<BYTE> Copy(const BYTE* data, DWORD length) { return std::vector<BYTE>(data, data + length); }

void DefaultDefinition(BYTE* out, WORD id) {
  CDPABDEFINITION d{};
  d.Header.Signature = kPabDefinition;
  d.Header.Length = sizeof d;
  d.PABID = id;
  d.LeftMargin = 1440;
  d.FirstLineLeftMargin = 1440;
  d.Tab[0] = 720;
  std::memset(out, 0, kPassPabDefinitionSize);
  std::memcpy(out, &d, sizeof d);
}

STATUS WriteDefinition(Insertion* in, const BYTE* data, DWORD length) {
  std::memset(in->Current, 0, sizeof in->Current);
  std::memcpy(in->Current, data, std::min<DWORD>(length, sizeof in->Current));
  return Write(in, data, kPabDefinition, length);
}

// The target's id for a new one: base + id, refused past 65535.
bool Shifted(Insertion* in, WORD id, WORD* out) {
  const DWORD shifted = DWORD{in->Base} + id;
  if (shifted > 0xFFFF) {
    AddInLogMessageText("Rich-text insertion: paragraph id %u moved by %u passes 65535; the insertion stops",
                        nnstatus::kGeneralFailure, static_cast<unsigned>(id), static_cast<unsigned>(in->Base));
    return false;
  }
  *out = static_cast<WORD>(shifted);
  return true;
}

// The target's definition equal to this one (paragraph ids aside), or null.
const RecordNode* EqualTargetDefinition(Insertion* in, const BYTE* data, DWORD length) {
  for (const RecordNode* d : in->TargetDefinitions) {
    if (d->Length == length && SamePABDefinition(d->Data, data, 1) != 0) return d;
  }
  return nullptr;
}

STATUS RenumberDefinition(Insertion* in, const BYTE* data, DWORD length) {
  if (length < sizeof(CDPABDEFINITION)) {
    NN_CORRUPT_RECORD(kPabDefinition, 0, "paragraph definition shorter than its fixed part");
    return Write(in, data, kPabDefinition, length);
  }
  const WORD id = recfield::Word(data, length, cdoff::kPabDefinitionId);
  WORD target = 0;
  if (const RecordNode* equal = EqualTargetDefinition(in, data, length)) {
    target = recfield::Word(equal, cdoff::kPabDefinitionId);
  } else if (!Shifted(in, id, &target)) {
    return nnstatus::kGeneralFailure;
  }
  in->Ids[id] = target;
  std::vector<BYTE> copy = Copy(data, length);
  hostbytes::Put16(copy.data() + cdoff::kPabDefinitionId, target);
  return WriteDefinition(in, copy.data(), length);
}

// The target id of a reference whose definition was not written yet: the
// source's definition (an equal one of the target, or a copy written now),
// or, where the source has none, the default definition.
STATUS ResolveReference(Insertion* in, WORD id, WORD* target) {
  auto seen = in->Seen.find(id);
  const RecordNode* source = seen != in->Seen.end() ? seen->second : nullptr;
  if (source != nullptr) {
    if (const RecordNode* equal = EqualTargetDefinition(in, source->Data, source->Length)) {
      *target = recfield::Word(equal, cdoff::kPabDefinitionId);
      in->Ids[id] = *target;
      return NOERROR;
    }
  }
  if (!Shifted(in, id, target)) return nnstatus::kGeneralFailure;
  in->Ids[id] = *target;
  STATUS status = NOERROR;
  if (source != nullptr && source->Length >= sizeof(CDPABDEFINITION)) {
    std::vector<BYTE> copy = Copy(source->Data, source->Length);
    hostbytes::Put16(copy.data() + cdoff::kPabDefinitionId, *target);
    status = WriteDefinition(in, copy.data(), source->Length);
  } else {
    BYTE def[kPassPabDefinitionSize];
    DefaultDefinition(def, *target);
    status = WriteDefinition(in, def, sizeof(CDPABDEFINITION));
  }
  return status;
}

// Replaces the ids at the offsets by their targets where the map has them.
std::vector<BYTE> MappedIds(Insertion* in, const BYTE* data, DWORD length, std::initializer_list<DWORD> offsets) {
  std::vector<BYTE> copy = Copy(data, length);
  for (DWORD at : offsets) {
    if (at + 2 > length) continue;
    auto found = in->Ids.find(recfield::Word(data, length, at));
    if (found != in->Ids.end()) hostbytes::Put16(copy.data() + at, found->second);
  }
  return copy;
}

// Paragraph ids of foreign content, numbered above the target's.
// True when the record was handled (written or refused) here.
bool RenumberParagraphIds(Insertion* in, const BYTE* data, WORD s, DWORD length, STATUS* status) {
  if (in->Base == 0) return false;
  if (s == kPabDefinition) {
    *status = RenumberDefinition(in, data, length);
    return true;
  }
  if (s == kPabReference) {
    if (length < cdoff::kPabReferenceId + 2) return false;
    const WORD id = recfield::Word(data, length, cdoff::kPabReferenceId);
    auto found = in->Ids.find(id);
    WORD target = 0;
    if (found != in->Ids.end()) {
      target = found->second;
    } else {
      *status = ResolveReference(in, id, &target);
      if (*status != NOERROR) return true;
    }
    std::vector<BYTE> copy = Copy(data, length);
    hostbytes::Put16(copy.data() + cdoff::kPabReferenceId, target);
    *status = Write(in, copy.data(), s, length);
    return true;
  }
  std::vector<BYTE> copy;
  if (s == kStyleName) {
    copy = MappedIds(in, data, length, {kStyleNameId});
  } else if (s == kFormulaReference) {
    copy = MappedIds(in, data, length, {cdoff::kPabReferenceId, kFormulaReferenceSecondId});
  } else if (s == kPabHide) {
    copy = MappedIds(in, data, length, {cdoff::kPabDefinitionId});
  } else {
    return false;
  }
  *status = Write(in, copy.data(), s, length);
  return true;
}

// An image resource takes the size and wrapping the options give.
bool ImageResourceOverride(Insertion* in, const BYTE* data, WORD s, DWORD length, STATUS* status) {
  if (in->X->Op != kOpImageResource) return false;
  const char* options = in->X->Text2;
  if (s == kImageHeader && length >= kImageHeightAt + 2) {
    std::vector<BYTE> copy = Copy(data, length);
    for (auto [key, at, given] : {std::tuple{"ImageWidth=", kImageWidthAt, in->X->Number2},
                                  std::tuple{"ImageHeight=", kImageHeightAt, in->X->Number3}}) {
      bool present = false;
      const std::string v = OptionValueText(options, key, &present);
      if (present) {
        hostbytes::Put16(copy.data() + at,
                         static_cast<WORD>(std::clamp(std::strtol(v.c_str(), nullptr, 10), 0L, 65535L)));
      } else if (given != 0) {
        hostbytes::Put16(copy.data() + at, static_cast<WORD>(std::min<DWORD>(given, 0xFFFF)));
      }
    }
    *status = Write(in, copy.data(), s, length);
    return true;
  }
  if (s == kGraphic && length > kGraphicFlagsAt) {
    std::vector<BYTE> copy = Copy(data, length);
    copy[kGraphicVersionAt] = 1;
    if (strncasecmp(OptionValueText(options, "WrapText=").c_str(), "WRAP", 4) == 0) {
      copy[kGraphicFlagsAt] = static_cast<BYTE>(copy[kGraphicFlagsAt] | kGraphicWrapsText);
    }
    *status = Write(in, copy.data(), s, length);
    return true;
  }
  return false;
}

// A face the merged font table renumbered.
bool RenumberFace(Insertion* in, const BYTE* data, WORD s, DWORD length, STATUS* status) {
  BYTE face = 0;
  if (!IsTextRecord(s) || length <= cdoff::kTextFont ||
      !RenumberedFace(in->X->Session->Globals->Faces, data[cdoff::kTextFont], &face)) {
    return false;
  }
  std::vector<BYTE> copy = Copy(data, length);
  copy[cdoff::kTextFont] = face;
  *status = Write(in, copy.data(), s, length);
  return true;
}

// Links take their link entries along, attachments come into the
// target note. A link or file the source lacks leaves the record as it is.
bool ForeignReference(Insertion* in, const BYTE* data, WORD s, DWORD length, STATUS* status) {
  WORD number = 0;
  if (StoredLinkNumber(data, s, length, &number)) {
    NOTELINK entry{};
    if (!FindLinkEntry(in->SourceNote, number, in->Tables, &entry)) return false;
    std::vector<BYTE> link = SelfContainedLink(data, s, length, entry);
    if (link.empty()) return false;
    *status = Write(in, link.data(), s == kLink2 ? kLinkExport2 : s, static_cast<DWORD>(link.size()));
    return true;
  }
  if (in->SameNote) return false;
  const std::string name = NamedAttachment(data, s, length);
  if (name.empty()) return false;
  NurvoRTItem* item = in->X->Item;
  std::string copiedAs;
  if (!in->Files) in->Files.emplace(item->DatabaseHandle, item->NoteHandle);
  const STATUS copied = CopyForeignAttachment(&*in->Files, in->SourceNote, in->OriginNote, name, s == kOleBegin,
                                              &in->CopiedFiles, &in->Attached, &copiedAs);
  if (copied == nnstatus::kMissingArgument) return false;
  if (copied != NOERROR) {
    *status = copied;
    return true;
  }
  if (copiedAs == name) return false;
  std::vector<BYTE> renamed = RenamedFileHotspot(data, s, length, copiedAs);
  if (renamed.empty()) return false;
  *status = Write(in, renamed.data(), s, static_cast<DWORD>(renamed.size()));
  return true;
}

// Rows of the chunk's own table: the definition the writer
// keeps for the current column goes ahead of a reference.
STATUS ColumnDefinitionBeforeReference(Insertion* in, WORD s) {
  if (!OwnRows(in->X->Op) || s != kPabReference) return NOERROR;
  WriterBook& book = Writer(in)->Book;
  const WriterTableLevel& level = book.Levels[std::clamp(book.TableDepth, 0, kWriterMaxTableDepth)];
  if (!level.InTable || level.Column >= kWriterTableColumns) return NOERROR;
  const BYTE* def = level.ColumnPabDefs[level.Column];
  const WORD id = recfield::Word(def, kWriterPabDefSize, cdoff::kPabDefinitionId);
  if (id == 0) return NOERROR;
  const WORD length = std::min<WORD>(recfield::Word(def, kWriterPabDefSize, 2), kWriterPabDefSize);
  if (length < sizeof(CDPABDEFINITION)) return NOERROR;
  BYTE copy[kWriterPabDefSize];
  std::memcpy(copy, def, length);
  return Write(in, copy, kPabDefinition, length);
}

constexpr DWORD kCellColumnAt = 3;
constexpr DWORD kCellFlagsAt = 11;
constexpr DWORD kCellRowSpanAt = 14;
constexpr DWORD kCellColumnSpanAt = 15;
constexpr DWORD kCellBackgroundAt = 16;
constexpr DWORD kCellFixedSize = 18;
constexpr BYTE kCellColoured = 0x01;
constexpr BYTE kCellMerged = 0x08;
constexpr BYTE kCellCentred = 0x20;
constexpr BYTE kCellAtBottom = 0x80;
constexpr WORD kRowHeightSignature = 0xE2;
constexpr WORD kRowNameLabel = 1;
constexpr WORD kTabLabel = 2;
constexpr WORD kMaxLabel = 127;

void StartCell(Insertion* in) { in->FirstParagraph = in->FirstReference = in->FirstText = true; }

// The option text of the cell's column; null for none.
const char* ColumnText(const Insertion* in) {
  if (in->Column >= kComposeTableColumns) return nullptr;
  return in->X->Session->Globals->Table.ColumnStrings[in->Column];
}

STATUS RowCell(Insertion* in, const BYTE* data, WORD s, DWORD length) {
  if (length < kCellFixedSize) {
    NN_CORRUPT_RECORD(s, 0, "table cell shorter than its fixed part");
    return Write(in, data, s, length);
  }
  if ((data[kCellFlagsAt] & kCellMerged) != 0 || data[kCellRowSpanAt] > 1 || data[kCellColumnSpanAt] > 1) {
    in->X->ExtraStatus = nnstatus::kEngineBadArgument;
    AddInLogMessageText("AppendRow: a row with merged or spanning cells cannot be copied", nnstatus::kGeneralFailure);
    return nnstatus::kGeneralFailure;
  }
  StartCell(in);
  in->Column = data[kCellColumnAt];
  std::vector<BYTE> cell = Copy(data, length);
  if (const char* t = ColumnText(in)) {
    bool present = false;
    const std::string colour = OptionValueText(t, "CellColor=", &present);
    WORD index = 0;
    DWORD rgb = 0;
    if (present && ParseColorName(colour.c_str(), &index, &rgb) == NOERROR) {
      hostbytes::Put16(cell.data() + kCellBackgroundAt, index);
      cell[kCellFlagsAt] = static_cast<BYTE>(cell[kCellFlagsAt] | kCellColoured);
    }
    if (const char* v = FindNoCase(t, "VertAlign=")) {
      v += std::strlen("VertAlign=");
      if (strncasecmp(v, "Center", 6) == 0) cell[kCellFlagsAt] = static_cast<BYTE>(cell[kCellFlagsAt] | kCellCentred);
      if (strncasecmp(v, "Bottom", 6) == 0) cell[kCellFlagsAt] = static_cast<BYTE>(cell[kCellFlagsAt] | kCellAtBottom);
    }
  }
  return Write(in, cell.data(), s, length);
}

// The records a column's option text adds after the cell's text.
STATUS CellExtras(Insertion* in, const char* t) {
  RecordWriterState* w = Writer(in);
  STATUS status = NOERROR;
  bool present = false;
  if (in->Column == 0) {
    const std::string height = OptionValueText(t, "RowHeight=", &present);
    if (present) {
      const double twips = std::clamp(std::strtod(height.c_str(), nullptr) * 1440.0, 0.0, 65535.0);
      BYTE record[4] = {static_cast<BYTE>(kRowHeightSignature), 4};
      hostbytes::Put16(record + 2, static_cast<WORD>(twips));
      status = Write(in, record, kRowHeightSignature, sizeof record);
    }
    for (auto [key, kind] : {std::pair{"TabLabel=", kTabLabel}, std::pair{"RowName=", kRowNameLabel}}) {
      const std::string label = OptionValueText(t, key, &present);
      if (present && status == NOERROR) {
        status = WriteTabLabelRecord(kind, label.c_str(), static_cast<WORD>(std::min<std::size_t>(label.size(), kMaxLabel)), w);
      }
    }
  }
  const std::string image = OptionValueText(t, "BackgroundImage=", &present);
  if (present && !image.empty() && status == NOERROR) {
    const FaceNameList faces = FacesOf(in->X->Item);
    status = ComposeImageFromSource(3, kImageResourceClass, image.c_str(), t, 1, w, nullptr, &faces);
  }
  const std::string colour = OptionValueText(t, "CellColor=", &present);
  WORD index = 0;
  DWORD rgb = 0;
  if (present && status == NOERROR && ParseColorName(colour.c_str(), &index, &rgb) == NOERROR && rgb != 0) {
    status = WriteColorRecord(kCellColors, rgb, 0, w);
  }
  if (status == NOERROR && FindNoCase(t, "CellHTML") != nullptr) {
    std::vector<BYTE> identity = NewIdNameRecord();
    if (BuildIdNameRecord(&identity, "Cell", t, nullptr)) {
      hostbytes::Put16(identity.data(), kHtmlAttributes);
      status = WriteBuiltIdNameRecord(&identity, w);
    }
  }
  return status;
}

// The first text of a cell of the new row: the column's text (its Text=
// value in its TextFont=, or the whole option text), else an empty run.
STATUS RowText(Insertion* in, const BYTE* data, WORD s, DWORD length) {
  if (length < cdoff::kTextStart) {
    NN_CORRUPT_RECORD(s, 0, "text record shorter than its fixed part");
    return NOERROR;
  }
  CDTEXT header{};
  std::memcpy(&header, data, sizeof header);
  header.Header.Length = sizeof header;
  const char* t = ColumnText(in);
  if (t == nullptr) return Write(in, &header, s, sizeof header);
  bool hasText = false;
  const std::string given = OptionValueText(t, "Text=", &hasText);
  const std::string text = hasText ? given : std::string(t);
  DWORD rgb = 0;
  WORD colourFlags = 0;
  if (hasText) {
    bool fontGiven = false;
    const std::string font = OptionValueText(t, "TextFont=", &fontGiven);
    ParsedFont parsed;
    const FaceNameList faces = FacesOf(in->X->Item);
    if (fontGiven && ParseFontText(font.c_str(), &faces, &parsed) == NOERROR) {
      ApplyFontChange(&header.FontID, &rgb, &colourFlags, parsed.Spec, parsed.Given);
    }
  }
  RecordWriterState* w = Writer(in);
  const WORD count = static_cast<WORD>(std::min<std::size_t>(text.size(), kMaxWriterRecord - sizeof header));
  STATUS status = NOERROR;
  if (rgb != 0) status = WriteBeginRecord(kText, 0, w);
  if (status == NOERROR) status = WriteTextRecord(text.c_str(), count, &header, w);
  if (rgb != 0 && status == NOERROR) status = WriteColorRecord(kColor, rgb, colourFlags, w);
  if (rgb != 0 && status == NOERROR) status = WriteEndRecord(kText, 0, w);
  if (status != NOERROR) return status;
  return CellExtras(in, t);
}

// The records of a new row. True when handled here.
bool NewRowRecord(Insertion* in, const BYTE* data, WORD s, DWORD length, STATUS* status) {
  if (!in->NewRow) return false;
  *status = NOERROR;
  if (IsTableBegin(s)) {
    ++in->RowDepth;
    return true;
  }
  if (IsTableEnd(s)) {
    in->RowDepth = std::max(in->RowDepth - 1, 0);
    return true;
  }
  if (in->RowDepth > 0) return true;  // nested tables stay out of the new row
  if (IsTableCell(s)) {
    *status = RowCell(in, data, s, length);
    return true;
  }
  if (s == kParagraph && in->FirstParagraph) {
    in->FirstParagraph = false;
    return false;
  }
  if (s == kPabReference && in->FirstReference) {
    in->FirstReference = false;
    return false;
  }
  if (IsTextRecord(s) && in->FirstText) {
    in->FirstText = false;
    *status = RowText(in, data, s, length);
  }
  return true;  // the cell's other records are dropped
}

bool IsDesignKind(WORD op) { return op == kOpSubformBody || op == kOpFormBody || op == kOpPageBody; }

// Composes the gathered field in the target ("Copy": a name of its own in
// the note, listed in $Fields); the composed records take the place of the
// field's own.
STATUS ComposeGatheredField(Insertion* in) {
  if (!in->FieldPending) return NOERROR;
  in->FieldPending = false;
  FieldTemplate field;
  field.Field = in->Field.data();
  field.FieldLength = static_cast<DWORD>(in->Field.size());
  auto part = [](const std::vector<BYTE>& v, const BYTE** data, DWORD* length) {
    *data = v.empty() ? nullptr : v.data();
    *length = static_cast<DWORD>(v.size());
  };
  part(in->FieldControl, &field.Control, &field.ControlLength);
  part(in->FieldExt2, &field.Ext2, &field.Ext2Length);
  part(in->FieldExt, &field.Ext, &field.ExtLength);
  part(in->FieldIdentity, &field.Identity, &field.IdentityLength);
  ComposeInputs inputs;
  inputs.Item = in->X->Item;
  inputs.Field = &field;
  const STATUS status = ComposeFormField(nullptr, nullptr, 0, "Copy", inputs, Writer(in));
  in->FieldControl.clear();
  in->FieldExt2.clear();
  in->FieldExt.clear();
  in->Field.clear();
  in->FieldIdentity.clear();
  return status;
}

// Fields of a design body: gathered, then composed as one.
bool GatherField(Insertion* in, const BYTE* data, WORD s, DWORD length, STATUS* status) {
  if (!IsDesignKind(in->X->Op)) return false;
  if (s == kBegin) in->Enclosed = recfield::Wrapped(data, length);
  const bool fieldIdentity = s == kIdName && (in->FieldPending || in->Enclosed == kEmbeddedControl ||
                                              in->Enclosed == kField);
  if (in->FieldPending && !fieldIdentity) {
    // The field's identity record can only follow it directly.
    *status = ComposeGatheredField(in);
    if (*status != NOERROR) return true;
  }
  std::vector<BYTE>* slot = nullptr;
  if (s == kEmbeddedControl) slot = &in->FieldControl;
  if (s == kExt2Field) slot = &in->FieldExt2;
  if (s == kExtField) slot = &in->FieldExt;
  if (s == kField) slot = &in->Field;
  if (fieldIdentity && in->FieldPending) slot = &in->FieldIdentity;
  if (slot == nullptr) return false;
  slot->assign(data, data + length);
  if (s == kField) in->FieldPending = true;
  if (fieldIdentity && in->FieldPending) *status = ComposeGatheredField(in);
  return true;
}

// One source record (host form).
STATUS InsertSourceRecord(Insertion* in, const RecordNode* node) {
  const BYTE* data = node->Data;
  const WORD s = node->Signature;
  const DWORD length = node->Length;
  ++in->Counter;
  if (s == kPabDefinition && length >= cdoff::kPabDefinitionId + 2) {
    in->Seen[recfield::Word(data, length, cdoff::kPabDefinitionId)] = node;
  }
  if (in->First != 0 && in->Counter < in->First) return NOERROR;
  if (in->Last != 0 && in->Counter > in->Last) return nnstatus::kNotFound;
  ChunkPassContext* x = in->X;
  if (x->Op == kOpAppendRow && s == kPabDefinition) return NOERROR;
  STATUS status = NOERROR;
  if (NewRowRecord(in, data, s, length, &status)) return status;
  if (RenumberParagraphIds(in, data, s, length, &status)) return status;
  if (ImageResourceOverride(in, data, s, length, &status)) return status;
  if (GatherField(in, data, s, length, &status)) return status;
  if (status != NOERROR) return status;
  if (Foreign(x)) {
    if (RenumberFace(in, data, s, length, &status)) return status;
    if (ForeignReference(in, data, s, length, &status)) return status;
  }
  status = ColumnDefinitionBeforeReference(in, s);
  if (status != NOERROR) return status;
  if (s == kPabDefinition) return WriteDefinition(in, data, length);
  return Write(in, data, s, length);
}

// The source of the pass's kind, its note opened and its font table
// merged where the kind asks for it.
STATUS ChooseSource(Insertion* in) {
  ChunkPassContext* x = in->X;
  NurvoRTChunk* chunk = in->Chunk;
  NurvoRTItem* target = x->Item;
  SessionGlobals* globals = x->Session->Globals;
  const WORD op = x->Op;
  if (OwnRows(op)) {
    if (chunk == nullptr || chunk->Item == nullptr) return nnstatus::kMissingArgument;
    if (x->ChunkStatus != nullptr) *x->ChunkStatus = NOERROR;
    in->SourceDb = target->DatabaseHandle;
    in->SourceNote = target->NoteHandle;
    in->SourceItem = target->ItemName;
    in->First = x->FoundFirst;
    in->Last = x->FoundLast;
    return NOERROR;
  }
  if (op == kOpInsertChunk) {
    NurvoRTChunk* source = x->SecondChunk;
    if (source == nullptr || source->Item == nullptr) return nnstatus::kMissingArgument;
    in->SourceDb = source->Item->DatabaseHandle;
    in->SourceNote = source->Item->NoteHandle;
    in->OriginNote = source->Item->EvalNoteHandle;
    in->SourceItem = source->Item->ItemName;
    in->First = globals->Pass.FirstTarget;
    in->Last = globals->Pass.SecondTarget;
    // A range that ends before it starts selects nothing.
    if (in->First == 0) return nnstatus::kNotFound;
  } else if (op == kOpInsertItem || op == kOpLinkMatching) {
    in->SourceDb = globals->SourceDbHandle;
    in->SourceNote = globals->SourceNoteHandle;
    if (op == kOpInsertItem) in->OriginNote = globals->SourceOriginNote;
    in->SourceItem = op == kOpInsertItem ? globals->SourceItemName : std::string(x->Text1 != nullptr ? x->Text1 : "");
  } else if (const SourceKind* kind = DesignKind(op)) {
    if (chunk == nullptr || chunk->Item == nullptr) return nnstatus::kMissingArgument;
    in->Tables = op == kOpImageResource ? LinkTables{1, 0} : LinkTables{0, 1};
    NurvoRTItem* item = chunk->Item;
    const STATUS opened = OpenDesignNote(x->Session, item->DatabaseHandle, 0, x->Text1, kind->Pattern, nullptr,
                                         &in->DesignNote, 0, item->AutoDecrypt, item->DecryptionKey);
    if (opened != NOERROR) {
      in->DesignNote = NULLHANDLE;
      if (x->ChunkStatus != nullptr) *x->ChunkStatus = opened;
      return opened;
    }
    in->SourceDb = item->DatabaseHandle;
    in->SourceNote = in->DesignNote;
    in->SourceItem = kind->Item;
  } else {
    return nnstatus::kNotFound;  // no source for this operation: nothing inserted
  }
  if (in->SourceNote == NULLHANDLE || in->SourceItem.empty()) return nnstatus::kMissingArgument;
  in->SameNote = in->SourceNote == target->NoteHandle;
  if (in->SameNote) return NOERROR;
  return target->MergeFontTables(in->SourceNote);
}

// The source's records: the target's own list when the source is
// the target item, else a list of its own.
STATUS LoadSource(Insertion* in) {
  NurvoRTItem* target = in->X->Item;
  if (in->SameNote && in->SourceItem == target->ItemName) {
    in->List = in->X->Records;
    return in->List != nullptr ? NOERROR : nnstatus::kGeneralFailure;
  }
  in->List = LoadItemRecords(target, 0, nullptr, in->SourceNote, in->SourceItem.c_str());
  if (in->List == nullptr) {
    AddInLogMessageText("Rich-text insertion: the records of item %s could not be read", nnstatus::kGeneralFailure,
                        in->SourceItem.c_str());
    return nnstatus::kGeneralFailure;
  }
  in->OwnList = true;
  return NOERROR;
}

void CollectTargetDefinitions(Insertion* in) {
  if (in->Base == 0 || in->X->Records == nullptr) return;
  for (RecordNode* n = in->X->Records->FirstNode; n != nullptr; n = n->Next) {
    if (n->Signature == kPabDefinition && n->Length >= sizeof(CDPABDEFINITION)) in->TargetDefinitions.push_back(n);
  }
}

// The walk. The record writer keeps the table levels (0..8) and
// refuses an unbalanced structure.
STATUS WalkSource(Insertion* in) {
  for (RecordNode* n = in->List->FirstNode; n != nullptr; n = n->Next) {
    STATUS status = InsertSourceRecord(in, n);
    if (status == nnstatus::kNotFound) return NOERROR;  // past the range
    if (status == nnstatus::kListEnd) continue;
    if (status != NOERROR) return status;
  }
  return NOERROR;
}

// A section chunk's insertion ends with its paragraph.
STATUS CloseSection(Insertion* in) {
  if (in->Chunk == nullptr || in->Chunk->TargetType != 4) return NOERROR;
  const WORD id = recfield::Word(in->Current, sizeof in->Current, cdoff::kPabDefinitionId);
  const WORD length = recfield::Word(in->Current, sizeof in->Current, 2);
  STATUS status = NOERROR;
  if (id != 0 && length >= sizeof(CDPABDEFINITION)) status = Write(in, in->Current, kPabDefinition, length);
  if (status != NOERROR) return status;
  CDPABREFERENCE ref{};
  ref.Header.Signature = static_cast<BYTE>(kPabReference);
  ref.Header.Length = sizeof ref;
  ref.PABID = id != 0 ? id : 1;
  return Write(in, &ref, kPabReference, sizeof ref);
}

}  // namespace

STATUS InsertSourceRichText(NurvoRTChunk* chunk, ChunkPassContext* x, WORD paragraphIds) {
  if (x == nullptr || x->Item == nullptr || x->Session == nullptr || x->Session->Globals == nullptr) {
    return nnstatus::kMissingArgument;
  }
  Insertion in;
  in.X = x;
  in.Chunk = chunk;
  STATUS status = ChooseSource(&in);
  const bool nothing = status == nnstatus::kNotFound;
  if (status == NOERROR && !OwnRows(x->Op)) {
    if (paragraphIds == 0xFFFF) {
      AddInLogMessageText("Rich-text insertion: no paragraph id is left above %u", nnstatus::kGeneralFailure,
                          static_cast<unsigned>(paragraphIds));
      status = nnstatus::kGeneralFailure;
    }
    in.Base = paragraphIds != 0 ? static_cast<WORD>(paragraphIds + 1) : 0;
    DefaultDefinition(in.Current, 1);
    if (x->Op == kOpInsertChunk && x->Number1 != 0) std::memcpy(in.Current, x->ParagraphDefinition, sizeof in.Current);
  }
  if (x->Op == kOpAppendRow && x->Number2 == 0) {
    in.NewRow = true;
    StartCell(&in);
  }
  if (status == NOERROR) status = LoadSource(&in);
  if (status == NOERROR) {
    CollectTargetDefinitions(&in);
    status = WalkSource(&in);
    if (status == NOERROR) status = ComposeGatheredField(&in);
  }
  if (status == NOERROR) status = CloseSection(&in);
  if (nothing) status = NOERROR;
  if (in.OwnList) {
    FreeItemRecords(x->Session, in.List);
    NurvoDealloc(x->Session, in.List);
  }
  if (status != NOERROR && in.Files) in.Files->Undo(in.Attached);
  if (in.DesignNote != NULLHANDLE) NSFNoteClose(in.DesignNote);
  x->Session->Globals->Faces.Changed = 0;
  return status;
}
