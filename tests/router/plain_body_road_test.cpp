// Plain-text bodies of every kind, from just below and just above 64 KB to
// 5 MB, on their whole road: submitted to the router, converted into rich
// text as binding converts them (rtimport --mime), and written back as
// MIME from the converted and saved note (rtedit, then rtdump --mime).
// The text of the rich text's rendering and of the message written back,
// read with Python's email package (plain_body_road.py), is the text sent;
// each size converts in seconds (the conversion once grew with the square
// of the body: 5 MB did not finish in ten minutes).
#include "routed_mail.h"

#include <string>
#include <vector>

namespace {

using nntest::BuildTool;

const std::string kScript = std::string(NN_SOURCE_DIR) + "/tests/router/plain_body_road.py";

// plain_body_road.py's kinds of body.
constexpr const char* kKinds[] = {"lines", "huge", "empty", "nonascii"};

class PlainBodyRoadTest : public nntest::RoutedMailTest, public ::testing::WithParamInterface<const char*> {};

// One kind of body at every size: the text comes back whole from the rich
// text and from the message written back from it.
TEST_P(PlainBodyRoadTest, TheTextComesBackWhole) {
  if (!nntest::HavePython()) GTEST_SKIP() << "python3 is not available";
  const std::string kind = GetParam();
  const std::vector<std::string> sizes = {"65500", "65600", "1000000", "5000000"};
  std::vector<std::string> make = {"python3", kScript, "make", DataDir(), kind};
  make.insert(make.end(), sizes.begin(), sizes.end());
  Run(make);
  std::vector<std::string> check = {"python3", kScript, "check"};
  for (const std::string& size : sizes) {
    SCOPED_TRACE(kind + " " + size);
    const std::string stem = kind + "-" + size;
    const std::string sent = DataFile(stem + ".eml");
    const std::string note = Submit(sent);
    ASSERT_NE(note, "");

    const std::string cd = DataFile(stem + ".cd");
    Run({BuildTool("/tools/rtimport"), "=" + IniPath(), "--mime", "mail.box", note, "Body", cd});
    Run({BuildTool("/tools/rtdump"), "--check", cd});
    const std::string page = DataFile(stem + ".html");
    nntest::WriteTextFile(page, Run({BuildTool("/tools/rtdump"), "--html", cd}).out);

    // Binding converts the note; the step saves it as rich text.
    Run({BuildTool("/tools/rtedit"), "=" + IniPath(), "mail.box", note, "Body", "AlterMIME"});
    const std::string back = DataFile(stem + ".back.eml");
    nntest::WriteTextFile(back, Run({BuildTool("/tools/rtdump"), "=" + IniPath(), "--mime", "mail.box", note, "Body"}).out);
    check.insert(check.end(), {sent, page, back});
  }
  Run(check);
}

std::string KindName(const ::testing::TestParamInfo<const char*>& info) { return info.param; }

INSTANTIATE_TEST_SUITE_P(Kinds, PlainBodyRoadTest, ::testing::ValuesIn(kKinds), KindName);

} // namespace
