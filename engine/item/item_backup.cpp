// Copies of an item's values, put back after a failed replacement.
#include "item/item_backup.h"

#include "nnotes/nsfdata.h"
#include "nnotes/nsfitem.h"
#include "nnotes/status.h"

// Walks all items of one name and keeps each value in memory, so that Restore can rebuild them in
// the same order. The copy is made in the constructor, which therefore has to run before the item
// is deleted.
ItemBackup::ItemBackup(NOTEHANDLE note, const std::string& name) : note_(note), name_(name) {
  WORD nameLength = static_cast<WORD>(name_.size());
  BLOCKID item{}, value{};
  WORD dataType = 0;
  DWORD valueLength = 0;
  STATUS s = NSFItemInfo(note_, name_.c_str(), nameLength, &item, &dataType, &value, &valueLength);
  while (s == NOERROR) {
    WORD flags = 0;
    NSFItemQuery(note_, item, nullptr, 0, nullptr, &flags, nullptr);
    const BYTE* bytes = static_cast<const BYTE*>(OSLockBlock(value));
    if (bytes != nullptr && valueLength >= sizeof(WORD)) {
      // The leading type word is dropped because NSFItemAppend takes the type separately: a 7-byte
      // value is kept as 5 bytes.
      values_.push_back({flags, dataType, std::vector<BYTE>(bytes + sizeof(WORD), bytes + valueLength)});
    }
    OSUnlockBlock(value);
    s = NSFItemInfoNext(note_, item, name_.c_str(), nameLength, &item, &dataType, &value, &valueLength);
  }
}

STATUS ItemBackup::Restore() const {
  WORD nameLength = static_cast<WORD>(name_.size());
  // The status is not checked, since a failed replacement may have left no item to delete.
  NSFItemDelete(note_, name_.c_str(), nameLength);
  for (const Value& v : values_) {
    STATUS s = NSFItemAppend(note_, v.flags, name_.c_str(), nameLength, v.dataType, v.data.data(),
                             static_cast<DWORD>(v.data.size()));
    if (s != NOERROR) return s;
  }
  return NOERROR;
}
