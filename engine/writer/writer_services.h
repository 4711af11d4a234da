// Small services of the writer core and the table writer: pass-through
// HTML copied as it stands, line breaks in the dialect of the conversion,
// and the blank-paragraph test.
//
// Records read (host form, offsets from the record's start):
//   text 0xFF85 / 0xFFE4   the text (LMBCS) from offset 8 to the record's end
//   BEGIN 221 / END 222    WORD signature of the framed record at offset 4
//   HTML end 0xFFCD        ends a stretch of pass-through HTML
#pragma once

#include "nnotes/global.h"

#include <charconv>
#include <cstddef>
#include <string_view>

struct ConversionContext;
struct RecordNode;

// Copies the pass-through HTML from the current record to the HTML-end
// record (or the end of the rendering range) into the output, without
// entities; NUL bytes become CR LF, and paragraphs CR LF when the
// conversion writes a line end per paragraph. Leaves the current record at
// the HTML-end record. 0, or the overflow status when the output did not
// fit.
STATUS ProcessXMLPassthru(ConversionContext* context);

// Writes a line break; with clear set and a clear pending, a clearing break
// (thin: one pixel high). The new write position.
char* WriteLineBreak(ConversionContext* context, int clear, int thin);

// 1 when the paragraph whose records start at node holds nothing but blanks
// and TABs (a leading paragraph-style reference is passed over), else 0.
int IsBlankParagraph(const RecordNode* node);

// The decimal text of value (as "%d" or "%u" writes it), in digits.
constexpr std::size_t kDecimalTextSize = 24;
inline std::string_view DecimalText(long long value, char (&digits)[kDecimalTextSize]) {
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value);
  return std::string_view(digits, static_cast<std::size_t>(r.ptr - digits));
}
