// HTML pages in the character sets pages are saved in, on the roads a user
// takes: rtimport of the page file (its rendering by rtdump --html) and
// htmlclean of it. Each set declared in each form HTML has (<meta charset>,
// http-equiv, name="Content-Type") and named only by --options charset=;
// the option wins over the declaration and a byte-order mark over both
// (pages written by tests/support/charset_cases.py from Python's codecs).
// A page its set cannot decode gets a log line naming the file.
#include "support/datadir.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace nntest {
namespace {

const std::string kCases = std::string(NN_SOURCE_DIR) + "/tests/support/charset_cases.py";

class PageCharsetRoadTest : public DataDirTest {
 protected:
  ProgramResult Tool(const std::string& name, const std::vector<std::string>& args) {
    std::vector<std::string> argv{std::string(std::getenv("NN_BUILD_DIR")) + "/tools/" + name};
    argv.insert(argv.end(), args.begin(), args.end());
    ProgramResult r = RunProgram(argv, DataDir());
    EXPECT_EQ(r.status, 0) << name << " " << args.back() << "\n" << r.err.substr(0, 4000);
    return r;
  }
};

TEST_F(PageCharsetRoadTest, TheDeclaredSetIsRead) {
  if (std::getenv("NN_BUILD_DIR") == nullptr) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  const ProgramResult made = RunProgram({"python3", kCases, "pages", DataDir()}, DataDir());
  ASSERT_EQ(made.status, 0) << made.err;
  std::vector<std::string> check = {"python3", kCases, "check"};
  std::istringstream lines(made.out);
  for (std::string line; std::getline(lines, line);) {
    const std::string stem = line.substr(0, line.find('\t'));
    const std::string option = line.substr(line.find('\t') + 1);
    SCOPED_TRACE(line);
    const std::string page = DataFile(stem + ".html");
    std::vector<std::string> args;
    if (!option.empty()) args = {"--options", option};
    std::vector<std::string> import = args;
    import.insert(import.end(), {page, DataFile(stem + ".cd")});
    Tool("rtimport", import);
    const std::string rendered = DataFile(stem + ".rendered.html");
    WriteTextFile(rendered, Tool("rtdump", {"--html", DataFile(stem + ".cd")}).out);
    args.push_back(page);
    const std::string cleaned = DataFile(stem + ".clean.html");
    WriteTextFile(cleaned, Tool("htmlclean", args).out);
    check.insert(check.end(), {stem + "=" + rendered, stem + "=" + cleaned});
  }
  ASSERT_GT(check.size(), 30u);
  const ProgramResult checked = RunProgram(check, DataDir());
  EXPECT_EQ(checked.status, 0) << checked.err;
}

TEST_F(PageCharsetRoadTest, TextTheSetCannotDecodeIsNamed) {
  if (std::getenv("NN_BUILD_DIR") == nullptr) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  struct Case {
    const char* file;
    const char* bytes;
    const char* log;      // after the file's path
    const char* cleaned;  // in htmlclean's page
  } cases[] = {
      // 0x81 0x20 is no Shift_JIS character; the rest of the page reads. The
      // cleaned page keeps its declaration: its text is in character references.
      {"broken-sjis.html", "<html><head><meta charset=shift_jis></head><body><p>ok \x93\xfa\x96\x7b \x81 end</p>",
       " is not valid shift_jis (the page's declaration) from byte 60 on", "ok &#26085;&#26412; &#65533; end"},
      // A set no one knows: the page is read as UTF-8.
      {"unknown-set.html", "<meta http-equiv=content-type content='text/html;charset=x-no-such-set'><p>caf\xC3\xA9",
       ": the character set x-no-such-set (the page's declaration) cannot be read here; the page is read as UTF-8",
       "caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    const std::string page = DataFile(c.file);
    WriteTextFile(page, c.bytes);
    for (const std::string tool : {"rtimport", "htmlclean"}) {
      SCOPED_TRACE(tool + " " + c.file);
      std::vector<std::string> args{page};
      if (tool == "rtimport") args.push_back(page + ".cd");
      const ProgramResult r = Tool(tool, args);
      EXPECT_NE(r.err.find(page + c.log), std::string::npos) << r.err;
      if (tool == "htmlclean") {
        EXPECT_NE(r.out.find(c.cleaned), std::string::npos) << r.out;
      }
    }
  }
}

}  // namespace
}  // namespace nntest
