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

#include <cstring>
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
      if (call.Before) {
        boundTexts_.push_back(ItemTexts(call.Note, call.ItemName.c_str(), &boundFonts_.emplace_back(0)));
        return;
      }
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

  // A form design note titled title in database db: static text and the
  // Subject field.
  static void MakeForm(DBHANDLE db, const char* title) {
    NOTEHANDLE form = NULLHANDLE;
    ASSERT_EQ(NSFNoteCreate(db, &form), NOERROR);
    WORD formClass = NOTE_CLASS_FORM;
    NSFNoteSetInfo(form, _NOTE_CLASS, &formClass);
    NSFItemSetText(form, "$TITLE", title, MAXWORD);
    nntest::CdBuilder b;
    b.PabDef(1).Paragraph().PabRef(1).Text(kPlainFont, std::string("Form ") + title + ": ");
    b.Opaque(0xFF8A, nntest::TextFieldBody("Subject", kPlainFont));
    const std::string v = b.ItemValue();
    ASSERT_EQ(NSFItemAppend(form, 0, "$Body", MAXWORD, TYPE_COMPOSITE, v.data() + 2,
                            static_cast<DWORD>(v.size() - 2)),
              NOERROR);
    ASSERT_EQ(NSFNoteUpdate(form, 0), NOERROR);
    NSFNoteClose(form);
  }
  // A database of the data directory holding one form.
  void MakeFormDatabase(const char* path, const char* title) {
    ASSERT_EQ(NSFDbCreate(DataFile(path).c_str(), DBCLASS_NOTEFILE, FALSE), NOERROR);
    DBHANDLE db = NULLHANDLE;
    ASSERT_EQ(NSFDbOpen(path, &db), NOERROR);
    if (title != nullptr) MakeForm(db, title);
    NSFDbClose(db);
  }

  // The texts of the text runs of an item that hold text, joined by '|',
  // and the font of the first one.
  static std::string ItemTexts(NOTEHANDLE note, const char* name, DWORD* firstFont = nullptr) {
    std::string out;
    BLOCKID item, value;
    DWORD length = 0;
    if (NSFItemInfo(note, name, MAXWORD, &item, nullptr, &value, &length) != NOERROR) return "<none>";
    std::string v(static_cast<const char*>(OSLockBlock(value)), length);
    OSUnlockBlock(value);
    struct Walk {
      std::string* out;
      DWORD* firstFont;
      bool first;
    } walk{&out, firstFont, true};
    nn::EnumCompositeRecords(
        v.data() + 2, static_cast<DWORD>(v.size() - 2),
        [](char* r, WORD sig, DWORD len, void* context) -> STATUS {
          auto* w = static_cast<Walk*>(context);
          if (sig != 0xFF85 || len <= 8) return NOERROR;  // runs that hold text
          DWORD font = 0;
          std::memcpy(&font, r + 4, 4);
          if (w->first && w->firstFont != nullptr) *w->firstFont = font;
          w->first = false;
          *w->out += (w->out->empty() ? "" : "|") + std::string(r + 8, len - 8);
          return NOERROR;
        },
        &walk);
    return out;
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
  // The texts of the item each writer call converted, as they were then,
  // and the font of their first text run.
  const std::vector<std::string>& boundTexts() const { return boundTexts_; }
  const std::vector<DWORD>& boundFonts() const { return boundFonts_; }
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
  std::vector<std::string> boundTexts_;
  std::vector<DWORD> boundFonts_;
  bool acceptWriter_ = false;
};

}  // namespace msgtest
