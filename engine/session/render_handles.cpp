// The handles a caller allows the markers of stored document text to name
// (see LSXLsiSession.h).
#include "LSXLsiSession.h"

#include "session/session_globals.h"

// Registering a handle again succeeds without taking another slot, so a single
// UnregisterRenderHandle undoes any number of registrations. A zero handle, missing globals or a
// full list gives 0.
int LSXLsiSession::RegisterRenderHandle(DWORD handle) {
  if (Globals == nullptr || handle == 0) return 0;
  if (IsRenderHandle(handle)) return 1;
  if (Globals->RenderHandleCount >= kMaxRenderHandles) return 0;
  Globals->RenderHandles[Globals->RenderHandleCount++] = handle;
  return 1;
}

void LSXLsiSession::ClearRenderHandles() {
  if (Globals != nullptr) Globals->RenderHandleCount = 0;
}

int LSXLsiSession::IsRenderHandle(DWORD handle) const {
  if (Globals == nullptr || handle == 0) return 0;
  for (WORD i = 0; i < Globals->RenderHandleCount && i < kMaxRenderHandles; ++i) {
    if (Globals->RenderHandles[i] == handle) return 1;
  }
  return 0;
}

void LSXLsiSession::UnregisterRenderHandle(DWORD handle) {
  if (Globals == nullptr || handle == 0) return;
  WORD& count = Globals->RenderHandleCount;
  for (WORD i = 0; i < count && i < kMaxRenderHandles; ++i) {
    if (Globals->RenderHandles[i] != handle) continue;
    // The last handle moves into the freed slot, so order is not kept: removing A from A, B, C
    // leaves C, B. Removing the last one copies it onto itself.
    Globals->RenderHandles[i] = Globals->RenderHandles[count - 1];
    --count;
    return;
  }
}
