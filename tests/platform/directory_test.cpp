// Directory lookups in names.nsf made by `ndb directory`: every form of a
// name callers send, groups one level, items as stored, refusals, and the
// tool's refusals of bad directory files.
#include "nnotes/handles.h"
#include "nnotes/nnotes.h"
#include "support/datadir.h"
#include "support/directory_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Tests name lookups in a directory database and the ndb tool that builds it. Names, items and the
// view go into the lookup as packed LMBCS texts, each ended by a nul, with the counts passed
// apart. The answer is one memory block that must stay locked while its names, matches and items
// are walked, and is then unlocked and freed. The lookup tests share a prepared names.nsf and
// mostly compare copied-out results, while the tool tests start without one and check exit status,
// messages and the files left behind.
std::string Packed(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) out += nn::Utf8ToLmbcs(t) + '\0';
  return out;
}

// One match as the readers give it: note ID and each item's text entries
// ("-" for an absent item).
struct Found {
  NOTEID id;
  std::vector<std::string> items;
};

class DirectoryTest : public nntest::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    ASSERT_TRUE(nntest::MakeFixtureDirectory(DataDir()));
  }

  // Looks names up; per name, its matches.
  STATUS Lookup(const std::vector<std::string>& names, const std::vector<std::string>& items,
                std::vector<std::vector<Found>>* out, const char* view = "$Users", const char* server = "") {
    // The counts come from the vectors, not from the packed bytes, so an empty name is still an
    // entry of its own. The strings are locals because the lookup takes pointers into them.
    std::string v = Packed({view}), n = Packed(names), i = Packed(items);
    DHANDLE h = NULLHANDLE;
    STATUS s = NAMELookup(server, 0, 1, v.data(), static_cast<WORD>(names.size()), n.data(),
                          static_cast<WORD>(items.size()), i.data(), &h);
    // On failure the caller's vector is left as it was, so its contents mean something only after
    // NOERROR.
    if (s != NOERROR) return s;
    // All name and match pointers below lie in this block, so it stays locked until the walk has
    // copied everything out.
    void* lookup = OSLockObject(h);
    void* name = nullptr;
    out->clear();
    WORD count = 0;
    // A null name starts the walk and the previous one continues it. A name without matches still
    // gets its own empty entry, which keeps results in step with the names asked for.
    while ((name = NAMELocateNextName(lookup, name, &count)) != nullptr) {
      out->emplace_back();
      for (void* m = NAMELocateNextMatch(lookup, name, nullptr); m; m = NAMELocateNextMatch(lookup, name, m)) {
        Found f{0, {}};
        // The note ID is taken straight from the match record, as a DWORD 8 bytes from its start.
        f.id = *reinterpret_cast<const DWORD*>(static_cast<BYTE*>(m) + 8);
        // Items are addressed by their position in the list asked for, so f.items keeps that
        // order.
        for (WORD k = 0; k < items.size(); ++k) {
          WORD type = 0, size = 0;
          if (!NAMELocateItem(m, k, &type, &size)) {
            f.items.push_back("-");
            continue;
          }
          std::string text;
          char buf[256];
          // Reads entries until one is not found and joins them with "|", as in "CN=Ann
          // Lee/O=Acme|Ann Lee". A plain text has a single value, so the loop leaves after entry
          // 0.
          for (WORD e = 0; NAMEGetTextItem(m, k, e, buf, sizeof buf) == NOERROR; ++e) {
            text += (e ? "|" : "") + nn::LmbcsToUtf8(buf);
            if (type == TYPE_TEXT) break;
          }
          f.items.push_back(text);
        }
        out->back().push_back(f);
      }
      // The count reported with the name must agree with the matches actually walked.
      EXPECT_EQ(count, out->back().size());
    }
    OSUnlockObject(h);
    OSMemFree(h);
    return NOERROR;
  }
};

TEST_F(DirectoryTest, EveryFormOfANameFindsItsDocumentWithItsItems) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> matches;  // items Form, InternetAddress, Members
  };
  // These two people share the short name alee, so both rows are expected for it.
  const std::vector<std::string> ann = {"Person", "ann.lee@acme.example", "-"};
  const std::vector<std::string> al = {"Person", "rené@acme.example", "-"};
  const Case cases[] = {
      {"cn=ann lee/o=acme", {ann}},
      {"CN=Ann Lee/O=Acme", {ann}},
      {"Ann Lee/Acme", {ann}},
      {"ann lee", {ann}},
      {"ann.lee@acme.example", {ann}},
      {"ANN.LEE@ACME.EXAMPLE", {ann}},
      {"alee", {ann, al}},  // a shared short name: both, in view order
      {"rené@acme.example", {al}},  // accents count: not Rene Roe
      {"rene@acme.example", {{"Person", "rene@acme.example", "-"}}},
      {"Sales", {{"Group", "-", "CN=Ann Lee/O=Acme|partner@other.example"}}},
      {"support@acme.example", {{"Database", "support@acme.example", "-"}}},
      {"Support", {{"Database", "support@acme.example", "-"}}},
      {"CN=Ann Lee/O=Acme@Acme", {}},  // the caller cuts "@Domain"
      {"nobody", {}},
      {"", {}},
  };
  // All names go into one lookup, so this also checks that answers come back in the order asked,
  // with unknown and empty names keeping their places.
  std::vector<std::string> names;
  for (const Case& c : cases) names.push_back(c.name);
  std::vector<std::vector<Found>> found;
  ASSERT_EQ(Lookup(names, {"Form", "InternetAddress", "Members"}, &found), NOERROR);
  ASSERT_EQ(found.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    // Fatal on purpose: the next loop indexes the expected matches by the found count.
    ASSERT_EQ(found[i].size(), cases[i].matches.size());
    for (std::size_t m = 0; m < found[i].size(); ++m) EXPECT_EQ(found[i][m].items, cases[i].matches[m]);
  }
  // Same person: same note, whatever the name's form.
  EXPECT_EQ(found[0][0].id, found[4][0].id);
  // Row 6 is the shared short name alee; its first match is Ann, the person row 0 finds by full
  // name.
  EXPECT_EQ(found[0][0].id, found[6][0].id);
}

TEST_F(DirectoryTest, ItemsComeAsStoredAndAbsentItemsStayAbsent) {
  std::vector<std::vector<Found>> found;
  ASSERT_EQ(Lookup({"Ann Lee/Acme"}, {"FullName", "$Revisions", "MailServer", "ShortName"}, &found), NOERROR);
  ASSERT_EQ(found.at(0).size(), 1u);
  EXPECT_EQ(found[0][0].items, (std::vector<std::string>{"CN=Ann Lee/O=Acme|Ann Lee", "-", "CN=Mail1/O=Acme", "alee"}));

  // Repeats the lookup by hand, with a null server where the helper passes "", to reach the
  // block's pointers and the edge cases of each reader.
  std::string v = Packed({"$Users"}), n = Packed({"Ann Lee/Acme"}), i = Packed({"FullName", "$Revisions"});
  DHANDLE h;
  ASSERT_EQ(NAMELookup(nullptr, 0, 1, v.data(), 1, n.data(), 2, i.data(), &h), NOERROR);
  void* lookup = OSLockObject(h);
  void* name = NAMELocateNextName(lookup, nullptr, nullptr);
  void* match = NAMELocateNextMatch(lookup, name, nullptr);
  // Both start at 1 so that a type of 0 shows the call cleared it for the absent item.
  WORD type = 1, size = 1;
  EXPECT_EQ(NAMELocateItem(match, 1, &type, &size), nullptr);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(NAMELocateItem(match, 2, &type, &size), nullptr);  // past the items asked for
  ASSERT_NE(NAMELocateItem(match, 0, &type, &size), nullptr);
  EXPECT_EQ(type, TYPE_TEXT_LIST);
  // Copies are cut to the caller's room; entries past the list are not found.
  char small[8];
  // Eight bytes hold seven characters and the nul, so "CN=Ann Lee/O=Acme" becomes "CN=Ann " and
  // the status is still NOERROR.
  EXPECT_EQ(NAMEGetTextItem(match, 0, 0, small, sizeof small), NOERROR);
  EXPECT_STREQ(small, "CN=Ann ");
  // FullName has two entries, 0 and 1, so index 2 is the first one past the end.
  EXPECT_EQ(NAMEGetTextItem(match, 0, 2, small, sizeof small), nnstatus::kNotFound);
  // Item 1 is $Revisions, which this document lacks, so even its entry 0 is not found.
  EXPECT_EQ(NAMEGetTextItem(match, 1, 0, small, sizeof small), nnstatus::kNotFound);
  // One name with one match was asked for, so both walks end here with null.
  EXPECT_EQ(NAMELocateNextMatch(lookup, name, match), nullptr);
  EXPECT_EQ(NAMELocateNextName(lookup, name, nullptr), nullptr);
  // Pointers that are not the block's are refused, never followed.
  char junk[64] = {};
  EXPECT_EQ(NAMELocateNextName(junk, nullptr, nullptr), nullptr);
  EXPECT_EQ(NAMELocateNextMatch(lookup, junk, nullptr), nullptr);
  OSUnlockObject(h);
  OSMemFree(h);
}

TEST_F(DirectoryTest, ServersLookupAnswersInBothNameForms) {
  std::vector<std::vector<Found>> found;
  // The server is asked for in its full and its short form, and a person's name is added to show
  // that this view leaves people out.
  ASSERT_EQ(Lookup({"CN=Mail1/O=Acme", "Mail1/Acme", "Ann Lee/Acme"}, {"SMTPFullHostDomain"}, &found,
                   "($ServersLookup)"),
            NOERROR);
  ASSERT_EQ(found.size(), 3u);
  ASSERT_EQ(found[0].size(), 1u);
  EXPECT_EQ(found[0][0].items[0], "mail1.acme.example");
  EXPECT_EQ(found[1].size(), 1u);
  EXPECT_EQ(found[2].size(), 0u);  // people are not servers
}

TEST_F(DirectoryTest, RefusedLookups) {
  std::vector<std::vector<Found>> found;
  EXPECT_EQ(Lookup({"alee"}, {"Form"}, &found, "$Users", "Other/Acme"), nnstatus::kServerNotReachable);
  EXPECT_NE(Log().find("server Other/Acme not reachable"), std::string::npos);
  // Once the ini names this machine Mail1, a lookup addressed to that server is answered locally,
  // though the ini has the full form of the name and the call the short one.
  SetIni("ServerName", "CN=Mail1/O=Acme");
  EXPECT_EQ(Lookup({"alee"}, {"Form"}, &found, "$Users", "Mail1/Acme"), NOERROR);
  EXPECT_EQ(Lookup({"alee"}, {"Form"}, &found, "$People"), nnstatus::kNotFound);
  EXPECT_NE(Log().find("Views: no view '$People'"), std::string::npos);
  // Comes last because the lookups before it need the directory to exist.
  ASSERT_EQ(NSFDbDelete("names.nsf"), NOERROR);
  EXPECT_EQ(Lookup({"alee"}, {"Form"}, &found), nnstatus::kFileNotFound);
  EXPECT_NE(Log().find("Directory: cannot open names.nsf"), std::string::npos);
}

// Sets the InternetAddress of a directory document through a connection of
// its own; true when stored.
bool SetAddress(NOTEID id, const char* address) {
  DBHANDLE db;
  if (NSFDbOpen("names.nsf", &db) != NOERROR) return false;
  NOTEHANDLE note;
  bool stored = false;
  if (NSFNoteOpen(db, id, 0, &note) == NOERROR) {
    // The update runs only if the item was set, and the note is closed either way.
    stored = NSFItemSetText(note, "InternetAddress", address, MAXWORD) == NOERROR &&
             NSFNoteUpdate(note, 0) == NOERROR;
    NSFNoteClose(note);
  }
  NSFDbClose(db);
  return stored;
}

// Lookups keep their connection to the directory from one call to the next;
// each still answers from the directory as it stands: after a change
// through another connection, one by another process, and after the file
// was replaced or removed.
TEST_F(DirectoryTest, EachLookupSeesTheDirectoryAsItStandsNow) {
  std::vector<std::vector<Found>> found;
  NOTEID ann = 0;
  // Returns the address now found for Ann, or a text in angle brackets that cannot equal an
  // expected address. It also refreshes ann, the note the later writes go to.
  auto address = [&]() -> std::string {
    if (Lookup({"Ann Lee/Acme"}, {"InternetAddress"}, &found) != NOERROR) return "<failed>";
    if (found.at(0).size() != 1) return "<" + std::to_string(found[0].size()) + " matches>";
    ann = found[0][0].id;
    return found[0][0].items.at(0);
  };
  EXPECT_EQ(address(), "ann.lee@acme.example");
  // Taken after the first lookup, so a connection it keeps open is already counted. The same
  // number is expected at the end.
  const DWORD handles = nn::CountHandles(nn::HandleKind::Database);

  // The second round makes the same two kinds of change again, after lookups have already had to
  // pick up earlier ones.
  for (int round = 0; round < 2; ++round) {
    const std::string here = "ann" + std::to_string(round) + "@here.example";
    ASSERT_TRUE(SetAddress(ann, here.c_str()));
    EXPECT_EQ(address(), here);

    const std::string there = "ann" + std::to_string(round) + "@there.example";
    pid_t pid = ::fork();
    // The child leaves through _exit, so it does not run the parent's exit handlers or flush its
    // copied output buffers. Its exit code carries the result of the write.
    if (pid == 0) ::_exit(SetAddress(ann, there.c_str()) ? 0 : 1);
    // Minus one does not count as a normal exit, so the assertion fails if waitpid fills in
    // nothing.
    int status = -1;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(address(), there);
  }

  ASSERT_EQ(NSFDbDelete("names.nsf"), NOERROR);
  // The new file has the same name and the same person but another address, so an answer from the
  // deleted file would show up as the old one.
  ASSERT_TRUE(nntest::MakeDirectory(
      DataDir(), R"({"people": [{"FullName": "Ann Lee/Acme", "InternetAddress": "ann@new.example"}]})"));
  EXPECT_EQ(address(), "ann@new.example");

  ASSERT_EQ(NSFDbDelete("names.nsf"), NOERROR);
  EXPECT_EQ(address(), "<failed>");
  EXPECT_NE(Log().find("Directory: cannot open names.nsf"), std::string::npos);
  EXPECT_EQ(nn::CountHandles(nn::HandleKind::Database), handles);
}

// Adds no set-up of its own: names.nsf must not exist yet, since the tool is what makes it.
class DirectoryToolTest : public nntest::DataDirTest {};

TEST_F(DirectoryToolTest, BadDirectoryFilesAreRefusedWholeNamingTheEntry) {
  struct Case {
    const char* json;
    const char* message;
  };
  // Entries are numbered from 1. "A/Acme" and "CN=a/O=acme" are duplicates because names are
  // compared without regard to case or to the short or full form. Each message is only a part of
  // the expected error output.
  const Case cases[] = {
      {R"({"people": [{"ShortName": "x"}]})", "people entry 1: no FullName"},
      {R"({"people": [{"FullName": "A/Acme"}, {"FullName": "CN=a/O=acme"}]})", "people entry 2: duplicate name"},
      {R"({"groups": [{"ListName": "G", "Members": ["a", 7]}]})", "groups entry 1: Members value 7 is not a text"},
      {R"({"people": [{"FullName": "A/Acme", "MailFile": "../x.nsf"}]})", "MailFile '../x.nsf' is not a relative path"},
      {R"({"people": [{"FullName": "A/Acme", "MailFile": "/tmp/x.nsf"}]})", "MailFile '/tmp/x.nsf' is not a relative"},
      {R"({"databases": [{"FullName": "D", "MailFile": "mail\\..\\..\\x.nsf"}]})", "is not a relative path"},
      {R"({"people": [{"FullName": "CN=A/Q=B"}]})", "people entry 1: name 'CN=A/Q=B' is malformed"},
      {R"({"people": [{"FullName": "A/Acme", "Age": 7}]})", "Age must be a text or a list of texts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    nntest::WriteTextFile(DataFile("bad.json"), c.json);
    nntest::ProgramResult r = nntest::RunNdb({"directory", "names.nsf", DataFile("bad.json")}, DataDir());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    DBHANDLE h;
    // A refused file must leave no database behind, which also gives the next case a clean start.
    EXPECT_EQ(NSFDbOpen("names.nsf", &h), nnstatus::kFileNotFound);
  }
}

TEST_F(DirectoryToolTest, MakesMailFilesAndRefusesAnExistingDatabase) {
  nntest::WriteTextFile(DataFile("dir.json"), nntest::kFixtureDirectory);
  nntest::ProgramResult r =
      nntest::RunNdb({"directory", "names.nsf", DataFile("dir.json"), "--create-mail-files"}, DataDir());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("6 documents and 2 views, 3 mail files made"), std::string::npos) << r.out;
  for (const char* path : {"mail/alee.nsf", "mail/aeeks.nsf", "mail/support.nsf"}) {
    DBHANDLE h;
    EXPECT_EQ(NSFDbOpen(path, &h), NOERROR) << path;
    NSFDbClose(h);
  }
  // The same input without the mail option now fails, because names.nsf is there from the first
  // run.
  r = nntest::RunNdb({"directory", "names.nsf", DataFile("dir.json")}, DataDir());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("names.nsf exists"), std::string::npos);

  // A name without matches is not an error for the tool: it prints 0 matches and still exits with
  // 0.
  r = nntest::RunNdb({"lookup", "alee", "nobody", "--items", "InternetAddress"}, DataDir());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "alee: 2 matches\n  match\n    InternetAddress: ann.lee@acme.example\n"
            "  match\n    InternetAddress: rené@acme.example\nnobody: 0 matches\n");
}

} // namespace
