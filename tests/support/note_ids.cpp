/*
 * Reads note IDs and item text through the C API, with each helper releasing the handles it opened
 * before it returns. The path overload of NoteIds opens the database and leaves the scan to the
 * handle overload.
 */
#include "note_ids.h"

#include "nnotes/idtable.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"

namespace nntest {

std::vector<NOTEID> NoteIds(DBHANDLE db, WORD noteClass) {
  std::vector<NOTEID> ids;
  DHANDLE table = NULLHANDLE;
  if (NSFDbGetModifiedNoteTable(db, noteClass, nullptr, nullptr, &table) != NOERROR) return ids;
  NOTEID id = 0;
  // first is TRUE for the opening call alone, which starts the scan; later calls go on from id.
  for (BOOL first = TRUE; IDScan(table, first, &id); first = FALSE) ids.push_back(id);
  IDDestroyTable(table);
  return ids;
}

std::vector<NOTEID> NoteIds(const char* path, WORD noteClass) {
  DBHANDLE db = NULLHANDLE;
  if (NSFDbOpen(path, &db) != NOERROR) return {};
  std::vector<NOTEID> ids = NoteIds(db, noteClass);
  NSFDbClose(db);
  return ids;
}

std::string NoteText(const char* path, NOTEID id, const char* item) {
  DBHANDLE db = NULLHANDLE;
  NOTEHANDLE note = NULLHANDLE;
  char text[512] = "";
  if (NSFDbOpen(path, &db) != NOERROR) return {};
  if (NSFNoteOpen(db, id, 0, &note) == NOERROR) {
    NSFItemGetText(note, item, text, sizeof text);
    NSFNoteClose(note);
  }
  NSFDbClose(db);
  return text;
}

} // namespace nntest
