// The ndb tool, run as its own process: JSON import and export round trips,
// refused input that leaves nothing behind, the other commands, and every
// corpus rich-text file imported and walked record by record.
#include "nnotes/nnotes.h"
#include "support/datadir.h"

#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. It goes to posix_spawn so that the tool runs in
// the test's own environment; the tests rely on both sides finding the same database under the
// same relative name.
extern char** environ;

namespace {

// A status of -1 means the tool did not start or was ended by a signal; no exit code can be
// negative, so the two cannot be confused.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

class NdbTest : public nntest::DataDirTest {
 protected:
  Result Ndb(const std::vector<std::string>& args) {
    // Without the variable the tool is looked for under "build", relative to the directory the
    // tests run in.
    const char* build = std::getenv("NN_BUILD_DIR");
    std::string tool = std::string(build ? build : "build") + "/platform/tools/ndb";
    std::vector<std::string> all = {tool};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer to the strings in "all", which must therefore not change from here until
    // the spawn. posix_spawn finds the end of the list by the null pointer added after them.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Output goes to files rather than pipes, so the tool cannot stall on a full pipe while the
    // test waits for it. Each run overwrites both files, which is harmless because the texts are
    // copied into the result.
    std::string outFile = DataFile("ndb.out"), errFile = DataFile("ndb.err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    Result r;
    // posix_spawn returns the error number itself, with 0 for success, and does not report through
    // errno.
    if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // Read after the wait, when the tool has finished writing.
    r.out = nntest::ReadTextFile(outFile);
    r.err = nntest::ReadTextFile(errFile);
    return r;
  }
  DWORD NoteCount(const char* db) {
    DBHANDLE h;
    // A database that does not open counts as 0, so a caller expecting some notes fails on the
    // count.
    if (NSFDbOpen(db, &h) != NOERROR) return 0;
    DHANDLE table;
    // No start time is given, so the table covers notes of any age. The table belongs to the
    // caller and is destroyed here.
    NSFDbGetModifiedNoteTable(h, NOTE_CLASS_ALL, nullptr, nullptr, &table);
    DWORD n = IDEntries(table);
    IDDestroyTable(table);
    NSFDbClose(h);
    return n;
  }
};

// One document uses each readable item type once, with two raw items and flags beside them,
// followed by a form and a view. The class 32772 is 0x8004, the form class 4 with the default bit
// 0x8000, so the form can later be found as the database's default form. The flags 1028 are
// 0x0404, which dump must print as summary and readers. Backslashes in this raw string belong to
// the JSON.
constexpr const char* kFullDocument = R"({
  "title": "Sample mail", "replicaId": "00C0FFEE12345678",
  "notes": [
    {"unid": "0123456789ABCDEF0123456789ABCDEF", "form": "Memo", "items": [
      {"name": "Subject", "type": "text", "value": "Grüße aus Köln"},
      {"name": "SendTo", "type": "textlist", "value": ["Ann <ann@acme.example>", "bob@acme.example"]},
      {"name": "Size", "type": "number", "value": 1234.5},
      {"name": "Scores", "type": "numberlist", "value": [1, 2.25, -3]},
      {"name": "PostedDate", "type": "time", "value": "2024-05-01T10:20:30.25Z"},
      {"name": "Exact", "type": "time", "value": "td:FFFFFFFF:00112233"},
      {"name": "Dates", "type": "timelist", "value": ["2024-01-02T03:04:05.00Z", "2023-12-31T23:59:59.99Z"]},
      {"name": "Body", "type": "richtext", "flags": 0, "value": "hf8HAGFiYwCDBAEAngAIAAAAAQI="},
      {"name": "Part", "type": "mime", "value": {"partType": 2, "boundary": "--b\r\n",
        "headers": "Content-Type: text/plain\r\n\r\n", "body": "hi there"}},
      {"name": "$FILE", "type": "attachment", "value": {"name": "notes.txt", "base64": "aGVsbG8gd29ybGQ="}},
      {"name": "Headers", "type": "raw", "typeWord": 1282, "value": "AAEC/w=="},
      {"name": "MIME_Version", "type": "raw", "typeWord": 1282, "value": "DgAKAAAAAwAMAAIABQAxLjBNSU1FLVZlcnNpb246IDEuMA0K"},
      {"name": "$Readers", "type": "textlist", "flags": 1028, "value": ["[Admin]"]},
      {"name": "$REF", "type": "noteref", "value": "00000000000000010000000000000002"}
    ]},
    {"class": 32772, "items": [{"name": "$TITLE", "type": "text", "value": "Memo"}]},
    {"class": 8, "items": [{"name": "$Formula", "type": "formula", "value": "SELECT Form = \"Memo\""}]}
  ]})";

// The two exports are compared with each other and not with the input, so the hand-written text
// need not match the tool's layout or spelling. A value that changes in either direction of the
// trip shows up as a difference.
TEST_F(NdbTest, ExportImportsIntoANewDatabaseAndExportsIdentically) {
  nntest::WriteTextFile(DataFile("in.json"), kFullDocument);
  Result r = Ndb({"import", "mail.nsf", DataFile("in.json")});
  ASSERT_EQ(r.status, 0) << r.err;
  Result first = Ndb({"export", "mail.nsf"});
  ASSERT_EQ(first.status, 0) << first.err;
  nntest::WriteTextFile(DataFile("first.json"), first.out);
  ASSERT_EQ(Ndb({"import", "copy.nsf", DataFile("first.json")}).status, 0);
  Result second = Ndb({"export", "copy.nsf"});
  ASSERT_EQ(second.status, 0);
  // Equality alone would also hold if both exports lost the same item, so the texts searched for
  // below are needed as well.
  EXPECT_EQ(first.out, second.out);
  // Readable forms stayed readable, and the raw item stayed raw.
  for (const char* want : {"\"Grüße aus Köln\"", "\"type\": \"numberlist\"", "\"td:FFFFFFFF:00112233\"",
                           "\"type\": \"mime\"", "\"name\": \"notes.txt\"", "\"typeWord\": 1282", "\"flags\": 1028",
                           "\"replicaId\": \"00C0FFEE12345678\"", "\"class\": 32772",
                           "\"type\": \"noteref\"", "\"00000000000000010000000000000002\"",
                           "\"value\": \"SELECT Form = \\\"Memo\\\"\""}) {
    EXPECT_NE(first.out.find(want), std::string::npos) << want;
  }
  // Text is stored in the platform's character set.
  DBHANDLE db;
  // The test opens the file itself to see what is stored; the export alone could hide a wrong
  // character set by reversing the same mistake.
  ASSERT_EQ(NSFDbOpen("mail.nsf", &db), NOERROR);
  UNID unid;
  TextToUnid("0123456789ABCDEF0123456789ABCDEF", &unid);
  NOTEHANDLE note;
  ASSERT_EQ(NSFNoteOpenByUNID(db, &unid, 0, &note), NOERROR);
  char subject[64];
  NSFItemGetText(note, "Subject", subject, sizeof subject);
  // The item is read as stored and converted here, so the comparison is made in UTF-8.
  EXPECT_EQ(nn::LmbcsToUtf8(subject), "Grüße aus Köln");
  NSFNoteClose(note);
  NOTEID form;
  // Found only if the import kept the class bits of the second note, the default bit included.
  EXPECT_EQ(NSFDbGetSpecialNoteID(db, SPECIAL_ID_NOTE | NOTE_CLASS_FORM, &form), NOERROR);
  NSFDbClose(db);
  // One note exports alone; dump shows one line per item.
  Result one = Ndb({"export", "mail.nsf", "0123456789abcdef0123456789abcdef"});
  ASSERT_EQ(one.status, 0) << one.err;
  // Only the form note has a $TITLE, so its absence shows that the other notes were left out. The
  // UNID was given in lower case although the document has it in upper case.
  EXPECT_EQ(one.out.find("\"$TITLE\""), std::string::npos);
  // Note IDs go up in steps of four, so 0x4 is the first note imported.
  Result dump = Ndb({"dump", "mail.nsf", "0x4"});
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_NE(dump.out.find("Grüße aus Köln"), std::string::npos);
  EXPECT_NE(dump.out.find("3 records"), std::string::npos);
  // The size is that of the decoded data: 16 base64 characters, the last one padding, make 11
  // bytes.
  EXPECT_NE(dump.out.find("file \"notes.txt\" 11 bytes"), std::string::npos);
  EXPECT_NE(dump.out.find("flags 0x0404 summary,readers"), std::string::npos);
  // An RFC 822 text item shows its native value.
  const std::size_t version = dump.out.find("MIME_Version ");
  // The blank after the name keeps the search from stopping at a longer name that starts the same.
  // The line is then cut at the next newline, and its last five characters must be the value with
  // its quotes.
  ASSERT_NE(version, std::string::npos) << dump.out;
  const std::string line = dump.out.substr(version, dump.out.find('\n', version) - version);
  EXPECT_NE(line.find("rfc822"), std::string::npos) << line;
  EXPECT_EQ(line.substr(line.size() - 5), "\"1.0\"") << line;
}

// The reply finds its parent by the UNID in $REF, which is why the first note is given a fixed
// one. The reply has no Cat value of its own and is expected under its parent's category.
TEST_F(NdbTest, ViewShowsCategoryRowsAndIndentedResponses) {
  nntest::WriteTextFile(DataFile("v.json"), R"({"notes": [
    {"unid": "11111111111111111111111111111111", "form": "Memo", "items": [
      {"name": "Subject", "type": "text", "value": "Plan"}, {"name": "Cat", "type": "text", "value": "Sales"}]},
    {"form": "Reply", "items": [{"name": "Subject", "type": "text", "value": "Re: Plan"},
      {"name": "$REF", "type": "noteref", "value": ["11111111111111111111111111111111"]}]},
    {"class": 8, "items": [{"name": "$TITLE", "type": "text", "value": "Threads"},
      {"name": "$Flags", "type": "text", "value": ""},
      {"name": "$NNViewOptions", "type": "text", "value": "R"},
      {"name": "$NNViewColumns", "type": "textlist", "value": ["SC|Cat|Cat", "S|Subject|Subject"]}]}
  ]})");
  ASSERT_EQ(Ndb({"import", "v.nsf", DataFile("v.json")}).status, 0);
  Result r = Ndb({"view", "v.nsf", "Threads"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Three entries: the category row and the two documents. The view note itself is not among them.
  EXPECT_NE(r.out.find("view Threads: 3 entries\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("     1  category  Sales\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  Sales | Plan\n"), std::string::npos) << r.out;
  // The response row is indented and shows its subject without the category column, unlike the row
  // of its parent.
  EXPECT_NE(r.out.find("    Re: Plan\n"), std::string::npos) << r.out;
  // A noteref that is no UNID is refused.
  nntest::WriteTextFile(DataFile("bad.json"), R"({"notes": [{"items": [{"name": "$REF", "type": "noteref", "value": "12"}]}]})");
  // The item goes to a database that already exists, so the exit code and message come from the
  // value alone.
  Result bad = Ndb({"import", "v.nsf", DataFile("bad.json")});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("noteref entry must be 32 hex digits"), std::string::npos) << bad.err;
}

// Each row has a single mistake, and the message must contain the given text, with notes counted
// from 1. Where the second note is the wrong one, the first is fine, so a tool that stored notes
// as it went would leave a database behind.
TEST_F(NdbTest, WrongInputNamesTheNoteAndItemAndLeavesNothingBehind) {
  struct Case {
    const char* document;
    const char* message;
  } cases[] = {
      {R"({"notes": [{"items": [{"name": "A", "type": "colour", "value": "red"}]}]})", "note 1 item 'A': unknown type 'colour'"},
      {R"({"notes": [{}, {"items": [{"name": "L", "type": "textlist", "value": "x"}]}]})", "note 2 item 'L': a textlist"},
      {R"({"notes": [{"items": [{"name": "B", "type": "richtext", "value": "%%%"}]}]})", "note 1 item 'B': value must be base64"},
      {R"({"notes": [{"items": [{"name": "B", "type": "richtext", "value": "hf8AAA=="}]}]})", "note 1 item 'B': malformed rich-text"},
      {R"({"notes": [{"items": [{"name": "B", "type": "richtext", "file": "missing.cd"}]}]})", "note 1 item 'B': cannot read"},
      {R"({"notes": [{"items": [{"name": "D", "type": "time", "value": "yesterday-ish"}]}]})", "note 1 item 'D': not a time"},
      {R"({"notes": [{"items": [{"type": "text", "value": "x"}]}]})", "note 1: item name"},
      {R"({"notes": [{"items": [{"name": "R", "type": "raw", "value": "AA=="}]}]})", "note 1 item 'R': a raw item needs typeWord"},
      {R"({"notes": [{"unid": "0123456789ABCDEF0123456789ABCDEF"}, {"unid": "0123456789abcdef0123456789abcdef"}]})", "note 2: unid"},
      {R"({"notes": [{"class": 0}]})", "note 1: class"},
      {R"({"notes": [{"items": [{"name": "F", "type": "formula", "value": "1 + * 2"}]}]})", "note 1 item 'F': formula does not compile at line 1"},
      {R"([1, 2])", "must be a JSON object"},
      {R"({"notes": [)", "not valid JSON"},
  };
  for (const Case& c : cases) {
    nntest::WriteTextFile(DataFile("bad.json"), c.document);
    Result r = Ndb({"import", "bad.nsf", DataFile("bad.json")});
    // Exit 2 stands for arguments or input the tool refuses; exit 1, as at the end of this test,
    // for a sound command that could not be carried out.
    EXPECT_EQ(r.status, 2) << c.document;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The whole document has to be checked before the database is created, formulas and referenced
    // files included.
    EXPECT_FALSE(std::filesystem::exists(DataFile("bad.nsf"))) << c.document;
  }
  // Into an existing database: a refused document adds nothing, and a note
  // whose UNID is already there is refused before anything is written.
  nntest::WriteTextFile(DataFile("in.json"), kFullDocument);
  ASSERT_EQ(Ndb({"import", "mail.nsf", DataFile("in.json")}).status, 0);
  // This document's first note is valid and only its second is refused; stored one by one, the
  // first would raise the count below to 4.
  nntest::WriteTextFile(DataFile("bad.json"), cases[1].document);
  EXPECT_EQ(Ndb({"import", "mail.nsf", DataFile("bad.json")}).status, 2);
  nntest::WriteTextFile(DataFile("again.json"),
                        R"({"notes": [{"form": "New"}, {"unid": "0123456789ABCDEF0123456789ABCDEF"}]})");
  // Here too the good note comes first, so the clash of UNIDs must be found before the first
  // write.
  Result again = Ndb({"import", "mail.nsf", DataFile("again.json")});
  EXPECT_EQ(again.status, 2);
  EXPECT_NE(again.err.find("already in mail.nsf"), std::string::npos) << again.err;
  // The three notes of the full document, with nothing added by either refused import.
  EXPECT_EQ(NoteCount("mail.nsf"), 3u);
  EXPECT_EQ(Ndb({"frobnicate"}).status, 2);
  EXPECT_EQ(Ndb({"dump"}).status, 2);
  EXPECT_EQ(Ndb({"dump", "missing.nsf"}).status, 1);
}

// A folder where a file is read, and a note that is not there, are named
// as the user gave them (exit 2 and 1); nothing is printed or created.
TEST_F(NdbTest, FoldersAndAbsentNotesAreNamedAsGiven) {
  const std::string folder = DataFile("inputs");
  std::filesystem::create_directories(folder);
  // The database must exist, so that the only thing missing in the dump and export rows is the
  // note.
  ASSERT_EQ(Ndb({"create", "there.nsf"}).status, 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // 0x9999 and 39321 are the same number. The message has to repeat the spelling the user typed,
  // so the tool cannot simply print the parsed ID.
  const Case cases[] = {
      {{"import", "new.nsf", folder}, 2, "ndb import: cannot read " + folder + ": it is a folder"},
      {{"directory", "new.nsf", folder}, 2, "ndb directory: cannot read " + folder + ": it is a folder"},
      {{"dump", "there.nsf", "0x9999"}, 1, "ndb dump: note 0x9999: "},
      {{"dump", "there.nsf", "39321"}, 1, "ndb dump: note 39321: "},
      {{"export", "there.nsf", "0x9999"}, 1, "ndb export: note 0x9999: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[2]);
    Result r = Ndb(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // This word comes from the standard library's own exception text when a folder is read as a
    // file; the user should see the tool's message instead.
    EXPECT_EQ(r.err.find("basic_filebuf"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(DataFile("new.nsf")));
}

// A rich-text file with the type word first (as an item's export writes
// it) stores the same records as one without.
TEST_F(NdbTest, RichTextFileReadsBothCdForms) {
  // The explicit length is needed because the records contain zero bytes, at which a plain literal
  // would end.
  const std::string records("\x81\x02\x85\xFF\x0D\x00\x01\x00\x00\x0Atyped\x00", 16);
  nntest::WriteTextFile(DataFile("bare.cd"), records);
  nntest::WriteTextFile(DataFile("typed.cd"), std::string("\x01\x00", 2) + records);
  nntest::WriteTextFile(DataFile("both.json"), R"({"notes": [{"items": [{"name": "Body", "type": "richtext", "file": "bare.cd"}]},
                                                  {"items": [{"name": "Body", "type": "richtext", "file": "typed.cd"}]}]})");
  Result r = Ndb({"import", "both.nsf", DataFile("both.json")});
  ASSERT_EQ(r.status, 0) << r.err;
  DBHANDLE db;
  ASSERT_EQ(NSFDbOpen("both.nsf", &db), NOERROR);
  // The two notes get the IDs 4 and 8, in the order of the document: the bare file first, the
  // typed one second.
  for (NOTEID id : {4u, 8u}) {
    SCOPED_TRACE(id);
    NOTEHANDLE note;
    ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOERROR);
    BLOCKID value;
    DWORD length = 0;
    ASSERT_EQ(NSFItemInfo(note, "Body", 4, nullptr, nullptr, &value, &length), NOERROR);
    // The stored value starts with its own two-byte type word, which the length includes, so both
    // are adjusted by 2. Had the import kept the typed file's word as data, the second note would
    // hold that word twice and differ here.
    EXPECT_EQ(std::string(static_cast<const char*>(OSLockBlock(value)) + 2, length - 2), records);
    OSUnlockBlock(value);
    NSFNoteClose(note);
  }
  NSFDbClose(db);
}

// Follows one database through the tool and the library in turn: the tool creates it, the library
// adds a note, and the tool attaches a file to that note and takes it out again.
TEST_F(NdbTest, CreateAttachExtractAndIniCommands) {
  ASSERT_EQ(Ndb({"create", "mail/jdoe.nsf", "--title", "Jane's mail", "--replica-id", "0011223344556677"}).status, 0);
  // Creating over an existing database is refused, and as the arguments are in order the code is
  // 1; the malformed replica ID below gives 2.
  EXPECT_EQ(Ndb({"create", "mail/jdoe.nsf"}).status, 1);
  EXPECT_EQ(Ndb({"create", "x.nsf", "--replica-id", "123"}).status, 2);
  DBHANDLE db;
  // Opened by replica ID instead of by path, which works only if the tool stored the given ID and
  // the file in the subfolder can be found by it.
  ASSERT_EQ(NSFDbOpen("__0011223344556677.nsf", &db), NOERROR);
  NOTEHANDLE note;
  ASSERT_EQ(NSFNoteCreate(db, &note), NOERROR);
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NOTEID id;
  // The ID is asked for after the update, since a new note has none until it is saved.
  NSFNoteGetInfo(note, _NOTE_ID, &id);
  NSFNoteClose(note);
  // Closed here because the tool works on the same file from another process next.
  NSFDbClose(db);

  std::string data;
  // As 7 is odd, the low byte of i * 7 runs through all 256 values before it repeats, so 3000
  // bytes include zeros, line ends and bytes above 127. A transfer that treated the data as text
  // would change it.
  for (int i = 0; i < 3000; ++i) data += static_cast<char>(i * 7);
  nntest::WriteTextFile(DataFile("in/report.bin"), data);
  std::string noteArg = std::to_string(id);
  Result a = Ndb({"attach", "mail/jdoe.nsf", noteArg, DataFile("in/report.bin"), "--as", "Q3 report.bin"});
  ASSERT_EQ(a.status, 0) << a.err;
  // The attachment is found by the name given with --as, not by that of the source file, and
  // without regard to case.
  ASSERT_EQ(Ndb({"extract", "mail/jdoe.nsf", noteArg, "q3 REPORT.bin", DataFile("out.bin")}).status, 0);
  EXPECT_EQ(nntest::ReadTextFile(DataFile("out.bin")), data);
  EXPECT_EQ(Ndb({"extract", "mail/jdoe.nsf", noteArg, "other.bin", DataFile("o.bin")}).status, 1);

  ASSERT_EQ(Ndb({"ini", "set", "ZELKJournaling", "2"}).status, 0);
  // The tool wrote the setting from another process and this one sees it; the key is matched in
  // any case, here and by the tool's own get.
  EXPECT_EQ(GetIni("zelkjournaling"), "2");
  Result get = Ndb({"ini", "get", "ZelkJournaling"});
  EXPECT_EQ(get.out, "2\n");
  EXPECT_EQ(Ndb({"ini", "get", "Absent"}).status, 1);
}

// The corpus index: a tab-separated table whose header names the columns
// "file" and "records"; file name -> record count.
std::map<std::string, std::size_t> RecordCounts(const std::filesystem::path& index) {
  std::map<std::string, std::size_t> out;
  std::ifstream in(index);
  std::string line;
  // Empty cells between tabs are kept, so the later columns stay in their places.
  auto split = [](const std::string& l) {
    std::vector<std::string> cells;
    std::stringstream ss(l);
    for (std::string cell; std::getline(ss, cell, '\t');) cells.push_back(cell);
    return cells;
  };
  // A missing or empty index gives an empty map, and the corpus test then goes without the record
  // counts.
  if (!std::getline(in, line)) return out;
  std::vector<std::string> header = split(line);
  auto column = [&](const char* name) {
    // A column the header lacks gets the index one past its end, and the size check below then
    // skips rows no longer than the header.
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  std::size_t file = column("file"), records = column("records");
  while (std::getline(in, line)) {
    std::vector<std::string> cells = split(line);
    if (file < cells.size() && records < cells.size()) out[cells[file]] = std::stoul(cells[records]);
  }
  return out;
}

// The offset counts from the first byte after the type word, so it can be compared with positions
// in the file. The length is the record's own, without the pad byte.
struct Span {
  std::size_t offset;
  WORD type;
  DWORD length;
};

TEST_F(NdbTest, EveryCorpusFileImportsAsRichTextAndWalksToExactlyItsRecords) {
  std::filesystem::path dir = std::filesystem::path(NN_CORPORA_DIR) / "cd";
  // The corpus is optional, so a missing folder skips the test instead of failing it.
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() == ".cd") files.push_back(e.path());
  }
  // A directory is listed in no particular order; sorting gives each file the same note ID on
  // every run.
  std::sort(files.begin(), files.end());
  std::map<std::string, std::size_t> listed = RecordCounts(dir / "index.tsv");
  std::ostringstream doc;
  doc << "{\"notes\": [";
  for (std::size_t i = 0; i < files.size(); ++i) {
    // One note per file, in list order, which the note IDs below depend on. The path goes into the
    // JSON without escaping, so it must contain no quote or backslash.
    doc << (i ? "," : "") << "{\"items\": [{\"name\": \"Body\", \"type\": \"richtext\", \"file\": \""
        << files[i].string() << "\"}]}";
  }
  doc << "]}";
  nntest::WriteTextFile(DataFile("corpus.json"), doc.str());
  Result r = Ndb({"import", "corpus.nsf", DataFile("corpus.json")});
  ASSERT_EQ(r.status, 0) << r.err;

  DBHANDLE db;
  ASSERT_EQ(NSFDbOpen("corpus.nsf", &db), NOERROR);
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string bytes = nntest::ReadTextFile(files[i].string());
    NOTEHANDLE note;
    // The inverse of that order: files[0] is note 4, files[1] note 8, files[2] note 12.
    ASSERT_EQ(NSFNoteOpen(db, static_cast<NOTEID>(4 * (i + 1)), 0, &note), NOERROR);
    BLOCKID value;
    WORD type;
    DWORD length;
    ASSERT_EQ(NSFItemInfo(note, "Body", 4, nullptr, &type, &value, &length), NOERROR);
    EXPECT_EQ(type, TYPE_COMPOSITE);
    const char* base = static_cast<const char*>(OSLockBlock(value)) + 2;
    // The value must equal the file byte for byte before its records are walked, since the offsets
    // are checked against the file's size later.
    ASSERT_EQ(std::string(base, length - 2), bytes) << files[i];
    // The callback is a plain function pointer, so its lambda can capture nothing; the start
    // address and the list of records travel through the context pointer instead.
    struct Walk {
      const char* base;
      std::vector<Span> spans;
    } walk{base, {}};
    // Takes the value with its type word and the full length, unlike the comparison above, which
    // leaves the word out.
    ASSERT_EQ(EnumCompositeBuffer(value, length,
                                  [](char* rec, WORD t, DWORD n, void* ctx) -> STATUS {
                                    auto* w = static_cast<Walk*>(ctx);
                                    // Subtracting the start address gives a file position because
                                    // the records are handed out inside the block locked above.
                                    w->spans.push_back({static_cast<std::size_t>(rec - w->base), t, n});
                                    return NOERROR;
                                  },
                                  &walk),
              NOERROR)
        << files[i];
    // The records tile the file: each starts where the last ended (after
    // its pad byte) and the last ends at the end of the file.
    std::size_t at = 0;
    for (const Span& s : walk.spans) {
      ASSERT_EQ(s.offset, at) << files[i];
      // Records begin at even offsets: one of 13 bytes moves the position by 14, one of 12 by 12.
      at += s.length + (s.length & 1);
    }
    EXPECT_GE(at, bytes.size()) << files[i];
    // The position may pass the end by one byte, when the last record has an odd length and the
    // file leaves out its pad: a lone 13-byte record in a 13-byte file ends at 14.
    EXPECT_LE(at - bytes.size(), 1u) << files[i];
    auto count = listed.find(files[i].filename().string());
    // A file the index does not list still has its tiling checked; only the count is left out.
    if (count != listed.end()) {
      EXPECT_EQ(walk.spans.size(), count->second) << files[i];
    }
    NSFNoteClose(note);
  }
  NSFDbClose(db);
}

} // namespace
