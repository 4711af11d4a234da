// Finding a field in the header lines of a MIME entity, as mail readers
// take them: the one rule for the router that stores a message's parts and
// for every reader and writer of the stored parts.
#pragma once

#include <cstddef>
#include <string_view>

namespace nn {

// Where a field stands in header lines (offsets into them).
struct MimeFieldSpan {
  std::size_t Colon = 0;  // the colon after the field's name
  std::size_t End = 0;    // after the field's last line, its line end included
};

// Finds the first field name (any case) of the header lines at or after
// from (a line start). A line ends at LF; a field's line starts with its
// name, then its colon, with blanks or tabs between them allowed (the
// obsolete syntax of RFC 5322 4.5, which mail readers accept); its value
// goes on over each following line that starts with a blank or a tab.
// False when the lines lack the field.
bool FindMimeField(std::string_view header, std::string_view name, MimeFieldSpan* span, std::size_t from = 0);

} // namespace nn
