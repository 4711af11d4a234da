// The Extension Manager: recursion IDs, registrations and raising events.
// The rules are in extmgr.h.
#include "nnotes/extmgr.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

// Keeps one process-wide list of handlers registered for event IDs and calls them when an event is
// raised. Raising copies the matching rows under the registry lock and runs the handlers without
// it, so a handler may register, deregister or raise events itself. A per-thread stack of running
// recursion IDs keeps a handler from being entered again through an event it raised. Handles and
// recursion IDs count up from 1, so 0 can stand for no registration.
struct Registration {
  HEMREGISTRATION handle;
  WORD eid;
  DWORD flags;
  EMHANDLER handler;
  RECURSIONID recursionID;
};

// The lock guards the rows, both ID counters and both failure counters, so take it before touching
// any of them.
struct Registry {
  std::mutex lock;
  std::vector<Registration> rows;  // in registration order
  HEMREGISTRATION nextHandle = 1;
  RECURSIONID nextRecursionID = 1;
  DWORD failRecursionIds = 0;
  DWORD failRegistrations = 0;
};

Registry& TheRegistry() {
  static Registry* r = new Registry;  // outlives static destructors of libraries
  return *r;
}

// Recursion IDs whose handlers are running on this thread.
thread_local std::vector<RECURSIONID> tActive;

// The caller must hold the registry lock, since test and decrement are separate steps. With a
// counter of 2 the next two calls return true and the third returns false.
bool Consume(DWORD* counter) {
  if (*counter == 0) return false;
  --*counter;
  return true;
}

// Handlers of eid with the flag, in registration order, leaving out those
// whose recursion ID is running on this thread.
std::vector<Registration> Handlers(WORD eid, DWORD flag) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  std::vector<Registration> out;
  for (const Registration& row : r.rows) {
    // A row registered with both flags passes here in the before round and again in the after
    // round.
    if (row.eid != eid || (row.flags & flag) == 0) continue;
    if (std::find(tActive.begin(), tActive.end(), row.recursionID) != tActive.end()) continue;
    out.push_back(row);
  }
  return out;
}

// The recursion ID is on the thread's stack only while the handler runs, which is what Handlers
// checks in a nested raise.
STATUS CallHandler(const Registration& row, WORD eid, WORD type, STATUS status, va_list args) {
  EMRECORD record{};
  record.EId = eid;
  record.NotificationType = type;
  record.Status = status;
  // Each handler gets its own copy of the arguments. Reading from the caller's list would advance
  // it, and the next handler would start past the end.
  va_copy(record.Ap, args);
  tActive.push_back(row.recursionID);
  STATUS result = row.handler(&record);
  tActive.pop_back();
  va_end(record.Ap);
  return result;
}

} // namespace

STATUS EMCreateRecursionID(RECURSIONID* retRecursionID) {
  if (retRecursionID == nullptr) return nnstatus::kBadArgument;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  // Tested before the counter moves, so a forced failure uses up no ID.
  if (Consume(&r.failRecursionIds)) return nnstatus::kGeneralFailure;
  *retRecursionID = r.nextRecursionID++;
  return NOERROR;
}

STATUS EMRegister(WORD eid, DWORD flags, EMHANDLER handler, RECURSIONID recursionID,
                  HEMREGISTRATION* retRegistration) {
  if (retRegistration == nullptr) return nnstatus::kBadArgument;
  *retRegistration = 0;
  // At least one of the two flags is required, as a row with neither would never be picked by
  // Handlers.
  if (handler == nullptr || (flags & (EM_REG_BEFORE | EM_REG_AFTER)) == 0) return nnstatus::kBadArgument;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  if (Consume(&r.failRegistrations)) return nnstatus::kGeneralFailure;
  Registration row{r.nextHandle++, eid, flags, handler, recursionID};
  r.rows.push_back(row);
  *retRegistration = row.handle;
  return NOERROR;
}

STATUS EMDeregister(HEMREGISTRATION registration) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = std::find_if(r.rows.begin(), r.rows.end(),
                         [&](const Registration& row) { return row.handle == registration; });
  // A handle that was already deregistered, or dropped with its library, ends here too.
  if (it == r.rows.end()) return nnstatus::kInvalidHandle;
  r.rows.erase(it);
  return NOERROR;
}

namespace nn {

STATUS RaiseExtensionEventV(WORD eid, STATUS status, va_list args) {
  // This is also the result when no handler is registered, so callers can tell "nobody took it"
  // from NOERROR.
  STATUS result = nnstatus::kHookContinue;
  for (const Registration& row : Handlers(eid, EM_REG_BEFORE)) {
    STATUS s = CallHandler(row, eid, EM_BEFORE, status, args);
    if (s != nnstatus::kHookContinue) {
      result = s;
      // The first handler with another answer decides the result and the later before handlers are
      // skipped. The after handlers below still run, and what they return is ignored.
      break;
    }
  }
  for (const Registration& row : Handlers(eid, EM_REG_AFTER)) CallHandler(row, eid, EM_AFTER, status, args);
  return result;
}

STATUS RaiseExtensionEvent(WORD eid, DWORD status, ...) {
  va_list args;
  va_start(args, status);
  STATUS result = RaiseExtensionEventV(eid, static_cast<STATUS>(status), args);
  va_end(args);
  return result;
}

void FailNextRecursionIds(DWORD n) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  r.failRecursionIds = n;
}

void FailNextEMRegistrations(DWORD n) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  r.failRegistrations = n;
}

std::size_t ExtensionRegistrationCount() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  return r.rows.size();
}

// Removes the registrations whose handler satisfies inLibrary; returns how
// many went. Used by the loader before a library closes.
std::size_t DropRegistrationsWhere(bool (*inLibrary)(const void* address, const void* context),
                                   const void* context) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  std::size_t before = r.rows.size();
  // The predicate runs with the registry lock held, so it must not call back into the functions of
  // this registry.
  r.rows.erase(std::remove_if(r.rows.begin(), r.rows.end(),
                              [&](const Registration& row) {
                                return inLibrary(reinterpret_cast<const void*>(row.handler), context);
                              }),
               r.rows.end());
  return before - r.rows.size();
}

} // namespace nn
