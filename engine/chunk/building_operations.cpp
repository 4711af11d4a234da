// Anchors, page breaks and new paragraphs before or after a chunk's target
// (see building_operations.h).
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
#include "compose/record_writer.h"
#include "htmlimport/pab_definitions.h"
#include "records/signatures.h"

#include "nnotes/status.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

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

// A paragraph-style id above every definition of the item and every one
// this pass wrote: the writer's highest is raised to the item's first, so
// that a new definition never restyles a paragraph of the same id further
// on in the item.
WORD NewParagraphId(ChunkPassContext* x) {
  RaiseNextPabId(BindImportPass(x));
  WORD& highest = x->Writer.Book.LastPabId;
  if (highest < 0xFFFF) ++highest;
  return highest;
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

CDTEXT CurrentFont(const ChunkPassContext* x) {
  CDTEXT font{};
  if (x->CurrentText != nullptr) font = *x->CurrentText;
  font.Header.Signature = kText;
  font.Header.Length = sizeof(CDTEXT);
  return font;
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
  STATUS status = WriteParagraphRecord(x);
  if (status != NOERROR) return status;
  CDPABDEFINITION d{};
  d.Header.Signature = kPabDefinition;
  d.Header.Length = sizeof d;
  d.PABID = NewParagraphId(x);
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
// paragraph spec applied, its hide formula, its reference and its empty
// text run. In front of the first record of the item the paragraph record
// comes after it, elsewhere before it; after a range there is none behind.
STATUS WriteNewParagraph(bool after, ChunkPassContext* x) {
  const bool atFirst = !after && x->RecordNumber <= 1;
  STATUS status = atFirst ? NOERROR : WriteParagraphRecord(x);
  if (status != NOERROR) return status;
  CDPABDEFEXT d;
  CopyPabDefinition(&d, x->ParagraphDefinition);
  if (d.Length < kPabDefinitionBaseLength) d.Length = kPabDefinitionBaseLength;
  d.Signature = kPabDefinition;
  d.PABID = NewParagraphId(x);
  if (ParagraphStyleResults* p = x->ParagraphStyle.get()) {
    ApplyParagraphAttributes(&d, &p->Definitions[0], p->FlagsAdd, p->FlagsRemove, p->Flags2Add, p->Flags2Remove,
                             p->ExtendedAdd, p->ExtendedRemove, p->ListSet[0], p->ListRemoved[0],
                             p->ShiftLeftOffset, p->ShiftRightOffset, p->ShiftLeftPercent, p->ShiftRightPercent,
                             &p->Given[0], 1, 0);
  }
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

STATUS WriteBuilding(bool after, ChunkPassContext* x) {
  MarkModified(x);
  switch (x->Op) {
    case kOpAnchor:
      return WriteAnchor(after, x);
    case kOpPageBreak:
      return WritePageBreak(x);
    default:
      return WriteNewParagraph(after, x);
  }
}

} // namespace

bool IsBuildingOperation(WORD op) { return op == kOpAnchor || op == kOpPageBreak || op == kOpNewParagraph; }

STATUS PrepareBuildingPass(ChunkPassContext* x) {
  if (x->Op != kOpNewParagraph || x->Item == nullptr || x->Text1 == nullptr) return NOERROR;
  auto p = std::make_unique<ParagraphStyleResults>();
  *p = ParagraphStyleResults{};
  // A spec that does not parse changes nothing of the new paragraph.
  if (x->Item->ParseParagraphString(x->Text1, nullptr, p->Definitions, &p->FlagsAdd, &p->FlagsRemove,
                                    &p->Flags2Add, &p->Flags2Remove, &p->ExtendedAdd, &p->ExtendedRemove,
                                    p->ListSet, p->ListRemoved, &p->ShiftLeftOffset, &p->ShiftRightOffset,
                                    &p->ShiftLeftPercent, &p->ShiftRightPercent, p->Given) == NOERROR) {
    x->ParagraphStyle = std::move(p);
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
