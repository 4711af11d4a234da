/*
 * Finds one entry of a zip package by relative path and copies its bytes, and on request its name,
 * into the caller's strings. The package's listing is recast as a FileListEntry chain for the path
 * search, and the hit is then traced back to its listed entry for extraction.
 */
#include "htmlimport/package_entries.h"

#include "nnotes/status.h"
#include "session/relative_path.h"
#include "zipstorage.h"

#include <vector>

STATUS ReadPackageEntry(zipstorage* package, const char* path, std::string* bytes, std::string* name) {
  if (package == nullptr || path == nullptr || bytes == nullptr) return nnstatus::kMissingArgument;
  ZipStorageEntry* listed = package->ListEntries();
  std::vector<FileListEntry> files;
  for (ZipStorageEntry* e = listed; e != nullptr; e = e->Next) files.push_back({e->Name, nullptr});
  // Linked only once the vector is complete, since growing it could move the elements.
  for (std::size_t i = 0; i + 1 < files.size(); ++i) files[i].next = &files[i + 1];
  std::string wanted = path;
  FileListEntry* found = files.empty() ? nullptr : FindFileByRelativePath(files.data(), wanted.data());
  ZipStorageEntry* entry = listed;
  while (entry != nullptr && found != nullptr && entry->Name != found->path) entry = entry->Next;
  STATUS status = NOERROR;
  if (found == nullptr || entry == nullptr) {
    status = nnstatus::kMissingArgument;
  } else if (package->ExtractEntry(entry, 1) != 0) {
    status = nnstatus::kGeneralFailure;
  } else {
    bytes->assign(entry->Data != nullptr ? entry->Data : "", entry->Data != nullptr ? entry->Size : 0);
    if (name != nullptr) *name = entry->Name;
  }
  package->CloseCurrentEntry();
  FreeZipStorageEntryList(listed);
  return status;
}
