// The record dispatch of the record-list renderer: each record of the range
// goes to the writer of its kind. Paragraph records, begin/end groups, the
// paragraph-break switch, text runs (with bracketed pass-through text),
// tables (through the table writer), pass-through HTML, fields and keyword
// fields are handled here, layers and layout regions by their writer;
// kinds whose writers are not in the engine are passed over without
// output, so that the text inside them still renders.
#include "writer/render_steps.h"

#include "records/record_fields.h"
#include "session/conversion_context.h"
#include "session/messages.h"
#include "records/record_list.h"
#include "writer/form_controls.h"
#include "writer/hotspot_writer.h"
#include "writer/layers_layout.h"
#include "writer/open_tags.h"
#include "writer/output_buffer.h"
#include "writer/paragraph_fields.h"
#include "writer/record_renderer.h"
#include "writer/rules_anchors.h"
#include "writer/section_bars.h"
#include "writer/table_writer.h"
#include "writer/writer_services.h"
#include "writer/image_writer.h"

#include "nnotes/log.h"
#include "nnotes/status.h"
#include "records/signatures.h"

#include <cstring>
#include <string>

using namespace cdsig;

namespace {

constexpr DWORD kTextOffset = 8;         // after the header and the font
constexpr DWORD kEmptyText = 8;          // a text record with no text
constexpr DWORD kBreakSwitchWord = 6;    // second data word of 0xFF68
// Runs this early in the list are written as they are even when blank.
constexpr DWORD kEarlyRecords = 6;
// Groups nested deeper than this are not rendered in calls of their own
// (each costs stack): their records are rendered at this level.
constexpr WORD kMaxGroupNesting = 200;

bool IsText(WORD signature) { return signature == kText || signature == kBidiText; }

void Advance(ConversionContext* c) {
  RecordNode*& at = c->Writer.CurrentRecord;
  if (at != nullptr) at = at->Next;
}

// A nested call returns when the record before the current one is an end
// record that closes its stop signature.
bool EndsStop(const ConversionContext* c, const RenderCall& call) {
  const RecordNode* at = c->Writer.CurrentRecord;
  if (call.Level == 0 || call.Stop == 0 || at == nullptr || at->Prev == nullptr) return false;
  const RecordNode* prev = at->Prev;
  return prev->Signature == kEnd && IsMatchingEnd(call.Stop, recfield::Wrapped(prev)) != 0;
}

void ResetLineWidth(ConversionContext* c) {
  RendererState& f = c->Writer.Frame;
  f.LineWidth[f.TableDepth < kRenderTableSlots ? f.TableDepth : 0] = 0;
}

void BreakPendingLine(ConversionContext* c) {
  RendererState& f = c->Writer.Frame;
  if (f.PendingLineBreak == 0) return;
  f.PendingLineBreak = 0;
  WriteLineBreak(c, 0, 0);
  ResetLineWidth(c);
}

[[gnu::noinline]] STATUS Graphic(ConversionContext* c, const RenderCall& call) {
  const bool trace = JournalDebugLevel >= 3;
  if (trace) AddInLogMessageText("About to enter PXMLGr", NOERROR);
  const STATUS status = PXMLGr(c, call.Stop, call.Level);
  if (trace) AddInLogMessageText("After PXMLGr", NOERROR);
  Advance(c);
  // A picture that cannot be written is left out; only a full output stops
  // the rendering.
  return status == nnstatus::kNoMemory ? status : NOERROR;
}

STATUS Paragraph(ConversionContext* c) {
  RendererState& f = c->Writer.Frame;
  BreakPendingLine(c);
  if (f.BreaksSuppressed == 0 && c->Writer.CurrentRecord->Number > 2) f.PendingLineBreak = 1;
  Advance(c);
  return NOERROR;
}

[[gnu::noinline]] STATUS ParagraphReference(ConversionContext* c, const RenderCall& call, bool* leave) {
  const RendererState& f = c->Writer.Frame;
  if (f.PendingLineBreak == 0 || f.BreaksSuppressed != 0) {
    Advance(c);
    return NOERROR;
  }
  STATUS status = WriteParagraphReference(c, call.Stop, call.Level);
  // A paragraph inside a nested version-4 hotspot ends that call.
  if (call.Stop == kV4HotspotBegin && call.Level > 0) *leave = true;
  return status;
}

// Owed lists of the cell that ends here are closed, innermost first.
void CloseCellLists(ConversionContext* c) {
  RendererState& f = c->Writer.Frame;
  for (const char* tag : {"</ul>", "</ol>"}) {
    while (f.ListDepth > 0 && IsTagOpenBefore(c, tag, "</td>", nullptr, nullptr) != 0) {
      CloseTagsThrough(c, kMainStack, tag, 1, 0, 0, 0, 0);
      if (f.ListDepth < kListLevelSlots) f.ListLevels[f.ListDepth] = nullptr;
      --f.ListDepth;
    }
  }
}

TableDepthState& DepthState(ConversionContext* c) {
  RendererState& f = c->Writer.Frame;
  return f.Tables[f.TableDepth < kRenderTableSlots ? f.TableDepth : kMaxRenderTableDepth];
}

// Tables nested past this many levels are rendered without table markup.
bool TablesFlat(ConversionContext* c, const RenderCall& call) {
  RendererState& f = c->Writer.Frame;
  if (call.Level < kMaxTableNesting * 2) return false;
  if (f.DeepTableLogged == 0) {
    AddInLogMessageText("rtproc5: tables nested deeper than %u: their content is rendered without table markup",
                        NOERROR, static_cast<unsigned>(kMaxTableNesting));
    f.DeepTableLogged = 1;
  }
  Advance(c);
  return true;
}

// With legacy font tags a table takes the alignment of the paragraph it
// stands in from a div around it: right, justified or centred, and the
// right-to-left direction. True when a wrapper was opened ("</div>" owed).
bool OpenAlignmentWrapper(ConversionContext* c) {
  if (c->Writer.Pab.CurrentDefinition == 0) return false;
  const RecordNode* def = CurrentDefinition(c);
  if (def == nullptr) return false;
  const PabFields fields = ReadPabFields(def);
  const bool rtl = (fields.Flags2 & kPab2Rtl) != 0;
  std::string open;
  switch (fields.Alignment) {
    case 1:
      open = rtl ? "<div style='direction: rtl;' align='left'>" : "<div style='direction: rtl;' align='right'>";
      break;
    case 2:
    case 3:
      open = fields.Alignment == 3 ? "<div align='center'" : "<div align='justify'";
      open += rtl ? " style='direction: rtl;'>" : ">";
      break;
    case 0:
      if (rtl) open = "<div style='direction: rtl;' align='right'>";
      break;
    default:
      break;
  }
  if (open.empty()) return false;
  OutAppend(c, kSelectOutput, open.c_str());
  PushCloseTag(c, "</div>");
  return true;
}

bool OutputEndsWith(ConversionContext* c, const char* tail) {
  const DWORD length = OutputLength(c);
  const size_t n = std::strlen(tail);
  return length >= n && std::memcmp(c->Render.OutputBuffer + length - n, tail, n) == 0;
}

// A table at the very start of an output stands on a line of its own: a
// line break goes before it unless the output already ends with one.
void LineBreakBeforeTable(ConversionContext* c) {
  if (c->Writer.Pab.CurrentDefinition != 0) {
    WriteLineBreak(c, 0, 0);
  } else {
    const bool html = c->Options.OutputLanguage == kLanguageHtml;
    static constexpr const char* kHtmlBreaks[] = {"<br>", "<br clear=\"all\">", "<br style=\"clear:both;\">"};
    static constexpr const char* kXhtmlBreaks[] = {"<br />", "<br clear=\"all\"/>", "<br style=\"clear:both;\"/>"};
    bool ends = false;
    for (const char* tail : html ? kHtmlBreaks : kXhtmlBreaks) ends = ends || OutputEndsWith(c, tail);
    if (!ends) OutAppend(c, kSelectOutput, html ? "<br>" : "<br />");
  }
  ResetLineWidth(c);
}

// A pre-table record or table begin: the paragraph before is settled and
// the table writer takes over.
[[gnu::noinline]] STATUS Table(ConversionContext* c, const RenderCall& call, bool* leave) {
  RendererState& f = c->Writer.Frame;
  if (TablesFlat(c, call)) return NOERROR;
  ResetLineWidth(c);
  RecordNode* at = c->Writer.CurrentRecord;
  if (at->Signature == kPreTableBegin) f.PreTableBegin = at;
  else f.TableBegin = at;
  bool wrapped = false;
  if (c->Options.StandardFontTags) {
    if (IsTagOpen(c, kMainStack, "</p>", 0) != 0) CloseTagsThrough(c, kMainStack, "</p>", 1, 1, 0, 0, 0);
    wrapped = OpenAlignmentWrapper(c);
  }
  if (!wrapped && call.StartLength == 0) LineBreakBeforeTable(c);
  if (EndsStop(c, call)) {
    *leave = true;
    return NOERROR;
  }
  return ProcessXMLTable(c, call.Stop, static_cast<WORD>(call.Level + 1));
}

[[gnu::noinline]] STATUS TableCell(ConversionContext* c, const RenderCall& call, bool* leave) {
  CloseCellLists(c);
  if (call.Level >= kMaxTableNesting * 2) {
    Advance(c);
    return NOERROR;
  }
  if (call.Level == 0) return ProcessXMLTable(c, call.Stop, 1);
  // A cell's content ends here.
  RecordNode*& resume = DepthState(c).ResumeAt;
  if (resume != nullptr) {
    c->Writer.CurrentRecord = resume;
    resume = nullptr;
  }
  *leave = true;
  return NOERROR;
}

[[gnu::noinline]] STATUS TableEnd(ConversionContext* c, const RenderCall& call, bool* leave) {
  CloseCellLists(c);
  if (call.Level >= kMaxTableNesting * 2) {
    Advance(c);
    return NOERROR;
  }
  if (call.Level != 0) {
    *leave = true;
    return NOERROR;
  }
  if (IsTagOpen(c, kMainStack, "</table>", 0) != 0) CloseTagsThrough(c, kMainStack, "</table>", 1, 1, 0, 0, 0);
  TableDepthState& d = DepthState(c);
  if (d.AlignDiv != 0) {
    CloseTagsThrough(c, kMainStack, "</div>", 1, 1, 0, 0, 0);
    d.AlignDiv = 0;
  }
  Advance(c);
  return NOERROR;
}

[[gnu::noinline]] STATUS HotspotEnd(ConversionContext* c, const RenderCall& call, bool* leave) {
  CloseSectionContainers(c);
  if (call.Level != 0) {
    *leave = true;
    return NOERROR;
  }
  const RecordNode* at = c->Writer.CurrentRecord;
  if (at->Signature == kHotspotEnd && at->Next != nullptr && at->Next->Signature == kHotspotEnd) Advance(c);
  Advance(c);
  return NOERROR;
}

// A text group right after a paragraph reference whose end comes before any
// text and is followed by a paragraph record: the end record, else null.
RecordNode* EmptyTextGroupEnd(const RecordNode* begin) {
  if (begin->Prev == nullptr || begin->Prev->Signature != kPabReference) return nullptr;
  for (RecordNode* node = begin->Next; node != nullptr; node = node->Next) {
    if (IsText(node->Signature)) return nullptr;
    if (node->Signature != kEnd) continue;
    return node->Next != nullptr && node->Next->Signature == kParagraph ? node : nullptr;
  }
  return nullptr;
}

[[gnu::noinline]] STATUS Begin(ConversionContext* c, const RenderCall& call, bool* leave) {
  WriterState& w = c->Writer;
  RendererState& f = w.Frame;
  RecordNode* begin = w.CurrentRecord;
  const WORD framed = recfield::Wrapped(begin);
  if (IsEndOf(begin->Next, framed)) {
    Advance(c);
    Advance(c);
    *leave = call.Level != 0;
    return NOERROR;
  }
  if (framed == kLayer) ++f.LayerDepth;
  if (framed == kText) {
    if (RecordNode* end = EmptyTextGroupEnd(begin)) {
      OutAppend(c, kSelectOutput, (c->Options.EventFlags & kEventXmlEntities) != 0 ? "&#160;" : "&nbsp;");
      WriteLineBreak(c, 0, 0);
      ResetLineWidth(c);
      w.CurrentRecord = end->Next;
      return NOERROR;
    }
  }
  // A layer becomes a positioned div; with legacy font tags it renders as a
  // plain group.
  if (framed == kLayer && !c->Options.StandardFontTags) {
    const bool outermost = f.OutermostLayerLevel == 0;
    if (outermost) f.OutermostLayerLevel = static_cast<WORD>(call.Level + 1);
    STATUS status = ProcessXMLLayer(c, call.Stop, static_cast<WORD>(call.Level + 1));
    if (outermost) f.OutermostLayerLevel = 0;
    return status;
  }
  w.CurrentRecord = begin->Next;
  if (call.Level >= kMaxGroupNesting) {
    if (f.DeepGroupLogged == 0) {
      AddInLogMessageText("rtproc5: BEGIN records nested deeper than %u: the deeper groups are rendered flat",
                          NOERROR, static_cast<unsigned>(kMaxGroupNesting));
      f.DeepGroupLogged = 1;
    }
    return NOERROR;
  }
  STATUS status = PrXMLStr(c, framed, static_cast<WORD>(call.Level + 1), kRenderWhole);
  if (call.Level != 0 && w.CurrentRecord == nullptr) {
    *leave = true;
    return status;
  }
  if (EndsStop(c, call)) *leave = true;
  if (call.Level != 0 && call.Stop == kV4HotspotBegin && w.CurrentRecord != nullptr &&
      IsEndOf(w.CurrentRecord->Prev, kText)) {
    *leave = true;
  }
  return status;
}

[[gnu::noinline]] STATUS End(ConversionContext* c, const RenderCall& call, bool* leave) {
  RendererState& f = c->Writer.Frame;
  const RecordNode* end = c->Writer.CurrentRecord;
  const WORD framed = recfield::Wrapped(end);
  if (framed == kLayer) {
    if (f.LayerDepth > 0) --f.LayerDepth;
    if (!c->Options.StandardFontTags && IsTagOpen(c, kMainStack, "</div>", 1) != 0) {
      CloseTagsThrough(c, kMainStack, "</div>", 1, 0, 0, 0, 0);
    }
  }
  if (framed == kBar && end->Next != nullptr && IsText(end->Next->Signature) &&
      end->Next->Length == kEmptyText) {
    Advance(c);
  }
  Advance(c);
  *leave = call.Level != 0;
  return NOERROR;
}

// The run's text begins with "[<" and the record ends with "]".
bool IsBracketedPassthrough(const RecordNode* node) {
  if (node->Data == nullptr || node->Length <= 12) return false;
  const BYTE* text = node->Data + kTextOffset;
  return text[0] == '[' && text[1] == '<' && node->Data[node->Length - 1] == ']';
}

// The characters between the brackets, as they stand; NUL bytes become
// blanks. A marker is copied too, after it acted (when its handle is
// registered).
void CopyBracketed(ConversionContext* c, const RecordNode* node) {
  const char* from = reinterpret_cast<const char*>(node->Data + kTextOffset + 1);
  std::string text(from, node->Length - kTextOffset - 2);
  for (char& ch : text) {
    if (ch == '\0') ch = ' ';
  }
  OutWrite(c, kSelectOutput, text.data(), static_cast<DWORD>(text.size()));
  c->Render.PassThroughCopied = 1;
}

bool NextIsV4Hotspot(const RecordNode* node) {
  const RecordNode* next = node->Next;
  if (next == nullptr) return false;
  return next->Signature == kV4HotspotBegin ||
         (next->Signature == kBegin && recfield::Wrapped(next) == kV4HotspotBegin);
}

bool AfterParagraphReference(const RecordNode* node) {
  const RecordNode* prev = node->Prev;
  if (prev == nullptr) return false;
  if (prev->Signature == kPabReference) return true;
  return prev->Signature == kBegin && prev->Prev != nullptr && prev->Prev->Signature == kPabReference;
}

// ProcessXMLText, in "<p>" and "</p>" for ePub pages unless a block is owed.
STATUS WriteRun(ConversionContext* c, const RenderCall& call, WORD blankLineMode) {
  const bool wrap = c->Options.EPubRendering && IsTagOpen(c, kMainStack, "</p>", 0) == 0 &&
                    IsTagOpen(c, kMainStack, "</div>", 0) == 0;
  if (wrap) OutAppendAtEnd(c, kSelectOutput, "<p>");
  STATUS status = ProcessXMLText(c, call.Stop, blankLineMode);
  if (wrap) OutAppendAtEnd(c, kSelectOutput, "</p>");
  return status;
}

[[gnu::noinline]] STATUS TextRun(ConversionContext* c, const RenderCall& call) {
  RenderTrace("PrXMLStr - Step 5b");
  BreakPendingLine(c);
  RecordNode* run = c->Writer.CurrentRecord;
  STATUS status = NOERROR;
  if (AfterParagraphReference(run) && IsBlankParagraph(run) != 0) {
    const bool last = run->Next == nullptr || run == c->Writer.LastRecord;
    const bool asIs = run->Number < kEarlyRecords || last || NextIsV4Hotspot(run);
    status = WriteRun(c, call, asIs ? 0 : 1);
  } else if (IsBracketedPassthrough(run)) {
    ActOnRenderDirective(c, run);
    CopyBracketed(c, run);
    Advance(c);
  } else {
    status = WriteRun(c, call, 0);
  }
  RenderTrace("PrXMLStr - Step 5b - after (%u)", static_cast<unsigned>(status));
  return status;
}

// A bare link record: the whole anchor with its icon. No anchor opens
// inside one that is still owed.
[[gnu::noinline]] STATUS Doclink(ConversionContext* c) {
  RenderTrace("PrXMLStr - About to ProcessXMLDoclink");
  STATUS status = NOERROR;
  if (IsTagOpen(c, kMainStack, "</a>", 0) == 0) status = ProcessXMLDoclink(c, 1, nullptr, nullptr);
  RenderTrace("PrXMLStr - Done with ProcessXMLDoclink");
  Advance(c);
  return status;
}

// A hotspot renders in a call of its own; a nested call ends when the
// hotspot's end closed the stop signature.
[[gnu::noinline]] STATUS Hotspot(ConversionContext* c, const RenderCall& call, bool* leave) {
  STATUS status = ProcessXMLHotspot(c, call.Stop, static_cast<WORD>(call.Level + 1));
  if (EndsStop(c, call)) *leave = true;
  return status;
}

[[gnu::noinline]] STATUS Passthrough(ConversionContext* c) {
  OutAppend(c, kSelectOutput, "");
  return ProcessXMLPassthru(c);
}

// A field or a keyword field.
[[gnu::noinline]] STATUS Field(ConversionContext* c, const RenderCall& call) {
  BreakPendingLine(c);
  const STATUS status = c->Writer.CurrentRecord->Signature == kField ? ProcessXMLField(c, call.Stop)
                                                                     : ProcessXMLKeyword(c, nullptr, 0);
  Advance(c);
  return status;
}

} // namespace

STATUS DispatchRecord(ConversionContext* context, const RenderCall& call, bool* leave) {
  RendererState& f = context->Writer.Frame;
  const RecordNode* at = context->Writer.CurrentRecord;
  switch (at->Signature) {
    case kV5HotspotEnd:
    case kHotspotEnd:
    case kV4HotspotEnd:
      return HotspotEnd(context, call, leave);
    case kParagraph:
      return Paragraph(context);
    case kPabReference:
      return ParagraphReference(context, call, leave);
    case kTableBegin:
    case kNestedTableBegin:
    case kPreTableBegin:
      return Table(context, call, leave);
    case kTableCell:
    case kNestedTableCell:
      return TableCell(context, call, leave);
    case kTableEnd:
    case kNestedTableEnd:
      return TableEnd(context, call, leave);
    case kBegin:
      return Begin(context, call, leave);
    case kEnd:
      return End(context, call, leave);
    case kHorizontalRule:
      BreakPendingLine(context);
      return WriteHorizontalRule(context);
    case kNamedAnchor:
      BreakPendingLine(context);
      return WriteNamedAnchor(context);
    case kBar:
      return WriteSectionBar(context, SectionBarPath::kRenderer, call.Stop);
    case kLayoutBegin:
      return ProcessXMLLayout(context, static_cast<WORD>(call.Level + 1));
    case kHideRegion:
      f.BreaksSuppressed = (recfield::Word(at, kBreakSwitchWord) & 1) != 0 ? 1 : 0;
      Advance(context);
      return NOERROR;
    case kText:
    case kBidiText:
      return TextRun(context, call);
    case kHtmlBegin:
      return Passthrough(context);
    case kGraphic:
      return Graphic(context, call);
    case kField:
    case kKeyword:
      return Field(context, call);
    case kV5HotspotBegin:
    case kHotspotBegin:
    case kV4HotspotBegin:
      return Hotspot(context, call, leave);
    case kLink2:
    case kLinkExport2:
      return Doclink(context);
    default:
      // Records without markup of their own.
      Advance(context);
      return NOERROR;
  }
}
