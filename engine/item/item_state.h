// RTItemState: the working state of one NurvoRTItem, and its face table.
#pragma once

#include "nnotes/cdrecords.h"
#include "nnotes/global.h"
#include "session/color_parsers.h"  // ClientColorFlag, which the item sets

struct AttachmentListEntry;
struct ItemRecords;
struct PoolBlock;

// One face of the item's face table; the layout of a face entry of the
// platform's font table (structure type _CDFONTFACE).
struct FontFaceEntry {
  BYTE Face;      // face id the font IDs of text records use
  BYTE Family;    // pitch and family; family in the high nibble; 0 for the fixed faces
  char Name[32];  // zero-terminated
};
static_assert(sizeof(FontFaceEntry) == 34, "a face entry is 34 bytes");

// Container types of an item.
constexpr WORD kContainerRichText = 0;
constexpr WORD kContainerMime = 3;

// Face table bounds: 8 fixed faces, then at most 246 faces of $Fonts.
constexpr WORD kFixedFaceCount = 8;
constexpr WORD kMaxLoadedFaces = 246;
constexpr WORD kFaceTableSize = 255;

// One cached style mapping of a font: the CSS text and class name the HTML
// writer made for a font ID. Nodes come from the general heap, zeroed.
constexpr int kStyleTextSize = 128;   // 127 characters
constexpr int kStyleClassSize = 32;   // 31 characters
constexpr WORD kStyleMappingInternal = 0x10;
constexpr WORD kStyleMappingOther = 0x04;  // the other kind a lookup accepts

struct _StyleMapping_Info {
  DWORD FontKey;                   // the font ID of a text record
  char StyleText[kStyleTextSize];
  char ClassName[kStyleClassSize];
  WORD Flags;                      // kStyleMapping*
  _StyleMapping_Info* Next;
};

// Design kinds of a design binding, one bit each.
constexpr WORD kDesignKindImageResource = 1;
constexpr WORD kDesignKindXPage = 2;
constexpr WORD kDesignKindCustomControl = 4;
constexpr WORD kDesignKindPage = 8;
constexpr WORD kDesignKindForm = 16;
constexpr WORD kDesignKindSubform = 32;
constexpr WORD kDesignKindSharedField = 128;
constexpr WORD kDesignKindFileResource = 4096;

struct RTItemState {
  WORD ContainerType = kContainerRichText;
  // 1 while the note and database belong to the caller of the binding.
  DWORD BorrowedNote = 0;
  // Canonical work buffers of the record conversions (pool blocks).
  PoolBlock* WorkBlock[2] = {};
  void* WorkData[2] = {};
  // The pending record list (what Commit writes back) and the output list
  // the record writer fills; pool records, freed with the work state.
  ItemRecords* PendingRecords = nullptr;
  ItemRecords* OutputRecords = nullptr;
  // Status of the last Commit that could not write the records (the old
  // values were put back); Save refuses while it is set. 0 otherwise.
  STATUS FailedCommit = NOERROR;
  FontFaceEntry Faces[kFaceTableSize] = {};
  WORD FaceCount = 0;
  WORD ForceToWindow = 0;
  // The item's default text record (no text) and its current copy.
  CDTEXT DefaultText{};
  CDTEXT CurrentText{};
  DWORD DesignBody = 0;  // 1: the bound item is a design element's body
  WORD ImageData = 0;    // 1: the bound item is "$ImageData"
  // The kind of design element a design binding found (kDesignKind*), by
  // which a design copy finds the element's namesake in another database;
  // 0 for any other binding.
  WORD DesignKind = 0;
  WORD DropFF68 = 1;     // 1: the record writer drops 0xFF68 records
  // Set by the record writer when an empty text record was written inside
  // a text BEGIN/END pair; read and cleared by AppendText and InsertText.
  WORD EmptyTextInBegin = 0;
  DWORD TextMergePending = 0;
  DWORD ClientPreference = 0;  // 0 "Web"
  // Where a new $Fonts is built when the note has none (a 65406-byte pool
  // block, made on first use, freed with the item).
  PoolBlock* FontTableBlock = nullptr;
  // Style mappings: the user list (searched and cleared only) and the
  // internal list the HTML writer fills.
  _StyleMapping_Info* UserStyleMappings = nullptr;
  _StyleMapping_Info* InternalStyleMappings = nullptr;
  // During a MIME conversion: the note's attachments, which the HTML import
  // marks when the converted HTML links to one (not owned).
  AttachmentListEntry* Attachments = nullptr;
  // During an HTML conversion from another item: that item's records and
  // this item's earlier ones, for the import of an item's text (not owned).
  ItemRecords* ConversionLists[2] = {};
};

// Writes the 8 fixed faces and sets the face count to 8.
void ResetFaceTable(RTItemState* state);
// Loads the faces of a font-table record (canonical form, after the type
// word; length bytes) from entry 8 on. The face count is bounded by 246 and
// by the bytes there (a count past them is logged).
void LoadFaces(RTItemState* state, const BYTE* record, DWORD length);
