// Release of the writers' shared state with its rendering.
#include "session/writer_state.h"

#include "writer/open_tags.h"
#include "writer/paragraph_style_map.h"

void ReleaseWriterState(LSXLsiSession* session, WriterState* state) {
  if (state == nullptr) return;
  DiscardOpenTags(&state->MainStack);
  DiscardOpenTags(&state->SecondStack);
  DiscardOpenTags(&state->FreeTags);
  // Their end markup was on the discarded stack.
  state->Text.ActiveMappingCount = 0;
  ReleasePABStyleMap(session, &state->Pab);
}
