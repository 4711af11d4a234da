// Image files at a caller's path.
#include "item/image_file.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

ImageFileWriter::~ImageFileWriter() { Close(false); }

STATUS ImageFileWriter::Open(const char* path) {
  Close(false);
  if (path == nullptr || path[0] == 0) {
    AddInLogMessageText("Image export: no file name given", nnstatus::kMissingArgument);
    return nnstatus::kMissingArgument;
  }
  fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    AddInLogMessageText("Image export: cannot create %s: %s", nnstatus::kMissingArgument, path,
                        std::strerror(errno));
    return nnstatus::kMissingArgument;
  }
  path_ = path;
  return NOERROR;
}

STATUS ImageFileWriter::Write(const void* bytes, DWORD length) {
  const auto* p = static_cast<const char*>(bytes);
  while (fd_ >= 0 && length > 0) {
    ssize_t n = ::write(fd_, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      AddInLogMessageText("Image export: writing %s failed: %s", nnstatus::kFileIo, path_.c_str(),
                          std::strerror(errno));
      return nnstatus::kFileIo;
    }
    p += n;
    length -= static_cast<DWORD>(n);
  }
  return fd_ >= 0 ? NOERROR : nnstatus::kFileIo;
}

STATUS ImageFileWriter::Close(bool ok) {
  if (fd_ < 0) return NOERROR;
  bool closed = ::close(fd_) == 0;
  fd_ = -1;
  if (ok && closed) return NOERROR;
  ::unlink(path_.c_str());
  return ok ? nnstatus::kFileIo : NOERROR;
}

STATUS ImageFileWriter::Sink(void* target, const BYTE* bytes, DWORD length) {
  return static_cast<ImageFileWriter*>(target)->Write(bytes, length);
}
