// Anchors, page breaks, paragraphs, tables, layers, graphics and imported
// files before or after a chunk's target (see building_operations.h).
//
// Host-form layouts written here: CDANCHOR (0xFFCB) the word header, the
// name's length at 4, a double word 0 at 6, the name from 10; CDPABHIDE
// (0xFFBB) the word header, the paragraph id at 4, eight reserved bytes,
// the compiled formula from 14.
#include "chunk/building_operations.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "chunk/content_operations.h"
#include "chunk/pass_context.h"
#include "chunk/paragraph_operations.h"
#include "chunk/rewriting_pass.h"
#include "chunk/attachment_names.h"
#include "chunk/chunk_state.h"
#include "chunk/file_attachments.h"
#include "compose/compose_inputs.h"
#include "compose/file_hotspot.h"
#include "compose/image_records.h"
#include "compose/rendered_note.h"
#include "htmlimport/import_drivers.h"
#include "item/edit_filters.h"
#include "compose/record_writer.h"
#include "htmlimport/font_changes.h"
#include "htmlimport/graphic_composer.h"
#include "htmlimport/layer_composer.h"
#include "htmlimport/pab_definitions.h"
#include "htmlimport/table_composer.h"
#include "item/item_faces.h"
#include "records/signatures.h"
#include "session/option_string.h"
#include "session/session_globals.h"

#include "nnotes/log.h"

#include "nnotes/status.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <strings.h>

namespace {

using namespace cdsig;

constexpr DWORD kAnchorNameOffset = 10;
constexpr DWORD kPabHideFormulaOffset = 14;
constexpr WORD kPabFlagPageBreak = 0x0101;
constexpr WORD kPabFlagHidden = 0x0800;

bool PlacesAfter(const ChunkPassContext* x) { return x->Chunk == nullptr || x->Chunk->PositionFlag != 0; }

void MarkModified(ChunkPassContext* x) {
  if (x->Item != nullptr) x->Item->Modified = 1;
}

void Put16(BYTE* at, WORD value) { std::memcpy(at, &value, sizeof value); }

STATUS WriteParagraphRecord(ChunkPassContext* x) {
  return WriteCDRecord(&x->ParagraphRecord, kParagraph, sizeof x->ParagraphRecord, &x->Writer);
}

// The new paragraph's reference, written with the id it now names.
STATUS WriteReferenceTo(WORD id, ChunkPassContext* x) {
  x->ParagraphReference.PABID = id;
  return WriteCDRecord(&x->ParagraphReference, kPabReference, sizeof x->ParagraphReference, &x->Writer);
}

// An empty text record (count characters of nothing: the callers pass 0)
// in the given font.
STATUS WriteEmptyRun(const CDTEXT& font, ChunkPassContext* x) {
  return WriteTextRecord("", 0, &font, &x->Writer);
}

// The paragraph style text parsed before the walk (results may be null: none)
// applied to a definition the pass writes.
void ApplyParagraphStyle(CDPABDEFEXT* d, void* results) {
  auto* p = static_cast<ParagraphStyleResults*>(results);
  if (p == nullptr) return;
  ApplyParagraphAttributes(d, &p->Definitions[0], p->FlagsAdd, p->FlagsRemove, p->Flags2Add, p->Flags2Remove,
                           p->ExtendedAdd, p->ExtendedRemove, p->ListSet[0], p->ListRemoved[0], p->ShiftLeftOffset,
                           p->ShiftRightOffset, p->ShiftLeftPercent, p->ShiftRightPercent, &p->Given[0], 1, 0);
}

// A paragraph style text parsed into x->ParagraphStyle; a text that does not
// parse leaves it null.
void ParseParagraphStyle(const char* spec, ChunkPassContext* x) {
  auto p = std::make_unique<ParagraphStyleResults>();
  *p = ParagraphStyleResults{};
  if (x->Item->ParseParagraphString(spec, nullptr, p->Definitions, &p->FlagsAdd, &p->FlagsRemove, &p->Flags2Add,
                                    &p->Flags2Remove, &p->ExtendedAdd, &p->ExtendedRemove, p->ListSet,
                                    p->ListRemoved, &p->ShiftLeftOffset, &p->ShiftRightOffset,
                                    &p->ShiftLeftPercent, &p->ShiftRightPercent, p->Given) == NOERROR) {
    x->ParagraphStyle = std::move(p);
  }
}

// Op 2351: the named anchor, with an empty text run in the default font
// after it (before) or before it (after).
STATUS WriteAnchor(bool after, ChunkPassContext* x) {
  const WORD length = x->Text1 != nullptr
                          ? static_cast<WORD>(strnlen(x->Text1, std::min<DWORD>(x->Number1, 0xFFF0)))
                          : 0;
  std::vector<BYTE> anchor((length + kAnchorNameOffset + 2 + 1) & ~1u, 0);
  Put16(anchor.data(), kNamedAnchor);
  Put16(anchor.data() + 2, static_cast<WORD>(anchor.size()));
  Put16(anchor.data() + 4, length);
  if (length != 0) std::memcpy(anchor.data() + kAnchorNameOffset, x->Text1, length);
  CDTEXT plain{};
  plain.Header.Signature = kText;
  plain.Header.Length = sizeof plain;
  plain.FontID = MakeFontId(1, 0, 0, 10);
  STATUS status = after ? WriteEmptyRun(plain, x) : NOERROR;
  if (status == NOERROR) status = WriteCDRecord(anchor.data(), kNamedAnchor, anchor.size(), &x->Writer);
  if (status == NOERROR && !after) status = WriteEmptyRun(plain, x);
  return status;
}

// Op 2409: a paragraph of its own whose definition starts a new page.
STATUS WritePageBreak(ChunkPassContext* x) {
  // A new id above every definition of the item and of this pass, so that
  // it never restyles a paragraph of the same id further on.
  WORD id = 0;
  STATUS status = NewPabId(x, &id);
  if (status == NOERROR) status = WriteParagraphRecord(x);
  if (status != NOERROR) return status;
  CDPABDEFINITION d{};
  d.Header.Signature = kPabDefinition;
  d.Header.Length = sizeof d;
  d.PABID = id;
  d.LeftMargin = 1440;
  d.FirstLineLeftMargin = 1440;
  d.Tab[0] = 720;
  d.Flags = kPabFlagPageBreak;
  status = WriteCDRecord(&d, kPabDefinition, sizeof d, &x->Writer);
  if (status == NOERROR) status = WriteReferenceTo(d.PABID, x);
  if (status == NOERROR) status = WriteEmptyRun(CurrentFont(x), x);
  if (status == NOERROR) status = WriteParagraphRecord(x);
  return status;
}

// The hide formula the method left in the session's formula slot, as a
// CDPABHIDE of paragraph id.
STATUS WriteHideFormula(WORD id, ChunkPassContext* x) {
  const WORD formulaLength = x->Session->ResultLength;
  std::vector<BYTE> hide(kPabHideFormulaOffset + ((formulaLength + 1u) & ~1u), 0);
  Put16(hide.data(), kPabHide);
  Put16(hide.data() + 2, static_cast<WORD>(hide.size()));
  Put16(hide.data() + 4, id);
  std::memcpy(hide.data() + kPabHideFormulaOffset, x->Session->ResultBuffer, formulaLength);
  return WriteCDRecord(hide.data(), kPabHide, hide.size(), &x->Writer);
}

// Op 2417: a new paragraph in the current one's definition with the
// paragraph style text applied, its hide formula, its reference and its empty
// text run. In front of the first record of the item the paragraph record
// comes after it, elsewhere before it; after a range there is none behind.
STATUS WriteNewParagraph(bool after, ChunkPassContext* x) {
  const bool atFirst = !after && x->RecordNumber <= 1;
  WORD id = 0;
  STATUS status = NewPabId(x, &id);
  if (status == NOERROR && !atFirst) status = WriteParagraphRecord(x);
  if (status != NOERROR) return status;
  CDPABDEFEXT d;
  CopyPabDefinition(&d, x->ParagraphDefinition);
  if (d.Length < kPabDefinitionBaseLength) d.Length = kPabDefinitionBaseLength;
  d.Signature = kPabDefinition;
  d.PABID = id;
  ApplyParagraphStyle(&d, x->ParagraphStyle.get());
  const bool hidden = x->Session != nullptr && x->Session->ResultLength != 0;
  if (hidden) d.Flags |= kPabFlagHidden;
  status = WriteCDRecord(&d, kPabDefinition, d.Length, &x->Writer);
  if (status == NOERROR && hidden) status = WriteHideFormula(d.PABID, x);
  if (status == NOERROR) status = WriteReferenceTo(d.PABID, x);
  if (status == NOERROR) {
    DWORD rgb = 0;
    WORD flags = 0;
    status = WriteEmptyRun(NewContentFont(x, x->Text2 != nullptr, &rgb, &flags), x);
  }
  if (status == NOERROR && atFirst) status = WriteParagraphRecord(x);
  return status;
}

// Before a table, a layer or a graphic at the item's first record, a
// paragraph of its own: a paragraph record and an empty text run.
STATUS StartParagraph(bool after, ChunkPassContext* x) {
  if (after || x->RecordNumber > 1) return NOERROR;
  STATUS status = WriteParagraphRecord(x);
  if (status == NOERROR) status = WriteEmptyRun(CurrentFont(x), x);
  return status;
}

// Ops 2359 and 2443: the table of the session's table inputs, subCode
// columns by number1 rows, with the first text as its property string.
STATUS WriteTable(ChunkPassContext* x) {
  if (x->Session == nullptr || x->Session->Globals == nullptr) return nnstatus::kMissingArgument;
  if (x->Op == kOpComposeTable) x->Session->Globals->Table.FitToWindow = 0;
  const FaceNameList faces = FacesOf(x->Item);
  CDTEXT font = CurrentFont(x);
  return ComposeTable(static_cast<WORD>(x->SubCode), static_cast<WORD>(std::min<DWORD>(x->Number1, 0xFFFF)),
                      BindImportPass(x), x->Text1, &font, &faces);
}

// Op 2442: a layer at z-index subCode, options the first text, the layout
// text ("top;left;width;height;paragraph style") the second; its first
// paragraph takes that style and the formula slot's hide formula.
STATUS WriteLayer(ChunkPassContext* x) {
  const FaceNameList faces = FacesOf(x->Item);
  CDTEXT font = CurrentFont(x);
  LayerParagraph paragraph;
  if (x->Session != nullptr && x->Session->ResultLength != 0) {
    paragraph.HideFormula = reinterpret_cast<const BYTE*>(x->Session->ResultBuffer);
    paragraph.HideFormulaLength = x->Session->ResultLength;
  }
  paragraph.ApplyAttributes = &ApplyParagraphStyle;
  paragraph.ApplyContext = x->ParagraphStyle.get();
  return ComposeLayer(static_cast<SWORD>(x->SubCode), BindImportPass(x), x->Text1, x->Text2, &font, &faces,
                      &paragraph);
}

// Op 2438: a graphic linking to an attachment (kind 1) or a URL (kind 2).
STATUS WriteGraphic(ChunkPassContext* x) {
  const FaceNameList faces = FacesOf(x->Item);
  const CDTEXT font = CurrentFont(x);
  return ComposeGraphic(static_cast<WORD>(x->SubCode), x->Text1, x->Text2, &x->Writer, &font, &faces);
}

// The image type of a native image file by its extension (1 GIF, 3 PNG, 2
// JPEG), or 0 when the path names none of them.
WORD NativeImageType(const char* path) {
  const std::string_view p(path);
  if (p.size() <= 4) return 0;
  if (EndsNoCase(p, ".gif")) return 1;
  if (EndsNoCase(p, ".png")) return 3;
  if (EndsNoCase(p, ".jpg") || EndsNoCase(p, ".jpeg")) return 2;
  return 0;
}

// The text and HTML importers a type "Nurvo....txt" or "Nurvo....htm"
// selects; false when the type names neither.
bool ImportWithOwnImporter(const char* path, const char* type, ChunkPassContext* x, STATUS* status) {
  if (type == nullptr || !StartsNoCase(type, "Nurvo")) return false;
  // The type's extension: from its last '.' to a blank (its options follow).
  const char* dot = std::strrchr(type, '.');
  if (dot == nullptr) return false;
  const std::string extension(dot, std::strcspn(dot, " "));
  if (strcasecmp(extension.c_str(), ".txt") == 0) {
    const long given = std::strtol(OptionValueText(type, "LineLength=").c_str(), nullptr, 10);
    *status = ImportHtmlFileLines(path, given >= 1 && given <= 32000 ? static_cast<DWORD>(given) : 132,
                                  BindImportPass(x));
    return true;
  }
  if (strcasecmp(extension.c_str(), ".htm") == 0) {
    *status = ImportHtmlFromFile(path, type, BindImportPass(x));
    return true;
  }
  return false;
}

// An import filter's .CD file appended, with the alternate text of the
// options around it when the third number asks for one.
STATUS ImportWithFilter(const char* path, const char* library, const char* fourth, ChunkPassContext* x, WORD* error) {
  std::string alt;
  if (x->Number3 != 0 && x->Session->Globals != nullptr) {
    alt = OptionValueText(x->Session->Globals->Pass.CurrentOptions, "AltText=");
  }
  STATUS status = alt.empty() ? NOERROR : WriteBeginRecord(kGraphic, 1, &x->Writer);
  char cdPath[kEditFilterPathSize] = "";
  if (status == NOERROR) {
    status = RunImportFilter(x->Session, path, library, fourth, cdPath,
                             x->Item != nullptr ? x->Item->ImportNativeImages : 0, nullptr);
  }
  if (status == NOERROR) status = AppendRenderedNote(cdPath, &x->Writer, error);
  if (cdPath[0] != '\0') std::remove(cdPath);
  if (status == NOERROR && !alt.empty()) {
    const WORD n = static_cast<WORD>(std::min<size_t>(alt.size(), 0xFFF0));
    std::vector<BYTE> record((n + 12u + 1u) & ~1u, 0);
    Put16(record.data(), kAltText);
    Put16(record.data() + 2, static_cast<WORD>(record.size()));
    Put16(record.data() + 4, n);
    std::memcpy(record.data() + 10, alt.data(), n);
    status = WriteCDRecord(record.data(), kAltText, record.size(), &x->Writer);
    if (status == NOERROR) status = WriteEndRecord(kGraphic, 1, &x->Writer);
  }
  return status;
}

// Op 2352: the file of the first text imported. A GIF, JPEG or PNG file as
// native image records when the item's ImportNativeImages is on (its
// alternate text from "AltText=" of the options when the third number asks
// for one); a type "Nurvo...txt" or "Nurvo...htm" by the text or HTML
// importer; else by the import filter the type names, or the file's
// extension; without a filter a .CD file as it stands; anything else 1028.
// A failed import marks the chunk with 20014.
STATUS WriteImportedFile(ChunkPassContext* x) {
  const char* path = x->Text1 != nullptr ? x->Text1 : "";
  const char* type = x->Text2 != nullptr ? x->Text2 : "";
  const WORD image = x->Item != nullptr && x->Item->ImportNativeImages != 0 ? NativeImageType(path) : 0;
  STATUS status = NOERROR;
  WORD error = 0;
  char library[kEditFilterFieldSize];
  char fourth[kEditFilterFieldSize];
  if (image != 0) {
    std::string alt;
    if (x->Number3 != 0 && x->Session != nullptr && x->Session->Globals != nullptr) {
      alt = OptionValueText(x->Session->Globals->Pass.CurrentOptions, "AltText=");
    }
    status = InsertGraphicFromFile(path, image, &x->Writer, 0, 0, alt.c_str(), nullptr, nullptr, nullptr, nullptr,
                                   nullptr);
  } else if (ImportWithOwnImporter(path, type, x, &status)) {
  } else if ((type[0] != '\0' && FindEditFilter(x->Session, type, library, fourth, 1, 1) != 0) ||
             FindEditFilter(x->Session, path, library, fourth, 1, 0) != 0) {
    status = ImportWithFilter(path, library, fourth, x, &error);
  } else if (EndsNoCase(type, ".cd") || EndsNoCase(path, ".cd")) {
    status = AppendRenderedNote(path, &x->Writer, &error);
  } else {
    status = nnstatus::kMissingArgument;
  }
  if (status != NOERROR) {
    AddInLogMessageText("%s: The file %s was not imported", status,
                        x->Session != nullptr ? x->Session->ProductLabel : "Larim", path);
  }
  if (error != 0) x->ExtraStatus = error;
  if (status != NOERROR && x->ExtraStatus == NOERROR) x->ExtraStatus = nnstatus::kEngineImportFailed;
  return status;
}

// One file of op 2812: the file of path attached under the file-name part
// of text2 (else of the path), or under the first free Att%d with its
// extension when the note holds that name and the options do not say
// AlreadyAttached=Yes, with the hotspot that shows it.
STATUS WriteOneFileAttachment(const char* path, const char* text2, ChunkPassContext* x) {
  if (path == nullptr) path = "";
  const bool named = text2 != nullptr && text2[0] != '\0';
  std::string name = FileNamePart(named ? text2 : path);
  const char* options = x->Session != nullptr && x->Session->Globals != nullptr
                            ? x->Session->Globals->Pass.CurrentOptions
                            : nullptr;
  if (strcasecmp(OptionValueText(options, "AlreadyAttached=").c_str(), "Yes") != 0 && x->Item != nullptr) {
    name = FreeAttachmentName(x->Item->NoteHandle, name, path);
    if (name.empty()) return nnstatus::kFileExists;
  }
  ComposeInputs in;
  in.Item = x->Item;
  in.Options = options;
  in.FontChange = &x->NewTextFont[0];
  in.FontGiven = &x->NewTextGiven[0];
  WORD error = 0;
  in.ErrorNumber = &error;
  const STATUS status = ComposeFileHotspot(path, name.c_str(), text2, options, in, &x->Writer);
  if (error != 0) x->ExtraStatus = error;
  return status;
}

// Op 2812: the file of the first text (named by the second), or the files
// the walk carries for AppendFileAttachments. A file that fails writes
// nothing (its status is kept) and the next is written, as a walk per file
// would do; running out of memory ends the walk.
STATUS WriteFileAttachment(ChunkPassContext* x) {
  const ChunkState* state = x->Chunk != nullptr ? x->Chunk->State.get() : nullptr;
  if (state == nullptr || state->FileAttachments == nullptr) return WriteOneFileAttachment(x->Text1, x->Text2, x);
  const std::vector<FileAttachment>& files = *state->FileAttachments;
  std::vector<STATUS>* statuses = state->FileAttachmentStatuses;
  for (std::size_t n = 0; n < files.size(); ++n) {
    STATUS status = WriteOneFileAttachment(files[n].Path, files[n].Name, x);
    if (statuses != nullptr && n < statuses->size()) (*statuses)[n] = status;
    // Each walk of its own would have ended here.
    if (status == NOERROR) status = EndWithTextRun(x);
    if (ERR(status) == nnstatus::kNoMemory) return status;
  }
  return NOERROR;
}

STATUS WriteBuilding(bool after, ChunkPassContext* x) {
  MarkModified(x);
  STATUS status = NOERROR;
  switch (x->Op) {
    case kOpAnchor:
      return WriteAnchor(after, x);
    case kOpPageBreak:
      return WritePageBreak(x);
    case kOpNewParagraph:
      return WriteNewParagraph(after, x);
    case kOpImportFile:
      return WriteImportedFile(x);
    case kOpFileAttachment:
      return WriteFileAttachment(x);
    case kOpAppendTable:
    case kOpComposeTable:
      status = StartParagraph(after, x);
      return status == NOERROR ? WriteTable(x) : status;
    case kOpAppendLayer:
      status = StartParagraph(after, x);
      return status == NOERROR ? WriteLayer(x) : status;
    default:
      status = StartParagraph(after, x);
      return status == NOERROR ? WriteGraphic(x) : status;
  }
}

} // namespace

CDTEXT CurrentFont(const ChunkPassContext* x) {
  CDTEXT font{};
  if (x->CurrentText != nullptr) font = *x->CurrentText;
  font.Header.Signature = cdsig::kText;
  font.Header.Length = sizeof(CDTEXT);
  return font;
}

bool IsBuildingOperation(WORD op) {
  return op == kOpAnchor || op == kOpPageBreak || op == kOpNewParagraph || op == kOpImportFile ||
         op == kOpAppendTable || op == kOpComposeTable || op == kOpAppendLayer || op == kOpAppendGraphic ||
         op == kOpFileAttachment;
}

STATUS PrepareBuildingPass(ChunkPassContext* x) {
  if (x->Item == nullptr) return NOERROR;
  if (x->Op == kOpNewParagraph && x->Text1 != nullptr) ParseParagraphStyle(x->Text1, x);
  if (x->Op != kOpAppendLayer) return NOERROR;
  // The layout text's fifth field is the paragraph style text of the layer's
  // first paragraph.
  const char* spec = x->Text2;
  for (int fields = 0; spec != nullptr && fields < 4; ++fields) {
    spec = std::strchr(spec, ';');
    if (spec != nullptr) ++spec;
  }
  if (spec != nullptr) ParseParagraphStyle(spec, x);
  if (x->Item->PermanentPen != 0) {
    const FaceNameList faces = FacesOf(x->Item);
    const char* pen =
        x->Item->PermanentPenFont != nullptr ? x->Item->PermanentPenFont : NurvoRTItem::kDefaultPermanentPenFont;
    ParseFontSpec(pen, nullptr, &faces, x->Import.FontChange, x->Import.FontGiven);
  }
  return NOERROR;
}

STATUS InsertBuildingBefore(const BYTE*, WORD, DWORD, ChunkPassContext* x) {
  if (PlacesAfter(x)) return NOERROR;
  return WriteBuilding(false, x);
}

STATUS AppendBuildingAfter(const BYTE*, WORD, DWORD, ChunkPassContext* x) {
  if (!PlacesAfter(x)) return NOERROR;
  return WriteBuilding(true, x);
}
