// Image files at a caller's path.
#include "item/image_file.h"

#include "session/output_file.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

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
  std::string made;
  int fd = -1;
  off_t oldSize = 0;
  if (OpenOutputFileForRewrite(folder, name, &made, &fd, &oldSize) != NOERROR) {
    AddInLogMessageText("Image export: cannot create %s in %s", nnstatus::kMissingArgument, name.c_str(),
                        folder != nullptr ? folder : "");
    return nnstatus::kMissingArgument;
  }
  fd_ = fd;
  path_ = made;
  oldSize_ = oldSize;
  written_ = 0;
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
    written_ += n;
    length -= static_cast<DWORD>(n);
  }
  return fd_ >= 0 ? NOERROR : nnstatus::kFileIo;
}

STATUS ImageFileWriter::Close(bool ok) {
  if (fd_ < 0) return NOERROR;
  // A file written over keeps none of its old bytes past the new ones.
  bool kept = !ok || written_ >= oldSize_ || ::ftruncate(fd_, written_) == 0;
  kept = ::close(fd_) == 0 && kept;
  fd_ = -1;
  if (ok && kept) return NOERROR;
  ::unlink(path_.c_str());
  return ok ? nnstatus::kFileIo : NOERROR;
}

STATUS ImageFileWriter::Sink(void* target, const BYTE* bytes, DWORD length) {
  return static_cast<ImageFileWriter*>(target)->Write(bytes, length);
}
