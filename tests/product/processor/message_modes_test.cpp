// How the message processor finishes a message by the job's mode: monitor
// and convert save, load saves nothing, export writes an mbox stream or one
// file per message, archive copies, forward hands the message to the router.
#include "message_fixture.h"

#include "processor/running_product.h"
#include "writer/paragraph_style_map.h"

#include "nnotes/idtable.h"
#include "support/note_ids.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace msgtest {
namespace {

using Kind = WriterCall::Kind;

class ModeTest : public MessageTest {
 protected:
  // The test reads an ID of 0 as never saved, and a nonzero ID as written to its database. The
  // variable starts at 0, so a query that delivers nothing also reads as unsaved.
  NOTEID StoredId() const {
    NOTEID id = 0;
    NSFNoteGetInfo(message(), _NOTE_ID, &id);
    return id;
  }
  // IDs are appended to the given vector without clearing it, so callers pass an empty one and
  // then use ids[0]. The returned count is that of the database, not of the vector.
  static DWORD NoteCount(DBHANDLE db, std::vector<NOTEID>* ids = nullptr) {
    std::vector<NOTEID> all = nntest::NoteIds(db);
    const auto count = static_cast<DWORD>(all.size());
    if (ids != nullptr) ids->insert(ids->end(), all.begin(), all.end());
    return count;
  }
  // Binary mode keeps the line endings as they were written. A file that cannot be opened gives an
  // empty string, the same as an empty file.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(ModeTest, MonitorConvertsStampsAndSaves) {
  AcceptWriterCalls();
  EXPECT_EQ(Render(kJobModeMonitor), NOERROR);
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].Call, Kind::Convert);
  EXPECT_EQ(calls()[0].OutputName, "Body");
  EXPECT_EQ(calls()[0].Note, message());
  EXPECT_EQ(calls()[0].Options.find("LogImprovements="), std::string::npos) << "mode 0 caches no context";
  // The zero fill leaves an empty string if the item is missing, so the comparison below then
  // fails cleanly instead of reading stray bytes.
  char version[8] = {};
  NSFItemGetText(message(), "$ZELKVersion", version, sizeof version);
  EXPECT_STREQ(version, "4.01");
  EXPECT_NE(StoredId(), 0u);
  EXPECT_EQ(job().Counters[kCounterConverted], 1u);
}

TEST_F(ModeTest, MonitorDoesNotSaveUnderOverrideOrForTheBitBucket) {
  AcceptWriterCalls();
  Job(kJobModeMonitor);
  // The setting has to change between preparing the job and rendering, so the two steps are called
  // one by one instead of through Render.
  settings().JournalingOverride = 1;
  EXPECT_EQ(RenderMessage(&job()), NOERROR);
  EXPECT_EQ(StoredId(), 0u);
  Job(kJobModeMonitor);
  settings().SendToBitBucket = 1;
  SetIni("ZELKJournalDebug", "1");
  EXPECT_EQ(RenderMessage(&job()), NOERROR);
  EXPECT_EQ(StoredId(), 0u);
  // The stored ID shows only that no save took place. The log line shows that the bit bucket was
  // the reason in this second case.
  EXPECT_NE(Log().find("Not saving email in Message Processor because destined for bit bucket"), std::string::npos);
}

// Load has to run first: the save in convert mode gives the note an ID that stays with it, and the
// check for 0 would then fail.
TEST_F(ModeTest, LoadSavesNothingAndConvertSaves) {
  AcceptWriterCalls();
  EXPECT_EQ(Render(kJobModeLoad), NOERROR);
  EXPECT_EQ(StoredId(), 0u);
  EXPECT_FALSE(NSFItemIsPresent(message(), "$ZELKVersion", MAXWORD));
  EXPECT_EQ(Render(kJobModeConvert), NOERROR);
  EXPECT_NE(StoredId(), 0u);
}

TEST_F(ModeTest, WriterFailureSavesNothing) {
  // Without AcceptWriterCalls a writer failure ends the conversion.
  SetProcessorFaultHook({});
  // The observer is called on both sides of a writer call. Changing the result only on the later
  // visit lets the writer do its work and then report failure, so the message has been converted
  // but must still not be saved.
  SetWriterCallObserver([](WriterCall& call) {
    if (!call.Before) call.Result = nnstatus::kUnsupported;
  });
  EXPECT_EQ(Render(kJobModeConvert), nnstatus::kUnsupported);
  EXPECT_EQ(StoredId(), 0u);
  EXPECT_EQ(job().Counters[kCounterConverted], 0u);
  EXPECT_NE(Log().find("MIME conversion of the email failed"), std::string::npos);
}

// Three bodies go through one message in turn. The recorded calls add up over the renders, so the
// expected sizes are 1, then 2, then still 2 for the body that needs no conversion.
TEST_F(ModeTest, MonitorPathByContent) {
  AcceptWriterCalls();
  SetIni("ZELKDetectPlainText", "1");
  // The text uses kPlainFont, and the left margin and first-line margin have the same value, so
  // the first line is not indented against the rest.
  SetBody(nntest::CdBuilder()
              .PabDef(1, {{"LeftMargin", 1440}, {"FirstLineLeftMargin", 1440}})
              .Paragraph()
              .PabRef(1)
              .Text(kPlainFont, "Plain"));
  EXPECT_EQ(Render(kJobModeMonitor), NOERROR);
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].Format, "Plain Text") << "simple text goes as plain text";
  EXPECT_EQ(calls()[0].HtmlHeader, "Content-type: text/plain; charset=iso-8859-1 ");
  EXPECT_EQ(calls()[0].HasPlainHeader, false);

  SetBody(nntest::CdBuilder().PabDef(1).Paragraph().PabRef(1).Text(0x0A000101, "Bold"));
  Render(kJobModeMonitor);
  ASSERT_EQ(calls().size(), 2u);
  EXPECT_EQ(calls()[1].Format, "HTML") << "complex text goes as HTML";

  // A body already in MIME is neither converted nor counted.
  NSFItemDelete(message(), "Body", MAXWORD);
  // The two leading zero bytes are made by count, because a string literal would end at the first
  // of them. For the same reason the item is appended with the size of the string, not up to a
  // terminator.
  const std::string part = std::string(2, '\0') + "Content-Type: text/plain\r\n\r\nhi";
  NSFItemAppend(message(), 0, "Body", MAXWORD, TYPE_MIME_PART, part.data(), static_cast<DWORD>(part.size()));
  // The counter is read just before the render and compared with itself afterwards, so the check
  // does not depend on how many messages were counted earlier.
  const DWORD converted = job().Counters[kCounterConverted];
  Render(kJobModeMonitor);
  EXPECT_EQ(calls().size(), 2u);
  EXPECT_EQ(job().Counters[kCounterConverted], converted);
}

// Python's mailbox module judges the result as an independent mbox reader; without Python the test
// is skipped.
TEST_F(ModeTest, ExportToOneMboxStream) {
  if (!nntest::HavePython()) GTEST_SKIP() << "no Python";
  const std::string path = DataFile("out.mbox");
  // The caller owns this stream. Both jobs write to it one after the other, and it must be closed
  // before the script runs, since closing flushes what is still buffered.
  std::FILE* stream = std::fopen(path.c_str(), "w");
  ASSERT_NE(stream, nullptr);
  // The body line begins with "From ", which marks a new message in an mbox file. It has to be
  // written as ">From the desk", or a reader could split the message there.
  SetBody(nntest::CdBuilder().PabDef(1).Paragraph().PabRef(1).Text(kPlainFont, "From the desk"));
  for (int i = 0; i < 2; ++i) {
    ZelkJobContext* job = Job(kJobModeExport);
    job->ExportFile = stream;
    job->ExportFormat = 0;
    EXPECT_EQ(RenderMessage(job), NOERROR) << Log();
  }
  std::fclose(stream);
  ASSERT_EQ(calls().size(), 2u);
  EXPECT_NE(calls()[0].Options.find(" FileHandling='.mbox' "), std::string::npos);
  EXPECT_EQ(calls()[0].Stream, stream);
  // The script prints the number of messages, then for each one its subject and whether the quoted
  // line is present. A multipart message is searched part by part after decoding. Two messages
  // therefore give five lines: 2, then a subject and True, twice.
  const std::string script =
      "import mailbox,sys\n"
      "box = mailbox.mbox(sys.argv[1])\n"
      "print(len(box))\n"
      "for m in box: print(m['Subject']); print('>From the desk' in m.get_payload(decode=False) if not m.is_multipart() "
      "else any('>From the desk' in str(p.get_payload(decode=True)) for p in m.walk()))\n";
  const nntest::ProgramResult r = nntest::RunProgram({"python3", "-c", script, path}, DataDir());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "2\nQuarterly: report?\nTrue\nQuarterly: report?\nTrue\n") << ReadFile(path);
}

// Each message's journal report is made afresh: a message whose export
// failed after its journal header was made (an exception passing through
// the writer) leaves nothing of its header to the next message's report.
TEST_F(ModeTest, AFailedMessageLeavesNothingOfItsJournalHeaderToTheNext) {
  SetIni("ZELKJournalingWithEnvelope", "2");
  const std::string path = DataFile("out.mbox");
  std::FILE* stream = std::fopen(path.c_str(), "w+");
  ASSERT_NE(stream, nullptr);
  // This subject is the marker: if anything of the failed message's header reaches the next
  // report, these words turn up in the mailbox file.
  NSFItemSetText(message(), "Subject", "Left out", MAXWORD);
  // The exception is thrown after the rendering call has returned, not before it, so what was made
  // for the first message already exists when the failure passes through.
  SetWriterCallObserver([](WriterCall& call) {
    if (!call.Before && call.Call == WriterCall::Kind::Generate) throw std::bad_alloc();
  });
  ZelkJobContext* job = Job(kJobModeExport);
  job->ExportFile = stream;
  job->ExportFormat = 0;
  EXPECT_NE(RenderMessage(job), NOERROR);
  // The observer is removed before the second message; left in place, it would throw again and
  // that export would fail as well.
  SetWriterCallObserver({});
  NSFItemSetText(message(), "Subject", "Invoice", MAXWORD);
  job = Job(kJobModeExport);
  // The failed export may have left a stop code on the job. It is cleared so that the second
  // message starts without one.
  job->StopCode = 0;
  job->ExportFile = stream;
  job->ExportFormat = 0;
  EXPECT_EQ(RenderMessage(job), NOERROR) << Log();
  std::fclose(stream);
  const std::string mbox = ReadFile(path);
  EXPECT_EQ(mbox.find("Left out"), std::string::npos) << mbox;
  EXPECT_NE(mbox.find("Subject: Invoice"), std::string::npos) << mbox;
}

// A conversion during which the engine ran out of memory and passed over
// what it had no memory for (here the paragraph styles of the rendering)
// fails the message in every mode, though the writer itself reports no
// failure: nothing is saved, archived, sent or exported, and the line
// names memory.
TEST_F(ModeTest, AConversionThatRanOutOfMemoryOnTheWayIsNotFinished) {
  AcceptWriterCalls();
  ASSERT_EQ(NSFDbCreate(DataFile("archive.nsf").c_str(), DBCLASS_NOTEFILE, FALSE), NOERROR);
  DBHANDLE archive = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("archive.nsf", &archive), NOERROR);
  const std::string path = DataFile("out.mbox");
  std::FILE* stream = std::fopen(path.c_str(), "w+");
  ASSERT_NE(stream, nullptr);
  // The four modes share one message, one archive and one stream. The checks after the loop
  // therefore cover all of them at once: a single save, copy, transfer or exported byte in one
  // mode is enough to fail.
  for (const WORD mode : {kJobModeConvert, kJobModeArchive, kJobModeForward, kJobModeExport}) {
    SCOPED_TRACE(mode);
    // The rich text of the message again: a failed conversion leaves the
    // open note converted (it is never saved so).
    for (const char* item : {"Body", "MIME_Version", "$NoteHasNativeMIME"}) {
      // Deleting goes on until a call fails, so that several items of the same name are all
      // removed before the new body is set.
      while (NSFItemDelete(message(), item, MAXWORD) == NOERROR) {
      }
    }
    SetBody(nntest::CdBuilder().PabDef(1).Paragraph().PabRef(1).Text(kPlainFont, "Hello world"));
    ZelkJobContext* job = Job(mode);
    job->TargetDbHandle = archive;
    std::snprintf(job->JournalRecipient, sizeof job->JournalRecipient, "archive@acme.com");
    job->ExportFile = mode == kJobModeExport ? stream : nullptr;
    job->ExportFormat = 0;
    // The failure is switched on only around the render. It is off again before the status is
    // checked, so preparing the next mode's message is not affected.
    FailStyleMapWalksForTests(true);
    const STATUS status = RenderMessage(job);
    FailStyleMapWalksForTests(false);
    EXPECT_EQ(status, nnstatus::kNoMemory) << Log();
  }
  // The job gives up its pointer before the stream is closed, so it does not keep a handle to a
  // closed file.
  job().ExportFile = nullptr;
  std::fclose(stream);
  EXPECT_EQ(StoredId(), 0u) << "the converted message is not saved";
  EXPECT_EQ(NoteCount(archive), 0u) << "nor archived";
  NSFDbClose(archive);
  DBHANDLE box = NULLHANDLE;
  // The mailbox need not exist when nothing was sent, so failing to open it is accepted and only
  // an existing one is counted.
  if (NSFDbOpen("mail.box", &box) == NOERROR) {
    EXPECT_EQ(NoteCount(box), 0u) << "nor sent";
    NSFDbClose(box);
  }
  EXPECT_EQ(ReadFile(path), "") << "nor exported";
  EXPECT_NE(Log().find("Memory ran out while the email was converted; it is left as it was: Insufficient memory"),
            std::string::npos)
      << Log();
  EXPECT_NE(Log().find("Memory ran out while the message was exported; it is left out of the export: "
                       "Insufficient memory"),
            std::string::npos)
      << Log();
}

TEST_F(ModeTest, ExportOneFilePerMessage) {
  // A long export directory: the file name still fits the platform's limit.
  std::string dir = DataDir() + "/";
  while (dir.size() < 125) dir += "d";
  // The path is padded to 125 characters, which needs a data directory shorter than that;
  // otherwise nothing is appended and the directory to be made already exists.
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  // The size must be strictly smaller than the field to leave room for the terminator, or the copy
  // below would cut the path.
  ASSERT_LT(dir.size(), sizeof(ZelkJobContext::ExportDirectory));
  ZelkJobContext* job = Job(kJobModeExport);
  job->ExportFormat = 1;
  std::snprintf(job->ExportDirectory, sizeof job->ExportDirectory, "%s", dir.c_str());
  const DWORD unid[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
  std::memcpy(job->ExportUnid, unid, sizeof unid);
  EXPECT_EQ(RenderMessage(job), NOERROR) << Log();
  EXPECT_EQ(job->ExportFile, nullptr);
  EXPECT_STREQ(job->ExportDirectory, dir.c_str()) << "the directory field is never written";
  // Within each half of the ID the second word is printed first: 1111, 2222, 3333, 4444 in the
  // array becomes 2222, 1111, 4444, 3333 in the name. A different digit for each word makes a
  // wrong order visible.
  const std::string eml = ReadFile(dir + "/22222222111111114444444433333333.eml");
  ASSERT_FALSE(eml.empty()) << Log();
  EXPECT_NE(eml.find("Subject: Quarterly: report?"), std::string::npos);
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].Options.find("FileHandling="), std::string::npos);
}

TEST_F(ModeTest, ExportToAMissingDirectoryWritesNothing) {
  ZelkJobContext* job = Job(kJobModeExport);
  job->ExportFormat = 1;
  settings().JournalingWithEnvelope = 2;
  // The directory is never created, so opening the export file fails. That must happen before the
  // writer is called, which is why no call is recorded and the body keeps its text.
  std::snprintf(job->ExportDirectory, sizeof job->ExportDirectory, "%s/missing", DataDir().c_str());
  EXPECT_EQ(RenderMessage(job), nnstatus::kGeneralFailure);
  EXPECT_TRUE(calls().empty());
  EXPECT_NE(Log().find("Could not create export file"), std::string::npos);
  EXPECT_EQ(ItemTexts(message(), "Body"), "Hello world") << "the stored message is unchanged";
}

TEST_F(ModeTest, ArchiveCopiesUnderANewIdentity) {
  AcceptWriterCalls();
  ASSERT_EQ(NSFDbCreate(DataFile("archive.nsf").c_str(), DBCLASS_NOTEFILE, FALSE), NOERROR);
  DBHANDLE archive = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("archive.nsf", &archive), NOERROR);
  ZelkJobContext* job = Job(kJobModeArchive);
  job->TargetDbHandle = archive;
  EXPECT_EQ(RenderMessage(job), NOERROR) << Log();
  std::vector<NOTEID> ids;
  ASSERT_EQ(NoteCount(archive, &ids), 1u);
  NOTEHANDLE copy = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpen(archive, ids[0], 0, &copy), NOERROR);
  ORIGINATORID original, copied;
  NSFNoteGetInfo(message(), _NOTE_OID, &original);
  NSFNoteGetInfo(copy, _NOTE_OID, &copied);
  // The first two fields of the originator ID, File and Note, together form the universal ID. The
  // comparison starts at File and runs over both, so a difference in either half counts as a new
  // identity.
  EXPECT_NE(std::memcmp(&original.File, &copied.File, sizeof(UNID)), 0);
  char subject[80] = {};
  NSFItemGetText(copy, "Subject", subject, sizeof subject);
  EXPECT_STREQ(subject, "Quarterly: report?");
  NSFNoteClose(copy);
  NSFDbClose(archive);
  EXPECT_EQ(StoredId(), 0u) << "the message itself is not saved";
}

TEST_F(ModeTest, ForwardHandsTheMessageToTheRouter) {
  AcceptWriterCalls();
  ZelkJobContext* job = Job(kJobModeForward);
  std::snprintf(job->JournalRecipient, sizeof job->JournalRecipient, "archive@acme.com");
  EXPECT_EQ(RenderMessage(job), NOERROR) << Log();
  DBHANDLE box = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("mail.box", &box), NOERROR);
  std::vector<NOTEID> ids;
  ASSERT_EQ(NoteCount(box, &ids), 1u);
  NOTEHANDLE sent = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpen(box, ids[0], 0, &sent), NOERROR);
  char text[256];
  NSFItemGetText(sent, "Recipients", text, sizeof text);
  EXPECT_STREQ(text, "archive@acme.com");
  NSFItemGetText(sent, "SendTo", text, sizeof text);
  EXPECT_STREQ(text, "archive@acme.com");
  char user[256] = {};
  // The sender of the forwarded mail is the user the program runs as, not the author of the
  // original message, and both From and ForwardedFrom carry that name.
  SECKFMGetUserName(user);
  NSFItemGetText(sent, "From", text, sizeof text);
  EXPECT_STREQ(text, user);
  NSFItemGetText(sent, "ForwardedFrom", text, sizeof text);
  EXPECT_STREQ(text, user);
  NSFNoteClose(sent);
  NSFDbClose(box);

  // Only the next transfer is made to fail. The processor has to turn that into a general failure
  // and log it, not report the message as handed over.
  nn::FailNextMailTransfers(1);
  EXPECT_EQ(RenderMessage(Job(kJobModeForward)), nnstatus::kGeneralFailure);
  EXPECT_NE(Log().find("Error transfering email to mail.box"), std::string::npos);
}

}  // namespace
}  // namespace msgtest
