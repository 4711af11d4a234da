// The message processor: the gate, the rendering switch, the journal memo
// path, the option text, the attachment name, the caught failures and the
// status line.
#include "message_fixture.h"

#include "processor/conversion_step.h"
#include "processor/running_product.h"

#include "nnotes/addin.h"
#include "support/background_program.h"
#include "support/mime_probe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <functional>
#include <new>
#include <stdexcept>

namespace msgtest {
namespace {

using Kind = WriterCall::Kind;

// This path takes two writer calls. The first renders the message into a buffer, which becomes an
// .eml attachment of the memo; the second converts the body of the memo itself. The order matters,
// because the memo's conversion can refer to the attachment by name.
TEST_F(MessageTest, JournalMemoAttachesTheMessageAndConvertsTheMemoBody) {
  const STATUS status = Render(kJobModeJournalMemo);

  ASSERT_EQ(calls().size(), 2u) << Log();
  const WriterCall& render = calls()[0];
  EXPECT_EQ(render.Call, Kind::Generate);
  EXPECT_TRUE(render.ToBuffer);
  EXPECT_EQ(render.Note, message());
  EXPECT_EQ(render.ItemName, "Body");
  EXPECT_EQ(render.HtmlHeader,
            "Content-type: text/html; charset=iso-8859-1  \r\nContent-Disposition: inline\r\n"
            "Content-Transfer-Encoding: 8bit");
  EXPECT_EQ(render.Result, NOERROR);
  const WriterCall& memoBody = calls()[1];
  EXPECT_EQ(memoBody.Call, Kind::Convert);
  EXPECT_EQ(memoBody.Note, memo());
  EXPECT_EQ(memoBody.OutputName, "Body");
  EXPECT_EQ(memoBody.Stream, nullptr);
  EXPECT_EQ(memoBody.PlainHeader, "Content-type: text/plain; charset=\"UTF-8\"\r\nContent-Transfer-Encoding: 8bit");
  // The processor answers with the writer's outcome.
  EXPECT_EQ(status, memoBody.Result);

  // The name comes from the subject "Quarterly: report?": the colon and the question mark each
  // become an underscore, and .eml is added.
  EXPECT_EQ(AttachmentNames(memo()), std::vector<std::string>{"Quarterly_ report_.eml"});
  const std::string eml = Attachment(memo(), "Quarterly_ report_.eml");
  // The attachment must hold text only. A terminator or unused buffer space written along with it
  // would show up as a zero byte.
  EXPECT_EQ(eml.find('\0'), std::string::npos);
  const nntest::MimeProbeResult probe = nntest::RunMimeProbe(eml);
  ASSERT_EQ(probe.status, 0) << probe.error;
  EXPECT_EQ(probe.Header("Subject"), "Quarterly: report?");
  EXPECT_NE(probe.data.dump().find("Hello world"), std::string::npos);

  // Both cached texts must be gone once the message is finished, since the session goes on to
  // serve other messages and leftovers could reach them.
  EXPECT_EQ(session()->LengthOfCachedStuff("ActOnText"), 0u);
  EXPECT_EQ(session()->LengthOfCachedStuff("JournalHeader"), 0u);
  // The ID starts at 1, so the 0 expected below has to come from the call itself and cannot be the
  // initial value.
  NOTEID memoId = 1;
  NSFNoteGetInfo(memo(), _NOTE_ID, &memoId);
  EXPECT_EQ(memoId, 0u) << "the memo is saved by its caller";
  EXPECT_FALSE(NSFItemIsPresent(message(), "$ZKBody", MAXWORD));
}

// The option text of the first writer call, for settings and job fields.
struct OptionCase {
  const char* name;
  WORD mode;
  // Runs after the fields and settings shared by the rows have been reset, so a row sets only what
  // it is about.
  std::function<void(ZelkJobContext&, ZelkSettings&)> setup;
  // Pieces that must appear exactly, including their quotes and blanks. The blanks are part of the
  // check because they separate one option from the next.
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

// CVTB has two places, B for bitmaps and S for object links, with a blank for the one that is
// missing: 'B ', ' S' or 'BS'. With neither flag the value is 'No'.
TEST_F(MessageTest, OptionTextFollowsSettingsAndJob) {
  const std::vector<OptionCase> cases = {
      {"journal defaults", kJobModeJournalMemo, [](ZelkJobContext&, ZelkSettings&) {},
       {" SupportOutlook=Yes ", "CVTB='No' ", "ProcName='' ", "LogImprovements='yes' CacheContext='yes' ",
        " OutputToEvent='16384' OutputAllToEvent='Yes' RenderBegin='Yes' ", " CacheJournalHeader='0' ",
        " charset='iso-8859-1' "},
       {"DefaultBCC=", "UseAttachedFile="}},
      {"bitmaps only", kJobModeJournalMemo, [](ZelkJobContext& j, ZelkSettings&) { j.HasBitmaps = 1; },
       {"CVTB='B ' "}, {}},
      {"object links only", kJobModeJournalMemo, [](ZelkJobContext& j, ZelkSettings&) { j.HasObjectLinks = 1; },
       {"CVTB=' S' "}, {}},
      {"both, bitmaps skipped", kJobModeJournalMemo,
       [](ZelkJobContext& j, ZelkSettings& s) {
         // Skipping bitmaps changes more than the B: with both flags set the value becomes 'No',
         // not ' S'.
         j.HasBitmaps = j.HasObjectLinks = 1;
         s.SkipNotesBitmaps = 1;
       },
       {"CVTB='No' "}, {"CVTB='BS'"}},
      {"both", kJobModeJournalMemo, [](ZelkJobContext& j, ZelkSettings&) { j.HasBitmaps = j.HasObjectLinks = 1; },
       {"CVTB='BS' "}, {}},
      {"extended CSS", kJobModeJournalMemo, [](ZelkJobContext&, ZelkSettings& s) { s.SupportExtendedCSS = 1; },
       {" SupportOutlook=No "}, {}},
      {"label and blind copy with a quote", kJobModeJournalMemo,
       [](ZelkJobContext& j, ZelkSettings&) {
         std::snprintf(j.JobLabel, sizeof j.JobLabel, "AddIn");
         // The apostrophe in the address rules out single quotes around the value, so the option
         // is expected in double quotes, while the plain label above stays in single ones.
         std::snprintf(j.DefaultBcc, sizeof j.DefaultBcc, "o'neil@acme.com");
       },
       {"ProcName='AddIn' ", "DefaultBCC=\"o'neil@acme.com\" "}, {}},
      {"envelope 2", kJobModeJournalMemo, [](ZelkJobContext&, ZelkSettings& s) { s.JournalingWithEnvelope = 2; },
       {" CacheJournalHeader='2' "}, {}},
      {"quoted-printable", kJobModeJournalMemo, [](ZelkJobContext&, ZelkSettings& s) { s.QuotedPrintable = 1; },
       {" charset='UTF-8' ContentTransferEncoding='quoted-printable' "}, {}},
      {"base options first", kJobModeLoad,
       [](ZelkJobContext& j, ZelkSettings&) { j.BaseOptions = "Base='1'"; },
       {"Base='1'   SupportOutlook=Yes ", "LogImprovements='yes'"}, {"OutputToEvent=", "CacheJournalHeader="}},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZelkJobContext* job = Job(c.mode);
    // Each field and setting that a row may change is put back here, so no row depends on the ones
    // before it.
    job->HasBitmaps = job->HasObjectLinks = 0;
    job->JobLabel[0] = job->DefaultBcc[0] = '\0';
    job->BaseOptions = nullptr;
    settings().SupportExtendedCSS = settings().SkipNotesBitmaps = settings().QuotedPrintable = 0;
    settings().JournalingWithEnvelope = 0;
    c.setup(*job, settings());
    // The gate converts links and clears the flags; the option text reads
    // them afterwards, so they are set again from the gate's hook.
    const DWORD bitmaps = job->HasBitmaps;
    const DWORD objects = job->HasObjectLinks;
    // The flags are captured by value, because the job's own are cleared before the hook gets to
    // them. The hook is called at several named points and acts only at the conversion, after the
    // gate and before the option text is built.
    SetProcessorFaultHook([job, bitmaps, objects](const char* where) {
      if (std::string(where) == "conversion") {
        job->HasBitmaps = bitmaps;
        job->HasObjectLinks = objects;
      }
    });
    // The recorded calls pile up over all rows, so the first call of this row is found at the
    // count taken before it. Later calls, such as the memo body's, are not looked at.
    const std::size_t before = calls().size();
    RenderMessage(job);
    // Stops the test if no call was recorded, since the index below would then lie past the end.
    ASSERT_GT(calls().size(), before) << Log();
    const std::string options = calls()[before].Options;
    for (const std::string& p : c.present) EXPECT_NE(options.find(p), std::string::npos) << p << " in " << options;
    for (const std::string& a : c.absent) EXPECT_EQ(options.find(a), std::string::npos) << a << " in " << options;
  }
}

// The envelope setting travels through both calls. With 2, the rendering call carries
// CacheJournalHeader='2' and the memo body's call carries Envelope='2' and also names
// JournalHeader.txt. With 0 or 1 no header file is named.
TEST_F(MessageTest, JournalMemoEnvelopeKeysAndPartHeaders) {
  AcceptWriterCalls();
  struct Case {
    WORD envelope;
    const char* reuse;
    bool headerAttached;
  } cases[] = {
      {0, " UseAttachedFile='Quarterly_ report_.eml'  Envelope='0' OverrideSave='Yes' Overwrite='yes' ", false},
      {1, " UseAttachedFile='Quarterly_ report_.eml'  Envelope='1' OverrideSave='Yes' Overwrite='yes' ", false},
      {2,
       " UseAttachedFile='Quarterly_ report_.eml' UseHeaderFile='JournalHeader.txt' Envelope='2' OverrideSave='Yes' "
       "Overwrite='yes' ",
       true},
      {3,
       " UseAttachedFile='Quarterly_ report_.eml' UseHeaderFile='JournalHeader.txt' Envelope='3' OverrideSave='Yes' "
       "Overwrite='yes' ",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.envelope);
    const std::size_t before = calls().size();
    Job(kJobModeJournalMemo);
    settings().JournalingWithEnvelope = c.envelope;
    RenderMessage(&job());
    ASSERT_EQ(calls().size(), before + 2) << Log();
    const WriterCall& render = calls()[before];
    EXPECT_NE(render.Options.find(" CacheJournalHeader='" + std::to_string(c.envelope) + "' "), std::string::npos);
    // The attachment is made from the outcome of this first call, so its options cannot name it
    // yet; only the second call does.
    EXPECT_EQ(render.Options.find("UseAttachedFile="), std::string::npos);
    const WriterCall& body = calls()[before + 1];
    EXPECT_NE(body.Options.find(c.reuse), std::string::npos) << body.Options;
    // Both the name and the filename parameter must be present to count as named. Only envelope 3
    // is expected to have them, so for 0, 1 and 2 the result must be false.
    const bool named = body.HtmlHeader.find("name=\"Quarterly_ report_.eml\"") != std::string::npos &&
                       body.HtmlHeader.find("filename=\"Quarterly_ report_.eml\"") != std::string::npos;
    EXPECT_EQ(named, c.envelope == 3) << body.HtmlHeader;
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // header begins with the message/rfc822 type.
    EXPECT_EQ(body.HtmlHeader.rfind("Content-type: message/rfc822; ", 0), 0u) << body.HtmlHeader;
    EXPECT_EQ(session()->LengthOfCachedStuff("ActOnText"), 0u);
    EXPECT_EQ(session()->LengthOfCachedStuff("JournalHeader"), 0u);
  }
}

TEST_F(MessageTest, OptionTextThatCannotBeQuotedOrDoesNotFitConvertsNothing) {
  ZelkJobContext* job = Job(kJobModeJournalMemo);
  // An option value is enclosed in a character it does not contain itself. This one contains the
  // single quote, the double quote, the bar and the tilde, so none is left to enclose it and the
  // message is refused before any writer call.
  std::snprintf(job->DefaultBcc, sizeof job->DefaultBcc, "a'b\"c|d~e");
  EXPECT_EQ(RenderMessage(job), nnstatus::kGeneralFailure);
  EXPECT_TRUE(calls().empty());
  EXPECT_NE(Log().find("holds every option delimiter"), std::string::npos);

  // The blind copy address is cleared first, or the quoting failure would occur again and hide the
  // one about length.
  job->DefaultBcc[0] = '\0';
  // The job holds only a pointer to this text, so the string has to live until the render is over.
  // Text that is too long must give an error and not be cut, since a cut could end in the middle
  // of an option.
  const std::string big(2100, 'k');
  job->BaseOptions = big.c_str();
  EXPECT_EQ(RenderMessage(job), nnstatus::kNoMemory);
  EXPECT_TRUE(calls().empty());
  EXPECT_NE(Log().find("do not fit their buffer"), std::string::npos);
  EXPECT_TRUE(AttachmentNames(memo()).empty());
}

// Characters such as the colon are replaced, line breaks are dropped, trailing blanks are trimmed
// and long subjects are cut. When nothing usable is left, or the subject holds a tab or a
// character outside ASCII, the name falls back to Email.eml.
TEST_F(MessageTest, AttachmentNameComesFromTheSubject) {
  struct Case {
    std::string subject;
    const char* name;
  } cases[] = {
      {"Quarterly: report?", "Quarterly_ report_.eml"},
      {"Re - plan 2", "Re - plan 2.eml"},
      {"", "Email.eml"},
      {"Caf\x82 menu", "Email.eml"},  // LMBCS e-acute: not ASCII
      {std::string(60, 'a'), "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.eml"},
      {"trailing   ", "trailing.eml"},
      {"     ", "Email.eml"},
      {"two\r\nlines", "twolines.eml"},
      {"tab\there", "Email.eml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    // The empty row stands for a message without a subject: the item is deleted, not set to an
    // empty text.
    if (c.subject.empty()) {
      NSFItemDelete(message(), "Subject", MAXWORD);
    } else {
      NSFItemSetText(message(), "Subject", c.subject.c_str(), static_cast<WORD>(c.subject.size()));
    }
    char name[kAttachmentNameSize];
    MessageAttachmentName(session(), message(), name);
    EXPECT_STREQ(name, c.name);
  }
}

// The limit is a piece of text looked for in the database path, here mail\jdoe.nsf, and case
// counts: "mail" is found, "Mail" is not. One matching value is enough. A series that starts at 2
// sets no limit, so "sales" there still lets the message through.
TEST_F(MessageTest, GateAppliesTheDatabaseLimit) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> ini;
    int allowed;
  } cases[] = {
      {"no limit", {}, 1},
      {"piece at the start", {{"ZELKLimitToDB1", "mail"}}, 1},
      {"piece after a folder", {{"ZELKLimitToDB1", "jdoe"}}, 1},
      {"written with a backslash", {{"ZELKLimitToDB1", "mail\\jdoe"}}, 1},
      {"other case", {{"ZELKLimitToDB1", "Mail"}}, 0},
      {"not there", {{"ZELKLimitToDB1", "sales"}}, 0},
      {"second value", {{"ZELKLimitToDB1", "sales"}, {"ZELKLimitToDB2", "mail"}}, 1},
      {"series starting at 2", {{"ZELKLimitToDB2", "sales"}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both keys are emptied before each row so that no limit is carried over from the previous
    // one. An empty value counts as not set, as the row without limits shows.
    for (const char* key : {"ZELKLimitToDB1", "ZELKLimitToDB2"}) SetIni(key, "");
    for (const auto& [key, value] : c.ini) SetIni(key, value);
    Job(kJobModeJournalMemo);
    EXPECT_EQ(ProcessPlenthornLogic(&job(), message()), c.allowed);
  }
  // Without a job the gate answers 0, which refuses the message.
  EXPECT_EQ(ProcessPlenthornLogic(nullptr, message()), 0);
}

TEST_F(MessageTest, RefusedMessageGives257AndRendersNothing) {
  // The path mail\jdoe.nsf does not contain "archive", so the gate refuses the message. The caller
  // sees a failure status, and the log gives the reason.
  SetIni("ZELKLimitToDB1", "archive");
  SetIni("ZELKJournalDebug", "2");
  EXPECT_EQ(Render(kJobModeJournalMemo), nnstatus::kGeneralFailure);
  EXPECT_TRUE(calls().empty());
  EXPECT_NE(Log().find("skipped 'mail\\jdoe.nsf' because not one of limited dbs"), std::string::npos) << Log();
}

TEST_F(MessageTest, BitmapUnderSkipNotesBitmapsIsSkipped) {
  SetIni("ZELKSkipNotesBitmaps", "1");
  SetBody(nntest::CdBuilder().PabDef(1).Paragraph().PabRef(1).Add(0x0095, {{"SegmentCount", 1}}));
  // A message skipped for its bitmap returns the same status as one refused by the limit. The
  // skipped counter below tells that it was passed over.
  EXPECT_EQ(Render(kJobModeJournalMemo), nnstatus::kGeneralFailure);
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(job().Counters[kCounterSkipped], 1u);
  EXPECT_TRUE(AttachmentNames(memo()).empty());
}

TEST_F(MessageTest, RenderingSwitchTurnsRenderingOffAndOn) {
  SetIni("ZELKOutboundRendering", "0");
  SetIni("ZELKJournalDebug", "1");
  // Rendering that is switched off is not an error: the status is good, yet there is no writer
  // call and no attachment. A caller cannot tell from the status alone that nothing was rendered.
  EXPECT_EQ(Render(kJobModeJournalMemo), NOERROR);
  EXPECT_TRUE(calls().empty());
  EXPECT_TRUE(AttachmentNames(memo()).empty());
  EXPECT_NE(Log().find("Plenthorn Journal: Outbound MIME rendering disabled\n"), std::string::npos) << Log();
  EXPECT_NE(Log().find("Skipping because Outbound MIME rendering disabled"), std::string::npos);

  // The switch is changed while the program runs and has to take effect with the next message, so
  // its value cannot be read just once at the start.
  SetIni("ZELKOutboundRendering", "1");
  Render(kJobModeJournalMemo);
  EXPECT_FALSE(calls().empty());
  EXPECT_NE(Log().find("Plenthorn Journal: Outbound MIME rendering enabled"), std::string::npos);
}

TEST_F(MessageTest, FaultInTheLinkConversionIsCaught) {
  ZelkJobContext* job = Job(kJobModeConvert);
  std::FILE* errors = std::tmpfile();
  job->ErrorLogFile = errors;
  std::snprintf(job->ModeName, sizeof job->ModeName, "Convert process");
  // The hook throws at the step named "links", which comes before the conversion, so no writer
  // call may be recorded.
  SetProcessorFaultHook([](const char* where) {
    if (std::string(where) == "links") throw std::runtime_error("links");
  });
  EXPECT_EQ(RenderMessage(job), nnstatus::kGeneralFailure);
  EXPECT_TRUE(calls().empty());
  // A fault at this step leaves the stop code at 0, while one in the conversion sets
  // kStopRenderingFailed.
  EXPECT_EQ(job->StopCode, 0);
  EXPECT_NE(Log().find("Catastrophic error while processing email. Process handling Convert process aborted."),
            std::string::npos)
      << Log();
  EXPECT_NE(Log().find("[INF]From: CN=Jane Doe/O=Acme"), std::string::npos);
  EXPECT_NE(Log().find("[INF]Subject: Quarterly: report?"), std::string::npos);
  // One failed message adds one entry to the job's error log count.
  EXPECT_EQ(job->ErrorLogCount, 1);
  std::fclose(errors);
}

// The failure lines show the message's sender and subject in UTF-8, the
// log's character set, not in the platform's own.
TEST_F(MessageTest, FailureLinesShowNoteTextInUtf8) {
  ZelkJobContext* job = Job(kJobModeConvert);
  // Note items hold text in LMBCS, so the test converts its UTF-8 names before storing them. The
  // log must show the original UTF-8 again, which covers the way back as well.
  const std::string from = nn::Utf8ToLmbcs("CN=J\u00f6rg M\u00fcller/O=Acme");
  const std::string subject = nn::Utf8ToLmbcs("Bericht f\u00fcr Z\u00fcrich \u2014 \u65e5\u672c");
  NSFItemSetText(message(), "From", from.c_str(), static_cast<WORD>(from.size()));
  NSFItemSetText(message(), "Subject", subject.c_str(), static_cast<WORD>(subject.size()));
  SetProcessorFaultHook([](const char* where) {
    if (std::string(where) == "links") throw std::runtime_error("links");
  });
  EXPECT_EQ(RenderMessage(job), nnstatus::kGeneralFailure);
  EXPECT_NE(Log().find("[INF]From: CN=J\u00f6rg M\u00fcller/O=Acme\n"), std::string::npos) << Log();
  EXPECT_NE(Log().find("[INF]Subject: Bericht f\u00fcr Z\u00fcrich \u2014 \u65e5\u672c\n"), std::string::npos) << Log();
}

TEST_F(MessageTest, FaultInTheConversionIsCaughtAndNothingIsSaved) {
  ZelkJobContext* job = Job(kJobModeConvert);
  std::FILE* errors = std::tmpfile();
  job->ErrorLogFile = errors;
  SetProcessorFaultHook([](const char* where) {
    if (std::string(where) == "conversion") throw std::runtime_error("conversion");
  });
  EXPECT_EQ(RenderMessage(job), nnstatus::kGeneralFailure);
  // Unlike a fault in the link step, a fault in the conversion also sets the job's stop code.
  EXPECT_EQ(job->StopCode, kStopRenderingFailed);
  EXPECT_TRUE(calls().empty());
  NOTEID id = 1;
  NSFNoteGetInfo(message(), _NOTE_ID, &id);
  EXPECT_EQ(id, 0u) << "a half-converted message is never saved";
  EXPECT_NE(Log().find("Catastrophic error while rendering email."), std::string::npos) << Log();
  ORIGINATORID oid;
  NSFNoteGetInfo(message(), _NOTE_OID, &oid);
  char unid[33];
  // The second word of each pair is printed first, and each is padded to eight digits, so leading
  // zeros are kept. Four words make 32 digits, and the buffer has one more place for the
  // terminator.
  std::snprintf(unid, sizeof unid, "%.8X%.8X%.8X%.8X", oid.File.Innards[1], oid.File.Innards[0],
                oid.Note.Innards[1], oid.Note.Innards[0]);
  EXPECT_NE(Log().find(std::string("[INF]UNID: ") + unid), std::string::npos);
  // The same stream was just written to, so it has to be repositioned before it can be read. The
  // error log is expected to hold the message's ID on a line of its own.
  std::rewind(errors);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, errors), nullptr);
  EXPECT_EQ(std::string(line), std::string(unid) + "\n");
  std::fclose(errors);
}

// Memory that ran out in the conversion (a std::bad_alloc from the
// engine) keeps its status: the log line names it and the caller gets 263,
// so the job's exit and the journal's stop say what happened.
TEST_F(MessageTest, MemoryThatRanOutInTheConversionKeepsItsStatus) {
  ZelkJobContext* job = Job(kJobModeConvert);
  std::snprintf(job->ModeName, sizeof job->ModeName, "Convert process");
  // The same fault point as in the test above, but with a different exception type: a
  // runtime_error there gives the general failure, bad_alloc here gives the memory status. The
  // stop code is the same for both.
  SetProcessorFaultHook([](const char* where) {
    if (std::string(where) == "conversion") throw std::bad_alloc();
  });
  EXPECT_EQ(RenderMessage(job), nnstatus::kNoMemory);
  EXPECT_EQ(job->StopCode, kStopRenderingFailed);
  NOTEID id = 1;
  NSFNoteGetInfo(message(), _NOTE_ID, &id);
  EXPECT_EQ(id, 0u) << "a half-converted message is never saved";
  EXPECT_NE(Log().find("Catastrophic error while rendering email. Process handling Convert process aborted.: "
                       "Insufficient memory\n"),
            std::string::npos)
      << Log();
}

TEST_F(MessageTest, LockHeldElsewhereTimesOutAndTheMessageIsStillRendered) {
  ::setenv("NN_CLOCK_SCALE", "10", 1);
  SetIni("ZELKLockAddin", "1");
  SetIni("ZELKSemaphoreWait", "1");
  // The lock is held by a separate process, and it keeps it until after the render. The processor
  // can therefore get past the lock only by giving up its wait.
  nntest::BackgroundProgram holder;
  const std::string result = DataFile("holder.result");
  ASSERT_TRUE(holder.Start({ZK_LOCK_HOLDER, "journal", result, DataFile("holder.release")}, DataFile("holder.out")));
  // The result file shows that the holder has made its attempt. Rendering before that could find
  // the lock free and never reach the timeout; the "1" checked next means that the holder got it.
  nntest::WaitUntil([&] { return ::access(result.c_str(), F_OK) == 0; }, 20000);
  ASSERT_EQ(nntest::ReadTextFile(result), "1");
  Render(kJobModeJournalMemo);
  EXPECT_NE(Log().find("Plenthorn Journal: Locked semaphore timeout - proceeding"), std::string::npos) << Log();
  EXPECT_FALSE(calls().empty());
  // Writing this file tells the holder to let go and end, so that no process is left behind after
  // the test.
  nntest::WriteTextFile(DataFile("holder.release"), "");
  EXPECT_TRUE(holder.Wait(20000));
}

TEST_F(MessageTest, StatusLineAndStopTest) {
  HMODULE module = 0;
  AddInQueryDefaults(&module, nullptr);
  const DHANDLE line = AddInCreateStatusLine("test");
  // The processor's status text needs a line to go to, so one is created and made the default
  // before the first render.
  ASSERT_EQ(AddInSetDefaults(module, line), NOERROR);
  Render(kJobModeJournalMemo);
  bool seen = false;
  // The other lines in the list do not matter; one with exactly this text is enough. The document
  // number is 0 because the job has not counted any yet.
  for (const nn::TaskStatusLine& l : nn::TaskStatusLines()) seen = seen || l.text == "ZKJournal: Loading  at doc#0";
  EXPECT_TRUE(seen);

  job().DocCount = 101;  // not a multiple of 100: no stop test
  // The request stays pending across both renders. At 101 the remainder by 100 is 1, so it is not
  // looked at; at 200 the remainder is 0 and the same request stops the message.
  nn::RequestTaskStop();
  EXPECT_NE(RenderMessage(&job()), nnstatus::kStopRequested);
  job().DocCount = 200;
  EXPECT_EQ(RenderMessage(&job()), nnstatus::kStopRequested);
}

}  // namespace
}  // namespace msgtest
