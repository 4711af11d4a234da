// The database job runner over real mail files, with the renderer that
// records what it is handed: search, rule, one-document and view runs,
// the skip rules, progress lines, the document limit, stop requests and
// the statistics.
#include "addin_fixture.h"

#include "processor/id_text.h"

namespace {

using addintest::AddInTest;
using addintest::HasLine;
using addintest::MakeMailFile;
using addintest::RecordingRenderer;
using addintest::Rendering;

class JobRunnerTest : public AddInTest {
 protected:
  void MakeIssueMailFile() { MakeMailFile(DataDir(), "mail/jdoe.nsf", addintest::IssueMemos()); }
  std::vector<std::string> RenderedSubjects() const {
    std::vector<std::string> out;
    for (const Rendering& r : RecordingRenderer::Calls()) out.push_back(r.subject);
    return out;
  }
};

// A convert run over every document: the MIME memo is counted as already
// in MIME, every other one rendered with the job prepared for it, and the
// progress and statistics lines count them.
TEST_F(JobRunnerTest, SearchRunRendersEachDocumentWithTheJobPrepared) {
  MakeIssueMailFile();
  ZelkJobContext* job = Job(kJobModeConvert, kScopeAll);
  job->ReportInterval = 10;
  job->Counters[kCounterSkipped] = 7;  // left from an earlier pass
  EXPECT_EQ(ProcessDatabase(job, "mail/jdoe.nsf", nullptr), NOERROR);
  const std::vector<Rendering>& calls = RecordingRenderer::Calls();
  ASSERT_EQ(calls.size(), 24u);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const Rendering& r = calls[i];
    EXPECT_EQ(r.subject, "Memo " + std::to_string(i + 2));
    EXPECT_EQ(r.docCount, i + 2) << "documents seen before the rendering";
    EXPECT_TRUE(r.database);
    EXPECT_TRUE(r.optionsCleared);
    EXPECT_EQ(r.byProcessor, 1);
    EXPECT_EQ(r.secondOrigin, 0);
    char unid[kIdPairTextSize];
    FormatIdPair(r.unid, unid, sizeof unid, false, false);
    EXPECT_EQ(unid, addintest::MemoUnid(static_cast<int>(i + 2)));
  }
  EXPECT_TRUE(Logged("ZKJrnProc: 10 documents checked so far, of which 9 were converted and 1 skipped."));
  EXPECT_TRUE(Logged("ZKJrnProc: 20 documents checked so far, of which 19 were converted and 1 skipped."));
  EXPECT_TRUE(Logged("ZKJrnProc: DB 'mail/jdoe.nsf'. 25 documents processed in 0 seconds (0/minute). 1 were skipped."));
  EXPECT_TRUE(Logged("ZKJrnProc: DB 'mail/jdoe.nsf': Of 1 skipped, 1 was already in MIME"));
  // Nothing of the rendering stays in the job.
  EXPECT_EQ(job->DbHandle, NULLHANDLE);
  EXPECT_EQ(job->SourceNote, NULLHANDLE);
  EXPECT_EQ(job->OptionBuffer, nullptr);
  EXPECT_EQ(job->BaseOptions, nullptr);
}

// With a report interval of 1 every rendered document gets its subject
// line, numbered as the document it names.
TEST_F(JobRunnerTest, SubjectLinesNumberTheirOwnDocument) {
  MakeMailFile(DataDir(), "mail/a.nsf", addintest::PlainMemos(3));
  ZelkJobContext* job = Job(kJobModeExport, kScopeAll);
  job->ReportInterval = 1;
  EXPECT_EQ(ProcessDatabase(job, "mail/a.nsf", nullptr), NOERROR);
  EXPECT_EQ(LinesStarting("ZKJrnProc:  "),
            (std::vector<std::string>{"ZKJrnProc:  Processed document 1. Subject: Memo 1",
                                      "ZKJrnProc:  Processed document 2. Subject: Memo 2",
                                      "ZKJrnProc:  Processed document 3. Subject: Memo 3"}));
  EXPECT_TRUE(Logged("ZKJrnProc: DB 'mail/a.nsf'. 3 documents exported in 0 seconds (0/minute)."));
}

// Subjects are stored in the platform's character set; every line that
// shows one (search and view progress, a failed rendering) writes it in
// UTF-8, the log's own, with line breaks made blanks.
TEST_F(JobRunnerTest, SubjectsReachTheLogInUtf8) {
  std::vector<addintest::Memo> memos = {{"Caf\u00e9 cr\u00e8me \u00e0 Z\u00fcrich"},
                                        {"\u65e5\u672c\u8a9e\u306e\u4ef6\u540d \u2014 \u20ac5"},
                                        {"\u00c9t\u00e9\r\nZKJrnProc: forged"}};
  MakeMailFile(DataDir(), "mail/a.nsf", memos);
  const char* shown[] = {"Caf\u00e9 cr\u00e8me \u00e0 Z\u00fcrich", "\u65e5\u672c\u8a9e\u306e\u4ef6\u540d \u2014 \u20ac5",
                         "\u00c9t\u00e9  ZKJrnProc: forged"};
  struct Case {
    const char* name;
    WORD mode;
    WORD scope;
    std::string linePrefix;  // before the document's number
  } cases[] = {
      {"search", kJobModeExport, kScopeAll, "ZKJrnProc:  Processed document "},
      {"view", kJobModeConvert, kScopeNone, "ZKJrnProc:  Loading document "},
  };
  for (const Case& c : cases) {
    nn::StopLogCapture();
    nn::StartLogCapture();
    RecordingRenderer::Install();
    // The view run's failure line names the subject too.
    RecordingRenderer::Answer() = [](ZelkJobContext* job) -> STATUS {
      return job->DocCount == 1 ? nnstatus::kGeneralFailure : NOERROR;
    };
    ZelkJobContext* job = Job(c.mode, c.scope);
    job->ReportInterval = 1;
    EXPECT_EQ(ProcessDatabase(job, "mail/a.nsf", nullptr), NOERROR) << c.name;
    const std::vector<std::string> lines = LinesStarting(c.linePrefix);
    ASSERT_EQ(lines.size(), 3u) << c.name << Log();
    for (int i = 0; i < 3; ++i) {
      const std::string& line = lines[static_cast<std::size_t>(i)];
      EXPECT_EQ(line.substr(line.size() - std::strlen(shown[i])), shown[i]) << c.name << ": " << line;
    }
    EXPECT_FALSE(Logged("ZKJrnProc: forged")) << c.name;
  }
  const std::vector<std::string> failed = LinesStarting("ZKJrnProc: Failed to process load logic for Note 0x");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_NE(failed[0].find(std::string("'") + shown[1] + "'"), std::string::npos) << failed[0];
}

// An export passes over drafts, calendar and Sametime items unless the
// settings include them, and leaves the Sametime UNID in notes.ini.
TEST_F(JobRunnerTest, ExportSkipsByReason) {
  MakeIssueMailFile();
  ZelkJobContext* job = Job(kJobModeExport, kScopeAll);
  EXPECT_EQ(ProcessDatabase(job, "mail/jdoe.nsf", nullptr), NOERROR);
  EXPECT_EQ(RecordingRenderer::Calls().size(), 21u);  // the MIME memo is exported too
  EXPECT_TRUE(Logged("ZKJrnProc: DB 'mail/jdoe.nsf'. 21 documents exported in 0 seconds (0/minute). 4 were skipped."));
  EXPECT_TRUE(Logged(
      "ZKJrnProc: DB 'mail/jdoe.nsf': Of 4 skipped, 1 was a draft, 2 were calendar items, 1 was a Sametime item"));
  EXPECT_EQ(GetIni("STSampleUNID"), addintest::MemoUnid(5));
}

TEST_F(JobRunnerTest, SkipRules) {
  MakeIssueMailFile();
  DBHANDLE db = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("mail/jdoe.nsf", &db), NOERROR);
  struct SkipCase {
    const char* name;
    WORD mode;
    int memo;                                     // 1-based; 0: no note
    std::function<void(ZelkSettings&)> include;   // settings that include kinds
    int skip;
    int counter;                                  // raised with the skip total; -1 none
    const char* form = nullptr;                   // the memo's Form made this first
  };
  const SkipCase cases[] = {
      {"NoNote", kJobModeExport, 0, nullptr, 1, -1},
      {"ConvertMime", kJobModeConvert, 1, nullptr, 1, kCounterAlreadyMime},
      {"ConvertRichText", kJobModeConvert, 2, nullptr, 0, -1},
      {"ArchiveDraft", kJobModeArchive, 2, nullptr, 0, -1},  // only exports test the kinds
      {"ExportMime", kJobModeExport, 1, nullptr, 0, -1},
      {"ExportDraft", kJobModeExport, 2, nullptr, 1, kCounterDrafts},
      {"ExportDraftIncluded", kJobModeExport, 2, [](ZelkSettings& s) { s.IncludeDraftMsgs = 1; }, 0, -1},
      {"ExportCalendarForm", kJobModeExport, 3, nullptr, 1, kCounterCalendar},
      {"ExportCalendarItem", kJobModeExport, 4, nullptr, 1, kCounterCalendar},
      {"ExportCalendarIncluded", kJobModeExport, 4, [](ZelkSettings& s) { s.IncludeCalendarMsgs = 1; }, 0, -1},
      {"ExportSametime", kJobModeExport, 5, nullptr, 1, kCounterSametime},
      {"ExportSametimeIncluded", kJobModeExport, 5, [](ZelkSettings& s) { s.IncludeSametimeMsgs = 1; }, 0, -1},
      {"ExportMemo", kJobModeExport, 7, nullptr, 0, -1},
      // Each calendar form, its name in any case; included, a form is exported.
      {"ExportTask", kJobModeExport, 7, nullptr, 1, kCounterCalendar, "Task"},
      {"ExportAppointment", kJobModeExport, 7, nullptr, 1, kCounterCalendar, "Appointment"},
      {"ExportNotice", kJobModeExport, 7, nullptr, 1, kCounterCalendar, "Notice"},
      {"ExportReplyNotice", kJobModeExport, 7, nullptr, 1, kCounterCalendar, "(ReplyNotice)"},
      {"ExportNoticeAnyCase", kJobModeExport, 7, nullptr, 1, kCounterCalendar, "nOTICE"},
      {"ExportReplyNoticeIncluded", kJobModeExport, 7, [](ZelkSettings& s) { s.IncludeCalendarMsgs = 1; }, 0, -1,
       "(ReplyNotice)"},
      {"ExportNotACalendarForm", kJobModeExport, 7, nullptr, 0, -1, "Reply"},
  };
  for (const SkipCase& c : cases) {
    ZelkJobContext* job = Job(c.mode, kScopeAll);
    for (DWORD& counter : job->Counters) counter = 0;
    if (c.include) c.include(settings());
    NOTEHANDLE note = NULLHANDLE;
    if (c.memo > 0) {
      UNID unid;
      NOTEID id = 0;
      const std::string text = addintest::MemoUnid(c.memo);
      unid.File.Innards[1] = std::stoul(text.substr(0, 8), nullptr, 16);
      unid.File.Innards[0] = std::stoul(text.substr(8, 8), nullptr, 16);
      unid.Note.Innards[1] = std::stoul(text.substr(16, 8), nullptr, 16);
      unid.Note.Innards[0] = std::stoul(text.substr(24, 8), nullptr, 16);
      ASSERT_EQ(NSFDbGetNoteInfoByUNID(db, &unid, &id, nullptr, nullptr, nullptr), NOERROR) << c.name;
      ASSERT_EQ(NSFNoteOpenExt(db, id, kOpenRawMime, &note), NOERROR) << c.name;
      if (c.form != nullptr) {
        ASSERT_EQ(NSFItemSetText(note, "Form", c.form, MAXWORD), NOERROR) << c.name;
      }
    }
    EXPECT_EQ(SkipForExport(job, note), c.skip) << c.name;
    EXPECT_EQ(job->Counters[kCounterSkipped], static_cast<DWORD>(c.counter >= 0 ? 1 : 0)) << c.name;
    for (int k : {kCounterAlreadyMime, kCounterDrafts, kCounterCalendar, kCounterSametime}) {
      EXPECT_EQ(job->Counters[k], k == c.counter ? 1u : 0u) << c.name << " counter " << k;
    }
    if (note != NULLHANDLE) NSFNoteClose(note);
  }
  NSFDbClose(db);
}

// The document limit ends a search before the document that would pass
// it (a forward run sends at most its limit).
TEST_F(JobRunnerTest, DocumentLimitEndsSearchRuns) {
  MakeIssueMailFile();
  ZelkJobContext* job = Job(kJobModeForward, kScopeAll);
  job->DocLimit = 10;
  EXPECT_EQ(ProcessDatabase(job, "mail/jdoe.nsf", nullptr), NOERROR);
  EXPECT_EQ(RecordingRenderer::Calls().size(), 10u);
  EXPECT_EQ(RecordingRenderer::Calls().back().subject, "Memo 10");
  EXPECT_TRUE(Logged("ZKJrnProc: DB 'mail/jdoe.nsf'. 10 documents processed in 0 seconds (0/minute)."));
}

// A rendering that reports the stop request ends the search after that
// document: the statistics and a line saying how far the run got, and the
// stop status (the run did not reach its end). A stop with the last
// document ends nothing: that run is whole.
TEST_F(JobRunnerTest, StopReportedByTheRenderingEndsTheSearch) {
  MakeIssueMailFile();
  SetIni("ZELKJournalDebug", "1");
  HookDebugLevel.store(1);
  RecordingRenderer::Answer() = [](ZelkJobContext* job) -> STATUS {
    return job->DocCount == 4 ? nnstatus::kStopRequested : NOERROR;
  };
  ZelkJobContext* job = Job(kJobModeConvert, kScopeAll);
  EXPECT_EQ(ProcessDatabase(job, "mail/jdoe.nsf", nullptr), nnstatus::kStopRequested);
  EXPECT_EQ(RecordingRenderer::Calls().size(), 3u);
  EXPECT_TRUE(Logged("ZKJrnProc: Terminated"));
  EXPECT_TRUE(Logged("ZKJrnProc: DB 'mail/jdoe.nsf'. 4 documents processed in 0 seconds (0/minute). 1 were skipped."));
  EXPECT_EQ(LastLine(), "ZKJrnProc: Stopped on request after 4 documents of 'mail/jdoe.nsf'; the rest were not processed");

  RecordingRenderer::Install();
  RecordingRenderer::Answer() = [](ZelkJobContext* job) -> STATUS {
    return job->DocCount == 25 ? nnstatus::kStopRequested : NOERROR;
  };
  EXPECT_EQ(ProcessDatabase(job, "mail/jdoe.nsf", nullptr), NOERROR);
  EXPECT_EQ(RecordingRenderer::Calls().size(), 24u);
  EXPECT_TRUE(Logged("ZKJrnProc: DB 'mail/jdoe.nsf'. 25 documents processed in 0 seconds (0/minute). 1 were skipped."));
}

// Rules: the text compiled is the rule with "SELECT " in front unless it
// holds that word anywhere, and the empty string literal at the end.
TEST_F(JobRunnerTest, RuleScopes) {
  MakeIssueMailFile();
  struct RuleCase {
    const char* name;
    const char* value;  // null: no setting
    STATUS status;
    std::string line;
    std::size_t rendered;
  };
  const std::string longRule = "Form = \"" + std::string(124, 'x') + "\"";  // 133 characters
  const RuleCase cases[] = {
      {"Selects", "Form = \"Appointment\"", NOERROR, "ZKJrnProc: DB 'mail/jdoe.nsf'. 1 documents processed", 1},
      {"NoSelectWord", "Form = (", nnstatus::kFormulaSyntax,
       "Plenthorn JrnProc: Unable to use 'ZELKScopeX' rule. 'SELECT Form = (; \"\"' does not compile", 0},
      {"SelectInsideAString", "\"select \" + (", nnstatus::kFormulaSyntax,
       "Plenthorn JrnProc: Unable to use 'ZELKScopeX' rule. '\"select \" + (; \"\"' does not compile", 0},
      {"SelectEndsALongerWord", "NOSELECT := (", nnstatus::kFormulaSyntax,
       "Plenthorn JrnProc: Unable to use 'ZELKScopeX' rule. 'NOSELECT := (; \"\"' does not compile", 0},
      // A text that holds the word and no SELECT statement selects everything.
      {"SelectInsideAStringCompiles", "Subject = \"SELECT Memo\"", NOERROR,
       "ZKJrnProc: DB 'mail/jdoe.nsf'. 25 documents processed", 24},
      {"Missing", nullptr, nnstatus::kNotFound, "Plenthorn JrnProc: Unable to find 'ZELKScopeX' rule in NOTES.INI", 0},
      {"Empty", "", nnstatus::kNotFound, "Plenthorn JrnProc: Unable to find 'ZELKScopeX' rule in NOTES.INI", 0},
      {"TooLong", longRule.c_str(), nnstatus::kNotFound,
       "Plenthorn JrnProc: 'ZELKScopeX' rule in NOTES.INI is longer than 132 characters; it is not used", 0},
  };
  for (const RuleCase& c : cases) {
    RecordingRenderer::Calls().clear();
    OSSetEnvironmentVariable("ZELKScopeX", c.value);
    const std::size_t before = Log().size();
    ZelkJobContext* job = Job(kJobModeConvert, kScopeRule);
    CopyFixedText(job->ScopeName, "X");
    STATUS s = ProcessDatabase(job, "mail/jdoe.nsf", nullptr);
    const std::string log = Log().substr(before);
    EXPECT_EQ(s == NOERROR, c.status == NOERROR) << c.name << ": " << s;
    if (c.status != NOERROR && c.status != nnstatus::kFormulaSyntax) {
      EXPECT_EQ(s, c.status) << c.name;
    }
    EXPECT_TRUE(HasLine(log, c.line)) << c.name << "\n" << log;
    EXPECT_EQ(RecordingRenderer::Calls().size(), c.rendered) << c.name;
    if (c.status != NOERROR) {
      EXPECT_EQ(log.find("DB '"), std::string::npos) << c.name << ": no statistics";
    }
  }
}

TEST_F(JobRunnerTest, OneDocumentByUnid) {
  MakeIssueMailFile();
  ZelkJobContext* job = Job(kJobModeExport, kScopeOneDocument);
  job->ReportInterval = 1;
  const std::string text = addintest::MemoUnid(7);
  job->ExportUnid[1] = std::stoul(text.substr(0, 8), nullptr, 16);
  job->ExportUnid[0] = std::stoul(text.substr(8, 8), nullptr, 16);
  job->ExportUnid[3] = std::stoul(text.substr(16, 8), nullptr, 16);
  job->ExportUnid[2] = std::stoul(text.substr(24, 8), nullptr, 16);
  EXPECT_EQ(ProcessDatabase(job, "mail/jdoe.nsf", nullptr), NOERROR);
  EXPECT_EQ(RenderedSubjects(), std::vector<std::string>{"Memo 7"});
  EXPECT_TRUE(Logged("ZKJrnProc:  Processed document 1. Subject: Memo 7"));
  EXPECT_TRUE(Logged("ZKJrnProc: 1 documents checked so far, of which 1 were converted and 0 skipped."));
  EXPECT_FALSE(HasLine(Log(), "ZKJrnProc: DB '"));

  // An unknown UNID: one skipped document, one error, no statistics.
  job->ExportUnid[0] ^= 0xFFFF;
  const std::size_t before = Log().size();
  EXPECT_EQ(ProcessDatabase(job, "mail/jdoe.nsf", nullptr), nnstatus::kNotFound);
  const std::string log = Log().substr(before);
  EXPECT_TRUE(HasLine(log, "ZKJrnProc: Unable to open note by unid.: ")) << log;
  EXPECT_EQ(job->Counters[kCounterSkipped], 1u);
  EXPECT_EQ(job->Counters[kCounterErrors], 1u);
  EXPECT_EQ(log.find("DB '"), std::string::npos);
  EXPECT_EQ(RecordingRenderer::Calls().size(), 1u);
}

// View runs read note IDs in batches; a MIME body is passed over without
// being counted, where a search run counts it.
TEST_F(JobRunnerTest, ViewRunReadsInBatches) {
  MakeIssueMailFile();
  nn::SetViewReadLimit(10);
  ZelkJobContext* job = Job(kJobModeLoad, kScopeNone);
  EXPECT_EQ(ProcessDatabase(job, "mail/jdoe.nsf", nullptr), NOERROR);
  EXPECT_EQ(LinesStarting("ZKJrnProc: Cycling"),
            (std::vector<std::string>{"ZKJrnProc: Cycling through batch of 10 documents...",
                                      "ZKJrnProc: Cycling through batch of 10 documents...",
                                      "ZKJrnProc: Cycling through batch of 5 documents..."}));
  EXPECT_TRUE(Logged("ZKJrnProc: Opening the All Documents view for loading in mail/jdoe.nsf..."));
  EXPECT_EQ(RecordingRenderer::Calls().size(), 24u);
  EXPECT_EQ(RecordingRenderer::Calls().front().subject, "Memo 2");
  EXPECT_TRUE(Logged("ZKJrnProc: DB 'mail/jdoe.nsf'. 24 documents processed in 0 seconds (0/minute)."));
}

TEST_F(JobRunnerTest, ViewRunStopsAtTheDocumentLimit) {
  MakeMailFile(DataDir(), "mail/a.nsf", addintest::PlainMemos(25));
  nn::SetViewReadLimit(10);
  ZelkJobContext* job = Job(kJobModeLoad, kScopeView);
  CopyFixedText(job->ViewName, "($All)");
  job->DocLimit = 10;
  job->ReportInterval = 5;
  EXPECT_EQ(ProcessDatabase(job, "mail/a.nsf", nullptr), NOERROR);
  EXPECT_EQ(RecordingRenderer::Calls().size(), 10u);
  EXPECT_EQ(LinesStarting("ZKJrnProc: Cycling").size(), 1u) << "no second batch is read";
  EXPECT_TRUE(Logged("ZKJrnProc: Opening the ($All) view for loading in mail/a.nsf..."));
  EXPECT_TRUE(Logged("ZKJrnProc: Loaded 10 documents from 'mail/a.nsf' (10/10 in current batch). 0 seconds elapsed."));
}

// A stop request between documents ends the run with "Terminated!", the
// statistics of what was done, the line that says how far it got and the
// stop status.
TEST_F(JobRunnerTest, ViewRunStopRequest) {
  MakeMailFile(DataDir(), "mail/big.nsf", addintest::PlainMemos(250));
  RecordingRenderer::Answer() = [](ZelkJobContext* job) -> STATUS {
    if (job->DocCount == 49) nn::RequestTaskStop();
    return NOERROR;
  };
  ZelkJobContext* job = Job(kJobModeConvert, kScopeView);
  EXPECT_EQ(ProcessDatabase(job, "mail/big.nsf", nullptr), nnstatus::kStopRequested);
  EXPECT_EQ(RecordingRenderer::Calls().size(), 50u);
  EXPECT_TRUE(Logged("ZKJrnProc: Terminated!: ")) << Log();
  EXPECT_TRUE(Logged("ZKJrnProc: DB 'mail/big.nsf'. 50 documents processed in 0 seconds (0/minute)."));
  EXPECT_EQ(LastLine(), "ZKJrnProc: Stopped on request after 50 documents of 'mail/big.nsf'; the rest were not processed");
}

// A failed rendering is logged with the note and its subject; the run
// goes on. A missing view ends the pass with its status.
TEST_F(JobRunnerTest, ViewRunFailures) {
  MakeMailFile(DataDir(), "mail/a.nsf", addintest::PlainMemos(3));
  RecordingRenderer::Answer() = [](ZelkJobContext* job) -> STATUS {
    return job->DocCount == 1 ? nnstatus::kGeneralFailure : NOERROR;
  };
  ZelkJobContext* job = Job(kJobModeConvert, kScopeView);
  EXPECT_EQ(ProcessDatabase(job, "mail/a.nsf", nullptr), NOERROR);
  EXPECT_EQ(RecordingRenderer::Calls().size(), 3u);
  EXPECT_EQ(LinesStarting("ZKJrnProc: Failed to process load logic for Note 0x").size(), 1u);
  EXPECT_TRUE(HasLine(Log(), "ZKJrnProc: Failed to process load logic for Note 0x")) << Log();
  EXPECT_NE(Log().find("'Memo 2': "), std::string::npos);

  CopyFixedText(job->ViewName, "Nowhere");
  EXPECT_EQ(ProcessDatabase(job, "mail/a.nsf", nullptr), nnstatus::kNotFound);
  EXPECT_TRUE(Logged("Plenthorn JrnProc: Unable to open Nowhere view for 'mail/a.nsf': "));
}

// Each pass starts its counters at 0; a file that does not open ends the
// pass with its status; a mail box switches an action pass to a monitor
// pass.
TEST_F(JobRunnerTest, PassEntry) {
  MakeMailFile(DataDir(), "mail/a.nsf", addintest::PlainMemos(3));
  MakeMailFile(DataDir(), "mail/b.nsf", addintest::PlainMemos(5));
  ZelkJobContext* job = Job(kJobModeConvert, kScopeAll);
  EXPECT_EQ(ProcessDatabase(job, "mail/a.nsf", nullptr), NOERROR);
  EXPECT_EQ(ProcessDatabase(job, "mail/b.nsf", nullptr), NOERROR);
  EXPECT_TRUE(Logged("ZKJrnProc: DB 'mail/a.nsf'. 3 documents processed in 0 seconds (0/minute)."));
  EXPECT_TRUE(Logged("ZKJrnProc: DB 'mail/b.nsf'. 5 documents processed in 0 seconds (0/minute)."));

  EXPECT_NE(ProcessDatabase(job, "mail/none.nsf", nullptr), NOERROR);
  EXPECT_TRUE(Logged("ZKJrnProc: Failed to load mail/none.nsf.: "));

  ASSERT_EQ(NSFDbCreate("x.box", DBCLASS_NOTEFILE, FALSE), NOERROR);
  EXPECT_EQ(ProcessDatabase(job, "x.box", nullptr), NOERROR);
  EXPECT_TRUE(Logged("Plenthorn JrnProc: Switching off Load mode for 'x.box' because it is a mail.box"));
  EXPECT_EQ(job->JobMode, kJobModeMonitor);
}

TEST(RunStatistics, DurationRateAndBreakdown) {
  struct DurationCase {
    LONG seconds;
    const char* text;
  };
  for (const DurationCase& c : {DurationCase{0, "0 seconds"}, DurationCase{59, "59 seconds"},
                                DurationCase{119, "119 seconds"}, DurationCase{125, "2:05 MM:SS"},
                                DurationCase{3599, "59:59 MM:SS"}, DurationCase{3725, "1:02:05 HH:MM:SS"}}) {
    char text[64];
    FormatRunDuration(c.seconds, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.seconds;
  }
  EXPECT_EQ(RunRate(30, 125), 14u);
  EXPECT_EQ(RunRate(30, 0), 0u);
  EXPECT_EQ(RunRate(4000000000u, 60), 4000000000u);  // counted in 64 bits
}

TEST_F(AddInTest, StatisticsBreakdownWordsEveryReason) {
  struct BreakdownCase {
    DWORD counters[kJobCounterCount];  // by kCounter* position
    WORD mode;
    const char* line;
  };
  // Positions: documents, skipped, drafts, calendar, Sametime, MIME, errors, converted.
  const BreakdownCase cases[] = {
      {{30, 3, 1, 2, 0, 0, 0, 27}, kJobModeExport, "ZKJrnProc: DB 'd.nsf': Of 3 skipped, 1 was a draft, 2 were calendar items"},
      {{30, 15, 2, 1, 2, 1, 2, 15}, kJobModeExport,
       "ZKJrnProc: DB 'd.nsf': Of 15 skipped, 2 were errors, 2 were drafts, 1 was a calendar item, 2 were Sametime "
       "items, 1 was already in MIME, 7 were unexplained"},
      {{9, 2, 0, 0, 1, 0, 1, 7}, kJobModeConvert,
       "ZKJrnProc: DB 'd.nsf': Of 2 skipped, 1 was an error, 1 was a Sametime item"},
      {{9, 4, 0, 0, 0, 3, 0, 5}, kJobModeConvert, "ZKJrnProc: DB 'd.nsf': Of 4 skipped, 3 were already in MIME, 1 was unexplained"},
  };
  for (const BreakdownCase& c : cases) {
    ZelkJobContext job;
    std::copy(std::begin(c.counters), std::end(c.counters), job.Counters);
    job.JobMode = c.mode;
    const std::size_t before = Log().size();
    LogRunStatistics(&job, "d.nsf", 125);
    const std::string log = Log().substr(before);
    EXPECT_TRUE(HasLine(log, std::string(c.line) + "\n")) << log;
  }
  EXPECT_TRUE(Logged("ZKJrnProc: DB 'd.nsf'. 27 documents exported in 2:05 MM:SS (14/minute). 3 were skipped."));
}

// The time a view run takes is measured on the task clock.
TEST_F(JobRunnerTest, ElapsedTimeOnTheTaskClock) {
  MakeMailFile(DataDir(), "mail/a.nsf", addintest::PlainMemos(25));
  RecordingRenderer::Answer() = [](ZelkJobContext*) -> STATUS {
    nn::AdvanceTaskClock(5000);
    return NOERROR;
  };
  ZelkJobContext* job = Job(kJobModeLoad, kScopeNone);
  job->ReportInterval = 25;
  EXPECT_EQ(ProcessDatabase(job, "mail/a.nsf", nullptr), NOERROR);
  EXPECT_TRUE(Logged("ZKJrnProc: Loaded 25 documents from 'mail/a.nsf' (25/25 in current batch). 125 seconds elapsed."));
  EXPECT_TRUE(Logged("ZKJrnProc: DB 'mail/a.nsf'. 25 documents processed in 2:05 MM:SS (12/minute)."));
}

// The collector of note IDs that the journal and monitor passes search with.
TEST_F(AddInTest, CollectMatchingNoteIds) {
  MakeMailFile(DataDir(), "mail/a.nsf", addintest::PlainMemos(4));
  DBHANDLE db = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("mail/a.nsf", &db), NOERROR);
  DHANDLE table = NULLHANDLE;
  ASSERT_EQ(IDCreateTable(sizeof(NOTEID), &table), NOERROR);
  EXPECT_EQ(NSFSearch(db, NULLHANDLE, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, CollectMatchingNoteId, &table, nullptr),
            NOERROR);
  EXPECT_EQ(IDEntries(table), 4u);
  SEARCH_MATCH noMatch{};
  EXPECT_EQ(CollectMatchingNoteId(&table, &noMatch, nullptr), NOERROR);
  EXPECT_EQ(IDEntries(table), 4u);
  IDDestroyTable(table);
  // A table that no longer exists ends the search with the insert's code.
  SEARCH_MATCH match{};
  match.SERetFlags = SE_FMATCH;
  match.ID.NoteID = 4;
  EXPECT_EQ(CollectMatchingNoteId(&table, &match, nullptr), nnstatus::kInvalidHandle);
  NSFDbClose(db);
}

} // namespace
