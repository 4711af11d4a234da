// The image resources a document's rich text names (computed texts of
// named image resources), gathered for a collection's ePub book.
#pragma once

#include "nnotes/global.h"

class NurvoRTItem;
struct EpubResourceEntry;

// Appends to the list at *head a node of kind 1 for each image resource
// the item's stored records name (a formula name evaluated on the item's
// evaluation note), once per name (any case, alias after "|" dropped) and
// database slot. Nodes are made with new; the list's owner deletes them.
// 0, or the status that ended the walk; 263 when a value cannot be copied.
STATUS EvaluateComputedText(NurvoRTItem* item, EpubResourceEntry** head, WORD slot);

// One record (on-disk form, length bytes) of that walk; context is the
// walk's. 0 for every record but a resource record of a named image
// resource whose formula fails.
STATUS EvaluateComputedTextRecord(const void* record, WORD signature, DWORD length, void* context);
