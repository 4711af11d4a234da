// Tabbed and caption tables: the per-depth flags a pre-table record sets,
// the CSS tab strip and its panels (TabbedTablesInCSS), the static tab box
// above every row (PlenthornTabs, the default) and the accordion panels of
// a captions table (SupportRico). Other display kinds are ordinary tables.
//
// The page that shows the output supplies the switchTab function, the tab
// list's CSS and the accordion library.
#include "records/color_value.h"
#include "session/conversion_context.h"
#include "session/text_format.h"
#include "records/record_header.h"
#include "writer/font_tags.h"
#include "writer/open_tags.h"
#include "writer/output_buffer.h"
#include "writer/table_shared.h"
#include "records/table_records.h"
#include "writer/text_escape.h"

#include <cstring>
#include <vector>

using namespace table;

namespace {

// The label text of a label record (at most 128 bytes, to its NUL); false
// (logged) when the text has no terminator within the record.
bool LabelText(const RecordNode* label, std::string* text) {
  if (label->Length < kLabelText) return false;
  const DWORD room = std::min<DWORD>(label->Length - kLabelText, kLabelTextSize);
  const char* at = reinterpret_cast<const char*>(label->Data + kLabelText);
  const void* nul = std::memchr(at, '\0', room);
  if (nul == nullptr) {
    NN_CORRUPT_RECORD(label->Signature, 0, "label text without terminator");
    return false;
  }
  text->assign(at, static_cast<const char*>(nul));
  return true;
}

bool IsTabLabel(const RecordNode* n) { return n->Signature == kLabel && (Word(n, kLabelFlags) & kTabLabel) != 0; }

// The first tab label from a record up to the next cell or the end of the
// table (labels of nested tables skipped); with toNextCell the search ends
// at the next cell too.
const RecordNode* FindTabLabel(const RecordNode* from, bool toNextCell) {
  int nesting = 0;
  for (const RecordNode* n = from; n != nullptr; n = n->Next) {
    if (IsBegin(n->Signature)) ++nesting;
    if (IsEnd(n->Signature)) {
      if (nesting == 0) return nullptr;
      --nesting;
      continue;
    }
    if (nesting != 0) continue;
    if (toNextCell && IsCell(n->Signature)) return nullptr;
    if (IsTabLabel(n)) return n;
  }
  return nullptr;
}

const char* TabColor(const ConversionContext* c, int text, const char* fallback) {
  const char* value = c->Options.Texts[text];
  return value != nullptr && value[0] != '\0' ? value : fallback;
}

// The tab strip written before a tabbed table with TabbedTablesInCSS.
void WriteTabStrip(TableCall& t, const RecordNode* preTable) {
  ConversionContext* c = t.c;
  const int number = c->Writer.Frame.TableCounter + 1;
  const RecordNode* begin = preTable->Next;
  while (begin != nullptr && !IsBegin(begin->Signature)) {
    if (IsCell(begin->Signature) || IsEnd(begin->Signature)) return;
    begin = begin->Next;
  }
  if (begin == nullptr) return;
  std::vector<const RecordNode*> labels;
  int nesting = 0;
  for (const RecordNode* n = begin->Next; n != nullptr; n = n->Next) {
    if (IsBegin(n->Signature)) ++nesting;
    if (IsEnd(n->Signature)) {
      if (nesting == 0) break;
      --nesting;
      continue;
    }
    if (nesting == 0 && IsTabLabel(n)) labels.push_back(n);
  }
  // The document's first strip keeps the plain ids the page's style sheet
  // names; later ones carry their table number, so that no id repeats.
  RendererState& f = c->Writer.Frame;
  const bool numbered = f.TabStripCounter != 0;
  if (f.TabStripCounter < 0xFFFF) ++f.TabStripCounter;
  if (numbered) OutPrintf(c, kSelectOutput, "<div id=\"ttbl%d\"></div><ul id=\"tabnav%d\">", number, number);
  else OutPrintf(c, kSelectOutput, "<div id=\"ttbl%d\"></div><ul id=\"tabnav\">", number);
  const int count = static_cast<int>(labels.size());
  const char* onclick = c->Options.OutputLanguage == kLanguageXhtml ? "onclick" : "onClick";
  for (int k = 1; k <= count; ++k) {
    if (numbered) OutPrintf(c, kSelectOutput, "<li id=\"t%dtab%d\">", number, k);
    else OutPrintf(c, kSelectOutput, "<li id=\"tab%d\">", k);
    OutPrintf(c, kSelectOutput, "<a href=\"#ttbl%d\" id='t%dlink%d' %s=\"switchTab(%d, %d, %d)\" ", number, number, k,
              onclick, count, number, k);
    if (k == 1) {
      OutPrintf(c, kSelectOutput, "style=\"color: %s; background: %s\">", TabColor(c, kTextTabSelText, "#ffffcc"),
                TabColor(c, kTextTabSelBackground, "#cccc99"));
    } else {
      OutPrintf(c, kSelectOutput, "style=\"color: %s; background: %s\">", TabColor(c, kTextTabNoSelText, "#333333"),
                TabColor(c, kTextTabNoSelBackground, "#999966"));
    }
    std::string text;
    if (LabelText(labels[k - 1], &text)) AppendHTMLTextAtCursor(c, text.data(), static_cast<WORD>(text.size()), 1, 0);
    OutAppend(c, kSelectOutput, "</a></li>");
  }
  OutAppend(c, kSelectOutput, "</ul>");
}

} // namespace

void NotePreTable(TableCall& t, const RecordNode* preTable) {
  ConversionContext* c = t.c;
  const ConversionOptions& o = c->Options;
  RendererState& f = c->Writer.Frame;
  f.PreTableBegin = const_cast<RecordNode*>(preTable);
  // A pre-table record past the deepest entry leaves the eighth table's state alone.
  if (f.TableDepth >= kMaxRenderTableDepth) return;
  TableDepthState& next = NextTable(c);
  next.PreTable = preTable;
  const BYTE kind = Byte(preTable, kPreDisplayKind);
  const bool tabbed = kind == kKindTabbed || (kind == kKindProgrammable && (Dword(preTable, kPreFlags) & kPreTabsShown) != 0);
  next.Tabbed = tabbed ? 1 : 0;
  next.Captions = kind == kKindCaptions && o.SupportRico ? 1 : 0;
  if (o.LogImprovements && tabbed) ++f.Improvements;
  if (o.LogImprovements && (Dword(preTable, kPreSizing1) != 0 || Dword(preTable, kPreSizing2) != 0)) ++f.Improvements;
  if (tabbed && o.TabbedTablesInCSS) WriteTabStrip(t, preTable);
}

void WriteTabPanel(TableCall& t, int row) {
  ConversionContext* c = t.c;
  const TableDepthState& d = CurrentTable(c);
  OutPrintf(c, kSelectOutput, "<div id=\"ttbl%drow%d\" style=\"display: %s\">", int{d.TableNumber}, row + 1,
            row == 0 ? "block" : "none");
  PushCloseTagValue(c, kMainStack, "</div>", c->Writer.Frame.TableDepth);
}

void WriteTabBox(TableCall& t, const RecordNode* cell, int row) {
  ConversionContext* c = t.c;
  const ConversionOptions& o = c->Options;
  RendererState& f = c->Writer.Frame;
  const TableDepthState& d = CurrentTable(c);
  const bool xml = (o.EventFlags & kEventXmlEntities) != 0;
  std::string scratch;
  const TableDepthState& outer = f.Tables[f.TableDepth > 0 ? f.TableDepth - 1 : 0];
  const char* around = f.TableDepth > 1 ? outer.CellColor : "";
  const int columns = [&] {
    const CellSide* side = SideOf(cell);
    const TableSide* shape = side != nullptr && side->TableBegin != nullptr
                                 ? static_cast<const TableSide*>(side->TableBegin->SideData)
                                 : nullptr;
    return shape != nullptr && shape->Columns > 1 ? int{shape->Columns} : 1;
  }();
  // The box's tags up to its label's cell, written at once when they fit.
  TagWrites w(c);
  char digits[kDecimalTextSize];
  w.Add("<tr style='padding-top: 4px; '><td ");
  // The box spans the row so that the row is as wide as the column group.
  if (columns > 1) w.Add({"colspan='", DecimalText(columns, digits), "' "});
  w.Add("width='100%' style='border: none; ");
  if (o.EPubRendering) {
    if (around[0] == '\0') w.Add("background:rgb(255,255,255);");
    if (around[0] != '\0') w.Add({"background:", around, ";"});
    w.Add("'>");
  } else if (around[0] == '\0') {
    w.Add("' bgcolor='#ffffff'>");
  } else {
    w.Add({"' bgcolor='", around, "'>"});
  }
  w.Add({"<div style='margin-left: ", DecimalText(f.TableDepth * 5 + 2, digits),
         "px; position: relative; margin-top: 2px; '><table "});
  const char* shadow = "";
  if ((o.Css3Mask & kCss3Box) != 0) {
    shadow = c->Writer.Paragraph.RightToLeft != 0 ? "box-shadow:-1px 0px 1px #888888;" : "box-shadow:1px 0px 1px #888888;";
  }
  w.Add({"cellspacing='0' cellpadding='0' border='0' style=\"margin-top:2px;margin-left:2px;border-bottom: none; "
         "border-left: 1px solid #000000; border-right: 1px solid #000000; border-top: 1px solid #000000;",
         shadow});
  // The row's colour, and the box's width from the row's first tab label.
  std::string colourStyle;
  char attribute[kColorAttributeSize];
  CellColorAttribute(t, cell, row, CellColumn(cell), colourStyle, false, attribute);
  const RecordNode* label = FindTabLabel(cell->Next, true);
  std::string text;
  const bool haveLabel = label != nullptr && LabelText(label, &text);
  const int percent = haveLabel ? static_cast<int>((text.size() + 3) / 4 + 15) : 10;
  if (!o.StandardFontTags) {
    w.Add({std::string_view(colourStyle.c_str()), "width:", DecimalText(percent, digits), "%;\""});
  } else {
    w.Add({std::string_view(colourStyle.c_str()), "\" width='", DecimalText(percent, digits), "%'"});
  }
  w.Add(attribute);
  w.Add("><tr><td>");
  w.Flush();
  const RecordNode* options = d.PreTable != nullptr ? d.PreTable->Next : nullptr;
  while (options != nullptr && options->Signature != kTabOptions && !IsBegin(options->Signature)) options = options->Next;
  if (options != nullptr && options->Signature != kTabOptions) options = nullptr;
  const OpenTagMark mark = MarkOpenTags(c, kMainStack);
  if (options != nullptr) {
    ColorValue colour{};
    const bool coloured = options->Length >= kTabColorRecord;
    if (coloured) {
      colour = ColorValue{Word(options, kTabColor), Byte(options, kTabColor + 2), Byte(options, kTabColor + 3),
                          Byte(options, kTabColor + 4), 0};
    }
    WriteFontStartTags(Dword(options, kTabFont), coloured ? &colour : nullptr, nullptr, c, 0, 1, 0, 0, 0);
  } else {
    OutAppend(c, kSelectOutput, "<span style=\"font-size: 10pt; color: rgb(0,0,0); font-family: sans-serif; \">");
  }
  OutAppend(c, kSelectOutput, "<font color=\"#000000\" size=\"4\">&#x2302;</font>");
  if (haveLabel) {
    AppendHTMLTextAtCursor(c, text.data(), static_cast<WORD>(text.size()), 1, 0);
  } else {
    OutAppend(c, kSelectOutput, xml ? "&lt;No&#160;tab&#160;label&gt;" : "&lt;No&nbsp;tab&nbsp;label&gt;");
  }
  OutAppend(c, kSelectOutput, xml ? "&#160;" : "&nbsp;");
  if (options != nullptr) {
    // The tags the label's font opened.
    while (c->Writer.MainStack != nullptr && !IsMarkedNode(c->Writer.MainStack, mark)) {
      CloseTagsThrough(c, kMainStack, nullptr, 1, 0, 0, 0, 0);
    }
  } else {
    OutAppend(c, kSelectOutput, "</span>");
  }
  OutAppend(c, kSelectOutput, "</td></tr></table></div></td></tr>");
  (void)scratch;
}

void OpenAccordionPanel(TableCall& t, const RecordNode* cell, int row) {
  ConversionContext* c = t.c;
  const TableDepthState& d = CurrentTable(c);
  const int number = d.TableNumber;
  OutPrintf(c, kSelectOutput, "<div id=\"ricoTbl%dRow%d\">", number, row + 1);
  PushCloseTag(c, "</div>");
  const RecordNode* label = FindTabLabel(cell->Next, false);
  std::string text;
  if (label != nullptr && LabelText(label, &text)) {
    OutPrintf(c, kSelectOutput, "<div id=\"ricoTbl%dCaption%d\" class=\"accordionTabTitleBar\">", number, row + 1);
    AppendHTMLTextAtCursor(c, text.data(), static_cast<WORD>(text.size()), 1, 0);
    OutAppend(c, kSelectOutput, "</div>");
  }
  OutPrintf(c, kSelectOutput, "<div id=\"ricoTbl%dContent%d\" class=\"accordionTabContentBox\">", number, row + 1);
  PushCloseTag(c, "</div>");
  OutAppend(c, kSelectOutput, "<table border=\"0\">");
  PushCloseTag(c, "</table>");
}
