// PrXMLStr: entry, the record loop, the end of a call and the finishing
// phase of the record-list renderer (see record_renderer.h). The document
// frame lives in document_frame.cpp, the record dispatch in
// record_dispatch.cpp, the plain-text walk in plain_text_output.cpp.
#include "writer/record_renderer.h"

#include "NurvoRTItem.h"
#include "session/conversion_context.h"
#include "session/memory_pool.h"
#include "session/messages.h"
#include "records/record_list.h"
#include "writer/css_class_refs.h"
#include "writer/open_tags.h"
#include "writer/output_buffer.h"
#include "writer/output_pipeline.h"
#include "writer/render_steps.h"
#include "writer/section_bars.h"
#include "writer/text_escape.h"
#include "writer/writer_services.h"

#include "nnotes/log.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Levels past this are only traced.
constexpr WORD kDeepNesting = 8;
constexpr char kTableEnd[] = "</table>";
constexpr DWORD kTableEndLength = sizeof kTableEnd - 1;

bool IsMarkup(const ConversionContext* c) {
  return c->Options.OutputLanguage == kLanguageHtml || c->Options.OutputLanguage == kLanguageXhtml;
}

// Top of a top-level call: the evaluation note, and a table that goes on
// across calls gets its "</table>" cut off again.
void EnterTopLevel(ConversionContext* c) {
  RendererState& f = c->Writer.Frame;
  NurvoRTItem* item = f.Item;
  if (item != nullptr && item->EvalNoteHandle == NULLHANDLE && item->NoteHandle != NULLHANDLE) {
    item->EvalNoteHandle = item->NoteHandle;
    f.EvalNoteSetHere = 1;
  }
  if (c->Options.RestoreCSSRefs) {
    // Collecting may move the rules: none stays active from an earlier call.
    c->Writer.Paragraph.RestoredRule = nullptr;
    c->Writer.Text.RestoredRuleFont = 0;
    CollectCssClasses(c);
  }
  if (f.InTable == 0) return;
  DWORD length = OutputLength(c);
  char* text = c->Render.OutputBuffer;
  if (length <= kTableEndLength || std::strcmp(text + length - kTableEndLength, kTableEnd) != 0) return;
  OutTruncate(c, length - kTableEndLength);
}

// "</tr>" and "</table>" of a table left open across calls.
void CloseTableAcrossCalls(ConversionContext* c) {
  RendererState& f = c->Writer.Frame;
  if (f.InTable == 0) return;
  if (f.InRow != 0) OutAppend(c, kSelectOutput, "</tr>");
  OutAppend(c, kSelectOutput, kTableEnd);
  f.InRow = 0;
  f.InTable = 0;
}

} // namespace

STATUS FinalDelivery(ConversionContext* c) {
  const DWORD mark = (c->Options.EventFlags & kEventAllToEvent) != 0 ? 0 : 1;
  const ConversionOptions& o = c->Options;
  STATUS s = NOERROR;
  if (o.MainFlags & kMainTranslate) s = TranslateOutputBuffer(c, mark);
  // The rendering's text ends here whoever takes it: base64 pads now.
  if (s == NOERROR && (o.EncodingFlags & kEncodeAny)) s = EncodeOutputBuffer(c, 1);
  if (s == NOERROR) s = FlushOutputBuffer(c, 1);
  return s;
}

namespace {

// Phase 2: closes a table left open, ends the document that phase-1 calls
// opened and delivers.
STATUS FinishDocument(ConversionContext* c) {
  RenderTrace("PrXMLStr - Step 2");
  RendererState& f = c->Writer.Frame;
  if (IsMarkup(c)) {
    CloseTableAcrossCalls(c);
    if (f.DocumentOpen != 0) {
      if (f.SectionLevel == 0) CloseSectionContainers(c);
      CloseTagsThrough(c, kMainStack, "*", 1, 0, 0, 0, 0);
      OutAppend(c, kSelectOutput, "</body></html>");
    }
  }
  f.DocumentOpen = 0;
  STATUS status = FinalDelivery(c);
  ReleaseDocumentTables(c);
  return status;
}

// A full buffer without a threshold ends the call at once: the owed tags
// are dropped unwritten (the stack is empty after a top-level call).
STATUS StopFull(ConversionContext* c, WORD level) {
  if (level != 0) return nnstatus::kNoMemory;
  DiscardOpenTags(&c->Writer.MainStack);
  ReleaseDocumentTables(c);
  return nnstatus::kNoMemory;
}

STATUS RecordLoop(ConversionContext* c, const RenderCall& call) {
  WriterState& w = c->Writer;
  STATUS status = NOERROR;
  bool leave = false;
  while (status == NOERROR && w.CurrentRecord != nullptr && !PastRange(c, w.CurrentRecord)) {
    RenderTrace("PrXMLStr - Step 5");
    RecordNode* before = w.CurrentRecord;
    PrefetchFollowingNodes(before);
    RendererState& f = w.Frame;
    TableDepthState& cell = f.Tables[f.TableDepth < kRenderTableSlots ? f.TableDepth : kMaxRenderTableDepth];
    const DWORD length = f.TableDepth > 0 && cell.CellEmpty != 0 ? OutputLength(c) : 0;
    status = DispatchRecord(c, call, &leave);
    // Content written into a cell: it is no longer empty.
    if (length != 0 && call.Level > 0 && &cell == &f.Tables[f.TableDepth < kRenderTableSlots ? f.TableDepth : kMaxRenderTableDepth] &&
        OutputLength(c) != length) {
      cell.CellEmpty = 0;
    }
    // A writer that consumed nothing does not hold the loop.
    if (status == NOERROR && !leave && w.CurrentRecord == before) w.CurrentRecord = before->Next;
    if (status == NOERROR) status = ApplyFlushRule(c);
    if (status == NOERROR) status = w.OverflowStatus;
    if (leave) break;
  }
  return status;
}

} // namespace

bool RenderedReplicaKnown(ConversionContext* context) {
  ConversionRenderState& r = context->Render;
  if (r.ReplicaKnown == kReplicaToRead) {
    r.ReplicaKnown = 0;
    DBHANDLE db = NULLHANDLE;
    NSFNoteGetInfo(r.ReplicaNote, _NOTE_DB, &db);
    DBREPLICAINFO info{};
    if (db != NULLHANDLE && NSFDbReplicaInfoGet(db, &info) == NOERROR) {
      r.ReplicaId = info.ID;
      r.ReplicaKnown = 1;
    }
  }
  return r.ReplicaKnown == 1;
}

void RenderTraceLine(const char* format, ...) {
  char line[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  AddInLogMessageText("%s", NOERROR, line);
}

STATUS ApplyFlushRuleOf(ConversionContext* context) {
  if (context->Options.EventChunkSize != 0) return FlushWhenFull(context);
  if (OutputLength(context) + kFlushRuleReserve > context->Render.OutputCapacity) return nnstatus::kNoMemory;
  return NOERROR;
}

void ReleaseDocumentTables(ConversionContext* context) {
  LSXLsiSession* session = context->Session;
  RendererState& f = context->Writer.Frame;
  for (int i = 0; i < f.BorderRuleCount && i < kMaxBorderRules; ++i) {
    NurvoDealloc(session, f.BorderRules[i].Rule);
    f.BorderRules[i] = BorderRule{};
  }
  f.BorderRuleCount = 0;
  f.ParagraphRuleCount = 0;
  for (WORD i = 0; i < f.CssTextCount && i < kMaxCssTexts; ++i) {
    NurvoDealloc(session, f.CssTexts[i]);
    f.CssTexts[i] = nullptr;
  }
  f.CssTextCount = 0;
  if (f.EvalNoteSetHere != 0 && f.Item != nullptr && f.Item->EvalNoteHandle == f.Item->NoteHandle) {
    f.Item->EvalNoteHandle = NULLHANDLE;
  }
  f.EvalNoteSetHere = 0;
}

STATUS PrXMLStr(ConversionContext* context, WORD stopSignature, WORD nestingLevel, WORD phase) {
  if (context == nullptr || context->Render.OutputBuffer == nullptr) return nnstatus::kMissingArgument;
  if (nestingLevel == 0) JournalDebugLevel = GetJournalDebugLevel();
  RenderTrace("PrXMLStr - IN");
  if (nestingLevel > kDeepNesting) RenderTrace("PrXMLStr - Nesting deep at %d", nestingLevel);
  OutReset(context, kSelectScratch2, 0);
  OutAppend(context, kSelectOutput, "");
  if (nestingLevel == 0) EnterTopLevel(context);
  if (phase == kRenderFinish) return FinishDocument(context);
  if (!IsMarkup(context)) return RenderPlainText(context);

  RendererState& f = context->Writer.Frame;
  STATUS status = NOERROR;
  if (nestingLevel == 0 && (phase == kRenderWhole || f.DocumentOpen == 0)) {
    status = WriteDocumentFrame(context);
    if (phase == kRenderPart) f.DocumentOpen = 1;
  }
  RenderCall call{stopSignature, nestingLevel, 0};
  if (status == NOERROR) {
    // The flush rule once before the first record.
    status = ApplyFlushRule(context);
    call.StartLength = OutputLength(context);
    if (status == nnstatus::kNoMemory && context->Options.EventChunkSize == 0) return StopFull(context, nestingLevel);
  }
  if (status == NOERROR) status = RecordLoop(context, call);
  // A buffer that filled up without a threshold ends the call at once.
  if (status == nnstatus::kNoMemory && context->Options.EventChunkSize == 0) return StopFull(context, nestingLevel);
  if (nestingLevel != 0) return status;

  // A section bar met outside any section hotspot ends with the document.
  if (phase == kRenderWhole && f.SectionLevel == 0) CloseSectionContainers(context);
  CloseTagsThrough(context, kMainStack, "*", 1, 0, 0, 0, 0);
  if (phase == kRenderWhole) {
    CloseTableAcrossCalls(context);
    OutAppend(context, kSelectOutput, "</body></html>");
    STATUS delivered = FinalDelivery(context);
    if (status == NOERROR) status = delivered;
  }
  ReleaseDocumentTables(context);
  return status;
}
