// Engine services the product layer calls directly, outside the exported
// classes: the base64 decoder and the data type of a note's item. Product
// code reaches the engine through include/ only, so these are declared here
// with the engine's own signatures; the engine defines them.
#pragma once

#include "nnotes/global.h"

// Decodes up to textLength bytes of base64 text into out (capacity bytes;
// textLength * 3 / 4 always suffice). Returns the bytes written.
DWORD Base64Decode(const char* text, BYTE* out, DWORD textLength, DWORD capacity);

// Data type of the first item of the name, 0 when there is none.
WORD GetItemDataType(NOTEHANDLE note, const char* name);
