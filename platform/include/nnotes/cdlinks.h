// Host form of the rich-text records of hotspots, links, group brackets and
// images, with their structure types for ODSReadMemory / ODSWriteMemory /
// ODSLength (ods.h). Headers as in cdrecords.h; stored records are in
// canonical form (packed, little-endian), whose offsets are given per record.
#pragma once

#include "nnotes/cdrecords.h"
#include "nnotes/global.h"
#include "nnotes/ids.h"

// -- signatures -------------------------------------------------------------------
constexpr WORD SIG_CD_HOTSPOTBEGIN = 0xFFA9;
constexpr WORD SIG_CD_HOTSPOTEND = 0x00AA;      // byte header
constexpr WORD SIG_CD_V4HOTSPOTBEGIN = 0xFFAD;
constexpr WORD SIG_CD_V4HOTSPOTEND = 0x00AE;    // byte header
constexpr WORD SIG_CD_V5HOTSPOTBEGIN = 0xFF7E;
constexpr WORD SIG_CD_V5HOTSPOTEND = 0x007F;    // byte header
constexpr WORD SIG_CD_LINK2 = 0xFF91;
constexpr WORD SIG_CD_LINKEXPORT2 = 0xFF92;
constexpr WORD SIG_CD_HREF = 0xFFF6;            // laid out as a resource link
constexpr WORD SIG_CD_BEGINRECORD = 0x00DD;     // byte header
constexpr WORD SIG_CD_ENDRECORD = 0x00DE;       // byte header
constexpr WORD SIG_CD_BITMAPHEADER = 0x0095;    // long header
constexpr WORD SIG_CD_STORAGELINK = 0xFFC4;
constexpr WORD SIG_CD_GRAPHIC = 0x0099;         // long header
constexpr WORD SIG_CD_IMAGEHEADER = 0x007D;     // long header
constexpr WORD SIG_CD_IMAGESEGMENT = 0x007C;    // long header
constexpr WORD SIG_CD_ALTTEXT = 0xFFCA;

// -- structure types of the conversion catalogue --------------------------------------
constexpr WORD _CDLINK2 = 72;
constexpr WORD _CDLINKEXPORT2 = 97;
constexpr WORD _CDGRAPHIC = 166;
constexpr WORD _CDHOTSPOTBEGIN = 230;
constexpr WORD _CDHOTSPOTEND = 231;
constexpr WORD _CDRESOURCE = 631;
constexpr WORD _CDALTTEXT = 561;
constexpr WORD _CDBEGINRECORD = 577;
constexpr WORD _CDENDRECORD = 578;
constexpr WORD _CDIMAGEHEADER = 705;
constexpr WORD _CDIMAGESEGMENT = 706;

// Hotspot types and flags used by links.
constexpr WORD HOTSPOTREC_TYPE_FILE = 4;
constexpr WORD HOTSPOTREC_TYPE_URL = 11;
constexpr DWORD HOTSPOTREC_RUNFLAG_NOBORDER = 0x00001000;
constexpr DWORD HOTSPOTREC_RUNFLAG_INOTES = 0x00000008;

// Image type of CDIMAGEHEADER.
constexpr WORD CDIMAGETYPE_GIF = 1;

// Canonical: 0 header, 4 Type, 6 Flags, 10 DataLength, 12 data (DataLength
// bytes: for a URL hotspot the URL and its terminator).
struct CDHOTSPOTBEGIN {
  WSIG Header;
  WORD Type;        // HOTSPOTREC_TYPE_*
  DWORD Flags;      // HOTSPOTREC_RUNFLAG_* bits
  WORD DataLength;  // bytes of data after the structure
};

struct CDHOTSPOTEND {
  BSIG Header;
};

// Canonical: 0 header, 4 LinkID (0-based index into the note's $Links);
// comment, server hint and anchor follow, each zero-terminated.
struct CDLINK2 {
  WSIG Header;
  WORD LinkID;
};

// Canonical: 0 header, 4 the note link (40 bytes); texts as CDLINK2.
struct CDLINKEXPORT2 {
  WSIG Header;
  NOTELINK NoteLink;
};

// Canonical: 0 header (2 bytes), 2 Version, 4 Signature of the enclosed
// construct.
struct CDBEGINRECORD {
  BSIG Header;
  WORD Version;
  WORD Signature;
};
using CDENDRECORD = CDBEGINRECORD;

struct RECTSIZE {
  WORD width;   // twips
  WORD height;  // twips
};

struct CROPRECT {
  WORD left;
  WORD top;
  WORD right;
  WORD bottom;
};

// Canonical (28 bytes): 0 header, 6 DestSize, 10 CropSize, 14 CropOffset,
// 22 fResize, 24 Version, 25 bFlags, 26 wReserved.
struct CDGRAPHIC {
  LSIG Header;
  RECTSIZE DestSize;    // 0: the image's own size
  RECTSIZE CropSize;
  CROPRECT CropOffset;
  WORD fResize;
  BYTE Version;         // 1
  BYTE bFlags;
  WORD wReserved;
};

// Canonical (28 bytes): 0 header, 6 ImageType, 8 Width, 10 Height,
// 12 ImageDataSize, 16 SegCount, 20 Flags, 24 Reserved.
struct CDIMAGEHEADER {
  LSIG Header;
  WORD ImageType;       // CDIMAGETYPE_*
  WORD Width;           // pixels
  WORD Height;          // pixels
  DWORD ImageDataSize;  // bytes of the image over all segments
  DWORD SegCount;
  DWORD Flags;
  DWORD Reserved;
};

// Canonical (10 bytes): 0 header, 6 DataSize, 8 SegSize; the data follows,
// padded to SegSize.
struct CDIMAGESEGMENT {
  LSIG Header;
  WORD DataSize;  // bytes of image data
  WORD SegSize;   // DataSize rounded up to even
};

// Canonical (12 bytes): 0 header, 4 wLength, 6 Reserved1, 8 Reserved2; the
// text (wLength bytes, no terminator) follows.
struct CDALTTEXT {
  WSIG Header;
  WORD wLength;
  WORD Reserved1;
  DWORD Reserved2;
};

// Canonical (26 bytes): 0 header, 4 Flags, 8 Type, 10 ResourceClass,
// 12 Length1, 14 ServerHintLength, 16 FileHintLength, 18 Reserved; the
// hints and the name follow.
struct CDRESOURCE {
  WSIG Header;
  DWORD Flags;
  WORD Type;
  WORD ResourceClass;
  WORD Length1;
  WORD ServerHintLength;
  WORD FileHintLength;
  BYTE Reserved[8];
};

static_assert(sizeof(CDHOTSPOTBEGIN) == 16 && sizeof(CDHOTSPOTEND) == 2);
static_assert(sizeof(CDLINK2) == 6 && sizeof(CDLINKEXPORT2) == 44);
static_assert(sizeof(CDBEGINRECORD) == 6 && sizeof(CDGRAPHIC) == 32);
static_assert(sizeof(CDIMAGEHEADER) == 32 && sizeof(CDIMAGESEGMENT) == 12);
static_assert(sizeof(CDALTTEXT) == 12 && sizeof(CDRESOURCE) == 28);
