// The message processor: the product layer's worker for one open message.
//
// RenderMessage takes the message of a job (SourceNote in DbHandle) through
// the gate (database limit, document-link conversion), binds an item to its
// body (or to a rendering of the message through its form), has the engine
// render it into MIME as the job's mode needs, and finishes the message by
// that mode:
//
//   mode 11 journal memo  the message and its journal header attached to
//                         JournalNote, whose Body becomes MIME; the memo is
//                         left unsaved for its caller
//   mode 0  monitor       converted in place, stamped and saved
//   mode 2  load          converted in memory, nothing saved
//   mode 3  convert       converted in place and saved
//   mode 5  export        written to ExportFile (one mbox stream) or to a
//                         "<UNID>.eml" file of ExportDirectory
//   mode 6  archive       a copy under a new identity in TargetDbHandle,
//                         marked with the UNID of the message it copies
//   mode 7  forward       readdressed to JournalRecipient and handed to the
//                         mail router
//
// OptionBuffer must point to 2048 bytes; the option text of each message is
// built there afresh. The message stays open; the work item $ZKBody is
// gone again when the call returns.
#pragma once

#include "nnotes/global.h"

#include <cstddef>

struct ZelkJobContext;

// Size of the option text area a job hands over.
constexpr std::size_t kProcessorOptionBufferSize = 2048;

// Text item of an archive copy: the 32-digit UNID of the document it
// copies, so that a later run into the same database can pass that
// document over (the copy itself has a new identity).
constexpr char kArchiveSourceItem[] = "$ZELKArchiveSource";

// 0, or the status of the step that failed: 257 the gate refused the
// message (or a failure was caught); 263 the option text did not fit; the
// writer's, the attachment's or the platform's status (a save, copy, send
// or export file that failed); 673 when the add-in task has been asked to
// stop (tested every 100 documents). job->PassedOver is 1 when a refusal
// was a choice (the database limit, a skip the link conversion asked for),
// not a failure.
STATUS RenderMessage(ZelkJobContext* job);

// Finds the form in the custom-form databases of the settings, in order:
// 1 with CustomFormDbHandle and CustomFormNoteHandle open, else 0 with
// nothing left open. A path that does not open is emptied in the settings.
int OpenCustomForm(ZelkJobContext* job, const char* formName);

// The gate: refreshes the process's debug level, applies the ZELKLimitToDB
// series and converts the message's document links. 1 to go on, 0 to skip
// the message (a missing job, a database outside the limit, a skip the
// link conversion asked for, or a failure caught there).
int ProcessPlenthornLogic(ZelkJobContext* job, NOTEHANDLE note);
