// Image files at a caller's path.
#include "item/image_file.h"

#include "session/output_file.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <list>
#include <mutex>

// The bytes of a file this process wrote, and once it wrote them twice, the
// state the file had after the second write.
struct KeptImageFile {
  std::string path;
  std::string bytes;
  bool identified = false;
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};
  // Read back and found whole after the clock had passed `changed`.
  std::atomic<bool> verified{false};
};

namespace {

// Files of at most this many bytes are remembered.
constexpr std::size_t kKeptFileMax = std::size_t(1) << 20;

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool Later(const timespec& a, const timespec& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

// Whether st is the state noted for the file's bytes.
bool ShowsState(const struct stat& st, const KeptImageFile& k) {
  return k.identified && IsOwnPlainFile(st) && st.st_dev == k.device && st.st_ino == k.inode &&
         static_cast<std::size_t>(st.st_size) == k.bytes.size() && SameTime(st.st_mtim, k.modified) &&
         SameTime(st.st_ctim, k.changed);
}

// Whether the file system stamps every change of the open file with a time
// of its own to the nanosecond, taken from this machine's clock: local file
// systems that keep nanoseconds, and a change time that has them.
bool StampsChanges(int fd, const struct stat& st) {
  if (st.st_ctim.tv_nsec == 0) return false;
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return true;
    default:
      return false;
  }
}

// The files written lately, latest first, by path.
class KeptImageFiles {
 public:
  static constexpr std::size_t kMaxEntries = 64;
  static constexpr std::size_t kMaxBytes = std::size_t(4) << 20;

  std::shared_ptr<KeptImageFile> Find(const std::string& path) {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if ((*it)->path != path) continue;
      entries_.splice(entries_.begin(), entries_, it);
      return entries_.front();
    }
    return nullptr;
  }

  // Keeps entry in place of the one of its path.
  void Put(std::shared_ptr<KeptImageFile> entry) {
    std::lock_guard<std::mutex> hold(lock_);
    Drop(entry->path);
    bytes_ += entry->bytes.size();
    entries_.push_front(std::move(entry));
    while (entries_.size() > kMaxEntries || bytes_ > kMaxBytes) {
      bytes_ -= entries_.back()->bytes.size();
      entries_.pop_back();
    }
  }

  void Forget(const std::string& path) {
    std::lock_guard<std::mutex> hold(lock_);
    Drop(path);
  }

  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    entries_.clear();
    bytes_ = 0;
  }

 private:
  void Drop(const std::string& path) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if ((*it)->path != path) continue;
      bytes_ -= (*it)->bytes.size();
      entries_.erase(it);
      return;
    }
  }

  std::mutex lock_;
  std::list<std::shared_ptr<KeptImageFile>> entries_;
  std::size_t bytes_ = 0;
};

KeptImageFiles& Kept() {
  static KeptImageFiles* files = new KeptImageFiles;  // never destroyed: used up to the process's end
  return *files;
}

// Reads exactly length bytes of fd into out; false when it holds fewer.
bool ReadWhole(int fd, char* out, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::read(fd, out, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

ImageFileWriter::~ImageFileWriter() { Close(false); }

STATUS ImageFileWriter::Open(const char* path) {
  Close(false);
  if (path == nullptr || path[0] == 0) {
    AddInLogMessageText("Image export: no file name given", nnstatus::kMissingArgument);
    return nnstatus::kMissingArgument;
  }
  // The file is made by the one routine that creates output files: the
  // folder is what comes before the last separator (the working folder when
  // there is none), the file's own name what follows it.
  const std::string whole = path;
  const std::size_t slash = whole.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : whole.substr(0, slash);
  const std::string name = slash == std::string::npos ? whole : whole.substr(slash + 1);
  return OpenIn(folder.c_str(), name);
}

STATUS ImageFileWriter::OpenIn(const char* folder, const std::string& name) {
  Close(false);
  folder_ = folder != nullptr ? folder : "";
  name_ = name;
  bytes_.clear();
  keepBytes_ = true;
  same_ = true;
  oldSize_ = 0;
  written_ = 0;
  if (LookAtOutputFile(folder, name, &path_, &looked_, &found_) != NOERROR) {
    AddInLogMessageText("Image export: cannot create %s in %s", nnstatus::kMissingArgument, name_.c_str(),
                        folder_.c_str());
    return nnstatus::kMissingArgument;
  }
  if (found_) {
    std::shared_ptr<KeptImageFile> kept = Kept().Find(path_);
    if (kept != nullptr && ShowsState(looked_, *kept)) {
      kept_ = std::move(kept);
      state_ = State::kHeld;
      return NOERROR;
    }
  }
  return OpenLooked();
}

STATUS ImageFileWriter::OpenLooked() {
  int fd = -1;
  off_t oldSize = 0;
  if (OpenLookedOutputFile(path_, found_ ? &looked_ : nullptr, &fd, &oldSize) != NOERROR) {
    AddInLogMessageText("Image export: cannot create %s in %s", nnstatus::kMissingArgument, name_.c_str(),
                        folder_.c_str());
    return nnstatus::kMissingArgument;
  }
  fd_ = fd;
  oldSize_ = oldSize;
  state_ = State::kWriting;
  return NOERROR;
}

STATUS ImageFileWriter::WriteOut(const char* p, std::size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd_, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      AddInLogMessageText("Image export: writing %s failed: %s", nnstatus::kFileIo, path_.c_str(),
                          std::strerror(errno));
      return nnstatus::kFileIo;
    }
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  return NOERROR;
}

STATUS ImageFileWriter::Write(const void* bytes, DWORD length) {
  const auto* p = static_cast<const char*>(bytes);
  if (state_ == State::kHeld) {
    const std::string& kept = kept_->bytes;
    const auto at = static_cast<std::size_t>(written_);
    same_ = same_ && at <= kept.size() && length <= kept.size() - at && std::memcmp(kept.data() + at, p, length) == 0;
    if (bytes_.size() + length <= kKeptFileMax) {
      bytes_.append(p, length);
      written_ += length;
      return NOERROR;
    }
    // Too many bytes to hold: the file is written from here on.
    const STATUS s = OpenLooked();
    if (s != NOERROR) return s;
    kept_.reset();
    keepBytes_ = false;
    const STATUS w = WriteOut(bytes_.data(), bytes_.size());
    bytes_.clear();
    if (w != NOERROR) return w;
  }
  if (state_ != State::kWriting) return nnstatus::kFileIo;
  if (keepBytes_) {
    if (bytes_.size() + length <= kKeptFileMax) {
      bytes_.append(p, length);
    } else {
      keepBytes_ = false;
      bytes_.clear();
    }
  }
  const STATUS s = WriteOut(p, length);
  if (s == NOERROR) written_ += length;
  return s;
}

bool ImageFileWriter::HoldsKeptBytes() {
  KeptImageFile& k = *kept_;
  if (!same_ || static_cast<std::size_t>(written_) != k.bytes.size()) return false;
  if (k.verified.load()) return true;
  // Read back once the clock has passed the change time: a change made
  // from then on moves it.
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0 || !Later(now, k.changed)) return false;
  const int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool holds = ::fstat(fd, &st) == 0 && ShowsState(st, k);
  if (holds) {
    std::string read(k.bytes.size(), '\0');
    holds = ReadWhole(fd, read.data(), read.size()) && read == k.bytes;
  }
  ::close(fd);
  if (holds) k.verified.store(true);
  return holds;
}

std::shared_ptr<KeptImageFile> ImageFileWriter::Noted() {
  auto entry = std::make_shared<KeptImageFile>();
  entry->path = path_;
  std::shared_ptr<KeptImageFile> before = Kept().Find(path_);
  struct stat st;
  // The state is noted when the same bytes were written before: a file
  // written once is not looked at again.
  if (before != nullptr && before->bytes == bytes_ && ::fstat(fd_, &st) == 0 && IsOwnPlainFile(st) &&
      st.st_size == written_ && StampsChanges(fd_, st)) {
    entry->identified = true;
    entry->device = st.st_dev;
    entry->inode = st.st_ino;
    entry->modified = st.st_mtim;
    entry->changed = st.st_ctim;
  }
  entry->bytes = std::move(bytes_);
  bytes_.clear();
  return entry;
}

STATUS ImageFileWriter::Close(bool ok) {
  if (state_ == State::kHeld) {
    if (ok && HoldsKeptBytes()) {
      state_ = State::kClosed;
      kept_.reset();
      return NOERROR;
    }
    kept_.reset();
    if (!ok) {
      // As a file written over and failed: removed.
      state_ = State::kClosed;
      Kept().Forget(path_);
      ::unlink(path_.c_str());
      return NOERROR;
    }
    // The bytes differ, or the file is not known to hold them: written.
    const STATUS s = OpenLooked();
    if (s != NOERROR) {
      state_ = State::kClosed;
      return s;
    }
    const STATUS w = WriteOut(bytes_.data(), bytes_.size());
    if (w != NOERROR) {
      Close(false);
      return w;
    }
  }
  if (state_ != State::kWriting) return NOERROR;
  state_ = State::kClosed;
  // A file written over keeps none of its old bytes past the new ones.
  bool kept = !ok || written_ >= oldSize_ || ::ftruncate(fd_, written_) == 0;
  std::shared_ptr<KeptImageFile> noted = ok && kept && keepBytes_ ? Noted() : nullptr;
  kept = ::close(fd_) == 0 && kept;
  fd_ = -1;
  if (ok && kept && noted != nullptr) {
    Kept().Put(std::move(noted));
  } else {
    Kept().Forget(path_);
  }
  if (ok && kept) return NOERROR;
  ::unlink(path_.c_str());
  return ok ? nnstatus::kFileIo : NOERROR;
}

STATUS ImageFileWriter::Sink(void* target, const BYTE* bytes, DWORD length) {
  return static_cast<ImageFileWriter*>(target)->Write(bytes, length);
}

void ImageFileWriter::ForgetWrittenFiles() { Kept().Clear(); }
