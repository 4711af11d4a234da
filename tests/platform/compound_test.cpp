// Compound text: a note rendered through a form into an item, the order in
// which the form is found, large bodies cut into items, failures that write
// nothing, and every corpus form with field records.
#include "nnotes/nnotes.h"
#include "support/cd_builder.h"
#include "support/cd_corpus.h"
#include "support/cd_dump.h"
#include "support/cd_kit.h"
#include "support/datadir.h"

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The two fonts differ so that the expected streams tell the form's own text from text made out of
// a field, which must take the field record's font.
constexpr DWORD kFont = 0x0A000001;
constexpr DWORD kFieldFont = 0x0C020004;

// A field record (as stored) naming the field.
std::string FieldBody(const std::string& name, DWORD font = kFieldFont) { return nntest::TextFieldBody(name, font); }

// Opens a fresh database for each test. Forms are saved in it, where a rendering can find them,
// while memos stay open and unsaved: Render writes its item into the open note and Dump reads it
// back from there.
class CompoundTest : public nntest::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    ASSERT_EQ(NSFDbCreate("c.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
    ASSERT_EQ(NSFDbOpen("c.nsf", &db_), NOERROR);
  }
  void TearDown() override {
    // The database is closed before the base class takes down what it set up.
    NSFDbClose(db_);
    DataDirTest::TearDown();
  }

  // Appends each piece as an item of its own under the same name, so earlier items stay: delete
  // them first to replace a value. A piece begins with its two-byte type word, which is passed as
  // TYPE_COMPOSITE instead, hence the + 2 and - 2. A piece shorter than two bytes would make the
  // length wrap.
  static void SetRichText(NOTEHANDLE note, const char* name, const std::vector<std::string>& pieces) {
    for (const std::string& v : pieces) {
      ASSERT_EQ(NSFItemAppend(note, 0, name, MAXWORD, TYPE_COMPOSITE, v.data() + 2, v.size() - 2), NOERROR);
    }
  }

  // A form whose body says who it is, then the subject and body fields.
  NOTEID MakeForm(const std::string& title, bool isDefault = false) {
    NOTEHANDLE note;
    EXPECT_EQ(NSFNoteCreate(db_, &note), NOERROR);
    // The default bit marks the form that is used when a memo's Form item is absent or names no
    // form.
    WORD formClass = NOTE_CLASS_FORM | (isDefault ? NOTE_CLASS_DEFAULT : 0);
    NSFNoteSetInfo(note, _NOTE_CLASS, &formClass);
    NSFItemSetText(note, "$TITLE", title.c_str(), MAXWORD);
    SetRichText(note, "$Body", {FormBody(title).ItemValue()});
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    // The ID is read after the update, because a new note gets its ID when it is saved.
    NOTEID id;
    NSFNoteGetInfo(note, _NOTE_ID, &id);
    NSFNoteClose(note);
    return id;
  }

  // The title in the first text lets a test see which form rendered. "Missing" names an item that
  // MakeMemo does not set, so every rendering also passes a field without a value.
  static nntest::CdBuilder FormBody(const std::string& title) {
    nntest::CdBuilder b;
    b.PabDef(1).Paragraph().PabRef(1).Text(kFont, "Form " + title + ": ");
    b.Opaque(0xFF8A, FieldBody("Subject")).Paragraph().Opaque(0xFF8A, FieldBody("Body"));
    b.Opaque(0xFF8A, FieldBody("Missing"));
    return b;
  }

  static nntest::CdBuilder MemoBody() {
    nntest::CdBuilder b;
    b.Paragraph().Text(kFont, "Body text");
    return b;
  }

  // A null form leaves the Form item out. The caller closes the note.
  NOTEHANDLE MakeMemo(const char* form) {
    NOTEHANDLE note;
    EXPECT_EQ(NSFNoteCreate(db_, &note), NOERROR);
    if (form) NSFItemSetText(note, "Form", form, MAXWORD);
    NSFItemSetText(note, "Subject", "Hello", MAXWORD);
    SetRichText(note, "Body", {MemoBody().ItemValue()});
    return note;
  }

  // Create, add, close; the status of the first step that failed.
  static STATUS Render(NOTEHANDLE note, NOTEHANDLE form, const char* item = "$ZKBody") {
    // The context is closed even when adding the note failed, so that it is not leaked. The status
    // of the add then wins over that of the close, as it came first.
    DHANDLE ct;
    STATUS s = CompoundTextCreate(note, item, &ct);
    if (s != NOERROR) return s;
    STATUS added = CompoundTextAddRenderedNote(ct, note, form, 0);
    STATUS closed = CompoundTextClose(ct, nullptr, nullptr, nullptr, 0);
    if (closed != NOERROR && added == NOERROR) {
      EXPECT_EQ(CompoundTextDiscard(ct), nnstatus::kInvalidHandle);  // a close frees it, failed or not
    }
    return added != NOERROR ? added : closed;
  }

  // The records of every item of the name, dumped; "" when there is none.
  static std::string Dump(NOTEHANDLE note, const char* name, std::vector<std::string>* values = nullptr) {
    // The items are joined without their type words, so the dump does not show where the stream
    // was cut. A test that checks the cuts takes the raw values, type words included, through
    // `values`.
    std::string stream;
    BLOCKID item, value;
    WORD type;
    DWORD length;
    // The length counts the type word, so it must be at least 2 for the subtraction below. Any
    // status other than NOERROR, such as no further item, ends the loop.
    for (STATUS s = NSFItemInfo(note, name, MAXWORD, &item, &type, &value, &length); s == NOERROR;
         s = NSFItemInfoNext(note, item, name, MAXWORD, &item, &type, &value, &length)) {
      const char* p = static_cast<const char*>(OSLockBlock(value));
      stream.append(p + 2, length - 2);
      if (values) values->emplace_back(p, length);
      OSUnlockBlock(value);
    }
    return stream.empty() ? "" : nntest::DumpStream(stream);
  }

  DBHANDLE db_ = NULLHANDLE;
};

TEST_F(CompoundTest, AMemoRendersThroughItsFormWithItsFieldValues) {
  MakeForm("Memo");
  NOTEHANDLE memo = MakeMemo("Memo");
  NUMBER size = 1234.5;
  NSFItemSetNumber(memo, "Size", &size);
  NSFItemAppendTextList(memo, "Tags", "red", MAXWORD, TRUE);
  NSFItemAppendTextList(memo, "Tags", "blue", MAXWORD, TRUE);
  ASSERT_EQ(Render(memo, NULLHANDLE), NOERROR);

  nntest::CdBuilder want;
  // The Paragraph after "Hello" is the form's own, between its two fields. The one on the next
  // line opens the memo's Body, whose records are copied as they are.
  want.PabDef(1).Paragraph().PabRef(1).Text(kFont, "Form Memo: ").Text(kFieldFont, "Hello").Paragraph();
  want.Paragraph().Text(kFont, "Body text");  // the memo's Body records; Missing renders nothing
  EXPECT_EQ(Dump(memo, "$ZKBody"), nntest::DumpStream(want.Stream()));

  // Numbers and lists become text in the field's font; a new rendering
  // replaces the item.
  NOTEHANDLE form;
  ASSERT_EQ(NSFNoteCreate(db_, &form), NOERROR);
  nntest::CdBuilder fields;
  // "tags" finds the item "Tags", so field names match without regard to case. Its font differs
  // from that of Size, which shows that each value takes the font of its own field.
  fields.Opaque(0xFF8A, FieldBody("Size")).Opaque(0xFF8A, FieldBody("tags", 0x0B000002));
  SetRichText(form, "$Body", {fields.ItemValue()});
  // Renders into the same item a second time. Were the new items added to the old ones, the dump
  // below would still hold the first rendering.
  ASSERT_EQ(Render(memo, form), NOERROR);
  nntest::CdBuilder values;
  values.Text(kFieldFont, "1234.5").Text(0x0B000002, "red, blue");
  EXPECT_EQ(Dump(memo, "$ZKBody"), nntest::DumpStream(values.Stream()));
  NSFNoteClose(form);
  NSFNoteClose(memo);
}

// Each of the first three cases leaves the later sources in place, so it proves the order and not
// merely that a form is found. In the first, for example, a stored form and a form named Memo are
// there too, yet the given note wins.
TEST_F(CompoundTest, TheFormGivenThenTheStoredFormThenFormThenTheDefault) {
  NOTEID given = MakeForm("Given");
  MakeForm("Memo");
  MakeForm("Fallback", true);
  NOTEHANDLE givenNote;
  ASSERT_EQ(NSFNoteOpen(db_, given, 0, &givenNote), NOERROR);
  struct Case {
    const char* what;
    const char* form;   // the memo's Form item
    bool stored;        // the memo carries a stored form
    bool passForm;      // the form note is passed
    const char* expect; // which form rendered
  } cases[] = {
      {"form note given", "Memo", true, true, "Given"},
      {"stored form", "Memo", true, false, "Stored"},
      {"Form item", "Memo", false, false, "Memo"},
      {"default form", "Nonesuch", false, false, "Fallback"},
      {"no Form item", nullptr, false, false, "Fallback"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NOTEHANDLE memo = MakeMemo(c.form);
    if (c.stored) {
      // A stored form lives in the memo itself: its title in $TITLE and its body in
      // $Body_StoredForm.
      NSFItemSetText(memo, "$TITLE", "Stored", MAXWORD);
      SetRichText(memo, "$Body_StoredForm", {FormBody("Stored").ItemValue()});
    }
    ASSERT_EQ(Render(memo, c.passForm ? givenNote : NULLHANDLE), NOERROR);
    // The text looked for includes its quotes, such as "Form Memo: ", so it matches only a whole
    // text run.
    EXPECT_NE(Dump(memo, "$ZKBody").find(std::string("\"Form ") + c.expect + ": \""), std::string::npos)
        << Dump(memo, "$ZKBody");
    NSFNoteClose(memo);
  }
  NSFNoteClose(givenNote);
}

TEST_F(CompoundTest, NoFormIsNoRendering) {
  // The memo names a form, but the database holds none, not even a default.
  NOTEHANDLE memo = MakeMemo("Memo");
  NSFItemSetText(memo, "$ZKBody", "old", MAXWORD);
  EXPECT_EQ(Render(memo, NULLHANDLE), nnstatus::kNotFound);
  EXPECT_NE(Log().find("Compound text: no form to render note"), std::string::npos);
  char old[8];
  // The call returns the text's length, 3 for "old", so a rendering without a form must not delete
  // or replace the item that was there.
  EXPECT_EQ(NSFItemGetText(memo, "$ZKBody", old, sizeof old), 3);  // untouched
  NSFNoteClose(memo);
}

TEST_F(CompoundTest, ALargeBodyIsCutBetweenRecordsIntoSeveralItems) {
  MakeForm("Memo");
  NOTEHANDLE memo = MakeMemo("Memo");
  nntest::CdBuilder big;
  big.Paragraph();
  // Neighbouring runs have different letters, so a run that is lost, doubled or moved at a cut
  // changes the dump.
  for (int i = 0; big.Stream().size() < 200 * 1024; ++i) big.Text(kFont, std::string(997, static_cast<char>('a' + i % 26)));
  // SetRichText only appends, so the short Body from MakeMemo has to go first.
  NSFItemDelete(memo, "Body", MAXWORD);
  SetRichText(memo, "Body", big.Pieces());
  ASSERT_EQ(Render(memo, NULLHANDLE), NOERROR);
  nntest::CdBuilder want;
  want.PabDef(1).Paragraph().PabRef(1).Text(kFont, "Form Memo: ").Text(kFieldFont, "Hello").Paragraph();
  std::string stream = want.Stream() + big.Stream();
  std::vector<std::string> values;
  EXPECT_EQ(Dump(memo, "$ZKBody", &values), nntest::DumpStream(stream));
  EXPECT_GE(values.size(), 5u);
  // The dump joins the items and so cannot show a wrong cut. This comparison fixes the exact place
  // of each one.
  EXPECT_EQ(values, nntest::CutStream(stream));
  for (const std::string& v : values) EXPECT_LE(v.size(), nntest::kCdPieceLimit);
  NSFNoteClose(memo);
}

TEST_F(CompoundTest, NoFailureLeavesAHalfWrittenItem) {
  MakeForm("Memo");
  NOTEHANDLE memo = MakeMemo("Memo");
  ASSERT_EQ(Render(memo, NULLHANDLE), NOERROR);
  // Holds the memo's short Body, which is replaced below, so the old rendering and a new one can
  // be told apart.
  const std::string good = Dump(memo, "$ZKBody");
  NSFItemDelete(memo, "Body", MAXWORD);
  nntest::CdBuilder big;
  for (int i = 0; i < 150; ++i) big.Text(kFont, std::string(999, 'x'));
  SetRichText(memo, "Body", big.Pieces());  // a rendering of several items
  // Whichever step fails, the earlier rendering must still be there whole, neither removed nor
  // mixed with new records.
  for (nn::CompoundStep step : {nn::CompoundStep::Create, nn::CompoundStep::Add, nn::CompoundStep::Close}) {
    nn::FailNextCompoundText(step, 1);
    EXPECT_EQ(Render(memo, NULLHANDLE), nnstatus::kGeneralFailure);
    EXPECT_EQ(Dump(memo, "$ZKBody"), good);
  }
  // The body of 150 runs of 999 characters needs several items, so appends can fail while an item
  // is being written in parts.
  for (DWORD n : {1u, 2u, 3u}) {
    nn::FailNextItemAppends(n);
    EXPECT_EQ(Render(memo, NULLHANDLE), nnstatus::kGeneralFailure);
    EXPECT_EQ(Dump(memo, "$ZKBody"), good);
    // A rendering that stops at its first failed append may leave further failures waiting, which
    // would hit later appends.
    nn::FailNextItemAppends(0);
  }
  ASSERT_EQ(Render(memo, NULLHANDLE), NOERROR);
  // The same rendering now goes through and changes the item, so the equal dumps above came from
  // the failures and not from a rendering that makes no difference.
  EXPECT_NE(Dump(memo, "$ZKBody"), good);
  NSFNoteClose(memo);
}

TEST_F(CompoundTest, BadFormsAndFields) {
  NOTEHANDLE memo = MakeMemo(nullptr);
  // A form record running past its end: 257, a log line, no item.
  NOTEHANDLE form;
  ASSERT_EQ(NSFNoteCreate(db_, &form), NOERROR);
  nntest::CdBuilder cut;
  // The raw bytes are a record header of signature 0xFF85 with a word length of 0x0040. It claims
  // 64 bytes where only 6 are left. The sound text before it must not reach the memo either.
  cut.Text(kFont, "fine").Raw(std::string("\x85\xFF\x40\x00\x01\x00", 6));
  SetRichText(form, "$Body", {cut.ItemValue()});
  EXPECT_EQ(Render(memo, form), nnstatus::kGeneralFailure);
  EXPECT_NE(Log().find("Compound text: a form record runs past its end"), std::string::npos);
  EXPECT_EQ(Dump(memo, "$ZKBody"), "");
  // A field record whose name runs past it.
  NSFItemDelete(form, "$Body", MAXWORD);
  std::string field = FieldBody("Subject");
  // The record's own length still holds, so the form can be walked. Only the name length inside it
  // is wrong: 90 for the 7 letters of "Subject".
  field[26] = 90;  // name length past the record
  nntest::CdBuilder badField;
  badField.Opaque(0xFF8A, field);
  SetRichText(form, "$Body", {badField.ItemValue()});
  EXPECT_EQ(Render(memo, form), nnstatus::kGeneralFailure);
  EXPECT_EQ(Dump(memo, "$ZKBody"), "");
  // A rich-text field that does not walk renders nothing, with a log line.
  NSFItemDelete(form, "$Body", MAXWORD);
  nntest::CdBuilder fields;
  fields.Text(kFont, "before").Opaque(0xFF8A, FieldBody("Body")).Text(kFont, "after");
  SetRichText(form, "$Body", {fields.ItemValue()});
  NSFItemDelete(memo, "Body", MAXWORD);
  nntest::CdBuilder broken;
  // This record gives its length as 2, less than the 4 bytes of its own header, so no walk can
  // step over it.
  broken.Raw(std::string("\x85\xFF\x02\x00", 4));
  SetRichText(memo, "Body", {broken.ItemValue()});
  // Damage in the form fails the whole rendering, but damage in a memo's field costs only that
  // field: the texts on both sides of it still appear.
  ASSERT_EQ(Render(memo, form), NOERROR);
  nntest::CdBuilder want;
  want.Text(kFont, "before").Text(kFont, "after");
  EXPECT_EQ(Dump(memo, "$ZKBody"), nntest::DumpStream(want.Stream()));
  EXPECT_NE(Log().find("Compound text: rich-text field Body is damaged"), std::string::npos);
  // Handles used after close.
  DHANDLE ct;
  ASSERT_EQ(CompoundTextCreate(memo, "$ZKBody", &ct), NOERROR);
  // A discard ends the handle just as a close does, so each call below must refuse it.
  ASSERT_EQ(CompoundTextDiscard(ct), NOERROR);
  EXPECT_EQ(CompoundTextAddRenderedNote(ct, memo, form, 0), nnstatus::kInvalidHandle);
  EXPECT_EQ(CompoundTextClose(ct, nullptr, nullptr, nullptr, 0), nnstatus::kInvalidHandle);
  EXPECT_EQ(CompoundTextDiscard(ct), nnstatus::kInvalidHandle);
  // A null note gets kUnsupported here, not the kInvalidHandle that a dead context handle gets.
  EXPECT_EQ(CompoundTextCreate(NULLHANDLE, "$ZKBody", &ct), nnstatus::kUnsupported);
  NSFNoteClose(form);
  NSFNoteClose(memo);
}

// Names of the corpus files that hold a form's $Body.
std::set<std::string> FormBodyFiles() {
  // Reads the tab-separated index, where the first column is the file's name and the fourth the
  // item's name. Shorter lines are passed over. If the index cannot be opened the set stays empty,
  // and the test below skips itself.
  std::set<std::string> out;
  std::ifstream index(nntest::CdCorpusDir() + "/index.tsv");
  std::string line;
  while (std::getline(index, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    for (std::string col; std::getline(ss, col, '\t');) cols.push_back(col);
    if (cols.size() > 3 && cols[3] == "$Body") out.insert(cols[0]);
  }
  return out;
}

TEST_F(CompoundTest, EveryCorpusFormWithFieldsRendersToItemsThatWalk) {
  std::set<std::string> formFiles = FormBodyFiles();
  if (formFiles.empty()) GTEST_SKIP() << "no corpus at " << nntest::CdCorpusDir();
  int rendered = 0;
  for (const auto& pieces : nntest::CdCorpusItems()) {
    // An item may be spread over several files, and the name of its first one decides whether it
    // is a form's body. For a path without a slash, npos + 1 is 0 and the whole string is taken.
    std::string first = pieces[0].substr(pieces[0].rfind('/') + 1);
    if (!formFiles.count(first)) continue;
    std::vector<std::string> values;
    std::string stream;
    for (const std::string& path : pieces) {
      std::string bytes = nntest::ReadBinaryFile(path);
      values.push_back(bytes);
      // The stream leaves out each file's type word, while `values` keeps it because SetRichText
      // strips it. A file of fewer than two bytes would make substr throw.
      stream += bytes.substr(2);
    }
    // Only forms with field records; count the other records.
    std::pair<std::size_t, std::size_t> counts{0, 0};  // field records, others
    // The callback is a plain function pointer, so the lambda can capture nothing and gets the
    // counters through its context argument.
    nn::EnumCompositeRecords(
        stream.data(), static_cast<DWORD>(stream.size()),
        [](char*, WORD signature, DWORD, void* ctx) -> STATUS {
          auto* c = static_cast<std::pair<std::size_t, std::size_t>*>(ctx);
          ++(signature == 0xFF8A ? c->first : c->second);
          return NOERROR;
        },
        &counts);
    const std::size_t fields = counts.first, others = counts.second;
    if (fields == 0) continue;
    SCOPED_TRACE(first);
    NOTEHANDLE form, memo;
    ASSERT_EQ(NSFNoteCreate(db_, &form), NOERROR);
    SetRichText(form, "$Body", values);
    // The memo has no items at all, so every field renders nothing and just the form's other
    // records should come out.
    ASSERT_EQ(NSFNoteCreate(db_, &memo), NOERROR);
    ASSERT_EQ(Render(memo, form), NOERROR);
    std::string dump = Dump(memo, "$ZKBody");
    EXPECT_EQ(dump.find("CORRUPT"), std::string::npos);
    // The dump has one line for each record. A form of 2 field records and 10 others must give 10
    // lines.
    EXPECT_EQ(static_cast<std::size_t>(std::count(dump.begin(), dump.end(), '\n')), others);
    NSFNoteClose(memo);
    NSFNoteClose(form);
    ++rendered;
  }
  // Without this check a corpus in which no form has field records would pass with nothing tested.
  EXPECT_GT(rendered, 0);
}

} // namespace
