// The host's four callbacks on a collection and the routines through which
// the chunk and the writer reach a collection (session/collection_services.h).
#pragma once

#include "nnotes/global.h"
#include "nnotes/timedate.h"

// Stores the collection's routines for the lower levels (once per process).
void StoreCollectionRoutines();

// A replica ID from a link-data text: exactly 16 characters (the 16 hex
// digits the writer passes, or a text holding ':') give the high word from
// the hex digits of characters 1-8 and the low word from those from
// character 9; 18 or more beginning '_' and holding ':' give
// the high word from characters 3-10 and the low word from 11-18. Each word
// is read up to its first non-hex character. Anything else gives zero.
TIMEDATE CollectionReplicaFromText(const char* text);
