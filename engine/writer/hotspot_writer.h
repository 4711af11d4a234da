// The hotspot and link writers: clickable and pop-up runs of rich text, and
// the anchors of links to documents, views and databases.
//
// ProcessXMLHotspot renders one hotspot from its begin record to its end
// record: the opening markup by the hotspot's kind, its content through
// nested calls of the record-list renderer, and the closing markup at its
// end. ProcessXMLDoclink writes the anchor of one link record.
//
// Records read (host form, offsets from the record's start):
//   hotspot begin 0xFF7E, 0xFFA9, 0xFFAD   4 WORD type, 8 DWORD flags,
//                                          12 WORD data length, 16 data
//   hotspot ends 127, 170, 174             (header only)
//   CDTARGET 0xFFF2                        4 WORD length, 12 frame name
//   event 0xFFF9                           8 WORD event, 10 WORD action
//                                          type, 12 DWORD code length
//   data part 0xFFDC                       6 WORD length, 18 the data
//   resource link 0xFFF6                   4 DWORD flags, 8 WORD type,
//                                          12 WORD length, 14 and 16 WORD
//                                          hint lengths, 28 hints, target
//   CDLINK2 0xFF91                         4 WORD $Links index, 6 texts
//   CDLINKEXPORT2 0xFF92                   4 NOTELINK, 44 texts
#pragma once

#include "nnotes/global.h"

struct ConversionContext;

// Hotspot flag bits the writers test.
constexpr DWORD kHotspotTargetInside = 0x00000001;  // a link's target is in records inside it
constexpr DWORD kHotspotNoBorder = 0x00000008;      // pop-up drawn without border
constexpr DWORD kHotspotFormula = 0x00000010;       // data is a compiled formula
constexpr DWORD kHotspotScript = 0x00000100;        // an action's code is a script
constexpr DWORD kHotspotUrl = 0x00001000;           // a link's data is its URL
constexpr DWORD kHotspotComputed = 0x00040000;      // with kHotspotFormula: computed text
constexpr DWORD kHotspotHighlight = 0x00100000;     // pop-up highlighted
constexpr DWORD kHotspotEvents = 0x00200000;        // event records with script code follow

// Hotspot types.
constexpr WORD kHotspotPopup = 1;
constexpr WORD kHotspotAction = 2;
constexpr WORD kHotspotButton = 3;
constexpr WORD kHotspotFile = 4;
constexpr WORD kHotspotFileOld = 10;
constexpr WORD kHotspotLink = 11;
constexpr WORD kHotspotSection = 12;
constexpr WORD kHotspotSectionOld = 13;
constexpr WORD kHotspotMouseOverPopup = 22;
constexpr WORD kHotspotControl = 28;

// Open hotspots counted in the context (0 to kMaxHotspotLevel).
constexpr WORD kMaxHotspotLevel = 49;
// Bytes of URL text a link keeps; a longer URL is cut on a character.
constexpr DWORD kMaxLinkUrl = 4095;

// Renders the hotspot whose begin record is current (0xFF7E, 0xFFA9 or
// 0xFFAD); nested renderer calls get stopSignature and depth + 1. Leaves
// the current record after what it consumed. 0, or the first failure of a
// nested writer (the markup written stays).
STATUS ProcessXMLHotspot(ConversionContext* context, WORD stopSignature, WORD depth);

// Writes the anchor of the link record that is current (0xFF91, 0xFF92,
// or a resource link 0xFF5A, 0xFF71, 0xFF78, 0xFFF6). withIcon 1: the
// anchor is complete, with the link's icon and "</a>"; 0: it ends after
// its start tag and the caller writes the content and the closer.
// *currentNote (when given) is set to 1 when the link points into the
// rendered note, *startTagWritten (when given) to 1 when an anchor start
// tag was written. 0, the status of the $Links lookup, or of writing an
// icon file. The current record is not moved.
STATUS ProcessXMLDoclink(ConversionContext* context, int withIcon, int* currentNote, int* startTagWritten);
