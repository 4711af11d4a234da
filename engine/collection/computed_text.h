// The image resources a document's rich text names (computed texts of
// named image resources), gathered for a collection's ePub book.
#pragma once

#include "nnotes/global.h"

#include <string>
#include <unordered_map>

class NurvoRTItem;
struct EpubResourceEntry;

// The nodes of a resource list by slot and name (lower case), and the
// list's last link, so that a book of many documents adds its resources
// in linear time. Empty for a list the walk has not seen yet.
struct EpubResourceIndex {
  std::unordered_map<std::string, EpubResourceEntry*> ByName;
  EpubResourceEntry** Tail = nullptr;
};

// Appends to the list at *head a node of kind 1 for each image resource
// the item's stored records name (a formula name evaluated on the item's
// evaluation note), once per name (any case, alias after "|" dropped) and
// database slot. Nodes are made with new; the list's owner deletes them.
// 0, or the status that ended the walk; 263 when a value cannot be copied.
// With an index (kept by the caller across calls on one list, which then
// grows only through them) names are looked up there, not in the list.
STATUS EvaluateComputedText(NurvoRTItem* item, EpubResourceEntry** head, WORD slot,
                            EpubResourceIndex* index = nullptr);

// One record (on-disk form, length bytes) of that walk; context is the
// walk's. 0 for every record but a resource record of a named image
// resource whose formula fails.
STATUS EvaluateComputedTextRecord(const void* record, WORD signature, DWORD length, void* context);
