// The corpus round trip of the JSON and CSV exports: a database of one note
// per Body item of the corpus with typed items beside it, exported by
// rtexport in both formats, with and without a field list and Charset=,
// and read back by tests/support/export_check.py (Python's json and csv)
// against `ndb export` and `rtdump --html`; and the buffer form compared
// byte for byte with the file on a small export. Every note's MIME tree
// (JSON=Yes) parses too.
#include "collection_fixture.h"

#include "support/cd_corpus.h"
#include "support/directory_fixture.h"
#include "support/run_program.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace nntest {
namespace {

class ExportCorpusTest : public CollectionTest {
 protected:
  ProgramResult Rtexport(std::vector<std::string> args) {
    args.insert(args.begin(), NN_RTEXPORT);
    return RunProgram(args, DataDir());
  }
};

TEST_F(ExportCorpusTest, EveryNoteReadsBackAsStored) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  if (!std::filesystem::exists(CdCorpusDir() + "/index.tsv")) GTEST_SKIP() << "the corpus is absent";
  TearDownDatabases();
  ::setenv("NN_NDB", NN_NDB, 1);
  ::setenv("NN_RTDUMP", NN_RTDUMP, 1);
  ProgramResult built = RunProgram({"python3", NN_EXPORT_CHECK, "build", CdCorpusDir(), DataFile("corpus.json")},
                                   DataDir());
  ASSERT_EQ(built.status, 0) << built.err;
  ASSERT_GT(std::atoi(built.out.c_str()), 20) << built.out;
  ProgramResult imported = RunNdb({"import", "corpus.nsf", DataFile("corpus.json")}, DataDir());
  ASSERT_EQ(imported.status, 0) << imported.err;

  const std::string fields = "Subject,Tags,Amount,Amounts,Posted,Dates,Body";
  struct Case {
    const char* format;
    const char* file;
    std::string options;
    std::string fields;
  } cases[] = {
      {"json", "all.json", "", ""},
      {"json", "utf8.json", "Charset=UTF-8", ""},
      {"json", "fields.json", "", fields},
      {"json", "fields-utf8.json", "Charset=UTF-8", fields},
      {"csv", "all.csv", "FieldTitles=Yes IncludeUNID=Yes", ""},
      {"csv", "utf8.csv", "FieldTitles=Yes IncludeUNID=Yes Charset=UTF-8", ""},
      {"csv", "fields.csv", "FieldTitles=Yes IncludeUNID=Yes", fields},
      {"csv", "fields-utf8.csv", "FieldTitles=Yes IncludeUNID=Yes Charset=UTF-8", fields},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string out = DataFile(std::string("out/") + c.file);
    std::filesystem::create_directories(DataFile("out"));
    std::vector<std::string> args = {"corpus.nsf", "--formula", "SELECT @All", "--to", c.format, out,
                                     "--options", c.options};
    if (!c.fields.empty()) {
      args.push_back("--fields");
      args.push_back(c.fields);
    }
    ProgramResult r = Rtexport(args);
    ASSERT_EQ(r.status, 0) << r.err;
    ProgramResult check =
        RunProgram({"python3", NN_EXPORT_CHECK, "check", c.format, out, "corpus.nsf", c.options, c.fields}, DataDir());
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(check.out.rfind("ok ", 0), 0u) << check.out;
  }
  // The MIME writer's JSON tree of every note parses, pictures and
  // attachments as base64 that decodes.
  ProgramResult mime = RunProgram({"python3", NN_EXPORT_CHECK, "mime", "corpus.nsf"}, DataDir());
  EXPECT_EQ(mime.status, 0) << mime.out << mime.err;
  int notes = 0, parts = 0, pictures = 0;
  ASSERT_EQ(std::sscanf(mime.out.c_str(), "ok %d %d %d", &notes, &parts, &pictures), 3) << mime.out;
  EXPECT_GT(pictures, 5);
}

TEST_F(ExportCorpusTest, TheBufferFormEqualsTheFileOnASmallExport) {
  {
    DBHANDLE db = MakeDb("small.nsf");
    for (int i = 0; i < 5; ++i) {
      MakeDoc(db, {{"Form", "Memo"}, {"Subject", "note " + std::to_string(i) + " \"q\", <&>"}, {"Extra", "x"}});
    }
  }
  TearDownDatabases();
  for (const char* format : {"json", "csv"}) {
    SCOPED_TRACE(format);
    const std::string file = DataFile(std::string("small.") + format);
    ProgramResult toFile = Rtexport({"small.nsf", "--formula", "SELECT @All", "--to", format, file, "--options",
                                     "FieldTitles=Yes IncludeUNID=Yes"});
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    ProgramResult toBuffer = Rtexport({"small.nsf", "--formula", "SELECT @All", "--to", format, "-", "--options",
                                       "FieldTitles=Yes IncludeUNID=Yes"});
    ASSERT_EQ(toBuffer.status, 0) << toBuffer.err;
    EXPECT_EQ(toBuffer.out, ReadTextFile(file));
    EXPECT_LT(toBuffer.out.size(), 61310u);
    EXPECT_GT(toBuffer.out.size(), 200u);
  }
}

}  // namespace
}  // namespace nntest
