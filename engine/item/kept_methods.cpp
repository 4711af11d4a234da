// Methods kept for callers that do nothing by design.
#include "NurvoRTItem.h"

#include "nnotes/status.h"

STATUS NurvoRTItem::ConvertFromHTML(const char*, const char*, DWORD, const char*, const char*, WORD) {
  return NOERROR;
}
STATUS NurvoRTItem::MapFontTable(const char*, WORD, DWORD, void*) { return NOERROR; }
STATUS NurvoRTItem::RemoveFileImageFromMime(const char*) { return NOERROR; }
STATUS NurvoRTItem::ReplaceTextInFileResource(const char*, const char*) { return NOERROR; }
