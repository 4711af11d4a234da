// The record walk that gathers the image resources an item names for an
// ePub book (EvaluateComputedText): the bytes as one stored Body item, its
// resource records' lengths, hints and formula names as they come. (The
// XSP walk of the design-dependency scan is not built yet.)
#include "fuzz_support.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "collection/computed_text.h"
#include "session/epub_resources.h"

#include "nnotes/nnotes.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nnfuzz::Setup();
  NOTEHANDLE note = nnfuzz::NewNote();
  if (note == NULLHANDLE) return 0;
  if (nnfuzz::AppendRichText(note, "Body", data, size)) {
    std::unique_ptr<NurvoRTItem> item(new NurvoRTItem(nnfuzz::Session()));
    if (item->ConnectBackend(note, "Body", 0) == NOERROR) {
      EpubResourceEntry* head = nullptr;
      EvaluateComputedText(item.get(), &head, 0);
      EvaluateComputedText(item.get(), &head, 1);
      while (head != nullptr) {
        EpubResourceEntry* next = head->Next;
        delete head;
        head = next;
      }
    }
  }
  NSFNoteClose(note);
  return 0;
}
