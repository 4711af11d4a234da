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
#include <memory>
#include <string>
#include <vector>

class LSXLsiSession;
class NurvoRTItem;
struct ImportPass;
struct RecordWriterState;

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
// The stored bytes of the corpus file of the name (as "jnx-001-Body-1.cd"),
// read once; empty when it is absent.
const std::string& CorpusFile(const std::string& name);
// Renders the chunk's item as a whole document (HTML or XHTML) into Sink().
void RenderItem(LSXLsiSession* session, NurvoRTItem* item, const char* language, const char* options);
// The writer's output list of item (written for note) saved as its Body,
// read back by the record list and rendered as HTML (and XHTML when asked)
// from a new binding. False when the save refuses the records or what was
// saved does not read back without a corrupt or skipped record; true when
// it reads back, or when nothing was written.
bool SaveLoadRender(LSXLsiSession* session, NurvoRTItem* item, NOTEHANDLE note, bool xhtmlToo);
// Whether the rich-text item of that name of note reads back without a
// corrupt or skipped record.
bool ReadsCleanly(LSXLsiSession* session, NurvoRTItem* item, NOTEHANDLE note, const char* name = "Body");
// Loads the item's records and saves them back under another name.
void LoadAndSave(LSXLsiSession* session, NurvoRTItem* item, NOTEHANDLE note, const char* name);

// A record writer on the Body item of a new scratch note, with an import
// pass on it, as a chunk pass sets them up (highest paragraph id 1, the
// first output segment open). Frees its output and closes the note when
// it goes.
class ScratchWriter {
 public:
  ScratchWriter();
  ~ScratchWriter();
  ScratchWriter(const ScratchWriter&) = delete;
  ScratchWriter& operator=(const ScratchWriter&) = delete;

  // False when the note or the segment could not be had.
  bool ok() const { return ok_; }
  NOTEHANDLE note() const { return note_; }
  NurvoRTItem* item() { return item_.get(); }
  RecordWriterState* writer() { return writer_.get(); }
  ImportPass* pass() { return pass_.get(); }
  // Saves what was written as the note's Body, reads it back and renders
  // it as HTML (and XHTML when asked); false as the free function says.
  bool SaveLoadRender(bool xhtml);

 private:
  NOTEHANDLE note_ = NULLHANDLE;
  std::unique_ptr<NurvoRTItem> item_;
  std::unique_ptr<RecordWriterState> writer_;
  std::unique_ptr<ImportPass> pass_;
  bool ok_ = false;
};

} // namespace nnfuzz
