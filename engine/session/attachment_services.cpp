// File attachments of a note through the platform's item, object and
// extraction calls. None of these keeps state between calls, but for the
// names a temporary note keeps (session/temporary_note.h); an index or a
// copier holds what it read for its own life. A copy takes its file's
// sender type along (session/sender_file_types.h).
#include "session/attachment_services.h"

#include "session/sender_file_types.h"
#include "session/temporary_note.h"

#include "nnotes/attach.h"
#include "nnotes/log.h"
#include "nnotes/nls.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/ods.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Status words cross these calls with the platform's high flag bits clear.
constexpr STATUS kStatusMask = 0x3FFF;
// Bytes written to a stream at a time by the text extraction.
constexpr std::size_t kTextRun = 4096;

// Folds the 26 ASCII capitals and leaves every other byte alone, so 'A' (65) becomes 'a' (97) and
// a byte above 0x7F stays as it is. No locale takes part, so a comparison gives the same answer on
// any server.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Compares stored, whole, with the first length bytes of name, ignoring ASCII case. The length
// test comes first, which keeps name[i] within the bytes the caller vouched for; name needs no
// terminator.
bool SameName(const std::string& stored, const char* name, std::size_t length) {
  if (stored.size() != length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (LowerAscii(stored[i]) != LowerAscii(name[i])) return false;
  }
  return true;
}

// Bytes of a requested name: nameLength, or up to the terminator; trailing
// NULs dropped.
std::size_t NameBytes(const char* name, WORD nameLength) {
  // A nameLength of 0 means "measure it", so a name passed with length 0 must be NUL-terminated.
  // For a 7-byte request "a.txt" followed by two NULs the result is 5, which is what SameName
  // needs to match the stored "a.txt".
  std::size_t n = nameLength != 0 ? nameLength : std::strlen(name);
  while (n > 0 && name[n - 1] == '\0') --n;
  return n;
}

// Calls visit(ref) for each readable $FILE item in order until it returns
// false. Returns the walk's last status (546 at the end of the items).
template <class Visit>
STATUS WalkAttachments(NOTEHANDLE note, Visit visit) {
  // The platform finds the next item from the previous one, so item is both the input and the
  // output of each step. A visitor that returns true must therefore leave that item in the note;
  // callers that detach do so after the walk has ended.
  BLOCKID item;
  WORD type = 0;
  STATUS status = NSFItemInfo(note, ITEM_NAME_ATTACHMENT, MAXWORD, &item, &type, nullptr, nullptr);
  for (; status == NOERROR;
       status = NSFItemInfoNext(note, item, ITEM_NAME_ATTACHMENT, MAXWORD, &item, &type, nullptr,
                                nullptr)) {
    // Items of the attachment name that hold some other type have no object to read. The continue
    // still runs the loop's step, so the walk moves on to the next item.
    if (type != TYPE_OBJECT) continue;
    AttachmentRef ref;
    ref.Item = item;
    // An unreadable value is logged by the platform and passed over.
    if (nn::ReadAttachmentInfo(note, item, &ref.Object, &ref.StoredName) != NOERROR) continue;
    // A stop asked for by the visitor reads as NOERROR, whatever is left in the note. Callers
    // learn whether something matched from their own found flag, since the status alone tells them
    // just how the walk ended.
    if (!visit(ref)) return NOERROR;
  }
  return status;
}

// Detaches the attachment; a name the note keeps (KeptFileNames) is free
// again.
STATUS Detach(NOTEHANDLE note, const AttachmentRef& ref) {
  // The kept name is released after a successful detach and not before: while the file is still in
  // the note, a copy must not claim its name.
  const STATUS status = NSFNoteDetachFile(note, ref.Item);
  if (status != NOERROR) return status;
  if (CopyNameSet* kept = KeptFileNames(note)) kept->Release(ref.StoredName);
  return status;
}

DBHANDLE NoteDatabase(NOTEHANDLE note) {
  DBHANDLE db = NULLHANDLE;
  NSFNoteGetInfo(note, _NOTE_DB, &db);
  return db;
}

// Copies text into buffer (capacity bytes), cut after a whole LMBCS
// character, terminated.
void CopyName(const std::string& text, char* buffer, WORD capacity) {
  // Copies whole characters while they fit in capacity - 1 bytes, the last byte being kept for the
  // terminator. With capacity 5, "abcdef" gives "abcd"; if a two-byte character starts at offset
  // 3, it would end at 5, past the limit of 4, and the result is the first 3 bytes. A null buffer
  // or a capacity of 0 writes nothing, not even a terminator.
  if (buffer == nullptr || capacity == 0) return;
  const BYTE* p = reinterpret_cast<const BYTE*>(text.data());
  std::size_t at = 0;
  while (at < text.size()) {
    // At least 1, so that a character length of 0 cannot keep the loop at the same byte for ever.
    std::size_t n = std::max<std::size_t>(nn::LmbcsCharLength(p + at, text.size() - at), 1);
    if (at + n > static_cast<std::size_t>(capacity - 1)) break;
    at += n;
  }
  std::memcpy(buffer, text.data(), at);
  buffer[at] = '\0';
}

// Writes text runs with CR LF turned into LF, carrying a CR that ends one
// piece over to the next.
struct TextSink {
  std::FILE* stream;
  bool pendingCr;
  STATUS status;

  // The status is sticky: once a write falls short, later calls return the failure even if their
  // own bytes go out. A length of 0 writes nothing and returns the status so far.
  STATUS Write(const char* bytes, std::size_t length) {
    if (length != 0 && std::fwrite(bytes, 1, length, stream) != length) {
      AddInLogMessageText("Larim: Unable to write an attachment as text: the stream took fewer bytes",
                          NOERROR);
      status = nnstatus::kGeneralFailure;
    }
    return status;
  }
};

// The extraction's callback; context is the TextSink, which lives across the pieces. A CR is held
// back until the next byte is known: "a\r" followed by a piece "\nb" writes "a\nb", while a CR
// before any other byte is written after all. A CR that ends the last piece is still held when the
// extraction returns, and ExtractAttachmentAsText writes it.
STATUS WriteAsText(const BYTE* bytes, DWORD length, void* context) {
  auto* sink = static_cast<TextSink*>(context);
  char run[kTextRun];
  std::size_t used = 0;
  // Adds one byte and writes the run out as soon as it is full, so there is room for the next byte
  // at each call. False means the stream failed and the piece should be abandoned.
  auto put = [&](char c) {
    run[used++] = c;
    if (used < sizeof run) return true;
    used = 0;
    return sink->Write(run, sizeof run) == NOERROR;
  };
  for (DWORD i = 0; i < length; ++i) {
    char c = static_cast<char>(bytes[i]);
    if (sink->pendingCr) {
      sink->pendingCr = false;
      // The held CR goes out before the current byte is looked at. In CR CR LF the first CR is
      // written here, the second is held in its turn and then dropped before the LF.
      if (c != '\n' && !put('\r')) return sink->status;
    }
    if (c == '\r') {
      sink->pendingCr = true;
      continue;
    }
    if (!put(c)) return sink->status;
  }
  return sink->Write(run, used);
}

}  // namespace

// The first match in item order wins. A null name and a name that no attachment has both give
// kMissingArgument; several callers below turn that into kNotFound. Other failures of the walk
// come back as they are. retRef may be null when the caller wants to know just whether the file
// exists.
STATUS FindNamedAttachment(NOTEHANDLE note, const char* name, WORD nameLength,
                           AttachmentRef* retRef) {
  if (name == nullptr) return nnstatus::kMissingArgument;
  std::size_t length = NameBytes(name, nameLength);
  bool found = false;
  STATUS status = WalkAttachments(note, [&](const AttachmentRef& ref) {
    if (!SameName(ref.StoredName, name, length)) return true;
    if (retRef != nullptr) *retRef = ref;
    found = true;
    return false;
  });
  if (found) return NOERROR;
  return status == nnstatus::kNotFound ? nnstatus::kMissingArgument : status;
}

// The walk's status is dropped, so an empty list can also mean that the items could not be walked.
std::vector<AttachmentRef> NoteAttachments(NOTEHANDLE note) {
  std::vector<AttachmentRef> list;
  WalkAttachments(note, [&](const AttachmentRef& ref) {
    list.push_back(ref);
    return true;
  });
  return list;
}

bool AttachmentNameMatches(const std::string& stored, const std::string& name) {
  return SameName(stored, name.c_str(), NameBytes(name.c_str(), 0));
}

// Both outputs are cleared before the arguments are checked, so whichever one was passed is
// defined on every failure. On success the caller owns the buffer and releases it with free.
STATUS ReadAttachment(NOTEHANDLE note, const char* name, BYTE** retBuffer, DWORD* retLength,
                      int deleteFlag) {
  if (retBuffer != nullptr) *retBuffer = nullptr;
  if (retLength != nullptr) *retLength = 0;
  if (retBuffer == nullptr || retLength == nullptr) return nnstatus::kMissingArgument;
  AttachmentRef ref;
  STATUS status = FindNamedAttachment(note, name, 0, &ref);
  if (status == nnstatus::kMissingArgument) return nnstatus::kNotFound;
  if (status != NOERROR) return status;
  status = ReadAttachmentBytes(note, ref, retBuffer, retLength);
  // The file is detached after its bytes are safely in the buffer; a failed read leaves it in the
  // note.
  if (status == NOERROR && deleteFlag != 0) Detach(note, ref);
  return status;
}

// Reads the object in one call into a malloc'd buffer that passes to the caller on success. The
// length is the smaller of the declared and the held size: 100 declared and 60 held gives 60. On
// failure the outputs stay null and 0.
STATUS ReadAttachmentBytes(NOTEHANDLE note, const AttachmentRef& ref, BYTE** retBuffer, DWORD* retLength) {
  if (retBuffer == nullptr || retLength == nullptr) return nnstatus::kMissingArgument;
  *retBuffer = nullptr;
  *retLength = 0;
  DBHANDLE db = NoteDatabase(note);
  DWORD objectSize = 0;
  STATUS status = NSFDbGetObjectSize(db, ref.Object.Header.RRV, ref.Object.Header.ObjectType,
                                     &objectSize, nullptr, nullptr);
  if (status != NOERROR) return status;
  // A file size that the object does not hold reads what the object has.
  DWORD length = std::min(ref.Object.FileSize, objectSize);
  // The extra byte takes a terminator that is not counted in the length, so text can be used as a
  // C string. It also gives an empty file a real, non-null buffer.
  auto* buffer = static_cast<BYTE*>(std::malloc(static_cast<std::size_t>(length) + 1));
  if (buffer == nullptr) return nnstatus::kNoMemory;
  // An empty file has nothing to read, so the object call is skipped and the buffer holds the
  // terminator alone.
  if (length != 0) {
    DHANDLE block = NULLHANDLE;
    status = NSFDbReadObject(db, ref.Object.Header.RRV, 0, length, &block);
    if (status != NOERROR) {
      std::free(buffer);
      return status;
    }
    std::memcpy(buffer, OSLockObject(block), length);
    OSUnlockObject(block);
    OSMemFree(block);
  }
  buffer[length] = 0;
  *retBuffer = buffer;
  *retLength = length;
  return NOERROR;
}

// With no note, no name or no output to fill there is nothing to do, and that counts as success.
// The outputs are written on a match and otherwise left as the caller set them.
STATUS GetAttachmentInfo(NOTEHANDLE note, const char* name, TIMEDATE* retCreated,
                         TIMEDATE* retModified, DWORD* retSize) {
  if (note == NULLHANDLE || name == nullptr) return NOERROR;
  if (retCreated == nullptr && retModified == nullptr && retSize == nullptr) return NOERROR;
  std::size_t length = NameBytes(name, 0);
  bool found = false;
  // The visitor keeps going after a match, so of two files named "a.txt" with sizes 10 and 20 this
  // reports 20, where the lookups through FindNamedAttachment take the first. The walk then ends
  // with its end-of-items status, which is why found is tested before it.
  STATUS status = WalkAttachments(note, [&](const AttachmentRef& ref) {
    if (!SameName(ref.StoredName, name, length)) return true;
    if (retCreated != nullptr) *retCreated = ref.Object.FileCreated;
    if (retModified != nullptr) *retModified = ref.Object.FileModified;
    if (retSize != nullptr) *retSize = ref.Object.FileSize;
    found = true;
    return true;  // the last match wins
  });
  if (found) return NOERROR;
  return status;
}

// With objectSizeFlag 0 the answer is the size declared in the item's file descriptor, and db is
// not used. Otherwise the database is asked how many bytes the object itself holds; the two can
// differ.
STATUS GetAttachmentSize(DBHANDLE db, NOTEHANDLE note, const char* name, DWORD* retSize,
                         int objectSizeFlag) {
  if (retSize == nullptr) return NOERROR;
  AttachmentRef ref;
  STATUS status = FindNamedAttachment(note, name, 0, &ref);
  if (status == nnstatus::kMissingArgument) return nnstatus::kNotFound;
  if (status != NOERROR) return status;
  if (objectSizeFlag == 0) {
    *retSize = ref.Object.FileSize;
    return NOERROR;
  }
  return NSFDbGetObjectSize(db, ref.Object.Header.RRV, ref.Object.Header.ObjectType, retSize,
                            nullptr, nullptr);
}

// Gives the name as the note spells it: a request for "REPORT.TXT" can return "Report.txt".
// capacity counts the terminator, and a longer name is cut after a whole character.
STATUS GetAttachmentStoredName(NOTEHANDLE note, const char* name, WORD nameLength, char* retName,
                               WORD capacity) {
  if (name == nullptr || retName == nullptr || capacity == 0) return nnstatus::kGeneralFailure;
  AttachmentRef ref;
  STATUS status = FindNamedAttachment(note, name, nameLength, &ref);
  if (status == nnstatus::kMissingArgument) return nnstatus::kNotFound;
  if (status != NOERROR) return status;
  CopyName(ref.StoredName, retName, capacity);
  return NOERROR;
}

// nameBuffer is read and, when it is empty and takeFirst is set, also written: it receives the
// name of the first attachment. Returns 1 when a file was detached and 0 for every other outcome.
int DetachAttachment(NOTEHANDLE note, char* nameBuffer, WORD capacity, int takeFirst) {
  if (nameBuffer == nullptr) return 0;
  AttachmentRef ref;
  if (nameBuffer[0] == '\0') {
    if (takeFirst == 0) return 0;
    bool found = false;
    // The walk just remembers the first attachment. Detaching waits until the walk is over,
    // because the walk steps on from the current item.
    WalkAttachments(note, [&](const AttachmentRef& first) {
      ref = first;
      found = true;
      return false;
    });
    if (!found) return 0;
    CopyName(ref.StoredName, nameBuffer, capacity);
  } else if (FindNamedAttachment(note, nameBuffer, 0, &ref) != NOERROR) {
    return 0;
  }
  return Detach(note, ref) == NOERROR ? 1 : 0;
}

// Falls back to the name as given when the character set cannot be loaded or the translation
// yields nothing, so a caller gets a usable name either way. capacity bounds the result in bytes.
std::string Utf8NameToLmbcs(const std::string& name, WORD capacity) {
  if (name.empty() || capacity == 0) return name;
  NLS_PINFO utf8 = nullptr;
  if (NLS_load_charset(NLS_CS_UTF8, &utf8) != NOERROR || utf8 == nullptr) return name;
  std::string out(capacity, '\0');
  WORD size = capacity;
  // size goes in as the room available and comes back as the bytes written. The input length is a
  // WORD, hence the bound on it.
  STATUS status = NLS_translate(reinterpret_cast<const BYTE*>(name.data()),
                                static_cast<WORD>(std::min<std::size_t>(name.size(), 0xFFFE)),
                                reinterpret_cast<BYTE*>(out.data()), &size, NLS_TARGETISLMBCS, utf8);
  NLS_unload_charset(utf8);
  // A result that filled the buffer is kept as far as it goes; other failures return the
  // untranslated name.
  if ((status != NOERROR && status != nnstatus::kBufferTooSmall) || size == 0) return name;
  out.resize(size);
  return out;
}

// A name in the buffer is looked up and the buffer is left alone; translation works on a copy. An
// empty buffer with returnFirst set receives the first attachment's name instead.
int AttachmentExists(NOTEHANDLE note, char* nameBuffer, WORD capacity, int returnFirst,
                     int translate) {
  if (nameBuffer == nullptr) return 0;
  std::string name = nameBuffer;
  if (translate != 0 && !name.empty()) name = Utf8NameToLmbcs(name, kAttachmentNameMax);
  if (name.empty()) {
    if (returnFirst == 0) return 0;
    bool found = false;
    WalkAttachments(note, [&](const AttachmentRef& first) {
      CopyName(first.StoredName, nameBuffer, capacity);
      found = true;
      return false;
    });
    return found ? 1 : 0;
  }
  return FindNamedAttachment(note, name.c_str(), static_cast<WORD>(name.size()), nullptr) ==
                 NOERROR
             ? 1
             : 0;
}

// Keeps what follows the last '/' or '\' and drops CR and LF, and with controls set the other
// single-byte control characters too. "C:\dir\a.txt" gives "a.txt"; a path that ends in a
// separator gives an empty name, which callers must be ready for.
std::string AttachmentStoredName(const char* fileName, bool controls) {
  const std::string_view text = fileName != nullptr ? fileName : "";
  // A length of at least 1 guarantees that both loops below move forward.
  const auto charLength = [&](std::size_t at) {
    return std::max<std::size_t>(1, nn::LmbcsCharLength(reinterpret_cast<const BYTE*>(text.data()) + at,
                                                          text.size() - at));
  };
  // Whole LMBCS characters: the trail byte of a double-byte letter may be
  // '\', and group bytes lie below 0x20.
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size(); at += charLength(at)) {
    if (text[at] == '/' || text[at] == '\\') start = at + 1;
  }
  std::string name;
  for (std::size_t at = start; at < text.size();) {
    const std::size_t n = std::min(charLength(at), text.size() - at);
    const auto b = static_cast<unsigned char>(text[at]);
    // Just one-byte characters are candidates. A low byte inside a longer character is part of
    // that character, and dropping it would corrupt the letter.
    const bool dropped = n == 1 && (b == '\r' || b == '\n' || b == '\0' || (controls && (b < 0x20 || b == 0x7F)));
    if (!dropped) name.append(text.substr(at, n));
    at += n;
  }
  return name;
}

// Takes over the object: whenever the item cannot be made, the object is freed here, so callers
// must not free it again. storedName must fit a WORD length. The note is changed in memory and not
// saved.
STATUS AppendAttachmentItem(DBHANDLE db, NOTEHANDLE note, FILEOBJECT object,
                            const std::string& storedName) {
  object.FileNameLength = static_cast<WORD>(storedName.size());
  const DWORD objectId = object.Header.RRV;
  // The value is the type word, the file descriptor in its on-disk form, then the name without a
  // terminator. A 5-byte name makes it 2 + ODS_FILEOBJECT_SIZE + 5 bytes.
  const DWORD valueLength = 2u + ODS_FILEOBJECT_SIZE + object.FileNameLength;
  DHANDLE block = NULLHANDLE;
  STATUS status = OSMemAlloc(0, valueLength, &block);
  if (status != NOERROR) {
    NSFDbFreeObject(db, objectId);
    return status;
  }
  auto* value = static_cast<BYTE*>(OSLockObject(block));
  value[0] = static_cast<BYTE>(TYPE_OBJECT);
  value[1] = static_cast<BYTE>(TYPE_OBJECT >> 8);
  void* at = value + 2;
  // Converts the host structure to the on-disk layout, whose size and padding may differ from the
  // structure in memory; a plain memcpy of object would not do. It moves at, so the name's place
  // is computed from value.
  ODSWriteMemory(&at, _FILEOBJECT, &object, 1);
  std::memcpy(value + 2 + ODS_FILEOBJECT_SIZE, storedName.data(), object.FileNameLength);
  OSUnlockObject(block);
  // TRUE hands the memory block to the note on success, so it is freed here on the failure path
  // alone.
  status = NSFItemAppendObject(note, ATTACHMENT_ITEM_FLAGS, ITEM_NAME_ATTACHMENT,
                               sizeof ITEM_NAME_ATTACHMENT - 1, BLOCKID{block, NULLBLOCK},
                               valueLength, TRUE);
  if (status != NOERROR) {
    OSMemFree(block);
    NSFDbFreeObject(db, objectId);
  } else if (CopyNameSet* kept = KeptFileNames(note)) {
    kept->Take(storedName);
  }
  return status;
}

// Allocates the object, appends the item that points to it, then writes the bytes. The note is not
// saved here; the caller does that. An empty file is complete once its item exists, and bytes may
// then be null.
STATUS AttachBuffer(DBHANDLE db, NOTEHANDLE note, const char* fileName, const void* bytes,
                    DWORD size) {
  std::string name = AttachmentStoredName(fileName);
  // The upper bound comes from the descriptor's name length, which is a WORD: a longer name would
  // be stored with a wrong length.
  if (name.empty() || name.size() > 0xFFFF || (bytes == nullptr && size != 0)) {
    return nnstatus::kBadArgument;
  }
  DWORD objectId = 0;
  STATUS status = NSFDbAllocObject(db, size, NOTE_CLASS_DOCUMENT, 0, &objectId);
  // Masking drops the high flag bits: 0x4222 comes back as 0x0222, which is 546, so callers can
  // compare with the plain codes.
  if (status != NOERROR) return status & kStatusMask;
  FILEOBJECT object{};
  object.Header.ObjectType = OBJECT_FILE;
  object.Header.RRV = objectId;
  object.FileSize = size;
  OSCurrentTIMEDATE(&object.FileCreated);
  object.FileModified = object.FileCreated;
  status = AppendAttachmentItem(db, note, object, name);
  if (status != NOERROR || size == 0) return status & kStatusMask;
  DHANDLE block = NULLHANDLE;
  status = OSMemAlloc(0, size, &block);
  if (status != NOERROR) return status & kStatusMask;
  std::memcpy(OSLockObject(block), bytes, size);
  OSUnlockObject(block);
  status = NSFDbWriteObject(db, objectId, block, 0, size);
  OSMemFree(block);
  return status & kStatusMask;
}

CopyNameSet NoteCopyNames(NOTEHANDLE note) {
  // The function given to the set brings a name within kAttachmentNameMax bytes without splitting
  // a character; names already that short pass unchanged.
  CopyNameSet names(true, [](const std::string& name) {
    if (name.size() <= kAttachmentNameMax) return name;
    char cut[kAttachmentNameMax + 1];
    CopyName(name, cut, sizeof cut);
    return std::string(cut);
  });
  // The files already in the note occupy their names, so a later claim cannot clash with them.
  WalkAttachments(note, [&](const AttachmentRef& ref) {
    names.Take(ref.StoredName);
    return true;
  });
  return names;
}

NoteAttachmentIndex::NoteAttachmentIndex(NOTEHANDLE note) : note_(note) {
  WalkAttachments(note, [&](const AttachmentRef& ref) {
    // try_emplace keeps the first entry for a name, so the index agrees with FindNamedAttachment
    // when two attachments share one.
    byName_.try_emplace(FoldedAttachmentName(ref.StoredName), ref);
    return true;
  });
}

// The pointer leads into the index and is good no longer than the index is. The name is folded the
// same way as the keys were when the index was built.
const AttachmentRef* NoteAttachmentIndex::Find(const std::string& name) const {
  // Trailing NULs are no part of a requested name (NameBytes).
  std::size_t length = name.size();
  while (length > 0 && name[length - 1] == '\0') --length;
  const auto found = byName_.find(FoldedAttachmentName(name.substr(0, length)));
  return found != byName_.end() ? &found->second : nullptr;
}

// Each note is walked once, at its first request, and later requests use that index. A name it
// does not have is searched for in the note itself, which finds files attached after the index was
// built.
STATUS NoteFileIndexes::Find(NOTEHANDLE note, const std::string& name, AttachmentRef* ref) {
  auto index = std::find_if(notes_.begin(), notes_.end(), [&](const NoteAttachmentIndex& i) { return i.Note() == note; });
  if (index == notes_.end()) index = notes_.insert(notes_.end(), NoteAttachmentIndex(note));
  if (const AttachmentRef* found = index->Find(name)) {
    if (ref != nullptr) *ref = *found;
    return NOERROR;
  }
  return FindNamedAttachment(note, name.c_str(), static_cast<WORD>(std::min<std::size_t>(name.size(), 0xFFFF)), ref);
}

// A note with a kept name set uses that one, so all copiers working on it see the same names. For
// other notes the set is built from the target's attachments at the first copy and then reused.
CopyNameSet& AttachmentCopier::Names() {
  if (CopyNameSet* kept = KeptFileNames(target_)) return *kept;
  if (!names_) names_.emplace(NoteCopyNames(target_));
  return *names_;
}

// Builds the index at the first copy from a source, so copying many files out of one note walks
// its items once.
const NoteAttachmentIndex& AttachmentCopier::Source(NOTEHANDLE source) {
  for (const NoteAttachmentIndex& index : sources_) {
    if (index.Note() == source) return index;
  }
  return sources_.emplace_back(source);
}

// Claims a free name, makes the object and its item in the target, saves the note unless it is
// temporary, then copies the bytes piece by piece. retName, when given, must have room for
// kAttachmentNameMax + 1 bytes; it is emptied at once and filled at the very end, so after a
// failure it is empty.
STATUS AttachmentCopier::Copy(NOTEHANDLE source, const char* name, char* retName) {
  if (retName != nullptr) retName[0] = '\0';
  if (name == nullptr) return nnstatus::kMissingArgument;
  const AttachmentRef* found = Source(source).Find(name);
  if (found == nullptr) return nnstatus::kMissingArgument;
  // A copy of the entry, so that nothing below depends on the index staying as it is.
  const AttachmentRef from = *found;
  std::string wanted(name, NameBytes(name, 0));
  CopyNameSet& names = Names();
  const std::string final = names.Claim(wanted);
  if (final.empty()) {
    AddInLogMessageText("Larim: No free name for a copy of the attachment '%s'", NOERROR, wanted.c_str());
    return nnstatus::kFileExists;
  }
  // Until its item is in the target, the name is not taken there.
  bool appended = false;
  // Gives the claimed name back on the failures before the item exists. Every return between the
  // claim and the append has to go through it, or the name would stay blocked for later copies.
  const auto release = [&](STATUS status) {
    if (!appended) names.Release(final);
    return status;
  };
  DBHANDLE sourceDb = NoteDatabase(source);
  DWORD sourceObjectSize = 0;
  STATUS status = NSFDbGetObjectSize(sourceDb, from.Object.Header.RRV, from.Object.Header.ObjectType,
                                     &sourceObjectSize, nullptr, nullptr);
  if (status != NOERROR) return release(status);
  // Unlike ReadAttachmentBytes, which settles for what the object has, a copy is refused here: its
  // item would declare bytes that could not be supplied.
  if (sourceObjectSize < from.Object.FileSize) {
    AddInLogMessageText("Larim: Attachment '%s' declares %u bytes, its object holds %u; not copied",
                        NOERROR, wanted.c_str(), static_cast<unsigned>(from.Object.FileSize),
                        static_cast<unsigned>(sourceObjectSize));
    return release(nnstatus::kGeneralFailure);
  }
  DWORD objectId = 0;
  status = NSFDbAllocObject(db_, from.Object.FileSize, NOTE_CLASS_DOCUMENT, 0, &objectId);
  if (status != NOERROR) return release(status);
  // The descriptor is taken over because the bytes are copied as stored and it describes them. The
  // object id must be the new one, and the two file times are cleared.
  FILEOBJECT object = from.Object;
  object.Header.RRV = objectId;
  object.FileCreated = TIMEDATE{};
  object.FileModified = TIMEDATE{};
  status = AppendAttachmentItem(db_, target_, object, final);
  // AppendAttachmentItem has already freed the object at this point, so just the name remains to
  // be given back.
  if (status != NOERROR) return release(status);
  appended = true;
  // A note the engine made for its own use stays unsaved: storing it would
  // leave it in the database.
  if (!IsTemporaryNote(target_)) {
    status = NSFNoteUpdate(target_, 0);
    if (status != NOERROR) return status;
  }
  // A file of two pieces and 10 bytes is copied in three rounds, the last of 10 bytes; an empty
  // file makes none. The platform allocates a block for each read, and it is freed before the
  // write's status is looked at so that a failed write does not leak it.
  for (DWORD offset = 0; offset < from.Object.FileSize;) {
    DWORD n = std::min(kAttachmentCopyPiece, from.Object.FileSize - offset);
    DHANDLE piece = NULLHANDLE;
    status = NSFDbReadObject(sourceDb, from.Object.Header.RRV, offset, n, &piece);
    if (status != NOERROR) return status;
    status = NSFDbWriteObject(db_, objectId, piece, offset, n);
    OSMemFree(piece);
    if (status != NOERROR) return status;
    offset += n;
  }
  CopySenderFileType(source, wanted, target_, final);
  if (retName != nullptr) CopyName(final, retName, kAttachmentNameMax + 1);
  return NOERROR;
}

// Detaches copies by the names Copy returned and makes those names free to claim again. A name
// that is not found is passed over, and an empty one detaches nothing because takeFirst is 0.
void AttachmentCopier::Undo(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    // DetachAttachment takes a writable buffer, hence the local copy; the capacity includes the
    // string's terminator.
    std::string buffer = name;
    if (DetachAttachment(target_, buffer.data(), static_cast<WORD>(buffer.size() + 1), 0) != 0) Names().Release(name);
  }
}

STATUS CopyAttachmentUnique(DBHANDLE db, NOTEHANDLE source, NOTEHANDLE target, const char* name,
                            char* retName) {
  // The copier lasts for this one call, so both notes may be walked each time. For several files,
  // one AttachmentCopier kept across the copies saves that work.
  return AttachmentCopier(db, target).Copy(source, name, retName);
}

// A null stream is accepted and nothing is extracted. A name that is not found returns
// kMissingArgument here, without the change to kNotFound that other calls make. key is passed
// straight to the platform's extraction.
STATUS ExtractAttachmentAsText(NOTEHANDLE note, const char* name, void* key, std::FILE* stream) {
  if (stream == nullptr) return NOERROR;
  AttachmentRef ref;
  STATUS status = FindNamedAttachment(note, name, 0, &ref);
  if (status != NOERROR) return status;
  TextSink sink{stream, false, NOERROR};
  status = NSFNoteExtractWithCallback(note, ref.Item, key, 0, WriteAsText, &sink);
  if (status != NOERROR) return status;
  // No LF can follow any more, so a CR still held is an ordinary byte of the text. The sink's
  // status is returned last because this write can fail too.
  if (sink.pendingCr) sink.Write("\r", 1);
  return sink.status;
}
