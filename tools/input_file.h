// Files named on a tool's command line: why one cannot be read, in the
// user's terms, found before a stream is opened on it (a stream opened on a
// folder fails only later, with a message of its own).
#pragma once

#include <filesystem>
#include <string>

namespace tools {

// "it is a folder", "no such file", or null when path names a file.
inline const char* UnreadableReason(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return "it is a folder";
  if (!std::filesystem::exists(path, error)) return "no such file";
  return nullptr;
}

}  // namespace tools
