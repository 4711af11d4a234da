// Opening databases, notes and design elements for the engine; directory
// paths; item data types.
#include "session/database_helpers.h"

#include "EngineServices.h"
#include "LSXLsiSession.h"
#include "session/made_paths.h"
#include "session/messages.h"

#include "nnotes/design.h"
#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Note opens of design elements always mark the note read.
constexpr WORD kDesignOpenFlags = 0x0100;
// Longest platform text of a failing note open kept in ScratchBuffer2.
constexpr WORD kStatusTextMax = 1024;

// stat follows symbolic links, so a link to a directory counts as one; a plain file or a failed
// stat gives false.
bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes one folder; a folder made here is noted as the run's.
bool MakeFolder(const std::string& path) {
  // The mode is narrowed by the process's umask. A level that is already there also gives false,
  // with errno left at EEXIST, which MakeOneLevel reads straight after; put nothing in between
  // that could change errno.
  if (::mkdir(path.c_str(), 0777) != 0) return false;
  NoteMadeFolder(path);
  return true;
}

// Accepts a level that something else created between the caller's IsDirectory check and the
// mkdir. EEXIST is also what a plain file of that name gives, so CreateDirectoryPath checks the
// whole path once more at its end.
bool MakeOneLevel(const std::string& path) { return MakeFolder(path) || errno == EEXIST; }

// Class of the design notes a pattern selects: "*" alone means shared fields.
WORD DesignClassOf(const char* pattern) {
  // A null pattern falls to the form class, the same as any pattern other than a lone "*".
  return pattern != nullptr && std::strcmp(pattern, "*") == 0 ? NOTE_CLASS_FIELD : NOTE_CLASS_FORM;
}

bool IsEmpty(const char* text) { return text == nullptr || text[0] == '\0'; }

// Does nothing unless the caller asked for decryption and the note is sealed, so callers can run
// it on every note they open. The signed state is not asked for, hence the null second argument.
void DecryptWhenSealed(NOTEHANDLE note, int decrypt, void* key) {
  if (decrypt == 0) return;
  BOOL sealed = FALSE;
  NSFNoteIsSignedOrSealed(note, nullptr, &sealed);
  if (sealed) NSFNoteDecrypt(note, 0, key);
}

// Turns an open design note into a new, unsaved copy named after copyName.
STATUS CopyUnderFreeName(DBHANDLE db, const char* copyName, const char* pattern, NOTEHANDLE* note) {
  // Handle ownership turns on the result. On success the source note is closed and *note holds the
  // copy; on failure the copy is closed and *note is still the open source, which the caller has
  // to close.
  NOTEHANDLE copy = NULLHANDLE;
  STATUS s = NSFNoteCopy(*note, &copy);
  if (s != NOERROR) return s;
  ORIGINATORID oid{};
  // The in-memory copy still carries the identity of its source. A fresh originator ID makes it a
  // document of its own.
  s = NSFDbGenerateOID(db, &oid);
  std::string name;
  if (s == NOERROR) s = FreeCopyName(db, copyName, pattern, kMaxCopyNameSuffix, &name);
  if (s == NOERROR) {
    NSFNoteSetInfo(copy, _NOTE_OID, &oid);
    // With note ID 0 the copy no longer refers to the stored source note, so a later update adds a
    // new note and does not write over the old one.
    NOTEID none = 0;
    NSFNoteSetInfo(copy, _NOTE_ID, &none);
    WORD length = static_cast<WORD>(name.size());
    s = NSFItemSetText(copy, "$TITLE", name.c_str(), length);
    if (s == NOERROR) s = NSFItemSetText(copy, "$$ScriptName", name.c_str(), length);
  }
  if (s != NOERROR) {
    NSFNoteClose(copy);
    return s;
  }
  // The source is closed only here, after every step that can fail, because the failure paths hand
  // it back open.
  NSFNoteClose(*note);
  *note = copy;
  return NOERROR;
}

} // namespace

STATUS FreeCopyName(DBHANDLE db, const char* copyName, const char* pattern, int maxSuffix,
                    std::string* out) {
  // For copyName "Main" the candidates are "Main", "Main1", "Main2" and so on up to maxSuffix,
  // which is itself tried. With maxSuffix 0 only the plain name is tested.
  for (int n = 0; n <= maxSuffix; ++n) {
    std::string candidate = n == 0 ? std::string(copyName) : copyName + std::to_string(n);
    NOTEID found = 0;
    STATUS s = NIFFindDesignNoteExt(db, candidate.c_str(), NOTE_CLASS_FORM, pattern, &found, 0);
    // "Not found" is the success case here: nobody bears the candidate. ERR strips the flag bits a
    // status can carry, so the comparison sees the bare code.
    if (ERR(s) == nnstatus::kNotFound) {
      *out = std::move(candidate);
      return NOERROR;
    }
    // A status other than "not found" says nothing about whether the name is free, so the search
    // stops and passes it on. NOERROR means the name is taken and the loop goes on.
    if (s != NOERROR) return s;
  }
  AddInLogMessageText("Larim: No free name for a copy of design element '%s' ('%s' to '%s%d' are taken)",
                      NOERROR, copyName, copyName, copyName, maxSuffix);
  return nnstatus::kGeneralFailure;
}

int CreateDirectoryPath(const char* path) {
  if (IsEmpty(path)) return 0;
  std::string whole(path);
  // The change is made on a copy. The two messages about the whole path print the caller's
  // spelling, while the one about a single level prints the converted prefix.
  for (char& c : whole) {
    if (c == '\\') c = '/';
  }
  // Short cut for the common cases: the directory exists, or only its last level is missing and
  // one mkdir settles it. It comes before the length check, so the limit applies only when parent
  // levels may have to be made.
  if (IsDirectory(whole) || MakeFolder(whole)) return 1;
  if (whole.size() > kMaxPathLength) {
    AddInLogMessageText("Failed to create directory '%s' as it exceeded length allowed", NOERROR, path);
    return 0;
  }
  // The search starts at index 1 so that a leading '/' does not yield an empty prefix. "/a/b/c"
  // gives "/a" and then "/a/b"; the last level has no separator after it and is made below the
  // loop.
  for (std::size_t at = whole.find('/', 1); at != std::string::npos; at = whole.find('/', at + 1)) {
    std::string prefix = whole.substr(0, at);
    // Existing levels are skipped without trying mkdir, which on a parent the process may not
    // write to can fail with something other than EEXIST.
    if (IsDirectory(prefix)) continue;
    if (!MakeOneLevel(prefix)) {
      AddInLogMessageText("Failed to create directory '%s' with error code %d", NOERROR, prefix.c_str(), -1);
      return 0;
    }
  }
  // The result is not looked at, since the directory check that follows decides the answer.
  if (!IsDirectory(whole)) MakeOneLevel(whole);
  if (IsDirectory(whole)) return 1;
  AddInLogMessageText("Directory '%s' inaccessible", NOERROR, path);
  return 0;
}

STATUS OpenDatabaseByName(LSXLsiSession* session, const char* server, const char* path,
                          DBHANDLE* retDb) {
  // The handle is cleared before the arguments are checked, so a caller that passes retDb finds
  // NULLHANDLE after an early failure.
  if (retDb != nullptr) *retDb = NULLHANDLE;
  if (IsEmpty(path) || retDb == nullptr) {
    ReportMessage("LARIM: Invalid database name");
    return nnstatus::kMissingArgument;
  }
  char netPath[MAXPATH] = "";
  if (!IsEmpty(server) && server[0] != ' ') {
    STATUS s = OSPathNetConstruct(nullptr, server, path, netPath);
    // The limit is tested on the joined name, so the server part uses up some of the 256 bytes
    // too.
    if (s == NOERROR && std::strlen(netPath) > kMaxPathLength) s = nnstatus::kBadArgument;
    if (s != NOERROR) {
      if (session != nullptr) OSLoadString(NULLHANDLE, s, session->MessageBuffer, LSXLsiSession::kMessageBufferSize);
      ReportMessage("LARIM: Invalid server-database name");
      return s;
    }
  } else if (std::strlen(path) > kMaxPathLength) {
    // The database open takes at most 256 characters; a longer path is no
    // database name it could open.
    ReportMessage("LARIM: Invalid database name");
    return nnstatus::kMissingArgument;
  } else {
    std::snprintf(netPath, sizeof netPath, "%s", path);
  }
  STATUS s = NSFDbOpen(netPath, retDb);
  if (s != NOERROR) {
    // The line names the database and why, so a user can tell a wrong path
    // from a folder or a file that is no database.
    char reason[256] = "";
    OSLoadString(NULLHANDLE, s, reason, sizeof reason);
    // Room for both texts in full: the fixed wording takes 34 characters, which leaves the 48
    // spare bytes enough for it and the terminating NUL.
    char line[MAXPATH + sizeof reason + 48];
    std::snprintf(line, sizeof line, "LARIM: Unable to open database. %s: %s", netPath, reason);
    ReportMessage(line);
    // The reason is loaded a second time because the local text serves only the message line,
    // while callers read MessageBuffer after the failure.
    if (session != nullptr) OSLoadString(NULLHANDLE, s, session->MessageBuffer, LSXLsiSession::kMessageBufferSize);
    return s;
  }
  return NOERROR;
}

STATUS CloseNoteAndDatabase(DBHANDLE db, NOTEHANDLE note) {
  // The note goes first because its handle depends on the open database. Callers keep their own
  // status in a variable, as the constant result here says nothing about the work done before.
  if (note != NULLHANDLE) NSFNoteClose(note);
  if (db != NULLHANDLE) NSFDbClose(db);
  return NOERROR;
}

STATUS OpenNoteByUnid(DBHANDLE db, const UNID* unid, NOTEHANDLE* retNote, WORD openFlags,
                      int decrypt, void* key) {
  if (retNote == nullptr || unid == nullptr) return nnstatus::kBadArgument;
  *retNote = NULLHANDLE;
  STATUS s = NSFNoteOpenByUNID(db, unid, openFlags, retNote);
  if (s != NOERROR) {
    ReportMessage("LARIM: Unable to find note using Universal ID.");
    return s;
  }
  // Runs only after a successful open. The caller owns the note from here on and has to close it.
  DecryptWhenSealed(*retNote, decrypt, key);
  return NOERROR;
}

STATUS FindDesignNote(LSXLsiSession* session, DBHANDLE db, const char* name, const char* pattern,
                      NOTEID* noteId) {
  STATUS s = NIFFindDesignNoteExt(db, name, DesignClassOf(pattern), pattern, noteId, 0);
  // Suppression and a null session silence only the message; the status reaches the caller either
  // way. The session is needed because the text is built in its ScratchBuffer1, whose former
  // content is lost.
  if (s != NOERROR && MessageSuppressionFlag == 0 && session != nullptr) {
    std::snprintf(session->ScratchBuffer1, LSXLsiSession::kScratchBufferSize,
                  "LARIM: Unable to find design element '%s'.", name);
    ReportMessage(session->ScratchBuffer1);
  }
  return s;
}

STATUS OpenDesignNote(LSXLsiSession* session, DBHANDLE db, NOTEID noteId, const char* name,
                      const char* pattern, const char* copyName, NOTEHANDLE* retNote,
                      DWORD openFlags, int decrypt, void* key) {
  if (retNote == nullptr) return nnstatus::kBadArgument;
  *retNote = NULLHANDLE;
  // A name takes precedence: the lookup replaces the noteId passed in. Without a name, noteId is
  // opened as given and pattern matters only for the copy name.
  if (!IsEmpty(name)) {
    STATUS s = FindDesignNote(session, db, name, pattern, &noteId);
    if (s != NOERROR) return s;
  }
  NOTEHANDLE note = NULLHANDLE;
  // The two opens take flags of different width: the extended one a DWORD, the plain one a WORD.
  // kDesignOpenFlags goes into both, so the choice does not change how the note is marked.
  STATUS s = openFlags != 0 ? NSFNoteOpenExt(db, noteId, openFlags | kDesignOpenFlags, &note)
                            : NSFNoteOpen(db, noteId, kDesignOpenFlags, &note);
  if (s != NOERROR) {
    ReportMessage("LARIM: Unable to find note using NoteID.");
    if (session != nullptr) {
      OSLoadString(NULLHANDLE, s, session->ScratchBuffer2, kStatusTextMax);
      ReportMessage(session->ScratchBuffer2);
    }
    return s;
  }
  // Decryption comes before the copy, so that the copy is made from the decrypted note.
  DecryptWhenSealed(note, decrypt, key);
  if (!IsEmpty(copyName)) {
    s = CopyUnderFreeName(db, copyName, pattern, &note);
    if (s != NOERROR) {
      // CopyUnderFreeName leaves the source open when it fails, and *retNote is still NULLHANDLE,
      // so this is the only place that can release it.
      NSFNoteClose(note);
      return s;
    }
  }
  *retNote = note;
  return NOERROR;
}

STATUS OpenDatabaseAndDesignNote(LSXLsiSession* session, const char* server, const char* path,
                                 NOTEID noteId, const char* name, const char* pattern,
                                 const char* copyName, DBHANDLE* retDb, NOTEHANDLE* retNote,
                                 DWORD openFlags, int decrypt, void* key) {
  if (retDb == nullptr || retNote == nullptr) return nnstatus::kBadArgument;
  *retNote = NULLHANDLE;
  STATUS s = OpenDatabaseByName(session, server, path, retDb);
  if (s != NOERROR) return s;
  s = OpenDesignNote(session, *retDb, noteId, name, pattern, copyName, retNote, openFlags, decrypt, key);
  if (s != NOERROR) {
    // The caller gets both handles or neither. After success it owns them and can release them
    // together with CloseNoteAndDatabase.
    NSFDbClose(*retDb);
    *retDb = NULLHANDLE;
    *retNote = NULLHANDLE;
  }
  return s;
}

WORD GetItemDataType(NOTEHANDLE note, const char* name) {
  // 0 stands for a missing name, a missing item and any other failed lookup alike.
  if (IsEmpty(name)) return 0;
  WORD type = 0;
  if (NSFItemInfo(note, name, static_cast<WORD>(std::strlen(name)), nullptr, &type, nullptr, nullptr) != NOERROR) {
    return 0;
  }
  return type;
}

std::string NoteUnidText(NOTEHANDLE note) {
  ORIGINATORID oid{};
  if (note != NULLHANDLE) NSFNoteGetInfo(note, _NOTE_OID, &oid);
  // Only the file and note parts go in; the sequence parts of the originator ID change with each
  // revision and would make the text differ for the same document. A null note leaves oid zeroed
  // and gives the text of a zero UNID.
  const UNID unid{oid.File, oid.Note};
  char text[UNID_TEXT_SIZE];
  UnidToText(&unid, text);
  return text;
}

namespace {

// One design note by name, class and flag pattern (null: by name and class).
int FindDesignNote(DBHANDLE db, const char* name, WORD noteClass, const char* pattern, NOTEID* noteId) {
  if (db == NULLHANDLE || IsEmpty(name)) return 0;
  NOTEID found = 0;
  const STATUS status = pattern != nullptr ? NIFFindDesignNoteExt(db, name, noteClass, pattern, &found, 0)
                                           : NIFFindDesignNote(db, name, noteClass, &found);
  if (status != NOERROR) return 0;
  // *noteId is written only on a hit; after a 0 it keeps what the caller had in it.
  if (noteId != nullptr) *noteId = found;
  return 1;
}

} // namespace

int FindFormNote(LSXLsiSession*, DBHANDLE db, const char* name, NOTEID* noteId) {
  // A form carries none of the flags that mark the other design kinds kept
  // in the form class (subforms, pages, resources, framesets, XPages ...).
  return FindDesignNote(db, name, NOTE_CLASS_FORM, "-FQMUGXWy#i:|@0nK;g~%z^", noteId);
}

int FindXPageNote(LSXLsiSession*, DBHANDLE db, const char* name, NOTEID* noteId) {
  return FindDesignNote(db, name, NOTE_CLASS_FORM, "*gK", noteId);
}

int FindThemeNote(LSXLsiSession*, DBHANDLE db, const char* name, NOTEID* noteId) {
  return FindDesignNote(db, name, NOTE_CLASS_FORM, "*~Cg", noteId);
}

int FindSubformNote(LSXLsiSession*, DBHANDLE db, const char* name, NOTEID* noteId) {
  return FindDesignNote(db, name, NOTE_CLASS_FORM, "(+U-40n*", noteId);
}

int FindStyleSheetNote(LSXLsiSession*, DBHANDLE db, const char* name, NOTEID* noteId) {
  return FindDesignNote(db, name, NOTE_CLASS_FORM, "+=", noteId);
}

int FindSharedFieldNote(LSXLsiSession*, DBHANDLE db, const char* name, NOTEID* noteId) {
  // The null pattern selects the lookup by name and class alone. The class already singles out
  // shared fields, so no flags are needed.
  return FindDesignNote(db, name, NOTE_CLASS_FIELD, nullptr, noteId);
}

int FindPageNote(LSXLsiSession*, DBHANDLE db, const char* name, NOTEID* noteId) {
  return FindDesignNote(db, name, NOTE_CLASS_FORM, "(+-*W", noteId);
}

int FindJavaScriptLibraryNote(LSXLsiSession*, DBHANDLE db, const char* name, NOTEID* noteId, int clientSide) {
  // Script libraries are looked up in the filter class, not the form class used for most finders
  // here; clientSide only switches the flag pattern.
  return FindDesignNote(db, name, NOTE_CLASS_FILTER, clientSide != 0 ? "+h" : "+.", noteId);
}

int FindLotusScriptLibraryNote(LSXLsiSession*, DBHANDLE db, const char* name, NOTEID* noteId) {
  return FindDesignNote(db, name, NOTE_CLASS_FILTER, "(+s-jh.*", noteId);
}

int FindFileResourceNote(LSXLsiSession*, DBHANDLE db, const char* name, NOTEID* noteId) {
  return FindDesignNote(db, name, NOTE_CLASS_FORM, "+g-K[];`,", noteId);
}

int FindCustomControlNote(LSXLsiSession*, DBHANDLE db, const char* name, NOTEID* noteId) {
  return FindDesignNote(db, name, NOTE_CLASS_FORM, "*g;", noteId);
}

// The walk ends at the platform's first non-zero answer (546 at the end of
// the items); it is never restarted.
int NoteHasItemType(NOTEHANDLE note, WORD dataType) {
  if (note == NULLHANDLE) return 0;
  BLOCKID item{};
  WORD type = 0;
  // No item name is given, so the walk starts at the note's first item whatever it is called.
  STATUS s = NSFItemInfo(note, nullptr, 0, &item, &type, nullptr, nullptr);
  while (s == NOERROR) {
    if (type == dataType) return 1;
    // item is passed by value as the current position and by address to receive the next one, so
    // each call moves the walk on by one item.
    s = NSFItemInfoNext(note, item, nullptr, 0, &item, &type, nullptr, nullptr);
  }
  return 0;
}
