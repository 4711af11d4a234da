// Insertion operations of the pass (see insertion_operations.h).
#include "chunk/insertion_operations.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "chunk/pass_context.h"
#include "chunk/source_insertion.h"
#include "compose/record_writer.h"
#include "htmlimport/image_resource_composer.h"
#include "item/item_faces.h"
#include "records/record_fields.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/session_globals.h"

#include "nnotes/status.h"

#include <algorithm>

namespace {

// Runs the insertions for a target of the walk. InsertSourceBefore and AppendSourceAfter
// complement each other: PlacesAfter lets just one of them act, and a priming operation passes
// through both untouched. Both go through Insert, which marks the item and chooses between the
// image composer and the copy of rich text. PrimeParagraphIds belongs to an earlier walk, since it
// leaves the id base in the session for the insertion that follows.
bool PlacesAfter(const ChunkPassContext* x) { return x->Chunk == nullptr || x->Chunk->PositionFlag != 0; }

// MakeInLine=Yes of the image-resource operation: the resource's own
// records through the insertion, the picture's size when the options give
// none.
STATUS CopyImageResource(void* pass, WORD width, WORD height) {
  auto* x = static_cast<ChunkPassContext*>(pass);
  // The size travels in Number2 and Number3 for this copy alone. Both are put back whatever the
  // status, so a later target does not inherit this picture's size; a zero width or height leaves
  // the pass's own number in force.
  const DWORD number2 = x->Number2;
  const DWORD number3 = x->Number3;
  if (width != 0) x->Number2 = width;
  if (height != 0) x->Number3 = height;
  const STATUS status = InsertSourceRichText(x->Chunk, x, 0);
  x->Number2 = number2;
  x->Number3 = number3;
  return status;
}

STATUS ComposeImageResource(ChunkPassContext* x, bool paragraphStart) {
  RecordWriterState* w = &x->Writer;
  STATUS status = NOERROR;
  // Ahead of record 1 there is no paragraph yet, so one is written with an empty text record
  // before the picture.
  if (paragraphStart && x->RecordNumber == 1) {
    status = WriteCDRecord(&x->ParagraphRecord, cdsig::kParagraph, sizeof x->ParagraphRecord, w);
    CDTEXT empty{};
    empty.Header.Signature = cdsig::kText;
    empty.Header.Length = sizeof empty;
    empty.FontID = x->CurrentText != nullptr ? x->CurrentText->FontID : MakeFontId(1, 0, 0, 10);
    if (status == NOERROR) status = WriteTextRecord("", 0, &empty, w);
    if (status != NOERROR) return status;
  }
  const FaceNameList faces = FacesOf(x->Item);
  const InlineResourceCopy copy{CopyImageResource, x};
  return ComposeImageFromSource(static_cast<WORD>(x->SubCode), static_cast<WORD>(x->Number1), x->Text1, x->Text2, 0,
                                w, nullptr, &faces, &copy);
}

STATUS Insert(ChunkPassContext* x, bool paragraphStart) {
  // Set before the source is read, so the item counts as modified even when the insertion fails.
  if (x->Item != nullptr) x->Item->Modified = 1;
  if (x->Op == kOpImageResource) return ComposeImageResource(x, paragraphStart);
  return InsertSourceRichText(x->Chunk, x, static_cast<WORD>(x->SubCode));
}

}  // namespace

bool IsInsertionOperation(WORD op) {
  return op == kOpPriming || op == kOpInsertChunk || op == kOpInsertItem || op == kOpSubformBody ||
         op == kOpFormBody || op == kOpPageBody || op == kOpImageResource;
}

STATUS PrimeParagraphIds(ChunkPassContext* x, const ItemRecords* records) {
  WORD highest = 0;
  for (const RecordNode* n = records != nullptr ? records->FirstNode : nullptr; n != nullptr; n = n->Next) {
    // Definitions numbered 3, 7 and 5 give a base of 7; a null list, or one without definitions,
    // leaves 0 and so gives 50.
    if (n->Signature == cdsig::kPabDefinition) highest = std::max(highest, recfield::Word(n, cdoff::kPabDefinitionId));
  }
  x->Session->Globals->PabIdBase = highest != 0 ? highest : kPrimedIdsWithoutDefinitions;
  if (x->ChunkStatus != nullptr) *x->ChunkStatus = nnstatus::kNothingRewritten;
  return NOERROR;
}

STATUS InsertSourceBefore(const BYTE*, WORD, DWORD, ChunkPassContext* x) {
  if (PlacesAfter(x) || x->Op == kOpPriming) return NOERROR;
  return Insert(x, true);
}

STATUS AppendSourceAfter(const BYTE*, WORD, DWORD, ChunkPassContext* x) {
  if (!PlacesAfter(x) || x->Op == kOpPriming) return NOERROR;
  return Insert(x, false);
}
