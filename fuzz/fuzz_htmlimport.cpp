// The HTML import: the bytes (after the first) imported by AppendHTML as
// inline HTML (at most 16 KB of it) into a new Body of a scratch note; the
// first byte picks the options (none, ResolveDoclinks=No, size keys, a title and meta data
// stored, heading formats). The records the import wrote are loaded again
// (none may be corrupt: a corrupt one aborts) and rendered.
#include "fuzz_support.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "records/record_list.h"
#include "session/memory_pool.h"

#include "nnotes/nnotes.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// The import's work grows with the page (a table of many cells, a long
// run of pictures); what a longer page adds, a shorter one reaches too.
constexpr size_t kMaxHtmlBytes = 16 * 1024;

const char* const kOptions[] = {
    "",
    "ResolveDoclinks=No",
    "BasePtSize=300 Size1=0 Size3=40 Size7=255",
    "TitleField=Subject StoreMetaData=Yes",
    "H1Fmt='+Italic 14pt' H2Fmt=0pt H3Fmt='Courier Red' BasePathname=/base/path",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  nnfuzz::Setup();
  NOTEHANDLE note = nnfuzz::NewNote();
  if (note == NULLHANDLE) return 0;
  LSXLsiSession* session = nnfuzz::Session();
  const char* options = kOptions[data[0] % (sizeof kOptions / sizeof kOptions[0])];
  const std::string html = nnfuzz::Text(data + 1, size - 1, kMaxHtmlBytes);
  {
    std::unique_ptr<NurvoRTItem> item(new NurvoRTItem(session));
    if (item->CreateBackend(note, "Body", 1) == NOERROR) {
      std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk("Everything"));
      if (chunk != nullptr && chunk->AppendHTML("INLINE", html.c_str(), options) == NOERROR) {
        item->Commit();
        // What the import wrote reads back whole: no record corrupt.
        auto* list = static_cast<ItemRecords*>(NurvoAlloc(session, __LINE__, "fuzz", sizeof(ItemRecords), 1));
        if (list != nullptr) {
          list->NoteHandle = note;
          list->ItemName = "Body";
          if (ReadItemRecords(item.get(), 0, list) == nnstatus::kGeneralFailure) std::abort();
          FreeItemRecords(session, list);
          NurvoDealloc(session, list);
        }
        nnfuzz::RenderItem(session, item.get(), "HTML", "");
      }
    }
  }
  NSFNoteClose(note);
  return 0;
}
