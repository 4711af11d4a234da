// Directory options as URL prefixes: drive paths become file URLs.
#include "session/path_to_file_url.h"

#include "nnotes/log.h"

#include <cstring>

namespace {
constexpr char kFilePrefix[] = "file:///";
constexpr std::size_t kFilePrefixLength = sizeof kFilePrefix - 1;
}  // namespace

void PathToFileURL(char* text, DWORD capacity) {
  if (text == nullptr || capacity == 0 || text[0] == '\0') return;
  // Stopping at capacity - 1 keeps the terminator written next inside the buffer, even when text
  // arrives without one.
  std::size_t length = strnlen(text, capacity - 1);
  text[length] = 0;
  if (length >= 2 && text[1] == ':') {
    std::size_t keep = length;
    if (keep + kFilePrefixLength > capacity - 1) {
      keep = capacity - 1 - kFilePrefixLength;
      AddInLogMessageText("Directory option %.40s... cut to fit its URL", NOERROR, text);
    }
    // The two ranges can overlap, and the prefix overwrites the first 8 bytes, so the text has to
    // move before the prefix is written.
    std::memmove(text + kFilePrefixLength, text, keep);
    std::memcpy(text, kFilePrefix, kFilePrefixLength);
    length = keep + kFilePrefixLength;
    text[length] = 0;
  }
  if (length > 0 && (text[length - 1] == '\\' || text[length - 1] == '/')) text[--length] = 0;
  for (char* p = text; *p != 0; ++p) {
    if (*p == '\\') *p = '/';
  }
}
