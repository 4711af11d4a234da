// A copy of every value of one item of a note, taken before the item is
// replaced, so that a replacement that fails to append puts the old values
// back instead of leaving the note without the item.
#pragma once

#include "nnotes/global.h"

#include <string>
#include <vector>

class ItemBackup {
 public:
  // Copies every item of name (in order, with flags and data type).
  ItemBackup(NOTEHANDLE note, const std::string& name);
  // Deletes whatever now carries the name and appends the copies again.
  // 0, or the first failing status.
  STATUS Restore() const;

 private:
  struct Value {
    WORD flags;
    WORD dataType;
    std::vector<BYTE> data;  // without the type word
  };
  NOTEHANDLE note_;
  std::string name_;
  std::vector<Value> values_;
};
