// The record steps that read and change paragraph definitions:
//
//   op    reads / changes                                  place
//   14    the style of the first paragraph, as a property
//         string (ParagraphStyle; SimpleParagraphStyle
//         writes only what differs from the defaults)       work buffer 3
//   69    definitions shorter than 92 bytes written at 92
//   2364  paragraph definitions changed by a paragraph-style text
//         (ChangeParagraph; the second text selects the definitions);
//         on part of an item the changed ones take new ids and the old
//         ones stay for the paragraphs outside
#pragma once

#include "nnotes/global.h"

struct ChunkPassContext;

bool IsParagraphOperation(WORD op);
// Before the walk: the texts of op 2364 parsed and, for the operations that
// give new paragraph ids, the item's highest id found. The parse status.
STATUS PrepareParagraphPass(ChunkPassContext* context);
// A new paragraph id above every id of the item and every one given in this
// pass; 257 (logged) once ids would pass 65535.
STATUS NewPabId(ChunkPassContext* context, WORD* id);
// The chunk's last clause selects an element: only part of the item.
bool PartialChunk(const ChunkPassContext* context);
// The insert step of the paragraph operations.
STATUS InsertParagraphStep(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
STATUS ApplyParagraphOperation(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
