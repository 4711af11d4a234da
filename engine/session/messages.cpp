// Message helpers: host messages, the debug level, message suppression.
#include "session/messages.h"

#include "nnotes/ini.h"
#include "nnotes/log.h"

// Passes a line to the host's routine or, without one, to the log; MessageSuppressionFlag is not
// tested here, so callers wanting silence check it themselves.
WORD MessageSuppressionFlag = 0;
long JournalDebugLevel = 0;

void ReportMessage(const char* text) {
  if (text == nullptr) return;
  auto routine = reinterpret_cast<HostMessageRoutine>(OSGetHostRoutine(HOST_ROUTINE_MESSAGE));
  if (routine != nullptr) {
    routine(text, kEngineMessageCode);
    return;
  }
  AddInLogMessageText("%s", NOERROR, text);
}

// Reads the setting on each call and leaves JournalDebugLevel unchanged.
long GetJournalDebugLevel() { return OSGetEnvironmentLong("ZelkJournalDebug"); }
