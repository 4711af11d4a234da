// Identifier types: UNID, ORIGINATORID, NOTELINK, the replica ID and their
// text forms.
//
// A UNID's text form is 32 upper-case hex digits, file high word first
// (File[1] File[0] Note[1] Note[0]); a replica ID's is 16 digits, second
// (high) word first.
#pragma once

#include "nnotes/global.h"
#include "nnotes/timedate.h"

struct DBID {
  DWORD Innards[2];
};

struct UNID {
  DBID File;      // creation stamp of the originating database
  TIMEDATE Note;  // creation stamp of the note
};

struct ORIGINATORID {
  DBID File;
  TIMEDATE Note;
  DWORD Sequence;
  TIMEDATE SequenceTime;
};

struct NOTELINK {
  TIMEDATE File;  // replica ID of the database
  UNID View;
  UNID Note;
};

using DBREPLICAID = TIMEDATE;

// Text capacities including the terminator.
constexpr WORD UNID_TEXT_SIZE = 33;
constexpr WORD REPLICAID_TEXT_SIZE = 17;

extern "C" {
// Writes the 32-digit text of a UNID into buffer (UNID_TEXT_SIZE bytes).
NN_EXPORT void UnidToText(const UNID* unid, char* buffer);
// Parses 32 hex digits (either case); FALSE when the text is not one.
NN_EXPORT BOOL TextToUnid(const char* text, UNID* unid);
NN_EXPORT void ReplicaIdToText(const DBREPLICAID* id, char* buffer);
NN_EXPORT BOOL TextToReplicaId(const char* text, DBREPLICAID* id);
// A fresh UNID, unique in this process and across processes.
NN_EXPORT void NewUnid(UNID* unid);
}
