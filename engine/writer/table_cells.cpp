// Rows and cells of the table writer: a new row with its row group and
// "<tr>", and the start tag of each cell written ("<td>" or "<th>") with
// its header attributes, width, ids, alignment, spans and style.
#include "session/conversion_context.h"
#include "session/text_format.h"
#include "writer/html_attributes.h"
#include "writer/open_tags.h"
#include "writer/output_buffer.h"
#include "writer/paragraph_style_map.h"
#include "writer/table_shared.h"
#include "records/table_records.h"
#include "writer/table_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

using namespace table;

namespace {

constexpr DWORD kPabJustify = 6;
constexpr DWORD kPabLeftMargin = 14;
constexpr DWORD kPabRightMargin = 16;
constexpr unsigned kDefaultCellPixels = 96;

bool IsYes(const std::string& value) {
  return value.size() == 3 && (value[0] | 0x20) == 'y' && (value[1] | 0x20) == 'e' && (value[2] | 0x20) == 's';
}

// The other text of the first cell attribute record among the cell's
// records whose other text is not empty.
void TakeCellOther(TableCall& t, const RecordNode* cell) {
  if (const CellRecords* r = WalkedCell(t, cell)) {
    for (int i = 0; i < r->count; ++i) {
      if (r->records[i]->Signature != kCellAttributes) continue;
      TableCall probe;
      probe.c = t.c;
      if (!TakeOtherText(probe, r->records[i], false) || !probe.haveOther) continue;
      t.other = probe.other;
      t.haveOther = true;
      return;
    }
    return;
  }
  VisitCellRecords(cell, [&t](const RecordNode* n) {
    if (n->Signature != kCellAttributes) return false;
    TableCall probe;
    probe.c = t.c;
    if (!TakeOtherText(probe, n, false) || !probe.haveOther) return false;
    t.other = probe.other;
    t.haveOther = true;
    return true;
  });
}

const char* VerticalAlign(BYTE flags) {
  if ((flags & kCellBottom) != 0) return "bottom";
  if ((flags & kCellMiddle) != 0) return "middle";
  return "top";
}

bool ColumnFixed(const TableDepthState& d, int column) {
  if (d.PreTable == nullptr || column >= kMaxColumns) return false;
  const DWORD word = Dword(d.PreTable, column < 32 ? kPreSizing1 : kPreSizing2);
  return (word & (DWORD{1} << (column % 32))) != 0;
}

// The definition of a paragraph reference: the latest entry of the style
// map's definition table with its id numbered before the reference (the
// table holds one per referenced id in record order, so no walk back over
// the table's records is needed).
const RecordNode* DefinitionOf(const ConversionContext* c, const RecordNode* ref) {
  const WORD id = Word(ref, cdoff::kPabReferenceId);
  const PabStyleMap& map = c->Writer.Pab;
  for (WORD i = map.DefinitionCount; i > 0; --i) {
    const RecordNode* def = map.Definitions[i - 1];
    if (def != nullptr && Word(def, 4) == id && def->Number <= ref->Number) return def;
  }
  return nullptr;
}

} // namespace

void WriteJoined(ConversionContext* c, std::initializer_list<std::string_view> pieces) {
  std::size_t n = 0;
  for (std::string_view piece : pieces) n += piece.size();
  const auto join = [&pieces](char* at) {
    for (std::string_view piece : pieces) {
      std::memcpy(at, piece.data(), piece.size());
      at += piece.size();
    }
  };
  // Where the text fits it is joined at the output's end (no drain is due);
  // otherwise it is written whole, after the drain a write makes room with.
  DWORD room = 0;
  if (char* end = OutFreeSpace(c, &room); end != nullptr && n <= room) {
    join(end);
    OutAdvance(c, static_cast<DWORD>(n));
    return;
  }
  char local[512];
  std::string large;
  char* text = local;
  if (n > sizeof local) {
    large.resize(n);
    text = large.data();
  }
  join(text);
  OutWrite(c, kSelectOutput, text, static_cast<DWORD>(n));
}

std::string_view DecimalText(long long value, char (&digits)[kDecimalTextSize]) {
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value);
  return std::string_view(digits, static_cast<std::size_t>(r.ptr - digits));
}

namespace {

// " width='%u'" for a cell's pixels.
void WriteWidthPixels(ConversionContext* c, unsigned pixels) {
  char digits[kDecimalTextSize];
  WriteJoined(c, {" width='", DecimalText(pixels, digits), "'"});
}

// " width='%2.0f%%'" for a cell's share of the table: the percentage
// rounded as the C library rounds it (under the rounding mode in force),
// at least two characters wide. Values the writer cannot take whole are
// formatted by FormatText.
void WriteWidthPercent(ConversionContext* c, double percent) {
  char text[48];
  if (!(percent >= 0 && percent < 1e9)) {
    FormatText(text, sizeof text, " width='%2.0f%%'", percent);
    OutAppend(c, kSelectOutput, text);
    return;
  }
  char digits[kDecimalTextSize];
  const std::string_view whole = DecimalText(static_cast<long long>(std::nearbyint(percent)), digits);
  WriteJoined(c, {" width='", whole.size() < 2 ? " " : "", whole, "%'"});
}

} // namespace

void WriteNewRow(TableCall& t, const RecordNode* cell, int row) {
  ConversionContext* c = t.c;
  const ConversionOptions& o = c->Options;
  RendererState& f = c->Writer.Frame;
  TableDepthState& d = CurrentTable(c);
  const bool rowOpen = d.RowOpen != 0;
  d.RowOpen = 1;
  d.Row = static_cast<WORD>(row);
  if (f.ChunkElementKind == 6) return;
  t.haveOther = false;
  t.other.clear();
  WalkCell(t, cell);
  TakeCellOther(t, cell);
  std::string value;
  bool head = false, foot = false, body = false;
  if (t.haveOther) {
    if (TakeDirective(t.other, "LarimTHEAD=", &value)) head = IsYes(value);
    if (TakeDirective(t.other, "LarimTFOOT=", &value)) foot = IsYes(value);
    if (TakeDirective(t.other, "LarimTBODY=", &value)) body = IsYes(value);
    TrimTrailing(t.other);
  }
  if (f.InRow != 0 && f.TableDepth <= 1) {
    // The row an encapsulating table opened.
    OutAppend(c, kSelectOutput, "</tr>");
    f.InRow = 0;
  }
  const bool accordion = d.Captions != 0 && o.SupportRico;
  if (rowOpen && IsTagOpenBefore(c, "</tr>", "</table>", nullptr, nullptr) != 0) {
    CloseTagsThrough(c, kMainStack, "</tr>", 1, 1, 0, 0, 0);
    if (accordion) {
      CloseTagsThrough(c, kMainStack, "</table>", 1, 1, 0, 0, 0);
      CloseTagsThrough(c, kMainStack, "</div>", 1, 1, 0, 0, 0);
      CloseTagsThrough(c, kMainStack, "</div>", 1, 1, 0, 0, 0);
    }
  }
  if (accordion) OpenAccordionPanel(t, cell, row);
  if (head) {
    OutAppend(c, kSelectOutput, "<thead>");
    PushCloseTag(c, "</thead>");
  } else if (foot) {
    if (IsTagOpenBefore(c, "</thead>", "</table>", nullptr, nullptr) != 0) CloseTagsThrough(c, kMainStack, "</thead>", 1, 1, 0, 0, 0);
    OutAppend(c, kSelectOutput, "<tfoot>");
    PushCloseTag(c, "</tfoot>");
  } else if (body) {
    for (const char* tag : {"</thead>", "</tfoot>", "</tbody>"}) {
      if (IsTagOpenBefore(c, tag, "</table>", nullptr, nullptr) != 0) CloseTagsThrough(c, kMainStack, tag, 1, 1, 0, 0, 0);
    }
    OutAppend(c, kSelectOutput, "<tbody>");
    PushCloseTag(c, "</tbody>");
  }
  if (d.Tabbed != 0 && o.PlenthornTabs) WriteTabBox(t, cell, row);
  const DWORD dataFlags = CellDataFlags(t, cell);
  const bool headOpen = IsTagOpenBefore(c, "</thead>", "</table>", nullptr, nullptr) != 0;
  if (!headOpen && (dataFlags & kColumnHeader) != 0) {
    OutAppend(c, kSelectOutput, "<thead>");
    PushCloseTag(c, "</thead>");
  } else if (headOpen && (dataFlags & kColumnHeader) == 0) {
    CloseTagsThrough(c, kMainStack, "</thead>", 1, 1, 0, 0, 0);
    OutAppend(c, kSelectOutput, "<tbody>");
    PushCloseTag(c, "</tbody>");
  }
  OutAppend(c, kSelectOutput, "<tr");
  if (o.AutoTagRow) {
    if (f.TableDepth <= 1) OutPrintf(c, kSelectOutput, " id='tbl%d_r%d'", int{d.TableNumber}, row + 1);
    else OutPrintf(c, kSelectOutput, " id='n%dtbl%d_r%d'", int{f.TableDepth}, int{d.TableNumber}, row + 1);
  }
  const WORD height = Word(d.PreTable, kPreMinRowHeight);
  if (height != 0 && !(t.haveOther && HasAttribute(t.other, "height="))) {
    char digits[kDecimalTextSize];
    WriteJoined(c, {" style='min-height:", DecimalText(TwipsToPixels(height), digits), "px;'"});
  }
  if (!(t.haveOther && HasAttribute(t.other, "valign=")) && !o.SparseTable) {
    WriteJoined(c, {" valign='", VerticalAlign(CellFlags(cell)), "'"});
    d.RowAlign = CellFlags(cell);
    d.RowAlignKnown = 1;
  }
  OutAppend(c, kSelectOutput, ">");
  PushCloseTag(c, "</tr>");
}

STATUS WriteCellStart(TableCall& t, const RecordNode* cell, int row, int column) {
  ConversionContext* c = t.c;
  const ConversionOptions& o = c->Options;
  RendererState& f = c->Writer.Frame;
  TableDepthState& d = CurrentTable(c);
  if (WalkedCell(t, cell) == nullptr) WalkCell(t, cell);
  TakeCellOther(t, cell);
  std::string ignored;
  if (t.haveOther) {
    TakeDirective(t.other, "LarimTH=", &ignored);
    TrimTrailing(t.other);
    if (t.other.empty()) t.haveOther = false;
  }
  const auto has = [&t](const char* name) { return t.haveOther && HasAttribute(t.other, name); };
  for (const char* tag : {"</td>", "</th>"}) {
    if (IsTagOpenBefore(c, tag, "</tr>", "</table>", nullptr) != 0) CloseTagsThrough(c, kMainStack, tag, 1, 1, 0, 0, 0);
  }
  // The cell's style, grown once: most cells have one of some tens of bytes.
  std::string style;
  style.reserve(192);
  // Header decision.
  const DWORD dataFlags = CellDataFlags(t, cell);
  bool header = false;
  if (dataFlags != 0) {
    header = true;
    OutAppend(c, kSelectOutput, "<th");
    OutAppend(c, kSelectOutput, (dataFlags & kRowHeader) != 0 ? " scope=\"row\"" : " scope=\"col\"");
  } else {
    header = ((d.DataMode == 1 || d.DataMode == 2) && row == 0) || ((d.DataMode == 3 || d.DataMode == 4) && column == 0);
    OutAppend(c, kSelectOutput, header ? "<th" : "<td");
  }
  d.CellEmpty = 1;
  // Width.
  const long span = long(Word(cell, kCellRight)) - long(Word(cell, kCellLeft));
  const long twips = span > 0 ? span : 0;
  unsigned pixels = TwipsToPixels(twips) & 0xFFFF;
  const CellBorders borders = BordersOf(cell);
  if (unsigned(borders.Left) < pixels) pixels -= unsigned(borders.Left);
  double percent = 0;
  if (d.FitToWindow != 0) {
    if (d.TableWidth != 0) percent = double(twips) * 100 / d.TableWidth;
    else if (Word(cell, kCellFraction) != 0) percent = double(Word(cell, kCellFraction)) * 100 / kFullFraction;
  }
  bool found = false;
  const int columns = ColumnSpan(cell);
  const int last = CellColumn(cell);
  if (columns >= 2 && last < kMaxColumns && d.ColumnWidths[last] != 0) {
    const bool fixedTable = (Word(d.Begin, kBeginFlags) & kTableFit) == 0 &&
                            (d.PreTable == nullptr || (Dword(d.PreTable, kPreFlags) & kPreFitFirst) == 0);
    unsigned sum = 0;
    double sumPercent = 0;
    for (int k = last - columns + 1; k <= last; ++k) {
      if (k < 0 || k >= kMaxColumns) continue;
      sum += TwipsToPixels(d.ColumnWidths[k]);
      if (d.TableWidth != 0) sumPercent += double(d.ColumnWidths[k]) * 100 / d.TableWidth;
    }
    if (fixedTable) pixels = sum & 0xFFFF;
    else percent = sumPercent;
    found = pixels != 0 || percent > 0;
  }
  // Content scan: the cell's attributes, its alignment. True: the scan
  // ends at n. The paragraph's alignment and width are looked for only
  // where they are written: the width of a cell of one row and column is
  // its own, and the alignment is left to the paragraphs when they are
  // forced.
  int justify = 0;
  const bool ownWidth = RowSpan(cell) == 1 && columns == 1;
  if (ownWidth && (o.SparseTable || o.ForceParagraphs)) found = true;
  const auto scan = [&](const RecordNode* n) {
    if (n->Signature == kCellAttributes) {
      char* replacement = nullptr;
      std::string copy = t.other;
      if (t.haveOther) replacement = copy.data();
      char buffer[kScratchTextSize] = "";
      WriteHtmlAttributes(n, c, replacement, buffer, sizeof buffer);
      std::string authored = buffer;
      TrimTrailing(authored);
      if (!authored.empty()) {
        if (!EndsStyleDeclaration(authored.data(), authored.size())) authored += ';';
        style += authored;
      }
      return true;
    }
    if (found) return false;
    const RecordNode* def = nullptr;
    if (n->Signature == kPabDefinition) def = n;
    if (n->Signature == kPabReference) def = DefinitionOf(c, n);
    if (def == nullptr) return false;
    justify = Word(def, kPabJustify);
    const long left = Word(def, kPabLeftMargin), right = Word(def, kPabRightMargin);
    if (right > left) {
      pixels = TwipsToPixels(right - left) & 0xFFFF;
    } else if (RecordNode* next = NextCell(t, const_cast<RecordNode*>(cell));
               next != nullptr && IsCell(next->Signature) && long(Word(next, kCellRight)) > left) {
      pixels = TwipsToPixels(long(Word(next, kCellRight)) - left) & 0xFFFF;
    } else {
      pixels = kDefaultCellPixels;
    }
    found = true;
    return false;
  };
  if (const CellRecords* r = WalkedCell(t, cell)) {
    for (int i = 0; i < r->count && !scan(r->records[i]); ++i) {
    }
  } else {
    VisitCellRecords(cell, scan);
  }
  if (ownWidth) {
    pixels = TwipsToPixels(twips) & 0xFFFF;
    if (unsigned(borders.Left) < pixels) pixels -= unsigned(borders.Left);
  }
  if (!has("width=") && (!o.SparseTable || o.SparseWidth)) {
    const bool pixelsForm = d.FitToWindow == 0 || ColumnFixed(d, column) || !(percent > 0);
    char text[48];
    if (!o.EPubRendering) {
      if (pixelsForm) WriteWidthPixels(c, pixels);
      else WriteWidthPercent(c, percent);
    } else {
      if (pixelsForm) FormatText(text, sizeof text, "width:%upx;", pixels);
      else FormatText(text, sizeof text, "width:%2.0f%%;", percent);
      style += text;
    }
  }
  // Data-table attributes and automatic ids.
  bool idWritten = false;
  switch (d.DataMode) {
    case 1:
      if (header) {
        OutPrintf(c, kSelectOutput, " id='c%d'", column + 1);
        idWritten = true;
      } else if (!has("headers=")) {
        OutPrintf(c, kSelectOutput, " headers='c%d'", column + 1);
      }
      break;
    case 2:
      if (header && !has("scope=")) OutAppend(c, kSelectOutput, " scope='col'");
      break;
    case 3:
      if (header && !has("scope=")) OutAppend(c, kSelectOutput, " scope='row'");
      break;
    case 4:
      if (header) {
        OutPrintf(c, kSelectOutput, " id='r%d'", row + 1);
        idWritten = true;
      } else if (!has("headers=")) {
        OutPrintf(c, kSelectOutput, " headers='r%d'", row + 1);
      }
      break;
    default:
      break;
  }
  if (o.AutoTagCell && !idWritten) {
    if (f.TableDepth <= 1) {
      OutPrintf(c, kSelectOutput, " id='tbl%d_r%d_c%d'", int{d.TableNumber}, row + 1, column + 1);
    } else {
      OutPrintf(c, kSelectOutput, " id='n%dtbl%d_r%d_c%d'", int{f.TableDepth}, int{d.TableNumber}, row + 1,
                column + 1);
    }
  }
  WriteCellBorders(t, cell, style);
  if (!has("align=") && !o.SparseTable && !o.ForceParagraphs) {
    if (justify == 1) OutAppend(c, kSelectOutput, " align='right'");
    if (justify == 2) OutAppend(c, kSelectOutput, " align='justify'");
    if (justify == 3) OutAppend(c, kSelectOutput, " align='center'");
  }
  if (!has("bgcolor=") && !o.SparseTable) WriteCellBackground(t, cell, style);
  if (column != 0 && !has("valign=") && !o.SparseTable && (d.RowAlignKnown == 0 || CellFlags(cell) != d.RowAlign)) {
    WriteJoined(c, {" valign='", VerticalAlign(CellFlags(cell)), "'"});
  }
  if (columns > 1) OutPrintf(c, kSelectOutput, " colspan='%d'", columns);
  if (RowSpan(cell) > 1) OutPrintf(c, kSelectOutput, " rowspan='%d'", RowSpan(cell));
  if (!style.empty()) {
    const char* open = o.BraceOpen != nullptr ? o.BraceOpen : "";
    const char* close = o.BraceClose != nullptr ? o.BraceClose : "";
    std::string quoted;
    if (style.find('"') != std::string::npos) {
      quoted.reserve(style.size() + 16);
      for (char ch : style) {
        if (ch == '"') quoted += "&quot;";
        else quoted += ch;
      }
      style.swap(quoted);
    }
    WriteJoined(c, {" style=\"", open, style, close, "\""});
  }
  OutAppend(c, kSelectOutput, ">");
  PushCloseTag(c, header ? "</th>" : "</td>");
  if (d.Tabbed != 0 && o.TabbedTablesInCSS && column == 0) WriteTabPanel(t, row);
  t.haveOther = false;
  t.other.clear();
  t.cellRecords.cell = nullptr;
  return c->Writer.OverflowStatus;
}
