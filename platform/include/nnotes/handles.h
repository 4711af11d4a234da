// The process-wide handle registry of the platform stand-in.
//
// Every object the platform hands out (memory blocks, databases, notes, ID
// tables, formulas, ...) is reached through a small integer handle, as on the
// real platform. Handles stay below 0x10000 because the engine keeps some of
// them in 16-bit fields. An unknown, closed or wrong-kind handle gives
// kInvalidHandle, never a crash. The registry is internal to the platform's
// modules; the engine only passes the numbers around.
#pragma once

#include "nnotes/global.h"
#include "nnotes/status.h"

#include <memory>

namespace nn {

enum class HandleKind : BYTE {
  Memory = 1,
  Database = 2,
  Note = 3,
  IdTable = 4,
  Formula = 5,
  Compute = 6,
  Collection = 7,
  CharSet = 8,
  Module = 9,
  Other = 10,
  CompoundText = 11,
  BitmapConversion = 12,
  FullTextSearch = 13,
  Mutex = 20,
  Process = 21,
  StatusLine = 22,
  Library = 23,  // a library opened by OSLoadLibrary
};

// Largest handle value; handles are kept in 16 bits by some callers.
constexpr DHANDLE kMaxHandle = 0xFFFF;

// Registers an object and returns its new handle in *out.
// kNoMemory when all handles are in use.
STATUS RegisterHandle(HandleKind kind, std::shared_ptr<void> object, DHANDLE* out);

// The object of a handle, or null (and *status = kInvalidHandle when given)
// for an unknown, closed or wrong-kind handle.
std::shared_ptr<void> LookupHandle(DHANDLE handle, HandleKind kind, STATUS* status = nullptr);

template <class T>
std::shared_ptr<T> LookupHandleAs(DHANDLE handle, HandleKind kind, STATUS* status = nullptr) {
  return std::static_pointer_cast<T>(LookupHandle(handle, kind, status));
}

// Removes a handle; the object lives on while someone still holds it.
STATUS ReleaseHandle(DHANDLE handle, HandleKind kind);

// Number of live handles of a kind (tests use it to find leaks).
DWORD CountHandles(HandleKind kind);

} // namespace nn
