// AppendFileAttachments (file_attachments.h): the files ride on the chunk's
// state through one AppendFileAttachment walk, whose step writes them all.
#include "chunk/file_attachments.h"

#include "NurvoRTChunk.h"
#include "chunk/chunk_state.h"
#include "session/option_string.h"

#include "nnotes/status.h"

STATUS AppendFileAttachments(NurvoRTChunk* chunk, const std::vector<FileAttachment>& files, const char* options,
                             std::vector<STATUS>* statuses) {
  if (chunk == nullptr || chunk->State == nullptr) return nnstatus::kMissingArgument;
  std::vector<STATUS> own;
  std::vector<STATUS>& each = statuses != nullptr ? *statuses : own;
  each.assign(files.size(), NOERROR);
  if (files.empty()) return NOERROR;
  // A converted picture may hold text in a font of its own, which the next
  // call's walk would take as the current font: one walk per file then.
  const bool picture = !OptionValueText(options, "UseGraphic=").empty();
  if (picture) {
    STATUS first = NOERROR;
    for (std::size_t n = 0; n < files.size(); ++n) {
      each[n] = chunk->AppendFileAttachment(files[n].Path, files[n].Name, 0, options);
      if (first == NOERROR) first = each[n];
    }
    return first;
  }
  // Cleared on every way out: a later AppendFileAttachment must not find
  // the files.
  struct Carried {
    ChunkState* State;
    ~Carried() {
      State->FileAttachments = nullptr;
      State->FileAttachmentStatuses = nullptr;
    }
  } carried{chunk->State.get()};
  carried.State->FileAttachments = &files;
  carried.State->FileAttachmentStatuses = &each;
  const STATUS walked = chunk->AppendFileAttachment(files[0].Path, files[0].Name, 0, options);
  if (walked != NOERROR) return walked;
  for (const STATUS s : each) {
    if (s != NOERROR) return s;
  }
  return NOERROR;
}
