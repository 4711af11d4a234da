// The record list of one rich-text item: the item's stored pieces and a
// doubly linked list of its CD records in host form, with the side data
// later passes need (table shapes, record offsets, entity-encoded text).
// Read from the note by LoadItemRecords, walked with NextRecord and
// PrevRecord, built by the record writer through its segments, written back
// by SaveItemRecords in items of at most 49022 bytes, freed by
// FreeItemRecordList or FreeItemRecords. Nodes, each with its record copy
// right after it, and their side data are slices carved from blocks of the
// session's pool: a list's nodes as read, and their side data, from the
// list's own slabs (ItemRecords::Nodes); others one by one (NewRecordNode).
// Every list frees its nodes through FreeRecordNode (FreeItemRecordList
// frees a whole list's the same way, a batch of slices at a time, or gives
// its slabs back whole when it holds nothing else); a node's data is
// exchanged only through RenewRecordData, its side data made only through
// NewRecordSide. A node stays in the list it was read into, or first
// linked into, until it is freed, and a list holds nodes of its own
// session (or of the heap).
#pragma once

#include "nnotes/global.h"
#include "nnotes/nsfdata.h"
#include "records/writer_book.h"
#include "session/pool_slices.h"

class LSXLsiSession;
class NurvoRTItem;

// Limits of the stored form.
constexpr DWORD kMaxReadRecord = 65406;      // longer records are skipped when read
constexpr DWORD kStoredItemLimit = 49022;    // a saved item holds at most this (type word included)
constexpr DWORD kWriterSegmentSize = 64382;  // capacity of a writer segment
constexpr DWORD kWriterSegmentReserve = 16384;  // a record never leaves less room than this
constexpr int kTableStackDepth = 9;             // open tables the reader tracks

// Node flags.
constexpr WORD kNodeMarked = 0x0001;  // marked by the record writer
constexpr WORD kNodeOwnsData = 0x0002;
constexpr WORD kNodeNewMark = 0x0004;  // written while the pass asked for the mark
constexpr WORD kNodeOwnsSideText = 0x0008;

// Where a node's memory comes from (RecordNode::Origin).
constexpr WORD kNodeFromHeap = 0;  // node and side data of the C library's heap
constexpr WORD kNodeFromPool = 1;  // slices of its list's slabs (read into the list)
constexpr WORD kNodeMadeAlone = 2;  // a slice of its own (NewRecordNode), counted until freed

struct RecordNode {
  WORD Signature;  // whole word for word headers, low byte otherwise
  DWORD Length;    // bytes of the record in host form, header included
  DWORD Number;    // 1 for the first node, +1 for each next, across pieces
  WORD Flags;      // kNode*
  WORD Origin;     // kNodeFrom*
  // The record in host form, Length bytes (at least the host size of its
  // fixed part), then one zero byte when Length is odd.
  BYTE* Data;
  void* SideData;  // shape by signature (below); owned
  RecordNode* Next;
  RecordNode* Prev;
};

// Asks for the memory of the nodes that mostly follow node in a walk of a
// list as read: those nodes are carved one after another from the list's
// slabs, each with its record behind it (about 90 bytes together on
// average), so they lie just past node in memory. The two lines 1 KB
// ahead, more than a node's step, so that a walk that calls this at each
// node passes over no line. A prefetch never faults, whatever the address.
inline void PrefetchFollowingNodes(const RecordNode* node) {
  const char* ahead = reinterpret_cast<const char*>(node) + 1024;
  __builtin_prefetch(ahead);
  __builtin_prefetch(ahead + 64);
}

// Side data by signature.
struct RecordOffsetSide {  // 0x0095
  DWORD Offset;            // of the record in its piece buffer, type word included
  WORD PieceNumber;
};
struct GraphicSide {  // 0x0099
  DWORD ListSize;     // low 16 bits of CanonicalListSize up to this record
  WORD PieceNumber;
};
struct TableSide {  // 0x00A3, 0x00CF
  WORD Rows;
  WORD Columns;
};
struct CellSide {        // 0x00A4, 0x00D0 inside an open table
  RecordNode* PreTable;  // 0xFFFB node saved with the table, or null
  RecordNode* TableBegin;
};
struct EntityTextSide {  // 0xFF85 read with the entity pass
  char* Text;            // owned (node flag 8); multi-byte characters as "&#N;"
  WORD Length;           // bytes of Text
};

// One stored item or one writer segment. Pool memory.
struct ItemPiece {
  BYTE* Buffer;       // null for rich-text pieces read (their records are in the nodes)
  BYTE* StartBuffer;  // the same block as Buffer for read pieces
  DWORD Length;       // item value length with its type word; a segment's capacity, then its use
  WORD PieceNumber;   // 0 for the first piece read
  DWORD FirstRecord;  // range of node numbers that came from this piece
  DWORD LastRecord;
  ItemPiece* Next;
};

// One list. Pool memory, zero-filled; freed by its owner after FreeItemRecords.
struct ItemRecords {
  NOTEHANDLE NoteHandle;
  const char* ItemName;  // borrowed from the item
  BLOCKID ValueBlock;    // of the current piece
  BLOCKID ItemBlock;
  BLOCKID PreviousItemBlock;
  DWORD ValueLength;   // of the current piece, type word included
  WORD DataType;       // of the first piece: 1 rich text, 25 MIME part, other
  BYTE* ReadPosition;  // in the current piece buffer (null once a rich-text piece is read)
  BYTE* StartBuffer;   // of the current piece (likewise)
  DWORD RecordLength;  // as ReadRecordHeader gives them
  WORD RecordSignature;
  DWORD Remaining;       // bytes left in the current piece
  DWORD WriterFlag;      // 1 when made by WriterNewSegment
  RecordNode* LastNode;  // where the record writer appends
  void* HtmlLexer;       // MIME body being re-printed (HTML synchronisation)
  void* HtmlRoot;
  ItemPiece* FirstPiece;
  ItemPiece* CurrentPiece;
  RecordNode* FirstNode;
  PoolSliceGroup Nodes;  // slabs of the nodes read and their side data
};

// The record writer's state, as the record pass embeds it (the second
// member of the pass context). The record writer adds its own members;
// these are the ones the segments use.
struct RecordWriterState {
  LSXLsiSession* Session;
  BYTE* SegmentStart;
  BYTE* WritePosition;
  DWORD SegmentCapacity;  // kWriterSegmentSize
  NurvoRTItem* Item;
  BYTE* LastTextPosition;  // last text record written in this segment, or null
  DHANDLE* Handles;        // platform memory handles the writer holds
  WORD HandleCount;
  DHANDLE LockedBuffer;  // one locked platform buffer, or 0
  WriterBook Book;       // the record writer's bookkeeping
};

// The list of the item's records (into list, or a new pool list when null)
// for the note and name given, else the item's own. Null without an item,
// note or usable name, or when the item holds a record that cannot be
// converted (the item must then not be rewritten); otherwise the list even
// when the read ended early (corrupt records are logged).
ItemRecords* LoadItemRecords(NurvoRTItem* item, DWORD entityPass, ItemRecords* list,
                             NOTEHANDLE note, const char* itemName);
// Fills list from its note and name: 0; 546 when the first piece ends on a
// zero header; 257 after corrupt or skipped records (the other pieces are
// read nonetheless) or when a record of 64383 to 65406 bytes ended the
// read; 263 without memory.
STATUS ReadItemRecords(NurvoRTItem* item, DWORD entityPass, ItemRecords* list);

// A new node, not linked: signature and length set, flags kNodeOwnsData, a
// data block of dataSize bytes (at least 2) holding the first copied bytes
// of record (none when record is null) and zeros after them. The node and
// its data are one slice of the session's pool (of the heap without a
// session), counted there until freed. Null when memory runs out.
RecordNode* NewRecordNode(LSXLsiSession* session, WORD signature, DWORD length,
                          const void* record, DWORD copied, DWORD dataSize);
// Gives the node a new data block of dataSize bytes, from where the node's
// memory comes: the first kept bytes of its present data (kept no more than
// it holds), zeros after them. The old block is freed when the node owns
// it; the node owns the new one. Null (the node unchanged) when memory runs
// out.
BYTE* RenewRecordData(LSXLsiSession* session, RecordNode* node, DWORD dataSize, DWORD kept);
// A zero-filled block of size bytes for the node's side data or side text,
// from where the node's memory comes; null when memory runs out.
void* NewRecordSide(LSXLsiSession* session, const RecordNode* node, DWORD size);
// Frees a block of NewRecordSide for the node (null is ignored).
void FreeRecordSide(const RecordNode* node, void* side);
// Frees a node that is no longer linked: its data when it owns it, its side
// data and side text, then the node itself. Every record list frees its
// nodes through here.
void FreeRecordNode(RecordNode* node);

RecordNode* NextRecord(ItemRecords* list, RecordNode* node);
RecordNode* PrevRecord(ItemRecords* list, RecordNode* node);

// The canonical size of a piece up to node: the type word plus each record
// from the piece's first through node, rounded up to even.
DWORD CanonicalListSize(NurvoRTItem* item, ItemPiece* piece, RecordNode* node);

STATUS WriterNewSegment(RecordWriterState* writer);
STATUS WriterCloseSegment(RecordWriterState* writer);
STATUS ReleaseWriterHandles(RecordWriterState* writer, WORD firstIndex);

// Appends the list as items of its name to its note, converting through
// item: 0, or the first failure (a record the conversion refuses ends the
// save before anything is appended: 257). In MIME mode (item's container
// type 3) the pieces are appended as they were read, a failed append is
// also shown through the host's message routine, and the list's nodes and
// pieces are freed.
STATUS SaveItemRecords(ItemRecords* list, NurvoRTItem* item);
// Empty the list: nodes with their data and side data, pieces with their
// buffers. FreeItemRecords also frees the list's current buffers; the list
// record itself stays with its owner.
STATUS FreeItemRecordList(LSXLsiSession* session, ItemRecords* list);
STATUS FreeItemRecords(LSXLsiSession* session, ItemRecords* list);
