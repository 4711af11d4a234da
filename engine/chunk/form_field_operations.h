// Form fields of the chunk's range rewritten or added from the chunk's field
// template (ChunkState::FieldSlots).
//
//   op    sub-code            texts
//   2416  name length (0: to  first: the field's name, then the name
//         its NUL)            it is written with; second: the font text
//                             the field composer applies
//   2411  -                   first: the new field's name; second: font text
//
// 2416, on the records of a field whose name equals the name (case
// ignored; no name: every field): its BEGIN/END, control, extension and
// identity records go into the template and are dropped; the field record
// too, with the JavaScript events that follow it ("JavaScript:" + event
// name + ":" + script); the field is then composed anew in "Modify" mode.
// The text after the sub-code's name length is the name the field is
// written with, cut to kFieldNameMax; without one
// (sub-code 0, or nothing after the name) the field keeps its own name.
// 2411 composes a new field from the template in "Add" mode (a unique name,
// listed in $Fields) before the range (PositionFlag 0, after a paragraph
// start at the item's first record) or after it.
#pragma once

#include "nnotes/global.h"

struct ChunkPassContext;

constexpr WORD kOpModifyField = 2416;
constexpr WORD kOpAddField = 2411;

bool IsFormFieldOperation(WORD op);
STATUS InsertFormFieldBefore(ChunkPassContext* context);
STATUS ApplyFormFieldOperation(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
STATUS AppendFormFieldAfter(ChunkPassContext* context);
