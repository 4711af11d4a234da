// The rendering operation of the record pass (see render_operation.h).
#include "chunk/render_operation.h"

#include "NurvoRTChunk.h"
#include "chunk/chunk_definition.h"
#include "chunk/chunk_state.h"
#include "chunk/pass_context.h"
#include "chunk/query_operations.h"
#include "session/conversion_context.h"
#include "writer/paragraph_style_map.h"
#include "writer/record_renderer.h"

#include "NurvoRTItem.h"

#include <new>

namespace {

ConversionContext* RenderContextOf(const ChunkPassContext* x) {
  if (x->Op != kOpRender || x->Chunk == nullptr || x->Chunk->State == nullptr) return nullptr;
  return x->Chunk->State->Context;
}

} // namespace

namespace {

// Links into the rendered database are told by its replica ID, read from
// the database by the first link that asks (most renderings have none).
void StoreReplicaId(ConversionContext* c, const NurvoRTItem* item) {
  c->Render.ReplicaKnown = 0;
  c->Render.ReplicaNote = NULLHANDLE;
  if (item == nullptr || item->NoteHandle == NULLHANDLE) return;
  c->Render.ReplicaNote = item->NoteHandle;
  c->Render.ReplicaKnown = kReplicaToRead;
}

} // namespace

void PrepareRenderPass(ChunkPassContext* x, const chunkdef_info* extra, const ItemRecords* records) {
  ConversionContext* c = RenderContextOf(x);
  if (c == nullptr) return;
  RendererState& f = c->Writer.Frame;
  f.Item = x->Item;
  StoreReplicaId(c, x->Item);
  f.Partial = extra != nullptr ? 1 : 0;
  f.RangesRendered = 0;
  x->RenderStart = nullptr;
  x->StyleMapBuilt = 0;
  x->StyleMapWalk.reset(new (std::nothrow) PabStyleMapWalk);
  if (x->StyleMapWalk && records != nullptr && records->LastNode != nullptr) {
    x->StyleMapWalk->Expect(records->LastNode->Number);
  }
}

namespace {

// The style map depends only on the item's records, which a rendering
// leaves as they are: it is built once per pass and serves all its ranges.
// A range that ends with the list is built from the pass's own walk.
STATUS EnsureStyleMap(ConversionContext* c, ChunkPassContext* x) {
  if (x->StyleMapBuilt) return NOERROR;
  STATUS status = BuildPABStyleMap(c, x->Records, x->StyleMapWalk.get());
  if (status == NOERROR) x->StyleMapBuilt = 1;
  return status;
}

} // namespace

STATUS RenderMatchedRange(ChunkPassContext* x) {
  ConversionContext* c = RenderContextOf(x);
  RecordNode* start = x->RenderStart;
  x->RenderStart = nullptr;
  if (c == nullptr || start == nullptr) return NOERROR;
  c->Writer.CurrentRecord = start;
  c->Writer.LastRecord = x->Chunk->State->RenderEndNode;
  STATUS status = EnsureStyleMap(c, x);
  if (status != NOERROR) return status;
  RendererState& f = c->Writer.Frame;
  // The table writer writes no row markup for a table column.
  const chunkdef_info* innermost = x->Clauses;
  while (innermost != nullptr && innermost->PassNext != nullptr) innermost = innermost->PassNext;
  f.ChunkElementKind = innermost != nullptr ? innermost->ElementType : 0;
  ++f.RangesRendered;
  return PrXMLStr(c, 0, 0, f.Partial != 0 ? kRenderPart : kRenderWhole);
}

STATUS FinishRenderPass(ChunkPassContext* x, STATUS status) {
  ConversionContext* c = RenderContextOf(x);
  if (c == nullptr || c->Writer.Frame.Partial == 0) return status;
  EnsureStyleMap(c, x);
  // The document rendered so far is finished even after a failure, and
  // whether or not the target set loads: without its finish the text would
  // leave unencoded or not at all (the output pipeline says when it cannot
  // translate).
  STATUS finished = PrXMLStr(c, 0, 0, kRenderFinish);
  return status != NOERROR ? status : finished;
}
