// The chunk object: construction and registration, DefineChunk, the item's
// default chunk, teardown with the item and the session, sub-chunks and
// zooming.
#include "chunk_fixture.h"

#include "nnotes/ini.h"

#include <cstring>

namespace nntest {
namespace {

// These tests create, define, zoom and destroy chunks on the fixture's shared session and item,
// then read the chunk's fields and the session's chunk list directly. Lifetimes are judged by the
// difference in ListedChunks() around a step, because the fixture item's own default chunk is
// already listed. Definitions go in as text, and the printed Definition, TargetType and parsed
// Clauses must agree afterwards. A refused definition has to leave both the list and the existing
// chunk as they were.
TEST_F(ChunkTest, ConstructionSetsDefaultsAndRegisters) {
  int listed = ListedChunks();
  auto* chunk = new NurvoRTChunk(Session(), Item());
  EXPECT_EQ(Session()->FirstRTCHUNK(), chunk);
  EXPECT_EQ(ListedChunks(), listed + 1);
  EXPECT_EQ(chunk->State->Tag, 2654);
  EXPECT_EQ(chunk->State->Clauses, nullptr);
  EXPECT_EQ(chunk->Definition, "");
  EXPECT_EQ(chunk->AccentSensitive, 1);
  EXPECT_EQ(chunk->CaseSensitive, 0);
  EXPECT_EQ(chunk->TextWildcards, 0);
  EXPECT_EQ(chunk->PositionFlag, 1);
  EXPECT_EQ(chunk->StatusWord, 0);
  EXPECT_EQ(LogCount("Inside new NurvoRTChunk"), 0);
  delete chunk;
  EXPECT_EQ(ListedChunks(), listed);

  SetIni("ZelkDebug", "3");
  // The log counts are totals, so exactly one line here also shows that the chunk built before
  // ZelkDebug was set logged nothing.
  delete new NurvoRTChunk(Session(), Item());
  EXPECT_EQ(LogCount("Inside new NurvoRTChunk at "), 1);
  EXPECT_EQ(LogCount(" in rtchunki"), 1);
}

TEST_F(ChunkTest, DefineChunkPrintsTheCanonicalDefinition) {
  auto chunk = Define("start table 2");
  ASSERT_NE(chunk, nullptr);
  EXPECT_EQ(chunk->Definition, "Starts With Table 2");
  EXPECT_EQ(chunk->TargetType, 1);
  EXPECT_EQ(chunk->Item, Item());
  EXPECT_EQ(chunk->State->ParseFlag, 0u);
  auto plain = Define("Table 1; Row 2");
  // TargetType follows the last clause: "Table 1; Row 2" gives 5, the row's type, not the table's
  // 1.
  EXPECT_EQ(plain->TargetType, 5);
  EXPECT_EQ(plain->State->ParseFlag, 1u);

  // A definition that does not parse, or an unbound item, leaves no chunk.
  int listed = ListedChunks();
  EXPECT_EQ(Item()->DefineChunk("Nothing 1"), nullptr);
  EXPECT_EQ(Item()->DefineChunk(nullptr), nullptr);
  std::unique_ptr<NurvoRTItem> unbound(NewItem());
  // "Everything" is a valid definition, so only the missing connection can cause this null.
  EXPECT_EQ(unbound->DefineChunk("Everything"), nullptr);
  EXPECT_EQ(ListedChunks(), listed);
}

TEST_F(ChunkTest, DefinitionsWhosePrintoutDoesNotFitAreRefused) {
  // "Start Table 1" prints as "Starts With Table 1": the text fits the
  // scratch area, its printout does not.
  std::string grows;
  while (grows.size() + 14 <= kMaxChunkDefinitionLength) grows += "Start Table 1;";
  int listed = ListedChunks();
  EXPECT_EQ(Item()->DefineChunk(grows.c_str()), nullptr);
  EXPECT_EQ(ListedChunks(), listed);
  EXPECT_EQ(LogCount("its printed form does not fit 4096 bytes"), 1);

  // ZoomIn keeps the old definition when the zoomed one would not fit.
  auto chunk = Define("Table 1");
  // 220 clauses of 14 characters make 3080 characters of input. Each prints as 19 characters plus
  // a two-character separator, about 4618 in all, which is over 4096.
  std::string zoom = grows.substr(0, 14 * 220);  // prints some 4600 bytes
  EXPECT_EQ(chunk->ZoomIn(zoom.c_str()), 0);
  EXPECT_EQ(chunk->StatusWord, nnstatus::kEngineBadArgument);
  EXPECT_EQ(chunk->Definition, "Table 1");
  // The clause list is checked as well as the text: a zoom refused after its clauses were appended
  // would leave a Next here.
  EXPECT_EQ(chunk->State->Clauses->Next, nullptr);
}

TEST_F(ChunkTest, DefaultChunkFollowsTheItem) {
  NurvoRTChunk* chunk = Item()->DefaultChunk;
  ASSERT_NE(chunk, nullptr);
  EXPECT_EQ(chunk->Definition, "Everything");
  EXPECT_EQ(chunk->Item, Item());
  EXPECT_EQ(chunk->TargetType, 0);
  // Deleting the default chunk clears the item's link to it.
  delete chunk;
  // Without this reset the item would later destroy the same chunk a second time.
  EXPECT_EQ(Item()->DefaultChunk, nullptr);

  // CleanupTraces detaches a new default chunk and destroys the others.
  std::unique_ptr<NurvoRTItem> item(NewItem());
  ASSERT_EQ(item->ConnectBackend(Note(), "Body", 0), NOERROR);
  NurvoRTChunk* kept = item->DefaultChunk;
  ASSERT_NE(kept, nullptr);
  // The event string and the zoom give the chunk state that CleanupTraces must clear; on a fresh
  // chunk the checks below would prove nothing.
  kept->EventRetStrings[0].reset(new char[4]{"url"});
  kept->ZoomIn("Table 1");
  item->DefineChunk("Table 1");
  item->DefineChunk("Text 2");
  int listed = ListedChunks();
  item->CleanupTraces();
  EXPECT_EQ(ListedChunks(), listed - 2);
  EXPECT_EQ(item->DefaultChunk, kept);
  EXPECT_EQ(kept->Item, nullptr);
  EXPECT_EQ(kept->State->Clauses, nullptr);
  EXPECT_EQ(kept->Definition, "");
  EXPECT_FALSE(kept->UnzoomedDefinition.has_value());
  EXPECT_EQ(kept->EventRetStrings[0], nullptr);
  // A walk on the detached chunk runs no pass.
  EXPECT_EQ(kept->Exists(), 0);
  EXPECT_TRUE(Pass().Calls.empty());
  // Destroying the item destroys its default chunk once.
  item.reset();
  // Counted from before the cleanup: two defined chunks went with CleanupTraces, and the kept
  // default chunk goes now.
  EXPECT_EQ(ListedChunks(), listed - 3);
}

TEST_F(ChunkTest, DestroyingTheOwnerUnbindsTheBorrowersChunksOnce) {
  // The note is saved first because the owner opens it by database path and note ID.
  ASSERT_EQ(NSFNoteUpdate(Note(), 0), NOERROR);
  int listed = ListedChunks();
  auto* owner = NewItem();
  ASSERT_EQ(owner->Connect("", kDbPath, IdOf(Note()), "Body", 0, nullptr), NOERROR);
  std::unique_ptr<NurvoRTItem> borrower(NewItem());
  borrower->ConnectBackendInternal(owner, "Body");
  ASSERT_EQ(borrower->IsConnected, 1);
  NurvoRTChunk* defaultChunk = borrower->DefaultChunk;
  ASSERT_NE(defaultChunk, nullptr);
  borrower->DefineChunk("Table 1");
  NurvoRTChunk* ownerChunk = owner->DefineChunk("Table 2");
  ASSERT_NE(ownerChunk, nullptr);
  // The three are the borrower's default chunk, its "Table 1" and the owner's "Table 2".
  EXPECT_EQ(ListedChunks(), listed + 3);

  delete owner;
  // The owner's chunk and the borrower's defined chunk are gone; the
  // borrower keeps its default chunk, detached.
  EXPECT_EQ(ListedChunks(), listed + 1);
  EXPECT_EQ(borrower->IsConnected, 0);
  EXPECT_EQ(borrower->DefaultChunk, defaultChunk);
  EXPECT_EQ(defaultChunk->Item, nullptr);
  // The detached chunk has no Item any more, yet the borrower still owns it and must destroy it.
  borrower.reset();
  EXPECT_EQ(ListedChunks(), listed);
}

TEST_F(ChunkTest, SessionEndDestroysChunksStillListed) {
  // Nothing deletes this chunk or the next one; with a null item, only the session's list can
  // reach this one.
  new NurvoRTChunk(Session(), nullptr);
  auto* onItem = Item()->DefineChunk("Table 1");
  ASSERT_NE(onItem, nullptr);
  // The sanitizer build reports what the session's end would leave behind.
  EXPECT_GE(ListedChunks(), 3);
}

TEST_F(ChunkTest, DefineSubChunkCopiesClausesWithoutTextConditions) {
  auto table = Define("Table 1");
  std::unique_ptr<NurvoRTChunk> row(table->DefineSubChunk("Row 1"));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->Definition, "Table 1; Row 1");
  EXPECT_EQ(row->Item, Item());
  EXPECT_EQ(row->TargetType, 5);
  EXPECT_EQ(row->State->ParseFlag, 1u);
  EXPECT_EQ(table->Definition, "Table 1");

  auto text = Define("Text 'abc' 1");
  std::unique_ptr<NurvoRTChunk> second(text->DefineSubChunk("Inside Text 2"));
  ASSERT_NE(second, nullptr);
  // The copied clause loses its 'abc' condition but keeps its number, so "Text 'abc' 1" becomes
  // "Text 1".
  EXPECT_EQ(second->Definition, "Text 1; Inside Text 2");
  EXPECT_EQ(second->State->Clauses->Text, nullptr);
  EXPECT_EQ(second->State->Clauses->Kind, 0);
  EXPECT_EQ(second->State->ParseFlag, 0u);

  int listed = ListedChunks();
  EXPECT_EQ(table->DefineSubChunk("Nothing 2"), nullptr);
  // The new text is parsed as a continuation of the copied clauses, so "Row 1" works under a table
  // and fails here.
  EXPECT_EQ(text->DefineSubChunk("Row 1"), nullptr);  // Row after Text
  EXPECT_EQ(ListedChunks(), listed);
}

TEST_F(ChunkTest, ZoomInAndOut) {
  auto chunk = Define("Table 1");
  EXPECT_EQ(chunk->ZoomIn("Row 2"), 1);
  EXPECT_EQ(chunk->Definition, "Table 1; Row 2");
  EXPECT_EQ(chunk->TargetType, 5);
  EXPECT_EQ(chunk->ZoomIn("Column 1"), 1);
  EXPECT_EQ(chunk->Definition, "Table 1; Row 2; Column 1");
  // The second zoom does not overwrite the saved text, so a single ZoomOut undoes both zooms.
  EXPECT_EQ(chunk->UnzoomedDefinition.value_or(""), "Table 1");
  chunk->ZoomOut();
  EXPECT_EQ(chunk->Definition, "Table 1");
  EXPECT_EQ(chunk->TargetType, 1);
  EXPECT_FALSE(chunk->UnzoomedDefinition.has_value());
  EXPECT_EQ(chunk->State->Clauses->Next, nullptr);

  // A text that does not parse: 0, the definition stays, the zoom begins.
  EXPECT_EQ(chunk->ZoomIn("Nothing 3"), 0);
  EXPECT_EQ(chunk->Definition, "Table 1");
  EXPECT_TRUE(chunk->UnzoomedDefinition.has_value());
  // ZoomOut is still needed after a failed ZoomIn, to end the zoom that it began.
  chunk->ZoomOut();
  EXPECT_EQ(chunk->Definition, "Table 1");
  EXPECT_FALSE(chunk->UnzoomedDefinition.has_value());
  EXPECT_EQ(chunk->StatusWord, 0);
}

TEST_F(ChunkTest, ZoomOutKeepsTheDefinitionWhenTheOldOneDoesNotParse) {
  auto chunk = Define("Table 1");
  ASSERT_EQ(chunk->ZoomIn("Row 2"), 1);
  // Replacing the saved text forces the parse inside ZoomOut to fail.
  chunk->UnzoomedDefinition = "Nothing 1";
  chunk->ZoomOut();
  EXPECT_EQ(chunk->Definition, "Table 1; Row 2");
  ASSERT_NE(chunk->State->Clauses->Next, nullptr);
  EXPECT_EQ(chunk->StatusWord, nnstatus::kMissingArgument);
  // The saved text is dropped even on failure, so the zoomed definition becomes the chunk's
  // ordinary one.
  EXPECT_FALSE(chunk->UnzoomedDefinition.has_value());
  EXPECT_EQ(LogCount("ZoomOut kept the chunk definition 'Table 1; Row 2'"), 1);
}

TEST_F(ChunkTest, EventStringsAndTheEmptyMethods) {
  auto chunk = Define("Everything");
  chunk->EventRetStrings[5].reset(new char[2]{"x"});
  // The argument counts from 1: 6 frees index 5, while 0 and 7 must leave that string alone.
  chunk->CleanupEventRetString(0);
  chunk->CleanupEventRetString(7);
  EXPECT_NE(chunk->EventRetStrings[5], nullptr);
  chunk->CleanupEventRetString(6);
  EXPECT_EQ(chunk->EventRetStrings[5], nullptr);

  EXPECT_EQ(chunk->RaiseReplaceHTMLScripting("a", "b", "c", "d", "e"), 0);
  EXPECT_EQ(chunk->RegexHighlight("a", nullptr, "c"), 0);
  // These methods answer 0 whatever they are given, null arguments included, and start no pass.
  EXPECT_EQ(chunk->RegexKeywords(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(chunk->RegexPopup("a", "b", "c"), 0);
  EXPECT_EQ(chunk->RegexReplace("a", "b", "c"), 0);
  EXPECT_EQ(chunk->RegexLink("a", "b", "c", 3), 0);
  EXPECT_TRUE(Pass().Calls.empty());
}

} // namespace
} // namespace nntest
