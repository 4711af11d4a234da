// The conversion step of the message processor: once an item is bound to
// the message's body (or its form rendering), builds the option text,
// chooses the character set and the MIME part headers, names the message's
// attachment after its subject, and calls the MIME writer as the job's mode
// needs (journal memo, export, or conversion in place).
#pragma once

#include "nnotes/global.h"

#include <cstddef>

class LSXLsiSession;
class NurvoRTItem;
struct ZelkJobContext;

// Room for an attachment name: 39 bytes, ".eml" and the terminator.
constexpr std::size_t kAttachmentNameSize = 44;

// The message's attachment name: its subject in UTF-8 (CR, LF and NUL
// dropped, at most 39 bytes, trailing blanks removed), every printable
// ASCII character other than a letter, a digit, a blank or '-' made '_',
// and ".eml"; "Email.eml" when the subject is empty or holds any other
// byte.
void MessageAttachmentName(LSXLsiSession* session, NOTEHANDLE note, char (&name)[kAttachmentNameSize]);

// Converts the message through *item. The step may bind a new item in its
// place (the caller frees whatever *item holds afterwards). Returns 0, 263
// when the option text does not fit, 257 for a value no delimiter can
// quote or an export without a stream, the status of a failed attachment,
// or the writer's status when a writer call fails (the step then stops).
// The session caches "ActOnText" and "JournalHeader" are empty afterwards,
// also when an exception passes through; the journal header is made anew
// for each message.
STATUS RunConversionStep(ZelkJobContext* job, NurvoRTItem** item);
