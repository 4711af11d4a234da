/*
 * Writes one HTML table, or a pre element treated as a table, as rich-text records on the
 * context's output queue. ConvertTable works out the column widths once, then emits the rows in
 * pieces of at most kTablePieceRows, each with its own paragraph, properties, begin record, cells,
 * end record and closing paragraph. The helpers before it turn CSS, attributes and option text
 * into twips, and search the records already queued for margins and enclosing widths. The caller
 * must have set tableDepth first, because it selects the level entry whose widths, paragraph id
 * and end record are shared with nested tables. A table's cells are left empty and entered in the
 * cell index; a pre's children are converted on the spot.
 */
#include "htmlimport/html_tables.h"

#include "compose/border_info.h"
#include "compose/import_output_list.h"
#include "compose/record_writer.h"
#include "htmlimport/css_borders.h"
#include "htmlimport/import_context.h"
#include "htmlimport/lengths_fonts.h"
#include "htmlimport/pab_definitions.h"
#include "htmlimport/style_lookups.h"
#include "htmlimport/table_cells.h"
#include "htmlimport/table_composer.h"
#include "htmlimport/table_properties.h"
#include "htmlimport/table_scans.h"
#include "htmlimport/text_runs.h"
#include "htmlimport/tree_search.h"
#include "htmlimport/tree_walk.h"
#include "htmlparse/html_tree.h"
#include "nnotes/log.h"
#include "records/color_value.h"
#include "records/host_bytes.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "records/writer_book.h"
#include "session/color_parsers.h"
#include "session/option_string.h"
#include "session/paragraph_definition.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using hostbytes::Put16;
using hostbytes::Put32;

constexpr long kDefaultTableWidth = 17280;  // 12 inches
constexpr long kDefaultLeftMargin = 1440;
constexpr long kFitLeftMargin = 1080;      // a table fitted to the window
constexpr long kPageWidth = 12240;           // where a table without a width ends
constexpr long kAlignedPageWidth = 15840;    // the width centred and right tables align in
constexpr long kCellGap = 45;                // twips between two cells
constexpr long kMaxEdge = 65535;             // edges are 16-bit twips
constexpr WORD kMinHorizontalSpace = 40;
constexpr WORD kMinVerticalSpace = 60;
constexpr DWORD kPreTableSize = 48;
constexpr DWORD kTabFormatSize = 62;
constexpr DWORD kTableBeginLength = 14;
constexpr DWORD kCellLength = 18;
constexpr DWORD kTableEndLength = 8;
constexpr DWORD kBorderTextSize = 1024;
// A cell's share of a full-width table is written against this total: a column of 4320 twips in a
// table of 17280 gets 4320 * 28800 / 17280 = 7200.
constexpr DWORD kTwipsPerFractionWidth = 28800;
// Records searched back for a paragraph definition before giving up.
constexpr int kDefinitionSearchLimit = 4096;

// Null nodes and nodes without an element name simply do not match, so callers pass parent or
// firstChild unchecked.
bool Named(const HtmlNode* n, const char* name) {
  return n != nullptr && n->element != nullptr && strcasecmp(n->element, name) == 0;
}

std::string Option(const char* options, const char* key, bool* present = nullptr) {
  return OptionValueText(options, key, present);
}

// The node's own width text: its CSS (inline style or rules, not
// inherited), else its width attribute; "" for none.
std::string OwnWidth(HtmlImportContext* context, HtmlNode* node) {
  StyleValue css = OwnStyle(context, node, "width");
  if (css.NonEmpty()) return css.Text();
  const char* attribute = NodeAttributeValue(node, "width");
  return attribute != nullptr ? attribute : "";
}

// Screens out texts such as "auto" or "-5px" before they reach a length parser. A leading point
// passes, so ".5in" counts, and a lone "." is left for the parser to judge.
bool StartsWithDigit(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  return i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) != 0 || text[i] == '.');
}

// A length as twips: -1 when the text is no length or not above 0.
long LengthTwips(const HtmlImportContext* context, const std::string& text) {
  if (!StartsWithDigit(text)) return -1;
  const float inches = LengthToInches(context, text.c_str(), -1.0f);
  // Written as a negated comparison so that a NaN is turned away along with zero and negative
  // lengths.
  if (!(inches > 0.0f)) return -1;
  const double twips = std::floor(static_cast<double>(inches) * 1440.0);
  // The limit is applied while the value is still a double, because converting an out-of-range
  // double to long is undefined.
  return twips > kMaxEdge ? kMaxEdge : static_cast<long>(twips);
}

// 0 stands for no usable percentage. The cap of 100000 keeps the products in the callers within a
// long: 65535 twips at that percentage is 65,535,000.
double Percent(const std::string& text) {
  double value = 0;
  if (!ReadCssNumber(text.c_str(), &value) || !(value > 0)) return 0;
  return value > 100000 ? 100000 : value;
}

// A column's width text as twips: a percentage of the table's width, else
// a length; -1 when it gives no width above 0 ("0", "auto", "-5px").
long ColumnTwips(const HtmlImportContext* context, const std::string& width, long tableWidth) {
  if (!StartsWithDigit(width)) return -1;
  if (width.find('%') != std::string::npos) {
    // "25%" of a table 17280 twips wide gives 4320. A share so small that it truncates to 0 is
    // reported as -1, like a missing width.
    const long twips = static_cast<long>(static_cast<double>(tableWidth) * Percent(width) / 100.0);
    return twips > 0 ? std::min<long>(twips, kMaxEdge) : -1;
  }
  return LengthTwips(context, width);
}

// Saturates instead of wrapping: a plain cast would turn 65540 into 4, while this gives 65535.
WORD Clamp16(long value) { return static_cast<WORD>(value < 0 ? 0 : value > kMaxEdge ? kMaxEdge : value); }

// Inches of an option as twips, rounded (halves up); -1 when absent or
// no number.
long OptionRounded(const char* options, const char* key) {
  // A negative option becomes 0 and not -1, so it still counts as given and keeps the caller from
  // falling back to the attribute. For rounding, 0.033 inches is 47.52 twips and gives 48.
  bool present = false;
  const std::string value = Option(options, key, &present);
  double inches = 0;
  if (!present || !ReadCssNumber(value.c_str(), &inches) || !std::isfinite(inches)) return -1;
  const double twips = std::floor(inches * 1440.0 + 0.5);
  return twips < 0 ? 0 : twips > kMaxEdge ? kMaxEdge : static_cast<long>(twips);
}

// An attribute's leading integer times 20 (pixels as twips); -1 when absent.
long AttributeTwenty(const HtmlNode* node, const char* name) {
  const char* value = NodeAttributeValue(node, name);
  if (value == nullptr) return -1;
  const long long n = ReadSaturatedInteger(value);
  // An attribute that is present but not above 0 yields 0, which callers can tell from the -1 of
  // an absent one. The largest value that is still multiplied is 3276, giving 65520; anything
  // above it becomes 65535.
  if (n <= 0) return 0;
  return n > kMaxEdge / 20 ? kMaxEdge : static_cast<long>(n * 20);
}

// Unlike LengthTwips this accepts a length of 0 and rounds instead of cutting off, since a padding
// of 0 is a real setting that must replace the attribute. -1 means the property is not set or is
// no length.
long CssTwips(HtmlImportContext* context, HtmlNode* node, const char* property) {
  StyleValue v = OwnStyle(context, node, property);
  if (!v.NonEmpty()) return -1;
  const float inches = LengthToInches(context, v.Text(), -1.0f);
  if (!(inches >= 0.0f)) return -1;
  const double twips = std::floor(static_cast<double>(inches) * 1440.0 + 0.5);
  return twips > kMaxEdge ? kMaxEdge : static_cast<long>(twips);
}

// A set cursor means output is going into the middle of the queue, so searches backwards must
// start there and not at the tail.
RecordNode* InsertionPoint(const HtmlImportContext* context) {
  return context->queue.Cursor != nullptr ? context->queue.Cursor : context->queue.Tail;
}

// Width of the cell a nested table stands in: back from the insertion
// point, the first cell record's edges, or before it a paragraph
// definition whose right margin lies beyond its left margin.
long EnclosingWidth(const HtmlImportContext* context) {
  // Returns 0 when nothing usable is found within the limit, and the caller then keeps its default
  // width. A cell record ends the search even if its edges give no width, whereas a definition
  // whose margins do not ascend is passed over.
  int steps = 0;
  for (const RecordNode* n = InsertionPoint(context); n != nullptr && steps < kDefinitionSearchLimit;
       n = n->Prev, ++steps) {
    if (n->Data == nullptr) continue;
    if (cdsig::IsTableCell(n->Signature) && n->Length >= kCellLength) {
      WORD left = 0;
      WORD right = 0;
      // Bytes 4 and 6 are the left and right edges as ConvertTable writes them into a cell record.
      // They are copied out because record data need not be aligned for a WORD.
      std::memcpy(&left, n->Data + 4, 2);
      std::memcpy(&right, n->Data + 6, 2);
      return right > left ? right - left : 0;
    }
    if (n->Signature == cdsig::kPabDefinition && n->Length >= kPabDefinitionBaseLength) {
      const auto* d = reinterpret_cast<const CDPABDEFEXT*>(n->Data);
      if (d->RightMargin > d->LeftMargin) return d->RightMargin - d->LeftMargin;
    }
  }
  return 0;
}

STATUS Append(HtmlImportContext* context, const void* record, WORD signature, DWORD length) {
  return AppendOutputRecord(record, signature, length, &context->queue);
}

STATUS AppendParagraph(HtmlImportContext* context) {
  const BYTE record[2] = {static_cast<BYTE>(cdsig::kParagraph), 2};
  return Append(context, record, cdsig::kParagraph, sizeof record);
}

STATUS AppendReference(HtmlImportContext* context, WORD id) {
  BYTE record[4] = {static_cast<BYTE>(cdsig::kPabReference), 4, 0, 0};
  Put16(record + 2, id);
  return Append(context, record, cdsig::kPabReference, sizeof record);
}

// Gives a paragraph a text record without characters that still carries a font at the queue's base
// point size.
STATUS AppendEmptyText(HtmlImportContext* context) {
  CDTEXT header{};
  header.FontID = MakeFontId(1, 0, 0, context->queue.BasePointSize);
  return AppendOutputText("", 0, &header, &context->queue);
}

// The table's widths: TW and the column widths, and whether the width is
// fixed (given absolutely or cut to the enclosing table).
struct Widths {
  long table = kDefaultTableWidth;
  bool fixed = false;
  // True only when the table's own width was a length and not a percentage. Only then are the
  // columns rescaled to add up to the table, while fixed alone makes the table width count as the
  // usable width.
  bool absolute = false;
  std::vector<long> columns;
};

// Sizes the columns a colgroup's col elements (or the colgroup itself)
// describe.
void ColumnElements(HtmlImportContext* context, HtmlNode* table, Widths* w, std::vector<bool>* sized) {
  // Only the first colgroup is read. The columns must already hold their equal shares, since those
  // without a usable width keep them; sized marks the others so that the cell pass leaves them
  // alone.
  HtmlNode* group = nullptr;
  for (HtmlNode* c = table->firstChild; c != nullptr && group == nullptr; c = c->next) {
    if (Named(c, "colgroup")) group = c;
  }
  if (group == nullptr) return;
  const DWORD columns = static_cast<DWORD>(w->columns.size());
  auto size = [&](HtmlNode* element, DWORD from, DWORD count) {
    const long twips = ColumnTwips(context, OwnWidth(context, element), w->table);
    if (twips <= 0) return;
    for (DWORD m = from; m < from + count && m < columns; ++m) {
      w->columns[m] = std::min<long>(twips, kMaxEdge);
      (*sized)[m] = true;
    }
  };
  const char* groupSpan = NodeAttributeValue(group, "span");
  // The group's own span and width count only when its first child is not a col; otherwise the col
  // elements decide.
  if (groupSpan != nullptr && !Named(group->firstChild, "col")) {
    const long long span = ReadSaturatedInteger(groupSpan);
    if (span > 0) size(group, 0, static_cast<DWORD>(std::min<long long>(span, columns)));
    return;
  }
  DWORD next = 0;
  for (HtmlNode* col = group->firstChild; col != nullptr && next < columns; col = col->next) {
    if (!Named(col, "col")) continue;
    DWORD span = 1;
    if (const char* s = NodeAttributeValue(col, "span")) {
      const long long n = ReadSaturatedInteger(s);
      if (n > 1) span = static_cast<DWORD>(std::min<long long>(n, columns));
    }
    size(col, next, span);
    // The position moves on even when the col had no width. With a col of span 2 and no width
    // followed by one of "1in", columns 0 and 1 keep their shares and column 2 gets 1440.
    next += span;
  }
}

// Steps of the width computation: the table's width, then the columns
// from col elements and from the first rows' cells.
Widths ComputeWidths(HtmlImportContext* context, HtmlNode* node, DWORD columns, bool tabbed) {
  // Needs at least one column, because the table width is divided by the count; ConvertTable
  // raises 0 to 1 beforehand.
  Widths w;
  const LONG level = context->tableDepth;
  const std::string width = OwnWidth(context, node);
  if (!width.empty()) {
    if (width.find('%') == std::string::npos) {
      const long twips = LengthTwips(context, width);
      if (twips > 0) {
        w.table = twips;
        w.fixed = true;
        w.absolute = true;
      }
    } else if (level > 1) {
      // A percentage is resolved only for a nested table, against the cell around it: "50%" in a
      // cell of 4320 twips gives 2160. An outermost table with a percentage keeps the default
      // width.
      const long base = EnclosingWidth(context);
      const double percent = Percent(width);
      if (base > 0 && percent > 0) {
        w.table = static_cast<long>(static_cast<double>(base) * percent / 100.0);
        w.fixed = true;
      }
    }
    // Only the exact text "100%" counts. The flag belongs to the whole context and is set here but
    // not cleared; ConvertTable reads it for the property flags, the cell fractions and the
    // paragraph definitions.
    if (strcasecmp(width.c_str(), "100%") == 0) context->fullWidth = 1;
  }
  if (w.table > kMaxEdge) w.table = kMaxEdge;
  if (level > 1) {
    // The outer table stored its width in its level entry before its cells were filled. A nested
    // table wider than that is cut to it, and the width then counts as fixed.
    const long outer = context->tableLevels[level - 1].tableWidth;
    if (outer > 0 && w.table > outer) {
      w.table = outer;
      w.fixed = true;
    }
  }
  // A small percentage can truncate to 0. Later steps divide by this width, so it is kept at 1 or
  // more.
  if (w.table < 1) w.table = 1;

  // Every column starts with an equal share, for instance 5760 each for three columns of 17280,
  // and keeps it unless a col or cell supplies a width.
  w.columns.assign(columns, w.table / static_cast<long>(columns));
  std::vector<bool> sized(columns, false);
  if (Named(node, "table")) {
    ColumnElements(context, node, &w, &sized);
    auto all = [&] { return std::all_of(sized.begin(), sized.end(), [](bool b) { return b; }); };
    TableRowWalk rows(context, node->firstChild, tabbed);
    // Rows are read only until each column has a width, so for any column the first cell that
    // gives one wins, and widths from col elements come before both.
    for (HtmlNode* row; !all() && (row = rows.Next()) != nullptr;) {
      for (HtmlNode* cell = row->firstChild; cell != nullptr; cell = cell->next) {
        if (!Named(cell, "td") && !Named(cell, "th")) continue;
        DWORD column = 0;
        bool cut = false;
        LocateTableCell(cell, context, nullptr, &column, &cut);
        if (cut || column >= columns) break;
        // The width of a spanning cell belongs to several columns together and cannot be given to
        // one, so the rest of its row is skipped and a later row may supply the widths.
        if (CellColumnSpan(cell) > 1) break;
        if (sized[column]) continue;
        const long twips = ColumnTwips(context, OwnWidth(context, cell), w.table);
        if (twips <= 0) continue;
        w.columns[column] = std::min<long>(twips, kMaxEdge);
        sized[column] = true;
      }
    }
  }
  long sum = 0;
  for (long c : w.columns) sum += c;
  // Stretches or shrinks the columns to the stated width when they miss it by more than one
  // percent. With a table of 7200 and columns adding up to 6000 the ratio is 1.2, so a column of
  // 2000 becomes 2400.
  if (w.absolute && sum > 0) {
    const double ratio = static_cast<double>(w.table) / static_cast<double>(sum);
    if (ratio < 0.99 || ratio > 1.01) {
      for (long& c : w.columns) c = static_cast<long>(static_cast<double>(c) * ratio);
    }
  }
  return w;
}

// Cuts the columns (and, when even that is not enough, the spacing and
// the left margin) so that the last cell's right edge fits in 16 bits.
void FitEdges(Widths* w, long* left, long* spacing) {
  // There is one gap fewer than there are columns, so the vector must not be empty. Space is given
  // up in a fixed order: first the spacing, then the left margin, and the columns last.
  const long gaps = kCellGap * static_cast<long>(w->columns.size() - 1);
  const long minimum = static_cast<long>(w->columns.size());  // one twip a column
  if (*left + *spacing + gaps + minimum > kMaxEdge) *spacing = 0;
  if (*left + gaps + minimum > kMaxEdge) *left = kMaxEdge - gaps - minimum;
  if (*left < 0) *left = 0;
  long sum = 0;
  for (long c : w->columns) sum += c;
  const long room = kMaxEdge - *left - *spacing - gaps;
  if (sum <= room) return;
  const double ratio = static_cast<double>(room) / static_cast<double>(sum);
  for (long& c : w->columns) c = std::max<long>(1, static_cast<long>(static_cast<double>(c) * ratio));
  sum = 0;
  for (long c : w->columns) sum += c;
  // Raising columns to the minimum of 1 can leave the sum above the room. Columns of 1, 1 and 18
  // in a room of 10 scale to 1, 1 and 9, and this loop takes the excess twip from the last,
  // because the first two have none to spare.
  for (std::size_t i = 0; sum > room && i < w->columns.size(); ++i) {
    const long take = std::min(sum - room, w->columns[i] - 1);
    w->columns[i] -= take;
    sum -= take;
  }
}

// The left margin of the paragraph the table stands in, from the
// definition its reference names.
long MarginOfReference(ImportPass* pass, const RecordNode* reference) {
  if (reference == nullptr || reference->Signature != cdsig::kPabReference || reference->Data == nullptr ||
      reference->Length < 4) {
    return kDefaultLeftMargin;
  }
  WORD id = 0;
  std::memcpy(&id, reference->Data + 2, 2);
  // The search starts before the reference and runs backwards, since a definition has to precede
  // the records that name it. If it is not found, the default margin stands in.
  const CDPABDEFEXT* d = DefinitionBefore(pass, reference->Prev, id);
  if (d == nullptr) return kDefaultLeftMargin;
  // The offset fields lie beyond the base length, so their flags are heeded only when the record
  // is long enough to hold them. The first-line offset is preferred to the left-margin offset, and
  // both to the plain margins.
  const bool extended = d->Length > kPabDefinitionBaseLength;
  if (extended && (d->Flags2 & kPab2FirstLineOffset) != 0) return d->FirstLineLeftMarginOffset;
  if (extended && (d->Flags2 & kPab2LeftMarginOffset) != 0) return d->LeftMarginOffset;
  if ((d->Flags2 & 0x0300) != 0) return kDefaultLeftMargin;
  return d->FirstLineLeftMargin > 0 ? d->FirstLineLeftMargin : d->LeftMargin;
}

// The tab-label format record of a tabbed table: the label's font and
// colour from its CSS.
void AppendTabFormat(ImportPass* pass, HtmlImportContext* context, HtmlNode* labelNode) {
  // The record starts zeroed, so fields not set below are written as 0. Font and colour are copied
  // bytewise to their fixed offsets.
  std::vector<BYTE> record(kTabFormatSize, 0);
  Put16(record.data(), kTabPropertiesSignature);
  Put16(record.data() + 2, static_cast<WORD>(kTabFormatSize));
  Put16(record.data() + 40, 14);
  FONTID font = 0;
  ColorValue colour{};
  FontFromElementStyle(pass, context, labelNode, &font, &colour, 1);
  std::memcpy(record.data() + 48, &font, sizeof font);
  std::memcpy(record.data() + 56, &colour, sizeof colour);
  Append(context, record.data(), kTabPropertiesSignature, kTabFormatSize);
}

// The table's begin group: tab-label format, border info, end.
void AppendBeginGroup(ImportPass* pass, HtmlImportContext* context, bool tabbed,
                      HtmlNode* labelNode, const char* options, const char* borderText) {
  // The caller has already written the opening begin record and the table properties, and the end
  // record below closes that group. The two must stay paired, which is why the caller uses the
  // same condition for both.
  if (tabbed && labelNode != nullptr) AppendTabFormat(pass, context, labelNode);
  const bool fromOptions = options != nullptr && (FindNoCase(options, "BorderColor=") != nullptr ||
                                                  FindNoCase(options, "BorderEffects=") != nullptr ||
                                                  FindNoCase(options, "BorderThickness") != nullptr);
  if (borderText[0] != '\0' || fromOptions) {
    BYTE record[kBorderInfoSize] = {};
    Put16(record, cdsig::kBorderInfo);
    Put16(record + 2, static_cast<WORD>(kBorderInfoSize));
    // The options are composed into the record first and the border text from the HTML second,
    // into the same bytes. The status of the second step is the one kept in the context.
    ComposeBorderInfo(cdsig::kBorderInfo, record, options != nullptr ? options : "", 1);
    if (borderText[0] != '\0') {
      context->conversionStatus = ComposeBorderInfo(cdsig::kBorderInfo, record, borderText, 0);
    }
    Append(context, record, cdsig::kBorderInfo, kBorderInfoSize);
  }
  AppendEndRecord(cdsig::kPreTableBegin, 1, &context->queue);
}

// What the alignment of the table asks: 0 none, 1 centre, 2 right.
int Alignment(const HtmlNode* node) {
  const char* align = NodeAttributeValue(node, "align");
  // The table's own align attribute settles the matter whatever it says: align="left" inside a
  // center element gives 0. Without one only the direct parent is asked, not elements further out.
  if (align != nullptr) {
    if (strcasecmp(align, "center") == 0) return 1;
    if (strcasecmp(align, "right") == 0) return 2;
    return 0;
  }
  const HtmlNode* parent = node->parent;
  if (Named(parent, "center")) return 1;
  if (Named(parent, "div")) {
    const char* divAlign = NodeAttributeValue(parent, "align");
    if (divAlign != nullptr && strcasecmp(divAlign, "center") == 0) return 1;
    if (divAlign != nullptr && strcasecmp(divAlign, "right") == 0) return 2;
  }
  return 0;
}

// The paragraph after a table: the level's saved paragraph id (for a
// nested table first a copy of the saved definition whose margins stay
// inside the cell).
void CloseParagraph(ImportPass* pass, HtmlImportContext* context, bool nested) {
  // The order is paragraph, definition if one is needed, reference, text, because the reference
  // must follow the definition it names.
  ImportTableLevel& level = context->tableLevels[context->tableDepth];
  AppendParagraph(context);
  if (nested) {
    const CDPABDEFEXT* saved = DefinitionBefore(pass, InsertionPoint(context), level.savedPabId);
    if (saved != nullptr && saved->Length > kPabDefinitionBaseLength &&
        (saved->FirstLineLeftMarginOffset >= 1440 || saved->LeftMarginOffset >= 1440)) {
      RaiseNextPabId(pass);
      // The record may be shorter than the structure: only its own bytes.
      CDPABDEFEXT copy{};
      std::memcpy(&copy, saved, std::min<std::size_t>(saved->Length, sizeof copy));
      // Append is told to read copy.Length bytes from this local structure, so a longer source
      // record must have its length reduced to what was copied.
      if (copy.Length > sizeof copy) copy.Length = static_cast<WORD>(sizeof copy);
      copy.PABID = ++pass->Writer->Book.LastPabId;
      // Each offset is reduced by one inch only if it is at least that large, so it cannot wrap
      // below 0: 2160 becomes 720, while 700 stays as it is.
      if (copy.FirstLineLeftMarginOffset >= 1440) copy.FirstLineLeftMarginOffset -= 1440;
      if (copy.LeftMarginOffset >= 1440) copy.LeftMarginOffset -= 1440;
      Append(context, &copy, cdsig::kPabDefinition, copy.Length);
      level.savedPabId = copy.PABID;
    }
  }
  // Paragraph ids start at 1 here, so a level that has saved none refers to definition 1.
  AppendReference(context, level.savedPabId > 0 ? level.savedPabId : 1);
  AppendEmptyText(context);
}

// The cell colour a CellColor= option asks for; 0 for none.
DWORD OptionCellColour(const char* options) {
  // An absent option and a name that does not parse both give 0, and the caller then writes no
  // colour record.
  bool present = false;
  const std::string value = Option(options, "CellColor=", &present);
  if (!present) return 0;
  WORD index = 0;
  DWORD rgb = 0;
  if (ParseColorName(value.c_str(), &index, &rgb) != NOERROR) return 0;
  return rgb;
}

}  // namespace

// Appends the whole table at the queue's insertion point. Missing arguments or a tableDepth
// outside 1 to kMaxImportTableLevel write nothing and still return NOERROR. columns and rows
// should come from a scan of the same node, because the span grid and the cell index are addressed
// with them.
STATUS ConvertTable(DWORD columns, DWORD rows, ImportPass* pass, HtmlImportContext* context, HtmlNode* node,
                    WORD depth) {
  if (pass == nullptr || context == nullptr || node == nullptr || context->tableDepth < 1 ||
      context->tableDepth > kMaxImportTableLevel) {
    return NOERROR;
  }
  const LONG levelNumber = context->tableDepth;
  ImportTableLevel& level = context->tableLevels[levelNumber];
  const bool nested = levelNumber > 1;
  const bool isPre = Named(node, "pre");
  if (columns < 1) columns = 1;
  if (columns > kMaxImportTableColumns) columns = kMaxImportTableColumns;
  if (rows < 1) rows = 1;
  const char* options = context->parse.optionCopy;
  const char* optionText = options != nullptr ? options : "";

  TableCellIndex* index = CurrentCellIndex(context);
  // Sized for all rows before any cell is written, since SetCell later addresses it by the row in
  // the whole table. A pre element has no td cells to index, so no node is passed for it.
  if (index != nullptr) index->Reset(context, isPre ? nullptr : node, rows, columns);
  const TableSpanGrid* grid = CurrentSpanGrid(context);

  HtmlNode* labelNode = nullptr;
  const bool tabbed = !isPre && FindTabbedTableHeader(context, node, nullptr, &labelNode) != 0;
  level.tabbed = tabbed ? 1 : 0;
  Widths w = ComputeWidths(context, node, columns, tabbed);
  // Stored before any content is converted, because a table nested in this one limits its width by
  // this value.
  level.tableWidth = Clamp16(w.table);

  // The options that shape every piece.
  long spacing = OptionRounded(optionText, "cellspacing=");
  // The option comes first, then the attribute in pixels, then 0; padding below follows the same
  // order.
  if (spacing < 0) spacing = std::max<long>(0, AttributeTwenty(node, "cellspacing"));
  long padding = OptionRounded(optionText, "cellpadding=");
  if (padding < 0) padding = std::max<long>(0, AttributeTwenty(node, "cellpadding"));
  int passed = 0;
  if (HtmlNode* firstCell = FindElementByName(node->firstChild, "td", "th", nullptr, &passed)) {
    // CSS on the first cell overrides both sources and stands for the whole table: top padding
    // becomes the table's padding, right padding its spacing. With "padding-top: 0.1in" and
    // cellpadding="5" the padding is 144, not 100.
    const long top = CssTwips(context, firstCell, "padding-top");
    if (top >= 0) padding = top;
    const long right = CssTwips(context, firstCell, "padding-right");
    if (right >= 0) spacing = right;
  }
  const bool fitToWindow = strcasecmp(Option(optionText, "TableWidth=").c_str(), "FIT_TO_WINDOW") == 0;
  BYTE borderByte = 0;
  WORD borderWord = 0;
  bool cellBorderPresent = false;
  const std::string cellBorder = Option(optionText, "CellBorder=", &cellBorderPresent);
  if (cellBorderPresent) CellBorderBits(cellBorder.c_str(), &borderByte, &borderWord);
  const DWORD presetColour = OptionCellColour(optionText);
  char borderText[kBorderTextSize];
  const int align = Alignment(node);
  const WORD cellSignature = nested ? cdsig::kNestedTableCell : cdsig::kTableCell;

  DWORD pieceStart = 0;
  bool first = true;
  while (pieceStart < rows) {
    const DWORD pieceRows = std::min<DWORD>(rows - pieceStart, kTablePieceRows);

    // The paragraph that holds the table.
    RecordNode* point = InsertionPoint(context);
    RecordNode* reference = point;
    // The first piece may take over an empty paragraph instead of adding a blank line above the
    // table. That needs a text record holding just its header, a paragraph reference directly
    // before it, and a block element as the table's parent. The cursor then steps back to the
    // reference.
    const bool reuse = first && point != nullptr && cdsig::IsTextRecord(point->Signature) && point->Length == 8 &&
                       point->Prev != nullptr && point->Prev->Signature == cdsig::kPabReference &&
                       (Named(node->parent, "div") || Named(node->parent, "p") || Named(node->parent, "center") ||
                        Named(node->parent, "ol") || Named(node->parent, "ul"));
    if (reuse) {
      context->queue.Cursor = point->Prev;
      reference = point->Prev;
    } else {
      AppendParagraph(context);
      bool present = false;
      const std::string pabid = Option(optionText, "PABID=", &present);
      WORD id = level.savedPabId > 0 ? level.savedPabId : 1;
      if (present && !pabid.empty()) {
        const long long n = ReadSaturatedInteger(pabid.c_str());
        // The option replaces the saved id. Numbers of 0 or less become 1, and larger ones stop at
        // 0xFFFF because the reference holds 16 bits.
        id = n <= 0 ? 1 : static_cast<WORD>(std::min<long long>(n, 0xFFFF));
      }
      AppendReference(context, id);
    }

    // Begin group and table properties.
    CalcBorderSetFromHTML(context, node, borderText, sizeof borderText, 0);
    const bool group = tabbed || borderText[0] != '\0';
    if (group) AppendBeginRecord(cdsig::kPreTableBegin, 1, &context->queue);
    std::vector<BYTE> preTable(kPreTableSize, 0);
    Put16(preTable.data(), cdsig::kPreTableBegin);
    Put16(preTable.data() + 2, static_cast<WORD>(kPreTableSize));
    Put32(preTable.data() + 4, context->fullWidth != 0 ? 1u : 0u);
    preTable[8] = static_cast<BYTE>(pieceRows);
    preTable[9] = static_cast<BYTE>(columns);
    // The record is handed over as a vector and its size is read again when it is appended, so the
    // length must not be assumed to be kPreTableSize afterwards.
    ParseTableProperties(cdsig::kPreTableBegin, &preTable, optionText, 1, nullptr);
    // Set after the options have been parsed, so that they cannot replace the value for a tabbed
    // table.
    if (tabbed) preTable[20] = 4;
    long left = kDefaultLeftMargin;
    bool leftPresent = false;
    Option(optionText, "TableMarginLeft=", &leftPresent);
    if (leftPresent) {
      left = OptionTwips(optionText, "TableMarginLeft=", 0);
    } else {
      left = MarginOfReference(pass, reference);
    }
    long usable = 0;
    if (w.fixed && w.table > 0) {
      usable = w.table;
    } else {
      bool rightPresent = false;
      Option(optionText, "TableMarginRight=", &rightPresent);
      // Without a fixed width the table runs from its left margin to the right margin option or
      // the default page end: 12240 - 1440 leaves 10800 twips.
      usable = (rightPresent ? OptionTwips(optionText, "TableMarginRight=", 0) : kPageWidth) - left;
    }
    if (fitToWindow) {
      if (!(w.fixed && w.table > 0)) {
        left = kFitLeftMargin;
        usable = kDefaultTableWidth;
      }
      DWORD flags = 0;
      // The flags are read back and the bit is added, which keeps whatever the option parser has
      // set in them.
      std::memcpy(&flags, preTable.data() + 4, 4);
      Put32(preTable.data() + 4, flags | 1u);
    }
    Append(context, preTable.data(), cdsig::kPreTableBegin, static_cast<DWORD>(preTable.size()));
    if (group) AppendBeginGroup(pass, context, tabbed, labelNode, optionText, borderText);

    // Table begin.
    std::vector<BYTE> begin(kTableBeginLength, 0);
    begin[0] = static_cast<BYTE>(nested ? cdsig::kNestedTableBegin : cdsig::kTableBegin);
    begin[1] = static_cast<BYTE>(kTableBeginLength);
    long t = std::min<long>(spacing, kMaxEdge);
    Put16(begin.data() + 2, Clamp16(left));
    // These two fields have minimums, while the unraised values go into the two after them: a
    // spacing of 0 is written as 40 here and as 0 at offset 8.
    Put16(begin.data() + 4, static_cast<WORD>(std::max<long>(kMinHorizontalSpace, t)));
    Put16(begin.data() + 6, static_cast<WORD>(std::max<long>(kMinVerticalSpace, std::min<long>(padding, kMaxEdge))));
    Put16(begin.data() + 8, Clamp16(t));
    Put16(begin.data() + 10, Clamp16(padding));
    WORD tableFlags = (options == nullptr || context->fullWidth != 0) ? 3 : 2;
    if (tabbed) tableFlags |= 0x40;
    if (align == 1) tableFlags |= 0x1000;
    if (align == 2) tableFlags |= 0x20;
    Put16(begin.data() + 12, tableFlags);
    // Runs after the defaults are in place, so that the options can replace them.
    ParseTableProperties(nested ? cdsig::kNestedTableBegin : cdsig::kTableBegin, &begin, optionText, 1, nullptr);
    if (!nested && context->fullWidth == 0 && align != 0 && left + usable < kAlignedPageWidth) {
      // Only outermost tables that leave room on the page are moved. With a left margin of 1440
      // and 7200 usable twips, a centred table starts at 1440 + (15840 - 7200) / 2 = 5760 and a
      // right-aligned one at 8640.
      left = align == 1 ? left + (kAlignedPageWidth - usable) / 2 : kAlignedPageWidth - usable;
      if (left < kDefaultLeftMargin) left = kDefaultLeftMargin;
    }
    Append(context, begin.data(), begin[0], static_cast<DWORD>(begin.size()));
    if (first) FitEdges(&w, &left, &t);
    for (DWORD n = 0; n < columns && n < 64; ++n) level.columnWidths[n] = Clamp16(w.columns[n]);

    // The cells.
    RaiseNextPabId(pass);
    for (DWORD m = 0; m < pieceRows; ++m) {
      // Cell records number their rows from 0 within the piece, while the span grid and the cell
      // index count over the whole table, so the two must not be mixed up.
      const DWORD gridRow = pieceStart + m;
      long x = left;
      // x moves past every column, xv only past places not hidden by a column span. A place hidden
      // by a span therefore leaves xv where the span began.
      long xv = left;
      for (DWORD n = 0; n < columns; ++n) {
        long width = w.columns[n];
        const SpanPlace place = grid != nullptr ? grid->At(gridRow, n) : SpanPlace{};
        if ((place.flags & kSpanHiddenByColumn) != 0 && n < 63) {
          // Looks right for the place that carries the span. With columns of 1000, 2000 and 3000,
          // where places 0 and 1 are hidden with a span of 1 and place 2 has a span of 3, column 0
          // finds it at k = 2 and gets a width of 6000. Column 1 finds 3 where it needs 2 and
          // keeps its own.
          for (DWORD k = 1; n + k < columns; ++k) {
            const SpanPlace right = grid->At(gridRow, n + k);
            if (right.columnSpan == 0) break;
            if (right.columnSpan == 1) {
              if ((right.flags & kSpanHiddenByColumn) != 0) continue;
              break;
            }
            if (right.columnSpan == k + 1) {
              for (DWORD j = 1; j <= k; ++j) width += w.columns[n + j];
              break;
            }
          }
        }
        BYTE cell[kCellLength] = {};
        cell[0] = static_cast<BYTE>(cellSignature);
        cell[1] = static_cast<BYTE>(kCellLength);
        cell[2] = static_cast<BYTE>(m);
        cell[3] = static_cast<BYTE>(n);
        const long cellLeft = std::min<long>(x + t, kMaxEdge);
        const long cellRight = std::min<long>(x + t + width, kMaxEdge);
        Put16(cell + 4, static_cast<WORD>(cellLeft));
        Put16(cell + 6, static_cast<WORD>(cellRight));
        // Uses the column's own width, not the one widened for a span. Even 65535 * 28800 =
        // 1,887,408,000 still fits a 32-bit long.
        const WORD fraction = context->fullWidth != 0 && w.table > 0
                                  ? Clamp16(w.columns[n] * static_cast<long>(kTwipsPerFractionWidth) / w.table)
                                  : 0;
        Put16(cell + 8, fraction);
        cell[10] = borderByte;
        cell[11] = static_cast<BYTE>(place.flags | kSpanFirstPlace);
        Put16(cell + 12, borderWord);
        // A span of 0 is written as 1. Row spans stop at the size of a piece, since a table record
        // group holds no more rows than that.
        cell[14] = static_cast<BYTE>(place.rowSpan == 0 ? 1 : std::min<DWORD>(place.rowSpan, kTablePieceRows));
        cell[15] = static_cast<BYTE>(place.columnSpan == 0 ? 1 : std::min<DWORD>(place.columnSpan, 64));
        Append(context, cell, cellSignature, kCellLength);
        // Must directly follow the append of the cell: LastWritten is the cell record only until
        // the paragraph below is written.
        if (index != nullptr) index->SetCell(gridRow, n, context->queue.LastWritten);
        AppendParagraph(context);

        CDPABDEFEXT definition{};
        definition.Signature = kPabDefinitionSignature;
        definition.Length = kPabDefinitionFullLength;
        // Each cell gets a definition with an id of its own, and the reference after it names that
        // id, so changing one cell's paragraph leaves the others alone.
        definition.PABID = ++pass->Writer->Book.LastPabId;
        const long margin = place.columnSpan != 0 ? xv + t : x + t;
        definition.LeftMargin = Clamp16(margin);
        definition.FirstLineLeftMargin = Clamp16(margin);
        definition.RightMargin = static_cast<WORD>(cellRight);
        definition.Flags = 0x186;
        definition.Flags2 = context->fullWidth != 0 ? 0x8794 : 0x0494;
        definition.RightMarginPercent = 100;
        definition.ExtensionFlags = 1;
        definition.ExtendedFlags = 4;
        Append(context, &definition, cdsig::kPabDefinition, kPabDefinitionFullLength);
        AppendReference(context, definition.PABID);
        AppendEmptyText(context);
        // Only a pre has its content converted here, one level deeper.
        if (isPre && node->firstChild != nullptr) {
          ConvertNodes(pass, context, node->firstChild, static_cast<WORD>(depth + 1));
        }
        if (presetColour != 0) WriteColorRecord(cdsig::kCellColors, presetColour, 0, pass->Writer);
        x += width + kCellGap;
        if ((place.flags & kSpanHiddenByColumn) == 0) xv += width + kCellGap;
      }
    }

    // Table end and the paragraph after it.
    const BYTE end[kTableEndLength] = {static_cast<BYTE>(nested ? cdsig::kNestedTableEnd : cdsig::kTableEnd),
                                       static_cast<BYTE>(kTableEndLength)};
    Append(context, end, end[0], kTableEndLength);
    if (context->debugLevel > 2) {
      AddInLogMessageText("%s: Sig=%ld Len=%ld sizeof=%ld", 0, nested ? "NestedTableEnd" : "TableEnd",
                          static_cast<long>(end[0]), static_cast<long>(kTableEndLength),
                          static_cast<long>(kTableEndLength));
    }
    // Taken before CloseParagraph appends more records. The signature is checked so that a
    // different last record is not stored as the level's table end; after several pieces the level
    // holds the end of the last one.
    RecordNode* endNode = context->queue.LastWritten;
    if (endNode != nullptr && cdsig::IsTableEnd(endNode->Signature)) level.tableEnd = endNode;
    if (index != nullptr) index->SetPieceEnd(endNode);
    CloseParagraph(pass, context, nested);
    pieceStart += pieceRows;
    first = false;
  }
  // Marks the last record of the closing paragraph, after the final table end, as the place to
  // return to.
  level.restoreCursor = context->queue.LastWritten;
  return NOERROR;
}
