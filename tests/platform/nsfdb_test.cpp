// Databases of the note store: create and open by the path forms callers
// use, title and replica information, special notes, modified-note tables.
#include "nnotes/handles.h"
#include "nnotes/nnotes.h"
#include "support/datadir.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// The tests run in the data directory the base fixture provides. Both helpers record a failed call
// with EXPECT and do not stop the test, which then goes on with whatever handle or id came back.
class NsfDbTest : public nntest::DataDirTest {
 protected:
  // The caller owns the returned handle and closes it.
  DBHANDLE Open(const char* path) {
    DBHANDLE h = NULLHANDLE;
    EXPECT_EQ(NSFDbOpen(path, &h), NOERROR) << path;
    return h;
  }
  // The id is read after NSFNoteUpdate has stored the note, and the note is closed here, so
  // callers hold nothing but the id. With a null title the note gets no $TITLE item.
  NOTEID Store(DBHANDLE db, WORD noteClass, const char* title = nullptr) {
    NOTEHANDLE note;
    EXPECT_EQ(NSFNoteCreate(db, &note), NOERROR);
    NSFNoteSetInfo(note, _NOTE_CLASS, &noteClass);
    if (title) NSFItemSetText(note, "$TITLE", title, MAXWORD);
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NOTEID id = 0;
    NSFNoteGetInfo(note, _NOTE_ID, &id);
    NSFNoteClose(note);
    return id;
  }
};

TEST_F(NsfDbTest, CreateKeepsTitleAndReplicaAndRefusesAnExistingFile) {
  DBID replica{{0x89ABCDEF, 0x01234567}};
  ASSERT_EQ(NSFDbCreateExtended("mail/jdoe.nsf", "John's mail", &replica, FALSE), NOERROR);
  // The refused call must leave the first database alone: the title and replica ID read below are
  // still those of the first create.
  EXPECT_EQ(NSFDbCreateExtended("mail/jdoe.nsf", "again", nullptr, FALSE), nnstatus::kFileExists);
  DBHANDLE db = Open("mail/jdoe.nsf");
  char info[NSF_INFO_SIZE], title[NSF_INFO_SIZE];
  ASSERT_EQ(NSFDbInfoGet(db, info), NOERROR);
  NSFDbInfoParse(info, INFOPARSE_TITLE, title, sizeof title);
  EXPECT_STREQ(title, "John's mail");
  DBREPLICAINFO ri;
  ASSERT_EQ(NSFDbReplicaInfoGet(db, &ri), NOERROR);
  EXPECT_EQ(ri.ID.Innards[0], 0x89ABCDEFu);
  EXPECT_EQ(ri.ID.Innards[1], 0x01234567u);
  char canonical[MAXPATH], expanded[MAXPATH];
  ASSERT_EQ(NSFDbPathGet(db, canonical, expanded), NOERROR);
  EXPECT_STREQ(canonical, "mail/jdoe.nsf");
  EXPECT_EQ(std::string(expanded), DataFile("mail/jdoe.nsf"));
  DBID id;
  EXPECT_EQ(NSFDbIDGet(db, &id), NOERROR);
  EXPECT_EQ(NSFDbClose(db), NOERROR);
  // A handle stops working once closed, so closing it twice is an error the caller can see.
  EXPECT_EQ(NSFDbClose(db), nnstatus::kInvalidHandle);

  // A title is cut at 127 bytes; modifying it keeps the rest of the info.
  std::string longTitle(200, 'x');
  // This edits the buffer read before the close, so no open database is needed. Nothing is stored
  // until NSFDbInfoSet below.
  NSFDbInfoModify(info, INFOPARSE_TITLE, longTitle.c_str());
  db = Open("mail/jdoe.nsf");
  ASSERT_EQ(NSFDbInfoSet(db, info), NOERROR);
  ASSERT_EQ(NSFDbInfoGet(db, info), NOERROR);
  // The info string holds just the title here, so its length is that of the cut title: 200 bytes
  // went in and MAXTITLE come back.
  EXPECT_EQ(std::string(info).size(), MAXTITLE);
  NSFDbClose(db);
}

// A database appears whole or not at all: while threads race to create
// it, every open finds no file or a database with its schema, never a
// file without one (which a creator killed midway would also leave).
TEST_F(NsfDbTest, ADatabaseAppearsWholeWhileOthersCreateAndOpenIt) {
  constexpr int kRounds = 20;
  constexpr int kThreads = 6;
  for (int round = 0; round < kRounds; ++round) {
    const std::string path = "race" + std::to_string(round) + ".nsf";
    std::atomic<int> created{0}, broken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // Threads 0, 2 and 4 create, threads 1, 3 and 5 open. t is captured by value because the
      // loop goes on changing it; path and the counters are captured by reference, which holds
      // because the threads are joined before the round ends.
      threads.emplace_back([&, t] {
        if (t % 2 == 0) {
          const STATUS s = NSFDbCreate(path.c_str(), DBCLASS_NOTEFILE, FALSE);
          if (s == NOERROR) ++created;
          // Losing the race is a normal result: of the three creators one gets NOERROR and the
          // other two get kFileExists.
          if (s != NOERROR && s != nnstatus::kFileExists) ++broken;
          return;
        }
        // An opener leaves at its first success. Fifty misses are accepted too, as the file may
        // not be there yet; a status other than these two counts as broken.
        for (int i = 0; i < 50; ++i) {
          DBHANDLE db = NULLHANDLE;
          const STATUS s = NSFDbOpen(path.c_str(), &db);
          if (s == NOERROR) {
            NSFDbClose(db);
            return;
          }
          if (s != nnstatus::kFileNotFound) ++broken;
        }
      });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(created.load(), 1) << path;
    EXPECT_EQ(broken.load(), 0) << path << Log();
  }
  // No file of a creation is left beside the databases.
  for (const auto& entry : std::filesystem::directory_iterator(DataDir())) {
    // The search covers the top level of the data directory, which is where the race databases are
    // created.
    EXPECT_EQ(entry.path().filename().string().find(".new-"), std::string::npos) << entry.path();
  }
}

TEST_F(NsfDbTest, OpensByRelativeAbsoluteNetworkAndReplicaPath) {
  // Set before the opens, as the server part of a path is compared with this name.
  SetIni("ServerName", "CN=Mail1/O=Acme");
  // In the file name form of a replica ID the second word comes first: {0x0000ABCD, 0x00C0FFEE} is
  // written __00C0FFEE0000ABCD.
  DBID replica{{0x0000ABCD, 0x00C0FFEE}};
  ASSERT_EQ(NSFDbCreateExtended("mail1.box", "Mail box", &replica, FALSE), NOERROR);
  const std::string absolute = DataFile("mail1.box");
  // The server part may be empty, full or abbreviated, and case does not matter, so "mail1/acme"
  // is this server. A replica name one digit off (ABCE) finds no file.
  struct Case {
    std::string path;
    STATUS want;
  } cases[] = {
      {"mail1.box", NOERROR},
      {absolute, NOERROR},
      {"!!mail1.box", NOERROR},
      {" !!mail1.box", NOERROR},
      {"CN=Mail1/O=Acme!!mail1.box", NOERROR},
      {"mail1/acme!!mail1.box", NOERROR},
      {"__00C0FFEE0000ABCD.nsf", NOERROR},
      {"__00c0ffee0000abcd.NSF", NOERROR},
      {"Other/Acme!!mail1.box", nnstatus::kServerNotReachable},
      {"__00C0FFEE0000ABCE.nsf", nnstatus::kFileNotFound},
      {"missing.nsf", nnstatus::kFileNotFound},
      {"folder.nsf", nnstatus::kIsFolder},
      {"", nnstatus::kBadArgument},
  };
  // A directory with a database's name must be told apart from a missing file. It has to exist
  // before the loop opens it.
  std::filesystem::create_directories(DataFile("folder.nsf"));
  for (const Case& c : cases) {
    DBHANDLE h = NULLHANDLE;
    EXPECT_EQ(NSFDbOpen(c.path.c_str(), &h), c.want) << c.path;
    // Whichever form opened the database, the canonical path is the same relative name, so callers
    // can compare databases by it.
    if (h) {
      char canonical[MAXPATH];
      NSFDbPathGet(h, canonical, nullptr);
      EXPECT_STREQ(canonical, "mail1.box") << c.path;
      NSFDbClose(h);
    }
  }
  EXPECT_NE(Log().find("server Other/Acme not reachable"), std::string::npos);
  char found[MAXPATH];
  ASSERT_EQ(NSFDbLocateByReplicaID(NULLHANDLE, &replica, found, sizeof found), NOERROR);
  EXPECT_STREQ(found, "mail1.box");
  // Four bytes cannot hold the nine characters of "mail1.box" and the closing zero; the call
  // reports this and does not return a cut path.
  EXPECT_EQ(NSFDbLocateByReplicaID(NULLHANDLE, &replica, found, 4), nnstatus::kBufferTooSmall);

  nntest::WriteTextFile(DataFile("junk.nsf"), "not a database");
  DBHANDLE h = NULLHANDLE;
  // Which error comes back is left open; what counts is that the open fails and h stays
  // NULLHANDLE.
  EXPECT_NE(NSFDbOpen("junk.nsf", &h), NOERROR);
  EXPECT_EQ(h, NULLHANDLE);
}

TEST_F(NsfDbTest, NetworkPathsBuildAndParse) {
  char path[MAXPATH], server[MAXPATH], file[MAXPATH];
  ASSERT_EQ(OSPathNetConstruct(nullptr, "Mail1/Acme", "mail/jdoe.nsf", path), NOERROR);
  EXPECT_STREQ(path, "Mail1/Acme!!mail/jdoe.nsf");
  // Without a server the result is the bare file name, with no "!!" in front.
  ASSERT_EQ(OSPathNetConstruct(nullptr, "", "names.nsf", path), NOERROR);
  EXPECT_STREQ(path, "names.nsf");
  ASSERT_EQ(OSPathNetParse("Mail1/Acme!!mail/jdoe.nsf", nullptr, server, file), NOERROR);
  EXPECT_STREQ(server, "Mail1/Acme");
  EXPECT_STREQ(file, "mail/jdoe.nsf");
  // MAXPATH characters already fill the path buffer, leaving no room for the "S!!" prefix or the
  // closing zero.
  std::string tooLong(MAXPATH, 'a');
  EXPECT_EQ(OSPathNetConstruct(nullptr, "S", tooLong.c_str(), path), nnstatus::kBadArgument);
}

TEST_F(NsfDbTest, SpecialNotesFollowClassAndDefaultMark) {
  ASSERT_EQ(NSFDbCreate("names.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
  DBHANDLE db = Open("names.nsf");
  NOTEID id;
  EXPECT_EQ(NSFDbGetSpecialNoteID(db, SPECIAL_ID_NOTE | NOTE_CLASS_ICON, &id), nnstatus::kNotFound);
  NOTEID icon = Store(db, NOTE_CLASS_ICON);
  Store(db, NOTE_CLASS_FORM, "Plain");
  // A form is stored by now, but without NOTE_CLASS_DEFAULT it is not the special note of its
  // class. The icon needs no such mark.
  EXPECT_EQ(NSFDbGetSpecialNoteID(db, SPECIAL_ID_NOTE | NOTE_CLASS_FORM, &id), nnstatus::kNotFound);
  NOTEID memo = Store(db, NOTE_CLASS_FORM | NOTE_CLASS_DEFAULT, "Memo");
  NOTEID view = Store(db, NOTE_CLASS_VIEW | NOTE_CLASS_DEFAULT, "($All)");
  ASSERT_EQ(NSFDbGetSpecialNoteID(db, SPECIAL_ID_NOTE | NOTE_CLASS_ICON, &id), NOERROR);
  EXPECT_EQ(id, icon);
  ASSERT_EQ(NSFDbGetSpecialNoteID(db, SPECIAL_ID_NOTE | NOTE_CLASS_FORM, &id), NOERROR);
  EXPECT_EQ(id, memo);
  ASSERT_EQ(NSFDbGetSpecialNoteID(db, SPECIAL_ID_NOTE | NOTE_CLASS_VIEW, &id), NOERROR);
  EXPECT_EQ(id, view);
  // A newer default form takes the mark from the old one.
  NOTEID reply = Store(db, NOTE_CLASS_FORM | NOTE_CLASS_DEFAULT, "Reply");
  ASSERT_EQ(NSFDbGetSpecialNoteID(db, SPECIAL_ID_NOTE | NOTE_CLASS_FORM, &id), NOERROR);
  EXPECT_EQ(id, reply);
  NOTEHANDLE note;
  // NOTE_ID_SPECIAL with a class stands in for a note id, so the icon opens without a lookup
  // first.
  ASSERT_EQ(NSFNoteOpen(db, NOTE_ID_SPECIAL | NOTE_CLASS_ICON, 0, &note), NOERROR);
  NSFNoteGetInfo(note, _NOTE_ID, &id);
  EXPECT_EQ(id, icon);
  NSFNoteClose(note);
  NSFDbClose(db);
}

TEST_F(NsfDbTest, ModifiedNoteTableSelectsByClassAndTime) {
  ASSERT_EQ(NSFDbCreate("t.nsf", 0, FALSE), NOERROR);
  DBHANDLE db = Open("t.nsf");
  NOTEID doc1 = Store(db, NOTE_CLASS_DOCUMENT);
  Store(db, NOTE_CLASS_FORM, "F");
  TIMEDATE after{};
  DHANDLE table;
  // The class filter leaves out the form, so doc1 is the one entry. The caller owns the table and
  // must destroy it.
  ASSERT_EQ(NSFDbGetModifiedNoteTable(db, NOTE_CLASS_DOCUMENT, nullptr, &after, &table), NOERROR);
  EXPECT_EQ(IDEntries(table), 1u);
  EXPECT_TRUE(IDIsPresent(table, doc1));
  IDDestroyTable(table);
  // With no start time the table takes in both stored notes.
  ASSERT_EQ(NSFDbGetModifiedNoteTable(db, NOTE_CLASS_ALL, nullptr, nullptr, &table), NOERROR);
  EXPECT_EQ(IDEntries(table), 2u);
  IDDestroyTable(table);
  TIMEDATE future = nn::TimeDateFromUnix(4102444800LL, 0);  // 2100
  // No match is still a success: the caller gets an empty table and has to destroy it like the
  // others.
  ASSERT_EQ(NSFDbGetModifiedNoteTable(db, NOTE_CLASS_ALL, &future, nullptr, &table), NOERROR);
  EXPECT_EQ(IDEntries(table), 0u);
  IDDestroyTable(table);
  NSFDbClose(db);
  // Checks for leaks: each table handed out above has been destroyed, so no table handle may be
  // left.
  EXPECT_EQ(nn::CountHandles(nn::HandleKind::IdTable), 0u);
}

TEST(IdTableTest, InsertCountScanAscendingAndFree) {
  DHANDLE t;
  ASSERT_EQ(IDCreateTable(sizeof(NOTEID), &t), NOERROR);
  BOOL inserted = FALSE;
  // inserted keeps the answer of the last call alone. The second 8 still returns NOERROR, as a
  // duplicate is not an error.
  for (NOTEID id : {40u, 8u, 0x8F6u, 8u}) EXPECT_EQ(IDInsert(t, id, &inserted), NOERROR);
  EXPECT_FALSE(inserted);  // the second 8
  EXPECT_EQ(IDEntries(t), 3u);
  std::vector<NOTEID> seen;
  NOTEID id;
  // TRUE starts the scan and FALSE goes on with it. The ids come out ascending, not in the order
  // of insertion: 8, 40, 0x8F6 (2294).
  for (BOOL first = TRUE; IDScan(t, first, &id); first = FALSE) seen.push_back(id);
  EXPECT_EQ(seen, (std::vector<NOTEID>{8, 40, 0x8F6}));
  EXPECT_EQ(IDDestroyTable(t), NOERROR);
  // After the table is destroyed its handle is refused by each call in the way its return type
  // allows: a count of 0, an error status, or FALSE.
  EXPECT_EQ(IDEntries(t), 0u);
  EXPECT_EQ(IDInsert(t, 4, nullptr), nnstatus::kInvalidHandle);
  EXPECT_FALSE(IDScan(t, TRUE, &id));
}

} // namespace
