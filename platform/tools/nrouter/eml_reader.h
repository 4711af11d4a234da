// Reading an Internet message (.eml) into the items of a mail note.
//
// Items made: From, SendTo (To), CopyTo (Cc), BlindCopyTo (Bcc), the three
// lists split at top-level commas; Subject; PostedDate (Date; none when it
// does not parse); $MessageID; Received (one item per header); MIME_Version;
// X_Priority (X-Priority); Form "Memo"; $NoteHasNativeMIME "1". Values are
// unfolded and RFC 2047 decoded, CR, LF and NUL become blanks. Sender,
// X-Notes-Item, X-MIMETrack, X-MimeOLE and Delivery-date are dropped; every
// other header line stays in the message's first MIME part, so a message
// written back from the items and the parts has each header once. A
// message without Content-Type gets "Content-Type: text/plain;
// charset=us-ascii" there, the type RFC 2045 gives it. An address list
// entry too long for its item keeps its address whole and as much of its
// display name as fits; an entry without an address is display text, cut
// to what the item holds.
//
// An entity's Content-Type is its first such field that names a media type
// (and, for a multipart type, a boundary: plain, quoted or an RFC 2231
// extended value).
//
// The body becomes MIME part items ("Body", data type 25) whose boundary,
// header and body bytes, joined in order, are the message from its first
// kept header line on. A part body too large for one item, or for the room
// its header lines leave, is stored as an attachment named by the part
// body (flag 4), decoded: the bytes of a base64 or quoted-printable part
// (its Content-Transfer-Encoding field, found by name at a line start,
// says which), else the text as written; without the line end before the
// delimiter that follows it, which is the delimiter's.
#pragma once

#include "nnotes/nnotes.h"

#include <string>
#include <vector>

namespace nrouter {

struct EmlHeader {
  std::string name;   // as written
  std::string value;  // unfolded, raw bytes
  std::string raw;    // the header's lines as written, line ends included
};

struct EmlPart {
  BYTE type = 2;  // 1 prolog, 2 body, 3 epilog
  DWORD flags = 0;
  std::string boundary;
  std::string headers;
  std::string body;
  // Bytes at the end of body (0 to 2) that are the line end of the
  // delimiter after it.
  std::size_t delimiterLineEnd = 0;
};

struct EmlMessage {
  std::vector<EmlHeader> headers;
  std::vector<EmlPart> parts;
  // What the reader mended in the header block, for the log.
  std::vector<std::string> notes;
};

// Parses the message as a receiving MTA takes it: a leading mbox "From "
// line is skipped, header and body bytes are kept as written (8-bit, NUL
// and binary bytes included), a header block may end with the text, and a
// header line without colon starts the body when no blank line follows
// it, else becomes part of the header before it (or is dropped when none
// comes before it), with a note. False with the reason for text without
// any header line, and for a message that cannot be stored whole: a header
// that becomes an item longer than an item's 60000 bytes, an address list
// entry whose address is longer than the router takes, or a part whose
// header lines overfill its item (the reason names the header).
bool ReadEml(const std::string& text, EmlMessage* out, std::string* why);

// Writes the items and parts of the message into an open note.
STATUS StoreEmlItems(const EmlMessage& message, NOTEHANDLE note);

// True when an address list entry holds an address: an "<...>" or an "@".
// One without is display text, naming no recipient.
bool HasAddress(const std::string& entry);
// An address list entry (LMBCS) that fits into max bytes: the entry when
// it fits; display text cut on a character boundary; else its display
// name cut so (or dropped) before its address ("<...>"), which stays
// whole; "" when the address alone does not fit or the entry has no
// "<...>" to keep (a bare address).
std::string FitAddressEntry(const std::string& entry, std::size_t max);
// Splits an address list at commas outside quotes, angle brackets and
// comments; entries trimmed, empty ones dropped.
std::vector<std::string> SplitAddressList(const std::string& value);
// An RFC 5322 date as seconds since 1970 (UTC); false when it does not
// parse.
bool ParseMailDate(const std::string& value, long long* seconds);

} // namespace nrouter
