// Tables, cells and preformatted text of the tree walk. A table's records
// are written whole when the table starts (html_tables.cpp); each cell
// then moves the import list's insertion cursor into its place, adjusts
// the cell record (borders, alignment, colour, background) and lets its
// content be inserted there. A pre becomes a table of one cell.
#include "LSXLsiSession.h"
#include "compose/import_output_list.h"
#include "compose/record_writer.h"
#include "htmlimport/css_borders.h"
#include "htmlimport/html_sections.h"
#include "htmlimport/html_tables.h"
#include "htmlimport/style_lookups.h"
#include "htmlimport/table_cells.h"
#include "htmlimport/table_scans.h"
#include "htmlimport/tree_search.h"
#include "htmlimport/walk_internal.h"
#include "htmlparse/html_tree.h"
#include "nnotes/log.h"
#include "records/host_bytes.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/color_parsers.h"
#include "session/option_string.h"
#include "session/paragraph_definition.h"
#include "session/session_globals.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace walk {

namespace {

using hostbytes::Put16;

constexpr DWORD kCollectedSize = 1024;
constexpr DWORD kColorTextSize = 20;  // 19 characters and the NUL
// The length is stored in a single byte of the record header, so it must stay small; the last byte
// used is the top of the second colour, at 12.
constexpr DWORD kCellColorLength = 14;
constexpr WORD kScopeSignature = 87;
constexpr DWORD kScopeValue = 0x26FF7B;
constexpr WORD kTabLabelFlags = 2;
constexpr DWORD kResourceLinkFixed = 36;
constexpr DWORD kStyleRecordFixed = 26;
constexpr WORD kResourceNamed = 3;
constexpr WORD kResourceImage = 19;

// Cell record fields.
constexpr DWORD kCellBorderByte = 10;
// Offsets into Data, counted from the start of the record with its header. The highest field is
// the background word at 16 and 17, which is why CellRecordUsable asks for 18 bytes.
constexpr DWORD kCellFlags = 11;
constexpr DWORD kCellBorderWord = 12;
constexpr DWORD kCellRowSpan = 14;
constexpr DWORD kCellColumnSpan = 15;
constexpr DWORD kCellBackground = 16;
constexpr BYTE kCellColored = 0x01;
constexpr BYTE kCellColorRecord = 0x10;
constexpr BYTE kCellGradientAcross = 0x40;
// Middle and bottom exclude each other, so whoever sets one clears the other; with neither set the
// cell is aligned to the top.
constexpr BYTE kCellMiddle = 0x20;
constexpr BYTE kCellBottom = 0x80;

bool Contains(const char* text, const char* word) { return text != nullptr && FindNoCase(text, word) != nullptr; }
bool Equals(const char* text, const char* word) { return text != nullptr && strcasecmp(text, word) == 0; }

// Copied byte by byte because a field inside record data need not be aligned for a WORD.
WORD Get16(const BYTE* p) {
  WORD v = 0;
  std::memcpy(&v, p, 2);
  return v;
}

// Has to hold before any of the cell offsets above is read or written; a null, foreign, empty or
// short record fails it.
bool CellRecordUsable(const RecordNode* cell) {
  return cell != nullptr && cdsig::IsTableCell(cell->Signature) && cell->Data != nullptr && cell->Length >= 18;
}

// The option text for one table: the import's with keys added. Values
// from the HTML are quoted so that they cannot add keys of their own.
class TableKeys {
 public:
  // Remembers the option pointer in force and works on a copy of its text, so the import's own
  // options are never edited. A null pointer starts as empty text.
  explicit TableKeys(HtmlImportContext* context) : context_(context), saved_(context->parse.optionCopy) {
    text_ = saved_ != nullptr ? saved_ : "";
  }
  // The destructor body runs before text_ is destroyed, so the context does not keep a pointer
  // into a string that is gone.
  ~TableKeys() { context_->parse.optionCopy = saved_; }
  // A copy would restore the pointer a second time and could leave it on the other object's text,
  // hence no copies.
  TableKeys(const TableKeys&) = delete;
  TableKeys& operator=(const TableKeys&) = delete;
  // Adds the text as it stands, after a blank and without quoting, so it is meant for text that
  // already has the form of keys.
  void AddText(const char* text) {
    if (text == nullptr || text[0] == '\0') return;
    text_ += ' ';
    text_ += text;
  }
  // Adds no blank of its own, so callers begin the key with one, as in " CellBorder=". The 8 spare
  // bytes leave room for what surrounds the value and the NUL; a pair that can't be formed is left
  // out.
  void AddPair(const char* key, const char* value) {
    std::vector<char> buffer(std::strlen(key) + std::strlen(value) + 8, '\0');
    if (AppendOptionPair(buffer.data(), buffer.size(), key, value) != 0) text_ += buffer.data();
  }
  const char* Text() const { return text_.c_str(); }
  // The keys are in force until the object goes.
  void Install() { context_->parse.optionCopy = text_.c_str(); }

 private:
  HtmlImportContext* context_;
  const char* saved_;
  // After Install the context points into this string. Add every key first, since a later append
  // may move the buffer.
  std::string text_;
};

// The border keys of a table or pre (table start, step 6).
void AddBorderKeys(HtmlImportContext* context, HtmlNode* node, TableKeys* keys) {
  char collected[kCollectedSize] = "";
  CellBorderFromCSS(context, node, collected, sizeof collected);
  const char* border = NodeAttributeValue(node, "border");
  bool present = false;
  OptionValueText(keys->Text(), "CellBorder=", &present);
  // The attribute counts only when the options so far give no CellBorder. The keys collected from
  // CSS are added last and are not part of this test.
  if (border != nullptr && !present) {
    // One character per side, all from the first character of the attribute: border="2" gives
    // 2222, an empty border gives 1111.
    const char c = border[0] != '\0' ? border[0] : '1';
    const char value[5] = {c, c, c, c, '\0'};
    keys->AddPair(" CellBorder=", value);
  }
  keys->AddText(collected);
}

// Raises the table level for a table or pre; false past the levels the
// import converts (the level is raised all the same).
bool EnterLevel(ImportPass* pass, HtmlImportContext* context) {
  // Raised before the range test so that each table start has a level for its end to lower, even
  // where nothing is converted.
  ++context->tableDepth;
  ImportTableLevel* level = Level(context, context->tableDepth);
  if (level == nullptr) return false;
  *level = ImportTableLevel{};
  // TableEnd goes back to this paragraph style when the outermost table closes; 0 there means
  // there is none to restore.
  level->savedPabId = pass->ParagraphReference->PABID;
  // Tells later whether output was already being inserted inside the list or simply appended, so
  // the table's end can return to the same mode.
  level->cursorWasSet = context->queue.Cursor != nullptr ? 1 : 0;
  return true;
}

// The leading decimal number of a value, at most 15 (a 4-bit width).
WORD LeadingWidth(const char* value) {
  if (value == nullptr) return 0;
  while (*value == ' ' || *value == '\t') ++value;
  long n = 0;
  for (; *value >= '0' && *value <= '9'; ++value) {
    n = n * 10 + (*value - '0');
    // Capping inside the loop keeps the number small, so a long run of digits can't overflow:
    // "120" goes 1, 12, then 120 is cut to 15. "12px" gives 12.
    if (n > 15) n = 15;
  }
  return static_cast<WORD>(n);
}

// A number wins over the words: "2px" gives 2, "thick" gives 4. A plain "0" and an unknown text
// both end as 0, and null is accepted.
WORD ReadWidth(const char* value) {
  const WORD n = LeadingWidth(value);
  if (n != 0) return n;
  if (Contains(value, "thin")) return 1;
  if (Contains(value, "medium")) return 2;
  if (Contains(value, "thick")) return 4;
  return 0;
}

// One row of the table below describes how a side is settled: where its width goes in the word and
// which properties are asked, on the cell itself, on the adjoining cell and on the row.
struct Side {
  int shift;  // of the side's nibble in the extended border word
  const char* shorthand;
  const char* width;
  HtmlNode* (*neighbour)(HtmlNode*);
  // Asked when the cell's shorthand says "none"; the one after it is asked when the cell's width
  // property says "none" and nothing else has given a width.
  const char* neighbourFirst;
  const char* neighbourSecond;
  const char* rowProperty;
};

// The order matters: right is settled last, so when it gets a width, lastBorderWidth holds the
// right side's, which CellStart tests for right-aligned cells. Widths of left 3, right 4, top 2
// and bottom 1 give the word 0x1243.
const Side kSides[] = {
    {8, "border-top", "border-top-width", CellAbove, "border-bottom-width", "border-bottom-width", "border-top-width"},
    {12, "border-bottom", "border-bottom-width", CellBelow, "border-top", "border-top-width", "border-bottom-width"},
    {0, "border-left", "border-left-width", CellToLeft, "border-right-width", "border-right-width", "border-left-width"},
    {4, "border-right", "border-right-width", CellToRight, "border-left-width", "border-right-width",
     "border-right-width"},
};

// Settles the four border widths of a cell (cell pre-visit, step 4) into
// the extended border word.
WORD CellBorders(HtmlImportContext* context, HtmlNode* cell, HtmlNode* row, HtmlNode* table) {
  WORD word = 0;
  // Stays 0 when no side settles a width, which tells CellStart to fall back to the table's border
  // attribute.
  context->cellBordersGiven = 0;
  // The default width for sides without one of their own. The first non-empty border attribute
  // decides, the row's before the table's, so border="0" on the row gives 0 here even if the table
  // has a border.
  WORD d = 0;
  const char* rowBorder = row != nullptr ? NodeAttributeValue(row, "border") : nullptr;
  const char* tableBorder = table != nullptr ? NodeAttributeValue(table, "border") : nullptr;
  if (rowBorder != nullptr && rowBorder[0] != '\0') {
    d = LeadingWidth(rowBorder);
  } else if (tableBorder != nullptr && tableBorder[0] != '\0') {
    d = LeadingWidth(tableBorder);
  } else if (context->parse.officeMarkup != 0) {
    // Reached only for office markup when neither row nor table has a non-empty border attribute;
    // an empty one on the cell counts as 1.
    if (const char* own = NodeAttributeValue(cell, "border")) d = own[0] == '\0' ? 1 : LeadingWidth(own);
  }
  context->defaultCellBorder = d;
  StyleValue allWidths = OwnStyle(context, cell, "border-width");
  // A border-width of exactly "none" is treated as absent, leaving w null; a longer value that
  // merely contains "none" is kept and tested per side.
  const bool wPresent = allWidths.Found() && !Equals(allWidths.Text(), "none");
  const char* w = wPresent ? allWidths.Text() : nullptr;

  // Each side tries the cell's own properties, then the row's, then the default. At most one width
  // is set per side, so OR-ing nibbles into the zeroed word is enough.
  for (const Side& side : kSides) {
    auto setWidth = [&](WORD width) {
      word = static_cast<WORD>(word | (width & 0xF) << side.shift);
      context->lastBorderWidth = width;
      // Set even for a width of 0, so an explicit zero keeps the table's border attribute from
      // being applied later.
      context->cellBordersGiven = 1;
    };
    auto setDefault = [&] { setWidth(d); };
    auto read = [&](const char* value) { setWidth(ReadWidth(value)); };
    // The neighbour's width text, fetched when the shorthand is "none" and no border-width is
    // given. It is used only if the cell's own width property is "none" too.
    std::string noted;
    StyleValue shorthand = OwnStyle(context, cell, side.shorthand);
    if (Contains(shorthand.Text(), "none")) {
      if (w != nullptr && w[0] != '\0') {
        if (Contains(w, "none")) {
          setDefault();
          continue;
        }
      } else if (HtmlNode* next = side.neighbour(cell)) {
        StyleValue value = OwnStyle(context, next, side.neighbourFirst);
        if (Contains(value.Text(), "none")) value = OwnStyle(context, next, "border-width");
        noted = value.Text();
      }
    }
    // The cell's own width property.
    StyleValue own = OwnStyle(context, cell, side.width);
    if (own.Found()) {
      std::string taken;
      bool have = false;
      // An own width of "none" is replaced by the first of border-width, the noted text and the
      // neighbour's property. If none of them exists, the row decides.
      if (Equals(own.Text(), "none")) {
        if (w != nullptr && w[0] != '\0') {
          taken = w;
          have = true;
        } else if (!noted.empty()) {
          taken = noted;
          have = true;
        } else if (HtmlNode* next = side.neighbour(cell)) {
          StyleValue value = OwnStyle(context, next, side.neighbourSecond);
          if (value.Found()) {
            taken = value.Text();
            have = true;
          }
        }
      } else {
        taken = own.Text();
        have = true;
      }
      // A replacement that itself says "none" takes the default width; any other text is read as a
      // number or a width word.
      if (have) {
        if (Contains(taken.c_str(), "none")) {
          setDefault();
        } else {
          read(taken.c_str());
        }
        continue;
      }
    }
    // The row's.
    StyleValue rowValue;
    if (row != nullptr) rowValue = OwnStyle(context, row, side.rowProperty);
    if (!rowValue.Found()) {
      // With a default of 0 nothing is set, so the side does not count as given and the fallback
      // in CellStart stays open.
      if (d > 0) setDefault();
    } else if (Equals(rowValue.Text(), "none")) {
      if (w != nullptr) {
        read(w);
      } else if (d > 0) {
        setDefault();
      }
    } else {
      read(rowValue.Text());
    }
  }
  // With border="1" on the table and no CSS, all four sides take the default and the word is
  // 0x1111.
  return word;
}

// A CSS colour text cut to 19 characters.
std::string Cut19(const char* from, std::size_t length) {
  if (length > kColorTextSize - 1) length = kColorTextSize - 1;
  return std::string(from, length);
}

const char* SkipBlanks(const char* p) {
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
  return p;
}

// The two colours and direction of a linear-gradient background.
struct Gradient {
  // May be true while first is empty. CellColour then takes the first colour from the other
  // sources but still marks the cell as a gradient.
  bool present = false;
  int direction = 1;  // 2: to the bottom
  std::string first;  // empty: no first colour
  std::string second = "#ffffff";
};

// Parsed by commas: "linear-gradient(to bottom, #fff, #00f)" gives direction 2, first "#fff" and
// second "#00f". Text without a gradient, or null, returns present false.
Gradient ReadGradient(const char* background) {
  Gradient g;
  const char* at = background != nullptr ? FindNoCase(background, "linear-gradient(") : nullptr;
  if (at == nullptr) return g;
  g.present = true;
  g.direction = FindNoCase(at, "bottom") != nullptr ? 2 : 1;
  const char* comma = std::strchr(background, ',');
  if (comma == nullptr) return g;
  const char* p = SkipBlanks(comma + 1);
  // Stays at the first colour unless a comma follows that colour. A lone colour, as in
  // "linear-gradient(to bottom, #fff)", is therefore read as the second and leaves first empty.
  const char* rest = p;
  // An rgb() text has commas of its own, so it is taken up to its ")" and not to the next comma.
  if (strncasecmp(p, "rgb", 3) == 0) {
    const char* close = std::strchr(p, ')');
    if (close != nullptr) {
      const char* after = SkipBlanks(close + 1);
      if (*after == ',') {
        g.first = Cut19(p, static_cast<std::size_t>(close + 1 - p));
        rest = after + 1;
      }
    }
  } else if (const char* next = std::strchr(p, ',')) {
    std::size_t length = static_cast<std::size_t>(next - p);
    while (length > 0 && (p[length - 1] == ' ' || p[length - 1] == '\t')) --length;
    g.first = Cut19(p, length);
    rest = next + 1;
  }
  rest = SkipBlanks(rest);
  if (strncasecmp(rest, "rgb", 3) == 0) {
    if (const char* close = std::strchr(rest, ')')) g.second = Cut19(rest, static_cast<std::size_t>(close + 1 - rest));
  } else {
    // Ends at a blank, ";" or ")": "#00f)" closes the gradient.
    const std::size_t length = std::strcspn(rest, " \t;)");
    // A colour that runs to the end of the text without a blank, ";" or ")" is not taken, and the
    // second colour stays white.
    if (rest[length] != '\0' && length > 0) g.second = Cut19(rest, length);
  }
  return g;
}

void WriteRecord(ImportPass* pass, HtmlImportContext* context, const std::vector<BYTE>& record, WORD signature) {
  Write(pass, context, record.data(), signature, static_cast<DWORD>(record.size()));
}

// The cursor stands on the record just written: content goes before it.
void StepBackFrom(HtmlImportContext* context, WORD signature) {
  // The signature test keeps the cursor where it is if the expected record isn't under it, for
  // instance when nothing was written. Since the cursor moves back each time, the colour record of
  // a cell ends up before its background record.
  RecordNode* cursor = context->queue.Cursor;
  if (cursor != nullptr && cursor->Signature == signature && cursor->Prev != nullptr) {
    context->queue.Cursor = cursor->Prev;
  }
}

// A background picture given as a URL (cell pre-visit, step 8).
void BackgroundUrl(ImportPass* pass, HtmlImportContext* context, HtmlNode* cell, const StyleValue& background) {
  StyleValue image;
  const char* url = nullptr;
  // The shorthand may hold the url() anywhere among its parts, whereas background-image has to
  // begin with it.
  if (background.Found()) {
    url = FindNoCase(background.Text(), "url(");
  } else {
    image = OwnStyle(context, cell, "background-image");
    if (StartsNoCase(image.Text(), "url(")) url = image.Text();
  }
  if (url == nullptr) return;
  const char* target = url + 4;
  // A cid: target names a picture by its content id, so it becomes a link to a named resource;
  // other targets are kept as CSS text further down.
  if (StartsNoCase(target, "cid:")) {
    const char* name = target + 4;
    const char* close = std::strchr(name, ')');
    std::size_t length = close != nullptr ? static_cast<std::size_t>(close - name) : std::strlen(name);
    if (length > 1024) length = 1024;
    // The extra byte leaves a NUL after the name, as the vector starts zeroed. A name of 10
    // characters makes a record of 36 + 10 + 1 = 47 bytes.
    const DWORD size = static_cast<DWORD>(kResourceLinkFixed + length + 1);
    std::vector<BYTE> record(size, 0);
    Put16(record.data(), cdsig::kResourceLink3);
    Put16(record.data() + 2, static_cast<WORD>(size));
    Put16(record.data() + 8, kResourceNamed);
    Put16(record.data() + 10, kResourceImage);
    Put16(record.data() + 12, static_cast<WORD>(length));
    std::memcpy(record.data() + kResourceLinkFixed, name, length);
    WriteRecord(pass, context, record, cdsig::kResourceLink3);
    StepBackFrom(context, cdsig::kResourceLink3);
    return;
  }
  std::string style = "background: ";
  if (background.Found()) {
    style += background.Text();
  } else {
    style += image.Text();
    // Only needed when the shorthand is absent: the separate properties are joined to the image in
    // one background declaration, and those not found are skipped.
    for (const char* property : {"background-color", "background-repeat", "background-position"}) {
      StyleValue v = OwnStyle(context, cell, property);
      if (!v.Found()) continue;
      style += ' ';
      style += v.Text();
    }
  }
  style += ';';
  // Together with the 26 fixed bytes the record is at most 4122 bytes, so its size fits the WORD
  // it is stored in.
  if (style.size() > 4096) style.resize(4096);
  const DWORD size = static_cast<DWORD>(kStyleRecordFixed + style.size());
  std::vector<BYTE> record(size, 0);
  Put16(record.data(), cdsig::kHtmlAttributes);
  Put16(record.data() + 2, static_cast<WORD>(size));
  Put16(record.data() + 4 + 2 * 2, static_cast<WORD>(style.size()));
  std::memcpy(record.data() + kStyleRecordFixed, style.data(), style.size());
  WriteRecord(pass, context, record, cdsig::kHtmlAttributes);
  StepBackFrom(context, cdsig::kHtmlAttributes);
}

// The places a cell's spans cover in the level's cell index: rows and
// columns up to the cell's own, the cell itself left out.
template <class F>
void ForCoveredCells(HtmlImportContext* context, DWORD row, DWORD column, const RecordNode* cell, F f) {
  TableCellIndex* index = CurrentCellIndex(context);
  if (index == nullptr || !CellRecordUsable(cell)) return;
  // A stored span of 0 counts as 1, the cell alone.
  const DWORD rowSpan = cell->Data[kCellRowSpan] > 0 ? cell->Data[kCellRowSpan] : 1;
  const DWORD columnSpan = cell->Data[kCellColumnSpan] > 0 ? cell->Data[kCellColumnSpan] : 1;
  // The cell sits at the lower right of the area it spans. At row 2, column 3, with spans of 2
  // rows and 3 columns, this visits rows 1 to 2 and columns 1 to 3, five places without the cell.
  // Comparing before subtracting keeps the unsigned start from wrapping when a span exceeds the
  // position.
  for (DWORD r = row + 1 >= rowSpan ? row + 1 - rowSpan : 0; r <= row; ++r) {
    for (DWORD c = column + 1 >= columnSpan ? column + 1 - columnSpan : 0; c <= column; ++c) {
      if (r == row && c == column) continue;
      RecordNode* other = index->Cell(r, c);
      if (CellRecordUsable(other)) f(other, r, c);
    }
  }
}

// The cell colour record (211): one colour, or a gradient's two.
std::vector<BYTE> ColorRecord(DWORD rgb, const Gradient& gradient) {
  std::vector<BYTE> record(kCellColorLength, 0);
  record[0] = static_cast<BYTE>(cdsig::kCellColors);
  record[1] = static_cast<BYTE>(kCellColorLength);
  Put16(record.data() + 2, gradient.present ? 0x11 : 0x01);
  // Lowest byte first: 0x112233 is stored as 33, 22, 11. The second colour is laid out the same
  // way from 10.
  record[4] = static_cast<BYTE>(rgb);
  record[5] = static_cast<BYTE>(rgb >> 8);
  record[6] = static_cast<BYTE>(rgb >> 16);
  if (gradient.present) {
    WORD index = 0;
    DWORD second = 0xFFFFFF;
    // Set again on failure because the parser was handed the variable; an unreadable second colour
    // becomes white.
    if (ParseColorName(gradient.second.c_str(), &index, &second) != NOERROR) second = 0xFFFFFF;
    Put16(record.data() + 8, 1);
    record[10] = static_cast<BYTE>(second);
    record[11] = static_cast<BYTE>(second >> 8);
    record[12] = static_cast<BYTE>(second >> 16);
  }
  return record;
}

// Puts a copy of the colour record into a covered cell: over a colour
// record of its own at least as long, else at the end of its content.
void CopyColorInto(ImportPass* pass, HtmlImportContext* context, DWORD row, DWORD column,
                   const std::vector<BYTE>& record) {
  TableCellIndex* index = CurrentCellIndex(context);
  RecordNode* end = index != nullptr ? index->ContentEnd(row, column) : nullptr;
  RecordNode* cell = index != nullptr ? index->Cell(row, column) : nullptr;
  if (end == nullptr || cell == nullptr) return;
  for (RecordNode* n = cell->Next; n != nullptr; n = n->Next) {
    // Overwriting in place keeps the list unchanged and avoids a second colour record in the cell.
    // The end record is examined too, as the loop stops only after testing it.
    if (n->Signature == cdsig::kCellColors && n->Length >= record.size() && n->Data != nullptr) {
      std::memcpy(n->Data, record.data(), record.size());
      return;
    }
    if (n == end) break;
  }
  // The cursor is lent to the covered cell for one write and then put back, since the spanning
  // cell's content is still to go in at the old place.
  RecordNode* saved = context->queue.Cursor;
  context->queue.Cursor = end;
  WriteRecord(pass, context, record, cdsig::kCellColors);
  context->queue.Cursor = saved;
}

// The colour of a cell (cell pre-visit, step 9).
void CellColour(ImportPass* pass, HtmlImportContext* context, HtmlNode* cell, HtmlNode* row, HtmlNode* table,
                RecordNode* cellRecord, DWORD gridRow, DWORD gridColumn, const Gradient& gradient) {
  std::string text;
  bool found = false;
  auto take = [&](const char* value) {
    // The first value offered wins, even an empty one, so the order of the calls below is the
    // order of precedence.
    if (found || value == nullptr) return;
    text = value;
    found = true;
  };
  if (!gradient.first.empty()) take(gradient.first.c_str());
  take(NodeAttributeValue(cell, "bgcolor"));
  // CSS of cell, row and table all come before the bgcolor of row and table; a table's
  // background-color therefore beats a row's bgcolor.
  for (HtmlNode* n : {cell, row, table}) {
    if (found || n == nullptr) continue;
    StyleValue v = OwnStyle(context, n, "background-color");
    if (v.Found()) take(v.Text());
  }
  if (row != nullptr) take(NodeAttributeValue(row, "bgcolor"));
  if (table != nullptr) take(NodeAttributeValue(table, "bgcolor"));
  // A cell that says "transparent" ends the search without a colour; the row's or table's is not
  // used in its place.
  if (!found || text.empty() || Equals(text.c_str(), "transparent")) return;
  WORD index = 0;
  DWORD rgb = 0;
  if (Equals(text.c_str(), "windowtext")) {
    const FONTID* font = CurrentFont(pass);
    // The colour index is the third byte of a FONTID, hence the shift by 16. Without a current
    // font the top of the import's font stack is used.
    index = static_cast<WORD>((font != nullptr ? *font : context->fontStack[context->fontDepth]) >> 16 & 0xFF);
    if (ParseColorName(text.c_str(), &index, &rgb) != NOERROR) return;
  } else if (ParseColorName(text.c_str(), &index, &rgb) != NOERROR) {
    return;
  }
  if (context->suppressBlackBackground != 0 && index == 0 && rgb == 0) return;
  // Applied to the cell and to each place it covers. Without a gradient the gradient bits are left
  // as they were.
  auto mark = [&](RecordNode* record) {
    Put16(record->Data + kCellBackground, index);
    BYTE flags = static_cast<BYTE>(record->Data[kCellFlags] | kCellColored);
    if (gradient.present) {
      flags |= kCellColorRecord;
      flags = gradient.direction == 1 ? static_cast<BYTE>(flags | kCellGradientAcross)
                                      : static_cast<BYTE>(flags & ~kCellGradientAcross);
    }
    record->Data[kCellFlags] = flags;
  };
  if (CellRecordUsable(cellRecord)) mark(cellRecord);
  const std::vector<BYTE> record = ColorRecord(rgb, gradient);
  WriteRecord(pass, context, record, cdsig::kCellColors);
  // Saved so that conversionStatus reports the cell's own colour record and not the copies made
  // for covered places.
  const STATUS status = context->conversionStatus;
  StepBackFrom(context, cdsig::kCellColors);
  ForCoveredCells(context, gridRow, gridColumn, cellRecord, [&](RecordNode* other, DWORD r, DWORD c) {
    mark(other);
    CopyColorInto(pass, context, r, c, record);
  });
  context->conversionStatus = status;
}

// The header row of a tabbed table (or of the enclosing level's).
bool InTabbedLevel(HtmlImportContext* context) {
  // The enclosing level is asked too, because the header row may be met inside a table nested in
  // the tabbed one. At depth 1 the outer level is null.
  const ImportTableLevel* level = Level(context, context->tableDepth);
  const ImportTableLevel* outer = Level(context, context->tableDepth - 1);
  return (level != nullptr && level->tabbed != 0) || (outer != nullptr && outer->tabbed != 0);
}

// Steps over text and other nodes that are not start or empty tags; null means the node is the
// first element of its parent.
HtmlNode* PreviousElement(HtmlNode* node) {
  HtmlNode* n = node->prev;
  while (n != nullptr && n->type != NodeStartTag && n->type != NodeEmptyTag) n = n->prev;
  return n;
}

}  // namespace

// Levels count from 1. tableDepth may run past the maximum, so callers have to handle null.
ImportTableLevel* Level(HtmlImportContext* context, LONG level) {
  if (level < 1 || level > kMaxImportTableLevel) return nullptr;
  return &context->tableLevels[level];
}

void TableStart(ImportPass* pass, HtmlImportContext* context, HtmlNode* node, WORD depth) {
  // A tabbed table recognised inside another table is left out before any level is opened for it.
  if (context->tableDepth > 0 && RecognizeTabbedTable(context, node, nullptr) != 0) {
    context->skipChildren = 1;
    context->nodeFinished = 1;
    return;
  }
  // The header table of an exported section: the section's div handles it.
  if (RecognizeCollapsibleSection(context, node, nullptr, nullptr, nullptr, nullptr, nullptr) != 0) {
    context->skipChildren = 1;
    context->nodeFinished = 1;
    return;
  }
  // These inputs live in the session, so they are cleared for each table; otherwise an earlier
  // table's values would carry over.
  if (LSXLsiSession* session = pass->Session; session != nullptr && session->Globals != nullptr) {
    TableComposeInputs& table = session->Globals->Table;
    table.FitToWindow = 0;
    table.HideFormula = nullptr;
    table.HideFormulaLength = 0;
  }
  context->fullWidth = 0;
  DWORD rows = 0;
  DWORD columns = 0;
  ScanTableDimensions(context, node->firstChild, &rows, &columns);
  // Too deep: no records are written, but the level stays raised until TableEnd lowers it.
  if (!EnterLevel(pass, context)) return;
  ImportTableLevel* level = Level(context, context->tableDepth);
  BuildSpanGrid(context, node->firstChild);
  // Only logs the excess. The full count still goes to ConvertTable, and CellStart handles the
  // cells that were cut.
  if (columns > kMaxImportTableColumns && level->cutLogged == 0) {
    level->cutLogged = 1;
    AddInLogMessageText("HTML import: a table of %lu columns keeps %lu; the cells past the last go into it", 0,
                        static_cast<unsigned long>(columns), static_cast<unsigned long>(kMaxImportTableColumns));
  }
  {
    // The keys live only for this block, so the import's own options are back before the cells,
    // and any table nested in them, are visited.
    TableKeys keys(context);
    AddBorderKeys(context, node, &keys);
    keys.Install();
    context->conversionStatus = ConvertTable(columns, rows, pass, context, node, static_cast<WORD>(depth + 1));
  }
  // Until a cell start moves it, the cursor stands on the last record written.
  context->queue.Cursor = context->queue.LastWritten;
}

void RowStart(HtmlImportContext* context, HtmlNode* node) {
  const ImportTableLevel* level = Level(context, context->tableDepth);
  // The header row holds the tab labels, which CellStart picks up from the row that follows, so it
  // isn't converted as a row itself.
  if (level != nullptr && level->tabbed != 0 && FindTabbedTableHeader(context, node, nullptr, nullptr) != 0) {
    context->skipChildren = 1;
    context->nodeFinished = 1;
  }
}

void CellStart(ImportPass* pass, HtmlImportContext* context, HtmlNode* node) {
  HtmlNode* row = node->parent != nullptr && Is(node->parent, "tr") ? node->parent : nullptr;
  // Repeats the test of RowStart but also looks at the enclosing level; stopSiblings leaves out
  // the remaining cells of the header row.
  if (row != nullptr && InTabbedLevel(context) && FindTabbedTableHeader(context, row, nullptr, nullptr) != 0) {
    context->skipChildren = 1;
    context->nodeFinished = 1;
    context->stopSiblings = 1;
    return;
  }
  if (Level(context, context->tableDepth) == nullptr) return;  // past the converted levels
  HtmlNode* table = FindStartTagAncestor(node, "table", nullptr);

  // Positioning.
  DWORD gridRow = 0;
  DWORD gridColumn = 0;
  bool cut = false;
  RecordNode* cellRecord = nullptr;
  // Cleared first, so a cell that can't be placed does not leave its content tied to the previous
  // cell.
  context->currentCell = nullptr;
  context->cellDefinition = nullptr;
  LocateTableCell(node, context, &gridRow, &gridColumn, &cut);
  TableCellIndex* index = CurrentCellIndex(context);
  // The index must belong to this very table; with another table's index the grid position would
  // name a foreign cell.
  if (index != nullptr && index->Table() == table) {
    RecordNode* end = LocateTableCell(node, context, nullptr, nullptr);
    cellRecord = index->Cell(gridRow, gridColumn);
    if (end != nullptr && CellRecordUsable(cellRecord)) {
      // If the content ends in a colour record, the cursor goes before it, so the text comes ahead
      // of the colour.
      if (end->Signature == cdsig::kCellColors && end->Prev != nullptr) end = end->Prev;
      context->queue.Cursor = end;
      context->currentCell = cellRecord;
      // The cell's own paragraph definition follows its paragraph record.
      for (RecordNode* n = cellRecord->Next; n != nullptr && n != end->Next; n = n->Next) {
        if (n->Signature == cdsig::kPabDefinition && n->Data != nullptr && n->Length >= kPabDefinitionBaseLength) {
          context->cellDefinition = n;
          break;
        }
        // A definition found after text would belong to a later paragraph, so the search ends at
        // the first text record.
        if (IsTextSignature(n->Signature)) break;
      }
    } else {
      // With null here the border, alignment and span steps are skipped; colour and background
      // records are still written at the cursor.
      cellRecord = nullptr;
    }
  }
  // Points into the record itself, so the changes below take effect in the list directly.
  CDPABDEFEXT* definition =
      context->cellDefinition != nullptr ? reinterpret_cast<CDPABDEFEXT*>(context->cellDefinition->Data) : nullptr;
  if (cut && node->firstChild != nullptr) {
    // Cells past the last column run on in it after a blank.
    CDTEXT header{};
    const FONTID* font = CurrentFont(pass);
    header.FontID = font != nullptr ? *font : context->fontStack[0];
    AppendOutputText(" ", 1, &header, &context->queue);
  }

  // Alignment.
  if (definition != nullptr) {
    StyleValue css;
    const char* align = NodeAttributeValue(node, "align");
    // The align attribute, when present, comes before text-align, even if its value is not one
    // handled below.
    if (align == nullptr) {
      css = OwnStyle(context, node, "text-align");
      align = css.Found() ? css.Text() : nullptr;
    }
    if (Equals(align, "center")) definition->JustifyMode = 3;
    if (Equals(align, "right")) definition->JustifyMode = 1;
    if (Equals(align, "justify")) definition->JustifyMode = 2;
  }

  if (cellRecord != nullptr) {
    BYTE* data = cellRecord->Data;
    // Borders.
    WORD word = CellBorders(context, node, row, table);
    if (definition != nullptr && definition->JustifyMode == 1 && context->lastBorderWidth == 0 &&
        ((definition->Flags2 & 0x0400) != 0 ||
         ((definition->Flags2 & kPab2RightMarginPercent) != 0 && definition->RightMarginPercent == 100))) {
      // A right-aligned paragraph with no border beside it gets a margin of 99 percent, which ends
      // it just short of the edge.
      definition->Flags2 = static_cast<WORD>((definition->Flags2 & ~0x0400) | kPab2RightMarginPercent);
      definition->RightMarginPercent = 99;
    }
    if (context->cellBordersGiven == 0 && table != nullptr) {
      if (const char* border = NodeAttributeValue(table, "border")) {
        const WORD width = border[0] == '\0' ? 1 : LeadingWidth(border);
        // The same width goes into all four nibbles: 3 gives 0x3333. An empty border attribute,
        // which CellBorders passes over, counts as 1 and gives 0x1111.
        word = static_cast<WORD>(width | width << 4 | width << 8 | width << 12);
        context->lastBorderWidth = width;
      }
    }
    Put16(data + kCellBorderWord, word);
    // Vertical alignment.
    const char* valign = AttributeFromNodeOrAncestor(node, "valign", "tr", "table");
    BYTE flags = data[kCellFlags];
    if (Equals(valign, "middle") || Equals(valign, "center")) {
      flags = static_cast<BYTE>((flags & ~kCellBottom) | kCellMiddle);
    } else if (Equals(valign, "bottom")) {
      flags = static_cast<BYTE>((flags & ~kCellMiddle) | kCellBottom);
    } else {
      // No valign on the cell, its row or the table, or any other value, clears both bits and so
      // aligns to the top.
      flags = static_cast<BYTE>(flags & ~(kCellMiddle | kCellBottom));
    }
    data[kCellFlags] = flags;
    // A border byte already set is kept. This comes before the spans are handled, because the byte
    // is copied to the covered places.
    if (word == 0x1111 && data[kCellBorderByte] == 0) data[kCellBorderByte] = 0x55;
    // Spans: the covered places take this cell's borders and alignment.
    ForCoveredCells(context, gridRow, gridColumn, cellRecord, [&](RecordNode* other, DWORD, DWORD) {
      std::memcpy(other->Data + kCellBorderWord, data + kCellBorderWord, 2);
      other->Data[kCellBorderByte] = data[kCellBorderByte];
      // Only the two alignment bits are replaced; the covered cell's other flags, such as its
      // colour bits, remain.
      other->Data[kCellFlags] = static_cast<BYTE>((other->Data[kCellFlags] & ~(kCellMiddle | kCellBottom)) |
                                                  (flags & (kCellMiddle | kCellBottom)));
    });
  }

  // Background and colour.
  StyleValue background = OwnStyle(context, node, "background");
  const Gradient gradient = ReadGradient(background.Found() ? background.Text() : nullptr);
  // A gradient whose first colour was read leaves nothing for a picture record; otherwise the
  // background is searched for a url().
  if (gradient.first.empty()) BackgroundUrl(pass, context, node, background);
  CellColour(pass, context, node, row, table, cellRecord, gridRow, gridColumn, gradient);

  // Header scope.
  if (Is(node, "th")) {
    const char* scope = NodeAttributeValue(node, "scope");
    // 3 for a scope naming both, 2 for rows and 1 for everything else, so "rowgroup" gives 2 while
    // "col" or a missing scope gives 1.
    const DWORD kind = Contains(scope, "row") && Contains(scope, "col") ? 3 : Contains(scope, "row") ? 2 : 1;
    WriteTwoValueRecord(kScopeSignature, kind, kScopeValue, pass->Writer);
    StepBackFrom(context, kScopeSignature);
  }

  // The tab label of a tabbed table's row.
  const ImportTableLevel* level = Level(context, context->tableDepth);
  // Only the first cell of a row carries the label, so one row gets one label record.
  if (level != nullptr && level->tabbed != 0 && row != nullptr && PreviousElement(node) == nullptr) {
    // The label comes from the element just before this row, which has to be a header row; other
    // rows get none.
    HtmlNode* header = PreviousElement(row);
    char label[128] = "";
    if (header != nullptr && FindTabbedTableHeader(context, header, label, nullptr) != 0) {
      WriteTabLabelRecord(kTabLabelFlags, label, static_cast<WORD>(std::strlen(label)), pass->Writer);
      StepBackFrom(context, cdsig::kTableLabel);
    }
  }
  // Drops any status the writes above left, so a failed border, colour or label record does not
  // count as a failed conversion.
  context->conversionStatus = NOERROR;
}

void TableEnd(ImportPass* pass, HtmlImportContext* context, HtmlNode* node) {
  if (context->tableDepth <= 0) return;
  const LONG leaving = context->tableDepth;
  ImportTableLevel* level = Level(context, leaving);
  // Read before the depth is lowered. Past the converted levels there is no entry, and the neutral
  // values make the steps below do nothing for it.
  const WORD saved = level != nullptr ? level->savedPabId : 0;
  RecordNode* restore = level != nullptr ? level->restoreCursor : nullptr;
  const bool cursorWasSet = level != nullptr && level->cursorWasSet != 0;
  if (level != nullptr) {
    // Returns insertion to the place noted for this level, so that an outer cell's content goes on
    // after the nested table.
    if (restore != nullptr) context->queue.Cursor = restore;
    level->restoreCursor = nullptr;
  }
  --context->tableDepth;
  // The outer cell is not looked up again, so after a nested table no cell is current until the
  // next cell start.
  context->currentCell = nullptr;
  context->cellDefinition = nullptr;
  if (context->tableDepth > 0) return;
  // Nothing was being inserted before the outermost table, so output goes back to being appended
  // at the end of the list.
  if (!cursorWasSet) context->queue.Cursor = nullptr;
  CDPABDEFEXT* current = Current(pass);
  if (current->Length > kPabDefinitionBaseLength && (current->Flags2 & kPab2LeftMarginOffset) != 0 &&
      current->LeftMarginOffset + 720 < current->LeftMargin) {
    // The offset moves by 1440 twips, one inch, when it lies more than half an inch below the
    // margin: margin 2880 with offset 1440 gives 2160 < 2880, so the offset becomes 2880. The
    // first line moves along with it.
    current->LeftMarginOffset = static_cast<WORD>(current->LeftMarginOffset + 1440);
    current->FirstLineLeftMarginOffset = static_cast<WORD>(current->FirstLineLeftMarginOffset + 1440);
  }
  if (level != nullptr && saved != 0) {
    // Next to a block, as parent or follower, neither the style is put back nor a break written.
    if (!IsBlock(node->parent) && !IsBlock(node->next)) {
      pass->ParagraphReference->PABID = saved;
      ParagraphBreak(pass, context);
    }
    level->savedPabId = 0;
  }
}

void PreStart(ImportPass* pass, HtmlImportContext* context, HtmlNode* node, WORD depth) {
  context->fullWidth = 0;
  context->preformatted = 1;
  // Here the level stays raised and PreEnd lowers it; for a converted pre it is lowered at the end
  // of this function.
  if (!EnterLevel(pass, context)) return;  // the content converts without a table
  if (TableSpanGrid* grid = CurrentSpanGrid(context)) grid->Clear(1);
  {
    TableKeys keys(context);
    AddBorderKeys(context, node, &keys);
    StyleValue colour = OwnStyle(context, node, "background-color");
    if (colour.Found()) keys.AddPair(" CellColor=", colour.Text());
    // The paragraph in force before the pre gives its id and margin.
    for (RecordNode* n = context->queue.Cursor != nullptr ? context->queue.Cursor : context->queue.Tail;
         n != nullptr; n = n->Prev) {
      // Walks back from the place of insertion to the nearest paragraph reference; its id stands
      // right after the two-byte header.
      if (n->Signature != cdsig::kPabReference || n->Data == nullptr || n->Length < 4) continue;
      const WORD id = Get16(n->Data + 2);
      int steps = 0;
      // Looks further back for the definition with that id. The limit of 4096 records bounds the
      // work when the definition is far away or absent.
      for (RecordNode* d = n->Prev; d != nullptr && steps < 4096; d = d->Prev, ++steps) {
        if (d->Signature != cdsig::kPabDefinition || d->Data == nullptr || d->Length < kPabDefinitionBaseLength) {
          continue;
        }
        const auto* def = reinterpret_cast<const CDPABDEFEXT*>(d->Data);
        if (def->PABID != id) continue;
        // Twips to inches, 1440 to the inch: an offset of 720 and id 7 give TableMarginLeft='0.50'
        // PABID='7'. A definition of the base length has no offset field, so 0 is used.
        const double margin = def->Length > kPabDefinitionBaseLength ? def->LeftMarginOffset / 1440.0 : 0.0;
        char text[64];
        std::snprintf(text, sizeof text, "TableMarginLeft='%4.2f' PABID='%u'", margin, static_cast<unsigned>(id));
        keys.AddText(text);
        break;
      }
      // Only the nearest reference is tried; if its definition isn't found, neither key is added.
      break;
    }
    keys.Install();
    context->conversionStatus = ConvertTable(1, 1, pass, context, node, static_cast<WORD>(depth + 1));
  }
  if (const ImportTableLevel* level = Level(context, context->tableDepth); level != nullptr && level->cursorWasSet) {
    // Done only when the pre began inside an insertion; otherwise the cursor stays as the
    // conversion left it.
    context->queue.Cursor = level->restoreCursor;
  }
  --context->tableDepth;
  // Keeps the walk out of the pre's children; PreEnd clears the flag again.
  context->skipChildren = 1;
  context->queue.TextCount = 0;
}

void PreEnd(ImportPass* pass, HtmlImportContext* context, HtmlNode* node) {
  // A pre past the converted levels kept its level until here.
  if (context->tableDepth > kMaxImportTableLevel) --context->tableDepth;
  context->preformatted = 0;
  context->skipChildren = 0;
  ResetParse(context, 0);
  Current(pass)->JustifyMode = 0;
  const HtmlNode* next = node->next;
  // No plain paragraph is started at the end of a parent, beside a table or before a block.
  if (next == nullptr || Is(next, "table") || Is(node->prev, "table") || IsBlock(next)) return;
  // A br directly before a block is treated like the block itself, so no extra paragraph comes
  // between.
  if (Is(next, "br") && IsBlock(next->next)) return;
  PlainParagraph(pass, context);
}

}  // namespace walk
