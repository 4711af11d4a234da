// Item calls whose work belongs to parts of the engine or the platform that
// are not there yet: the database's default form name and stored-form
// removal (engine tables), compound-text rendering of another note, and the
// MIME-to-rich-text conversion (HTML import). Each says so in the log and
// answers 259; none pretends to have done its work.
#include "NurvoRTItem.h"

#include "nnotes/log.h"
#include "nnotes/nsfitem.h"
#include "nnotes/status.h"

namespace {

// GetFormName's buffer holds at least 64 bytes: 63 characters and a zero.
constexpr WORD kFormNameBuffer = 64;

STATUS NotAvailable(const NurvoRTItem& item, const char* what) {
  AddInLogMessageText("%s: %s is not available yet", NOERROR,
                      item.Session != nullptr ? item.Session->ProductLabel : "Larim", what);
  return nnstatus::kUnsupported;
}

} // namespace

STATUS NurvoRTItem::GetFormName(char* buffer, int* usedDefault) {
  if (IsConnected == 0) return nnstatus::kItemNotConnected;
  if (buffer == nullptr) return nnstatus::kEngineBadArgument;
  if (usedDefault != nullptr) *usedDefault = 0;
  if (NSFItemGetText(NoteHandle, "Form", buffer, kFormNameBuffer) > 0) return NOERROR;
  buffer[0] = '\0';
  return NotAvailable(*this, "The database's default form name");
}

STATUS NurvoRTItem::RenderNoteBackend(NOTEHANDLE, NOTEHANDLE, const char*) {
  return NotAvailable(*this, "Rendering a note through a form");
}

STATUS NurvoRTItem::UnstoreForm(const char*) {
  return NotAvailable(*this, "Removing stored form fields");
}

STATUS NurvoRTItem::ConvertFromMIMEBackend(NOTEHANDLE, const char*, const char*, WORD, const char*, WORD) {
  return NotAvailable(*this, "Converting a MIME item to rich text");
}
