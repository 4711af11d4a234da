// The Extension Manager: libraries a platform process loads register
// handlers for platform events, and the process raises those events.
//
// Stand-in rules:
// - Handlers of one event run in registration order. Before-handlers
//   (EM_REG_BEFORE) are called with EM_BEFORE: a handler's result of
//   kHookContinue (725) passes the event on, the first other result ends the
//   chain and is the event's result (no handler, or all 725: 725). Then
//   after-handlers (EM_REG_AFTER) are called with EM_AFTER and the status of
//   the operation; their results are ignored.
// - Each handler gets its own copy of the event's argument list.
// - While a handler registered under recursion ID R runs, events raised on
//   the same thread skip R's handlers (a handler cannot re-enter itself).
// - No lock of the Extension Manager is held while a handler runs, so a
//   handler may raise events, register and deregister.
// - EXTMGR_ADDINS in notes.ini lists the libraries a process loads
//   (nn::LoadExtensionLibraries); each library's MainEntryPoint is called
//   once, and nn::UnloadExtensionLibraries closes them in reverse order.
#pragma once

#include "nnotes/global.h"

#include <cstdarg>
#include <string>

// The router's journal event: raised before the router journals a message.
// Arguments: the mail box's database handle (DWORD) and the message's note
// ID (DWORD).
constexpr WORD EM_ROUTERJOURNALMESSAGE = 223;

// Registration flags.
constexpr WORD EM_REG_BEFORE = 1;
constexpr WORD EM_REG_AFTER = 2;

// Notification types of a handler call.
constexpr WORD EM_BEFORE = 0;
constexpr WORD EM_AFTER = 1;

using RECURSIONID = DWORD;
using HEMREGISTRATION = DWORD;

// What a handler receives: the event, the notification type, the status of
// the platform operation (0 before it) and the event's arguments.
struct EMRECORD {
  WORD EId;
  WORD NotificationType;
  STATUS Status;
  va_list Ap;
};

using EMHANDLER = STATUS (*)(EMRECORD*);

extern "C" {
// A fresh recursion ID for a library's registrations.
NN_EXPORT STATUS EMCreateRecursionID(RECURSIONID* retRecursionID);
// Registers handler for event eid (flags EM_REG_BEFORE and/or EM_REG_AFTER).
// kBadArgument for a null handler, no flag or a null out handle.
NN_EXPORT STATUS EMRegister(WORD eid, DWORD flags, EMHANDLER handler, RECURSIONID recursionID,
                            HEMREGISTRATION* retRegistration);
// kInvalidHandle for a registration that is unknown or already removed.
NN_EXPORT STATUS EMDeregister(HEMREGISTRATION registration);
}

namespace nn {
// Raises event eid with the operation status and the event's arguments (for
// EM_ROUTERJOURNALMESSAGE: DWORD database handle, DWORD note ID). Returns
// the before-chain's result as described above. The status is taken at its
// promoted width so that va_start may follow it.
NN_EXPORT STATUS RaiseExtensionEvent(WORD eid, DWORD status, ...);
// Same with the arguments as a va_list (copied for each handler).
NN_EXPORT STATUS RaiseExtensionEventV(WORD eid, STATUS status, va_list args);

// Test hooks: the next n recursion-ID creations / registrations fail with
// kGeneralFailure.
NN_EXPORT void FailNextRecursionIds(DWORD n);
NN_EXPORT void FailNextEMRegistrations(DWORD n);
// Number of live registrations (for tests).
NN_EXPORT std::size_t ExtensionRegistrationCount();

// Finds a library named in an EXTMGR_ADDINS-style list entry: an entry
// holding "/" is a path (relative to the data directory unless absolute);
// a bare name N is tried as libN.so, N.so and N, first in the folder of the
// running program, then in the data directory. Returns the path found, or
// "" when none exists.
NN_EXPORT std::string FindExtensionLibrary(const std::string& entry);

// Loads the libraries of notes.ini EXTMGR_ADDINS (a comma list): each is
// opened once (a name listed twice is loaded once) and its MainEntryPoint
// called once. A library that cannot be opened or has no MainEntryPoint is
// logged and skipped; a non-zero MainEntryPoint result is logged. Returns
// the number of libraries loaded.
NN_EXPORT std::size_t LoadExtensionLibraries();
// Closes the loaded libraries in reverse order. Before each closes, the
// registrations whose handlers lie in it are removed and a SIGTERM, SIGINT,
// SIGHUP or fault-signal handler that lies in it is put back to the one
// saved by nn::SetRouterSignalHandler (or the default), each with a log
// line.
NN_EXPORT void UnloadExtensionLibraries();
// The process's own handler for SIGTERM and SIGINT, restored at unload when
// a library left its handler installed.
NN_EXPORT void SetRouterSignalHandler(void (*handler)(int));
} // namespace nn
