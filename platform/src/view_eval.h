// Internal to the platform: a view's definition read from its view note,
// and the evaluation of one document into the view's entries.
//
// View note items: `$TITLE`; `$Formula` (compiled selection formula,
// TYPE_FORMULA; absent: every document); `$NNViewColumns`, a text list of
// one "flags|title|formula" entry per column, flags S (sorted), M (one
// entry per value of a list) and C (categorised); `$NNViewOptions`, a text
// whose letter R shows responses under their parents.
#pragma once

#include "nnotes/formula.h"
#include "nnotes/global.h"

#include <string>
#include <string_view>
#include <vector>

namespace nn::view {

constexpr const char* kColumnsItem = "$NNViewColumns";
constexpr const char* kSelectionItem = "$Formula";
constexpr const char* kOptionsItem = "$NNViewOptions";
// The design-flag pattern and class of views.
constexpr const char* kViewPattern = "-G40n^";

struct Column {
  bool sorted = false;
  bool multi = false;
  bool categorized = false;
  std::string title;
  std::string formula;  // source text
};

struct Definition {
  NOTEID noteId = 0;
  std::string title;
  std::vector<BYTE> selection;  // compiled form; empty: every document
  std::vector<Column> columns;
  bool responses = false;  // responses under their parents ($REF)
  // Index of the column a key lookup searches: the first sorted one, else 0.
  std::size_t KeyColumn() const;
};

// The view of that name in the database (design-note name rules), with a
// log line when there is none (kNotFound).
STATUS FindView(DBHANDLE db, std::string_view name, NOTEID* id);
// Reads a view note. A note that is no view or whose column list does not
// parse: kGeneralFailure with a log line.
STATUS LoadDefinition(DBHANDLE db, NOTEID id, Definition* def);

// One entry of a document: a text per column.
using Row = std::vector<std::string>;

// A view's formulas, compiled once, evaluated on documents.
class Evaluator {
 public:
  Evaluator() = default;
  ~Evaluator();
  Evaluator(const Evaluator&) = delete;
  Evaluator& operator=(const Evaluator&) = delete;

  // Compiles the columns and starts every formula; a formula that does not
  // compile gives its status and a log line naming view and column.
  STATUS Start(const Definition& def);
  // Evaluates a document: whether the view selects it and its entries (a
  // multi-value column gives one entry per value). A formula that fails on
  // the document gives an empty value (the selection: not selected) and is
  // counted.
  void Evaluate(NOTEHANDLE note, bool* selected, std::vector<Row>* rows);
  // Logs the count of failed evaluations once, if any, and resets it.
  void ReportFailures();

 private:
  std::string title_;
  HCOMPUTE selection_ = NULLHANDLE;
  std::vector<HCOMPUTE> columns_;
  std::vector<bool> multi_;
  DWORD failures_ = 0;
  STATUS lastFailure_ = NOERROR;
};

// Counts documents evaluated against a view in this process.
void CountEvaluation();
DWORD EvaluatedCount();

// Collation sort key of a column value: case-blind, accents count.
std::string ValueKey(std::string_view value);

} // namespace nn::view

namespace nn::view {

// One entry of a view's snapshot: note ID and column texts.
struct SnapshotEntry {
  NOTEID noteId;
  UNID unid;
  Row values;
};

// Brings the view's index up to date and reads all its entries in order.
STATUS ReadSnapshot(DBHANDLE db, NOTEID view, std::vector<SnapshotEntry>* entries);

// The parent UNID ($REF, first entry) of every document that has one.
STATUS ResponseParents(DBHANDLE db, std::vector<std::pair<NOTEID, UNID>>* parents);

// The notes whose entries in the view have a key-column value equal to key
// (case-blind, accents count), each once, in view order; the index is
// brought up to date first.
STATUS KeyMatches(DBHANDLE db, NOTEID view, std::string_view key, std::vector<NOTEID>* ids);

} // namespace nn::view
