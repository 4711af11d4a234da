// The record steps that read paragraph and table properties and the HTML
// attributes of tables and cells, and the pass-through HTML markers.
//
//   op    reads / changes                             place
//   24    hide formula of the first CDPABHIDE          result buffer
//   26    id of the first paragraph record              paragraph-id slot
//   27    name of the first style name                  work buffer 1
//   33    "TRUE" when the first table fits the window   work buffer 1
//   38    cell colour of the first cell                 the session's cell colour
//   41    label of the first row label                  work buffer 1
//   48    pass-through HTML markers dropped inside the range; a begin
//         marker written before it and an end marker after it (set), or
//         an open region closed before it and reopened after it (cleared)
//   2393  cell borders from four characters (top, bottom, left, right)
//   2406  cells split: no merge flags, spans 1
//   2407  border widths of the first cell               result buffer
//   2414  the table described as key=value pairs       result buffer
//   2421  an HTML attribute of the table or cell        result buffer
//   2436  the target element described (tables, graphics, rules, fields,
//         URL links)                                    result buffer
#pragma once

#include "nnotes/global.h"

struct ChunkPassContext;

bool IsTablePropertyOperation(WORD op);
STATUS ApplyTablePropertyOperation(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
constexpr WORD kOpPassthruRead = 47;

// Op 47 at a range's start: "TRUE" in the session's first scratch buffer
// when the range starts inside a pass-through region, else "FALSE"; 546,
// which ends the walk.
STATUS ReadPassthruState(ChunkPassContext* context);
// Op 48 at a range's start and end.
STATUS InsertPassthruMarker(ChunkPassContext* context);
STATUS AppendPassthruMarker(ChunkPassContext* context);
