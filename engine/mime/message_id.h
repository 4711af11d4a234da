// Message-ID texts the MIME writer makes itself: "<OF%.8lX.%.8lX-ON%.8lX@"
// with three halves of the note's originator ID, then a host and ">".
#pragma once

#include "nnotes/global.h"
#include "nnotes/ids.h"

#include <string>

class LSXLsiSession;

// Host name that ends the Message-ID of an itemized journal report. It is a
// reserved name, so it can never be mistaken for a real mail host.
constexpr char kJournalReportHost[] = "journal-report.invalid";

// The Message-ID of a note: "<OF" F1 "." F0 "-ON" N0 "@" host ">", where F
// and N are the file and note halves of the note's originator ID. The host
// is the session's Internet domain when it is set (the look-up-again
// sentinel counts as set), else notes.ini "Domain" (at most 63
// characters), else "Plenthorn".
std::string NoteMessageId(LSXLsiSession* session, const ORIGINATORID& oid);

// The Message-ID an itemized journal report gets: "<OF" F1 "." N1 "-ON" N0
// "@" kJournalReportHost ">".
std::string JournalReportMessageId(const ORIGINATORID& oid);
