// Lookup of a package file by relative path.
#include "session/relative_path.h"

#include "nnotes/textutil.h"

#include <cstring>
#include <string_view>

namespace {

// The separator the list's paths use; 0 when no path has one.
char ListSeparator(const FileListEntry* list) {
  // The first path holding either separator decides for the whole list; a path with both counts as
  // '/'.
  for (const FileListEntry* e = list; e != nullptr; e = e->next) {
    if (e->path == nullptr) continue;
    if (std::strchr(e->path, '/') != nullptr) return '/';
    if (std::strchr(e->path, '\\') != nullptr) return '\\';
  }
  return 0;
}

// First occurrence of needle in text without regard to ASCII case.
std::size_t FindNoCase(std::string_view text, std::string_view needle) {
  if (needle.size() > text.size()) return std::string_view::npos;
  for (std::size_t at = 0; at + needle.size() <= text.size(); ++at) {
    if (nn::EqualsNoCase(text.substr(at, needle.size()), needle)) return at;
  }
  return std::string_view::npos;
}

}  // namespace

FileListEntry* FindFileByRelativePath(FileListEntry* list, char* relativePath) {
  if (relativePath == nullptr) return nullptr;
  char separator = ListSeparator(list);
  // When no entry has a separator, relativePath keeps its own mix, so the prefix tests below
  // accept both kinds.
  if (separator != 0) {
    for (char* p = relativePath; *p != '\0'; ++p) {
      if (*p == '/' || *p == '\\') *p = separator;
    }
  }
  std::string_view path(relativePath);
  // One "./" is dropped first, then every leading "../": "./../../a/b" becomes "a/b".
  if (path.size() >= 2 && path[0] == '.' && (path[1] == '/' || path[1] == '\\')) path.remove_prefix(2);
  while (path.size() >= 3 && path[0] == '.' && path[1] == '.' && (path[2] == '/' || path[2] == '\\')) {
    path.remove_prefix(3);
  }
  // path still points into relativePath, so the ranges may overlap. The caller's buffer keeps the
  // shortened text, and path is then set again to its start.
  std::memmove(relativePath, path.data(), path.size());
  relativePath[path.size()] = '\0';
  path = std::string_view(relativePath, path.size());
  // A whole match anywhere in the list wins over an ending match on an earlier entry.
  for (FileListEntry* e = list; e != nullptr; e = e->next) {
    if (e->path != nullptr && nn::EqualsNoCase(path, e->path)) return e;
  }
  for (FileListEntry* e = list; e != nullptr; e = e->next) {
    if (e->path == nullptr || e->path[0] == '\0') continue;
    std::string_view entry(e->path);
    std::size_t at = FindNoCase(path, entry);
    // The entry must reach the end of path: "img/a.gif" is found at 2 in "x/img/a.gif", and 2 + 9
    // = 11, the full length.
    if (at != std::string_view::npos && at + entry.size() == path.size()) return e;
  }
  return nullptr;
}
