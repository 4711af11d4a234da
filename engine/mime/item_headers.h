// The other items of a note as header lines (the writer's AllFields= mode).
#pragma once

#include "nnotes/global.h"

#include <cstdio>

// Writes the items of note, in the note's order, to stream: numbers, times,
// texts and their lists and RFC 822 texts, each read as text (entries
// joined by ",", at most 199 characters). An item named X_... becomes a
// header of its own ("_" made "-", at most 64 characters) when the name is
// then a valid header name; any other item (but From, SendTo, CopyTo,
// BlindCopyTo, Subject, ReceivedDate, Received, Received_SPF) becomes an
// X-Notes-Item line naming it. Item flags other than summary are added as
// "flags=". Lines end with a line feed. Returns 0.
STATUS WriteItemsAsMimeHeaders(NOTEHANDLE note, FILE* stream);
