// rtexport: the list of a collection's documents as the exports walk them,
// its exit statuses, and the formats that wait for their exports.
#include "collection_fixture.h"

#include "support/run_program.h"

#include <string>
#include <vector>

namespace nntest {
namespace {

class RtexportTest : public CollectionTest {
 protected:
  ProgramResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), NN_RTEXPORT);
    return RunProgram(args, DataDir());
  }
};

TEST_F(RtexportTest, ListsTheDocumentsWithTitlesAndCategories) {
  {
    DBHANDLE db = MakeDb("team.nsf");
    MakeDoc(db, {{"Form", "Memo"}, {"Subject", "b budget"}, {"Category", "Finance"}});
    MakeDoc(db, {{"Form", "Memo"}, {"Subject", "a office"}, {"Category", "Office"}});
    MakeDoc(db, {{"Form", "Notice"}, {"Subject", "c notice"}, {"Category", "Finance"}});
  }
  TearDownDatabases();
  ProgramResult r = Run({"team.nsf", "--formula", "SELECT Form = \"Memo\"", "--to", "list", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("1\t0\t"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\t\t\tb budget\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("c notice"), std::string::npos) << r.out;

  r = Run({"team.nsf", "--formula", "", "--to", "list", "-", "--options", "Category1=Category Sort=Yes"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::size_t budget = r.out.find("Finance\t\tb budget");
  const std::size_t notice = r.out.find("Finance\t\tc notice");
  const std::size_t office = r.out.find("Office\t\ta office");
  EXPECT_TRUE(budget < notice && notice < office && office != std::string::npos) << r.out;

  r = Run({"team.nsf", "--formula", "SELECT Form = \"None\"", "--to", "list", DataFile("out.txt")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadTextFile(DataFile("out.txt")), "no documents\n");
}

TEST_F(RtexportTest, ExitStatuses) {
  { MakeDb("e.nsf"); }
  TearDownDatabases();
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;
  };
  const Case cases[] = {
      {{"e.nsf", "--view", "V", "--to", "json", "x.json"}, 1, "rtexport: the json export is not available yet (259)"},
      {{"e.nsf", "--view", "Nowhere", "--to", "list", "-"}, 1, "was not built"},
      {{"missing.nsf", "--formula", "", "--to", "list", "-"}, 1, "was not built"},
      {{"e.nsf", "--notes", "xyz", "--to", "list", "-"}, 2, "neither a note ID nor a UNID"},
      {{"e.nsf", "--formula", "", "--view", "V", "--to", "list", "-"}, 2, "usage:"},
      {{"e.nsf", "--formula", "", "--to", "pdf", "-"}, 2, "unknown format 'pdf'"},
      {{"e.nsf"}, 2, "usage:"},
  };
  for (const Case& k : cases) {
    ProgramResult r = Run(k.args);
    EXPECT_EQ(r.status, k.status) << k.args[1] << " " << r.err;
    EXPECT_NE(r.err.find(k.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  ProgramResult help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: rtexport"), std::string::npos);
}

}  // namespace
}  // namespace nntest
