// Basic types of the platform stand-in: the fixed-width words, handles and
// status word every platform call and the engine use.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using SWORD = std::int16_t;
using LONG = std::int32_t;
using BOOL = int;
using NUMBER = double;

// A status word: 0 is success. Platform codes fit in 14 bits (see ERR).
using STATUS = WORD;

// Handles are small integers from one registry per process (handles.h).
using DHANDLE = DWORD;
using MEMHANDLE = DWORD;
using HANDLE = DWORD;
using DBHANDLE = DHANDLE;
using NOTEHANDLE = DHANDLE;
using HMODULE = DHANDLE;

using NOTEID = DWORD;

constexpr DHANDLE NULLHANDLE = 0;
constexpr STATUS NOERROR = 0;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// The platform keeps flag bits above its 14-bit codes; callers compare codes.
constexpr STATUS ERR(STATUS s) { return static_cast<STATUS>(s & 0x3FFF); }

#define NN_EXPORT __attribute__((visibility("default")))
