// The note that holds a file an item's rich text names (item_attachments.h).
#include "item/item_attachments.h"

#include "NurvoRTItem.h"
#include "session/attachment_services.h"

#include "nnotes/status.h"

STATUS FindItemAttachment(const NurvoRTItem* item, const std::string& name, AttachmentRef* ref, NOTEHANDLE* note) {
  *note = item != nullptr ? item->NoteHandle : NULLHANDLE;
  if (item == nullptr) return nnstatus::kMissingArgument;
  const WORD length = static_cast<WORD>(name.size() < 0xFFFF ? name.size() : 0xFFFF);
  const STATUS found = FindNamedAttachment(*note, name.data(), length, ref);
  if (found == NOERROR || item->EvalNoteHandle == NULLHANDLE || item->EvalNoteHandle == *note) return found;
  if (FindNamedAttachment(item->EvalNoteHandle, name.data(), length, ref) != NOERROR) return found;
  *note = item->EvalNoteHandle;
  return NOERROR;
}
