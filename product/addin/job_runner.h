// The database job runner: one pass of the add-in over one database.
//
// ProcessDatabase opens the database and hands it to the work of the job
// mode. The action modes (load, convert, report, export, archive, forward)
// run a batch over the documents of the scope: every document, those a
// notes.ini selection rule selects, the entries of a view, or one document
// by UNID. Each document is checked by SkipForExport, rendered by the
// message processor, counted, and reported; a statistics line ends the run.
#pragma once

#include "nnotes/global.h"

#include <cstddef>

struct ZelkJobContext;
struct SEARCH_MATCH;
struct ITEM_TABLE;

// Scope kinds of the job context.
constexpr WORD kScopeNone = 0;
constexpr WORD kScopeAll = 1;
constexpr WORD kScopeRule = 2;
constexpr WORD kScopeView = 3;
constexpr WORD kScopeOneDocument = 4;

// Export formats.
constexpr SWORD kExportMbox = 0;
constexpr SWORD kExportEml = 1;

// Notes are opened with their MIME items as stored.
constexpr DWORD kOpenRawMime = 0x03000000;
// Bytes of the properties block the message processor builds its options in.
constexpr DWORD kPropertiesBlockSize = 2048;
// Documents between two give-backs of the session's free pool blocks when
// ZELKMemoryRoundup is not set.
constexpr WORD kDefaultMemoryRoundup = 500;
// Longest ZELKScope<name> rule the runner takes.
constexpr int kScopeRuleMax = 132;
// The view a view run reads when the job names none.
constexpr const char* kAllDocumentsView = "($All)";

// The message processor's entry as the runner calls it. It points at the
// real processor; tests point it at their own to see what a run hands over.
using RenderMessageFn = STATUS (*)(ZelkJobContext* job);
extern RenderMessageFn RenderMessageEntry;

// One pass over the database at path; extraOptions (may be null) is handed
// to every rendering. Returns 0, the status of a failed open, search or
// read, 263 when the properties block cannot be had, 546 for a missing
// rule.
STATUS ProcessDatabase(ZelkJobContext* job, const char* path, const char* extraOptions);

// Search callback of the all-documents and rule scopes; context is the job.
STATUS LoadNoteCallback(void* context, SEARCH_MATCH* match, ITEM_TABLE* summary);

// 1 when the open note is to be passed over (the reason is counted), 0 to
// render it.
int SkipForExport(ZelkJobContext* job, NOTEHANDLE note);

// Search callback that puts each matching note's ID into the ID table
// (context is the table's handle, as a pointer to a DHANDLE). A failed
// insert ends the search with its error code.
STATUS CollectMatchingNoteId(void* context, SEARCH_MATCH* match, ITEM_TABLE* summary);

// "Subject" of note (at most 80 characters) as a log-safe copy in area,
// "<No Subject Found>" when it has none. Returns area.
const char* ReadSubjectForLog(NOTEHANDLE note, char* area, std::size_t capacity);

// "59 seconds", "2:05 MM:SS" or "1:02:05 HH:MM:SS" into text.
void FormatRunDuration(LONG seconds, char* text, std::size_t capacity);
// Documents per minute of a run, 0 when no time passed.
DWORD RunRate(DWORD documents, LONG seconds);
// The statistics lines of a run over path that took seconds.
void LogRunStatistics(const ZelkJobContext* job, const char* path, LONG seconds);
