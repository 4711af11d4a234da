// The form handling of the message processor: mail forms, the message's own
// database with the non-delivery-report rule, the custom-form databases,
// stored forms and the notice for one that cannot be rendered.
#include "message_fixture.h"

#include "nnotes/compound.h"

#include <gtest/gtest.h>

namespace msgtest {
namespace {

// Renders a message whose Form item names a form and checks which item reaches the writer:
// "$ZKBody" when a form was used, "Body" when the message is converted by itself. The forms come
// from the message's own database, from the custom-form databases or from design items stored in
// the message. The fixture records each item's texts just before the writer call, because the work
// item is deleted before RenderMessage returns. Most tests accept the writer calls so that the
// path runs to its end.
class MessageFormTest : public MessageTest {
 protected:
  // The item the first writer call converted.
  std::string FirstBoundItem() const { return calls().empty() ? "<no call>" : calls()[0].ItemName; }
  // A stored form: its design items travel with the message.
  void StoreForm(const char* form) {
    // Form and $TITLE get the same name, and $Body below holds the design. The "Stored: " text
    // tells this form apart from those MakeForm builds, which begin with "Form ".
    NSFItemSetText(message(), "Form", form, MAXWORD);
    NSFItemSetText(message(), "$TITLE", form, MAXWORD);
    nntest::CdBuilder b;
    b.PabDef(1).Paragraph().PabRef(1).Text(kPlainFont, "Stored: ");
    b.Opaque(0xFF8A, nntest::TextFieldBody("Subject", kPlainFont));
    const std::string v = b.ItemValue();
    // The kit's value begins with the 2-byte type word. NSFItemAppend takes the type as an
    // argument, so the word is skipped.
    ASSERT_EQ(NSFItemAppend(message(), 0, "$Body", MAXWORD, TYPE_COMPOSITE, v.data() + 2,
                            static_cast<DWORD>(v.size() - 2)),
              NOERROR);
  }
};

TEST_F(MessageFormTest, MailFormsAreNeverRenderedThroughAForm) {
  AcceptWriterCalls();
  // A database form called Memo exists and every round stores a form as well, so a "Body" call
  // shows that neither was chosen.
  MakeForm(db(), "Memo");
  for (const char* form : {"MEMO", "reply", "SimplifiedReply", "Appointment"}) {
    SCOPED_TRACE(form);
    StoreForm(form);
    // The message is itemized by each load: every round starts rich text again.
    NSFItemDelete(message(), "MIME_Version", MAXWORD);
    SetBody(nntest::CdBuilder().PabDef(1).Paragraph().PabRef(1).Text(kPlainFont, "Hello world"));
    // Calls pile up over the rounds, so this count is the index of the round's first call. It fits
    // boundTexts too, as both lists gain one entry per writer call.
    const std::size_t before = calls().size();
    Render(kJobModeLoad);
    ASSERT_EQ(calls().size(), before + 1);
    EXPECT_EQ(calls()[before].ItemName, "Body");
    EXPECT_EQ(boundTexts()[before], "Hello world");
  }
}

TEST_F(MessageFormTest, FormOfTheMessagesDatabaseRendersIntoTheWorkItem) {
  AcceptWriterCalls();
  MakeForm(db(), "Simple");
  NSFItemSetText(message(), "Form", "Simple", MAXWORD);
  Render(kJobModeLoad);
  ASSERT_EQ(FirstBoundItem(), "$ZKBody");
  // The form's static text and the value of its Subject field are separate text runs, joined by
  // '|'.
  EXPECT_EQ(boundTexts()[0], "Form Simple: |Quarterly: report?");
  EXPECT_FALSE(NSFItemIsPresent(message(), "$ZKBody", MAXWORD)) << "the work item is gone afterwards";
}

TEST_F(MessageFormTest, NonDeliveryReports) {
  AcceptWriterCalls();
  MakeForm(db(), "NonDelivery Report");
  // Differs in case from the form's title, yet the last case below finds the form.
  NSFItemSetText(message(), "Form", "nondelivery report", MAXWORD);
  struct Case {
    const char* name;
    const char* recipient;  // ZELKJournalingRecipient
    const char* intended;   // IntendedRecipient
    bool rendered;
  } cases[] = {
      {"no journaling recipient", "", "bob@acme.com", false},
      {"no intended recipient", "journal@acme.com", "", false},
      {"meant for the journal", "journal@acme.com", "JOURNAL@acme.com", false},
      {"meant for someone else", "journal@acme.com", "bob@acme.com", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetIni("ZELKJournalingRecipient", c.recipient);
    if (c.intended[0] == '\0') {
      // The item is removed rather than set to an empty text, so this case covers a message that
      // has no such item.
      NSFItemDelete(message(), "IntendedRecipient", MAXWORD);
    } else {
      NSFItemSetText(message(), "IntendedRecipient", c.intended, MAXWORD);
    }
    const std::size_t before = calls().size();
    EXPECT_EQ(Render(kJobModeLoad), NOERROR);
    if (c.rendered) {
      ASSERT_EQ(calls().size(), before + 1);
      EXPECT_EQ(calls()[before].ItemName, "$ZKBody");
    } else {
      EXPECT_EQ(calls().size(), before);
    }
  }
}

TEST_F(MessageFormTest, CustomFormDatabasesInTurn) {
  AcceptWriterCalls();
  // Opens but holds only "Other", so the search has to go on to the second database.
  MakeFormDatabase("forms1.nsf", "Other");
  MakeFormDatabase("forms2.nsf", "Custom");
  SetIni("ZELKCustomFormDB", "forms1.nsf,forms2.nsf");
  SetIni("ZELKJournalDebug", "3");
  // Job() does not fill DebugLevel, so it is set here as well as in the ini. The log lines checked
  // below depend on the level.
  job().DebugLevel = 3;
  NSFItemSetText(message(), "Form", "Custom", MAXWORD);
  Render(kJobModeLoad);
  ASSERT_EQ(FirstBoundItem(), "$ZKBody");
  EXPECT_EQ(boundTexts()[0], "Form Custom: |Quarterly: report?");
  EXPECT_NE(Log().find("No form 'Custom' exists in Custom Form db 'forms1.nsf'"), std::string::npos) << Log();
  EXPECT_NE(Log().find("Opened form 'Custom' in Custom Form db 'forms2.nsf'"), std::string::npos);
  EXPECT_EQ(job().CustomFormDbHandle, NULLHANDLE) << "closed after the conversion";
  EXPECT_EQ(job().CustomFormNoteHandle, NULLHANDLE);
}

TEST_F(MessageFormTest, CustomFormPathThatDoesNotOpenIsNotTriedAgain) {
  MakeFormDatabase("forms2.nsf", "Custom");
  SetIni("ZELKCustomFormDB", "forms2.nsf");
  ZelkJobContext* job = Job(kJobModeLoad);
  // Patched after Job(), which loads the settings from notes.ini. Slot 1 then names a database
  // that does not exist, while slot 0 opens but has no form "Nowhere".
  settings().CustomFormDbCount = 2;
  std::snprintf(settings().CustomFormDbs[1], sizeof settings().CustomFormDbs[1], "gone.nsf");
  EXPECT_EQ(OpenCustomForm(job, "Nowhere"), 0);
  EXPECT_STREQ(settings().CustomFormDbs[1], "") << "emptied for the rest of the process";
  // Lacking the wanted form is no reason to drop a path; only the one that failed to open is
  // emptied.
  EXPECT_STREQ(settings().CustomFormDbs[0], "forms2.nsf");
  EXPECT_EQ(job->CustomFormDbHandle, NULLHANDLE);
  // Slot 0 is still usable, and "custom" matches the title "Custom". On a result of 1 the note and
  // its database stay open and belong to the caller.
  EXPECT_EQ(OpenCustomForm(job, "custom"), 1);
  EXPECT_NE(job->CustomFormNoteHandle, NULLHANDLE);
  NSFNoteClose(job->CustomFormNoteHandle);
  NSFDbClose(job->CustomFormDbHandle);
  // TearDown hands this job to NurvoZKDeallocate, so handles already closed must not remain in it.
  job->CustomFormNoteHandle = job->CustomFormDbHandle = NULLHANDLE;
}

TEST_F(MessageFormTest, StoredFormIsRenderedFromTheMessage) {
  AcceptWriterCalls();
  // No database here has a form "Special", so the design can only come from the message's own
  // items.
  StoreForm("Special");
  Render(kJobModeLoad);
  ASSERT_EQ(FirstBoundItem(), "$ZKBody");
  EXPECT_EQ(boundTexts()[0], "Stored: |Quarterly: report?");
  EXPECT_FALSE(NSFItemIsPresent(message(), "$ZKBody", MAXWORD));
  EXPECT_FALSE(NSFItemIsPresent(message(), "$TITLE", MAXWORD)) << "the stored form is removed with the work item";
}

TEST_F(MessageFormTest, StoredFormThatCannotBeRenderedLeavesTheNotice) {
  AcceptWriterCalls();
  StoreForm("Special");
  // Makes one Add step fail, once. It has to be armed again before each render below.
  nn::FailNextCompoundText(nn::CompoundStep::Add, 1);
  EXPECT_EQ(Render(kJobModeLoad), NOERROR);
  ASSERT_EQ(FirstBoundItem(), "Body");
  EXPECT_EQ(boundTexts()[0], "Stored form in email could not be rendered. Contact sender for advice.")
      << "the notice alone";
  // Courier (a face of the note's own table), 12 points, dark red.
  EXPECT_EQ(boundFonts()[0] >> 24, 12u);
  // The low byte of a font id is the face and the top byte the size: kPlainFont, 0x0A000001, is
  // face 1 at 10 points. A different face shows the notice has its own font.
  EXPECT_NE(boundFonts()[0] & 0xFF, 1u);
  EXPECT_FALSE(NSFItemIsPresent(message(), "$Body", MAXWORD));

  // The administrator's text, in journal mode the message's own Body.
  SetIni("ZELKStoredFormFailure", "Ask the sender");
  // The failed render removed the stored design, so it is stored again for each further round.
  StoreForm("Special");
  // The first round left the notice as the Body, so a known text is put back for the journal to
  // carry.
  SetBody(nntest::CdBuilder().PabDef(1).Paragraph().PabRef(1).Text(kPlainFont, "Sent text"));
  nn::FailNextCompoundText(nn::CompoundStep::Add, 1);
  const std::size_t before = calls().size();
  Render(kJobModeJournalMemo);
  // Only the first call of this round matters here, and journal mode may make more than one, hence
  // no exact count.
  ASSERT_GT(calls().size(), before);
  EXPECT_EQ(calls()[before].ItemName, "Body");
  EXPECT_EQ(boundTexts()[before], "Sent text");
  EXPECT_NE(Log().find("Stored form in email could not be rendered; journaling its Body"), std::string::npos);

  StoreForm("Special");
  nn::FailNextCompoundText(nn::CompoundStep::Add, 1);
  const std::size_t third = calls().size();
  Render(kJobModeLoad);
  ASSERT_GT(calls().size(), third);
  // Back in load mode, the configured text takes the place of the built-in notice. The Body was
  // not reset for this round, as the notice replaces what it held.
  EXPECT_EQ(boundTexts()[third], "Ask the sender");
}

}  // namespace
}  // namespace msgtest
