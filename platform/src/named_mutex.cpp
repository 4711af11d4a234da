// Named mutexes: a robust, process-shared, recursive pthread mutex in a small
// file under the data directory's ".locks/" folder, mapped shared by every
// process that opens it.
//
// Every open handle holds a shared flock on its file for its life, so an
// opener that can take the file's exclusive lock knows no other handle
// exists: it reports "did not exist" and initialises the mutex afresh. Opens
// are serialised by an exclusive flock on ".locks/.guard", which makes that
// test and the initialisation one step for all processes.
#include "nnotes/osproc.h"

#include "nnotes/handles.h"
#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/osfile.h"
#include "nnotes/status.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

namespace {

constexpr std::uint32_t kMagic = 0x4E4D5458;  // marks an initialised block

struct SharedBlock {
  std::uint32_t magic;
  std::uint32_t size;
  pthread_mutex_t mutex;
};

// One open handle: its descriptor (holding the shared flock) and mapping,
// and which thread of this process owns the mutex through it, how often.
struct MutexObject {
  std::string name;
  int fd = -1;
  SharedBlock* block = nullptr;
  std::mutex lock;
  DWORD ownerTid = 0;
  DWORD count = 0;

  ~MutexObject() {
    // A mapping still owned by some thread stays: the C library keeps its
    // robust-mutex list inside the mapped block, and unmapping it would
    // break that list for the owner's later locks.
    if (block != nullptr && count == 0) ::munmap(block, sizeof(SharedBlock));
    if (fd >= 0 && count == 0) ::close(fd);
  }
};

// Characters kept as they are in a lock file name; the rest become %XX.
bool PlainNameChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// The lock file's name: the mutex name hex-escaped, a leading '.' escaped
// too (no ".", ".." or hidden names). Names whose escaped form is too long
// for a file name keep an escaped prefix and a hash of the whole name.
std::string LockFileName(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (PlainNameChar(c) && !(i == 0 && c == '.')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  constexpr std::size_t kMaxFileName = 240, kPrefix = 200;
  if (out.size() > kMaxFileName) {
    std::size_t cut = kPrefix;
    while (cut > 0 && (out[cut - 1] == '%' || (cut > 1 && out[cut - 2] == '%'))) --cut;
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    char tail[24];
    std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
    out = out.substr(0, cut) + tail;
  }
  return out;
}

STATUS InitialiseBlock(SharedBlock* block) {
  std::memset(block, 0, sizeof *block);
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return nnstatus::kGeneralFailure;
  int rc = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  if (rc == 0) rc = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  if (rc == 0) rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  if (rc == 0) rc = pthread_mutex_init(&block->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) return nnstatus::kGeneralFailure;
  block->size = sizeof *block;
  block->magic = kMagic;
  return NOERROR;
}

// Holds the data directory's open guard for the scope.
class OpenGuard {
 public:
  explicit OpenGuard(const std::string& dir) {
    fd_ = ::open((dir + "/.guard").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~OpenGuard() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the flock
  }
  OpenGuard(const OpenGuard&) = delete;
  OpenGuard& operator=(const OpenGuard&) = delete;
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

STATUS OpenObject(const std::string& name, MutexObject* obj, bool* existed) {
  char dataDir[MAXPATH];
  OSGetDataDirectory(dataDir);
  std::string dir = std::string(dataDir) + "/.locks";
  if (OSCreateDirectoryPath(dir.c_str()) != NOERROR) return nnstatus::kFileIo;
  OpenGuard guard(dir);
  if (!guard.ok()) return nnstatus::kFileIo;

  std::string path = dir + "/" + LockFileName(name);
  obj->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (obj->fd < 0) return nnstatus::kFileIo;
  bool alone = ::flock(obj->fd, LOCK_EX | LOCK_NB) == 0;
  *existed = !alone;
  if (alone && (::ftruncate(obj->fd, 0) != 0 || ::ftruncate(obj->fd, sizeof(SharedBlock)) != 0)) {
    return nnstatus::kFileIo;
  }
  struct stat st{};
  if (::fstat(obj->fd, &st) != 0 || static_cast<std::size_t>(st.st_size) < sizeof(SharedBlock)) {
    return nnstatus::kFileIo;
  }
  void* map = ::mmap(nullptr, sizeof(SharedBlock), PROT_READ | PROT_WRITE, MAP_SHARED, obj->fd, 0);
  if (map == MAP_FAILED) return nnstatus::kFileIo;
  obj->block = static_cast<SharedBlock*>(map);
  if (alone) {
    if (STATUS s = InitialiseBlock(obj->block); s != NOERROR) return s;
  } else if (obj->block->magic != kMagic || obj->block->size != sizeof(SharedBlock)) {
    return nnstatus::kFileIo;  // someone else's file under our name
  }
  // From here on the shared lock marks this handle as open.
  if (::flock(obj->fd, LOCK_SH) != 0) return nnstatus::kFileIo;
  return NOERROR;
}

std::shared_ptr<MutexObject> Lookup(DHANDLE handle) {
  return nn::LookupHandleAs<MutexObject>(handle, nn::HandleKind::Mutex);
}

void NoteOwnership(MutexObject* obj) {
  std::lock_guard<std::mutex> g(obj->lock);
  obj->ownerTid = OSGetThreadID();
  ++obj->count;
}

} // namespace

STATUS OSNamedMutexOpen(const char* name, DHANDLE* handle, BOOL* existed) {
  if (handle != nullptr) *handle = NULLHANDLE;
  if (existed != nullptr) *existed = FALSE;
  if (handle == nullptr) return nnstatus::kBadArgument;
  std::size_t length = name == nullptr ? 0 : std::strlen(name);
  if (length == 0 || length > MAXMUTEXNAME) {
    AddInLogMessageText("Mutex name is empty or longer than %u bytes", nnstatus::kBadArgument,
                        static_cast<unsigned>(MAXMUTEXNAME));
    return nnstatus::kBadArgument;
  }
  auto obj = std::make_shared<MutexObject>();
  obj->name = name;
  bool was = false;
  if (STATUS s = OpenObject(obj->name, obj.get(), &was); s != NOERROR) {
    AddInLogMessageText("Mutex '%s' cannot be opened", s, name);
    return s;
  }
  if (STATUS s = nn::RegisterHandle(nn::HandleKind::Mutex, obj, handle); s != NOERROR) return s;
  if (existed != nullptr) *existed = was ? TRUE : FALSE;
  return NOERROR;
}

DWORD OSNamedMutexWait(DHANDLE handle, DWORD timeoutMs) {
  std::shared_ptr<MutexObject> obj = Lookup(handle);
  if (!obj) return nnstatus::kInvalidHandle;
  pthread_mutex_t* m = &obj->block->mutex;
  int rc;
  if (timeoutMs == 0) {
    rc = pthread_mutex_trylock(m);
  } else {
    timespec deadline{};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    unsigned long long ms = nn::ScaledWaitMs(timeoutMs);
    deadline.tv_sec += static_cast<time_t>(ms / 1000);
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
    rc = pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &deadline);
  }
  switch (rc) {
    case 0:
      NoteOwnership(obj.get());
      return OS_WAIT_ACQUIRED;
    case EOWNERDEAD:
      // The owner ended holding it: repair it; the waiter now owns it.
      pthread_mutex_consistent(m);
      NoteOwnership(obj.get());
      return OS_WAIT_ABANDONED;
    case EBUSY:
    case ETIMEDOUT:
      return OS_WAIT_TIMEOUT;
    default:
      AddInLogMessageText("Mutex '%s': wait failed (%s)", nnstatus::kGeneralFailure, obj->name.c_str(),
                          std::strerror(rc));
      return nnstatus::kGeneralFailure;
  }
}

STATUS OSNamedMutexRelease(DHANDLE handle) {
  std::shared_ptr<MutexObject> obj = Lookup(handle);
  if (!obj) return nnstatus::kInvalidHandle;
  std::lock_guard<std::mutex> g(obj->lock);
  // The mutex checks the owner itself (robust and recursive mutexes refuse a
  // release by another thread); the count here only follows this handle.
  if (pthread_mutex_unlock(&obj->block->mutex) != 0) return nnstatus::kMutexNotOwned;
  if (obj->count > 0 && obj->ownerTid == OSGetThreadID()) --obj->count;
  return NOERROR;
}

STATUS OSNamedMutexClose(DHANDLE handle) {
  std::shared_ptr<MutexObject> obj = Lookup(handle);
  if (!obj) return nnstatus::kInvalidHandle;
  {
    std::lock_guard<std::mutex> g(obj->lock);
    if (obj->count > 0 && obj->ownerTid == OSGetThreadID()) {
      AddInLogMessageText("Mutex '%s' closed while owned; ownership given back", NOERROR, obj->name.c_str());
      while (obj->count > 0 && pthread_mutex_unlock(&obj->block->mutex) == 0) --obj->count;
    }
  }
  return nn::ReleaseHandle(handle, nn::HandleKind::Mutex);
}
