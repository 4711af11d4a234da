// File attachments of a note: the $FILE items and the database objects that
// hold their bytes. Finding one by name, reading it, its dates, size and
// stored name, detaching it, testing for it, making one from bytes, copying
// one to another note under a free name, and writing one to a stream as
// text. The members that encode (base64, cached output) are in
// codec/attachment_output.h.
//
// Name matching: a stored name matches a requested name when both have the
// same byte length and are equal without regard to ASCII case; a stored
// name that merely begins with the requested one never matches. Trailing
// NULs of a requested name are not part of it (names recorded in caches
// carry their terminator).
//
// A $FILE value, after its type word: a FILEOBJECT in canonical form (36
// bytes, nnotes/fileobject.h), then the stored name's bytes (no
// terminator).
#pragma once

#include "nnotes/global.h"
#include "nnotes/fileobject.h"
#include "nnotes/nsfdata.h"
#include "nnotes/timedate.h"
#include "session/copy_names.h"

#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// Longest stored name a copy keeps, in bytes (CopyAttachmentUnique's out
// buffer holds it and a terminator).
constexpr WORD kAttachmentNameMax = 255;
// Bytes copied between database objects at a time.
constexpr DWORD kAttachmentCopyPiece = 16384;

// One $FILE item of a note.
struct AttachmentRef {
  BLOCKID Item;
  FILEOBJECT Object;       // host form
  std::string StoredName;  // LMBCS, as stored
};

// The first attachment matching name (nameLength bytes; 0: up to the
// terminator). 1028 when none matches (or name is null); a failing item
// walk's own status otherwise (546, the end of the items, means none).
STATUS FindNamedAttachment(NOTEHANDLE note, const char* name, WORD nameLength,
                           AttachmentRef* retRef);

// The note's attachments, in item order ($FILE items whose value cannot be
// read are passed over, as the lookups pass them over).
std::vector<AttachmentRef> NoteAttachments(NOTEHANDLE note);

// True when a stored name matches a requested one as FindNamedAttachment
// matches them.
bool AttachmentNameMatches(const std::string& stored, const std::string& name);

// Reads the attachment's bytes into a new buffer of the general allocator
// (std::malloc; the caller frees it): the smaller of its file size and its
// object's size, followed by a zero byte that the length does not count.
// With deleteFlag the attachment is then detached from the note. 546 when
// none matches; the read status otherwise.
STATUS ReadAttachment(NOTEHANDLE note, const char* name, BYTE** retBuffer, DWORD* retLength,
                      int deleteFlag);

// As ReadAttachment, of an attachment already found in note (its database
// holds the object); nothing is detached.
STATUS ReadAttachmentBytes(NOTEHANDLE note, const AttachmentRef& ref, BYTE** retBuffer, DWORD* retLength);

// Dates and size from the file object of the matching attachment (the last
// of several wins); each output may be null. 0 at once when the note or the
// name is missing or every output is null; 0 when one matched, 546 when none.
STATUS GetAttachmentInfo(NOTEHANDLE note, const char* name, TIMEDATE* retCreated,
                         TIMEDATE* retModified, DWORD* retSize);

// The file size of the matching attachment, or with objectSizeFlag the size
// of its database object (that call's status is returned). 0 at once when
// retSize is null; 546 when none matches.
STATUS GetAttachmentSize(DBHANDLE db, NOTEHANDLE note, const char* name, DWORD* retSize,
                         int objectSizeFlag);

// Copies the stored name (its own case) of the matching attachment into
// retName (capacity bytes, terminated, cut after a whole character). 257
// for a null name or buffer; 546 when none matches.
STATUS GetAttachmentStoredName(NOTEHANDLE note, const char* name, WORD nameLength, char* retName,
                               WORD capacity);

// Detaches the matching attachment (its item and object). With an empty name
// and takeFirst set the first attachment is detached and its stored name
// copied into nameBuffer (capacity bytes). 1 when an attachment was
// detached, else 0.
int DetachAttachment(NOTEHANDLE note, char* nameBuffer, WORD capacity, int takeFirst);

// A UTF-8 name from outside (a MIME header) in LMBCS, at most capacity
// bytes (cut on a character boundary); the name as given when it cannot be
// translated or the translation is empty.
std::string Utf8NameToLmbcs(const std::string& name, WORD capacity);

// 1 when an attachment of the name exists, else 0. With translate the name
// is UTF-8 and is first translated into LMBCS (at most 255 bytes; used as
// given when the translation fails or yields nothing). With returnFirst and
// an empty name the first attachment's stored name is copied into
// nameBuffer (capacity bytes) and 1 returned.
int AttachmentExists(NOTEHANDLE note, char* nameBuffer, WORD capacity, int returnFirst,
                     int translate);

// The stored name AttachBuffer gives a file name (LMBCS, read by whole
// characters): its last component after "/" or "\", without CR, LF or
// NUL (with controls, without any single-byte control character). Empty
// when nothing is left.
std::string AttachmentStoredName(const char* fileName, bool controls = false);

// Makes a $FILE attachment (flags sign, seal, summary) of size bytes under
// AttachmentStoredName(fileName), dated now, its object in db. 265 when the
// name leaves nothing or the bytes are missing; otherwise the first failing
// platform status, with the high flag bits cleared. Nothing is left behind
// on a failure before the item is appended.
STATUS AttachBuffer(DBHANDLE db, NOTEHANDLE note, const char* fileName, const void* bytes,
                    DWORD size);

// Appends a $FILE item for object objectId (already allocated) with the
// file object given (its name length set from storedName). On failure the
// object is freed. Used by AttachBuffer, the cached-output attachment and
// the copy.
STATUS AppendAttachmentItem(DBHANDLE db, NOTEHANDLE note, FILEOBJECT object,
                            const std::string& storedName);

// The stored names of the note's attachments (one walk of its items), for
// a caller that names several files in it: claims (CopyNameSet::Claim)
// give the name itself when the note holds no attachment of that name,
// else its first free copy name (session/copy_names.h), each cut to
// kAttachmentNameMax bytes after a whole character. The caller takes the
// names of attachments it makes otherwise and releases those it detaches.
CopyNameSet NoteCopyNames(NOTEHANDLE note);

// The attachments of one note by name, read in one walk: for a caller that
// finds many files of a note whose files do not change meanwhile. Find
// gives what FindNamedAttachment finds (the first match), or null.
class NoteAttachmentIndex {
 public:
  explicit NoteAttachmentIndex(NOTEHANDLE note);
  NOTEHANDLE Note() const { return note_; }
  const AttachmentRef* Find(const std::string& name) const;

 private:
  NOTEHANDLE note_;
  std::unordered_map<std::string, AttachmentRef> byName_;  // FoldedAttachmentName
};

// The indexes of the notes one rendering finds files in, each made at the
// first find in its note. Find gives what FindNamedAttachment gives; a name
// the index lacks is looked for in the note again (a file added since).
// For notes that stay open while it lives.
class NoteFileIndexes {
 public:
  STATUS Find(NOTEHANDLE note, const std::string& name, AttachmentRef* ref);

 private:
  std::vector<NoteAttachmentIndex> notes_;
};

// Copies files into one target note from the notes its rich text comes
// from (CopyAttachmentUnique's rule), reading each note's attachments once:
// a caller that copies many files takes time in proportion to them. The
// names taken in the target are the set the note keeps
// (KeptFileNames, session/temporary_note.h), else a set made at the first
// copy. Valid while the notes' files change only through it.
class AttachmentCopier {
 public:
  AttachmentCopier(DBHANDLE db, NOTEHANDLE target) : db_(db), target_(target) {}
  NOTEHANDLE Target() const { return target_; }
  // As CopyAttachmentUnique, from source.
  STATUS Copy(NOTEHANDLE source, const char* name, char* retName);
  // Detaches the copies named (after a failed insertion), freeing their
  // names.
  void Undo(const std::vector<std::string>& names);

 private:
  CopyNameSet& Names();
  const NoteAttachmentIndex& Source(NOTEHANDLE source);

  DBHANDLE db_;
  NOTEHANDLE target_;
  std::optional<CopyNameSet> names_;
  // The notes copied from (a source and the note it was rendered from).
  std::vector<NoteAttachmentIndex> sources_;
};

// Copies the named attachment of source to target, its object made in db,
// under the name a claim in NoteCopyNames(target) gives (its own when
// target holds no file of that name). The final name goes into
// retName (at least kAttachmentNameMax + 1 bytes). Dates of the copy are zero; type,
// host type, compression, attributes, flags and size come from the source.
// The target is saved before the bytes are copied, unless it is a
// TemporaryNote (session/temporary_note.h). 1028 when source has no
// such attachment; 269 (logged, nothing copied) when no name is left; else
// the first failing status.
STATUS CopyAttachmentUnique(DBHANDLE db, NOTEHANDLE source, NOTEHANDLE target, const char* name,
                            char* retName);

// Streams the attachment to the stream with every CR LF turned into LF (a
// CR ending one piece of the extraction and an LF starting the next are one
// line end); a lone CR is kept. 0 when no stream is given; 1028 when
// absent; 257 (logged) when the stream takes fewer bytes; else the
// extraction's status.
STATUS ExtractAttachmentAsText(NOTEHANDLE note, const char* name, void* key, std::FILE* stream);
