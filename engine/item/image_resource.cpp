// Finding and reading image resources, and the digest of their image.
#include "item/image_resource.h"

#include "NurvoRTItem.h"
#include "codec/image_digest.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/database_helpers.h"
#include "session/memory_pool.h"
#include "session/messages.h"

#include "nnotes/design.h"
#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <cstring>
#include <new>
#include <string>

namespace {

// Looks up an image resource by name, loads the records of its image item and either digests the
// image or reads its size. OpenImageResource gathers every handle and object into one
// OpenedImageResource, and ReleaseImageResource gives them back, also when opening stops halfway.
// ImageResourceMd5 runs that pair around the digest. FindImageResourceNote goes its own way: it
// searches one database only and opens the note just when a size is wanted.
constexpr char kImageResourcePattern[] = "+i";
constexpr char kImageDataItem[] = "$ImageData";
constexpr char kMailTemplateSetting[] = "ZELKMailTemplate";

void Step(const char* text) {
  if (JournalDebugLevel > 2) AddInLogMessageText("SIAR - %s", NOERROR, text);
}

STATUS FindResource(DBHANDLE db, const char* name, NOTEID* id) {
  return NIFFindDesignNoteExt(db, name, NOTE_CLASS_FORM, kImageResourcePattern, id, 0);
}

// Looks in db, then in the template database (opened into *templateDb,
// which the caller closes).
STATUS FindWithTemplate(LSXLsiSession* session, DBHANDLE db, const char* name, NOTEID* id,
                        DBHANDLE* templateDb, DBHANDLE* foundIn) {
  // Any failing status here, not only a missing note, leads on to the template database.
  STATUS s = FindResource(db, name, id);
  *foundIn = db;
  if (s == NOERROR) return s;
  char templateName[kMailTemplateNameMax + 1] = "";
  if (!OSGetEnvironmentString(kMailTemplateSetting, templateName, sizeof templateName) ||
      templateName[0] == 0) {
    // Without a template setting the caller gets the status of the first search.
    return s;
  }
  STATUS open = OpenDatabaseByName(session, "", templateName, templateDb);
  if (open != NOERROR) return open;
  *foundIn = *templateDb;
  return FindResource(*templateDb, name, id);
}

}  // namespace

STATUS OpenImageResource(LSXLsiSession* session, DBHANDLE db, const char* name,
                         OpenedImageResource* out) {
  // The structure is cleared before the other arguments are checked, so a caller can release it
  // after any failure that follows.
  if (out == nullptr) return nnstatus::kGeneralFailure;
  *out = OpenedImageResource{};
  if (session == nullptr || name == nullptr || name[0] == 0) return nnstatus::kGeneralFailure;
  Step("IN");
  NOTEID id = 0;
  DBHANDLE foundIn = NULLHANDLE;
  // The template handle goes straight into out, so it is closed even when the second search fails
  // too.
  STATUS s = FindWithTemplate(session, db, name, &id, &out->TemplateDb, &foundIn);
  Step("Step 1");
  if (s == NOERROR) s = NSFNoteOpen(foundIn, id, 0, &out->Note);
  Step("Step 2");
  if (s == NOERROR) {
    out->Item = new (std::nothrow) NurvoRTItem(session);
    s = out->Item == nullptr ? nnstatus::kNoMemory : out->Item->ConnectBackend(out->Note, kImageDataItem, 0);
  }
  Step("Step 3");
  // A note whose item does not connect is no error: Records and Header stay null and the status
  // stays 0.
  if (s == NOERROR && out->Item->IsConnected) {
    out->Records = LoadItemRecords(out->Item, 0, nullptr, out->Note, kImageDataItem);
    if (out->Records == nullptr) s = nnstatus::kNoMemory;
  }
  Step("Step 4");
  for (RecordNode* n = out->Records != nullptr ? NextRecord(out->Records, nullptr) : nullptr;
       n != nullptr; n = NextRecord(out->Records, n)) {
    if (n->Signature == cdsig::kImageHeader) {
      // Header points into Records and is valid only until those are freed.
      out->Header = n;
      break;
    }
  }
  Step("OUT");
  if (s != NOERROR) ReleaseImageResource(session, out);
  return s;
}

// Releases in reverse order of opening: records, item, note, then the database the note may have
// come from. Clearing the structure at the end lets a second call find nothing to free.
void ReleaseImageResource(LSXLsiSession* session, OpenedImageResource* resource) {
  if (resource == nullptr) return;
  if (resource->Records != nullptr) {
    FreeItemRecords(session, resource->Records);
    NurvoDealloc(session, resource->Records);
  }
  delete resource->Item;
  if (resource->Note != NULLHANDLE) NSFNoteClose(resource->Note);
  if (resource->TemplateDb != NULLHANDLE) NSFDbClose(resource->TemplateDb);
  *resource = OpenedImageResource{};
}

STATUS ImageResourceMd5(LSXLsiSession* session, DBHANDLE db, const char* name, char* destination) {
  if (destination == nullptr) return nnstatus::kGeneralFailure;
  OpenedImageResource resource;
  STATUS s = OpenImageResource(session, db, name, &resource);
  // A failed open has already released its parts.
  if (s != NOERROR) return s;
  s = resource.Header == nullptr ? nnstatus::kNotFound : ImageRecordsMd5(resource.Header, destination);
  // The digest reads through Header, so the records must live until it is done.
  ReleaseImageResource(session, &resource);
  return s;
}

int FindImageResourceNote(LSXLsiSession* session, DBHANDLE db, const char* name, NOTEID* noteId, WORD* width,
                          WORD* height) {
  if (db == NULLHANDLE || name == nullptr) return 0;
  std::string lookup(name);
  // The last "?" wins over any "!": "a!b?c" is looked up as "a!b", and "a!b" as "a".
  std::size_t cut = lookup.rfind('?');
  if (cut == std::string::npos) cut = lookup.rfind('!');
  if (cut != std::string::npos) lookup.resize(cut);
  NOTEID id = 0;
  // A name such as "?Open" is empty after the cut and counts as not found.
  if (lookup.empty() || FindResource(db, lookup.c_str(), &id) != NOERROR) return 0;
  if (noteId != nullptr) *noteId = id;
  // From here on the note is known to exist, so the result is 1 even if its size cannot be read.
  if (width == nullptr || height == nullptr || (*width != 0 && *height != 0) || session == nullptr) return 1;
  NOTEHANDLE note = NULLHANDLE;
  if (NSFNoteOpen(db, id, 0, &note) != NOERROR) return 1;
  {
    // The inner block destroys the item while its note is still open.
    NurvoRTItem item(session);
    ItemRecords* records = nullptr;
    if (item.ConnectBackend(note, kImageDataItem, 0) == NOERROR && item.IsConnected) {
      records = LoadItemRecords(&item, 0, nullptr, note, kImageDataItem);
    }
    for (RecordNode* n = records != nullptr ? NextRecord(records, nullptr) : nullptr; n != nullptr;
         n = NextRecord(records, n)) {
      if (n->Signature != cdsig::kImageHeader) continue;
      // The record must reach the end of the height word before either size is copied.
      if (n->Length >= cdoff::kImageHeaderHeight + 2) {
        WORD w = 0;
        WORD h = 0;
        std::memcpy(&w, n->Data + cdoff::kImageHeaderWidth, 2);
        std::memcpy(&h, n->Data + cdoff::kImageHeaderHeight, 2);
        // Each size is filled by itself: 100 x 0 with a 200 x 80 header becomes 100 x 80.
        if (*width == 0) *width = w;
        if (*height == 0) *height = h;
      }
      break;
    }
    if (records != nullptr) {
      FreeItemRecords(session, records);
      NurvoDealloc(session, records);
    }
  }
  NSFNoteClose(note);
  return 1;
}
