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
#include "session/font_change_text.h"
#include "records/record_list.h"

#include <string>
#include <unordered_map>
#include <vector>

class LSXLsiSession;
class NurvoRTChunk;
class NurvoRTItem;
struct Md5Context;
struct chunkdef_info;

// Bytes of the walker's paragraph-definition holder: the extended form of
// the record. A longer record is cut, a shorter one leaves the rest zero.
constexpr DWORD kPassPabDefinitionSize = 92;
// BEGIN records the walker stacks (entries 1 to 50); deeper ones are
// counted for hotspots and layers but not pushed.
constexpr LONG kBeginStackDepth = 50;
// Table depths the record writer keeps state for (0 outside, 1 to 8).
constexpr LONG kWriterTableDepths = 9;

// A counting walk: instead of selecting occurrences of the counted clause
// (the last clause of the chain), the matcher notes for each index w it
// meets the record at which it first met it. A walk for index w alone is the
// same walk up to there, and begins its first range at that record.
struct IndexFirstRecords {
  const chunkdef_info* Clause = nullptr;  // the counted clause
  std::vector<DWORD> FirstRecord;         // by index; 0 where never met
};

// The paragraph definitions a walk has passed, for the matcher's search of
// the definition a paragraph reference names: per PABID the latest
// definition among the nodes up to Through. Taken in as the cursor moves
// on node by node, so a long item is searched once, not once per paragraph.
struct PassedDefinitions {
  const RecordNode* Through = nullptr;  // the last node taken in; null for none
  std::unordered_map<WORD, const RecordNode*> Latest;
};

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
  // Font of new text, parsed before the walk (element 0 the change, 1 that
  // of the second text); op 2644 keeps the face and size of the first plain
  // text in RememberedFont.
  FontChangeSpec NewTextFont[2];
  FontChangeFlags NewTextGiven[2];
  FONTID RememberedFont;
  Md5Context* Md5;           // ops 80 and 81; session pool
  RecordNode* RenderStart;   // op 2419: first record of the range to render
  DWORD StyleMapBuilt;       // op 2419: this pass built the paragraph style map
  DWORD InFileHotspot;       // op 2647: inside a file-attachment hotspot
  DWORD DropBitmapBody;      // op 2807: the bitmap before was converted; its segments and tables go
  // Two-character wiki delimiters from the current options, NUL-terminated;
  // both empty unless "WikiDelimiters=" gives exactly four characters.
  char WikiOpen[3];
  char WikiClose[3];
  IndexFirstRecords* Counting;  // a counting walk (navigation only), or null
  PassedDefinitions Definitions;  // the matcher's, kept by the walk's cursor
};

// Process-wide and optional: consulted every 100 records; a non-zero answer
// interrupts the walk. Nothing inside the engine sets it; a host may.
using UserInterruptRoutine = WORD (*)(DWORD recordNumber, DWORD hundreds, DWORD length,
                                      ChunkPassContext* context);
extern UserInterruptRoutine UserInterruptHook;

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

// The item's face table as the font parser reads it.
FaceNameList FacesOf(const NurvoRTItem* item);

// Whether an operation rewrites the item (its pass writes a new record list).
bool OperationRewrites(WORD op, DWORD subCode);

// Walks list from its first record (steps of the pass from the walk to the
// end-of-item append): 0 on success (546 from a step counts as success).
STATUS WalkRecordList(ChunkPassContext* context, ItemRecords* list);
