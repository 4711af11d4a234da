// On-disk structure conversion: platform structures between their canonical
// form (as stored: packed, little-endian) and host form (natural alignment,
// as the engine uses them), from one catalogue of structure layouts.
//
// A structure type is the platform's number for a structure (the record
// conversion table of the engine names them; 0 word, 1 double word, 15
// time-date, 33 note link, 58 file object, 639 MIME part header, ...).
#pragma once

#include "nnotes/global.h"

#include <cstddef>

// Simple types used inside records and items.
constexpr WORD _WORD = 0;
constexpr WORD _DWORD = 1;
constexpr WORD _TIMEDATE = 15;
constexpr WORD _NOTELINK = 33;
// Structures named by the engine outside the record table.
constexpr WORD _FILEOBJECT = 58;
constexpr WORD _CDHEADER = 117;
constexpr WORD _CDFONTTABLE = 119;
constexpr WORD _CDFONTFACE = 120;
constexpr WORD _MIME_PART = 639;
constexpr WORD _RFC822ITEMDESC = 675;

extern "C" {
// Reads count structures of a type from canonical form at *src into host
// form at dest; *src advances by the canonical size of each. An unknown
// type converts nothing, leaves *src where it was and logs a line.
NN_EXPORT void ODSReadMemory(void** src, WORD type, void* dest, WORD count);
// The mirror: host form at src into canonical form at *dest, which advances.
NN_EXPORT void ODSWriteMemory(void** dest, WORD type, const void* src, WORD count);
// Canonical size of one structure of a type; 0 (and a log line) when the
// type is unknown.
NN_EXPORT WORD ODSLength(WORD type);
}

namespace nn {
// Host size of one structure of a type (its natural-alignment layout); 0
// when the type is unknown.
NN_EXPORT WORD ODSHostLength(WORD type);
// Stored records may hold an older, shorter version of a structure. These
// convert only the fields that lie wholly within the first avail canonical
// bytes; host fields after them are left as they were. They return the
// canonical bytes converted (0 for an unknown type).
NN_EXPORT std::size_t ODSReadPartial(const void* src, std::size_t avail, WORD type,
                                     void* dest);
NN_EXPORT std::size_t ODSWritePartial(void* dest, std::size_t avail, WORD type,
                                      const void* src);
} // namespace nn
