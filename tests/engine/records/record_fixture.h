// Fixture of the record-list tests: a session, an item made against it, a
// database with one note, and helpers that store items built with the CD
// kit and read back what a save wrote.
#pragma once

#include "NurvoRTItem.h"
#include "engine/session/session_fixture.h"
#include "session/memory_pool.h"
#include "records/record_list.h"
#include "support/cd_builder.h"

#include "nnotes/nnotes.h"

#include <memory>
#include <string>
#include <vector>

namespace nntest {

class RecordListTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    ASSERT_EQ(NSFDbCreate("records.nsf", 0, FALSE), NOERROR);
    ASSERT_EQ(NSFDbOpen("records.nsf", &db_), NOERROR);
    ASSERT_EQ(NSFNoteCreate(db_, &note_), NOERROR);
    item_ = new NurvoRTItem(Session());
  }
  void TearDown() override {
    FreeList();
    delete item_;
    if (note_) NSFNoteClose(note_);
    if (db_) NSFDbClose(db_);
    SessionTest::TearDown();
  }

  NurvoRTItem* Item() { return item_; }
  NOTEHANDLE Note() const { return note_; }

  // Stores each value (type word first) as one item of the name.
  void StoreItem(const char* name, const std::vector<std::string>& values) {
    for (const std::string& v : values) {
      WORD type = static_cast<WORD>(static_cast<BYTE>(v[0]) | static_cast<BYTE>(v[1]) << 8);
      ASSERT_EQ(NSFItemAppend(note_, 0, name, MAXWORD, type, v.data() + 2,
                              static_cast<DWORD>(v.size() - 2)),
                NOERROR);
    }
  }
  void StoreItem(const char* name, const CdBuilder& b) { StoreItem(name, {b.ItemValue()}); }

  // The values (type word first) of every item of the name, in order.
  std::vector<std::string> StoredValues(const char* name) const {
    std::vector<std::string> out;
    BLOCKID item{}, value{};
    DWORD length = 0;
    STATUS s = NSFItemInfo(note_, name, MAXWORD, &item, nullptr, &value, &length);
    while (s == NOERROR) {
      const char* p = static_cast<const char*>(OSLockBlock(value));
      out.emplace_back(p, length);
      OSUnlockBlock(value);
      BLOCKID prev = item;
      s = NSFItemInfoNext(note_, prev, name, MAXWORD, &item, nullptr, &value, &length);
    }
    return out;
  }

  // Loads the item of the name into the fixture's list.
  ItemRecords* Load(const char* name, DWORD entityPass = 0) {
    FreeList();
    list_ = LoadItemRecords(item_, entityPass, nullptr, note_, name);
    return list_;
  }

  // Loads the item of the name and saves its list as items of another name;
  // their values, or none when the load or the save fails.
  std::vector<std::string> LoadAndSave(const char* from, const char* to) {
    ItemRecords* list = Load(from);
    if (!list) return {};
    list->ItemName = to;
    if (SaveItemRecords(list, item_) != NOERROR) return {};
    return StoredValues(to);
  }

  // The host records of the list, joined as the kit's host stream is.
  static std::string HostStream(ItemRecords* list) {
    std::string out;
    for (RecordNode* n = NextRecord(list, nullptr); n; n = NextRecord(list, n)) {
      out.append(reinterpret_cast<const char*>(n->Data), n->Length);
      if (out.size() % 2) out.push_back('\0');
    }
    return out;
  }

  static std::vector<RecordNode*> Nodes(ItemRecords* list) {
    std::vector<RecordNode*> out;
    for (RecordNode* n = NextRecord(list, nullptr); n; n = NextRecord(list, n)) out.push_back(n);
    return out;
  }

  void FreeList() {
    if (!list_) return;
    FreeItemRecords(Session(), list_);
    NurvoDealloc(Session(), list_);
    list_ = nullptr;
  }

 private:
  DBHANDLE db_ = NULLHANDLE;
  NOTEHANDLE note_ = NULLHANDLE;
  NurvoRTItem* item_ = nullptr;
  ItemRecords* list_ = nullptr;
};

} // namespace nntest
