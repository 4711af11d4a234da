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
    if ((r->kinds & kHoldsCellAttributes) == 0) return;
    for (int i = 0; i < r->count; ++i) {
      if (r->records[i]->Signature != kCellAttributes) continue;
      OtherTexts probe;
      if (!TakeOtherText(probe, r->records[i], false) || !probe.haveOther) continue;
      t.other = probe.other;
      t.haveOther = true;
      return;
    }
    return;
  }
  VisitCellRecords(cell, [&t](const RecordNode* n) {
    if (n->Signature != kCellAttributes) return false;
    OtherTexts probe;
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

void TagWrites::AddSlow(std::initializer_list<std::string_view> parts) {
  std::size_t n = 0;
  for (std::string_view part : parts) n += part.size();
  if (n == 0) return;  // an empty write changes nothing
  Flush();
  if (n > kSize) {
    WriteJoined(c_, parts);
    return;
  }
  for (std::string_view part : parts) {
    std::memcpy(text_ + used_, part.data(), part.size());
    used_ += part.size();
  }
  ends_[count_++] = static_cast<unsigned short>(used_);
}

void TagWrites::Flush() {
  if (count_ == 0) return;
  if (!AppendToSettledOutput(c_, text_, static_cast<DWORD>(used_))) {
    std::size_t from = 0;
    for (int i = 0; i < count_; ++i) {
      OutWrite(c_, kSelectOutput, text_ + from, static_cast<DWORD>(ends_[i] - from));
      from = ends_[i];
    }
  }
  used_ = 0;
  count_ = 0;
}

namespace {

// " width='%u'" for a cell's pixels.
void WriteWidthPixels(TagWrites& w, unsigned pixels) {
  char digits[kDecimalTextSize];
  w.Add({" width='", DecimalText(pixels, digits), "'"});
}

// " width='%2.0f%%'" for a cell's share of the table: the percentage
// rounded as the C library rounds it (under the rounding mode in force),
// at least two characters wide. Values the writer cannot take whole are
// formatted by FormatText.
void WriteWidthPercent(TagWrites& w, double percent) {
  if (!(percent >= 0 && percent < 1e9)) {
    char text[48];
    FormatText(text, sizeof text, " width='%2.0f%%'", percent);
    w.Add(text);
    return;
  }
  char digits[kDecimalTextSize];
  const std::string_view whole = DecimalText(static_cast<long long>(std::nearbyint(percent)), digits);
  w.Add({" width='", whole.size() < 2 ? " " : "", whole, "%'"});
}

// " <name>='<prefix><number>'", as " id='c%d'" writes it.
void WriteNumbered(TagWrites& w, std::string_view name, std::string_view prefix, int number) {
  char digits[kDecimalTextSize];
  w.Add({" ", name, "='", prefix, DecimalText(number, digits), "'"});
}

// The prefix of a data table's header ids and the headers= naming them:
// kind ("c" for columns, "r" for rows), after "t" and the table number
// when the table numbers its ids; text holds the numbered form.
constexpr std::size_t kIdPrefixSize = kDecimalTextSize + 3;
std::string_view HeaderIdPrefix(const TableDepthState& d, std::string_view kind, char (&text)[kIdPrefixSize]) {
  if (d.NumberedIds == 0) return kind;
  char digits[kDecimalTextSize];
  const std::string_view number = DecimalText(d.TableNumber, digits);
  text[0] = 't';
  std::memcpy(text + 1, number.data(), number.size());
  std::memcpy(text + 1 + number.size(), kind.data(), kind.size());
  return std::string_view(text, 1 + number.size() + kind.size());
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
  // The row's start tag, written at once when it fits.
  TagWrites w(c);
  w.Add("<tr");
  if (o.AutoTagRow) {
    char table[kDecimalTextSize], rowText[kDecimalTextSize];
    const std::string_view tableNumber = DecimalText(d.TableNumber, table);
    const std::string_view rowNumber = DecimalText(row + 1, rowText);
    if (f.TableDepth <= 1) {
      w.Add({" id='tbl", tableNumber, "_r", rowNumber, "'"});
    } else {
      char depth[kDecimalTextSize];
      w.Add({" id='n", DecimalText(f.TableDepth, depth), "tbl", tableNumber, "_r", rowNumber, "'"});
    }
  }
  const WORD height = Word(d.PreTable, kPreMinRowHeight);
  if (height != 0 && !(t.haveOther && HasAttribute(t.other, "height="))) {
    char digits[kDecimalTextSize];
    w.Add({" style='min-height:", DecimalText(TwipsToPixels(height), digits), "px;'"});
  }
  if (!(t.haveOther && HasAttribute(t.other, "valign=")) && !o.SparseTable) {
    w.Add({" valign='", VerticalAlign(CellFlags(cell)), "'"});
    d.RowAlign = CellFlags(cell);
    d.RowAlignKnown = 1;
  }
  w.Add(">");
  w.Flush();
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
  // Written out, so that the tags' search keys are made when compiling.
  if (IsTagOpenBefore(c, "</td>", "</tr>", "</table>", nullptr) != 0) CloseTagsThrough(c, kMainStack, "</td>", 1, 1, 0, 0, 0);
  if (IsTagOpenBefore(c, "</th>", "</tr>", "</table>", nullptr) != 0) CloseTagsThrough(c, kMainStack, "</th>", 1, 1, 0, 0, 0);
  // The cell's style, in the call's string (grown once per table).
  std::string& style = t.style;
  style.clear();
  style.reserve(192);
  // The tag's writes, up to its ">".
  TagWrites w(c);
  // Header decision.
  const DWORD dataFlags = CellDataFlags(t, cell);
  bool header = false;
  if (dataFlags != 0) {
    header = true;
    w.Add("<th");
    w.Add((dataFlags & kRowHeader) != 0 ? " scope=\"row\"" : " scope=\"col\"");
  } else {
    header = ((d.DataMode == 1 || d.DataMode == 2) && row == 0) || ((d.DataMode == 3 || d.DataMode == 4) && column == 0);
    w.Add(header ? "<th" : "<td");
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
      std::string copy;
      if (t.haveOther) {
        copy = t.other;
        replacement = copy.data();
      }
      // The style text is appended at the buffer's terminator and kept
      // terminated, so only the first byte needs setting.
      char buffer[kScratchTextSize];
      buffer[0] = '\0';
      // The attributes are written to the output straight.
      w.Flush();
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
    const unsigned looked = kHoldsCellAttributes | (found ? 0u : kHoldsParagraphDefinition | kHoldsParagraphReference);
    for (int i = 0; i < r->count && (r->kinds & looked) != 0; ++i) {
      // Records the scan passes over without a look are not handed to it.
      const WORD signature = r->records[i]->Signature;
      if (signature != kCellAttributes && (found || (signature != kPabDefinition && signature != kPabReference))) {
        continue;
      }
      if (scan(r->records[i])) break;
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
      if (pixelsForm) WriteWidthPixels(w, pixels);
      else WriteWidthPercent(w, percent);
    } else {
      if (pixelsForm) FormatText(text, sizeof text, "width:%upx;", pixels);
      else FormatText(text, sizeof text, "width:%2.0f%%;", percent);
      style += text;
    }
  }
  // Data-table attributes and automatic ids.
  bool idWritten = false;
  char prefix[kIdPrefixSize];
  switch (d.DataMode) {
    case 1:
      if (header) {
        WriteNumbered(w, "id", HeaderIdPrefix(d, "c", prefix), column + 1);
        idWritten = true;
      } else if (!has("headers=")) {
        WriteNumbered(w, "headers", HeaderIdPrefix(d, "c", prefix), column + 1);
      }
      break;
    case 2:
      if (header && !has("scope=")) w.Add(" scope='col'");
      break;
    case 3:
      if (header && !has("scope=")) w.Add(" scope='row'");
      break;
    case 4:
      if (header) {
        WriteNumbered(w, "id", HeaderIdPrefix(d, "r", prefix), row + 1);
        idWritten = true;
      } else if (!has("headers=")) {
        WriteNumbered(w, "headers", HeaderIdPrefix(d, "r", prefix), row + 1);
      }
      break;
    default:
      break;
  }
  if (o.AutoTagCell && !idWritten) {
    char table[kDecimalTextSize], rowText[kDecimalTextSize], columnText[kDecimalTextSize];
    const std::string_view tableNumber = DecimalText(d.TableNumber, table);
    const std::string_view rowNumber = DecimalText(row + 1, rowText);
    const std::string_view columnNumber = DecimalText(column + 1, columnText);
    if (f.TableDepth <= 1) {
      w.Add({" id='tbl", tableNumber, "_r", rowNumber, "_c", columnNumber, "'"});
    } else {
      char depth[kDecimalTextSize];
      w.Add({" id='n", DecimalText(f.TableDepth, depth), "tbl", tableNumber, "_r", rowNumber, "_c", columnNumber,
             "'"});
    }
  }
  WriteCellBorders(t, cell, style, w);
  if (!has("align=") && !o.SparseTable && !o.ForceParagraphs) {
    if (justify == 1) w.Add(" align='right'");
    if (justify == 2) w.Add(" align='justify'");
    if (justify == 3) w.Add(" align='center'");
  }
  if (!has("bgcolor=") && !o.SparseTable) WriteCellBackground(t, cell, style, w);
  if (column != 0 && !has("valign=") && !o.SparseTable && (d.RowAlignKnown == 0 || CellFlags(cell) != d.RowAlign)) {
    w.Add({" valign='", VerticalAlign(CellFlags(cell)), "'"});
  }
  if (columns > 1) WriteNumbered(w, "colspan", "", columns);
  if (const int rows = WrittenRowSpan(d, cell, row); rows > 1) WriteNumbered(w, "rowspan", "", rows);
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
    w.Add({" style=\"", open, style, close, "\""});
  }
  w.Add(">");
  w.Flush();
  PushCloseTag(c, header ? "</th>" : "</td>");
  if (d.Tabbed != 0 && o.TabbedTablesInCSS && column == 0) WriteTabPanel(t, row);
  t.haveOther = false;
  t.other.clear();
  t.cellRecords.cell = nullptr;
  return c->Writer.OverflowStatus;
}
