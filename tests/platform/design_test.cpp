// Design notes found by name, class and design-flag pattern; profile
// documents.
#include "nnotes/nnotes.h"
#include "support/datadir.h"

#include <string>

namespace {

// Tests how design notes and profile documents are stored and found again. The pattern table
// checks the flag matcher alone, with no database. The fixture tests each start from a new
// design.nsf: notes are written with a class, title and flags, then looked up by name, class and
// pattern, a failed lookup being read as ID 0. The profile test uses the same database handle but
// goes through the profile calls, which take a name and a user.
class DesignTest : public nntest::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    ASSERT_EQ(NSFDbCreate("design.nsf", 0, FALSE), NOERROR);
    ASSERT_EQ(NSFDbOpen("design.nsf", &db_), NOERROR);
  }
  // The database is closed before the base class tears down the data directory it lies in.
  void TearDown() override {
    NSFDbClose(db_);
    DataDirTest::TearDown();
  }
  // A design note made the way the engine makes one: class and $Flags.
  NOTEID Make(WORD noteClass, const char* title, const char* flags) {
    NOTEHANDLE note;
    EXPECT_EQ(NSFNoteCreate(db_, &note), NOERROR);
    NSFNoteSetInfo(note, _NOTE_CLASS, &noteClass);
    NSFItemSetText(note, "$TITLE", title, MAXWORD);
    // A null flags argument leaves the note without a $Flags item, while "" stores an empty one;
    // the tests use both.
    if (flags) NSFItemSetText(note, "$Flags", flags, MAXWORD);
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NOTEID id;
    // The ID is read only after the update, because a note that exists just in memory still has ID
    // 0.
    NSFNoteGetInfo(note, _NOTE_ID, &id);
    NSFNoteClose(note);
    return id;
  }
  // Folds every failure status into 0, so a caller can compare the result with a note ID directly.
  NOTEID Find(const char* name, WORD noteClass, const char* pattern) {
    NOTEID id = 0;
    STATUS s = NIFFindDesignNoteExt(db_, name, noteClass, pattern, &id, 0);
    return s == NOERROR ? id : 0;
  }
  DBHANDLE db_ = NULLHANDLE;
};

TEST(DesignFlagsTest, PatternsSelectByTheirClauses) {
  struct Case {
    const char* flags;
    const char* pattern;
    bool match;
  } cases[] = {
      {"", "-U-W", true},           {"CUA3", "-U-W", false},      {"C34WQ", "-U-W", false},
      {"CUA3", "+U", true},         {"", "+U", false},            {"C34WQ", "(+-*W", true},
      {"CUA3", "(+-*W", false},     {"34CiQ", "+i", true},        {"D34C=Q", "(+g=-/*", true},
      {"345Cg>Q", "(+g=-/*", true}, {"345CgQ", "(+g=-/*", true},  {"345Cg/", "(+g=-/*", false},
      {"D34C=Q", "+=", true},       {"345CgQ", "+g-K[];`,", true}, {"345CgKQ", "+g-K[];`,", false},
      {"gK", "*gK", true},          {"g", "*gK", false},          {"g;", "*g;", true},
      {"anything", "*", true},      {"", "*", true},              {"Y", "-G40n^", true},
      {"G", "-G40n^", false},       {"CUA3", "(+U-40n*", true},   {"CUA34", "(+U-40n*", false},
      {"s", "(+s-jh.*", true},      {"sh", "(+s-jh.*", false},    {"h", "+h", true},
      {".", "+.", true},            {"~Cg", "*~Cg", true},         {"~C", "*~Cg", false},
      {"#", "(+-*#", true},         {"", "-FQMUGXWy#i:|@0nK;g~%z^", true},
      {"i", "-FQMUGXWy#i:|@0nK;g~%z^", false}, {"x", nullptr, true}, {"x", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nn::DesignFlagsMatch(c.flags, c.pattern), c.match) << c.flags << " ~ " << (c.pattern ? c.pattern : "null");
  }
}

TEST_F(DesignTest, NotesMadeByClassAndFlagsAreFoundByNameAliasAndPattern) {
  // The title holds a name and an alias split by "|"; both must lead to this note, in any letter
  // case.
  NOTEID form = Make(NOTE_CLASS_FORM, "Memo|Mail", "");
  NOTEID subform = Make(NOTE_CLASS_FORM, "Header", "CUA3");
  NOTEID page = Make(NOTE_CLASS_FORM, "Welcome", "C34WQ");
  NOTEID image = Make(NOTE_CLASS_FORM, "logo.gif", "34CiQ");
  NOTEID css = Make(NOTE_CLASS_FORM, "site.css", "D34C=Q");
  NOTEID field = Make(NOTE_CLASS_FIELD, "Footer", nullptr);
  NOTEID view = Make(NOTE_CLASS_VIEW, "($All)", "Y");
  EXPECT_EQ(Find("Memo", NOTE_CLASS_FORM, "-U-W"), form);
  EXPECT_EQ(Find("mail", NOTE_CLASS_FORM, "-U-W"), form);
  EXPECT_EQ(Find("Header", NOTE_CLASS_FORM, "+U"), subform);
  EXPECT_EQ(Find("Header", NOTE_CLASS_FORM, "-U-W"), 0u);
  EXPECT_EQ(Find("Header", NOTE_CLASS_FORM, "(+U-40n*"), subform);
  EXPECT_EQ(Find("Welcome", NOTE_CLASS_FORM, "(+-*W"), page);
  EXPECT_EQ(Find("LOGO.GIF", NOTE_CLASS_FORM, "+i"), image);
  EXPECT_EQ(Find("site.css", NOTE_CLASS_FORM, "(+g=-/*"), css);
  EXPECT_EQ(Find("site.css", NOTE_CLASS_FORM, "+="), css);
  EXPECT_EQ(Find("Footer", NOTE_CLASS_FIELD, "*"), field);
  // Footer exists, but as a field, so asking for it as a form finds nothing even with a pattern
  // that accepts all flags.
  EXPECT_EQ(Find("Footer", NOTE_CLASS_FORM, "*"), 0u);
  EXPECT_EQ(Find("($All)", NOTE_CLASS_VIEW, "-G40n^"), view);
  // The view is titled "($All)" and is also found without its parentheses.
  EXPECT_EQ(Find("$All", NOTE_CLASS_VIEW, "-G40n^"), view);
  EXPECT_EQ(Find("Missing", NOTE_CLASS_FORM, ""), 0u);
  NOTEID id;
  EXPECT_EQ(NIFFindDesignNote(db_, "Memo", NOTE_CLASS_FORM, &id), NOERROR);
  EXPECT_EQ(id, form);
  EXPECT_EQ(NIFFindDesignNote(db_, "Missing", NOTE_CLASS_FORM, &id), nnstatus::kNotFound);

  // Rewriting $Flags changes the kind at the next lookup.
  NOTEHANDLE note;
  ASSERT_EQ(NSFNoteOpen(db_, form, 0, &note), NOERROR);
  NSFItemSetText(note, "$Flags", "CUA3", MAXWORD);
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NSFNoteClose(note);
  // Title and ID are unchanged; only the new U flag moves the note from the "-U-W" lookup to the
  // "+U" one.
  EXPECT_EQ(Find("Memo", NOTE_CLASS_FORM, "-U-W"), 0u);
  EXPECT_EQ(Find("Memo", NOTE_CLASS_FORM, "+U"), form);
}

TEST_F(DesignTest, ProfilesAreFoundByNameAndUserAndDeleted) {
  NOTEHANDLE p;
  ASSERT_EQ(NSFProfileOpen(db_, "CalendarProfile", MAXWORD, nullptr, 0, FALSE, &p), NOERROR);
  // Starts at 1 so that reading 0 proves the call wrote it.
  NOTEID id = 1;
  NSFNoteGetInfo(p, _NOTE_ID, &id);
  EXPECT_EQ(id, 0u);  // made in memory
  NSFItemSetText(p, "Owner", "CN=Jane Doe/O=Acme", MAXWORD);
  ASSERT_EQ(NSFNoteUpdate(p, 0), NOERROR);
  NSFNoteClose(p);
  // Another letter case and "" in place of a null user must reach the same stored profile.
  ASSERT_EQ(NSFProfileOpen(db_, "calendarprofile", MAXWORD, "", 0, FALSE, &p), NOERROR);
  char owner[64];
  NSFItemGetText(p, "Owner", owner, sizeof owner);
  EXPECT_STREQ(owner, "CN=Jane Doe/O=Acme");
  NSFNoteClose(p);
  ASSERT_EQ(NSFProfileOpen(db_, "CalendarProfile", MAXWORD, "Jane", MAXWORD, FALSE, &p), NOERROR);
  EXPECT_EQ(NSFItemGetText(p, "Owner", owner, sizeof owner), 0);  // per-user profile is apart
  NSFNoteClose(p);
  // Opening Jane's profile above made it in memory only; it was closed without an update, so there
  // is nothing to delete.
  EXPECT_EQ(NSFProfileDelete(db_, "CalendarProfile", MAXWORD, "Jane", MAXWORD), nnstatus::kNotFound);
  EXPECT_EQ(NSFProfileDelete(db_, "CALENDARPROFILE", MAXWORD, nullptr, 0), NOERROR);
  EXPECT_EQ(NSFProfileDelete(db_, "CalendarProfile", MAXWORD, nullptr, 0), nnstatus::kNotFound);
}

} // namespace
