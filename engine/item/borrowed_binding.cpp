// Binding an item to a note the caller holds (ConnectBackend,
// ConnectMimeBackend, CreateBackend) or another item holds
// (ConnectBackendInternal and its MIME-mode form), and re-checking a binding
// after the item was rewritten. Borrowed notes are never closed by the item.
#include "NurvoRTItem.h"

#include "item/item_chunks.h"
#include "item/item_state.h"
#include "session/database_helpers.h"
#include "session/messages.h"

#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"
#include "nnotes/textutil.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Longest text a text item may carry into rich text; a longer one is
// refused rather than cut.
constexpr DWORD kMaxConvertedText = 64830;

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  // The length is compared first, so a text shorter than the prefix never matches.
  std::size_t n = std::strlen(prefix);
  return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

// Returns an empty text when the path cannot be read, which BorrowHandles takes as a sign to keep
// the path it has.
std::string DatabasePathOf(DBHANDLE db) {
  char path[MAXPATH] = "";
  if (NSFDbPathGet(db, path, nullptr) != NOERROR) return {};
  return path;
}

} // namespace

// The note's database, note ID and database path, and the handles of a
// borrowed binding; the item starts unbound.
void NurvoRTItem::BorrowHandles(NOTEHANDLE note, WORD containerType) {
  // Both start as null values, so a lookup that fails without writing leaves them defined.
  DBHANDLE db = NULLHANDLE;
  NOTEID id = 0;
  NSFNoteGetInfo(note, _NOTE_DB, &db);
  NSFNoteGetInfo(note, _NOTE_ID, &id);
  Server.clear();
  std::string path = DatabasePathOf(db);
  if (!path.empty()) DatabasePath = path;
  TakeHandles(db, note, true);
  NoteId = id;
  State->ContainerType = containerType;
  // Cleared for every new binding. The callers set it again only once they have found or made an
  // item of a type they accept.
  IsConnected = 0;
}

bool NurvoRTItem::BorrowNote(NOTEHANDLE note, const char* itemName, WORD containerType) {
  // The name is taken before any handle changes, so a failure here leaves the former note,
  // database and container type in place.
  if (!TakeText(&ItemName, itemName, true)) return false;
  BorrowHandles(note, containerType);
  return true;
}

// A missing item is created blank if asked for, a composite item binds as it is, a MIME part is
// converted first, and any other type goes through ConnectBackendInternal. NOERROR does not by
// itself mean bound: IsConnected tells.
STATUS NurvoRTItem::ConnectBackend(NOTEHANDLE note, const char* itemName, int create) {
  if (State == nullptr) return nnstatus::kGeneralFailure;
  if (!BorrowNote(note, itemName, kContainerRichText)) return BindingResult();
  if (!ItemPresent()) {
    // Without create, a missing item leaves the binding unconnected, and BindingResult decides
    // what the caller gets.
    if (create != 0 && CreateBlankRichTextItem() == NOERROR) IsConnected = 1;
    if (IsConnected != 0) InitialFontTable();
  } else {
    WORD type = GetItemDataType(NoteHandle, ItemName.c_str());
    if (type == TYPE_COMPOSITE) {
      IsConnected = 1;
      InitialFontTable();
    } else if (type == TYPE_MIME_PART) {
      STATUS s = ConvertFromMIMEBackend(NoteHandle, ItemName.c_str(), "", 0, "", 0);
      // Stopping (14409) is the caller's to see.
      if (s == nnstatus::kRenderingSkipped) {
        LastStatus = s;
        return s;
      }
      // The type is read again because the conversion works on the note's item. Only an item that
      // is now composite counts as bound.
      if (GetItemDataType(NoteHandle, ItemName.c_str()) == TYPE_COMPOSITE) IsConnected = 1;
      if (IsConnected == 0) return NOERROR;
      InitialFontTable();
    } else {
      // The item passes itself as the other item, so the note just borrowed is borrowed again and
      // its DesignKind is kept. That path turns the value into rich text and reports through
      // LastStatus.
      ConnectBackendInternal(this, ItemName.c_str());
      return LastStatus;
    }
  }
  STATUS result = BindingResult();
  if (result != NOERROR) return result;
  if (IsConnected != 0) EnsureDefaultChunk();
  return NOERROR;
}

// Binds only an item that is already a MIME part and converts nothing. Any other type, or a
// missing item, leaves IsConnected at 0.
STATUS NurvoRTItem::ConnectMimeBackend(NOTEHANDLE note, const char* itemName, int, const char*) {
  if (State == nullptr) return nnstatus::kGeneralFailure;
  if (!BorrowNote(note, itemName, kContainerMime)) return BindingResult();
  if (GetItemDataType(NoteHandle, ItemName.c_str()) == TYPE_MIME_PART) {
    IsConnected = 1;
    InitialFontTable();
  }
  STATUS result = BindingResult();
  if (result != NOERROR) return result;
  // The old default chunk goes even when nothing was bound, so none from an earlier binding
  // survives. A new one is defined only for a bound item.
  DestroyDefaultChunk();
  if (IsConnected != 0) DefaultChunk = DefineDefaultChunk(this);
  return NOERROR;
}

STATUS NurvoRTItem::CreateBackend(NOTEHANDLE note, const char* itemName, int replace) {
  if (State == nullptr) return nnstatus::kGeneralFailure;
  if (!BorrowNote(note, itemName, kContainerRichText)) return BindingResult();
  if (replace != 0 || !ItemPresent()) CreateBlankRichTextItem();
  // The item's presence decides, not the status of the creation. An existing item that was not to
  // be replaced is bound here in the same way.
  if (ItemPresent()) {
    IsConnected = 1;
    InitialFontTable();
  }
  STATUS result = BindingResult();
  if (result != NOERROR) return result;
  if (IsConnected != 0) EnsureDefaultChunk();
  return NOERROR;
}

void NurvoRTItem::ConnectBackendInternal(NurvoRTItem* other, const char* itemName) {
  ConnectBackendInternalExt(other, itemName, kContainerRichText);
}

// Returns nothing, so callers read the outcome from IsConnected and, for the failures that set it,
// LastStatus. The checks on mode, note and name come before any change to the name or handles.
void NurvoRTItem::ConnectBackendInternalExt(NurvoRTItem* other, const char* itemName, WORD mode) {
  if (State == nullptr) return;
  if (mode != kContainerRichText && mode != kContainerMime) {
    IsConnected = 0;
    LastStatus = nnstatus::kGeneralFailure;
    return;
  }
  NOTEHANDLE note = other != nullptr ? other->NoteHandle : NULLHANDLE;
  if (note == NULLHANDLE || itemName == nullptr) {
    IsConnected = 0;
    LastStatus = nnstatus::kUnsupported;
    return;
  }
  // The name may be the other item's own text: copy it before anything changes.
  std::string name(itemName);
  ItemName = name;
  // Case is ignored. "$Body" and "$body_1" set DesignBody only, "$ImageData" sets both flags, and
  // "$ImageData1" sets neither, since that name must match whole.
  State->DesignBody = StartsWithNoCase(ItemName, "$Body") || nn::EqualsNoCase(ItemName, "$ImageData") ? 1 : 0;
  State->ImageData = nn::EqualsNoCase(ItemName, "$ImageData") ? 1 : 0;
  // The other item's note is of the kind it was bound as.
  State->DesignKind = other != nullptr && other->State != nullptr && other->NoteHandle == note
                          ? other->State->DesignKind
                          : (State->ImageData != 0 ? kDesignKindImageResource : 0);
  BorrowHandles(note, mode);
  // A missing item is not created here. The handles are already borrowed at this point, but the
  // item stays unbound.
  if (!ItemPresent()) return;

  WORD type = GetItemDataType(NoteHandle, ItemName.c_str());
  if (mode == kContainerMime) {
    if (type == TYPE_MIME_PART) IsConnected = 1;
    return;
  }
  if (type == TYPE_MIME_PART) {
    STATUS s = ConvertFromMIMEBackend(NoteHandle, ItemName.c_str(), "", 0, "", 0);
    if (s == nnstatus::kRenderingSkipped) {
      LastStatus = s;
      return;
    }
    type = GetItemDataType(NoteHandle, ItemName.c_str());
    if (type != TYPE_COMPOSITE) {
      char message[64];
      std::snprintf(message, sizeof message, "Cannot connect to item of type %ld.  Not rich text",
                    static_cast<long>(type));
      ReportMessage(message);
      AddInLogMessageText("%s", NOERROR, message);
      return;
    }
  } else if (type != TYPE_COMPOSITE) {
    // The session's ResultBuffer receives the text, so the conversion cannot run without a
    // session.
    if (Session == nullptr) {
      LastStatus = nnstatus::kGeneralFailure;
      return;
    }
    WORD length = NSFItemConvertToText(NoteHandle, ItemName.c_str(), Session->ResultBuffer,
                                       static_cast<WORD>(LSXLsiSession::kResultBufferSize), ',');
    // Checked before the item is rewritten: 64830 bytes still convert, while 64831 leave the
    // stored item as it was.
    if (length > kMaxConvertedText) {
      AddInLogMessageText("%s: Item '%s' holds more than %lu bytes of text; it stays as it is",
                          NOERROR, Session->ProductLabel, ItemName.c_str(),
                          static_cast<unsigned long>(kMaxConvertedText));
      LastStatus = nnstatus::kBufferTooSmall;
      return;
    }
    STATUS s = ConvertTextItemToRichText(this, Session->ResultBuffer, length);
    if (s != NOERROR) {
      LastStatus = s;
      return;
    }
  }
  // Reached by an item that was composite from the start and by one just converted from MIME or
  // text, so all three finish binding the same way.
  IsConnected = 1;
  InitialFontTable();
  AttachDefaultChunk();
}

// Keeps the note, database and name and only rebuilds what depends on the item's content: the
// connected flag, font table and default chunk. The chunk is dropped first because it belongs to
// the former content.
void NurvoRTItem::ReconnectBackendInternal() {
  DestroyDefaultChunk();
  IsConnected = 0;
  // If the item is gone a blank one replaces it. When that fails too, the item stays unbound and
  // without a default chunk.
  if (!ItemPresent() && CreateBlankRichTextItem() != NOERROR) return;
  IsConnected = 1;
  InitialFontTable();
  AttachDefaultChunk();
}
