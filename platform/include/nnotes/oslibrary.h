// Loading a library by name for one piece of work (import and export
// filters): OSLoadLibrary opens it and hands back its handle and its entry
// point, OSFreeLibrary closes it, and OSLoadString (status.h) asks a loaded
// library for the text of its own statuses.
//
// Names are found by the rule of the Extension Manager's EXTMGR_ADDINS list
// (nn::FindExtensionLibrary, extmgr.h): a name holding "/" is a path
// (relative to the data directory unless absolute); a bare name N is tried
// as libN.so, N.so and N, first in the folder of the running program, then
// in the data directory.
//
// What a library exports (C names):
//   STATUS LibraryEntryPoint(void* block, WORD command, HMODULE module,
//                            const char* text, const char* path)
//     required. block is the caller's parameter block, command says what is
//     asked (filters take 3: convert the file at path; text is the fourth
//     field of the filter's notes.ini setting), module the handle the loader
//     gave the library. Returns 0 or a status of its own.
//   WORD LibraryStatusText(STATUS status, char* buffer, WORD capacity)
//     optional. Writes the text of one of its statuses (terminated, at most
//     capacity bytes) and returns its length; 0 for a status it does not
//     know, which then gets the platform's text.
#pragma once

#include "nnotes/cdrecords.h"
#include "nnotes/global.h"

// Parameter blocks of import and export filters (command 3). File names
// are terminated paths of at most EDIT_FILENAME_SIZE - 1 bytes.
constexpr WORD EDIT_FILENAME_SIZE = 100;
constexpr WORD EDIT_CONVERT = 3;

// An import filter writes the records of the file it converts as a .CD file
// (the data type word, then records in canonical form) under
// OutputFileName, and may change the name to the file it wrote.
struct EDITIMPORTDATA {
  char OutputFileName[EDIT_FILENAME_SIZE];
  FONTID FontID;  // default font of the imported text
};

// An export filter reads the .CD file InputFileName (the data type word,
// then the records) and writes the converted file at the path it is given.
struct EDITEXPORTDATA {
  char InputFileName[EDIT_FILENAME_SIZE];
};

using LIBRARYENTRY = STATUS (*)(void* block, WORD command, HMODULE module, const char* text,
                                const char* path);
using LIBRARYSTATUSTEXT = WORD (*)(STATUS status, char* buffer, WORD capacity);

// The exported names looked up in a loaded library.
constexpr char OS_LIBRARY_ENTRY_NAME[] = "LibraryEntryPoint";
constexpr char OS_LIBRARY_STATUS_TEXT_NAME[] = "LibraryStatusText";

extern "C" {
// Opens the library found for name and returns its handle and entry point.
// kBadArgument for a missing name or out argument; kLibraryNotLoaded (with a
// log line) when no file is found or it cannot be opened; kLibraryNoEntry
// (with a log line, the library closed again) when it exports no
// LibraryEntryPoint. flags: none defined, pass 0.
NN_EXPORT STATUS OSLoadLibrary(const char* name, DWORD flags, HMODULE* retModule, LIBRARYENTRY* retEntry);
// Closes a library OSLoadLibrary opened. kInvalidHandle for any other handle.
NN_EXPORT STATUS OSFreeLibrary(HMODULE module);
}

namespace nn {
// The text a loaded library gives for status into buffer (capacity bytes);
// 0 when module is not a loaded library, the library has no
// LibraryStatusText or does not know the status. Used by OSLoadString.
WORD LibraryStatusText(HMODULE module, STATUS status, char* buffer, WORD capacity);
// Number of libraries open through OSLoadLibrary (tests use it for leaks).
NN_EXPORT DWORD LoadedLibraryCount();
} // namespace nn
