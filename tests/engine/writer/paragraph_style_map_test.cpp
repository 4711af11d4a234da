// The paragraph style map: folding equivalent definitions onto canonical
// ids, list kinds and list definitions, and PabMatchesCriteria.
#include "engine/writer/writer_fixture.h"

#include "writer/paragraph_style_map.h"

#include "nnotes/osmem.h"

namespace {

using nntest::Put16;
using nntest::Put32;
using nntest::WriterTest;

// A paragraph definition in host form: the common look (left margin 1440,
// first line 1440), with the extension when length is 84.
struct Def {
  WORD id = 1;
  WORD length = 84;
  WORD align = 0;
  WORD left = 1440;
  WORD right = 0;
  WORD first = 1440;
  WORD flags = 0;
  WORD flags2 = 0;
  WORD spacingBefore = 0;
  WORD tabs = 0;
  SWORD tab0 = 720;
  DWORD tabTypes = 0;
  WORD ext[6] = {};  // left offset, left percent, first offset, first percent, right offset, right percent

  std::vector<BYTE> Bytes() const {
    std::vector<BYTE> b(length, 0);
    Put16(&b, 0, 0xFF82);
    Put16(&b, 2, length);
    Put16(&b, 4, id);
    Put16(&b, 6, align);
    Put16(&b, 10, spacingBefore);
    Put16(&b, 14, left);
    Put16(&b, 16, right);
    Put16(&b, 18, first);
    Put16(&b, 20, tabs);
    Put16(&b, 22, static_cast<WORD>(tab0));
    Put16(&b, 62, flags);
    Put32(&b, 64, tabTypes);
    Put16(&b, 68, flags2);
    if (length > 72) {
      for (int i = 0; i < 6; ++i) Put16(&b, 72 + 2 * i, ext[i]);
    }
    return b;
  }
};

std::vector<BYTE> Ref(WORD id) {
  std::vector<BYTE> b(4, 0);
  b[0] = 0x83;
  b[1] = 4;
  Put16(&b, 2, id);
  return b;
}

class PabMapTest : public WriterTest {
 protected:
  // Definitions and one reference after them for each id, then the map.
  void Build(std::initializer_list<Def> defs) {
    ResetRecords();
    for (const Def& d : defs) AddRecord(d.Bytes());
    for (const Def& d : defs) AddRecord(Ref(d.id));
    ASSERT_EQ(BuildPABStyleMap(Context(), Records()), NOERROR);
  }
  WORD Canonical(WORD id) { return CanonicalPabId(Context(), id); }
};

TEST_F(PabMapTest, EquivalentDefinitionsShareOneId) {
  Def a{.id = 3}, b{.id = 7}, c{.id = 9};
  Build({a, b, c});
  EXPECT_EQ(Canonical(3), 3);
  EXPECT_EQ(Canonical(7), 3);
  EXPECT_EQ(Canonical(9), 3);
  EXPECT_EQ(IsCanonicalPabId(Context(), 3), 1);
  EXPECT_EQ(IsCanonicalPabId(Context(), 7), 0);
  EXPECT_EQ(Canonical(42), 42);  // unknown ids map to themselves
  EXPECT_EQ(Context()->Writer.Pab.DefinitionCount, 3);
}

// Ids in no particular order, two groups of equal looks and one alone: each
// id maps to the first of its group in record order, whatever its value.
// Low ids are looked up by id; with an id too high for that, the pairs are
// searched, with the same answers.
TEST_F(PabMapTest, IdsInAnyOrderMapToTheFirstOfTheirGroup) {
  Def nine{.id = 9}, seven{.id = 7}, two{.id = 2, .align = 3}, four{.id = 4, .align = 3}, five{.id = 5, .left = 720};
  Def high{.id = 0xF000, .align = 1};  // alone
  const struct {
    WORD id;
    WORD canonical;
    int isCanonical;
  } cases[] = {{9, 9, 1}, {7, 9, 0}, {2, 2, 1}, {4, 2, 0}, {5, 5, 1}, {3, 3, 0}, {1, 1, 0}, {10, 10, 0},
               {0, 0, 0}, {0xEFFF, 0xEFFF, 0}, {0xFFFF, 0xFFFF, 0}};
  for (bool withHigh : {false, true}) {
    SCOPED_TRACE(withHigh ? "with a high id" : "low ids");
    if (withHigh) Build({nine, two, seven, high, five, four});
    else Build({nine, two, seven, five, four});
    EXPECT_EQ(Context()->Writer.Pab.CanonicalById == nullptr, withHigh);
    for (const auto& c : cases) {
      EXPECT_EQ(Canonical(c.id), c.canonical) << c.id;
      EXPECT_EQ(IsCanonicalPabId(Context(), c.id), c.isCanonical) << c.id;
    }
    EXPECT_EQ(Canonical(0xF000), 0xF000);
    EXPECT_EQ(IsCanonicalPabId(Context(), 0xF000), withHigh ? 1 : 0);
  }
}

TEST_F(PabMapTest, WhichDefinitionsFold) {
  struct Case {
    const char* name;
    Def first;
    Def second;
    bool respectHidden;
    bool same;
  } cases[] = {
      {"another alignment", {.id = 1}, {.id = 2, .align = 3}, false, false},
      {"another length", {.id = 1}, {.id = 2, .length = 72}, false, false},
      {"two equal bullet lists", {.id = 1, .flags = 0x0400}, {.id = 2, .flags = 0x0400}, false, false},
      {"left 0 and default 1440", {.id = 1, .left = 0}, {.id = 2, .left = 1440, .flags2 = 0x0100}, false, true},
      {"left 0 and 720", {.id = 1, .left = 0}, {.id = 2, .left = 720}, false, false},
      {"hide bits, respected", {.id = 1, .flags = 0x0010}, {.id = 2}, true, false},
      {"hide bits, ignored", {.id = 1, .flags = 0x0010}, {.id = 2}, false, true},
      {"hide formula, respected", {.id = 1, .flags = 0x0800}, {.id = 2, .flags = 0x0800}, true, true},
      {"right offsets differ",
       {.id = 1, .flags2 = 0x0040, .ext = {0, 0, 0, 0, 100, 0}},
       {.id = 2, .flags2 = 0x0040, .ext = {0, 0, 0, 0, 200, 0}}, false, false},
      {"whole right percents",
       {.id = 1, .flags2 = 0x0080, .ext = {0, 0, 0, 0, 0, 0}},
       {.id = 2, .flags2 = 0x0080, .ext = {0, 0, 0, 0, 0, 100}}, false, true},
      {"part right percents",
       {.id = 1, .flags2 = 0x0080, .ext = {0, 0, 0, 0, 0, 50}},
       {.id = 2, .flags2 = 0x0080, .ext = {0, 0, 0, 0, 0, 100}}, false, false},
      {"left offsets, one default",
       {.id = 1, .flags2 = 0x0104, .ext = {300, 0, 0, 0, 0, 0}},
       {.id = 2, .flags2 = 0x0104, .ext = {1440, 0, 0, 0, 0, 0}}, false, true},
      {"left offsets differ",
       {.id = 1, .flags2 = 0x0004, .ext = {300, 0, 0, 0, 0, 0}},
       {.id = 2, .flags2 = 0x0004, .ext = {600, 0, 0, 0, 0, 0}}, false, false},
      {"default offset against a percent",
       {.id = 1, .flags2 = 0x0008, .ext = {0, 25, 0, 0, 0, 0}},
       {.id = 2, .flags2 = 0x000C, .ext = {1440, 25, 0, 0, 0, 0}}, false, false},
  };
  for (const Case& c : cases) {
    Context()->Options.RespectHiddenFormulas = c.respectHidden;
    Build({c.first, c.second});
    EXPECT_EQ(Canonical(2) == 1, c.same) << c.name;
  }
}

TEST_F(PabMapTest, OnlyReferencedDefinitionsCount) {
  AddRecord(Ref(4));                 // before its definition: does not count
  AddRecord(Def{.id = 4}.Bytes());
  AddRecord(Def{.id = 5}.Bytes());
  AddRecord(Def{.id = 5, .align = 1}.Bytes());  // a later definition of 5: the first wins
  AddRecord(Ref(5));
  ASSERT_EQ(BuildPABStyleMap(Context(), Records()), NOERROR);
  EXPECT_EQ(Context()->Writer.Pab.DefinitionCount, 1);
  EXPECT_EQ(Canonical(4), 4);
  EXPECT_EQ(Canonical(5), 5);

  // No referenced definition at all: an empty map, nothing held.
  ResetRecords();
  AddRecord(Def{.id = 4}.Bytes());
  ASSERT_EQ(BuildPABStyleMap(Context(), Records()), NOERROR);
  EXPECT_EQ(Context()->Writer.Pab.Definitions, nullptr);
  EXPECT_EQ(Canonical(4), 4);
  ASSERT_EQ(BuildPABStyleMap(Context(), nullptr), NOERROR);

  // Ids at the top of the range, and definitions whose ids lie above every
  // id referenced: the definitions that count, in the order of the list.
  struct Case {
    std::vector<std::vector<BYTE>> records;
    std::vector<WORD> counted;
  };
  const std::vector<Case> cases = {
      {{Def{.id = 0xFFFF}.Bytes(), Ref(0xFFFF)}, {0xFFFF}},
      {{Def{.id = 9}.Bytes(), Def{.id = 2}.Bytes(), Ref(2), Def{.id = 0xFFFE}.Bytes()}, {2}},
      {{Def{.id = 0xFFFF}.Bytes(), Def{.id = 3}.Bytes(), Ref(3), Ref(0xFFFF), Def{.id = 7}.Bytes()}, {0xFFFF, 3}},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    ResetRecords();
    for (const std::vector<BYTE>& r : cases[k].records) AddRecord(r);
    ASSERT_EQ(BuildPABStyleMap(Context(), Records()), NOERROR) << k;
    const PabStyleMap& map = Context()->Writer.Pab;
    ASSERT_EQ(map.DefinitionCount, cases[k].counted.size()) << k;
    for (std::size_t i = 0; i < cases[k].counted.size(); ++i) {
      const BYTE* d = map.Definitions[i]->Data;
      EXPECT_EQ(d[4] | d[5] << 8, cases[k].counted[i]) << k << " " << i;
    }
  }
}

// A pass that walks the whole list hands its records to the map, which is
// then the one its own walk makes. A walk that saw part of the list, or its
// records out of order, does not cover it: the map walks the list itself.
TEST_F(PabMapTest, MapFromTheCallersWalkOfTheList) {
  const std::vector<BYTE> formulaReference = {0xBC, 6, 7, 0, 6, 0};
  for (const std::vector<BYTE>& r : {Ref(4), Def{.id = 4}.Bytes(), Def{.id = 5}.Bytes(), formulaReference,
                                     Def{.id = 6, .align = 1}.Bytes(), Def{.id = 7}.Bytes(), Ref(5), Ref(6),
                                     Ref(7)}) {
    AddRecord(r);
  }
  auto map = [this] {
    const PabStyleMap& m = Context()->Writer.Pab;
    std::vector<int> v{m.DefinitionCount, m.ListHasFormulaReference, m.ListHead == Records()->FirstNode};
    for (WORD id = 3; id <= 8; ++id) v.insert(v.end(), {Canonical(id), IsCanonicalPabId(Context(), id)});
    return v;
  };
  ASSERT_EQ(BuildPABStyleMap(Context(), Records()), NOERROR);
  const std::vector<int> own = map();
  EXPECT_EQ(own[0], 3);  // 5, 6 and 7, of which 7 folds onto 5
  EXPECT_EQ(own[1], 1);

  std::vector<RecordNode*> nodes;
  for (RecordNode* n = Records()->FirstNode; n != nullptr; n = n->Next) nodes.push_back(n);
  const struct {
    const char* name;
    std::vector<std::size_t> seen;  // indexes of the nodes the walk saw, in its order
    bool covers;
  } cases[] = {
      {"every record", {0, 1, 2, 3, 4, 5, 6, 7, 8}, true},
      {"all but the last", {0, 1, 2, 3, 4, 5, 6, 7}, false},
      {"not from the first", {1, 2, 3, 4, 5, 6, 7, 8}, false},
      {"one passed over", {0, 1, 2, 3, 4, 5, 6, 8}, false},
      {"none", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PabStyleMapWalk walk;
    for (std::size_t i : c.seen) walk.See(nodes[i]);
    EXPECT_EQ(walk.Covers(Records()), c.covers);
    ASSERT_EQ(BuildPABStyleMap(Context(), Records(), &walk), NOERROR);
    EXPECT_EQ(map(), own);
  }
}

TEST_F(PabMapTest, NoMemoryLeavesAnEmptyMap) {
  AddRecord(Def{.id = 4}.Bytes());
  AddRecord(Ref(4));
  nn::FailNextAllocations(2);  // the table block, and the try after freeing the pool
  EXPECT_EQ(BuildPABStyleMap(Context(), Records()), nnstatus::kNoMemory);
  EXPECT_EQ(Context()->Writer.Pab.Definitions, nullptr);
  EXPECT_EQ(Context()->Writer.Pab.PairCount, 0);
  EXPECT_EQ(Canonical(4), 4);
  EXPECT_EQ(BuildPABStyleMap(Context(), Records()), NOERROR);  // memory is back
}

TEST_F(PabMapTest, ListKindsAndListDefinitions) {
  struct Case {
    WORD flags;
    WORD flags2;
    DWORD kind;
  } cases[] = {
      {0x0400, 0x0000, kListBullet},     {0x0400, 0x0002, kListChecked},   {0x0400, 0x0800, kListCircle},
      {0x0400, 0x1000, kListSquare},     {0x0400, 0x2000, kListUnchecked}, {0x1000, 0x0000, kListNumbered},
      {0x1000, 0x1802, kListLowerAlpha}, {0x1000, 0x1800, kListUpperAlpha}, {0x1000, 0x1002, kListLowerRoman},
      {0x1000, 0x0802, kListUpperRoman}, {0x0000, 0x0000, 0},             {0x1400, 0x0000, 0},
      {0x0400, 0x0802, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PabListKind(Def{.flags = c.flags, .flags2 = c.flags2}.Bytes().data()), c.kind)
        << std::hex << c.flags << " " << c.flags2;
  }

  Build({Def{.id = 1, .flags = 0x1000}, Def{.id = 2, .flags = 0x0400}, Def{.id = 3, .flags = 0x0400},
         Def{.id = 4, .flags = 0x1400}, Def{.id = 5, .flags = 0x0000}});
  RecordNode* numbered = Records()->FirstNode;
  RecordNode* bullets = numbered->Next;
  RecordNode* both = bullets->Next->Next;
  RecordNode* none = both->Next;
  RememberListDefinition(Context(), numbered);
  RememberListDefinition(Context(), bullets);
  RememberListDefinition(Context(), numbered);  // kept once
  EXPECT_EQ(Context()->Writer.Pab.ListDefinitions[2], nullptr);
  RememberListDefinition(Context(), both);
  RememberListDefinition(Context(), none);
  EXPECT_EQ(FindNumberedListDefinition(Context(), 1), numbered);
  EXPECT_EQ(FindBulletListDefinition(Context(), 1), nullptr);
  EXPECT_EQ(FindBulletListDefinition(Context(), 2), bullets);
  EXPECT_EQ(FindBulletListDefinition(Context(), 3), nullptr);  // lists never fold; 3 was not remembered

  // Both in one search: the definition when it is either kind, and which.
  struct Any {
    WORD id;
    RecordNode* definition;
    bool numbered;
  } anyCases[] = {{1, numbered, true}, {2, bullets, false}, {3, nullptr, false}, {4, both, true}, {5, nullptr, false}};
  for (const Any& c : anyCases) {
    bool isNumbered = !c.numbered;
    EXPECT_EQ(FindAnyListDefinition(Context(), c.id, &isNumbered), c.definition) << c.id;
    EXPECT_EQ(isNumbered, c.numbered) << c.id;
    EXPECT_EQ(FindAnyListDefinition(Context(), c.id, nullptr), c.definition) << c.id;
  }
}

TEST_F(PabMapTest, MatchingAParagraphPattern) {
  auto match = [](const Def& candidate, const Def& pattern, std::initializer_list<int> on, DWORD include = 0,
                  DWORD exclude = 0) {
    ParagraphCompareMask mask{};
    for (int i : on) mask.Given[i] = 1;
    return PabMatchesCriteria(candidate.Bytes().data(), pattern.Bytes().data(), include, exclude, mask);
  };
  Def plain{};
  EXPECT_EQ(match(Def{.align = 3}, plain, {}), 1);  // nothing compared
  EXPECT_EQ(match(Def{.align = 3}, plain, {kGivenJustify}), 0);
  EXPECT_EQ(match(Def{.align = 3}, plain, {kGivenLeftMargin, kGivenRightMargin}), 1);
  EXPECT_EQ(match(Def{.left = 720}, plain, {kGivenLeftMargin}), 0);
  EXPECT_EQ(match(Def{.flags = 0x0002}, plain, {kGivenFlagsSet}), 0);
  EXPECT_EQ(match(Def{.tabs = 1, .tab0 = 720}, Def{.tabs = 1, .tab0 = 720}, {kGivenTabs}), 1);
  EXPECT_EQ(match(Def{.tabs = 1, .tab0 = 720}, Def{.tabs = 1, .tab0 = 360}, {kGivenTabs}), 0);
  EXPECT_EQ(match(Def{.tabs = 1, .tabTypes = 1}, Def{.tabs = 1}, {kGivenTabs}), 0);
  EXPECT_EQ(match(Def{.tab0 = 360}, Def{.tab0 = 360}, {kGivenTabInterval}), 1);
  EXPECT_EQ(match(Def{.tabs = 1, .tab0 = 360}, Def{.tab0 = 360}, {kGivenTabInterval}), 0);
  EXPECT_EQ(match(Def{.flags2 = 0x0004, .ext = {300}}, Def{.flags2 = 0x0004, .ext = {300}},
                  {kGivenLeftOffsetOrPercent}),
            1);
  EXPECT_EQ(match(Def{.flags2 = 0x0004, .ext = {300}}, Def{.flags2 = 0x0008, .ext = {300}},
                  {kGivenLeftOffsetOrPercent}),
            0);

  Def circles{.flags = 0x0400, .flags2 = 0x0800};
  Def checkedCircle{.flags = 0x0400, .flags2 = 0x0802};
  EXPECT_EQ(match(circles, plain, {kGivenListSet}, kListCircle), 1);
  EXPECT_EQ(match(checkedCircle, plain, {kGivenListSet}, kListCircle), 0);
  EXPECT_EQ(match(checkedCircle, plain, {kGivenListSet}, kListType), 1);  // any list
  EXPECT_EQ(match(plain, plain, {kGivenListSet}, kListType), 0);
  EXPECT_EQ(match(circles, plain, {kGivenListRemoved}, 0, kListCircle), 0);
  EXPECT_EQ(match(circles, plain, {kGivenListRemoved}, 0, kListType | kListSquare), 1);
}

} // namespace
