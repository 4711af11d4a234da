// The settings block: each row is a notes.ini fixture (settings and the
// databases that exist) and what the loaded block holds, including what is
// logged; plus the translated read.
#include "processor/zelk_settings.h"

#include "nnotes/nnotes.h"
#include "support/datadir.h"
#include "support/run_program.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Ini = std::vector<std::pair<std::string, std::string>>;

// One row of the table. LoadTable creates the databases, writes the settings, loads the block with
// storeFlag and hands the result to check. A setting that names a database missing from the list
// makes its open fail, which several rows do on purpose.
struct SettingsCase {
  const char* name;
  Ini ini;
  std::vector<std::string> databases;  // created in the data directory first
  // Passed to the loader as its second argument. With false the store fields stay zero, whatever
  // the settings say.
  bool storeFlag;
  // The log it gets starts where the row started, so a row can compare it with the exact text or
  // with an empty string.
  std::function<void(const ZelkSettings&, const std::string& log)> check;
};

class SettingsTest : public nntest::DataDirTest {
 protected:
  // Databases come before the load because the loader opens the ones the settings name and logs
  // those that fail. The EXPECT checks here don't stop the row, so a failed creation is reported
  // with the database's name and the load still runs.
  std::unique_ptr<ZelkSettings> Load(const Ini& ini, const std::vector<std::string>& dbs, bool storeFlag) {
    for (const std::string& db : dbs) EXPECT_EQ(NSFDbCreate(db.c_str(), DBCLASS_NOTEFILE, FALSE), NOERROR) << db;
    for (const auto& [key, value] : ini) SetIni(key, value);
    auto s = std::make_unique<ZelkSettings>();
    std::memset(s.get(), 0xAB, sizeof *s);  // the loader must clear what it does not fill
    // The result is 1 even in rows whose databases can't be opened. Such failures show in the log
    // and in the fields left empty.
    EXPECT_EQ(LoadZelkSettings(s.get(), storeFlag), 1);
    return s;
  }
};

// 33 characters, 34 with the terminating null. StoreDomainsKeepOnlyGoodEntries expects a domain of
// this length to be dropped.
const std::string k34Domain = "a-rather-long-domain-name.example";  // 33 + 1
// 123 + 4 = 127 characters, the longest database path the loader keeps.
const std::string kPath127 = std::string(123, 'p') + ".nsf";
// 124 + 4 = 128 characters, one too many. Rows that use it also create the database, so a missing
// file can't be the reason it is left out.
const std::string kPath128 = std::string(124, 'q') + ".nsf";

// Rows don't depend on each other's order, since LoadTable gives them separate directories. The
// checks inside a row run later, within the scope that LoadTable labels with the row's name.
std::vector<SettingsCase> Cases() {
  return {
      {"Defaults", {}, {}, true,
       [](const ZelkSettings& s, const std::string& log) {
         // Here and in the next three lines the default is not zero, so clearing the block isn't
         // enough: the loader has to set these.
         EXPECT_EQ(s.DocLinkType, 8);
         EXPECT_EQ(s.RenderStoredForm, 1);
         EXPECT_STREQ(s.DocLinkText, "Link");
         EXPECT_STREQ(s.AttachmentText, "Link");
         EXPECT_EQ(s.JournalingMode, 0);
         EXPECT_EQ(s.MapCount, 0);
         EXPECT_STREQ(s.HintServers[0], "");
         EXPECT_STREQ(s.JournalingDb, "");
         // The store flag is set but no store database is named. That gives a count of zero and,
         // by the exact log comparison below, no message of its own.
         EXPECT_EQ(s.StoreDbCount, 0);
         EXPECT_EQ(s.StoreDbMarks[0], 0);
         // The Part's line for an empty journaling database, and nothing else.
         EXPECT_EQ(log, "Plenthorn Journal: Journaling db '' failed to open\n");
       }},
      {"DocLinkTypeZeroGivesEight", {{"ZELKDocLinkType", "0"}}, {}, false,
       [](const ZelkSettings& s, const std::string&) { EXPECT_EQ(s.DocLinkType, 8); }},
      {"DocLinkTypeOutOfRangeLoggedAndEight", {{"ZELKDocLinkType", "65544"}, {"ZELKJournalingMode", "-1"}}, {}, false,
       [](const ZelkSettings& s, const std::string& log) {
         // 65544 is 65536 + 8, so a value merely cut to 16 bits would give 8 as well. The log line
         // below is what proves that the range check refused it.
         EXPECT_EQ(s.DocLinkType, 8);
         EXPECT_EQ(s.JournalingMode, 0);
         EXPECT_NE(log.find("Plenthorn Journal: ZELKDocLinkType is out of range; the default is kept"), std::string::npos);
         EXPECT_NE(log.find("ZELKJournalingMode is out of range"), std::string::npos);
         EXPECT_EQ(log.find("65544"), std::string::npos);  // values are not logged
       }},
      {"IntegersReadAsNumbers",
       {{"ZELKDocLinkType", "5"}, {"ZELKJournalingMode", "2"}, {"ZELKMultiProcess", "abc"},
        {"ZELKConflictMethod", "99999999999999999999"}, {"ZELKRenderStoredForm", "0"},
        {"ZELKIncludeSametimeMsgs", "65535"}},
       {}, false,
       [](const ZelkSettings& s, const std::string& log) {
         EXPECT_EQ(s.DocLinkType, 5);
         EXPECT_EQ(s.JournalingMode, 2);
         // Text without digits reads as 0.
         EXPECT_EQ(s.MultiProcess, 0);
         // Twenty nines don't fit in 64 bits either. The value has to be reported as out of range,
         // not wrapped to some other number.
         EXPECT_EQ(s.ConflictMethod, 0);
         EXPECT_NE(log.find("ZELKConflictMethod is out of range"), std::string::npos);
         // A zero given for this setting replaces its default of 1, whereas a zero ZELKDocLinkType
         // falls back to 8.
         EXPECT_EQ(s.RenderStoredForm, 0);
         // The largest 16-bit value is still accepted. With the refused 65544 above, it brackets
         // the limit.
         EXPECT_EQ(s.IncludeSametimeMsgs, 65535);
       }},
      {"RenderStoredFormReadsTwoDigits", {{"ZELKRenderStoredForm", "123"}}, {}, false,
       [](const ZelkSettings& s, const std::string&) { EXPECT_EQ(s.RenderStoredForm, 12); }},
      {"QuotedLinkTextAndItsAttachmentText",
       {{"ZELKDocLinkText", "\"Open the original message in Notes now\""}}, {}, false,
       [](const ZelkSettings& s, const std::string&) {
         EXPECT_STREQ(s.DocLinkText, "Open the original message in Notes now");
         // With no attachment text set, the link text is used without its quotes, but cut: 31 of
         // its 38 characters remain.
         EXPECT_STREQ(s.AttachmentText, "Open the original message in No");  // 31 bytes
       }},
      {"QuotesAloneGiveEmptyLinkText", {{"ZELKDocLinkText", "\"\""}}, {}, false,
       [](const ZelkSettings& s, const std::string&) {
         EXPECT_STREQ(s.DocLinkText, "");
         // An empty link text is accepted for the link itself but isn't passed on, so the
         // attachment text gets its own default.
         EXPECT_STREQ(s.AttachmentText, "Link");
       }},
      {"AttachmentTextUnquotedButOneQuoteKept", {{"ZELKAttachmentText", "\""}, {"ZELKDocLinkText", "\"Doc\""}}, {},
       false,
       [](const ZelkSettings& s, const std::string&) {
         EXPECT_STREQ(s.DocLinkText, "Doc");
         // A lone quote is not a pair, so it stays. Being set, it also wins over the link text
         // "Doc".
         EXPECT_STREQ(s.AttachmentText, "\"");
       }},
      {"AttachmentTextGivenQuoted", {{"ZELKAttachmentText", "\"File\""}}, {}, false,
       [](const ZelkSettings& s, const std::string&) {
         // The fallback runs one way: an attachment text leaves the link text at its default.
         EXPECT_STREQ(s.DocLinkText, "Link");
         EXPECT_STREQ(s.AttachmentText, "File");
       }},
      {"SeriesStopsAtAGap",
       {{"ZELKHintServer1", "One/Org"}, {"ZELKHintServer3", "Three/Org"}, {"ZELKForceView", "($All)"},
        {"ZELKHintServer", "Zero/Org"}, {"ZELKHintServer2", ""}},
       {}, false,
       [](const ZelkSettings& s, const std::string&) {
         // The key without a number fills slot 0 and key N fills slot N, so a slot's index is the
         // key's number.
         EXPECT_STREQ(s.HintServers[0], "Zero/Org");
         EXPECT_STREQ(s.HintServers[1], "One/Org");
         // ZELKHintServer2 is present but empty, which ends the series. Server 3 is therefore not
         // loaded although it has a value.
         EXPECT_STREQ(s.HintServers[2], "");
         EXPECT_STREQ(s.HintServers[3], "");
         EXPECT_STREQ(s.ForceViews[0], "($All)");
       }},
      {"LongTextsAreCut", {{"ZELKHintServer", std::string(100, 'h')}, {"ZELKForceView1", std::string(50, 'v')}}, {},
       false,
       [](const ZelkSettings& s, const std::string&) {
         // Long names are shortened and kept, here from 100 to 79 characters and below from 50 to
         // 39. Database paths that are too long are dropped whole instead.
         EXPECT_EQ(std::string(s.HintServers[0]), std::string(79, 'h'));
         EXPECT_EQ(std::string(s.ForceViews[1]), std::string(39, 'v'));
       }},
      {"MappingWithForceViewOnly",
       {{"ZELKMapDBFrom1", "85257A1B0047C2D1"}, {"ZELKForceView1", "Mail"}, {"ZELKMapDBTo", "archive.nsf"},
        {"ZELKMapDBFrom2", "85257A1B0047C2D2"}, {"ZELKMapDBTo2", "other.nsf"}, {"ZELKMapDBFrom3", "85257A1B0047C2D3"}},
       {}, false,
       [](const ZelkSettings& s, const std::string&) {
         // Slots 0, 1 and 2 all hold something and the count is still 2, so it can't be read as
         // the number of filled slots.
         EXPECT_EQ(s.MapCount, 2);
         EXPECT_STREQ(s.MapFrom[0], "");
         EXPECT_STREQ(s.MapTo[0], "archive.nsf");
         EXPECT_STREQ(s.MapFrom[1], "85257A1B0047C2D1");
         // Source 1 has no target and is kept because ZELKForceView1 gives a view for the same
         // number.
         EXPECT_STREQ(s.MapTo[1], "");
         EXPECT_STREQ(s.ForceViews[1], "Mail");
         EXPECT_STREQ(s.MapTo[2], "other.nsf");
         EXPECT_STREQ(s.MapFrom[3], "");  // neither target nor view: no mapping
       }},
      {"ExcludeBeatsIncludeAndReplicaIdsLoad",
       {{"ZELKExcludeHintServer1", "Old/Org"}, {"ZELKIncludeHintServer1", "New/Org"},
        {"ZELKIncludeReplicaID1", "85257A1B0047C2D1"}, {"ZELKIncludeReplicaID3", "85257A1B0047C2D3"}},
       {}, false,
       [](const ZelkSettings& s, const std::string&) {
         EXPECT_EQ(s.ExcludeHintServerCount, 1);
         EXPECT_STREQ(s.ExcludeHintServers[0], "Old/Org");
         // One excluded server is enough to leave the whole include list unloaded, its texts as
         // well as its count.
         EXPECT_EQ(s.IncludeHintServerCount, 0);
         EXPECT_STREQ(s.IncludeHintServers[0], "");
         ASSERT_EQ(s.IncludeReplicaIdCount, 2);  // lists skip gaps
         // Key 3 lands at index 1. In these lists the index isn't the key's number, unlike in the
         // hint server series.
         EXPECT_STREQ(s.IncludeReplicaIds[1], "85257A1B0047C2D3");
       }},
      {"ReplicaIdsNeedAServerList", {{"ZELKIncludeReplicaID1", "85257A1B0047C2D1"}}, {}, false,
       [](const ZelkSettings& s, const std::string&) { EXPECT_EQ(s.IncludeReplicaIdCount, 0); }},
      {"NineExcludedForms",
       {{"ZELKExcludeForm1", "F1"}, {"ZELKExcludeForm2", "F2"}, {"ZELKExcludeForm3", "F3"},
        {"ZELKExcludeForm4", "F4"}, {"ZELKExcludeForm5", "F5"}, {"ZELKExcludeForm6", "F6"},
        {"ZELKExcludeForm7", "F7"}, {"ZELKExcludeForm8", "F8"}, {"ZELKExcludeForm9", "F9"},
        {"ZELKExcludeForm10", "F10"}},
       {}, false,
       [](const ZelkSettings& s, const std::string&) {
         // Ten forms are set and the tenth is dropped. These lists start at key 1, so index 8
         // holds F9.
         EXPECT_EQ(s.ExcludeFormCount, 9);
         EXPECT_STREQ(s.ExcludeForms[8], "F9");
         EXPECT_EQ(s.IncludeReplicaIdCount, 0);
       }},
      {"EmptyCustomFormEntryEndsTheList", {{"ZELKCustomFormDB", "  forms.nsf , \t ,more.nsf"}},
       {"forms.nsf", "more.nsf"}, false,
       [](const ZelkSettings& s, const std::string&) {
         // The second entry is blank once spaces and tabs are trimmed. It ends the list, so
         // more.nsf is not reached although it exists.
         EXPECT_EQ(s.CustomFormDbCount, 1);
         EXPECT_STREQ(s.CustomFormDbs[0], "forms.nsf");
       }},
      {"CustomFormFailuresLoggedOthersKept",
       {{"ZELKCustomFormDB", "missing.nsf,Other/Org!!forms.nsf," + kPath128 + ",forms.nsf"}}, {"forms.nsf", kPath128},
       false,
       [](const ZelkSettings& s, const std::string& log) {
         // The first three of four entries fail for different reasons. A failed entry neither
         // stops the list nor uses a slot, so the fourth ends up at index 0.
         ASSERT_EQ(s.CustomFormDbCount, 1);
         EXPECT_STREQ(s.CustomFormDbs[0], "forms.nsf");
         EXPECT_NE(log.find("Plenthorn Journal: Custom Form 'missing.nsf' failed to open: "), std::string::npos);
         EXPECT_NE(log.find("Custom Form 'Other/Org!!forms.nsf' failed to open: "), std::string::npos);
         // Entries are numbered from 1 by their place in the setting, counting those that failed
         // before.
         EXPECT_NE(log.find("Plenthorn Journal: ZELKCustomFormDB entry 3 is longer than 127 characters and is left out"),
                   std::string::npos);
       }},
      {"CustomFormPathOf127Kept", {{"ZELKCustomFormDB", kPath127}}, {kPath127}, false,
       [](const ZelkSettings& s, const std::string&) {
         ASSERT_EQ(s.CustomFormDbCount, 1);
         EXPECT_EQ(std::string(s.CustomFormDbs[0]), kPath127);
       }},
      {"SevenDatabasesKeepSix", {{"ZELKCustomFormDB", "d1.nsf,d2.nsf,d3.nsf,d4.nsf,d5.nsf,d6.nsf,d7.nsf"}},
       {"d1.nsf", "d2.nsf", "d3.nsf", "d4.nsf", "d5.nsf", "d6.nsf", "d7.nsf"}, false,
       [](const ZelkSettings& s, const std::string&) {
         // All seven databases exist, so the limit of six is what drops the last.
         EXPECT_EQ(s.CustomFormDbCount, 6);
         EXPECT_STREQ(s.CustomFormDbs[5], "d6.nsf");
       }},
      {"ListPastItsLengthLimitIsNotCut", {{"ZELKCustomFormDB", "forms.nsf," + std::string(240, ' ') + kPath127}},
       {"forms.nsf", kPath127}, false,
       [](const ZelkSettings& s, const std::string& log) {
         EXPECT_EQ(s.CustomFormDbCount, 1);
         // Entry 2 starts after 10 + 240 = 250 characters and its 127 run past 255. Cutting there
         // would leave a path of five letters, a different name, so the entry is dropped whole.
         EXPECT_NE(log.find("ZELKCustomFormDB entry 2 runs past 255 characters and is left out"), std::string::npos);
       }},
      {"JournalingDbOpens", {{"ZELKJournalingDB", "mailjrn.nsf"}}, {"mailjrn.nsf"}, false,
       [](const ZelkSettings& s, const std::string& log) {
         EXPECT_STREQ(s.JournalingDb, "mailjrn.nsf");
         EXPECT_EQ(log, "");
       }},
      {"JournalingDbMissingOrTooLong", {{"ZELKJournalingDB", "nosuch.nsf"}}, {}, false,
       [](const ZelkSettings& s, const std::string& log) {
         EXPECT_STREQ(s.JournalingDb, "");
         EXPECT_NE(log.find("Plenthorn Journal: Journaling db 'nosuch.nsf' failed to open: "), std::string::npos);
       }},
      // Without ZELKJournalingDB the router's journaling database is the one
      // its copies go to; the router makes it with its first copy.
      {"JournalingDbFromTheRouter", {{"RouterJournalDB", "mailjrn.nsf"}}, {"mailjrn.nsf"}, false,
       [](const ZelkSettings& s, const std::string& log) {
         EXPECT_STREQ(s.JournalingDb, "mailjrn.nsf");
         EXPECT_EQ(log, "");
       }},
      {"RouterJournalDbNotMadeYet", {{"RouterJournalDB", "mailjrn.nsf"}, {"ZELKJournalingDB", ""}}, {}, false,
       [](const ZelkSettings& s, const std::string& log) {
         // An empty ZELKJournalingDB counts as not set, so the router's setting applies. Its
         // database not existing yet is normal and logs nothing, unlike a missing one named by
         // ZELKJournalingDB.
         EXPECT_STREQ(s.JournalingDb, "");
         EXPECT_EQ(log, "");
       }},
      {"ZelkSettingWinsOverTheRouters", {{"RouterJournalDB", "mailjrn.nsf"}, {"ZELKJournalingDB", "nosuch.nsf"}},
       {"mailjrn.nsf"}, false,
       [](const ZelkSettings& s, const std::string& log) {
         // A ZELKJournalingDB that fails to open doesn't fall back to the router's database,
         // though that one exists here.
         EXPECT_STREQ(s.JournalingDb, "");
         EXPECT_NE(log.find("Plenthorn Journal: Journaling db 'nosuch.nsf' failed to open: "), std::string::npos);
       }},
      {"RouterJournalDbThatCannotBeOpened", {{"RouterJournalDB", "notes.ini"}}, {}, false,
       [](const ZelkSettings& s, const std::string& log) {
         // LoadTable writes notes.ini into the data directory, so this file exists but is no
         // database. That failure is logged, while a router database that doesn't exist is not.
         EXPECT_STREQ(s.JournalingDb, "");
         EXPECT_NE(log.find("Plenthorn Journal: Journaling db 'notes.ini' failed to open: "), std::string::npos) << log;
       }},
      {"JournalingDbOf128IsRefused", {{"ZELKJournalingDB", kPath128}}, {kPath128}, false,
       [](const ZelkSettings& s, const std::string& log) {
         EXPECT_STREQ(s.JournalingDb, "");
         EXPECT_NE(log.find("ZELKJournalingDB is longer than 127 characters and is left out"), std::string::npos);
       }},
      {"StoreFlagClearLeavesStoreFieldsZero",
       {{"ZELKMessageStoreDB", "store.nsf"}, {"ZELKMessageStoreDomains", "example.com"},
        {"ZELKMessageStoreServer", "Store/Org"}, {"ZELKUseGroupMembers", "1"}},
       {"store.nsf"}, false,
       [](const ZelkSettings& s, const std::string&) {
         // The settings are complete and store.nsf exists, so the clear flag alone keeps these
         // fields at zero.
         EXPECT_EQ(s.StoreDbCount, 0);
         EXPECT_STREQ(s.StoreDbPaths[0], "");
         EXPECT_EQ(s.StoreDomainCount, 0);
         EXPECT_STREQ(s.StoreDomains[0], "");
         EXPECT_STREQ(s.StoreServer, "");
         EXPECT_EQ(s.UseGroupMembers, 0);
       }},
      {"StoreFieldsNeedAnOpenStore",
       {{"ZELKMessageStoreDB", "nosuch.nsf"}, {"ZELKMessageStoreServer", "Store/Org"}, {"ZELKUseGroupMembers", "1"}},
       {}, true,
       [](const ZelkSettings& s, const std::string& log) {
         EXPECT_EQ(s.StoreDbCount, 0);
         // The server and group settings are given, yet they stay unset because no store database
         // opened.
         EXPECT_STREQ(s.StoreServer, "");
         EXPECT_EQ(s.UseGroupMembers, 0);
         EXPECT_NE(log.find("Plenthorn Journal: Message Store - open failed for database 'nosuch.nsf': "),
                   std::string::npos);
       }},
      {"StoreDomainsKeepOnlyGoodEntries",
       {{"ZELKMessageStoreDB", "store.nsf"}, {"ZELKMessageStoreDomains", "nodot,  example.com  ," + k34Domain},
        {"ZELKMessageStoreFlags", "ABCDEFGHIJKLMN"}, {"ZELKMessageStoreServer", "Store/Org"},
        {"ZELKMessageStoreMixedText1", ""}, {"ZELKAllowNestedGroups", "1"}},
       {"store.nsf"}, true,
       [](const ZelkSettings& s, const std::string&) {
         EXPECT_EQ(s.StoreDbCount, 1);
         // "nodot" has no dot and the last domain is one character too long, which leaves the
         // middle entry, trimmed of its spaces.
         ASSERT_EQ(s.StoreDomainCount, 1);
         EXPECT_STREQ(s.StoreDomains[0], "example.com");
         // Fourteen flags are cut to eleven.
         EXPECT_STREQ(s.StoreFlags, "ABCDEFGHIJK");
         EXPECT_STREQ(s.StoreServer, "Store/Org");
         EXPECT_EQ(s.MessageStoreMixedText, 1u);
         EXPECT_EQ(s.AllowNestedGroups, 1);
       }},
      {"StoreDomainListEndsWhenFull",
       {{"ZELKMessageStoreDB", "store.nsf"},
        {"ZELKMessageStoreDomains", "a.b,c.d,e.f,g.h,i.j,k.l,m.n,o.p,q.r,s.t,u.v, ,, x"}},
       {"store.nsf"}, true,
       [](const ZelkSettings& s, const std::string&) {
         // Eleven good domains are given and ten are kept. What follows the tenth, blank entries
         // included, changes nothing.
         EXPECT_EQ(s.StoreDomainCount, 10);
         EXPECT_STREQ(s.StoreDomains[9], "s.t");
       }},
      {"StoreServerFromTheFirstEntry", {{"ZELKMessageStoreDB", "Store/Org!!store.nsf, store.nsf"}}, {"store.nsf"},
       true,
       [](const ZelkSettings& s, const std::string& log) {
         EXPECT_EQ(s.StoreDbCount, 1);
         EXPECT_STREQ(s.StoreDbPaths[0], "store.nsf");
         // The server is taken from the text of the first entry, even though that entry failed to
         // open and the path kept comes from the second.
         EXPECT_STREQ(s.StoreServer, "Store/Org");
         EXPECT_NE(log.find("Message Store - open failed for database 'Store/Org!!store.nsf': "), std::string::npos);
       }},
  };
}

TEST_F(SettingsTest, LoadTable) {
  // An ASSERT that fails inside a row's check leaves that check only, so the remaining rows still
  // run.
  for (const SettingsCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Each row starts from an empty notes.ini and data directory.
    nntest::TempDir dir;
    nntest::WriteTextFile(dir.File("notes.ini"), "Directory=" + dir.path() + "\n");
    nn::SetIniPath(dir.File("notes.ini").c_str());
    // Log() also returns what earlier rows logged. Its length before the load marks where this
    // row's lines begin.
    std::string before = Log();
    std::unique_ptr<ZelkSettings> s = Load(c.ini, c.databases, c.storeFlag);
    c.check(*s, Log().substr(before.size()));
  }
}

// A store database whose replica ID ndb set gives back that ID in upper case.
TEST_F(SettingsTest, StoreReplicaIdComesFromTheDatabase) {
  const char* build = std::getenv("NN_BUILD_DIR");
  std::string ndb = std::string(build ? build : "build") + "/platform/tools/ndb";
  // The ndb tool creates this database because the test needs a replica ID it knows; the
  // NSFDbCreate call below takes none.
  nntest::ProgramResult r = nntest::RunProgram(
      {ndb, "create", "--replica-id", "0123456789abcdef", DataFile("store.nsf")}, DataDir());
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(NSFDbCreate("second.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
  SetIni("ZELKMessageStoreDB", "store.nsf,second.nsf");
  ZelkSettings s;
  LoadZelkSettings(&s, true);
  ASSERT_EQ(s.StoreDbCount, 2);
  // The ID was given in lower case, so this also checks the change to upper case.
  EXPECT_STREQ(s.StoreDbReplicaIds[0], "0123456789ABCDEF");
  EXPECT_STREQ(s.StoreDbPaths[1], "second.nsf");
  // The second database's ID isn't known in advance, so its length and its difference from the
  // first are what can be checked.
  EXPECT_EQ(std::string(s.StoreDbReplicaIds[1]).size(), 16u);
  EXPECT_STRNE(s.StoreDbReplicaIds[1], s.StoreDbReplicaIds[0]);
  EXPECT_STREQ(s.StoreServer, "");  // a local first entry names no server
}

TEST_F(SettingsTest, TranslatedReadGivesLmbcs) {
  SetIni("ZELKExcludedLinkText", "M\xFCller");  // Latin-1 in notes.ini
  char out[128];
  // The limit leaves out the terminating null, hence sizeof out - 1, and so does the returned
  // length.
  WORD n = ReadIniStringTranslated("ZELKExcludedLinkText", out, sizeof out - 1);
  EXPECT_EQ(n, std::string(out).size());
  EXPECT_EQ(nn::LmbcsToUtf8(out), "M\xC3\xBCller");
  EXPECT_NE(std::string(out), "M\xFCller");  // translated, not copied

  // Filling the buffer first shows that an absent setting still writes an empty string rather than
  // leaving the buffer untouched.
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(ReadIniStringTranslated("ZELKAbsent", out, sizeof out - 1), 0);
  EXPECT_STREQ(out, "");

  // The limit counts translated bytes.
  char small[3];
  std::memset(small, 'x', sizeof small);
  // Two translated bytes hold both letters, while the same text takes three bytes in UTF-8. A
  // limit counted in UTF-8 would have room for the M alone. The third byte of the buffer is for
  // the null.
  EXPECT_EQ(ReadIniStringTranslated("ZELKExcludedLinkText", small, 2), 2);
  EXPECT_EQ(nn::LmbcsToUtf8(small), "M\xC3\xBC");

  ZelkSettings s;
  // The loaded block has to hold the translated text too, not the bytes as they stand in
  // notes.ini.
  LoadZelkSettings(&s, false);
  EXPECT_EQ(nn::LmbcsToUtf8(s.ExcludedLinkText), "M\xC3\xBCller");
}

} // namespace
