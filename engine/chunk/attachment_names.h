// Names under which the building methods attach files to a chunk's note.
#pragma once

#include "nnotes/global.h"

#include <string>

// Counters of a free attachment name Att0.ext .. Att999.ext.
constexpr int kLastAttCounter = 999;

// The file-name part of a path (after its last '\' or '/'), control
// characters left out, at most 255 bytes (cut after a whole character):
// AttachmentStoredName's rule, so LMBCS letters spelt with group bytes
// stay.
std::string FileNamePart(const char* path);

// name, or when the note holds a file of that name the first free
// Att0.ext .. Att999.ext (ext: the name's own, from its last '.'); empty
// (and a line logged naming what) when none is free.
std::string FreeAttachmentName(NOTEHANDLE note, const std::string& name, const char* what);
