// Option strings, on a real item of the corpus, rendered to HTML and XHTML.
// Options that name files and folders stay inside the folder the target
// runs in (fuzz/run.sh gives each its own): path separators become "_", so
// the names themselves are still fuzzed.
#include "fuzz_support.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"

#include "nnotes/nnotes.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nnfuzz::Setup();
  std::string options = nnfuzz::Text(data, size, 8192);
  for (char& ch : options) {
    if (ch == '/' || ch == '\\') ch = '_';
  }
  const std::string& body = nnfuzz::CorpusBody();
  NOTEHANDLE note = nnfuzz::NewNote();
  if (note == NULLHANDLE) return 0;
  if (nnfuzz::AppendRichText(note, "Body", reinterpret_cast<const uint8_t*>(body.data()), body.size())) {
    LSXLsiSession* session = nnfuzz::Session();
    std::unique_ptr<NurvoRTItem> item(new NurvoRTItem(session));
    if (item->ConnectBackend(note, "Body", 0) == NOERROR) {
      nnfuzz::RenderItem(session, item.get(), "HTML", options.c_str());
      nnfuzz::RenderItem(session, item.get(), "XHTML", options.c_str());
    }
  }
  NSFNoteClose(note);
  return 0;
}
