// The files and folders the engine makes, noted while a program asks for
// them (StartOutputRecord in EngineServices.h): a run that fails then
// takes away exactly what it made, never what another program put beside
// it meanwhile. Only paths that were free are noted: a file written over
// or a folder that was there already is not the run's to remove.
#pragma once

#include <string>

// Notes a file made at a free path; nothing while no record is kept. When
// the note itself cannot be kept (no memory) the file is removed at once
// and the allocation failure counted, so no file of a failed run stays
// behind unnoted.
void NoteMadeFile(const std::string& path);

// As NoteMadeFile, for a folder made where there was none.
void NoteMadeFolder(const std::string& path);
