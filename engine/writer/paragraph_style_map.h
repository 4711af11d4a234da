// The paragraph style map: before an item is rendered, equivalent paragraph
// definitions (those that differ only in their ids) are folded onto one
// canonical id, so that the writer prints one CSS rule ("pabid" and the id)
// per look. Also the list kinds of a definition, the list definitions the
// paragraph CSS pre-scan remembers, and PabMatchesCriteria, the attribute
// comparison with which the chunk engine finds paragraphs like a pattern.
//
// Paragraph definition, host form as the record list holds it (lengths in
// twips, 1440 an inch; fields past the record's length read as 0):
//   0 WORD signature 0xFF82     2 WORD length (above 72: extension at 72-83)
//   4 WORD paragraph id         6 WORD alignment (0 left 1 right 2 justified 3 centred)
//   8 WORD line spacing        10 WORD spacing before   12 WORD spacing after
//  14 WORD left margin         16 WORD right margin     18 WORD first-line margin
//  20 WORD tab count           22 SWORD tabs[20]        62 WORD flags
//  64 DWORD tab types          68 WORD flags 2
//  72 WORD left offset         74 WORD left percent     76 WORD first-line offset
//  78 WORD first-line percent  80 WORD right offset     82 WORD right percent
// Paragraph reference (0x83, byte header): WORD paragraph id at offset 2.
#pragma once

#include "nnotes/global.h"
#include "session/paragraph_definition.h"

class LSXLsiSession;
struct ConversionContext;
struct PabStyleMap;
struct ItemRecords;
struct RecordNode;

// The switches of PabMatchesCriteria are the given-flags a parsed
// paragraph-style text carries: left, right and first-line margin, spacing
// before and after, line spacing, tab stops, default tab, alignment, the
// whole flags word, two unused, the left, right and first-line extensions,
// four unused, list kinds to include and to exclude.
using ParagraphCompareMask = ParagraphGivenFlags;

// A ListKindMask (u32) uses the kList* bits: kListType any list, then one
// bit per list kind.
// The kind bit of a definition (host form, header first) (one of kListBullet .. kListUpperRoman), 0
// when it is no list or its bits match no kind exactly.
DWORD PabListKind(const void* definition);

// Fills the context's style map from the item's records; replaces an
// earlier map. 0, or 263 when memory runs out (the map is then empty).
STATUS BuildPABStyleMap(ConversionContext* context, ItemRecords* records);
// Frees the map's tables and empties it (the list definitions stay).
void ReleasePABStyleMap(LSXLsiSession* session, PabStyleMap* map);
// The canonical id of a paragraph id (the id itself when it is unmapped).
WORD CanonicalPabId(const ConversionContext* context, WORD id);
// 1 when some pair maps onto id, else 0.
int IsCanonicalPabId(const ConversionContext* context, WORD id);

// Keeps a list definition met in the pre-scan (once; not when all 512
// slots are used).
void RememberListDefinition(ConversionContext* context, RecordNode* definition);
// The remembered definition of the canonical id of id, when it is a
// numbered (or bullet) list; else null.
RecordNode* FindNumberedListDefinition(const ConversionContext* context, WORD id);
RecordNode* FindBulletListDefinition(const ConversionContext* context, WORD id);
// The two in one search: the remembered definition of the canonical id of
// id when it is a numbered or a bullet list (*numbered, when given: which),
// else null.
RecordNode* FindAnyListDefinition(const ConversionContext* context, WORD id, bool* numbered);

// 1 when the candidate definition matches the pattern in every switched-on
// comparison, else 0. Both are records in host form, header first.
int PabMatchesCriteria(const void* candidate, const void* pattern, DWORD include,
                       DWORD exclude, const ParagraphCompareMask& mask);
