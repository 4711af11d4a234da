// File attachments: attach from a file or bytes, extract to a file or a
// callback in pieces, detach. Layout of a $FILE value: the type word
// TYPE_OBJECT, a FILEOBJECT in canonical form (ods_fileobject.h), then the
// stored name's bytes.
#include "nnotes/attach.h"

#include "nnotes/log.h"
#include "nnotes/nsfitem.h"
#include "nnotes/status.h"
#include "nnotes/textutil.h"
#include "nsf_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

using nn::store::Item;
using nn::store::kValueBit;
using nn::store::Note;

namespace {

// Zero means DEFAULT_EXTRACT_CHUNK, which CurrentChunk puts in its place.
std::atomic<DWORD>& ChunkSize() {
  static auto* size = new std::atomic<DWORD>(0);
  return *size;
}

DWORD CurrentChunk() {
  DWORD n = ChunkSize().load();
  return n == 0 ? DEFAULT_EXTRACT_CHUNK : n;
}

// Decodes a $FILE value; false (with a log line) when it does not hold
// what it declares.
bool DecodeFileValue(const std::vector<BYTE>& value, FILEOBJECT* fo, std::string* name) {
  // The size is tested first, so the type word is read only from a value long enough to hold it
  // and a whole FILEOBJECT.
  if (value.size() < 2u + ODS_FILEOBJECT_SIZE || nn::store::GetWord(value.data()) != TYPE_OBJECT) {
    AddInLogMessageText("Note store: $FILE value of %zu bytes is not a file object", 0, value.size());
    return false;
  }
  void* src = const_cast<BYTE*>(value.data() + 2);
  ODSReadMemory(&src, _FILEOBJECT, fo, 1);
  std::size_t nameAt = 2u + ODS_FILEOBJECT_SIZE;
  // The subtraction cannot wrap, because the first check ensured at least nameAt bytes. With 5
  // bytes after the object, a declared name length of 6 is refused; bytes beyond the name are
  // ignored.
  if (fo->FileNameLength > value.size() - nameAt) {
    AddInLogMessageText("Note store: $FILE name length %u passes the value's end", 0, fo->FileNameLength);
    return false;
  }
  if (name) name->assign(reinterpret_cast<const char*>(value.data() + nameAt), fo->FileNameLength);
  return true;
}

const Item* ItemOf(const Note& note, BLOCKID block) {
  // With kValueBit cleared, an id that carries the bit finds the same item as one without it.
  return note.FindItem(block.block & ~kValueBit);
}

// Makes the object and the $FILE item; `fill` writes the bytes.
template <class Fill>
STATUS Attach(NOTEHANDLE hNote, const char* itemName, WORD itemNameLength, std::string_view storedName,
              DWORD size, const TIMEDATE& created, const TIMEDATE& modified, Fill fill) {
  STATUS s;
  auto note = nn::store::LookupNote(hNote, &s);
  if (!note) return s;
  if (storedName.empty() || storedName.size() > 0xFFFF) return nnstatus::kBadArgument;
  const nn::store::Database& db = *note->objectDb;
  DWORD objectId = 0;
  // The object comes before the item because the item's value stores the object's id in RRV. Each
  // later step runs only while s is NOERROR, so the first failure is the status returned.
  s = nn::store::AllocObject(db, size, NOTE_CLASS_DOCUMENT, &objectId);
  if (s == NOERROR) s = fill(db, objectId);
  FILEOBJECT fo{};
  fo.Header.ObjectType = OBJECT_FILE;
  fo.Header.RRV = objectId;
  fo.FileNameLength = static_cast<WORD>(storedName.size());
  fo.HostType = HOST_MSDOS;
  fo.FileSize = size;
  fo.FileCreated = created;
  fo.FileModified = modified;
  std::vector<BYTE> data(ODS_FILEOBJECT_SIZE);
  void* dst = data.data();
  ODSWriteMemory(&dst, _FILEOBJECT, &fo, 1);
  data.insert(data.end(), storedName.begin(), storedName.end());
  // An attachment stored under another item name is not found by FindAttachment, which walks only
  // ITEM_NAME_ATTACHMENT items.
  std::string_view item = itemName ? nn::store::NameArg(itemName, itemNameLength) : ITEM_NAME_ATTACHMENT;
  if (s == NOERROR) {
    s = NSFItemAppend(hNote, ATTACHMENT_ITEM_FLAGS, item.data(), static_cast<WORD>(item.size()), TYPE_OBJECT,
                      data.data(), static_cast<DWORD>(data.size()));
  }
  // Undoes the allocation when filling it or appending the item failed, so no object stays behind
  // without an item. An id of 0 means nothing was allocated.
  if (s != NOERROR && objectId != 0) nn::store::FreeObjectRow(db, objectId);
  return s;
}

} // namespace

namespace nn {

// Takes effect for extractions that start later; one already running has sized its buffer. Zero
// restores the default.
void SetExtractChunkSize(DWORD bytes) { ChunkSize() = bytes; }

STATUS ReadAttachmentInfo(NOTEHANDLE hNote, BLOCKID item, FILEOBJECT* retObject, std::string* retName) {
  STATUS s;
  auto note = store::LookupNote(hNote, &s);
  if (!note) return s;
  const Item* it = ItemOf(*note, item);
  if (it == nullptr) return nnstatus::kNotFound;
  FILEOBJECT fo;
  // Both outputs are optional and are written only once the value has passed its checks, so a
  // failure leaves them as they were.
  if (!DecodeFileValue(it->value, &fo, retName)) return nnstatus::kGeneralFailure;
  if (retObject) *retObject = fo;
  return NOERROR;
}

STATUS FindAttachment(NOTEHANDLE hNote, const char* name, BLOCKID* retItem, FILEOBJECT* retObject) {
  if (name == nullptr) return nnstatus::kBadArgument;
  BLOCKID item;
  WORD type;
  STATUS s = NSFItemInfo(hNote, ITEM_NAME_ATTACHMENT, MAXWORD, &item, &type, nullptr, nullptr);
  for (; s == NOERROR; s = NSFItemInfoNext(hNote, item, ITEM_NAME_ATTACHMENT, MAXWORD, &item, &type, nullptr, nullptr)) {
    std::string stored;
    FILEOBJECT fo;
    // An item that is no readable file object is skipped instead of ending the search, so one
    // damaged attachment does not hide those after it.
    if (type != TYPE_OBJECT || ReadAttachmentInfo(hNote, item, &fo, &stored) != NOERROR) continue;
    if (!EqualsNoCase(stored, name)) continue;
    if (retItem) *retItem = item;
    if (retObject) *retObject = fo;
    return NOERROR;
  }
  // No name matched: this is the status that ended the walk, either from the first lookup or from
  // the step to the next item.
  return s;
}

} // namespace nn

STATUS NSFNoteAttachMemory(NOTEHANDLE hNote, const char* storedName, const void* data, DWORD length) {
  // Null data is allowed with length 0, which makes an empty attachment.
  if (storedName == nullptr || (data == nullptr && length != 0)) return nnstatus::kBadArgument;
  TIMEDATE now;
  OSCurrentTIMEDATE(&now);
  return Attach(hNote, nullptr, 0, storedName, length, now, now,
                [&](const nn::store::Database& db, DWORD id) {
                  return nn::store::WriteObjectBytes(db, id, 0, length, data);
                });
}

STATUS NSFNoteAttachFile(NOTEHANDLE hNote, const char* itemName, WORD itemNameLength, const char* path,
                         const char* originalPath, WORD) {
  if (path == nullptr) return nnstatus::kBadArgument;
  std::string source = nn::NormalizePath(path);
  std::string shown = nn::NormalizePath(originalPath ? originalPath : path);
  // The bytes come from path, but the stored name is the last part of originalPath when one is
  // given: "C:\docs\a.txt" is normalized and stored as "a.txt". A name that ends in a slash leaves
  // nothing, which Attach refuses with kBadArgument.
  std::string stored = shown.substr(shown.rfind('/') == std::string::npos ? 0 : shown.rfind('/') + 1);
  struct stat st;
  if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nnstatus::kFileNotFound;
  // Tested before the cast to DWORD, which would cut a larger size. The largest file accepted is
  // 2147483647 bytes.
  if (st.st_size > 0x7FFFFFFF) return nnstatus::kBadArgument;
  DWORD size = static_cast<DWORD>(st.st_size);
  TIMEDATE modified = nn::TimeDateFromUnix(st.st_mtime, 0);
  return Attach(hNote, itemName, itemNameLength, stored, size, modified, modified,
                [&](const nn::store::Database& db, DWORD id) -> STATUS {
                  std::FILE* f = std::fopen(source.c_str(), "rb");
                  if (f == nullptr) return nnstatus::kFileIo;
                  std::vector<BYTE> buffer(65536);
                  DWORD done = 0;
                  STATUS s = NOERROR;
                  // Copies exactly the size measured by stat, so bytes added to the file meanwhile
                  // are left out. A file of 150000 bytes goes in pieces of 65536, 65536 and 18928
                  // if each read is full; a short read only moves done by less.
                  while (s == NOERROR && done < size) {
                    std::size_t n = std::fread(buffer.data(), 1, std::min<std::size_t>(buffer.size(), size - done), f);
                    if (n == 0) s = nnstatus::kFileIo;  // the file shrank meanwhile
                    if (s == NOERROR) s = nn::store::WriteObjectBytes(db, id, done, static_cast<DWORD>(n), buffer.data());
                    done += static_cast<DWORD>(n);
                  }
                  std::fclose(f);
                  return s;
                });
}

STATUS NSFNoteExtractWithCallback(NOTEHANDLE hNote, BLOCKID item, void*, WORD, NOTEEXTRACTCALLBACK proc,
                                  void* context) {
  STATUS s;
  auto note = nn::store::LookupNote(hNote, &s);
  if (!note) return s;
  if (proc == nullptr) return nnstatus::kBadArgument;
  FILEOBJECT fo;
  s = nn::ReadAttachmentInfo(hNote, item, &fo, nullptr);
  if (s != NOERROR) return s;
  DWORD objectSize = 0;
  if (nn::store::ObjectInfo(*note->objectDb, fo.Header.RRV, &objectSize, nullptr, nullptr) != NOERROR) {
    AddInLogMessageText("Note store: attachment object %u is missing", 0, fo.Header.RRV);
    return nnstatus::kNotFound;
  }
  // Checked before the first callback, so a receiver gets no bytes of an object known to be too
  // short. A larger object is accepted, and only FileSize bytes of it are passed on.
  if (objectSize < fo.FileSize) {
    AddInLogMessageText("Note store: attachment object %u holds %u of %u bytes", 0, fo.Header.RRV, objectSize,
                        fo.FileSize);
    return nnstatus::kGeneralFailure;
  }
  // The size must not be 0, or n below would be 0 and the loop would not advance; CurrentChunk
  // sees to that.
  std::vector<BYTE> chunk(CurrentChunk());
  nn::store::ObjectReader reader(*note->objectDb, fo.Header.RRV);
  for (DWORD done = 0; done < fo.FileSize;) {
    DWORD n = std::min<DWORD>(static_cast<DWORD>(chunk.size()), fo.FileSize - done);
    s = reader.Read(done, n, chunk.data());
    // A status other than NOERROR from the callback stops the extraction and is returned
    // unchanged. For an empty file the callback is not called at all.
    if (s == NOERROR) s = proc(chunk.data(), n, context);
    if (s != NOERROR) return s;
    done += n;
  }
  return NOERROR;
}

STATUS NSFNoteExtractFile(NOTEHANDLE hNote, BLOCKID item, const char* path, void* key) {
  if (path == nullptr || *path == '\0') return nnstatus::kBadArgument;
  std::string target = nn::NormalizePath(path);
  std::FILE* f = std::fopen(target.c_str(), "wb");
  if (f == nullptr) return nnstatus::kFileIo;
  STATUS s = NSFNoteExtractWithCallback(
      hNote, item, key, 0,
      [](const BYTE* bytes, DWORD length, void* ctx) -> STATUS {
        return std::fwrite(bytes, 1, length, static_cast<std::FILE*>(ctx)) == length ? NOERROR : nnstatus::kFileIo;
      },
      f);
  // fclose writes out what is still buffered, so a full disk may show only here. An earlier error
  // is kept in preference to this one.
  if (std::fclose(f) != 0 && s == NOERROR) s = nnstatus::kFileIo;
  if (s != NOERROR) std::remove(target.c_str());  // no half-written file stays
  return s;
}

STATUS NSFNoteDetachFile(NOTEHANDLE hNote, BLOCKID item) {
  STATUS s;
  auto note = nn::store::LookupNote(hNote, &s);
  if (!note) return s;
  FILEOBJECT fo;
  // The object id has to be read before the item is deleted, because the item's value is where it
  // is stored.
  s = nn::ReadAttachmentInfo(hNote, item, &fo, nullptr);
  if (s != NOERROR) return s;
  s = NSFItemDeleteByBLOCKID(hNote, item);
  if (s != NOERROR) return s;
  // The note's scratch object goes now; a stored one at the update (an
  // object no stored note owns, left by older versions, goes now too).
  const DWORD id = fo.Header.RRV;
  if (nn::store::IsScratchObject(id)) {
    // The row is freed only if this note still listed the scratch object as its own; erase also
    // drops it from that list, so it cannot be freed a second time through it.
    if (note->ownedScratch.erase(id) != 0) nn::store::FreeObjectRow(*note->objectDb, id);
    return NOERROR;
  }
  nn::store::Stmt del(*note->objectDb, "DELETE FROM objects WHERE id = ?1 AND "
                                      "NOT EXISTS (SELECT 1 FROM object_owners WHERE id = ?1)");
  del.Bind(1, id).Step();
  return NOERROR;
}
