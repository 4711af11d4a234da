// Stored rich text: the bytes as a Body item, loaded into the record list
// and saved back (what rtdump --check does).
#include "fuzz_support.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"

#include "nnotes/nnotes.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nnfuzz::Setup();
  NOTEHANDLE note = nnfuzz::NewNote();
  if (note == NULLHANDLE) return 0;
  if (nnfuzz::AppendRichText(note, "Body", data, size)) {
    LSXLsiSession* session = nnfuzz::Session();
    std::unique_ptr<NurvoRTItem> item(new NurvoRTItem(session));
    nnfuzz::LoadAndSave(session, item.get(), note, "Body");
  }
  NSFNoteClose(note);
  return 0;
}
