// RenderFormHandle: which form a document renders through, its paper
// colour, and the per-slot cache.
#include "collection_fixture.h"
#include "collection_kit.h"

#include "EngineServices.h"

#include <string>
#include <vector>

namespace nntest {
namespace {

TEST_F(CollectionTest, RenderFormHandleFindsAndCachesForms) {
  DBHANDLE db = MakeDb("f.nsf");
  MakeForm(db, "Memo", 0x11, 0x22, 0x33);
  MakeForm(db, "MemoWeb", 0x44, 0x55, 0x66);
  UNID special = MakeForm(db, "Special", 0x77, 0x88, 0x99);
  AppendDoc(db, {{"Form", "Memo"}});
  NurvoCollection* c = Collection();
  char color[8] = "x";
  EXPECT_EQ(c->RenderFormHandle("Memo", "", color), NULLHANDLE);  // the slot is not open
  EXPECT_STREQ(color, "#ffffff");
  c->OpenAllDatabases();
  EXPECT_EQ(c->RenderFormHandle("", "", color), NULLHANDLE);
  EXPECT_EQ(c->RenderFormHandle(nullptr, "", nullptr), NULLHANDLE);

  NOTEHANDLE memo = c->RenderFormHandle("Memo", "", color);
  EXPECT_NE(memo, NULLHANDLE);
  EXPECT_STREQ(color, "#112233");
  EXPECT_EQ(c->RenderFormHandle("MEMO", "", color), memo);  // cached, case-blind
  EXPECT_EQ(c->RenderFormHandle("Nothing", "", color), NULLHANDLE);
  EXPECT_STREQ(color, "#ffffff");
  c->CloseAllDatabases();  // frees the cache

  c->OpenAllDatabases();
  struct Case {
    const char* pattern;
    const char* suffix;
    const char* color;
  };
  char unidText[33];
  UnidToText(&special, unidText);
  const Case cases[] = {
      {"", "Web", "#445566"},      // name and suffix
      {"*Web", "", "#445566"},     // the pattern with the name for '*'
      {"Special", "", "#778899"},  // the pattern itself
      {unidText, "", "#778899"},   // by UNID
  };
  for (const Case& k : cases) {
    c->CloseAllDatabases();
    c->OpenAllDatabases();
    c->RenderWithForm = k.pattern;
    EXPECT_NE(c->RenderFormHandle("Memo", k.suffix, color), NULLHANDLE) << k.pattern;
    EXPECT_STREQ(color, k.color) << k.pattern;
  }
}

// A form that memory keeps from opening is counted where the programs
// look: its documents would otherwise render through another form.
TEST_F(CollectionTest, AFormMemoryKeepsFromOpeningIsCounted) {
  DBHANDLE db = MakeDb("f.nsf");
  const UNID memo = MakeForm(db, "Memo", 0x11, 0x22, 0x33);
  AppendDoc(db, {{"Form", "Memo"}});
  NOTEHANDLE form = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpenByUNID(db, &memo, 0, &form), NOERROR);
  NOTEID id = 0;
  NSFNoteGetInfo(form, _NOTE_ID, &id);
  NSFNoteClose(form);
  NurvoCollection* c = Collection();
  char unidText[33];
  UnidToText(&memo, unidText);
  for (const char* pattern : {static_cast<const char*>(""), static_cast<const char*>(unidText)}) {
    SCOPED_TRACE(pattern);
    c->OpenAllDatabases();
    c->RenderWithForm = pattern;
    nn::FailNoteOpen(id, nnstatus::kNoMemory);
    const DWORD failuresBefore = AllocationFailures();
    EXPECT_EQ(c->RenderFormHandle("Memo", "", nullptr), NULLHANDLE);
    nn::FailNoteOpen(id, NOERROR);
    EXPECT_NE(AllocationFailures(), failuresBefore);
    c->CloseAllDatabases();
  }
}

}  // namespace
}  // namespace nntest
