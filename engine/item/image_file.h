// Image files written at a path the caller gives, or under a plain name in
// a folder: opened by OpenOutputFileForRewrite (session/output_file.h), so
// an existing regular file is replaced (an own one written over and cut to
// the new bytes), a symbolic link or folder in its place is never written
// through, and the file is owner read and write; bytes added as they come.
// A file that fails part way is removed, so a cut image is never left
// behind.
#pragma once

#include "nnotes/global.h"

#include <sys/types.h>

#include <string>

class ImageFileWriter {
 public:
  ImageFileWriter() = default;
  ~ImageFileWriter();
  ImageFileWriter(const ImageFileWriter&) = delete;
  ImageFileWriter& operator=(const ImageFileWriter&) = delete;

  // 0, or 1028 (logged) when the file cannot be created.
  STATUS Open(const char* path);
  // The same for the plain file name inside folder.
  STATUS OpenIn(const char* folder, const std::string& name);
  // 0, or 267 (logged) when the bytes cannot all be written.
  STATUS Write(const void* bytes, DWORD length);
  // Closes the file; kept when ok, else removed. 267 when the close fails.
  STATUS Close(bool ok);

  // The output routine of the platform's conversion: target is the writer.
  static STATUS Sink(void* target, const BYTE* bytes, DWORD length);

 private:
  int fd_ = -1;
  std::string path_;
  // Length of the file written over (0 for a new one) and the bytes written.
  off_t oldSize_ = 0;
  off_t written_ = 0;
};
