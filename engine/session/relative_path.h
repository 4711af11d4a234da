// Finding a file of an imported package (an ePub or zip of HTML with its
// images) by the relative path a document uses for it.
#pragma once

// One file of a package's file list: its path inside the package, with '/'
// or '\' separators. The list is in package order.
struct FileListEntry {
  const char* path;
  FileListEntry* next;
};

// The entry for relativePath, which is rewritten in place: separators
// become the list's style (that of the first entry with a separator), one
// leading "./" and then every leading "../" are dropped. The first entry
// equal to the result (any case) wins; else the first entry whose path ends
// the result (its first occurrence in it, any case, ending at its end);
// else null.
FileListEntry* FindFileByRelativePath(FileListEntry* list, char* relativePath);
