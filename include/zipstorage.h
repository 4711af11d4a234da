// zipstorage: the engine's zip container.
//
// One archive being written, or one archive read into memory, held either
// in a growable memory buffer or in a file on disk. The archive code is the
// zip library's; this class hands it a file-function table (ZipIo*) whose
// callbacks work on the object's disk file when one is open and on its
// memory buffer otherwise, so the same code writes a package to disk or
// into memory. Every allocation comes from the owning session's pool; the
// pool's blocks hold at most 65406 bytes, so a buffer larger than that is
// taken from the general allocator and freed there.
//
// Writer: Create, AddEntry (one entry open at a time, possibly built from
// several calls), Close, then WriteToFile or Data()/Length() for a memory
// archive. Reader: LoadArchiveFile, OpenArchiveForReading, ListEntries,
// ExtractEntry per wanted entry, CloseCurrentEntry.
//
// Entry names are paths inside the package. A name that is absolute, has a
// drive prefix or a ".." component would lead whoever unpacks the archive
// outside its folder: AddEntry refuses it and ListEntries leaves it out.
//
// Status values: 0 success; 257 failure; 263 out of memory (also where the
// zip library's compressor could not get memory, counted as the run's
// failed allocation); 269 the file's times could not be read; negative
// values are the zip library's statuses (-104 for a null name or data, -102
// for an unsafe name); -1 a failed open.
#pragma once

#include "LSXLsiSession.h"
#include "nnotes/global.h"
#include "nnotes/timedate.h"

#include <cstdio>
#include <memory>

struct zlib_filefunc_def_s;
struct ZipNameIndex;

// The platform status of a failed write (AddEntry, Close): 263 when memory
// ran out, else 267 (a file read or write error); 0 for 0.
STATUS ZipWriteFailureStatus(int zipStatus);

// Flags of a ZipStorageEntry.
constexpr WORD kZipEntryListed = 1;   // listed from an archive
constexpr WORD kZipEntryRead = 2;     // its data was extracted
constexpr WORD kZipEntryWritten = 8;  // written by AddEntry

// Bytes a memory archive starts with.
constexpr DWORD kZipInitialBuffer = 16384;
// Largest archive held in memory and largest entry extracted: the archive
// format without its 64-bit extension counts in 32 bits, and the library's
// 32-bit interface reports positions as signed longs.
constexpr DWORD kZipMaxBytes = 0x7FFFFFFF;
// Bytes of the name buffer an entry's information is read with, terminator
// included.
constexpr DWORD kZipNameBufferSize = 256;

// One node of an entry list: the names written into an archive, or the
// entries listed from one with the data extracted for them. Nodes, names
// and data are session pool memory (a node and its name share one slice);
// a node is made with NewZipStorageEntry and freed (name and data with it)
// by FreeZipStorageEntry.
struct ZipStorageEntry {
  LSXLsiSession* Session;  // pool of the node, its name and its data
  char* Name;              // path inside the archive
  DWORD Size;              // bytes of Data: the entry's uncompressed size
  DWORD Capacity;          // bytes allocated for Data
  WORD Index;   // 1-based position in a writer's list; 0 in a listing
  WORD Flags;   // kZipEntryListed, kZipEntryRead, kZipEntryWritten
  char* Cursor;  // read position in Data; Data after extraction
  char* Data;    // the entry's bytes; null until extracted (and for size 0)
  ZipStorageEntry* Next;
  ZipStorageEntry* Prev;
  BYTE DataGeneral;  // 1: Data came from the general allocator (above a pool block)
};

// A new node holding a copy of name, every other field empty; null when the
// session or name is null or no memory is had.
ZipStorageEntry* NewZipStorageEntry(LSXLsiSession* session, const char* name);
// Frees the node with its name and data.
void FreeZipStorageEntry(ZipStorageEntry* node);
// Frees every node of the list from head on.
void FreeZipStorageEntryList(ZipStorageEntry* head);
// 1 when name may be written into a package: not empty, not absolute
// ('/' or '\' first), no drive prefix ("C:") and no ".." component.
int IsSafeZipEntryName(const char* name);

// The file-function table of a zipstorage: ZipIoOpen, ZipIoRead,
// ZipIoWrite, ZipIoTell, ZipIoSeek, ZipIoClose, ZipIoError, in that order,
// and a null opaque pointer (the opener sets it to the object). Each
// callback takes the zipstorage as its first argument.
void FillZipIoFunctions(zlib_filefunc_def_s* table);
// Opens the named file (mode bits: access 3 = 1 read "rb", else existing 4
// "r+b", else create 8 "wb"), the stored file for a name with none of them,
// or without a name the memory buffer (null when there is none).
void* ZipIoOpen(void* object, const char* name, int mode);
// Memory: size bytes at the cursor, or 0 and nothing moved when fewer
// remain before the end of the archive.
unsigned long ZipIoRead(void* object, void* stream, void* destination, unsigned long size);
// Memory: writes at the cursor, growing the buffer (by half its capacity,
// or by the whole need when that is more); 0 when it cannot grow.
unsigned long ZipIoWrite(void* object, void* stream, const void* source, unsigned long size);
long ZipIoTell(void* object, void* stream);
// Origin 0 start, 1 current, 2 end; -1 for another origin. Memory: a
// target past the capacity grows the buffer (by 1024 bytes at least) while
// writing; an archive opened for reading never grows and refuses a target
// past its end.
long ZipIoSeek(void* object, void* stream, unsigned long offset, int origin);
int ZipIoClose(void* object, void* stream);
int ZipIoError(void* object, void* stream);

class NN_EXPORT zipstorage : public SessionObject {
 public:
  explicit zipstorage(LSXLsiSession* session);
  // Closes what is still open (an unfinished archive is finished first, so
  // its file is a valid archive), frees the buffer, the path and the entry
  // list.
  ~zipstorage() override;

  // Starts an archive: in the file path (created, or with mode 2 added to
  // as an existing archive), or without a path in a new zero-filled memory
  // buffer of 16384 bytes (an earlier buffer is freed). 0, or -1 when the
  // buffer cannot be had or the zip library refuses.
  int Create(int mode, const char* path);
  // Writes data into the archive. With openEntry set a new entry name is
  // started (time stamped now; a name ending in '/' or '\' is a folder;
  // stored when store is set, else deflated) and noted in the entry list
  // (one node per name, compared without case). length bytes are then
  // written into the open entry, which is closed when closeEntry is set.
  // -104 for a null name or data, -102 for an unsafe name (logged), the
  // zip library's status when it fails, else 0.
  int AddEntry(const char* name, const char* data, DWORD length, int openEntry, int closeEntry,
               int store);
  // Finishes the archive being written (its central directory): the zip
  // library's status; -102 when none is being written.
  int Close();
  // Writes a finished memory archive to the file path: 0, or 257 when there
  // is nothing to write, no path, or the file cannot be written. An archive
  // written on disk is already there: 0, nothing done.
  int WriteToFile(const char* path);
  // Reads the archive file path whole into memory: 0; 257 when it cannot
  // be opened, read or closed or is too large; 263 without memory (also for
  // an empty file); 269 when its times cannot be read.
  int LoadArchiveFile(const char* path);
  // Opens the memory archive for reading: 0, or -1 when it is not an
  // archive the zip library can read.
  int OpenArchiveForReading();
  // A new list of the archive's entries (flags kZipEntryListed, index 0), or
  // null when it has none. Entries without a name and entries with an unsafe
  // name (logged) are left out. The list belongs to the caller
  // (FreeZipStorageEntryList).
  ZipStorageEntry* ListEntries();
  // Reads the entry named by node (found without case) whole into the
  // node's data: 0; 2 for a null node or a name the archive does not hold;
  // 1 when its information, memory or bytes cannot be had, the bytes do not
  // check, or the node already holds data and replace is 0.
  int ExtractEntry(ZipStorageEntry* node, int replace);
  // Closes the entry open for reading (checking its CRC when it was read
  // whole): the zip library's status; -102 when no archive is open.
  int CloseCurrentEntry();

  // The memory archive: its first byte (null when the archive is on disk
  // or not made) and its bytes.
  const char* Data() const { return start_; }
  DWORD Length() const { return length_; }
  DWORD Capacity() const { return capacity_; }
  // 1 when the library's last open was of a named file.
  DWORD OnDisk() const { return onDisk_; }
  // Path of the archive file read by LoadArchiveFile, or null.
  const char* Path() const { return path_; }
  // Names written by AddEntry, in the order first written.
  ZipStorageEntry* Entries() const { return entries_; }
  // The written entry of that name (without case), or null. Names are
  // hashed, so a package of many entries is built in linear time.
  ZipStorageEntry* FindWritten(const char* name) const;
  LSXLsiSession* Session() const { return session_; }

  // Creation and modification time of the archive file read by
  // LoadArchiveFile; the time of construction until then.
  TIMEDATE Created;
  TIMEDATE Modified;

 private:
  friend void* ZipIoOpen(void*, const char*, int);
  friend unsigned long ZipIoRead(void*, void*, void*, unsigned long);
  friend unsigned long ZipIoWrite(void*, void*, const void*, unsigned long);
  friend long ZipIoTell(void*, void*);
  friend long ZipIoSeek(void*, void*, unsigned long, int);
  friend int ZipIoClose(void*, void*);
  friend int ZipIoError(void*, void*);

  void FreeBuffer();
  void CloseReader();
  // Grows the memory buffer to at least newCapacity bytes, the new bytes
  // zeroed: false when it cannot (the buffer is then unchanged).
  bool GrowBuffer(unsigned long long newCapacity);
  ZipStorageEntry* NoteWrittenName(const char* name);

  LSXLsiSession* session_;
  char* start_ = nullptr;   // memory archive; null when on disk
  char* cursor_ = nullptr;  // position in the memory archive
  void* writer_ = nullptr;  // archive open for writing
  void* reader_ = nullptr;  // archive open for reading
  DWORD length_ = 0;        // furthest byte written or reached
  DWORD capacity_ = 0;      // bytes allocated at start_
  DWORD memoryError_ = 0;   // error state of the memory stream
  std::FILE* file_ = nullptr;  // the disk file while the archive is on disk
  DWORD onDisk_ = 0;
  char* path_ = nullptr;
  ZipStorageEntry* entries_ = nullptr;
  ZipStorageEntry* lastEntry_ = nullptr;
  std::unique_ptr<ZipNameIndex> names_;  // entries_ by name without case
  BYTE bufferGeneral_ = 0;  // 1: start_ came from the general allocator
  BYTE readOnly_ = 0;       // 1: the memory stream was opened for reading only
};
