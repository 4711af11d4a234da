// Titles, categories and sort: the texts stored (fallbacks, cuts, entities,
// character sets), the category nodes, the orders, and the entries that
// drop out of a categorised list.
#include "collection_fixture.h"

#include "collection/collection_sort_keys.h"

#include "nnotes/nls.h"

#include <cfloat>

#include <string>
#include <vector>

namespace nntest {
namespace {

std::vector<std::string> Titles(const std::vector<nurvo_collection*>& entries) {
  std::vector<std::string> titles;
  for (const nurvo_collection* e : entries) titles.push_back(e->Title() != nullptr ? e->Title()->Title : "(none)");
  return titles;
}

TEST_F(CollectionTest, TitlesFallBackAndAreCut) {
  DBHANDLE db = MakeDb("t.nsf");
  const std::string seventy(70, 'x');
  std::string quoted(57, 'a');
  quoted += "\"" + std::string(12, 'b');  // '"' is character 58: "&quot;" takes 58-63
  for (int i = 0; i < 3; ++i) AppendDoc(db, {{"Body", "untitled"}});
  AppendDoc(db, {{"Title", "Own title"}, {"Subject", "Subject"}});
  AppendDoc(db, {{"Subject", seventy}});
  AppendDoc(db, {{"Subject", quoted}});
  AppendDoc(db, {{"Subject", "R&D; costs " + std::string(60, 'c')}});
  AppendDoc(db, {{"Topic", "named"}, {"Subject", "not this"}});
  ASSERT_EQ(Collection()->SetTitleAndCats(nullptr, nullptr, nullptr, ""), NOERROR);
  auto titles = Titles(Entries());
  EXPECT_EQ(titles[0], "Document 2");
  EXPECT_EQ(titles[1], "Document 3");
  EXPECT_EQ(titles[2], "Document 4");
  EXPECT_EQ(titles[3], "Own title");
  EXPECT_EQ(titles[4], std::string(62, 'x'));
  EXPECT_EQ(titles[5], std::string(57, 'a'));  // the whole entity goes
  // A ';' that ends no entity goes alone.
  EXPECT_EQ(titles[6].size(), 62u);
  EXPECT_EQ(titles[6].substr(0, 14), "R&amp;D; costs");

  ASSERT_EQ(Collection()->SetTitleAndCats("Topic", nullptr, nullptr, ""), NOERROR);
  EXPECT_EQ(Titles(Entries())[7], "named");
  EXPECT_EQ(Titles(Entries())[3], "Own title");  // an item that is missing falls back
}

TEST_F(CollectionTest, TitleFormulasAndCharacterSets) {
  DBHANDLE db = MakeDb("t.nsf");
  std::string e40;
  for (int i = 0; i < 40; ++i) e40 += "\xC3\xA9";  // é in UTF-8
  AppendDoc(db, {{"Subject", nn::Utf8ToLmbcs(e40)}});
  AppendDoc(db, {{"Subject", "b"}});
  ASSERT_EQ(Collection()->SetTitleAndCats("@Length(Subject) / 2 + 3", nullptr, nullptr, ""), NOERROR);
  EXPECT_EQ(Titles(Entries())[1], "3.5");
  ASSERT_EQ(Collection()->SetTitleAndCats(nullptr, nullptr, nullptr, "Charset=UTF-8"), NOERROR);
  std::string t = Titles(Entries())[0];
  EXPECT_EQ(t.size(), 62u);
  EXPECT_EQ(t, e40.substr(0, 62));  // 31 whole characters
  // Entities by default (and for Charset=XHTML).
  ASSERT_EQ(Collection()->SetTitleAndCats(nullptr, nullptr, nullptr, "Charset=xhtml"), NOERROR);
  EXPECT_EQ(Titles(Entries())[0].substr(0, 12), "&#233;&#233;");
  // So for a set the platform cannot load, whose titles would be empty.
  ASSERT_EQ(Collection()->SetTitleAndCats(nullptr, nullptr, nullptr, "Charset=VISCII"), NOERROR);
  EXPECT_EQ(Titles(Entries())[0].substr(0, 12), "&#233;&#233;");
  EXPECT_EQ(Titles(Entries())[1], "b");
  EXPECT_EQ(LogCount("'VISCII' cannot be loaded; titles and categories are HTML text"), 1);

  EXPECT_NE(Collection()->SetTitleAndCats("@Bad(", nullptr, nullptr, ""), NOERROR);
  EXPECT_NE(Log().find("LARIM: Title formula '@Bad(' failed to compile."), std::string::npos);
  EXPECT_NE(Collection()->SetTitleAndCats(nullptr, "@Bad(", nullptr, ""), NOERROR);
  EXPECT_NE(Log().find("LARIM: Category formula '@Bad(' failed to compile."), std::string::npos);
}

std::string Repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A translated title too long for its field keeps whole characters of
// the set: none is parted by the cut. "§" is one LMBCS byte and two bytes
// in GB18030; "░" one LMBCS byte and one UTF-16 unit, the emoji six LMBCS
// bytes and a pair of units.
TEST_F(CollectionTest, TranslatedTitlesAreCutBetweenCharacters) {
  const std::string emoji = "\xF0\x9F\x98\x81";
  const struct {
    const char* charset;
    std::string subject;  // UTF-8
    std::string stored;
  } cases[] = {
      {"Charset=GB18030", "a" + Repeated("\xC2\xA7", 62), "a" + Repeated("\xA1\xEC", 30)},
      {"Charset=UNICODE", Repeated("\xE2\x96\x91", 28) + Repeated(emoji, 5),
       Repeated("\x91\x25", 28) + "\x3D\xD8\x01\xDE"},
  };
  DBHANDLE db = MakeDb("cut.nsf");
  for (const auto& c : cases) AppendDoc(db, {{"Subject", nn::Utf8ToLmbcs(c.subject)}});
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_EQ(Collection()->SetTitleAndCats(nullptr, nullptr, nullptr, cases[i].charset), NOERROR);
    EXPECT_EQ(Titles(Entries())[i], cases[i].stored) << cases[i].charset;
  }
}

TEST_F(CollectionTest, CategoryNodesAndWhatDropsOut) {
  DBHANDLE db = MakeDb("c.nsf");
  AppendDoc(db, {{"Subject", "s1"}, {"Cat", "Sales"}});
  AppendDoc(db, {{"Subject", "none"}});  // category "": no node
  AppendDoc(db, {{"Subject", "s2"}, {"Cat", "Sales"}});
  AppendDoc(db, {{"Subject", "s3"}, {"Cat", "sales"}});
  NurvoCollection* c = Collection();
  ASSERT_EQ(c->SetTitleAndCats(nullptr, nullptr, nullptr, "Category1=Cat"), NOERROR);
  ASSERT_NE(c->FirstCategory, nullptr);
  EXPECT_STREQ(c->FirstCategory->Category1, "Sales");
  EXPECT_EQ(Titles({c->FirstCategory->FirstEntry, c->FirstCategory->LastEntry}),
            (std::vector<std::string>{"s1", "s2"}));
  ASSERT_NE(c->FirstCategory->Next, nullptr);
  EXPECT_STREQ(c->FirstCategory->Next->Category1, "sales");
  EXPECT_EQ(c->FirstCategory->Next->Next, nullptr);
  EXPECT_EQ(Entries().size(), 4u);  // titling alone keeps every entry in the list

  // A formula category that gives "" drops the entry from the sorted list;
  // the collection still releases it (a leak under the sanitizer otherwise).
  ASSERT_EQ(c->SortCollection(nullptr, "@If(Subject = \"none\"; \"\"; Cat)", nullptr, ""), NOERROR);
  EXPECT_EQ(Titles(Entries()), (std::vector<std::string>{"s1", "s2", "s3"}));
  EXPECT_EQ(c->LastEntry, Entries().back());
  for (nurvo_collection* e = c->FirstEntry; e != nullptr; e = e->NextEntry(0, 1)) EXPECT_NE(e->Title()->Title, std::string("none"));

  // A second call computes afresh: as once.
  ASSERT_EQ(c->SortCollection(nullptr, "Cat", nullptr, ""), NOERROR);
  EXPECT_EQ(Titles(Entries()), (std::vector<std::string>{"s1", "s2", "s3"}));
  int nodes = 0;
  for (CollectionCategory* n = c->FirstCategory; n != nullptr; n = n->Next) ++nodes;
  EXPECT_EQ(nodes, 2);
}

TEST_F(CollectionTest, SortOrders) {
  struct Case {
    const char* options;
    std::vector<std::string> subjects;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"", {"b", "C", "a"}, {"a", "b", "C"}},
      {"TitleSort=case", {"b", "C", "a"}, {"C", "a", "b"}},
      {"TitleSort=desc", {"b", "C", "a", "B"}, {"C", "b", "B", "a"}},  // equal keys keep their order
      {"TitleSort=num", {"10", "9", "100", "-1e1", "x"}, {"-1e1", "x", "9", "10", "100"}},
      {"TitleSort=no", {"b", "a"}, {"b", "a"}},
      {"Sort=No", {"b", "a"}, {"b", "a"}},
      {"Sort=yes", {"b", "a"}, {"a", "b"}},
  };
  for (const Case& k : cases) {
    DropCollection();
    DBHANDLE db = MakeDb(std::string("s") + std::to_string(&k - cases) + ".nsf");
    for (const std::string& s : k.subjects) AppendDoc(db, {{"Subject", s}});
    ASSERT_EQ(Collection()->SortCollection(nullptr, nullptr, nullptr, k.options), NOERROR) << k.options;
    EXPECT_EQ(Titles(Entries()), k.expected) << k.options;
  }
}

TEST_F(CollectionTest, CategoriesSortByTheirOwnKeys) {
  DBHANDLE db = MakeDb("c.nsf");
  for (const char* c : {"10", "9", "100", "nan"}) AppendDoc(db, {{"Subject", c}, {"Cat", c}, {"Sub", "z"}});
  AppendDoc(db, {{"Subject", "a"}, {"Cat", "9"}, {"Sub", "a"}});
  NurvoCollection* c = Collection();
  ASSERT_EQ(c->SortCollection(nullptr, nullptr, nullptr, "Category1=Cat Category2=Sub Cat1Sort='num desc'"), NOERROR);
  std::vector<std::string> order;
  for (CollectionCategory* n = c->FirstCategory; n != nullptr; n = n->Next) {
    order.push_back(std::string(n->Category1) + "/" + n->Category2);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"100/z", "10/z", "9/a", "9/z", "nan/z"}));
  EXPECT_EQ(Titles(Entries()), (std::vector<std::string>{"100", "10", "a", "9", "nan"}));
  ASSERT_EQ(c->SortCollection(nullptr, nullptr, nullptr, "Category1=Cat Category2=Sub Cat1Sort=num Cat2Sort=no"),
            NOERROR);
  // Nodes are made afresh in the list's present order (9/a before 9/z),
  // which the unsorted second level keeps.
  EXPECT_EQ(Titles(Entries()), (std::vector<std::string>{"nan", "a", "9", "10", "100"}));
}

TEST_F(CollectionTest, WhatCannotBeTitled) {
  EXPECT_EQ(Collection()->SetTitleAndCats(nullptr, nullptr, nullptr, ""), 1028);
  DBHANDLE db = MakeDb("v.nsf");
  auto* bound = new nurvo_collection{};
  bound->Flags = kEntryViewBound;
  bound->Count = 3;
  Collection()->RegisterDatabase(db);
  Collection()->AppendEntry(bound);
  AppendDoc(db, {{"Subject", "x"}});
  EXPECT_EQ(Collection()->SetTitleAndCats(nullptr, nullptr, nullptr, ""), 257);
  EXPECT_EQ(Collection()->SortCollection(nullptr, nullptr, nullptr, ""), 257);
  EXPECT_EQ(Entries()[1]->Title(), nullptr);

  // A document whose database or note is gone keeps an empty title.
  DropCollection();
  UNID gone{};
  gone.Note.Innards[0] = 42;
  Append(db, gone);
  AppendDoc(db, {{"Subject", "there"}});
  ASSERT_EQ(Collection()->SetTitleAndCats(nullptr, nullptr, nullptr, ""), NOERROR);
  EXPECT_EQ(Titles(Entries()), (std::vector<std::string>{"", "there"}));
}

TEST(CollectionSortKeys, NumbersAreFinite) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {{"3.5", 3.5}, {"-2", -2},  {"1e3x", 1000}, {"nan", 0},       {"inf", 0},
                        {"0x10", 0},  {"", 0},     {" 7", 7},      {"1e999", DBL_MAX}, {"-1e999", -DBL_MAX}};
  for (const Case& k : cases) EXPECT_EQ(NumericSortKey(k.text), k.value) << k.text;
  SortOrder order = ParseSortOrder("Num DESC");
  EXPECT_TRUE(order.Numeric && order.Descending && order.Sorted && !order.CaseSensitive);
  EXPECT_FALSE(ParseSortOrder("NO").Sorted);
}

}  // namespace
}  // namespace nntest
