// Records that point into their note (link-table numbers, attachment
// names), made usable in another note: the two copies of rich text between
// notes (source_insertion.h and rich_text_copy.h) share these.
//
// Host-form fields read (natural alignment, header included):
//   0xFF91 link            4 WORD number into $Links; from 6 the texts
//   0xFF92 own link        4 NOTELINK (40 bytes); from 44 the texts
//   resource links         4 DWORD flags (0x0002: the link entry is in the
//     (0xFF5A, 0xFF71,       record); 8 WORD type (2: a note link); 12 WORD
//      0xFF78, 0xFFF6)       data length; 14, 16 WORD hint lengths; from 28
//                            the hints, then a WORD link number (or the
//                            NOTELINK), then the data
//   0xFFA9, 0xFFAD hotspot 4 WORD type (4, 10: a file); 12 WORD data
//                            length; from 16 the data, the file name first,
//                            NUL-terminated
//   0xFFA7 OLE begin       14 WORD attachment-name length; the name from 20
#pragma once

#include "nnotes/global.h"
#include "nnotes/ids.h"

#include <map>
#include <string>
#include <vector>

class AttachmentCopier;

// Which link tables of the source note a link number indexes.
struct LinkTables {
  int Links;
  int FormLinks;
};

// The link number a record stores in place of a link entry: for 0xFF91,
// and for a resource link of type 2 whose flags lack 0x0002. False (and a
// corrupt-record line for a record too short for its parts) otherwise.
bool StoredLinkNumber(const BYTE* data, WORD signature, DWORD length, WORD* number);

// The entry of link number in the tables of source asked for; false, with
// a line (whatever the message suppression), when there is none.
bool FindLinkEntry(NOTEHANDLE source, WORD number, LinkTables tables, NOTELINK* entry);

// The record with the link entry in place of its number: 0xFF91 becomes
// 0xFF92; a resource link gets flag 0x0002 and the entry after its hints.
// Empty when the record stores no number (StoredLinkNumber).
std::vector<BYTE> SelfContainedLink(const BYTE* data, WORD signature, DWORD length, const NOTELINK& entry);

// The file an attachment hotspot names, or the attachment of an OLE begin
// record; empty for other records (and, with a line, for a name that
// passes its record).
std::string NamedAttachment(const BYTE* data, WORD signature, DWORD length);

// An attachment hotspot or OLE begin record naming newName in place of its
// file, the rest of the record kept. Empty for other records.
std::vector<BYTE> RenamedFileHotspot(const BYTE* data, WORD signature, DWORD length, const std::string& newName);

// Copies attachment name of source into the copier's target, under its
// own name or, when the target holds that name for another file, a free
// one (AttachmentCopier); for an embedded object (embedded set) its
// $OLEOBJINFO description goes along, naming the copy. copied maps the
// names copied so far (source name to target name) so that two records
// naming one file share one copy; attached lists the names this call
// added, for undoing (AttachmentCopier::Undo). origin (may be null) is the
// note the source's rich text was rendered from, whose records name its
// files: a file the source lacks is copied from there. A name neither
// holds is logged and reported as 1028; the caller copies the record as it
// stands.
STATUS CopyForeignAttachment(AttachmentCopier* files, NOTEHANDLE source, NOTEHANDLE origin, const std::string& name,
                             bool embedded, std::map<std::string, std::string>* copied,
                             std::vector<std::string>* attached, std::string* targetName);
