// Paragraph CSS and hide-when (see paragraph_css.h for the records read).
#include "writer/paragraph_css.h"

#include "NurvoRTItem.h"
#include "session/conversion_context.h"
#include "session/memory_pool.h"
#include "session/mime_pictures.h"
#include "session/text_format.h"
#include "records/record_list.h"
#include "writer/hide_formula.h"
#include "writer/open_tags.h"
#include "writer/paragraph_fields.h"
#include "writer/paragraph_style_map.h"
#include "writer/record_renderer.h"
#include "writer/render_steps.h"

#include "nnotes/status.h"
#include "records/signatures.h"

#include <strings.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Turns paragraph definition records into CSS declaration texts and decides which paragraphs are
// hidden. BeginParagraphPrescan clears the hidden list and the running marks of the document
// before; PrescanParagraphDefinition then takes a definition, tests its hide bits and hide
// formula, and either notes its id as hidden or stores a rule. The rules and hidden ids sit in the
// context's renderer state, where PabDeclarations and IsHiddenPabId read them. Definitions must
// come in document order, because the direction and list-image marks left by one change what the
// next one writes. The later functions write list indents, borders and closing tags from the same
// records and state.
constexpr WORD kLeftDefault = 0x0100;        // flags 2: the left margin is the default
constexpr WORD kFirstLineDefault = 0x0200;   // flags 2: the first-line margin is the default
constexpr WORD kRightDefault = 0x0400;       // flags 2: the right margin is the default
// Tested with != 0, so either bit alone makes the margins count as default.
constexpr WORD kDefaultBits = kLeftDefault | kFirstLineDefault;
constexpr WORD kListBits = kPabBullet | kPabNumberedList;
constexpr long kInch = kTwipsPerInch;
constexpr WORD kDefaultTableWidth = 8640;    // twips: six inches
constexpr DWORD kHideFormulaAt = 14;         // in a hide-formula record
constexpr int kFormulaSearchAhead = 3;       // records after a definition the searches start at

// Where the pre-scan stands when it meets a definition.
struct PabScanPlace {
  WORD TableDepth;  // 0 outside tables
  WORD LayerDepth;  // 0 outside layers
  bool HasCell;     // a table cell was met at this depth (tracked with CSSBorders=Yes)
  WORD CellLeft;    // its left and right margin words
  WORD CellRight;
};

// Decides from where margins are measured: outside tables and layers from the one-inch page
// margin, inside them from the table cell or the offset itself.
bool InTableOrLayer(const PabScanPlace& place) { return place.TableDepth > 0 || place.LayerDepth > 0; }

constexpr WORD kNoRule = 0xFFFF;

// The index of id's first rule as FirstRuleOfId tells it; kNoRule when it
// tells none. A rule's id never changes and rules are only added, so an
// entry that once names a rule with its id keeps naming the first.
WORD FirstRuleIndex(const RendererState& f, WORD id) {
  if (id >= kRuleIdSlots) return kNoRule;
  // The table holds index plus one, so that 0 means no entry; 0 minus 1 becomes 65535 as a WORD
  // and fails the range test below. Comparing the stored rule's id as well makes a leftover entry
  // from an earlier document harmless, so the table needs no clearing.
  const WORD i = static_cast<WORD>(f.FirstRuleOfId[id] - 1);
  return i < f.ParagraphRuleCount && i < kMaxParagraphRules && f.ParagraphRuleId[i] == id ? i : kNoRule;
}

// -- hide-when ---------------------------------------------------------------------

bool HiddenByBits(const ConversionContext* context, const PabFields& d) {
  const ConversionOptions& o = context->Options;
  // Preview mode tests the print bit in place of the read bit; one of the two is looked at, not
  // both.
  bool read = (d.Flags & (o.PreviewMode ? kPabHidePrint : kPabHideRead)) != 0;
  bool web = o.WebMode ? (d.Flags2 & kPab2HideWeb) != 0 : (d.Flags & kPabHideNotes) != 0;
  return read || web;
}

// False when the id is already hidden or the list is full. The pre-scan then does not treat the
// definition as newly hidden and goes on to make a rule for it. Ids below kHiddenIdBits also set a
// bit for quick lookup: id 19 sets bit 3 of byte 2.
bool AddHidden(ConversionContext* context, WORD id) {
  RendererState& f = context->Writer.Frame;
  if (f.HiddenCount >= kMaxHiddenParagraphs || IsHiddenPabId(context, id)) return false;
  f.HiddenIds[f.HiddenCount++] = id;
  if (id < kHiddenIdBits) f.HiddenIdBits[id / 8] |= static_cast<BYTE>(1u << (id % 8));
  return true;
}

// The records of a paragraph hidden by its bits: its text runs, breaks and
// colours; a reference or a table cell always stops the skip.
bool IsHiddenRunRecord(const RecordNode* node) {
  switch (node->Signature) {
    case cdsig::kText:
    case cdsig::kBidiText:
    case cdsig::kTextEffect:
    case cdsig::kBidiMarker:
    case cdsig::kParagraph:
    case cdsig::kColor:
    case cdsig::kHideRegion:
      return true;
    case cdsig::kBegin:
    case cdsig::kEnd: {
      // A begin or end record belongs to the run when the signature it frames, the word at offset
      // 4, is one of the text kinds; one that frames something else stops the skip.
      WORD framed = recfield::Word(node, 4);
      return framed == cdsig::kText || framed == cdsig::kBidiText || framed == cdsig::kTextEffect || framed == cdsig::kBidiMarker;
    }
    default:
      return false;
  }
}

// Gives the first record that must still be rendered, or null at the end of the list. It does not
// look at the rendering's range; LastDealtWith does that.
RecordNode* SkipHiddenRun(RecordNode* node) {
  while (node != nullptr && IsHiddenRunRecord(node)) node = node->Next;
  return node;
}

// The last record of a backward search: a few records after the definition.
RecordNode* SearchStart(RecordNode* definition) {
  RecordNode* start = definition;
  // The records that belong to a definition can follow it, so a backward search has to start a
  // little later than the definition. Near the end of the list the start is simply the last
  // record.
  for (int i = 0; i < kFormulaSearchAhead && start->Next != nullptr; ++i) start = start->Next;
  return start;
}

// Gives the nearest match, with from itself included. The length is tested before the id is read,
// so a record too short to hold the id is passed over; a null from gives null.
const RecordNode* FindBackward(const RecordNode* from, WORD signature, DWORD idOffset, WORD id) {
  for (const RecordNode* n = from; n != nullptr; n = n->Prev) {
    if (n->Signature == signature && n->Length >= idOffset + 2 && recfield::Word(n, idOffset) == id) return n;
  }
  return nullptr;
}

// True when the list that holds node has a formula reference record. The
// list the style map was built from is answered by the map's walk of it.
bool ListHasFormulaReference(const ConversionContext* context, const RecordNode* node) {
  const RecordNode* head = node;
  for (const RecordNode* n = node; n != nullptr; n = n->Prev) {
    if (n->Signature == cdsig::kFormulaReference) return true;
    head = n;
  }
  const PabStyleMap& map = context->Writer.Pab;
  // The walk back has reached the list's head by now. If the style map was built from that same
  // head, its answer covers the whole list and the walk forward is spared.
  if (map.ListHead != nullptr && map.ListHead == head) return map.ListHasFormulaReference != 0;
  for (const RecordNode* n = node->Next; n != nullptr; n = n->Next) {
    if (n->Signature == cdsig::kFormulaReference) return true;
  }
  return false;
}

// The formula reference of paragraph id at or before start. Most items
// have none: a document pre-scan looks through the list once and then
// spares each hide-when paragraph the walk back to the list's start (the
// records do not change while it walks).
const RecordNode* FindFormulaReference(ConversionContext* context, const RecordNode* start, WORD id) {
  DWORD& known = context->Writer.Paragraph.FormulaReferences;
  if (known == kFormulaReferencesUnknown) {
    known = ListHasFormulaReference(context, start) ? kFormulaReferencesSome : kFormulaReferencesNone;
  }
  if (known == kFormulaReferencesNone) return nullptr;
  return FindBackward(start, cdsig::kFormulaReference, 4, id);
}

enum class FormulaVerdict { Visible, Hidden, Skip };

// The hide-when formula of a definition (it may be borrowed from another
// paragraph through a formula reference).
FormulaVerdict JudgeHideFormula(ConversionContext* context, RecordNode* definition, WORD id) {
  const RecordNode* start = SearchStart(definition);
  WORD formulaId = id;
  if (const RecordNode* ref = FindFormulaReference(context, start, id)) {
    formulaId = recfield::Word(ref, 2);
    // The lender of the formula is already hidden. Skip makes the pre-scan leave this paragraph
    // without a rule and without an entry in the hidden list.
    if (formulaId != id && IsHiddenPabId(context, formulaId)) return FormulaVerdict::Skip;
  }
  const RecordNode* hide = FindBackward(start, cdsig::kPabHide, 4, formulaId);
  // A record with no bytes after its 14-byte head has no formula to run, so the paragraph stays
  // visible.
  if (hide == nullptr || hide->Length <= kHideFormulaAt) return FormulaVerdict::Visible;
  // Starts at 0, so an evaluation that sets nothing leaves the paragraph visible.
  int hidden = 0;
  EvaluateHideFormula(context->Session, hide->Data + kHideFormulaAt, hide->Length - kHideFormulaAt,
                      PabFormulaNote(context), &hidden);
  return hidden ? FormulaVerdict::Hidden : FormulaVerdict::Visible;
}

// -- declarations ------------------------------------------------------------------

void LeftMargin(const PabFields& d, const PabScanPlace& place, CssText* css) {
  bool list = (d.Flags & kListBits) != 0;
  bool defaults = (d.Flags2 & kDefaultBits) != 0;
  // The offset form is for plain paragraphs without default margins. Outside tables it is measured
  // from one inch: 2160 twips give 0.50in, and 1440 or less writes nothing. Inside them the offset
  // is written whole, so 720 gives 0.50in. The branch returns even when it wrote nothing, so that
  // the margin word below is not used as well.
  if (d.Extended() && (d.Flags2 & kPab2LeftMarginOffset) && !list && !defaults) {
    long offset = d.LeftOffset;
    if (InTableOrLayer(place)) {
      if (offset != 0) css->Inches("margin-left: %4.2fin; ", offset);
    } else if (offset > kInch) {
      css->Inches("margin-left: %4.2fin; ", offset - kInch);
    }
    return;
  }
  if (d.Extended() && (d.Flags2 & kPab2LeftMarginPercent) && d.LeftPercent != 0) {
    // A list splits its percentage between margin and padding, to leave room for the bullet: 5
    // gives margin 0% and padding 5%, 10 gives margin 3% and padding 7%, 1 or 2 give a margin of
    // 2%. A percentage of 0 does not get here and falls through to the margin in twips.
    int p = d.LeftPercent;
    if (!list) css->Printf("margin-left:%d%%; ", p);
    else if (p < 3) css->Add("margin-left:2%; ");
    else if (p > 6) css->Printf("margin-left:%d%%; padding-left:7%%; ", p - 7);
    else css->Printf("margin-left:0%%; padding-left:%d%%; ", p);
    return;
  }
  long m = d.LeftMargin;
  if (InTableOrLayer(place)) {
    // Without a cell there is no left edge to measure from, so nothing is written.
    if (!place.HasCell) return;
    long lc = place.CellLeft;
    if (list) {
      css->Inches("padding-left: 0.25in; margin-left: %4.2fin; ", m - lc >= 360 ? m - lc - 360 : m - 360);
    } else if (!defaults && m != lc) {
      css->Inches("margin-left: %4.2fin; ", m - kInch);
    }
    return;
  }
  if (list) {
    // Writes a margin for lists less than 1.2 inches in: 1440 twips give a padding of 0.25in and a
    // margin of 0.75in. A list further in gets nothing here, which leaves WriteListIndentCss free
    // to add both from the nesting.
    if (static_cast<float>(m) / kInch - 1 < 0.2f) css->Inches("padding-left: 0.25in; margin-left: %4.2fin; ", m - 360);
    return;
  }
  // The page's own margin is one inch, so 2160 twips become 0.50in and 720 become -0.50in.
  if (!defaults && m != kInch) css->Inches("margin-left: %4.2fin; ", m - kInch);
}

// The forms are tried in the order offset, percentage, twips, and the first that applies ends the
// work. A default right margin writes nothing at all.
void RightMargin(const ConversionContext* context, const PabFields& d, const PabScanPlace& place, CssText* css) {
  if (d.Flags2 & kRightDefault) return;
  bool defaults = (d.Flags2 & kDefaultBits) != 0;
  long rc = place.HasCell ? place.CellRight : 0;
  long o = d.RightOffset;
  if (d.Extended() && (d.Flags2 & kPab2RightMarginOffset) && o != 0) {
    // Without a cell, or when the offset comes within an inch of the cell's right edge, the text
    // is bounded by a width instead of a margin. With a left offset of 1440 and a right offset of
    // 7200 the width is 4.00in.
    if (rc < 1 || rc < o + kInch) {
      bool leftOffset = (d.Flags2 & kPab2LeftMarginOffset) != 0;
      if (defaults && o > kInch) css->Inches("width: %4.2fin; ", o - kInch);
      else if (leftOffset && d.LeftOffset < o) css->Inches("width: %4.2fin; ", o - d.LeftOffset);
      return;
    }
    // The cell's right word less the offset and one inch: 7200 - 4320 - 1440 leaves 1440 twips,
    // 1.00in.
    css->Inches("margin-right: %4.2fin; ", rc - o - kInch);
    return;
  }
  int p = d.RightPercent;
  if (d.Extended() && (d.Flags2 & kPab2RightMarginPercent) && p >= 1 && p <= 99) {
    // From 10 on the percentage is taken as the place of the right edge, so 80 gives a margin of
    // 20%; below 10 it is the margin itself, so 8 gives 8%.
    css->Printf("margin-right:%d%%; ", p > 9 ? 100 - p : p);
    return;
  }
  long r = d.RightMargin;
  if (r == 0) return;
  const NurvoRTItem* item = context->Writer.Frame.Item;
  long w = item != nullptr ? item->DefaultTableWidth : kDefaultTableWidth;
  // The right margin word is a position from the left. With default margins, 7200 gives a width of
  // 4.00in. Otherwise it is taken from the table width plus 2160: for 8640 and a margin word of
  // 9360 this leaves 1440, 1.00in. A position beyond that sum writes nothing, so no negative
  // margin comes out.
  if (defaults && r > kInch) css->Inches("width: %4.2fin; ", r - kInch);
  else if (r <= w + 2160) css->Inches("margin-right: %4.2fin; ", w + 2160 - r);
}

void FirstLine(const ConversionContext* context, const PabFields& d, CssText* css) {
  bool relative = context->Options.RelativeIndents;
  if (d.Extended() && (d.Flags2 & kPab2FirstLineOffset)) {
    long f = d.FirstLineOffset;
    long lo = d.LeftOffset;
    // No indent is needed when the first line starts where the others do, or at one inch while the
    // left margin is the default.
    if (f == lo || (f == kInch && (d.Flags2 & kLeftDefault))) return;
    if (f == 0 && !relative) return;
    // Relative indents are measured from one inch, so 2160 gives 0.50in. Otherwise the indent is
    // the distance from the left offset: a first line at 1440 under a left offset of 2160 gives
    // -0.50in, a hanging line.
    if (relative) css->Printf("text-indent: %4.2fin; ", static_cast<double>(static_cast<float>(f) / kInch - 1));
    else css->Inches("text-indent: %4.2fin; ", f - lo);
    return;
  }
  if (d.Extended() && (d.Flags2 & kPab2FirstLinePercent)) {
    int fp = d.FirstLinePercent;
    int lp = d.LeftPercent;
    if (fp != lp) css->Printf("text-indent:%d%%; ", relative ? fp : fp - lp);
    return;
  }
  if (d.FirstLineMargin != d.LeftMargin) {
    // CSS counts the indent from the paragraph's own left edge, so without relative indents the
    // left margin is taken off: 720 against 1440 gives -0.50in.
    css->Inches("text-indent: %4.2fin; ", relative ? d.FirstLineMargin : long{d.FirstLineMargin} - d.LeftMargin);
  }
}

// Left to right is written only after a right-to-left paragraph has been met; until then the
// direction goes unmentioned. The mark stays set for the rest of the pre-scan, so the same
// definition can give different text before and after it.
void Direction(ConversionContext* context, const PabFields& d, CssText* css) {
  ParagraphState& s = context->Writer.Paragraph;
  if (d.Flags2 & kPab2Rtl) {
    css->Add("direction: rtl;");
    s.RightToLeftSeen = 1;
  } else if (s.RightToLeftSeen) {
    css->Add("direction: ltr;");
  }
}

// Spacing before or after: 2 is a whole line, other values half a line.
void ParagraphSpacing(const ConversionContext* context, const char* property, WORD spacing, CssText* css) {
  // A zero is written out when paragraphs are p elements, since browsers give those a margin of
  // their own.
  if (spacing == 2) css->Printf("%s1em; ", property);
  else if (spacing != 0) css->Printf("%s0.5em; ", property);
  else if (context->Options.UsePTags) css->Printf("%s0em; ", property);
}

void Spacing(const ConversionContext* context, const PabFields& d, CssText* css) {
  const ConversionOptions& o = context->Options;
  bool list = (d.Flags & kListBits) != 0;
  if (list) {
    if (o.SupportOutlook) return;
    // The zero margins come first so that the spacing added further down overrides them; in CSS
    // the later declaration of a property wins.
    css->Add("margin-top: 0; margin-bottom: 0; ");
    // The zeros above already say it all here; going on would repeat them as 0em when p elements
    // are in use.
    if (d.LineSpacing == 0 && d.SpacingBefore == 0 && d.SpacingAfter == 0) return;
    if (d.LineSpacing == 2) css->Add("line-height: 200%; ");
    else if (d.LineSpacing != 0) css->Add("line-height: 150%; ");
  } else {
    if (o.StandardFontTags) return;
    if (d.LineSpacing == 2) css->Add("line-height: 2em; ");
    else if (d.LineSpacing != 0) css->Add("line-height: 1.5em; ");
  }
  ParagraphSpacing(context, "margin-top: ", d.SpacingBefore, css);
  ParagraphSpacing(context, "margin-bottom: ", d.SpacingAfter, css);
}

// One bullet look. An entry with flags2 of 0 matches any bullet, so it has to stay last or the
// ones after it would not be reached.
struct BulletKind {
  WORD flags2;
  const char* type;
  int imageText;            // ContextText of the graphic option
  const char* picture;      // the MIME writer's picture that comes before the option; null none
};

// Bullet kinds in the order their flags are tested; plain bullets last.
constexpr BulletKind kBulletKinds[] = {
    {0x0800, "circle", kTextCSSCircleBulletGraphic, nullptr},
    {0x2000, "circle", kTextCSSCheckBulletGraphic, "_a_unchecked"},
    {0x1000, "square", kTextCSSSquareBulletGraphic, nullptr},
    {0x0002, "disc", kTextCSSCheckBulletGraphic, "_a_checked"},
    {0x0000, "disc", kTextCSSBulletGraphic, nullptr},
};

const char* NumberedType(WORD flags2) {
  // The value with all three bits contains each of the pairs tested below, so it must be tested
  // first: 0x1802 would otherwise come out as upper-roman.
  if ((flags2 & 0x1802) == 0x1802) return "lower-alpha";
  if ((flags2 & 0x0802) == 0x0802) return "upper-roman";
  if ((flags2 & 0x1002) == 0x1002) return "lower-roman";
  if ((flags2 & 0x1800) == 0x1800) return "upper-alpha";
  return "decimal";
}

void ListStyle(ConversionContext* context, const PabFields& d, CssText* css) {
  const char* type = nullptr;
  const char* image = nullptr;
  if (d.Flags & kPabBullet) {
    for (const BulletKind& k : kBulletKinds) {
      // The first entry whose bit is set wins, so a definition with both 0x0800 and 0x2000 gets
      // the plain circle and not the check box.
      if (k.flags2 != 0 && (d.Flags2 & k.flags2) == 0) continue;
      type = k.type;
      image = context->Options.Texts[k.imageText];
      // In a message the check boxes are the writer's own pictures (Outlook
      // shows no list pictures).
      MimePicture* picture = k.picture != nullptr && !context->Options.SupportOutlook
                                 ? FindNamedMimePicture(context->Render.MimePictures, k.picture)
                                 : nullptr;
      if (picture != nullptr) {
        image = picture->Address.c_str();
        // Marks that a rule refers to the picture. A definition answered from the declaration
        // cache does not come through here; it relies on the mark set when the text was first
        // composed.
        picture->Used = true;
      }
      break;
    }
  } else if (d.Flags & kPabNumberedList) {
    type = NumberedType(d.Flags2);
  } else {
    return;
  }
  ParagraphState& s = context->Writer.Paragraph;
  if (image != nullptr && image[0] != '\0') {
    css->Printf("list-style-type: %s; list-style-image: url('%s'); ", type, image);
    // List images are inherited in CSS. Once one has been written, later lists without an image
    // say url('') to cancel it, so this mark, like the direction, makes the text depend on the
    // definitions before.
    s.ListImageUsed = 1;
  } else if (s.ListImageUsed) {
    css->Printf("list-style-type: %s; list-style-image: url(''); ", type);
  } else {
    css->Printf("list-style-type: %s; ", type);
  }
}

// The order of the parts is the order of the declarations in the rule. Direction and ListStyle
// also change the paragraph state, which is why the cache keeps that state together with the text.
void ComposeDeclarations(ConversionContext* context, const PabFields& d, const PabScanPlace& place, CssText* css) {
  LeftMargin(d, place, css);
  RightMargin(context, d, place, css);
  FirstLine(context, d, css);
  if (context->Options.EPubRendering) {
    static constexpr const char* kAlign[] = {nullptr, "text-align: right;", "text-align: justify;",
                                             "text-align: center;"};
    // Keeps the index inside kAlign; 0 has no text there, and values above 3 write nothing.
    if (d.Alignment >= 1 && d.Alignment <= 3) css->Add(kAlign[d.Alignment]);
  }
  Direction(context, d, css);
  Spacing(context, d, css);
  ListStyle(context, d, css);
}

// -- borders -----------------------------------------------------------------------

const char* BorderStyleName(WORD style) {
  static constexpr const char* kNames[] = {"none", "solid", "double", "inset", "outset",
                                           "ridge", "groove", "dotted", "dashed"};
  // A style number past the nine names is drawn as solid.
  return style < sizeof kNames / sizeof kNames[0] ? kNames[style] : "solid";
}

// The colour of a shadow that has none of its own. With kCss3Box nothing is written, since
// BorderInfoToCss then draws the shadow by box-shadow.
void Grey(const ConversionContext* context, CssText* out) {
  if (context->Options.Css3Mask & kCss3Box) return;
  out->Add(context->Options.Css3Mask & kCss3Rgba ? "border-color:rgba(211,211,211,0.5);" : "border-color:rgb(211,211,211);");
}

// "margin" or "padding" of four words (top, left, bottom, right).
void BoxSides(const char* property, const WORD (&v)[4], CssText* out) {
  // The words come as top, left, bottom, right, while CSS wants top, right, bottom, left: 1, 2, 3,
  // 4 become 1px 4px 3px 2px. Four equal words shorten to one value, and four zeros write nothing.
  WORD top = v[0], left = v[1], bottom = v[2], right = v[3];
  bool equal = top == left && top == bottom && top == right;
  if (equal && top != 0) out->Printf("%s:%upx;", property, top);
  else if (!equal) out->Printf("%s: %upx %upx %upx %upx;", property, top, right, bottom, left);
}

// -- list nesting ------------------------------------------------------------------

const RecordNode* DefinitionBefore(const RecordNode* from, WORD id) {
  return FindBackward(from, cdsig::kPabDefinition, 4, id);
}

// The position in twips by which nesting is judged; the offset replaces the margin word when its
// flag is set.
long ListLeft(const PabFields& d) {
  return (d.Flags2 & kPab2LeftMarginOffset) ? d.LeftOffset : d.LeftMargin;
}

} // namespace

const RecordNode* FindDefinitionBefore(const RecordNode* from, WORD id) { return DefinitionBefore(from, id); }

// -- CssText -----------------------------------------------------------------------

void CssText::Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = FormatTextV(text_ + length_, kCapacity - length_, format, args);
  va_end(args);
  // A failed format may have left part of its output behind, so the text is ended again where it
  // stood before the call.
  if (n < 0) {
    text_[length_] = '\0';
    return;
  }
  // The count can be larger than the room that was left. Holding it at the last index keeps
  // length_ inside the array, so that the next append finds at least the terminator's byte.
  length_ = std::min<DWORD>(length_ + static_cast<DWORD>(n), kCapacity - 1);
}

// The format must hold exactly one floating-point conversion, since a single double is passed.
void CssText::Inches(const char* format, long twips) {
  float inches = static_cast<float>(twips) / static_cast<float>(kInch);
  Printf(format, static_cast<double>(inches));
}

// The text must not point into this object, because Clear ends the old text before Add reads the
// new one.
void CssText::Assign(const char* text) {
  Clear();
  Add(text);
}

void CssText::Clear() {
  length_ = 0;
  text_[0] = '\0';
}

void CssText::DropTrailingBlank() {
  if (length_ > 0 && text_[length_ - 1] == ' ') text_[--length_] = '\0';
}

bool CssText::Contains(const char* part) const { return part != nullptr && std::strstr(text_, part) != nullptr; }

// -- the rules a pre-scan made --------------------------------------------------------

DWORD PabDeclarationCache::Slot(const Key& key) {
  // The key's words eight bytes at a time (18 words: four steps and a half).
  static_assert(sizeof key.Words == 36);
  const BYTE* at = reinterpret_cast<const BYTE*>(key.Words);
  std::uint64_t h = 0;
  for (int i = 0; i < 4; ++i) {
    std::uint64_t v;
    std::memcpy(&v, at + 8 * i, 8);
    h = (h ^ v) * 0x9E3779B97F4A7C15ull;
  }
  std::uint32_t v;
  std::memcpy(&v, at + 32, 4);
  h = (h ^ v) * 0x9E3779B97F4A7C15ull;
  // In a product the low bits depend on the low bits of the input alone, while the high ones
  // depend on all of it, so the slot comes from the high bits. The mask works because kSlots must
  // be a power of two.
  return static_cast<DWORD>(h >> 40) & (kSlots - 1);
}

const PabDeclarationCache::Entry* PabDeclarationCache::Find(const Key& key) const {
  // Steps from the key's slot to the next, round the end of the table, until the key or a free
  // slot turns up. Keep does not free slots, so a free one proves that the key is absent. The
  // count ends the search even in a full table.
  for (DWORD i = Slot(key), n = 0; n < kSlots; i = (i + 1) & (kSlots - 1), ++n) {
    const Entry& e = entries_[i];
    if (!e.Used) return nullptr;
    if (std::memcmp(e.K.Words, key.Words, sizeof key.Words) == 0) return &e;
  }
  return nullptr;
}

void PabDeclarationCache::Keep(const Key& key, const char* text, DWORD rightToLeftSeen, DWORD listImageUsed) {
  // Three quarters full at most, so that a search ends at a free slot soon.
  if (count_ >= kSlots / 4 * 3) return;
  DWORD i = Slot(key);
  // This loop has no count of its own. It ends because the limit above always leaves free slots.
  while (entries_[i].Used) {
    if (std::memcmp(entries_[i].K.Words, key.Words, sizeof key.Words) == 0) return;
    i = (i + 1) & (kSlots - 1);
  }
  entries_[i] = Entry{key, text, static_cast<BYTE>(rightToLeftSeen != 0), static_cast<BYTE>(listImageUsed != 0), true};
  ++count_;
}

// -- tables ------------------------------------------------------------------------

void BeginParagraphPrescan(ConversionContext* context) {
  // Runs before the first definition of a document. It leaves the rule table and the stored CSS
  // texts as they are.
  if (context == nullptr) return;
  RendererState& f = context->Writer.Frame;
  // Clears just the bytes that the listed ids set, not the whole bit table. This has to come
  // before HiddenCount is set to 0, as the list is what tells which bytes those are.
  for (WORD i = 0; i < f.HiddenCount && i < kMaxHiddenParagraphs; ++i) {
    if (f.HiddenIds[i] < kHiddenIdBits) f.HiddenIdBits[f.HiddenIds[i] / 8] = 0;
  }
  f.HiddenCount = 0;
  // The blocks made from the rules of the document before.
  if (PabListRecords* records = context->Writer.Pab.Records; records != nullptr) records->Blocks.clear();
  context->Writer.Paragraph.RightToLeftSeen = 0;
  context->Writer.Paragraph.ListImageUsed = 0;
}

int IsHiddenPabId(const ConversionContext* context, WORD id) {
  if (context == nullptr) return 0;
  const RendererState& f = context->Writer.Frame;
  // Small ids are answered by one bit, which AddHidden keeps in step with the list; larger ids
  // need the search below.
  if (id < kHiddenIdBits) return f.HiddenIdBits[id / 8] >> (id % 8) & 1;
  for (WORD i = 0; i < f.HiddenCount && i < kMaxHiddenParagraphs; ++i) {
    if (f.HiddenIds[i] == id) return 1;
  }
  return 0;
}

const char* InternCssText(ConversionContext* context, const char* text) {
  // Gives a stored copy, so the caller's buffer may go away, and equal texts share one pointer. An
  // empty string comes back for empty input, but also when the table is full or the copy fails; a
  // caller that must tell these apart has to look at its own text.
  if (context == nullptr || text == nullptr || text[0] == '\0') return "";
  RendererState& f = context->Writer.Frame;
  for (WORD i = 0; i < f.CssTextCount && i < kMaxCssTexts; ++i) {
    if (std::strcmp(f.CssTexts[i], text) == 0) return f.CssTexts[i];
  }
  if (f.CssTextCount >= kMaxCssTexts) return "";
  char* copy = NurvoAllocString(context->Session, __LINE__, "rtproc5", text, 0);
  if (copy == nullptr || copy[0] == '\0') return "";
  f.CssTexts[f.CssTextCount++] = copy;
  return copy;
}

const char* PabDeclarations(const ConversionContext* context, WORD id) {
  if (context == nullptr) return "";
  const RendererState& f = context->Writer.Frame;
  if (f.ParagraphRuleCount == 0) return "";
  if (const WORD i = FirstRuleIndex(f, id); i != kNoRule) {
    return f.ParagraphRuleText[i] != nullptr ? f.ParagraphRuleText[i] : "";
  }
  // Reached for ids beyond the slots of the first-rule table and for ids that have no rule.
  for (WORD i = 0; i < f.ParagraphRuleCount && i < kMaxParagraphRules; ++i) {
    if (f.ParagraphRuleId[i] == id) return f.ParagraphRuleText[i] != nullptr ? f.ParagraphRuleText[i] : "";
  }
  // An id without any rule gets the text of the first rule, not an empty one.
  return f.ParagraphRuleText[0] != nullptr ? f.ParagraphRuleText[0] : "";
}

NOTEHANDLE PabFormulaNote(const ConversionContext* context) {
  const NurvoRTItem* item = context != nullptr ? context->Writer.Frame.Item : nullptr;
  if (item == nullptr) return NULLHANDLE;
  return item->EvalNoteHandle != NULLHANDLE ? item->EvalNoteHandle : item->NoteHandle;
}

// -- the pre-scan of one definition -------------------------------------------------

namespace {

// What a rule's declarations are made from (see PabDeclarationCache): the
// definition's fields but its id, its length only as whether it carries
// the extension, the place's cell margins only when a cell was met.
PabDeclarationCache::Key DeclarationKey(const PabFields& d, const PabScanPlace& place, const ParagraphState& notes) {
  // The two state marks are part of the key because they change the text: an extended definition
  // in a cell after right-to-left text has marks 1 + 2 + 4 + 8 = 15. The options and the item's
  // table width also shape the text but are not in the key, so one cache may serve only a scan in
  // which they stay the same.
  const WORD marks = static_cast<WORD>((d.Extended() ? 1 : 0) | (InTableOrLayer(place) ? 2 : 0) |
                                       (place.HasCell ? 4 : 0) | (notes.RightToLeftSeen != 0 ? 8 : 0) |
                                       (notes.ListImageUsed != 0 ? 16 : 0));
  return PabDeclarationCache::Key{{d.Alignment, d.LineSpacing, d.SpacingBefore, d.SpacingAfter, d.LeftMargin,
                                   d.RightMargin, d.FirstLineMargin, d.Flags, d.Flags2, d.LeftOffset, d.LeftPercent,
                                   d.FirstLineOffset, d.FirstLinePercent, d.RightOffset, d.RightPercent, marks,
                                   place.HasCell ? place.CellLeft : WORD{0}, place.HasCell ? place.CellRight : WORD{0}}};
}

// Where the pre-scan goes on: the record it dealt with last, never past
// the range.
RecordNode* LastDealtWith(const ConversionContext* context, RecordNode* definition, RecordNode* goOnAt) {
  RecordNode* last = definition;
  // For a definition followed by two text runs and a table, goOnAt is the table and the second run
  // is returned. When nothing follows in the range, the definition itself is returned.
  for (RecordNode* n = definition->Next; n != nullptr && n != goOnAt && !PastRange(context, n); n = n->Next) last = n;
  return last;
}

} // namespace

RecordNode* PrescanParagraphDefinition(ConversionContext* context, RecordNode* definition, WORD tableDepth,
                                       WORD layerDepth, PabDeclarationCache* made) {
  if (context == nullptr || definition == nullptr) return definition;
  RecordNode* next = definition->Next;
  if (definition->Signature != cdsig::kPabDefinition) return definition;
  PabFields d = ReadPabFields(definition);
  // A definition whose id is not canonical makes no rule and hides nothing.
  if (!IsCanonicalPabId(context, d.Id)) return definition;
  const ConversionOptions& o = context->Options;

  if (o.RespectHiddenFormulas) {
    bool byBits = HiddenByBits(context, d);
    // A paragraph hidden by its bits takes its whole run along and gets no rule. The formula is
    // looked at only when the bits did not hide it.
    if (byBits && AddHidden(context, d.Id)) return LastDealtWith(context, definition, SkipHiddenRun(next));
    if (!byBits && (d.Flags & kPabHideIf)) {
      if (IsHiddenPabId(context, d.Id)) return definition;
      FormulaVerdict verdict = JudgeHideFormula(context, definition, d.Id);
      if (verdict == FormulaVerdict::Skip) return definition;
      if (verdict == FormulaVerdict::Hidden && AddHidden(context, d.Id)) {
        // The record after the definition counts as dealt with too, as long as it lies in the
        // range.
        return next != nullptr && !PastRange(context, next) ? next : definition;
      }
    }
  }
  // The paragraph is followed by a style name that is to be kept as a class reference, so no rule
  // is made for it.
  if (o.RestoreCSSRefs && next != nullptr && next->Signature == cdsig::kStyleName) return definition;

  if (d.Flags & kListBits) RememberListDefinition(context, definition);
  const RendererState& f = context->Writer.Frame;
  // The cell's margins count only at the table depth where the cell was met. A definition at depth
  // 2 with the cell at depth 1 must not be measured against the outer cell.
  PabScanPlace place{tableDepth, layerDepth, f.CellDepth != 0 && f.CellDepth == tableDepth, f.CellLeftMargin,
                     f.CellRightMargin};
  const char* text = nullptr;
  ParagraphState& notes = context->Writer.Paragraph;
  // Taken before anything is composed: ComposeDeclarations may change the two marks, and the key
  // has to hold what they were on entry.
  const PabDeclarationCache::Key key = DeclarationKey(d, place, notes);
  if (const PabDeclarationCache::Entry* e = made != nullptr ? made->Find(key) : nullptr) {
    text = e->Text;
    // A hit must leave the marks as composing would have, or a later paragraph would miss its
    // direction or its cancelled list image.
    notes.RightToLeftSeen = e->RightToLeftSeen;
    notes.ListImageUsed = e->ListImageUsed;
  } else {
    CssText css;
    ComposeDeclarations(context, d, place, &css);
    if (o.MoveStylesInline) css.DropTrailingBlank();
    text = InternCssText(context, css.Text());
    // A copy that failed for want of memory is tried again next time.
    if (made != nullptr && (text[0] != '\0' || css.Empty())) {
      made->Keep(key, text, notes.RightToLeftSeen, notes.ListImageUsed);
    }
  }
  RendererState& rules = context->Writer.Frame;
  // With the table full the rule is dropped, and PabDeclarations then answers for the id from the
  // rules that are there.
  if (rules.ParagraphRuleCount < kMaxParagraphRules) {
    rules.ParagraphRuleText[rules.ParagraphRuleCount] = text;
    rules.ParagraphRuleId[rules.ParagraphRuleCount] = d.Id;
    // The id's first rule unless an earlier one of this document is known.
    if (d.Id < kRuleIdSlots && FirstRuleIndex(rules, d.Id) == kNoRule) {
      rules.FirstRuleOfId[d.Id] = static_cast<WORD>(rules.ParagraphRuleCount + 1);
    }
    ++rules.ParagraphRuleCount;
  }
  return definition;
}

// -- small writers -----------------------------------------------------------------

STATUS WriteListIndentCss(const ConversionContext* context, const RecordNode* reference, const char* declarations,
                          CssText* tag) {
  if (context == nullptr || reference == nullptr || tag == nullptr) return nnstatus::kMissingArgument;
  const char* t = declarations != nullptr ? declarations : "";
  bool hasPadding = std::strstr(t, "padding-left") != nullptr;
  bool hasMargin = std::strstr(t, "margin-left") != nullptr;
  // The declarations already give both, so nothing is added and the tag stays untouched.
  if (hasPadding && hasMargin) return NOERROR;
  WORD id = recfield::Word(reference, 2);
  const RecordNode* def = DefinitionBefore(reference->Prev, id);
  if (def == nullptr) return nnstatus::kMissingArgument;
  PabFields d = ReadPabFields(def);
  if ((d.Flags & kListBits) == 0) return nnstatus::kMissingArgument;

  // An empty tag gets a complete style attribute with both quotes. Otherwise the text goes into an
  // attribute that is already open, and closing it is left to the caller.
  bool wholeAttribute = tag->Empty();
  if (wholeAttribute) {
    tag->Add(" style=\"");
  } else if (strcasecmp(tag->Text(), "<ul style=\"") == 0) {
    // Runs only when the tag is exactly a bare ul with an open style. Check boxes, the same two
    // bits as in kBulletKinds, then also get a type attribute.
    if (d.Flags2 & 0x2000) tag->Assign("<ul type=\"circle\" style=\"");
    else if (d.Flags2 & 0x0002) tag->Assign("<ul type=\"disc\" style=\"");
  }

  long a = ListLeft(d);
  long step = a;
  bool nested = false;
  // Walks back over the paragraph references while they are list paragraphs. Those at the same
  // depth or deeper are passed over; the first one further left gives the step, and a paragraph
  // that is no list ends the search. With this list at 2340 and an earlier one at 1800 the step is
  // 540.
  for (const RecordNode* r = reference->Prev; r != nullptr; r = r->Prev) {
    if (r->Signature != cdsig::kPabReference) continue;
    const RecordNode* earlier = DefinitionBefore(r, recfield::Word(r, 2));
    if (earlier == nullptr) break;
    PabFields e = ReadPabFields(earlier);
    if ((e.Flags & kListBits) == 0) break;
    if (ListLeft(e) < a) {
      nested = true;
      step = a - ListLeft(e);
      break;
    }
  }
  const WriterState& w = context->Writer;
  bool inside = w.Frame.TableDepth > 0 || w.Frame.LayerDepth > 0;
  bool supportOutlook = context->Options.SupportOutlook;
  if (nested || inside) {
    // The first 180 twips of the step become padding and the rest margin: 540 gives a padding of
    // 0.13in and a margin of 0.25in, 144 gives 0.10in and no margin. For Outlook the margin is
    // left out.
    if (!hasPadding) tag->Printf("padding-left: %4.2fin; ", step < 180 ? static_cast<double>(static_cast<float>(step) / kInch) : 0.13);
    if (!supportOutlook && !hasMargin) tag->Inches("margin-left: %4.2fin; ", step < 180 ? 0 : step - 180);
  } else {
    // An outermost list is measured from one inch, with at most 0.25in as padding: 2160 twips give
    // a padding of 0.25in and a margin of 0.25in.
    if (!hasPadding) tag->Printf("padding-left: %4.2fin; ", step < 1800 ? static_cast<double>(static_cast<float>(step - kInch) / kInch) : 0.25);
    if (!supportOutlook && !hasMargin) tag->Inches("margin-left: %4.2fin; ", step < 1800 ? 0 : step - 1800);
  }
  if (wholeAttribute) tag->Add("\"");
  return NOERROR;
}

STATUS BorderInfoToCss(const RecordNode* border, ConversionContext* context, CssText* out) {
  if (out == nullptr || context == nullptr) return nnstatus::kMissingArgument;
  // The blank is written even when there is no border record.
  out->Add(" ");
  if (border == nullptr) return NOERROR;
  WORD style = recfield::Word(border, 8);
  WORD top = recfield::Word(border, 10), left = recfield::Word(border, 12);
  WORD bottom = recfield::Word(border, 14), right = recfield::Word(border, 16);
  bool shadow = (recfield::Word(border, 24) & 0x0001) != 0;
  WORD css3 = context->Options.Css3Mask;
  bool box = (css3 & kCss3Box) != 0;
  bool equal = top == left && top == bottom && top == right;

  out->Add("border-style:");
  // A shadow under a plain or missing border is imitated by an inset style.
  if (shadow && style <= 1) {
    out->Add("inset");
  } else if (!shadow && style == 0) {
    out->Add("none");
  } else if (equal) {
    out->Add(BorderStyleName(style));
  } else {
    const char* name = BorderStyleName(style);
    // A side of width 0 gets the style none. The sides are named in CSS order, not in the order of
    // the record.
    out->Printf("%s %s %s %s", top ? name : "none", right ? name : "none", bottom ? name : "none",
                left ? name : "none");
  }
  out->Add(";");
  if (shadow && box) out->Add("box-shadow: 6px 6px 4px #888888;");

  bool colourGiven = (recfield::Word(border, 44) & 0x0001) != 0;
  BYTE red = recfield::Byte(border, 46), green = recfield::Byte(border, 47), blue = recfield::Byte(border, 48);
  // Black under a shadow is replaced by grey whether or not the record says that a colour is
  // given, which is why this test comes first.
  if (shadow && red == 0 && green == 0 && blue == 0) Grey(context, out);
  else if (colourGiven) out->Printf("border-color:rgb(%d,%d,%d);", red, green, blue);
  else if (shadow) Grey(context, out);

  if (equal) {
    // Without box-shadow a thin frame gets its shadow from heavier right and bottom sides: a width
    // of 1 becomes 1px 6px 6px 1px. Frames wider than 11 keep one width all round.
    if (box) out->Printf("border-width: %upx %upx %upx %upx;", top, right, bottom, left);
    else if (shadow && top <= 11) out->Printf("border-width: %upx %upx %upx %upx;", top, 6u, 6u, top);
    else out->Printf("border-width:%upx;", top);
  } else if (!shadow) {
    out->Printf("border-width: %upx %upx %upx %upx;", top, right, bottom, left);
  } else if (!box) {
    out->Add("border-width:0px 6px 6px 0px;");
  }
  const WORD margins[4] = {recfield::Word(border, 36), recfield::Word(border, 38), recfield::Word(border, 40),
                           recfield::Word(border, 42)};
  const WORD padding[4] = {recfield::Word(border, 28), recfield::Word(border, 30), recfield::Word(border, 32),
                           recfield::Word(border, 34)};
  BoxSides("margin", margins, out);
  BoxSides("padding", padding, out);
  return NOERROR;
}

int IsPlainCellParagraph(const ConversionContext* context, const RecordNode* cell) {
  if (context == nullptr || cell == nullptr) return 0;
  if (cell->Signature != cdsig::kTableCell && cell->Signature != cdsig::kNestedTableCell) return 0;
  const RecordNode* def = nullptr;
  // The first definition or reference after the cell record decides. A reference leads back to the
  // definition of its canonical id; when there is none, the paragraph has no layout of its own and
  // counts as plain.
  for (const RecordNode* n = cell->Next; n != nullptr && def == nullptr; n = n->Next) {
    if (n->Signature == cdsig::kPabDefinition) {
      def = n;
    } else if (n->Signature == cdsig::kPabReference) {
      def = DefinitionBefore(n, CanonicalPabId(context, recfield::Word(n, 2)));
      if (def == nullptr) return 1;
    }
  }
  if (def == nullptr) return 1;
  PabFields d = ReadPabFields(def);
  if (d.Alignment != 0) return 0;
  // Up to 20 twips of offset, a seventy-second of an inch, pass as no indent.
  if ((d.Flags2 & kPab2LeftMarginOffset) && d.LeftOffset <= 20) return 1;
  if ((d.Flags2 & kLeftDefault) && (d.Flags2 & kRightDefault) && (d.Flags & kListBits) == 0) return 1;
  if ((d.Flags2 & kPab2LeftMarginPercent) && d.LeftPercent == 0) return 1;
  return 0;
}

void UnwindTagStack(ConversionContext* context, WORD selector, const OpenTagMark& stop, char* destination,
                    DWORD capacity) {
  if (context == nullptr) return;
  OpenTagNode*& head = selector == kMainStack ? context->Writer.MainStack : context->Writer.SecondStack;
  bool stopOnStack = false;
  // Looks for the stop before anything is removed. If it is not on the stack, the loop below
  // empties the stack; if it is, the stop itself stays on top.
  for (const OpenTagNode* n = head; n != nullptr; n = n->Next) stopOnStack = stopOnStack || IsMarkedNode(n, stop);
  while (head != nullptr && !(stopOnStack && IsMarkedNode(head, stop))) {
    OpenTagNode* node = head;
    head = node->Next;
    if (destination != nullptr && capacity > 0) {
      // The destination must hold a terminated text, to which the tags are appended. If no
      // terminator is found within the capacity, nothing is written, but the tags still leave the
      // stack.
      std::size_t used = strnlen(destination, capacity);
      std::size_t n = std::strlen(node->Tag);
      // A tag goes in whole with its terminator or not at all, so the output does not end in half
      // a tag; a shorter one after it may still fit.
      if (used < capacity && capacity - used > n) std::memcpy(destination + used, node->Tag, n + 1);
    }
    RecycleOpenTag(context, node);
  }
}
