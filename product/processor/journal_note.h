// The journal memo: the system's own journal of one message, written into
// the message's database (the router's mail box), addressed to the
// journaling recipient, with the message's address items and its rendering
// into MIME. The hook writes it from the router's journal event; the add-in
// writes it for each router journal copy it completes.
//
// A finished memo carries $ZELKJournalVersion "4.01" and
// $JournalResponsibility "0"; the router strips $JournalResponsibility
// from everything submitted or transferred, so no sender can forge one.
//
// Each message gets at most one memo, even when the router raises its event
// again after a crash or the hook's memo failed and the add-in completes the
// router's copy: the memo's UNID is derived from the message's UNID alone
// (a router copy keeps its message's UNID), the same in the hook and the
// add-in; a finished memo of that UNID answers 0 without a write, delivery
// passes over a memo its target holds already, and the memo is saved once,
// complete.
#pragma once

#include "nnotes/global.h"
#include "nnotes/ids.h"

#include <cstddef>

struct ZelkJobContext;

// Items of the memo, of the messages it is made from, and of deferred
// messages.
constexpr const char* kZelkOverrideItem = "$ZELKOverride";
constexpr const char* kZelkJournalVersionItem = "$ZELKJournalVersion";
constexpr const char* kJournalResponsibilityItem = "$JournalResponsibility";
constexpr const char* kZelkJournalVersion = "4.01";

// Writes the journal memo of message into db and saves it. 0 when a memo
// was saved, when a finished memo for the message is there already, or when
// the message is itself a finished memo of this system; 546 when the memo
// cannot be created; 263 when the option block cannot be had; 725 (with a
// log line, nothing saved) when there is no journaling recipient or the
// message was not rendered into the memo; otherwise the status of the save.
// The message stays open. Calls of all threads of a process run one at a
// time (the process has one engine session).
STATUS CreateJournalNote(ZelkJobContext* job, DBHANDLE db, NOTEHANDLE message);

// Why the calling thread's last CreateJournalNote made no memo when it was
// not rendered or its option block not had (263 when memory ran out); 0
// otherwise. The 725 the router's hook needs hides it; the add-in tells
// memory that ran out from a message that cannot be rendered by it.
STATUS LastMemoRenderStatus();

// Looks address up in the directory's $Users view and copies the first
// value of item of the first match into output (outputSize bytes, cut on a
// character boundary). 1 when that value is not empty; 0 otherwise. No
// match empties the output; a failed lookup leaves it as it was.
int LookupDirectoryItem(ZelkJobContext* job, const char* address, const char* item, char* output,
                        WORD outputSize);

// The pieces of CreateJournalNote, for its callers' tests and for the
// add-in.

// True when note is a finished memo of this system.
bool IsFinishedJournalMemo(NOTEHANDLE note);

// Settles the job's JournalingItem (when empty), JournalRecipient,
// SametimeRecipient and UserName for message from notes.ini and the
// directory. Returns the length of JournalRecipient.
std::size_t SettleJournalRecipient(ZelkJobContext* job, NOTEHANDLE message);

// The UNID of a note (its originator ID's file and note parts).
UNID NoteUnid(NOTEHANDLE note);

// The UNID of the memo for a message of the given UNID, whichever piece
// writes it: the MD5 of the hook's short name ("ZKJournal") followed by the
// message's UNID as 32 hexadecimal digits.
UNID JournalMemoUnid(const UNID& messageUnid);

// Writes the memo's heading items: Form, Subject, the copied address items
// (SendTo falling back to the recipient), Recipients, IntendedRecipient,
// $ZELKOverride, From and the first $JournalResponsibility.
void WriteJournalHeadingItems(ZelkJobContext* job, NOTEHANDLE message, NOTEHANDLE memo);

// Writes the items that make the memo finished: $ZELKJournalVersion,
// MS-Journal-Report (one blank) and $JournalResponsibility again (one item).
void StampJournalMemo(NOTEHANDLE memo);
