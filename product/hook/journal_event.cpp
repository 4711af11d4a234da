// The router's journal event: for each message the router is about to
// journal, the hook writes its own journal memo, marks the message for the
// add-in, or leaves journaling to the router, and tells the router by its
// result whether it still journals the message itself (0: no; 725: yes).
#include "hook/hook_state.h"

#include "processor/job_context.h"
#include "processor/journal_note.h"
#include "processor/running_product.h"
#include "processor/text_helpers.h"
#include "processor/tracked_memory.h"
#include "processor/zelk_settings.h"

#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

constexpr const char* kZelkRefItem = "$ZELKRef";

// The value of $ZELKRef: a note-reference list of one entry, the
// message's own UNID.
struct ZelkRefValue {
  BYTE Bytes[2 + sizeof(UNID)];
};

ZelkRefValue MakeZelkRef(const UNID& unid) {
  ZelkRefValue v{};
  v.Bytes[0] = 1;  // entry count, little-endian
  v.Bytes[1] = 0;
  std::memcpy(v.Bytes + 2, &unid, sizeof unid);
  return v;
}

// True when the message carries a $ZELKRef naming itself already (an event
// raised again after a crash): nothing is added.
bool HasOwnZelkRef(NOTEHANDLE message, const ZelkRefValue& expected) {
  BLOCKID value{};
  DWORD length = 0;
  WORD type = 0;
  if (NSFItemInfo(message, kZelkRefItem, MAXWORD, nullptr, &type, &value, &length) != NOERROR) return false;
  if (type != TYPE_NOTEREF_LIST || length != sizeof expected.Bytes + sizeof(WORD)) return false;
  const BYTE* bytes = static_cast<const BYTE*>(OSLockBlock(value));
  const bool same = bytes != nullptr && std::memcmp(bytes + sizeof(WORD), expected.Bytes, sizeof expected.Bytes) == 0;
  OSUnlockBlock(value);
  return same;
}

// Defers the message's journal to the add-in: marks it with $ZELKRef and
// saves it. The router journals it meanwhile.
STATUS DeferJournal(NOTEHANDLE message, WORD debug) {
  const char* title = ProductTitle();
  const ZelkRefValue ref = MakeZelkRef(NoteUnid(message));
  STATUS status = NOERROR;
  if (!HasOwnZelkRef(message, ref)) {
    status = NSFItemAppend(message, ITEM_SUMMARY, kZelkRefItem, MAXWORD, TYPE_NOTEREF_LIST, ref.Bytes, sizeof ref.Bytes);
    if (status != NOERROR) {
      AddInLogMessageText("%s: Failed to append %s", status, title, kZelkRefItem);
      status = NOERROR;
    } else {
      status = NSFNoteUpdate(message, UPDATE_FORCE);
    }
  }
  if (debug > 0) AddInLogMessageText("%s: Defer journal for post processing", status, title);
  return status;
}

// Frees the job's tracked blocks at the end of an event.
STATUS Finish(ZelkJobContext* job, STATUS result) {
  if (job->Session != nullptr) NurvoZKDeallocate(job);
  return result;
}

STATUS HandleJournalEvent(EMRECORD* record) {
  const char* title = ProductTitle();
  ZelkJobContext job;
  job.Session = HookSession.load();
  job.Settings = HookSettings.load();
  if (job.Session == nullptr || job.Settings == nullptr) return nnstatus::kHookContinue;
  job.DebugLevel = OSGetEnvironmentInt("ZELKJournalDebug");

  char label[kProcessRoleSize + 32];
  std::snprintf(label, sizeof label, "%s%s", HookState.ProcessRole, job.DebugLevel > 0 ? ":Journal" : "");

  if (record->NotificationType != EM_BEFORE || record->Status != NOERROR) {
    return Finish(&job, HookState.DefaultHookResult);
  }

  HookDebugLevel.store(job.DebugLevel);
  const WORD debug = job.DebugLevel;
  char text[3] = "";
  char full[MAXENVVALUE] = "";
  if (OSGetEnvironmentString("ZELKJournaling", full, sizeof full)) CopyFixedText(text, full);
  job.Journaling = static_cast<WORD>(std::atoi(text));

  const WORD last = HookState.LastJournaling.exchange(job.Journaling);
  if (debug > 0) {
    if (last == 0 && job.Journaling != 0) {
      AddInLogMessageText("%s: Journaling enabled", 0, title);
    } else if (last != 0 && job.Journaling != 0 && last != job.Journaling) {
      AddInLogMessageText("%s: Journaling mode switched to %d", 0, title, static_cast<int>(job.Journaling));
    } else if (last != 0 && job.Journaling == 0) {
      AddInLogMessageText("%s: Journaling disabled", 0, title);
    }
  }
  if (job.Journaling == 0) {
    if (debug > 1) AddInLogMessageText("Skipping in %s because ZELKJournaling=%ld", 0, label, 0L);
    return Finish(&job, HookState.DefaultHookResult);
  }

  if (debug > 1) AddInLogMessageText("%s: Inside EM_ROUTERJOURNALMESSAGE Step 4", 0, title);
  va_list args;
  va_copy(args, record->Ap);
  const DBHANDLE db = va_arg(args, DWORD);
  const NOTEID noteId = va_arg(args, DWORD);
  va_end(args);
  if (debug > 0) {
    AddInLogMessageText("DEBUG: EM_ROUTERJOURNALMESSAGE->EM_BEFORE hDB=%ld note_id=%0x", 0, static_cast<long>(db),
                        static_cast<unsigned>(noteId));
    const std::size_t used = std::strlen(label);
    std::snprintf(label + used, sizeof label - used, " [%0x]", static_cast<unsigned>(noteId));
  }

  NOTEHANDLE message = NULLHANDLE;
  STATUS status = NSFNoteOpenExt(db, noteId, OPEN_RAW_MIME, &message);
  if (debug > 0) AddInLogMessageText("%s: Inside EM_ROUTERJOURNALMESSAGE Step 5", status, title);
  if (status != NOERROR) {
    // Without the message there is no journal of ours: the router keeps its own.
    AddInLogMessageText("%s: Message %0x not opened: journal left to the router", status, label,
                        static_cast<unsigned>(noteId));
    return Finish(&job, nnstatus::kHookContinue);
  }

  if (NSFItemIsPresent(message, kZelkJournalVersionItem, MAXWORD)) {
    if (debug > 0) AddInLogMessageText("%s: Skipped due to presence of %s item", 0, title, kZelkJournalVersionItem);
    NSFNoteClose(message);
    return nnstatus::kHookContinue;
  }
  char routing[64] = "";
  if (NSFItemGetText(message, "RoutingState", routing, sizeof routing) > 0) {
    if (debug > 0) AddInLogMessageText("%s: Skipped due to presence of %s item", 0, title, "RoutingState");
    NSFNoteClose(message);
    return NOERROR;
  }

  const WORD mode = job.Settings->JournalingMode;
  if (mode == 2 || (mode == 1 && NSFItemIsPresent(message, "$FILE", MAXWORD))) {
    DeferJournal(message, debug);
    NSFNoteClose(message);
    return nnstatus::kHookContinue;
  }

  if (debug > 0) AddInLogMessageText("%s: Handling journal directly", 0, title);
  status = CreateJournalNote(&job, db, message);
  NSFNoteClose(message);
  if (status != NOERROR) {
    if (debug > 0) AddInLogMessageText("%s: Failure while creating journal", status, title);
    return Finish(&job, status);
  }
  if (debug > 0) AddInLogMessageText("%s: Journal created", 0, title);
  return Finish(&job, job.Journaling == 1 ? NOERROR : nnstatus::kHookContinue);
}

} // namespace

STATUS EMHandlerProc(EMRECORD* record) {
  if (record == nullptr) return nnstatus::kHookContinue;
  if (record->EId != EM_ROUTERJOURNALMESSAGE) {
    AddInLogMessageText("%s: Event %u is not handled: the platform goes on", 0, ProductTitle(),
                        static_cast<unsigned>(record->EId));
    return nnstatus::kHookContinue;
  }
  // No exception may travel back into the router.
  try {
    return HandleJournalEvent(record);
  } catch (const std::exception& e) {
    AddInLogMessageText("%s: Journal event failed: %s", 0, ProductTitle(), e.what());
  } catch (...) {
    AddInLogMessageText("%s: Journal event failed", 0, ProductTitle());
  }
  return nnstatus::kHookContinue;
}
