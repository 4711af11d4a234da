// Host form of the file object (structure type _FILEOBJECT, 58) and of the
// MIME part header (_MIME_PART, 639), and their constants. ODSReadMemory and
// ODSWriteMemory (ods.h) convert them from and to the stored form below
// (canonical form: packed, little-endian).
//
// FILEOBJECT, canonical form, 36 bytes:
//   0  WORD   Header.ObjectType   OBJECT_FILE (0)
//   2  DWORD  Header.RRV          database object holding the file's bytes
//   6  WORD   FileNameLength      bytes of the name that follows, no terminator
//   8  WORD   HostType            HOST_* (0 for files attached here)
//  10  WORD   CompressionType     0 none
//  12  WORD   FileAttributes      0
//  14  WORD   Flags               0
//  16  DWORD  FileSize            bytes of the contents
//  20  TIMEDATE FileCreated
//  28  TIMEDATE FileModified
// MIME_PART, canonical form, 20 bytes:
//   0  WORD   wVersion            2
//   2  DWORD  dwFlags             MIME_PART_* bits
//   6  BYTE   cPartType           MIME_PART_PROLOG / BODY / EPILOG
//   7  BYTE   cSpare
//   8  WORD   wByteCount          boundary + headers + body bytes
//  10  WORD   wBoundaryLen
//  12  WORD   wHeadersLen
//  14  WORD   wSpare
//  16  DWORD  dwSpare
#pragma once

#include "nnotes/global.h"
#include "nnotes/ods.h"
#include "nnotes/timedate.h"

// Stored sizes (ODSLength of the two types).
constexpr WORD ODS_FILEOBJECT_SIZE = 36;
constexpr WORD ODS_MIME_PART_SIZE = 20;

constexpr WORD OBJECT_FILE = 0;
constexpr WORD HOST_MSDOS = 0;
constexpr WORD HOST_CDSTORAGE = 0x0800;

constexpr DWORD MIME_PART_HAS_BOUNDARY = 0x00000001;
constexpr DWORD MIME_PART_HAS_HEADERS = 0x00000002;
constexpr DWORD MIME_PART_BODY_IN_DBOBJECT = 0x00000004;
constexpr DWORD MIME_PART_SHARED_DBOBJECT = 0x00000008;
constexpr BYTE MIME_PART_PROLOG = 1;
constexpr BYTE MIME_PART_BODY = 2;
constexpr BYTE MIME_PART_EPILOG = 3;

struct OBJECT_DESCRIPTOR {
  WORD ObjectType;  // OBJECT_FILE
  DWORD RRV;        // database object ID
};

struct FILEOBJECT {
  OBJECT_DESCRIPTOR Header;
  WORD FileNameLength;   // bytes, no terminator
  WORD HostType;         // HOST_*
  WORD CompressionType;  // 0: none
  WORD FileAttributes;
  WORD Flags;
  DWORD FileSize;        // bytes
  TIMEDATE FileCreated;
  TIMEDATE FileModified;
};

struct MIME_PART {
  WORD wVersion;      // 2
  DWORD dwFlags;      // MIME_PART_* bits
  BYTE cPartType;     // MIME_PART_PROLOG, _BODY or _EPILOG
  BYTE cSpare;
  WORD wByteCount;    // boundary + headers + body bytes
  WORD wBoundaryLen;  // bytes
  WORD wHeadersLen;   // bytes
  WORD wSpare;
  DWORD dwSpare;
};
