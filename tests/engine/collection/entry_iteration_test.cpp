// Walking a collection with nurvo_collection::NextEntry: document entries,
// view-bound entries read row by row (category rows passed or shown), a
// key's rows only, and the move from one entry to the next.
#include "collection_fixture.h"

#include <string>
#include <vector>

namespace nntest {
namespace {

class IterationTest : public CollectionTest {
 protected:
  // Subjects of the documents the walk reaches ("" for a category row).
  std::vector<std::string> Walk(DBHANDLE db, int singleRead) {
    std::vector<std::string> seen;
    nurvo_collection* e = Collection()->FirstEntry;
    e = e != nullptr ? e->NextEntry(1, singleRead) : nullptr;
    while (e != nullptr && seen.size() < 100) {
      seen.push_back(Subject(db, e->NoteUnid));
      e = e->NextEntry(0, singleRead);
    }
    return seen;
  }
  static std::string Subject(DBHANDLE db, const UNID& unid) {
    NOTEHANDLE note = NULLHANDLE;
    if (NSFNoteOpenByUNID(db, &unid, 0, &note) != NOERROR) return "";
    char subject[64] = "";
    NSFItemGetText(note, "Subject", subject, sizeof subject);
    NSFNoteClose(note);
    return subject;
  }
};

TEST_F(IterationTest, ViewBoundEntriesReadTheirRows) {
  DBHANDLE db = MakeDb("v.nsf");
  for (const char* s : {"a1", "a2"}) MakeDoc(db, {{"Subject", s}, {"Category", "A"}});
  for (const char* s : {"b1", "b2", "b3"}) MakeDoc(db, {{"Subject", s}, {"Category", "B"}});
  MakeView(db, "ByCat", {"SC|Category|Category", "S|Subject|Subject"});
  NurvoCollection* c = Collection();
  ASSERT_EQ(c->AddByView("", "v.nsf", "ByCat", nullptr, "LateBinding=Yes"), 7u);  // two category rows count

  EXPECT_EQ(Walk(db, 0), (std::vector<std::string>{"a1", "a2", "b1", "b2", "b3"}));
  // With single read a category row comes back with a zero UNID.
  nurvo_collection* e = c->FirstEntry->NextEntry(1, 1);
  ASSERT_EQ(e, c->FirstEntry);
  EXPECT_EQ(e->NoteUnid.File.Innards[0] | e->NoteUnid.File.Innards[1] | e->NoteUnid.Note.Innards[0], 0u);
  EXPECT_EQ(Walk(db, 1), (std::vector<std::string>{"", "a1", "a2", "", "b1", "b2", "b3"}));

  // A key's rows only; then a document entry after the view's rows.
  DropCollection();
  c = Collection();
  ASSERT_EQ(c->AddByView("", "v.nsf", "ByCat", "b", "LateBinding=Yes"), 3u);
  UNID extra = MakeDoc(db, {{"Subject", "extra"}});
  Append(db, extra);
  EXPECT_EQ(Walk(db, 0), (std::vector<std::string>{"b1", "b2", "b3", "extra"}));
  // A titled walk needs documents: a view-bound entry refuses it.
  EXPECT_EQ(c->SetTitleAndCats(nullptr, nullptr, nullptr, ""), 257);
}

TEST_F(IterationTest, DocumentEntriesFollowTheList) {
  DBHANDLE db = MakeDb("d.nsf");
  for (const char* s : {"one", "two", "three"}) AppendDoc(db, {{"Subject", s}});
  EXPECT_EQ(Walk(db, 1), (std::vector<std::string>{"one", "two", "three"}));
  // Put on its first document, a released entry hands on to the next.
  Entries()[1]->Flags = 0;
  EXPECT_EQ(Entries()[1]->NextEntry(1, 1), Entries()[2]);
}

}  // namespace
}  // namespace nntest
