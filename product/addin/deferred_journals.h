// Completion of the journals the hook left to the router.
//
// When the hook defers a message (it marks it with $ZELKRef), the router
// writes its own copy of it, with $JournalResponsibility "3", into the
// journaling database. The add-in's journal pass (job mode 1, the task's
// default) writes this system's journal memo for each such copy into the
// server's mail box, from where the router delivers it, and deletes the
// copy. Copies that are journal reports themselves are deleted without a
// memo.
//
// Each copy gets one memo: once the memo is written the copy is marked
// $ZELKJournalStatus "done" before it is deleted, and a marked copy is
// never journaled again: a pass that finds one (its maker was killed, or
// the delete failed) only deletes it. Should both the mark and the delete
// fail, the memo's own identity (derived from the message's, the same as
// the hook gives it) still keeps the journal at one memo.
#pragma once

#include "nnotes/global.h"

struct ZelkJobContext;

// Items of the router's copies the pass reads or writes.
constexpr const char* kZelkJournalStatusItem = "$ZELKJournalStatus";
constexpr const char* kJournalStatusDone = "done";

// One journal pass over db, the open journaling database; safePath is its
// path as a log-safe text. Returns 0, or the status that ended the pass
// (the ID table or the search failed, the server's mail box did not
// open). Waits on the task clock when nothing was processed, for the time
// the settings' JournalingMode selects (1: 15 s, 0: 60 s, else 1 s).
STATUS CompleteDeferredJournals(ZelkJobContext* job, DBHANDLE db, const char* safePath);
