// The three steps of an operation on a matched range: the insert step at
// the range's first record, the record step on each record of it, and the
// append step where it ends. Each dispatches on the operation code; an
// operation with no work in a step does nothing there. Navigation (op 1):
// the record step notes the first and last matched record, the insert step
// marks an Exists walk. Text and new lines go before or after the range.
#include "chunk/pass_context.h"

#include "LSXLsiSession.h"
#include "chunk/chunk_pass.h"
#include "chunk/attachment_icons.h"
#include "chunk/alternate_editor_operation.h"
#include "chunk/building_operations.h"
#include "chunk/graphic_properties.h"
#include "chunk/graphic_verification.h"
#include "chunk/row_operations.h"
#include "chunk/content_operations.h"
#include "chunk/graphic_operations.h"
#include "chunk/hotspot_building.h"
#include "chunk/section_operation.h"
#include "chunk/hotspot_properties.h"
#include "chunk/form_field_operations.h"
#include "chunk/link_targets.h"
#include "chunk/matching_operations.h"
#include "chunk/target_property_set.h"
#include "chunk/insertion_operations.h"
#include "chunk/paragraph_operations.h"
#include "chunk/table_changes.h"
#include "chunk/table_properties.h"
#include "chunk/record_searches.h"
#include "chunk/text_replacement.h"
#include "chunk/text_runs.h"
#include "chunk/zip_operations.h"
#include "chunk/query_operations.h"
#include "chunk/render_operation.h"
#include "chunk/removal_operations.h"
#include "chunk/rewriting_pass.h"
#include "compose/record_writer.h"
#include "nnotes/status.h"
#include "session/session_globals.h"

namespace {

// Sub-codes of navigation whose walk ends at the first matched record.
constexpr DWORD kSubCodeFirstRecord = 2316;

// Navigation: the session's found-first slot takes the first matched
// record, the found-last slot the last; Exists and FirstRecord end the
// walk at the first one (546, counted as success by the pass).
STATUS LocateRecord(ChunkPassContext* x) {
  if (x->Session == nullptr || x->Session->Globals == nullptr) return NOERROR;
  RecordPassState& found = x->Session->Globals->Pass;
  if (found.FirstTarget == 0) {
    found.FirstTarget = x->RecordNumber;
    if (x->SubCode == kSubCodeExists || x->SubCode == kSubCodeFirstRecord) {
      return nnstatus::kNotFound;
    }
  }
  found.SecondTarget = x->RecordNumber;
  return NOERROR;
}

} // namespace

STATUS ApplyInsertOperation(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* x) {
  x->InsertedFlag = 1;
  STATUS copied = CopyUntouchedRecords(x);
  if (copied != NOERROR) return copied;
  switch (x->Op) {
    case kOperationLocate:
      // An Exists walk reads nothing back from a rewrite: nothing to save.
      if (x->SubCode == kSubCodeExists && x->ChunkStatus != nullptr) {
        *x->ChunkStatus = nnstatus::kNothingRewritten;
      }
      return NOERROR;
    case kOpClearMatchMark:
      if (x->Cursor != nullptr) x->Cursor->Flags &= static_cast<WORD>(~kNodeNewMark);
      return InsertPropertyStep(data, signature, length, x);
    default:
      if (IsLinkAroundOperation(x->Op)) return OpenLinkAround(x);
      if (IsFormFieldOperation(x->Op)) return InsertFormFieldBefore(x);
      if (IsContentOperation(x->Op)) return InsertContentBefore(data, signature, length, x);
      if (IsTargetQueryOperation(x->Op)) return InsertTargetQuery(data, signature, length, x);
      if (IsBuildingOperation(x->Op)) return InsertBuildingBefore(data, signature, length, x);
      if (IsRowOperation(x->Op)) return InsertRowBefore(data, signature, length, x);
      if (IsInsertionOperation(x->Op)) return InsertSourceBefore(data, signature, length, x);
      if (IsHotspotBuildingOperation(x->Op)) return InsertHotspotBefore(data, signature, length, x);
      if (IsSectionOperation(x->Op)) return InsertSectionBefore(data, signature, length, x);
      return InsertPropertyStep(data, signature, length, x);
  }
}

STATUS ApplyRecordOperation(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* x) {
  // A rendering's walk, the most frequent one, is a query: it goes there
  // without the searches of the operation's kind.
  const bool render = x->Op == kOpRender;
  if (!render && IsRemovalOperation(x->Op)) return ApplyRemovalOperation(data, signature, length, x);
  // A record that a routine already consumed (and wrote what it became) is
  // dropped: nothing is written for it.
  if (x->ConsumeMark != 0 && x->RecordNumber <= x->ConsumeMark) return NOERROR;
  x->ConsumeMark = 0;
  if (render) return ApplyQueryOperation(data, signature, length, x);
  switch (x->Op) {
    case kOperationLocate:
      return LocateRecord(x);
    default:
      if (IsQueryOperation(x->Op)) return ApplyQueryOperation(data, signature, length, x);
      if (IsTablePropertyOperation(x->Op)) return ApplyTablePropertyOperation(data, signature, length, x);
      if (IsParagraphOperation(x->Op)) return ApplyParagraphOperation(data, signature, length, x);
      if (IsTableChangeOperation(x->Op)) return ApplyTableChangeOperation(data, signature, length, x);
      if (IsTextRunOperation(x->Op)) return ApplyTextRunOperation(data, signature, length, x);
      if (IsHotspotPropertyOperation(x->Op)) return ApplyHotspotPropertyOperation(data, signature, length, x);
      if (IsGraphicOperation(x->Op)) return ApplyGraphicOperation(data, signature, length, x);
      if (IsZipOperation(x->Op)) return ApplyZipOperation(data, signature, length, x);
      if (x->Op == kOpImageHotspot) return ApplyImageHotspotStep(data, signature, length, x);
      if (IsRowOperation(x->Op)) return ApplyRowRecord(data, signature, length, x);
      if (IsGraphicPropertyOperation(x->Op)) return ApplyGraphicPropertyOperation(data, signature, length, x);
      if (IsGraphicVerificationOperation(x->Op)) return ApplyGraphicVerification(data, signature, length, x);
      if (IsTextReplacementOperation(x->Op)) return ApplyTextReplacementOperation(data, signature, length, x);
      if (IsAttachmentIconOperation(x->Op)) return ApplyAttachmentIconStep(data, signature, length, x);
      if (IsAlternateEditorOperation(x->Op)) return ApplyAlternateEditorStep(data, signature, length, x);
      if (IsLinkTargetOperation(x->Op)) return ApplyLinkTargetOperation(data, signature, length, x);
      if (IsTargetPropertySetOperation(x->Op)) return ApplyTargetPropertySet(data, signature, length, x);
      if (IsLinkAroundOperation(x->Op)) return ApplyLinkAroundOperation(data, signature, length, x);
      if (IsFormFieldOperation(x->Op)) return ApplyFormFieldOperation(data, signature, length, x);
      // An operation with no work on this record keeps it as it is.
      return x->Rewrite ? WriteCDRecord(data, signature, length, &x->Writer) : NOERROR;
  }
}

STATUS ApplyAppendOperation(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* x) {
  switch (x->Op) {
    case kOpRemove:
      return RepairAfterRemove(data, signature, length, x);
    case kOpRender:
      return RenderMatchedRange(x);
    default:
      if (IsContentOperation(x->Op)) return AppendContentAfter(data, signature, length, x);
      if (IsBuildingOperation(x->Op)) return AppendBuildingAfter(data, signature, length, x);
      if (IsRowOperation(x->Op)) return AppendRowAfter(data, signature, length, x);
      if (IsInsertionOperation(x->Op)) return AppendSourceAfter(data, signature, length, x);
      if (IsHotspotBuildingOperation(x->Op)) return AppendHotspotAfter(data, signature, length, x);
      if (IsSectionOperation(x->Op)) return AppendSectionAfter(data, signature, length, x);
      if (IsTargetPropertySetOperation(x->Op)) return AppendTargetPropertySet(x);
      if (IsLinkAroundOperation(x->Op)) return CloseLinkAround(x);
      if (IsFormFieldOperation(x->Op)) return AppendFormFieldAfter(x);
      return AppendPropertyStep(data, signature, length, x);
  }
}
