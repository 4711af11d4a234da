// Safe file names for stored attachment names, files made only inside a
// configured folder, and small buffers written to a file.
#include "session/output_file.h"

#include "session/lmbcs_output.h"
#include "session/made_paths.h"
#include "session/run_failures.h"

#include "nnotes/attach.h"
#include "nnotes/log.h"
#include "nnotes/nls.h"
#include "nnotes/status.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Files are made where the caller asked, for others (a web server) to read
// as any file a user asks a tool to write: the process's umask decides.
constexpr mode_t kUserFileMode = 0666;

// Bytes of a stored name translated at most (LMBCS can grow to three bytes
// of UTF-8 a character); the name is cut to kOutputNameMax afterwards.
constexpr WORD kTranslatedNameMax = 1024;
// An extension kept whole when a long name is cut.
constexpr std::size_t kKeptExtensionMax = 16;

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsAsciiAlnum(unsigned char c) { return IsAsciiLetter(c) || (c >= '0' && c <= '9'); }

// Whether text is all printable ASCII (blank to '~'): LMBCS and UTF-8 write
// those characters alike.
bool IsPrintableAscii(const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

bool HasDrivePrefix(const std::string& name) {
  return name.size() >= 2 && IsAsciiLetter(static_cast<unsigned char>(name[0])) && name[1] == ':';
}

// Bytes of text, at most limit, that end on a UTF-8 character boundary.
std::size_t WholeUtf8(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t at = limit;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

std::string FolderPath(const char* folder) {
  std::string path(folder);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

struct FileSink {
  int fd;
  bool failed;
};

STATUS WriteExtracted(const BYTE* bytes, DWORD length, void* context) {
  auto* sink = static_cast<FileSink*>(context);
  while (length > 0) {
    ssize_t n = ::write(sink->fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      sink->failed = true;
      return nnstatus::kFileIo;
    }
    bytes += n;
    length -= static_cast<DWORD>(n);
  }
  return NOERROR;
}

}  // namespace

std::string SafeOutputFileName(const char* storedName, WORD length) {
  std::string name;
  if (storedName != nullptr) {
    WORD sourceLength = length != 0 ? length : static_cast<WORD>(strnlen(storedName, 0xFFFE));
    if (IsPrintableAscii(storedName, sourceLength)) {
      // The same characters in UTF-8, cut where the translation would cut.
      name.assign(storedName, std::min<std::size_t>(sourceLength, kTranslatedNameMax - 1));
    } else {
      char translated[kTranslatedNameMax];
      WORD n = TranslateLmbcsForOutput(nullptr, storedName, sourceLength, translated,
                                       sizeof translated, NLS_CS_UTF8, 1);
      name.assign(translated, n);
    }
  }
  std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  std::string kept;
  for (char c : name) {
    if (!IsControl(static_cast<unsigned char>(c))) kept += c;
  }
  // Drive prefixes and leading dots, until neither starts the name (".C:x"
  // and "a:b:c" leave "x" and "c").
  for (bool changed = true; changed;) {
    changed = false;
    if (HasDrivePrefix(kept)) {
      kept.erase(0, 2);
      changed = true;
    }
    if (!kept.empty() && kept[0] == '.') {
      std::size_t dots = kept.find_first_not_of('.');
      kept.erase(0, dots == std::string::npos ? kept.size() : dots);
      changed = true;
    }
  }
  if (kept.empty()) return kDefaultOutputName;
  return FitOutputFileName(kept);
}

std::string FitOutputFileName(const std::string& name) {
  if (name.size() <= kOutputNameMax) return name;
  std::size_t dot = name.rfind('.');
  std::string extension;
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= kKeptExtensionMax) {
    extension = name.substr(dot);
  }
  std::string stem = name.substr(0, name.size() - extension.size());
  stem.resize(WholeUtf8(stem, kOutputNameMax - extension.size()));
  return stem + extension;
}

namespace {

bool IsPackageNameByte(unsigned char c) { return IsAsciiAlnum(c) || c == '.' || c == '_' || c == '-'; }

// The name cut to room bytes, keeping a short extension.
std::string CutPackageName(const std::string& name, std::size_t room) {
  if (name.size() <= room) return name;
  const std::size_t dot = name.rfind('.');
  std::string extension;
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= kKeptExtensionMax) extension = name.substr(dot);
  std::string stem = name.substr(0, name.size() - extension.size());
  stem.resize(room - extension.size());
  // A cut stem may end in dots that would meet the extension's.
  while (!stem.empty() && stem.back() == '.') stem.pop_back();
  return stem + extension;
}

}  // namespace

std::string SafePackageName(const char* storedName, WORD length, const char* fallback,
                            const std::function<bool(const std::string&)>& taken,
                            std::unordered_map<std::string, unsigned>* nextSuffixes) {
  std::string name;
  if (storedName != nullptr) name.assign(storedName, length != 0 ? length : strnlen(storedName, 0xFFFE));
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  for (char& c : name) {
    if (!IsPackageNameByte(static_cast<unsigned char>(c))) c = '_';
  }
  const std::size_t first = name.find_first_not_of('.');
  name = first == std::string::npos ? std::string() : name.substr(first);
  while (!name.empty() && name.back() == '.') name.pop_back();
  if (name.empty()) name = fallback != nullptr && fallback[0] != '\0' ? fallback : kDefaultOutputName;
  name = CutPackageName(name, kPackageNameMax);
  if (!taken || !taken(name)) return name;
  const std::size_t dot = name.rfind('.');
  std::string extension;
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= kKeptExtensionMax) extension = name.substr(dot);
  std::string stem = name.substr(0, name.size() - extension.size());
  // The suffixes below the one kept for the name were taken and stay so;
  // the one given last is asked again (its entry may have been refused).
  unsigned* next = nullptr;
  if (nextSuffixes != nullptr) {
    std::string key = name;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    next = &nextSuffixes->try_emplace(std::move(key), 2u).first->second;
  }
  for (unsigned n = next != nullptr ? *next : 2;; ++n) {
    const std::string suffix = "_" + std::to_string(n);
    stem.resize(std::min(stem.size(), kPackageNameMax - suffix.size() - extension.size()));
    const std::string candidate = stem + suffix + extension;
    if (taken(candidate)) continue;
    if (next != nullptr) *next = n;
    return candidate;
  }
}

int IsSafePackageName(const std::string& name) {
  if (name.empty() || name.size() > kPackageNameMax || name.front() == '.' || name.back() == '.') return 0;
  for (char c : name) {
    if (!IsPackageNameByte(static_cast<unsigned char>(c))) return 0;
  }
  return 1;
}

std::string SafeFileExtension(const std::string& name) {
  std::size_t dot = name.rfind('.');
  std::string extension;
  if (dot == std::string::npos) return extension;
  for (std::size_t i = dot + 1; i < name.size(); ++i) {
    if (IsAsciiAlnum(static_cast<unsigned char>(name[i]))) extension += name[i];
  }
  return extension;
}

int IsSafeOutputFileName(const std::string& name) {
  if (name.empty() || name.size() > kOutputNameMax || name[0] == '.') return 0;
  if (HasDrivePrefix(name)) return 0;
  for (char c : name) {
    if (c == '/' || c == '\\' || IsControl(static_cast<unsigned char>(c))) return 0;
  }
  return 1;
}

namespace {

// The path of the file name inside folder, once folder and name pass;
// each refusal logged.
STATUS OutputPath(const char* folder, const std::string& name, std::string* retPath) {
  if (folder == nullptr || folder[0] == '\0') {
    AddInLogMessageText("Larim: No folder given for the file '%s'", NOERROR, name.c_str());
    return nnstatus::kMissingArgument;
  }
  if (IsSafeOutputFileName(name) == 0) {
    AddInLogMessageText("Larim: '%s' is not a plain file name; no file written", NOERROR,
                        name.c_str());
    return nnstatus::kBadArgument;
  }
  std::string path = FolderPath(folder);
  if (path != "/") path += '/';
  path += name;
  if (path.size() > kOutputPathMax) {
    AddInLogMessageText("Larim: Path of the file '%s' is longer than %d bytes; no file written",
                        NOERROR, name.c_str(), static_cast<int>(kOutputPathMax));
    return nnstatus::kBufferTooSmall;
  }
  *retPath = std::move(path);
  return NOERROR;
}

// The process's file mode mask as the kernel reports it. Asking umask()
// itself would set it for a moment and race with threads creating files.
// 077 when it cannot be read: files then look private to the rewrite, which
// only makes it create anew.
mode_t ProcessUmask() {
  mode_t mask = 077;
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (status == nullptr) return mask;
  char line[128];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    unsigned value = 0;
    if (std::sscanf(line, "Umask: %o", &value) == 1) {
      mask = static_cast<mode_t>(value & 0777);
      break;
    }
  }
  std::fclose(status);
  return mask;
}

// The permission bits a file made anew gets (kUserFileMode less the
// umask), -1 before they are known. Reading /proc for every file a
// rendering rewrites cost more than the rest of the rewrite, so the mask is
// read once, and after that the kernel tells: every file the create path
// makes carries the bits of the mask in force, and a mask the caller
// changes is seen at the next file made.
std::atomic<int> newFileMode{-1};

mode_t NewFileMode() {
  int mode = newFileMode.load(std::memory_order_relaxed);
  if (mode < 0) {
    mode = static_cast<int>(kUserFileMode & ~ProcessUmask());
    newFileMode.store(mode, std::memory_order_relaxed);
  }
  return static_cast<mode_t>(mode);
}

// Takes the mode of a file the create path has just made as the mode of
// files made from now on.
void LearnNewFileMode(int fd) {
  struct stat st;
  if (::fstat(fd, &st) == 0) {
    newFileMode.store(static_cast<int>(st.st_mode & 07777), std::memory_order_relaxed);
  }
}

// Creates the file at path anew; found is what lstat gave for it (null when
// nothing is there): a regular file is removed first, anything else refused.
STATUS ReplaceAndCreate(const std::string& path, const struct stat* found, int* retFd) {
  if (found != nullptr) {
    if (!S_ISREG(found->st_mode)) {
      AddInLogMessageText("Larim: '%s' exists and is not a regular file; no file written",
                          NOERROR, path.c_str());
      return nnstatus::kFileExists;
    }
    if (::unlink(path.c_str()) != 0) {
      AddInLogMessageText("Larim: Unable to replace the file '%s' (%s)", NOERROR, path.c_str(),
                          std::strerror(errno));
      return nnstatus::kFileIo;
    }
  }
  int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kUserFileMode);
  if (fd < 0) {
    int error = errno;
    AddInLogMessageText("Larim: Unable to create the file '%s' (%s)", NOERROR, path.c_str(),
                        std::strerror(error));
    return error == EEXIST || error == ELOOP ? nnstatus::kFileExists : nnstatus::kFileIo;
  }
  LearnNewFileMode(fd);
  if (found == nullptr) NoteMadeFile(path);
  *retFd = fd;
  return NOERROR;
}

// The user files are made for, looked up once: the process does not change
// its effective user while it renders.
uid_t FileOwner() {
  static const uid_t owner = ::geteuid();
  return owner;
}

// Whether an entry is a file the create path could have made: regular,
// owned by the file owner, with the mode a new file gets now, one name.
bool IsOwnPlainFile(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == FileOwner() &&
         (st.st_mode & 07777) == NewFileMode() && st.st_nlink == 1;
}

// Takes the file's lock, held until the descriptor is closed: writers of
// one file opened through OpenOutputFileForRewrite write and cut it one
// after the other, so it ends as one of them left it, whole. Never waits:
// false when another descriptor holds the lock (a rendering must not hang
// on a lock some other process keeps), and the caller then makes a file of
// its own instead.
bool LockFile(int fd) {
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

// Opens the own plain file at path to be written over, locked, with its
// length; -1 when it cannot be, or the entry opened is not the one looked
// at (it changed meanwhile). O_NONBLOCK keeps a pipe put in its place from
// holding the open; it does nothing to the writes of a regular file.
int OpenOwnFile(const std::string& path, const struct stat& looked, off_t* size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (!LockFile(fd) || ::fstat(fd, &st) != 0 || !IsOwnPlainFile(st) || st.st_dev != looked.st_dev ||
      st.st_ino != looked.st_ino) {
    ::close(fd);
    return -1;
  }
  *size = st.st_size;
  return fd;
}

}  // namespace

STATUS CreateOutputFile(const char* folder, const std::string& name, std::string* retPath,
                        int* retFd) {
  if (retFd != nullptr) *retFd = -1;
  std::string path;
  STATUS status = OutputPath(folder, name, &path);
  if (status != NOERROR) return status;
  struct stat st;
  int fd = -1;
  status = ReplaceAndCreate(path, ::lstat(path.c_str(), &st) == 0 ? &st : nullptr, &fd);
  if (status != NOERROR) return status;
  if (retPath != nullptr) *retPath = path;
  if (retFd != nullptr) {
    *retFd = fd;
  } else {
    ::close(fd);
  }
  return NOERROR;
}

// Files the rewrite makes anew when each is found locked by another writer
// at once; the last is kept unlocked.
constexpr int kRewriteCreateTries = 3;

STATUS OpenOutputFileForRewrite(const char* folder, const std::string& name, std::string* retPath,
                                int* retFd, off_t* retOldSize) {
  *retFd = -1;
  *retOldSize = 0;
  std::string path;
  STATUS status = OutputPath(folder, name, &path);
  if (status != NOERROR) return status;
  struct stat st;
  bool found = ::lstat(path.c_str(), &st) == 0;
  int fd = -1;
  if (found && IsOwnPlainFile(st)) {
    fd = OpenOwnFile(path, st, retOldSize);
    // Not to be had as it stands: what is there now goes the create path.
    if (fd < 0) found = ::lstat(path.c_str(), &st) == 0;
  }
  // A file made anew is locked at once. A writer that found it first and
  // holds its lock is left that file, and another is made in its place; the
  // last try keeps its file unlocked rather than wait.
  for (int tries = 0; fd < 0 && tries < kRewriteCreateTries; ++tries) {
    status = ReplaceAndCreate(path, found ? &st : nullptr, &fd);
    if (status != NOERROR) return status;
    if (!LockFile(fd) && tries + 1 < kRewriteCreateTries) {
      ::close(fd);
      fd = -1;
      found = ::lstat(path.c_str(), &st) == 0;
      continue;
    }
    // What a writer that found the file first wrote of it is cut too.
    if (::fstat(fd, &st) == 0) *retOldSize = st.st_size;
  }
  *retFd = fd;
  if (retPath != nullptr) *retPath = std::move(path);
  return NOERROR;
}

STATUS ExtractAttachmentToFolder(NOTEHANDLE note, BLOCKID item, void* key, const char* folder,
                                 const std::string& name, std::string* retPath) {
  std::string path;
  int fd = -1;
  STATUS status = CreateOutputFile(folder, name, &path, &fd);
  if (status != NOERROR) return status;
  FileSink sink{fd, false};
  status = NSFNoteExtractWithCallback(note, item, key, 0, WriteExtracted, &sink);
  if (::close(fd) != 0 && status == NOERROR) status = nnstatus::kFileIo;
  if (status != NOERROR) {
    if (sink.failed || status == nnstatus::kFileIo) NoteOutputWriteFailure();
    AddInLogMessageText("Larim: Unable to save the attachment as '%s' (status %u)", NOERROR,
                        path.c_str(), static_cast<unsigned>(status));
    ::unlink(path.c_str());
    return status;
  }
  if (retPath != nullptr) *retPath = path;
  return NOERROR;
}

STATUS WriteBufferToFile(const char* path, const void* bytes, WORD count) {
  if (path == nullptr || path[0] == '\0' || (bytes == nullptr && count != 0)) {
    AddInLogMessageText("Larim: No file or no bytes to write", NOERROR);
    return nnstatus::kMissingArgument;
  }
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kUserFileMode);
  if (fd < 0) {
    AddInLogMessageText("Larim: Unable to create the file '%s' (%s)", NOERROR, path,
                        std::strerror(errno));
    return nnstatus::kMissingArgument;
  }
  FileSink sink{fd, false};
  STATUS status = WriteExtracted(static_cast<const BYTE*>(bytes), count, &sink);
  if (::close(fd) != 0) status = nnstatus::kFileIo;
  if (status != NOERROR) {
    NoteOutputWriteFailure();
    AddInLogMessageText("Larim: Unable to write %u bytes to the file '%s'", NOERROR,
                        static_cast<unsigned>(count), path);
  }
  return status;
}

STATUS FinishOutputFile(std::FILE* file, const char* path, const char* label) {
  if (file == nullptr) return NOERROR;
  // A write that failed earlier leaves the error flag set; the flush and
  // the close report what was still buffered.
  errno = 0;
  const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
  const int error = errno;
  const bool closed = std::fclose(file) == 0;
  if (flushed && closed) return NOERROR;
  const int reason = error != 0 ? error : errno;
  NoteOutputWriteFailure();
  if (path != nullptr && path[0] != '\0') ::unlink(path);
  AddInLogMessageText("%s: Unable to write the file '%s' (%s); it was removed", NOERROR,
                      label != nullptr ? label : "Larim", path != nullptr ? path : "",
                      reason != 0 ? std::strerror(reason) : "write failed");
  return nnstatus::kFileIo;
}

std::string LastComponentExtension(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  const char* dot = std::strrchr(name, '.');
  return dot != nullptr ? dot : "";
}

std::FILE* OpenOutputStream(const char* path, const char* mode) {
  // A free name is taken exclusively, so the file noted is the one made
  // here; an existing one is written over as fopen does and not noted.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? std::fopen(path, mode) : nullptr;
  std::FILE* file = ::fdopen(fd, mode);
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    ::unlink(path);
    errno = error;
    return nullptr;
  }
  NoteMadeFile(path);
  return file;
}
