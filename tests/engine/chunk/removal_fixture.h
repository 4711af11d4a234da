// Fixture of the rewriting-pass tests: a note whose "Body" holds records
// built with the CD kit, an item bound to it, and helpers that run a pass
// and read back what the note's item holds afterwards.
#pragma once

#include "engine/item/item_fixture.h"

#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "chunk/chunk_pass.h"
#include "item/item_state.h"
#include "session/memory_pool.h"
#include "records/record_list.h"
#include "session/session_globals.h"
#include "support/cd_builder.h"
#include "support/cd_corpus.h"
#include "support/run_program.h"

#include "nnotes/nnotes.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace nntest {

class RewritingPassTest : public ItemTest {
 protected:
  void TearDown() override {
    FreeLoaded();
    item_.reset();
    replaced_.clear();
    ItemTest::TearDown();
  }

  // Stores the values (type word first) as the note's Body and binds an item.
  void Store(const std::vector<std::string>& values) {
    note_ = NewNote(false);
    for (const std::string& v : values)
      ASSERT_EQ(NSFItemAppend(note_, 0, "Body", MAXWORD, TYPE_COMPOSITE, v.data() + 2,
                              static_cast<DWORD>(v.size() - 2)),
                NOERROR);
    // An item deletes its chunks with it, and a test may still hold a chunk of
    // the item this Store replaces: the old item lives until the test ends.
    if (item_) replaced_.push_back(std::move(item_));
    item_.reset(NewItem());
    ASSERT_EQ(item_->ConnectBackend(note_, "Body", 0), NOERROR);
  }
  void Store(const CdBuilder& b) { Store(std::vector<std::string>{b.ItemValue()}); }
  // Stores the pieces of a corpus item (files of records without their
  // type word) as the note's Body.
  void StoreFiles(const std::vector<std::string>& files) {
    std::vector<std::string> values;
    for (const std::string& file : files) values.push_back(std::string("\x01\x00", 2) + ReadBinaryFile(file));
    Store(values);
  }

  // One pass of op over the chunk of the definition; its status.
  STATUS Run(const char* definition, WORD op, WORD subCode = 0, const char* text1 = nullptr) {
    std::unique_ptr<NurvoRTChunk> chunk(item_->DefineChunk(definition));
    EXPECT_NE(chunk, nullptr) << definition;
    if (!chunk) return nnstatus::kGeneralFailure;
    return chunk->RunWalk(op, subCode, 0, 0, 0, text1, nullptr);
  }
  // The chunk method Remove on the chunk of the definition.
  STATUS Remove(const char* definition) {
    std::unique_ptr<NurvoRTChunk> chunk(item_->DefineChunk(definition));
    EXPECT_NE(chunk, nullptr) << definition;
    if (!chunk) return nnstatus::kGeneralFailure;
    return chunk->Remove();
  }

  // The records the note's Body holds now.
  std::vector<RecordNode*> StoredNodes() {
    FreeLoaded();
    loaded_ = LoadItemRecords(item_.get(), 0, nullptr, note_, "Body");
    std::vector<RecordNode*> out;
    for (RecordNode* n = NextRecord(loaded_, nullptr); n; n = NextRecord(loaded_, n))
      out.push_back(n);
    return out;
  }
  // Their signatures, as "FF82 83 FF85".
  std::string Stored() {
    std::string out;
    for (RecordNode* n : StoredNodes()) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "%s%X", out.empty() ? "" : " ", n->Signature);
      out += buf;
    }
    return out;
  }
  // The texts of the stored text records, joined with '|'.
  std::string StoredText() {
    std::string out;
    for (RecordNode* n : StoredNodes())
      if (n->Signature == 0xFF85 && n->Length > 8)
        out += (out.empty() ? "" : "|") +
               std::string(reinterpret_cast<const char*>(n->Data) + 8, n->Length - 8);
    return out;
  }
  std::vector<std::string> StoredValues() {
    std::vector<std::string> out;
    BLOCKID item{}, value{};
    DWORD length = 0;
    STATUS s = NSFItemInfo(note_, "Body", 4, &item, nullptr, &value, &length);
    while (s == NOERROR) {
      out.emplace_back(static_cast<const char*>(OSLockBlock(value)), length);
      OSUnlockBlock(value);
      BLOCKID prev = item;
      s = NSFItemInfoNext(note_, prev, "Body", 4, &item, nullptr, &value, &length);
    }
    return out;
  }

  // rtdump --check over the pieces of the note's Body as stored now (each
  // piece a file of records, as a save writes them).
  ProgramResult CheckStored() {
    const char* build = std::getenv("NN_BUILD_DIR");
    std::vector<std::string> args{std::string(build != nullptr ? build : "build") + "/tools/rtdump", "--check"};
    const std::vector<std::string> values = StoredValues();
    for (std::size_t i = 0; i < values.size(); ++i) {
      const std::string file = DataFile("stored" + std::to_string(i) + ".cd");
      WriteTextFile(file, values[i].substr(2));
      args.push_back(file);
    }
    return RunProgram(args, DataDir());
  }

  NurvoRTItem* Item() { return item_.get(); }
  NOTEHANDLE Note() const { return note_; }

 private:
  void FreeLoaded() {
    if (!loaded_) return;
    FreeItemRecords(Session(), loaded_);
    NurvoDealloc(Session(), loaded_);
    loaded_ = nullptr;
  }

  NOTEHANDLE note_ = NULLHANDLE;
  std::unique_ptr<NurvoRTItem> item_;
  std::vector<std::unique_ptr<NurvoRTItem>> replaced_;
  ItemRecords* loaded_ = nullptr;
};

} // namespace nntest
