/*
 * Linear searches that return pointers into the Entries vector, valid only until it reallocates.
 */
#include "session/mime_pictures.h"

#include <cstring>

MimePicture* FindNamedMimePicture(MimePictureList* list, const char* name) {
  if (list == nullptr || name == nullptr) return nullptr;
  for (MimePicture& entry : list->Entries) {
    if (entry.Name.empty()) return nullptr;
    if (entry.Name == name) return &entry;
  }
  return nullptr;
}

MimePicture* FindMimePictureOfRecord(MimePictureList* list, DWORD recordNumber) {
  if (list == nullptr) return nullptr;
  for (MimePicture& entry : list->Entries) {
    // A named entry may still hold the default RecordNumber 0, so without the name test a search
    // for 0 could match it.
    if (entry.Name.empty() && entry.RecordNumber == recordNumber) return &entry;
  }
  return nullptr;
}
