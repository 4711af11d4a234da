// Mail services: the server's mail boxes, the local mail transfer and the
// attachment walk of a message (rules in mail.h).
#include "nnotes/mail.h"

#include "nnotes/attach.h"
#include "nnotes/idtable.h"
#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"
#include "nnotes/textutil.h"

#include <atomic>
#include <string>

namespace {

// Manages the server's mail box databases, puts outgoing messages into them and reads attachment
// details from a message. A transfer makes sure the boxes exist, picks the one with the fewest
// documents and stores a copy there under a new ID, leaving the caller's note as it was. The
// counter below is shared by all threads and makes that many coming transfers fail on purpose.
std::atomic<DWORD> gFailTransfers{0};

// A failed exchange reloads n, and the loop tests it for zero again, so threads racing for the
// last failure cannot take the counter below zero.
bool ConsumeTransferFailure() {
  DWORD n = gFailTransfers.load();
  while (n > 0) {
    if (gFailTransfers.compare_exchange_weak(n, n - 1)) return true;
  }
  return false;
}

// Documents in a database, or -1 when it does not open.
long DocumentCount(const std::string& path) {
  DBHANDLE db = NULLHANDLE;
  if (NSFDbOpen(path.c_str(), &db) != NOERROR) return -1;
  DHANDLE table = NULLHANDLE;
  // Stays -1 if the table cannot be read, so an unreadable box is not mistaken for an empty one.
  long count = -1;
  if (NSFDbGetModifiedNoteTable(db, NOTE_CLASS_DOCUMENT, nullptr, nullptr, &table) == NOERROR) {
    count = static_cast<long>(IDEntries(table));
    IDDestroyTable(table);
  }
  NSFDbClose(db);
  return count;
}

} // namespace

namespace nn {

std::vector<std::string> MailBoxNames() {
  long n = OSGetEnvironmentLong("RouterMailBoxes");
  // A setting of 1 or less gives the single unnumbered box; 3 gives mail1.box, mail2.box and
  // mail3.box.
  if (n <= 1) return {"mail.box"};
  if (n > MAXMAILBOXES) n = MAXMAILBOXES;
  std::vector<std::string> names;
  for (long i = 1; i <= n; ++i) names.push_back("mail" + std::to_string(i) + ".box");
  return names;
}

STATUS EnsureMailBoxes() {
  for (const std::string& name : MailBoxNames()) {
    DBHANDLE db = NULLHANDLE;
    STATUS s = NSFDbOpen(name.c_str(), &db);
    if (s == NOERROR) {
      NSFDbClose(db);
      continue;
    }
    if (s != nnstatus::kFileNotFound) return s;  // a file there that is no database stays
    s = NSFDbCreateExtended(name.c_str(), "Mail Router Mailbox", nullptr, FALSE);
    // Another process may create the box between the failed open and this call, which is as good
    // as creating it here.
    if (s != NOERROR && s != nnstatus::kFileExists) return s;
  }
  return NOERROR;
}

// Replaces what is left of an earlier count and does not add to it.
void FailNextMailTransfers(DWORD n) { gFailTransfers.store(n); }

// Old marks must not travel with a copy: the routing pass skips a message that has a routing
// state, and does not journal one marked "0".
void StripRoutingItems(NOTEHANDLE hNote) {
  for (const char* name : {MAIL_JOURNALRESPONSIBILITY_ITEM, MAIL_ROUTINGSTATE_ITEM}) {
    // A note can hold several items of one name, so deletion repeats until it fails.
    while (NSFItemDelete(hNote, name, static_cast<WORD>(std::char_traits<char>::length(name))) == NOERROR) {
    }
  }
}

} // namespace nn

STATUS MailOpenServerMailBox(DBHANDLE* rethMailBox) {
  if (rethMailBox == nullptr) return nnstatus::kBadArgument;
  *rethMailBox = NULLHANDLE;
  STATUS s = nn::EnsureMailBoxes();
  if (s != NOERROR) return s;
  std::string best;
  long bestCount = -1;
  for (const std::string& name : nn::MailBoxNames()) {
    long count = DocumentCount(name);
    if (count < 0) continue;
    // The strict comparison lets the earlier box win a tie: counts of 4, 2 and 2 choose the second
    // box.
    if (bestCount < 0 || count < bestCount) {
      best = name;
      bestCount = count;
    }
  }
  if (best.empty()) return nnstatus::kFileNotFound;
  return NSFDbOpen(best.c_str(), rethMailBox);
}

STATUS MailTransferMessageLocal(NOTEHANDLE hNote) {
  if (!NSFItemIsPresent(hNote, MAIL_RECIPIENTS_ITEM, sizeof MAIL_RECIPIENTS_ITEM - 1)) {
    WORD cls = 0;
    NSFNoteGetInfo(hNote, _NOTE_CLASS, &cls);  // tells a bad handle apart
    return nnstatus::kNoRecipients;
  }
  if (ConsumeTransferFailure()) return nnstatus::kGeneralFailure;
  DBHANDLE box = NULLHANDLE;
  STATUS s = MailOpenServerMailBox(&box);
  if (s != NOERROR) return s;
  NOTEHANDLE copy = NULLHANDLE;
  // The database, ID and routing items are changed on a copy, so the caller's note keeps its own.
  s = NSFNoteCopy(hNote, &copy);
  if (s == NOERROR) {
    ORIGINATORID oid{};
    s = NSFDbGenerateOID(box, &oid);
    if (s == NOERROR) {
      NOTEID zero = 0;
      NSFNoteSetInfo(copy, _NOTE_DB, &box);
      NSFNoteSetInfo(copy, _NOTE_ID, &zero);
      // The new originator ID makes the queued message a document of its own, separate from the
      // note it was copied from.
      NSFNoteSetInfo(copy, _NOTE_OID, &oid);
      nn::StripRoutingItems(copy);
      s = NSFNoteUpdate(copy, 0);
    }
    NSFNoteClose(copy);
  }
  NSFDbClose(box);
  return s;
}

BOOL MailGetMessageAttachmentInfo(NOTEHANDLE hNote, WORD index, BLOCKID* retItem, DWORD* retSize,
                                  WORD* retAttributes, WORD* retHostType, char* retFileName) {
  BLOCKID item{};
  STATUS s = NSFItemInfo(hNote, ITEM_NAME_ATTACHMENT, sizeof ITEM_NAME_ATTACHMENT - 1, &item, nullptr, nullptr,
                         nullptr);
  // The index counts from 0: index 2 takes the first attachment and steps on twice. Running out of
  // attachments leaves an error in s, and the result is FALSE.
  for (WORD i = 0; s == NOERROR && i < index; ++i) {
    s = NSFItemInfoNext(hNote, item, ITEM_NAME_ATTACHMENT, sizeof ITEM_NAME_ATTACHMENT - 1, &item, nullptr,
                        nullptr, nullptr);
  }
  if (s != NOERROR) return FALSE;
  FILEOBJECT object{};
  std::string name;
  if (nn::ReadAttachmentInfo(hNote, item, &object, &name) != NOERROR) return FALSE;
  // Results are written only after the reads succeeded, and a null pointer skips that value. The
  // file name buffer must hold MAXPATH bytes.
  if (retItem != nullptr) *retItem = item;
  if (retSize != nullptr) *retSize = object.FileSize;
  if (retAttributes != nullptr) *retAttributes = object.FileAttributes;
  if (retHostType != nullptr) *retHostType = object.HostType;
  if (retFileName != nullptr) nn::CopyBounded(retFileName, MAXPATH, name.c_str());
  return TRUE;
}
