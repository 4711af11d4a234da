// Chunk definitions: parsed, printed and freed; then defined on a real item
// of the corpus, asked whether they select anything and how many targets,
// and rendered.
#include "fuzz_support.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "chunk/chunk_definition.h"
#include "session/memory_pool.h"

#include "nnotes/nnotes.h"

#include <memory>

// Takes the input as the text of one chunk definition and uses it twice. First it is parsed on its
// own, and the list, if there is one, is printed into a fixed buffer and freed here. Then the same
// text defines a chunk on a new note whose Body comes from the corpus, so it also meets stored
// records. Chunk and item live in inner scopes and are destroyed, chunk first, before the note is
// closed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nnfuzz::Setup();
  std::string text = nnfuzz::Text(data, size, 8192);
  LSXLsiSession* session = nnfuzz::Session();
  DWORD single = 0;
  STATUS status = 0;
  chunkdef_info* list = ParseChunkDefinition(session, nullptr, nullptr, text.c_str(), &single, &status);
  if (list != nullptr) {
    char printed[4096];
    PrintChunkDefinition(list, printed, sizeof printed);
    FreeChunkDefinition(list);
  }
  const std::string& body = nnfuzz::CorpusBody();
  NOTEHANDLE note = nnfuzz::NewNote();
  if (note == NULLHANDLE) return 0;
  if (nnfuzz::AppendRichText(note, "Body", reinterpret_cast<const uint8_t*>(body.data()), body.size())) {
    std::unique_ptr<NurvoRTItem> item(new NurvoRTItem(session));
    if (item->ConnectBackend(note, "Body", 0) == NOERROR) {
      std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk(text.c_str()));
      if (chunk != nullptr) {
        chunk->Exists();
        chunk->GetCount(text.c_str());
        char* rest = chunk->GenerateHTML(nullptr, "HTML", "", 0, nullptr, nnfuzz::Sink(), nullptr, nullptr);
        NurvoDealloc(session, rest);
      }
    }
  }
  NSFNoteClose(note);
  return 0;
}
