// notes.ini read groups: the reads of one group share one look at the file;
// before and after a group, and on other threads, every read looks again.
#include "nnotes/nnotes.h"
#include "support/datadir.h"

#include <fstream>
#include <string>
#include <thread>

namespace {

class IniReadGroupTest : public nntest::DataDirTest {
 protected:
  // An edit by another program: the file rewritten in place.
  void EditInPlace(const std::string& text) {
    std::ofstream out(IniPath(), std::ios::binary | std::ios::trunc);
    out << text;
  }
};

TEST_F(IniReadGroupTest, TheReadsOfAGroupShareItsFirstLook) {
  EditInPlace("Mode=1\n");
  {
    const nn::IniReadGroup group;
    EXPECT_EQ(OSGetEnvironmentLong("Mode"), 1);
    EditInPlace("Mode=2\n");
    EXPECT_EQ(OSGetEnvironmentLong("Mode"), 1);
    EXPECT_FALSE(OSGetEnvironmentString("Other", nullptr, 0));
  }
  EXPECT_EQ(OSGetEnvironmentLong("Mode"), 2) << "after the group each read looks again";
  EditInPlace("Mode=3\n");
  EXPECT_EQ(OSGetEnvironmentLong("Mode"), 3);
  EditInPlace("Mode=4\n");
  {
    const nn::IniReadGroup group;
    EXPECT_EQ(OSGetEnvironmentLong("Mode"), 4) << "a new group looks at its first read";
  }
}

TEST_F(IniReadGroupTest, GroupsNestAndTheOutermostEndsTheSharing) {
  EditInPlace("Mode=1\n");
  nn::BeginIniReadGroup();
  {
    const nn::IniReadGroup inner;
    EXPECT_EQ(OSGetEnvironmentLong("Mode"), 1);
  }
  EditInPlace("Mode=2\n");
  EXPECT_EQ(OSGetEnvironmentLong("Mode"), 1) << "the outer group is still open";
  nn::EndIniReadGroup();
  EXPECT_EQ(OSGetEnvironmentLong("Mode"), 2);
  nn::EndIniReadGroup();  // an end without a group does nothing
  EditInPlace("Mode=3\n");
  EXPECT_EQ(OSGetEnvironmentLong("Mode"), 3);
}

// A write by this process and a change of the file in use are seen at once;
// another thread's reads look as always while this thread's group is open.
TEST_F(IniReadGroupTest, OwnWritesNewFilesAndOtherThreadsAreNotHeldBack) {
  EditInPlace("Mode=1\n");
  const nn::IniReadGroup group;
  EXPECT_EQ(OSGetEnvironmentLong("Mode"), 1);
  ASSERT_EQ(OSSetEnvironmentVariable("Added", "yes"), NOERROR);
  EXPECT_EQ(GetIni("Added"), "yes");

  EditInPlace("Mode=2\n");
  long seen = 0;
  std::thread other([&seen] { seen = OSGetEnvironmentLong("Mode"); });
  other.join();
  EXPECT_EQ(seen, 2);

  const std::string second = DataFile("second.ini");
  nntest::WriteTextFile(second, "Mode=5\n");
  nn::SetIniPath(second.c_str());
  EXPECT_EQ(OSGetEnvironmentLong("Mode"), 5);
  nn::SetIniPath(IniPath().c_str());
}

} // namespace
