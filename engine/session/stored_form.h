// A note's form: the default form of a database, and the removal of a form
// stored in a note (the design items a "store form in document" copy
// carries, and optionally the fields that form listed).
#pragma once

#include "nnotes/global.h"

class LSXLsiSession;

// Buffer of GetDefaultFormName: form names up to 63 bytes.
constexpr WORD kFormNameSize = 64;

// Fields a form removal with the keep flag set leaves on a message.
constexpr const char* KeptFormFields[] = {
    "Body",        "Subject",      "From",          "PostedDate",
    "SendTo",      "CopyTo",       "BlindCopyTo",   "EnterSendTo",
    "EnterCopyTo", "EnterBlindCopyTo", "Principal",
};

// The first title of the database's default form into buffer
// (kFormNameSize bytes): 0, 257 for a missing database or buffer, or the
// platform's status when the default form cannot be found or opened.
STATUS GetDefaultFormName(DBHANDLE db, char* buffer);

// Removes a stored form from a note.
// 1. With "RemoveFields=Yes" in options: the items that $Fields,
//    $Fields_StoredForm and $Fields_StoredSubform1..24 list, each with its
//    "$<name>_O" companion. With keep set (messages from outside) the
//    fields of KeptFormFields, the items mail routing and journaling rely on
//    and attachments are never removed, whatever the message's lists name.
// 2. Always: the stored form's design items ($Body, $Info, $Fields, ...).
// 3. A note without "Form" gets the value of "Form=" when options have one.
// Returns the status of writing Form, else of the last deletion tried.
STATUS RemoveStoredFormFields(LSXLsiSession* session, NOTEHANDLE note, const char* options,
                              int keep);
