// The paragraph writer: the renderer hands it every paragraph reference
// (0x83) while a line break is pending. It closes the block that is open,
// opens a div or p block, or a list and a list item, for the new paragraph,
// and gives the block its look inline or as a reference to the paragraph's
// style rule ("pabid" and the id). Hidden paragraphs are passed over.
//
// Records read: see paragraph_css.h; a text run's point size is byte 7 of
// the record (the last byte of its FONTID).
#include "writer/record_renderer.h"

#include "nnotes/status.h"

#include "LSXLsiSession.h"
#include "records/color_value.h"
#include "session/conversion_context.h"
#include "session/css_rule_store.h"
#include "records/record_header.h"
#include "records/record_list.h"
#include "writer/css_class_refs.h"
#include "writer/font_tags.h"
#include "writer/html_attributes.h"
#include "writer/open_tags.h"
#include "writer/output_buffer.h"
#include "writer/paragraph_css.h"
#include "writer/paragraph_fields.h"
#include "writer/paragraph_style_map.h"
#include "writer/render_steps.h"
#include "writer/text_escape.h"
#include "writer/writer_services.h"
#include "records/signatures.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>

using namespace cdsig;

namespace {

constexpr WORD kListBits = kPabBullet | kPabNumberedList;
constexpr DWORD kEmptyTextLength = 8;
constexpr BYTE kCellNoStyle = 0x04 | 0x08;
constexpr char kEmptyMargin[] = "margin-left: 0.00in;";
// A paragraph's class from its HTML attributes: input bytes kept, and room
// for their escaped form (an entity is at most six bytes a character).
constexpr WORD kIdClassInput = 160;
constexpr DWORD kIdClassSize = 6 * kIdClassInput + 1;

struct Writer {
  ConversionContext* c;
  WORD stop;
  RecordNode* ref;
  WORD id;

  RendererState& Frame() { return c->Writer.Frame; }
  const ConversionOptions& Options() const { return c->Options; }
};

// -- records around the reference -------------------------------------------------

bool IsTextRecord(const RecordNode* n) { return n != nullptr && (n->Signature == cdsig::kText || n->Signature == cdsig::kBidiText); }

bool IsEmptyText(const RecordNode* n) { return IsTextRecord(n) && n->Length == kEmptyTextLength; }

// The next record is an empty text run that ends its paragraph.
bool EmptyItemFollows(const RecordNode* ref) {
  const RecordNode* n = ref->Next;
  return IsEmptyText(n) && n->Next != nullptr && n->Next->Signature == cdsig::kParagraph;
}

// The paragraph starts with a graphic or a table.
bool StartsWithGraphicOrTable(const RecordNode* ref) {
  const RecordNode* n = ref->Next;
  if (n == nullptr) return false;
  switch (n->Signature) {
    case cdsig::kGraphic:
    case cdsig::kTableBegin:
    case cdsig::kNestedTableBegin:
    case cdsig::kPreTableBegin:
      return true;
    default:
      return IsBeginOf(n, {cdsig::kGraphic, cdsig::kTableBegin, cdsig::kNestedTableBegin, cdsig::kPreTableBegin});
  }
}

bool IsBookkeeping(const RecordNode* n) {
  switch (n->Signature) {
    case cdsig::kParagraph:
    case cdsig::kPabDefinition:
    case cdsig::kStyleName:
    case cdsig::kFormulaReference:
    case cdsig::kHideRegion:
      return true;
    default:
      return false;
  }
}

// Looking back over paragraph bookkeeping, a table ends right before.
bool AfterTableEnd(const RecordNode* ref) {
  const RecordNode* n = ref->Prev;
  while (n != nullptr && IsBookkeeping(n)) n = n->Prev;
  return n != nullptr && (n->Signature == cdsig::kTableEnd || n->Signature == cdsig::kNestedTableEnd);
}

// " style=\"line-height:%upx;\"" or the bare declaration for a text of 1 to
// 3 points after the reference; nothing for other sizes (0 points gives no
// sensible height).
void SmallFontLineHeight(const RecordNode* ref, bool whole, CssText* out) {
  const RecordNode* n = ref->Next;
  if (!IsTextRecord(n)) return;
  unsigned points = recfield::Byte(n, 7);
  if (points < 1 || points > 3) return;
  out->Printf(whole ? " style=\"line-height:%upx;\"" : "line-height:%upx;", 3 * points - 2);
}

bool IsFirstRecord(const RecordNode* n) { return n->Prev == nullptr; }

// The reference is the item's second record, right after a definition.
bool IsSecondAfterDefinition(const RecordNode* n) {
  return n->Prev != nullptr && n->Prev->Prev == nullptr && n->Prev->Signature == cdsig::kPabDefinition;
}

// -- the open-tag stack ------------------------------------------------------------

int Close(ConversionContext* c, const char* tag) { return CloseTagsThrough(c, kMainStack, tag, 1, 1, 0, 0, 1); }

bool OpenBefore(ConversionContext* c, const char* tag, const char* b1, const char* b2 = nullptr,
                const char* b3 = nullptr) {
  return IsTagOpenBefore(c, tag, b1, b2, b3) != 0;
}

void DropLevel(RendererState& f) {
  if (f.ListDepth == 0) return;
  if (f.ListDepth < kListLevelSlots) f.ListLevels[f.ListDepth] = nullptr;
  --f.ListDepth;
}

// Closes the innermost list open before the cell barriers; true when one was.
bool CloseOneList(ConversionContext* c) {
  if (OpenBefore(c, "</ul>", "</ol>", "</td>", "</th>")) return Close(c, "</ul>") != 0;
  if (OpenBefore(c, "</ol>", "</ul>", "</td>", "</th>")) return Close(c, "</ol>") != 0;
  return false;
}

// -- list definitions --------------------------------------------------------------

PabFields Fields(const RecordNode* def) { return ReadPabFields(def); }
bool IsNumbered(const RecordNode* def) { return (Fields(def).Flags & kPabNumberedList) != 0; }
bool SameKind(const RecordNode* a, const RecordNode* b) { return IsNumbered(a) == IsNumbered(b); }
WORD FirstLine(const RecordNode* def) { return Fields(def).FirstLineMargin; }
bool HasId(ConversionContext* c, const RecordNode* def, WORD id) {
  // The id alone, read as ReadPabFields reads it: this runs for every
  // definition FindDefinitionIndex passes.
  return def != nullptr && CanonicalPabId(c, recfield::Word(def, offsetof(CDPABDEFEXT, PABID))) == id;
}

RecordNode* ListDefinitionOf(ConversionContext* c, WORD id) { return FindAnyListDefinition(c, id, nullptr); }

RecordNode* Level(RendererState& f, WORD depth) { return depth < kListLevelSlots ? f.ListLevels[depth] : nullptr; }

// The value of "list-style-type: " in the declarations; "" when absent.
std::string_view ListStyleType(const char* declarations) {
  const char* at = std::strstr(declarations, "list-style-type: ");
  if (at == nullptr) return {};
  at += std::strlen("list-style-type: ");
  std::size_t n = std::strcspn(at, ";");
  return {at, n};
}

// The type attribute of a list or item from its list-style-type.
const char* TypeAttribute(bool numbered, std::string_view type) {
  if (numbered) {
    if (type == "decimal") return " type=\"1\"";
    if (type == "upper-alpha") return " type=\"A\"";
    if (type == "lower-alpha") return " type=\"a\"";
    if (type == "upper-roman") return " type=\"I\"";
    if (type == "lower-roman") return " type=\"i\"";
    return "";
  }
  if (type == "square") return " type=\"square\"";
  if (type == "circle") return " type=\"circle\"";
  return " type=\"disc\"";
}

void Spacing(const ConversionContext* c, const char* property, WORD spacing, CssText* out) {
  if (spacing == 2) out->Printf("%s1em; ", property);
  else if (spacing != 0) out->Printf("%s0.5em; ", property);
  else if (c->Options.UsePTags) out->Printf("%s0em; ", property);
}

// -- the block before --------------------------------------------------------------

bool InsideLayer(Writer& w) {
  if (w.Frame().LayerDepth == 0) return false;
  for (const RecordNode* n = w.ref->Prev; n != nullptr; n = n->Prev) {
    switch (n->Signature) {
      case kLayer:
        return false;
      case kLayerBegin:
      case kLayerEnd:
      case cdsig::kPabReference:
      case cdsig::kTableEnd:
      case cdsig::kNestedTableEnd:
        return true;
      default:
        break;
    }
  }
  return false;
}

void CloseDivBlock(Writer& w) {
  ConversionContext* c = w.c;
  bool paragraphMet = false;
  for (const RecordNode* n = w.ref->Prev; n != nullptr && (IsEmptyText(n) || IsBookkeeping(n)); n = n->Prev) {
    paragraphMet = paragraphMet || n->Signature == cdsig::kParagraph;
  }
  if (c->Writer.PendingClear) {
    WriteLineBreak(c, 1, 0);
  } else if (w.stop == cdsig::kV4HotspotBegin && IsTagOpen(c, kMainStack, "</a>", 1)) {
    Close(c, "</a>");
    WriteLineBreak(c, 0, 0);
  }
  Close(c, "</div>");
  if (!paragraphMet && std::strcmp(c->Render.OutputBuffer, "<div></div>") == 0) OutTruncate(c, 0);
}

// Returns false when the writer ends here (the cursor was moved).
bool CloseListsBefore(Writer& w, bool numberedOpen) {
  ConversionContext* c = w.c;
  RendererState& f = w.Frame();
  if (AfterTableEnd(w.ref) && EmptyItemFollows(w.ref)) {
    c->Writer.CurrentRecord = w.ref->Next;
    return false;
  }
  RecordNode* l = ListDefinitionOf(c, w.id);
  if (numberedOpen) {
    if (l != nullptr && EmptyItemFollows(w.ref)) {
      c->Writer.CurrentRecord = w.ref->Next;
      return false;
    }
    if (l == nullptr && Close(c, "</ol>")) DropLevel(f);
    if (w.id == c->Writer.Paragraph.LastPabId) return true;
    if (l != nullptr) {
      RecordNode* current = Level(f, f.ListDepth);
      if (f.ListDepth > 0 && current != nullptr && FirstLine(current) == FirstLine(l)) Close(c, "</li>");
      return true;
    }
    while (f.ListDepth > 0 && CloseOneList(c)) DropLevel(f);
    return true;
  }
  if (w.id == c->Writer.Paragraph.LastPabId) return true;
  if (f.ListDepth == 0) {
    CloseOneList(c);
    return true;
  }
  while (f.ListDepth > 0) {
    RecordNode* current = Level(f, f.ListDepth);
    if (l != nullptr && (current == nullptr || FirstLine(l) >= FirstLine(current))) break;
    if (!CloseOneList(c)) break;
    DropLevel(f);
  }
  return true;
}

// A paragraph of a tab cell: with TabbedTablesInCSS the first cell of each
// row of a tabbed table holds the row's panel div, which closes with the
// cell, not with the paragraph before.
bool InTabPanel(Writer& w) {
  ConversionContext* c = w.c;
  const RendererState& f = w.Frame();
  if (!w.Options().TabbedTablesInCSS || f.TableDepth == 0) return false;
  if (f.Tables[f.TableDepth < kRenderTableSlots ? f.TableDepth : kMaxRenderTableDepth].Tabbed == 0) return false;
  if (FindOpenTagValue(c, "</div>", 1) == 0 || IsTagOpen(c, kMainStack, "</td>", 0) == 0) return false;
  for (const RecordNode* n = w.ref->Prev; n != nullptr; n = n->Prev) {
    if (n->Signature == cdsig::kPabReference) return false;
    if (cdsig::IsTableCell(n->Signature)) return recfield::Byte(n, cdoff::kCellColumn) == 0;
  }
  return false;
}

bool CloseBlockBefore(Writer& w) {
  ConversionContext* c = w.c;
  const ConversionOptions& o = w.Options();
  if (InsideLayer(w)) return true;
  if (o.SectionsInCSS && FindOpenTagValue(c, "</div>", 1) != 0) return true;
  if (InTabPanel(w)) return true;
  if (OpenBefore(c, "</div>", "</p>", "</ol>", "</ul>")) {
    CloseDivBlock(w);
    return true;
  }
  if (o.UsePTags && OpenBefore(c, "</p>", "</div>", "</ol>", "</ul>")) {
    Close(c, "</p>");
    return true;
  }
  if (IsTagOpen(c, kMainStack, "</li>", 1) && StartsWithGraphicOrTable(w.ref)) return true;
  if (OpenBefore(c, "</ol>", "</ul>")) return CloseListsBefore(w, true);
  if (OpenBefore(c, "</ul>", "</ol>")) return CloseListsBefore(w, false);
  return true;
}

// -- hidden paragraphs --------------------------------------------------------------

// False when the writer ends here. A table ends the skip too
// (IsHiddenSkipStop): passing its begin would leave its cells without a
// table. The records skipped are mostly found through the style map rather
// than walked: the rendering never looks at them otherwise.
bool PassHidden(Writer& w) {
  ConversionContext* c = w.c;
  RecordNode* at = w.ref;
  while (at != nullptr && at->Signature == cdsig::kPabReference && IsHiddenPabId(c, w.id)) {
    if (!NextHiddenSkipStop(c, at, &at)) {
      at = at->Next;
      while (at != nullptr && !PastRange(c, at) && !IsHiddenSkipStop(at)) at = at->Next;
    }
    if (at != nullptr && !PastRange(c, at) && at->Signature == cdsig::kPabReference) {
      w.id = CanonicalPabId(c, recfield::Word(at, 2));
    }
  }
  if (OpenBefore(c, "</div>", "</p>", "</ol>", "</ul>")) Close(c, "</div>");
  else if (w.Options().UsePTags && OpenBefore(c, "</p>", "</div>", "</ol>", "</ul>")) Close(c, "</p>");
  if (at == nullptr || PastRange(c, at) || at->Signature != cdsig::kPabReference) {
    c->Writer.CurrentRecord = at;
    return false;
  }
  w.ref = at;
  return true;
}

std::string CloserOf(const char* element) { return std::string("</") + element + ">"; }

// The element the previous paragraph's restored rule opened is closed; the
// rule of this paragraph's named style (by the reference's own id) becomes
// active, and its font word the one the text runs keep.
void RestoreRule(Writer& w) {
  ParagraphState& p = w.c->Writer.Paragraph;
  if (const char* element = RestoredRuleElement(p.RestoredRule); element[0] != '\0') {
    Close(w.c, CloserOf(element).c_str());
  }
  p.RestoredRule = w.Options().RestoreCSSRefs ? FindRestoredRule(w.c, recfield::Word(w.ref, 2)) : nullptr;
  w.c->Writer.Text.RestoredRuleFont = p.RestoredRule != nullptr ? p.RestoredRule->FontId : 0;
}

// -- choice of definition, bare paragraphs ------------------------------------------

// The latest definition after the first that maps to the reference's id and
// stands before it; 0 when none does.
WORD FindDefinitionIndex(Writer& w) {
  const PabStyleMap& map = w.c->Writer.Pab;
  if (map.ByCanonicalId != nullptr) {
    const DWORD* end = map.ByCanonicalId + map.DefinitionCount;
    const DWORD* first = std::lower_bound(static_cast<const DWORD*>(map.ByCanonicalId), end, DWORD{w.id} << 16);
    const DWORD* last = std::upper_bound(first, end, DWORD{w.id} << 16 | 0xFFFF);
    for (const DWORD* at = last; at-- != first;) {
      const WORD i = static_cast<WORD>(*at & 0xFFFF);
      if (i == 0) break;
      const RecordNode* def = map.Definitions[i];
      if (def != nullptr && def->Number <= w.ref->Number) return i;
    }
    return 0;
  }
  for (WORD i = map.DefinitionCount; i-- > 1;) {
    const RecordNode* def = map.Definitions[i];
    if (def != nullptr && HasId(w.c, def, w.id) && def->Number <= w.ref->Number) return i;
  }
  return 0;
}

bool IsBare(Writer& w) {
  if (w.Options().ForceParagraphs) return false;
  if (IsFirstRecord(w.ref)) return true;
  const RecordNode* n = w.ref->Prev;
  if (n->Signature == cdsig::kPabDefinition && n->Prev != nullptr) n = n->Prev;
  if (n != nullptr && n->Signature == cdsig::kParagraph) n = n->Prev;
  if (n != nullptr && n->Signature == cdsig::kHideRegion) n = n->Prev;
  if (n == nullptr) return true;
  if (n->Signature != cdsig::kTableCell && n->Signature != cdsig::kNestedTableCell) return false;
  return w.Options().StandardFontTags || IsPlainCellParagraph(w.c, n) || (recfield::Byte(n, 11) & kCellNoStyle) != 0;
}

// -- lists -------------------------------------------------------------------------

void OpenList(Writer& w, RecordNode* l, bool numbered) {
  ConversionContext* c = w.c;
  RendererState& f = w.Frame();
  const ConversionOptions& o = w.Options();
  const char* t = PabDeclarations(c, w.id);
  CssText tag;
  tag.Add(numbered ? "<ol" : "<ul");
  tag.Add(TypeAttribute(numbered, ListStyleType(t)));
  if (o.StandardFontTags) {
    tag.Add(">");
  } else if (o.MoveStylesInline) {
    tag.Printf(" style=\"%s", o.BraceOpen != nullptr ? o.BraceOpen : "");
    WriteListIndentCss(c, w.ref, t, &tag);
    SmallFontLineHeight(w.ref, false, &tag);
    if (t[0] != '\0' || f.ListDepth > 0) tag.Add(t);
    tag.Printf("%s\">", o.BraceClose != nullptr ? o.BraceClose : "");
  } else {
    tag.Printf(" class=\"pabid%d\"", w.id);
    DWORD attributeAt = tag.Length();
    tag.Add(" style=\"");
    DWORD bare = tag.Length();
    if (WriteListIndentCss(c, w.ref, t, &tag) != NOERROR) {
      bool inside = f.TableDepth > 0 || f.LayerDepth > 0;
      tag.Printf(inside ? "margin-left: 0.0in; padding-left: 0.25in; %s" : "padding-left: 0.25in; %s", t);
    }
    SmallFontLineHeight(w.ref, false, &tag);
    if (tag.Length() == bare) {
      std::string head(tag.Text(), attributeAt);
      tag.Assign(head.c_str());
      tag.Add(">");
    } else {
      tag.Add("\">");
    }
  }
  OutAppend(c, kSelectOutput, tag.Text());
  if (f.ListDepth < kListLevelSlots - 1) ++f.ListDepth;
  f.ListLevels[f.ListDepth] = l;
  PushCloseTag(c, numbered ? "</ol>" : "</ul>");
}

// The item's first text run, before the next paragraph; null when none.
const RecordNode* ItemRun(Writer& w) {
  for (const RecordNode* n = w.ref->Next; n != nullptr && !PastRange(w.c, n); n = n->Next) {
    if (IsTextRecord(n)) return n;
    if (n->Signature == cdsig::kPabReference) return nullptr;
  }
  return nullptr;
}

// The font of the item's first run as declarations of the item's style,
// composed by the font writer without opening anything. In the relative
// size modes the size is stated whenever anything is. The font writer's
// last font and its count of pushed closers stay those of the text. With
// HybridFontTags the font writer writes elements, not declarations: the
// text's own tags carry the font then.
void ItemFontCss(Writer& w, CssText* tag) {
  ConversionContext* c = w.c;
  const ConversionOptions& o = c->Options;
  const RecordNode* run = ItemRun(w);
  if (run == nullptr || o.HybridFontTags) return;
  ColorValue color{};
  const bool colored = RunColor(run, &color);
  const bool rtl = run->Signature == cdsig::kBidiText || c->Writer.Paragraph.RightToLeft != 0;
  const DWORD font = RunFont(run);
  TextRunState& t = c->Writer.Text;
  const bool quiet = font == t.BaseFont && !colored && !rtl && !o.ForceFontSize && !o.ForceFontFace &&
                     !o.ForceFontColor;
  const int forceSize = o.PointSizes != kPointSizeAbsolute && !quiet ? 1 : 0;
  const DWORD last = t.LastFont;
  const WORD pushes = t.FontTagPushes;
  WriteFontStartTags(font, colored ? &color : nullptr, nullptr, c, 1, forceSize, rtl ? 1 : 0, 0, 1);
  t.LastFont = last;
  t.FontTagPushes = pushes;
  tag->Add(c->Session->ScratchBuffer2);
}

void OpenItem(Writer& w, RecordNode* l, bool numbered) {
  ConversionContext* c = w.c;
  RendererState& f = w.Frame();
  const ConversionOptions& o = w.Options();
  CssText tag;
  tag.Add("<li");
  if (!numbered && IsBlankParagraph(w.ref)) {
    tag.Add(" style=\"list-style-type: none;\"");
  } else {
    const char* t = PabDeclarations(c, w.id);
    const RecordNode* current = Level(f, f.ListDepth);
    bool typed = current != nullptr && FirstLine(current) == FirstLine(l);
    if (typed) tag.Add(TypeAttribute(numbered, ListStyleType(t)));
    if (!o.StandardFontTags) {
      DWORD attributeAt = tag.Length();
      tag.Printf(" style=\"%s", o.BraceOpen != nullptr ? o.BraceOpen : "");
      DWORD bare = tag.Length();
      const char* from = typed ? std::strstr(t, "list-style-type: ") : nullptr;
      if (from != nullptr) tag.Add(from);
      PabFields d = Fields(l);
      if (d.LineSpacing == 2) tag.Add("line-height: 200%; ");
      else if (d.LineSpacing != 0) tag.Add("line-height: 150%; ");
      Spacing(c, "margin-top: ", d.SpacingBefore, &tag);
      Spacing(c, "margin-bottom: ", d.SpacingAfter, &tag);
      ItemFontCss(w, &tag);
      if (tag.Length() == bare) {
        std::string head(tag.Text(), attributeAt);
        tag.Assign(head.c_str());
      } else {
        tag.Printf("%s\"", o.BraceClose != nullptr ? o.BraceClose : "");
      }
    }
  }
  tag.Add(">");
  OutAppend(c, kSelectOutput, tag.Text());
  PushCloseTag(c, "</li>");
}

void CloseLevel(ConversionContext* c, RendererState& f) {
  const RecordNode* level = Level(f, f.ListDepth);
  bool closed = Close(c, level != nullptr && IsNumbered(level) ? "</ol>" : "</ul>") != 0;
  if (!closed) return;
  if (IsTagOpen(c, kMainStack, "</li>", 1)) Close(c, "</li>");
  DropLevel(f);
}

void WriteListParagraph(Writer& w, RecordNode* l, bool numbered) {
  ConversionContext* c = w.c;
  RendererState& f = w.Frame();
  WORD f0 = FirstLine(l);
  WORD depth = f.ListDepth;
  RecordNode* current = Level(f, depth);
  if (depth > 0 && (current == nullptr || HasId(c, current, w.id))) {
    if (!StartsWithGraphicOrTable(w.ref)) Close(c, "</li>");
    OpenItem(w, l, numbered);
    return;
  }
  bool keep = depth == 0 || f0 < FirstLine(current) || (f0 == FirstLine(current) && SameKind(l, current));
  bool newList = false;
  if (depth > 0) {
    if (FirstLine(current) == f0 && SameKind(l, current)) {
      Close(c, "</li>");
      OpenItem(w, l, numbered);
      return;
    }
    WORD found = 0;
    for (WORD d = depth; d >= 1 && found == 0; --d) {
      RecordNode* level = Level(f, d);
      if (level == nullptr || HasId(c, level, w.id) || FirstLine(level) <= f0) found = d;
    }
    if (found > 0) {
      while (f.ListDepth > found) CloseLevel(c, f);
      RecordNode* level = Level(f, found);
      bool stop = level == nullptr || HasId(c, level, w.id) || (FirstLine(level) == f0 && IsNumbered(level) && numbered);
      if (!stop) {
        if (!keep) {
          newList = true;
        } else {
          CloseLevel(c, f);
          keep = false;
        }
      }
    }
  }
  if (!newList && f.ListDepth > 0 && keep) {
    OpenItem(w, l, numbered);
    return;
  }
  OpenList(w, l, numbered);
  OpenItem(w, l, numbered);
}

// -- blocks ------------------------------------------------------------------------

const char* AlignmentAttribute(Writer& w) {
  ConversionContext* c = w.c;
  if (c->Writer.Pab.CurrentDefinition == 0 || IsFirstRecord(w.ref) || IsSecondAfterDefinition(w.ref)) return "";
  // The one field, read as ReadPabFields reads it.
  switch (recfield::Word(CurrentDefinition(c), offsetof(CDPABDEFEXT, JustifyMode))) {
    case 1:
      return " align='right'";
    case 2:
      return " align='justify'";
    case 3:
      return " align='center'";
    case 0:
      return w.Frame().TableDepth > 0 ? " align='left'" : "";
    default:
      return "";
  }
}

void WriteLegacyBlock(Writer& w) {
  ConversionContext* c = w.c;
  const ConversionOptions& o = w.Options();
  if (IsTagOpen(c, kMainStack, "</p>", 1)) Close(c, "</p>");
  const RecordNode* def = CurrentDefinition(c);
  if (def == nullptr || IsFirstRecord(w.ref) || IsSecondAfterDefinition(w.ref)) return;
  bool rtl = c->Writer.Paragraph.RightToLeft != 0;
  CssText tag;
  WORD align = Fields(def).Alignment;
  if (align == 1 || align == 2 || align == 3) {
    static constexpr const char* kOpen[] = {"", "<div align='right'", "<div align='justify'", "<div align='center'"};
    tag.Add(kOpen[align]);
    if (align == 1 && rtl) {
      tag.Add(" style='direction: rtl;");
      SmallFontLineHeight(w.ref, false, &tag);
      tag.Add("'>");
    } else if (align == 1) {
      SmallFontLineHeight(w.ref, true, &tag);
      tag.Add(">");
    } else {
      tag.Add(rtl ? " style='direction: rtl;'>" : ">");
    }
    OutAppend(c, kSelectOutput, tag.Text());
    PushCloseTag(c, "</div>");
    return;
  }
  if (align != 0) {
    WriteLineBreak(c, 1, 0);
    RendererState& f = w.Frame();
    f.LineWidth[f.TableDepth < kRenderTableSlots ? f.TableDepth : 0] = 0;
    return;
  }
  const char* element = o.UsePTags ? "p" : "div";
  if (rtl) {
    tag.Printf("<%s style='direction: rtl;", element);
    SmallFontLineHeight(w.ref, false, &tag);
    tag.Add("' align='right'>");
  } else {
    tag.Printf(!o.AllowEmptyDivs || o.EPubRendering ? "<%s align='left'" : "<%s", element);
    SmallFontLineHeight(w.ref, true, &tag);
    tag.Add(">");
  }
  OutAppend(c, kSelectOutput, tag.Text());
  PushCloseTag(c, o.UsePTags ? "</p>" : "</div>");
}

const RecordNode* FindBorder(const RecordNode* ref) {
  for (const RecordNode* n = ref->Next; n != nullptr; n = n->Next) {
    switch (n->Signature) {
      case cdsig::kBorderInfo:
        return n;
      case cdsig::kPabReference:
      case cdsig::kTableBegin:
      case cdsig::kNestedTableBegin:
      case cdsig::kBegin:
      case cdsig::kText:
        return nullptr;
      default:
        break;
    }
  }
  return nullptr;
}

// " vspace" and " hspace" from the border's margins.
void BorderSpace(const RecordNode* border, CssText* tag) {
  if (border == nullptr) return;
  WORD top = recfield::Word(border, 36), left = recfield::Word(border, 38);
  WORD bottom = recfield::Word(border, 40), right = recfield::Word(border, 42);
  if (top != 0 || bottom != 0) tag->Printf(" vspace=\"%d\"", top > bottom ? top : bottom);
  if (left != 0 || right != 0) tag->Printf(" hspace=\"%d\"", left > right ? left : right);
}

// Records that end the search for a paragraph's HTML attributes: the next
// paragraph, a graphic, a table record, a hotspot, a group that is not text.
bool EndsIdNameSearch(const RecordNode* n) {
  switch (n->Signature) {
    case cdsig::kPabReference:
    case cdsig::kGraphic:
    case cdsig::kTableBegin:
    case cdsig::kTableCell:
    case cdsig::kTableEnd:
    case cdsig::kNestedTableBegin:
    case cdsig::kNestedTableCell:
    case cdsig::kNestedTableEnd:
    case cdsig::kV4HotspotBegin:
      return true;
    case cdsig::kBegin:
      return !IsBeginOf(n, {cdsig::kText, cdsig::kBidiText});
    default:
      return false;
  }
}

// The class text of the paragraph's HTML attributes record (CDIDNAME) after
// the reference, escaped for a quoted attribute; empty when there is none.
// Class texts longer than kIdClassInput bytes are cut there.
void ParagraphIdClass(Writer& w, char* out, DWORD size) {
  out[0] = '\0';
  for (const RecordNode* n = w.ref->Next; n != nullptr && !PastRange(w.c, n) && !EndsIdNameSearch(n); n = n->Next) {
    if (n->Signature != cdsig::kIdName) continue;
    const char* text = nullptr;
    WORD length = 0;
    if (!HtmlAttributeClass(n, &text, &length)) {
      // The paragraph keeps its style rule.
      NN_CORRUPT_RECORD(n->Signature, 0, "HTML attribute lengths pass the record's end");
      return;
    }
    if (length > kIdClassInput) length = kIdClassInput;
    AppendEscapedHTMLText(w.c, text, length, out, size, 1, 0, 0, 0);
    return;
  }
}

bool IsEmptyDeclaration(const char* t) {
  if (t[0] == '\0') return true;
  return strncasecmp(t, "margin-left: ", 13) == 0 && strcasecmp(t, kEmptyMargin) == 0;
}

// The style attribute of an inline block: the declarations (without a
// leading zero left margin in div blocks) and the extra ones.
void AddStyleAttribute(const ConversionOptions& o, const char* t, const char* extra, CssText* tag) {
  const char* open = o.BraceOpen != nullptr ? o.BraceOpen : "";
  const char* close = o.BraceClose != nullptr ? o.BraceClose : "";
  if (!o.UsePTags && std::strncmp(t, "margin-left: 0.00in; ", 21) == 0) t += 21;
  for (const char* part : {" style=\"", open, t, extra, close, "\""}) tag->Add(part);
}

// The opening of an inline block whose look is its style rule alone (no
// border, clear or restored rule), up to its alignment: made once per id
// and declarations for the document, as WriteCssBlock makes it. Null when
// it is not kept (no style map records, a high id, no memory).
const PabListRecords::MadeBlock* RuleBlock(Writer& w, const char* t) {
  PabListRecords* records = w.c->Writer.Pab.Records;
  if (records == nullptr || w.id >= kRuleIdSlots) return nullptr;
  try {
    if (records->Blocks.size() <= w.id) records->Blocks.resize(kRuleIdSlots);
    PabListRecords::MadeBlock& b = records->Blocks[w.id];
    if (b.Declarations != t) {
      b.Declarations = nullptr;
      const ConversionOptions& o = w.Options();
      b.Empty = IsEmptyDeclaration(t);
      CssText tag;
      if (!b.Empty) {
        tag.Add(o.UsePTags ? "<p" : "<div");
        AddStyleAttribute(o, t, "", &tag);
      }
      b.Text.assign(tag.Text(), tag.Length());
      b.Declarations = t;
    }
    return &b;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void WriteCssBlock(Writer& w) {
  ConversionContext* c = w.c;
  const ConversionOptions& o = w.Options();
  const char* open = o.BraceOpen != nullptr ? o.BraceOpen : "";
  const char* close = o.BraceClose != nullptr ? o.BraceClose : "";
  const char* t = PabDeclarations(c, w.id);
  bool inlineForm = o.MoveStylesInline;
  const RecordNode* border = nullptr;
  if (inlineForm || (!IsTextRecord(w.ref->Next) && !(w.ref->Next != nullptr && w.ref->Next->Signature == cdsig::kBegin))) {
    border = FindBorder(w.ref);
  }
  if (inlineForm && border == nullptr && !c->Writer.PendingClear && c->Writer.Paragraph.RestoredRule == nullptr) {
    if (const PabListRecords::MadeBlock* made = RuleBlock(w, t); made != nullptr && !made->Empty) {
      if (w.ref->Next != nullptr && w.ref->Next->Signature == cdsig::kParagraph) w.Frame().PendingLineBreak = 1;
      CssText tag;
      tag.AddBytes(made->Text.data(), made->Text.size());
      PushCloseTag(c, o.UsePTags ? "</p>" : "</div>");
      tag.Add(AlignmentAttribute(w));
      tag.Add(">");
      OutAppendLength(c, kSelectOutput, tag.Text(), tag.Length());
      return;
    }
  }
  CssText extra;
  if (border != nullptr) {
    CssText css;
    BorderInfoToCss(border, c, &css);
    if (css.Length() > 1) extra.Printf(" %s", css.Text());
  }
  if (c->Writer.PendingClear) extra.Add("clear:both;");
  bool empty = inlineForm ? IsEmptyDeclaration(t) : t[0] == '\0';
  if (inlineForm && w.ref->Next != nullptr && w.ref->Next->Signature == cdsig::kParagraph) w.Frame().PendingLineBreak = 1;
  // Without a block the paragraph still starts on a new line: the break
  // stays pending for the text after it.
  if (inlineForm && empty && border == nullptr && !o.AllowEmptyDivs) {
    w.Frame().PendingLineBreak = 1;
    return;
  }

  char idClass[kIdClassSize];
  idClass[0] = '\0';
  if (!inlineForm && o.CheckParaIDs) ParagraphIdClass(w, idClass, sizeof idClass);
  const CssRule* rule = c->Writer.Paragraph.RestoredRule;
  const char* ruleElement = RestoredRuleElement(rule);
  char ruleClass[kIdClassSize];
  ruleClass[0] = '\0';
  if (const char* cls = RestoredRuleClass(rule); cls[0] != '\0') {
    AppendEscapedHTMLText(c, cls, static_cast<WORD>(std::strlen(cls)), ruleClass, sizeof ruleClass, 1, 0, 0, 0);
  }
  const char* clearStyle = c->Writer.PendingClear ? " style=\"clear:both;\"" : "";
  const bool classWritten = idClass[0] != '\0';

  const char* element = ruleElement[0] != '\0' ? ruleElement : o.UsePTags ? "p" : "div";
  CssText tag;
  tag.Add("<");
  tag.Add(element);
  if (ruleElement[0] != '\0') {
    // The element of the restored rule, with its class when it has one.
    if (ruleClass[0] != '\0') tag.Printf(" class=\"%s\"%s", ruleClass, clearStyle);
  } else if (idClass[0] != '\0') {
    tag.Printf(" class=\"%s\"%s", idClass, clearStyle);
  } else if (ruleClass[0] != '\0') {
    tag.Printf(" class=\"%s\"", ruleClass);
    if (inlineForm && o.UsePTags) {
      tag.Add(clearStyle);
    } else if (inlineForm && c->Writer.PendingClear) {
      tag.Add(" style=\"clear:both;");
      SmallFontLineHeight(w.ref, false, &tag);
      tag.Add("\"");
    } else if (inlineForm) {
      SmallFontLineHeight(w.ref, true, &tag);
    }
  } else if (inlineForm && !empty) {
    AddStyleAttribute(o, t, extra.Text(), &tag);
  } else if (extra.Length() >= 2) {
    tag.Printf(" style=\"%s%s", open, extra.Text());
    if (inlineForm && !o.UsePTags) SmallFontLineHeight(w.ref, false, &tag);
    tag.Printf("%s\"", close);
  } else if (!o.UsePTags) {
    SmallFontLineHeight(w.ref, true, &tag);
  }
  if (ruleElement[0] != '\0') PushCloseTag(c, CloserOf(element).c_str());
  else PushCloseTag(c, o.UsePTags ? "</p>" : "</div>");
  c->Writer.PendingClear = 0;
  if (!o.EPubRendering) BorderSpace(border, &tag);
  if (inlineForm || !o.EPubRendering) tag.Add(AlignmentAttribute(w));
  if (inlineForm || o.SuppressDivInfo || classWritten || rule != nullptr || t[0] == '\0') tag.Add(">");
  else tag.Printf(" class=\"pabid%d\">", w.id);
  OutAppend(c, kSelectOutput, tag.Text());
}

} // namespace

STATUS WriteParagraphReference(ConversionContext* context, WORD stopSignature, WORD) {
  if (context == nullptr || context->Writer.CurrentRecord == nullptr) return nnstatus::kMissingArgument;
  RendererState& f = context->Writer.Frame;
  RecordNode* ref = context->Writer.CurrentRecord;
  if (f.PendingLineBreak == 0 || f.BreaksSuppressed != 0) {
    context->Writer.CurrentRecord = ref->Next;
    return NOERROR;
  }
  // A blank paragraph at the top of the item writes nothing.
  if (ref->Number < 5 && IsBlankParagraph(ref->Next)) {
    RecordNode* n = ref->Next;
    while (n != nullptr && n->Signature != cdsig::kParagraph && n->Signature != cdsig::kPabReference &&
           n->Signature != cdsig::kPabDefinition) {
      n = n->Next;
    }
    context->Writer.CurrentRecord = n;
    return NOERROR;
  }
  ParagraphState& p = context->Writer.Paragraph;
  p.PreviousDefinition = context->Writer.Pab.CurrentDefinition;
  f.PendingLineBreak = 0;
  Writer w{context, stopSignature, ref, CanonicalPabId(context, recfield::Word(ref, 2))};

  if (context->Options.RespectHiddenFormulas && f.HiddenCount > 0 && !PassHidden(w)) return NOERROR;
  context->Writer.Pab.CurrentDefinition = FindDefinitionIndex(w);
  RestoreRule(w);
  if (!CloseBlockBefore(w)) return NOERROR;

  const RecordNode* def = CurrentDefinition(context);
  p.RightToLeft = (recfield::Word(def, offsetof(CDPABDEFEXT, Flags2)) & kPab2Rtl) != 0 ? 1 : 0;
  if (context->Options.ForceParagraphs) Close(context, "</p>");
  bool bare = IsBare(w);
  bool numbered = false;
  RecordNode* list = FindAnyListDefinition(context, w.id, &numbered);
  if (list != nullptr && (Fields(list).Flags & kListBits) != 0) {
    WriteListParagraph(w, list, numbered);
  } else if (!bare && context->Options.StandardFontTags) {
    WriteLegacyBlock(w);
  } else if (!bare) {
    WriteCssBlock(w);
  }
  p.LastPabId = w.id;
  context->Writer.CurrentRecord = w.ref->Next;
  return NOERROR;
}
