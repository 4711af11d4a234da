// The hotspot begin record of the composers (0xFFA9, or 0xFFAD for V4
// hotspots), host form:
//   0 WORD signature, 2 WORD length, 4 WORD hotspot type, 8 DWORD flags,
//   12 WORD data length, from 16 the data; signed: after the data a WORD
//   signature length and the signature (flag 0x10000; the data length
//   does not count them).
#pragma once

#include "nnotes/global.h"

struct RecordWriterState;

// Fixed part of the record in host form.
constexpr DWORD kHotspotBeginFixed = 16;
// Flag of a signed hotspot.
constexpr DWORD kHotspotSigned = 0x10000;

// Writes the record with count bytes of data and extra zero bytes after
// them. With sign and data, the platform signs the data; a failed
// signature, or one that no longer fits the writer's record, leaves the
// hotspot unsigned and is logged. The writer's status.
STATUS WriteHotspotBegin(WORD signature, WORD type, DWORD flags, const BYTE* data, DWORD count, DWORD extra,
                         bool sign, RecordWriterState* writer);
