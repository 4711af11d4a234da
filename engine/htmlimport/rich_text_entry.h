// The parse entry for HTML held as the text of rich-text records (pass-
// through HTML stored in an item).
#pragma once

#include <cstdint>

struct ItemRecords;
struct HtmlParseTarget;

// Parses the text of the list's records, from its first record, as HTML
// into the target, with the statuses of the other parse entries (259 also
// when no list is given). The second list is kept, never read. With
// "MarkPassthruHTML=Yes" in the target's option copy the text between the
// markers "PassthruHTMLStart=" and "PassthruHTMLEnd=" is marked first
// (MarkDelimitedHtml: the records are rewritten) and parses as literal
// text in brackets.
std::uint16_t ParseHTMLFromRichText(ItemRecords* records, ItemRecords* secondRecords, const char* options,
                                    HtmlParseTarget* target);
