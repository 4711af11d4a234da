// The entries of a view, evaluated from its documents and kept in order.
#include "view_eval.h"

#include "nnotes/idtable.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <algorithm>

namespace nn::view {
namespace {

struct Entry {
  std::string order;  // sort keys of the sorted columns, each ended by a zero byte
  std::string key;    // sort key of the key column
  NOTEID id;
};

STATUS ScanView(DBHANDLE db, const Definition& def, std::vector<Entry>* entries) {
  Evaluator ev;
  STATUS s = ev.Start(def);
  if (s != NOERROR) return s;
  DHANDLE table = NULLHANDLE;
  s = NSFDbGetModifiedNoteTable(db, NOTE_CLASS_DOCUMENT, nullptr, nullptr, &table);
  if (s != NOERROR) return s;
  std::size_t keyColumn = def.KeyColumn();
  NOTEID id;
  std::vector<Row> rows;
  for (BOOL first = TRUE; IDScan(table, first, &id); first = FALSE) {
    NOTEHANDLE note;
    if (NSFNoteOpen(db, id, 0, &note) != NOERROR) continue;
    bool selected = false;
    ev.Evaluate(note, &selected, &rows);
    NSFNoteClose(note);
    for (const Row& row : rows) {
      Entry e{{}, {}, id};
      for (std::size_t c = 0; c < def.columns.size(); ++c) {
        if (!def.columns[c].sorted) continue;
        e.order += ValueKey(row[c]);
        e.order += '\0';
      }
      if (keyColumn < row.size()) e.key = ValueKey(row[keyColumn]);
      entries->push_back(std::move(e));
    }
  }
  IDDestroyTable(table);
  ev.ReportFailures();
  std::stable_sort(entries->begin(), entries->end(), [](const Entry& a, const Entry& b) {
    return a.order != b.order ? a.order < b.order : a.id < b.id;
  });
  return NOERROR;
}

} // namespace

STATUS KeyMatches(DBHANDLE db, NOTEID view, std::string_view key, std::vector<NOTEID>* ids) {
  ids->clear();
  Definition def;
  STATUS s = LoadDefinition(db, view, &def);
  if (s != NOERROR) return s;
  std::vector<Entry> entries;
  s = ScanView(db, def, &entries);
  if (s != NOERROR) return s;
  std::string want = ValueKey(key);
  for (const Entry& e : entries) {
    if (e.key == want && std::find(ids->begin(), ids->end(), e.id) == ids->end()) ids->push_back(e.id);
  }
  return NOERROR;
}

} // namespace nn::view
