// ID tables: sets of note IDs, scanned in ascending order.
#pragma once

#include "nnotes/global.h"

extern "C" {
NN_EXPORT STATUS IDCreateTable(DWORD alignment, DHANDLE* rethTable);
NN_EXPORT STATUS IDDestroyTable(DHANDLE hTable);
// *retInserted (may be null) is FALSE when the ID was already there.
NN_EXPORT STATUS IDInsert(DHANDLE hTable, NOTEID id, BOOL* retInserted);
NN_EXPORT STATUS IDDelete(DHANDLE hTable, NOTEID id, BOOL* retDeleted);
NN_EXPORT STATUS IDDeleteAll(DHANDLE hTable);
NN_EXPORT DWORD IDEntries(DHANDLE hTable);
NN_EXPORT BOOL IDIsPresent(DHANDLE hTable, NOTEID id);
// First (first TRUE) or next ID after the last one scanned; FALSE at the end.
NN_EXPORT BOOL IDScan(DHANDLE hTable, BOOL first, NOTEID* retID);
}
