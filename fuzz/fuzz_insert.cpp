// Rich text of another item copied in: the bytes (at most 16 KB; a longer
// input is passed over) as a source Body item,
// inserted into a corpus item (InsertRTItem), copied over it (CopyBackend)
// and as a new row of its own table (AppendRow's copy through the same
// insertion), each result saved and read back: the corpus item with what
// was inserted into it must read back whole whatever the source held, the
// copy and the sorted source whenever the source itself read back whole.
#include "fuzz_support.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"

#include "nnotes/nnotes.h"

#include <cstdlib>
#include <memory>

namespace {

// The source is inserted six times and copied once: the work grows with
// its records, and a short item holds every kind of record a long one does.
constexpr size_t kMaxSourceBytes = 16 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nnfuzz::Setup();
  if (size > kMaxSourceBytes) return 0;
  LSXLsiSession* session = nnfuzz::Session();
  const std::string& body = nnfuzz::CorpusBody();
  NOTEHANDLE source = nnfuzz::NewNote();
  NOTEHANDLE target = nnfuzz::NewNote();
  if (source != NULLHANDLE && target != NULLHANDLE && nnfuzz::AppendRichText(source, "Body", data, size) &&
      nnfuzz::AppendRichText(target, "Body", reinterpret_cast<const uint8_t*>(body.data()), body.size())) {
    std::unique_ptr<NurvoRTItem> from(new NurvoRTItem(session));
    std::unique_ptr<NurvoRTItem> into(new NurvoRTItem(session));
    // The corpus item reads back whole; whatever the source holds, what is
    // made of it must too.
    const bool cleanSource = nnfuzz::ReadsCleanly(session, from.get(), source);
    if (from->ConnectBackend(source, "Body", 0) == NOERROR && into->ConnectBackend(target, "Body", 0) == NOERROR) {
      for (const char* definition : {"Everything", "Paragraph 2", "Table 1; Row 1"}) {
        std::unique_ptr<NurvoRTChunk> chunk(into->DefineChunk(definition));
        if (chunk == nullptr) continue;
        chunk->InsertRTItem(from.get());
        chunk->AppendRTItem(from.get());
      }
      if (!nnfuzz::ReadsCleanly(session, into.get(), target, "Body")) std::abort();
      if (from->CopyBackend(target, "Copy", 1) == NOERROR && cleanSource &&
          !nnfuzz::ReadsCleanly(session, into.get(), target, "Copy")) {
        std::abort();
      }
      // The source's own rows through the insertion of AppendRow.
      std::unique_ptr<NurvoRTChunk> rows(from->DefineChunk("Table 1"));
      if (rows != nullptr) rows->SortByRow(1, 0, 0, 0, "TitleRows=0");
      if (cleanSource && !nnfuzz::ReadsCleanly(session, from.get(), source, "Body")) std::abort();
    }
  }
  if (source != NULLHANDLE) NSFNoteClose(source);
  if (target != NULLHANDLE) NSFNoteClose(target);
  return 0;
}
