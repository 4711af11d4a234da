// RefreshAttachmentIcon's operation (see attachment_icons.h).
#include "chunk/attachment_icons.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "chunk/foreign_records.h"
#include "chunk/pass_context.h"
#include "compose/compose_inputs.h"
#include "compose/file_hotspot.h"
#include "compose/record_writer.h"
#include "records/signatures.h"
#include "session/session_globals.h"

#include <cstring>
#include <string>

namespace {

using namespace cdsig;

// The hotspot end that closes the begin at the cursor, and how many
// records on it stands; null when the item ends first.
const RecordNode* MatchingEnd(const RecordNode* begin, DWORD* steps) {
  int depth = 0;
  DWORD n = 0;
  for (const RecordNode* r = begin; r != nullptr; r = r->Next, ++n) {
    if (IsHotspotBeginSig(r->Signature)) ++depth;
    if (IsHotspotEndSig(r->Signature) && --depth == 0) {
      *steps = n;
      return r;
    }
  }
  return nullptr;
}

// The text the hotspot shows: its display name after the stored name,
// or the stored name when it has none.
std::string DisplayName(const BYTE* data, DWORD length, const std::string& stored) {
  const DWORD at = cdoff::kHotspotData + static_cast<DWORD>(stored.size()) + 1;
  if (at >= length) return stored;
  const char* text = reinterpret_cast<const char*>(data + at);
  const std::string display(text, strnlen(text, length - at));
  return display.empty() ? stored : display;
}

STATUS Keep(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  return WriteCDRecord(data, s, length, &x->Writer);
}

}  // namespace

bool IsAttachmentIconOperation(WORD op) { return op == kOpRefreshAttachmentIcon; }

STATUS ApplyAttachmentIconStep(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (s != kHotspotBegin && s != kV4HotspotBegin) return Keep(data, s, length, x);
  const std::string stored = NamedAttachment(data, s, length);
  if (stored.empty() || x->Cursor == nullptr) return Keep(data, s, length, x);
  DWORD steps = 0;
  const RecordNode* end = MatchingEnd(x->Cursor, &steps);
  if (end == nullptr) return Keep(data, s, length, x);

  const SessionGlobals* globals = x->Session != nullptr ? x->Session->Globals : nullptr;
  const char* options = globals != nullptr ? globals->Pass.CurrentOptions : nullptr;
  WORD errorNumber = 0;
  ComposeInputs in;
  in.Item = x->Item;
  in.Options = options;
  in.ErrorNumber = &errorNumber;
  FileHotspotPicture picture;
  STATUS status = ConvertFileHotspotPicture(options, in, &picture);
  if (status == NOERROR) status = Keep(data, s, length, x);
  if (status == NOERROR) status = WriteFileHotspotPicture(picture, DisplayName(data, length, stored), options, in,
                                                          &x->Writer);
  if (status == NOERROR) status = Keep(end->Data, end->Signature, end->Length, x);
  if (errorNumber != 0) x->ExtraStatus = errorNumber;
  if (status != NOERROR) return status;
  // The old picture and the end were written or replaced: the record step
  // drops them.
  x->ConsumeMark = x->RecordNumber + steps;
  if (x->Item != nullptr) x->Item->Modified = 1;
  return NOERROR;
}
