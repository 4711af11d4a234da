// The attachments of a message that no file hotspot of its rich text
// names: mail made by agents and older clients keeps its files as $FILE
// items beside a body that shows none of them. The MIME writer gives each
// a part of its own after the parts of the hotspots, so that no file of
// the note is left out of the message.
#pragma once

#include "mime/mime_body.h"

#include "nnotes/global.h"

#include <functional>
#include <string>
#include <vector>

// Visits each such attachment in item order: the $FILE items of the header
// note (else the item's own note) and, in a collection's capsule, of each
// document a "$hNote"/"$hDB" marker names, leaving out
// - a name a file hotspot names: for a marked document, a hotspot between
//   its marker and the next one; for the header note, any hotspot of the
//   records (a capsule's note holds copies of the files the documents'
//   hotspots name);
// - a picture the body shows from an attachment (a graphic's storage link
//   of kind attachment), named the same way;
// - link icons (a name holding ".icon.gif", any case) and, under
//   UseAttachedImages=, pictures by name (IsInlineImageName);
// - document-link files (a name ending ".ndl", any case), which the link
//   conversion attaches for the message's recipients;
// - the names in own: files the writer itself puts in the message;
// - a name visited before for the same note.
// A marked document's attachments are visited where its records end, its
// note still open; the header note's last. Nothing is visited for a
// journal report (envelope above 0), whose message carries its own files.
// visit gets the note and the attachment (its stored name in file.StoredName)
// and returns false to stop the walk. Each attachment costs the same
// however many the note holds or the records name.
struct AttachmentRef;
using UnnamedAttachmentVisitor = std::function<bool(NOTEHANDLE note, const AttachmentRef& file)>;
void ForEachUnnamedAttachment(const MimeBodyInput& in, const std::vector<std::string>& own,
                              const UnnamedAttachmentVisitor& visit);

// The file name such an attachment goes out under: where the note's Body
// is stored as MIME and one of its parts keeps its body in the attachment
// under another name, the file name that part gives; else stored.
std::string UnnamedAttachmentName(NOTEHANDLE note, const std::string& stored);

// True when ForEachUnnamedAttachment would visit at least one attachment.
bool HasUnnamedAttachment(const MimeBodyInput& in, const std::vector<std::string>& own);

// The writer's own files among the note's attachments: the body an
// earlier call left (UseAttachedFile=, AttachedFile=, as they apply), the
// journal header's file (UseHeaderFile=, at any envelope level) and, when
// itemizing (linkFiles), the caller's link files Link1.ndl to
// Link<ForceMixed>.ndl, which become link-file parts.
std::vector<std::string> WriterOwnAttachments(const MimeBodyInput& in, bool linkFiles);
