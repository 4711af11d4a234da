// NurvoCollection::SortCollection: titles and categories computed, then
// the category nodes ordered by their two levels, each node's entries by
// title, and the entry list rebuilt from the nodes' chains (an entry
// without a category is then in no list; the collection still owns it).
// Without categories the entry list itself is ordered by title.
//
// The order is that of repeated exchanges of strictly misordered
// neighbours (equal keys never move): the one stable order, reached here by
// stable merge sorts of the lists.
#include "NurvoCollection.h"

#include "collection/collection_sort_keys.h"
#include "session/option_string.h"

#include <algorithm>
#include <strings.h>
#include <string>
#include <vector>

namespace {

std::string OptionText(const char* options, const char* key, bool* present) {
  char value[kOptionValueSize] = "";
  *present = GetOptionValue(options, key, value) != 0;
  return value;
}

SortOrder ReadOrder(const char* options, const char* key) {
  bool present = false;
  return ParseSortOrder(OptionText(options, key, &present));
}

const char* TitleOf(const nurvo_collection* e) {
  const CollectionTitleBlock* block = e->Title();
  return block != nullptr ? block->Title : "";
}

// Sorts a singly linked run of entries by title; returns it as a vector.
std::vector<nurvo_collection*> SortedByTitle(std::vector<nurvo_collection*> entries, const SortOrder& order) {
  if (order.Sorted) {
    std::stable_sort(entries.begin(), entries.end(), [&order](const nurvo_collection* a, const nurvo_collection* b) {
      return CompareSortKeys(TitleOf(a), TitleOf(b), order) < 0;
    });
  }
  return entries;
}

}  // namespace

STATUS NurvoCollection::SortCollection(const char* title, const char* category1, const char* category2,
                                       const char* options) {
  STATUS s = SetTitleAndCats(title, category1, category2, options);
  if (s != NOERROR) return s;
  bool present = false;
  std::string sort = OptionText(options, "Sort=", &present);
  if (present && strcasecmp(sort.c_str(), "Yes") != 0) return NOERROR;
  const SortOrder titleOrder = ReadOrder(options, "TitleSort=");
  const SortOrder cat1Order = ReadOrder(options, "Cat1Sort=");
  const SortOrder cat2Order = ReadOrder(options, "Cat2Sort=");

  std::vector<nurvo_collection*> list;
  if (FirstCategory == nullptr) {
    for (nurvo_collection* e = FirstEntry; e != nullptr; e = e->Next) list.push_back(e);
    list = SortedByTitle(std::move(list), titleOrder);
  } else {
    std::vector<CollectionCategory*> nodes;
    for (CollectionCategory* n = FirstCategory; n != nullptr; n = n->Next) nodes.push_back(n);
    std::stable_sort(nodes.begin(), nodes.end(), [&](const CollectionCategory* a, const CollectionCategory* b) {
      int c = cat1Order.Sorted ? CompareSortKeys(a->Category1, b->Category1, cat1Order) : 0;
      if (c == 0 && cat2Order.Sorted) c = CompareSortKeys(a->Category2, b->Category2, cat2Order);
      return c < 0;
    });
    for (std::size_t i = 0; i < nodes.size(); ++i) nodes[i]->Next = i + 1 < nodes.size() ? nodes[i + 1] : nullptr;
    FirstCategory = nodes.front();
    LastCategory = nodes.back();
    for (CollectionCategory* node : nodes) {
      std::vector<nurvo_collection*> chain;
      for (nurvo_collection* e = node->FirstEntry; e != nullptr; e = e->Title()->NextInCategory) chain.push_back(e);
      chain = SortedByTitle(std::move(chain), titleOrder);
      for (std::size_t i = 0; i < chain.size(); ++i) {
        chain[i]->Title()->NextInCategory = i + 1 < chain.size() ? chain[i + 1] : nullptr;
      }
      node->FirstEntry = chain.front();
      node->LastEntry = chain.back();
      list.insert(list.end(), chain.begin(), chain.end());
    }
  }
  for (std::size_t i = 0; i < list.size(); ++i) list[i]->Next = i + 1 < list.size() ? list[i + 1] : nullptr;
  FirstEntry = list.empty() ? nullptr : list.front();
  LastEntry = list.empty() ? nullptr : list.back();
  EntryListReordered();
  return NOERROR;
}
