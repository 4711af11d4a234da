// The named image resources of an item for a collection's ePub book: names
// kept once per slot whatever their case or alias, formula names evaluated,
// corrupt lengths skipped.
#include "engine/chunk/pass_fixture.h"

#include "collection/computed_text.h"
#include "session/epub_resources.h"

#include "nnotes/formula.h"
#include "nnotes/nnotes.h"

#include <cstring>
#include <string>
#include <vector>

namespace nntest {
namespace {

constexpr DWORD kPlain = 0x0A000001;

// A resource record naming an image resource (its name, or a compiled
// formula with flag bit 0) as stored: 26 bytes of fixed part, no hints,
// the 8-byte time, then the name (as the corpus's records hold them).
void NamedImage(CdBuilder& b, const std::string& name, DWORD flags = 0) {
  b.Add(0xFFF6, {{"Flags", flags}, {"Kind", 3}, {"Class", 19}, {"DataLength", name.size()}},
        std::string(8, '\0') + name);
}

std::string Compiled(const char* formula) {
  FORMULAHANDLE handle = NULLHANDLE;
  WORD length = 0;
  STATUS error = NOERROR;
  WORD line = 0, column = 0, offset = 0, errorLength = 0;
  EXPECT_EQ(NSFFormulaCompile(nullptr, 0, formula, static_cast<WORD>(std::strlen(formula)), &handle, &length, &error,
                              &line, &column, &offset, &errorLength),
            NOERROR);
  const char* p = static_cast<const char*>(OSLockObject(handle));
  std::string compiled(p, length);
  OSUnlockObject(handle);
  OSMemFree(handle);
  if (compiled.size() & 1) compiled.push_back('\0');
  return compiled;
}

std::vector<std::string> Names(const EpubResourceEntry* e, WORD slot) {
  std::vector<std::string> out;
  for (; e != nullptr; e = e->Next) {
    if (e->Slot == slot) out.push_back(e->Name);
  }
  return out;
}

void Free(EpubResourceEntry* e) {
  while (e != nullptr) {
    EpubResourceEntry* next = e->Next;
    delete e;
    e = next;
  }
}

using ComputedTextTest = PassTest;

TEST_F(ComputedTextTest, NamesOncePerSlotAndFormulasEvaluated) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kPlain, "pictures");
  NamedImage(b, "Logo.gif");
  NamedImage(b, "logo.gif");
  NamedImage(b, "logo.gif|alias");
  NamedImage(b, Compiled("\"chart\" + \".png\""), 1);
  Store(b);
  EpubResourceEntry* head = nullptr;
  EXPECT_EQ(EvaluateComputedText(Item(), &head, 0), NOERROR);
  EXPECT_EQ(Names(head, 0), (std::vector<std::string>{"Logo.gif", "chart.png"}));
  EXPECT_EQ(EvaluateComputedText(Item(), &head, 0), NOERROR);
  EXPECT_EQ(EvaluateComputedText(Item(), &head, 1), NOERROR);
  EXPECT_EQ(Names(head, 0).size(), 2u);
  EXPECT_EQ(Names(head, 1), (std::vector<std::string>{"Logo.gif", "chart.png"}));
  for (const EpubResourceEntry* e = head; e != nullptr; e = e->Next) EXPECT_EQ(e->Kind, kEpubResourceImage);
  Free(head);
}

TEST_F(ComputedTextTest, ARecordWhoseLengthsPassItsEndIsSkipped) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kPlain, "x");
  b.Add(0xFFF6, {{"Kind", 3}, {"Class", 19}, {"DataLength", 200}}, std::string(8, '\0') + "short");
  NamedImage(b, "kept.gif");
  Store(b);
  EpubResourceEntry* head = nullptr;
  EXPECT_EQ(EvaluateComputedText(Item(), &head, 0), NOERROR);
  EXPECT_EQ(Names(head, 0), (std::vector<std::string>{"kept.gif"}));
  EXPECT_NE(Log().find("corrupt resource record"), std::string::npos);
  Free(head);
}

TEST_F(ComputedTextTest, ALengthNearFourGigabytesEndsTheWalk) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kPlain, "x");
  NamedImage(b, "kept.gif");
  // A record with a long header whose length would wrap the offset round.
  b.Raw(std::string("\x01\x00\xFF\xFF\xFF\xFF", 6));
  Store(b);
  EpubResourceEntry* head = nullptr;
  EXPECT_EQ(EvaluateComputedText(Item(), &head, 0), NOERROR);
  EXPECT_EQ(Names(head, 0), (std::vector<std::string>{"kept.gif"}));
  EXPECT_NE(Log().find("corrupt record"), std::string::npos);
  Free(head);
}

} // namespace
} // namespace nntest
