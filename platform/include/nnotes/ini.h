// notes.ini access.
//
// The file is found from the path given to NotesInitExtended (a leading
// "=PATH" argument), else the environment variable NOTESINI, else
// ./notes.ini. Lines are "Key=Value"; keys match without regard to case.
// Every read looks at the file again, so a write by another process is
// seen by the next read (but within a read group, below); writes replace
// the file atomically under an advisory lock.
#pragma once

#include "nnotes/global.h"

// Longest path a caller's buffer must hold for OSGetDataDirectory.
constexpr WORD MAXPATH = 1024;
// Longest notes.ini value returned (longer values are cut).
constexpr WORD MAXENVVALUE = 4096;

extern "C" {
// Integer value of a setting: the leading decimal number, 0 when absent.
NN_EXPORT long OSGetEnvironmentLong(const char* name);
NN_EXPORT WORD OSGetEnvironmentInt(const char* name);
// Text value into buffer (capacity bytes, terminator included, cut on a
// character boundary). TRUE when the setting is present, even when empty.
NN_EXPORT BOOL OSGetEnvironmentString(const char* name, char* buffer, WORD capacity);
// Writes (or with a null value removes) a setting.
NN_EXPORT STATUS OSSetEnvironmentVariable(const char* name, const char* value);
NN_EXPORT STATUS OSSetEnvironmentInt(const char* name, long value);
// The data directory ("Directory=", else the folder of notes.ini), without
// a trailing '/', into buffer of MAXPATH bytes. Returns its length.
NN_EXPORT WORD OSGetDataDirectory(char* buffer);
}

namespace nn {
// Path of the notes.ini in use.
NN_EXPORT const char* IniPath();
// Makes later calls use this notes.ini (NotesInitExtended calls it).
NN_EXPORT void SetIniPath(const char* path);

// A read group: while one is open on a thread, that thread's reads share
// one look at the file. The group's first read looks as every read does;
// the later ones take the settings that read found, as a write by this
// process has changed them since. Groups nest; the outermost one's end
// ends the sharing. Reads of other threads are not affected.
NN_EXPORT void BeginIniReadGroup();
NN_EXPORT void EndIniReadGroup();
// A read group for the lifetime of the object.
class IniReadGroup {
 public:
  IniReadGroup() { BeginIniReadGroup(); }
  ~IniReadGroup() { EndIniReadGroup(); }
  IniReadGroup(const IniReadGroup&) = delete;
  IniReadGroup& operator=(const IniReadGroup&) = delete;
};
} // namespace nn
