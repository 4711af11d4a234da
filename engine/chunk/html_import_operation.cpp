#include "chunk/html_import_operation.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "chunk/pass_context.h"
#include "htmlimport/import_drivers.h"
#include "nnotes/log.h"
#include "nnotes/status.h"
#include "session/relative_path.h"
#include "session/session_globals.h"
#include "zipstorage.h"

#include <string>
#include <vector>

namespace {

zipstorage* OpenPackage(const ChunkPassContext* x) {
  if (x->Session == nullptr || x->Session->Globals == nullptr) return nullptr;
  return dynamic_cast<zipstorage*>(x->Session->Globals->ZipPackage);
}

// The entry of the package at the document's relative path, read whole and
// converted as a buffer; 1028 when the package has no such entry.
STATUS ImportPackageEntry(zipstorage* package, ImportPass* pass, const char* path, const char* options) {
  ZipStorageEntry* listed = package->ListEntries();
  std::vector<FileListEntry> files;
  for (ZipStorageEntry* e = listed; e != nullptr; e = e->Next) files.push_back({e->Name, nullptr});
  for (std::size_t i = 0; i + 1 < files.size(); ++i) files[i].next = &files[i + 1];
  std::string wanted = path != nullptr ? path : "";
  FileListEntry* found = files.empty() ? nullptr : FindFileByRelativePath(files.data(), wanted.data());
  ZipStorageEntry* entry = listed;
  while (entry != nullptr && found != nullptr && entry->Name != found->path) entry = entry->Next;
  STATUS status = NOERROR;
  if (found == nullptr || entry == nullptr) {
    AddInLogMessageText("HTML import: the package holds no entry %.256s", nnstatus::kMissingArgument,
                        path != nullptr ? path : "");
    status = nnstatus::kMissingArgument;
  } else if (package->ExtractEntry(entry, 1) != 0) {
    status = nnstatus::kGeneralFailure;
  } else if (entry->Size != 0 && entry->Data != nullptr) {
    status = ImportHtmlFromText(entry->Data, entry->Size, options, pass, nullptr, kImportParseAndConvert);
  }
  package->CloseCurrentEntry();
  FreeZipStorageEntryList(listed);
  return status;
}

}  // namespace

STATUS ImportHtmlAtTarget(ChunkPassContext* x) {
  if (x == nullptr) return nnstatus::kMissingArgument;
  ImportPass* pass = BindImportPass(x);
  STATUS status = NOERROR;
  switch (x->SubCode) {
    case kHtmlSourceFile:
      if (zipstorage* package = OpenPackage(x)) {
        status = ImportPackageEntry(package, pass, x->Text1, x->Text2);
      } else {
        status = ImportHtmlFromFile(x->Text1, x->Text2, pass);
      }
      break;
    case kHtmlSourceInline:
      status = ImportHtmlFromText(x->Text1, 0, x->Text2, pass, nullptr, kImportParseAndConvert);
      if (status == kImportSkipped) {
        x->ExtraStatus = kImportSkipped;
        return status;
      }
      break;
    case kHtmlSourceBodyContext:
      // The item's HTML conversion that fills the two lists is not built.
      AddInLogMessageText("HTML import: HTML held in another item is not converted yet", nnstatus::kUnsupported);
      status = nnstatus::kUnsupported;
      break;
    default:
      return NOERROR;
  }
  if (status != NOERROR && x->ExtraStatus == NOERROR &&
      (x->Chunk == nullptr || x->Chunk->ExtraStatus == NOERROR)) {
    x->ExtraStatus = kImportFailed;
  }
  return status;
}
