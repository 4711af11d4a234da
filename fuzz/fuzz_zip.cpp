// A zip archive from disk, as a package for import is read: the bytes are
// written to a scratch file, loaded into memory, opened, listed and every
// listed entry extracted (twice, the second time replacing the data).
#include "fuzz_support.h"

#include "zipstorage.h"

#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nnfuzz::Setup();
  static const std::string path = nnfuzz::ScratchDir() + "/fuzz_input.zip";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  zipstorage zip(nnfuzz::Session());
  if (zip.LoadArchiveFile(path.c_str()) != 0 || zip.OpenArchiveForReading() != 0) return 0;
  ZipStorageEntry* list = zip.ListEntries();
  for (ZipStorageEntry* e = list; e != nullptr; e = e->Next) {
    zip.ExtractEntry(e, 0);
    zip.ExtractEntry(e, 1);
  }
  zip.CloseCurrentEntry();
  FreeZipStorageEntryList(list);
  return 0;
}
