// Text that MIME header lines carry encoded: RFC 2047 encoded words
// ("=?charset?B?...?=", "=?charset?Q?...?=") and the parameters of a
// field's value, RFC 2231 forms included (name*=charset'language'%XX, and
// a value continued over name*0=, name*1*= ...). The one reading for the
// router that stores a message and for every reader of its stored parts.
#pragma once

#include <string>
#include <string_view>

namespace nn {

// A header value as UTF-8, blanks around it cut, its encoded words decoded
// (B or Q, in any set the platform's character-set table knows; a
// language after '*' in the set's name is passed over). A word that does
// not decode, or names a set the table lacks, stays as written; white
// space between two encoded words goes (RFC 2047 6.2); other 8-bit text
// that is not UTF-8 is read as ISO-8859-1.
std::string DecodeMimeWords(std::string_view value);

// The value of parameter name (any case) of a field's value, such as
// "attachment; filename=\"a.pdf\"": a quoted string (its quoted pairs
// undone) or, unquoted, the text up to ';' or the line's end, trailing
// blanks cut (senders leave blanks in unquoted names). RFC 2231 forms take
// precedence over the plain one: an extended value (name*=) and a value
// continued over numbered pieces (name*0, name*1 ... in the order of their
// numbers, a gap ending it), the percent escapes of the starred pieces
// decoded and the whole read in the set the first piece names (as
// UTF-8 when the table lacks it). Encoded words inside are not decoded:
// callers that take them do (DecodeMimeWords). "" when the value has none,
// or when a quote never closes (the value has no end).
std::string MimeParameter(std::string_view fieldValue, std::string_view name);

}  // namespace nn
