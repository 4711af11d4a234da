// Readers of a body stored as MIME: the MIME part items (data type 25) of
// one field name, walked in item order. They find and decode the text body
// of a content type, collect the image parts by content ID, and turn inline
// application parts into file attachments of the note.
//
// A MIME part item value (canonical form: packed, little-endian):
//   0   WORD       data type, 25
//   2   MIME_PART  20 bytes (nnotes/fileobject.h): flags at 4 (0x02 the part
//                  has headers, 0x04 its body is kept in a file attachment
//                  of the note), part type at 8 (1 prolog, 2 body, 3
//                  epilog), byte count at 10, boundary length at 12,
//                  headers length at 14
//   22  boundary, then headers, then the body: byte count less the
//       boundary and headers lengths
// A body kept in an attachment holds the attachment's name (at most 63
// bytes are read; a text holding '<' is not a name and is read as a body).
// The attachment keeps the body decoded (base64 and quoted-printable
// undone); the part's Content-Transfer-Encoding says how it travels.
// Values too short for the part header, with lengths past the value or a
// part type outside 1-3 are skipped with a log line.
#pragma once

#include "item/mime_part_roles.h"
#include "nnotes/global.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class CopyNameSet;
class LSXLsiSession;

// One image part of a MIME body. Entries and their strings come from the
// general allocator (std::malloc); the caller frees them, most simply with
// FreeMimeImageEntries.
struct MimeImageEntry {
  BYTE* Bytes;          // the decoded image, or null when none was found
  DWORD Length;         // bytes
  int ImageType;        // 1 GIF, 2 JPEG, 3 PNG
  int FromAttachment;   // 1 when the bytes came from a file attachment of the note
  char* ContentId;      // between '<' and '>' of Content-ID; null when none
  char* AttachmentName; // the attachment's name (LMBCS) when the bytes came from one
  char* AlternateName;  // see ReadMimeImagePart; null when none
  int Shown;            // 1 once an import made a picture of it
  MimeImageEntry* Next;
};

// A file of a message made an attachment of the note: the part item it
// comes from (0-based, in field order; parts read out of one item share
// it) and the attachment's stored name.
struct MimePartFile {
  std::size_t Item;
  std::string Name;
};

// Where ReadMimeImagePart adds its entries.
struct MimeImageList {
  LSXLsiSession* Session;
  MimeImageEntry* Head;
  // When set, the files made of the parts (DetachMimeFileParts): an inline
  // image takes the file of its own item, never another of its name.
  const std::vector<MimePartFile>* Files = nullptr;
  std::size_t Item = 0;  // the item read
};

// Longest charset parameter the character-set note takes, and the note's
// capacity.
constexpr int kMimeCharsetMax = 20;
constexpr int kMimeCharsetNoteSize = 48;
// A part whose body is this long or longer is not read as an image or an
// inline attachment.
constexpr DWORD kMimePartBodyBound = 65342;
// Longest attachment name taken from a part (bytes).
constexpr int kMimeFileNameMax = 131;

// The line end before a delimiter is the delimiter's (RFC 2046 5.1.1): a
// stored body's last line end is its content's only when the part stored
// after it brings a line end of its own. True when nextBoundary, the bytes
// stored before the next part, start with the delimiter line itself.
bool DelimiterTakesLineEnd(std::string_view nextBoundary);
// The text without its last line end (CR LF or LF) when it ends with one.
std::string_view WithoutLastLineEnd(std::string_view text);

// The character-set note of the calling thread's last text decoding, for
// the caller's import options: "" (nothing decoded yet), "Charset='name'"
// (the part's charset parameter: at most 20 of A-Z a-z 0-9 . _ : -),
// "Charset='UTF-8' " (no usable parameter; one that is not a plain name, or
// names no set known here, is logged and read as UTF-8), or
// "CharEncoding='raw' " (translated into LMBCS).
const char* MimeCharsetNote();

// The decoded text of the first body part of field whose media type is
// contentType (null or "" matches any body part). A part's media type is
// that of its first Content-Type field that names one ("type/subtype");
// a part without one (no headers, no Content-Type, "text" with no
// subtype) is text/plain, and message/rfc822 inside a multipart/digest.
// A request for "text/html" takes what a mail reader shows: the HTML part,
// else the text/plain part, else a message/delivery-status part (text, RFC
// 3464), the last two read as text/plain (*plainText, may be null, becomes
// 1; their stray bytes are characters, not entity references); and when
// the message has no such part of its own, the text chosen the same way
// from the first enclosed message (message/rfc822, read from
// the part's body; parts nested more than 16 levels deep are not read)
// that has one (*enclosed, may be null, becomes 1). Results: 0 with *text (std::malloc, terminated; the
// caller frees it) and *length; 0 with the outputs untouched when the note
// has no item field; 1028 when no part matched (also when the first item
// is not a MIME part); 546 when every matching part failed to decode.
STATUS ReadMimeTextBody(NOTEHANDLE note, const char* field, const char* contentType, char** text,
                        DWORD* length, int* plainText = nullptr, int* enclosed = nullptr);

// Decodes one part (value: valueLength bytes, type word first) when it is a
// matching body part. Transfer encodings quoted-printable, base64, binary
// and none; line ends become zero bytes (quoted-printable and the others
// keep the CR as a blank before it, binary does not); in UTF-8 and ASCII
// mode bytes that do not start a whole UTF-8 sequence become entity
// references ("&eacute;", "&#128;"). A part in UTF-16 or UTF-32 (also
// "unicode", "iso-10646") is decoded by its set, a byte-order mark of the
// same width saying the order; a part in another charset is translated
// into LMBCS without its line-end zeros. A body kept in an
// attachment is read and the attachment removed; a missing one gives an
// empty text. 0 with the text as ReadMimeTextBody; 1028 not a matching body
// part; 257 the charset cannot be loaded; 263 no memory (logged).
STATUS DecodeMimeTextPart(NOTEHANDLE note, const BYTE* value, DWORD valueLength, const char* contentType,
                          char** text, DWORD* length);

// The image parts (GIF, JPEG, PNG) of field in item order, or null when
// there are none (no item field, or a first item that is not a MIME part).
// *status: 0; 14409 when an SVG or another image type stopped the walk
// (reported once with the session's product label); or the status of a
// first item that could not be read.
// files: as MimeImageList's.
MimeImageEntry* CollectMimeImageParts(NOTEHANDLE note, const char* field, STATUS* status,
                                      LSXLsiSession* session, const std::vector<MimePartFile>* files = nullptr);

// Adds the entry of one part to list->Head's end. 0 (entry added, or an
// image part of no known type: nothing added); 546 not an image body part;
// 14409 an SVG or unsupported image type (reported); 263 no memory; the
// attachment read status of a body kept in a missing attachment.
// AlternateName: for a body kept in an attachment, the name as the body
// gives it when that differs from the LMBCS name; for an inline body, the
// Content-ID value without its angle brackets. An inline body whose
// Content-Disposition names a file attachment the note holds takes that
// attachment's bytes instead (the attachment is removed); when list->Files
// is set, the file made of its item does, whatever its disposition.
STATUS ReadMimeImagePart(NOTEHANDLE note, const BYTE* value, DWORD valueLength, MimeImageList* list);

// The file name a part's headers give, as UTF-8: the filename parameter
// of its Content-Disposition, else the name parameter of its Content-Type
// (nn::MimeParameter: quoted or not, RFC 2231 forms), its encoded words
// decoded (nn::DecodeMimeWords). "" when they give none, or when a quote
// never closes (the value has no end).
std::string MimePartFileName(std::string_view headers);
// The filename parameter of the Content-Disposition alone, decoded as
// above: what a part's JSON entry names as its file.
std::string MimeDispositionFileName(std::string_view headers);

// Frees a list of entries and their strings.
void FreeMimeImageEntries(MimeImageEntry* list);

// Turns every inline application part of field (Content-Disposition
// inline, a body in the part, "application/" or "name=" in the headers)
// into a file attachment of the note; the part items stay. 0, or the first
// item's own result when it was converted or failed. files (may be null)
// gains each attachment made.
STATUS DetachInlineMimeParts(NOTEHANDLE note, const char* field, LSXLsiSession* session,
                             std::vector<MimePartFile>* files = nullptr);

// Turns every part whose role (MimePartRoles) is a file or a picture into
// a file attachment of the note, named as DetachInlineMimePart names it,
// so that nothing of a message is lost when its MIME items are replaced
// (a picture the HTML shows gives its file up again); the part items stay.
// Inline application parts are left to DetachInlineMimeParts when
// inlineDetached is set. roles: one per part of the message, as
// ReadMimeMessageText gives them; null: the rule applied to the message
// with the body a reader shows (the first HTML part, else plain text).
// files (may be null) gains, in part order, each attachment made and each
// attachment in which the router keeps such a part (its stored name);
// leftOut (may be null) the attachments in which the router keeps a text
// alternative that is left out. 0, or the first attachment that failed
// (logged; the walk goes on).
STATUS DetachMimeFileParts(NOTEHANDLE note, const char* field, int inlineDetached, LSXLsiSession* session,
                           std::vector<MimePartFile>* files = nullptr,
                           const std::vector<MimePartRole>* roles = nullptr,
                           std::vector<std::string>* leftOut = nullptr);

// One text of a message as the MIME conversion takes it.
struct MimeTextPiece {
  std::string Text;        // decoded as ReadMimeTextBody decodes it
  int Plain = 0;           // 1: a text/plain part (or another read as plain text)
  int Lmbcs = 0;           // 1: translated into LMBCS; else UTF-8
  std::size_t Part = 0;    // its place among MimeMessageText::Roles
  std::string Attachment;  // the attachment the router kept its body in: the
                           // caller removes it once the text is kept
};

// The texts of a message as a mail reader shows them, and what becomes of
// each of its parts.
struct MimeMessageText {
  MimeTextPiece Body;                // what ReadMimeTextBody reads for "text/html"
  int Enclosed = 0;                  // 1: the body is an enclosed message's
  std::vector<MimeTextPiece> Further;  // the further inline texts, in the sender's order
  std::vector<MimePartRole> Roles;   // each part of the message, in part order
};

// Reads the body as ReadMimeTextBody does for "text/html" (its attachment,
// when the router kept it in one, removed), the roles of every part, and
// the further inline texts (a text that cannot be decoded becomes a file:
// its role says so). Roles are filled whatever the result. 0; 1028 when
// the message has no text part (or no MIME part item); 546 when every
// text part failed to decode; 263 no memory.
STATUS ReadMimeMessageText(NOTEHANDLE note, const char* field, MimeMessageText* out);

// One part (item: its place among the field's items): 0 (attachment made,
// or an empty body: none made), AttachBuffer's status, 546 when it is not
// an inline application part. The name comes
// from MimePartFileName, is translated into LMBCS, cut to 131 bytes and
// reduced to its last path component without CR, LF or NUL; when the note
// holds a file of that name it takes the first free copy name
// (session/copy_names.h: scan_2.pdf, with no upper bound). A part without
// a name it can use (none left, only dots and blanks, a control character,
// a quote that never closes) gets the first of file001, file002 ... the
// note does not hold, with the extension of its type ("file001.pdf"); a
// name given and not used is logged. A base64 body cut short is kept as
// far as it decodes, with a log line.
STATUS DetachInlineMimePart(NOTEHANDLE note, const BYTE* value, DWORD valueLength, LSXLsiSession* session,
                            std::size_t item = 0, std::vector<MimePartFile>* files = nullptr);

// A body kept in an attachment of the note under a name other than the
// file name its part gives (a router names such attachments itself).
struct MimeAttachmentName {
  std::string Stored;  // the attachment, as the part's body names it
  std::string Given;   // the part's file name, as DetachInlineMimePart cleans it
  std::string Type;    // the part's media type
};
// Those of field's body parts, in item order: parts whose file name equals
// the stored name (any case) are left out, and so are parts whose file
// name cannot be used, unless unnamed is set: then they come with an
// empty Given (MimeTypeFileName names such a file).
std::vector<MimeAttachmentName> MimeBodyAttachmentNames(NOTEHANDLE note, const char* field, bool unnamed = false);

// The name of a file whose part gives none it can use: the first of
// file001, file002 ... that taken (a note's attachments' names) does not
// hold, with the extension of its media type ("file001.pdf").
std::string MimeTypeFileName(const CopyNameSet& taken, const std::string& type);
