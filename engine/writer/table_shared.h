// What the table writer's files (table_writer.h) share:
// the state of one call, the start tag, rows and cells, borders and
// backgrounds, tab boxes and accordions.
#pragma once

#include "nnotes/global.h"
#include "records/record_list.h"
#include "records/table_records.h"
#include "session/conversion_context.h"
#include "session/renderer_state.h"
#include "writer/writer_services.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

struct ConversionContext;
struct RecordNode;

// The kinds of record among a cell's walked records, as bits.
enum CellRecordKind : unsigned {
  kHoldsCellAttributes = 1u << 0,
  kHoldsCellColor = 1u << 1,
  kHoldsBackgroundRepeat = 1u << 2,
  kHoldsDataFlags = 1u << 3,
  kHoldsResourceLink = 1u << 4,
  kHoldsParagraphDefinition = 1u << 5,
  kHoldsParagraphReference = 1u << 6,
};

// The records a cell's start tag looks at, met in one walk: those of the
// cell's own level (not inside a nested table) from the cell up to the
// next cell or the table's end, in record order, of the kinds below.
struct CellRecords {
  static constexpr int kMostRecords = 32;
  const RecordNode* cell = nullptr;  // the cell walked; null: none
  // False when the cell holds more of them (or nests deeper) than kept:
  // its readers then walk the cell themselves.
  bool complete = false;
  int count = 0;
  unsigned kinds = 0;  // CellRecordKind bits of the records
  // The records: own, or those the table's cell walk kept (TableCells).
  const RecordNode* const* records = nullptr;
  const RecordNode* own[kMostRecords];
};

// The cells of one table, met in one walk from its begin: every cell of
// the table's own level in record order (each the next cell of the one
// before, as NextCellOrTableEnd finds it), the node that ends the chain
// (the table end, or null when the list ends first), and of each cell what
// WalkCell keeps. The table's call walks its records once for them; the
// table start, the cell flow and the cell writers read them here.
struct TableCells {
  TableCells() = default;
  TableCells(const TableCells&) = delete;
  TableCells& operator=(const TableCells&) = delete;
  // Hands the storage back for the thread's next table (WalkTableCells
  // takes it): a rendering allocates it once, not once per table.
  ~TableCells();
  struct Cell {
    RecordNode* node;
    unsigned first;  // its records in kept
    int count;
    bool complete;
    unsigned kinds;  // CellRecordKind bits of its records
  };
  bool built = false;
  std::vector<Cell> cells;
  RecordNode* after = nullptr;
  std::vector<const RecordNode*> kept;
  mutable std::size_t cursor = 0;  // the cell found last
};

// The other text of an attribute record (of the table, then the row, then
// the cell) and the table's caption, as TakeOtherText takes them.
struct OtherTexts {
  bool haveOther = false;
  std::string other;
  bool haveCaption = false;
  std::string caption;
};

// One call of the table writer: its per-call buffers and state.
struct TableCall : OtherTexts {
  ConversionContext* c = nullptr;
  WORD stop = 0;
  WORD depth = 0;
  bool metBegin = false;
  // The table began past depth 8: the depth-8 entry it replaced, put back
  // at its end.
  bool overDepth = false;
  TableDepthState saved{};
  const RecordNode* attributes = nullptr;  // the table's attribute record
  const RecordNode* border = nullptr;      // its border-info record
  STATUS last = 0;
  // The cell whose row or start tag is being written (WalkCell).
  CellRecords cellRecords;
  // The table's cells, once its begin is met (WalkTableCells).
  TableCells cells;
  // The style of the cell whose start tag is being written.
  std::string style;
};

// The state of the depth the writer works at.
inline TableDepthState& CurrentTable(ConversionContext* c) {
  RendererState& f = c->Writer.Frame;
  return f.Tables[f.TableDepth < kRenderTableSlots ? f.TableDepth : kMaxRenderTableDepth];
}
// The state of the depth the coming table gets.
TableDepthState& NextTable(ConversionContext* c);

// Takes the other text of an attribute record into the call's buffer:
// with takeCaption, a non-empty "Caption=" value becomes the caption and
// the directive is removed. Trailing blanks are cut; an empty remainder
// leaves no buffer. False (logged) when the record's lengths pass its end.
bool TakeOtherText(OtherTexts& t, const RecordNode* record, bool takeCaption);
// Cuts trailing blanks.
void TrimTrailing(std::string& text);
// 1 when the text holds the attribute name (any case).
bool HasAttribute(const std::string& text, const char* name);
// Removes a directive key and its value; true when it was there. The value
// read before (cut to its first blank) goes to value when given.
bool TakeDirective(std::string& text, const char* key, std::string* value);

// The start tag, caption and column group of the table whose begin record
// is current; the position advances past it.
STATUS WriteTableStart(TableCall& t, const RecordNode* begin);
// The simpler start tag of a rendering that begins at cell.
void WriteEncapsulatingStart(TableCall& t, const RecordNode* cell);

// A new row for cell (written at row, column): row groups, tab box or
// accordion panel, "<tr ...>".
void WriteNewRow(TableCall& t, const RecordNode* cell, int row);
// The row span cell is written with at row: its stored span, counting
// only the rows written when the table's rows were planned (PlanRows).
int WrittenRowSpan(const TableDepthState& d, const RecordNode* cell, int row);
// The start tag of cell written at row, column.
STATUS WriteCellStart(TableCall& t, const RecordNode* cell, int row, int column);

// Borders, background image and colour of a cell into the tag and its
// style (Part of the cell start tag).
class TagWrites;
void WriteCellBorders(TableCall& t, const RecordNode* cell, std::string& style, TagWrites& w);
void WriteCellBackground(TableCall& t, const RecordNode* cell, std::string& style, TagWrites& w);
// The background colour attribute or declaration of a cell colour record
// (null: none), the palette index, or the table colour style; what steps
// the tab box shares. The attribute text written (empty for CSS forms)
// into text.
constexpr std::size_t kColorAttributeSize = 96;
void CellColorAttribute(TableCall& t, const RecordNode* cell, int row, int column, std::string& style,
                        bool storeText, char (&text)[kColorAttributeSize]);

// Tabbed and caption tables.
void NotePreTable(TableCall& t, const RecordNode* preTable);
void WriteTabBox(TableCall& t, const RecordNode* cell, int row);
void OpenAccordionPanel(TableCall& t, const RecordNode* cell, int row);
void WriteTabPanel(TableCall& t, int row);

// The first record of kind signature among a cell's records, or null.
const RecordNode* FindInCell(const RecordNode* cell, WORD signature);

// Visits the records of a cell's own level (nested tables passed over)
// after cell, up to the next cell or the table's end, until visit(record)
// answers true. Answers the deepest table nesting passed over; *stop, when
// given, gets the node the walk stopped at (the next cell or the table end
// when visit never answered true; null when the list ended).
template <typename Visit>
int VisitCellRecords(const RecordNode* cell, Visit visit, const RecordNode** stop = nullptr) {
  int nesting = 0, deepest = 0;
  const RecordNode* n = cell->Next;
  for (; n != nullptr; n = n->Next) {
    if (table::IsBegin(n->Signature)) {
      if (++nesting > deepest) deepest = nesting;
      continue;
    }
    if (table::IsEnd(n->Signature)) {
      if (nesting == 0) break;
      --nesting;
      continue;
    }
    if (nesting != 0) continue;
    if (table::IsCell(n->Signature) || visit(n)) break;
  }
  if (stop != nullptr) *stop = n;
  return deepest;
}

// Walks the table of begin once into t.cells: its cells and their records.
void WalkTableCells(TableCall& t, const RecordNode* begin);
// NextCellOrTableEnd of a cell, from t.cells when the cell is there.
RecordNode* NextCell(const TableCall& t, RecordNode* cell);
// The first cell of the table walked (null when it has none).
inline RecordNode* FirstCell(const TableCall& t) {
  return t.cells.cells.empty() ? nullptr : t.cells.cells.front().node;
}

// Walks cell once into t.cellRecords: cell attributes, cell colour,
// background repeat, data flags, resource links, paragraph definitions and
// references. The writers of the cell's row and start tag read them there
// (taken from t.cells when the table's walk met the cell).
void WalkCell(TableCall& t, const RecordNode* cell);
// FindMergeOwner of a cell, its next cells from t.cells when they are there.
RecordNode* FindMergeOwner(const TableCall& t, RecordNode* cell);
// The records WalkCell kept for cell, or null (another cell, or not all
// kept): the caller walks the cell itself.
inline const CellRecords* WalkedCell(const TableCall& t, const RecordNode* cell) {
  const CellRecords& r = t.cellRecords;
  return r.cell == cell && cell != nullptr && r.complete ? &r : nullptr;
}
// FindInCell, from the walked records when there are.
const RecordNode* FindInCell(const TableCall& t, const RecordNode* cell, WORD signature);
// FindCellDataFlags of the cell's records, from the walked records when
// there are.
DWORD CellDataFlags(const TableCall& t, const RecordNode* cell);
// The pieces as one text at the output, in one write: the buffer is
// drained before the text (when it must be) as for a formatted write.
void WriteJoined(ConversionContext* c, std::initializer_list<std::string_view> pieces);

// The writes of one tag, gathered before they reach the output. Each Add
// stands for one write (its parts joined), in order. Flush copies them to
// the output's end at once when all fit its free room; otherwise they are
// written one by one, so that the buffer drains before the same write it
// would have drained before had each been written at once. Whatever writes
// to the output itself between two Adds flushes first.
class TagWrites {
 public:
  explicit TagWrites(ConversionContext* c) : c_(c) {}
  TagWrites(const TagWrites&) = delete;
  TagWrites& operator=(const TagWrites&) = delete;
  ~TagWrites() { Flush(); }
  // Inline, so that a literal's length is known where it is added.
  void Add(std::string_view text) {
    if (text.size() - 1 < kSize - used_ && count_ < kMostWrites) {
      std::memcpy(text_ + used_, text.data(), text.size());
      used_ += text.size();
      ends_[count_++] = static_cast<unsigned short>(used_);
    } else if (!text.empty()) {
      AddSlow({text});
    }
  }
  void Add(std::initializer_list<std::string_view> parts) {
    std::size_t n = 0;
    for (std::string_view part : parts) n += part.size();
    if (n - 1 < kSize - used_ && count_ < kMostWrites) {
      for (std::string_view part : parts) {
        std::memcpy(text_ + used_, part.data(), part.size());
        used_ += part.size();
      }
      ends_[count_++] = static_cast<unsigned short>(used_);
    } else if (n != 0) {
      AddSlow(parts);
    }
  }
  void Flush();

 private:
  // Add when the gathered writes have no room left for the text.
  void AddSlow(std::initializer_list<std::string_view> parts);
  static constexpr std::size_t kSize = 1024;
  static constexpr int kMostWrites = 32;
  ConversionContext* c_;
  std::size_t used_ = 0;
  int count_ = 0;
  unsigned short ends_[kMostWrites];
  char text_[kSize];
};
// Pixels of twips, truncated.
inline unsigned TwipsToPixels(long twips) { return static_cast<unsigned>(twips * 96 / 1440); }
