// The journal header, the Message-IDs the writer makes, and the journal
// report's own header lines.
//
// The journal header is the short text a journal memo carries next to the
// journaled message: its sender, subject and Message-ID and one line per
// recipient, groups expanded into their members. The writer appends it,
// line by line, to the session cache "JournalHeader"; the product layer
// attaches that cache to the memo, or a later writer call copies it into
// the journal report as its text/plain part.
//
// Every value taken from the note or the directory has its control bytes
// made blanks, so a stored value cannot add a line (a forged "Bcc:") to the
// compliance record.
#pragma once

#include "nnotes/global.h"

#include <string>
#include <string_view>

class LSXLsiSession;

// The session cache the journal header is collected in.
inline constexpr char kJournalHeaderCache[] = "JournalHeader";
// Host part of the Message-ID of an itemized journal report: a reserved
// name, standing for the report generator, that no real host can have.
inline constexpr char kJournalReportHost[] = "journal-report.invalid";

struct JournalHeaderInput {
  LSXLsiSession* Session = nullptr;
  NOTEHANDLE HeaderNote = NULLHANDLE;  // the note whose items are read
  int Level = 1;                       // 1: recipients labelled "Recipient"; 2: To, Cc, Bcc
  int ResolveInet = 1;                 // ZELKResolveINET
  int HeaderGroups = 1;                // ZELKJournalHeaderGroups
  const char* LineEnd = "\r\n";
};

// Appends the journal header's lines to the cache "JournalHeader" (the
// caller settles the Internet domain first). *senderName (may be null)
// receives the sender name the header found for the mbox separator line,
// "" when it left it to the header block. The pending recipients of the
// session's name space are consumed. 0, or 263 with a log line when the
// cache takes fewer bytes than a line holds.
STATUS BuildJournalHeader(const JournalHeaderInput& in, std::string* senderName);

// The journal header's lines without the cache (what BuildJournalHeader
// appends), for callers that want the text.
std::string JournalHeaderText(const JournalHeaderInput& in, std::string* senderName);

// "<OF" F1 "." F0 "-ON" N0 "@" host ">" for the note's universal ID, the
// host being the session's Internet domain when not empty, else notes.ini
// Domain (at most 63 characters), else "Plenthorn".
std::string NoteMessageId(LSXLsiSession* session, NOTEHANDLE note);

// "<OF" F1 "." N1 "-ON" N0 "@journal-report.invalid>".
std::string JournalReportMessageId(NOTEHANDLE note);

// The Message-ID an itemizing call stores in $MessageID: the journal
// report's with an envelope; else the note's own form when the note has no
// $MessageID or convertFirst is set. The Internet domain is settled first.
// False (and *id untouched) when the note's $MessageID stays.
bool GeneratedMessageId(LSXLsiSession* session, NOTEHANDLE headerNote, int envelope, int convertFirst,
                        std::string* id);

// True when a journal report drops its Sender line: the Sender value equals
// the From value without regard to case.
bool SenderRepeatsFrom(std::string_view fromValue, std::string_view senderValue);
