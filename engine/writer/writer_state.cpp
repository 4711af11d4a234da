// Release of the writers' shared state with its rendering.
#include "session/writer_state.h"

#include "writer/open_tags.h"
#include "writer/paragraph_style_map.h"

void ReleaseWriterState(LSXLsiSession* session, WriterState* state) {
  if (state == nullptr) return;
  DiscardOpenTags(&state->MainStack);
  DiscardOpenTags(&state->SecondStack);
  ReleasePABStyleMap(session, &state->Pab);
}
