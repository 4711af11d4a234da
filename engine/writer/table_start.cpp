// The markup that opens a table: the alignment div, the table start tag with
// its attributes and inline CSS, the caption and the column group; and the
// simpler encapsulating start tag of a rendering that begins inside a table.
//
// Stored texts written into attributes (id, name, class, title, caption) go
// through the text escaper; the author's style keeps its quote choice with
// that quote, '<' and '&' escaped. The rest of the free attribute text is
// written as stored.
#include "session/conversion_context.h"
#include "session/option_string.h"
#include "writer/html_attributes.h"
#include "writer/open_tags.h"
#include "writer/output_buffer.h"
#include "writer/paragraph_css.h"
#include "writer/table_shared.h"
#include "records/table_records.h"
#include "writer/table_writer.h"
#include "writer/text_escape.h"

#include <algorithm>

#include <cstdlib>
#include <cstring>

using namespace table;

namespace {

// In twips: 28800 are 20 inches, or 1920 pixels by TwipsToPixels. The limit also lets
// FirstRowWidth return its result as a WORD.
constexpr WORD kMaxTableWidth = 28800;
// A "LarimDataTable=" value outside 0 to this number counts as mode 0.
constexpr int kMaxDataMode = 4;

// Looking back from the table begin for its pre-table, attribute and
// border-info records, up to a paragraph reference or a text record.
void LookBackForRecords(TableCall& t, const RecordNode* begin, TableDepthState& d, bool wantRecords) {
  // The walk goes backwards, so of several attribute or border records the one nearest the begin
  // is kept; a record already in t stays. A pre-table record ends the search, so records in front
  // of it are not looked at.
  for (const RecordNode* n = begin->Prev; n != nullptr; n = n->Prev) {
    const WORD s = n->Signature;
    if (s == kPabReference || IsText(s)) return;
    if (s == kPreTable) {
      d.PreTable = n;
      return;
    }
    // Without wantRecords the walk looks for the pre-table record alone and leaves t as it is.
    if (!wantRecords) continue;
    if (s == kTableAttributes && t.attributes == nullptr) {
      t.attributes = n;
      // Besides noting the record, this fills t.other and, from a "Caption=" directive, t.caption;
      // WriteTableStart reads both later.
      TakeOtherText(t, n, true);
    }
    if (s == kBorderInfo && t.border == nullptr) t.border = n;
  }
}

// Writes an attribute value escaped: " name='value'".
void EscapedAttribute(ConversionContext* c, const char* name, const char* text, WORD length) {
  // An empty text writes no attribute at all, rather than an empty one.
  if (length == 0) return;
  WriteJoined(c, {" ", name, "='"});
  AppendHTMLTextAtCursor(c, text, length, 1, 0);
  OutAppend(c, kSelectOutput, "'");
}

// The author's style text: trailing blanks cut, ";" added.
std::string AuthorStyle(const HtmlAttributeTexts& texts) {
  std::string style(texts.Text[kAttrStyle], texts.Length[kAttrStyle]);
  // The stored length may run past a zero byte; the text is cut at the first one. c_str() ends in
  // a zero, so the scan stays inside the string even when the text holds none.
  style.resize(std::strlen(style.c_str()));
  TrimTrailing(style);
  // The closing ";" lets generated declarations be appended directly: "color:red  " becomes
  // "color:red;". A text that was blank stays empty, which WriteTableStart takes as no author
  // style.
  if (!style.empty() && style.back() != ';') style += ';';
  return style;
}

// " style='...'" (or with '"' when the text holds a '\''), the quote used
// and '<', '&' escaped.
void StyleAttribute(ConversionContext* c, const std::string& style) {
  if (style.empty()) return;
  // A style holding an apostrophe is put in double quotes, so font-family:'Arial' keeps its
  // apostrophes unescaped. Double quotes inside such a style then become &quot;.
  const char quote = style.find('\'') != std::string::npos ? '"' : '\'';
  // Most styles hold nothing to escape: found by block scans, they go as
  // they are, in the same one write.
  const std::string_view quoteText(&quote, 1);
  if (std::memchr(style.data(), quote, style.size()) == nullptr &&
      std::memchr(style.data(), '<', style.size()) == nullptr &&
      std::memchr(style.data(), '&', style.size()) == nullptr) {
    WriteJoined(c, {" style=", quoteText, style, quoteText});
    return;
  }
  std::string out = " style=";
  out.reserve(style.size() + 16);
  out += quote;
  // Runs of bytes that stay as they are go at once.
  const char* run = style.data();
  const char* const end = run + style.size();
  // run marks the first byte not yet copied. For "a<b" the loop appends "a" and "&lt;" and moves
  // run to "b", which the append after the loop adds.
  for (const char* p = run; p != end; ++p) {
    const char ch = *p;
    if (ch != quote && ch != '<' && ch != '&') continue;
    out.append(run, static_cast<std::size_t>(p - run));
    if (ch == quote) out += quote == '"' ? "&quot;" : "&#39;";
    else if (ch == '<') out += "&lt;";
    else out += "&amp;";
    run = p + 1;
  }
  // The rest after the last escaped byte; without this the end of the style would be lost.
  out.append(run, static_cast<std::size_t>(end - run));
  out += quote;
  OutWrite(c, kSelectOutput, out.data(), static_cast<DWORD>(out.size()));
}

bool Has(const std::string& style, const char* property) {
  // An empty style has no property, so the callers need not test for a missing author style first.
  return !style.empty() && CssHasProperty(style.c_str(), property) != 0;
}

// Layout flags of the depth from the table begin and the pre-table record.
void SetLayout(TableDepthState& d, const RecordNode* begin) {
  d.V4Horizontal = Word(begin, kBeginV4Horizontal);
  d.V4Vertical = Word(begin, kBeginV4Vertical);
  // Fixed layout without fitting is the starting point; the cases below change it. PreTable must
  // be settled before this call, since the last case depends on it.
  d.FixedLayout = 1;
  d.FitToWindow = 0;
  const WORD flags = Word(begin, kBeginFlags);
  // The fit flag of the begin record decides alone: the pre-table record's column sizing is then
  // not looked at.
  if ((flags & kTableFit) != 0) {
    d.FitToWindow = 1;
    d.FixedLayout = 0;
    return;
  }
  if (d.PreTable == nullptr || (Dword(d.PreTable, kPreFlags) & kPreFitOptions) == 0) return;
  const int columns = Byte(d.PreTable, kPreColumns);
  // One bit for each column, 32 to a word: column 40 is bit 8 of the second word.
  const DWORD sizing[2] = {Dword(d.PreTable, kPreSizing1), Dword(d.PreTable, kPreSizing2)};
  bool allFixed = true;
  for (int k = 0; k < columns && k < kMaxColumns; ++k) {
    if ((sizing[k / 32] & (DWORD{1} << (k % 32))) == 0) allFixed = false;
  }
  // One column with a clear bit is enough to make the table fit the window. With no columns the
  // loop does not run and the table does not fit. FixedLayout stays 1 either way.
  d.FitToWindow = allFixed ? 0 : 1;
}

// The first row's extent at nesting 0 (of the walked cells): twips, at
// most 28800; 0 when empty.
WORD FirstRowWidth(const TableCells& cells) {
  // The starting values lie outside the range of a WORD and are crossed, so a table without cells
  // in row 0 keeps low above high and gives 0.
  long low = 0x10000, high = -1;
  for (const TableCells::Cell& entry : cells.cells) {
    const RecordNode* cell = entry.node;
    // Cells come in record order, so the first one of another row ends the scan.
    if (CellRow(cell) != 0) break;
    low = std::min<long>(low, Word(cell, kCellLeft));
    high = std::max<long>(high, Word(cell, kCellRight));
  }
  if (low >= high) return 0;
  // The limit is applied before the cast, while the value is still a long. Cells at 0 to 4000 and
  // 4000 to 9000 give 9000.
  return static_cast<WORD>(std::min<long>(high - low, kMaxTableWidth));
}

// The cell-border survey over every cell at nesting 0 (the walked cells).
struct Survey {
  bool allOnes = true;
  bool noBorders = true;
};
Survey SurveyBorders(const ConversionContext* c, const TableCells& cells) {
  Survey s;
  // Both answers stay true when no survey is made, and likewise for a table without cells.
  if (!c->Options.CSSBorders || c->Options.SparseTable) return s;
  for (const TableCells::Cell& entry : cells.cells) {
    CellBorders w = BordersOf(entry.node);
    // A cell passes when its four sides are equal and 1. Such a cell also has a sum above 0, so
    // both answers can be true together only when no cell was looked at.
    if (!(w.AllEqual() && w.Top == 1)) s.allOnes = false;
    if (w.Sum() != 0) s.noBorders = false;
  }
  return s;
}


void WriteSpacing(ConversionContext* c, const RecordNode* border) {
  if (border == nullptr || c->Options.EPubRendering) return;
  // The four outer spacings are consecutive WORDs in the order top, left, bottom, right.
  const WORD top = Word(border, kBorderOuter), left = Word(border, kBorderOuter + 2);
  const WORD bottom = Word(border, kBorderOuter + 4), right = Word(border, kBorderOuter + 6);
  // The attribute holds one number for both sides, so the larger is taken: top 3 and bottom 5 give
  // vspace="5".
  if (top != 0 || bottom != 0) OutPrintf(c, kSelectOutput, " vspace=\"%d\"", int{std::max(top, bottom)});
  if (left != 0 || right != 0) OutPrintf(c, kSelectOutput, " hspace=\"%d\"", int{std::max(left, right)});
}

std::string BorderCss(TableCall& t) {
  if (t.border == nullptr) return "";
  CssText css;
  BorderInfoToCss(t.border, t.c, &css);
  return css.Text();
}

// The table CSS rule.
void TableRule(TableCall& t, const TableDepthState& d, bool authored, const std::string& author,
               const std::string& b, std::string& style) {
  std::string layout;
  // Fixed layout is left out when the first row has covered cells (CoveredFirstRow) or when the
  // author set table-layout.
  if (d.FixedLayout != 0 && d.CoveredFirstRow == 0 && !(authored && Has(author, "table-layout"))) {
    layout = "table-layout:fixed;";
  }
  if (!authored) {
    if (t.border == nullptr) style += "border-collapse:collapse;";
    style += layout + b;
    return;
  }
  // style already begins with the author's text. In CSS a later declaration of the same property
  // wins, so what the author set must not be added again.
  if (t.border == nullptr && !Has(author, "border-collapse")) style += "border-collapse:collapse;";
  style += layout;
  // An author's border drops the whole border text b, not single declarations of it.
  if (!Has(author, "border")) style += b;
}

void BordersAndSpacing(TableCall& t, TableDepthState& d, const RecordNode* begin, bool authored,
                       const std::string& author, std::string& style) {
  // Attributes go to the output at once, while declarations gather in style, which the caller
  // writes after this returns. So the tag must still be open here.
  ConversionContext* c = t.c;
  const ConversionOptions& o = c->Options;
  if (o.SparseTable) return;
  // The free text has been written into the tag by now, but t.other still holds it, so it can be
  // asked which attributes the tag already has.
  const bool borderGiven = t.haveOther && HasAttribute(t.other, "border=");
  if (!o.CSSBorders) {
    if (borderGiven) return;
    // Without CSS borders the table takes the top border width of the cell directly after the
    // begin record; if another record comes first, it gets 1.
    const RecordNode* next = begin->Next;
    if (next == nullptr || !IsCell(next->Signature)) {
      OutAppend(c, kSelectOutput, " border='1'");
      return;
    }
    OutPrintf(c, kSelectOutput, " border='%d'", BordersOf(next).Top);
    return;
  }
  const Survey s = SurveyBorders(c, t.cells);
  d.NoCellBorders = s.noBorders ? 1 : 0;
  // 0xFFFF stands for cells with borders not known to be uniform. It is replaced by 1 below when
  // each cell has 1 on all sides and the free text gives no border.
  d.CellBorderMode = s.noBorders ? 0 : 0xFFFF;
  if (!(t.haveOther && HasAttribute(t.other, "cellspacing="))) OutAppend(c, kSelectOutput, " cellspacing='0'");
  if (!(t.haveOther && HasAttribute(t.other, "cellpadding="))) OutAppend(c, kSelectOutput, " cellpadding='0'");
  const std::string b = BorderCss(t);
  const bool someBorders = !s.noBorders;
  // The same condition as in TableRule, for the paths below that do not go through it.
  const std::string fixed = d.FixedLayout != 0 && d.CoveredFirstRow == 0 &&
                                    !(authored && Has(author, "table-layout"))
                                ? "table-layout:fixed;"
                                : "";
  if (s.allOnes && !borderGiven) {
    if (someBorders) {
      d.CellBorderMode = 1;
    } else {
      // Reached when both survey answers are true, which means the table has no cells.
      d.CellBorderMode = 0;
      if (FindNoCase(b.c_str(), "border=") != nullptr) {
        d.CellBorderMode = 1;
      } else if (!o.EPubRendering || (authored && Has(author, "width"))) {
        OutAppend(c, kSelectOutput, " border='0'");
      } else {
        style += "border:none;";
      }
    }
    WriteSpacing(c, t.border);
    if (someBorders || !b.empty()) {
      TableRule(t, d, authored, author, b, style);
    } else {
      style += fixed;
    }
    return;
  }
  const WORD borderStyle = Word(t.border, kBorderStyle);
  // allOnes can still be true here only when the free text gave a border, since the branch above
  // took the other case. Unlike the path below, this one adds no border='0'.
  if (someBorders && (s.allOnes || (t.border != nullptr && borderStyle != 0))) {
    TableRule(t, d, authored, author, b, style);
    WriteSpacing(c, t.border);
    return;
  }
  if (FindNoCase(b.c_str(), "border=") == nullptr) OutAppend(c, kSelectOutput, " border='0'");
  if (someBorders || !b.empty()) {
    TableRule(t, d, authored, author, b, style);
    WriteSpacing(c, t.border);
    return;
  }
  style += fixed;
  WriteSpacing(c, t.border);
}

void ColumnGroup(ConversionContext* c, const TableDepthState& d, const RecordNode* begin) {
  // Widths fill the array from the front and a zero ends them, so a zero in front means there are
  // none and no group is written.
  if (d.ColumnWidths[0] == 0) return;
  const bool percent = (Word(begin, kBeginFlags) & kTableFit) != 0 ||
                       (d.PreTable != nullptr && (Dword(d.PreTable, kPreFlags) & kPreFitFirst) != 0);
  // The group's tags, written at once when they fit.
  TagWrites w(c);
  w.Add("<colgroup>");
  for (int k = 0; k < kMaxColumns && d.ColumnWidths[k] != 0; ++k) {
    char digits[kDecimalTextSize];
    if (!percent) {
      // 1440 twips give 96px.
      w.Add({"<col style=\"width:", DecimalText(TwipsToPixels(d.ColumnWidths[k]) & 0xFFFF, digits), "px;\" />"});
    } else if (d.TableWidth != 0) {
      // The width is widened to DWORD so that the product does not overflow. 2880 of 9000 twips
      // give 32%; fractions are cut, so three equal columns get 33% each and add up to 99%.
      w.Add({"<col style=\"width:", DecimalText(DWORD{d.ColumnWidths[k]} * 100 / d.TableWidth, digits), "%;\" />"});
    } else {
      // Without a table width there is nothing to divide by; the bare tag still keeps the later
      // columns in their places.
      w.Add("<col />");
    }
  }
  w.Add("</colgroup>");
  w.Flush();
}

} // namespace

// The order matters: the pre-table record and the cell walk come first, as layout, width and
// borders are derived from them. Then attributes are written as they are settled, while
// declarations collect in style and go out last, just before the tag closes.
STATUS WriteTableStart(TableCall& t, const RecordNode* begin) {
  ConversionContext* c = t.c;
  const ConversionOptions& o = c->Options;
  TableDepthState& d = CurrentTable(c);
  const WORD flags = Word(begin, kBeginFlags);
  // The pre-table record: as the loop met it, as the record list linked it
  // to the first cell, else looking back.
  if (d.PreTable == nullptr) {
    for (const RecordNode* n = begin->Next; n != nullptr && !IsEnd(n->Signature); n = n->Next) {
      if (!IsCell(n->Signature)) continue;
      // The link is used only when the cell's side data names this very begin record. The loop
      // ends at the first cell in either case.
      if (const CellSide* side = SideOf(n); side != nullptr && side->TableBegin == begin) d.PreTable = side->PreTable;
      break;
    }
  }
  if (t.attributes == nullptr || t.border == nullptr) LookBackForRecords(t, begin, d, true);
  if (t.border != nullptr && o.LogImprovements) ++c->Writer.Frame.Improvements;
  const bool accordion = d.Captions != 0 && o.SupportRico;
  d.AlignDiv = 0;
  // FirstRowWidth and SurveyBorders read the walked cells, so the walk must be done before both.
  if (!t.cells.built) WalkTableCells(t, begin);
  d.TableWidth = FirstRowWidth(t.cells);
  SetLayout(d, begin);
  if (accordion) {
    OutPrintf(c, kSelectOutput, "<div id=\"accordionTblDiv%d\">", int{d.TableNumber});
    // The close tag is registered together with the opening one, so that the two stay paired.
    PushCloseTag(c, "</div>");
  } else {
    const char* div = nullptr;
    if (!o.EPubRendering) {
      // Right alignment is tested first and wins when both flags are set. For EPub the centred
      // flag alone is looked at.
      if ((flags & kTableAlignRight) != 0) div = "<div align='right'>";
      else if ((flags & kTableCentred) != 0) div = "<div align='center'>";
    } else if ((flags & kTableCentred) != 0) {
      div = "<div style='margin-left:auto;margin-right:auto;width: 94%;'>";
    }
    if (div != nullptr) {
      OutAppend(c, kSelectOutput, div);
      PushCloseTag(c, "</div>");
      d.AlignDiv = 1;
    }
    OutAppend(c, kSelectOutput, "<table");
    HtmlAttributeTexts texts{};
    bool haveTexts = t.attributes != nullptr && ReadHtmlAttributeTexts(t.attributes, &texts);
    std::string author;
    bool wroteId = false;
    if (haveTexts) {
      EscapedAttribute(c, "id", texts.Text[kAttrId], texts.Length[kAttrId]);
      wroteId = texts.Length[kAttrId] != 0;
      EscapedAttribute(c, "name", texts.Text[kAttrName], texts.Length[kAttrName]);
      EscapedAttribute(c, "class", texts.Text[kAttrClass], texts.Length[kAttrClass]);
      author = AuthorStyle(texts);
      EscapedAttribute(c, "title", texts.Text[kAttrTitle], texts.Length[kAttrTitle]);
    }
    const bool authored = !author.empty();
    // Generated declarations are appended behind the author's, where they would override them;
    // hence the Has tests before each width is added.
    std::string style = author;
    // Table 3 gets the id tbl3 at the outer level and n2tbl3 at depth 2. A stored id takes
    // precedence.
    if (!wroteId && o.AutoTagTable) {
      char table[kDecimalTextSize];
      const std::string_view number = DecimalText(d.TableNumber, table);
      if (c->Writer.Frame.TableDepth <= 1) {
        WriteJoined(c, {" id='tbl", number, "'"});
      } else {
        char depth[kDecimalTextSize];
        WriteJoined(c, {" id='n", DecimalText(c->Writer.Frame.TableDepth, depth), "tbl", number, "'"});
      }
    }
    std::string mode;
    // The directive is taken out of the free text, so it does not end up as an attribute in the
    // tag.
    if (t.haveOther && TakeDirective(t.other, "LarimDataTable=", &mode)) {
      const long value = std::strtol(mode.c_str(), nullptr, 10);
      // Text that is no number reads as 0 through strtol, so it also gives mode 0.
      d.DataMode = value >= 0 && value <= kMaxDataMode ? static_cast<WORD>(value) : 0;
      // Modes 1 and 4 give header cells ids; the document's first such
      // table keeps the plain ones.
      if (d.DataMode == 1 || d.DataMode == 4) {
        RendererState& f = c->Writer.Frame;
        // NumberedIds is set from the counter before it is raised: 0 for the first such table, 1
        // for later ones. The counter stops at 0xFFFF, as wrapping to 0 would make a later table
        // look like the first.
        d.NumberedIds = f.IdTableCounter != 0 ? 1 : 0;
        if (f.IdTableCounter < 0xFFFF) ++f.IdTableCounter;
      }
      TrimTrailing(t.other);
    }
    // Going through c_str() ends the text at its first zero byte.
    if (t.haveOther && !t.other.empty()) WriteJoined(c, {" ", std::string_view(t.other.c_str())});
    // The earlier look back is skipped when both other records were already known, so the
    // pre-table record may still be unfound. ColumnGroup uses it to choose between percent and
    // pixels.
    if (d.PreTable == nullptr) LookBackForRecords(t, begin, d, false);
    const bool widthGiven = t.haveOther && HasAttribute(t.other, "width=");
    if (d.FitToWindow != 0 && !o.HideFullPercent && !widthGiven) {
      if (o.StandardFontTags) OutAppend(c, kSelectOutput, " width='100%'");
      else if (!Has(author, "width")) style += "width:100%;";
    }
    // FitToWindow keeps this block and the one above from both writing a width. A first row of
    // 9000 twips gives "width:600px;".
    if (d.TableWidth != 0 && d.FitToWindow == 0) {
      if (o.StandardFontTags) OutAppend(c, kSelectOutput, " width='100%'");
      else if (!Has(author, "width")) style += "width:" + std::to_string(TwipsToPixels(d.TableWidth)) + "px;";
    }
    BordersAndSpacing(t, d, begin, authored, author, style);
    if ((flags & kTableRightToLeft) != 0) {
      OutAppend(c, kSelectOutput, " dir='rtl'");
      // This changes the option itself, so while it stays set, later tables that run left to right
      // say so with dir='ltr'.
      c->Options.ForceDirection = 1;
    } else if (o.ForceDirection) {
      OutAppend(c, kSelectOutput, " dir='ltr'");
    }
    StyleAttribute(c, style);
    OutAppend(c, kSelectOutput, ">");
  }
  // Moves on to the record after the begin, in the accordion case too.
  c->Writer.CurrentRecord = const_cast<RecordNode*>(begin)->Next;
  // The same buffer next serves the row's and the cell's free text, so the table's must not remain
  // in it.
  t.haveOther = false;
  t.other.clear();
  if (accordion) {
    // Each row opens its own table inside the accordion's panels.
    t.haveCaption = false;
    t.caption.clear();
    return c->Writer.OverflowStatus;
  }
  PushCloseTag(c, "</table>");
  // HTML wants the caption as the first child of the table, so it goes before the column group.
  if (t.haveCaption) {
    OutAppend(c, kSelectOutput, "<caption>");
    // The escaper takes a WORD length; a longer caption is cut at 65535 bytes rather than having
    // its length wrap.
    AppendHTMLTextAtCursor(c, t.caption.data(), static_cast<WORD>(std::min<size_t>(t.caption.size(), 0xFFFF)), 1, 0);
    OutAppend(c, kSelectOutput, "</caption>");
    t.haveCaption = false;
    t.caption.clear();
  }
  ColumnGroup(c, d, begin);
  return c->Writer.OverflowStatus;
}

void WriteEncapsulatingStart(TableCall& t, const RecordNode* cell) {
  ConversionContext* c = t.c;
  const ConversionOptions& o = c->Options;
  RendererState& f = c->Writer.Frame;
  const RecordNode* begin = nullptr;
  for (const RecordNode* n = cell->Prev; n != nullptr; n = n->Prev) {
    if (IsBegin(n->Signature)) {
      begin = n;
      break;
    }
  }
  // With no begin record before the cell nothing is written, and InTable and EncapsulatingWritten
  // keep their values.
  if (begin == nullptr) return;
  TableDepthState& d = CurrentTable(c);
  // Another table's begin or end stops this walk, as do a pre-table record and text, so records
  // beyond them are not taken for this table.
  for (const RecordNode* n = begin->Prev; n != nullptr; n = n->Prev) {
    const WORD s = n->Signature;
    if (s == kPreTable || s == kBegin || s == kEnd || IsText(s)) break;
    if (s == kBorderInfo && t.border == nullptr) t.border = n;
    if (s == kTableAttributes && t.attributes == nullptr) {
      t.attributes = n;
      TakeOtherText(t, n, false);
    }
  }
  OutAppend(c, kSelectOutput, "<table");
  HtmlAttributeTexts texts{};
  bool wroteId = false;
  // The author's style text is not used here; the style below holds generated declarations alone.
  if (t.attributes != nullptr && ReadHtmlAttributeTexts(t.attributes, &texts)) {
    EscapedAttribute(c, "id", texts.Text[kAttrId], texts.Length[kAttrId]);
    wroteId = texts.Length[kAttrId] != 0;
    EscapedAttribute(c, "name", texts.Text[kAttrName], texts.Length[kAttrName]);
    EscapedAttribute(c, "class", texts.Text[kAttrClass], texts.Length[kAttrClass]);
    EscapedAttribute(c, "title", texts.Text[kAttrTitle], texts.Length[kAttrTitle]);
  }
  // Unlike in WriteTableStart, this id does not depend on AutoTagTable: without a stored id one is
  // always made.
  if (!wroteId) {
    if (f.TableDepth <= 1) OutPrintf(c, kSelectOutput, " id='tbl%d'", int{d.TableNumber});
    else OutPrintf(c, kSelectOutput, " id='n%dtbl%d'", int{f.TableDepth}, int{d.TableNumber});
  }
  if (t.haveOther && !t.other.empty()) OutPrintf(c, kSelectOutput, " %s", t.other.c_str());
  bool fit;
  // The pre-table record counts only when it stands directly before the begin; its fit options
  // then decide in place of the begin's flag.
  if (begin->Prev == nullptr || begin->Prev->Signature != kPreTable) fit = (Word(begin, kBeginFlags) & kTableFit) != 0;
  else fit = (Dword(begin->Prev, kPreFlags) & kPreFitOptions) != 0;
  d.V4Horizontal = Word(begin, kBeginV4Horizontal);
  d.V4Vertical = Word(begin, kBeginV4Vertical);
  std::string style;
  const bool widthGiven = t.haveOther && HasAttribute(t.other, "width=");
  // A sparse table gets the full width only with SparseWidth set.
  if (fit && !widthGiven && (!o.SparseTable || o.SparseWidth) && !o.HideFullPercent) {
    if (o.StandardFontTags) OutAppend(c, kSelectOutput, " width='100%'");
    else style += "width:100%;";
  }
  if (!o.SparseTable) {
    if (!o.CSSBorders) {
      // The width comes from the cell the rendering begins at, which need not be the table's
      // first.
      if (!(t.haveOther && HasAttribute(t.other, "border="))) OutPrintf(c, kSelectOutput, " border='%d'", BordersOf(cell).Top);
    } else {
      if (!(t.haveOther && HasAttribute(t.other, "cellspacing="))) OutAppend(c, kSelectOutput, " cellspacing='0'");
      if (!(t.haveOther && HasAttribute(t.other, "cellpadding="))) OutAppend(c, kSelectOutput, " cellpadding='0'");
      // The brace texts enclose the generated border rule; a null one counts as empty. A full
      // width added above stays in front of them.
      style += std::string(o.BraceOpen != nullptr ? o.BraceOpen : "") + "border-collapse: separate; " +
               (d.FixedLayout != 0 ? "table-layout: fixed; " : "") + BorderCss(t) +
               (o.BraceClose != nullptr ? o.BraceClose : "");
    }
  }
  StyleAttribute(c, style);
  if (o.CSSBorders && !o.SparseTable) WriteSpacing(c, t.border);
  OutAppend(c, kSelectOutput, ">");
  f.InTable = 1;
  f.EncapsulatingWritten = 1;
  // A cell past column 0 lies in the middle of its row, whose start is not part of this rendering,
  // so the row is opened here and InRow records it.
  if (CellColumn(cell) != 0 || f.ChunkElementKind == 6) {
    f.InRow = 1;
    OutAppend(c, kSelectOutput, "<tr>");
  }
  t.haveOther = false;
  t.other.clear();
}
