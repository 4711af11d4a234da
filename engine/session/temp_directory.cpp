// The engine temporary directory and the order of its sources.
#include "session/temp_directory.h"

#include "nnotes/ini.h"
#include "nnotes/log.h"

#include <cstdlib>
#include <cstring>

// Chooses the folder for temporary files from an ordered list of sources and keeps it, with its
// length, in two process-wide variables; the first source TakeDirectory accepts ends the search.
char EngineTempDirectory[kTempDirectorySize] = "";
WORD EngineTempDirectoryLength = 0;

namespace {

constexpr char kLastResort[] = "/tmp/";

// Takes value as the folder; false when it is absent, empty or too long.
bool TakeDirectory(const char* source, const char* value) {
  // The empty test also keeps value[length - 1] below within bounds.
  if (value == nullptr || value[0] == '\0') return false;
  std::size_t length = std::strlen(value);
  char last = value[length - 1];
  bool addSeparator = last != '/' && last != '\\';
  // Counts the separator still to be added and leaves a byte for the terminator; a rejected value
  // changes neither variable.
  if (length + (addSeparator ? 1 : 0) > kTempDirectorySize - 1) {
    AddInLogMessageText("Larim: Temporary directory from %s is longer than %d characters; ignored",
                        NOERROR, source, kTempDirectorySize - 2);
    return false;
  }
  for (std::size_t i = 0; i < length; ++i) {
    EngineTempDirectory[i] = value[i] == '\\' ? '/' : value[i];
  }
  // "C:\Temp" is stored as "C:/Temp/", length 8.
  if (addSeparator) EngineTempDirectory[length++] = '/';
  EngineTempDirectory[length] = '\0';
  EngineTempDirectoryLength = static_cast<WORD>(length);
  return true;
}

} // namespace

void SetEngineTempDirectory() {
  char fromIni[MAXENVVALUE];
  // A setting that is present but rejected still falls through to TEMP.
  if (OSGetEnvironmentString("$LarimTempDirectory", fromIni, sizeof fromIni) &&
      TakeDirectory("$LarimTempDirectory", fromIni)) {
    return;
  }
  if (TakeDirectory("TEMP", std::getenv("TEMP"))) return;
  if (TakeDirectory("TMP", std::getenv("TMP"))) return;
  TakeDirectory("default", kLastResort);
}
