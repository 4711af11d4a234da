// The outputs of an export run that outlive one message: the mbox stream
// (a file, or standard output) and the error log of a run in .eml files.
//
// A write that fails is not a message exported: the stream's state is
// tested after every message, the run ends at the first failure with one
// line naming the file, and a file that was not written whole is removed
// when the task closes it.
#pragma once

struct ZelkJobContext;

// True when the job's mbox stream has failed (flushed and tested here).
// The first time it logs the line that names the file; later calls only
// answer. False for every other mode and format.
bool ExportStreamFailed(ZelkJobContext* job);

// Closes the export stream and the error log at the end of the task. A
// stream or log that could not be written whole is removed (standard
// output cannot be); the line names it unless ExportStreamFailed already
// did. An error log the job made and wrote nothing to is removed too, and
// so is the mbox file of a failed run (failed) that holds no message.
// Returns false when an output was lost.
bool CloseExportOutputs(ZelkJobContext* job, bool failed);
