// What the hotspot writers share inside one call of ProcessXMLHotspot: the
// state of the hotspot being rendered (its begin and own end, the anchor it
// owes, the start tag a continued link repeats) and the small record and
// output helpers of the frame, the link, pop-up and attachment steps.
#pragma once

#include "nnotes/global.h"

#include <string>
#include <string_view>

struct ConversionContext;
struct RecordNode;

struct HotspotCall {
  WORD Stop = 0;   // stop signature of the nested renderer calls
  WORD Depth = 0;  // this call's depth; nested calls get Depth + 1
  // The hotspot's own end record (the end that balances its begin), or
  // null when the range ends first. Skips over a hotspot's content stop
  // there.
  RecordNode* OwnEnd = nullptr;
  bool AnchorOpen = false;   // a closer ("</a>" or "</acronym>") is owed
  bool AcronymOpen = false;  // the owed closer is "</acronym>"
  bool LinkStart = false;    // a link may start here (0xFF7E or a version-4 begin)
  // The anchor start tag a link wrote while LinkStart was set; a link
  // whose anchor a nested block closed opens again with a copy of it.
  std::string StartTag;
  bool ExplicitTarget = false;  // a target attribute was written for the link
};

// -- records ---------------------------------------------------------------------------
WORD HotspotType(const RecordNode* begin);
DWORD HotspotFlags(const RecordNode* begin);
// The hotspot's data and its length, cut to the bytes the record holds
// (a begin whose data passes its end is logged and has none).
std::string_view HotspotData(const RecordNode* begin);
// The record after node, or null when it lies past the range.
RecordNode* NextInRange(const ConversionContext* context, const RecordNode* node);
// A hotspot end, a table cell or a table end: the records a hotspot's link
// attributes and events are read up to.
bool IsHotspotBoundary(WORD signature);
// The first boundary record after from (not past the hotspot's own end or
// the range), or null.
RecordNode* NextBoundary(const ConversionContext* context, const HotspotCall& call, const RecordNode* from);

// -- nesting ----------------------------------------------------------------------------
void RaiseHotspotLevel(ConversionContext* context);
void LowerHotspotLevel(ConversionContext* context);
// Consumes the hotspot end at the current record (a CDHOTSPOTEND directly
// followed by another takes both) and lowers the level.
void ConsumeHotspotEnd(ConversionContext* context);
// Moves past the content to the hotspot's own end and consumes it; with no
// end before the range ends, only the begin record is passed over.
void SkipToOwnEnd(ConversionContext* context, const HotspotCall& call);
// Closes the anchor this call owes ("</acronym>" for a pop-up whose
// acronym is still open, else "</a>").
void CloseOwedAnchor(ConversionContext* context, HotspotCall* call);

// -- output -----------------------------------------------------------------------------
// A URL as an attribute value: a backslash becomes "/" with encodeFilenames;
// blanks, controls, '"', '<' and '>' are percent-encoded ("%" stays); the
// result is escaped as attribute text.
std::string UrlAttributeText(ConversionContext* context, std::string_view url, bool encodeFilenames);
// One component of a URL path: every byte but letters, digits and "-._~"
// percent-encoded.
std::string PathSegment(std::string_view name);
// Text as an attribute value (the escaper's attribute mode).
std::string AttributeText(ConversionContext* context, std::string_view text);
// At most kMaxLinkUrl bytes of url, cut on a character (logged when cut).
std::string_view CutUrl(std::string_view url);
// Writes text at the end of the output.
void Write(ConversionContext* context, std::string_view text);
// True when the output's text ends with text.
bool OutputEndsWith(ConversionContext* context, std::string_view text);
// Removes the output's last byte.
void DropLastOutputByte(ConversionContext* context);
// Remembers the text written since tagStart (an output length) as the
// call's start tag, when a link may start here.
void KeepStartTag(ConversionContext* context, HotspotCall* call, DWORD tagStart);

// -- the steps --------------------------------------------------------------------------
// Each takes the begin record at the current record (the HREF step, the
// resource record) and leaves the current record where the walk goes on.
// *done is set when the call is to return with the status given.
STATUS WriteV4Link(ConversionContext* context, HotspotCall* call, bool* done);
STATUS WriteHrefLink(ConversionContext* context, HotspotCall* call);
void WriteScriptEvents(ConversionContext* context, HotspotCall* call);
void SetActionNote(ConversionContext* context, HotspotCall* call);
STATUS WritePopupOrComputed(ConversionContext* context, HotspotCall* call, bool* done);
STATUS WriteAttachment(ConversionContext* context, HotspotCall* call, bool* done);
// The host's QueryLinkData answer to a URL: the URL it returned, or null.
const char* HostUrlFor(ConversionContext* context, const std::string& url);
