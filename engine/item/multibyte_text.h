// Whether the text records of an item's pending record list hold multi-byte
// characters (the MIME writer then picks UTF-8 over ISO-8859-1).
#pragma once

class NurvoRTItem;

// 1 when the first 50 text records (their first 192 text bytes each) hold
// a multi-byte character (with firstOnly set) or five of them, else 0; 0
// for a missing item or one without its default chunk.
int RichTextHasMultibyteText(NurvoRTItem* item, int firstOnly);
