// Messages delivered by nrouter submit, converted into rich text with
// rtimport --mime: the records pass rtdump --check and their rendering
// keeps the words and links of the text/html part (read with html5lib);
// the files of a message stay on its note.
#include "nnotes/nnotes.h"
#include "support/datadir.h"
#include "support/run_program.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string Tool(const std::string& name) {
  const char* build = std::getenv("NN_BUILD_DIR");
  return std::string(build != nullptr ? build : "build") + name;
}

class EmlImportTest : public nntest::DataDirTest {
 protected:
  // Submits the message; its mail box and note id as nrouter prints them.
  bool Submit(const std::string& eml, std::string* box, std::string* note) {
    auto r = nntest::RunProgram({Tool("/platform/tools/nrouter"), "submit", eml}, DataDir());
    char name[64] = "";
    unsigned id = 0;
    if (r.status != 0 || std::sscanf(r.out.c_str(), "%63s 0x%x", name, &id) != 2) return false;
    *box = name;
    *note = std::to_string(id);
    return true;
  }
  // Converts, checks and renders; the rendering's path, or "" (failures reported).
  std::string ImportAndRender(const std::string& box, const std::string& note, const std::string& stem) {
    const std::string cd = DataFile(stem + ".cd");
    auto imported = nntest::RunProgram({Tool("/tools/rtimport"), "=" + IniPath(), "--mime", box, note, "Body", cd},
                                       DataDir());
    EXPECT_EQ(imported.status, 0) << stem << ": " << imported.err;
    EXPECT_EQ(imported.out, "");
    if (imported.status != 0) return "";
    auto check = nntest::RunProgram({Tool("/tools/rtdump"), "--check", cd}, DataDir());
    EXPECT_EQ(check.status, 0) << stem << ": " << check.out << check.err;
    auto page = nntest::RunProgram({Tool("/tools/rtdump"), "--html", cd}, DataDir());
    EXPECT_EQ(page.status, 0) << stem << ": " << page.err;
    const std::string out = DataFile(stem + ".html");
    nntest::WriteTextFile(out, page.out);
    return out;
  }
  // eml_import_check.py's exit status (3: html5lib missing), its output in *report.
  int Compare(const std::string& eml, const std::string& rendered, std::string* report) {
    // The system's Python, which has html5lib when it is installed.
    const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    auto r = nntest::RunProgram(
        {python, std::string(NN_SOURCE_DIR) + "/tests/router/eml_import_check.py", eml, rendered}, DataDir());
    *report = r.out + r.err;
    return r.status;
  }
};

TEST_F(EmlImportTest, TheDemoInvoiceAndPythonsHtmlMessagesKeepTheirWordsAndLinks) {
  if (!nntest::HavePython()) GTEST_SKIP() << "python3 is not available";
  std::vector<std::string> messages{std::string(NN_SOURCE_DIR) + "/demo/invoice.eml"};
  const std::string dir = "/usr/lib/python3.11/test/test_email/data";
  if (std::filesystem::is_directory(dir)) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("msg_", 0) == 0 && nntest::ReadTextFile(e.path().string()).find("text/html") != std::string::npos) {
        messages.push_back(e.path().string());
      }
    }
  }
  std::sort(messages.begin() + 1, messages.end());
  int compared = 0;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    SCOPED_TRACE(messages[i]);
    const std::string eml = DataFile("m" + std::to_string(i) + ".eml");
    std::filesystem::copy_file(messages[i], eml, std::filesystem::copy_options::overwrite_existing);
    std::string box, note;
    if (!Submit(eml, &box, &note)) continue;  // refused by the router: defects
    const std::string rendered = ImportAndRender(box, note, "m" + std::to_string(i));
    if (rendered.empty()) continue;
    std::string report;
    const int status = Compare(eml, rendered, &report);
    if (status == 3) GTEST_SKIP() << "html5lib not installed";
    if (status == 2) continue;  // the HTML is in an attachment only
    EXPECT_EQ(status, 0) << report << nntest::ReadTextFile(rendered);
    ++compared;
  }
  EXPECT_EQ(compared, static_cast<int>(messages.size())) << "each message delivered, converted and compared";
}

}  // namespace
