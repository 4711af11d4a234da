// Form fields: unique names and $Fields, the records around the field, its
// font, LotusScript and JavaScript events, the identity record, and the
// refusals.
#include "compose/form_field.h"
#include "compose/compose_inputs.h"

#include "writer_fixture.h"

#include "nnotes/nsfdata.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace nntest {
namespace {

// Drives ComposeFormField with hand-built templates and checks the status it returns, the records
// it appends to the output and the items it leaves on the note. The fixture keeps the template,
// its bytes and the event strings; a test changes these and calls Compose, which packs them into a
// ComposeInputs. Output and note items pile up over the calls of one test, so later checks take
// the last field record or count from a saved size. PutWord stores the low byte first and needs
// both bytes to exist already.
void PutWord(std::vector<BYTE>* r, std::size_t at, WORD v) {
  (*r)[at] = static_cast<BYTE>(v);
  (*r)[at + 1] = static_cast<BYTE>(v >> 8);
}

// A field record: default formula "1", the name, description "d", text
// values "tv" (odd or even as the name makes it).
std::vector<BYTE> FieldRecord(const std::string& name) {
  std::vector<BYTE> r(40, 0);
  const std::string parts = "1" + name + "d" + "tv";
  r.insert(r.end(), parts.begin(), parts.end());
  PutWord(&r, 0, 0xFF8A);
  // Taken after the texts are appended, so the length word covers them: 40 + 1 + 4 + 1 + 2 = 48
  // for "Tmpl".
  PutWord(&r, 2, static_cast<WORD>(r.size()));
  PutWord(&r, 6, 1280);
  // The words at 24, 32, 34 and 36 give the text lengths in the order the texts were appended.
  // Change them together with the texts, or the offsets used by the readers below no longer fit.
  PutWord(&r, 24, 1);
  PutWord(&r, 32, static_cast<WORD>(name.size()));
  PutWord(&r, 34, 1);
  PutWord(&r, 36, 2);
  return r;
}

// Length must be at least 4, because the two header words are stored by index without a check. An
// odd length is stored as it is, which the padding checks depend on.
std::vector<BYTE> Simple(WORD signature, WORD length) {
  std::vector<BYTE> r(length, 0x11);
  PutWord(&r, 0, signature);
  PutWord(&r, 2, length);
  return r;
}

class FormFieldTest : public WriterTest {
 protected:
  void SetUp() override {
    WriterTest::SetUp();
    SetTemplate("Tmpl");
  }
  // The pointer and length are set again after the assignment, since it may move the buffer that
  // t_.Field points into.
  void SetTemplate(const std::string& name) {
    field_ = FieldRecord(name);
    t_.Field = field_.data();
    t_.FieldLength = static_cast<DWORD>(field_.size());
  }
  // With wrap 1 the field gets begin and end records around it, and with wrap 0 it stands bare. A
  // null font leaves the template's font as it was. Template and events stay set from one call to
  // the next until a test changes them.
  STATUS Compose(const char* name, const char* mode = "Add", int wrap = 1, const char* font = nullptr) {
    ComposeInputs in;
    in.Item = Item();
    in.Field = &t_;
    in.Events = events_.data();
    in.EventCount = static_cast<WORD>(events_.size());
    return ComposeFormField(name, font, wrap, mode, in, Writer());
  }
  // A failed ASSERT here leaves this helper but not the test that called it. MAXWORD as the name
  // length means the name ends at its NUL.
  void AddItem(const char* name) { ASSERT_EQ(NSFItemAppend(Note(), 0, name, MAXWORD, TYPE_TEXT, "x", 1), NOERROR); }
  // A note without $Fields yields no entries and so an empty vector, which the Modify test relies
  // on.
  std::vector<std::string> Fields() {
    std::vector<std::string> out;
    const WORD n = NSFItemGetTextListEntries(Note(), "$Fields");
    for (WORD i = 0; i < n; ++i) {
      char buf[80] = {};
      NSFItemGetTextListEntry(Note(), "$Fields", i, buf, sizeof buf);
      out.push_back(buf);
    }
    return out;
  }
  // Built from the returned length and not from a terminator; an absent item gives an empty
  // string.
  std::string Text(const char* name) {
    std::vector<char> buf(8192);
    const WORD n = NSFItemGetText(Note(), name, buf.data(), static_cast<WORD>(buf.size()));
    return std::string(buf.data(), n);
  }
  // The last one is wanted because a test may compose several fields into the same output. Null
  // when no field record was written.
  const RecordNode* LastField() {
    const RecordNode* last = nullptr;
    for (const RecordNode* n : OutNodes())
      if (n->Signature == 0xFF8A) last = n;
    return last;
  }
  // The name part of the last field record written.
  std::string WrittenName() {
    const RecordNode* f = LastField();
    if (f == nullptr) return "(none)";
    // The name starts at 41: 40 fixed bytes and the one-byte default formula "1".
    return std::string(reinterpret_cast<const char*>(f->Data) + 41, Word(f->Data + 32));
  }

  // Holds bare pointers into field_ or into a test's local vectors, so those must stay alive and
  // unmoved until Compose has returned.
  FieldTemplate t_;
  std::vector<BYTE> field_;
  std::vector<const char*> events_;
};

// A taken name gets the first free number, or "_" and a number if it already ends in a digit, so
// Line3 becomes Line3_1 and not Line31. Names hold at most 63 characters: 70 are cut to 63, and as
// that name is taken, 62 are kept and "1" added.
TEST_F(FormFieldTest, NamesAreMadeUniqueAndListed) {
  const struct {
    const char* what;
    std::vector<std::string> existing;
    std::string name;  // empty: none given
    const char* mode;
    std::string expected;
  } cases[] = {
      {"new name", {}, "Total", "Add", "Total"},
      {"Total and Total1 taken", {"Total", "Total1"}, "Total", "Add", "Total2"},
      {"ends in a digit", {"Line3"}, "Line3", "Copy", "Line3_1"},
      {"no name: the template's", {"Tmpl"}, "", "Copy", "Tmpl1"},
      {"base cut so the suffix fits", {std::string(63, 'a')}, std::string(70, 'a'), "Add", std::string(62, 'a') + "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share one note, so leftovers of an earlier row would count as taken names and as
    // extra $Fields entries.
    for (const char* n : {"$Fields", "Total", "Total1", "Total2", "Line3", "Line3_1", "Tmpl", "Tmpl1"}) NSFItemDelete(Note(), n, MAXWORD);
    NSFItemDelete(Note(), std::string(63, 'a').c_str(), MAXWORD);
    for (const std::string& e : c.existing) AddItem(e.c_str());
    ASSERT_EQ(Compose(c.name.empty() ? nullptr : c.name.c_str(), c.mode), NOERROR);
    EXPECT_EQ(WrittenName(), c.expected);
    EXPECT_EQ(Fields(), std::vector<std::string>{c.expected});
    EXPECT_TRUE(NSFItemIsPresent(Note(), c.expected.c_str(), MAXWORD));
    const RecordNode* f = LastField();
    ASSERT_NE(f, nullptr);
    // Length word: the record grown or shrunk with the name, padded to even.
    const DWORD bare = 40 + 1 + static_cast<DWORD>(c.expected.size()) + 1 + 2;
    EXPECT_EQ(Word(f->Data + 2), bare + (bare & 1));
    // The description and text values must move along when the new name is longer or shorter than
    // the template's.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f->Data) + 41 + c.expected.size(), 3), "dtv");
  }
}

// Modify accepts a name that is already taken, where the other modes would number it, and makes no
// $Fields entry.
TEST_F(FormFieldTest, ModifyLeavesNameAndItemsAlone) {
  AddItem("Total");
  ASSERT_EQ(Compose("Total", "Modify"), NOERROR);
  EXPECT_EQ(WrittenName(), "Total");
  EXPECT_TRUE(Fields().empty());
  ASSERT_EQ(Compose("Total", "modify"), NOERROR);  // case matters: this one adds
  EXPECT_EQ(Fields(), std::vector<std::string>{"Total1"});
}

TEST_F(FormFieldTest, RecordsAroundTheField) {
  const std::vector<BYTE> control = Simple(0xFFF7, 21), ext2 = Simple(0xFFFE, 8), ext = Simple(0xFFB0, 10),
                          identity = Simple(0xFF7A, 27), wrongFirstWord = Simple(0xFFB1, 10);
  t_.Control = control.data();
  t_.ControlLength = static_cast<DWORD>(control.size());
  t_.Ext2 = ext2.data();
  t_.Ext2Length = static_cast<DWORD>(ext2.size());
  t_.Identity = identity.data();
  t_.IdentityLength = static_cast<DWORD>(identity.size());
  // An Ext record whose signature is not the expected one is dropped without an error: 0xFFB1 is
  // absent from the output below, while 0xFFB0 lands between Ext2 and the field.
  t_.Ext = wrongFirstWord.data();
  t_.ExtLength = static_cast<DWORD>(wrongFirstWord.size());
  ASSERT_EQ(Compose("A"), NOERROR);
  EXPECT_EQ(Signatures(), "DD FFF7 FFFE FF8A FF7A DE FF85");
  // Word 4 of the begin record holds the signature of the record it opens, here the control.
  EXPECT_EQ(Word(Find(0xDD)->Data + 4), 0xFFF7);
  // Odd records padded: the control keeps its length word, the identity
  // record counts its pad.
  EXPECT_EQ(Find(0xFFF7)->Length, 22u);
  EXPECT_EQ(Word(Find(0xFFF7)->Data + 2), 21);
  EXPECT_EQ(Word(Find(0xFF7A)->Data + 2), 28);
  EXPECT_EQ(Find(0xFF85)->Length, 8u);

  t_.Ext = ext.data();
  t_.ExtLength = static_cast<DWORD>(ext.size());
  t_.Control = nullptr;
  t_.ControlLength = 0;
  // Marks where the second call's records start, as the first call's are still in the output.
  const std::size_t before = OutNodes().size();
  ASSERT_EQ(Compose("B", "Add", 0), NOERROR);
  std::string rest;
  for (std::size_t i = before; i < OutNodes().size(); ++i) rest += std::to_string(OutNodes()[i]->Signature) + " ";
  EXPECT_EQ(rest, std::to_string(0xFFFE) + " " + std::to_string(0xFFB0) + " " + std::to_string(0xFF8A) + " " +
                      std::to_string(0xFF7A) + " ");
}

TEST_F(FormFieldTest, FontFromTheCurrentTextFont) {
  ASSERT_EQ(Compose("A", "Add", 0, nullptr), NOERROR);
  EXPECT_EQ(Dword(Find(0xFF8A), 20), 0u);  // the template's
  ASSERT_EQ(Compose("B", "Add", 0, "+BOLD 14"), NOERROR);
  // The field record is the last one just because wrap is 0; wrapped, the output would end in
  // 0xFF85.
  const RecordNode* second = OutNodes().back();
  ASSERT_EQ(second->Signature, 0xFF8A);
  // The face sits in the low byte, the style bits above it and the point size in the top byte.
  const DWORD font = Dword(second, 20);
  EXPECT_EQ(font & 0xFF, 1u);          // face 1 of the current font
  EXPECT_EQ((font >> 8) & 0x01, 1u);   // bold
  EXPECT_EQ(font >> 24, 14u);          // points
}

TEST_F(FormFieldTest, LotusScriptEvents) {
  const std::string onlyExiting =
      "'++LotusScript Development Environment:2:5:(Options):0:66\n\n"
      "'++LotusScript Development Environment:2:5:(Forward):0:1\n"
      "Declare Sub Entering(Source As Field)\n\n"
      "'++LotusScript Development Environment:2:5:(Declarations):0:2\n\n"
      "'++LotusScript Development Environment:2:2:BindEvents:1:129\n"
      "Private Sub BindEvents(Byval Objectname_ As String)\n"
      "  Static Source As FIELD\n"
      "  Set Source = Bind(Objectname_)\n"
      "  On Event Exiting From Source Call Exiting\n"
      "End Sub\n\n"
      "'++LotusScript Development Environment:2:2:Exiting:1:12\n"
      "Sub Exiting(Source As Field)\nPrint 1\nEnd Sub";
  // Event names match in any case and the later duplicate wins, so "Print 1" is kept. A bare body
  // is wrapped in Sub and End Sub, while one that brings its own Sub line, as below, is stored
  // without a second wrapping.
  events_ = {"LotusScript:Exiting:Print 0", "lotusscript:exiting:Print 1"};
  // Composing a new script must also remove this item, which is checked after the call.
  AddItem("$Total_O");
  ASSERT_EQ(Compose("Total"), NOERROR);
  EXPECT_EQ(Text("$$Total"), onlyExiting);
  EXPECT_FALSE(NSFItemIsPresent(Note(), "$Total_O", MAXWORD));

  events_ = {"LotusScript:Entering:Sub Entering(Source As Field)\nEnd Sub", "LotusScript:Exiting:x"};
  ASSERT_EQ(Compose("Total", "Modify"), NOERROR);
  const std::string both = Text("$$Total");
  EXPECT_NE(both.find("  On Event Entering From Source Call Entering\n  On Event Exiting"), std::string::npos);
  EXPECT_NE(both.find(":Entering:1:12\nSub Entering(Source As Field)\nEnd Sub\n\n"), std::string::npos);
  EXPECT_EQ(NSFItemGetTextListEntries(Note(), "$$Total"), 1);  // replaced, not added

  // A failed append keeps the old script and is reported.
  events_ = {"LotusScript:Entering:y"};
  // Modify leaves $Fields alone, so the one failure meets the append of the script.
  nn::FailNextItemAppends(1);
  EXPECT_EQ(Compose("Total", "Modify"), nnstatus::kGeneralFailure);
  EXPECT_EQ(Text("$$Total"), both);
  EXPECT_NE(Find(0xFF8A), nullptr);
}

TEST_F(FormFieldTest, JavaScriptEvents) {
  const std::vector<BYTE> identity = Simple(0xFF7A, 26);
  t_.Identity = identity.data();
  t_.IdentityLength = static_cast<DWORD>(identity.size());
  // The prefix matches in any case, and a space can part the event name from its code as well as a
  // colon.
  events_ = {"Javascript:OnKeyDown:alert(1)", "JAVASCRIPT:onclick x"};
  ASSERT_EQ(Compose("A", "Add", 0), NOERROR);
  EXPECT_EQ(Signatures(), "FF8A FFF9 FFDC FFF9 FFDC FF7A");
  const std::vector<RecordNode*> n = OutNodes();
  EXPECT_EQ(Word(n[1]->Data + 8), 9);
  EXPECT_EQ(Word(n[1]->Data + 10), 4);
  EXPECT_EQ(Dword(n[1], 12), 9u);  // "alert(1)" and its NUL
  EXPECT_EQ(Word(n[2]->Data + 4), 0xFFF9);
  // The 9 bytes of script and NUL, rounded up to even.
  EXPECT_EQ(Word(n[2]->Data + 6), 10);
  EXPECT_EQ(Word(n[2]->Data + 8), 16000);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(n[2]->Data) + 18), "alert(1)");
  EXPECT_EQ(Word(n[3]->Data + 8), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(n[4]->Data) + 18), "x");

  // An unknown event name writes nothing for it and keeps the identity out.
  events_ = {"Javascript:OnWhatever:x"};
  const std::size_t before = OutNodes().size();
  // The call still succeeds and t_.Identity is still set, yet the field record is the single one
  // added.
  ASSERT_EQ(Compose("B", "Add", 0), NOERROR);
  ASSERT_EQ(OutNodes().size(), before + 1);
  EXPECT_EQ(OutNodes().back()->Signature, 0xFF8A);
}

TEST_F(FormFieldTest, Refusals) {
  ComposeInputs in;
  in.Item = Item();
  EXPECT_EQ(ComposeFormField("A", nullptr, 1, "Add", in, Writer()), nnstatus::kMissingArgument);
  // 40 + 1 + 4 + 1 + 200 = 246 runs past the 48 bytes of the record. The refusal comes before
  // output or $Fields is touched.
  PutWord(&field_, 36, 200);  // text values past the record
  EXPECT_EQ(Compose("A"), nnstatus::kGeneralFailure);
  EXPECT_EQ(Output()->FirstNode, nullptr);
  EXPECT_FALSE(NSFItemIsPresent(Note(), "$Fields", MAXWORD));
}

TEST_F(FormFieldTest, EveryNumberTakenIsRefused) {
  AddItem("F");
  // The search for a free number ends at 9999, so F10000 is not tried although it is free.
  for (int i = 1; i <= 9999; ++i) AddItem(("F" + std::to_string(i)).c_str());
  EXPECT_EQ(Compose("F"), nnstatus::kGeneralFailure);
  EXPECT_EQ(Output()->FirstNode, nullptr);
  EXPECT_FALSE(NSFItemIsPresent(Note(), "$Fields", MAXWORD));
}

// Unlike a refusal, a failed item append does not take back the field record: the error is
// returned and the record stays in the output.
TEST_F(FormFieldTest, FailedNoteCallIsReported) {
  nn::FailNextItemAppends(1);
  EXPECT_EQ(Compose("A"), nnstatus::kGeneralFailure);
  EXPECT_NE(Find(0xFF8A), nullptr);
}

}  // namespace
}  // namespace nntest
