// The record pass as the chunk methods call it: one operation over the
// item's records for the chunk's clauses.
#pragma once

#include "nnotes/global.h"

class NurvoRTChunk;
class NurvoRTItem;
struct ItemRecords;
struct chunkdef_info;

// Operation 1, sub-code 2315: the navigation walk. Fills the session's
// first target counter with the first matched record, the second with the
// last; does not rewrite.
constexpr WORD kOperationLocate = 1;
constexpr WORD kSubCodeExists = 2315;

using ChunkPassRoutine = STATUS (*)(NurvoRTChunk* chunk, NOTEHANDLE note, const char* itemName,
                                    WORD operation, WORD subCode, DWORD number1, DWORD number2,
                                    DWORD number3, const char* text1, const char* text2, void* unused,
                                    chunkdef_info* extra, NurvoRTChunk* secondChunk);

// One record pass. Callers rely on: 0 or 1298 success (1298, or the chunk's
// status word set to 1298: nothing rewritten); any other value a failure
// that left the item unchanged. The extra clauses take part in this pass
// only; neither clause list is changed or freed.
STATUS RunChunkOperation(NurvoRTChunk* chunk, NOTEHANDLE note, const char* itemName, WORD operation,
                         WORD subCode, DWORD number1, DWORD number2, DWORD number3, const char* text1,
                         const char* text2, void* unused, chunkdef_info* extra,
                         NurvoRTChunk* secondChunk);

// The item's record list, loaded from its note when it holds none yet;
// null when it cannot be had.
ItemRecords* ItemRecordsOf(NurvoRTItem* item);

// The routine the method frame calls: RunChunkOperation, unless a test put
// another in its place. Returns the routine it replaces; null restores
// RunChunkOperation.
ChunkPassRoutine InstallChunkPassRoutine(ChunkPassRoutine routine);
ChunkPassRoutine CurrentChunkPassRoutine();
