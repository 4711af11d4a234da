// Item calls whose work belongs to parts of the engine that are not there
// yet: the MIME-to-rich-text conversion (HTML import). Each says so in the
// log and answers 259; none pretends to have done its work. And the
// methods kept for callers that do nothing by design.
#include "NurvoRTItem.h"

#include "nnotes/log.h"
#include "nnotes/nsfitem.h"
#include "nnotes/status.h"

namespace {

STATUS NotAvailable(const NurvoRTItem& item, const char* what) {
  AddInLogMessageText("%s: %s is not available yet", NOERROR,
                      item.Session != nullptr ? item.Session->ProductLabel : "Larim", what);
  return nnstatus::kUnsupported;
}

} // namespace

STATUS NurvoRTItem::ConvertFromMIMEBackend(NOTEHANDLE, const char*, const char*, WORD, const char*, WORD) {
  return NotAvailable(*this, "Converting a MIME item to rich text");
}

// Methods kept for callers that do nothing.
STATUS NurvoRTItem::ConvertFromHTML(const char*, const char*, DWORD, const char*, const char*, WORD) {
  return NOERROR;
}
STATUS NurvoRTItem::MapFontTable(const char*, WORD, DWORD, void*) { return NOERROR; }
STATUS NurvoRTItem::RemoveFileImageFromMime(const char*) { return NOERROR; }
STATUS NurvoRTItem::ReplaceTextInFileResource(const char*, const char*) { return NOERROR; }
