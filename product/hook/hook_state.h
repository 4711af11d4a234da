// The hook library's process-wide state and its event table. One set of
// values per process; MainEntryPoint fills them once, every journal event
// reads them. The values the message processor shares (debug level,
// outbound rendering, the session and the settings block) live with the
// running product (processor/running_product.h).
#pragma once

#include "nnotes/extmgr.h"
#include "nnotes/global.h"

#include <atomic>

// One row of the events the hook registers; a null name ends the table.
struct ExtensionEventRow {
  WORD EventId;
  WORD NotificationFlags;
  HEMREGISTRATION Registration;  // from the platform; used to deregister
  const char* EventName;
};

// The table: the router's journal event, before the router acts.
extern ExtensionEventRow ExtensionEventTable[];

// Whether the row applies to this process (router and server processes get
// the journal event; every other process gets nothing).
bool ShouldRegisterEvent(int row);
STATUS RegisterExtensionEvent(int row);
STATUS DeregisterExtensionEvent(int row);
// Deregisters the table, deletes the session, the process lock and the
// settings block, and gives the signals back; only in a hooked process.
void UnregisterExtensionHooks();

constexpr int kProcessRoleSize = 256;

struct HookProcessState {
  std::atomic<bool> Initialised{false};
  WORD KitType = 0;
  WORD DefaultHookResult = 725;
  char ProcessRole[kProcessRoleSize] = "NONE";
  int SignalLevel = 0;
  WORD INotesRendering = 0;
  bool Hooked = false;
  RECURSIONID RecursionId = 0;
  std::atomic<WORD> LastJournaling{0};
  EMHANDLER HandlerAddress = nullptr;
};
extern HookProcessState HookState;

// Lower-cased file name of the running program ("" when unknown) into
// name (size bytes).
void ExecutableName(char* name, WORD size);

// notes.ini text of a setting as a decimal number from 0 to 65535: true
// with the value; false when absent or not such a number (bad set).
bool ReadIniDecimal(const char* setting, WORD* value, bool* bad);

extern "C" {
STATUS MainEntryPoint();
STATUS EMHandlerProc(EMRECORD* record);
}
