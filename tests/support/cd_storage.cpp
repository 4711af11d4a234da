// CD storage attachments built from their parts.
#include "support/cd_storage.h"

#include "nnotes/attach.h"
#include "nnotes/fileobject.h"
#include "nnotes/nnotes.h"

#include <cstring>

namespace nntest {

// Makes the bytes of a rich-text file from its parts and attaches such bytes to a note. Attaching
// takes two steps: the bytes go into a new database object, then an item is appended whose
// FILEOBJECT carries the object's id, with the name behind it. A failure after the object exists
// frees it again.
std::string StoredRichTextFile(const std::vector<std::string>& parts, std::size_t firstShortBy) {
  std::string file;
  // Writes the low byte first and keeps 16 bits, so a part of 65536 bytes or more would not get
  // its true length.
  auto word = [&](std::size_t w) {
    file += static_cast<char>(w & 0xFF);
    file += static_cast<char>((w >> 8) & 0xFF);
  };
  word(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) word(parts[i].size() - (i == 0 ? firstShortBy : 0));
  for (const std::string& p : parts) file += p;
  return file;
}

bool AttachCdStorage(NOTEHANDLE note, const std::string& name, const std::string& bytes) {
  DBHANDLE db = NULLHANDLE;
  NSFNoteGetInfo(note, _NOTE_DB, &db);
  const DWORD size = static_cast<DWORD>(bytes.size());
  DWORD objectId = 0;
  if (db == NULLHANDLE || NSFDbAllocObject(db, size, NOTE_CLASS_DOCUMENT, 0, &objectId) != NOERROR) return false;
  DHANDLE block = NULLHANDLE;
  // An empty file still asks for one byte, to have a block to lock; the write is then skipped.
  bool ok = OSMemAlloc(0, size == 0 ? 1 : size, &block) == NOERROR;
  if (ok) {
    std::memcpy(OSLockObject(block), bytes.data(), size);
    OSUnlockObject(block);
    ok = size == 0 || NSFDbWriteObject(db, objectId, block, 0, size) == NOERROR;
    OSMemFree(block);
  }
  FILEOBJECT object{};
  object.Header.ObjectType = OBJECT_FILE;
  object.Header.RRV = objectId;
  object.FileNameLength = static_cast<WORD>(name.size());
  object.HostType = HOST_CDSTORAGE;
  object.FileSize = size;
  std::string value(ODS_FILEOBJECT_SIZE, '\0');
  void* at = &value[0];
  ODSWriteMemory(&at, _FILEOBJECT, &object, 1);
  value += name;
  ok = ok && NSFItemAppend(note, ATTACHMENT_ITEM_FLAGS, ITEM_NAME_ATTACHMENT, MAXWORD, TYPE_OBJECT, value.data(),
                           static_cast<DWORD>(value.size())) == NOERROR;
  if (!ok) NSFDbFreeObject(db, objectId);
  return ok;
}

} // namespace nntest
