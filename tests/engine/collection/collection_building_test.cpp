// Building collections: by formula, full-text query and view (whole, key,
// thread, late binding), by note ID or UNID, from an open note, from an ID
// table and by links; duplicates, five databases, progress lines and the
// refused input.
#include "engine/collection/collection_fixture.h"

#include "nnotes/nnotes.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using nntest::CollectionTest;

// Item type under which setLinks stores "$Links": the value is a WORD count followed by packed
// NOTELINK structures.
constexpr WORD kNoteLinkList = 7;

// The static helpers need nothing but a database handle; Subjects also reads the fixture's current
// collection, so its result depends on the Add calls made since the last DropCollection.
class BuildingTest : public CollectionTest {
 protected:
  static NOTEID IdOf(DBHANDLE db, const UNID& unid) {
    NOTEID id = 0;
    NSFDbGetNoteInfoByUNID(db, &unid, &id, nullptr, nullptr, nullptr);
    return id;
  }
  // Creates and saves a document and returns its UNID, taken from the File and Note parts of the
  // originator ID. It checks with EXPECT because ASSERT cannot be used in a function that returns
  // a value. A parent makes the document a response.
  static UNID Doc(DBHANDLE db, const char* form, const char* subject, const char* category = "",
                  const UNID* parent = nullptr) {
    NOTEHANDLE note = NULLHANDLE;
    EXPECT_EQ(NSFNoteCreate(db, &note), NOERROR);
    NSFItemSetText(note, "Form", form, MAXWORD);
    NSFItemSetText(note, "Subject", subject, MAXWORD);
    // The item is written even when category is "", so uncategorised documents hold an empty text;
    // the categorised view sorts them ahead of the named categories.
    NSFItemSetText(note, "Category", category, MAXWORD);
    if (parent != nullptr) {
      // A $REF value is a list: a WORD count of 1, here as the little-endian bytes {1, 0}, then
      // the parent's UNID.
      BYTE ref[2 + sizeof(UNID)] = {1, 0};
      std::memcpy(ref + 2, parent, sizeof *parent);
      EXPECT_EQ(NSFItemAppend(note, 0, "$REF", MAXWORD, TYPE_NOTEREF_LIST, ref, sizeof ref), NOERROR);
    }
    // The note has to be saved before it is closed, or the later lookups by UNID would have
    // nothing to find.
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    ORIGINATORID oid{};
    NSFNoteGetInfo(note, _NOTE_OID, &oid);
    NSFNoteClose(note);
    return UNID{oid.File, oid.Note};
  }
  static void View(DBHANDLE db, const char* title, const std::vector<std::string>& columns, bool responses = false) {
    nntest::MakeView(db, title, columns, responses);
  }
  // Subjects in collection order, read from the documents themselves. The entries must belong to
  // db, because they are opened there by UNID.
  std::vector<std::string> Subjects(DBHANDLE db) {
    std::vector<std::string> out;
    for (nurvo_collection* e : Entries()) {
      NOTEHANDLE note = NULLHANDLE;
      if (NSFNoteOpenByUNID(db, &e->NoteUnid, 0, &note) != NOERROR) {
        // A placeholder keeps the positions aligned with the entries, so a comparison shows which
        // entry failed to open.
        out.push_back("?");
        continue;
      }
      char subject[64] = "";
      NSFItemGetText(note, "Subject", subject, sizeof subject);
      NSFNoteClose(note);
      out.push_back(subject);
    }
    return out;
  }
  // Uppercase hex without padding, the form the "NT" and "ID:" inputs of these tests are built
  // from; 0x8F6 gives "8F6".
  static std::string Hex(NOTEID id) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", id);
    return text;
  }
};

TEST_F(BuildingTest, FormulasSelectTheirDocumentsAndFailuresLandInTheStatusWord) {
  DBHANDLE db = MakeDb("f.nsf");
  for (const char* s : {"one", "two", "three"}) Doc(db, "Memo", s);
  Doc(db, "Reply", "four");
  // Three Memo documents and one Reply give the counts: an empty formula takes all 4, the Form
  // test 3. "SELECT Form" is expected to be reported as a view that does not exist, not as a
  // formula that selects nothing.
  struct {
    const char* formula;
    DWORD added;
    STATUS status;
    const char* message;
  } cases[] = {
      {"", 4, NOERROR, nullptr},
      {"SELECT Form = \"Memo\"", 3, NOERROR, nullptr},
      {"SELECT Form", 0, nnstatus::kNotFound, "LARIM: View 'SELECT Form' not found"},
      {"SELECT @Bad(", 0, nnstatus::kFormulaUnknownFunction, "LARIM: Selection formula 'SELECT @Bad(' does not compile"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.formula);
    // With the collection dropped first, EntryCount must equal what this one call added.
    DropCollection();
    EXPECT_EQ(Collection()->AddByFormula("", "f.nsf", k.formula, nullptr), k.added);
    EXPECT_EQ(Collection()->EntryCount, k.added);
    EXPECT_EQ(Collection()->StatusWord, k.status);
    if (k.message != nullptr) {
      EXPECT_NE(HostMessages().find(k.message), std::string::npos);
    }
  }
  // The handle stays as the slot's when documents came; not otherwise.
  DropCollection();
  EXPECT_EQ(Collection()->AddByFormula("", "f.nsf", "SELECT Form = \"Memo\"", nullptr), 3u);
  EXPECT_NE(Collection()->SlotHandles[0], NULLHANDLE);
  EXPECT_EQ(Subjects(db), (std::vector<std::string>{"one", "two", "three"}));
  // A database that does not open: its status, nothing added.
  EXPECT_EQ(Collection()->AddByFormula("", "missing.nsf", "", nullptr), 0u);
  EXPECT_NE(Collection()->StatusWord, NOERROR);
  EXPECT_EQ(Collection()->AddByFormula("", "", "", nullptr), 0u);
}

// Seven documents: three with a category, and a thread of four in which "n first" and "p second"
// answer the root and "o under first" answers "n first". The subjects' first letters fix the order
// in a sorted view.
TEST_F(BuildingTest, ViewsByNameKeyThreadAndFullText) {
  DBHANDLE db = MakeDb("mail.nsf");
  Doc(db, "Memo", "a budget", "Sales");
  Doc(db, "Memo", "b plan", "Support");
  Doc(db, "Memo", "c budget", "Sales");
  UNID root = Doc(db, "Memo", "m root");
  UNID first = Doc(db, "Reply", "n first", "", &root);
  Doc(db, "Reply", "o under first", "", &first);
  Doc(db, "Reply", "p second", "", &root);
  View(db, "($InBox)", {"SC|Category|Category", "S|Subject|Subject"});
  View(db, "Threads", {"S|Subject|Subject"}, true);

  // No view is called "Inbox", yet all seven documents come: the miss is logged and ($InBox) is
  // used instead. The order checked next tells the views apart, since Threads starts with "a
  // budget".
  EXPECT_EQ(Collection()->AddByView("", "mail.nsf", "Inbox", nullptr, nullptr), 7u);
  EXPECT_NE(Log().find("Failed to find 'Inbox' view"), std::string::npos);
  EXPECT_EQ(Subjects(db).front(), "m root");  // the empty category comes first

  DropCollection();
  // The key is matched without regard to case: "sales" finds the category "Sales".
  EXPECT_EQ(Collection()->AddByView("", "mail.nsf", "($InBox)", "sales", nullptr), 2u);
  EXPECT_EQ(Subjects(db), (std::vector<std::string>{"a budget", "c budget"}));

  DropCollection();
  // A key that matches nothing is not an error, so neither the status nor the host messages may
  // change.
  std::string before = HostMessages();
  EXPECT_EQ(Collection()->AddByView("", "mail.nsf", "($InBox)", "zz", nullptr), 0u);
  EXPECT_EQ(Collection()->StatusWord, NOERROR);
  EXPECT_EQ(HostMessages(), before);

  // Two spellings of a thread key, with and without "NT" and in either case. LateBinding=Yes is
  // passed as well and has to be ignored: four real entries are expected, not one bound to the
  // view.
  for (std::string key : {"ID:NT" + Hex(IdOf(db, root)), "id:" + Hex(IdOf(db, root))}) {
    SCOPED_TRACE(key);
    DropCollection();
    EXPECT_EQ(Collection()->AddByView("", "mail.nsf", "Threads", key.c_str(), "LateBinding=Yes"), 4u);
    EXPECT_EQ(Subjects(db), (std::vector<std::string>{"m root", "n first", "o under first", "p second"}));
    std::vector<WORD> indents;
    for (nurvo_collection* e : Entries()) indents.push_back(e->IndentLevel);
    // The indent is the depth in the thread: root 0, its answers 1, the answer to "n first" 2.
    EXPECT_EQ(indents, (std::vector<WORD>{0, 1, 2, 1}));
  }
  EXPECT_NE(Log().find("LateBinding= does not apply to a thread"), std::string::npos);

  DropCollection();
  // The two queries share no document ("budget" finds a and c, the other b and the root), so both
  // counts hold without a drop in between.
  EXPECT_EQ(Collection()->AddByView("", "mail.nsf", "FT:budget", nullptr, nullptr), 2u);
  EXPECT_EQ(Collection()->AddByFTSearch("", "mail.nsf", "plan OR root", nullptr), 2u);
  EXPECT_EQ(Collection()->AddByFTSearch("", "mail.nsf", "body:x", nullptr), 0u);
  EXPECT_EQ(Collection()->StatusWord, nnstatus::kUnsupported);

  DropCollection();
  EXPECT_EQ(Collection()->AddByView("", "mail.nsf", "Nowhere", nullptr, nullptr), 0u);
  EXPECT_EQ(Collection()->StatusWord, nnstatus::kNotFound);

  // A view by its UNID; 32 characters that are neither a name nor hex: 1028.
  NOTEID viewId = 0;
  // The view's note ID is needed first, because the UNID is read from the note's originator ID and
  // then passed as text in place of a name.
  ASSERT_EQ(NIFFindDesignNoteExt(db, "Threads", NOTE_CLASS_VIEW, "-G40n^", &viewId, 0), NOERROR);
  ORIGINATORID oid{};
  ASSERT_EQ(NSFDbGetNoteInfo(db, viewId, &oid, nullptr, nullptr), NOERROR);
  UNID viewUnid{oid.File, oid.Note};
  char text[UNID_TEXT_SIZE];
  UnidToText(&viewUnid, text);
  DropCollection();
  EXPECT_EQ(Collection()->AddByView("", "mail.nsf", text, nullptr, nullptr), 7u);
  EXPECT_EQ(Subjects(db).front(), "a budget");
  DropCollection();
  EXPECT_EQ(Collection()->AddByView("", "mail.nsf", "0123456789ABCDEF0123456789ABCDEZ", nullptr, nullptr), 0u);
  EXPECT_EQ(Collection()->StatusWord, nnstatus::kMissingArgument);
  EXPECT_NE(Log().find("is no view name and no view UNID"), std::string::npos);
}

// A late-bound view adds one entry that stands for all its rows. Every fifth of the 5000 documents
// is in "Sales", so that category has 1000 and "Other" 4000.
TEST_F(BuildingTest, LateBindingMakesOneEntryForTheViewsRows) {
  DBHANDLE db = MakeDb("big.nsf");
  for (int i = 0; i < 5000; ++i) Doc(db, "Memo", ("s" + std::to_string(i)).c_str(), i % 5 == 0 ? "Sales" : "Other");
  View(db, "Plain", {"S|Subject|Subject"});
  View(db, "ByCat", {"SC|Category|Category", "S|Subject|Subject"});
  // The return value and EntryCount count rows, while Entries() holds the single bound entry.
  EXPECT_EQ(Collection()->AddByView("", "big.nsf", "Plain", nullptr, "LateBinding=yes ReportInterval=1000"), 5000u);
  ASSERT_EQ(Entries().size(), 1u);
  nurvo_collection* entry = Entries()[0];
  EXPECT_EQ(entry->Flags, kEntryViewBound);
  EXPECT_EQ(entry->Count, 5000u);
  ASSERT_NE(entry->View(), nullptr);
  EXPECT_EQ(entry->View()->Position.Tumbler[0], 1u);
  EXPECT_NE(HostMessages().find("Collection now has 5000 entries"), std::string::npos);

  // With a key: its rows only; the category rows count too without one.
  EXPECT_EQ(Collection()->AddByView("", "big.nsf", "ByCat", "sales", "LateBinding=Yes RestrictToForm=Memo"), 1000u);
  nurvo_collection* keyed = Entries().back();
  // Row 1 is the "Other" category and rows 2 to 4001 are its documents; row 4002 is the "Sales"
  // category, so the first matching document is row 4003.
  EXPECT_EQ(keyed->View()->KeyFirstRow, 4003u);  // after "Other" and the category row
  EXPECT_EQ(keyed->View()->KeyRowCount, 1000u);
  EXPECT_STREQ(keyed->View()->Key, "sales");
  EXPECT_STREQ(keyed->View()->FormName, "Memo");
  EXPECT_NE(HostMessages().find("Collection now has 6000 entries, though not all may match form"), std::string::npos);
  // 5000 documents and 2 category rows. The same documents were already bound twice and are
  // counted again: 5000 + 1000 + 5002 gives the 11002 below.
  EXPECT_EQ(Collection()->AddByView("", "big.nsf", "ByCat", nullptr, "LateBinding=Yes"), 5002u);
  EXPECT_EQ(Collection()->EntryCount, 11002u);
  EXPECT_EQ(Collection()->AddByView("", "big.nsf", "ByCat", "zz", "LateBinding=Yes"), 0u);
}

TEST_F(BuildingTest, DocumentsByIdUnidNoteTableAndLinks) {
  DBHANDLE a = MakeDb("a.nsf");
  UNID one = Doc(a, "Memo", "one");
  UNID two = Doc(a, "Memo", "two");
  char text[UNID_TEXT_SIZE];
  UnidToText(&one, text);
  NurvoCollection* c = Collection();
  EXPECT_EQ(c->AddDoc("", "a.nsf", text), 1u);
  // The same document by note ID still returns 1 while EntryCount stays at 1: AddDoc reports that
  // the document is in the collection, not that it is new. AddDocBackend below returns 0 for a
  // repeat.
  EXPECT_EQ(c->AddDoc("", "a.nsf", ("NT" + Hex(IdOf(a, one))).c_str()), 1u);
  EXPECT_EQ(c->EntryCount, 1u);
  EXPECT_NE(c->SlotHandles[0], NULLHANDLE);  // kept: the document was there
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpenByUNID(a, &two, 0, &note), NOERROR);
  EXPECT_EQ(c->AddDocBackend(note), 1u);
  EXPECT_EQ(c->AddDocBackend(note), 0u);
  NSFNoteClose(note);
  EXPECT_EQ(c->AddDocBackend(NULLHANDLE), 0u);
  EXPECT_EQ(c->StatusWord, nnstatus::kEngineNullNote);
  EXPECT_EQ(c->ErrorNumber, NurvoCollection::kErrorNullNote);

  // Bad input: 0, 1028 and a line.
  struct {
    // The three inputs fail differently: no hex at all, the length of a UNID but a last character
    // that is not hex, and the prefix with no digits after it.
    const char* note;
    const char* line;
  } bad[] = {{"XYZ", "'XYZ' is neither a UNID nor a note ID"},
             {"0123456789ABCDEF0123456789ABCDEG", "is neither a UNID nor a note ID"},
             {"NT", "'NT' is neither"}};
  for (const auto& b : bad) {
    // Cleared for each case, so the check sees the status this call set and not one left by the
    // case before.
    c->StatusWord = NOERROR;
    EXPECT_EQ(c->AddDoc("", "a.nsf", b.note), 0u) << b.note;
    EXPECT_EQ(c->StatusWord, nnstatus::kMissingArgument) << b.note;
    EXPECT_NE(Log().find(b.line), std::string::npos) << b.note;
  }
  c->StatusWord = NOERROR;
  // View "V" does not exist yet, but the status is the one for a bad argument and not kNotFound:
  // the key is judged before a missing view is reported.
  EXPECT_EQ(c->AddByView("", "a.nsf", "V", "ID:zz", nullptr), 0u);
  EXPECT_EQ(c->StatusWord, nnstatus::kMissingArgument);
  EXPECT_NE(Log().find("'ID:zz' names no note ID"), std::string::npos);
  View(a, "V", {"S|Subject|Subject"});
  c->StatusWord = NOERROR;
  // The view exists by now, so the refusal can only come from the key of 132 characters. A
  // late-bound entry keeps its key, as the View()->Key check of the previous test shows.
  EXPECT_EQ(c->AddByView("", "a.nsf", "V", std::string(132, 'k').c_str(), "LateBinding=Yes"), 0u);
  EXPECT_EQ(c->StatusWord, nnstatus::kMissingArgument);
  EXPECT_EQ(c->AddDoc("", "nowhere.nsf", text), 0u);
  EXPECT_NE(Log().find("Failed to open database nowhere.nsf on Local"), std::string::npos);

  // Five databases: the fifth adds nothing.
  for (int i = 2; i <= 5; ++i) {
    std::string path = "db" + std::to_string(i) + ".nsf";
    DBHANDLE db = MakeDb(path);
    UNID u = Doc(db, "Memo", path.c_str());
    UnidToText(&u, text);
    EXPECT_EQ(c->AddDoc("", path.c_str(), text), i < 5 ? 1u : 0u) << path;
  }
  EXPECT_EQ(c->SlotCount, 4);

  // An ID table of three new documents.
  DropCollection();
  DBHANDLE t = MakeDb("t.nsf");
  DHANDLE table = NULLHANDLE;
  ASSERT_EQ(IDCreateTable(sizeof(NOTEID), &table), NOERROR);
  for (const char* s : {"x", "y", "z"}) IDInsert(table, IdOf(t, Doc(t, "Memo", s)), nullptr);
  EXPECT_EQ(Collection()->AddIDTable(t, table), 3u);
  // All three documents are present already, so the second pass adds none. The table remains the
  // caller's and is destroyed at the end of the test.
  EXPECT_EQ(Collection()->AddIDTable(t, table), 0u);
  EXPECT_EQ(Collection()->AddIDTable(t, NULLHANDLE), 0u);
  IDDestroyTable(table);
}

TEST_F(BuildingTest, LinksAreFollowedOnceEachWithTheirLinkingEntry) {
  DBHANDLE a = MakeDb("links.nsf");
  DBHANDLE b = MakeDb("other.nsf");
  UNID ua = Doc(a, "Memo", "A"), ub = Doc(b, "Memo", "B"), uc = Doc(a, "Memo", "C");
  // A link names its target by replica ID and UNID, with the view part left zero; no path is
  // given.
  auto link = [](DBHANDLE db, const UNID& unid) { return NOTELINK{ReplicaOf(db), UNID{}, unid}; };
  // The stored count is a parameter of its own, so that it can disagree with the number of links
  // appended. A failed ASSERT leaves only this lambda, not the test.
  auto setLinks = [&](DBHANDLE db, const UNID& unid, std::vector<NOTELINK> links, WORD stored) {
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteOpenByUNID(db, &unid, 0, &note), NOERROR);
    std::string value(2, '\0');
    std::memcpy(value.data(), &stored, 2);
    for (const NOTELINK& l : links) value.append(reinterpret_cast<const char*>(&l), sizeof l);
    ASSERT_EQ(NSFItemAppend(note, 0, "$Links", 6, kNoteLinkList, value.data(), static_cast<DWORD>(value.size())),
              NOERROR);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NSFNoteClose(note);
  };
  // The links form a loop: A to B, B to C and back to A, C to itself. For B the count says 3 but
  // the value holds (size - 2) / sizeof(NOTELINK) = 2.
  setLinks(a, ua, {link(b, ub)}, 1);
  setLinks(b, ub, {link(a, uc), link(a, ua)}, 3);  // a count past its value: whole links only
  setLinks(a, uc, {link(a, uc)}, 1);
  char text[UNID_TEXT_SIZE];
  UnidToText(&ua, text);
  NurvoCollection* c = Collection();
  ASSERT_EQ(c->AddDoc("", "links.nsf", text), 1u);
  // B and C are new; the links back to A and from C to itself are repeats. C is reached only
  // through B, so entries added by this call are followed in the same call.
  EXPECT_EQ(c->AddLinked(nullptr), 2u);
  std::vector<nurvo_collection*> all = Entries();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(std::memcmp(&all[1]->NoteUnid, &ub, sizeof ub), 0);
  EXPECT_EQ(std::memcmp(&all[2]->NoteUnid, &uc, sizeof uc), 0);
  EXPECT_EQ(all[1]->Flags, kEntryDocument | kEntryTitled);
  ASSERT_NE(all[1]->Title(), nullptr);
  // The linking entry is the one through which the document was first reached: A for B, then B for
  // C.
  EXPECT_EQ(all[1]->Title()->LinkingEntry, all[0]);
  EXPECT_EQ(all[2]->Title()->LinkingEntry, all[1]);
  EXPECT_NE(Log().find("$Links holds 3 links but room for 2"), std::string::npos);
  EXPECT_EQ(c->AddLinked(nullptr), 0u);
}

TEST_F(BuildingTest, ProgressLinesAndSkippedDocuments) {
  DBHANDLE db = MakeDb("p.nsf");
  for (const char* s : {"1", "2", "3", "4", "5"}) Doc(db, "Memo", s);
  NurvoCollection* c = Collection();
  // The first document is passed over but still processed, which gives 4 added against 5
  // processed.
  c->SkipCount = 1;
  EXPECT_EQ(c->AddByFormula("", "p.nsf", "", "ReportInterval=2"), 4u);
  EXPECT_EQ(c->ProcessedCount, 5u);
  std::string messages = HostMessages();
  // The interval counts entries added, not documents processed. Counted by documents, the lines
  // would come after the second and fourth, when the collection holds 1 and 3.
  EXPECT_NE(messages.find("Collection now has 2 entries"), std::string::npos);
  EXPECT_NE(messages.find("Collection now has 4 entries"), std::string::npos);
  EXPECT_EQ(messages.find("Collection now has 3 entries"), std::string::npos);
  EXPECT_EQ(Subjects(db), (std::vector<std::string>{"2", "3", "4", "5"}));
}

} // namespace
