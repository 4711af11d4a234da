// The lookups a collection keeps beside its entry list, so that building
// and sorting stay linear in the number of entries: the entries of each
// note UNID (in the order they were appended), and the document positions
// of the list as it stands (extended by appends, rebuilt after a sort). They
// hold pointers to entries the collection owns, never copies of bodies.
// View-bound entries are not indexed by UNID: theirs is the row last read.
#pragma once

#include "NurvoCollection.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

struct UnidKey {
  DWORD Words[4];
  bool operator==(const UnidKey& other) const { return std::memcmp(Words, other.Words, sizeof Words) == 0; }
};

struct UnidKeyHash {
  std::size_t operator()(const UnidKey& key) const {
    // The words are creation stamps: mixing all four spreads them well.
    std::size_t h = 1469598103934665603ull;
    for (DWORD w : key.Words) h = (h ^ w) * 1099511628211ull;
    return h;
  }
};

UnidKey MakeUnidKey(const UNID& unid);

struct CollectionIndex {
  // Every entry ever appended: those a sort leaves out of the list too.
  std::vector<nurvo_collection*> Owned;
  // Every entry ever appended, by note UNID, in append order.
  std::unordered_map<UnidKey, std::vector<nurvo_collection*>, UnidKeyHash> ByUnid;
  // 1-based position of the first document of each entry in the list as it
  // stands (a view-bound entry takes as many positions as it has rows);
  // entries out of the list have none.
  std::unordered_map<const nurvo_collection*, DWORD> Positions;
  DWORD NextPosition = 1;
  // Category nodes by their two texts ("cat1\0cat2").
  std::unordered_map<std::string, CollectionCategory*> Categories;

  void Add(nurvo_collection* entry);
  // Recounts positions from the list head; the list is the truth.
  void RebuildPositions(const nurvo_collection* first);
  // Position of entry in the list, 0 when it is not in the list.
  DWORD PositionOf(const nurvo_collection* entry) const;
  // The entry of that UNID (and replica, when given) earliest in list
  // order; null when none is in the list.
  nurvo_collection* Find(const UNID& unid, const TIMEDATE* replica) const;
};
