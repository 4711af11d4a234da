// Design notes made by the engine: the kinds of design element a program
// may create (their lookup pattern, body item and design flags) and the
// note of a new element with the items each kind needs.
#pragma once

#include "nnotes/global.h"

class LSXLsiSession;

// One kind of design element that CreateDesignElement makes. The kind
// names compare without regard to case.
struct DesignElementKind {
  const char* name;      // "Form", "Image Resource", ...
  const char* pattern;   // design-flag pattern of its lookup ("*": shared fields)
  const char* bodyItem;  // the item the returned rich-text item binds to
  const char* flags;     // $Flags of a new note; null: by the file name's extension
};

// The kind of that name, or null for any other.
const DesignElementKind* FindDesignElementKind(const char* kind);

// Longest design element name the engine writes into a new note.
constexpr unsigned kMaxDesignNameLength = 255;

// Creates the design note of an element, or settles on the one there is.
// The database (server and path as OpenDatabaseByName takes them) is
// searched for the element by name, class and pattern:
//  - found, overwrite clear: "LARIM: <kind> '<name>' already exists." unless
//    messages are suppressed, 0 (the caller binds to it);
//  - found, overwrite set: its body item is deleted and the note saved;
//  - not found: a new note with $TITLE, $Info (not for resources),
//    $DesignerVersion, $Flags and the kind's items, saved.
// 259 for a kind outside the table when a new note is needed; 257 with a
// log line for an empty name, one past kMaxDesignNameLength bytes or one
// holding control characters; else the status of the failing step.
STATUS CreateDesignElementNote(LSXLsiSession* session, const char* kind, const char* server, const char* path,
                               const char* name, const char* pattern, const char* bodyItem, int overwrite);
