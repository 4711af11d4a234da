// Operating-system services: temporary directory, directories, files and
// the module file name. Paths from outside accept '\' as well as '/'.
#pragma once

#include "nnotes/global.h"

extern "C" {
// The temporary directory (TEMP, else TMP, else /tmp), ending in '/', into
// buffer of capacity bytes. Returns its length.
NN_EXPORT WORD OSGetTempDirectory(char* buffer, WORD capacity);
NN_EXPORT BOOL OSDirectoryExists(const char* path);
// Creates the directory and every missing level above it.
NN_EXPORT STATUS OSCreateDirectoryPath(const char* path);
// Creates (or truncates) a file and writes the bytes.
NN_EXPORT STATUS OSWriteFile(const char* path, const void* data, DWORD length);
NN_EXPORT STATUS OSAppendFile(const char* path, const void* data, DWORD length);
// Size of a file; kFileNotFound when it is absent.
NN_EXPORT STATUS OSFileSize(const char* path, DWORD* size);
// Reads up to capacity bytes from offset; *read gets the count.
NN_EXPORT STATUS OSReadFile(const char* path, DWORD offset, void* buffer, DWORD capacity, DWORD* read);
NN_EXPORT STATUS OSDeleteFile(const char* path);
// Full path of the running program or of the shared object holding
// `address` (null: the program), into buffer of capacity bytes.
NN_EXPORT STATUS OSGetModuleFileName(const void* address, char* buffer, WORD capacity);
}
