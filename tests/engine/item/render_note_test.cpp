// RenderNoteBackend: a note rendered through a form into the bound item of
// another note, the link tables copied with it, and a failed rendering.
#include "engine/item/item_fixture.h"

#include "NurvoRTItem.h"
#include "support/cd_builder.h"
#include "support/cd_dump.h"

#include "nnotes/nnotes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace nntest {
namespace {

// The tests render a memo through a form into an item bound on a third note, then read that note's
// stored items back as strings. Form and Memo build the sources, SetLinks plants link tables that
// can be told apart, and Value and Texts make the results comparable. CreateBackend comes first,
// because RenderNoteBackend writes to the item it has bound. In the second test a failure is armed
// directly before each rendering.
constexpr DWORD kFont = 0x0A000001;
constexpr DWORD kFieldFont = 0x0C020004;

class RenderNoteTest : public ItemTest {
 protected:
  // A form of static text and the Subject field.
  NOTEHANDLE Form() {
    NOTEHANDLE form = NewNote(false);
    WORD formClass = NOTE_CLASS_FORM;
    NSFNoteSetInfo(form, _NOTE_CLASS, &formClass);
    NSFItemSetText(form, "$TITLE", "Simple", MAXWORD);
    CdBuilder b;
    b.PabDef(1).Paragraph().PabRef(1).Text(kFont, "Subject: ").Opaque(0xFF8A, TextFieldBody("Subject", kFieldFont));
    const std::string v = b.ItemValue();
    // The built value begins with a two-byte type word, but NSFItemAppend takes the type as an
    // argument of its own, so pointer and length both skip two bytes.
    EXPECT_EQ(NSFItemAppend(form, 0, "$Body", MAXWORD, TYPE_COMPOSITE, v.data() + 2, v.size() - 2), NOERROR);
    return form;
  }
  NOTEHANDLE Memo() {
    NOTEHANDLE memo = NewNote(false);
    NSFItemSetText(memo, "Subject", "Lunch", MAXWORD);
    return memo;
  }
  static void SetLinks(NOTEHANDLE note, const char* name, BYTE marker) {
    // The repeated marker shows whose table ended up in a note: 0x11 is the memo's, 0x22 the
    // form's, 0x33 the target's own.
    std::string value = LeBytes().W(1).str() + std::string(40, static_cast<char>(marker));
    ASSERT_EQ(NSFItemAppend(note, 0, name, MAXWORD, 7 /* note-link list */, value.data(), value.size()), NOERROR);
  }
  static std::string Value(NOTEHANDLE note, const char* name) {
    BLOCKID item, value;
    DWORD length = 0;
    if (NSFItemInfo(note, name, MAXWORD, &item, nullptr, &value, &length) != NOERROR) return "<none>";
    // The bytes are copied while the block is locked, since the pointer holds only until the
    // unlock. They still start with the type word, which Texts cuts off.
    std::string out(static_cast<const char*>(OSLockBlock(value)), length);
    OSUnlockBlock(value);
    return out;
  }
  // The texts of an item's text records, joined by '|'.
  static std::string Texts(NOTEHANDLE note, const char* name) {
    const std::string v = Value(note, name);
    if (v == "<none>") return v;
    std::string out;
    const std::string dump = DumpStream(std::string_view(v).substr(2));
    for (std::size_t at = 0; at < dump.size();) {
      std::size_t end = dump.find('\n', at);
      if (end == std::string::npos) end = dump.size();
      const std::string line = dump.substr(at, end - at);
      at = end + 1;
      const std::size_t quote = line.find('"');
      if (line.rfind("0xFF85", 0) != 0) continue;
      // A text record without a quoted part adds a pair of quotes, so that one empty run can be
      // told from an item with no text record.
      out += (out.empty() ? "" : "|") + (quote == std::string::npos ? std::string("\"\"") : line.substr(quote));
    }
    return out;
  }
};

TEST_F(RenderNoteTest, RendersThroughTheFormAndCopiesLinkTables) {
  NOTEHANDLE form = Form();
  NOTEHANDLE memo = Memo();
  SetLinks(memo, "$Links", 0x11);
  SetLinks(form, "$FormLinks", 0x22);
  NOTEHANDLE target = NewNote(false);
  std::unique_ptr<NurvoRTItem> item(NewItem());
  ASSERT_EQ(item->CreateBackend(target, "Rendered", 1), NOERROR);

  ASSERT_EQ(item->RenderNoteBackend(memo, form, "unused"), NOERROR);
  EXPECT_EQ(item->IsConnected, 1);
  EXPECT_EQ(Texts(target, "Rendered"), "\"Subject: \"|\"Lunch\"");
  EXPECT_EQ(Value(target, "$Links"), Value(memo, "$Links"));
  EXPECT_EQ(Value(target, "$FormLinks"), Value(form, "$FormLinks"));

  // A link table the note has already is kept.
  NOTEHANDLE second = NewNote(false);
  SetLinks(second, "$Links", 0x33);
  const std::string own = Value(second, "$Links");
  std::unique_ptr<NurvoRTItem> other(NewItem());
  ASSERT_EQ(other->CreateBackend(second, "Rendered", 1), NOERROR);
  ASSERT_EQ(other->RenderNoteBackend(memo, form, nullptr), NOERROR);
  EXPECT_EQ(Value(second, "$Links"), own);
  // The form does have a $FormLinks table, yet with $Links already on the target neither table is
  // copied.
  EXPECT_EQ(Value(second, "$FormLinks"), "<none>");
}

TEST_F(RenderNoteTest, FailedCompoundTextLeavesABlankItem) {
  NOTEHANDLE form = Form();
  NOTEHANDLE memo = Memo();
  NOTEHANDLE target = NewNote(false);
  std::unique_ptr<NurvoRTItem> item(NewItem());
  ASSERT_EQ(item->CreateBackend(target, "Rendered", 1), NOERROR);
  nn::FailNextCompoundText(nn::CompoundStep::Create, 1);
  // The return value is the general status; the specific one is left in ErrorNumber.
  EXPECT_EQ(item->RenderNoteBackend(memo, form, nullptr), nnstatus::kGeneralFailure);
  EXPECT_EQ(item->ErrorNumber, nnstatus::kEngineMimeFailed);
  EXPECT_NE(Log().find("Failed to create context to render note."), std::string::npos);
  EXPECT_EQ(item->IsConnected, 1);
  EXPECT_EQ(Texts(target, "Rendered"), "\"\"") << "a blank item: one empty text run";

  nn::FailNextCompoundText(nn::CompoundStep::Add, 1);
  EXPECT_EQ(item->RenderNoteBackend(memo, form, nullptr), nnstatus::kGeneralFailure);
  EXPECT_NE(Log().find("Failed to render note."), std::string::npos);
  // The item failed once before and is used again without a new CreateBackend. Its earlier blank
  // run is replaced, as a second one would read ""|"".
  EXPECT_EQ(Texts(target, "Rendered"), "\"\"");
}

}  // namespace
}  // namespace nntest
