// The Message Store steps of the message processor (see message_store.h).
//
// A $FILE value, as stored: the type word 3, the file object (36 bytes:
// object type, object ID, name length, host type, compression, attributes,
// flags, file size, created, modified), then the file name.
#include "processor/message_store.h"

#include "EngineServices.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "processor/id_text.h"
#include "processor/job_context.h"
#include "processor/message_store_recipients.h"
#include "processor/running_product.h"
#include "processor/text_helpers.h"
#include "processor/zelk_settings.h"

#include "nnotes/fileobject.h"
#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/ods.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"
#include "nnotes/timedate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>

namespace {

constexpr std::size_t kFormArea = 63;        // 62 characters
constexpr std::size_t kSubjectArea = 80;     // 79 characters
constexpr std::size_t kItemNameArea = 64;    // 63 characters
constexpr WORD kTrailerLineLimit = 256;      // translated settings
constexpr std::size_t kLinkMessageArea = 201;
constexpr DWORD kObjectPiece = 16000;        // bytes moved per read and write
constexpr STATUS kFlagBits = 0x3FFF;         // status without the platform's flag bits
constexpr WORD kDataTypeWord = 2;
constexpr char kLinkComment[] = "Link to Plenthorn Message Store";
constexpr char kDefaultNotice[] = "Original message copied to Plenthorn Message Store";
constexpr char kZeroView[] = "00000000000000000000000000000000";
constexpr char kLineFont[] = "Plain Black 10pt Courier";
constexpr char kNoticeFont[] = "+Bold +Italic DarkRed 10pt";

// The test is strict, so Debug(2) holds from level 3 upwards. The steps that read job->DebugLevel
// instead follow the job's own level, and the two can differ.
bool Debug(WORD above) { return HookDebugLevel.load() > above; }

// Signed messages and stored forms are copied when the flags begin with
// "*" or "+", or hold the digit given.
bool FlagsSelect(const char* flags, char digit) {
  // A set of "15" selects signed messages and stored forms but no "*" behaviour; empty flags
  // select nothing, because strchr finds no digit in them.
  return flags[0] == '*' || flags[0] == '+' || std::strchr(flags, digit) != nullptr;
}

// The monitor job's filters on the form and the title of a stored form.
bool FilteredOut(ZelkJobContext* job, const char* form, const char* title) {
  const ZelkSettings& settings = *job->Settings;
  NOTEHANDLE message = job->SourceNote;
  char safeForm[kLogSafeTextSize];
  LogSafeText(form, safeForm, sizeof safeForm);
  // An empty form name is not a plain mail form, so with RestrictToMail set a message without a
  // Form item is skipped here, even when it carries a stored form.
  if (settings.RestrictToMail != 0 && !IsPlainMailForm(form)) {
    if (Debug(1)) {
      char subject[kSubjectArea] = {};
      NSFItemGetText(message, "Subject", subject, sizeof subject);
      char safe[kLogSafeTextSize];
      AddInLogMessageText("%s: Skipping because of '%s' form. Subject=%s", NOERROR, ProductTitle(), safeForm,
                          LogSafeText(subject, safe, sizeof safe));
    }
    return true;
  }
  // This test stands ahead of the ZELKExcludeForm list, so a report is skipped without being named
  // there; one that passes is still compared with the list.
  if (strcasecmp(form, "NonDelivery Report") == 0 && SkipNonDeliveryReport(message)) return true;
  if (form[0] == '\0' && title[0] == '\0') return false;
  // The configured count is capped at the size of the name array, so a larger value cannot send
  // the loop past its end.
  const int count = std::min<int>(settings.ExcludeFormCount, kExcludeFormMax);
  for (int i = 0; i < count; ++i) {
    const char* name = settings.ExcludeForms[i];
    if (form[0] != '\0' && strcasecmp(form, name) == 0) {
      if (Debug(1)) {
        AddInLogMessageText("%s: Form '%s' is excluded specifically by ZELKExcludeForm in AddIn (hnote=%ld)",
                            NOERROR, ProductTitle(), safeForm, static_cast<long>(message));
      }
      return true;
    }
    if (title[0] != '\0' && strcasecmp(title, name) == 0) {
      if (Debug(1)) {
        char safeTitle[kLogSafeTextSize];
        AddInLogMessageText(
            "%s: Stored form '%s' is excluded specifically by ZELKExcludeForm in AddIn (hnote=%ld)", NOERROR,
            ProductTitle(), LogSafeText(title, safeTitle, sizeof safeTitle), static_cast<long>(message));
      }
      return true;
    }
  }
  return false;
}

// The trailer's text lines: the series' first setting must have a value;
// the lines go in from 10 down to 1, each in front of the body's first
// text, so that they stand in the order 1 to 10.
void AppendTrailerLines(NurvoRTChunk* chunk, const char* series) {
  char name[40];
  char line[kTrailerLineLimit + 1];
  std::snprintf(name, sizeof name, "%s1", series);
  if (ReadIniStringTranslated(name, line, kTrailerLineLimit) == 0) return;
  chunk->AppendNewLines(1, 0);
  for (int n = 10; n >= 1; --n) {
    std::snprintf(name, sizeof name, "%s%d", series, n);
    if (ReadIniStringTranslated(name, line, kTrailerLineLimit) == 0) continue;
    chunk->AppendText(line, static_cast<WORD>(std::strlen(line) + 1), kLineFont);
  }
}

// The trailer of a copied message: lines, a document link to the copy and
// the notice, placed around the body's first text.
void AppendTrailer(ZelkJobContext* job, MessageStoreCall* call, NurvoRTItem* item) {
  if (Debug(2)) AddInLogMessageText("DBG: spec_unid=%s", NOERROR, call->CopyUnid);
  // Mixed recipients get the internal text series unless MessageStoreMixedText is on. Only class 2
  // chooses ZELKMessageStoreText; the 0 that remains when no store domains are configured
  // therefore takes the mixed series.
  if (call->MixClass == 1 && job->Settings->MessageStoreMixedText == 0) call->MixClass = 2;
  std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk("Text 1"));
  if (!chunk) return;
  // Every append below goes by the PositionFlag in force at that moment, so the assignments
  // between the calls are part of the layout: moving a call across one of them moves its text to
  // the other side of the body's first text.
  chunk->PositionFlag = 0;
  AppendTrailerLines(chunk.get(), call->MixClass == 2 ? "ZELKMessageStoreText" : "ZELKMessageStoreMixedText");
  chunk->AppendNewLines(0, 1);

  chunk->PositionFlag = 1;
  const char* server = job->Settings->StoreServer;
  // The link joins StoreDbReplicaId to CopyUnid, so both must still describe the database that
  // took the copy. RotateStoreDatabases replaces the replica ID, which is why it may run only
  // after the trailer is written. The all-zero view makes this a link to a document without naming
  // a view.
  chunk->AppendLink("", 0, job->StoreDbReplicaId, kZeroView, call->CopyUnid, kLinkComment,
                    static_cast<WORD>(sizeof kLinkComment - 1), server, static_cast<WORD>(std::strlen(server)), "", 0);
  if (chunk->StatusWord != NOERROR) {
    AddInLogMessageText("%s: Link to the Message Store copy not added", chunk->StatusWord, ProductTitle());
  }

  chunk->PositionFlag = 0;
  // The area holds the longest setting (200 characters), the longest element kind, the five
  // characters of " (", ")" and ": ", and the terminator, so neither snprintf below is cut and
  // "used" stays within the area.
  char notice[kLinkMessageArea + kElementKindNameSize + 8] = {};
  if (OSGetEnvironmentString("ZELKMessageStoreLinkMsg", notice, kLinkMessageArea) == FALSE || notice[0] == '\0') {
    CopyFixedText(notice, kDefaultNotice);
  }
  std::size_t used = std::strlen(notice);
  // Reason is set only for a copy made because of the body's content. A copy made by the gate has
  // an empty one here, so its notice ends in ": " without brackets.
  if (call->Reason[0] != '\0') {
    used += std::snprintf(notice + used, sizeof notice - used, " (%s)", call->Reason);
  }
  std::snprintf(notice + used, sizeof notice - used, ": ");
  chunk->AppendText(notice, static_cast<WORD>(std::strlen(notice)), kNoticeFont);
  chunk->PositionFlag = 1;
}

// Objects allocated in the store exist independently of the note that names them. When that note
// is not saved, they have to be released one by one or they would stay in the database with
// nothing pointing to them.
void FreeObjects(DBHANDLE storeDb, const std::vector<DWORD>& objects) {
  for (DWORD id : objects) NSFDbFreeObject(storeDb, id);
}

// The UNID text of an originator ID: its usual 32 digits.
void UnidText(const ORIGINATORID& oid, char* unid) {
  FormatIdPair(&oid, unid, kCopyUnidSize, false, false);
}

} // namespace

bool IsPlainMailForm(const char* form) {
  for (const char* mail : {"Memo", "Reply", "SimplifiedReply", "Appointment"}) {
    if (strcasecmp(form, mail) == 0) return true;
  }
  return false;
}

bool SkipNonDeliveryReport(NOTEHANDLE message) {
  char recipient[132] = {};
  ReadIniStringTranslated("ZELKJournalingRecipient", recipient, sizeof recipient - 1);
  char intended[1024] = {};
  NSFItemGetText(message, "IntendedRecipient", intended, sizeof intended);
  // Skipping is the default: a report gets through only when both names are known and differ. With
  // the setting "Journal/Org", an IntendedRecipient of "journal/org" is skipped, "Ann/Org" is
  // rendered, and a report without that item is skipped.
  return recipient[0] == '\0' || intended[0] == '\0' || strcasecmp(intended, recipient) == 0;
}

bool MessageStoreActive(const ZelkJobContext* job) {
  // RunMessageStoreGate and BindEmptyBodyForCopy use job->Settings without testing it, so this
  // check has to come before them. The null test must also stay in front of the flags it protects.
  return job->ByProcessor != 0 && job->JobMode == kJobModeMonitor && job->StoreDbHandle != NULLHANDLE &&
         job->Settings != nullptr && job->Settings->StoreFlags[0] != '\0';
}

bool RunMessageStoreGate(ZelkJobContext* job, MessageStoreCall* call) {
  NOTEHANDLE message = job->SourceNote;
  const char* flags = job->Settings->StoreFlags;
  BOOL isSigned = FALSE;
  BOOL isSealed = FALSE;
  if (NSFNoteIsSignedOrSealed(message, &isSigned, &isSealed) != FALSE) {
    call->Signed = isSigned != FALSE;
    call->Encrypted = isSealed != FALSE;
    // Encryption wins over a signature and needs no particular flag; a message that is only signed
    // is copied when the flags select '1'. One that is both is recorded as "Encrypted".
    const char* reason = call->Encrypted ? "Encrypted" : call->Signed && FlagsSelect(flags, '1') ? "Signed" : nullptr;
    if (reason != nullptr) {
      CopyToMessageStore(job, message, job->StoreDbHandle, call->CopyUnid, reason, &call->MixClass);
      // Stored first means "attempted", whatever the outcome, which keeps the stored-form step
      // below from trying again. The end of the gate turns it back to false if CopyUnid shows that
      // no copy was made.
      call->Stored = true;
    }
  }

  char form[kFormArea] = {};
  char title[kFormArea] = {};
  NSFItemGetText(message, "Form", form, sizeof form);
  if (NSFItemIsPresent(message, "$TITLE", MAXWORD) != FALSE) NSFItemGetText(message, "$TITLE", title, sizeof title);
  if (Debug(2)) {
    const char* body = NSFItemIsPresent(message, "$Body", MAXWORD) != FALSE ? "a" : "no";
    char safeForm[kLogSafeTextSize];
    LogSafeText(form, safeForm, sizeof safeForm);
    if (title[0] == '\0') {
      AddInLogMessageText("%s: Form is '%s' and there is %s stored form in AddIn (hnote=%ld)", NOERROR,
                          ProductTitle(), safeForm, body, static_cast<long>(message));
    } else {
      char safeTitle[kLogSafeTextSize];
      AddInLogMessageText("%s: Form is '%s' with stored form '%s' and there is %s $Body in AddIn (hnote=%ld)",
                          NOERROR, ProductTitle(), safeForm, LogSafeText(title, safeTitle, sizeof safeTitle), body,
                          static_cast<long>(message));
    }
  }
  // The filters run after the copy above, so an encrypted or signed message can be in the store
  // even though its form makes the job skip it.
  if (FilteredOut(job, form, title)) return true;

  // Only a message without a Form name counts as a stored-form message here; one that names its
  // form is left to the content test in CopyContentAndAddTrailer, even if it also holds $Body.
  if (form[0] == '\0' && !call->Stored && FlagsSelect(flags, '5') &&
      (NSFItemIsPresent(message, "$Body", MAXWORD) != FALSE ||
       NSFItemIsPresent(message, "$Body_StoredForm", MAXWORD) != FALSE ||
       NSFItemIsPresent(message, "$TITLE", MAXWORD) != FALSE)) {
    CopyToMessageStore(job, message, job->StoreDbHandle, call->CopyUnid, "Stored Form", &call->MixClass);
    call->Stored = true;
  }
  // One attempt per message: a refused or failed copy is not tried again.
  if (call->Stored && call->CopyUnid[0] == '-') call->Stored = false;
  return false;
}

bool BindEmptyBodyForCopy(ZelkJobContext* job, const MessageStoreCall* call, NurvoRTItem* item) {
  const bool linkOnly = job->Settings->MessageStoreLinkOnly != 0;
  // A message copied only for its signature or stored form keeps its own body unless link only is
  // set. An encrypted one gets the empty Body in either case.
  if (!call->Stored || !(call->Encrypted || linkOnly)) return false;
  if (job->DebugLevel > 2) {
    AddInLogMessageText("Inside msg_store and sealed_flag=%s and linkonly=%s", NOERROR,
                        call->Encrypted ? "True" : "False", linkOnly ? "True" : "False");
  }
  item->CreateBackend(job->SourceNote, "Body", 1);
  return true;
}

bool CopyContentAndAddTrailer(ZelkJobContext* job, MessageStoreCall* call, NurvoRTItem** item,
                              bool storedFormPending) {
  call->Reason[0] = '\0';
  ZelkSettings* settings = job->Settings;
  if (settings != nullptr && job->StoreDbHandle != NULLHANDLE && settings->StoreFlags[0] != '\0' && !call->Stored) {
    if (Debug(2)) AddInLogMessageText("DBG: Inside Message Store logic", NOERROR);
    // A "-" left by the gate means a copy was already refused or failed, so the body is not even
    // searched. On a match FindElementOfKinds also fills in Reason, which goes both into the
    // copy's $MsgStoreReason and into the notice.
    if (call->CopyUnid[0] != '-' && FindElementOfKinds(*item, settings->StoreFlags, call->Reason) == 1) {
      if (Debug(2)) AddInLogMessageText("DBG: Inside IncludesForbidden", NOERROR);
      CopyToMessageStore(job, job->SourceNote, job->StoreDbHandle, call->CopyUnid, call->Reason, &call->MixClass);
      if (call->CopyUnid[0] != '-') call->Stored = true;
      // Link only throws the bound content away and starts an empty Body to hold just the trailer.
      // It waits while a stored form is still to be rendered, since the item is then kept as it
      // is.
      if (call->Stored && settings->MessageStoreLinkOnly != 0 && !storedFormPending) {
        if (Debug(2)) AddInLogMessageText("DBG: Inside link only", NOERROR);
        // The session is read before the delete because the new item needs it and the old one can
        // no longer be asked. If the allocation fails, *item is null and the false result tells
        // the caller not to use it.
        LSXLsiSession* session = (*item)->Session;
        delete *item;
        *item = new (std::nothrow) NurvoRTItem(session);
        if (*item == nullptr) {
          AddInLogMessageText("%s: Error recreating message", nnstatus::kNoMemory, ProductTitle());
          return false;
        }
        (*item)->CreateBackend(job->SourceNote, "Body", 1);
      }
    } else {
      call->Reason[0] = '\0';
    }
  }
  // This also serves copies the gate made earlier, not just the content copy above. An item that
  // is not connected gets no trailer, but its copy stays in the store.
  if (call->Stored && call->CopyUnid[0] != '-' && (*item)->IsConnected != 0) AppendTrailer(job, call, *item);
  return true;
}

void RotateStoreDatabases(ZelkJobContext* job, const MessageStoreCall* call) {
  ZelkSettings* settings = job->Settings;
  if (job->ByProcessor == 0 || !call->Stored || settings == nullptr || settings->StoreDbCount <= 1) return;
  if (job->DebugLevel > 2) AddInLogMessageText("Inside from_addin and msg_stored at %d", NOERROR, 4282);
  const int count = std::min<int>(settings->StoreDbCount, kStoreDbSlots);
  job->StoreDbHandle = NULLHANDLE;
  ++job->StoreDbIndex;
  // Each slot is tried at most once, starting after the current one, so the current database is
  // the last choice. With three databases and index 2, the index becomes 3, wraps to 0, and then 1
  // and 2 follow. Slots marked 'B' or without a handle are passed over. If none is usable,
  // StoreDbHandle stays null, and MessageStoreActive is then false for the job.
  for (int tries = 0; tries < count && job->StoreDbHandle == NULLHANDLE; ++tries) {
    if (job->StoreDbIndex < 0 || job->StoreDbIndex >= count) job->StoreDbIndex = 0;
    const int i = job->StoreDbIndex;
    if (settings->StoreDbMarks[i] == 'B' || job->StoreDbHandles[i] == NULLHANDLE) {
      ++job->StoreDbIndex;
      continue;
    }
    // Handle and replica ID change together: the trailer's link is built from the replica ID, and
    // a mismatch would point it at the wrong database.
    job->StoreDbHandle = job->StoreDbHandles[i];
    CopyFixedText(job->StoreDbReplicaId, settings->StoreDbReplicaIds[i]);
  }
}

STATUS CopyToMessageStore(ZelkJobContext* job, NOTEHANDLE message, DBHANDLE storeDb, char* unid,
                          const char* reason, WORD* mixClass) {
  // The "-" is written before anything can fail, so every early return leaves it in place, and
  // only a successful save replaces it. Callers must judge by unid and not by the status, which is
  // also NOERROR when the recipients refuse the copy.
  CopyTextBounded(unid, kCopyUnidSize, "-");
  if (storeDb == NULLHANDLE) return NOERROR;
  if (MatchMessageStoreRecipients(job, message, mixClass) == 0) return NOERROR;

  NOTEHANDLE copy = NULLHANDLE;
  ORIGINATORID oid{};
  BOOL isSigned = FALSE;
  BOOL isSealed = FALSE;
  const bool whole = NSFNoteIsSignedOrSealed(message, &isSigned, &isSealed) != FALSE;
  STATUS status = whole ? NSFNoteCopy(message, &copy) : NSFNoteCreate(storeDb, &copy);
  if (status != NOERROR) {
    AddInLogMessageText("%s: Warning. Cannot create note in %s database", status, ProductTitle(), "Message Store");
    return status;
  }
  if (whole) {
    // A signed or sealed note is kept whole, under a new identity in the store.
    if (NSFDbGenerateOID(storeDb, &oid) != NOERROR) NSFNoteGetInfo(message, _NOTE_OID, &oid);
    // A zero note ID makes the update below create a new note instead of addressing an existing
    // one, and the database handle directs it into the store. Without these two the copy would
    // still carry the source note's ID and database.
    const NOTEID none = 0;
    NSFNoteSetInfo(copy, _NOTE_OID, &oid);
    NSFNoteSetInfo(copy, _NOTE_ID, &none);
    NSFNoteSetInfo(copy, _NOTE_DB, &storeDb);
  } else {
    NSFNoteGetInfo(copy, _NOTE_OID, &oid);
  }
  char text[kCopyUnidSize] = {};
  UnidText(oid, text);

  std::vector<DWORD> objects;
  // The items go in before BuildReadersField runs, because that step reads the message's recipient
  // items only where the copy holds an item of the same name.
  if (!whole) CopyItemsToStoreNote(job, message, storeDb, copy, &objects);
  // A copy without its readers field would be open to everyone with access
  // to the store: it is not saved.
  status = BuildReadersField(job, message, copy);
  if (status == NOERROR) {
    TIMEDATE now;
    OSCurrentTIMEDATE(&now);
    status = NSFItemSetTime(copy, "PostedDate", &now);
    if (status == NOERROR) status = NSFItemSetText(copy, "$MsgStoreReason", reason, MAXWORD);
    if (status == NOERROR) status = NSFNoteUpdate(copy, UPDATE_FORCE);
  }
  // The note is closed before the objects are freed, so no open note still names them. For a note
  // kept whole the list is empty and nothing is freed.
  NSFNoteClose(copy);
  if (status != NOERROR) {
    AddInLogMessageText("Plenthorn Fidelity: Message Store copy not saved", status);
    FreeObjects(storeDb, objects);
    return status;
  }
  CopyTextBounded(unid, kCopyUnidSize, text);
  return NOERROR;
}

STATUS CopyItemsToStoreNote(ZelkJobContext*, NOTEHANDLE message, DBHANDLE storeDb, NOTEHANDLE newNote,
                            std::vector<DWORD>* objects) {
  DBHANDLE sourceDb = NULLHANDLE;
  NSFNoteGetInfo(message, _NOTE_DB, &sourceDb);
  // $Readers is removed here and passed over in the loop, since the source's readers must not
  // carry over; BuildReadersField makes the copy's own.
  NSFItemDelete(newNote, "$Readers", MAXWORD);
  BLOCKID item{}, value{};
  DWORD valueLength = 0;
  STATUS status = NSFItemInfo(message, nullptr, 0, &item, nullptr, &value, &valueLength);
  while (status == NOERROR) {
    char name[kItemNameArea] = {};
    WORD nameLength = 0;
    NSFItemQuery(message, item, name, sizeof name - 1, &nameLength, nullptr, nullptr);
    // The length is capped before it is used as an index: a name of 80 characters is cut to 63 and
    // its terminator goes into the last byte of the area.
    nameLength = std::min<WORD>(nameLength, sizeof name - 1);
    name[nameLength] = '\0';
    char safe[kLogSafeTextSize];
    if (nameLength == 5 && strcasecmp(name, "$File") == 0) {
      // A failed attachment does not stop the walk. The remaining items are still copied and the
      // note can still be saved, only without that $FILE item.
      const STATUS copied = CopyFileObject(sourceDb, storeDb, newNote, value, valueLength, objects);
      if (copied != NOERROR) {
        AddInLogMessageText("File object copy of %s", copied, LogSafeText(name, safe, sizeof safe));
      }
    } else if (!(nameLength == 8 && strcasecmp(name, "$Readers") == 0)) {
      if (NSFItemCopy(newNote, item) != NOERROR) {
        AddInLogMessageText("Item copy of %s", NOERROR, LogSafeText(name, safe, sizeof safe));
      }
    }
    const BLOCKID previous = item;
    status = NSFItemInfoNext(message, previous, nullptr, 0, &item, nullptr, &value, &valueLength);
  }
  // The walk ends at the first status other than NOERROR, normally the one for no further item, so
  // that status is not passed on as an error.
  return NOERROR;
}

STATUS CopyFileObject(DBHANDLE sourceDb, DBHANDLE storeDb, NOTEHANDLE newNote, BLOCKID value, DWORD valueLength,
                      std::vector<DWORD>* objects) {
  const BYTE* bytes = static_cast<const BYTE*>(OSLockBlock(value));
  if (bytes == nullptr) {
    AddInLogMessageText("Plenthorn Fidelity: Unable to lock value of $File object", nnstatus::kGeneralFailure);
    return nnstatus::kGeneralFailure;
  }
  // The descriptor and the name must lie within the value before either is read.
  constexpr DWORD kFixed = kDataTypeWord + ODS_FILEOBJECT_SIZE;
  FILEOBJECT object{};
  if (valueLength >= kFixed) {
    // ODSReadMemory converts the stored layout into the structure and advances the pointer it is
    // given, so it works on a separate variable and "bytes" keeps the start of the value.
    void* at = const_cast<BYTE*>(bytes) + kDataTypeWord;
    ODSReadMemory(&at, _FILEOBJECT, &object, 1);
  }
  // The length test must come first: with a value of 37 bytes, 37 - 38 would wrap to a huge
  // unsigned number and any name length would pass. A five-character file name needs at least 2 +
  // 36 + 5 = 43 bytes.
  if (valueLength < kFixed || object.FileNameLength > valueLength - kFixed) {
    OSUnlockBlock(value);
    AddInLogMessageText("Plenthorn Fidelity: $File value of %lu bytes is too short for its file object; left out",
                        nnstatus::kGeneralFailure, static_cast<unsigned long>(valueLength));
    return nnstatus::kGeneralFailure;
  }
  const DWORD sourceId = object.Header.RRV;
  const DWORD total = object.FileSize;

  DWORD newId = 0;
  STATUS status = NSFDbAllocObject(storeDb, total, NOTE_CLASS_DOCUMENT, 0, &newId);
  if (status != NOERROR) {
    AddInLogMessageText("Plenthorn Fidelity: Failed call to NSFDbAllocObject", status);
    OSUnlockBlock(value);
    // From here on the value must be unlocked on every way out, and once the object is allocated
    // it must be freed as well unless the item is appended.
    return status & kFlagBits;
  }

  // The data first: an object that cannot be copied whole gets no $FILE
  // item, so the copy never holds a truncated file.
  DWORD offset = 0;
  // A file of 40000 bytes moves in pieces of 16000, 16000 and 8000 at offsets 0, 16000 and 32000.
  // An empty file skips the loop and still gets its object and item.
  for (DWORD remaining = total; remaining > 0 && status == NOERROR;) {
    const DWORD piece = std::min(remaining, kObjectPiece);
    DHANDLE read = NULLHANDLE;
    status = NSFDbReadObject(sourceDb, sourceId, offset, piece, &read);
    if (status != NOERROR) {
      AddInLogMessageText("Plenthorn Fidelity: Failed call to NSFDbReadObject with %ld remaining of %ld bytes",
                          status, static_cast<long>(remaining), static_cast<long>(total));
      break;
    }
    DHANDLE block = NULLHANDLE;
    status = OSMemAlloc(0, piece, &block);
    if (status != NOERROR) {
      AddInLogMessageText("Plenthorn Fidelity: Failed call to OSMemAlloc", status);
      OSMemFree(read);
      break;
    }
    std::memcpy(OSLockObject(block), OSLockObject(read), piece);
    OSUnlockObject(read);
    OSUnlockObject(block);
    status = NSFDbWriteObject(storeDb, newId, block, offset, piece);
    if (status != NOERROR) AddInLogMessageText("Plenthorn Fidelity: Failed call to NSFDbWriteObject", status);
    // Both blocks are released on every turn, after a failed write too, so the rollback below has
    // only the object and the lock left to undo.
    OSMemFree(read);
    OSMemFree(block);
    offset += piece;
    remaining -= piece;
  }
  if (status != NOERROR) {
    NSFDbFreeObject(storeDb, newId);
    OSUnlockBlock(value);
    return status & kFlagBits;
  }

  // The value names the new object; every other field, and the name, as read.
  DHANDLE newValue = NULLHANDLE;
  // The new value has exactly the old length, because only the object ID inside the descriptor
  // changes.
  status = OSMemAlloc(0, valueLength, &newValue);
  if (status != NOERROR) {
    AddInLogMessageText("Plenthorn Fidelity: Failed call to OSMemAlloc", status);
    NSFDbFreeObject(storeDb, newId);
    OSUnlockBlock(value);
    return status & kFlagBits;
  }
  BYTE* out = static_cast<BYTE*>(OSLockObject(newValue));
  // The type word is written low byte first, so type 3 becomes the bytes 3 and 0.
  out[0] = static_cast<BYTE>(TYPE_OBJECT);
  out[1] = static_cast<BYTE>(TYPE_OBJECT >> 8);
  object.Header.RRV = newId;
  void* put = out + kDataTypeWord;
  ODSWriteMemory(&put, _FILEOBJECT, &object, 1);
  // Everything behind the 38 fixed bytes is taken over unchanged: the file name and whatever else
  // the value holds after it.
  std::memcpy(out + kFixed, bytes + kFixed, valueLength - kFixed);
  OSUnlockObject(newValue);
  OSUnlockBlock(value);
  // Once the append succeeds the note owns the memory block, so it is freed here only on failure.
  // It has to be unlocked before it is handed over.
  status = NSFItemAppendObject(newNote, ITEM_SIGN | ITEM_SEAL | ITEM_SUMMARY, "$FILE", 5, BLOCKID{newValue, NULLBLOCK},
                               valueLength, TRUE);
  if (status != NOERROR) {
    OSMemFree(newValue);
    NSFDbFreeObject(storeDb, newId);
    return status & kFlagBits;
  }
  // Only objects that an item of the new note names are recorded, since each failure above frees
  // its own. CopyToMessageStore uses the list to undo them if the note is not saved.
  objects->push_back(newId);
  return NOERROR;
}
