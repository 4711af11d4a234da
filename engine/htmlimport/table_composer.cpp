/*
 * Builds a table as a run of records from option strings, one for the table and one for each
 * column, and sends them to the pass's record writer. ComposeTable tests the sizes and parses the
 * column strings into plans first, so a refused table leaves nothing half written. It then writes
 * the margin paragraph if needed, the extension records and the table begin, and walks the cells
 * row by row, changing one cell record in place. The writer's book is shared state: its nesting
 * depth picks signatures, and its current paragraph definition, reference and forced id steer the
 * paragraph styles.
 */
#include "htmlimport/table_composer.h"
#include "records/host_bytes.h"

#include "LSXLsiSession.h"
#include "compose/border_info.h"
#include "compose/identity_record.h"
#include "compose/record_writer.h"
#include "htmlimport/font_changes.h"
#include "htmlimport/graphic_composer.h"
#include "htmlimport/image_resource_composer.h"
#include "htmlimport/import_context.h"
#include "htmlimport/pab_definitions.h"
#include "htmlimport/table_properties.h"
#include "nnotes/log.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/color_parsers.h"
#include "session/font_change_text.h"
#include "session/option_string.h"
#include "session/session_globals.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace cdsig;

constexpr WORD kRowHeightSignature = 226;
constexpr WORD kRowTimerSignature = 225;
constexpr WORD kBorderImageSignature = 0xFF5B;
constexpr WORD kCellColorSignature = 211;
constexpr WORD kTableEndSignature = 165;
constexpr WORD kNestedTableEndSignature = 209;
constexpr WORD kTableCellSignature = 164;
constexpr WORD kNestedTableCellSignature = 208;
constexpr DWORD kCellSize = 18;
// Bytes taken over from the writer's current definition; fields from offset 72 on start out zero.
constexpr DWORD kPabCopied = 72;
constexpr WORD kCellInset = 40;  // twips between a cell's edge and its text
// A text record's fixed part before its characters.
constexpr DWORD kTextFixed = 8;

// Copies the bytes because a field inside a record need not be aligned for a WORD.
WORD Get16(const BYTE* p) {
  WORD v;
  std::memcpy(&v, p, 2);
  return v;
}
using hostbytes::Put16;
using hostbytes::Put32;

// Null options count as "not given", so ComposeTable may ask about keys without testing its
// options first.
bool Has(const char* options, const char* key) {
  char v[kOptionValueSize];
  return options != nullptr && GetOptionValue(options, key, v) != 0;
}

// What one column string says, read once for all its cells.
struct ColumnPlan {
  // Borrowed, not copied, so the column string must outlive the plan. Null marks a column without
  // a string; its cells get an empty text record.
  const char* options = nullptr;
  std::string text;
  BYTE flags = 0x02;
  WORD backgroundIndex = 0;
  DWORD cellRgb = 0;
  // Set when TextFont= was present and parsed; a font text that fails to parse leaves the current
  // font alone.
  bool fontGiven = false;
  FontChangeSpec font[2]{};
  FontChangeFlags fontFlags[2]{};
  bool rowHeight = false;
  WORD rowHeightTwips = 0;
  bool tabLabel = false;
  std::string tabLabelText;
  bool rowName = false;
  std::string rowNameText;
  bool cellHtml = false;
  std::string backgroundImage;
};

// Reads one column string into a plan that serves that column in every row. Values that fail to
// parse are treated as not given, so no column string is refused here.
ColumnPlan PlanColumn(const char* options, const FaceNameList* faces) {
  ColumnPlan plan;
  plan.options = options;
  if (options == nullptr) return plan;
  bool present = false;
  plan.text = OptionValueText(options, "Text=", &present);
  // Without a Text= key the whole string is the cell text; "Total" is shown as it stands.
  if (!present) plan.text = options;
  bool colour = false;
  const std::string cellColor = OptionValueText(options, "CellColor=", &colour);
  WORD index = 0;
  DWORD rgb = 0;
  // The flag, index and rgb are set together, so a colour name that fails to parse leaves the cell
  // with no background.
  if (colour && ParseColorName(cellColor.c_str(), &index, &rgb) == 0) {
    plan.flags |= 0x01;
    plan.backgroundIndex = index;
    plan.cellRgb = rgb;
  }
  const std::string font = OptionValueText(options, "TextFont=", &present);
  if (present && ParseFontSpec(font.c_str(), nullptr, faces, plan.font, plan.fontFlags) == 0) plan.fontGiven = true;
  const std::string align = OptionValueText(options, "VertAlign=");
  // Neither bit is set for another alignment or for none, which leaves the flags at their default.
  if (StartsNoCase(align, "Center")) plan.flags |= 0x20;
  if (StartsNoCase(align, "Bottom")) plan.flags |= 0x80;
  plan.rowHeight = Has(options, "RowHeight=");
  plan.rowHeightTwips = OptionTwips(options, "RowHeight=", 0);
  plan.tabLabelText = OptionValueText(options, "TabLabel=", &plan.tabLabel).substr(0, 127);
  plan.rowNameText = OptionValueText(options, "RowName=", &plan.rowName).substr(0, 127);
  plan.cellHtml = FindNoCase(options, "CellHTML") != nullptr;
  plan.backgroundImage = OptionValueText(options, "BackgroundImage=");
  return plan;
}

// The paragraph definition the table starts from: the writer's current
// one, its first bytes in a zeroed area.
std::vector<BYTE> CurrentDefinition(const WriterBook& book) {
  std::vector<BYTE> def(kWriterPabDefSize, 0);
  std::memcpy(def.data(), book.CurrentPabDef, kPabCopied);
  // The stored length is held between the 72 bytes copied and the buffer size, so the resize below
  // neither drops copied fields nor goes past the buffer. The result can still be too short for
  // the later fields, which is why callers test its size before writing them.
  WORD length = Get16(def.data() + 2);
  if (length < kPabCopied) length = kPabCopied;
  if (length > kWriterPabDefSize) length = kWriterPabDefSize;
  Put16(def.data(), kPabDefinition);
  Put16(def.data() + 2, length);
  def.resize(length);
  return def;
}

STATUS WriteDefinition(std::vector<BYTE>& def, RecordWriterState* w) {
  return WriteCDRecord(def.data(), kPabDefinition, static_cast<DWORD>(def.size()), w);
}

// The hide-when record of a paragraph-style id.
STATUS WriteHideWhen(WORD id, const TableComposeInputs& in, RecordWriterState* w) {
  // Rounds the 14 fixed bytes plus the formula up to an even length: 5 formula bytes give 20 with
  // one zero pad byte, and 6 also give 20. Callers come here only when a formula is present.
  const DWORD length = (in.HideFormulaLength + 14u + 1u) & ~1u;
  std::vector<BYTE> record(length, 0);
  Put16(record.data(), kPabHide);
  Put16(record.data() + 2, static_cast<WORD>(length));
  Put16(record.data() + 4, id);
  std::memcpy(record.data() + 14, in.HideFormula, in.HideFormulaLength);
  return WriteCDRecord(record.data(), kPabHide, length, w);
}

STATUS WriteReference(RecordWriterState* w) {
  BYTE reference[4];
  // The style id in bytes 2 and 3 comes from the book; the signature and length are then set over
  // the first two bytes.
  std::memcpy(reference, w->Book.CurrentPabRef, 4);
  reference[0] = static_cast<BYTE>(kPabReference);
  reference[1] = 4;
  return WriteCDRecord(reference, kPabReference, 4, w);
}

STATUS WriteParagraph(RecordWriterState* w) {
  const BYTE paragraph[2] = {static_cast<BYTE>(kParagraph), 2};
  return WriteCDRecord(paragraph, kParagraph, 2, w);
}

// The border image resource record of the table's border.
STATUS WriteBorderImage(const char* options, RecordWriterState* w) {
  bool pathGiven = false;
  // Read in a statement of its own because the order in which call arguments are evaluated is not
  // fixed, and the last argument below depends on pathGiven.
  const std::string path = OptionValueText(options, "BorderFilePath=", &pathGiven);
  std::vector<BYTE> record = ImageResourceRecord(kBorderImageSignature, OptionValueText(options, "BorderImage="),
                                                 OptionValueText(options, "BorderServer="), path,
                                                 OptionValueText(options, "BorderReplica="), pathGiven ? 0x0C : 0);
  return WriteCDRecord(record.data(), kBorderImageSignature, static_cast<DWORD>(record.size()), w);
}

// The extension records in front of the table begin.
void WriteExtensions(WORD columns, WORD rows, const char* options, const TableComposeInputs& in,
                     const FaceNameList* faces, WORD* leftMargin, RecordWriterState* w) {
  const bool border = Has(options, "BorderColor=") || Has(options, "BorderStyle=") ||
                      Has(options, "BorderEffects=") || FindNoCase(options, "BorderThickness") != nullptr;
  const bool tabs = Has(options, "TabIndent=") || Has(options, "TabFont=") || Has(options, "TabsEqual=");
  const bool identity = FindNoCase(options, "TableHTML") != nullptr || FindNoCase(options, "TableName=") != nullptr;
  // The properties record is written in any case; the begin and end records around the group are
  // added when tabs, a border, a table name or table HTML come with it.
  const bool begin = border || tabs || Has(options, "TableName=") || FindNoCase(options, "TableHTML") != nullptr;
  if (begin) WriteBeginRecord(kTablePropertiesSignature, 1, w);

  std::vector<BYTE> table(kTablePropertiesSize, 0);
  Put16(table.data(), kTablePropertiesSignature);
  Put16(table.data() + 2, kTablePropertiesSize);
  // Both counts fit a byte because ComposeTable has already limited them to 255 rows and 64
  // columns.
  table[8] = static_cast<BYTE>(rows);
  table[9] = static_cast<BYTE>(columns);
  // Fixed-width columns: 0-31 in the word at 12, 32-63 in the word at 16,
  // where the stored layout keeps them.
  DWORD low = 0;
  DWORD high = 0;
  for (WORD c = 0; c < columns && c < kComposeTableColumns; ++c) {
    // A nonzero entry marks a fixed column. Column 3 sets bit 3 of the low word, column 35 bit 3
    // of the high one.
    if (in.NegativeWidth[c] == 0) continue;
    if (c < 32) {
      low |= 1u << c;
    } else {
      high |= 1u << (c - 32);
    }
  }
  Put32(table.data() + kTableFixedMaskLow, low);
  Put32(table.data() + kTableFixedMaskHigh, high);
  ParseTableProperties(kTablePropertiesSignature, &table, options, 1, faces);
  *leftMargin = OptionTwips(options, "TableMarginLeft=", *leftMargin);
  // Fitting to the window overrides a given left margin with 1080 twips, three quarters of an
  // inch. The table begin and the cell positions use this value.
  if (strcasecmp(OptionValueText(options, "TableWidth=").c_str(), "FIT_TO_WINDOW") == 0) *leftMargin = 1080;
  // The length is read back from the record because a TableName= makes it longer than its fixed
  // size.
  WriteCDRecord(table.data(), kTablePropertiesSignature, Get16(table.data() + 2), w);

  if (tabs) {
    std::vector<BYTE> tab(kTabPropertiesSize, 0);
    Put16(tab.data(), kTabPropertiesSignature);
    Put16(tab.data() + 2, kTabPropertiesSize);
    // TabProperties ignores TabFont= when this word is below 14, so it must be set before the
    // parse.
    Put16(tab.data() + 40, 14);
    tab[48] = 1;
    tab[51] = 10;
    ParseTableProperties(kTabPropertiesSignature, &tab, options, 1, faces);
    WriteCDRecord(tab.data(), kTabPropertiesSignature, kTabPropertiesSize, w);
  }
  if (!begin) return;
  if (border) {
    std::vector<BYTE> record(kBorderInfoSize, 0);
    Put16(record.data(), kTableBorderSignature);
    Put16(record.data() + 2, kBorderInfoSize);
    for (DWORD at : {10u, 12u, 14u, 16u}) Put16(record.data() + at, 1);
    Put16(record.data() + 26, 12);
    ParseTableProperties(kTableBorderSignature, &record, options, 1, faces);
    WriteCDRecord(record.data(), kTableBorderSignature, kBorderInfoSize, w);
    // The image record depends on what the parse left in the word at 8, so the border record has
    // to be parsed first.
    if (Get16(record.data() + 8) == 10 && Has(options, "BorderImage=")) WriteBorderImage(options, w);
  }
  if (identity) {
    std::vector<BYTE> record = NewIdNameRecord();
    if (BuildIdNameRecord(&record, "Table", options, nullptr)) WriteBuiltIdNameRecord(&record, w);
  }
  WriteEndRecord(kTablePropertiesSignature, 1, w);
}

// The column's paragraph definition (row 0): inside the cell's edges.
std::vector<BYTE> ColumnDefinition(const WriterBook& book, WORD cellLeft, WORD cellRight, WORD id, bool hide) {
  std::vector<BYTE> def = CurrentDefinition(book);
  BYTE* d = def.data();
  const WORD inner = static_cast<WORD>(cellLeft + kCellInset);
  WORD left = Get16(d + 14);
  WORD first = Get16(d + 18);
  if (left < inner) {
    if (first < left) {
      const WORD distance = static_cast<WORD>(left - first);
      first = inner;
      left = static_cast<WORD>(inner + distance);
    } else {
      const WORD distance = static_cast<WORD>(first - left);
      left = inner;
      first = static_cast<WORD>(inner + distance);
    }
  }
  // Covers a left margin already inside the cell whose first line still starts before the inner
  // edge.
  first = std::max(first, inner);
  Put16(d + 14, left);
  Put16(d + 18, first);
  // The right margin is a position measured like the cell's edges; 0 replaces a value that would
  // wrap below zero.
  Put16(d + 16, cellRight > kCellInset ? static_cast<WORD>(cellRight - kCellInset) : 0);
  WORD flags = static_cast<WORD>((Get16(d + 62) | 0x0086) & ~0x1400);
  if (hide) flags |= 0x0800;
  Put16(d + 62, flags);
  Put16(d + 68, 1088);
  // The word at 82 exists only when the definition has at least 84 bytes.
  if (def.size() > 83) Put16(d + 82, 100);
  Put16(d + 4, id);
  return def;
}

// Refuses an empty text, signs and blanks. The cast is needed because isdigit is undefined for
// negative char values.
bool IsDecimal(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); });
}

}  // namespace

// Gives both forms of the border setting: two bits a side in the byte, four bits a side in the
// word. "SD" is read as 1, 2, 2, 2 and gives 0x9A and 0x2122.
void CellBorderBits(const char* value, BYTE* borderByte, WORD* borderWord) {
  // Codes per side (top, bottom, left, right); -1 for "none".
  int codes[4];
  bool none = false;
  const std::size_t length = value != nullptr ? std::strlen(value) : 0;
  for (int i = 0; i < 4; ++i) {
    const char ch = i < static_cast<int>(length) ? value[i] : '\0';
    int code = -2;
    if (ch >= '0' && ch <= '9') code = ch - '0';
    if (ch == 'S' || ch == 's') code = 1;
    if (ch == 'D' || ch == 'd') code = 2;
    if (ch == 'N' || ch == 'n') code = 0;
    // A missing or unknown character repeats the side before it, so "S" sets all four sides. At
    // the first side there is nothing to repeat; it becomes -1, and later sides inherit that until
    // one has a code of its own.
    if (code == -2) {
      code = i == 0 ? -1 : codes[i - 1];
      if (i == 0) none = true;
    }
    codes[i] = code;
  }
  // Bit positions in the byte and the word of top, bottom, left, right.
  static const int kByteShift[4] = {4, 6, 0, 2};
  static const int kWordShift[4] = {8, 12, 0, 4};
  BYTE byte = 0;
  WORD word = 0;
  for (int i = 0; i < 4; ++i) {
    const int code = codes[i];
    int kind = code;
    // The byte has no room for codes above 2, so they become single there, or no border when the
    // first side was unreadable. The word keeps the full digit: "5" gives 0x55 and 0x5555.
    if (code < 0 || code > 2) kind = none ? 0 : 1;
    byte = static_cast<BYTE>(byte | kind << kByteShift[i]);
    word = static_cast<WORD>(word | (code < 0 ? 0 : code) << kWordShift[i]);
  }
  *borderByte = byte;
  *borderWord = word;
}

STATUS ComposeTable(WORD columns, WORD rows, ImportPass* pass, const char* options, CDTEXT* currentText,
                    const FaceNameList* faces) {
  // The writer, session and globals are used without further tests below.
  if (pass == nullptr || pass->Writer == nullptr || pass->Session == nullptr || pass->Session->Globals == nullptr) {
    return 1028;
  }
  RecordWriterState* w = pass->Writer;
  WriterBook& book = w->Book;
  const TableComposeInputs& in = pass->Session->Globals->Table;
  if (columns < 1 || columns > kComposeTableColumns || rows < 1 || rows > kComposeTableMaxRows) {
    AddInLogMessageText("Table of %u columns and %u rows: 1 to 64 columns and 1 to 255 rows only\n", 0,
                        static_cast<unsigned>(columns), static_cast<unsigned>(rows));
    return 1028;
  }
  // Everything that can refuse the table is checked before any record.
  WORD leftMargin = 1440;
  if (options != nullptr) leftMargin = OptionTwips(options, "TableMarginLeft=", leftMargin);
  DWORD rowWidth = 0;
  for (WORD c = 0; c < columns; ++c) rowWidth += in.ColumnWidths[c];
  // The margin may still become 1080 for a table fitted to the window, so the larger of the two is
  // tested. This keeps the right edge of the last column within the WORD positions of the cell
  // record.
  if (std::max<DWORD>(leftMargin, 1080) + rowWidth > 65535) {
    AddInLogMessageText("Table columns of %lu twips: a row holds at most 65535\n", 0,
                        static_cast<unsigned long>(rowWidth));
    return 1028;
  }
  std::vector<ColumnPlan> plans;
  plans.reserve(columns);
  for (WORD c = 0; c < columns; ++c) {
    plans.push_back(PlanColumn(in.ColumnStrings[c], faces));
    if (plans.back().text.size() + kTextFixed > kMaxWriterRecord) {
      AddInLogMessageText("Table column %u: a cell text of %lu bytes is more than a record holds\n", 0,
                          static_cast<unsigned>(c), static_cast<unsigned long>(plans.back().text.size()));
      return 1028;
    }
  }
  // A hide formula needs both a pointer and a length; the flag bit and the hide record depend on
  // this same test and so go together.
  const bool hide = in.HideFormula != nullptr && in.HideFormulaLength > 0;
  const bool fit = in.FitToWindow != 0;

  STATUS status = WriteParagraph(w);
  if (status != NOERROR) return status;

  // Paragraph-style ids of the table follow those of the enclosing table
  // and of the item.
  const int depth = std::clamp(book.TableDepth, 0, kWriterMaxTableDepth);
  // The margin paragraph uses base and column c uses base + c + 1. With an enclosing begin id of
  // 10 and a last used id of 14, base moves from 12 to 15 and the columns start at 16.
  WORD base = static_cast<WORD>((depth > 0 ? book.Levels[depth].BeginPabId : 0) + 2);
  RaiseNextPabId(pass);
  if (static_cast<WORD>(book.LastPabId + 1) >= base) base = static_cast<WORD>(book.LastPabId + 1);

  // A margin paragraph when the margins are given, or when the table is the
  // first thing in a cell that awaits its paragraph definition.
  const bool marginParagraph = Has(options, "TableMarginLeft=") || Has(options, "TableMarginRight=") ||
                               book.Levels[depth].AwaitingCellPabDef != 0;
  if (marginParagraph) {
    std::vector<BYTE> def = CurrentDefinition(book);
    BYTE* d = def.data();
    // Left margin and first line get the same position, so the paragraph has no indent of its own.
    Put16(d + 14, leftMargin);
    Put16(d + 18, leftMargin);
    Put16(d + 16, 0);
    Put16(d + 4, base);
    WORD flags = static_cast<WORD>(Get16(d + 62) & ~0x1400);
    if (hide) flags |= 0x0800;
    Put16(d + 62, flags);
    Put16(d + 68, 1172);
    if (def.size() > 83) {
      Put16(d + 72, leftMargin);
      Put16(d + 76, leftMargin);
      Put16(d + 82, 100);
    }
    WriteDefinition(def, w);
    if (hide) WriteHideWhen(base, in, w);
    // WriteReference copies the id from the book, so it must be set there first.
    Put16(book.CurrentPabRef + 2, base);
    WriteReference(w);
  }

  if (options != nullptr) WriteExtensions(columns, rows, options, in, faces, &leftMargin, w);

  BYTE begin[kTableBeginSize] = {};
  // Picked before the table begin is written, when depth 0 means there is no enclosing table. The
  // cell and end signatures are picked after it and therefore compare with 1.
  const WORD beginSignature = book.TableDepth == 0 ? kTableBeginSignature : kNestedTableBeginSignature;
  begin[0] = static_cast<BYTE>(beginSignature);
  begin[1] = kTableBeginSize;
  Put16(begin + 2, leftMargin);
  Put16(begin + 4, 40);
  Put16(begin + 6, 60);
  Put16(begin + 8, options != nullptr ? OptionTwips(options, "ColumnSpacing=", 0) : 0);
  Put16(begin + 10, options != nullptr ? OptionTwips(options, "RowSpacing=", 0) : 0);
  // Without options the fit bit comes from the session's switch. With options the value starts at
  // 2, and TableBegin adds the bit when TableWidth= begins with FIT.
  Put16(begin + 12, options == nullptr && fit ? 3 : 2);
  if (options != nullptr) {
    // ParseTableProperties works on a vector, so the record makes a round trip through one.
    std::vector<BYTE> record(begin, begin + kTableBeginSize);
    ParseTableProperties(beginSignature, &record, options, 1, faces);
    std::memcpy(begin, record.data(), kTableBeginSize);
  }
  status = WriteCDRecord(begin, beginSignature, kTableBeginSize, w);
  if (status != NOERROR) return status;

  BYTE cell[kCellSize] = {};
  const WORD cellSignature = book.TableDepth <= 1 ? kTableCellSignature : kNestedTableCellSignature;
  cell[0] = static_cast<BYTE>(cellSignature);
  cell[1] = kCellSize;
  // These defaults equal what CellBorderBits gives for "S": a single line on four sides.
  cell[10] = 0x55;
  Put16(cell + 12, 0x1111);
  cell[14] = 1;
  cell[15] = 1;
  bool cellBorderGiven = false;
  const std::string cellBorder = OptionValueText(options, "CellBorder=", &cellBorderGiven);
  if (cellBorderGiven) {
    WORD word = 0;
    CellBorderBits(cellBorder.c_str(), &cell[10], &word);
    Put16(cell + 12, word);
  }
  // Fractions of the window: of the table width, else of the columns'
  // own sum, else equal shares.
  const DWORD fractionBase = in.TableWidth != 0 ? in.TableWidth : rowWidth;
  // Taken again after the table begin, because the column definitions read below belong to the
  // level the depth now names.
  const int level = std::clamp(book.TableDepth, 0, kWriterMaxTableDepth);

  for (WORD r = 0; r < rows; ++r) {
    WORD x = leftMargin;
    for (WORD c = 0; c < columns; ++c) {
      const ColumnPlan& plan = plans[c];
      const WORD width = in.ColumnWidths[c];
      WORD fraction = 0;
      if (fit) {
        // Shares are in units of 1/28800: a 1440 twip column in a 5760 twip table gets 7200. The
        // product stays below 2^32 for any WORD width.
        fraction = fractionBase != 0 ? static_cast<WORD>(static_cast<DWORD>(width) * 28800u / fractionBase)
                                     : static_cast<WORD>(28800u / columns);
      }
      Put16(cell + 8, fraction);
      cell[2] = static_cast<BYTE>(r);
      cell[3] = static_cast<BYTE>(c);
      Put16(cell + 4, x);
      const WORD cellLeft = x;
      // The right edge of one cell is the left edge of the next, so the columns have no gaps.
      x = static_cast<WORD>(x + width);
      Put16(cell + 6, x);
      cell[11] = plan.flags;
      Put16(cell + 16, plan.backgroundIndex);
      status = WriteCDRecord(cell, cellSignature, kCellSize, w);
      if (status == NOERROR) status = WriteParagraph(w);
      if (status != NOERROR) return status;
      // Paragraph definitions are written in the first row; cells of later rows refer to them by
      // id.
      if (r == 0) {
        std::vector<BYTE> def = ColumnDefinition(book, cellLeft, x, static_cast<WORD>(base + c + 1), hide);
        status = WriteDefinition(def, w);
        if (status != NOERROR) return status;
        if (hide) WriteHideWhen(static_cast<WORD>(base + c + 1), in, w);
      }
      // The id is read back from the level's column definition instead of being worked out again.
      // It is forced for this one reference and cleared before the status test, so an early return
      // does not leave it set for later paragraphs.
      book.ForcedNextPabId = Get16(book.Levels[level].ColumnPabDefs[c] + 4);
      status = WriteReference(w);
      book.ForcedNextPabId = 0;
      if (status != NOERROR) return status;

      if (plan.options == nullptr) {
        status = WriteTextRecord("", 0, currentText, w);
        continue;
      }
      DWORD rgb = 0;
      WORD colourFlags = 0;
      // This changes the caller's text header, so cells after this one start from the new font.
      if (plan.fontGiven && currentText != nullptr) {
        ApplyFontChange(&currentText->FontID, &rgb, &colourFlags, plan.font[0], plan.fontFlags[0]);
      }
      const WORD count = static_cast<WORD>(plan.text.size());
      // A colour cannot be carried by the text record alone; text and colour record are enclosed
      // in a begin and end pair.
      if (rgb != 0 || colourFlags != 0) {
        WriteBeginRecord(kText, 0, w);
        status = WriteTextRecord(plan.text.c_str(), count, currentText, w);
        status = WriteColorRecord(kColor, rgb, colourFlags, w);
        status = WriteEndRecord(kText, 0, w);
      } else {
        status = WriteTextRecord(plan.text.c_str(), count, currentText, w);
      }
      // Row height, tab label and row name belong to the row, so they are taken from the first
      // column's string and ignored in the others.
      if (c == 0) {
        if (plan.rowHeight) {
          BYTE height[4] = {static_cast<BYTE>(kRowHeightSignature), 4};
          Put16(height + 2, plan.rowHeightTwips);
          status = WriteCDRecord(height, kRowHeightSignature, 4, w);
        }
        if (plan.tabLabel) {
          status = WriteTabLabelRecord(2, plan.tabLabelText.c_str(), static_cast<WORD>(plan.tabLabelText.size()), w);
        }
        if (plan.rowName) {
          status = WriteTabLabelRecord(1, plan.rowNameText.c_str(), static_cast<WORD>(plan.rowNameText.size()), w);
        }
      }
      if (!plan.backgroundImage.empty()) {
        status = ComposeImageFromSource(3, kImageResourceClass, plan.backgroundImage.c_str(), plan.options, 1, w,
                                        nullptr, faces);
      }
      // A background of rgb 0 adds no record here; the cell record still carries its flag and
      // index.
      if (plan.cellRgb != 0) status = WriteColorRecord(kCellColorSignature, plan.cellRgb, 0, w);
      if (plan.cellHtml) {
        std::vector<BYTE> record = NewIdNameRecord();
        if (BuildIdNameRecord(&record, "Cell", plan.options, nullptr)) {
          // The record is built in the id-name layout and then given the HTML attribute signature
          // before it is written.
          Put16(record.data(), kHtmlAttributes);
          status = WriteCDRecord(record.data(), kHtmlAttributes, static_cast<DWORD>(record.size()), w);
        }
      }
    }
  }
  // A failed cell, paragraph, definition or reference write has already returned inside the loop.
  // What is tested here is the last status set in the bottom right cell.
  if (status != NOERROR) return status;

  if (options != nullptr) {
    const std::string cycle = OptionValueText(options, "RowCycleMilliseconds=");
    if (IsDecimal(cycle)) {
      BYTE timer[16] = {static_cast<BYTE>(kRowTimerSignature), 16};
      const unsigned long long ms = std::strtoull(cycle.c_str(), nullptr, 10);
      // Larger values are capped at 0xFFFFFFFF; strtoull returns its maximum on overflow, which is
      // capped as well.
      Put32(timer + 4, static_cast<DWORD>(std::min<unsigned long long>(ms, 0xFFFFFFFFull)));
      WriteCDRecord(timer, kRowTimerSignature, 16, w);
    }
  }
  const WORD endSignature = book.TableDepth <= 1 ? kTableEndSignature : kNestedTableEndSignature;
  BYTE end[8] = {static_cast<BYTE>(endSignature), 8};
  WriteCDRecord(end, endSignature, 8, w);

  // Text after the table needs a paragraph and style reference of its own, followed by an empty
  // text record to continue from.
  status = WriteParagraph(w);
  if (status == NOERROR) status = WriteReference(w);
  if (status != NOERROR) return status;
  book.ForcedNextPabId = 0;
  return WriteTextRecord("", 0, currentText, w);
}
