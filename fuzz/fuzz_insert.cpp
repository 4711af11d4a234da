// Rich text of another item copied in: the bytes as a source Body item,
// inserted into a corpus item (InsertRTItem), copied over it (CopyBackend)
// and as a new row of its own table (AppendRow's copy through the same
// insertion), each result saved and read back.
#include "fuzz_support.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "records/record_list.h"
#include "session/memory_pool.h"

#include "nnotes/nnotes.h"

#include <memory>

namespace {

// Reads the item's records back, as a later call on the note would.
void ReadBack(LSXLsiSession* session, NurvoRTItem* item, NOTEHANDLE note, const char* name) {
  ItemRecords* list = LoadItemRecords(item, 0, nullptr, note, name);
  if (list == nullptr) return;
  FreeItemRecords(session, list);
  NurvoDealloc(session, list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nnfuzz::Setup();
  LSXLsiSession* session = nnfuzz::Session();
  const std::string& body = nnfuzz::CorpusBody();
  NOTEHANDLE source = nnfuzz::NewNote();
  NOTEHANDLE target = nnfuzz::NewNote();
  if (source != NULLHANDLE && target != NULLHANDLE && nnfuzz::AppendRichText(source, "Body", data, size) &&
      nnfuzz::AppendRichText(target, "Body", reinterpret_cast<const uint8_t*>(body.data()), body.size())) {
    std::unique_ptr<NurvoRTItem> from(new NurvoRTItem(session));
    std::unique_ptr<NurvoRTItem> into(new NurvoRTItem(session));
    if (from->ConnectBackend(source, "Body", 0) == NOERROR && into->ConnectBackend(target, "Body", 0) == NOERROR) {
      for (const char* definition : {"Everything", "Paragraph 2", "Table 1; Row 1"}) {
        std::unique_ptr<NurvoRTChunk> chunk(into->DefineChunk(definition));
        if (chunk == nullptr) continue;
        chunk->InsertRTItem(from.get());
        chunk->AppendRTItem(from.get());
      }
      ReadBack(session, into.get(), target, "Body");
      from->CopyBackend(target, "Copy", 1);
      ReadBack(session, into.get(), target, "Copy");
      // The source's own rows through the insertion of AppendRow.
      std::unique_ptr<NurvoRTChunk> rows(from->DefineChunk("Table 1"));
      if (rows != nullptr) rows->SortByRow(1, 0, 0, 0, "TitleRows=0");
      ReadBack(session, from.get(), source, "Body");
    }
  }
  if (source != NULLHANDLE) NSFNoteClose(source);
  if (target != NULLHANDLE) NSFNoteClose(target);
  return 0;
}
