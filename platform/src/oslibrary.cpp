// The library loader of import and export filters: dlopen of the file
// found by the EXTMGR_ADDINS search rule, one registry handle per open
// library, and the library's own status texts.
#include "nnotes/oslibrary.h"

#include "nnotes/extmgr.h"
#include "nnotes/handles.h"
#include "nnotes/log.h"
#include "nnotes/status.h"

#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// One open library; closed when the last holder lets it go, so a status
// text asked for while another thread frees the handle stays safe.
struct LoadedLibrary {
  void* handle = nullptr;
  std::string path;
  LIBRARYENTRY entry = nullptr;
  LIBRARYSTATUSTEXT statusText = nullptr;
  ~LoadedLibrary() {
    if (handle != nullptr) ::dlclose(handle);
  }
};

const char* DlError() {
  const char* why = ::dlerror();
  return why != nullptr ? why : "unknown reason";
}

} // namespace

STATUS OSLoadLibrary(const char* name, DWORD, HMODULE* retModule, LIBRARYENTRY* retEntry) {
  if (retModule != nullptr) *retModule = NULLHANDLE;
  if (retEntry != nullptr) *retEntry = nullptr;
  if (name == nullptr || name[0] == '\0' || retModule == nullptr || retEntry == nullptr) {
    return nnstatus::kBadArgument;
  }
  std::string path = nn::FindExtensionLibrary(name);
  if (path.empty()) {
    AddInLogMessageText("Library loader: library '%s' not found", nnstatus::kLibraryNotLoaded, name);
    return nnstatus::kLibraryNotLoaded;
  }
  auto lib = std::make_shared<LoadedLibrary>();
  lib->path = path;
  lib->handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib->handle == nullptr) {
    AddInLogMessageText("Library loader: cannot load '%s': %s", nnstatus::kLibraryNotLoaded, path.c_str(),
                        DlError());
    return nnstatus::kLibraryNotLoaded;
  }
  lib->entry = reinterpret_cast<LIBRARYENTRY>(::dlsym(lib->handle, OS_LIBRARY_ENTRY_NAME));
  if (lib->entry == nullptr) {
    AddInLogMessageText("Library loader: '%s' has no %s", nnstatus::kLibraryNoEntry, path.c_str(),
                        OS_LIBRARY_ENTRY_NAME);
    return nnstatus::kLibraryNoEntry;
  }
  lib->statusText = reinterpret_cast<LIBRARYSTATUSTEXT>(::dlsym(lib->handle, OS_LIBRARY_STATUS_TEXT_NAME));
  LIBRARYENTRY entry = lib->entry;
  STATUS status = nn::RegisterHandle(nn::HandleKind::Library, lib, retModule);
  if (status != NOERROR) return status;
  *retEntry = entry;
  return NOERROR;
}

STATUS OSFreeLibrary(HMODULE module) { return nn::ReleaseHandle(module, nn::HandleKind::Library); }

namespace nn {

WORD LibraryStatusText(HMODULE module, STATUS status, char* buffer, WORD capacity) {
  if (module == NULLHANDLE || buffer == nullptr || capacity == 0) return 0;
  auto lib = LookupHandleAs<LoadedLibrary>(module, HandleKind::Library);
  if (lib == nullptr || lib->statusText == nullptr) return 0;
  buffer[0] = '\0';
  WORD length = lib->statusText(status, buffer, capacity);
  if (length == 0) return 0;
  // The library's word is not trusted: the text ends inside the buffer.
  buffer[capacity - 1] = '\0';
  std::size_t measured = 0;
  while (measured < capacity && buffer[measured] != '\0') ++measured;
  return static_cast<WORD>(measured);
}

DWORD LoadedLibraryCount() { return CountHandles(HandleKind::Library); }

} // namespace nn
