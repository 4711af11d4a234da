// Which kinds of special content a rich-text item holds: the mail product
// copies a message whose body holds an element of a kind its settings name.
#pragma once

#include "EngineServices.h"
#include "nnotes/global.h"

class NurvoRTItem;

// kElementKindNameSize (EngineServices.h) is the room a kind's name needs.

// Reads the item's stored values in order and stops at the first record of
// a selected kind. The selector: "*" first selects every kind, "+" first
// buttons, action hotspots and OLE objects; each digit a kind: 2 tabbed or
// animated table, 3 button or action hotspot, 4 OLE object, 6 section,
// 7 popup, 8 computed text, 9 layout region. Other characters select
// nothing. 1 found (the kind's name into name, when given, of at least
// kElementKindNameSize bytes), 0 not found; 257 for a missing item or an
// empty selector, 263 without memory. A value that is not rich text sets
// the item's ErrorNumber to 20026 and ends the search (0).
STATUS FindElementOfKinds(NurvoRTItem* item, const char* selector, char* name);
