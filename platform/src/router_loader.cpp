// Loading the Extension Manager libraries of notes.ini EXTMGR_ADDINS:
// the library search, MainEntryPoint, and the unload that first takes back
// every registration and signal handler that points into a library.
#include "nnotes/extmgr.h"

#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/osfile.h"
#include "router_internal.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Loads the add-in libraries named in a comma-separated setting and unloads them in reverse order.
// Each entry is resolved to a file, reduced to its real path so that one file loads once, opened,
// and recorded with its load address before its entry point runs. That address later tells which
// event handlers and signal handlers point into the library. Unloading takes those back before
// closing the library, because a call through one left behind would jump into unmapped code.
struct Library {
  std::string path;
  void* handle = nullptr;
  const void* base = nullptr;  // load address, to tell its code apart
};

struct LoaderState {
  std::mutex lock;
  std::vector<Library> loaded;  // in load order
  void (*routerHandler)(int) = nullptr;
};

// Allocated once and not destroyed, so it stays usable while the process is exiting.
LoaderState& State() {
  static LoaderState* s = new LoaderState;
  return *s;
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Folder(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Blanks inside the text stay: " my lib " becomes "my lib". Text of blanks alone gives an empty
// string.
std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// True when address lies in the library whose load address is context.
bool InLibrary(const void* address, const void* context) {
  Dl_info info{};
  if (address == nullptr || ::dladdr(address, &info) == 0) return false;
  // Addresses within one loaded library share its base address, so comparing bases is enough.
  return info.dli_fbase == context;
}

// Signals whose handlers a library may have installed.
constexpr int kWatchedSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGABRT, SIGFPE, SIGILL, SIGSEGV, SIGBUS};

void RestoreSignalsOf(const Library& lib) {
  for (int sig : kWatchedSignals) {
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) != 0) continue;
    // The flag tells which of the two handler members was set, as their signatures differ.
    const void* address = (current.sa_flags & SA_SIGINFO) != 0
                              ? reinterpret_cast<const void*>(current.sa_sigaction)
                              : reinterpret_cast<const void*>(current.sa_handler);
    // These two are marker values, not addresses of code, and leave nothing to take back.
    if (current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN) continue;
    if (!InLibrary(address, lib.base)) continue;
    struct sigaction back {};
    sigemptyset(&back.sa_mask);
    void (*own)(int) = State().routerHandler;
    // The router's own handler goes back only on SIGTERM and SIGINT; other signals get the default
    // action.
    bool useOwn = own != nullptr && (sig == SIGTERM || sig == SIGINT);
    back.sa_handler = useOwn ? own : SIG_DFL;
    ::sigaction(sig, &back, nullptr);
    AddInLogMessageText("Extension Manager: signal %d handler of %s removed before unload; %s restored",
                        0, sig, lib.path.c_str(), useOwn ? "the router's own" : "the default");
  }
}

} // namespace

namespace nn {

std::string FindExtensionLibrary(const std::string& rawEntry) {
  std::string entry = Trim(rawEntry);
  if (entry.empty()) return {};
  char dataDir[MAXPATH] = "";
  OSGetDataDirectory(dataDir);
  if (entry.find('/') != std::string::npos) {
    // An entry with a slash names one file and is not searched for. A relative one is taken from
    // the data directory.
    std::string path = entry[0] == '/' ? entry : std::string(dataDir) + "/" + entry;
    return IsFile(path) ? path : std::string();
  }
  char self[MAXPATH] = "";
  std::vector<std::string> folders;
  if (OSGetModuleFileName(nullptr, self, sizeof self) == NOERROR) folders.push_back(Folder(self));
  if (dataDir[0] != '\0') folders.push_back(dataDir);
  // For the entry "journal" the names tried are libjournal.so, journal.so and journal, first in
  // the program's folder, then in the data directory.
  const std::string names[] = {"lib" + entry + ".so", entry + ".so", entry};
  for (const std::string& folder : folders) {
    for (const std::string& name : names) {
      std::string path = folder + "/" + name;
      if (IsFile(path)) return path;
    }
  }
  return {};
}

std::size_t LoadExtensionLibraries() {
  char list[MAXENVVALUE] = "";
  if (!OSGetEnvironmentString("EXTMGR_ADDINS", list, sizeof list)) return 0;
  LoaderState& st = State();
  std::size_t count = 0;
  std::string text = list;
  std::size_t start = 0;
  // With "journal, scan" (13 characters) the first round ends at comma 7 and sets start to 8; the
  // second finds no comma and sets start to 14, which ends the loop.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    std::string entry = Trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    start = comma == std::string::npos ? text.size() + 1 : comma + 1;
    if (entry.empty()) continue;
    std::string path = FindExtensionLibrary(entry);
    if (path.empty()) {
      AddInLogMessageText("Extension Manager: library '%s' not found", 0, entry.c_str());
      continue;
    }
    char real[4096];
    // Two entries that reach the same file through links get the same key. If the path does not
    // resolve, it serves as the key itself.
    std::string key = ::realpath(path.c_str(), real) ? std::string(real) : path;
    bool seen = false;
    {
      std::lock_guard<std::mutex> g(st.lock);
      for (const Library& lib : st.loaded) seen = seen || lib.path == key;
    }
    if (seen) continue;
    // RTLD_NOW makes an unresolved symbol fail here and not at some later call; RTLD_LOCAL keeps
    // the library's symbols from libraries loaded after it.
    void* handle = ::dlopen(key.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      AddInLogMessageText("Extension Manager: cannot load '%s': %s", 0, entry.c_str(), why ? why : "unknown");
      continue;
    }
    using MainEntry = STATUS (*)();
    auto entryPoint = reinterpret_cast<MainEntry>(::dlsym(handle, "MainEntryPoint"));
    if (entryPoint == nullptr) {
      const char* why = ::dlerror();
      AddInLogMessageText("Extension Manager: '%s' has no MainEntryPoint: %s", 0, entry.c_str(),
                          why ? why : "unknown");
      ::dlclose(handle);
      continue;
    }
    Dl_info info{};
    ::dladdr(reinterpret_cast<const void*>(entryPoint), &info);
    {
      std::lock_guard<std::mutex> g(st.lock);
      // Recorded before the entry point runs, and the lock is released first, so the library's
      // code does not run under it.
      st.loaded.push_back(Library{key, handle, info.dli_fbase});
    }
    STATUS s = entryPoint();
    // A failing entry point is only logged: the library stays loaded, counts as loaded and is
    // unloaded like the others.
    if (s != NOERROR) AddInLogMessageText("Extension Manager: MainEntryPoint of '%s' returned", s, entry.c_str());
    ++count;
  }
  return count;
}

void UnloadExtensionLibraries() {
  LoaderState& st = State();
  std::vector<Library> libs;
  {
    std::lock_guard<std::mutex> g(st.lock);
    // Emptying the list under the lock means a second call finds nothing and closes no library
    // twice.
    libs.swap(st.loaded);
  }
  for (auto it = libs.rbegin(); it != libs.rend(); ++it) {
    std::size_t dropped = DropRegistrationsWhere(&InLibrary, it->base);
    if (dropped > 0) {
      AddInLogMessageText("Extension Manager: %zu registration(s) of %s removed before unload", 0, dropped,
                          it->path.c_str());
    }
    RestoreSignalsOf(*it);
    ::dlclose(it->handle);
  }
}

// Only remembers the handler for RestoreSignalsOf and does not install it. Set it before the
// unload; with null, the default action is restored.
void SetRouterSignalHandler(void (*handler)(int)) { State().routerHandler = handler; }

} // namespace nn
