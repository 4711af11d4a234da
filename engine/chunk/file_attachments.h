// File hotspots appended in one walk: the hotspots of many files written at
// the chunk's target by one AppendFileAttachment walk instead of one walk
// (a load, walk and save of the whole item) per file, which grows with the
// square of the files.
#pragma once

#include "nnotes/global.h"

#include <vector>

class NurvoRTChunk;

// One file: its path and the name it is shown and stored under, as
// AppendFileAttachment takes them. Not owned; they must outlive the append.
struct FileAttachment {
  const char* Path;
  const char* Name;
};

// The files, in order, as AppendFileAttachment(Path, Name, 0, options) of
// each on a chunk that ends the item (the item's default chunk, a chunk of
// "Everything") would write them. A file that fails (no free name, a file
// that cannot be read or attached) writes nothing and the others are still
// written, as the one-at-a-time calls do; running out of memory stops the
// walk. statuses (may be null) gets each file's status. Nothing is walked
// for an empty list. The first status that is not NOERROR, else NOERROR.
STATUS AppendFileAttachments(NurvoRTChunk* chunk, const std::vector<FileAttachment>& files, const char* options,
                             std::vector<STATUS>* statuses);
