// Paragraph definitions of the item a pass writes into: the highest
// paragraph-style id already used, and the definition of a given id, so
// that records written by the import and the composers reuse or follow
// the item's own definitions; and the definition of an id the import
// itself wrote earlier.
//
// The item's record list is the list the pass walks (ImportPass::Records)
// or, when it walks none, the item's pending list.
#pragma once

#include "nnotes/global.h"

struct CDPABDEFEXT;
struct ImportPass;
struct ItemRecords;
struct RecordNode;

// Asks LoadPabDefinition for any paragraph-style id.
constexpr WORD kAnyPabId = 4095;

// Search flags of LoadPabDefinition.
constexpr WORD kPabSearchBackward = 0x0001;
constexpr WORD kPabSearchForward = 0x0002;
constexpr WORD kPabSearchFromCurrent = 0x0004;  // from the pass's current record
constexpr WORD kPabSearchFirstMatch = 0x0008;   // stop at the first match

// The record list the pass's item holds; null when none.
ItemRecords* PassItemRecords(const ImportPass* pass);

// Raises the writer's highest paragraph-style id (Book.LastPabId) to the
// highest id among the item's paragraph definitions; never lowers it.
void RaiseNextPabId(ImportPass* pass);

// Sets the pass's requested id to wanted (kAnyPabId: any), resets the
// loaded definition to the default (left and first-line margins 1440
// twips, right margin 0, one tab at 720) and copies over it a definition
// found by the search flags: a paragraph definition whose id is wanted (or
// any) and not below the id loaded so far. At most the 92 bytes the holder
// has are copied; the copy's length field says how many. Always 0.
STATUS LoadPabDefinition(WORD wanted, WORD flags, ImportPass* pass);

// The paragraph definition of id an import wrote before: the nearest one
// at or before node in the import list (at most 4096 records back), else
// the pass's current definition when it has that id; null when neither.
const CDPABDEFEXT* DefinitionBefore(ImportPass* pass, const RecordNode* node, WORD id);
