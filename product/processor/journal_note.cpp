// The journal memo (see journal_note.h).
#include "processor/journal_note.h"

#include "EngineServices.h"
#include "processor/id_text.h"
#include "processor/job_context.h"
#include "processor/message_processor.h"
#include "processor/running_product.h"
#include "processor/text_helpers.h"
#include "processor/tracked_memory.h"

#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/namelookup.h"
#include "nnotes/names.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"

#include <cstring>
#include <mutex>
#include <string>

namespace {

// The one engine session of the process serves one memo at a time.
std::mutex g_journalLock;

// The address items copied from the message, in the memo's order.
constexpr const char* kAddressItems[] = {"SendTo",      "CopyTo",     "BlindCopyTo",
                                         "INetSendTo",  "INetCopyTo", "INetBlindCopyTo"};

// The same size as the job's JournalRecipient, so a configured recipient is not cut again when it
// is copied there.
constexpr WORD kRecipientAreaSize = 132;
constexpr WORD kTextScratchSize = 4096;

void SetText(NOTEHANDLE note, const char* name, const char* text) {
  std::size_t length = text != nullptr ? std::strlen(text) : 0;
  // The item call takes a WORD length. Without the cut, a text of 65,536 bytes would wrap to
  // length 0.
  if (length > 0xFFFE) length = CharacterCut(std::string_view(text, length), 0xFFFE);
  NSFItemSetText(note, name, text != nullptr ? text : "", static_cast<WORD>(length));
}

// notes.ini text into a fixed area (empty when absent).
template <std::size_t N>
void ReadIniText(const char* name, char (&area)[N]) {
  char value[MAXENVVALUE] = "";
  if (!OSGetEnvironmentString(name, value, sizeof value)) value[0] = '\0';
  CopyFixedText(area, value);
}

// Compares the whole text, case included. The area holds at most 15 characters, so a longer
// expected text never matches.
bool HasText(NOTEHANDLE note, const char* item, const char* expected) {
  char value[16] = "";
  WORD n = NSFItemGetText(note, item, value, sizeof value);
  return n == std::strlen(expected) && std::memcmp(value, expected, n) == 0;
}

// Reads the originator ID first and replaces only File and Note, so the sequence number and time
// of the note stay as they were.
void SetNoteUnid(NOTEHANDLE note, const UNID& unid) {
  ORIGINATORID oid{};
  NSFNoteGetInfo(note, _NOTE_OID, &oid);
  oid.File = unid.File;
  oid.Note = unid.Note;
  NSFNoteSetInfo(note, _NOTE_OID, &oid);
}

// Any character that is not a hexadecimal digit, the terminator included, counts as 0.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// Whether a journal of the message was made into the memo: the processor
// answered 0, counted one conversion, and left a body and the attached
// message.
// Why the calling thread's last memo was not made (see LastMemoRenderStatus).
thread_local STATUS t_memoRenderStatus = NOERROR;

// Status 0 alone is not enough, because the processor can leave a message alone without reporting
// a failure. The conversion counter must have grown by exactly one since the caller's snapshot,
// for example from 7 to 8.
bool MemoRendered(STATUS status, DWORD convertedBefore, const ZelkJobContext* job, NOTEHANDLE memo) {
  return status == NOERROR && job->Counters[kCounterConverted] == convertedBefore + 1 &&
         NSFItemIsPresent(memo, "Body", MAXWORD) && NSFItemIsPresent(memo, "$FILE", MAXWORD);
}

} // namespace

// Takes only File and Note from the originator ID. The sequence fields change with each saved
// revision and would make the identity unstable.
UNID NoteUnid(NOTEHANDLE note) {
  ORIGINATORID oid{};
  NSFNoteGetInfo(note, _NOTE_OID, &oid);
  UNID unid{};
  unid.File = oid.File;
  unid.Note = oid.Note;
  return unid;
}

// Both items are needed: the heading step already writes the responsibility item, but the version
// item comes only from StampJournalMemo, after a complete rendering. A half-built memo therefore
// does not count as finished.
bool IsFinishedJournalMemo(NOTEHANDLE note) {
  return HasText(note, kZelkJournalVersionItem, kZelkJournalVersion) &&
         HasText(note, kJournalResponsibilityItem, "0");
}

// Derives the memo's UNID from the message's UNID, so the same message leads to the same memo each
// time. CreateJournalNote relies on this to find a memo made earlier. Changing the key or its
// format would hide existing memos from that check.
UNID JournalMemoUnid(const UNID& messageUnid) {
  char unidText[kIdPairTextSize] = "";
  FormatIdPair(&messageUnid, unidText, sizeof unidText, false, false);
  // The hook's short name for both pieces: a memo the add-in writes for a
  // router copy has the identity of the one the hook writes for the
  // message, so whichever comes second is recognised.
  std::string key = kJournalProduct.ShortName;
  key += unidText;
  char digest[33] = "";
  Md5HexOfBytes(key.data(), static_cast<DWORD>(key.size()), digest);
  BYTE bytes[16] = {};
  // Two digits make one byte: "3F" gives 3 * 16 + 15 = 63.
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<BYTE>(HexValue(digest[2 * i]) * 16 + HexValue(digest[2 * i + 1]));
  UNID unid{};
  std::memcpy(&unid, bytes, sizeof unid);
  return unid;
}

// Returns 1 only when a non-empty text was found. Bad arguments or a failed lookup return before
// output is cleared, so the caller must empty it beforehand, as SettleJournalRecipient does.
int LookupDirectoryItem(ZelkJobContext* job, const char* address, const char* item, char* output,
                        WORD outputSize) {
  if (address == nullptr || address[0] == '\0') return 0;
  if (item == nullptr || item[0] == '\0' || output == nullptr || outputSize == 0) return 0;
  const WORD debug = job != nullptr ? job->DebugLevel : 0;
  char safe[kLogSafeTextSize];
  if (debug > 2) AddInLogMessageText("Plenthorn: Lookup email address '%s'", 0, LogSafeText(address, safe, sizeof safe));

  // Name spaces, names and items travel packed, each zero-terminated.
  const std::string nameSpace("$Users\0", 7);
  std::string name(address);
  name.push_back('\0');
  std::string items(item);
  items.push_back('\0');
  DHANDLE buffer = NULLHANDLE;
  STATUS status = NAMELookup(nullptr, 0, 1, nameSpace.data(), 1, name.data(), 1, items.data(), &buffer);
  if (status != NOERROR || buffer == NULLHANDLE) {
    if (debug > 0) {
      AddInLogMessageText("Plenthorn: Failed in lookup of email address '%s'", status,
                          LogSafeText(address, safe, sizeof safe));
    }
    // A buffer that came back along with an error status still has to be freed.
    if (buffer != NULLHANDLE) OSMemFree(buffer);
    return 0;
  }
  void* lookup = OSLockObject(buffer);
  WORD matches = 0;
  // A null previous name asks for the first one, and only one name was looked up.
  void* found = lookup != nullptr ? NAMELocateNextName(lookup, nullptr, &matches) : nullptr;
  if (debug > 2) AddInLogMessageText("Plenthorn: Located %ld matches to email address", 0, static_cast<long>(matches));
  output[0] = '\0';
  if (found != nullptr && matches > 0) {
    void* match = NAMELocateNextMatch(lookup, found, nullptr);
    // Takes the first value of the first item in the first match only. A failed read empties the
    // output, so no partial text passes for a result.
    if (match != nullptr && NAMEGetTextItem(match, 0, 0, output, outputSize) != NOERROR) output[0] = '\0';
  }
  // The text is already copied to output, so the buffer can go; found and match point into it and
  // must not be used after this.
  OSUnlockObject(buffer);
  OSMemFree(buffer);
  return output[0] != '\0' ? 1 : 0;
}

// Returns the length of the recipient, where 0 tells the caller that no memo can be addressed.
std::size_t SettleJournalRecipient(ZelkJobContext* job, NOTEHANDLE message) {
  // Read only while the job has no item name, so a job used for many messages keeps the first one,
  // whereas the recipient is settled anew for each message.
  if (job->JournalingItem[0] == '\0') ReadIniText("ZELKJournalingItem", job->JournalingItem);
  job->JournalRecipient[0] = '\0';

  // The address to look up: the configured recipient, else the one the
  // message was meant for. The message's own names never become the
  // recipient themselves.
  char configured[kRecipientAreaSize] = "";
  ReadIniText("ZELKJournalingRecipient", configured);
  char address[kRecipientAreaSize] = "";
  CopyFixedText(address, configured);
  if (address[0] == '\0') NSFItemGetText(message, "IntendedRecipient", address, sizeof address);
  if (address[0] == '\0') NSFItemConvertToText(message, "Recipients", address, sizeof address, ',');

  bool found = false;
  if (job->JournalingItem[0] != '\0') {
    found = LookupDirectoryItem(job, address, job->JournalingItem, job->JournalRecipient,
                                sizeof job->JournalRecipient) == 1;
  }
  // Without a directory result only the configured recipient counts. If that is empty too, the
  // recipient stays empty, even when the message supplied an address for the lookup.
  if (!found) CopyFixedText(job->JournalRecipient, configured);

  ReadIniText("ZELKSametimeRecipient", job->SametimeRecipient);
  char user[MAXUSERNAME + 1] = "";
  if (SECKFMGetUserName(user) != NOERROR) user[0] = '\0';
  CopyFixedText(job->UserName, user);
  return std::strlen(job->JournalRecipient);
}

void WriteJournalHeadingItems(ZelkJobContext* job, NOTEHANDLE message, NOTEHANDLE memo) {
  // One area per thread keeps 4096 bytes off the stack. It is emptied before each read, so the
  // previous item's text cannot show through.
  static thread_local char scratch[kTextScratchSize];
  SetText(memo, "Form", "Memo");
  scratch[0] = '\0';
  NSFItemGetText(message, "Subject", scratch, sizeof scratch);
  SetText(memo, "Subject", scratch[0] != '\0' ? scratch : "No Subject");

  bool sendToCopied = false;
  for (const char* name : kAddressItems) {
    BLOCKID item{};
    STATUS s = NSFItemInfo(message, name, MAXWORD, &item, nullptr, nullptr, nullptr);
    while (s == NOERROR) {
      // Comparing pointers is enough here, because name is taken from the same array. Only a
      // successful copy of SendTo counts.
      if (NSFItemCopy(memo, item) == NOERROR && name == kAddressItems[0]) sendToCopied = true;
      BLOCKID next{};
      // A note can hold several items of one name, so the search continues from the current item
      // until the platform reports no more.
      s = NSFItemInfoNext(message, item, name, MAXWORD, &next, nullptr, nullptr, nullptr);
      item = next;
    }
  }
  if (!sendToCopied) SetText(memo, "SendTo", job->JournalRecipient);

  // The copied address items may show the original addressees, while Recipients names only the
  // journal recipient.
  SetText(memo, "Recipients", job->JournalRecipient);
  SetText(memo, "IntendedRecipient", job->JournalRecipient);
  SetText(memo, kZelkOverrideItem, "Yes");
  scratch[0] = '\0';
  NSFItemGetText(message, "From", scratch, sizeof scratch);
  SetText(memo, "From", scratch);
  SetText(memo, kJournalResponsibilityItem, "0");
}

// Must run only after a complete rendering and before the save, because the version item is what
// makes IsFinishedJournalMemo accept the memo.
void StampJournalMemo(NOTEHANDLE memo) {
  SetText(memo, kZelkJournalVersionItem, kZelkJournalVersion);
  SetText(memo, "MS-Journal-Report", " ");
  SetText(memo, kJournalResponsibilityItem, "0");
}

// Belongs to the calling thread and is reset by each CreateJournalNote call. It stays NOERROR when
// the memo failed for another reason than memory or rendering, such as a missing recipient or a
// failed save.
STATUS LastMemoRenderStatus() { return t_memoRenderStatus; }

// NOERROR means that a finished memo exists or was saved now. kHookContinue covers missing
// arguments, no recipient and a failed rendering. A failure to create the note gives kNotFound, a
// failed allocation kNoMemory, and otherwise the status of the save is returned.
STATUS CreateJournalNote(ZelkJobContext* job, DBHANDLE db, NOTEHANDLE message) {
  const char* title = ProductTitle();
  t_memoRenderStatus = NOERROR;
  if (job == nullptr || db == NULLHANDLE || message == NULLHANDLE) {
    AddInLogMessageText("%s: Journal not created: no job, database or message", 0, title);
    return nnstatus::kHookContinue;
  }
  std::lock_guard<std::mutex> serial(g_journalLock);

  // $ZELKOverride marks a memo of this system only on a finished memo; a
  // sender's copy of the item changes nothing.
  if (NSFItemIsPresent(message, kZelkOverrideItem, MAXWORD) && IsFinishedJournalMemo(message)) {
    if (HookDebugLevel.load() > 1) {
      AddInLogMessageText("%s: Did not create new journal due to presence of %s item", 0, title, kZelkOverrideItem);
    }
    return NOERROR;
  }

  // A memo without a recipient would never leave the mail box.
  if (SettleJournalRecipient(job, message) == 0) {
    AddInLogMessageText("%s: No journaling recipient: journal left to the router", 0, title);
    return nnstatus::kHookContinue;
  }

  const UNID memoUnid = JournalMemoUnid(NoteUnid(message));
  bool ownUnid = true;
  NOTEHANDLE existing = NULLHANDLE;
  if (NSFNoteOpenByUNID(db, &memoUnid, 0, &existing) == NOERROR) {
    const bool finished = IsFinishedJournalMemo(existing);
    // The note was opened only for the check and is closed on both paths.
    NSFNoteClose(existing);
    if (finished) {
      if (HookDebugLevel.load() > 1) AddInLogMessageText("%s: Journal already created", 0, title);
      return NOERROR;
    }
    // Saving under that UNID would replace someone else's note.
    AddInLogMessageText("%s: Another note holds the journal's identity: journal created under a new one", 0, title);
    // The new memo then keeps the UNID that NSFNoteCreate gave it.
    ownUnid = false;
  }

  NOTEHANDLE memo = NULLHANDLE;
  STATUS status = NSFNoteCreate(db, &memo);
  if (status != NOERROR) {
    char text[1024] = "Journal: ";
    const std::size_t prefix = std::strlen(text);
    // The system's text goes right after the 9 characters of "Journal: ", with 1015 bytes left for
    // it.
    OSLoadString(NULLHANDLE, status, text + prefix, static_cast<WORD>(sizeof text - prefix));
    ReportMessage(text);
    return nnstatus::kNotFound;
  }
  // Has to happen before the save, which stores the note under the UNID it then carries.
  if (ownUnid) SetNoteUnid(memo, memoUnid);

  WriteJournalHeadingItems(job, message, memo);

  TrackedBlock* block = AllocTracked(job, __LINE__, kTagShared, kProcessorOptionBufferSize);
  if (block == nullptr || block->LockedPointer == nullptr) {
    AddInLogMessageText("%s: Failed to allocate space for properties", 0, title);
    t_memoRenderStatus = nnstatus::kNoMemory;
    // A block whose memory could not be locked is still on the job's books and must be released.
    if (block != nullptr) ReleaseTracked(job, block);
    NSFNoteClose(memo);
    return nnstatus::kNoMemory;
  }
  // Zeroed so that the option area starts as an empty text.
  std::memset(block->LockedPointer, 0, kProcessorOptionBufferSize);

  // Journal mode for the time of the rendering; the caller's job is as it
  // was afterwards.
  const ZelkJobContext saved = *job;
  job->DbHandle = db;
  job->UpdateFlagsPtr = nullptr;
  job->ByProcessor = 1;
  job->OptionBuffer = static_cast<char*>(block->LockedPointer);
  job->SourceNote = message;
  job->JournalNote = memo;
  job->JobMode = kJobModeJournalMemo;
  // Taken just before the rendering, since the counter runs on over the whole job.
  const DWORD convertedBefore = job->Counters[kCounterConverted];
  const STATUS rendered = RenderMessage(job);
  const bool complete = MemoRendered(rendered, convertedBefore, job, memo);
  // Restores field by field. Copying the whole saved record back would also undo the counters and
  // the list of tracked blocks that changed meanwhile.
  job->DbHandle = saved.DbHandle;
  job->UpdateFlagsPtr = saved.UpdateFlagsPtr;
  job->ByProcessor = saved.ByProcessor;
  job->OptionBuffer = saved.OptionBuffer;
  job->SourceNote = saved.SourceNote;
  job->JournalNote = saved.JournalNote;
  job->JobMode = saved.JobMode;
  // Comes after OptionBuffer is restored, so the job no longer points into the block.
  ReleaseTracked(job, block);

  if (!complete) {
    // A memo the rendering passed without a failure status is no memo either.
    t_memoRenderStatus = rendered != NOERROR ? rendered : nnstatus::kGeneralFailure;
    AddInLogMessageText("%s: Journal not created: message not rendered (status %d)", 0, title,
                        static_cast<int>(rendered));
    // Closing without an update drops the memo, so nothing of it reaches the database.
    NSFNoteClose(memo);
    return nnstatus::kHookContinue;
  }

  StampJournalMemo(memo);
  // UPDATE_FORCE saves the memo even if the note was changed in the database meanwhile.
  status = NSFNoteUpdate(memo, UPDATE_FORCE);
  NSFNoteClose(memo);
  return status;
}
