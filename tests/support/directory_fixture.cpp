// Test kit: the fixture directory and the ndb runner.
#include "support/directory_fixture.h"

#include "support/datadir.h"

#include <cstdlib>

namespace nntest {

// Two people share the short name alee, and rené@ and rene@ differ only by an accent, which gives
// lookups an ambiguous key and a near miss. FullName comes both as a list and as a plain string.
const char* const kFixtureDirectory = R"({
  "title": "Acme directory",
  "people": [
    {"FullName": ["Ann Lee/Acme", "Ann Lee"], "ShortName": "alee", "InternetAddress": "ann.lee@acme.example",
     "MailFile": "mail/alee.nsf", "MailServer": "Mail1/Acme", "JobTitle": "Buyer", "Department": "Sales"},
    {"FullName": "Al Eeks/Acme", "ShortName": "alee", "InternetAddress": "rené@acme.example",
     "MailFile": "mail/aeeks.nsf", "MailServer": "Mail1/Acme"},
    {"FullName": "Rene Roe/Acme", "ShortName": "rroe", "InternetAddress": "rene@acme.example"}
  ],
  "groups": [
    {"ListName": "Sales", "Members": ["CN=Ann Lee/O=Acme", "partner@other.example"]}
  ],
  "databases": [
    {"FullName": "Support", "MailFile": "mail/support.nsf", "InternetAddress": "support@acme.example"}
  ],
  "servers": [
    {"ServerName": "Mail1/Acme", "SMTPFullHostDomain": "mail1.acme.example"}
  ]
})";

ProgramResult RunNdb(const std::vector<std::string>& args, const std::string& workDir) {
  // Unset, NN_BUILD_DIR gives the relative path build/platform/tools/ndb; set to /b, it gives
  // /b/platform/tools/ndb.
  const char* build = std::getenv("NN_BUILD_DIR");
  std::vector<std::string> argv = {std::string(build ? build : "build") + "/platform/tools/ndb"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, workDir);
}

bool MakeFixtureDirectory(const std::string& workDir, const std::string& dbPath) {
  return MakeDirectory(workDir, kFixtureDirectory, dbPath);
}

// A second call with the same workDir overwrites directory.json. A failing tool is recorded with
// ADD_FAILURE, which does not end the test, so a caller that needs the database must check the
// result.
bool MakeDirectory(const std::string& workDir, const char* json, const std::string& dbPath) {
  std::string file = workDir + "/directory.json";
  WriteTextFile(file, json);
  ProgramResult r = RunNdb({"directory", dbPath, file}, workDir);
  if (r.status != 0) ADD_FAILURE() << "ndb directory failed: " << r.err;
  return r.status == 0;
}

} // namespace nntest
