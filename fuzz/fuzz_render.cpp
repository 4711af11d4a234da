// Stored rich text rendered to HTML and XHTML. The first byte chooses the
// options: the defaults, line ends, quoted-printable, XML entities.
#include "fuzz_support.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"

#include "nnotes/nnotes.h"

#include <memory>

namespace {
const char* const kProfiles[] = {"", "AddNewlines=NL", "ContentTransferEncoding=quoted-printable",
                                 "UseXMLEntities=Yes Translation=Yes Charset=UTF-8"};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nnfuzz::Setup();
  if (size < 1) return 0;
  const char* options = kProfiles[data[0] % (sizeof kProfiles / sizeof kProfiles[0])];
  NOTEHANDLE note = nnfuzz::NewNote();
  if (note == NULLHANDLE) return 0;
  if (nnfuzz::AppendRichText(note, "Body", data + 1, size - 1)) {
    LSXLsiSession* session = nnfuzz::Session();
    std::unique_ptr<NurvoRTItem> item(new NurvoRTItem(session));
    if (item->ConnectBackend(note, "Body", 0) == NOERROR) {
      nnfuzz::RenderItem(session, item.get(), "HTML", options);
      nnfuzz::RenderItem(session, item.get(), "XHTML", options);
    }
  }
  NSFNoteClose(note);
  return 0;
}
