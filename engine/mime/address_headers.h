// Address headers and directory lookups of the MIME writer.
//
// Recipient items hold Notes names (canonical "CN=..." names, abbreviated
// names, group names) or Internet addresses. FormatAddressHeader turns one
// text-list item into header text: in message mode one line "Label: a,b,c",
// in journal mode one line per address ("Label: a" and, for a member of an
// expanded group, ", Expanded: " and the group's address). LookupUserAddress
// resolves one name through the directory (view "$Users" of names.nsf) to its
// Internet address and expands groups into their members.
//
// Texts are bounded by the caller's room and always terminated. Where the
// writer would hand finished pieces to a stream, these functions append them
// to a sink (a string the writer folds into header lines) and empty the
// text; with a sink the room only bounds one entry.
#pragma once

#include "nnotes/global.h"

#include <string>

class LSXLsiSession;

// Alias table of an installed name space: 25 names of 64 bytes, then 25
// addresses of 64 bytes (each at most 63 characters).
constexpr int kAliasSlots = 25;
constexpr int kAliasSlotSize = 64;
// Deepest group nesting expanded; deeper members stay as they are.
constexpr int kMaxGroupDepth = 16;

// Formats the entries of the text-list item itemName of note into text (room
// bytes). resolve: 0 names as stored (canonical names abbreviated), 1 look up
// Notes names, 2 Internet addresses too. groups: expand groups. journalMode:
// one line per address, each ended with lineEnd. label: "To", "Cc", ...
// written: cleared at the start, set once an address is written. Returns the
// length of the text left in text (0 when everything went to the sink).
// A null note or an item without entries gives 0 and leaves *written alone.
DWORD FormatAddressHeader(LSXLsiSession* session, const char* server, const char* view, NOTEHANDLE note,
                          const char* itemName, const char* lookupItem, char* text, DWORD room,
                          int resolve, int groups, int journalMode, const char* label,
                          std::string* sink, int* written, const char* lineEnd);

// Resolves name into text (room bytes): 0 resolved or written as it is, 725
// a group was expanded into its members, 257 no room (room below the name's
// length plus 15), 1028 not found in the directory or no directory; other
// values are platform statuses. expandedGroup: the address of the group
// whose member this is (journal mode writes ", Expanded: " and it), or null.
STATUS LookupUserAddress(LSXLsiSession* session, const char* server, const char* view, const char* name,
                         const char* lookupItem, char* text, DWORD room, int groups, int journalMode,
                         const char* label, const char* expandedGroup, std::string* sink, int* written,
                         const char* lineEnd);

// The abbreviated form of a canonical name into output (size bytes, at most
// 256), or over name when output is null. Its length; 0 and nothing changed
// for a null name, size 0, or a name the platform refuses.
WORD AbbreviateName(char* name, char* output, WORD size);

// Keeps of name's first 256 characters only letters, digits, '-' and '_';
// blanks become '_'. Changes name in place and returns it.
char* SanitizeName(char* name);

// 1 when text (1 to 255 characters) holds '<' outside double-quoted parts:
// text becomes what follows the last such '<' up to the next '>' (or its
// end). 0 and text unchanged otherwise.
int ExtractAngleAddress(char* text);

// The Internet domain of the mail server (notes.ini MailServer with KitType
// 1, else ServerName) from the directory's "($ServersLookup)" view, item
// SMTPFullHostDomain, into output (size bytes). 1 found; 0 no server name,
// no directory or an empty value; 1028 the server is not in the directory.
int GetServerSMTPDomain(char* output, WORD size);
