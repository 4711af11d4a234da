// Full-text search: words, phrases, prefixes, operators, accents, text
// lists and rich text; the index catching up with changes, deletions and
// another process's writes; the refused query forms and their translation.
#include "nnotes/nnotes.h"
#include "nnotes/handles.h"
#include "support/datadir.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Stores small documents in a new database, searches them by full-text query and compares the note
// ids that come back. Doc and RichDoc build a note and pass it to Store, which saves it and
// returns its id; Find runs one query and returns the ids, or checks that it is refused. The tests
// cover matching, the refused forms together with the translation to FTS5 text, and the index
// keeping up with writes, also those of a second process. All of them share db_, which SetUp opens
// and TearDown closes.
class FtTest : public nntest::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    ASSERT_EQ(NSFDbCreate("ft.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
    ASSERT_EQ(NSFDbOpen("ft.nsf", &db_), NOERROR);
  }
  void TearDown() override {
    // Closed before the base class takes down the data directory in which the file lives.
    NSFDbClose(db_);
    DataDirTest::TearDown();
  }

  // Takes over the note: it is closed here and the caller must not use the handle again. The id is
  // read after the update because a new note gets its id when it is saved, and before the close
  // because it needs the open note.
  static NOTEID Store(NOTEHANDLE note) {
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NOTEID id = 0;
    NSFNoteGetInfo(note, _NOTE_ID, &id);
    NSFNoteClose(note);
    return id;
  }
  // The database is a parameter so that the forked child can write through a handle of its own.
  NOTEID Doc(DBHANDLE db, const std::string& subject) {
    NOTEHANDLE note;
    EXPECT_EQ(NSFNoteCreate(db, &note), NOERROR);
    std::string lmbcs = nn::Utf8ToLmbcs(subject);
    NSFItemSetText(note, "Subject", lmbcs.c_str(), MAXWORD);
    return Store(note);
  }
  // A document whose only text is a rich-text body of one text record.
  NOTEID RichDoc(const std::string& text) {
    std::vector<BYTE> rec = {0x85, 0xFF, 0, 0, 0, 0, 0, 0};
    rec.insert(rec.end(), text.begin(), text.end());
    // Only the low byte of the record length is filled in, so header and text together must stay
    // below 256 bytes. It is set before the pad byte is added: 8 + 17 = 25 for the text used here,
    // in a buffer of 26.
    rec[2] = static_cast<BYTE>(rec.size());
    if (rec.size() % 2) rec.push_back(0);
    NOTEHANDLE note;
    EXPECT_EQ(NSFNoteCreate(db_, &note), NOERROR);
    EXPECT_EQ(NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_COMPOSITE, rec.data(), static_cast<DWORD>(rec.size())),
              NOERROR);
    return Store(note);
  }

  // Runs one query through the C interface and returns the ids in the order of the table. With
  // another status in want it checks that no table was handed out and returns an empty list.
  std::vector<NOTEID> Find(DBHANDLE db, const char* query, STATUS want = NOERROR) {
    DHANDLE search;
    EXPECT_EQ(FTOpenSearch(&search), NOERROR);
    DHANDLE table = NULLHANDLE;
    // Starts at a value that no query here should give, so a count that is never written fails the
    // comparison below.
    DWORD count = 99;
    std::string lmbcs = nn::Utf8ToLmbcs(query);
    EXPECT_EQ(FTSearch(db, &search, 0, lmbcs.c_str(), FT_SEARCH_RET_IDTABLE, 0, NULLHANDLE, &count, nullptr, &table),
              want)
        << query;
    EXPECT_EQ(FTCloseSearch(search), NOERROR);
    std::vector<NOTEID> ids;
    if (want != NOERROR) {
      EXPECT_EQ(table, NULLHANDLE);
      return ids;
    }
    NOTEID id;
    // The first call must pass TRUE to begin the scan, and the later ones FALSE to go on from the
    // last id.
    for (BOOL first = TRUE; IDScan(table, first, &id); first = FALSE) ids.push_back(id);
    EXPECT_EQ(count, ids.size());
    IDDestroyTable(table);
    return ids;
  }

  DBHANDLE db_ = NULLHANDLE;
};

TEST_F(FtTest, QueriesFindTheirDocuments) {
  NOTEID review = Doc(db_, "Quarterly budget review");
  NOTEID draft = Doc(db_, "Budget draft");
  NOTEID cafe = Doc(db_, "Café meeting");
  NOTEHANDLE note;
  ASSERT_EQ(NSFNoteCreate(db_, &note), NOERROR);
  NSFItemAppendTextList(note, "Tags", "alpha", MAXWORD, TRUE);
  // The word that is searched for stands in the second entry, so indexing just the first one would
  // be noticed.
  NSFItemAppendTextList(note, "Tags", "omega", MAXWORD, TRUE);
  NOTEID list = Store(note);
  NOTEID rich = RichDoc("A note on synergy");
  // This and the next document hold the same words in a different order. The quoted query "body:x
  // NEAR(a b)" must find just this one, which shows that colon and NEAR lose any special meaning
  // inside quotes.
  NOTEID literal = Doc(db_, "body x near a b");
  NOTEID near = Doc(db_, "a b body and x");
  Doc(db_, "meeting minutes");
  // Near miss for the prefix query: "budge*" must not reach "budgie".
  Doc(db_, "budgie care");
  ASSERT_EQ(NSFNoteCreate(db_, &note), NOERROR);
  // The word is in Form and not in Subject, so a hit proves that other text items are searched
  // too.
  NSFItemSetText(note, "Form", "Budget", MAXWORD);
  NOTEID form = Store(note);
  WORD viewClass = NOTE_CLASS_VIEW;
  ASSERT_EQ(NSFNoteCreate(db_, &note), NOERROR);
  NSFNoteSetInfo(note, _NOTE_CLASS, &viewClass);
  NSFItemSetText(note, "$TITLE", "budget view", MAXWORD);
  Store(note);  // design notes are not searched

  struct {
    const char* query;
    std::vector<NOTEID> ids;
  } cases[] = {
      {"budget", {review, draft, form}},
      {"\"budget review\"", {review}},
      {"\"review budget\"", {}},
      {"budge*", {review, draft, form}},
      {"budget NOT draft", {review, form}},
      {"budget & !draft & !quarterly", {form}},
      {"cafe", {cafe}},
      {"CAFÉ", {cafe}},
      {"omega", {list}},
      {"synergy", {rich}},
      {"budget | cafe", {review, draft, cafe, form}},
      {"(budget OR café) meeting", {cafe}},
      {"quarterly review", {review}},
      {"\"body:x NEAR(a b)\"", {literal}},
      {"nothing", {}},
  };
  for (const auto& c : cases) {
    std::vector<NOTEID> want = c.ids;
    // Scans return ascending ids, so the expected ones are put in the same order.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Find(db_, c.query), want) << c.query;
  }
  (void)near;
}

TEST_F(FtTest, RefusedQueriesAnswer259WithALine) {
  Doc(db_, "body x");
  const char* refused[] = {"body:x",        "NEAR:a", "budget AND", "NOT budget", "(budget", "budget)",
                           "\"open",        "a OR NOT b", "^a",         "\"\"",        "***",     "a + b",
                           "",              "!!",         "{a}"};
  for (const char* q : refused) {
    Find(db_, q, nnstatus::kUnsupported);
    // Filled beforehand so that the check below proves a refusal clears the output and leaves no
    // half-made translation.
    std::string fts5 = "x", why;
    EXPECT_EQ(nn::TranslateFtQuery(q, &fts5, &why), nnstatus::kUnsupported) << q;
    EXPECT_TRUE(fts5.empty()) << q;
    EXPECT_FALSE(why.empty()) << q;
  }
  // The reason has to reach the log with the query text, since the caller of FTSearch sees nothing
  // but the status.
  EXPECT_NE(Log().find("the query 'body:x' is not supported: the character ':'"), std::string::npos) << Log();
  // Translations: every word and phrase quoted; NOT after what it takes from.
  struct {
    const char* query;
    const char* fts5;
  } translated[] = {
      {"a b", "(\"a\" AND \"b\")"},
      {"!a b*", "(\"b\"* NOT \"a\")"},
      {"a b !c", "((\"a\" AND \"b\") NOT \"c\")"},
      {"a | (b & \"c d\")", "(\"a\" OR (\"b\" AND \"c d\"))"},
      {"not not a", "\"a\""},
      {"NEAR(a b)", "(\"NEAR\" AND (\"a\" AND \"b\"))"},
  };
  for (const auto& t : translated) {
    std::string fts5;
    EXPECT_EQ(nn::TranslateFtQuery(t.query, &fts5), NOERROR) << t.query;
    EXPECT_EQ(fts5, t.fts5) << t.query;
  }
  // Limits: terms and nesting.
  std::string many;
  // Runs to kFtMaxTerms inclusive and so writes one word more than allowed.
  for (int i = 0; i <= kFtMaxTerms; ++i) many += "w ";
  std::string fts5;
  EXPECT_EQ(nn::TranslateFtQuery(many, &fts5), nnstatus::kUnsupported);
  // One bracket past the limit is refused, and exactly the limit, on the next check, is accepted.
  EXPECT_EQ(nn::TranslateFtQuery(std::string(kFtMaxDepth + 1, '(') + "a" + std::string(kFtMaxDepth + 1, ')'), &fts5),
            nnstatus::kUnsupported);
  EXPECT_EQ(nn::TranslateFtQuery(std::string(kFtMaxDepth, '(') + "a" + std::string(kFtMaxDepth, ')'), &fts5), NOERROR);
  // Nesting the parser of FTS5 would not take: ORs in ANDs, eleven deep.
  std::string deep = "a";
  // Each pass wraps the text in an AND inside an OR: "a" becomes "b | (c (a))", then "b | (c (b |
  // (c (a))))".
  for (int i = 0; i < 11; ++i) deep = "b | (c (" + deep + "))";
  EXPECT_EQ(nn::TranslateFtQuery(deep, &fts5), nnstatus::kUnsupported);
  // Arguments the stand-in does not take.
  DHANDLE search, table;
  ASSERT_EQ(FTOpenSearch(&search), NOERROR);
  EXPECT_EQ(FTSearch(db_, &search, 3, "body", FT_SEARCH_RET_IDTABLE, 0, NULLHANDLE, nullptr, nullptr, &table),
            nnstatus::kUnsupported);
  EXPECT_EQ(FTCloseSearch(search), NOERROR);
  // The handle was closed just above and must no longer be accepted.
  EXPECT_EQ(FTSearch(db_, &search, 0, "body", FT_SEARCH_RET_IDTABLE, 0, NULLHANDLE, nullptr, nullptr, &table),
            nnstatus::kInvalidHandle);
  // Counts over the whole test, so a search left open by one of the refused queries would show
  // here as well.
  EXPECT_EQ(nn::CountHandles(nn::HandleKind::FullTextSearch), 0u);
}

TEST_F(FtTest, TheIndexCatchesUpWithChangesDeletionsAndOtherProcesses) {
  NOTEID first = Doc(db_, "budget one");
  NOTEID second = Doc(db_, "budget two");
  FT_INDEX_STATS stats{};
  ASSERT_EQ(FTIndex(db_, 0, nullptr, &stats), NOERROR);
  EXPECT_EQ(stats.DocsAdded, 2u);
  EXPECT_EQ(Find(db_, "budget"), (std::vector<NOTEID>{first, second}));

  NOTEHANDLE note;
  ASSERT_EQ(NSFNoteOpen(db_, second, 0, &note), NOERROR);
  NSFItemSetText(note, "Subject", "forecast two", MAXWORD);
  // Saving an opened note keeps its id, so the index must count it as updated and not as added.
  Store(note);
  ASSERT_EQ(NSFNoteDelete(db_, first, 0), NOERROR);
  NOTEID third = Doc(db_, "budget three");
  ASSERT_EQ(FTIndex(db_, 0, nullptr, &stats), NOERROR);
  // The figures cover the changes since the last run, not the whole index: one note each added,
  // updated and deleted.
  EXPECT_EQ(stats.DocsAdded, 1u);
  EXPECT_EQ(stats.DocsUpdated, 1u);
  EXPECT_EQ(stats.DocsDeleted, 1u);
  ASSERT_EQ(FTIndex(db_, 0, nullptr, &stats), NOERROR);
  // With nothing changed, a further run must find no work.
  EXPECT_EQ(stats.DocsAdded + stats.DocsUpdated + stats.DocsDeleted, 0u);
  EXPECT_EQ(Find(db_, "budget"), (std::vector<NOTEID>{third}));
  EXPECT_EQ(Find(db_, "forecast"), (std::vector<NOTEID>{second}));

  // Another process writes; this one's next search finds it.
  pid_t pid = fork();
  if (pid == 0) {
    DBHANDLE db;
    // The child opens the database itself and does not use the inherited db_. Failed expectations
    // inside Doc stay in the child, so the exit code is all that tells the parent.
    int rc = NSFDbOpen("ft.nsf", &db) == NOERROR && Doc(db, "budget four") != 0 ? 0 : 1;
    // _exit ends the child without running exit handlers or the fixture's teardown, which would
    // otherwise act on the data directory that the parent still uses.
    _exit(rc);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // The exit code is meaningful only if the child ended normally, so this must be checked first.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // The id of the child's note is not known here, so only the number of hits is compared: "budget
  // three" and "budget four".
  EXPECT_EQ(Find(db_, "budget").size(), 2u);
}

} // namespace
