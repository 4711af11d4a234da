// Layers and layout regions as positioned div elements.
#include "writer/layers_layout.h"

#include "LSXLsiSession.h"
#include "records/record_fields.h"
#include "records/record_header.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/conversion_context.h"
#include "session/css_length_text.h"
#include "session/text_format.h"
#include "writer/font_tags.h"
#include "writer/html_attributes.h"
#include "writer/open_tags.h"
#include "writer/output_buffer.h"
#include "writer/record_renderer.h"
#include "writer/render_steps.h"

#include "nnotes/log.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace cdsig;

namespace {

// Box size 106: width and height length values.
constexpr DWORD kBoxWidth = 8;
constexpr DWORD kBoxHeight = 32;
// Positioning 107: scheme byte, stacking order, top and left length values.
constexpr DWORD kPositionScheme = 2;
constexpr DWORD kPositionOrder = 4;
constexpr DWORD kPositionTop = 8;
constexpr DWORD kPositionLeft = 32;
// Background colour 114: flag word (bit 0: colour present), red, green, blue.
constexpr DWORD kBackgroundFlags = 2;
constexpr DWORD kBackgroundRed = 4;
constexpr DWORD kBackgroundLength = 7;
// A length value in host form: flags, the number, its unit.
constexpr DWORD kLengthSize = 24;
constexpr DWORD kLengthValue = 8;
constexpr DWORD kLengthUnit = 16;

// CDLAYOUT 183: left, width and height in twips.
constexpr DWORD kRegionLeft = 2;
constexpr DWORD kRegionWidth = 4;
constexpr DWORD kRegionHeight = 6;
// Layout elements: the box in twips, the font, a background colour value
// and the flag word.
constexpr DWORD kElementLeft = 4;
constexpr DWORD kElementTop = 6;
constexpr DWORD kElementWidth = 8;
constexpr DWORD kElementHeight = 10;
constexpr DWORD kElementFont = 12;
constexpr DWORD kElementColorFlags = 18;
constexpr DWORD kElementRed = 20;
constexpr DWORD kElementFlags = 24;
constexpr DWORD kElementLength = 28;
constexpr DWORD kElementCenter = 0x20000000;
constexpr DWORD kElementRight = 0x40000000;
constexpr DWORD kElementMiddle = 0x80000000;
constexpr DWORD kElementLtr = 0x01000000;
constexpr DWORD kElementRtl = 0x02000000;
constexpr DWORD kElementBorder = 0x00000001;
constexpr DWORD kElementNoBorder = 0x10000000;

// Positions at or past one inch are shifted left by that inch.
constexpr WORD kInchTwips = 1440;
constexpr WORD kTwipsPerPixel = 15;

const char* BraceOpen(const ConversionContext* c) {
  return c->Options.BraceOpen != nullptr ? c->Options.BraceOpen : "";
}
const char* BraceClose(const ConversionContext* c) {
  return c->Options.BraceClose != nullptr ? c->Options.BraceClose : "";
}

void Append(ConversionContext* c, const std::string& text) { OutAppend(c, kSelectOutput, text.c_str()); }

// The CSS text of the length value at offset.
std::string CssLength(const RecordNode* r, DWORD offset) {
  LengthValue value{};
  std::memcpy(&value.Flags, r->Data + offset, sizeof value.Flags);
  std::memcpy(&value.Value, r->Data + offset + kLengthValue, sizeof value.Value);
  value.Unit = r->Data[offset + kLengthUnit];
  char text[64] = "";
  FormatCssLength(&value, text, sizeof text);
  return text;
}

// "name: value; ", or nothing for a length that has no text (no unit and
// no flag: the record left it unset), which would be no CSS.
std::string Declaration(const char* name, const std::string& value) {
  return value.empty() ? std::string() : std::string(name) + ": " + value + "; ";
}

// A box record shorter than the values read is logged and not read.
bool HoldsBox(const RecordNode* r, DWORD needed) {
  if (r->Data != nullptr && r->Length >= needed) return true;
  NN_CORRUPT_RECORD(r->Signature, 0, "layer box record shorter than its values");
  return false;
}

// The declarations of one box record, in record order.
std::string BoxDeclarations(const RecordNode* r) {
  std::string css;
  char number[64];
  switch (r->Signature) {
    case kBoxSize:
      if (!HoldsBox(r, kBoxHeight + kLengthSize)) break;
      css += Declaration("width", CssLength(r, kBoxWidth)) + Declaration("height", CssLength(r, kBoxHeight));
      break;
    case kPositioning: {
      if (!HoldsBox(r, kPositionLeft + kLengthSize)) break;
      static const char* const kSchemes[] = {"static; ", "absolute; ", "relative; ", "fixed; "};
      const BYTE scheme = recfield::Byte(r, kPositionScheme);
      css += std::string("position: ") + (scheme < 4 ? kSchemes[scheme] : "absolute; ");
      css += Declaration("top", CssLength(r, kPositionTop)) + Declaration("left", CssLength(r, kPositionLeft));
      FormatText(number, sizeof number, "z-index: %ld; ",
                    static_cast<long>(static_cast<LONG>(recfield::Dword(r, kPositionOrder))));
      css += number;
      break;
    }
    case kBoxBackground:
      if (!HoldsBox(r, kBackgroundLength)) break;
      if ((recfield::Word(r, kBackgroundFlags) & 1) != 0) {
        FormatText(number, sizeof number, "background-color: rgb(%d,%d,%d); ", recfield::Byte(r, kBackgroundRed),
                      recfield::Byte(r, kBackgroundRed + 1), recfield::Byte(r, kBackgroundRed + 2));
        css += number;
      }
      break;
    default:
      break;
  }
  return css;
}

// The layer's end: the END of a layer that balances its BEGIN; null when
// the range ends first.
RecordNode* LayerEnd(const ConversionContext* c, RecordNode* begin) {
  int open = 0;
  for (RecordNode* r = begin->Next; r != nullptr && !PastRange(c, r); r = r->Next) {
    PrefetchFollowingNodes(r);
    if (IsBeginOf(r, kLayer)) ++open;
    if (!IsEndOf(r, kLayer)) continue;
    if (open == 0) return r;
    --open;
  }
  return nullptr;
}

// Only paragraph references, paragraph definitions, font and colour records
// stand between from and the layer's end (or the range's end).
bool IsEmptyLayer(const ConversionContext* c, const RecordNode* from, const RecordNode* end) {
  for (const RecordNode* r = from; r != nullptr && r != end && !PastRange(c, r); r = r->Next) {
    const WORD s = r->Signature;
    if (s != kPabReference && s != kPabDefinition && s != kTextEffect && s != kColor) return false;
  }
  return true;
}

// The records of a text, picture or button element (from the record after
// element up to boundary), rendered inside the element's box, so that the
// region's texts and pictures are not lost.
STATUS RenderElementContent(ConversionContext* c, RecordNode* element, RecordNode* boundary, WORD nestingLevel) {
  WriterState& w = c->Writer;
  RecordNode* const last = w.LastRecord;
  if (boundary != nullptr && !PastRange(c, boundary)) w.LastRecord = boundary->Prev;
  STATUS status = NOERROR;
  w.CurrentRecord = element->Next;
  const OpenTagMark owedBefore = MarkOpenTags(c, kMainStack);
  while (status == NOERROR && w.CurrentRecord != nullptr && !PastRange(c, w.CurrentRecord)) {
    RecordNode* before = w.CurrentRecord;
    status = PrXMLStr(c, kLayoutBegin, nestingLevel, kRenderWhole);
    if (w.CurrentRecord == before) w.CurrentRecord = before->Next;
  }
  w.LastRecord = last;
  // What the content opened closes inside the element's box.
  bool owed = owedBefore.Node == nullptr;
  for (const OpenTagNode* n = w.MainStack; n != nullptr; n = n->Next) owed = owed || IsMarkedNode(n, owedBefore);
  while (owed && w.MainStack != nullptr && !IsMarkedNode(w.MainStack, owedBefore)) {
    if (CloseTagsThrough(c, kMainStack, nullptr, 1, 0, 0, 0, 0) == 0) break;
  }
  return status;
}

}  // namespace

STATUS ProcessXMLLayer(ConversionContext* c, WORD /*stopSignature*/, WORD nestingLevel) {
  if (c == nullptr || c->Writer.CurrentRecord == nullptr) return NOERROR;
  RenderTrace("PXMLL - IN");
  RecordNode*& at = c->Writer.CurrentRecord;
  RecordNode* begin = at;
  if (!IsBeginOf(begin, kLayer) && begin->Signature != kLayer) {
    RenderTrace("PXMLL - OUT");
    return NOERROR;
  }
  RecordNode* end = LayerEnd(c, begin);
  if (end == nullptr) NN_CORRUPT_RECORD(begin->Signature, 0, "layer without its end record");

  // The box records stand before the layer's first paragraph.
  RecordNode* boxEnd = begin->Next;
  while (boxEnd != nullptr && !PastRange(c, boxEnd) && boxEnd->Signature != kParagraph && boxEnd->Signature != kEnd)
    boxEnd = boxEnd->Next;
  if (PastRange(c, boxEnd)) boxEnd = nullptr;

  OutputLength(c);
  Append(c, "<div");
  for (RecordNode* r = begin->Next; r != boxEnd; r = r->Next) {
    if (r->Signature == kIdName) WriteHtmlAttributes(r, c, nullptr, nullptr, 0);
  }
  std::string style = std::string(" style=\"") + BraceOpen(c);
  for (RecordNode* r = begin->Next; r != boxEnd; r = r->Next) style += BoxDeclarations(r);
  style += std::string(BraceClose(c)) + "\">";
  Append(c, style);

  STATUS status = NOERROR;
  const bool emptyToEnd = boxEnd == nullptr || boxEnd == end;
  const RecordNode* from = boxEnd != nullptr ? boxEnd->Next : nullptr;
  if (emptyToEnd || IsEmptyLayer(c, from, end)) {
    // The layer's own end is passed here: no nested rendering meets it.
    RendererState& f = c->Writer.Frame;
    if (IsBeginOf(begin, kLayer) && f.LayerDepth > 0) --f.LayerDepth;
    at = end != nullptr ? end->Next : nullptr;
  } else {
    at = boxEnd->Signature == kEnd ? boxEnd->Next : boxEnd;
    status = PrXMLStr(c, kLayer, nestingLevel, kRenderWhole);
  }
  Append(c, "</div>");
  RenderTrace("PXMLL - OUT");
  return status;
}

STATUS ProcessXMLLayout(ConversionContext* c, WORD nestingLevel) {
  if (c == nullptr || c->Writer.CurrentRecord == nullptr) return NOERROR;
  RecordNode*& at = c->Writer.CurrentRecord;
  RecordNode* region = at;
  if (region->Signature != kLayoutBegin) return NOERROR;
  OutputLength(c);
  char text[256];
  const char* open = BraceOpen(c);
  const char* close = BraceClose(c);

  if (region->Data == nullptr || region->Length < kRegionHeight + 2)
    NN_CORRUPT_RECORD(region->Signature, 0, "layout region shorter than its size");
  const WORD left = recfield::Word(region, kRegionLeft);
  Append(c, std::string("<div style=\"") + open);
  if (left < kInchTwips) {
    Append(c, "position:relative;top:0px;left:0px;z-index:1; ");
  } else {
    FormatText(text, sizeof text, "position:relative;top:0px;left:%upx;z-index:1; ",
                  static_cast<unsigned>((left - kInchTwips) / kTwipsPerPixel));
    Append(c, text);
  }
  FormatText(text, sizeof text, "width:%upx;height:%upx; %s\">",
                static_cast<unsigned>(recfield::Word(region, kRegionWidth) / kTwipsPerPixel),
                static_cast<unsigned>(recfield::Word(region, kRegionHeight) / kTwipsPerPixel), close);
  Append(c, text);

  STATUS status = NOERROR;
  RecordNode* r = region->Next;
  for (; r != nullptr && !PastRange(c, r); r = r->Next) {
    if (r->Signature == kLayoutEnd) break;
    if (!IsLayoutElement(r->Signature)) continue;
    if (r->Data == nullptr || r->Length < kElementLength)
      NN_CORRUPT_RECORD(r->Signature, 0, "layout element shorter than its fixed part");
    const WORD elementLeft = recfield::Word(r, kElementLeft);
    const unsigned top = recfield::Word(r, kElementTop) / kTwipsPerPixel;
    std::string div = std::string("<div style=\"") + open;
    if (elementLeft < kInchTwips) {
      FormatText(text, sizeof text, "position:absolute;top:%upx;left:0px;z-index:2; ", top);
    } else {
      FormatText(text, sizeof text, "position:absolute;top:%upx;left:%upx;z-index:2; ", top,
                    static_cast<unsigned>((elementLeft - kInchTwips) / kTwipsPerPixel));
    }
    div += text;
    FormatText(text, sizeof text, "width:%upx;height:%upx; ",
                  static_cast<unsigned>(recfield::Word(r, kElementWidth) / kTwipsPerPixel),
                  static_cast<unsigned>(recfield::Word(r, kElementHeight) / kTwipsPerPixel));
    div += text;
    // The element's font as declarations (legacy font tags have none).
    if (!c->Options.StandardFontTags && !c->Options.HybridFontTags && c->Session != nullptr) {
      c->Session->ScratchBuffer2[0] = '\0';
      WriteFontStartTags(recfield::Dword(r, kElementFont), nullptr, nullptr, c, 1, 0, 0, 0, 1);
      if (c->Session->ScratchBuffer2[0] != '\0') div += std::string(" ") + c->Session->ScratchBuffer2 + " ";
    }
    if ((recfield::Word(r, kElementColorFlags) & 1) != 0) {
      FormatText(text, sizeof text, "background-color:rgb(%d,%d,%d); ", recfield::Byte(r, kElementRed),
                    recfield::Byte(r, kElementRed + 1), recfield::Byte(r, kElementRed + 2));
      div += text;
    }
    const DWORD flags = recfield::Dword(r, kElementFlags);
    if ((flags & kElementCenter) != 0) div += "text-align:center; ";
    else if ((flags & kElementRight) != 0) div += "text-align:right; ";
    if ((flags & kElementMiddle) != 0) div += "vertical-align:middle; ";
    if ((flags & kElementLtr) != 0) div += "direction: ltr;";
    else if ((flags & kElementRtl) != 0) div += "direction: rtl;";
    if ((flags & kElementBorder) != 0 && (flags & kElementNoBorder) == 0) div += "border:1px solid black;";
    div += std::string(close) + "\">";
    Append(c, div);
    RecordNode* boundary = r->Next;
    while (boundary != nullptr && !PastRange(c, boundary) && !IsLayoutElement(boundary->Signature) &&
           boundary->Signature != kLayoutEnd)
      boundary = boundary->Next;
    if (r->Signature == kLayoutField) {
      // A field element shows the first text run before the next element.
      for (RecordNode* t = r->Next; t != boundary && !PastRange(c, t); t = t->Next) {
        if (!IsTextRecord(t->Signature)) continue;
        at = t;
        status = ProcessXMLText(c, kLayoutBegin, 1);
        break;
      }
    } else {
      status = RenderElementContent(c, r, boundary, nestingLevel);
    }
    Append(c, "</div>");
    // The records up to the boundary belong to this element.
    if (boundary == nullptr || PastRange(c, boundary)) {
      r = boundary;
      break;
    }
    r = boundary->Prev;
  }
  // The region's block closes at its end record (or where the range ends).
  Append(c, "</div>");
  if (r == nullptr || PastRange(c, r)) {
    NN_CORRUPT_RECORD(region->Signature, 0, "layout region without its end record");
    at = r;
  } else {
    at = r->Next;
  }
  return status;
}
