// The HTML import's calls in the pass's terms: each readies the pass's
// ImportPass from the pass and hands over to the import.
#include "chunk/import_forwards.h"

#include "chunk/chunk_state.h"
#include "chunk/pass_context.h"
#include "NurvoRTChunk.h"

// Copies what the import needs from the pass context into the ImportPass embedded in that context,
// then calls the import with a pointer to it, so the object lives as long as the context and is
// refreshed at each call. ParseHTMLFromBuffer settles the pass's item first, because the binding
// reads it.
ImportPass* BindImportPass(ChunkPassContext* context) {
  ImportPass* pass = &context->Import;
  pass->Session = context->Session;
  // A pass without an item leaves the one bound earlier in place.
  if (context->Item != nullptr) pass->Item = context->Item;
  pass->Writer = &context->Writer;
  pass->ChunkStatus = context->ChunkStatus;
  pass->NoteHandle = context->NoteHandle;
  NurvoRTChunk* chunk = context->Chunk;
  pass->SecondaryStatus = chunk != nullptr ? &chunk->ExtraStatus : nullptr;
  if (chunk != nullptr && chunk->State != nullptr) {
    pass->StyleSheetText = chunk->State->BodyContext;
    pass->StyleSheetLength = chunk->State->BodyContextLength;
    pass->MimeParts = chunk->State->MimeParts;
  }
  pass->TextOperand = context->Text1;
  pass->CurrentRecord = context->Cursor;
  pass->Records = context->Records;
  pass->ParagraphDefinition = context->ParagraphDefinition;
  pass->ParagraphRecord = &context->ParagraphRecord;
  pass->ParagraphReference = &context->ParagraphReference;
  return pass;
}

std::uint16_t ParseHTMLFromBuffer(const char* text, std::uint32_t length, const char* options,
                                  HtmlImportContext* context, ChunkPassContext* pass) {
  // The cast picks the ImportPass overload; a bare nullptr would fit both pointer types and not
  // compile.
  if (pass == nullptr) return ParseHTMLFromBuffer(text, length, options, context, static_cast<ImportPass*>(nullptr));
  if (pass->Item == nullptr && pass->Chunk != nullptr) pass->Item = pass->Chunk->Item;
  return ParseHTMLFromBuffer(text, length, options, context, BindImportPass(pass));
}
