// Database, note and design-element helpers; directory paths; item types.
#include "engine/session/note_store_fixture.h"

#include "session/database_helpers.h"
#include "session/messages.h"

#include <sys/stat.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

using nntest::NoteStoreTest;

// Checks the helpers that make directory paths, open databases, notes and design elements, and
// look up item types. The fixture supplies the session and a database; tests put notes into it and
// ask the helpers to find them by name, note ID or UNID. Failures are read from the returned
// status, the host messages and the log, and several tests also check that the output handle is
// nulled. A handle that a helper returns on success is closed by the test.
bool IsDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class DatabaseHelpersTest : public NoteStoreTest {
 protected:
  void SetUp() override {
    NoteStoreTest::SetUp();
    // The flag is a global that one test sets to 1 and leaves so; without this reset, the tests
    // that run after it could miss the messages they look for.
    MessageSuppressionFlag = 0;
  }
  std::string TitleOf(NOTEHANDLE note) {
    // Starts empty, so a note without a title gives "" and not stray bytes.
    char title[64] = "";
    NSFItemGetText(note, "$TITLE", title, sizeof title);
    return title;
  }
};

TEST_F(DatabaseHelpersTest, CreateDirectoryPathMakesEveryMissingLevel) {
  std::string path = DataFile("one/two/three");
  EXPECT_EQ(CreateDirectoryPath(path.c_str()), 1);
  EXPECT_TRUE(IsDir(path));
  EXPECT_EQ(CreateDirectoryPath(path.c_str()), 1);  // already there

  // Backslashes separate levels just as slashes do: the folders are then found under the path
  // four/five.
  std::string windows = DataDir() + "\\four\\five";
  EXPECT_EQ(CreateDirectoryPath(windows.c_str()), 1);
  EXPECT_TRUE(IsDir(DataFile("four/five")));
}

TEST_F(DatabaseHelpersTest, CreateDirectoryPathRefusesPathsPast256Characters) {
  std::string path = DataDir() + "/a/" + std::string(257, 'x');
  // Cut to exactly 257 characters, one over the limit, however long the data directory is; the run
  // of 257 x's makes sure there is enough to cut.
  path.resize(257);
  EXPECT_EQ(CreateDirectoryPath(path.c_str()), 0);
  EXPECT_EQ(LogCount("as it exceeded length allowed"), 1);
  EXPECT_EQ(CreateDirectoryPath(nullptr), 0);
}

TEST_F(DatabaseHelpersTest, CreateDirectoryPathReportsALevelItCannotMake) {
  // A plain file stands where a folder is needed, so the level below it cannot be made. The log
  // line names the whole path of that level.
  nntest::WriteTextFile(DataFile("plain"), "a file, not a folder");
  std::string path = DataFile("plain/below");
  EXPECT_EQ(CreateDirectoryPath(path.c_str()), 0);
  EXPECT_EQ(LogCount("Directory '" + path + "' inaccessible"), 1);
}

TEST_F(DatabaseHelpersTest, OpenDatabaseByNameOpensLocallyAndReportsFailures) {
  // A null, empty or blank server name means the local machine. The cast is needed because a bare
  // nullptr next to string literals would leave the list without a common element type.
  for (const char* server : {static_cast<const char*>(nullptr), "", " "}) {
    DBHANDLE db = NULLHANDLE;
    EXPECT_EQ(OpenDatabaseByName(Session(), server, kDbPath, &db), NOERROR);
    EXPECT_NE(db, NULLHANDLE);
    CloseNoteAndDatabase(db, NULLHANDLE);
  }

  // Starts with a non-null value, so that the check below proves the helper clears the handle even
  // when it refuses its arguments.
  DBHANDLE db = 7;
  EXPECT_EQ(OpenDatabaseByName(Session(), "", nullptr, &db), nnstatus::kMissingArgument);
  EXPECT_EQ(db, NULLHANDLE);
  EXPECT_EQ(OpenDatabaseByName(Session(), "", "", &db), nnstatus::kMissingArgument);
  EXPECT_NE(HostMessages().find("6|LARIM: Invalid database name\n"), std::string::npos);

  STATUS s = OpenDatabaseByName(Session(), nullptr, "absent.nsf", &db);
  EXPECT_NE(s, NOERROR);
  EXPECT_NE(HostMessages().find("LARIM: Unable to open database."), std::string::npos);
  // The expected text is loaded for the very status returned, with the same buffer size, so the
  // check depends neither on the wording nor on where a long text is cut.
  char expected[LSXLsiSession::kMessageBufferSize];
  OSLoadString(NULLHANDLE, s, expected, sizeof expected);
  EXPECT_STREQ(Session()->MessageBuffer, expected);

  // A path of 300 characters is refused with the same status as a missing one; it is not shortened
  // and tried.
  std::string longPath(300, 'p');
  EXPECT_EQ(OpenDatabaseByName(Session(), nullptr, longPath.c_str(), &db), nnstatus::kMissingArgument);
}

TEST_F(DatabaseHelpersTest, OpenDatabaseByNameWithAServerBuildsTheNetworkPath) {
  // Naming this machine as the server lets the open by server name succeed here, while the other
  // server name fails.
  SetIni("ServerName", "CN=Here/O=Org");
  DBHANDLE db = NULLHANDLE;
  EXPECT_EQ(OpenDatabaseByName(Session(), "CN=Here/O=Org", kDbPath, &db), NOERROR);
  CloseNoteAndDatabase(db, NULLHANDLE);
  EXPECT_NE(OpenDatabaseByName(Session(), "CN=Elsewhere/O=Org", kDbPath, &db), NOERROR);
  // The variable still held the closed handle from the first open, so this shows that a failed
  // open overwrites it.
  EXPECT_EQ(db, NULLHANDLE);
}

TEST_F(DatabaseHelpersTest, OpenNoteByUnidFindsTheNoteOrSaysItCannot) {
  NOTEHANDLE stored = NewNote();
  ORIGINATORID oid{};
  NSFNoteGetInfo(stored, _NOTE_OID, &oid);
  NOTEHANDLE note = NULLHANDLE;
  BYTE key[24] = {};
  // A UNID is the File and Note parts of the originator ID; the sequence fields do not belong to
  // it.
  UNID unid{oid.File, oid.Note};
  ASSERT_EQ(OpenNoteByUnid(Db(), &unid, &note, 0, 1, key), NOERROR);
  EXPECT_EQ(IdOf(note), IdOf(stored));
  NSFNoteClose(note);

  UNID absent{};
  // A newly made UNID that no note was stored under, so the lookup has to fail. The handle
  // variable still holds the note closed above, which makes the null check meaningful.
  NewUnid(&absent);
  EXPECT_NE(OpenNoteByUnid(Db(), &absent, &note, 0, 0, nullptr), NOERROR);
  EXPECT_EQ(note, NULLHANDLE);
  EXPECT_NE(HostMessages().find("LARIM: Unable to find note using Universal ID."), std::string::npos);
}

TEST_F(DatabaseHelpersTest, OpenDesignNoteLooksNamesUpByClassAndPattern) {
  // Three notes share one name, so only class and flags can tell them apart: "-U-W" rules out the
  // subform by its U flag, "+U" asks for that flag, and "*" reaches the field.
  NOTEID form = MakeDesign(NOTE_CLASS_FORM, "Memo", "");
  NOTEID subform = MakeDesign(NOTE_CLASS_FORM, "Memo", "U");
  NOTEID field = MakeDesign(NOTE_CLASS_FIELD, "Memo", "");
  struct Case {
    const char* pattern;
    NOTEID expected;
  } cases[] = {{"-U-W", form}, {"+U", subform}, {"*", field}};
  for (const Case& c : cases) {
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(OpenDesignNote(Session(), Db(), 0, "Memo", c.pattern, nullptr, &note, 0, 0, nullptr), NOERROR)
        << c.pattern;
    EXPECT_EQ(IdOf(note), c.expected) << c.pattern;
    NSFNoteClose(note);
  }
  // Without a name the note ID given is opened.
  NOTEHANDLE note = NULLHANDLE;
  // The pattern plays no part when the note ID is used: "-U-W" would rule out this subform, yet it
  // is opened.
  ASSERT_EQ(OpenDesignNote(Session(), Db(), subform, nullptr, "-U-W", nullptr, &note, OPEN_SUMMARY, 0, nullptr),
            NOERROR);
  EXPECT_EQ(IdOf(note), subform);
  NSFNoteClose(note);
}

TEST_F(DatabaseHelpersTest, OpenDesignNoteReportsWhatItCannotFind) {
  NOTEHANDLE note = NULLHANDLE;
  // ERR strips the flag bits from the status, leaving the plain error code to compare.
  EXPECT_EQ(ERR(OpenDesignNote(Session(), Db(), 0, "Absent", "-U-W", nullptr, &note, 0, 0, nullptr)),
            nnstatus::kNotFound);
  EXPECT_NE(HostMessages().find("LARIM: Unable to find design element 'Absent'."), std::string::npos);

  // Silences the host message for a name that is not found. The flag is still 1 for the note ID
  // lookup further down, whose message is expected all the same.
  MessageSuppressionFlag = 1;
  OpenDesignNote(Session(), Db(), 0, "Hidden", "-U-W", nullptr, &note, 0, 0, nullptr);
  EXPECT_EQ(HostMessages().find("'Hidden'"), std::string::npos);

  EXPECT_NE(OpenDesignNote(Session(), Db(), 0x7FF0, nullptr, "-U-W", nullptr, &note, 0, 0, nullptr), NOERROR);
  EXPECT_NE(HostMessages().find("LARIM: Unable to find note using NoteID."), std::string::npos);
  EXPECT_NE(Session()->ScratchBuffer2[0], '\0');
}

TEST_F(DatabaseHelpersTest, CopyingADesignElementTakesTheFirstFreeName) {
  NOTEID header = MakeDesign(NOTE_CLASS_FORM, "Header", "");
  MakeDesign(NOTE_CLASS_FORM, "Header1", "");
  MakeDesign(NOTE_CLASS_FORM, "Header2", "");
  NOTEHANDLE copy = NULLHANDLE;
  // The sixth argument asks for a copy and gives its base name. Header1 and Header2 are taken, so
  // the counter stops at 3, and both the title and $$ScriptName get Header3.
  ASSERT_EQ(OpenDesignNote(Session(), Db(), 0, "Header", "-U-W", "Header", &copy, 0, 0, nullptr), NOERROR);
  EXPECT_EQ(TitleOf(copy), "Header3");
  char script[64] = "";
  NSFItemGetText(copy, "$$ScriptName", script, sizeof script);
  EXPECT_STREQ(script, "Header3");
  EXPECT_EQ(IdOf(copy), 0u);  // saving makes a new note
  ORIGINATORID copyOid{};
  NSFNoteGetInfo(copy, _NOTE_OID, &copyOid);
  NOTEHANDLE original = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpen(Db(), header, 0, &original), NOERROR);
  ORIGINATORID originalOid{};
  NSFNoteGetInfo(original, _NOTE_OID, &originalOid);
  // A difference in either half is enough to make the UNIDs differ. With equal ones the copy would
  // pass for the original note.
  EXPECT_TRUE(std::memcmp(&copyOid.File, &originalOid.File, sizeof(DBID)) != 0 ||
              std::memcmp(&copyOid.Note, &originalOid.Note, sizeof(TIMEDATE)) != 0);
  EXPECT_EQ(TitleOf(original), "Header");

  // Only now does the copy get a note ID, and the lookup by its new name has to lead to that ID.
  ASSERT_EQ(NSFNoteUpdate(copy, 0), NOERROR);
  NOTEID found = 0;
  EXPECT_EQ(NIFFindDesignNoteExt(Db(), "Header3", NOTE_CLASS_FORM, "-U-W", &found, 0), NOERROR);
  EXPECT_EQ(found, IdOf(copy));
  NSFNoteClose(copy);
  NSFNoteClose(original);
}

TEST_F(DatabaseHelpersTest, CopyNamesRunOutWithAFailureNotAReusedName) {
  MakeDesign(NOTE_CLASS_FORM, "Page", "");
  MakeDesign(NOTE_CLASS_FORM, "Page1", "");
  MakeDesign(NOTE_CLASS_FORM, "Page2", "");
  std::string name;
  // The limit is the last number tried: with 2, Page1 and Page2 are both taken and the search
  // fails, leaving the name empty. With 3 it gets as far as Page3.
  EXPECT_EQ(FreeCopyName(Db(), "Page", "-U-W", 2, &name), nnstatus::kGeneralFailure);
  EXPECT_TRUE(name.empty());
  EXPECT_EQ(LogCount("No free name for a copy of design element 'Page'"), 1);
  EXPECT_EQ(FreeCopyName(Db(), "Page", "-U-W", 3, &name), NOERROR);
  EXPECT_EQ(name, "Page3");
}

TEST_F(DatabaseHelpersTest, OpenDatabaseAndDesignNoteClosesTheDatabaseOnFailure) {
  MakeDesign(NOTE_CLASS_FORM, "Memo", "");
  DBHANDLE db = NULLHANDLE;
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(OpenDatabaseAndDesignNote(Session(), "", kDbPath, 0, "Memo", "-U-W", nullptr, &db, &note, 0, 0,
                                      nullptr),
            NOERROR);
  EXPECT_NE(note, NULLHANDLE);
  CloseNoteAndDatabase(db, note);

  // Both variables still hold the handles closed just above, so the null checks show that the
  // failure resets them. A caller then has nothing to close.
  EXPECT_NE(OpenDatabaseAndDesignNote(Session(), "", kDbPath, 0, "Absent", "-U-W", nullptr, &db, &note, 0, 0,
                                      nullptr),
            NOERROR);
  EXPECT_EQ(db, NULLHANDLE);
  EXPECT_EQ(note, NULLHANDLE);
  EXPECT_EQ(OpenDatabaseAndDesignNote(Session(), "", nullptr, 0, "Memo", "-U-W", nullptr, &db, &note, 0, 0,
                                      nullptr),
            nnstatus::kMissingArgument);
}

TEST_F(DatabaseHelpersTest, ItemTypesOfANote) {
  NOTEHANDLE note = NewNote(false);
  // MAXWORD as the length means that the text runs up to its terminator.
  NSFItemSetText(note, "Subject", "hello", MAXWORD);
  AppendComposite(note, "Body", nntest::Bytes{0x85, 0xFF, 8, 0, 0, 0, 0, 0});
  NUMBER n = 3;
  NSFItemSetNumber(note, "Count", &n);

  EXPECT_EQ(GetItemDataType(note, "Body"), TYPE_COMPOSITE);
  // Item names are matched without regard to case. A missing item and a null name both give 0.
  EXPECT_EQ(GetItemDataType(note, "subject"), TYPE_TEXT);
  EXPECT_EQ(GetItemDataType(note, "Absent"), 0);
  EXPECT_EQ(GetItemDataType(note, nullptr), 0);

  EXPECT_EQ(NoteHasItemType(note, TYPE_NUMBER), 1);  // the last item is found too
  EXPECT_EQ(NoteHasItemType(note, TYPE_COMPOSITE), 1);
  EXPECT_EQ(NoteHasItemType(note, TYPE_MIME_PART), 0);
  EXPECT_EQ(NoteHasItemType(NULLHANDLE, TYPE_TEXT), 0);
}

// Each finder takes its own kind of design note by name or alias.
TEST_F(DatabaseHelpersTest, DesignFindersTellTheKindsApart) {
  // One row for each finder that shares this signature; the JavaScript finder takes one more
  // argument and is tested on its own at the end.
  struct Kind {
    WORD noteClass;
    const char* flags;
    int (*find)(LSXLsiSession*, DBHANDLE, const char*, NOTEID*);
  };
  const Kind kinds[] = {
      {NOTE_CLASS_FORM, "", FindFormNote},
      {NOTE_CLASS_FORM, "gK", FindXPageNote},
      {NOTE_CLASS_FORM, "~Cg", FindThemeNote},
      {NOTE_CLASS_FORM, "U", FindSubformNote},
      {NOTE_CLASS_FORM, "=", FindStyleSheetNote},
      {NOTE_CLASS_FIELD, "", FindSharedFieldNote},
      {NOTE_CLASS_FORM, "W", FindPageNote},
      {NOTE_CLASS_FILTER, "s", FindLotusScriptLibraryNote},
      {NOTE_CLASS_FORM, "g", FindFileResourceNote},
      {NOTE_CLASS_FORM, "g;", FindCustomControlNote},
  };
  std::vector<NOTEID> ids;
  // All ten notes exist before the first lookup, so each finder has to pick its own kind from
  // among the others. The ids stay in step with the kinds by index.
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    // The part after the bar is the alias. The lookups use it in capitals, ALIAS3 for alias3,
    // which shows that case does not matter.
    const std::string title = "Name" + std::to_string(i) + "|alias" + std::to_string(i);
    ids.push_back(MakeDesign(kinds[i].noteClass, title.c_str(), kinds[i].flags));
  }
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    SCOPED_TRACE(kinds[i].flags);
    const std::string alias = "ALIAS" + std::to_string(i);
    NOTEID found = 0;
    // The finders are called with a null session, and the calls below pass a null output pointer
    // as well. An empty name or a null database gives 0.
    EXPECT_EQ(kinds[i].find(nullptr, Db(), alias.c_str(), &found), 1);
    EXPECT_EQ(found, ids[i]);
    EXPECT_EQ(kinds[i].find(nullptr, Db(), "other", nullptr), 0);
    EXPECT_EQ(kinds[i].find(nullptr, Db(), "", nullptr), 0);
    EXPECT_EQ(kinds[i].find(nullptr, NULLHANDLE, alias.c_str(), nullptr), 0);
    // No other kind is a form (the form pattern does not exclude style
    // sheets).
    if (i != 0 && i != 4) {
      EXPECT_EQ(FindFormNote(nullptr, Db(), alias.c_str(), nullptr), 0);
    }
  }
  // The numbers are rows of the table: alias3 is the subform, alias6 the page and alias9 the
  // custom control. These are the kinds closest to the one each finder looks for.
  EXPECT_EQ(FindPageNote(nullptr, Db(), "alias3", nullptr), 0);
  EXPECT_EQ(FindSubformNote(nullptr, Db(), "alias6", nullptr), 0);
  EXPECT_EQ(FindXPageNote(nullptr, Db(), "alias9", nullptr), 0);
  const NOTEID client = MakeDesign(NOTE_CLASS_FILTER, "common", "h");
  const NOTEID server = MakeDesign(NOTE_CLASS_FILTER, "common", ".");
  NOTEID found = 0;
  // Two libraries share the name, so the last argument decides: 1 finds the one flagged "h", 0 the
  // one flagged ".".
  EXPECT_EQ(FindJavaScriptLibraryNote(nullptr, Db(), "common", &found, 1), 1);
  EXPECT_EQ(found, client);
  EXPECT_EQ(FindJavaScriptLibraryNote(nullptr, Db(), "common", &found, 0), 1);
  EXPECT_EQ(found, server);
}

} // namespace
