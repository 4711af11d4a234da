// Fixture of the record-pass tests: a note whose "Body" item is built with
// the CD kit, an item bound to it, and the first and last record a
// collecting locate walk finds for a chunk definition.
#pragma once

#include "engine/item/item_fixture.h"

#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "chunk/chunk_definition.h"
#include "chunk/chunk_state.h"
#include "chunk/chunk_pass.h"
#include "chunk/query_operations.h"
#include "session/session_globals.h"
#include "support/cd_builder.h"

#include "nnotes/nnotes.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace nntest {

class PassTest : public ItemTest {
 protected:
  void TearDown() override {
    item_.reset();
    ItemTest::TearDown();
  }

  // Stores the records as the note's Body and binds a new item to it.
  void Store(const CdBuilder& b) {
    item_.reset();
    note_ = NewNote(false);
    std::string v = b.ItemValue();
    ASSERT_EQ(NSFItemAppend(note_, 0, "Body", MAXWORD, TYPE_COMPOSITE, v.data() + 2,
                            static_cast<DWORD>(v.size() - 2)),
              NOERROR);
    item_.reset(NewItem());
    ASSERT_EQ(item_->ConnectBackend(note_, "Body", 0), NOERROR);
  }

  NurvoRTItem* Item() { return item_.get(); }

  std::unique_ptr<NurvoRTChunk> Define(const char* definition) {
    return std::unique_ptr<NurvoRTChunk>(item_->DefineChunk(definition));
  }

  // First and last record a collecting locate walk finds (0, 0: none).
  std::pair<DWORD, DWORD> Locate(const char* definition) {
    auto chunk = Define(definition);
    EXPECT_NE(chunk, nullptr) << definition;
    if (!chunk) return {~0u, ~0u};
    RecordPassState& found = Session()->Globals->Pass;
    found.FirstTarget = found.SecondTarget = 0;
    EXPECT_EQ(chunk->RunWalk(kOperationLocate, 0, 0, 0, 0, nullptr, nullptr), NOERROR) << definition;
    return {found.FirstTarget, found.SecondTarget};
  }

  // The texts a GetText walk collects for a chunk definition, joined by
  // ", " (every matched range, in item order).
  std::string TextsOf(const char* definition) {
    auto chunk = Define(definition);
    EXPECT_NE(chunk, nullptr) << definition;
    if (!chunk) return "(no chunk)";
    Session()->Globals->Pass = RecordPassState{};
    Session()->ResultLength = 0;
    Session()->ResultBuffer[0] = '\0';
    chunk->AlterRichText(kOpGetText, 0, 1, 0, 0, ", ", nullptr, nullptr, nullptr);
    EXPECT_EQ(chunk->StatusWord, NOERROR) << definition;
    return std::string(Session()->ResultBuffer, Session()->ResultLength);
  }

  struct Walked {
    LONG count = 0;
    DWORD lastFirst = 0;  // the first target counter after the last walk
    STATUS status = NOERROR;
  };

  // The count as walks for one index after another find it: the chunk's
  // definition followed by the counted text, its last clause's lower bounds
  // raised by one for each walk, until a walk finds nothing or the record
  // the walk before it found. The count is the last index that found one.
  Walked WalkIndexByIndex(NurvoRTItem* item, const std::string& within, const std::string& counted) {
    Walked walked;
    std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk((within + "; " + counted + " 1").c_str()));
    if (chunk == nullptr) return walked;
    chunkdef_info* last = LastChunkClause(chunk->State->Clauses);
    const std::vector<DWORD> from(last->From, last->From + std::min(last->RangeCount, kMaxChunkRanges));
    const RecordPassState& pass = Session()->Globals->Pass;
    DWORD previous = 0;
    for (DWORD k = 1;; ++k) {
      for (std::size_t i = 0; i < from.size(); ++i) last->From[i] = from[i] + k - 1;
      const int found = chunk->Exists();
      walked.lastFirst = pass.FirstTarget;
      walked.status = chunk->StatusWord;
      if (found == 0 || pass.FirstTarget == previous) break;
      previous = pass.FirstTarget;
      walked.count = static_cast<LONG>(from[0] + k - 1);
    }
    return walked;
  }

 private:
  NOTEHANDLE note_ = NULLHANDLE;
  std::unique_ptr<NurvoRTItem> item_;
};

} // namespace nntest
