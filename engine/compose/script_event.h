// A script event of a hotspot or a form field: the event record (0xFFF9 or
// its client copy 0xFF66), then one blob part (0xFFDC or 0xFF65) that
// holds the script.
//
//   event (32 bytes):  0 WORD signature, 2 WORD length 32, 8 WORD event
//                      code (1 click .. 21 select), 10 WORD 4 (JavaScript),
//                      12 DWORD bytes of the script as the blob holds it
//   blob:              0 WORD signature, 2 WORD length 18 + data, 4 WORD
//                      the event's signature, 6 WORD data bytes (even),
//                      8 WORD the blob's kind word, from 18 the data
#pragma once

#include "nnotes/global.h"

struct RecordWriterState;

// Writes the event and its blob for count bytes of script (a terminator
// included when the caller's form stores one), padded to even in the blob.
// The status of the blob's write.
STATUS WriteScriptEvent(WORD eventSignature, WORD blobSignature, WORD eventCode, WORD blobKind,
                        const BYTE* script, WORD count, RecordWriterState* writer);
