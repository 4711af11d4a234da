// The link steps of the hotspot walk: a version-4 link whose data is its
// URL or whose target is in link records inside it, an HREF resource
// record, script events as event attributes of an empty anchor, and the
// note an action hotspot leaves for the text writer. Stored texts (URLs,
// targets, event code) stay inside their attribute: URLs percent-encode
// what a URL cannot hold and every value goes through the escaper.
#include "writer/hotspot_call.h"
#include "writer/hotspot_writer.h"

#include "LSXLsiSession.h"
#include "records/record_fields.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/conversion_context.h"
#include "writer/html_attributes.h"
#include "writer/open_tags.h"
#include "writer/record_renderer.h"
#include "writer/render_steps.h"
#include "writer/text_escape.h"

#include "nnotes/log.h"

#include <cstring>
#include <string>
#include <string_view>

using namespace cdsig;

namespace {

constexpr char kAnchorCloser[] = "</a>";
constexpr WORD kJavaScript = 4;
constexpr WORD kLotusScript = 3;
constexpr WORD kHrefUrl = 1;
constexpr WORD kHrefNoteLink = 2;
constexpr DWORD kHrefFormula = 0x1;

void Advance(ConversionContext* c) {
  RecordNode*& at = c->Writer.CurrentRecord;
  if (at != nullptr) at = at->Next;
}

bool AnchorOwed(const ConversionContext* c) { return IsTagOpen(c, kMainStack, kAnchorCloser, 0) != 0; }

// The value of a compiled formula as text (empty when it cannot be
// computed; the computation logs that).
std::string FormulaValue(ConversionContext* c, std::string_view compiled) {
  const std::size_t n = compiled.size() > 0xFFFF ? 0xFFFF : compiled.size();
  const WORD length = ComputeFormulaText(c, compiled.data(), static_cast<WORD>(n));
  if (c->Session == nullptr) return {};
  return std::string(c->Session->ResultBuffer, length);
}

// The frame name of a target record; false when its length passes the
// record (logged).
bool TargetName(const RecordNode* r, std::string_view* name) {
  if (r->Data == nullptr || r->Length < cdoff::kTargetText) return false;
  const WORD n = recfield::Word(r, cdoff::kTargetLength);
  if (n > r->Length - cdoff::kTargetText) {
    AddInLogMessageText("rtproc5: a link target of %u bytes passes the end of its record (%u bytes): passed over", 257,
                        static_cast<unsigned>(n), static_cast<unsigned>(r->Length));
    return false;
  }
  *name = std::string_view(reinterpret_cast<const char*>(r->Data + cdoff::kTargetText), n);
  const std::size_t nul = name->find('\0');
  if (nul != std::string_view::npos) *name = name->substr(0, nul);
  return true;
}

// Whether the output written since start (still in the buffer) holds text.
bool OutputHoldsSince(ConversionContext* c, DWORD start, std::string_view text) {
  const DWORD length = OutputLength(c);
  if (length <= start) return false;
  return std::string_view(c->Render.OutputBuffer + start, length - start).find(text) != std::string_view::npos;
}

// An identity record of a link whose anchor already carries the link's
// comment as its title: the attributes without a second title, which
// would make the start tag ill-formed. False when the record has no title
// (or its lengths pass its end): write it as it stands.
bool WithoutTitle(const RecordNode* r, std::string* bytes, RecordNode* copy) {
  constexpr DWORD kTitleSlot = 3;
  if (r->Data == nullptr || r->Length < cdoff::kIdNameTexts) return false;
  DWORD at = cdoff::kIdNameTexts;
  for (DWORD i = 0; i < kTitleSlot; ++i) at += recfield::Word(r, cdoff::kIdNameLengths + 2 * i);
  const DWORD title = recfield::Word(r, cdoff::kIdNameLengths + 2 * kTitleSlot);
  if (title == 0 || at > r->Length || title > r->Length - at) return false;
  bytes->assign(reinterpret_cast<const char*>(r->Data), r->Length);
  bytes->erase(at, title);
  const WORD zero = 0;
  std::memcpy(bytes->data() + cdoff::kIdNameLengths + 2 * kTitleSlot, &zero, 2);
  const WORD length = static_cast<WORD>(bytes->size());
  std::memcpy(bytes->data() + 2, &length, 2);
  *copy = *r;
  copy->Data = reinterpret_cast<BYTE*>(bytes->data());
  copy->Length = length;
  return true;
}

// The attributes of an identity record inside a link whose start tag
// began at tagStart: a title the tag already has is not written twice.
void WriteLinkIdentity(ConversionContext* c, const RecordNode* r, DWORD tagStart) {
  std::string bytes;
  RecordNode copy{};
  const bool titled = OutputHoldsSince(c, tagStart, " title=\"");
  WriteHtmlAttributes(titled && WithoutTitle(r, &bytes, &copy) ? &copy : r, c, nullptr, nullptr, 0);
}

// Target and HTML attributes of the records after from, up to the next
// boundary: the first target record only. True when a target was written.
bool WriteLinkAttributes(ConversionContext* c, HotspotCall* call, const RecordNode* from, DWORD tagStart) {
  bool target = false;
  const RecordNode* end = NextBoundary(c, *call, from);
  for (const RecordNode* r = NextInRange(c, from); r != nullptr && r != end; r = NextInRange(c, r)) {
    std::string_view name;
    if (r->Signature == kTarget && !target && TargetName(r, &name)) {
      Write(c, " target=\"" + AttributeText(c, name) + "\"");
      target = true;
    } else if (r->Signature == kIdName) {
      WriteLinkIdentity(c, r, tagStart);
    }
  }
  if (target) call->ExplicitTarget = true;
  return target;
}

// Where a hotspot's records end: its boundary record, or the first record
// past the range.
RecordNode* StopOf(ConversionContext* c, const HotspotCall& call, RecordNode* begin) {
  RecordNode* boundary = NextBoundary(c, call, begin);
  if (boundary != nullptr) return boundary;
  RecordNode* r = begin;
  while (r != nullptr && !PastRange(c, r)) r = r->Next;
  return r;
}

// A version-4 link whose target is given by link records inside it: the
// anchor from the first link record, the hotspot's texts, then "</a>".
void WriteHotlink(ConversionContext* c, HotspotCall* call) {
  RecordNode* begin = c->Writer.CurrentRecord;
  RecordNode* stop = StopOf(c, *call, begin);
  int wrote = 0;
  bool target = false;
  const DWORD anchorStart = OutputLength(c);
  for (RecordNode* r = begin->Next; r != nullptr && r != stop; r = r->Next) {
    const WORD s = r->Signature;
    std::string_view name;
    if ((s == kLink2 || s == kLinkExport2 || s == kHref) && wrote == 0) {
      c->Writer.CurrentRecord = r;
      ProcessXMLDoclink(c, 0, nullptr, &wrote);
      c->Writer.CurrentRecord = begin;
      if (wrote != 0 && OutputEndsWith(c, ">")) DropLastOutputByte(c);
    } else if (s == kIdName && wrote != 0) {
      WriteLinkIdentity(c, r, anchorStart);
    } else if (s == kTarget && wrote != 0 && !target && TargetName(r, &name)) {
      Write(c, " target=\"" + AttributeText(c, name) + "\"");
      target = true;
    }
  }
  if (wrote != 0) {
    if (!target) Write(c, " target=\"_self\"");
    Write(c, ">");
  }
  for (RecordNode* r = begin->Next; r != nullptr && r != stop;) {
    if (!IsTextRecord(r->Signature)) {
      r = r->Next;
      continue;
    }
    c->Writer.CurrentRecord = r;
    ProcessXMLText(c, begin->Signature, 0);
    RecordNode* next = c->Writer.CurrentRecord;
    // The text writer takes the runs in one font; it never goes back.
    bool ahead = false;
    for (RecordNode* n = r->Next; n != nullptr && n != stop; n = n->Next) {
      if (n == next) {
        ahead = true;
        break;
      }
    }
    r = ahead ? next : stop;
  }
  c->Writer.CurrentRecord = stop;
  RendererState& f = c->Writer.Frame;
  if (stop != nullptr && !PastRange(c, stop) && IsHotspotEndSig(stop->Signature)) {
    ConsumeHotspotEnd(c);
  } else if (stop != nullptr && !PastRange(c, stop) && f.SectionLevel != 0 && f.OpenSections[f.SectionLevel] == nullptr) {
    LowerHotspotLevel(c);
  }
  if (wrote != 0) Write(c, kAnchorCloser);
}

// "<a href=" with the URL, or with the host's URL when link events are
// raised for URLs. False when no anchor is to be written.
bool WriteHref(ConversionContext* c, const std::string& url, bool emptyWritesNothing) {
  if (c->Options.URLLinkEvent) {
    const char* host = HostUrlFor(c, url);
    if (host == nullptr) return false;
    Write(c, "<a href=\"" + UrlAttributeText(c, host, false) + "\"");
    return true;
  }
  if (emptyWritesNothing && url.empty()) return false;
  Write(c, "<a href=\"" + UrlAttributeText(c, url, c->Options.URLEncodeFilenames) + "\"");
  return true;
}

const char* EventName(WORD type, bool lower) {
  static constexpr const char* kNames[] = {
      "OnClick",    "OnClick",     "OnDblClick", "OnMouseDown", "OnMouseUp", "OnMouseOver", "OnMouseMove",
      "OnMouseOut", "OnKeyPress",  "OnKeyDown",  "OnKeyUp",     "OnFocus",   "OnBlur",      "OnLoad",
      "OnUnload",   "Header",      "OnSubmit",   "OnReset",     "OnChange",  "OnError",     "OnHelp",
      "OnSelect"};
  static constexpr const char* kLower[] = {
      "onclick",    "onclick",    "ondblclick", "onmousedown", "onmouseup", "onmouseover", "onmousemove",
      "onmouseout", "onkeypress", "onkeydown",  "onkeyup",     "onfocus",   "onblur",      "onload",
      "onunload",   "header",     "onsubmit",   "onreset",     "onchange",  "onerror",     "onhelp",
      "onselect"};
  const std::size_t i = type < std::size(kNames) ? type : 1;
  return lower ? kLower[i] : kNames[i];
}

// An event record whose fixed part is present, else null (logged).
bool IsEventRecord(const RecordNode* r) {
  if (r->Signature != kEvent) return false;
  if (r->Length >= cdoff::kEventActionLength + 4) return true;
  AddInLogMessageText("rtproc5: an event record of %u bytes is shorter than its fixed part: passed over", 257,
                      static_cast<unsigned>(r->Length));
  return false;
}

// The script code of the event at r from the data parts right after it;
// *next becomes the record after the parts used.
std::string EventCode(ConversionContext* c, const RecordNode* r, RecordNode** next) {
  DWORD owed = recfield::Dword(r, cdoff::kEventActionLength);
  std::string code;
  RecordNode* part = NextInRange(c, r);
  while (owed > 0 && part != nullptr && part->Signature == kBlobPart) {
    DWORD n = part->Length >= cdoff::kBlobData ? recfield::Word(part, cdoff::kBlobLength) : 0;
    const DWORD present = part->Length >= cdoff::kBlobData ? part->Length - cdoff::kBlobData : 0;
    if (n > present) {
      AddInLogMessageText("rtproc5: script code of %u bytes passes the end of its record (%u bytes): the bytes present are used",
                          257, static_cast<unsigned>(n), static_cast<unsigned>(part->Length));
      n = present;
    }
    if (n > owed) n = owed;
    code.append(reinterpret_cast<const char*>(part->Data + cdoff::kBlobData), n);
    owed -= n;
    part = NextInRange(c, part);
  }
  *next = part;
  return code;
}

} // namespace

const char* HostUrlFor(ConversionContext* c, const std::string& url) {
  const HostEventRoutines& e = c->Render.Events;
  if (e.QueryLinkData == nullptr) return nullptr;
  HostEventAnswer answer{};
  e.QueryLinkData(e.Owner, 2, url.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, &answer);
  return answer.Text[0];
}

STATUS WriteV4Link(ConversionContext* c, HotspotCall* call, bool* done) {
  RecordNode* begin = c->Writer.CurrentRecord;
  const DWORD flags = HotspotFlags(begin);
  if ((flags & kHotspotUrl) == 0) {
    WriteHotlink(c, call);
    *done = true;
    return NOERROR;
  }
  if (AnchorOwed(c)) {
    Advance(c);
    return NOERROR;
  }
  const std::string_view data = HotspotData(begin);
  std::string url = (flags & kHotspotFormula) != 0 ? FormulaValue(c, data) : std::string(data);
  url = std::string(CutUrl(url));
  const DWORD tagStart = OutputLength(c);
  if (!WriteHref(c, url, false)) {
    Advance(c);
    return NOERROR;
  }
  c->Writer.Frame.LinkOpen = 1;
  const RecordNode* next = begin->Next;
  if (next != nullptr && (next->Signature == kV4HotspotEnd || next->Signature == kHotspotEnd)) {
    Write(c, " target=\"_self\"");
  } else if (!WriteLinkAttributes(c, call, begin, tagStart)) {
    Write(c, " target=\"_self\"");
  }
  Write(c, ">");
  KeepStartTag(c, call, tagStart);
  PushCloseTag(c, kAnchorCloser);
  call->AnchorOpen = true;
  Advance(c);
  return NOERROR;
}

STATUS WriteHrefLink(ConversionContext* c, HotspotCall* call) {
  RecordNode* r = c->Writer.CurrentRecord;
  const WORD type = recfield::Word(r, cdoff::kResourceType);
  if (r->Data == nullptr || r->Length < cdoff::kResourceFixed || (type != kHrefUrl && type != kHrefNoteLink)) {
    Advance(c);
    return NOERROR;
  }
  if (type == kHrefNoteLink) {
    if (c->Writer.Frame.LinkOpen != 0) RenderTrace("PXMLH - About to ProcessXMLDoclink #2");
    if (call->AnchorOpen || AnchorOwed(c)) {
      Advance(c);
      return NOERROR;
    }
    int wrote = 0;
    call->ExplicitTarget = false;
    const DWORD tagStart = OutputLength(c);
    STATUS status = ProcessXMLDoclink(c, 0, nullptr, &wrote);
    if (wrote != 0) {
      PushCloseTag(c, kAnchorCloser);
      call->AnchorOpen = true;
      if (OutputEndsWith(c, ">")) {
        DropLastOutputByte(c);
        if (!WriteLinkAttributes(c, call, r, tagStart)) Write(c, " target=\"_self\"");
        Write(c, ">");
      }
    }
    Advance(c);
    return status;
  }
  const DWORD hints = DWORD{recfield::Word(r, cdoff::kResourceServerHint)} + recfield::Word(r, cdoff::kResourceFileHint);
  const DWORD length = recfield::Word(r, cdoff::kResourceNameLength);
  if (hints + length > r->Length - cdoff::kResourceFixed) {
    AddInLogMessageText("rtproc5: an HREF record's texts (%u bytes) pass its end (%u bytes): passed over", 257,
                        static_cast<unsigned>(hints + length), static_cast<unsigned>(r->Length));
    Advance(c);
    return NOERROR;
  }
  const std::string_view stored(reinterpret_cast<const char*>(r->Data + cdoff::kResourceFixed + hints), length);
  std::string url = (recfield::Dword(r, cdoff::kResourceFlags) & kHrefFormula) != 0 ? FormulaValue(c, stored)
                                                                                    : std::string(stored);
  url = std::string(CutUrl(url));
  if (c->Options.SuppressLinks || call->AnchorOpen || AnchorOwed(c)) {
    Advance(c);
    return NOERROR;
  }
  const DWORD tagStart = OutputLength(c);
  if (!WriteHref(c, url, true)) {
    Advance(c);
    return NOERROR;
  }
  c->Writer.Frame.LinkOpen = 1;
  PushCloseTag(c, kAnchorCloser);
  WriteLinkAttributes(c, call, r, tagStart);
  Write(c, ">");
  KeepStartTag(c, call, tagStart);
  call->AnchorOpen = true;
  Advance(c);
  return NOERROR;
}

void WriteScriptEvents(ConversionContext* c, HotspotCall* call) {
  RecordNode* begin = c->Writer.CurrentRecord;
  if (AnchorOwed(c)) {
    Advance(c);
    return;
  }
  const RecordNode* end = NextBoundary(c, *call, begin);
  const bool lower = c->Options.OutputLanguage == kLanguageXhtml;
  const DWORD tagStart = OutputLength(c);
  bool opened = false;
  for (RecordNode* r = NextInRange(c, begin); r != nullptr && r != end;) {
    if (!IsEventRecord(r) || recfield::Word(r, cdoff::kEventActionType) != kJavaScript) {
      r = NextInRange(c, r);
      continue;
    }
    if (!opened) {
      Write(c, "<a href=\"\" ");
      c->Writer.Frame.LinkOpen = 1;
      PushCloseTag(c, kAnchorCloser);
      call->AnchorOpen = true;
      opened = true;
    } else {
      Write(c, " ");
    }
    Write(c, EventName(recfield::Word(r, cdoff::kEventType), lower));
    Write(c, "=\"");
    RecordNode* next = nullptr;
    const std::string code = EventCode(c, r, &next);
    Write(c, AttributeText(c, code));
    if (!OutputEndsWith(c, ";")) Write(c, "; ");
    Write(c, "return false;\"");
    r = next;
  }
  if (opened) {
    Write(c, ">");
    KeepStartTag(c, call, tagStart);
  }
  Advance(c);
}

void SetActionNote(ConversionContext* c, HotspotCall* call) {
  RecordNode* begin = c->Writer.CurrentRecord;
  const DWORD flags = HotspotFlags(begin);
  std::string note = " (disabled ";
  if ((flags & kHotspotEvents) != 0) {
    const RecordNode* end = NextBoundary(c, *call, begin);
    for (const RecordNode* r = NextInRange(c, begin); r != nullptr && r != end; r = NextInRange(c, r)) {
      if (!IsEventRecord(r)) continue;
      const WORD kind = recfield::Word(r, cdoff::kEventActionType);
      if (kind == kJavaScript) note += "JavaScript ";
      if (kind == kLotusScript) note += "LotusScript ";
    }
  } else if ((flags & kHotspotScript) != 0) {
    note += "LotusScript ";
  }
  note += "script)";
  std::snprintf(c->Writer.Text.PendingNote, sizeof c->Writer.Text.PendingNote, "%s", note.c_str());
  call->LinkStart = false;
  call->StartTag.clear();
  Advance(c);
}
