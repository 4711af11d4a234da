// WriterState: the working state the HTML writers share inside one
// ConversionContext: the write pointers of the two scratch texts, the two
// open-tag stacks, the flags of clearing line breaks, and the paragraph
// style map. The context holds it by value (ConversionContext::Writer);
// ReleaseWriterState frees what it owns when the context is reset.
#pragma once

#include "nnotes/global.h"
#include "session/renderer_state.h"
#include "session/text_state.h"
#include "session/paragraph_css_state.h"

struct RecordNode;
struct PoolBlock;
struct PabListRecords;
class LSXLsiSession;

// Bytes of each scratch text (Render.ScratchText1 and 2), terminator included.
constexpr DWORD kScratchTextSize = 4096;
// Characters of a closing tag an open-tag node keeps.
constexpr int kOpenTagSize = 20;  // 19 characters and the terminator

// One owed closing tag. Nodes come from the general heap; a popped node is
// kept on the writer state's free list for a later push and freed with the
// state. The same memory thus serves several pushes: a node is known by its
// push number as well as its address (see OpenTagMark).
struct OpenTagNode {
  char Tag[kOpenTagSize];  // e.g. "</div>", cut to 19 characters
  SWORD Value;             // a nesting level, section number or table depth; 0 for a plain push
  BYTE Length;             // characters of Tag
  DWORD Serial;            // the push that made it (WriterState::TagPushes)
  DWORD Below;             // TagBit of this node's tag or'd with the one of every node under it
  OpenTagNode* Next;       // the node pushed before this one
};

// A stack's top node when it was marked (null: the stack was empty): the
// same node later only while both address and push number agree.
struct OpenTagMark {
  const OpenTagNode* Node;
  DWORD Serial;
};

// Paragraphs a style map folds; the table block holds 8 bytes a definition.
constexpr WORD kMaxStyleDefinitions = 2048;
// Paragraph ids below this have their pair found by a look-up in the style
// map (CanonicalById); the entry of an id in no pair.
constexpr WORD kCanonicalByIdLimit = 8192;
constexpr WORD kUnpairedPabId = 0xFFFF;
// List definitions the pre-scan remembers.
constexpr int kListDefinitionSlots = 512;

// Which paragraph definitions share a look (see paragraph_style_map.h).
struct PabStyleMap {
  PoolBlock* TableBlock;       // holds Definitions; null when there are none
  RecordNode** Definitions;    // in record order, one per referenced paragraph id
  WORD DefinitionCount;
  WORD CurrentDefinition;      // index of the paragraph being written
  WORD* FromIds;               // pair i maps FromIds[i] to ToIds[i]; pool memory
  WORD* ToIds;
  WORD PairCount;
  // Each definition's index under the id it maps to, as (id << 16 | index),
  // ascending; pool memory, null when it could not be had.
  DWORD* ByCanonicalId;
  // The pairs by first id for ids below CanonicalIdCount: the id it maps to,
  // or kUnpairedPabId for an id in no pair; every id from CanonicalIdCount
  // up is in none. Pool memory, null (and the count 0) when the ids reach
  // too high or it could not be had: the pairs are then searched.
  WORD* CanonicalById;
  WORD CanonicalIdCount;
  RecordNode* ListDefinitions[kListDefinitionSlots];  // a null slot ends the table
  // The first node of the list the map was built from (null when none was),
  // and whether a record of that list is a formula reference (0x00BC): the
  // map's walk tells it, so that the pre-scan need not walk the list again.
  const RecordNode* ListHead;
  BYTE ListHasFormulaReference;
  // Records of that list the writers look for, from the map's walk
  // (general heap; null when they could not be kept).
  PabListRecords* Records;
};

struct WriterState {
  // The record-list renderer's state across records and nested calls.
  RendererState Frame;
  // The record the renderer looks at next (the writers advance it), and the
  // last record of the range it renders (null: to the end of the list).
  RecordNode* CurrentRecord;
  RecordNode* LastRecord;
  // Where the next text goes in Render.ScratchText1 and 2; null: at the start.
  char* Scratch1Write;
  char* Scratch2Write;
  // Heads of the open-tag stacks (null when empty): the main stack, whose
  // closing tags go to the output buffer, and the second, whose go to the
  // side buffer.
  OpenTagNode* MainStack;
  OpenTagNode* SecondStack;
  // Popped nodes kept for later pushes, and the pushes made so far.
  OpenTagNode* FreeTags;
  DWORD TagPushes;
  // 1 while floating content waits for a clearing line break.
  DWORD PendingClear;
  // Non-zero: clearing breaks are counted in ClearingBreaks.
  DWORD CountClearingBreaks;
  DWORD ClearingBreaks;
  // 263 once a write did not fit its buffer (even after a flush); the
  // renderer stops with it.
  STATUS OverflowStatus;
  PabStyleMap Pab;
  // The text, entity and font writers' state.
  TextRunState Text;
  // The paragraph CSS pre-scan's and the paragraph writer's state.
  ParagraphState Paragraph;
};

// Pops both stacks without writing and frees the style map's tables.
void ReleaseWriterState(LSXLsiSession* session, WriterState* state);
