/*
 * Runs one HTML import step for a walk over a chunk. The sub-code picks where the HTML comes from,
 * and each source ends in one of the ImportHtmlFrom calls, all sharing the import pass bound to
 * the context at the start. Package entries are read and decoded here first. Failures leave
 * through a common tail that records an extra status beside the returned one.
 */
#include "chunk/html_import_operation.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "chunk/pass_context.h"
#include "htmlimport/import_drivers.h"
#include "htmlimport/package_entries.h"
#include "htmlparse/page_charset.h"
#include "item/item_state.h"
#include "NurvoRTItem.h"
#include "nnotes/log.h"
#include "nnotes/status.h"
#include "session/session_globals.h"
#include "zipstorage.h"

#include <string>

namespace {

// The session globals keep ownership, so callers must not delete the result. An empty slot or an
// object of another type also gives nullptr.
zipstorage* OpenPackage(const ChunkPassContext* x) {
  if (x->Session == nullptr || x->Session->Globals == nullptr) return nullptr;
  return dynamic_cast<zipstorage*>(x->Session->Globals->ZipPackage);
}

// The entry of the package at the document's relative path, converted as
// a buffer; 1028 (logged) when the package has no such entry.
STATUS ImportPackageEntry(zipstorage* package, ImportPass* pass, const char* path, const char* options) {
  std::string bytes;
  const STATUS status = ReadPackageEntry(package, path, &bytes, nullptr);
  if (status == nnstatus::kMissingArgument) {
    AddInLogMessageText("HTML import: the package holds no entry %.256s", status, path != nullptr ? path : "");
  }
  // An entry of zero bytes returns NOERROR here: nothing is imported and no failure is recorded.
  if (status != NOERROR || bytes.empty()) return status;
  // A page is read in the encoding its mark, the charset= option or its
  // declaration names.
  std::string text;
  switch (DecodePageText(bytes, options, "HTML import", path, &text)) {
    case MarkedText::kInvalid: return nnstatus::kGeneralFailure;
    case MarkedText::kDecoded: bytes.swap(text); break;
    case MarkedText::kUnmarked: break;
  }
  return ImportHtmlFromText(bytes.data(), static_cast<DWORD>(bytes.size()), options, pass, nullptr,
                            kImportParseAndConvert);
}

}  // namespace

STATUS ImportHtmlAtTarget(ChunkPassContext* x) {
  if (x == nullptr) return nnstatus::kMissingArgument;
  ImportPass* pass = BindImportPass(x);
  STATUS status = NOERROR;
  switch (x->SubCode) {
    case kHtmlSourceFile:
      // An open package takes over completely: Text1 is then an entry path, and a missing entry
      // fails without trying the disk.
      if (zipstorage* package = OpenPackage(x)) {
        status = ImportPackageEntry(package, pass, x->Text1, x->Text2);
      } else {
        status = ImportHtmlFromFile(x->Text1, x->Text2, pass);
      }
      break;
    case kHtmlSourceInline:
      status = ImportHtmlFromText(x->Text1, 0, x->Text2, pass, nullptr, kImportParseAndConvert);
      // Returns before the tail and, unlike it, overwrites an extra status already set.
      if (status == kImportSkipped) {
        x->ExtraStatus = kImportSkipped;
        return status;
      }
      break;
    case kHtmlSourceBodyContext: {
      // The two lists an item conversion handed over (none: no input).
      const RTItemState* state = x->Item != nullptr ? x->Item->State : nullptr;
      status = ImportHtmlFromItem(state != nullptr ? state->ConversionLists[0] : nullptr,
                                  state != nullptr ? state->ConversionLists[1] : nullptr, x->Text2, pass);
      break;
    }
    // Sub-code 2 (URL) also lands here and succeeds without importing.
    default:
      return NOERROR;
  }
  // The first error number wins: status 1028 with both extras clear records 20014 and still
  // returns 1028.
  if (status != NOERROR && x->ExtraStatus == NOERROR &&
      (x->Chunk == nullptr || x->Chunk->ExtraStatus == NOERROR)) {
    x->ExtraStatus = kImportFailed;
  }
  return status;
}
