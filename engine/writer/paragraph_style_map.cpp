// The paragraph style map, list kinds and PabMatchesCriteria (see
// paragraph_style_map.h for the record layout).
#include "writer/paragraph_style_map.h"

#include "session/conversion_context.h"
#include "session/memory_pool.h"
#include "records/record_list.h"

#include "nnotes/status.h"
#include "records/record_fields.h"
#include "records/signatures.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {

// Folds paragraph definitions judged equivalent onto one canonical id and answers look-ups on the
// result. A walk hands records to Keep, which notes where definitions and last references stand.
// BuildPABStyleMap takes that walk, or makes its own, picks the definitions in use, pairs
// equivalent ids and fills the tables in the context's Writer.Pab. CanonicalPabId and the list
// searches read those tables; with no pairs an id stands for itself. The same walk leaves the stop
// records that NextHiddenSkipStop jumps between, while PabListKind and PabMatchesCriteria read
// records directly and need no map.
bool failWalks = false;  // FailStyleMapWalksForTests

// Field offsets of a paragraph definition in host form, from the one
// description of its layout.
constexpr DWORD kId = offsetof(CDPABDEFEXT, PABID);
constexpr DWORD kAlignment = offsetof(CDPABDEFEXT, JustifyMode);
constexpr DWORD kLineSpacing = offsetof(CDPABDEFEXT, LineSpacing);
constexpr DWORD kSpacingBefore = offsetof(CDPABDEFEXT, ParagraphSpacingBefore);
constexpr DWORD kSpacingAfter = offsetof(CDPABDEFEXT, ParagraphSpacingAfter);
constexpr DWORD kLeftMargin = offsetof(CDPABDEFEXT, LeftMargin);
constexpr DWORD kRightMargin = offsetof(CDPABDEFEXT, RightMargin);
constexpr DWORD kFirstLineMargin = offsetof(CDPABDEFEXT, FirstLineLeftMargin);
constexpr DWORD kTabCount = offsetof(CDPABDEFEXT, Tabs);
constexpr DWORD kTabs = offsetof(CDPABDEFEXT, Tab);
constexpr DWORD kFlags = offsetof(CDPABDEFEXT, Flags);
constexpr DWORD kTabTypes = offsetof(CDPABDEFEXT, TabTypes);
constexpr DWORD kFlags2 = offsetof(CDPABDEFEXT, Flags2);
constexpr DWORD kExtensionStart = kPabDefinitionBaseLength;  // longer records carry the extension
constexpr DWORD kLeftOffset = offsetof(CDPABDEFEXT, LeftMarginOffset);
constexpr DWORD kLeftPercent = offsetof(CDPABDEFEXT, LeftMarginPercent);
constexpr DWORD kFirstLineOffset = offsetof(CDPABDEFEXT, FirstLineLeftMarginOffset);
constexpr DWORD kFirstLinePercent = offsetof(CDPABDEFEXT, FirstLineLeftMarginPercent);
constexpr DWORD kRightOffset = offsetof(CDPABDEFEXT, RightMarginOffset);
constexpr DWORD kRightPercent = offsetof(CDPABDEFEXT, RightMarginPercent);
constexpr DWORD kReferenceId = 2;  // in a paragraph reference

constexpr WORD kListBits = kPabBullet | kPabNumberedList;  // 0x1400
constexpr WORD kHideMask = 0xEA70;
// The union of the flags2 values in kListKinds (0x0002, 0x0800, 0x1000, 0x2000). A new row that
// uses another bit needs it here too, or PabListKind masks the bit away and never matches the row.
constexpr WORD kListStyleBits = 0x3802;
constexpr WORD kLeftDefault = 0x0100;
constexpr WORD kFirstLineDefault = 0x0200;
constexpr WORD kDefaultMargin = 1440;  // twips: one inch

// A definition's words read within its own length; missing fields read 0.
class Pab {
 public:
  // The length word of the word header, at 2.
  explicit Pab(const void* record)
      : data_(static_cast<const BYTE*>(record)), length_(recfield::Word(data_, 4, 2)) {}
  WORD W(DWORD offset) const { return recfield::Word(data_, length_, offset); }
  DWORD Dword(DWORD offset) const { return recfield::Dword(data_, length_, offset); }
  WORD Length() const { return length_; }
  WORD Flags() const { return W(kFlags); }
  WORD Flags2() const { return W(kFlags2); }
  bool IsList() const { return (Flags() & kListBits) != 0; }

 private:
  // Not owned: the record must outlive the Pab, which reads it again on every call.
  const BYTE* data_;
  WORD length_;
};

// Both flag words are whole values left after masking with kListBits and kListStyleBits, not bits
// to be tested one by one.
struct ListKindRow {
  DWORD kind;
  WORD flags;
  WORD flags2;
};

constexpr ListKindRow kListKinds[] = {
    {kListBullet, 0x0400, 0x0000},     {kListChecked, 0x0400, 0x0002},
    {kListCircle, 0x0400, 0x0800},     {kListSquare, 0x0400, 0x1000},
    {kListUnchecked, 0x0400, 0x2000},  {kListNumbered, 0x1000, 0x0000},
    {kListLowerAlpha, 0x1000, 0x1802}, {kListUpperAlpha, 0x1000, 0x1800},
    {kListLowerRoman, 0x1000, 0x1002}, {kListUpperRoman, 0x1000, 0x0802},
};

bool IsDefaultMargin(WORD twips) { return twips == 0 || twips == kDefaultMargin; }

// Two margins agree, or one side says "default" and the other's value is
// what the default stands for.
bool MarginsAgree(WORD a, WORD b, WORD flags2A, WORD flags2B, WORD defaultBit) {
  // The value on the side that carries the default bit is ignored. With the bit in flags2A, a =
  // 720 agrees with b = 0 or b = 1440, but not with b = 2160.
  if (a == b) return true;
  return ((flags2A & defaultBit) && IsDefaultMargin(b)) || ((flags2B & defaultBit) && IsDefaultMargin(a));
}

// The extension of one margin (left or first line), judged from k.
bool ExtensionAgrees(const Pab& k, const Pab& b, WORD offsetBit, WORD percentBit, WORD defaultBit,
                     DWORD offsetField, DWORD percentField) {
  WORD kf = k.Flags2();
  WORD bf = b.Flags2();
  bool kDefault = (kf & defaultBit) != 0;
  bool bDefault = (bf & defaultBit) != 0;
  // An offset in k goes before a percentage: when k has both bits, its percentage is not looked
  // at.
  if (kf & offsetBit) {
    WORD ko = k.W(offsetField);
    WORD bo = b.W(offsetField);
    // Two different offsets agree only through a default bit on one side and 0 or 1440 on the
    // other.
    if ((bf & offsetBit) && ko != bo) {
      return (kDefault && IsDefaultMargin(bo)) || (bDefault && IsDefaultMargin(ko));
    }
    bool kLikeDefault = kDefault || IsDefaultMargin(ko);
    // Here k gives an offset and b a real percentage. If k's offset is only the default, say 1440
    // against 50 percent in b, the two agree only when b is marked default as well.
    if ((bf & percentBit) && b.W(percentField) != 0 && kLikeDefault) return bDefault;
    return true;
  }
  if (kf & percentBit) {
    WORD kp = k.W(percentField);
    WORD bp = b.W(percentField);
    // For percentages the default is 0, so 0 against 30 agrees only when the side holding 30 has
    // the default bit.
    if ((bf & percentBit) && kp != bp) return (kDefault && bp == 0) || (bDefault && kp == 0);
    bool kLikeDefault = kDefault || kp == 0;
    // The mixed case the other way round: k at 0 percent against an offset of 720 in b needs b's
    // default bit, while an offset of 0 or 1440 in b passes.
    if ((bf & offsetBit) && !IsDefaultMargin(b.W(offsetField)) && kLikeDefault) return bDefault;
  }
  // A k with neither bit has nothing to judge here; the answer then rests on the plain margins,
  // which Equivalent compares first.
  return true;
}

bool IsPartPercent(WORD percent) { return percent >= 1 && percent <= 99; }

// Is the later definition k equivalent to the canonical definition b?
bool Equivalent(const Pab& k, const Pab& b, bool respectHidden) {
  // The arguments are not interchangeable: the extension tests follow the bits set in k, so k must
  // be the later definition and b the canonical one.
  for (DWORD field : {kAlignment, kLineSpacing, kSpacingBefore, kSpacingAfter}) {
    if (k.W(field) != b.W(field)) return false;
  }
  if (k.Length() != b.Length()) return false;
  WORD kf = k.Flags(), bf = b.Flags(), kf2 = k.Flags2(), bf2 = b.Flags2();
  // Differing flag words may still be equivalent, as long as the list bits and list style agree.
  // With respectHidden the hide bits must agree too, and a hide-if bit on either side keeps the
  // two apart, since the bit does not show which formula belongs to it.
  if (kf != bf || kf2 != bf2) {
    if ((kf & kListBits) != (bf & kListBits)) return false;
    if ((kf2 & kListStyleBits) != (bf2 & kListStyleBits)) return false;
    if (respectHidden && ((kf & kHideMask) != (bf & kHideMask) || (kf & kPabHideIf) || (bf & kPabHideIf))) {
      return false;
    }
  }
  // Two lists are never merged, and a list and a plain paragraph already failed on the list bits.
  // A list definition therefore stays its own canonical id, which FirstListDefinition relies on
  // when it compares stored ids with the canonical one.
  if (k.IsList() && b.IsList()) return false;
  if (!MarginsAgree(k.W(kLeftMargin), b.W(kLeftMargin), kf2, bf2, kLeftDefault)) return false;
  if (!MarginsAgree(k.W(kFirstLineMargin), b.W(kFirstLineMargin), kf2, bf2, kFirstLineDefault)) return false;
  if (k.W(kRightMargin) != b.W(kRightMargin)) return false;
  // The lengths were found equal above, so testing k's length also tells whether b carries the
  // extension.
  if (k.Length() <= kExtensionStart) return true;
  if (!ExtensionAgrees(k, b, kPab2LeftMarginOffset, kPab2LeftMarginPercent, kLeftDefault, kLeftOffset,
                       kLeftPercent)) {
    return false;
  }
  if (!ExtensionAgrees(k, b, kPab2FirstLineOffset, kPab2FirstLinePercent, kFirstLineDefault,
                       kFirstLineOffset, kFirstLinePercent)) {
    return false;
  }
  if ((kf2 & kPab2RightMarginOffset) && k.W(kRightOffset) != b.W(kRightOffset)) return false;
  if (kf2 & kPab2RightMarginPercent) {
    WORD kp = k.W(kRightPercent), bp = b.W(kRightPercent);
    // Only 1 to 99 counts as a real percentage. 0 against 100 passes as equal, while 50 against
    // 100 or 50 against 0 does not.
    if (kp != bp && (IsPartPercent(kp) || IsPartPercent(bp))) return false;
  }
  return true;
}

// The record must reach the end of Flags2, so the fields up to there are whole; a shorter
// definition never enters the map.
bool IsDefinition(const RecordNode* node) {
  return node->Signature == cdsig::kPabDefinition && node->Data != nullptr && node->Length >= kFlags2 + 2;
}

bool IsReference(const RecordNode* node) {
  return node->Signature == cdsig::kPabReference && node->Data != nullptr && node->Length >= kReferenceId + 2;
}

WORD ReferenceId(const RecordNode* node) { return recfield::Word(node, cdoff::kPabReferenceId); }

} // namespace

// Leaves the map empty but usable, so it also serves as the clean-up on each failure path of
// BuildPABStyleMap. Definitions points into TableBlock and is not freed by itself, and the record
// nodes belong to the list. ListDefinitions and CurrentDefinition are not touched.
void ReleasePABStyleMap(LSXLsiSession* session, PabStyleMap* map) {
  if (map->TableBlock != nullptr) NurvoDeallocBlock(session, map->TableBlock);
  if (map->FromIds != nullptr) NurvoDealloc(session, map->FromIds);
  if (map->ToIds != nullptr) NurvoDealloc(session, map->ToIds);
  if (map->ByCanonicalId != nullptr) NurvoDealloc(session, map->ByCanonicalId);
  if (map->CanonicalById != nullptr) NurvoDealloc(session, map->CanonicalById);
  delete map->Records;
  map->Records = nullptr;
  map->ByCanonicalId = nullptr;
  map->CanonicalById = nullptr;
  map->CanonicalIdCount = 0;
  map->ListHead = nullptr;
  map->ListHasFormulaReference = 0;
  map->TableBlock = nullptr;
  map->Definitions = nullptr;
  map->FromIds = nullptr;
  map->ToIds = nullptr;
  map->DefinitionCount = 0;
  map->PairCount = 0;
}

namespace {

// No bounds test: both arrays hold one slot per definition taken, and each taken id enters one
// pair at most.
void AddPair(PabStyleMap* map, WORD from, WORD to) {
  map->FromIds[map->PairCount] = from;
  map->ToIds[map->PairCount] = to;
  ++map->PairCount;
}

// The first remembered list definition of the id's canonical id; null
// when there is none.
RecordNode* FirstListDefinition(const ConversionContext* context, WORD id) {
  WORD canonical = CanonicalPabId(context, id);
  // RememberListDefinition fills the slots from the front, so the first null ends the search.
  for (RecordNode* node : context->Writer.Pab.ListDefinitions) {
    if (node == nullptr) break;
    if (Pab(node->Data).W(kId) == canonical) return node;
  }
  return nullptr;
}

// Only the first match is tested for listBit; later definitions with the same id are not tried.
RecordNode* FindListDefinition(const ConversionContext* context, WORD id, WORD listBit) {
  RecordNode* node = FirstListDefinition(context, id);
  return node != nullptr && (Pab(node->Data).Flags() & listBit) ? node : nullptr;
}

} // namespace

// Matches both masked words exactly. Numbered with 0x1800 is upper alpha and with 0x1802 lower
// alpha, while 0x0002 alone under the bullet bit is the checked list. A record with neither list
// bit, or with both, matches no row and gives 0.
DWORD PabListKind(const void* definition) {
  Pab pab(definition);
  WORD flags = pab.Flags() & kListBits;
  WORD flags2 = pab.Flags2() & kListStyleBits;
  for (const ListKindRow& row : kListKinds) {
    if (row.flags == flags && row.flags2 == flags2) return row.kind;
  }
  return 0;
}

namespace {

// NextHiddenSkipStop's answer once the node is found as stop k.
bool AnswerStop(const ConversionContext* context, PabListRecords* records, std::size_t k, RecordNode** stop) {
  using Stop = PabListRecords::Stop;
  const std::vector<Stop>& stops = records->Stops;
  const RecordNode* node = stops[k].Node;
  // The stop after this one is the likeliest next question, so the next search starts there.
  records->NextStop = k + 1;
  const RecordNode* last = context->Writer.LastRecord;
  const Stop* next = k + 1 < stops.size() ? &stops[k + 1] : nullptr;
  // With stops numbered 5, 12 and 40 and a last record numbered 30, the answer for 5 is the node
  // of 12. For 12 it is the record after the last one, because 40 lies outside the range. Without
  // a last record it is the next stop, or null at the end.
  if (last != nullptr && node->Number > last->Number) {
    *stop = node->Next;  // past the range already: its next record is too
  } else if (last != nullptr && (next == nullptr || next->Number > last->Number)) {
    *stop = last->Next;
  } else {
    *stop = next != nullptr ? next->Node : nullptr;
  }
  return true;
}

} // namespace

// False means that no records were kept or that node is not a kept stop; *stop is then left unset.
// The search needs Stops in ascending order of Number.
bool NextHiddenSkipStop(ConversionContext* context, const RecordNode* node, RecordNode** stop) {
  PabListRecords* records = context->Writer.Pab.Records;
  if (records == nullptr || node == nullptr) return false;
  // node itself among the stops (by its number, as the same node).
  using Stop = PabListRecords::Stop;
  const std::vector<Stop>& stops = records->Stops;
  const DWORD number = node->Number;
  // From where the last search ended when node lies after it, by doubling
  // steps; else from the start.
  // Mostly node is the stop the last search found.
  std::size_t from = records->NextStop < stops.size() && stops[records->NextStop].Number <= number ? records->NextStop : 0;
  if (from < stops.size() && stops[from].Node == node) return AnswerStop(context, records, from, stop);
  std::size_t to = from + 1;
  // Probes move away in growing steps: from 10 they are 11, 12, 14, 18. The loop keeps
  // stops[from].Number at or below number, so the wanted stop, if kept, lies in the half-open
  // range from..to.
  for (std::size_t step = 1; to < stops.size() && stops[to].Number <= number; step *= 2) {
    from = to;
    to = from + step;
  }
  // The last step can overshoot the end, and with no stops at all even from + 1 does.
  if (to > stops.size()) to = stops.size();
  const std::size_t k = static_cast<std::size_t>(
      std::lower_bound(stops.begin() + from, stops.begin() + to, number,
                       [](const Stop& s, DWORD n) { return s.Number < n; }) -
      stops.begin());
  // A number alone is not enough: the entry must be this very node. The search may also return its
  // upper end, which can equal the size.
  if (k >= stops.size() || stops[k].Node != node) return false;
  return AnswerStop(context, records, k, stop);
}

void PabStyleMapWalk::Keep(RecordNode* node, BYTE kind) {
  // These lists are only an aid. If memory runs out they are dropped as a whole, because a partly
  // filled list would skip records, and the map part below still goes on.
  if ((kind & (kForPrescan | kForStops | kForRun)) != 0 && recordsKept_) {
    try {
      if ((kind & kForPrescan) != 0 && IsPrescanRecord(node)) records_.Prescan.push_back(node);
      if ((kind & kForRun) != 0 && IsPrescanRecord(node)) records_.Runs.push_back(node);
      if ((kind & kForStops) != 0 && IsHiddenSkipStop(node)) records_.Stops.push_back({node->Number, node});
    } catch (const std::bad_alloc&) {
      recordsKept_ = false;
      records_ = PabListRecords{};
    }
  }
  if ((kind & kForMap) == 0) return;
  try {
    if (failWalks) throw std::bad_alloc();
    if (IsReference(node)) {
      const WORD id = ReferenceId(node);
      // New slots are filled with 0, which reads as "no reference": BuildPABStyleMap needs a last
      // reference greater than the definition's position, and 0 never is.
      if (id >= lastReference_.size()) lastReference_.resize(DWORD{id} + 1, 0);
      // Overwritten on each sighting, so the last reference remains when the walk ends.
      lastReference_[id] = position_;
    } else if (IsDefinition(node)) {
      definitions_.emplace_back(position_, node);
    } else if (node->Signature == cdsig::kFormulaReference) {
      formulaReference_ = true;
    }
  } catch (const std::bad_alloc&) {
    // One lost entry could make a used definition look unused, so the whole walk is marked unfit
    // instead of going on with gaps.
    broken_ = true;
  }
}

// Reserves room by rough shares of n: 1600 records give 200, 400, 400 and 100 slots. A failure can
// be ignored because the vectors still grow on demand in Keep.
void PabStyleMapWalk::Expect(DWORD n) {
  try {
    records_.Prescan.reserve(n / 8);
    records_.Runs.reserve(n / 4);
    records_.Stops.reserve(n / 4);
    definitions_.reserve(n / 16);
  } catch (const std::bad_alloc&) {
  }
}

void FailStyleMapWalksForTests(bool fail) { failWalks = fail; }

// Only the two ends are compared, so the walk must have seen every record between them. A record
// appended after the walk gives last_ a Next and rules the walk out. An empty walk covers an empty
// list.
bool PabStyleMapWalk::Covers(const ItemRecords* records) const {
  return !broken_ && records != nullptr && first_ == records->FirstNode &&
         (last_ == nullptr || last_->Next == nullptr);
}

STATUS BuildPABStyleMap(ConversionContext* context, ItemRecords* records, PabStyleMapWalk* walk) {
  if (context == nullptr) return nnstatus::kGeneralFailure;
  LSXLsiSession* session = context->Session;
  PabStyleMap& map = context->Writer.Pab;
  // Frees the tables of an earlier build first; the pointers below would otherwise be overwritten
  // and their memory lost.
  ReleasePABStyleMap(session, &map);
  // Not cleared: only the first DefinitionCount entries are ever read.
  map.TableBlock = NurvoAllocBlock(session, __LINE__, "rtproc5", kPoolLargestBlock, 0);
  if (map.TableBlock == nullptr) {
    // Gives memory back to the pool's owner and tries once more before giving up.
    NurvoFreeUpExcess(session, 1, 4096);
    map.TableBlock = NurvoAllocBlock(session, __LINE__, "rtproc5", kPoolLargestBlock, 0);
    if (map.TableBlock == nullptr) return nnstatus::kNoMemory;
  }
  map.Definitions = static_cast<RecordNode**>(map.TableBlock->Data);
  // A slot is one 8-byte pointer.
  DWORD capacity = map.TableBlock->Size / 8;
  if (capacity > kMaxStyleDefinitions) capacity = kMaxStyleDefinitions;

  // A definition counts when a reference after it uses its id: one walk of
  // the list (the caller's, when it covers the list) tells where each id's
  // last reference stands and where each definition does.
  PabStyleMapWalk own;
  if (walk == nullptr || !walk->Covers(records)) {
    if (records != nullptr && records->LastNode != nullptr) own.Expect(records->LastNode->Number);
    for (RecordNode* n = records != nullptr ? records->FirstNode : nullptr; n != nullptr; n = n->Next) own.See(n);
    if (own.broken_) {
      ReleasePABStyleMap(session, &map);
      return nnstatus::kNoMemory;
    }
    walk = &own;
  }
  const std::vector<DWORD>& lastReference = walk->lastReference_;
  // What the walk saw of the list, kept unless the map's tables fail below.
  RecordNode* const head = records != nullptr ? records->FirstNode : nullptr;
  std::unique_ptr<PabListRecords> kept;
  // Moves the record lists out of the walk, so a walk can supply them to one build only. If the
  // allocation fails, Records stays null and NextHiddenSkipStop answers false.
  if (walk->recordsKept_) kept.reset(new (std::nothrow) PabListRecords{std::move(walk->records_)});
  auto keepListFacts = [&map, head, walk, &kept] {
    map.ListHead = head;
    map.ListHasFormulaReference = walk->formulaReference_ ? 1 : 0;
    map.Records = kept.release();
  };
  // Ids already taken, by id: every id taken was referenced, so lies below
  // the size of lastReference.
  std::vector<bool> taken;
  try {
    taken.resize(lastReference.size());
  } catch (const std::bad_alloc&) {
    ReleasePABStyleMap(session, &map);
    return nnstatus::kNoMemory;
  }
  // Definitions come in list order and the first usable one for an id wins. With id 5 defined at
  // 10, 20 and 40 and last referenced at 30, the one at 10 is taken, 20 is a repeat, and 40 has no
  // reference after it. The bounds test must come before both look-ups.
  for (const auto& [position, n] : walk->definitions_) {
    if (map.DefinitionCount >= capacity) break;
    WORD id = Pab(n->Data).W(kId);
    if (id >= lastReference.size() || lastReference[id] <= position || taken[id]) continue;
    taken[id] = true;
    map.Definitions[map.DefinitionCount++] = n;
  }
  if (map.DefinitionCount == 0) {
    ReleasePABStyleMap(session, &map);
    // Must follow the release, which clears the very fields this sets. A list without used
    // definitions is a success, with the list facts kept.
    keepListFacts();
    return NOERROR;
  }
  keepListFacts();
  DWORD bytes = DWORD{map.DefinitionCount} * sizeof(WORD);
  map.FromIds = static_cast<WORD*>(NurvoAlloc(session, __LINE__, "rtproc5", bytes, 1));
  map.ToIds = static_cast<WORD*>(NurvoAlloc(session, __LINE__, "rtproc5", bytes, 1));
  if (map.FromIds == nullptr || map.ToIds == nullptr) {
    ReleasePABStyleMap(session, &map);
    return nnstatus::kNoMemory;
  }

  bool respectHidden = context->Options.RespectHiddenFormulas;
  // From here an id's mark says that it is in no pair yet (every pair's
  // first id is the id of a definition taken, and each id is taken once).
  std::vector<bool>& unpaired = taken;
  // The first unpaired definition becomes the base and is paired with itself, then draws in every
  // later equivalent. If 4 matches 3 but 7 does not, ids 3, 4, 7 give the pairs (3,3), (4,3),
  // (7,7). Each target is thus its own target, and one look-up always reaches the end.
  for (WORD b = 0; b < map.DefinitionCount; ++b) {
    Pab base(map.Definitions[b]->Data);
    WORD baseId = base.W(kId);
    if (!unpaired[baseId]) continue;
    AddPair(&map, baseId, baseId);
    unpaired[baseId] = false;
    for (WORD k = b + 1; k < map.DefinitionCount; ++k) {
      Pab later(map.Definitions[k]->Data);
      WORD id = later.W(kId);
      if (unpaired[id] && Equivalent(later, base, respectHidden)) {
        AddPair(&map, id, baseId);
        unpaired[id] = false;
      }
    }
  }
  // Each id is the first of one pair at most: the pairs in the order of
  // their first ids let CanonicalPabId search by halves.
  std::vector<std::pair<WORD, WORD>> pairs;
  try {
    pairs.resize(map.PairCount);
  } catch (const std::bad_alloc&) {
    ReleasePABStyleMap(session, &map);
    return nnstatus::kNoMemory;
  }
  for (WORD i = 0; i < map.PairCount; ++i) pairs[i] = {map.FromIds[i], map.ToIds[i]};
  std::sort(pairs.begin(), pairs.end());
  for (WORD i = 0; i < map.PairCount; ++i) {
    map.FromIds[i] = pairs[i].first;
    map.ToIds[i] = pairs[i].second;
  }
  // Every paragraph reference asks for its id's pair: a look-up by id when
  // the ids stay low (they are numbered from 1 in a document).
  const DWORD idCount = DWORD{map.FromIds[map.PairCount - 1]} + 1;
  if (idCount <= kCanonicalByIdLimit) {
    map.CanonicalById = static_cast<WORD*>(NurvoAlloc(session, __LINE__, "rtproc5", idCount * sizeof(WORD), 0));
  }
  // Without this table CanonicalPabId falls back to the binary search, so a failed allocation is
  // no error.
  if (map.CanonicalById != nullptr) {
    // Ids between the paired ones must carry the mark, or CanonicalPabId would return whatever the
    // slot held.
    std::fill(map.CanonicalById, map.CanonicalById + idCount, kUnpairedPabId);
    for (WORD i = 0; i < map.PairCount; ++i) map.CanonicalById[map.FromIds[i]] = map.ToIds[i];
    // The cast keeps the count whole only while kCanonicalByIdLimit fits in a WORD.
    map.CanonicalIdCount = static_cast<WORD>(idCount);
  }
  // The definitions by the id they map to, for the search of each paragraph
  // reference; without it that search walks the whole table.
  map.ByCanonicalId = static_cast<DWORD*>(
      NurvoAlloc(session, __LINE__, "rtproc5", DWORD{map.DefinitionCount} * sizeof(DWORD), 1));
  if (map.ByCanonicalId != nullptr) {
    for (WORD i = 0; i < map.DefinitionCount; ++i) {
      const WORD id = CanonicalPabId(context, Pab(map.Definitions[i]->Data).W(kId));
      // The canonical id goes in the high word and the table index in the low one: index 5 with
      // canonical id 3 gives 0x00030005. Sorting then groups the definitions by id and keeps table
      // order within a group. The pair tables must be complete by now, as CanonicalPabId reads
      // them.
      map.ByCanonicalId[i] = DWORD{id} << 16 | i;
    }
    std::sort(map.ByCanonicalId, map.ByCanonicalId + map.DefinitionCount);
  }
  return NOERROR;
}

// An id without a pair is returned unchanged, so a result is no proof that the id has a definition
// in the map; IsCanonicalPabId answers 0 for such an id.
WORD CanonicalPabId(const ConversionContext* context, WORD id) {
  const PabStyleMap& map = context->Writer.Pab;
  if (map.CanonicalById != nullptr) {
    if (id >= map.CanonicalIdCount) return id;
    const WORD to = map.CanonicalById[id];
    return to == kUnpairedPabId ? id : to;
  }
  const WORD* end = map.FromIds + map.PairCount;
  const WORD* at = std::lower_bound(static_cast<const WORD*>(map.FromIds), end, id);
  return at != end && *at == id ? map.ToIds[at - map.FromIds] : id;
}

int IsCanonicalPabId(const ConversionContext* context, WORD id) {
  const PabStyleMap& map = context->Writer.Pab;
  // An id that some pair maps onto is the first of its own pair.
  if (map.CanonicalById != nullptr) return id < map.CanonicalIdCount && map.CanonicalById[id] == id ? 1 : 0;
  // ToIds follows the order of FromIds and is itself unsorted, so this fallback has to look at
  // every pair.
  for (WORD i = 0; i < map.PairCount; ++i) {
    if (map.ToIds[i] == id) return 1;
  }
  return 0;
}

// Stores the pointer itself, each node once. When all slots are taken a further definition is
// silently left out, and the list searches will not find it.
void RememberListDefinition(ConversionContext* context, RecordNode* definition) {
  for (RecordNode*& slot : context->Writer.Pab.ListDefinitions) {
    if (slot == definition) return;
    if (slot == nullptr) {
      slot = definition;
      return;
    }
  }
}

RecordNode* FindNumberedListDefinition(const ConversionContext* context, WORD id) {
  return FindListDefinition(context, id, kPabNumberedList);
}

RecordNode* FindBulletListDefinition(const ConversionContext* context, WORD id) {
  return FindListDefinition(context, id, kPabBullet);
}

RecordNode* FindAnyListDefinition(const ConversionContext* context, WORD id, bool* numbered) {
  // *numbered is written even when nothing is found, as false.
  RecordNode* node = FirstListDefinition(context, id);
  const WORD flags = node != nullptr ? Pab(node->Data).Flags() : 0;
  if (numbered != nullptr) *numbered = (flags & kPabNumberedList) != 0;
  return (flags & kListBits) != 0 ? node : nullptr;
}

int PabMatchesCriteria(const void* candidate, const void* pattern, DWORD include, DWORD exclude,
                       const ParagraphCompareMask& mask) {
  Pab c(candidate);
  Pab p(pattern);
  const DWORD* on = mask.Given;
  struct Plain {
    int given;
    DWORD field;
  } plain[] = {{kGivenLeftMargin, kLeftMargin},       {kGivenRightMargin, kRightMargin},
               {kGivenFirstLineMargin, kFirstLineMargin}, {kGivenSpacingAbove, kSpacingBefore},
               {kGivenSpacingBelow, kSpacingAfter},   {kGivenLineSpacing, kLineSpacing},
               {kGivenJustify, kAlignment},           {kGivenFlagsSet, kFlags}};
  // Only the fields marked in mask.Given are compared; one difference is enough to fail.
  for (const Plain& f : plain) {
    if (on[f.given] && c.W(f.field) != p.W(f.field)) return 0;
  }
  if (on[kGivenTabs]) {
    WORD count = c.W(kTabCount);
    if (count != p.W(kTabCount) || c.Dword(kTabTypes) != p.Dword(kTabTypes)) return 0;
    // The count comes from the record and may exceed the tab array, hence the second bound.
    for (WORD i = 0; i < count && i < kPabMaxTabs; ++i) {
      if (c.W(kTabs + 2u * i) != p.W(kTabs + 2u * i)) return 0;
    }
  }
  // Interval tabs are recognised by a tab count of 0 in the candidate, with the interval in the
  // first tab slot.
  if (on[kGivenTabInterval] && (c.W(kTabCount) != 0 || c.W(kTabs) != p.W(kTabs))) return 0;
  struct Extension {
    int given;
    WORD offsetBit, percentBit;
    DWORD offset, percent;
  } extensions[] = {
      {kGivenLeftOffsetOrPercent, kPab2LeftMarginOffset, kPab2LeftMarginPercent, kLeftOffset, kLeftPercent},
      {kGivenRightOffsetOrPercent, kPab2RightMarginOffset, kPab2RightMarginPercent, kRightOffset, kRightPercent},
      {kGivenFirstLineOffsetOrPercent, kPab2FirstLineOffset, kPab2FirstLinePercent, kFirstLineOffset,
       kFirstLinePercent},
  };
  for (const Extension& e : extensions) {
    if (!on[e.given]) continue;
    WORD bits = e.offsetBit | e.percentBit;
    WORD cf = c.Flags2() & bits;
    // Both must use the same form: an offset never matches a percentage. When neither bit is set
    // on either side, the margin passes without comparing values.
    if (cf != (p.Flags2() & bits)) return 0;
    if ((cf & e.offsetBit) && c.W(e.offset) != p.W(e.offset)) return 0;
    if ((cf & e.percentBit) && c.W(e.percent) != p.W(e.percent)) return 0;
  }
  DWORD kind = PabListKind(candidate);
  if (on[kGivenListSet]) {
    // kListType in include accepts any list, even one whose bits match no row of kListKinds;
    // otherwise the kind itself must be among the included ones.
    bool anyList = (include & kListType) && c.IsList();
    if (!anyList && (include & kind) == 0) return 0;
  }
  // kListType is masked out, so only the specific kinds in exclude reject a candidate. A paragraph
  // that is no list has kind 0 and passes.
  if (on[kGivenListRemoved] && (exclude & kind & ~kListType) != 0) return 0;
  return 1;
}
