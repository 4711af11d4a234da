// A form field rewritten from its own records (op 2416, its JavaScript
// events carried over) and new fields added from the template it left
// (op 2411, before or after the range).
#include "engine/chunk/removal_fixture.h"

#include "NurvoRTChunk.h"
#include "support/cd_builder.h"

#include "nnotes/nsfnote.h"

#include <cstring>
#include <string>
#include <vector>

namespace nntest {
namespace {

constexpr DWORD kPlain = 0x0A000001;

// A JavaScript event of the type and its script part.
void AddEvent(CdBuilder* b, WORD type, const std::string& script) {
  const std::string data = script + std::string(script.size() % 2 == 0 ? 2 : 1, '\0');
  b->Opaque(0xFFF9, LeBytes().D(0).W(type).W(4).D(script.size() + 1).W(0).Zeros(14).str());
  b->Opaque(0xFFDC, LeBytes().W(0xFFF9).W(data.size()).W(16000).Zeros(8).str() + data);
}

class FormFieldTest : public RewritingPassTest {
 protected:
  void StoreSubject() {
    CdBuilder b;
    b.PabDef(1).PabRef(1).Text(kPlain, "Subject: ").Begin(0xFF8A);
    b.Add(0xFF8A, {{"DataType", 1280}, {"NameLength", 7}}, "Subject");
    AddEvent(&b, 1, "alert(1)");
    AddEvent(&b, 12, "check()");
    b.End(0xFF8A).Text(kPlain, "after");
    Store(b);
  }
  std::vector<std::string> Records() {
    std::vector<std::string> out;
    for (RecordNode* n : StoredNodes()) out.emplace_back(reinterpret_cast<const char*>(n->Data), n->Length);
    return out;
  }
  std::vector<WORD> Signatures() {
    std::vector<WORD> out;
    for (RecordNode* n : StoredNodes()) out.push_back(n->Signature);
    return out;
  }
  int Count(WORD s) {
    int n = 0;
    for (WORD w : Signatures()) n += w == s;
    return n;
  }
  // The names of the stored field records.
  std::vector<std::string> FieldNames() {
    std::vector<std::string> names;
    for (RecordNode* n : StoredNodes()) {
      if (n->Signature != 0xFF8A) continue;
      WORD length = 0;
      std::memcpy(&length, n->Data + 32, 2);
      names.emplace_back(reinterpret_cast<const char*>(n->Data) + 40, length);
    }
    return names;
  }
  std::string Scripts() {
    std::string out;
    for (RecordNode* n : StoredNodes()) {
      if (n->Signature == 0xFFDC) out += std::string(reinterpret_cast<const char*>(n->Data) + 18) + ";";
    }
    return out;
  }
};

TEST_F(FormFieldTest, ModifiedFieldKeepsItsEventsAndOtherNamesAreLeftAlone) {
  StoreSubject();
  const std::vector<std::string> before = Records();
  std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Field 1"));
  ASSERT_NE(chunk, nullptr);
  // Only part of the name: the field stays as it is.
  chunk->AlterRichText(2416, 0, 0, 0, 0, "Subj", nullptr, nullptr, nullptr);
  EXPECT_EQ(Records(), before);

  chunk->AlterRichText(2416, 0, 0, 0, 0, "subject", nullptr, nullptr, nullptr);
  EXPECT_EQ(chunk->StatusWord, NOERROR);
  EXPECT_EQ(Count(0xFF8A), 1);
  EXPECT_EQ(Count(0xFFF9), 2) << "the events are written once, anew";
  EXPECT_EQ(Scripts(), "alert(1);check();");
  EXPECT_EQ(Count(0xDD), 1);
  EXPECT_EQ(Count(0xDE), 1);
}

// The first text is the name (sub-code bytes, 0: to its NUL) and then the
// name the rewritten field takes; without one the
// field keeps its own name, whatever the case of the name asked for.
TEST_F(FormFieldTest, TextAfterTheNameRenamesTheField) {
  const std::string longName(100, 'L');
  struct Case {
    std::string text;
    WORD subCode;
    bool rewritten;
    std::string expected;
  } cases[] = {
      {"subject", 0, true, "Subject"},
      {"SUBJECT", 7, true, "Subject"},           // nothing after the name
      {"Subject", 40, true, "Subject"},          // a length past the text
      {"SubjectRemark", 7, true, "Remark"},
      {"subjectTopic line", 7, true, "Topic line"},
      {"Subject" + longName, 7, true, longName.substr(0, 63)},
      {"SubjRemark", 4, false, "Subject"},       // only part of the name
      {"SubjectRemark", 0, false, "Subject"},    // the whole text is the name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + std::to_string(c.subCode));
    StoreSubject();
    const std::vector<std::string> before = Records();
    std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Field 1"));
    ASSERT_NE(chunk, nullptr);
    chunk->AlterRichText(2416, c.subCode, 0, 0, 0, c.text.c_str(), nullptr, nullptr, nullptr);
    EXPECT_EQ(FieldNames(), std::vector<std::string>{c.expected});
    EXPECT_EQ(Scripts(), "alert(1);check();");
    if (c.rewritten) {
      EXPECT_NE(Records(), before);
      EXPECT_EQ(Count(0xFFF9), 2);
    } else {
      EXPECT_EQ(Records(), before);
    }
  }
}

TEST_F(FormFieldTest, FieldWithoutWrapperKeepsItsEventsOnce) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kPlain, "Subject: ");
  b.Add(0xFF8A, {{"DataType", 1280}, {"NameLength", 7}}, "Subject");
  AddEvent(&b, 1, "alert(1)");
  b.Text(kPlain, "after");
  Store(b);
  std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Field 1"));
  ASSERT_NE(chunk, nullptr);
  chunk->AlterRichText(2416, 0, 0, 0, 0, "Subject", nullptr, nullptr, nullptr);
  EXPECT_EQ(Count(0xFF8A), 1);
  EXPECT_EQ(Count(0xFFF9), 1);
  EXPECT_EQ(Scripts(), "alert(1);");
}

TEST_F(FormFieldTest, NewFieldsGoBeforeOrAfterTheRangeWithNamesOfTheirOwn) {
  struct Case {
    LONG position;
    const char* name;
  } cases[] = {{0, "Extra"}, {1, "Later"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreSubject();
    std::unique_ptr<NurvoRTChunk> chunk(Item()->DefineChunk("Field 1"));
    ASSERT_NE(chunk, nullptr);
    // Without a template there is nothing to add.
    chunk->PositionFlag = c.position;
    chunk->AlterRichText(2411, 0, 0, 0, 0, c.name, nullptr, nullptr, nullptr);
    EXPECT_NE(chunk->StatusWord, NOERROR);
    EXPECT_EQ(Count(0xFF8A), 1);
    // The rewrite of the field leaves its template.
    chunk->AlterRichText(2416, 0, 0, 0, 0, "Subject", nullptr, nullptr, nullptr);
    chunk->AlterRichText(2411, 0, 0, 0, 0, c.name, nullptr, nullptr, nullptr);
    EXPECT_EQ(chunk->StatusWord, NOERROR);
    EXPECT_EQ(Count(0xFF8A), 2);
    const std::vector<std::string> names = FieldNames();
    const std::vector<std::string> expected =
        c.position == 0 ? std::vector<std::string>{c.name, "Subject"} : std::vector<std::string>{"Subject", c.name};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(NSFItemInfo(Note(), c.name, static_cast<WORD>(std::strlen(c.name)), nullptr, nullptr, nullptr, nullptr),
              NOERROR)
        << "the new field's item";
  }
}

}  // namespace
}  // namespace nntest
