// The record steps that read and write the properties of hotspots, buttons,
// section bars, anchors, targets, file names and event data. Getters leave
// their value in a session place and set the once flag; setters rebuild the
// record they change and mark the item modified.
//
//   op  reads / changes                       place
//   5   pop-up text of a pop-up hotspot        result buffer
//   6   sets it on every such hotspot
//   7   section title of the first bar         work buffer 1
//   8   retitles every bar
//   12  file name of a file hotspot or         work buffer 1
//       storage link (sub-code 2337 stored,
//       2621 original), OLE name (2326)
//   16  anchor text                            result buffer
//   17  sets the first anchor's text
//   18  "TRUE" unless the hotspot has no border work buffer 1
//   19  border on (first number not 0) or off on every hotspot begin
//   20  compiled formula of an action hotspot  result buffer
//   21  replaces it with the result buffer's
//   22  button text                            result buffer
//   23  sets every button's text
//   43  target frame                           work buffer 1
//   55  URL of URL links (sub-code 2341)
//   61  data of an event record (0xFF65)       result buffer
//   63  data of a script blob part (0xFFDC)    result buffer
#pragma once

#include "nnotes/global.h"

struct ChunkPassContext;

bool IsHotspotPropertyOperation(WORD op);
STATUS ApplyHotspotPropertyOperation(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);

// The URL step of op 55, also the LinkURL setter's (sub-code 2341): the URL
// of resource links of type 1 and of URL hotspots (link hotspots with flag
// 0x1000) becomes the pass's first text; other records are kept.
STATUS ReplaceLinkUrl(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
