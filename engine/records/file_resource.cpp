// The file data of file-resource items: every item of the name (a piece)
// holds canonical records after its type word; the file is described by one
// file-header record and carried by file-segment records.
//
//   CDFILEHEADER (signature 97, long header), canonical 24 bytes:
//     0 LSIG header, 6 WORD extension length, 8 DWORD file size,
//     12 DWORD segment count, 16 DWORD flags, 20 DWORD reserved
//   CDFILESEGMENT (signature 96, long header), canonical 18 bytes:
//     0 LSIG header, 6 WORD data size, 8 WORD segment size (data size
//     rounded up to even), 10 DWORD flags, 14 DWORD reserved;
//     then the data bytes
#include "records/file_resource.h"

#include "records/record_header.h"
#include "session/made_paths.h"

#include "nnotes/cdrecords.h"
#include "nnotes/nsfitem.h"
#include "nnotes/ods.h"
#include "nnotes/status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

constexpr char kFileDataItem[] = "$FileData";

// Visits every record of every piece of the item, in order. 0 at the end
// of the pieces, 257 for a piece that is not rich text, else the status
// that stopped the walk.
template <typename Visit>
STATUS WalkPieces(NOTEHANDLE note, const char* name, Visit&& visit) {
  WORD nameLength = static_cast<WORD>(std::strlen(name));
  BLOCKID item{};
  BLOCKID value{};
  WORD type = 0;
  DWORD valueLength = 0;
  STATUS s = NSFItemInfo(note, name, nameLength, &item, &type, &value, &valueLength);
  while (s == NOERROR) {
    if (type != TYPE_COMPOSITE) return nnstatus::kGeneralFailure;
    const BYTE* bytes = static_cast<const BYTE*>(OSLockBlock(value));
    if (bytes == nullptr) return nnstatus::kInvalidHandle;
    STATUS walk = valueLength < sizeof(WORD)
                      ? NOERROR
                      : WalkRecords(bytes + sizeof(WORD), valueLength - sizeof(WORD), visit);
    OSUnlockBlock(value);
    if (walk != NOERROR) return walk;
    s = NSFItemInfoNext(note, item, name, nameLength, &item, &type, &value, &valueLength);
  }
  return ERR(s) == nnstatus::kNotFound ? NOERROR : s;
}

// The segment's data inside its record; false (logged) when the record is
// too short for the segment header or for the data it declares.
bool SegmentData(const RecordView& record, const BYTE** data, DWORD* size) {
  DWORD headerLength = ODSLength(_CDFILESEGMENT);
  if (headerLength == 0 || record.length < headerLength) {
    NN_CORRUPT_RECORD(record.signature, record.offset, "file segment shorter than its header");
    return false;
  }
  CDFILESEGMENT segment{};
  void* from = const_cast<BYTE*>(record.data);
  ODSReadMemory(&from, _CDFILESEGMENT, &segment, 1);
  if (segment.DataSize > record.length - headerLength) {
    NN_CORRUPT_RECORD(record.signature, record.offset,
                      "file segment data past the end of the record");
    return false;
  }
  *data = record.data + headerLength;
  *size = segment.DataSize;
  return true;
}

// The file size of the first file header, checked against the bytes the
// pieces hold: a size no piece could carry is a corrupt header.
STATUS FileSize(NOTEHANDLE note, const char* name, DWORD* total) {
  bool found = false;
  *total = 0;
  DWORD carried = 0;
  STATUS s = WalkPieces(note, name, [&](const RecordView& record) -> STATUS {
    carried += record.length;
    if (record.signature != SIG_CD_FILEHEADER || found) return NOERROR;
    DWORD headerLength = ODSLength(_CDFILEHEADER);
    if (headerLength == 0 || record.length < headerLength) {
      NN_CORRUPT_RECORD(record.signature, record.offset, "file header shorter than its structure");
      return NOERROR;
    }
    CDFILEHEADER header{};
    void* from = const_cast<BYTE*>(record.data);
    ODSReadMemory(&from, _CDFILEHEADER, &header, 1);
    found = true;
    *total = header.FileDataSize;
    return NOERROR;
  });
  if (s != NOERROR) return s;
  if (*total > carried) {
    NN_CORRUPT_RECORD(SIG_CD_FILEHEADER, 0, "file size larger than the item holds");
    *total = 0;
  }
  return NOERROR;
}

// Removes /* ... */ comments from text[0, length); returns the new length.
// A comment needs two characters after its opening; the closing mark is
// searched from the opening's star, so "/*/" is a whole comment.
DWORD StripComments(char* text, DWORD length) {
  for (DWORD i = 0; length >= 4 && i <= length - 4; ++i) {
    if (text[i] != '/' || text[i + 1] != '*') continue;
    DWORD close = i + 1;
    while (close + 1 < length && !(text[close] == '*' && text[close + 1] == '/')) ++close;
    if (close + 1 >= length) continue;
    DWORD end = close + 2;
    std::memmove(text + i, text + end, length - end);
    std::memset(text + length - (end - i), 0, end - i);
    length -= end - i;
  }
  return length;
}

// Drops trailing blanks, keeping at least one character.
DWORD TrimTrailingBlanks(char* text, DWORD length) {
  while (length > 1 && text[length - 1] == ' ') text[--length] = '\0';
  return length;
}

}  // namespace

STATUS ReadCompositeItemContent(NOTEHANDLE note, const char* itemName, char** buffer, DWORD* length,
                                int blankControls, int stripComments) {
  if (buffer == nullptr || length == nullptr) return nnstatus::kNoMemory;
  if (itemName == nullptr || itemName[0] == '\0') return nnstatus::kGeneralFailure;
  DWORD total = 0;
  STATUS s = FileSize(note, itemName, &total);
  if (s != NOERROR) return s;
  // The terminating zero needs a byte beyond the data.
  if (*buffer == nullptr || *length <= total) {
    *buffer = new (std::nothrow) char[static_cast<std::size_t>(total) + 1];
    if (*buffer == nullptr) return nnstatus::kNoMemory;
  }
  char* text = *buffer;
  std::memset(text, 0, static_cast<std::size_t>(total) + 1);
  *length = total;
  DWORD filled = 0;
  s = WalkPieces(note, itemName, [&](const RecordView& record) -> STATUS {
    if (record.signature != SIG_CD_FILESEGMENT) return NOERROR;
    const BYTE* data = nullptr;
    DWORD size = 0;
    if (!SegmentData(record, &data, &size)) return NOERROR;
    DWORD take = size < total - filled ? size : total - filled;
    std::memcpy(text + filled, data, take);
    filled += take;
    return NOERROR;
  });
  DWORD used = total;
  if (stripComments != 0) {
    used = TrimTrailingBlanks(text, StripComments(text, static_cast<DWORD>(strnlen(text, total))));
  }
  if (blankControls != 0) {
    for (DWORD i = 0; i < total; ++i) {
      char c = text[i];
      if (c == '\0' || c == '\t' || c == '\n' || c == '\r') text[i] = ' ';
    }
    used = TrimTrailingBlanks(text, total);
  }
  text[used] = '\0';
  return s;
}

STATUS ExportFileResource(NOTEHANDLE note, const char* path) {
  if (path == nullptr || path[0] == '\0') return nnstatus::kGeneralFailure;
  // The data go to a new file beside the target, which then takes the
  // target's place: an existing file (or a link of that name) is replaced,
  // never written through, and a failed export leaves it as it was.
  std::string temp;
  int fd = -1;
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = std::string(path) + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return nnstatus::kGeneralFailure;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::fdopen(fd, "wb"), &std::fclose);
  if (!file) {
    ::close(fd);
    std::remove(temp.c_str());
    return nnstatus::kGeneralFailure;
  }
  STATUS s = WalkPieces(note, kFileDataItem, [&](const RecordView& record) -> STATUS {
    if (record.signature != SIG_CD_FILESEGMENT) return NOERROR;
    const BYTE* data = nullptr;
    DWORD size = 0;
    if (!SegmentData(record, &data, &size)) return NOERROR;
    if (std::fwrite(data, 1, size, file.get()) != size) return nnstatus::kFileIo;
    return NOERROR;
  });
  if (std::fclose(file.release()) != 0 && s == NOERROR) s = nnstatus::kFileIo;
  struct stat st;
  const bool free = ::lstat(path, &st) != 0;
  if (s == NOERROR && std::rename(temp.c_str(), path) != 0) s = nnstatus::kGeneralFailure;
  if (s == NOERROR && free) NoteMadeFile(path);
  if (s != NOERROR) std::remove(temp.c_str());
  return s;
}
