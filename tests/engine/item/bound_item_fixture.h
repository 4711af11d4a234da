// Fixture of the tests that work on a bound item: a stored document with
// the blank Body item, and an item bound to it.
#pragma once

#include "engine/item/item_fixture.h"

#include <memory>

namespace nntest {

class BoundItemTest : public ItemTest {
 protected:
  void SetUp() override {
    ItemTest::SetUp();
    note_ = NewNote();
    AppendComposite(note_, "Body", BlankRecords());
    item_.reset(NewItem());
    ASSERT_EQ(item_->ConnectBackend(note_, "Body", 0), NOERROR);
  }
  void TearDown() override {
    item_.reset();
    ItemTest::TearDown();
  }

  NOTEHANDLE note_ = NULLHANDLE;
  std::unique_ptr<NurvoRTItem> item_;
};

} // namespace nntest
