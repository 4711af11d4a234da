// Load and unload of the hook library. The platform's loader knows the
// library entry point DllMain; here the shared object's constructor and
// destructor call it with the attach and detach reasons.
#include "hook/hook_state.h"

#include "processor/running_product.h"

constexpr int kProcessDetach = 0;
constexpr int kProcessAttach = 1;
constexpr int kThreadAttach = 2;
constexpr int kThreadDetach = 3;

// Attach stores the handler the registrations name; detach takes the hooks
// back. Thread attach and detach do nothing.
static int DllMain(int reason) {
  switch (reason) {
    case kProcessAttach:
      SetRunningProduct(kJournalProduct);
      HookState.HandlerAddress = &EMHandlerProc;
      break;
    case kProcessDetach:
      UnregisterExtensionHooks();
      break;
    case kThreadAttach:
    case kThreadDetach:
    default:
      break;
  }
  return 1;
}

__attribute__((constructor)) static void OnLibraryLoad() { DllMain(kProcessAttach); }
__attribute__((destructor)) static void OnLibraryUnload() { DllMain(kProcessDetach); }
