// Finding a field in the header lines of a MIME entity (rules in
// nnotes/mime_field.h).
#include "nnotes/mime_field.h"

#include "nnotes/textutil.h"

namespace nn {

// Tries each line from offset from, which is taken as a line start, and reports the first field
// called name, compared without case; span is written only on true. Blanks may stand before the
// colon.
bool FindMimeField(std::string_view header, std::string_view name, MimeFieldSpan* span, std::size_t from) {
  if (name.empty()) return false;
  for (std::size_t line = from; line < header.size();) {
    const std::size_t eol = header.find('\n', line);
    const std::size_t next = eol == std::string_view::npos ? header.size() : eol + 1;
    std::size_t colon = line + name.size();
    if (colon < next && EqualsNoCase(header.substr(line, name.size()), name)) {
      while (colon < next && (header[colon] == ' ' || header[colon] == '\t')) ++colon;
      if (colon < next && header[colon] == ':') {
        std::size_t end = next;
        // Lines starting with a blank continue the field: in "To: a\n b\nX: c" Colon is 2 and End
        // is 9, where X starts.
        while (end < header.size() && (header[end] == ' ' || header[end] == '\t')) {
          const std::size_t more = header.find('\n', end);
          end = more == std::string_view::npos ? header.size() : more + 1;
        }
        span->Colon = colon;
        span->End = end;
        return true;
      }
    }
    line = next;
  }
  return false;
}

} // namespace nn
