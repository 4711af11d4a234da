// NDL link files: one small text per converted link in the link-file
// format users' clients open, collected in the job's LinkTable and attached
// to the message as numbered .ndl files once its new body is installed.
// Also the checks on a message's existing .ndl attachments.
#pragma once

#include "nnotes/global.h"

#include <string>

struct LinkTargetId;
struct ZelkJobContext;

// The NDL text of a link: lines ended by LF; the comment and hint are
// written with & < > " as entities (and \ as /) so that they stay text.
// forcedView, when not empty, names the view instead of the view UNID.
std::string BuildNdlText(const char* serverName, const char* hintServer, const char* comment,
                         const LinkTargetId& target, const char* forcedView);

// Builds the NDL text and stores it in the job's LinkTable. *index is the
// entry's number counting from 1, or 0 when the text was not stored (table
// full: status 0; no memory: 263).
STATUS WriteNdlText(ZelkJobContext* job, const char* serverName, const char* comment, const char* anchor,
                    const LinkTargetId& target, const char* forcedView, WORD* index);

// Attaches each stored text as AttachmentText + number + ".ndl" and frees
// the table's entries. The first failure is returned.
STATUS AttachNdlFiles(ZelkJobContext* job, NOTEHANDLE note);

// Gives back the table's entries without attaching them.
void ReleaseLinkTable(ZelkJobContext* job);

// 1 when notes.ini ZELKPreventMultipleProcessing is set and the message
// already has an attachment whose name ends in ".ndl".
int HasExistingNdlFiles(ZelkJobContext* job, NOTEHANDLE note);

// The highest number (at most 9999) in the names of the note's .ndl
// attachments; 0 when none.
WORD FindHighestNdlNumber(NOTEHANDLE note);
