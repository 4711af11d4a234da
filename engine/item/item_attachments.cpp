// The note that holds a file an item's rich text names (item_attachments.h).
#include "item/item_attachments.h"

#include "NurvoRTItem.h"
#include "session/attachment_services.h"

#include "nnotes/status.h"

// Searches the item's own note first and, when that fails, the note it evaluates on, provided
// there is one and it is a different note. If both searches fail, the first status is returned and
// *note still names the item's note. Names are cut to 65535 bytes, the most a WORD length can
// hold.
STATUS FindItemAttachment(const NurvoRTItem* item, const std::string& name, AttachmentRef* ref, NOTEHANDLE* note,
                          NoteFileIndexes* indexes) {
  *note = item != nullptr ? item->NoteHandle : NULLHANDLE;
  if (item == nullptr) return nnstatus::kMissingArgument;
  const WORD length = static_cast<WORD>(name.size() < 0xFFFF ? name.size() : 0xFFFF);
  const auto find = [&](NOTEHANDLE in) {
    return indexes != nullptr ? indexes->Find(in, name.substr(0, length), ref)
                              : FindNamedAttachment(in, name.data(), length, ref);
  };
  const STATUS found = find(*note);
  if (found == NOERROR || item->EvalNoteHandle == NULLHANDLE || item->EvalNoteHandle == *note) return found;
  if (find(item->EvalNoteHandle) != NOERROR) return found;
  *note = item->EvalNoteHandle;
  return NOERROR;
}
