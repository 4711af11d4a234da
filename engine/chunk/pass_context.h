// ChunkPassContext: the state of one operation pass over the record list of
// a chunk's item, and the walker and step entry points that share it.
//
// A pass is created value-initialised (every member zero), filled by
// RunChunkOperation, walked record by record through ProcessRTRecord, and
// destroyed before the pass returns. The record writer receives the address
// of the second member as its writer context.
#pragma once

#include "nnotes/cdrecords.h"
#include "nnotes/global.h"
#include "chunk/building_operations.h"
#include "chunk/matching_operations.h"
#include "htmlimport/import_context.h"
#include "chunk/property_pass.h"
#include "item/item_faces.h"
#include "session/font_change_text.h"
#include "records/record_list.h"
#include "session/attachment_services.h"
#include "writer/paragraph_style_map.h"

#include <memory>
#include <utility>
#include <string>
#include <unordered_map>
#include <vector>

class LSXLsiSession;
class NurvoRTChunk;
class NurvoRTItem;
struct Md5Context;
struct TargetStarts;
struct chunkdef_info;

// Bytes of the walker's paragraph-definition holder: the extended form of
// the record. A longer record is cut, a shorter one leaves the rest zero.
constexpr DWORD kPassPabDefinitionSize = 92;
// BEGIN records the walker stacks (entries 1 to 50); deeper ones are
// counted for hotspots and layers but not pushed.
constexpr LONG kBeginStackDepth = 50;
// Table depths the record writer keeps state for (0 outside, 1 to 8).
constexpr LONG kWriterTableDepths = 9;

// What one navigation walk of a count found: its first target (0 for none),
// its status, and whether the interrupt hook ended it.
struct CountedWalk {
  DWORD First = 0;
  STATUS Status = NOERROR;
  bool Interrupted = false;
};

// A counting walk, for the counted clause (the last clause of the chain).
//
// Noting (a plain or Starts With clause): instead of selecting occurrences,
// the matcher notes for each index w it meets the record at which it first
// met it. A walk for index w alone is the same walk up to there, and begins
// its first range at that record.
//
// Parting (ByWalks; the other scope words): the shared walk is the walk of
// no index (every index test of the counted clause answers as no index
// would). The walk of index k is the same walk up to the record at which a
// test of the counted clause's index first answers otherwise for k; there
// walk k parts from it, is run on from that record by itself until it ends,
// and the shared walk goes on. Walks never parted end as the shared walk.
struct IndexFirstRecords {
  chunkdef_info* Clause = nullptr;  // the counted clause
  std::vector<DWORD> FirstRecord;   // noting: by index; 0 where never met
  bool ByWalks = false;             // parting rather than noting
  bool Parting = false;             // the shared walk is running
  bool Walked = false;              // the record pass ran the count
  bool Interrupted = false;         // the interrupt hook ended the running walk
  std::vector<DWORD> Base;          // parting: the clause's lower bounds for index 1
  std::vector<BYTE> Parted;         // by walk k: 1 once k parted
  std::vector<DWORD> Pending;       // walks that part at the record being walked
  DWORD PartedThrough = 0;          // every walk up to this one parted
  DWORD Limit = 0xFFFFFFFF;         // no walk past this one is needed for the count
  std::vector<CountedWalk> Own;     // by walk k, for those parted
  CountedWalk Shared;
  TargetStarts* Starts = nullptr;   // noting: keeps where each index is first met
};

// The paragraph definitions a walk has passed, for the matcher's search of
// the definition a paragraph reference names: per PABID the latest
// definition among the nodes up to Through. Taken in as the cursor moves
// on node by node, so a long item is searched once, not once per paragraph.
struct PassedDefinitions {
  const RecordNode* Through = nullptr;  // the last node taken in; null for none
  std::unordered_map<WORD, const RecordNode*> Latest;
};

// The latest CDPABDEFINITION of PABID id before the cursor, from the
// pass's index of passed definitions (brought up to the cursor); null for
// none.
const RecordNode* DefinitionBeforeCursor(ChunkPassContext* context, WORD id);

// The parsed font of a FONT or NOTFONT clause, kept for one pass.
struct ClauseFont {
  const chunkdef_info* Clause;
  ParsedFont Font;
};

struct ChunkPassContext {
  LSXLsiSession* Session;
  RecordWriterState Writer;  // the record writer's context; second member
  NurvoRTItem* Item;
  LONG WriterTableDepth;     // 0..8; kept by the walk while the pass does not rewrite
  WORD WriterParagraphCounter;
  DWORD CellFlags[kWriterTableDepths];  // non-zero: paragraph records not tracked
  NOTEHANDLE NoteHandle;
  const char* ItemName;
  STATUS ExtraStatus;        // copied to the chunk when non-zero
  DWORD CellDefinitionFlag;
  // Current paragraph definition (CDPABDEFINITION and its extension) and
  // reference, as the walk last saw them.
  BYTE ParagraphDefinition[kPassPabDefinitionSize];
  CDPABREFERENCE ParagraphReference;
  WORD Op;
  DWORD SubCode;
  DWORD Number1;
  DWORD Number2;
  DWORD Number3;
  const char* Text1;
  DWORD RecordNumber;        // 1-based number of the record being walked
  DWORD LastRecordNumber;
  WORD PreviousSignature;    // of the record walked before; 0 at the first
  DWORD FoundFirst;
  DWORD FoundLast;
  // Nesting counters of the walker.
  LONG HotspotDepth;
  LONG LayerDepth;
  LONG BeginDepth;
  LONG TableDepth;
  LONG OuterTableDepth;      // TableDepth before the current record changed it
  WORD SkipState;            // 1 while a hide region hides paragraphs
  WORD BeginStack[kBeginStackDepth + 1];  // wrapped signatures, entries 1..50
  DWORD TableExtensionFlag;  // a pre-table record already counted the table
  DWORD OnceFlag;
  DWORD InsertedFlag;
  const char* Text2;
  DWORD InRange;             // a matched range is in progress
  DWORD CopyMark;            // first record number not yet copied (rewriting passes)
  // Where the last copy of untouched records stopped in the list Records
  // held then: the node numbered CopyResumeNumber + 1, so that the next
  // copy need not count from the list's head (null: count from the head).
  const ItemRecords* CopyResumeList;
  RecordNode* CopyResumeNode;
  DWORD CopyResumeNumber;
  chunkdef_info* Clauses;
  chunkdef_info* LastClause;
  chunkdef_info* CurrentClause;  // null while every clause is satisfied
  BSIG ParagraphRecord;      // a ready CDPARAGRAPH (signature 0x81, length 2)
  DWORD DefinitionChanged;
  DWORD ReferenceSeen;
  DWORD Rewrite;
  DWORD OpAppliedHere;       // the record step already ran for this record
  DWORD SkipRecordStep;
  DWORD MatchingDone;
  DWORD EndMarkerSeen;
  DWORD ConsumeMark;         // records numbered up to here are dropped by the record step
  RecordNode* Cursor;        // the node being walked
  ItemRecords* Records;      // the list walked
  NurvoRTChunk* Chunk;
  NurvoRTChunk* SecondChunk;
  // Copies the walker works with instead of reaching into the chunk.
  DWORD SingleTarget;        // stop matching after the first range
  STATUS* ChunkStatus;       // the chunk's status word, or null
  CDTEXT* CurrentText;       // the item's current text record, or null
  std::vector<ClauseFont> ClauseFonts;
  // Attachments the removed range names; detached once the pass succeeded.
  std::vector<std::string> RemovedAttachments;
  // Op 76: the package name each stored attachment name was given, so a
  // file two hotspots name enters the package once.
  std::unordered_map<std::string, std::string> ZipAttachmentNames;
  // Op 76: the notes' files read once for the pass's finds, and the next
  // suffix to try per package name (SafePackageName).
  std::unique_ptr<NoteFileIndexes> ZipFileIndexes;
  std::unordered_map<std::string, unsigned> ZipNameSuffixes;
  // Font of new text, parsed before the walk (element 0 the change, 1 that
  // of the second text); op 2644 keeps the face and size of the first plain
  // text in RememberedFont.
  FontChangeSpec NewTextFont[2];
  FontChangeFlags NewTextGiven[2];
  FONTID RememberedFont;
  Md5Context* Md5;           // ops 80 and 81; session pool
  RecordNode* RenderStart;   // op 2419: first record of the range to render
  DWORD StyleMapBuilt;       // op 2419: this pass built the paragraph style map
  // Op 2419: the records the walk passes, for the style map (null when it
  // could not be had: the map then walks the list itself).
  std::unique_ptr<PabStyleMapWalk> StyleMapWalk;
  // Keys the describing writers wrote in this pass, one bit per index of
  // the element's property list: table, graphic, layer, section; and the
  // rule's colour and gradient colour.
  DWORD DescribedKeys[4];
  DWORD RuleKeys[2];
  PropertyPassState Properties;  // the paragraph, table and cell operations
  DWORD InFileHotspot;       // op 2647: inside a file-attachment hotspot
  DWORD DropBitmapBody;      // op 2807: the bitmap before was converted; its segments and tables go
  // Two-character wiki delimiters from the current options, NUL-terminated;
  // both empty unless "WikiDelimiters=" gives exactly four characters.
  char WikiOpen[3];
  char WikiClose[3];
  IndexFirstRecords* Counting;  // a counting walk (navigation only), or null
  PassedDefinitions Definitions;  // the matcher's, kept by the walk's cursor
  // Op 2355: the table depth at which the row copy goes.
  LONG RowTargetDepth;
  // Op 2396: the record ranges of the chunk's rows in sorted order, and
  // the index of the next one to write.
  std::vector<std::pair<DWORD, DWORD>> SortedRows;
  size_t NextSortedRow;
  // Op 71: the field extension before the next field marked it for the
  // browser editor.
  DWORD AlternateEditorFlag;
  DWORD SortedSpanFirst;  // the first row's first record to the last row's last
  DWORD SortedSpanLast;
  // Op 2437: the records of the target it already met or wrote (bits of
  // target_property_set.h), so the append step adds only the missing ones.
  DWORD TargetSetFlags;
  // Op 2417: the parsed paragraph style text, or null when it gave none.
  std::unique_ptr<ParagraphStyleResults> ParagraphStyle;
  // Ops 2386 and 2816: the match list as the pass reads it, or null.
  std::unique_ptr<MatchingPassState> Matching;
  // What the HTML import uses of this pass; BindImportPass fills it.
  ImportPass Import;
};

// Readies context->Import from the pass's own fields (session, item,
// writer, chunk status words, note, chunk style sheet and MIME parts, text
// operand, current record and list; the paragraph pointers point at the
// pass's definition, paragraph record and reference). The import-only
// fields keep what earlier calls left there. Returns &context->Import.
ImportPass* BindImportPass(ChunkPassContext* context);

// Process-wide and optional: consulted every 100 records; a non-zero answer
// interrupts the walk. Nothing inside the engine sets it; a host may.
using UserInterruptRoutine = WORD (*)(DWORD recordNumber, DWORD hundreds, DWORD length,
                                      ChunkPassContext* context);
extern UserInterruptRoutine UserInterruptHook;

// The count of a clause with a scope word: the shared walk of
// IndexFirstRecords from the first record of list, with the walks that part
// from it. Leaves each walk's result in context->Counting; 0.
STATUS CountByWalks(ChunkPassContext* context, ItemRecords* list);

// In the shared walk of a count: index w of the counted clause is tested.
// The walks that select w part from it here; answers false.
bool PartWalksSelecting(IndexFirstRecords* counting, DWORD w);

// In the shared walk of a count: walk k parts from it here.
void PartWalk(IndexFirstRecords* counting, DWORD k);

// A walk as WalkRecordList runs it: StartWalk readies the context for the
// first record of list; WalkRecord walks the record at the cursor and moves
// on (false when the walk ends there: status then holds why, 0 at the end of
// the list); EndWalk settles the status and a range still open.
void StartWalk(ChunkPassContext* context, ItemRecords* list);
bool WalkRecord(ChunkPassContext* context, STATUS* status);
STATUS EndWalk(ChunkPassContext* context, STATUS status);

// One step of the walk for the record at context->Cursor.
STATUS ProcessRTRecord(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);

// The three steps of an operation on a matched range.
STATUS ApplyInsertOperation(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
STATUS ApplyRecordOperation(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
STATUS ApplyAppendOperation(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);

// The element tests of the walker.
int MatchElementDescriptor(chunkdef_info* clause, const BYTE* data, WORD signature,
                           WORD previousSignature, int* complete, ChunkPassContext* context);
int MatchTextDescriptor(chunkdef_info* clause, const BYTE* data, WORD signature,
                        WORD previousSignature, int* selected, int* endBefore, int startMatched,
                        ChunkPassContext* context);

// The index test of a clause: w is selected by one of its ranges (every w
// when it has none).
bool IndexSelected(const chunkdef_info* clause, DWORD w);

// Chains the clause list (and extra, for this pass) and clears the matcher
// state; prepares the context's walker members for a walk from the first
// record.
void PrepareClauses(ChunkPassContext* context, chunkdef_info* clauses, chunkdef_info* extra);

// Whether an operation rewrites the item (its pass writes a new record list).
bool OperationRewrites(WORD op, DWORD subCode);

// Walks list from its first record (steps of the pass from the walk to the
// end-of-item append): 0 on success (546 from a step counts as success).
STATUS WalkRecordList(ChunkPassContext* context, ItemRecords* list);
