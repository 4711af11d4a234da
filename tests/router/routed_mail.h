// The fixture of the tests that take a message down the road a user takes:
// programs of the build run in the test's data directory, a message
// submitted to the router stand-in's mail.box.
#pragma once

#include "support/datadir.h"
#include "support/run_program.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace nntest {

// A program of the build by its path below the build folder.
inline std::string BuildTool(const std::string& name) {
  const char* build = std::getenv("NN_BUILD_DIR");
  return std::string(build != nullptr ? build : "build") + name;
}

class RoutedMailTest : public DataDirTest {
 protected:
  // Runs a program in the data directory; anything but exit 0 fails.
  ProgramResult Run(const std::vector<std::string>& argv) {
    ProgramResult r = RunProgram(argv, DataDir());
    EXPECT_EQ(r.status, 0) << argv[0] << " " << argv[1] << "\n" << r.out.substr(0, 2000) << r.err.substr(0, 4000);
    return r;
  }
  // The message's note in mail.box, as nrouter submit prints it; "" when
  // it was not taken.
  std::string Submit(const std::string& eml) {
    const ProgramResult r = Run({BuildTool("/platform/tools/nrouter"), "=" + IniPath(), "submit", eml});
    char box[64] = "";
    unsigned id = 0;
    if (std::sscanf(r.out.c_str(), "%63s 0x%x", box, &id) != 2 || std::string(box) != "mail.box") return "";
    return std::to_string(id);
  }
  // The message's UNID, as nrouter submit prints it after the note ID; ""
  // when it was not taken.
  std::string SubmitForUnid(const std::string& eml) {
    const ProgramResult r = Run({BuildTool("/platform/tools/nrouter"), "=" + IniPath(), "submit", eml});
    char box[64] = "";
    char unid[64] = "";
    unsigned id = 0;
    EXPECT_EQ(std::sscanf(r.out.c_str(), "%63s 0x%x %63s", box, &id, unid), 3) << r.out;
    return unid;
  }
  // The demo's directory and server, and Jane Doe's mail file with the
  // demo's page form, through which the page exports render her mail.
  void MailFileWithPageForm() {
    SetIni("ServerName", "CN=Demo/O=Plenthorn");
    Run({BuildTool("/platform/tools/ndb"), "directory", "names.nsf", std::string(NN_SOURCE_DIR) + "/demo/directory.json",
         "--create-mail-files"});
    Run({"python3", std::string(NN_SOURCE_DIR) + "/demo/page_form.py", DataDir()});
    Run({BuildTool("/platform/tools/ndb"), "import", "mail/jdoe.nsf", DataFile("page-form.json")});
  }
};

}  // namespace nntest
