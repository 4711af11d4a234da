// What the tests of the journaling road in real processes share: the
// directory they make (Jane Doe's mail file, the Journal mail-in database,
// the server) and the notes.ini keys of journaling through the hook in the
// router.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace addintest {

constexpr const char* kRoadDirectory = R"({
  "title": "Road directory",
  "people": [
    {"FullName": ["Jane Doe/Plenthorn", "Jane Doe"], "ShortName": "jdoe", "InternetAddress": "jane.doe@plenthorn.example",
     "MailFile": "mail/jdoe.nsf", "MailServer": "Road/Plenthorn"}
  ],
  "databases": [
    {"FullName": "Journal", "MailFile": "mail/journal.nsf", "InternetAddress": "journal@plenthorn.example"}
  ],
  "servers": [
    {"ServerName": "Road/Plenthorn", "SMTPFullHostDomain": "road.plenthorn.example"}
  ]
})";

// The keys, with the journaling mode and the test's own keys added.
inline std::map<std::string, std::string> RoadIni(const std::string& mode,
                                                  std::map<std::string, std::string> more = {}) {
  more.insert({{"ServerName", "CN=Road/O=Plenthorn"},
               {"KitType", "2"},
               {"RouterJournaling", "1"},
               {"RouterJournalDB", "mailjrn.nsf"},
               {"EXTMGR_ADDINS", ZK_HOOK_LIBRARY},
               {"ZELKJournaling", "1"},
               {"ZELKJournalingMode", mode},
               {"ZELKJournalingRecipient", "journal@plenthorn.example"},
               {"ZELKJournalingDB", "mailjrn.nsf"}});
  return more;
}

// The command that reads the files of each road with large_parts.py: the
// road's name and its files, "--" between two roads.
inline std::vector<std::string> LargePartsRead(const std::map<std::string, std::vector<std::string>>& outputs) {
  std::vector<std::string> argv = {"python3", NN_LARGE_PARTS, "read"};
  for (const auto& [where, files] : outputs) {
    if (argv.size() > 3) argv.push_back("--");
    argv.push_back(where);
    argv.insert(argv.end(), files.begin(), files.end());
  }
  return argv;
}

} // namespace addintest
