// The engine temporary directory: one process-wide folder into which the
// engine writes temporary files and extracted attachments under their own
// names. Once set it ends in '/', and its length is its number of
// characters, so a path is built by writing a file name at that length.
#pragma once

#include "nnotes/global.h"

// Capacity of the folder text, terminating zero included: 255 characters
// of path, the separator and the zero.
constexpr WORD kTempDirectorySize = 257;

extern char EngineTempDirectory[kTempDirectorySize];
extern WORD EngineTempDirectoryLength;

// Sets the folder from the first usable source: notes.ini
// $LarimTempDirectory, the environment variables TEMP and TMP, "/tmp/". A
// source that is absent or empty is passed over; one too long for the field
// is logged and passed over, never cut into another path. '\' in a value
// reads as '/'. Called by every session constructor.
void SetEngineTempDirectory();
