// Image maps: the map element written before a picture whose regions are
// hotspots, one area element per region.
//
// Records read (host form, offsets in records/signatures.h):
//   image map 0xFFF4   WORD name length at 4, the name after the fixed part
//   region 0xFFF5      WORD shape at 8 (1 rect, 2 circle, 3 polygon, 4
//                      default); at 32 the bounding box (4 DWORDs) or, for
//                      polygons, a WORD count and the points (x, y DWORDs)
//   then, up to the region's END: HTML attributes 0xFF7A, alternate text
//   0xFFCA / 0xFFF8, target 0xFFF2, link 0xFFF6 of kind 1 (an address).
#pragma once

#include "nnotes/global.h"

#include <string>

struct ConversionContext;
struct RecordNode;

// Capacity of a map name, terminator included.
constexpr DWORD kMapNameSize = 300;

// The image-map record that belongs to the picture whose group starts at
// first: inside the group (up to its END or a text record) or in the BEGIN
// group of a map right after that END. Null when the picture has no map.
const RecordNode* FindImageMap(const RecordNode* first);

// The name the map is known by: the stored name, else the generated
// "m<replica high><replica low>-<item>-<record number>". Empty when the
// stored name passes the record's end (logged once).
std::string ImageMapName(ConversionContext* context, const RecordNode* map);

// Writes the map whose record is map (or the BEGIN record framing it) to the
// output: "<map name=.. id=..>", an area per region, "</map>". Any other
// record writes nothing. 0, or the overflow status when the output did not
// fit.
STATUS ProcessXMLImageMap(ConversionContext* context, const RecordNode* map, WORD signature, WORD depth);
