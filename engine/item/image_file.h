// Image files written at a path the caller gives, or under a plain name in
// a folder: opened by OpenOutputFileForRewrite (session/output_file.h), so
// an existing regular file is replaced (an own one written over and cut to
// the new bytes), a symbolic link or folder in its place is never written
// through, and the file is owner read and write; bytes added as they come.
// A file that fails part way is removed, so a cut image is never left
// behind.
//
// A page rendered again writes the same pictures under the same names. The
// process remembers the bytes of the files it wrote and, for a file written
// twice with the same bytes, the state the file had after the second write
// (device, inode, size, change and modification times). A file that still
// shows that state, once read back and found to hold those bytes after the
// clock passed its change time, is known to hold them: writing them again
// is left out. Any change to the file after the read-back moves its change
// time; a change before it is seen by the read-back.
#pragma once

#include "nnotes/global.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <string>

struct KeptImageFile;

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

  // Forgets the files written so far (each is written again next time).
  static void ForgetWrittenFiles();

 private:
  enum class State { kClosed, kWriting, kHeld };
  // Opens the file looked at (the rewrite path); 1028, logged, when it
  // cannot be.
  STATUS OpenLooked();
  STATUS WriteOut(const char* bytes, std::size_t length);
  // Whether the held file is known to hold the bytes it is to get.
  bool HoldsKeptBytes();
  // What is to be remembered of the file just written (descriptor still
  // open): its bytes, and its state when they were written before.
  std::shared_ptr<KeptImageFile> Noted();

  State state_ = State::kClosed;
  int fd_ = -1;
  std::string folder_;
  std::string name_;
  std::string path_;
  struct stat looked_ {};
  bool found_ = false;
  // kHeld: the file was found as it was left with kept_'s bytes, and is
  // opened only if the bytes written turn out to differ.
  std::shared_ptr<KeptImageFile> kept_;
  bool same_ = true;  // every byte so far is kept_'s
  // The bytes written, while they are few enough to be remembered.
  std::string bytes_;
  bool keepBytes_ = true;
  // Length of the file written over (0 for a new one) and the bytes written.
  off_t oldSize_ = 0;
  off_t written_ = 0;
};
