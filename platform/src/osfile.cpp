// Operating-system services on POSIX.
#include "nnotes/osfile.h"

#include "nnotes/status.h"
#include "nnotes/textutil.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Shared body of OSWriteFile and OSAppendFile: flags carries O_TRUNC or O_APPEND, and a missing
// file is created either way. Null data is accepted only with length 0, which still creates or
// truncates the file. After a failure partway, the bytes already written stay in the file.
STATUS WriteAll(const char* path, const void* data, DWORD length, int flags) {
  if (path == nullptr || (data == nullptr && length != 0)) return nnstatus::kBadArgument;
  std::string p = nn::NormalizePath(path);
  int fd = ::open(p.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  // O_CREAT makes a missing file, so ENOENT here usually means that a directory on the way to it
  // is missing.
  if (fd < 0) return errno == ENOENT ? nnstatus::kFileNotFound : nnstatus::kFileIo;
  const char* bytes = static_cast<const char*>(data);
  DWORD done = 0;
  // write may take fewer bytes than asked, so the loop goes on from done; a call interrupted by a
  // signal is repeated.
  while (done < length) {
    ssize_t n = ::write(fd, bytes + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return nnstatus::kFileIo;
    }
    done += static_cast<DWORD>(n);
  }
  // close can report a delayed write error, so its result decides success too.
  return ::close(fd) == 0 ? NOERROR : nnstatus::kFileIo;
}

} // namespace

// An empty variable counts as unset. The path ends in a slash before it is copied, so a file name
// can be appended directly.
WORD OSGetTempDirectory(char* buffer, WORD capacity) {
  const char* dir = std::getenv("TEMP");
  if (dir == nullptr || *dir == '\0') dir = std::getenv("TMP");
  std::string path = (dir && *dir) ? nn::NormalizePath(dir) : "/tmp/";
  if (path.back() != '/') path += '/';
  return static_cast<WORD>(nn::CopyBounded(buffer, capacity, path));
}

BOOL OSDirectoryExists(const char* path) {
  if (path == nullptr) return FALSE;
  struct stat st{};
  return ::stat(nn::NormalizePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? TRUE : FALSE;
}

STATUS OSCreateDirectoryPath(const char* path) {
  if (path == nullptr || *path == '\0') return nnstatus::kBadArgument;
  std::string p = nn::NormalizePath(path);
  // Makes each level from the top down: "/a/b" gives "/a" at i = 2 and "/a/b" at i = 4. Starting
  // at 1 keeps a leading slash from yielding an empty level.
  for (std::size_t i = 1; i <= p.size(); ++i) {
    if (i != p.size() && p[i] != '/') continue;
    std::string level = p.substr(0, i);
    if (::mkdir(level.c_str(), 0755) != 0 && errno != EEXIST) return nnstatus::kFileIo;
  }
  // EEXIST is also set when a plain file has the name, so the finished path is checked to be a
  // directory.
  return OSDirectoryExists(p.c_str()) ? NOERROR : nnstatus::kFileIo;
}

STATUS OSWriteFile(const char* path, const void* data, DWORD length) {
  return WriteAll(path, data, length, O_TRUNC);
}

STATUS OSAppendFile(const char* path, const void* data, DWORD length) {
  return WriteAll(path, data, length, O_APPEND);
}

STATUS OSFileSize(const char* path, DWORD* size) {
  if (path == nullptr || size == nullptr) return nnstatus::kBadArgument;
  struct stat st{};
  if (::stat(nn::NormalizePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nnstatus::kFileNotFound;
  // A size of 4 GB or more does not fit the DWORD; *size is then left untouched.
  if (st.st_size > 0xFFFFFFFFLL) return nnstatus::kBufferTooSmall;
  *size = static_cast<DWORD>(st.st_size);
  return NOERROR;
}

// Reaching the end of the file early is success with *read below capacity. After a read error
// *read stays 0, though buffer may already hold some bytes.
STATUS OSReadFile(const char* path, DWORD offset, void* buffer, DWORD capacity, DWORD* read) {
  if (path == nullptr || (buffer == nullptr && capacity != 0)) return nnstatus::kBadArgument;
  if (read) *read = 0;
  int fd = ::open(nn::NormalizePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nnstatus::kFileNotFound;
  DWORD done = 0;
  while (done < capacity) {
    ssize_t n = ::pread(fd, static_cast<char*>(buffer) + done, capacity - done, static_cast<off_t>(offset) + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return nnstatus::kFileIo;
    }
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  ::close(fd);
  if (read) *read = done;
  return NOERROR;
}

STATUS OSDeleteFile(const char* path) {
  if (path == nullptr) return nnstatus::kBadArgument;
  if (::unlink(nn::NormalizePath(path).c_str()) == 0) return NOERROR;
  return errno == ENOENT ? nnstatus::kFileNotFound : nnstatus::kFileIo;
}

// A non-null address names the loaded module containing it; null names the running executable.
STATUS OSGetModuleFileName(const void* address, char* buffer, WORD capacity) {
  if (buffer == nullptr || capacity == 0) return nnstatus::kBadArgument;
  if (address != nullptr) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return nnstatus::kNotFound;
    char resolved[4096];
    const char* name = ::realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
    nn::CopyBounded(buffer, capacity, name);
    return NOERROR;
  }
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n < 0) return nnstatus::kNotFound;
  // readlink writes no terminator; the size passed to it leaves room for this one.
  self[n] = '\0';
  nn::CopyBounded(buffer, capacity, self);
  return NOERROR;
}
