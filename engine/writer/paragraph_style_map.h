// The paragraph style map: before an item is rendered, equivalent paragraph
// definitions (those that differ only in their ids) are folded onto one
// canonical id, so that the writer prints one CSS rule ("pabid" and the id)
// per look. Also the list kinds of a definition, the list definitions the
// paragraph CSS pre-scan remembers, and PabMatchesCriteria, the attribute
// comparison with which the chunk engine finds paragraphs like a pattern.
//
// Paragraph definition, host form as the record list holds it (lengths in
// twips, 1440 an inch; fields past the record's length read as 0):
//   0 WORD signature 0xFF82     2 WORD length (above 72: extension at 72-83)
//   4 WORD paragraph id         6 WORD alignment (0 left 1 right 2 justified 3 centred)
//   8 WORD line spacing        10 WORD spacing before   12 WORD spacing after
//  14 WORD left margin         16 WORD right margin     18 WORD first-line margin
//  20 WORD tab count           22 SWORD tabs[20]        62 WORD flags
//  64 DWORD tab types          68 WORD flags 2
//  72 WORD left offset         74 WORD left percent     76 WORD first-line offset
//  78 WORD first-line percent  80 WORD right offset     82 WORD right percent
// Paragraph reference (0x83, byte header): WORD paragraph id at offset 2.
#pragma once

#include "nnotes/global.h"
#include "session/paragraph_definition.h"
#include "records/record_fields.h"
#include "records/record_list.h"
#include "records/signatures.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

class LSXLsiSession;
struct ConversionContext;
struct PabStyleMap;
struct ItemRecords;
struct RecordNode;

// The switches of PabMatchesCriteria are the given-flags a parsed
// paragraph-style text carries: left, right and first-line margin, spacing
// before and after, line spacing, tab stops, default tab, alignment, the
// whole flags word, two unused, the left, right and first-line extensions,
// four unused, list kinds to include and to exclude.
using ParagraphCompareMask = ParagraphGivenFlags;

// Bytes of a text record without text: its header and font.
constexpr DWORD kPrescanEmptyText = 8;

// A ListKindMask (u32) uses the kList* bits: kListType any list, then one
// bit per list kind.
// The kind bit of a definition (host form, header first) (one of kListBullet .. kListUpperRoman), 0
// when it is no list or its bits match no kind exactly.
DWORD PabListKind(const void* definition);

// Whether the document pre-scan (document_frame.cpp) acts on a record or
// reads it: table begins, ends and cells, layer begins and ends, paragraph
// definitions, text effects, and text runs that hold text. Inline: the
// style map's walk asks it of most records.
inline bool IsPrescanRecord(const RecordNode* node) {
  switch (node->Signature) {
    case cdsig::kTableBegin:
    case cdsig::kNestedTableBegin:
    case cdsig::kTableEnd:
    case cdsig::kNestedTableEnd:
    case cdsig::kTableCell:
    case cdsig::kNestedTableCell:
    case cdsig::kPabDefinition:
    case cdsig::kTextEffect:
      return true;
    case cdsig::kText:
    case cdsig::kBidiText:
      return node->Length > kPrescanEmptyText;
    case cdsig::kBegin:
    case cdsig::kEnd:
      return recfield::Wrapped(node) == cdsig::kLayer;
    default:
      return false;
  }
}
// Whether a record ends the paragraph writer's skip of a hidden paragraph:
// the next paragraph reference, or a table record (a table is hidden or
// shown by its own paragraphs).
inline bool IsHiddenSkipStop(const RecordNode* node) {
  switch (node->Signature) {
    case cdsig::kPabReference:
    case cdsig::kTableBegin:
    case cdsig::kNestedTableBegin:
    case cdsig::kPreTableBegin:
    case cdsig::kTableCell:
    case cdsig::kTableEnd:
    case cdsig::kNestedTableCell:
    case cdsig::kNestedTableEnd:
      return true;
    default:
      return IsBeginOf(node, cdsig::kPreTableBegin);
  }
}

// Records of a list in list order, as the style map's walk met them: those
// the document pre-scan acts on (IsPrescanRecord), the structural ones
// (Prescan) apart from the text runs and effects the style mappings are
// made from (Runs); and those that end a hidden paragraph's skip
// (IsHiddenSkipStop) with their numbers. Writers read them through the
// style map (NextHiddenSkipStop) and the pre-scan.
struct PabListRecords {
  struct Stop {
    DWORD Number;
    RecordNode* Node;
  };
  std::vector<RecordNode*> Prescan;
  std::vector<RecordNode*> Runs;
  std::vector<Stop> Stops;
  // Where the last search for a stop ended: skips go forward through the
  // list, so the next one mostly starts there.
  std::size_t NextStop = 0;
  // The opening tag of a paragraph block as the paragraph writer made it
  // from an id's style rule, by id, with the declarations it was made from
  // (the writer makes it again when they differ); emptied when a document
  // pre-scan starts (BeginParagraphPrescan).
  struct MadeBlock {
    const char* Declarations = nullptr;
    std::string Text;
    bool Empty = false;  // the declarations state nothing
  };
  std::vector<MadeBlock> Blocks;
};

// The record where the paragraph writer's skip of a hidden paragraph that
// starts after node ends (node ends a skip and belongs to the list the
// style map was built from): the next record that ends a skip, the first
// record past the range's last, or null at the list's end, whichever comes
// first. False when the map cannot tell; the records are then walked.
bool NextHiddenSkipStop(ConversionContext* context, const RecordNode* node, RecordNode** stop);

// What one walk of an item's records tells the style map: per paragraph id
// the position of its last reference record (positions from 1), each
// definition with its position, and whether a formula reference stands in
// the list; and the records of PabListRecords. A pass that walks every
// record anyway hands each one to See in list order, so that neither the
// map nor the writers need a walk of their own.
class PabStyleMapWalk {
 public:
  // Inline (the walks call it for every record): most records only move
  // the position.
  [[gnu::always_inline]] void See(RecordNode* node) {
    if (last_ != nullptr && last_->Next != node) broken_ = true;
    if (broken_) return;
    if (first_ == nullptr) first_ = node;
    last_ = node;
    ++position_;
    // Byte signatures, and word signatures by their low byte.
    const WORD s = node->Signature;
    const unsigned at = s <= 0xFF ? s : s >= 0xFF00 ? s - 0xFE00u : 0u;
    const BYTE kind = kWalkKinds[at];
    if (kind == 0) return;
    // Text runs and effects, the most records kept: here while the list
    // has room (no allocation, nothing to fail); the rest, and growth, in
    // Keep.
    if (kind == kForRun) {
      std::vector<RecordNode*>& p = records_.Runs;
      if (node->Length <= kPrescanEmptyText && s != cdsig::kTextEffect) return;
      if (recordsKept_ && p.size() < p.capacity()) {
        p.push_back(node);
        return;
      }
    } else if ((kind & kForReference) != 0 && node->Data != nullptr && node->Length >= cdoff::kPabReferenceId + 2) {
      // A paragraph reference of an id met before: its position, and the
      // stop it is.
      const WORD id = recfield::Word(node, cdoff::kPabReferenceId);
      std::vector<PabListRecords::Stop>& t = records_.Stops;
      if (id < lastReference_.size() && recordsKept_ && t.size() < t.capacity()) {
        lastReference_[id] = position_;
        t.push_back({node->Number, node});
        return;
      }
    } else if ((kind & kForMap) == 0 && recordsKept_) {
      // Table, cell and group records: kept likewise while there is room.
      const bool prescan = (kind & kForPrescan) != 0 && IsPrescanRecord(node);
      const bool stop = (kind & kForStops) != 0 && IsHiddenSkipStop(node);
      std::vector<RecordNode*>& p = records_.Prescan;
      std::vector<PabListRecords::Stop>& t = records_.Stops;
      if ((!prescan || p.size() < p.capacity()) && (!stop || t.size() < t.capacity())) {
        if (prescan) p.push_back(node);
        if (stop) t.push_back({node->Number, node});
        return;
      }
    }
    Keep(node, kind);
  }
  // Whether the records seen were all of records, one after another from
  // its first node to its last.
  bool Covers(const ItemRecords* records) const;
  // Room for what a walk of a list of about n records keeps, so that the
  // lists seldom grow (and are copied) during the walk: a quarter of n for
  // the text runs and for the stops, an eighth for the other records of the
  // pre-scan, a sixteenth for definitions (bodies keep about a sixth of
  // their records for the pre-scan, most of them text runs, a fifth as
  // stops, a twentieth as definitions). A guess, not a limit: past it, or
  // without memory for it, the lists grow as needed.
  void Expect(DWORD n);

 private:
  friend STATUS BuildPABStyleMap(ConversionContext*, ItemRecords*, PabStyleMapWalk*);
  // What See does with a record, by signature (the index See forms): the
  // map's records, and those the pre-scan may act on.
  // kForRun: a text run (kept when it holds text) or effect, kept for the
  // pre-scan's style mappings (PabListRecords::Runs).
  // kForReference: a paragraph reference (kForMap and kForStops too).
  static constexpr BYTE kForMap = 1, kForPrescan = 2, kForStops = 4, kForRun = 8, kForReference = 16;
  static constexpr auto kWalkKinds = [] {
    std::array<BYTE, 512> kinds{};
    auto at = [](WORD s) { return s <= 0xFF ? s : s - 0xFE00u; };
    for (WORD s : {cdsig::kPabReference, cdsig::kPabDefinition, cdsig::kFormulaReference}) kinds[at(s)] |= kForMap;
    for (WORD s : {cdsig::kTableBegin, cdsig::kNestedTableBegin, cdsig::kTableEnd, cdsig::kNestedTableEnd,
                   cdsig::kTableCell, cdsig::kNestedTableCell, cdsig::kBegin, cdsig::kEnd, cdsig::kPabDefinition}) {
      kinds[at(s)] |= kForPrescan;
    }
    for (WORD s : {cdsig::kText, cdsig::kBidiText, cdsig::kTextEffect}) kinds[at(s)] |= kForRun;
    kinds[at(cdsig::kPabReference)] |= kForReference;
    for (WORD s : {cdsig::kPabReference, cdsig::kTableBegin, cdsig::kNestedTableBegin, cdsig::kPreTableBegin,
                   cdsig::kTableCell, cdsig::kTableEnd, cdsig::kNestedTableCell, cdsig::kNestedTableEnd,
                   cdsig::kBegin}) {
      kinds[at(s)] |= kForStops;
    }
    return kinds;
  }();
  void Keep(RecordNode* node, BYTE kind);
  std::vector<DWORD> lastReference_;
  std::vector<std::pair<DWORD, RecordNode*>> definitions_;
  PabListRecords records_;
  RecordNode* first_ = nullptr;
  RecordNode* last_ = nullptr;
  DWORD position_ = 0;
  bool formulaReference_ = false;
  bool recordsKept_ = true;  // false once memory ran out for records_
  bool broken_ = false;  // a record out of order (only in a caller's walk), or memory ran out
};

// Fills the context's style map from the item's records (from walk, when
// it covers them; else by a walk of the list); replaces an earlier map. The
// map takes the walk's PabListRecords (PabStyleMap::Records). 0,
// or 263 when memory runs out (the map is then empty).
STATUS BuildPABStyleMap(ConversionContext* context, ItemRecords* records, PabStyleMapWalk* walk = nullptr);
// Frees the map's tables and empties it (the list definitions stay).
void ReleasePABStyleMap(LSXLsiSession* session, PabStyleMap* map);
// Tests only: while set, every walk that builds the map runs out of memory
// as a definition it could not keep does (a std::bad_alloc caught).
void FailStyleMapWalksForTests(bool fail);
// The canonical id of a paragraph id (the id itself when it is unmapped).
WORD CanonicalPabId(const ConversionContext* context, WORD id);
// 1 when some pair maps onto id, else 0.
int IsCanonicalPabId(const ConversionContext* context, WORD id);

// Keeps a list definition met in the pre-scan (once; not when all 512
// slots are used).
void RememberListDefinition(ConversionContext* context, RecordNode* definition);
// The remembered definition of the canonical id of id, when it is a
// numbered (or bullet) list; else null.
RecordNode* FindNumberedListDefinition(const ConversionContext* context, WORD id);
RecordNode* FindBulletListDefinition(const ConversionContext* context, WORD id);
// The two in one search: the remembered definition of the canonical id of
// id when it is a numbered or a bullet list (*numbered, when given: which),
// else null.
RecordNode* FindAnyListDefinition(const ConversionContext* context, WORD id, bool* numbered);

// 1 when the candidate definition matches the pattern in every switched-on
// comparison, else 0. Both are records in host form, header first.
int PabMatchesCriteria(const void* candidate, const void* pattern, DWORD include,
                       DWORD exclude, const ParagraphCompareMask& mask);
