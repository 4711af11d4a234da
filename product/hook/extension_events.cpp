// The hook's frame: the event table, its registration, MainEntryPoint (the
// once-per-process initialisation the platform calls after loading the
// library) and the unload.
#include "hook/hook_state.h"

#include "LSXLsiSession.h"
#include "processor/running_product.h"
#include "processor/signal_handling.h"
#include "processor/text_helpers.h"
#include "processor/zelk_settings.h"

#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/status.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

ExtensionEventRow ExtensionEventTable[] = {
    {EM_ROUTERJOURNALMESSAGE, EM_REG_BEFORE, 0, "EM_ROUTERJOURNALMESSAGE"},
    {0, 0, 0, nullptr},
};

HookProcessState HookState;

void ExecutableName(char* name, WORD size) {
  if (name == nullptr || size == 0) return;
  char path[4096] = "";
  // The name stays empty when the lookup fails; it then matches no role and no event row.
  name[0] = '\0';
  if (GetModuleName(path, sizeof path) == 1) CopyTextBounded(name, size, FileNamePart(path));
  LowerCaseText(name);
}

bool ReadIniDecimal(const char* setting, WORD* value, bool* bad) {
  *bad = false;
  char text[MAXENVVALUE] = "";
  if (!OSGetEnvironmentString(setting, text, sizeof text)) return false;
  char* end = nullptr;
  errno = 0;
  // strtoul would also take a sign or leading blanks, so the first character must be a digit.
  // Otherwise end stays null and the text is bad: "-1" fails here, "12x" at the leftover x, and
  // "70000" at the 0xFFFF limit.
  const unsigned long number = text[0] >= '0' && text[0] <= '9' ? std::strtoul(text, &end, 10) : 0;
  if (end == nullptr || *end != '\0' || errno != 0 || number > 0xFFFF) {
    *bad = true;
    return false;
  }
  *value = static_cast<WORD>(number);
  return true;
}

static const char* Title() { return ProductTitle(); }

bool ShouldRegisterEvent(int row) {
  const ExtensionEventRow& r = ExtensionEventTable[row];
  if (r.EventName == nullptr) return false;
  char name[256];
  ExecutableName(name, sizeof name);
  bool admitted = false;
  // Only the program name counts here, not the kit, and lower-case literals suffice because
  // ExecutableName lowers the name.
  if (std::strstr(name, "router") != nullptr || std::strstr(name, "server") != nullptr) {
    admitted = r.EventId == EM_ROUTERJOURNALMESSAGE;
  }
  // Web, Traveler and other tasks, and the client, take no event.
  if (admitted && HookDebugLevel.load() > 2) {
    AddInLogMessageText("Registering %s in process %s", 0, r.EventName, name);
  }
  return admitted;
}

STATUS RegisterExtensionEvent(int row) {
  // A row that does not apply reports success, so the registration loop goes on past it.
  if (!ShouldRegisterEvent(row)) return NOERROR;
  ExtensionEventRow& r = ExtensionEventTable[row];
  return EMRegister(r.EventId, r.NotificationFlags, HookState.HandlerAddress, HookState.RecursionId,
                    &r.Registration);
}

STATUS DeregisterExtensionEvent(int row) {
  if (!ShouldRegisterEvent(row)) return NOERROR;
  ExtensionEventRow& r = ExtensionEventTable[row];
  // Zero means the row holds no registration. It is reset below whatever EMDeregister answers, so
  // a repeated call does not deregister twice.
  if (r.Registration == 0) return NOERROR;
  STATUS s = EMDeregister(r.Registration);
  r.Registration = 0;
  return s;
}

void UnregisterExtensionHooks() {
  // Hooked is cleared at the end, which makes a second call do nothing.
  if (!HookState.Hooked) return;
  for (int row = 0; ExtensionEventTable[row].EventName != nullptr; ++row) DeregisterExtensionEvent(row);
  // No event reaches the handler any more: what it used can go.
  delete HookSession.exchange(nullptr);
  delete HookSettings.exchange(nullptr);
  // The lock may not exist: MainEntryPoint can return with Hooked set before reaching
  // InitProcessLock, as when no directory is found.
  if (ProcessLockReady()) DeleteProcessLock();
  RestoreSignalHandlers();
  HookState.Hooked = false;
}

// The role of the process from the kit and the program's name; false when
// the hook stays out of it.
static bool DecideRole(const char* name) {
  const WORD kit = HookState.KitType;
  const char* role = nullptr;
  if (kit == 2 && std::strstr(name, "router") != nullptr) {
    // The "st" test looks anywhere in the name, so "nserver" becomes Server while "stserver" is
    // left out.
    role = "Router";
  } else if (kit == 2 && FindTextNoCase(name, "server") != nullptr && FindTextNoCase(name, "st") == nullptr) {
    role = "Server";
  } else if (kit == 1 && std::strstr(name, "lnotes") != nullptr) {
    role = "Client";
  }
  CopyFixedText(HookState.ProcessRole, role != nullptr ? role : "NONE");
  return role != nullptr;
}

// A text setting read with a length limit; false when absent.
template <std::size_t N>
static bool ReadIniLimited(const char* setting, char (&area)[N]) {
  char text[MAXENVVALUE] = "";
  if (!OSGetEnvironmentString(setting, text, sizeof text)) {
    area[0] = '\0';
    return false;
  }
  CopyFixedText(area, text);
  return true;
}

STATUS MainEntryPoint() {
  bool expected = false;
  // The first caller does the work. Later calls return 0 at once, even if that first run failed,
  // so initialisation is not retried.
  if (!HookState.Initialised.compare_exchange_strong(expected, true)) return NOERROR;
  const char* title = Title();

  HookDebugLevel.store(OSGetEnvironmentInt("ZELKJournalDebug"));
  HookState.KitType = OSGetEnvironmentInt("KitType");
  const WORD debug = HookDebugLevel.load();

  // The result of events the hook leaves alone. A value that is no number
  // must not silently become 0, which would stop the router's journaling.
  WORD forced = 0;
  bool bad = false;
  if (ReadIniDecimal("ZELKForceRC", &forced, &bad)) {
    HookState.DefaultHookResult = forced;
  } else {
    HookState.DefaultHookResult = nnstatus::kHookContinue;
    if (bad) AddInLogMessageText("%s: ZELKForceRC is not a number from 0 to 65535: 725 is used", 0, title);
  }

  char name[256];
  ExecutableName(name, sizeof name);
  char safeName[kLogSafeTextSize];
  LogSafeText(name, safeName, sizeof safeName);
  if (debug > 1) AddInLogMessageText("%s: Extension-Manager Init for '%s'...", 0, title, safeName);

  if (!DecideRole(name)) {
    HookState.Hooked = false;
    if (debug > 1) {
      const char* kind = HookState.KitType == 2 ? "server" : HookState.KitType == 1 ? "client" : "unrecognized";
      AddInLogMessageText("%s: Extension-Manager for '%s' excluded on %s", 0, title, safeName, kind);
    }
    return NOERROR;
  }

  char number[6];
  ReadIniLimited("ZELKSignalHandling", number);
  // An absent setting leaves number empty, which atoi reads as 0, and no handlers are installed.
  HookState.SignalLevel = std::atoi(number);
  if (HookState.SignalLevel > 0) InstallSignalHandlers(HookState.SignalLevel);

  char flag[3];
  // Off unless set, the reverse of outbound rendering below, which is on unless its setting starts
  // with 0 or the kit is 1.
  const bool iNotes = ReadIniLimited("ZELKiNotesRendering", flag) && flag[0] != '0';
  if (iNotes && HookState.INotesRendering == 0 && debug > 0) {
    AddInLogMessageText("%s: iNotes MIME rendering enabled", 0, title);
  } else if (!iNotes && HookState.INotesRendering != 0 && debug > 0) {
    AddInLogMessageText("%s: iNotes MIME rendering disabled", 0, title);
  }
  HookState.INotesRendering = iNotes ? 1 : 0;

  const bool outboundOff = (ReadIniLimited("ZELKOutboundRendering", flag) && flag[0] == '0') || HookState.KitType == 1;
  if (outboundOff) {
    // exchange returns the previous value, so a line is logged only when the state really changes.
    if (OutboundRendering.exchange(0) != 0) {
      AddInLogMessageText("%s: Outbound MIME rendering disabled%s", 0, title, HookState.KitType == 1 ? " on client" : "");
    }
  } else if (OutboundRendering.exchange(1) == 0) {
    AddInLogMessageText("%s: Outbound MIME rendering enabled", 0, title);
  }

  // Set ahead of the steps that can still fail, so that UnregisterExtensionHooks gives the signals
  // back after an early return too.
  HookState.Hooked = true;

  char directory[256];
  if (!ReadIniLimited("ZELKDirectory", directory) || directory[0] == '\0') {
    char data[MAXPATH] = "";
    OSGetDataDirectory(data);
    CopyFixedText(directory, data);
  }
  if (directory[0] == '\0') {
    AddInLogMessageText("%s: Cannot read Notes directory location", 0, title);
    return NOERROR;
  }

  // Must come before the registrations, which pass this id to EMRegister.
  STATUS status = EMCreateRecursionID(&HookState.RecursionId);
  if (debug > 1 || status != NOERROR) {
    AddInLogMessageText("%s: Recursion id is %ld", status, title, static_cast<long>(HookState.RecursionId));
  }
  if (status == NOERROR) {
    // Created before the first row is registered, since events can arrive from then on.
    InitProcessLock();
    for (int row = 0; ExtensionEventTable[row].EventName != nullptr; ++row) {
      status = RegisterExtensionEvent(row);
      if (status != NOERROR) break;
    }
  }
  if (status != NOERROR) {
    AddInLogMessageText("%s: General Error Initializing Extension Manager", status, title);
    return status;
  }

  if (debug > 1) AddInLogMessageText("%s: Extension-Manager Init for '%s' successful", 0, title, safeName);
  // An event that arrives before both pointers are stored, or after a failed allocation, finds a
  // null one and is left to the router.
  if (HookSession.load() == nullptr) {
    // The constructor settles the engine temporary directory.
    LSXLsiSession* session = new (std::nothrow) LSXLsiSession;
    if (session != nullptr) {
      session->SetProductLabel(title);
      session->SetZKNameSpace(nullptr);
      HookSession.store(session);
    }
  }
  if (HookSettings.load() == nullptr) {
    ZelkSettings* settings = new (std::nothrow) ZelkSettings;
    if (settings != nullptr) {
      // Loaded before the pointer is published, so an event on another thread cannot read a
      // half-filled block.
      LoadZelkSettings(settings, true);
      HookSettings.store(settings);
    }
  }
  return NOERROR;
}
