// What the fuzz targets share: the platform set up once per process (a
// scratch data directory with its notes.ini, the platform started on it, a
// database to make notes in), a
// fresh note per input, one engine session, and the fixed corpus item some
// targets work on.
#pragma once

#include "nnotes/global.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class LSXLsiSession;
class NurvoRTItem;

namespace nnfuzz {

// Sets the platform and the engine session up on the first call; the
// scratch directory is removed when the process ends.
void Setup();
// The engine session of the process (making one per input would cost more
// than the work on the input).
LSXLsiSession* Session();
// The scratch data directory.
const std::string& ScratchDir();
// /dev/null as a stream, where renderings go.
FILE* Sink();
// A new note of the scratch database, never stored; NULLHANDLE on failure.
NOTEHANDLE NewNote();
// Appends one rich-text item of the name with these bytes as its value.
bool AppendRichText(NOTEHANDLE note, const char* name, const uint8_t* data, size_t size);
// The input as a zero-terminated text, cut at max bytes.
std::string Text(const uint8_t* data, size_t size, size_t max);
// A real Body item of the corpus (its stored bytes), read once.
const std::string& CorpusBody();
// Renders the chunk's item as a whole document (HTML or XHTML) into Sink().
void RenderItem(LSXLsiSession* session, NurvoRTItem* item, const char* language, const char* options);
// The writer's output list of item (written for note) saved as its Body,
// loaded again by the record list and rendered as HTML (and XHTML when
// asked) from a new binding.
void SaveLoadRender(LSXLsiSession* session, NurvoRTItem* item, NOTEHANDLE note, bool xhtmlToo);
// Loads the item's records and saves them back under another name.
void LoadAndSave(LSXLsiSession* session, NurvoRTItem* item, NOTEHANDLE note, const char* name);

} // namespace nnfuzz
