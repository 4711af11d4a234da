// Marking delimited HTML before the text of an item is parsed as HTML: text
// between a start marker and an end marker (say "{{" and "}}") is rewritten
// so that the parse keeps it as literal text in brackets, "[...]", the
// form in which pass-through HTML is stored bracketed in rich text.
#pragma once

#include <cstdint>

struct ItemRecords;
struct HtmlParseTarget;

// Rewrites the text records of the list in order, with the target's
// passthruStart and passthruEnd as the markers:
// - outside a marked region the text is kept as it stands;
// - a start marker becomes "[", followed by "<!-- -->" unless the next
//   character is "<"; inside the region "&", "<", ">" and the double quote
//   become references, characters of several bytes are kept whole; the
//   end marker becomes "]" and ends the region. A region may span records;
//   a marker must lie within one record.
// - HTML begin and end records (0xFFCC, 0xFFCD) bound the item's own
//   pass-through HTML; a region that starts inside such a segment ends it
//   (an HTML end record linked in front of the text record) and the segment
//   resumes after the region (an HTML begin record linked after the text
//   record in which the region ended).
// Records without a marker or a region are left untouched. A rewritten
// record is cut at 65406 bytes (logged). Returns 0, 259 (logged) when a
// marker is missing or empty, 263 (logged) without memory; then the record
// being rewritten keeps its text.
std::uint16_t MarkDelimitedHtml(ItemRecords* records, HtmlParseTarget* target);
