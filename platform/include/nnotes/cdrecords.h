// Host form of the rich-text (CD) records the engine builds or reads field
// by field, their signatures and their structure types for ODSReadMemory /
// ODSWriteMemory / ODSLength.
//
// Every record starts with a header whose first word is the signature:
//   high byte 0xFF  word header: WORD signature, WORD length       (4 bytes)
//   high byte 0x00  long header: WORD signature, DWORD length      (6 bytes)
//   otherwise       byte header: BYTE signature, BYTE length       (2 bytes)
// The length counts the whole record, header included. Stored records are in
// canonical form (packed, little-endian); the structures below are the host
// form (natural alignment), converted only through the ods.h calls.
#pragma once

#include "nnotes/global.h"

// -- headers --------------------------------------------------------------------
struct BSIG {
  BYTE Signature;
  BYTE Length;  // bytes of the record, 2..255
};

struct WSIG {
  WORD Signature;  // 0xFF00..0xFFFF
  WORD Length;     // bytes of the record
};

struct LSIG {
  WORD Signature;  // 0x0000..0x00FF
  DWORD Length;    // bytes of the record
};

// A font ID: face id (low byte), attributes, colour index, point size (high
// byte).
using FONTID = DWORD;

constexpr FONTID MakeFontId(BYTE face, BYTE attributes, BYTE color, BYTE pointSize) {
  return static_cast<FONTID>(face) | static_cast<FONTID>(attributes) << 8 |
         static_cast<FONTID>(color) << 16 | static_cast<FONTID>(pointSize) << 24;
}

// -- signatures -----------------------------------------------------------------
constexpr WORD SIG_CD_PABDEFINITION = 0xFF82;
constexpr WORD SIG_CD_PABREFERENCE = 0x83;  // byte header
constexpr WORD SIG_CD_TEXT = 0xFF85;
constexpr WORD SIG_CD_FONTTABLE = 0xFF8B;
constexpr WORD SIG_CD_FILESEGMENT = 96;  // long header
constexpr WORD SIG_CD_FILEHEADER = 97;   // long header

// -- structure types of the conversion catalogue ------------------------------------
constexpr WORD _CDPABDEFINITION = 110;
constexpr WORD _CDPABREFERENCE = 111;
constexpr WORD _CDTEXT = 113;
constexpr WORD _CDFILEHEADER = 835;
constexpr WORD _CDFILESEGMENT = 836;
// _CDFONTTABLE (119) and _CDFONTFACE (120) are in ods.h.

// -- records ------------------------------------------------------------------------
// Paragraph definition. Lengths in twips (1440 an inch).
struct CDPABDEFINITION {
  WSIG Header;
  WORD PABID;                  // paragraph id, 1-based
  WORD JustifyMode;            // 0 left .. 4 none
  WORD LineSpacing;            // 0 single, 1 one and a half, 2 double
  WORD ParagraphSpacingBefore; // same units as LineSpacing
  WORD ParagraphSpacingAfter;
  WORD LeftMargin;             // twips
  WORD RightMargin;            // twips from the right edge; 0 = the page's
  WORD FirstLineLeftMargin;    // twips
  WORD Tabs;                   // tab stops in use, 0..20
  SWORD Tab[20];               // twips
  WORD Flags;
  DWORD TabTypes;              // two bits a tab
  WORD Flags2;
};

// Reference from the text that follows to a paragraph definition.
struct CDPABREFERENCE {
  BSIG Header;
  WORD PABID;
};

// A run of text in one font; the text bytes (LMBCS) follow the structure.
struct CDTEXT {
  WSIG Header;
  FONTID FontID;
};

// Font table of a note's $Fonts item; Fonts face entries (CDFACE) follow.
struct CDFONTTABLE {
  WSIG Header;
  WORD Fonts;  // face entries that follow
};

struct CDFACE {
  BYTE Face;      // face id
  BYTE Family;    // pitch and family; family in the high nibble
  char Name[32];  // zero-terminated face name
};

// First record of a file resource's $FileData: the size of the whole file.
struct CDFILEHEADER {
  LSIG Header;
  WORD FileExtLen;     // bytes of the file-name extension after the record
  DWORD FileDataSize;  // bytes of the file across all segments
  DWORD SegCount;      // file-segment records that follow
  DWORD Flags;
  DWORD Reserved;
};

// One piece of the file: DataSize bytes follow the structure, padded to
// SegSize.
struct CDFILESEGMENT {
  LSIG Header;
  WORD DataSize;  // bytes of file data in this segment
  WORD SegSize;   // DataSize rounded up to even
  DWORD Flags;
  DWORD Reserved;
};
