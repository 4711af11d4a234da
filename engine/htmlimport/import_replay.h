// The end of an import's collecting: the queued records written, in order,
// through the record writer, which checks, numbers and appends them.
#pragma once

#include "nnotes/global.h"

struct ImportOutputList;
struct RecordWriterState;

// Detaches the list from the writer and writes every queued record with
// its own length. The item's AutoMergeText is off during the replay and
// put back after it. With markFirst, the first record written marks the
// records already in the output (the import's first block stood at the
// very start of the body). A refused record does not stop the replay: the
// rest is written, the number refused is logged once, and the status of
// the first refusal is returned (0 when none). The list is empty
// afterwards.
STATUS ReplayImportOutputList(ImportOutputList* list, RecordWriterState* writer, DWORD markFirst);
