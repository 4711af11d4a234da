// Horizontal rules and named anchors: two records the renderer writes itself.
#include "writer/rules_anchors.h"

#include "records/record_fields.h"
#include "records/record_header.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/color_text.h"
#include "session/conversion_context.h"
#include "writer/output_buffer.h"
#include "writer/paragraph_css.h"
#include "writer/paragraph_fields.h"
#include "writer/render_steps.h"
#include "writer/text_escape.h"

#include <cstdio>
#include <string>

namespace {

// The rule record: flags, width, height, colour index, gradient colour index.
constexpr DWORD kRuleFlags = 4;
constexpr DWORD kRuleWidth = 8;
constexpr DWORD kRuleHeight = 10;
constexpr DWORD kRuleColor = 12;
constexpr DWORD kRuleLength = 16;
constexpr DWORD kRuleUseColor = 0x1;
constexpr DWORD kRuleGradient = 0x2;
// Decides the unit of the stored width: with this bit the number is a percentage, without it
// twips. The height is in twips either way.
constexpr DWORD kRulePercent = 0x4;
constexpr DWORD kRuleNoShade = 0x8;

// The colour record after a rule: flags and red, green, blue; fourteen
// bytes carry a second colour value (the gradient's end) at 8.
constexpr DWORD kColorFlags = 2;
constexpr DWORD kColorRed = 4;
constexpr DWORD kColorLength = 8;
constexpr DWORD kSecondColorFlags = 8;
constexpr DWORD kSecondColorRed = 10;
constexpr DWORD kTwoColorLength = 14;
constexpr WORD kColorRgb = 0x0001;
constexpr WORD kColorGradientFromWhite = 0x0004;
constexpr WORD kColorHasGradient = 0x0010;

// The anchor record: the name's length, the name from byte 12.
constexpr DWORD kAnchorNameLength = 4;
constexpr DWORD kAnchorName = 12;

constexpr int kTwipsPerInch = 1440;
constexpr int kPixelsPerInch = 96;

// Moves the shared cursor one record on; a null cursor stays null. Both writers keep their record
// in a local before calling this, since CurrentRecord no longer points at it afterwards.
void Advance(ConversionContext* c) {
  RecordNode*& at = c->Writer.CurrentRecord;
  if (at != nullptr) at = at->Next;
}

// XHTML needs an empty element to close itself, HTML does not.
const char* VoidEnd(const ConversionContext* c) {
  return c->Options.OutputLanguage == kLanguageXhtml ? " />" : ">";
}

// Comes to 15 twips per pixel, rounded down: 1440 gives 96, 20 gives 1, and anything below 15
// gives 0. The product is taken as int, where even the largest WORD fits.
int Pixels(WORD twips) { return int(twips) * kPixelsPerInch / kTwipsPerInch; }

// Reads three consecutive bytes starting at offset red. The caller must have checked that the
// record reaches that far.
std::string Rgb(const RecordNode* color, DWORD red) {
  char text[kColorTextSize];
  std::snprintf(text, sizeof text, "rgb(%d,%d,%d)", recfield::Byte(color, red), recfield::Byte(color, red + 1),
                recfield::Byte(color, red + 2));
  return text;
}

// The alignment of the paragraph the rule stands in: the definition named by
// the nearest paragraph reference before it.
const char* RuleAlignment(const RecordNode* rule) {
  // The walk back is not bounded by the rendered range, so a reference that stands before the
  // range still counts.
  const RecordNode* ref = rule->Prev;
  while (ref != nullptr && ref->Signature != cdsig::kPabReference) ref = ref->Prev;
  // The reference must hold the whole two-byte ID before it is read. Without a usable reference or
  // definition the rule gets no align attribute.
  if (ref == nullptr || ref->Length < cdoff::kPabReferenceId + 2) return "";
  const RecordNode* definition = FindDefinitionBefore(ref, recfield::Word(ref, cdoff::kPabReferenceId));
  if (definition == nullptr) return "";
  switch (ReadPabFields(definition).Alignment) {
    case 0:
      return " align='left'";
    case 1:
      return " align='right'";
    case 3:
      return " align='center'";
    default:
      return "";
  }
}

// The colour record that follows a rule, directly or after one record; null
// when there is none or it is too short to hold a colour.
const RecordNode* RuleColorRecord(const ConversionContext* c, const RecordNode* rule) {
  const RecordNode* n = rule->Next;
  // The range check keeps a rule at the end of the range from taking a colour that belongs to text
  // outside it.
  for (int i = 0; i < 2 && n != nullptr && !PastRange(c, n); ++i, n = n->Next) {
    if (n->Signature != cdsig::kColor) continue;
    if (n->Data == nullptr || n->Length < kColorLength) {
      NN_CORRUPT_RECORD(n->Signature, 0, "colour record after a horizontal rule shorter than its colour value");
      // A colour record that is too short ends the search; a later one is not tried.
      return nullptr;
    }
    return n;
  }
  return nullptr;
}

// The background declaration of a rule with the use-colour flag.
std::string RuleBackground(const RecordNode* rule, const RecordNode* color, DWORD flags) {
  // With no colour record the flags are 0, which rules out both the gradient and the stored RGB
  // value and leaves the rule's colour index.
  const WORD colorFlags = color != nullptr ? recfield::Word(color, kColorFlags) : 0;
  // A gradient needs the flag in the rule and the flag in the colour record; with only one of them
  // the background is a single colour.
  if (color != nullptr && (flags & kRuleGradient) != 0 && (colorFlags & kColorHasGradient) != 0) {
    if (color->Length >= kTwoColorLength) {
      const std::string from =
          (colorFlags & kColorGradientFromWhite) != 0 ? "rgb(255,255,255)" : Rgb(color, kColorRed);
      // The style attribute is returned open, here and in the returns below: WriteHorizontalRule
      // may add width and height and then writes the closing quote.
      return " style=\"background:linear-gradient(to bottom, " + from + ", " + Rgb(color, kSecondColorRed) + ");";
    }
    // Only logged: the rule falls through to a single colour.
    NN_CORRUPT_RECORD(color->Signature, kSecondColorFlags, "gradient colour record without its second colour");
  }
  const WORD index = recfield::Word(rule, kRuleColor);
  const int sum = recfield::Byte(color, kColorRed) + recfield::Byte(color, kColorRed + 1) +
                  recfield::Byte(color, kColorRed + 2);
  // Black in the colour record counts only when the rule's index is 0. With index 5 and bytes
  // 0,0,0 the colour of index 5 is used; with index 5 and 255,0,0 the record's red is.
  if (color != nullptr && (colorFlags & kColorRgb) != 0 && (index == 0 || sum != 0)) {
    return " style=\"background-color:" + Rgb(color, kColorRed) + ";";
  }
  char text[kColorTextSize];
  ColorIndexToText(index, text, kColorFormRgb);
  return std::string(" style=\"background-color:") + text + ";";
}

} // namespace

STATUS WriteHorizontalRule(ConversionContext* context) {
  const RecordNode* rule = context->Writer.CurrentRecord;
  // Done before any check, so that the early return for a short record also leaves the next record
  // current and the record loop moves on.
  Advance(context);
  if (rule->Data == nullptr || rule->Length < kRuleLength) {
    NN_CORRUPT_RECORD(rule->Signature, 0, "horizontal rule shorter than its fixed part");
    OutAppend(context, kSelectOutput, (std::string("<hr") + VoidEnd(context)).c_str());
    return NOERROR;
  }
  const ConversionOptions& o = context->Options;
  const bool epub = o.EPubRendering;
  const bool legacy = o.StandardFontTags;
  const DWORD flags = recfield::Dword(rule, kRuleFlags);
  const WORD width = recfield::Word(rule, kRuleWidth);
  const WORD height = recfield::Word(rule, kRuleHeight);
  const bool percent = (flags & kRulePercent) != 0;
  char number[48];

  std::string tag = "<hr";
  if (!epub) tag += RuleAlignment(rule);
  if (legacy && !epub) {
    // The percent flag must pick format and value together: 50 with the flag gives width="50%",
    // 1440 without it gives width="96".
    std::snprintf(number, sizeof number, percent ? " width=\"%d%%\"" : " width=\"%d\"",
                  percent ? int(width) : Pixels(width));
    tag += number;
    std::snprintf(number, sizeof number, " size=\"%d\"", Pixels(height));
    tag += number;
  }
  if ((flags & kRuleNoShade) != 0 && !epub) tag += " noshade='noshade'";

  // True once a style attribute has been opened in the tag, so that its closing quote is written
  // exactly then.
  bool style = false;
  if ((flags & kRuleUseColor) != 0) {
    tag += RuleBackground(rule, RuleColorRecord(context, rule), flags);
    style = true;
  } else if (epub || !legacy) {
    tag += " style=\"";
    style = true;
  }
  // Complements the legacy attributes above, so the size is written once, in one form or the
  // other. Width 2880 and height 30 in twips give "width: 192px;height: 2px;".
  if (style && (epub || !legacy)) {
    std::snprintf(number, sizeof number, percent ? "width: %d%%;" : "width: %dpx;",
                  percent ? int(width) : Pixels(width));
    tag += number;
    std::snprintf(number, sizeof number, "height: %dpx;", Pixels(height));
    tag += number;
  }
  if (style) tag += "\"";
  tag += VoidEnd(context);
  OutAppend(context, kSelectOutput, tag.c_str());
  return NOERROR;
}

STATUS WriteNamedAnchor(ConversionContext* context) {
  const RecordNode* anchor = context->Writer.CurrentRecord;
  Advance(context);
  // This check also keeps the unsigned subtraction below from wrapping.
  if (anchor->Data == nullptr || anchor->Length < kAnchorName) {
    NN_CORRUPT_RECORD(anchor->Signature, 0, "named anchor shorter than its fixed part");
    return NOERROR;
  }
  DWORD length = recfield::Word(anchor, kAnchorNameLength);
  // A 20-byte record has room for 8 name bytes, so a stored length of 50 is cut to 8.
  if (length > anchor->Length - kAnchorName) {
    NN_CORRUPT_RECORD(anchor->Signature, kAnchorNameLength, "named anchor's name length passes the record");
    length = anchor->Length - kAnchorName;
  }
  // Reached by a stored length of 0 and by a record that ends right at byte 12. Leaving here
  // avoids a div with an empty id.
  if (length == 0) {
    NN_CORRUPT_RECORD(anchor->Signature, kAnchorNameLength, "named anchor without a name");
    return NOERROR;
  }
  OutAppend(context, kSelectOutput, "<div id=\"");
  // The status is held back until the closing markup has been appended, so a name that fails does
  // not leave the div open. The cast loses nothing: the length came from a WORD and can only have
  // shrunk.
  STATUS status = AppendHTMLTextAtCursor(context, reinterpret_cast<const char*>(anchor->Data + kAnchorName),
                                         static_cast<WORD>(length), 1, 0);
  OutAppend(context, kSelectOutput, "\"></div>");
  return status;
}
