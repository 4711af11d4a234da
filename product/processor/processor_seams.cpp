// Observation points of the message processor (see processor_seams.h).
#include "processor/processor_seams.h"

#include <mutex>
#include <utility>

namespace {

std::mutex seamLock;
std::function<void(WriterCall&)> writerObserver;
std::function<void(const char*)> faultHook;

} // namespace

void SetWriterCallObserver(std::function<void(WriterCall&)> observer) {
  std::lock_guard<std::mutex> hold(seamLock);
  writerObserver = std::move(observer);
}

void ObserveWriterCall(WriterCall& call) {
  // The function is copied under seamLock and called after the lock is released, so an observer
  // may itself call SetWriterCallObserver without deadlocking on the non-recursive mutex.
  std::function<void(WriterCall&)> observer;
  {
    std::lock_guard<std::mutex> hold(seamLock);
    observer = writerObserver;
  }
  if (observer) observer(call);
}

void SetProcessorFaultHook(std::function<void(const char* where)> hook) {
  std::lock_guard<std::mutex> hold(seamLock);
  faultHook = std::move(hook);
}

void RaiseProcessorFault(const char* where) {
  // Whatever the hook throws passes straight through to the caller; the lock is already released
  // by then.
  std::function<void(const char*)> hook;
  {
    std::lock_guard<std::mutex> hold(seamLock);
    hook = faultHook;
  }
  if (hook) hook(where);
}
