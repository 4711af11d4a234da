// The session's memory pool: every engine allocation comes from here.
//
// Requests are rounded up to a few size classes and served by blocks that
// are kept for reuse once freed; memory goes back to the platform only in
// bulk (NurvoFreeUpExcess, NurvoDeallocate). Every block in use carries the
// source line and file name of its holder, so that blocks still in use when
// the session ends are reported.
//
// Size classes (request n bytes -> block bytes):
//   1            the shared, read-only empty text ("*CONSTANT")
//   2..32        32
//   33..256      n rounded up to 128
//   257..4096    n rounded up to 512
//   4097..16384  n rounded up to 2048
//   16385..49152 n rounded up to 16384
//   49153..65406 65406
//   above 65406  refused
#pragma once

#include "nnotes/global.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class LSXLsiSession;

// The largest block the pool holds; larger requests are refused, so every
// caller that may need more works in pieces of at most this size.
constexpr DWORD kPoolLargestBlock = 65406;
// Characters of the holder's file name a block keeps.
constexpr int kPoolFileTagMax = 9;

enum PoolBlockKind : WORD {
  kPoolKindHandle = 1,    // OSMemAlloc memory, locked with the handle services
  kPoolKindSecond = 2,    // memory of the platform's second allocator
  kPoolKindConstant = 4,  // the shared constant block
};

// Header of one pool block; a record of its own, outside the block's memory.
struct PoolBlock {
  DWORD Size;      // bytes of the block's memory: its size class
  DWORD UseCount;  // how many times the block was handed out
  WORD CallerLine;  // holder's source line (low 16 bits); 0 when free
  WORD Kind;        // PoolBlockKind
  char CallerFile[kPoolFileTagMax + 1];  // holder's file tag; empty: free
  LSXLsiSession* Owner;
  DHANDLE Handle;  // platform memory handle; 0 when the block has no memory
  void* Data;      // locked address, null while unlocked
  PoolBlock* Next;  // next header of the block list (descending size)
  // Place among the blocks of its class in order of creation; among free
  // blocks of one class the newest (first in the list) is handed out first.
  DWORD Slot;
};

// Number of size classes of 32 to 65406 bytes (the constant block aside).
constexpr int kPoolClassCount = 20;

// The blocks of one size class in order of creation, with one bit per
// block that is set while the block is free.
struct PoolClassBlocks {
  std::vector<PoolBlock*> Blocks;
  std::vector<std::uint64_t> FreeBits;
};

// The pool's blocks by their locked address, so that a free finds its block
// without walking a list of thousands: open addressing with linear probing,
// at most half full.
class PoolAddressIndex {
 public:
  PoolBlock* Find(const void* data) const;
  void Insert(const void* data, PoolBlock* block);
  void Erase(const void* data);

 private:
  struct Slot {
    const void* Data;
    PoolBlock* Block;
  };
  std::size_t Home(const void* data) const;
  void Grow();
  std::vector<Slot> slots_;  // empty, or a power of two of slots
  std::size_t used_ = 0;
};

// Block size serving a request of n bytes (2..65406); 0 when none does.
DWORD PoolSizeClass(DWORD n);

// Data of a block of the request's class, or null. A failed request is
// logged and reported through ReportMessage.
void* NurvoAlloc(LSXLsiSession* session, int line, const char* file, DWORD size, int zeroFill);
// As NurvoAlloc, returning the block's header.
PoolBlock* NurvoAllocBlock(LSXLsiSession* session, int line, const char* file, DWORD size,
                           int zeroFill);
// As NurvoAllocBlock, but a size above 65406 gives null silently.
PoolBlock* NurvoAllocLargeBlock(LSXLsiSession* session, int line, const char* file, DWORD size,
                                int zeroFill);
// Pool copy of text, or of its first count characters when count is not 0
// (a shorter text is padded with zeros); always zero-terminated. An empty
// result is the shared empty text. Null for a null session, file or text.
char* NurvoAllocString(LSXLsiSession* session, int line, const char* file, const char* text,
                       DWORD count);
// Pool copy of the value of key ("Name=") in the option string, or null when
// the key is absent or its value empty. Uses the session's ScratchBuffer1.
char* NurvoAllocOptionValue(LSXLsiSession* session, int line, const char* file,
                            const char* options, const char* key);
// Marks the block of data free. A pointer the pool does not know is logged
// and reported, with hints on the blocks it may belong to.
void NurvoDealloc(LSXLsiSession* session, const void* data);
void NurvoDeallocBlock(LSXLsiSession* session, PoolBlock* block);
// Returns free blocks to the platform: every free block with a non-zero
// mode; with mode 0 only when the free blocks pass the pool's thresholds
// (cutoff, when not 0, selects the large blocks destroyed first).
void NurvoFreeUpExcess(LSXLsiSession* session, int mode, DWORD cutoff);
// Destroys the whole pool, logging blocks still in use (unless messages
// are suppressed). With a non-zero mode only when some block is in use.
void NurvoDeallocate(LSXLsiSession* session, int mode);
// Releases a block's memory, and its header too when bit 0 of deleteFlag is
// set. Returns the header, or null when it was deleted.
PoolBlock* NurvoFreeBlock(PoolBlock* block, int deleteFlag);

// Thresholds of NurvoFreeUpExcess in mode 0.
constexpr DWORD kPoolFreeBlocksMax = 1500;
constexpr DWORD kPoolFreeBytesMax = 1962180;
constexpr DWORD kPoolCountBytesMax = 3270300;
