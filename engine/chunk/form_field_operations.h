// Form fields of the chunk's range rewritten or added from the chunk's field
// template (ChunkState::FieldSlots).
//
//   op    sub-code            texts
//   2416  name length (0: to  first: the field's name; second: the font
//         its NUL)            spec the field composer applies
//   2411  -                   first: the new field's name; second: font spec
//
// 2416, on the records of a field whose name equals the first text (case
// ignored; no name: every field): its BEGIN/END, control, extension and
// identity records go into the template and are dropped; the field record
// too, with the JavaScript events that follow it ("JavaScript:" + event
// name + ":" + script); the field is then composed anew in "Modify" mode.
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
