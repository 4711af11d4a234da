// ProcessXMLHotspot: the walk over one hotspot's records. The begin record
// decides the opening markup (through the link, pop-up and attachment
// steps), content goes back to nested calls of the record-list renderer,
// and the hotspot's end closes what the call owes. A link whose anchor a
// nested block closed (a paragraph or table end) opens again with a copy
// of its start tag, so that a link continues over block boundaries.
#include "writer/hotspot_writer.h"

#include "writer/hotspot_call.h"

#include "records/record_fields.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/conversion_context.h"
#include "writer/form_controls.h"
#include "writer/open_tags.h"
#include "writer/output_buffer.h"
#include "writer/record_renderer.h"
#include "writer/render_steps.h"
#include "writer/section_bars.h"
#include "writer/text_escape.h"

#include "nnotes/log.h"
#include "nnotes/nls.h"

#include <cstring>
#include <memory>

using namespace cdsig;

namespace {

constexpr char kAnchorCloser[] = "</a>";

void Advance(ConversionContext* c) {
  RecordNode*& at = c->Writer.CurrentRecord;
  if (at != nullptr) at = at->Next;
}

bool IsDoclink(WORD signature) { return signature == kLink2 || signature == kLinkExport2; }

bool EnclosesDoclink(const RecordNode* node) {
  return recfield::IsGroupRecord(node, node->Signature) && IsDoclink(recfield::Wrapped(node));
}

// Records whose rendering goes back to the record-list renderer.
bool IsContent(WORD s) {
  return s == kParagraph || s == kPabReference || s == kGraphic || s == kTableBegin ||
         s == kNestedTableBegin || s == kStyleName || s == kPabDefinition || s == kText || s == kBidiText ||
         s == kPreTableBegin;
}

// The hotspot end that balances begin: begins and ends of hotspots inside
// are counted; a CDHOTSPOTEND doubled counts once. Null when the range
// ends first.
RecordNode* FindOwnEnd(const ConversionContext* c, const RecordNode* begin) {
  int open = 0;
  // From the BEGIN record that wraps a hotspot, the hotspot it wraps is
  // the one whose end is looked for, not one nested in it.
  if (begin != nullptr && begin->Signature == kBegin && IsHotspotBeginSig(recfield::Wrapped(begin))) {
    const RecordNode* wrapped = NextInRange(c, begin);
    if (wrapped != nullptr && IsHotspotBeginSig(wrapped->Signature) && wrapped->Signature != kOldHotspotBegin) {
      begin = wrapped;
    }
  }
  for (RecordNode* r = NextInRange(c, begin); r != nullptr; r = NextInRange(c, r)) {
    if (IsHotspotBeginSig(r->Signature) && r->Signature != kOldHotspotBegin) {
      // A CDHOTSPOTBEGIN right after a version-4 begin belongs to it, as a
      // version-4 begin does after a version-5 begin and its resource.
      const RecordNode* p = r->Prev;
      if (p != nullptr && p->Signature == kHref && p->Prev != nullptr) p = p->Prev;
      const bool belongs = p != nullptr && ((r->Signature == kHotspotBegin && p->Signature == kV4HotspotBegin) ||
                                            (r->Signature == kV4HotspotBegin && p->Signature == kV5HotspotBegin));
      if (!belongs) ++open;
      continue;
    }
    if (!IsHotspotEndSig(r->Signature)) continue;
    if (r->Signature == kHotspotEnd && r->Prev != nullptr && r->Prev->Signature == kHotspotEnd) continue;
    if (open == 0) return r;
    --open;
  }
  return nullptr;
}

// True when the record before the current one is an END that closes the
// stop signature of a nested walk.
bool ClosesStop(const ConversionContext* c, const HotspotCall& call) {
  const RecordNode* at = c->Writer.CurrentRecord;
  return call.Stop != 0 && call.Depth != 0 && at != nullptr && at->Prev != nullptr && at->Prev->Signature == kEnd &&
         IsMatchingEnd(call.Stop, recfield::Wrapped(at->Prev)) != 0;
}

// The hotspot's content, rendered by a nested call; true when this call returns.
bool RenderContent(ConversionContext* c, HotspotCall* call, STATUS* status) {
  const RecordNode* before = c->Writer.CurrentRecord;
  const bool wasOpen = IsTagOpen(c, kMainStack, kAnchorCloser, 0) != 0;
  *status = PrXMLStr(c, call->Stop, static_cast<WORD>(call->Depth + 1), kRenderWhole);
  const RecordNode* at = c->Writer.CurrentRecord;
  // A nested call that consumed nothing: the record is passed over, so
  // that the walk always moves on.
  if (at == before && *status == NOERROR) Advance(c);
  if (ClosesStop(c, *call)) return true;
  if (!wasOpen || IsTagOpen(c, kMainStack, kAnchorCloser, 0) != 0 || !call->AnchorOpen || call->AcronymOpen ||
      call->StartTag.empty()) {
    return false;
  }
  // The anchor was closed by the nested block: it opens again.
  if (OutputEndsWith(c, call->StartTag + kAnchorCloser)) {
    OutTruncate(c, OutputLength(c) - (sizeof kAnchorCloser - 1));
  } else {
    Write(c, call->StartTag);
  }
  PushCloseTag(c, kAnchorCloser);
  return false;
}

// The hotspot's end.
void EndHotspot(ConversionContext* c, HotspotCall* call) {
  RenderTrace("PXMLH - #5");
  RendererState& f = c->Writer.Frame;
  // The section this hotspot opened closes at its own level, once.
  CloseSectionContainers(c);
  LowerHotspotLevel(c);
  if (call->AnchorOpen) CloseOwedAnchor(c, call);
  f.AttachmentLinkOpen = 0;
  f.LinkOpen = 0;
  RecordNode*& at = c->Writer.CurrentRecord;
  if (at->Signature == kHotspotEnd && at->Next != nullptr && at->Next->Signature == kHotspotEnd) at = at->Next;
  at = at->Next;
  if (at != nullptr && at->Signature == kEnd) at = at->Next;
}

// A 0xFF7E range that holds nothing to show is passed over whole.
bool IsEmptyInV5(const RecordNode* r, WORD ownType) {
  const WORD s = r->Signature;
  if ((s == kBegin || s == kEnd) && recfield::IsGroupRecord(r, s) && IsTextRecord(recfield::Wrapped(r))) return true;
  if (s == kColor || s == kV5HotspotBegin || s == kTarget || s == kHref) return true;
  if (IsTextRecord(s)) return r->Length <= cdoff::kTextStart;
  if (s == kV4HotspotBegin)
    return ownType != kHotspotButton && ownType != kHotspotSection && ownType != kHotspotSectionOld;
  return false;
}

bool SkipEmptyV5(ConversionContext* c, HotspotCall* call) {
  RecordNode* begin = c->Writer.CurrentRecord;
  const WORD type = HotspotType(begin);
  for (RecordNode* r = NextInRange(c, begin); r != nullptr; r = NextInRange(c, r)) {
    if (r->Signature == kV4HotspotEnd) {
      c->Writer.CurrentRecord = r->Next;
      return true;
    }
    if (!IsEmptyInV5(r, type)) break;
  }
  call->LinkStart = true;
  Advance(c);
  return false;
}

// A button hotspot (type 3), either begin: only its button records render.
// True when the call returns (a version-4 button at its end).
bool WalkButton(ConversionContext* c, bool v4) {
  RecordNode*& at = c->Writer.CurrentRecord;
  const WORD signature = at->Signature;
  Advance(c);
  while (at != nullptr && !PastRange(c, at)) {
    const WORD s = at->Signature;
    if (s == kButton) {
      if (c->Options.LogImprovements) ++c->Writer.Frame.Improvements;
      // The button writer closes the element opened here.
      Write(c, "<button disabled=\"disabled\" type=\"button\">");
      PushCloseTag(c, "</button>");
      ProcessXMLButton(c, signature);
      Advance(c);
      continue;
    }
    if (IsTableCell(s) || IsTableEnd(s)) return false;
    if (IsHotspotEndSig(s)) {
      Advance(c);
      while (at != nullptr && !PastRange(c, at) && (at->Signature == kEnd || IsHotspotEndSig(at->Signature))) Advance(c);
      LowerHotspotLevel(c);
      return v4;
    }
    Advance(c);
  }
  return false;
}

// An embedded-control hotspot (type 28), either begin: the control, then on
// to the next boundary.
void WalkControl(ConversionContext* c, bool v4) {
  if (c->Options.LogImprovements) ++c->Writer.Frame.Improvements;
  RecordNode*& at = c->Writer.CurrentRecord;
  ProcessXMLEmbeddedCtl(c, at->Signature);
  Advance(c);
  while (at != nullptr && !PastRange(c, at) && !IsHotspotBoundary(at->Signature)) Advance(c);
  if (v4 && at != nullptr && !PastRange(c, at) && IsHotspotEndSig(at->Signature)) {
    Advance(c);
    while (at != nullptr && !PastRange(c, at) &&
           (at->Signature == kEnd || IsHotspotEndSig(at->Signature) || at->Signature == 0xFFEA ||
            at->Signature == kEmbeddedControl)) {
      Advance(c);
    }
  }
  LowerHotspotLevel(c);
}

// A CDHOTSPOTBEGIN. True when the call returns.
bool BeginHotspot(ConversionContext* c, HotspotCall* call, STATUS* status) {
  RecordNode* begin = c->Writer.CurrentRecord;
  if (begin->Prev != nullptr && begin->Prev->Signature != kV4HotspotBegin) RaiseHotspotLevel(c);
  bool done = false;
  switch (HotspotType(begin)) {
    case kHotspotPopup:
    case kHotspotMouseOverPopup:
      *status = WritePopupOrComputed(c, call, &done);
      return done;
    case kHotspotButton:
      WalkButton(c, false);
      return false;
    case kHotspotFile:
    case kHotspotFileOld:
      *status = WriteAttachment(c, call, &done);
      return done;
    case kHotspotControl:
      WalkControl(c, false);
      return true;
    default:
      Advance(c);
      return false;
  }
}

// A CDV4HOTSPOTBEGIN. True when the call returns.
bool BeginV4Hotspot(ConversionContext* c, HotspotCall* call, STATUS* status) {
  RecordNode* begin = c->Writer.CurrentRecord;
  RendererState& f = c->Writer.Frame;
  call->LinkStart = true;
  RaiseHotspotLevel(c);
  // Past the deepest level the slot stays with the section that holds it.
  const bool counted = f.SectionLevelOverflow == 0;
  if (counted) f.OpenSections[f.SectionLevel] = nullptr;
  const WORD type = HotspotType(begin);
  const DWORD flags = HotspotFlags(begin);
  if (type == kHotspotButton) return WalkButton(c, true);
  if (type == kHotspotControl) {
    WalkControl(c, true);
    return true;
  }
  // A section wrapper (types 12 and 13) announces its bar at this level;
  // the bar itself is written when the walk reaches it.
  if (type == kHotspotSection || type == kHotspotSectionOld) {
    for (RecordNode* r = NextInRange(c, begin); counted && r != nullptr && r->Signature != kV4HotspotEnd; r = NextInRange(c, r)) {
      if (r->Signature != kBar) continue;
      f.OpenSections[f.SectionLevel] = r;
      break;
    }
    Advance(c);
    return false;
  }
  const bool linkKind = type == kHotspotAction || type == kHotspotLink ||
                        ((flags & kHotspotEvents) != 0 && type != kHotspotSection && type != kHotspotSectionOld);
  if (!linkKind || call->AnchorOpen || c->Options.SuppressLinks) {
    Advance(c);
    return false;
  }
  if (type == kHotspotAction) {
    SetActionNote(c, call);
    return false;
  }
  if (type == kHotspotLink && (flags & (kHotspotUrl | kHotspotTargetInside)) != 0) {
    bool done = false;
    *status = WriteV4Link(c, call, &done);
    return done;
  }
  if ((flags & kHotspotEvents) != 0) {
    WriteScriptEvents(c, call);
    return false;
  }
  Advance(c);
  return false;
}

// A link record inside the hotspot.
STATUS LinkInHotspot(ConversionContext* c, HotspotCall* call) {
  if (call->AnchorOpen || IsTagOpen(c, kMainStack, kAnchorCloser, 0) != 0) {
    Advance(c);
    return NOERROR;
  }
  RenderTrace("PXMLH - About to ProcessXMLDoclink #3");
  int wrote = 0;
  STATUS status = ProcessXMLDoclink(c, 0, nullptr, &wrote);
  if (wrote != 0) {
    PushCloseTag(c, kAnchorCloser);
    DropLastOutputByte(c);
    if (!call->ExplicitTarget) Write(c, " target=\"_self\"");
    Write(c, ">");
    call->AnchorOpen = true;
  }
  Advance(c);
  return status;
}

} // namespace

STATUS ProcessXMLHotspot(ConversionContext* c, WORD stopSignature, WORD depth) {
  if (c == nullptr || c->Writer.CurrentRecord == nullptr) return NOERROR;
  RenderTrace("PXMLH - IN");
  c->Writer.Frame.AttachmentLinkOpen = 0;
  HotspotCall call;
  call.Stop = stopSignature;
  call.Depth = depth;
  call.OwnEnd = FindOwnEnd(c, c->Writer.CurrentRecord);
  STATUS status = NOERROR;
  RecordNode*& at = c->Writer.CurrentRecord;
  while (at != nullptr && !PastRange(c, at)) {
    if (status != NOERROR) break;
    const WORD s = at->Signature;
    if (IsHotspotEndSig(s)) {
      EndHotspot(c, &call);
      return NOERROR;
    }
    if (IsContent(s) || (s == kBegin && !EnclosesDoclink(at))) {
      if (RenderContent(c, &call, &status)) return NOERROR;
      continue;
    }
    bool done = false;
    // A begin's steps skip to its own end: a walk that went on past an
    // earlier hotspot's end (a button's) meets further begins.
    if (IsHotspotBeginSig(s)) call.OwnEnd = FindOwnEnd(c, at);
    switch (s) {
      case kBegin:
        Advance(c);
        break;
      case kEnd:
        if (!EnclosesDoclink(at)) return NOERROR;
        Advance(c);
        break;
      case kTableEnd:
      case kNestedTableEnd:
      case kTableCell:
      case kNestedTableCell:
        // A cell or table end inside an unfinished hotspot belongs to the
        // table writer: a nested walk ends there.
        if (depth != 0) return NOERROR;
        Advance(c);
        break;
      case kV5HotspotBegin:
        done = SkipEmptyV5(c, &call);
        break;
      case kLink2:
      case kLinkExport2:
        status = LinkInHotspot(c, &call);
        break;
      case kHotspotBegin:
        done = BeginHotspot(c, &call, &status);
        break;
      case kV4HotspotBegin:
        done = BeginV4Hotspot(c, &call, &status);
        break;
      case kHref:
        status = WriteHrefLink(c, &call);
        break;
      case kBar:
        status = WriteSectionBar(c, SectionBarPath::kHotspot, call.Stop);
        break;
      default:
        Advance(c);
        break;
    }
    if (done) return status;
    // A step that consumed the end of the group this walk renders in (a
    // button's end and the END after it) ends the walk.
    if (ClosesStop(c, call)) return status;
  }
  RenderTrace("PXMLH - OUT");
  return status;
}

// -- shared helpers ------------------------------------------------------------------------

WORD HotspotType(const RecordNode* begin) { return recfield::Word(begin, cdoff::kHotspotType); }
DWORD HotspotFlags(const RecordNode* begin) { return recfield::Dword(begin, cdoff::kHotspotFlags); }

std::string_view HotspotData(const RecordNode* begin) {
  if (begin == nullptr || begin->Data == nullptr || begin->Length < cdoff::kHotspotData) return {};
  const DWORD length = recfield::Word(begin, cdoff::kHotspotDataLength);
  if (length > begin->Length - cdoff::kHotspotData) {
    AddInLogMessageText("rtproc5: hotspot data of %u bytes passes the end of its record (0x%04X, %u bytes): rendered as a plain hotspot",
                        257, static_cast<unsigned>(length), begin->Signature, static_cast<unsigned>(begin->Length));
    return {};
  }
  return {reinterpret_cast<const char*>(begin->Data + cdoff::kHotspotData), length};
}

RecordNode* NextInRange(const ConversionContext* context, const RecordNode* node) {
  if (node == nullptr || PastRange(context, node->Next)) return nullptr;
  return node->Next;
}

bool IsHotspotBoundary(WORD s) { return IsHotspotEndSig(s) || IsTableCell(s) || IsTableEnd(s); }

RecordNode* NextBoundary(const ConversionContext* context, const HotspotCall& call, const RecordNode* from) {
  for (RecordNode* r = NextInRange(context, from); r != nullptr; r = NextInRange(context, r)) {
    if (IsHotspotBoundary(r->Signature) || r == call.OwnEnd) return r;
  }
  return nullptr;
}

void RaiseHotspotLevel(ConversionContext* c) {
  RendererState& f = c->Writer.Frame;
  if (f.SectionLevel < kMaxHotspotLevel) {
    ++f.SectionLevel;
  } else if (f.SectionLevelOverflow < 0xFFFF) {
    ++f.SectionLevelOverflow;
  }
}

void LowerHotspotLevel(ConversionContext* c) {
  RendererState& f = c->Writer.Frame;
  if (f.SectionLevelOverflow > 0) {
    --f.SectionLevelOverflow;
  } else if (f.SectionLevel > 0) {
    --f.SectionLevel;
  }
}

void ConsumeHotspotEnd(ConversionContext* c) {
  RecordNode*& at = c->Writer.CurrentRecord;
  if (at == nullptr) return;
  if (at->Signature == kHotspotEnd && at->Next != nullptr && at->Next->Signature == kHotspotEnd) at = at->Next;
  at = at->Next;
  LowerHotspotLevel(c);
}

void SkipToOwnEnd(ConversionContext* c, const HotspotCall& call) {
  const RecordNode* at = c->Writer.CurrentRecord;
  if (call.OwnEnd == nullptr || at == nullptr || call.OwnEnd->Number <= at->Number) {
    Advance(c);
    return;
  }
  c->Writer.CurrentRecord = call.OwnEnd;
  ConsumeHotspotEnd(c);
}

void CloseOwedAnchor(ConversionContext* c, HotspotCall* call) {
  const char* tag = call->AcronymOpen && IsTagOpen(c, kMainStack, "</acronym>", 0) != 0 ? "</acronym>" : kAnchorCloser;
  CloseTagsThrough(c, kMainStack, tag, 1, 1, 0, 0, 0);
  call->AnchorOpen = false;
  call->AcronymOpen = false;
}

std::string_view CutUrl(std::string_view url) {
  const std::size_t nul = url.find('\0');
  if (nul != std::string_view::npos) url = url.substr(0, nul);
  if (url.size() <= kMaxLinkUrl) return url;
  const BYTE* p = reinterpret_cast<const BYTE*>(url.data());
  std::size_t at = 0;
  while (at < url.size()) {
    std::size_t n = nn::LmbcsCharLength(p + at, url.size() - at);
    if (n == 0) n = 1;
    if (at + n > kMaxLinkUrl) break;
    at += n;
  }
  AddInLogMessageText("rtproc5: a link URL of %u bytes is cut to %u bytes", NOERROR, static_cast<unsigned>(url.size()),
                      static_cast<unsigned>(at));
  return url.substr(0, at);
}

std::string AttributeText(ConversionContext* c, std::string_view text) {
  if (text.empty()) return {};
  const std::size_t length = text.size() > 0xFFFF ? 0xFFFF : text.size();
  // Room for every character as its longest reference; a short text's on
  // the stack. The escaping writes its own terminator.
  const std::size_t size = length * kReferenceSize + 1;
  char small[64 * kReferenceSize + 1];
  std::unique_ptr<char[]> large(size > sizeof small ? new char[size] : nullptr);
  char* out = large != nullptr ? large.get() : small;
  out[0] = '\0';
  AppendEscapedHTMLText(c, text.data(), static_cast<WORD>(length), out, static_cast<DWORD>(size), 1, 0, 0, 0);
  return out;
}

std::string UrlAttributeText(ConversionContext* c, std::string_view url, bool encodeFilenames) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(url.size());
  for (char ch : url) {
    const auto b = static_cast<unsigned char>(ch);
    if (encodeFilenames && ch == '\\') {
      encoded += '/';
    } else if (b <= 0x20 || b == 0x7F || ch == '"' || ch == '<' || ch == '>') {
      encoded += '%';
      encoded += kHex[b >> 4];
      encoded += kHex[b & 0xF];
    } else {
      encoded += ch;
    }
  }
  return AttributeText(c, encoded);
}

std::string PathSegment(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : name) {
    const auto b = static_cast<unsigned char>(ch);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || ch == '-' || ch == '.' ||
        ch == '_' || ch == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

void Write(ConversionContext* c, std::string_view text) {
  if (!text.empty()) OutWrite(c, kSelectOutput, text.data(), static_cast<DWORD>(text.size()));
}

bool OutputEndsWith(ConversionContext* c, std::string_view text) {
  const DWORD length = OutputLength(c);
  if (length < text.size()) return false;
  return std::memcmp(c->Render.OutputBuffer + length - text.size(), text.data(), text.size()) == 0;
}

void DropLastOutputByte(ConversionContext* c) {
  const DWORD length = OutputLength(c);
  if (length > 0) OutTruncate(c, length - 1);
}

void KeepStartTag(ConversionContext* c, HotspotCall* call, DWORD tagStart) {
  if (!call->LinkStart) return;
  const DWORD length = OutputLength(c);
  // A delivery between the tag's start and its end leaves no whole copy.
  if (length <= tagStart || c->Render.OutputBuffer[tagStart] != '<') return;
  call->StartTag.assign(c->Render.OutputBuffer + tagStart, length - tagStart);
}
