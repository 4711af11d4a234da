// The add-in's command line: each row is read by the reader (job fields,
// task state, lines) and then run by the task in this process (the lines
// of its pass and its shutdown line). Titles and export paths have their
// own table.
#include "addin_fixture.h"

#include <filesystem>

namespace {

using addintest::AddInTest;
using addintest::HasLine;

// What the task answers: the work done (or none asked for), a refused
// command line (no pass runs), a batch file that failed.
constexpr STATUS kDone = NOERROR;
// A row with this status is held to more than the code: the reader must fail too, and the task's
// log may not mention run_job.
constexpr STATUS kRefused = nnstatus::kBadArgument;
// Rows with this status name a mail file the test does not create. The reader accepts the line,
// since it does not need the file, and the failure comes later from the task's pass.
constexpr STATUS kFileFailed = nnstatus::kGeneralFailure;

struct CommandLineCase {
  // Becomes the suffix of the test's name in gtest, so it must be unique in the table and hold
  // just letters, digits or underscores.
  const char* name;
  std::vector<std::string> args;  // "%D" in an argument stands for the data directory
  STATUS status;                  // the task's answer; kRefused: the reader refuses the line too
  // Looked up one by one in the log after the reader ran. Extra lines in the log do not fail the
  // row, and their order is not checked.
  std::vector<std::string> readerLines;
  // Sees the job and task state as the reader left them, also after a refusal, while the files and
  // the target database are still open. nullptr where a row has nothing to check there.
  std::function<void(const ZelkJobContext&, const AddInTaskState&)> check;
  // Must hold at least one line, because the test calls back() on it and compares that one with
  // the end of the log.
  std::vector<std::string> taskLines;  // the last one is the shutdown line
  // Paths below the data directory, created before the reader and the task run. The default lets
  // rows that need no database leave the field out.
  std::vector<std::string> databases = {};
};

// One character short of a full id. Its letters are not what gets it refused: the row with
// "12ZZ5678" is accepted although it has non-hex characters too, so the length decides.
const std::string k31(31, 'u');
// Four different groups of eight hex digits, so that a group stored in the wrong place shows up in
// the UnidRead row.
const std::string k32 = "0123456789ABCDEF0011223344556677";
// Forty characters without a repeat, so a cut title shows where the cut fell. substr(1, 31) is
// "bcdefghijklmnopqrstuvwxyz012345": the first character is dropped and the last eight are cut
// off.
const std::string k40 = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";

// gtest builds the rows before a fixture exists, so the data directory is not known here.
// Arguments and expected lines carry "%D" instead, which the test replaces when it runs.
std::vector<CommandLineCase> Cases() {
  return {
      {"NoArguments", {}, kDone, {}, [](const ZelkJobContext& j, const AddInTaskState& t) {
         // The test itself puts the job in journal mode before the reader runs, so this shows that
         // an empty command line leaves the mode alone.
         EXPECT_EQ(j.JobMode, kJobModeJournal);
         EXPECT_FALSE(t.OneShot);
       },
       {"ZKJrnProc: 1) About to run_job with no multiprocessing in process 'Journal process' with filename ''",
        "ZKJrnProc: Shutdown"}},
      {"ConvertOneFile", {"-scope:all", "-convert", "a.nsf"}, kFileFailed, {},
       [](const ZelkJobContext& j, const AddInTaskState& t) {
         EXPECT_EQ(j.ScopeKind, kScopeAll);
         EXPECT_EQ(j.JobMode, kJobModeConvert);
         EXPECT_TRUE(t.OneShot);
         EXPECT_STREQ(j.ModeName, "a.nsf");
         EXPECT_STREQ(t.FileName, "a.nsf");
         // Counted in argv with the program name at 0: -scope:all is 1, -convert is 2, a.nsf is 3.
         // The index still points at the file just taken, not past it.
         EXPECT_EQ(t.NextFileIndex, 3);
         std::vector<nn::TaskStatusLine> lines = nn::TaskStatusLines();
         // Guards the back() below. A failed ASSERT in a lambda leaves just the lambda, so the
         // test goes on to close the handles and run the task.
         ASSERT_FALSE(lines.empty());
         EXPECT_EQ(lines.back().text, "ZKJrnProc: Convert Mode initiated.");
       },
       {"ZKJrnProc: Failed to load a.nsf.", "ZKJrnProc: Shutdown after a.nsf completed"}},
      {"ConvertWithoutScope", {"-convert", "a.nsf"}, kRefused,
       {"ZKJrnProc: -scope parameter required and must appear before -convert"}, nullptr, {"ZKJrnProc: Shutdown"}},
      {"ConvertAfterExport", {"-scope:all", "-export", "a.nsf", "-convert", "b.nsf"}, kRefused,
       {"ZKJrnProc: -convert cannot be combined with other action mode parameters such as -export"},
       [](const ZelkJobContext& j, const AddInTaskState& t) {
         // What was read before the refusal stands: the mode is still that of -export, and
         // -convert has not replaced it.
         EXPECT_EQ(j.JobMode, kJobModeExport);
         EXPECT_FALSE(t.OneShot);
       },
       {"ZKJrnProc: Shutdown"}},
      {"ExportAfterConvert", {"-scope:all", "-convert", "a.nsf", "-export", "b.nsf"}, kFileFailed, {},
       [](const ZelkJobContext& j, const AddInTaskState& t) {
         // The opposite order is accepted. The later action replaces the earlier one, and b.nsf
         // takes the place of a.nsf as the file to work on.
         EXPECT_EQ(j.JobMode, kJobModeExport);
         EXPECT_EQ(j.ExportFormat, kExportMbox);
         // Without -dir the mbox stream goes to standard output, which is why the test must not
         // close ExportFile blindly.
         EXPECT_EQ(j.ExportFile, stdout);
         EXPECT_TRUE(t.OneShot);
         EXPECT_STREQ(j.ModeName, "b.nsf");
       },
       {"ZKJrnProc: Failed to load b.nsf.", "ZKJrnProc: Shutdown after b.nsf completed"}},
      {"UnknownScopeWord", {"-scope:bogus", "-convert", "a.nsf"}, kRefused,
       {"ZKJrnProc -scope parameter required and must appear before -convert"},
       [](const ZelkJobContext& j, const AddInTaskState&) { EXPECT_EQ(j.ScopeKind, kScopeNone); },
       {"ZKJrnProc: Shutdown"}},
      {"UnidOf31Characters", {"-scope:unid", k31, "-convert", "a.nsf"}, kRefused,
       {"ZKJrnProc: -scope:unid requires a valid unique id as next parameter"}, nullptr, {"ZKJrnProc: Shutdown"}},
      {"UnidLast", {"-scope:unid"}, kRefused, {"ZKJrnProc: -scope:unid requires a valid unique id as next parameter"},
       nullptr, {"ZKJrnProc: Shutdown"}},
      {"UnidRead", {"-scope:universalid", k32, "-load", "a.nsf"}, kFileFailed, {},
       [](const ZelkJobContext& j, const AddInTaskState&) {
         EXPECT_EQ(j.ScopeKind, kScopeOneDocument);
         // The id's text has the high half of each pair first, the array the low half. So the
         // first group, 01234567, lands in element 1 and the second, 89ABCDEF, in element 0; the
         // Note pair is swapped the same way.
         EXPECT_EQ(j.ExportUnid[0], 0x89ABCDEFu);  // File low
         EXPECT_EQ(j.ExportUnid[1], 0x01234567u);  // File high
         EXPECT_EQ(j.ExportUnid[2], 0x44556677u);  // Note low
         EXPECT_EQ(j.ExportUnid[3], 0x00112233u);  // Note high
       },
       {"ZKJrnProc: Shutdown after a.nsf completed"}},
      {"UnidGroupStopsAtFirstNonHexDigit", {"-scope:unid", "12ZZ5678" + k32.substr(8)}, kDone, {},
       [](const ZelkJobContext& j, const AddInTaskState&) { EXPECT_EQ(j.ExportUnid[1], 0x12u); },
       {"ZKJrnProc: Shutdown"}},
      {"FormatEmlInCapitals", {"-fmt:EML"}, kDone, {},
       [](const ZelkJobContext& j, const AddInTaskState&) { EXPECT_EQ(j.ExportFormat, kExportEml); },
       {"ZKJrnProc: Shutdown"}},
      {"FormatDotMbox", {"-fmt:eml", "-fmt:.mbox"}, kDone, {},
       [](const ZelkJobContext& j, const AddInTaskState&) { EXPECT_EQ(j.ExportFormat, kExportMbox); },
       {"ZKJrnProc: Shutdown"}},
      {"FormatHtml", {"-fmt:html"}, kRefused,
       {"ZKJrnProc: -fmt is restricted to -fmt:eml or -fmt:mbox in this version"}, nullptr, {"ZKJrnProc: Shutdown"}},
      {"ForwardWithAddress", {"-sendto:x@example.com", "-scope:all", "-forward", "a.nsf"}, kFileFailed,
       {"ZKJrnProc: -forward limited to 10 emails unless -max parameter is added"},
       [](const ZelkJobContext& j, const AddInTaskState&) {
         EXPECT_EQ(j.JobMode, kJobModeForward);
         // The limit -forward sets when no -max is given. The next row shows a -max25 after
         // -forward replacing it.
         EXPECT_EQ(j.DocLimit, 10u);
         EXPECT_STREQ(j.JournalRecipient, "x@example.com");
       },
       {"ZKJrnProc: Shutdown after a.nsf completed"}},
      {"ForwardLimitReplacedByMax", {"-sendto:x", "-scope:all", "-forward", "-max25", "a.nsf"}, kDone,
       {"ZKJrnProc: Pipeline output limited to 25 documents"},
       [](const ZelkJobContext& j, const AddInTaskState&) { EXPECT_EQ(j.DocLimit, 25u); }, {"ZKJrnProc: Shutdown"}},
      {"ForwardWithoutAddress", {"-scope:all", "-forward", "a.nsf"}, kRefused,
       {"ZKJrnProc: -sendto parameter required and must appear before -forward"}, nullptr, {"ZKJrnProc: Shutdown"}},
      {"MaxAlone", {"-max"}, kDone, {"ZKJrnProc: Pipeline output limited to 100 documents"},
       [](const ZelkJobContext& j, const AddInTaskState&) { EXPECT_EQ(j.DocLimit, 100u); }, {"ZKJrnProc: Shutdown"}},
      {"MaxReadToFirstNonDigit", {"-max25x"}, kDone, {"ZKJrnProc: Pipeline output limited to 25 documents"},
       [](const ZelkJobContext& j, const AddInTaskState&) { EXPECT_EQ(j.DocLimit, 25u); }, {"ZKJrnProc: Shutdown"}},
      {"ArchiveWithoutTarget", {"-scope:all", "-archive", "a.nsf"}, kRefused,
       {"ZKJrnProc: -targetdb parameter required and must appear before -archive"}, nullptr, {"ZKJrnProc: Shutdown"}},
      {"ArchiveWithBadTarget", {"-targetdb:missing.nsf", "-scope:all", "-archive", "a.nsf"}, kRefused,
       {"ZKJrnProc: invalid -targetdb specified for -archive: 'missing.nsf' does not exist; create it first"}, nullptr,
       {"ZKJrnProc: Shutdown"}},
      {"ArchiveWithTarget", {"-targetdb:arc.nsf", "-scope:all", "-archive", "a.nsf"}, kFileFailed, {},
       [](const ZelkJobContext& j, const AddInTaskState&) {
         EXPECT_EQ(j.JobMode, kJobModeArchive);
         // The reader opens the target itself, so this row needs arc.nsf to exist, and the test
         // has to close the handle afterwards.
         EXPECT_NE(j.TargetDbHandle, NULLHANDLE);
       },
       {"ZKJrnProc: Shutdown after a.nsf completed"}, {"arc.nsf"}},
      {"MailBoxAlone", {"-mbox"}, kDone,
       {"ZKJrnProc: Process monitoring mail.box"},
       [](const ZelkJobContext& j, const AddInTaskState& t) {
         EXPECT_EQ(j.JobMode, kJobModeMonitor);
         EXPECT_TRUE(t.OneShot);
         // No file was named on the command line; -mbox alone fills in the file name and makes the
         // run a one-shot.
         EXPECT_STREQ(t.FileName, "mail.box");
         EXPECT_STREQ(j.ModeName, "mail.box");
         EXPECT_EQ(nn::TaskStatusLines().back().text, "ZKJrnProc: Mailbox monitor initiated.");
       },
       {"ZKJrnProc: Monitor process mail.box shutdown"}},
      {"PipelineTarget", {"-dXYZW"}, kDone, {"ZKJrnProc: Pipeline set to output to XYZW"},
       [](const ZelkJobContext& j, const AddInTaskState& t) {
         EXPECT_EQ(j.JobMode, kJobModeMonitor);
         EXPECT_FALSE(t.OneShot);
       },
       {"ZKJrnProc: Monitor manager shutdown"}},
      {"PipelineCurrentDirectory", {"-dXY"}, kDone, {"ZKJrnProc: Pipeline set to output to current directory"},
       nullptr, {"ZKJrnProc: Monitor manager shutdown"}},
      {"ViewNameByV", {"-v($Inbox)", "-r7"}, kDone, {},
       [](const ZelkJobContext& j, const AddInTaskState&) {
         EXPECT_STREQ(j.ViewName, "($Inbox)");
         EXPECT_EQ(j.ReportInterval, 7u);
       },
       {"ZKJrnProc: Shutdown"}},
      {"ScopeViewWithoutName", {"-scope:folder"}, kDone, {},
       [](const ZelkJobContext& j, const AddInTaskState&) {
         EXPECT_EQ(j.ScopeKind, kScopeView);
         // A missing name after -scope:folder falls back to this view instead of refusing the
         // line, unlike -scope:unid with nothing after it.
         EXPECT_STREQ(j.ViewName, "($All)");
         EXPECT_STREQ(j.ScopeName, "($All)");
       },
       {"ZKJrnProc: Shutdown"}},
      {"LongTitleWithoutSeparators", {"-scope:all", "-convert", k40}, kFileFailed, {},
       [](const ZelkJobContext& j, const AddInTaskState&) { EXPECT_EQ(std::string(j.ModeName), k40.substr(1, 31)); },
       {"ZKJrnProc: Shutdown after " + k40.substr(1, 31) + " completed"}},
      {"ExportEmlToDirectory", {"-dir:%D/out.d", "-fmt:eml", "-scope:all", "-export", "C:\\mail\\jdoe.nsf"}, kFileFailed,
       {"ZKJrnProc: Logging errors to %D/out.d/jdoe.log"},
       [](const ZelkJobContext& j, const AddInTaskState&) {
         EXPECT_NE(j.ErrorLogFile, nullptr);
         // With eml there is no single output stream, not even standard output; what the reader
         // opens in the directory is the error log, jdoe.log.
         EXPECT_EQ(j.ExportFile, nullptr);
         EXPECT_EQ(j.ErrorLogCount, 0);
       },
       {"ZKJrnProc: Shutdown after C:\\mail\\jdoe.nsf completed"}},
      {"ExportMboxToDirectory", {"-dir:%D/out.d/", "-scope:all", "-export", "jdoe.nsf"}, kFileFailed,
       {"ZKJrnProc: Pipeline opened output to %D/out.d/jdoe.mbox"},
       [](const ZelkJobContext& j, const AddInTaskState&) { EXPECT_NE(j.ExportFile, nullptr); },
       {"ZKJrnProc: Shutdown after jdoe.nsf completed"}},
      // A folder stands where the stream would go.
      {"ExportMboxStreamDoesNotOpen", {"-dir:%D/out.d", "-scope:all", "-export", "jdoe.nsf"}, kRefused,
       {"ZKJrnProc: Pipeline output failed with %D/out.d/jdoe.mbox"}, nullptr,
       {"ZKJrnProc: Shutdown after jdoe.nsf completed"}, {"out.d/jdoe.mbox/x.nsf"}},
      {"DirectoryTooLong", {"-dir:%D/" + std::string(131, 'd')}, kRefused,
       {"ZKJrnProc: -dir: is longer than 130 characters"}, nullptr, {"ZKJrnProc: Shutdown"}},
      {"BccTooLong", {"-bcc:" + std::string(132, 'b')}, kRefused, {"ZKJrnProc: -bcc: is longer than 131 characters"},
       nullptr, {"ZKJrnProc: Shutdown"}},
      {"SendToTooLong", {"-sendto:" + std::string(132, 's')}, kRefused,
       {"ZKJrnProc: -sendto: is longer than 131 characters"}, nullptr, {"ZKJrnProc: Shutdown"}},
      {"ShortViewNameTooLong", {"-v" + std::string(64, 'v')}, kRefused, {"ZKJrnProc: -v is longer than 63 characters"},
       nullptr, {"ZKJrnProc: Shutdown"}},
      {"ScopeNameTooLong", {"-scope:rule", std::string(132, 'r')}, kRefused,
       {"ZKJrnProc: -scope: is longer than 131 characters"}, nullptr, {"ZKJrnProc: Shutdown"}},
      {"ViewNameTooLong", {"-scope:view", std::string(132, 'v')}, kRefused,
       {"ZKJrnProc: -scope: is longer than 131 characters"}, nullptr, {"ZKJrnProc: Shutdown"}},
      {"FileNameTooLong", {"-scope:all", "-convert", std::string(260, 'f')}, kRefused,
       {"ZKJrnProc: the file name is longer than 259 characters"}, nullptr, {"ZKJrnProc: Shutdown"}},
      {"ExportPathTooLong", {"-dir:%D/" + std::string(80, 'd'), "-scope:all", "-export", std::string(170, 'f') + ".nsf"},
       kRefused, {"ZKJrnProc: the export path is longer than 259 characters"}, nullptr,
       {"ZKJrnProc: Shutdown after " + std::string(31, 'f') + " completed"}},
  };
}

// gtest finds this through the argument's namespace and calls it to show a row in its messages.
// Without it a row would be printed as raw bytes.
void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

class CommandLineTest : public AddInTest, public ::testing::WithParamInterface<CommandLineCase> {
 protected:
  std::vector<std::string> Expand(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    // Takes a copy of each argument, because the row is const and its "%D" is needed again for the
    // task's run.
    for (std::string a : args) {
      // The search goes on behind the inserted path, so a "%D" inside the data directory's own
      // name is not replaced again.
      for (std::size_t at = a.find("%D"); at != std::string::npos; at = a.find("%D", at + DataDir().size())) {
        a.replace(at, 2, DataDir());
      }
      out.push_back(a);
    }
    return out;
  }
  std::string Expand(const std::string& line) { return Expand(std::vector<std::string>{line})[0]; }
};

TEST_P(CommandLineTest, ReaderThenTask) {
  const CommandLineCase& c = GetParam();
  SetIni("ZELKJournalDebug", "4");
  for (const std::string& db : c.databases) {
    // For "out.d/jdoe.mbox/x.nsf" this turns jdoe.mbox into a folder, which is what stops the
    // export stream of that row from opening.
    std::filesystem::create_directories(std::filesystem::path(DataFile(db)).parent_path());
    ASSERT_EQ(NSFDbCreate(db.c_str(), DBCLASS_NOTEFILE, FALSE), NOERROR) << db;
  }
  std::vector<std::string> args = Expand(c.args);
  // Must come before the pointers below are taken, since inserting moves the strings. The task's
  // run further down gets its arguments without this name.
  args.insert(args.begin(), "nZKJrnProc64");
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must stay unchanged for as long as argv is
  // in use.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The reader, with the task's status line as start-up leaves it.
  HMODULE module = NULLHANDLE;
  AddInQueryDefaults(&module, nullptr);
  ASSERT_EQ(AddInSetDefaults(module, AddInCreateStatusLine("Plenthorn")), NOERROR);
  AddInTaskState task;
  ZelkJobContext job;
  job.JobMode = kJobModeJournal;
  ZelkSettings settings{};
  const bool refused = c.status == kRefused;
  // Compares just success against failure; the exact status is checked on the task's answer. The
  // closing null pointer is not part of the count, which is why it uses args.size().
  EXPECT_EQ(ReadCommandLine(&task, &job, &settings, static_cast<int>(args.size()), argv.data()) != NOERROR,
            refused);
  for (const std::string& line : c.readerLines) EXPECT_TRUE(HasLine(Log(), Expand(line))) << line << "\n" << Log();
  if (c.check) c.check(job, task);
  // The reader leaves its files open for the caller. They are closed here before the task opens
  // the same paths again, and standard output is spared because the rest of the test run still
  // writes to it.
  if (job.ExportFile != nullptr && job.ExportFile != stdout) std::fclose(job.ExportFile);
  if (job.ErrorLogFile != nullptr) std::fclose(job.ErrorLogFile);
  if (job.TargetDbHandle != NULLHANDLE) NSFDbClose(job.TargetDbHandle);

  // The task with the same arguments, stopped at its first idle delay.
  const std::size_t before = Log().size();
  EXPECT_EQ(RunTaskStatus(Expand(c.args)), c.status);
  // The log keeps growing, so the reader's part is cut off. Otherwise a line the reader wrote
  // could satisfy an expectation meant for the task.
  const std::string taskLog = Log().substr(before);
  for (const std::string& line : c.taskLines) EXPECT_TRUE(HasLine(taskLog, Expand(line))) << line << "\n" << taskLog;
  // Stricter than the loop above: the shutdown line must be the very last one in the log.
  EXPECT_EQ(LastLine(), Expand(c.taskLines.back()));
  if (refused) {
    EXPECT_EQ(taskLog.find("run_job"), std::string::npos) << "a refused command line ran a pass";
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, CommandLineTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; });

// Titles from file arguments, and the outputs of a one-shot export.
TEST(CommandLineNames, TitlesAndExportPaths) {
  struct TitleCase {
    std::string argument, title;
  };
  // A title has room for 31 characters. A longer path is cut behind a separator:
  // "2016\mail\verylongname.nsf" is 26 characters and fits, while "archive\" in front would make
  // 34. A name too long by itself is cut like k40 without a folder.
  const TitleCase titles[] = {
      {"a.nsf", "a.nsf"},
      {k40, k40.substr(1, 31)},
      {"C:\\data\\archive\\2016\\mail\\verylongname.nsf", "2016\\mail\\verylongname.nsf"},
      {"C:/data/archive/2016/mail/verylongname.nsf", "2016/mail/verylongname.nsf"},
      {"C:\\data\\archive\\2016\\mail\\" + k40, k40.substr(1, 31)},
      {std::string(40, 'x') + "\\", "earlier"},  // nothing after the last cut: the title is kept
  };
  for (const TitleCase& t : titles) {
    // Filled anew for each row, because the last row expects to find this text untouched.
    char title[34] = "earlier";
    DeriveProcessTitle(t.argument.c_str(), title, 32);
    EXPECT_EQ(title, t.title) << t.argument;
  }
  struct PathCase {
    const char* directory;
    const char* argument;
    int format;
    const char* path;
  };
  // The path is the folder, the argument's name without its folders and last extension, then .mbox
  // or .log. So "mail/jdoe.v2.nsf" keeps its ".v2", and a separator is added where the folder does
  // not end in one.
  const PathCase paths[] = {
      {"D:\\out\\", "C:\\mail\\jdoe.nsf", kExportMbox, "D:\\out\\jdoe.mbox"},
      {"D:\\out\\", "C:\\mail\\jdoe.nsf", kExportEml, "D:\\out\\jdoe.log"},
      {"/out.d/", "jdoe", kExportMbox, "/out.d/jdoe.mbox"},      // the dot of the folder stays
      {"/out.d/", "mail/jdoe.v2.nsf", kExportEml, "/out.d/jdoe.v2.log"},
      {"/out", "mail/jdoe.nsf", kExportMbox, "/out/jdoe.mbox"},
  };
  for (const PathCase& p : paths) {
    char path[kFileNameSize];
    // ASSERT rather than EXPECT, as the buffer starts uninitialised and is compared as text next.
    ASSERT_TRUE(BuildExportPath(p.directory, p.argument, p.format, path)) << p.argument;
    EXPECT_STREQ(path, p.path);
  }
  char path[kFileNameSize];
  // 252 characters of folder and the 9 of "jdoe.mbox" make 261, beyond the 259 an export path may
  // have.
  const std::string dir = "/" + std::string(250, 'd') + "/";
  EXPECT_FALSE(BuildExportPath(dir.c_str(), "jdoe.nsf", kExportMbox, path));
  // A failed call leaves an empty string, not a shortened path that could name some other file.
  EXPECT_STREQ(path, "");
}

} // namespace
