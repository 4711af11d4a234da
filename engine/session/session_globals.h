// SessionGlobals: the state record of one engine session.
//
// One zero-initialised record per session, allocated by the constructor from
// platform memory and freed by the destructor. The subsystems that work
// through the session keep their hand-over state here; a subsystem adds the
// members it owns to the group they belong to. InitializeGlobalVariables
// clears the per-operation group (RecordPassState) as a whole, so members
// added there are reset with it.
#pragma once

#include "LSXLsiSession.h"
#include "nnotes/global.h"
#include "nnotes/nls.h"
#include "nnotes/timedate.h"
#include "session/memory_pool.h"
#include "session/pool_slices.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class NurvoRTChunk;
struct ConversionContext;
struct SelectionIdArray;
struct MatchListCache;
struct PoolBlock;

// Size of the large work areas of the state record: the pool's largest block.
constexpr DWORD kSessionWorkAreaSize = 65406;

// KeywordMatching's buffer of collected keywords, and the most it fills:
// keywords stop being added once it holds this many characters.
constexpr DWORD kMatchKeywordBufferSize = 65406;
constexpr DWORD kMatchKeywordFill = 64905;

// What the cached keyword match list was built from, and when.
struct MatchListIdentity {
  char Server[256];
  char Database[256];
  char View[256];
  char KeyFormula[64];
  char ResultFormula[64];
  WORD KeywordCount;
  BYTE ViewId[28];       // the view's originator ID as the match work area holds it
  std::int64_t BuildTime;  // seconds since the epoch
};

// Per-operation state shared by the chunk methods, the record pass and the
// record composers. Cleared by InitializeGlobalVariables.
struct RecordPassState {
  // Record numbers (1-based) of the first and last record a locating walk
  // matched; 0 when nothing matched.
  DWORD FirstTarget;
  DWORD SecondTarget;
  // Property code and result kind of the last chunk property request.
  WORD PropertyCode;
  WORD PropertyResultKind;
  // Result places of the record queries besides the two above.
  WORD FoundCount;   // content tests: 1 after the first hit, else 0
  WORD RecordType;   // a record signature
  WORD ParagraphId;  // a paragraph-definition id
  // Colour of the last font change of new text: RGB 0x00BBGGRR and the
  // colour flags (highlight bits); cleared at the start of each pass.
  DWORD NewTextRgb;
  WORD NewTextColorFlags;
  // The palette index of that colour, shared with the section writer.
  WORD NewTextColorIndex;
  // The colour the cell-colour change gives the selected cells, as the
  // chunk property CellColor last set it: palette index and RGB.
  WORD CellColorIndex;
  DWORD CellColorRgb;
  // The left and right margin (twips) of the cell the cell-margin query
  // found.
  WORD CellLeftMargin;
  WORD CellRightMargin;
  // The option text the calling chunk method stores for the duration of its
  // call (the caller's memory), read by the passes it runs; null for none.
  const char* CurrentOptions;
  // The attachment time op 65 read last (created or modified).
  TIMEDATE AttachmentTime;
};

// Columns a composed table may have.
constexpr int kComposeTableColumns = 64;

// What the chunk's table operations hand the table composer besides the
// table's own property string. Process-wide in effect: one pass composes
// at a time.
struct TableComposeInputs {
  // One property string per column (the caller's memory), null for none.
  const char* ColumnStrings[kComposeTableColumns];
  WORD ColumnWidths[kComposeTableColumns];  // twips
  WORD NegativeWidth[kComposeTableColumns];  // 1: the width was given negative (fixed)
  WORD TableWidth;                           // twips (the item's default table width)
  // Fit the table to the window (cells get fractional widths).
  DWORD FitToWindow;
  // A compiled hide-when formula for the table's paragraphs (the caller's
  // memory), with its length; null for none.
  const BYTE* HideFormula;
  WORD HideFormulaLength;
};

// Positions a face renumbering covers: face ids are bytes.
constexpr int kFaceRenumberingSize = 255;

// How the face ids of the last merged foreign font table map to the ids of
// the note it was merged into, by the foreign face's position.
struct FaceRenumbering {
  // 1-based position of the last foreign face whose id changed or that was
  // added; 0: no id changes.
  WORD Changed;
  BYTE OldIds[kFaceRenumberingSize];  // the foreign table's ids
  BYTE NewIds[kFaceRenumberingSize];  // this note's ids; 255 = not found
};

// The face id that a text record of the merged table takes in place of
// face: the new id of the first position below the marker whose old id is
// face and whose new id is below 200. Faces 0 to 4 are the standard ones
// and keep their ids. False (newFace untouched) when face stays.
inline bool RenumberedFace(const FaceRenumbering& map, BYTE face, BYTE* newFace) {
  if (face <= 4) return false;
  for (WORD i = 0; i < map.Changed && i < kFaceRenumberingSize; ++i) {
    if (map.OldIds[i] == face && map.NewIds[i] < 200) {
      *newFace = map.NewIds[i];
      return true;
    }
  }
  return false;
}

// Handles a session keeps for the markers of one rendering.
constexpr int kMaxRenderHandles = 16;

// The identifiers and texts of the last document link a composer wrote,
// for the record operation that changes existing links. Each doclink
// composition clears the marks and overwrites the rest; the texts are
// copies, so they outlive the chunk's slots they came from.
struct LastComposedLink {
  BYTE ReplicaId[8];
  BYTE ViewUnid[16];
  BYTE NoteUnid[16];
  // 'Y' when the identifier was parsed from its text for the last link.
  char ReplicaParsed;
  char ViewParsed;
  char NoteParsed;
  std::string Comment;
  std::string Hint;
  std::string Anchor;
};

struct SessionGlobals {
  // The platform's information on the current character set (LMBCS), passed
  // to every character-set length, test and translation call of the engine.
  NLS_PINFO CharsetInfo;

  // -- composers ---------------------------------------------------------------
  TableComposeInputs Table;

  // -- keyword matching ---------------------------------------------------------
  MatchListCache* MatchList;  // owned; null until a matching call builds one
  MatchListIdentity MatchIdentity;
  BYTE MatchWorkArea[28];
  // The matching call in progress, for its passes (all 0 outside one): the
  // key database it opened, the started result and properties formulas
  // (computations; 0: none), and KeywordMatching's buffer of collected
  // keywords (kMatchKeywordBufferSize bytes) with the length it holds.
  DBHANDLE MatchDb;
  DHANDLE MatchResultFormula;
  DHANDLE MatchPropertiesFormula;
  char* MatchKeywords;
  DWORD MatchKeywordsLength;
  // A view collection left open by view lookups (BuildSelectionIdTable's
  // shared view); whoever finds it set closes it and clears it, and the
  // session's end closes it.
  DHANDLE OpenViewCollection;
  // Note IDs the last collecting BuildSelectionIdTable found; owned (new),
  // null when none.
  SelectionIdArray* SelectionIds;

  // -- rendering -------------------------------------------------------------------
  // Kept between renderings with "CacheContext=Yes"; pool memory.
  ConversionContext* CachedContext;
  // Note and database handles the caller allows the markers of stored
  // document text to name (RegisterRenderHandle).
  DWORD RenderHandles[kMaxRenderHandles];
  WORD RenderHandleCount;
  void* ItemExportState;
  BYTE RecordWriterArea[kSessionWorkAreaSize];
  BYTE WriterOutputArea[kSessionWorkAreaSize];
  // Shared output buffer of GetOneSegBuffer.
  BYTE OneSegBuffer[kSessionWorkAreaSize];
  RecordPassState Pass;
  // Paragraph definitions queued by the chunk operations (pool blocks, each
  // a whole record in host form); the record writer writes one ahead of the
  // first reference to its id. Emptied at the start of each pass.
  BYTE* PendingPabDefs[1000];
  DWORD PendingPabDefCount;
  // Paragraph definitions a pass removed or replaced, kept (pool blocks of
  // 92 bytes, zero-filled past the record) with their old ids so that the
  // pass can write one again ahead of a later reference to it. Emptied at
  // the start and end of every pass.
  BYTE* DisplacedPabDefs[1000];
  DWORD DisplacedPabDefCount;
  // 1: records the writer appends carry the matching mark (node flag 4).
  DWORD MarkNewRecords;
  FaceRenumbering Faces;  // of the last font-table merge

  // -- MIME conversion -------------------------------------------------------------
  // 1 while a collection export runs: a MIME body that cannot become
  // rich text becomes its MIME text as plain text (a page that shows all of
  // the message, never an empty one) instead of staying MIME. Only the
  // note in memory changes: an export stores none.
  WORD MimeShownAsText;

  // -- memory pool -----------------------------------------------------------------
  // 0: the platform's second allocator (default); 1: OSMemAlloc with the
  // general handle services (notes.ini ZELKOldMemoryModel above 0).
  DWORD MemoryModel;
  // 1: freed blocks stay locked (default); 0 (ZELKReleaseMemory above 0):
  // freed blocks are unlocked and locked again when handed out.
  DWORD KeepLocked;
  PoolBlock* ConstantBlock;  // the "*CONSTANT" block, outside the list
  PoolBlock* BlockList;      // every block, largest first
  // The blocks of the list by their locked address, so that a free finds
  // its block without walking a list of thousands.
  PoolAddressIndex BlockByData;
  // The list's blocks by size class, so that a request finds the newest
  // free block of its class without walking the list.
  PoolClassBlocks Classes[kPoolClassCount];
  // Small pieces carved from blocks of the pool (record-list nodes).
  PoolSliceStore Slices;

  // -- named output caches -------------------------------------------------------
  cachedstuff_info* CacheList;  // all segments of all caches, in creation order

  // -- HTML into a new item --------------------------------------------------------
  // The chunk AppendToCollectionChunk appends to, set and cleared within one
  // item-mode HTML output call; not owned.
  NurvoRTChunk* HtmlTargetChunk;

  // -- zip package (ePub and zipped attachments); owned --------------------------
  SessionObject* ZipPackage;

  // -- alias name space of the address lookup --------------------------------------
  BYTE* AliasTable;       // caller's area, kAliasTableSize bytes, or null
  BYTE* SecondAliasArea;  // AliasTable + kAliasTableSize, or null
  WORD AliasCount;
  // Internet domain of mail addresses; "xxx": look notes.ini up again.
  char InternetDomain[262];
  // 1 once a MIME writer call logged that the directory is missing; cleared
  // at the start of each call, so the line comes once per call.
  WORD DirectoryMissingLogged;

  // -- composers -----------------------------------------------------------------------
  LastComposedLink LastLink;

  // -- chunk building: what the building methods hand the record pass -----------
  // The highest paragraph-definition id of the target item, as the priming
  // walk found it (50 when it has none); inserted definitions are numbered
  // above it.
  WORD PabIdBase;
  // The note and item whose rich text an item insertion copies. The handles
  // belong to the method that set them; the pass never closes them.
  DBHANDLE SourceDbHandle;
  NOTEHANDLE SourceNoteHandle;
  std::string SourceItemName;
  // The note the source item was rendered from (its files stay there),
  // set by an item append for its own pass only; NULLHANDLE otherwise.
  NOTEHANDLE SourceOriginNote;
  // The hotspot AppendHotspot asks for (the platform's hotspot type) and
  // the kind of code waiting in the formula slot (16 formula, 0x40010
  // computed text, 256 LotusScript, 0x200000 JavaScript, 0 none; for
  // SetImageHotspot 1 formula, 3 LotusScript, 4 JavaScript).
  WORD HotspotType;
  DWORD HotspotCodeKind;
};
