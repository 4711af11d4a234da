// View definitions and the evaluation of documents into view entries.
#include "view_eval.h"

#include "formula_internal.h"
#include "nls_internal.h"
#include "nnotes/design.h"
#include "nnotes/itemvalue.h"
#include "nnotes/log.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"
#include "nnotes/textutil.h"

#include <atomic>
#include <cstring>

namespace nn::view {
namespace {

// Reads a view's definition from its design note and turns documents into rows of column texts.
// LoadDefinition parses the note's items into a Definition, Evaluator::Start turns that into
// compute handles, and Evaluate runs those on one open note at a time, so Start has to succeed
// first. A formula that fails on a document does not stop the run; failures add up until
// ReportFailures logs them. The evaluation counter is shared by all evaluators in the process and
// is therefore atomic.
std::atomic<DWORD> gEvaluated{0};

// The first item of the name as (type, bytes after the type word).
bool ReadItem(NOTEHANDLE note, const char* name, WORD* type, std::vector<BYTE>* data) {
  BLOCKID block;
  DWORD length = 0;
  if (NSFItemInfo(note, name, static_cast<WORD>(std::strlen(name)), nullptr, type, &block, &length) != NOERROR) {
    return false;
  }
  const auto* p = static_cast<const BYTE*>(OSLockBlock(block));
  if (p == nullptr || length < 2) return false;
  // The first two bytes are the type word, already handed back through type, so only the value
  // itself is copied.
  data->assign(p + 2, p + length);
  OSUnlockBlock(block);
  return true;
}

// Gives an empty list for any other type, so callers treat an item of an unexpected type like one
// without texts.
std::vector<std::string> Texts(WORD type, const std::vector<BYTE>& data) {
  std::vector<std::string> out;
  if (type == TYPE_TEXT) {
    out.emplace_back(data.begin(), data.end());
  } else if (type == TYPE_TEXT_LIST) {
    DecodeTextList(data.data(), data.size(), &out);
  }
  return out;
}

std::string ValueText(const FormulaValue& v, std::size_t i) {
  switch (v.kind) {
    case FormulaValue::Kind::Text: return v.texts[i];
    case FormulaValue::Kind::Number: return formula::NumberText(v.numbers[i]);
    case FormulaValue::Kind::Time: return formula::TimeText(v.times[i]);
  }
  return {};
}

} // namespace

// Also gives 0 for a view without columns, so a caller must check the index against the row size
// before using it.
std::size_t Definition::KeyColumn() const {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].sorted) return i;
  }
  return 0;
}

STATUS FindView(DBHANDLE db, std::string_view name, NOTEID* id) {
  std::string n(name);
  STATUS s = NIFFindDesignNoteExt(db, n.c_str(), NOTE_CLASS_VIEW, kViewPattern, id, 0);
  // Only the not-found status is logged here; other failures go back to the caller without a line.
  if (s == nnstatus::kNotFound) AddInLogMessageText("Views: no view '%s'", s, n.c_str());
  return s;
}

STATUS LoadDefinition(DBHANDLE db, NOTEID id, Definition* def) {
  *def = Definition();
  def->noteId = id;
  NOTEHANDLE note;
  STATUS s = NSFNoteOpen(db, id, 0, &note);
  if (s != NOERROR) return s;
  WORD noteClass = 0, type = 0;
  NSFNoteGetInfo(note, _NOTE_CLASS, &noteClass);
  std::vector<BYTE> data;
  // The title is read before the class check so that the later log lines can name the view.
  if (ReadItem(note, "$TITLE", &type, &data)) {
    std::vector<std::string> t = Texts(type, data);
    if (!t.empty()) def->title = t[0];
  }
  // From here on a failure only sets s, which skips the remaining items; the single exit below
  // then closes the note.
  if ((noteClass & NOTE_CLASS_ALL) != NOTE_CLASS_VIEW) {
    AddInLogMessageText("Views: note 0x%X is no view", nnstatus::kGeneralFailure, id);
    s = nnstatus::kGeneralFailure;
  }
  if (s == NOERROR && ReadItem(note, kSelectionItem, &type, &data)) {
    if (type == TYPE_FORMULA) {
      def->selection = data;
    } else {
      AddInLogMessageText("Views: view '%s' has a selection formula of type %u", nnstatus::kGeneralFailure,
                          def->title.c_str(), type);
      s = nnstatus::kGeneralFailure;
    }
  }
  if (s == NOERROR && ReadItem(note, kColumnsItem, &type, &data)) {
    for (const std::string& entry : Texts(type, data)) {
      std::size_t bar1 = entry.find('|');
      // Passing npos through matters: npos + 1 wraps to 0, and the search would start again at the
      // front of the entry.
      std::size_t bar2 = bar1 == std::string::npos ? bar1 : entry.find('|', bar1 + 1);
      if (bar2 == std::string::npos) {
        AddInLogMessageText("Views: view '%s' has a malformed column '%s'", nnstatus::kGeneralFailure,
                            def->title.c_str(), entry.c_str());
        s = nnstatus::kGeneralFailure;
        break;
      }
      Column c;
      std::string_view flags(entry.data(), bar1);
      c.sorted = flags.find_first_of("Ss") != std::string_view::npos;
      c.multi = flags.find_first_of("Mm") != std::string_view::npos;
      c.categorized = flags.find_first_of("Cc") != std::string_view::npos;
      // Only the first two bars separate fields, so a formula may contain more of them. For
      // "SM|Name|A|B" bar1 is 2 and bar2 is 7: the flags are "SM", the title is the 4 characters
      // from position 3, and the formula is "A|B".
      c.title = entry.substr(bar1 + 1, bar2 - bar1 - 1);
      c.formula = entry.substr(bar2 + 1);
      def->columns.push_back(std::move(c));
    }
  }
  if (s == NOERROR && ReadItem(note, kOptionsItem, &type, &data)) {
    for (const std::string& t : Texts(type, data)) {
      def->responses = def->responses || t.find_first_of("Rr") != std::string::npos;
    }
  }
  NSFNoteClose(note);
  return s;
}

// Start can give up halfway, so this stops whatever was started by then; handles enter columns_
// only after a successful start.
Evaluator::~Evaluator() {
  if (selection_ != NULLHANDLE) NSFComputeStop(selection_);
  for (HCOMPUTE h : columns_) {
    if (h != NULLHANDLE) NSFComputeStop(h);
  }
}

STATUS Evaluator::Start(const Definition& def) {
  title_ = def.title;
  STATUS s = NOERROR;
  if (!def.selection.empty()) {
    std::string_view source;
    // The stored bytes must pass ReadCompiled before they are started; a failure of either step
    // gets the same log line.
    s = formula::ReadCompiled(def.selection.data(), def.selection.size(), &source);
    if (s == NOERROR) s = NSFComputeStart(0, def.selection.data(), &selection_);
    if (s != NOERROR) {
      AddInLogMessageText("Views: the selection formula of view '%s' cannot be used", s, title_.c_str());
      return s;
    }
  }
  for (const Column& c : def.columns) {
    FORMULAHANDLE compiled = NULLHANDLE;
    WORD length = 0, line = 0, column = 0;
    STATUS err = NOERROR;
    s = c.formula.size() > MAXFORMULATEXT
            ? nnstatus::kFormulaResultTooLarge
            : NSFFormulaCompile(nullptr, 0, c.formula.data(), static_cast<WORD>(c.formula.size()), &compiled,
                                &length, &err, &line, &column, nullptr, nullptr);
    HCOMPUTE h = NULLHANDLE;
    if (s == NOERROR) {
      s = NSFComputeStart(0, OSLockObject(compiled), &h);
      OSUnlockObject(compiled);
      OSMemFree(compiled);
    }
    if (s != NOERROR) {
      AddInLogMessageText("Views: column '%s' of view '%s' does not compile (line %u, column %u)", s,
                          c.title.c_str(), title_.c_str(), line, column);
      return s;
    }
    // columns_ and multi_ grow together and keep the order of the definition, so one index serves
    // both and also the texts of a Row.
    columns_.push_back(h);
    multi_.push_back(c.multi);
  }
  return NOERROR;
}

void Evaluator::Evaluate(NOTEHANDLE note, bool* selected, std::vector<Row>* rows) {
  CountEvaluation();
  rows->clear();
  formula::NoteFields fields(note);
  *selected = true;
  if (selection_ != NULLHANDLE) {
    FormulaResult r;
    STATUS s = EvaluateFormula(selection_, &fields, &r);
    // A failing selection counts as not selected, so the column formulas are not run for that
    // document.
    if (s != NOERROR) {
      ++failures_;
      lastFailure_ = s;
    }
    *selected = s == NOERROR && r.matches;
  }
  if (!*selected) return;
  // Each column's values; a single-value column joins a list with "; ".
  std::vector<std::vector<std::string>> values(columns_.size());
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    FormulaResult r;
    STATUS s = EvaluateFormula(columns_[i], &fields, &r);
    if (s != NOERROR) {
      ++failures_;
      lastFailure_ = s;
      // One empty text stands in for the failed column, so the document keeps its entries and the
      // other columns their values.
      values[i] = {std::string()};
      continue;
    }
    std::size_t n = r.value.Size();
    if (multi_[i]) {
      // Each distinct value once; an empty value makes no entry of its own.
      for (std::size_t k = 0; k < n; ++k) {
        std::string v = ValueText(r.value, k);
        if (v.empty()) continue;
        bool seen = false;
        for (const std::string& w : values[i]) seen = seen || w == v;
        if (!seen) values[i].push_back(std::move(v));
      }
    } else {
      std::string joined;
      // The separator goes before every value but the first: "a" and "b" give "a; b", and an empty
      // list gives an empty text.
      for (std::size_t k = 0; k < n; ++k) joined += (k ? "; " : "") + ValueText(r.value, k);
      values[i].push_back(std::move(joined));
    }
    // A multi-value column may have produced nothing. Without this placeholder the combination
    // below would multiply by zero and drop the document from the view.
    if (values[i].empty()) values[i].push_back(std::string());
  }
  // Starts from one empty row and extends it column by column to all combinations. Values {a, b}
  // and {x, y} give (a), (b) and then (a, x), (a, y), (b, x), (b, y); the first column varies
  // slowest, and the position becomes the entry's ordinal in the index.
  rows->push_back(Row());
  for (const auto& column : values) {
    std::vector<Row> next;
    for (const Row& row : *rows) {
      for (const std::string& v : column) {
        Row r = row;
        r.push_back(v);
        next.push_back(std::move(r));
      }
    }
    rows->swap(next);
  }
}

void Evaluator::ReportFailures() {
  if (failures_ > 0) {
    AddInLogMessageText("Views: formulas of view '%s' failed on %u documents", lastFailure_, title_.c_str(),
                        static_cast<unsigned>(failures_));
  }
  failures_ = 0;
}

void CountEvaluation() { ++gEvaluated; }

DWORD EvaluatedCount() { return gEvaluated; }

// Stored index keys and lookup keys both have to come from here, because the index compares them
// byte by byte.
std::string ValueKey(std::string_view value) { return nls::SortKey(value, NLS_COMPARE_ACCENT); }

} // namespace nn::view
