// zipstorage: archives written and read through the zip library with our
// own file-function table, on disk or in a memory buffer of the session
// pool (the general allocator above the pool's largest block).
//
// Memory stream: start_ .. start_ + capacity_ is allocated, the archive is
// start_ .. start_ + length_ (length_ <= capacity_), cursor_ lies in the
// allocation. Bytes past length_ are always zero.
#include "zipstorage.h"

#include "session/memory_pool.h"
#include "session/output_file.h"
#include "session/pool_slices.h"
#include "session/run_failures.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

#include <minizip/ioapi.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <sys/stat.h>
#include <fcntl.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>

namespace {

// Names compared without case (ASCII), as the package's names are.
struct NoCaseName {
  using is_transparent = void;
  // The two overloads let one functor take a stored entry or a bare name, so a find by string_view
  // needs no entry built for it.
  static std::string_view Of(const ZipStorageEntry* e) { return e->Name; }
  static std::string_view Of(std::string_view name) { return name; }
  template <typename A>
  std::size_t operator()(const A& a) const {
    std::size_t h = 14695981039346656037ull;  // FNV-1a of the lower-case name
    for (const char c : Of(a)) {
      // The folding must be the same as in the comparison below: "A.rels" and "a.RELS" compare
      // equal, so they must hash equal or a find would miss. The cast keeps bytes above 127 from
      // reaching tolower as negative values.
      h = (h ^ static_cast<std::size_t>(std::tolower(static_cast<unsigned char>(c)))) * 1099511628211ull;
    }
    return h;
  }
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    const std::string_view x = Of(a), y = Of(b);
    // Equal sizes are settled first, so the loop can index y by x's length.
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
      const int p = std::tolower(static_cast<unsigned char>(x[i]));
      if (p != std::tolower(static_cast<unsigned char>(y[i]))) return false;
    }
    return true;
  }
};

constexpr char kBufferTag[] = "nurvozip";
constexpr char kGrowTag[] = "ioapi";
constexpr char kNameTag[] = "zipstor";
// Mode of Create that adds to an existing archive file.
constexpr int kModeAddToArchive = 2;
// Folder entries carry this in both attribute fields.
constexpr uLong kFolderAttributes = 16;
// Smallest growth of the buffer on a seek past its capacity.
constexpr unsigned long long kSeekGrowth = 1024;
// The best deflate ratio is about 1032 to 1: an entry that claims more
// bytes than its compressed size allows is damaged and is not allocated.
constexpr unsigned long long kDeflateRatioMax = 1032;
constexpr unsigned long long kDeflateSlack = 64;
// Status of an unsafe entry name: the library's parameter error.
constexpr int kUnsafeName = ZIP_PARAMERROR;
// Status of LoadArchiveFile when the file's times cannot be read.
constexpr int kTimesUnreadable = 269;

// The library hands back the table's opaque pointer with each call; Create and
// OpenArchiveForReading set it to the object itself.
zipstorage* Self(void* object) { return static_cast<zipstorage*>(object); }

// A buffer of size bytes: a pool block when it fits one, else general
// memory (*general 1). Null when none is had.
char* AllocBuffer(LSXLsiSession* session, int line, const char* tag, unsigned long long size,
                  bool zero, BYTE* general) {
  *general = 0;
  // Zero gives null just as a failure does, so a caller with nothing to hold must skip the call,
  // as ExtractEntry does for an empty entry.
  if (size == 0 || size > kZipMaxBytes) return nullptr;
  if (size <= kPoolLargestBlock) {
    // A one-byte request is the pool's shared read-only empty text: ask for
    // two.
    const DWORD request = size < 2 ? 2 : static_cast<DWORD>(size);
    return static_cast<char*>(NurvoAlloc(session, line, tag, request, zero ? 1 : 0));
  }
  void* p = zero ? std::calloc(1, size) : std::malloc(size);
  // The caller must keep this flag beside the pointer: ReleaseBuffer chooses between free and the
  // pool by it alone.
  if (p != nullptr) *general = 1;
  return static_cast<char*>(p);
}

void ReleaseBuffer(LSXLsiSession* session, char* data, BYTE general) {
  if (data == nullptr) return;
  if (general != 0) {
    std::free(data);
    return;
  }
  NurvoDealloc(session, data);
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The local time now as the library's date fields take it.
tm_zip LocalTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // The reentrant form fills the local struct, so no static buffer is shared with other threads.
  localtime_r(&now, &local);
  tm_zip t{};
  t.tm_sec = static_cast<uInt>(local.tm_sec);
  t.tm_min = static_cast<uInt>(local.tm_min);
  t.tm_hour = static_cast<uInt>(local.tm_hour);
  t.tm_mday = static_cast<uInt>(local.tm_mday);
  t.tm_mon = static_cast<uInt>(local.tm_mon);
  // The year is passed as years since 1900, such as 124 for 2024; the library accepts this form as
  // well as a four-digit year.
  t.tm_year = static_cast<uInt>(local.tm_year);
  return t;
}

// Creation (birth time where the file system keeps one, else the
// modification time) and modification time of an open file.
bool ReadFileTimes(int fd, TIMEDATE* created, TIMEDATE* modified) {
  struct statx sx {};
  // The empty path with AT_EMPTY_PATH asks about the descriptor itself, so the times belong to the
  // file that was opened even if its path has since been given to another.
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_MTIME | STATX_BTIME, &sx) != 0) return false;
  // The mask tells which times the file system really supplied. Without a modification time both
  // outputs stay untouched. The division below turns nanoseconds into hundredths of a second:
  // 250000000 becomes 25.
  if ((sx.stx_mask & STATX_MTIME) == 0) return false;
  *modified = nn::TimeDateFromUnix(sx.stx_mtime.tv_sec, static_cast<int>(sx.stx_mtime.tv_nsec / 10000000));
  *created = (sx.stx_mask & STATX_BTIME) != 0
                 ? nn::TimeDateFromUnix(sx.stx_btime.tv_sec, static_cast<int>(sx.stx_btime.tv_nsec / 10000000))
                 : *modified;
  return true;
}

} // namespace

// The written entries by their own names: one pointer a name, no copy.
struct ZipNameIndex : std::unordered_set<ZipStorageEntry*, NoCaseName, NoCaseName> {};

// -- entry nodes -------------------------------------------------------------------------

ZipStorageEntry* NewZipStorageEntry(LSXLsiSession* session, const char* name) {
  if (session == nullptr || name == nullptr) return nullptr;
  // Node and name in one slice: a package's list holds thousands of them.
  const std::size_t length = std::strlen(name);
  // The bound leaves room for the node and the terminator: the largest length let through makes
  // the slice exactly kZipMaxBytes long, so size does not pass that limit.
  if (length >= kZipMaxBytes - sizeof(ZipStorageEntry)) return nullptr;
  const auto size = static_cast<DWORD>(sizeof(ZipStorageEntry) + length + 1);
  void* memory = PoolSliceAlloc(session, __LINE__, kNameTag, size, 0);
  if (memory == nullptr) return nullptr;
  auto* node = new (memory) ZipStorageEntry{};
  node->Session = session;
  // The name starts right behind the node in the same slice. It goes away with the node and must
  // not be released on its own.
  node->Name = reinterpret_cast<char*>(node + 1);
  std::memcpy(node->Name, name, length + 1);
  return node;
}

// The data is a separate buffer and is released first, while the node still holds its session and
// flag. The node is not unlinked from its neighbours or taken out of a name index; that is up to
// the caller.
void FreeZipStorageEntry(ZipStorageEntry* node) {
  if (node == nullptr) return;
  ReleaseBuffer(node->Session, node->Data, node->DataGeneral);
  PoolSliceFree(node);
}

void FreeZipStorageEntryList(ZipStorageEntry* head) {
  while (head != nullptr) {
    // Next lies in the slice about to be freed, so it is read beforehand.
    ZipStorageEntry* next = head->Next;
    FreeZipStorageEntry(head);
    head = next;
  }
}

// Refuses null, empty and absolute names, drive prefixes such as "C:x", and a ".." component
// anywhere. "a/../b" and "a/.." give 0; "a/b..c", "..." and the folder name "dir/" give 1.
int IsSafeZipEntryName(const char* name) {
  if (name == nullptr || name[0] == '\0' || IsSeparator(name[0])) return 0;
  if (std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') return 0;
  const char* component = name;
  for (const char* p = name;; ++p) {
    // The terminator counts as the end of a component too, so a ".." at the very end of the name
    // is also tested before 1 is returned.
    if (*p != '\0' && !IsSeparator(*p)) continue;
    if (p - component == 2 && component[0] == '.' && component[1] == '.') return 0;
    if (*p == '\0') return 1;
    component = p + 1;
  }
}

// -- the file-function table ----------------------------------------------------------------

void FillZipIoFunctions(zlib_filefunc_def_s* table) {
  table->zopen_file = ZipIoOpen;
  table->zread_file = ZipIoRead;
  table->zwrite_file = ZipIoWrite;
  table->ztell_file = ZipIoTell;
  table->zseek_file = ZipIoSeek;
  table->zclose_file = ZipIoClose;
  table->zerror_file = ZipIoError;
  // The caller must set opaque after this call, since a value set earlier is overwritten here and
  // the callbacks cast it without a test.
  table->opaque = nullptr;
}

void* ZipIoOpen(void* object, const char* name, int mode) {
  zipstorage* z = Self(object);
  // A null name selects the memory stream. The returned start_ serves only as a non-null handle,
  // because the callbacks ignore their stream argument and work from the object; the buffer must
  // therefore exist before the library opens it.
  if (name == nullptr) {
    z->onDisk_ = 0;
    z->readOnly_ = (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ ? 1 : 0;
    return z->start_;
  }
  const char* fileMode = nullptr;
  // The masked comparison holds for plain reading only. The library's writer asks for reading and
  // writing together, which sets both bits, and so goes on to the existing and create tests.
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ) {
    fileMode = "rb";
  } else if ((mode & ZLIB_FILEFUNC_MODE_EXISTING) != 0) {
    // Opening for update keeps the present content, which adding to an archive needs; "wb" would
    // empty the file.
    fileMode = "r+b";
  } else if ((mode & ZLIB_FILEFUNC_MODE_CREATE) != 0) {
    fileMode = "wb";
  }
  z->onDisk_ = 1;
  if (fileMode == nullptr) return z->file_;
  const bool create = std::strcmp(fileMode, "wb") == 0;
  z->file_ = create ? OpenOutputStream(name, fileMode) : std::fopen(name, fileMode);
  return z->file_;
}

unsigned long ZipIoRead(void* object, void*, void* destination, unsigned long size) {
  zipstorage* z = Self(object);
  if (z->file_ != nullptr) return std::fread(destination, 1, size, z->file_);
  if (z->start_ == nullptr) return 0;
  const unsigned long at = static_cast<unsigned long>(z->cursor_ - z->start_);
  // A memory read is all or nothing: with 10 bytes left, a request for 20 gives 0 and the cursor
  // stays. Testing at against length_ first keeps the unsigned subtraction from wrapping.
  if (at > z->length_ || z->length_ - at < size) return 0;
  std::memcpy(destination, z->cursor_, size);
  z->cursor_ += size;
  return size;
}

unsigned long ZipIoWrite(void* object, void*, const void* source, unsigned long size) {
  zipstorage* z = Self(object);
  if (z->file_ != nullptr) return std::fwrite(source, 1, size, z->file_);
  if (z->start_ == nullptr || z->readOnly_ != 0) return 0;
  const unsigned long long at = static_cast<unsigned long long>(z->cursor_ - z->start_);
  const unsigned long long need = at + size;
  if (need > z->capacity_) {
    const unsigned long long half = z->capacity_ / 2;
    // Grows by half when that more than covers the shortfall, else by the whole of need. With
    // capacity 1000 and cursor at 900, writing 200 bytes gives 1500, while writing 900 gives 1000
    // + 1800 = 2800.
    const unsigned long long grown = half > need - z->capacity_ ? z->capacity_ + half : z->capacity_ + need;
    // Growing moves the buffer and sets cursor_ anew, so the copy below must read cursor_ only
    // after this. On failure nothing has been written, and the library sees a short count.
    if (!z->GrowBuffer(grown)) return 0;
  }
  std::memcpy(z->cursor_, source, size);
  z->cursor_ += size;
  // The length only rises. The library goes back to fill in sizes and the CRC in an entry's
  // header, and such an overwrite must not cut off what follows it.
  if (need > z->length_) z->length_ = static_cast<DWORD>(need);
  return size;
}

long ZipIoTell(void* object, void*) {
  zipstorage* z = Self(object);
  if (z->file_ != nullptr) return std::ftell(z->file_);
  return static_cast<long>(z->cursor_ - z->start_);
}

long ZipIoSeek(void* object, void*, unsigned long offset, int origin) {
  zipstorage* z = Self(object);
  if (z->file_ != nullptr) {
    // The library's origin codes are translated one by one to those of stdio, and an unknown code
    // is refused.
    int whence = SEEK_SET;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) {
      whence = SEEK_CUR;
    } else if (origin == ZLIB_FILEFUNC_SEEK_END) {
      whence = SEEK_END;
    } else if (origin != ZLIB_FILEFUNC_SEEK_SET) {
      return -1;
    }
    // fseek takes a signed long; a larger offset would turn negative in the cast.
    if (offset > static_cast<unsigned long>(LONG_MAX)) return -1;
    return std::fseek(z->file_, static_cast<long>(offset), whence) == 0 ? 0 : -1;
  }
  if (z->start_ == nullptr) return -1;
  unsigned long long base = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) {
    base = static_cast<unsigned long long>(z->cursor_ - z->start_);
  } else if (origin == ZLIB_FILEFUNC_SEEK_END) {
    base = z->length_;
  } else if (origin != ZLIB_FILEFUNC_SEEK_SET) {
    return -1;
  }
  const unsigned long long target = base + offset;
  if (target > kZipMaxBytes) return -1;
  if (z->readOnly_ != 0) {
    // Positions read from a damaged archive may lie anywhere: reading
    // never grows the buffer.
    if (target > z->length_) return -1;
  } else if (target > z->capacity_) {
    const unsigned long long excess = target - z->capacity_;
    // With capacity 4000, a seek to 4100 grows the buffer to 5024, and a seek to 6000 grows it to
    // exactly 6000.
    if (!z->GrowBuffer(z->capacity_ + (excess < kSeekGrowth ? kSeekGrowth : excess))) return -1;
  }
  // A position past the archive's end becomes its new end. The skipped bytes read as zeros because
  // everything behind length_ is kept zero.
  if (target > z->length_ || origin == ZLIB_FILEFUNC_SEEK_END) z->length_ = static_cast<DWORD>(target);
  z->cursor_ = z->start_ + target;
  z->memoryError_ = 0;
  return 0;
}

int ZipIoClose(void* object, void*) {
  zipstorage* z = Self(object);
  if (z->file_ != nullptr) {
    // fclose flushes what is still buffered, so a full disk may show up only here; the result has
    // to reach the library.
    const int closed = std::fclose(z->file_);
    // Cleared whatever fclose returned, since the stream is gone either way and the destructor
    // would otherwise close it again.
    z->file_ = nullptr;
    return closed == 0 ? 0 : -1;
  }
  z->memoryError_ = 0;
  // The memory stream only rewinds. Its buffer stays with the object for WriteToFile or
  // OpenArchiveForReading.
  z->cursor_ = z->start_;
  return 0;
}

int ZipIoError(void* object, void*) {
  zipstorage* z = Self(object);
  if (z->file_ != nullptr) return std::ferror(z->file_);
  return static_cast<int>(z->memoryError_);
}

// -- the object ---------------------------------------------------------------------------

zipstorage::zipstorage(LSXLsiSession* session) : session_(session) {
  OSCurrentTIMEDATE(&Created);
  Modified = Created;
}

zipstorage::~zipstorage() {
  // The writer must be closed first: the library writes the central directory through the
  // callbacks, which still need the buffer or file_. The reader likewise goes before the buffer it
  // reads from.
  if (writer_ != nullptr) Close();
  CloseReader();
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  FreeBuffer();
  // An empty text may be the pool's shared one, which is not this object's to give back.
  if (path_ != nullptr && path_[0] != '\0') NurvoDealloc(session_, path_);
  path_ = nullptr;
  FreeZipStorageEntryList(entries_);
  entries_ = nullptr;
  lastEntry_ = nullptr;
}

void zipstorage::FreeBuffer() {
  ReleaseBuffer(session_, start_, bufferGeneral_);
  start_ = nullptr;
  cursor_ = nullptr;
  length_ = 0;
  capacity_ = 0;
  bufferGeneral_ = 0;
}

void zipstorage::CloseReader() {
  if (reader_ == nullptr) return;
  // With no entry open this call merely returns an error, which does not matter here.
  unzCloseCurrentFile(reader_);
  unzClose(reader_);
  reader_ = nullptr;
}

// Moves the stream to a larger buffer, keeping content and cursor. Callers make sure start_ is not
// null. On failure the old buffer is still in place and unchanged.
bool zipstorage::GrowBuffer(unsigned long long newCapacity) {
  if (newCapacity <= capacity_) return true;
  if (newCapacity > kZipMaxBytes) return false;
  BYTE general = 0;
  char* grown = AllocBuffer(session_, __LINE__, kGrowTag, newCapacity, false, &general);
  if (grown == nullptr) return false;
  std::memcpy(grown, start_, length_);
  // The new block comes unzeroed, so its whole tail is cleared here to keep the rule that bytes
  // past length_ are zero.
  std::memset(grown + length_, 0, newCapacity - length_);
  // The cursor is kept as an offset, taken before the old block is released; it may lie past
  // length_.
  const std::ptrdiff_t at = cursor_ - start_;
  ReleaseBuffer(session_, start_, bufferGeneral_);
  start_ = grown;
  cursor_ = grown + at;
  capacity_ = static_cast<DWORD>(newCapacity);
  bufferGeneral_ = general;
  return true;
}

// Drops all that an earlier archive left in the object, then opens a writer on the path, or on a
// fresh memory buffer when path is null. The buffer is allocated before zipOpen2, because
// ZipIoOpen returns start_ as the handle and null would mean failure.
int zipstorage::Create(int mode, const char* path) {
  if (session_ == nullptr) return -1;
  if (writer_ != nullptr) Close();
  CloseReader();
  FreeBuffer();
  FreeZipStorageEntryList(entries_);
  entries_ = nullptr;
  lastEntry_ = nullptr;
  // The index holds bare pointers to the nodes just freed, so it has to be emptied along with the
  // list.
  if (names_) names_->clear();
  readOnly_ = 0;
  if (path == nullptr) {
    BYTE general = 0;
    start_ = AllocBuffer(session_, __LINE__, kBufferTag, kZipInitialBuffer, true, &general);
    if (start_ == nullptr) return -1;
    bufferGeneral_ = general;
    cursor_ = start_;
    capacity_ = kZipInitialBuffer;
  }
  memoryError_ = 0;
  zlib_filefunc_def table{};
  FillZipIoFunctions(&table);
  table.opaque = this;
  writer_ = zipOpen2(path, mode == kModeAddToArchive ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE,
                     nullptr, &table);
  return writer_ != nullptr ? 0 : -1;
}

ZipStorageEntry* zipstorage::FindWritten(const char* name) const {
  // The index is made with the first written name; until then nothing can be found.
  if (name == nullptr || !names_) return nullptr;
  const auto found = names_->find(std::string_view(name));
  return found != names_->end() ? *found : nullptr;
}

// Records a name as written and returns its entry. A name already present in any letter case keeps
// its one node and its place, with only the flags reset; a new one is appended. Null means no node
// could be made, and list and index are then unchanged.
ZipStorageEntry* zipstorage::NoteWrittenName(const char* name) {
  if (!names_) names_ = std::make_unique<ZipNameIndex>();
  const auto found = names_->find(std::string_view(name));
  if (found != names_->end()) {
    ZipStorageEntry* e = *found;
    e->Flags = static_cast<WORD>((e->Flags & ~(kZipEntryListed | kZipEntryRead)) | kZipEntryWritten);
    return e;
  }
  ZipStorageEntry* last = lastEntry_;
  ZipStorageEntry* node = NewZipStorageEntry(session_, name);
  if (node == nullptr) return nullptr;
  // Indexes count from 1 in the order of writing: the first name gets 1, the next 2.
  node->Index = static_cast<WORD>(last == nullptr ? 1 : last->Index + 1);
  node->Flags = kZipEntryWritten;
  node->Prev = last;
  if (last == nullptr) {
    entries_ = node;
  } else {
    last->Next = node;
  }
  lastEntry_ = node;
  // Inserted only after the node has its name, since the set hashes through the pointer. The name
  // must not change while the node is in the set.
  names_->insert(node);
  return node;
}

namespace {

// A status of the zip library's writer as the object gives it: memory
// that zlib could not get (Z_MEM_ERROR) is the platform's no-memory
// status, counted as a failed allocation of the run, whatever the caller
// makes of the entry.
int WriterStatus(int status) {
  if (status != Z_MEM_ERROR) return status;
  NoteAllocationFailure();
  return nnstatus::kNoMemory;
}

}  // namespace

STATUS ZipWriteFailureStatus(int zipStatus) {
  if (zipStatus == 0) return NOERROR;
  // Out of memory keeps its own status and every other failure becomes a file error, so the
  // library's negative codes, such as ZIP_PARAMERROR, do not reach callers as a STATUS.
  return zipStatus == nnstatus::kNoMemory ? nnstatus::kNoMemory : nnstatus::kFileIo;
}

// An entry can be written in pieces: the first call sets openEntry, middle calls set neither flag,
// and the last sets closeEntry. One call with both flags writes it whole. The name is checked and
// recorded only when opening, and data must be non-null even when length is 0.
int zipstorage::AddEntry(const char* name, const char* data, DWORD length, int openEntry, int closeEntry,
                         int store) {
  if (name == nullptr || data == nullptr) return ZIP_INTERNALERROR;
  if (writer_ == nullptr) return ZIP_PARAMERROR;
  if (openEntry != 0) {
    if (!IsSafeZipEntryName(name)) {
      AddInLogMessageText("zipstor: entry name '%s' refused: it leads outside the package", 0, name);
      return kUnsafeName;
    }
    zip_fileinfo info{};
    info.tmz_date = LocalTimeNow();
    // Zero makes the library take the date from tmz_date; any other value would override it.
    info.dosDate = 0;
    const std::size_t n = std::strlen(name);
    // The name check above has refused empty names, so n is at least 1 here.
    if (IsSeparator(name[n - 1])) {
      info.internal_fa = kFolderAttributes;
      info.external_fa = kFolderAttributes;
    }
    const int opened = zipOpenNewFileInZip(writer_, name, &info, nullptr, 0, nullptr, 0, nullptr,
                                           store != 0 ? 0 : Z_DEFLATED, Z_DEFAULT_COMPRESSION);
    if (opened != ZIP_OK) return WriterStatus(opened);
    // Noted only once the library has accepted the entry, so a refused one does not show up in
    // FindWritten.
    NoteWrittenName(name);
  }
  if (length > 0) {
    const int written = zipWriteInFileInZip(writer_, data, length);
    if (written < 0) return WriterStatus(written);
  }
  if (closeEntry != 0) {
    const int closed = zipCloseFileInZip(writer_);
    if (closed != ZIP_OK) return WriterStatus(closed);
  }
  return 0;
}

int zipstorage::Close() {
  if (writer_ == nullptr) return ZIP_PARAMERROR;
  // zipClose appends the central directory and frees the handle even when it fails, so writer_ is
  // cleared before the status is looked at.
  const int status = zipClose(writer_, nullptr);
  writer_ = nullptr;
  return WriterStatus(status);
}

// Saves a memory archive to path. It belongs after Close: until then the buffer lacks the central
// directory that makes it a readable archive.
int zipstorage::WriteToFile(const char* path) {
  // An archive written straight to disk has no buffer and is already where it belongs, so there is
  // nothing to save.
  if (onDisk_ != 0 && start_ == nullptr) return 0;
  if (start_ == nullptr || length_ == 0 || path == nullptr) return nnstatus::kGeneralFailure;
  std::FILE* out = OpenOutputStream(path, "wb");
  if (out == nullptr) return nnstatus::kGeneralFailure;
  // A short write leaves the stream's error flag set: the finish removes
  // the cut package rather than leave it for a book.
  std::fwrite(start_, 1, length_, out);
  return FinishOutputFile(out, path, "Larim") == NOERROR ? 0 : nnstatus::kGeneralFailure;
}

int zipstorage::LoadArchiveFile(const char* path) {
  if (path == nullptr || session_ == nullptr) return nnstatus::kGeneralFailure;
  std::FILE* in = std::fopen(path, "rb");
  if (in == nullptr) return nnstatus::kGeneralFailure;
  int status = 0;
  struct stat st {};
  // Type and size come from the open descriptor, not the path. Only a regular file has an st_size
  // that can be relied on for the allocation.
  if (::fstat(::fileno(in), &st) != 0 || !S_ISREG(st.st_mode)) {
    status = nnstatus::kGeneralFailure;
  } else if (static_cast<unsigned long long>(st.st_size) > kZipMaxBytes) {
    AddInLogMessageText("zipstor: archive %s is too large to be read (%lld bytes)", 0, path,
                        static_cast<long long>(st.st_size));
    status = nnstatus::kGeneralFailure;
  }
  if (status == 0) {
    // The reader draws on the old buffer through the callbacks, so it is closed before the buffer
    // is freed. The checks above come first, so a file they refuse leaves the present archive
    // loaded.
    CloseReader();
    FreeBuffer();
    readOnly_ = 0;
    const DWORD size = static_cast<DWORD>(st.st_size);
    BYTE general = 0;
    // No zeroing is needed: the read below fills the block to its end, and capacity and length are
    // then equal.
    start_ = AllocBuffer(session_, __LINE__, kBufferTag, size, false, &general);
    if (start_ == nullptr) {
      status = nnstatus::kNoMemory;
    } else {
      bufferGeneral_ = general;
      cursor_ = start_;
      capacity_ = size;
      if (std::fread(start_, 1, size, in) != size) {
        FreeBuffer();
        status = nnstatus::kGeneralFailure;
      } else {
        // Set only after a complete read, so a partly filled buffer is never taken for an archive.
        length_ = size;
      }
    }
  }
  // On this failure the archive itself stays loaded; only the status reports the missing times.
  if (status == 0 && !ReadFileTimes(::fileno(in), &Created, &Modified)) status = kTimesUnreadable;
  // The callbacks use the disk whenever file_ is set, so it must be null for the archive to be
  // read from the buffer.
  file_ = nullptr;
  if (status == 0 && path[0] != '\0') {
    char* copy = NurvoAllocString(session_, __LINE__, kNameTag, path, 0);
    // The copy is made before the old path is released; if it fails, the earlier path stays and
    // the load still succeeds.
    if (copy != nullptr) {
      if (path_ != nullptr && path_[0] != '\0') NurvoDealloc(session_, path_);
      path_ = copy;
    }
  }
  const bool closed = std::fclose(in) == 0;
  if (status == 0 && !closed) status = nnstatus::kGeneralFailure;
  return status;
}

int zipstorage::OpenArchiveForReading() {
  CloseReader();
  memoryError_ = 0;
  if (start_ == nullptr || length_ == 0) return -1;
  zlib_filefunc_def table{};
  FillZipIoFunctions(&table);
  table.opaque = this;
  // The null path leads ZipIoOpen to the memory branch, which marks the stream read-only. Writes
  // are then refused until Create or LoadArchiveFile clears the mark.
  reader_ = unzOpen2(nullptr, &table);
  return reader_ != nullptr ? 0 : -1;
}

// Builds a new list in archive order, separate from entries_ and without indexes or data. The
// caller owns it and frees it with FreeZipStorageEntryList. Null means no reader, no entries, or
// none that could be listed.
ZipStorageEntry* zipstorage::ListEntries() {
  if (reader_ == nullptr || unzGoToFirstFile(reader_) != UNZ_OK) return nullptr;
  ZipStorageEntry* head = nullptr;
  ZipStorageEntry* last = nullptr;
  char name[kZipNameBufferSize];
  for (;;) {
    unz_file_info info{};
    // The library terminates only a name shorter than the room it is given.
    std::memset(name, 0, sizeof name);
    if (unzGetCurrentFileInfo(reader_, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    if (name[0] != '\0') {
      if (!IsSafeZipEntryName(name)) {
        AddInLogMessageText("zipstor: entry '%s' left out: its name leads outside the package", 0, name);
      } else if (ZipStorageEntry* node = NewZipStorageEntry(session_, name); node != nullptr) {
        node->Flags = kZipEntryListed;
        node->Prev = last;
        if (last == nullptr) {
          head = node;
        } else {
          last->Next = node;
        }
        last = node;
      }
    }
    // The end of the directory and a damaged record both stop the walk here, and the entries
    // gathered so far are returned.
    if (unzGoToNextFile(reader_) != UNZ_OK) break;
  }
  return head;
}

// Returns 0 when the data was read and checked, 2 when there is no such entry or no reader, and 1
// for an entry that was found but not delivered.
int zipstorage::ExtractEntry(ZipStorageEntry* node, int replace) {
  if (node == nullptr || node->Name == nullptr || reader_ == nullptr) return 2;
  // The 2 asks for a comparison without case, matching the name index; of several matching names
  // the first in the archive is taken.
  if (unzLocateFile(reader_, node->Name, 2) != UNZ_OK) return 2;
  unz_file_info info{};
  if (unzGetCurrentFileInfo(reader_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return 1;
  if (node->Data != nullptr) {
    // Data already held is kept unless replacement is asked for. This also covers data left by an
    // attempt that failed.
    if (replace == 0) return 1;
    ReleaseBuffer(session_, node->Data, node->DataGeneral);
    node->Data = nullptr;
    node->Cursor = nullptr;
    node->Size = 0;
    node->Capacity = 0;
    node->DataGeneral = 0;
  }
  const unsigned long long size = info.uncompressed_size;
  const unsigned long long packed = info.compressed_size;
  // Sizes are read from the archive: one that its own compressed bytes
  // cannot hold is refused before anything is allocated.
  const bool stored = info.compression_method == 0;
  // A packed size cannot exceed the archive, and a stored entry must have equal sizes. For a
  // compressed one, 10 packed bytes allow at most 10 * 1032 + 64 = 10384; the slack leaves room
  // for very small entries.
  if (size > kZipMaxBytes || packed > length_ || (stored && size != packed) ||
      (!stored && size > packed * kDeflateRatioMax + kDeflateSlack)) {
    AddInLogMessageText("zipstor: entry %s is damaged: %llu bytes from %llu", 0, node->Name, size, packed);
    return 1;
  }
  if (size > 0) {
    BYTE general = 0;
    char* data = AllocBuffer(session_, __LINE__, kBufferTag, size, true, &general);
    if (data == nullptr) return 1;
    // The node owns the buffer from here on, so the failure returns below need no release. Whether
    // its content is good is told by kZipEntryRead, not by Data being set.
    node->Data = data;
    node->DataGeneral = general;
    node->Capacity += static_cast<DWORD>(size);
  }
  node->Size = static_cast<DWORD>(size);
  if (unzOpenCurrentFile(reader_) != UNZ_OK) return 1;
  const int read = size > 0 ? unzReadCurrentFile(reader_, node->Data, static_cast<unsigned>(size)) : 0;
  node->Cursor = node->Data;
  // A short read is a damaged entry even when the library's close does not
  // say so (it checks the CRC only of an entry read to its end).
  if (read < 0 || static_cast<unsigned long long>(read) != size) {
    unzCloseCurrentFile(reader_);
    return 1;
  }
  // Data that fails its check is not marked as read.
  if (unzCloseCurrentFile(reader_) != UNZ_OK) return 1;
  node->Flags |= kZipEntryRead;
  return 0;
}

int zipstorage::CloseCurrentEntry() {
  if (reader_ == nullptr) return UNZ_PARAMERROR;
  return unzCloseCurrentFile(reader_);
}
