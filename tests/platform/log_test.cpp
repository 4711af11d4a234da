// The server log and the host message routine.
#include "nnotes/nnotes.h"
#include "support/datadir.h"

namespace {

class LogTest : public nntest::DataDirTest {};

TEST_F(LogTest, TextAsGivenAndStatusTextAppended) {
  AddInLogMessageText("Plenthorn Journal: started %d", 0, 7);
  AddInLogMessageText("Plenthorn Journal: open failed for %s", nnstatus::kNotFound, "mail.box");
  AddInLogMessageText("two\nlines", 0);
  EXPECT_EQ(Log(),
            "Plenthorn Journal: started 7\n"
            "Plenthorn Journal: open failed for mail.box: Entry not found\n"
            "two lines\n");
  std::string file = nntest::ReadTextFile(DataFile("log.txt"));
  EXPECT_NE(file.find("  Plenthorn Journal: started 7\n"), std::string::npos);
  EXPECT_NE(file.find("mail.box: Entry not found\n"), std::string::npos);
}

TEST_F(LogTest, LongLinesAreCutNotOverrun) {
  std::string big(10000, 'a');
  AddInLogMessageText("%s", 0, big.c_str());
  EXPECT_EQ(Log().size(), MAXLOGLINE);  // MAXLOGLINE-1 characters and the '\n'
}

TEST_F(LogTest, HostRoutineAbsentByDefaultAndCallableWhenInstalled) {
  nn::InstallHostMessageRoutine(nullptr);
  EXPECT_EQ(OSGetHostRoutine(HOST_ROUTINE_MESSAGE), nullptr);
  nn::InstallCapturingHostRoutine();
  EXPECT_EQ(OSGetHostRoutine(1), nullptr);
  auto routine = reinterpret_cast<HostMessageRoutine>(OSGetHostRoutine(HOST_ROUTINE_MESSAGE));
  ASSERT_NE(routine, nullptr);
  routine("LARIM: hello", 6);
  EXPECT_EQ(HostMessages(), "6|LARIM: hello\n");
}

} // namespace
