// CSS text of the platform's length value (the reverse of ParseCssLength).
#pragma once

#include "session/css_lengths.h"

#include <cstddef>

// Appends the CSS text of value to the NUL-terminated text in out, a buffer
// of size bytes: "auto " and "inherit " for the flags, then the number with
// its unit (twips as inches "%fin", pixels "px", percent "%", ems "em", exs
// "ex", characters "ch"; the last five truncated to whole numbers); unit 0
// or an unknown unit adds no number. With a flag set, one trailing blank is
// dropped. The text is cut to fit. Returns the length of the text added.
std::size_t FormatCssLength(const LengthValue* value, char* out, std::size_t size);
