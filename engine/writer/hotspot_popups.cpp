// Pop-up hotspots and computed text. A pop-up becomes an acronym element
// whose title is the pop-up text (stored, or a formula's value); computed
// text writes a formula's value in place of the run's own text, in the
// run's font. A formula that cannot be computed counts as empty: the
// stored text shows and no pop-up is written.
#include "writer/hotspot_call.h"
#include "writer/hotspot_writer.h"

#include "LSXLsiSession.h"
#include "records/record_fields.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/conversion_context.h"
#include "writer/open_tags.h"
#include "writer/record_renderer.h"
#include "writer/render_steps.h"
#include "writer/text_escape.h"

#include <string>

using namespace cdsig;

namespace {

void Advance(ConversionContext* c) {
  RecordNode*& at = c->Writer.CurrentRecord;
  if (at != nullptr) at = at->Next;
}

// The first text record (or BEGIN enclosing one) after begin, before the
// next boundary; null when there is none.
RecordNode* FirstText(ConversionContext* c, const HotspotCall& call, const RecordNode* begin) {
  const RecordNode* end = NextBoundary(c, call, begin);
  for (RecordNode* r = NextInRange(c, begin); r != nullptr && r != end; r = NextInRange(c, r)) {
    if (IsTextRecord(r->Signature) || IsBeginOf(r, kText) || IsBeginOf(r, kBidiText)) return r;
  }
  return nullptr;
}

WORD Compute(ConversionContext* c, std::string_view compiled) {
  return ComputeFormulaText(c, compiled.data(), static_cast<WORD>(compiled.size() > 0xFFFF ? 0xFFFF : compiled.size()));
}

STATUS WriteComputed(ConversionContext* c, HotspotCall* call, bool* done) {
  RecordNode* begin = c->Writer.CurrentRecord;
  const std::string_view data = HotspotData(begin);
  if (data.empty() || c->Session == nullptr) {
    Advance(c);
    return NOERROR;
  }
  const WORD length = Compute(c, data);
  if (length == 0) {
    Advance(c);
    return NOERROR;
  }
  TextRunState& t = c->Writer.Text;
  RecordNode* text = FirstText(c, *call, begin);
  if (text == nullptr) {
    AppendHTMLTextAtCursor(c, c->Session->ResultBuffer, length, 1, 0);
    Advance(c);
    return NOERROR;
  }
  t.HotspotForce = 1;
  c->Writer.CurrentRecord = text;
  STATUS status = ProcessXMLText(c, begin->Signature, 0);
  t.HotspotForce = 0;
  const RecordNode* at = c->Writer.CurrentRecord;
  if (at != nullptr && !PastRange(c, at) && IsHotspotEndSig(at->Signature)) ConsumeHotspotEnd(c);
  *done = true;
  return status;
}

void WritePopup(ConversionContext* c, HotspotCall* call) {
  RecordNode* begin = c->Writer.CurrentRecord;
  const DWORD flags = HotspotFlags(begin);
  const std::string_view data = HotspotData(begin);
  std::string text;
  if ((flags & kHotspotFormula) != 0 && !data.empty() && c->Session != nullptr) {
    text.assign(c->Session->ResultBuffer, Compute(c, data));
  } else {
    text.assign(data.substr(0, data.find('\0')));
  }
  if (text.empty()) {
    Advance(c);
    return;
  }
  const bool highlight = (flags & kHotspotHighlight) != 0;
  const bool border = (flags & kHotspotNoBorder) == 0;
  std::string tag = "<acronym title=\"" + AttributeText(c, text) + "\"";
  if (!c->Options.StandardFontTags) {
    tag += " style=\"text-decoration: none;";
    if (highlight) {
      tag += "background-color:#ffff00;";
    } else if (border) {
      tag += "border:1px solid black;";
    }
    tag += "\"";
  }
  tag += ">";
  Write(c, tag);
  PushCloseTag(c, "</acronym>");
  call->AnchorOpen = true;
  call->AcronymOpen = true;
  Advance(c);
}

} // namespace

STATUS WritePopupOrComputed(ConversionContext* c, HotspotCall* call, bool* done) {
  RecordNode* begin = c->Writer.CurrentRecord;
  const DWORD flags = HotspotFlags(begin);
  const bool computed = (flags & kHotspotComputed) != 0;
  if (computed && (flags & kHotspotFormula) != 0) return WriteComputed(c, call, done);
  if (!computed) {
    WritePopup(c, call);
    return NOERROR;
  }
  if (HotspotType(begin) == kHotspotPopup) {
    // Nothing of the content shows; the walk meets the hotspot's end.
    RecordNode* end = call->OwnEnd;
    if (end == nullptr) {
      end = begin;
      while (end != nullptr && !PastRange(c, end)) end = end->Next;
      *done = true;
    }
    c->Writer.CurrentRecord = end;
    return NOERROR;
  }
  Advance(c);
  return NOERROR;
}
