// Attachments no file hotspot names (unnamed_attachments.h).
//
// Host form of the records read here: a file hotspot (0xFFA9, type 4 or
// 10) holds the stored name at the start of its data (mime_body.h reads
// it); a storage link (0xFFC4) holds its kind at 4 (1 an attachment), the
// length of its text at 10 and the text from 24.
#include "mime/unnamed_attachments.h"

#include "NurvoRTItem.h"
#include "item/item_state.h"
#include "item/mime_part_readers.h"
#include "mime/marked_note.h"
#include "records/record_fields.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/attachment_services.h"
#include "session/database_helpers.h"
#include "session/option_string.h"

#include "nnotes/nsfnote.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <utility>

namespace {

// Storage link kind: the picture is an attachment of the note.
constexpr WORD kStoredAttachment = 1;

// Names as one key each, as AttachmentNameMatches matches them.
std::unordered_set<std::string> NameKeys(const std::vector<std::string>& names) {
  std::unordered_set<std::string> keys;
  for (const std::string& name : names) keys.insert(FoldedAttachmentName(name));
  return keys;
}

// The attachment a record names: a file hotspot's stored name, or the file
// a graphic's storage link shows; "" for any other record.
std::string NamedFile(LSXLsiSession* session, const RecordNode* node) {
  if (IsFileAttachmentHotspot(node)) {
    AttachmentNames names;
    return ReadAttachmentNames(session, node, &names) ? names.Stored : std::string();
  }
  if (node->Signature != cdsig::kStorageLink || node->Data == nullptr || node->Length < cdoff::kStorageText) return {};
  if (recfield::Word(node, cdoff::kStorageKind) != kStoredAttachment) return {};
  const WORD length = recfield::Word(node, cdoff::kStorageLength);
  const DWORD room = node->Length - cdoff::kStorageText;
  const char* text = reinterpret_cast<const char*>(node->Data + cdoff::kStorageText);
  return std::string(text, strnlen(text, std::min<DWORD>(length, room)));
}

// A document-link file (".ndl", any case): the link conversion attaches
// one for each link it turns into text, for the message's recipients; the
// itemized message carries them as link-file parts, no other rendering.
bool IsLinkFile(const std::string& name) {
  return name.size() > 4 && EndsNoCase(name, ".ndl");
}

} // namespace

void ForEachUnnamedAttachment(const MimeBodyInput& in, const std::vector<std::string>& own,
                              const UnnamedAttachmentVisitor& visit) {
  ItemRecords* records = in.Item != nullptr && in.Item->State != nullptr ? in.Item->State->PendingRecords : nullptr;
  if (records == nullptr || in.Envelope > 0) return;
  const NOTEHANDLE base = in.HeaderNote != NULLHANDLE ? in.HeaderNote : in.Item->NoteHandle;
  char work[kOptionWordSize];
  const bool attachedImages = PropGetBool(in.Options.c_str(), "UseAttachedImages=", work, 0) != 0;
  const std::unordered_set<std::string> ownKeys = NameKeys(own);
  // Names by their notes' UNIDs: a handle closed at a marker may come back
  // for another note.
  std::unordered_set<std::string> visited;
  bool going = true;
  auto visitNote = [&](NOTEHANDLE note, const std::vector<std::string>& named) {
    if (!going || note == NULLHANDLE) return;
    ORIGINATORID oid{};
    NSFNoteGetInfo(note, _NOTE_OID, &oid);
    const UNID unid{oid.File, oid.Note};
    const std::string noteKey(reinterpret_cast<const char*>(&unid), sizeof unid);
    const std::unordered_set<std::string> namedKeys = NameKeys(named);
    for (const AttachmentRef& ref : NoteAttachments(note)) {
      const std::string& name = ref.StoredName;
      const std::string key = FoldedAttachmentName(name);
      if (name.empty() || namedKeys.count(key) != 0 || ownKeys.count(key) != 0) continue;
      if (FindNoCase(name.c_str(), ".icon.gif") != nullptr || (attachedImages && IsInlineImageName(name))) continue;
      if (IsLinkFile(name)) continue;
      if (!visited.insert(noteKey + key).second) continue;
      if (!visit(note, ref)) {
        going = false;
        return;
      }
    }
  };
  MarkedNote marked(in.Session);
  std::vector<std::string> all, segment;
  for (RecordNode* node = NextRecord(records, nullptr); node != nullptr; node = NextRecord(records, node)) {
    if (node->Signature == cdsig::kText && marked.IsMarker(node)) {
      if (marked.Marked()) visitNote(marked.Note(), segment);
      segment.clear();
      marked.Follow(node);
      continue;
    }
    std::string name = NamedFile(in.Session, node);
    if (name.empty()) continue;
    segment.push_back(name);
    all.push_back(std::move(name));
  }
  if (marked.Marked()) visitNote(marked.Note(), segment);
  visitNote(base, all);
}

std::string UnnamedAttachmentName(NOTEHANDLE note, const std::string& stored) {
  if (GetItemDataType(note, "Body") != TYPE_MIME_PART) return stored;
  for (const MimeAttachmentName& file : MimeBodyAttachmentNames(note, "Body")) {
    if (AttachmentNameMatches(file.Stored, stored)) return file.Given;
  }
  return stored;
}

bool HasUnnamedAttachment(const MimeBodyInput& in, const std::vector<std::string>& own) {
  bool found = false;
  ForEachUnnamedAttachment(in, own, [&](NOTEHANDLE, const AttachmentRef&) {
    found = true;
    return false;
  });
  return found;
}

std::vector<std::string> WriterOwnAttachments(const MimeBodyInput& in, bool linkFiles) {
  std::vector<std::string> own;
  if (!in.Reuse.AttachedName.empty()) own.push_back(in.Reuse.AttachedName);
  // The journal header's file, also where the envelope level leaves it
  // unused: it is the report's, never a file of the message.
  const std::string header = OptionValueText(in.Options.c_str(), "UseHeaderFile=");
  if (!header.empty()) own.push_back(header);
  for (int n = 1; linkFiles && n <= in.ForceMixed; ++n) own.push_back("Link" + std::to_string(n) + ".ndl");
  return own;
}
