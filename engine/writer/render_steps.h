// The parts of the record-list renderer (record_renderer.h) as its files
// share them: the document frame and pre-scan, the record dispatch, the
// plain-text walk, and small helpers over the range and the output.
#pragma once

#include "nnotes/global.h"
#include "nnotes/ids.h"
#include "records/record_list.h"
#include "session/conversion_context.h"
#include "session/messages.h"
#include "writer/output_buffer.h"

#include <cstddef>

class LSXLsiSession;
struct ConversionContext;
struct RecordNode;
namespace table {
struct CellBorders;
}

// One call of PrXMLStr.
struct RenderCall {
  WORD Stop;         // signature whose end record ends a nested call; 0 at the top
  WORD Level;        // nesting level, 0 at the top
  DWORD StartLength; // output length when the record loop began
};

// 1 when node lies after the last record of the range (inline: the walks
// over the range ask it for every record).
inline bool PastRange(const ConversionContext* context, const RecordNode* node) {
  const RecordNode* last = context->Writer.LastRecord;
  return node == nullptr || (last != nullptr && node->Number > last->Number);
}
// The output text's length, the write position settled at its end.
inline DWORD OutputLength(ConversionContext* context) { return OutSettledLength(context); }
// Whether the replica ID of the rendered item's database is known
// (Render.ReplicaId): read from the database once per rendering, when first
// asked (see ConversionRenderState::ReplicaKnown).
bool RenderedReplicaKnown(ConversionContext* context);
// Whether trace lines are written (debug level 3 or more).
inline bool RenderTracing() { return JournalDebugLevel >= 3; }
// A trace line of the renderer.
void RenderTraceLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A trace line when they are written: the level is asked where the line is
// traced, so that a rendering without them pays no call (the writers trace
// each record and each nested call).
#define RenderTrace(...) (RenderTracing() ? RenderTraceLine(__VA_ARGS__) : void())

// The delivery that ends a document: translation and encoding get the
// final mark unless everything goes to the host's event; the flush is
// final. 0 or the first failure.
STATUS FinalDelivery(ConversionContext* context);

// Style block, pre-scan and "<body>" of a document (nesting level 0). 0 or
// the status of a partial delivery between style rules.
STATUS WriteDocumentFrame(ConversionContext* context);

// Hands the current record to the writer of its kind. *leave is set when a
// nested call is to return at once. The status of the writer (non-zero
// stops the record loop).
STATUS DispatchRecord(ConversionContext* context, const RenderCall& call, bool* leave);

// Acts on a "$hNote" or "$hDB" marker at the start of a bracketed text run
// when the handle it names is registered with the session.
void ActOnRenderDirective(ConversionContext* context, const RecordNode* run);

// The marker at the start of a text run, when the handle it names is
// registered with the session: kNoteRenderMarker (*handle the note),
// kDatabaseRenderMarker (*handle the database, *unid the note in it; the
// UNID stands right after the "$" or after "$unid="), else
// kNoRenderMarker.
constexpr int kNoRenderMarker = 0;
constexpr int kNoteRenderMarker = 1;
constexpr int kDatabaseRenderMarker = 2;
int ReadRenderMarker(LSXLsiSession* session, const RecordNode* run, DWORD* handle, UNID* unid);

// The capsule's navigation bar (a JPEG of 95 by 24 pixels) as base64 text
// on one line: the source of its data address and of its message part.
const char* CapsuleNavImageBase64();

// The plain-text and passthrough walk (output language 0): 0 or the first
// failing delivery.
STATUS RenderPlainText(ConversionContext* context);

// The declarations of a cell border rule: one width for all sides, none,
// or the four sides (top, left, right, bottom), without braces.
void ComposeBorderDeclarations(const table::CellBorders& widths, char* out, std::size_t size);
// The key of a cell's widths: "%d%d%d%d" (top, right, bottom, left), with
// "_" between the widths when one is above 9.
void ComposeBorderKey(const table::CellBorders& widths, char* key, std::size_t size);
