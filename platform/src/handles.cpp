// The process-wide handle registry: a table of slots indexed by handle.
//
// New handles are taken round-robin after the last one given out, so a
// handle just closed is not reused at once and a stale copy of it is
// reported as invalid instead of silently reaching a new object.
#include "nnotes/handles.h"

#include <mutex>
#include <vector>

namespace nn {
namespace {

struct Slot {
  HandleKind kind{};
  std::shared_ptr<void> object;
};

struct Registry {
  std::mutex lock;
  std::vector<Slot> slots = std::vector<Slot>(kMaxHandle + 1);
  DHANDLE last = 0;
};

Registry& TheRegistry() {
  // Built on first use: the library is loaded with dlopen and must not run
  // static constructors.
  static Registry* registry = new Registry;
  return *registry;
}

} // namespace

STATUS RegisterHandle(HandleKind kind, std::shared_ptr<void> object, DHANDLE* out) {
  if (out == nullptr || object == nullptr) return nnstatus::kBadArgument;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  for (DWORD tries = 0; tries < kMaxHandle; ++tries) {
    r.last = r.last >= kMaxHandle ? 1 : r.last + 1;
    Slot& slot = r.slots[r.last];
    if (slot.object) continue;
    slot.kind = kind;
    slot.object = std::move(object);
    *out = r.last;
    return NOERROR;
  }
  *out = NULLHANDLE;
  return nnstatus::kNoMemory;
}

std::shared_ptr<void> LookupHandle(DHANDLE handle, HandleKind kind, STATUS* status) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  if (handle == NULLHANDLE || handle > kMaxHandle || !r.slots[handle].object ||
      r.slots[handle].kind != kind) {
    if (status) *status = nnstatus::kInvalidHandle;
    return nullptr;
  }
  if (status) *status = NOERROR;
  return r.slots[handle].object;
}

STATUS ReleaseHandle(DHANDLE handle, HandleKind kind) {
  std::shared_ptr<void> doomed;  // destroyed outside the lock
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  if (handle == NULLHANDLE || handle > kMaxHandle || !r.slots[handle].object ||
      r.slots[handle].kind != kind) {
    return nnstatus::kInvalidHandle;
  }
  doomed = std::move(r.slots[handle].object);
  return NOERROR;
}

DWORD CountHandles(HandleKind kind) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  DWORD n = 0;
  for (const Slot& slot : r.slots) {
    if (slot.object && slot.kind == kind) ++n;
  }
  return n;
}

} // namespace nn
