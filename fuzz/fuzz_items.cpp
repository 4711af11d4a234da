// Stored rich text in several items: the bytes cut into up to three Body items of
// one note (the first two bytes say where), loaded, saved back and rendered.
#include "fuzz_support.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"

#include "nnotes/nnotes.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nnfuzz::Setup();
  if (size < 2) return 0;
  const size_t rest = size - 2;
  size_t cut1 = rest * data[0] / 255, cut2 = rest * data[1] / 255;
  if (cut1 > cut2) std::swap(cut1, cut2);
  const uint8_t* body = data + 2;
  NOTEHANDLE note = nnfuzz::NewNote();
  if (note == NULLHANDLE) return 0;
  bool ok = nnfuzz::AppendRichText(note, "Body", body, cut1);
  if (ok && cut2 > cut1) ok = nnfuzz::AppendRichText(note, "Body", body + cut1, cut2 - cut1);
  if (ok && rest > cut2) ok = nnfuzz::AppendRichText(note, "Body", body + cut2, rest - cut2);
  if (ok) {
    LSXLsiSession* session = nnfuzz::Session();
    std::unique_ptr<NurvoRTItem> item(new NurvoRTItem(session));
    nnfuzz::LoadAndSave(session, item.get(), note, "Body");
    if (item->ConnectBackend(note, "Body", 0) == NOERROR) nnfuzz::RenderItem(session, item.get(), "XHTML", "");
  }
  NSFNoteClose(note);
  return 0;
}
