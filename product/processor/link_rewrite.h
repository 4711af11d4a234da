// Document-link conversion of a message body: before a message is rendered,
// the rich-text Body of the open note is rewritten in memory so that
// document, view and database links become URL hotspots, URL texts, link
// texts or references to attached NDL link files (link_resolve.h decides
// which; link_records.h builds the records). The same walk records whether
// the body holds bitmaps or object storage links and whether the message is
// to be skipped.
//
// Item values are read in canonical form (packed, little-endian): the type
// word 1 (composite), then records, each padded to even length. A record
// header is a signature word; high byte 0: a u32 length follows (6 bytes),
// high byte 0xFF: a u16 length follows (4 bytes), any other high byte is
// the length and the low byte the signature (2 bytes). Lengths count the
// whole record.
//
// The replacement is built whole in new values before the old Body items
// are touched; when it cannot be installed the note keeps its old values.
#pragma once

#include "nnotes/global.h"

struct ZelkJobContext;
struct TrackedBlock;

// A value of this size or more is not a rich-text value we accept, and a
// record length of this or more is invalid; new values stay below it.
constexpr DWORD kBodyValueLimit = 65406;
// Data area of one block of held records.
constexpr DWORD kHeldBlockSize = 32768;
// Status of a $Links index at or past the entry count.
constexpr STATUS kBadLinkIndex = 970;

// The per-call settings read from notes.ini at each conversion (kept here,
// not in the process's shared settings block).
struct LinkRewriteSettings {
  DWORD DocLinkLimit = 0;            // ZELKDocLinkLimit: 0 none, else the most links converted
  WORD DocLinkPreserve = 0;          // ZELKDocLinkPreserve: write each link as it stood too
  WORD ExcludedDocLinkPreserve = 0;  // ZELKExcludedDocLinkPreserve: so for excluded links
  WORD SkipNoLinksItem = 0;          // ZELKSkipNoLinksItem: skip notes without $Links
};

// Records kept back while a link region is open, copied whole, each padded
// to even length. A record larger than the usual area gets a block of its
// own size.
struct HeldRecordBlock {
  BYTE* Data = nullptr;
  DWORD Capacity = 0;  // bytes of Data
  DWORD Used = 0;
  HeldRecordBlock* Next = nullptr;
};

// BodyBuffer states.
constexpr WORD kBodyBufferNone = 0;
constexpr WORD kBodyBufferAllocated = 1;
constexpr WORD kBodyBufferLocked = 2;
constexpr WORD kBodyBufferClosed = 3;

// One future value of a Body item: the type word 1, then records. The
// descriptor itself lives in a tracked block of the job.
struct BodyBuffer {
  BYTE* Start = nullptr;          // the locked value memory
  BYTE* Write = nullptr;          // next free byte
  LONG Capacity = 0;              // kBodyValueLimit
  WORD State = kBodyBufferNone;   // kBodyBuffer*
  DHANDLE MemoryHandle = NULLHANDLE;
  DWORD ValueLength = 0;          // from the type word to the write pointer, when closed
  TrackedBlock* Descriptor = nullptr;
  BodyBuffer* Next = nullptr;
};

// The 40-byte target of a link: replica ID, view UNID, note UNID.
struct LinkTargetId {
  DWORD Replica[2];  // low word first
  DWORD View[4];     // file part then note part, low words first
  DWORD Note[4];
};
static_assert(sizeof(LinkTargetId) == 40);

// The state of one call of ProcessRichTextItems; a region may span items.
struct LinkRewriteState {
  WORD DocLinkType = 0;              // ZELKDocLinkType (0 read as 8)
  WORD ConvertedLinks = 0;           // links that passed the server rules
  BodyBuffer* Current = nullptr;
  BodyBuffer* First = nullptr;
  NOTEHANDLE Note = NULLHANDLE;
  LONG TargetCaptured = 0;           // LinkTarget holds the region's link
  LONG Holding = 0;                  // a link region is open: records are held
  LONG LinkSeen = 0;                 // the checking pass met a link
  LONG RegionHasLink = 0;            // the open region holds a link record
  LONG StopScan = 0;                 // the checking pass stops
  LONG InFileHotspot = 0;            // inside a file hotspot (type 4 or 10)
  HeldRecordBlock* Held = nullptr;
  WORD RegionBeginSignature = 0;     // what the opening CDBEGINRECORD brackets; 0 for a hotspot
  WORD FirstHeldSignature = 0;
  char AnchorText[512] = {};
  char ServerName[80] = {};          // common name of the link's server hint
  char Comment[512] = {};
  LinkTargetId LinkTarget = {};
  ZelkJobContext* Job = nullptr;
  LinkRewriteSettings Settings;      // this call's settings
};

// Converts the links of one message in memory. 0 for every skip and for a
// conversion made; a failure is logged and returned (the note then keeps
// its Body as it was).
STATUS replace_links_in_note(ZelkJobContext* job, NOTEHANDLE note);

// Reads the per-call settings from notes.ini (absent: 0).
LinkRewriteSettings ReadLinkRewriteSettings();

// Both passes over the items of the name and the replacement. *installed
// (may be null) tells whether new items replaced the old ones.
STATUS ProcessRichTextItems(ZelkJobContext* job, NOTEHANDLE note, const char* name,
                            const LinkRewriteSettings& settings, bool* installed);
STATUS CheckRichTextItemZK(NOTEHANDLE note, const BYTE* value, DWORD valueLength, LinkRewriteState* state);
STATUS ScanRecordForRendering(const BYTE* record, WORD signature, DWORD length, LinkRewriteState* state);
STATUS ProcessOneRichTextItemZK(NOTEHANDLE note, const BYTE* value, DWORD valueLength,
                                LinkRewriteState* state);
STATUS RewriteLinkRecords(const BYTE* record, WORD signature, DWORD length, LinkRewriteState* state);

// 1 when the limit is set and count exceeds it.
int IsOverDocLinkLimit(ZelkJobContext* job, DWORD limit, DWORD count);

// Held records: kept back in order, written unchanged by ReleaseHeldRecords
// (which frees them), or dropped by DropHeldRecords.
STATUS HoldRecord(const BYTE* record, DWORD length, WORD signature, LinkRewriteState* state);
STATUS ReleaseHeldRecords(LinkRewriteState* state);
void DropHeldRecords(LinkRewriteState* state);
bool HasHeldRecords(const LinkRewriteState* state);
// Drops the held records and frees every block.
void FreeHeldRecords(LinkRewriteState* state);

// Appends one canonical record to the current buffer, padded to even
// length, starting a new buffer when it does not fit.
STATUS AppendRecord(const void* record, DWORD length, LinkRewriteState* state);
STATUS CreateBodyItemZK(LinkRewriteState* state);
void CloseBodyBuffer(BodyBuffer* buffer);
// Installs the closed buffers as the note's items of the name in place of
// the old ones; on a failure the note keeps its old items and the status
// is returned.
STATUS ReplaceBodyItems(LinkRewriteState* state, const char* name);
void FreeBodyBuffers(LinkRewriteState* state);

// Reads one record header at record (avail bytes): signature and length.
// False when the header does not fit or the length is invalid (below the
// header, kBodyValueLimit or more).
bool ReadRecordHeader(const BYTE* record, DWORD avail, WORD* signature, DWORD* length);
