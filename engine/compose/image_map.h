// The image-map composer: one area of a clickable map over a graphic.
//
//   [map BEGIN 0xFFF4, map record 0xFFF4 (36 bytes: name length at 8,
//   counters default, rectangle, circle, polygon at 10-16)]
//   area BEGIN 0xFFF5, area record 0xFFF5 (32-byte head: shape at 8, tab
//   index at 10; coordinates from 32), HTML identity 0xFF7A, URL 0xFFF6 or
//   click event 0xFFF9 (and 0xFF66 for CommonJavaScript=Yes), target
//   0xFFF2, area END, [map END].
// Shapes: 1 rectangle, 2 circle, 3 polygon, 4 default. Coordinates are
// 32-bit values: left, top, right, bottom (a circle x-r, y-r, x+r, y+r), or
// a polygon's point count word and its x, y pairs.
#pragma once

#include "nnotes/global.h"

#include <vector>

struct ComposeInputs;
struct RecordWriterState;

// Pairs of a polygon at most.
constexpr int kMaxAreaPoints = 100;

// The coordinate data of an area of shape (a "poly" or "circ" in it), from
// the coordinate text ("x,y,...") or, without one, from keys of shape
// (NumPoints=, x1=, y1=...; left=, top=, width=, height=, right=,
// bottom=). Numbers are signed and held to 0..65535. Empty for a polygon
// without points; unreadable or excess pairs are left out.
std::vector<BYTE> ParseAreaCoordinates(const char* shape, const char* coords);

// One area. With an import list attached to the writer the anchor is its
// cursor (else its tail), otherwise in.SourceRecord: none gives 1028 and
// nothing is written. A map is opened (open flag, or outside an import)
// unless the anchor ends one or the next record begins one, which the area
// joins. The status of the last END written.
STATUS ComposeImageMap(const char* shape, const char* coords, const char* url, const char* htmlId,
                       const char* target, bool open, bool close, const char* options, const ComposeInputs& in,
                       RecordWriterState* writer);
