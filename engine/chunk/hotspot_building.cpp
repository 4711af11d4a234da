// Hotspot operations of the pass (see hotspot_building.h).
#include "chunk/hotspot_building.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "chunk/pass_context.h"
#include "compose/action_hotspot.h"
#include "compose/compose_inputs.h"
#include "compose/image_map.h"
#include "compose/record_writer.h"
#include "records/record_fields.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/session_globals.h"

#include "nnotes/status.h"

using namespace cdsig;

namespace {


// InsertHotspotBefore and AppendHotspotAfter test this in opposite senses, so only one of them
// writes for a given position flag. Without a chunk the hotspot goes after the target.
bool PlacesAfter(const ChunkPassContext* x) { return x->Chunk == nullptr || x->Chunk->PositionFlag != 0; }

ComposeInputs Inputs(ChunkPassContext* x, DWORD codeOffset) {
  ComposeInputs in;
  in.Item = x->Item;
  in.Options = x->Text1;
  in.FontChange = &x->NewTextFont[0];
  in.FontGiven = &x->NewTextGiven[0];
  const LSXLsiSession* session = x->Session;
  // ResultLength counts the code's own bytes from codeOffset on, not from the start of the buffer.
  // With an empty slot the action fields keep their defaults.
  if (session->ResultLength != 0) {
    in.ActionData = reinterpret_cast<const BYTE*>(session->ResultBuffer) + codeOffset;
    in.ActionLength = session->ResultLength;
  }
  if (x->Chunk != nullptr) in.ErrorNumber = &x->Chunk->ExtraStatus;
  return in;
}

STATUS ComposeHotspot(ChunkPassContext* x) {
  // The item is marked before composing, so it stays marked as modified even when the composer
  // fails.
  if (x->Item != nullptr) x->Item->Modified = 1;
  const SessionGlobals* g = x->Session->Globals;
  return ComposeActionHotspot(g->HotspotType, g->HotspotCodeKind, x->Text2, static_cast<WORD>(x->Number3), x->Text1,
                              Inputs(x, kHotspotCodeOffset), &x->Writer);
}

STATUS Keep(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  return WriteCDRecord(data, s, length, &x->Writer);
}

// The area over the graphic or map whose END the walk stands on.
STATUS ComposeArea(ChunkPassContext* x) {
  ComposeInputs in = Inputs(x, 0);
  in.SourceRecord = x->Cursor;
  in.ImageHotspotLanguage = x->Session->Globals->HotspotCodeKind;
  // While this flag is set, ApplyImageHotspotStep passes records through, so the END just handled
  // cannot lead to a second area.
  x->OnceFlag = 1;
  if (x->Item != nullptr) x->Item->Modified = 1;
  return ComposeImageMap(x->Text2, nullptr, nullptr, nullptr, nullptr, true, true, x->Text1, in, &x->Writer);
}

}  // namespace

bool IsHotspotBuildingOperation(WORD op) { return op == kOpAppendHotspot || op == kOpImageHotspot; }

STATUS InsertHotspotBefore(const BYTE*, WORD, DWORD, ChunkPassContext* x) {
  if (x->Op != kOpAppendHotspot || PlacesAfter(x)) return NOERROR;
  return ComposeHotspot(x);
}

STATUS AppendHotspotAfter(const BYTE*, WORD, DWORD, ChunkPassContext* x) {
  if (x->Op != kOpAppendHotspot || !PlacesAfter(x)) return NOERROR;
  return ComposeHotspot(x);
}

STATUS ApplyImageHotspotStep(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  // Work is done only at an END record, since that is where the wrapped signature tells which
  // element closes and the whole element has been seen.
  if (x->Op != kOpImageHotspot || x->OnceFlag != 0 || s != kEnd) return Keep(data, s, length, x);
  const WORD wrapped = recfield::Wrapped(data, length);
  if (wrapped == kGraphic) {
    // A map that follows the graphic takes the area at its own END.
    const RecordNode* next = x->Cursor != nullptr ? x->Cursor->Next : nullptr;
    // Writing here as well would give the picture two areas, and would set OnceFlag before the
    // map's END is reached.
    if (IsBeginOf(next, kMapElement)) return Keep(data, s, length, x);
    const STATUS status = Keep(data, s, length, x);
    if (status != NOERROR) return status;
    return ComposeArea(x);
  }
  if (wrapped != kMapElement) return Keep(data, s, length, x);
  // The order is the reverse of the graphic's: the area must precede the map's END to lie inside
  // the map, while for a bare graphic it follows the END.
  const STATUS status = ComposeArea(x);
  if (status != NOERROR) return status;
  return Keep(data, s, length, x);
}
