// Fixture of the message processor tests: a mail database with one open
// message (Subject, From, SendTo and a rich-text Body from kit records), an
// open journal memo, the settings block from notes.ini, an engine session,
// the option buffer, and the writer calls the processor makes.
#pragma once

#include "LSXLsiSession.h"
#include "processor/job_context.h"
#include "processor/message_processor.h"
#include "processor/processor_seams.h"
#include "processor/tracked_memory.h"
#include "processor/zelk_settings.h"

#include "nnotes/nnotes.h"
#include "support/cd_builder.h"
#include "support/datadir.h"

#include <memory>
#include <string>
#include <vector>

namespace msgtest {

constexpr DWORD kPlainFont = 0x0A000001;  // face 1, 10 points

class MessageTest : public nntest::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    ASSERT_EQ(NSFDbCreate(DataFile("mail/jdoe.nsf").c_str(), DBCLASS_NOTEFILE, FALSE), NOERROR);
    ASSERT_EQ(NSFDbOpen("mail/jdoe.nsf", &db_), NOERROR);
    ASSERT_EQ(NSFNoteCreate(db_, &message_), NOERROR);
    NSFItemSetText(message_, "Form", "Memo", MAXWORD);
    NSFItemSetText(message_, "Subject", "Quarterly: report?", MAXWORD);
    NSFItemSetText(message_, "From", "CN=Jane Doe/O=Acme", MAXWORD);
    NSFItemSetText(message_, "SendTo", "CN=Bob Roe/O=Acme", MAXWORD);
    SetBody(nntest::CdBuilder().PabDef(1).Paragraph().PabRef(1).Text(kPlainFont, "Hello world"));
    ASSERT_EQ(NSFNoteCreate(db_, &memo_), NOERROR);
    NSFItemSetText(memo_, "Form", "Memo", MAXWORD);
    NSFItemSetText(memo_, "Subject", "Journal", MAXWORD);
    session_ = std::make_unique<LSXLsiSession>();
    options_.assign(kProcessorOptionBufferSize, 'x');
    SetWriterCallObserver([this](WriterCall& call) {
      calls_.push_back(call);
      if (acceptWriter_) call.Result = NOERROR;
    });
  }
  void TearDown() override {
    SetWriterCallObserver({});
    SetProcessorFaultHook({});
    NurvoZKDeallocate(&job_);
    if (memo_ != NULLHANDLE) NSFNoteClose(memo_);
    if (message_ != NULLHANDLE) NSFNoteClose(message_);
    if (db_ != NULLHANDLE) NSFDbClose(db_);
    session_.reset();
    DataDirTest::TearDown();
  }

  void SetBody(const nntest::CdBuilder& b) {
    NSFItemDelete(message_, "Body", MAXWORD);
    const std::string v = b.ItemValue();
    ASSERT_EQ(NSFItemAppend(message_, 0, "Body", MAXWORD, TYPE_COMPOSITE, v.data() + 2,
                            static_cast<DWORD>(v.size() - 2)),
              NOERROR);
  }

  // The job for one call in mode, the settings read from notes.ini now.
  ZelkJobContext* Job(WORD mode) {
    LoadZelkSettings(&settings_, false);
    job_.Settings = &settings_;
    job_.Session = session_.get();
    job_.OptionBuffer = options_.data();
    job_.DbHandle = db_;
    job_.SourceNote = message_;
    job_.JournalNote = mode == kJobModeJournalMemo ? memo_ : NULLHANDLE;
    job_.JobMode = mode;
    job_.ByProcessor = 1;
    return &job_;
  }
  STATUS Render(WORD mode) { return RenderMessage(Job(mode)); }

  // The bytes of an attachment of note; "<missing>" when absent.
  static std::string Attachment(NOTEHANDLE note, const std::string& name) {
    BLOCKID item;
    FILEOBJECT object;
    if (nn::FindAttachment(note, name.c_str(), &item, &object) != NOERROR) return "<missing>";
    std::string bytes;
    NSFNoteExtractWithCallback(
        note, item, nullptr, 0,
        [](const BYTE* data, DWORD length, void* context) -> STATUS {
          static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), length);
          return NOERROR;
        },
        &bytes);
    return bytes;
  }
  // Stored names of the note's attachments, in order.
  static std::vector<std::string> AttachmentNames(NOTEHANDLE note) {
    std::vector<std::string> names;
    char name[MAXPATH];
    for (WORD i = 0; MailGetMessageAttachmentInfo(note, i, nullptr, nullptr, nullptr, nullptr, name); ++i) {
      names.emplace_back(name);
    }
    return names;
  }

  NOTEHANDLE message() const { return message_; }
  NOTEHANDLE memo() const { return memo_; }
  DBHANDLE db() const { return db_; }
  LSXLsiSession* session() { return session_.get(); }
  ZelkSettings& settings() { return settings_; }
  ZelkJobContext& job() { return job_; }
  const std::vector<WriterCall>& calls() const { return calls_; }
  // Every writer call counts as a success from now on, so a path can be
  // followed to its end whatever the writer does (calls() keeps the real
  // outcomes).
  void AcceptWriterCalls() { acceptWriter_ = true; }
  std::string Options() const { return std::string(options_.data()); }

 private:
  DBHANDLE db_ = NULLHANDLE;
  NOTEHANDLE message_ = NULLHANDLE;
  NOTEHANDLE memo_ = NULLHANDLE;
  std::unique_ptr<LSXLsiSession> session_;
  ZelkSettings settings_{};
  ZelkJobContext job_;
  std::vector<char> options_;
  std::vector<WriterCall> calls_;
  bool acceptWriter_ = false;
};

}  // namespace msgtest
