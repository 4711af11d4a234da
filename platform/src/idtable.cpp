// ID tables: ordered sets of note IDs behind a handle, with a scan cursor.
#include "nnotes/idtable.h"

#include "nnotes/handles.h"
#include "nnotes/status.h"

#include <set>

namespace {

struct IdTable {
  std::set<NOTEID> ids;
  NOTEID last = 0;       // last ID handed out by IDScan
  bool scanning = false;
};

std::shared_ptr<IdTable> Lookup(DHANDLE h) {
  return nn::LookupHandleAs<IdTable>(h, nn::HandleKind::IdTable);
}

} // namespace

STATUS IDCreateTable(DWORD, DHANDLE* rethTable) {
  if (rethTable == nullptr) return nnstatus::kBadArgument;
  return nn::RegisterHandle(nn::HandleKind::IdTable, std::make_shared<IdTable>(), rethTable);
}

STATUS IDDestroyTable(DHANDLE hTable) { return nn::ReleaseHandle(hTable, nn::HandleKind::IdTable); }

STATUS IDInsert(DHANDLE hTable, NOTEID id, BOOL* retInserted) {
  auto t = Lookup(hTable);
  if (!t) return nnstatus::kInvalidHandle;
  bool inserted = t->ids.insert(id).second;
  if (retInserted) *retInserted = inserted;
  return NOERROR;
}

STATUS IDDelete(DHANDLE hTable, NOTEID id, BOOL* retDeleted) {
  auto t = Lookup(hTable);
  if (!t) return nnstatus::kInvalidHandle;
  bool deleted = t->ids.erase(id) != 0;
  if (retDeleted) *retDeleted = deleted;
  return NOERROR;
}

STATUS IDDeleteAll(DHANDLE hTable) {
  auto t = Lookup(hTable);
  if (!t) return nnstatus::kInvalidHandle;
  t->ids.clear();
  return NOERROR;
}

DWORD IDEntries(DHANDLE hTable) {
  auto t = Lookup(hTable);
  return t ? static_cast<DWORD>(t->ids.size()) : 0;
}

BOOL IDIsPresent(DHANDLE hTable, NOTEID id) {
  auto t = Lookup(hTable);
  return t && t->ids.count(id) != 0;
}

BOOL IDScan(DHANDLE hTable, BOOL first, NOTEID* retID) {
  auto t = Lookup(hTable);
  if (!t || retID == nullptr) return FALSE;
  // The cursor is the last ID itself, so inserts and deletes between calls
  // neither skip nor repeat an ID.
  auto it = first || !t->scanning ? t->ids.begin() : t->ids.upper_bound(t->last);
  if (it == t->ids.end()) {
    t->scanning = false;
    return FALSE;
  }
  t->scanning = true;
  t->last = *it;
  *retID = *it;
  return TRUE;
}
