// Binding an item to a note it opens itself: by server, database path and
// note ID (Connect, Create, CopyItem) or to a design element found by name.
// The item owns what it opened and closes it when it is destroyed, detached
// or bound again.
#include "NurvoRTItem.h"

#include "item/item_state.h"
#include "session/database_helpers.h"

#include "nnotes/nsfnote.h"
#include "nnotes/status.h"
#include "nnotes/textutil.h"

#include <cstring>
#include <strings.h>

namespace {

// Points an item at a note that it opens for itself. The wrappers for single kinds of design
// element supply a pattern and an item name and hand over to ConnectDesignElement. That method,
// Connect, Create and CopyItem open through OpenOwnedNote, which drops the handles held before,
// opens database and note, and leaves IsConnected at 0. Connect, Create and ConnectDesignElement
// then look for the item, may create a blank one, and set IsConnected to 1 only once the item is
// there. These entry points need State and return kGeneralFailure without it.
bool IsEmpty(const char* text) { return text == nullptr || text[0] == '\0'; }

// Design-flag patterns and bound items of the design elements.
constexpr char kFormPattern[] = "-U-W";
// The patterns serve twice: they go unchanged to the design note lookup, and DesignKindOf compares
// them as whole strings. Two kinds must therefore not share one pattern, or the first in its table
// would win.
constexpr char kSubformPattern[] = "+U";
constexpr char kPagePattern[] = "(+-*W";
constexpr char kSharedFieldPattern[] = "*";
constexpr char kFrameSetPattern[] = "(+-*#";
constexpr char kImageResourcePattern[] = "+i";
constexpr char kFileResourcePattern[] = "(+g=-/*";
constexpr char kXPagePattern[] = "*gK";
constexpr char kCustomControlPattern[] = "*g;";
constexpr char kBodyItem[] = "$Body";
constexpr char kFrameSetItem[] = "$FrameSet";
constexpr char kImageDataItem[] = "$ImageData";
constexpr char kFileDataItem[] = "$FileData";
constexpr char kXspSuffix[] = ".xsp";

// The design kind a binding by pattern records; 0 for a pattern no kind
// has (frame sets, a caller's own).
WORD DesignKindOf(const char* pattern) {
  // Matching is exact: "-U-W" gives kDesignKindForm, while the same flags in another order give 0.
  static constexpr struct {
    const char* pattern;
    WORD kind;
  } kKinds[] = {{kFormPattern, kDesignKindForm},
                {kSubformPattern, kDesignKindSubform},
                {kPagePattern, kDesignKindPage},
                {kSharedFieldPattern, kDesignKindSharedField},
                {kImageResourcePattern, kDesignKindImageResource},
                {kFileResourcePattern, kDesignKindFileResource},
                {kXPagePattern, kDesignKindXPage},
                {kCustomControlPattern, kDesignKindCustomControl}};
  for (const auto& k : kKinds) {
    if (pattern != nullptr && std::strcmp(pattern, k.pattern) == 0) return k.kind;
  }
  return 0;
}

// XPages and custom controls are named with ".xsp"; a name of more than
// four characters that ends in it is taken as it is.
std::string XspName(const char* name) {
  // A null name counts as empty. "Home" becomes "Home.xsp" and "Home.XSP" stays as it is, but
  // ".xsp" alone has only four characters and becomes ".xsp.xsp". The size test also keeps the
  // pointer to the suffix inside the string.
  std::string n = name != nullptr ? name : "";
  std::size_t suffix = sizeof kXspSuffix - 1;
  if (n.size() > suffix && strcasecmp(n.c_str() + n.size() - suffix, kXspSuffix) == 0) return n;
  return n + kXspSuffix;
}

} // namespace

// Connect and Create take a server of 1 to 256 characters; any other is ""
// (a local database), without an error.
void NurvoRTItem::TakeServer(const char* server) {
  std::size_t n = server != nullptr ? std::strlen(server) : 0;
  Server.assign(n <= kMaxNameLength && n > 0 ? server : "");
}

// Opens the database the item names and the note (by NoteId, or the design
// element of that name); the result becomes the last status.
STATUS NurvoRTItem::OpenOwnedNote(const char* designName, const char* pattern, const char* copyName) {
  // The earlier binding goes first, so after a failed open the item holds no handles rather than
  // those of the previous note.
  TakeHandles(NULLHANDLE, NULLHANDLE, false);
  DBHANDLE db = NULLHANDLE;
  NOTEHANDLE note = NULLHANDLE;
  LastStatus = OpenDatabaseAndDesignNote(Session, Server.c_str(), DatabasePath.c_str(), NoteId, designName,
                                         pattern, copyName, &db, &note, 0, AutoDecrypt, DecryptionKey);
  // An open note is not yet a connected item: the callers set this to 1 after they have found or
  // created the item.
  IsConnected = 0;
  if (LastStatus != NOERROR) return LastStatus;
  TakeHandles(db, note, false);
  return NOERROR;
}

STATUS NurvoRTItem::Connect(const char* server, const char* dbPath, NOTEID noteId, const char* itemName,
                            int create, const char* /*options*/) {
  if (State == nullptr) return nnstatus::kGeneralFailure;
  TakeServer(server);
  // A refused text returns before OpenOwnedNote runs, so the handles of the earlier binding are
  // still held, though Server has already been replaced.
  if (!TakeText(&DatabasePath, dbPath, true) || !TakeText(&ItemName, itemName, true)) return BindingResult();
  NoteId = noteId;
  State->ContainerType = kContainerRichText;
  if (OpenOwnedNote(nullptr, "", nullptr) != NOERROR) return LastStatus;
  // An item that is present is kept whatever create says; a blank one is made only when it is
  // absent and create is not 0.
  bool present = ItemPresent() || (create != 0 && CreateBlankRichTextItem() == NOERROR);
  if (present) {
    IsConnected = 1;
    // Here the font table's status becomes the last status; Create calls the same method but does
    // not use its result.
    LastStatus = InitialFontTable();
  }
  return BindingResult();
}

STATUS NurvoRTItem::Create(const char* server, const char* dbPath, NOTEID noteId, const char* itemName,
                           int replace, const char* /*options*/) {
  if (State == nullptr) return nnstatus::kGeneralFailure;
  TakeServer(server);
  if (!TakeText(&DatabasePath, dbPath, true) || !TakeText(&ItemName, itemName, true)) return BindingResult();
  NoteId = noteId;
  State->ContainerType = kContainerRichText;
  if (OpenOwnedNote(nullptr, "", nullptr) != NOERROR) return LastStatus;
  // With replace set, the blank item is created even if one is present; without it, an existing
  // item is left alone. The ItemPresent test that follows decides on the connection, not the
  // status of the creation.
  if (replace != 0 || !ItemPresent()) CreateBlankRichTextItem();
  if (ItemPresent()) {
    IsConnected = 1;
    InitialFontTable();
  }
  return BindingResult();
}

// Of the arguments only noteId is stored. OpenOwnedNote works from the Server and DatabasePath the
// item already holds, and leaves IsConnected at 0.
STATUS NurvoRTItem::CopyItem(const char* /*server*/, const char* dbPath, NOTEID noteId,
                             const char* itemName, int /*flag*/) {
  if (State == nullptr) return nnstatus::kGeneralFailure;
  if (IsEmpty(dbPath)) return nnstatus::kEngineOpenFailed;
  NoteId = noteId;
  if (IsEmpty(itemName)) return nnstatus::kEngineOpenFailed;
  State->ContainerType = kContainerRichText;
  OpenOwnedNote(nullptr, "", nullptr);
  return BindingResult();
}

STATUS NurvoRTItem::ConnectDesignElement(const char* server, const char* dbPath, const char* name,
                                         const char* copyName, const char* pattern, const char* itemName) {
  if (State == nullptr) return nnstatus::kGeneralFailure;
  TakeText(&Server, server, false);
  TakeText(&DatabasePath, dbPath, false);
  State->DesignBody = 1;
  // Recorded before anything can fail, so the kind describes the element asked for even when the
  // open does not succeed.
  State->DesignKind = DesignKindOf(pattern);
  if (IsEmpty(itemName)) {
    ItemName.clear();
    return nnstatus::kEngineOpenFailed;
  }
  ItemName = itemName;
  // This follows the item name, not the pattern, so a caller of ConnectFormBody that names
  // $ImageData in any case sets it too.
  State->ImageData = nn::EqualsNoCase(ItemName, kImageDataItem) ? 1 : 0;
  State->ContainerType = kContainerRichText;
  // A null pattern is passed on as "", and an empty copy name as null, so the lookup sees one form
  // of "not given" for each.
  if (OpenOwnedNote(name, pattern != nullptr ? pattern : "", IsEmpty(copyName) ? nullptr : copyName) != NOERROR) {
    return LastStatus;
  }
  // The element was found by name, so its note ID is known only now; it is read back from the open
  // note to keep NoteId in step with NoteHandle.
  NSFNoteGetInfo(NoteHandle, _NOTE_ID, &NoteId);
  IsConnected = 0;
  // When the note opened but the item is absent and cannot be created, the result is still
  // NOERROR. Callers tell this case from a full binding by IsConnected, which stays 0.
  if (!ItemPresent() && CreateBlankRichTextItem() != NOERROR) return NOERROR;
  IsConnected = 1;
  return InitialFontTable();
}

STATUS NurvoRTItem::ConnectForm(const char* server, const char* dbPath, const char* name, const char* copyName) {
  return ConnectDesignElement(server, dbPath, name, copyName, kFormPattern, kBodyItem);
}

STATUS NurvoRTItem::ConnectSubform(const char* server, const char* dbPath, const char* name,
                                   const char* copyName) {
  return ConnectDesignElement(server, dbPath, name, copyName, kSubformPattern, kBodyItem);
}

STATUS NurvoRTItem::ConnectPage(const char* server, const char* dbPath, const char* name, const char* copyName) {
  return ConnectDesignElement(server, dbPath, name, copyName, kPagePattern, kBodyItem);
}

STATUS NurvoRTItem::ConnectSharedField(const char* server, const char* dbPath, const char* name,
                                       const char* copyName) {
  return ConnectDesignElement(server, dbPath, name, copyName, kSharedFieldPattern, kBodyItem);
}

STATUS NurvoRTItem::ConnectFrameSet(const char* server, const char* dbPath, const char* name,
                                    const char* copyName) {
  return ConnectDesignElement(server, dbPath, name, copyName, kFrameSetPattern, kFrameSetItem);
}

STATUS NurvoRTItem::ConnectImageResource(const char* server, const char* dbPath, const char* name,
                                         const char* copyName) {
  return ConnectDesignElement(server, dbPath, name, copyName, kImageResourcePattern, kImageDataItem);
}

STATUS NurvoRTItem::ConnectFileResource(const char* server, const char* dbPath, const char* name,
                                        const char* copyName) {
  return ConnectDesignElement(server, dbPath, name, copyName, kFileResourcePattern, kFileDataItem);
}

STATUS NurvoRTItem::ConnectXPage(const char* server, const char* dbPath, const char* name, const char* copyName) {
  // The completed name needs a local string that lives until ConnectDesignElement returns, because
  // only its character pointer is passed.
  std::string xsp = XspName(name);
  return ConnectDesignElement(server, dbPath, xsp.c_str(), copyName, kXPagePattern, kFileDataItem);
}

STATUS NurvoRTItem::ConnectCustomControl(const char* server, const char* dbPath, const char* name,
                                         const char* copyName) {
  std::string xsp = XspName(name);
  return ConnectDesignElement(server, dbPath, xsp.c_str(), copyName, kCustomControlPattern, kFileDataItem);
}

// The caller chooses pattern and item here. A pattern outside the table in DesignKindOf is still
// used for the lookup, but records kind 0.
STATUS NurvoRTItem::ConnectFormBody(const char* server, const char* dbPath, const char* name,
                                    const char* copyName, const char* pattern, const char* itemName) {
  return ConnectDesignElement(server, dbPath, name, copyName, pattern, itemName);
}
