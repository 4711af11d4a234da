// The routing pass: journal event, journal copy, delivery through the
// directory, dead mail and the removal of delivered messages (rules in
// router.h).
#include "nnotes/router.h"

#include "nnotes/extmgr.h"
#include "nnotes/idtable.h"
#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/mail.h"
#include "nnotes/namelookup.h"
#include "nnotes/names.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"
#include "nnotes/textutil.h"
#include "nnotes/timedate.h"
#include "nsf_store.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Groups nest at most this deep in a delivery.
constexpr int kMaxGroupDepth = 16;

// Process-wide counters of the test switches (a kill counts across threads).
std::atomic<DWORD> gDeliveries{0};
// Counts journal events raised by all workers, over all passes of the process, for the
// killAfterEvent switch.
std::atomic<DWORD> gEvents{0};
std::atomic<DWORD> gJournalCopyFailures{0};

// Uses up one forced failure. The loop rechecks for zero after a lost exchange, so concurrent
// workers take exactly the number that was set.
bool ConsumeJournalCopyFailure() {
  DWORD n = gJournalCopyFailures.load();
  while (n > 0) {
    if (gJournalCopyFailures.compare_exchange_weak(n, n - 1)) return true;
  }
  return false;
}

// SIGKILL cannot be caught, so no destructor runs and no note is closed, just as in a crash. The
// pause keeps the thread from going on.
void KillSelf() {
  ::kill(::getpid(), SIGKILL);
  ::pause();
}

// Changes only A to Z, whatever the locale: 'A' is 65 and becomes 97. Other bytes, accented
// letters included, stay as they are.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return s;
}

std::string ItemText(NOTEHANDLE note, const char* name) {
  char buf[MAXENVVALUE];
  WORD n = NSFItemGetText(note, name, buf, sizeof buf);
  return std::string(buf, n);
}

// Opens a database per path for one thread and closes them at the end.
class Handles {
 public:
  ~Handles() {
    for (auto& [path, h] : open_) NSFDbClose(h);
  }
  // The caller must not close the handle, as later messages get the same one from the map.
  STATUS Open(const std::string& path, DBHANDLE* out) {
    auto it = open_.find(path);
    if (it != open_.end()) {
      *out = it->second;
      return NOERROR;
    }
    STATUS s = NSFDbOpen(path.c_str(), out);
    // Only successful opens are kept, so a file that failed for one message is tried again for the
    // next.
    if (s == NOERROR) open_[path] = *out;
    return s;
  }

 private:
  std::map<std::string, DBHANDLE> open_;
};

// Errors that may pass by themselves. Deliver keeps the message in the box for these.
bool Transient(STATUS s) { return s == nnstatus::kFileIo || s == nnstatus::kNoMemory; }

// Where a message goes: mail files, and the names that cannot be delivered.
struct Destinations {
  // A set, so someone reached directly and through two groups still gets one copy.
  std::set<std::string> mailFiles;
  std::vector<std::string> failures;  // "name (reason)"
  bool transient = false;             // the directory could not be read now
};

std::string LocalServerCanonical() {
  char name[MAXUSERNAME] = "";
  if (!OSGetEnvironmentString("ServerName", name, sizeof name) || name[0] == '\0') return {};
  std::string canonical;
  // A name that has no canonical form is compared as written, apart from case.
  if (nn::CanonicalName(name, &canonical) != NOERROR) return Lower(name);
  return Lower(canonical);
}

bool IsLocalServer(const std::string& server) {
  // A directory entry without a mail server is treated as belonging here.
  if (server.empty()) return true;
  std::string canonical;
  if (nn::CanonicalName(server, &canonical) != NOERROR) canonical = server;
  std::string local = LocalServerCanonical();
  // With no server name configured, an entry that names a server is never taken as local.
  return !local.empty() && Lower(canonical) == local;
}

// A mail file is data: a relative path inside the data directory.
bool SafeMailFile(std::string* path) {
  // Changes the caller's string, so "mail\a.nsf" and "mail/a.nsf" become one entry in the set of
  // mail files.
  std::replace(path->begin(), path->end(), '\\', '/');
  // Refuses an absolute path, and with the colon a drive path such as "C:/mail/a.nsf".
  if (path->empty() || (*path)[0] == '/' || path->find(':') != std::string::npos) return false;
  std::size_t start = 0;
  // The bound includes the end of the string so that "mail/" yields a last, empty part and is
  // refused, as are "mail//a.nsf" and "mail/../a.nsf".
  while (start <= path->size()) {
    std::size_t slash = path->find('/', start);
    std::string part = path->substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == ".." || part.empty()) return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return true;
}

// Turns one recipient name into mail files or failure texts, calling itself for group members and
// for an address in angle brackets. Results add up in out, which is not cleared.
void Resolve(const std::string& name, int depth, std::set<std::string>* seenGroups, Destinations* out) {
  // A recipient of the message has depth 0 and the members of its group depth 1, so a name at
  // depth 17 is the first to be refused.
  if (depth > kMaxGroupDepth) {
    out->failures.push_back(name + " (groups nested deeper than 16 levels)");
    return;
  }
  static const char kItems[] = "Form\0MailFile\0MailServer\0Members\0";
  std::string packedName = name + std::string(1, '\0');
  DHANDLE hBuffer = NULLHANDLE;
  // The count of 4 must match the names packed in kItems. Their order gives the item numbers used
  // below: 0 is Form, 1 MailFile, 2 MailServer and 3 Members.
  STATUS s = NAMELookup("", 0, 1, "$Users\0", 1, packedName.c_str(), 4, kItems, &hBuffer);
  if (s != NOERROR) {
    AddInLogMessageText("Router: directory lookup of '%s' failed", s, name.c_str());
    // A failed lookup says nothing about the name itself, so the message waits and is not declared
    // dead.
    out->transient = true;
    return;
  }
  void* lookup = OSLockObject(hBuffer);
  WORD matches = 0;
  void* record = NAMELocateNextName(lookup, nullptr, &matches);
  if (record == nullptr || matches == 0) {
    // "Display Name <address>": the address inside the brackets is the key.
    std::size_t lt = name.rfind('<');
    std::size_t gt = name.rfind('>');
    // In "Sales Desk <sales>" the brackets are at 11 and 17, which gives the 5 characters "sales".
    // The last test refuses empty brackets.
    if (lt != std::string::npos && gt != std::string::npos && gt > lt + 1) {
      OSUnlockObject(hBuffer);
      OSMemFree(hBuffer);
      Destinations inner;
      std::string address = name.substr(lt + 1, gt - lt - 1);
      // The address is always shorter than the name it came from, so this recursion ends even
      // though depth does not grow.
      Resolve(address, depth, seenGroups, &inner);
      out->transient = out->transient || inner.transient;
      out->mailFiles.insert(inner.mailFiles.begin(), inner.mailFiles.end());
      out->failures.insert(out->failures.end(), inner.failures.begin(), inner.failures.end());
      return;
    }
  }
  if (record == nullptr || matches == 0) {
    out->failures.push_back(name + " (no such name in the directory)");
  } else if (matches > 1) {
    out->failures.push_back(name + " (ambiguous name)");
  } else {
    void* match = NAMELocateNextMatch(lookup, record, nullptr);
    char form[64] = "";
    char mailFile[MAXPATH] = "";
    char server[MAXUSERNAME] = "";
    NAMEGetTextItem(match, 0, 0, form, sizeof form);
    NAMEGetTextItem(match, 1, 0, mailFile, sizeof mailFile);
    NAMEGetTextItem(match, 2, 0, server, sizeof server);
    std::string kind = Lower(form);
    if (kind == "group") {
      std::string key = Lower(name);
      // The set is shared by all recipients of a message. A group met again adds nothing, neither
      // members nor a failure, so groups that contain each other come to an end.
      if (seenGroups->insert(key).second) {
        std::vector<std::string> members;
        for (WORD i = 0;; ++i) {
          char member[MAXUSERNAME] = "";
          // Members are read by index until the lookup reports no further value.
          if (NAMEGetTextItem(match, 3, i, member, sizeof member) != NOERROR) break;
          if (member[0] != '\0') members.emplace_back(member);
        }
        // The members were copied out first, because the match is read from this buffer. Releasing
        // it now keeps nested groups from piling up locked buffers.
        OSUnlockObject(hBuffer);
        OSMemFree(hBuffer);
        for (const std::string& m : members) Resolve(m, depth + 1, seenGroups, out);
        return;
      }
    } else if (kind == "person" || kind == "database") {
      // A copy, because SafeMailFile rewrites the separators in it.
      std::string file = mailFile;
      if (!IsLocalServer(server)) {
        out->failures.push_back(name + " (mail server " + server + " is not this server)");
      } else if (file.empty()) {
        out->failures.push_back(name + " (no mail file)");
      } else if (!SafeMailFile(&file)) {
        out->failures.push_back(name + " (mail file outside the data directory)");
      } else {
        out->mailFiles.insert(file);
      }
    } else {
      out->failures.push_back(name + " (not a person, group or mail-in database)");
    }
  }
  // Reached by the branches that did not release the buffer and return on their own, a repeated
  // group among them.
  OSUnlockObject(hBuffer);
  OSMemFree(hBuffer);
}

// Takes one message at a time through journaling and delivery. Each worker thread has its own
// router with its own database handles; only the counts are shared. Progress is kept in the stored
// message itself, so a later pass can pick up where a stopped one left off.
class MessageRouter {
 public:
  MessageRouter(const nn::RouterTestSwitches& sw, nn::RouteCounts* counts, std::mutex* countLock)
      : sw_(sw), counts_(counts), countLock_(countLock) {}

  void Route(const std::string& box, NOTEID id) {
    DBHANDLE db = NULLHANDLE;
    STATUS s = handles_.Open(box, &db);
    if (s != NOERROR) {
      AddInLogMessageText("Router: cannot open %s", s, box.c_str());
      Count(&nn::RouteCounts::waiting);
      return;
    }
    NOTEHANDLE note = NULLHANDLE;
    if (!OpenMessage(db, box, id, &note)) return;
    // A message with any routing state, such as HOLD or DEAD, is passed over and not counted.
    if (!ItemText(note, MAIL_ROUTINGSTATE_ITEM).empty()) {
      NSFNoteClose(note);
      return;
    }
    // Journal writes the "0" mark when it is done, so a message that then waits for delivery is
    // not journaled again on the next pass.
    bool journal = OSGetEnvironmentLong("RouterJournaling") == 1 &&
                   ItemText(note, MAIL_JOURNALRESPONSIBILITY_ITEM) != "0";
    // Closed here because Journal and Deliver open the message anew and so see what an event
    // handler has stored in it.
    NSFNoteClose(note);
    if (journal && !Journal(db, box, id)) return;
    Deliver(db, box, id);
  }

 private:
  bool OpenMessage(DBHANDLE db, const std::string& box, NOTEID id, NOTEHANDLE* note) {
    STATUS s = NSFNoteOpen(db, id, 0, note);
    if (s == NOERROR) return true;
    // Another router may have finished the message since the list was made. That is no failure, so
    // it is not counted as waiting.
    if (s == nnstatus::kNotFound) {
      AddInLogMessageText("Router: message 0x%X is no longer in %s; passed over", 0, id, box.c_str());
    } else {
      AddInLogMessageText("Router: cannot open message 0x%X in %s", s, id, box.c_str());
      Count(&nn::RouteCounts::waiting);
    }
    return false;
  }

  // The field is a pointer to member, which lets one locked function serve all the counters.
  void Count(DWORD nn::RouteCounts::*field) {
    std::lock_guard<std::mutex> g(*countLock_);
    ++(counts_->*field);
  }

  // The journal event, the router's own copy when asked for, and the "0"
  // mark. False when the message must wait or is gone.
  bool Journal(DBHANDLE db, const std::string& box, NOTEID id) {
    // Handlers find the database handle and the note ID, in this order, in the argument list of
    // their event record.
    STATUS result = nn::RaiseExtensionEvent(EM_ROUTERJOURNALMESSAGE, NOERROR, static_cast<DWORD>(db),
                                            static_cast<DWORD>(id));
    Count(&nn::RouteCounts::events);
    DWORD events = ++gEvents;
    // Compares for equality, so a switch of 3 stops the process at the third event; 0 turns it
    // off.
    if (sw_.killAfterEvent != 0 && events == sw_.killAfterEvent) KillSelf();
    if (result != NOERROR && result != nnstatus::kHookContinue) {
      AddInLogMessageText("Router: journal event for message 0x%X returned", result, id);
    }
    NOTEHANDLE note = NULLHANDLE;
    if (!OpenMessage(db, box, id, &note)) return false;
    // Only NOERROR means that a handler took over the journaling. With no handler, or one that
    // failed, the router writes the copy itself.
    if (result != NOERROR) {
      STATUS s = WriteJournalCopy(note);
      if (s != NOERROR) {
        AddInLogMessageText("Router: journal copy of message 0x%X not written; retried next pass", s, id);
        NSFNoteClose(note);
        Count(&nn::RouteCounts::waiting);
        return false;
      }
      Count(&nn::RouteCounts::journaled);
    }
    // The mark comes after the copy. If the process stops between the two, the next pass journals
    // the message again and does not lose it.
    STATUS s = NSFItemSetText(note, MAIL_JOURNALRESPONSIBILITY_ITEM, "0", 1);
    if (s == NOERROR) s = NSFNoteUpdate(note, 0);
    NSFNoteClose(note);
    if (s != NOERROR) {
      AddInLogMessageText("Router: message 0x%X not marked as journaled", s, id);
      Count(&nn::RouteCounts::waiting);
      return false;
    }
    return true;
  }

  STATUS WriteJournalCopy(NOTEHANDLE note) {
    if (ConsumeJournalCopyFailure()) return nnstatus::kFileIo;
    char path[MAXPATH] = "";
    if (!OSGetEnvironmentString("RouterJournalDB", path, sizeof path) || path[0] == '\0') {
      // The default file name, used when the setting is missing or empty.
      nn::CopyBounded(path, sizeof path, "mailjrn.nsf");
    }
    DBHANDLE journal = NULLHANDLE;
    STATUS s = handles_.Open(path, &journal);
    if (s == nnstatus::kFileNotFound) {
      s = NSFDbCreateExtended(path, "Mail Journaling", nullptr, FALSE);
      // Another worker or process may have created the journal first; its file is then opened like
      // a new one.
      if (s == NOERROR || s == nnstatus::kFileExists) s = handles_.Open(path, &journal);
    }
    if (s != NOERROR) return s;
    return StoreCopy(note, journal, [](NOTEHANDLE copy) {
      return NSFItemSetText(copy, MAIL_JOURNALRESPONSIBILITY_ITEM, "3", 1);
    });
  }

  // Stores a copy of the note under its own UNID in another database, after
  // prepare has changed it.
  template <class Prepare>
  STATUS StoreCopy(NOTEHANDLE note, DBHANDLE target, Prepare prepare) {
    NOTEHANDLE copy = NULLHANDLE;
    STATUS s = NSFNoteCopy(note, &copy);
    if (s != NOERROR) return s;
    // The old note ID belongs to the source database, so it is cleared. The originator ID is left
    // alone, and DeliverTo relies on that to recognize a copy.
    NOTEID zero = 0;
    NSFNoteSetInfo(copy, _NOTE_DB, &target);
    NSFNoteSetInfo(copy, _NOTE_ID, &zero);
    // A failure in prepare skips the update, so no half-prepared copy is stored.
    s = prepare(copy);
    if (s == NOERROR) s = NSFNoteUpdate(copy, 0);
    NSFNoteClose(copy);
    return s;
  }

  // Delivers what can be delivered, then keeps the message, marks it dead or removes it. Removal
  // comes last, so a stop on the way leaves the message in the box.
  void Deliver(DBHANDLE db, const std::string& box, NOTEID id) {
    NOTEHANDLE note = NULLHANDLE;
    if (!OpenMessage(db, box, id, &note)) return;
    ORIGINATORID oid{};
    // Taken before delivery: its UNID finds copies made earlier, and its sequence number tells
    // whether the message changed in the meantime.
    NSFNoteGetInfo(note, _NOTE_OID, &oid);
    Destinations dest;
    std::vector<std::string> names;
    std::string badInput = RecipientNames(note, &names);
    std::set<std::string> seenGroups;
    if (badInput.empty()) {
      for (const std::string& name : names) Resolve(name, 0, &seenGroups, &dest);
    } else {
      dest.failures.push_back(badInput);
    }
    // A failed lookup does not hold up the others: the mail files already found still get their
    // copies in this pass.
    bool waiting = dest.transient;
    for (const std::string& file : dest.mailFiles) {
      STATUS s = DeliverTo(note, oid, file, &dest);
      if (s != NOERROR && Transient(s)) waiting = true;
    }
    // Waiting goes before failures, so a message is not marked dead while a retry could still
    // reach someone. The next pass works out the recipients again.
    if (waiting) {
      NSFNoteClose(note);
      Count(&nn::RouteCounts::waiting);
      return;
    }
    // One failed name is enough to mark the message dead, even if other recipients have their
    // copies by now.
    if (!dest.failures.empty()) {
      MakeDead(note, box, id, dest.failures);
      NSFNoteClose(note);
      return;
    }
    NSFNoteClose(note);
    bool deleted = false;
    // Passes the sequence number of the message as delivered, so that one changed since then is
    // not removed with the change unseen.
    STATUS s = nn::DeleteNoteIfSequence(db, id, oid.Sequence, &deleted);
    if (s == nnstatus::kNotFound) s = NOERROR;
    if (s != NOERROR) AddInLogMessageText("Router: delivered message 0x%X not removed from %s", s, id, box.c_str());
    Count(deleted ? &nn::RouteCounts::delivered : &nn::RouteCounts::waiting);
  }

  // Recipients as a list of names; a non-empty result says why it is bad.
  static std::string RecipientNames(NOTEHANDLE note, std::vector<std::string>* names) {
    WORD count = NSFItemGetTextListEntries(note, MAIL_RECIPIENTS_ITEM);
    if (count == 0) return "(no recipients)";
    for (WORD i = 0; i < count; ++i) {
      char entry[MAXENVVALUE];
      WORD n = NSFItemGetTextListEntry(note, MAIL_RECIPIENTS_ITEM, i, entry, sizeof entry);
      std::string name(entry, n);
      // The first bad entry ends the reading. Deliver then resolves none of the names, so nobody
      // gets a copy.
      if (name.find_first_not_of(" \t") == std::string::npos) return "(an empty recipient)";
      if (name.size() > MAXRECIPIENTNAME) return "(a recipient name longer than 255 bytes)";
      names->push_back(name);
    }
    return {};
  }

  STATUS DeliverTo(NOTEHANDLE note, const ORIGINATORID& oid, const std::string& file, Destinations* dest) {
    if (!sw_.failDeliveryTo.empty() && file == sw_.failDeliveryTo) {
      AddInLogMessageText("Router: delivery to %s failed (test switch); retried next pass", 0, file.c_str());
      return nnstatus::kFileIo;
    }
    DBHANDLE target = NULLHANDLE;
    STATUS s = handles_.Open(file, &target);
    if (s == nnstatus::kFileNotFound) {
      // Recorded as a failure, and the status returned is not a transient one, so a missing mail
      // file leads to a dead message and not to endless retries.
      dest->failures.push_back(file + " (mail file missing)");
      return s;
    }
    if (s != NOERROR) {
      AddInLogMessageText("Router: cannot open mail file %s; retried next pass", s, file.c_str());
      // Other errors are turned into a file error, which Deliver takes as a reason to wait.
      return Transient(s) ? s : nnstatus::kFileIo;
    }
    UNID unid = nn::store::UnidOfOid(oid);
    // A copy with this UNID comes from an earlier pass. If the first of two mail files got its
    // copy and the second failed, the retry writes only the second.
    if (NSFDbGetNoteInfoByUNID(target, &unid, nullptr, nullptr, nullptr, nullptr) == NOERROR) return NOERROR;
    s = StoreCopy(note, target, [](NOTEHANDLE copy) {
      // Read once, so a message without a posting time gets the same time for posted and
      // delivered.
      TIMEDATE now{};
      OSCurrentTIMEDATE(&now);
      // A message put into the mail box without a posting time (one made
      // there by a program, not sent by a client) was posted when routed.
      if (!NSFItemIsPresent(copy, MAIL_POSTEDDATE_ITEM, static_cast<WORD>(std::strlen(MAIL_POSTEDDATE_ITEM)))) {
        STATUS posted = NSFItemSetTime(copy, MAIL_POSTEDDATE_ITEM, &now);
        if (posted != NOERROR) return posted;
      }
      return NSFItemSetTime(copy, MAIL_DELIVEREDDATE_ITEM, &now);
    });
    if (s != NOERROR) {
      AddInLogMessageText("Router: delivery to %s failed; retried next pass", s, file.c_str());
      return nnstatus::kFileIo;
    }
    Count(&nn::RouteCounts::copies);
    DWORD n = ++gDeliveries;
    // The copy is stored but the message is still in the box, the very state that the UNID check
    // above must handle on the next pass.
    if (sw_.killAfterDeliveries != 0 && n == sw_.killAfterDeliveries) KillSelf();
    return NOERROR;
  }

  void MakeDead(NOTEHANDLE note, const std::string& box, NOTEID id, const std::vector<std::string>& failures) {
    std::string reason = "Unable to deliver to: ";
    // Two failures read "Unable to deliver to: anna (no mail file); sales (ambiguous name)".
    for (std::size_t i = 0; i < failures.size(); ++i) reason += (i ? "; " : "") + failures[i];
    // Limits the item to 1000 bytes, even if that cuts the last name short.
    if (reason.size() > 1000) reason.resize(1000);
    STATUS s = NSFItemSetText(note, MAIL_ROUTINGSTATE_ITEM, "DEAD", 4);
    if (s == NOERROR) {
      s = NSFItemSetText(note, MAIL_FAILUREREASON_ITEM, reason.c_str(), static_cast<WORD>(reason.size()));
    }
    // State and reason are stored by one update. If any step fails, the stored message has no DEAD
    // mark and is tried again next pass.
    if (s == NOERROR) s = NSFNoteUpdate(note, 0);
    if (s != NOERROR) {
      AddInLogMessageText("Router: message 0x%X in %s not marked dead", s, id, box.c_str());
      Count(&nn::RouteCounts::waiting);
      return;
    }
    AddInLogMessageText("Router: message 0x%X in %s is dead: %s", 0, id, box.c_str(), reason.c_str());
    Count(&nn::RouteCounts::dead);
  }

  // Kept by reference, so the switches must outlive the router.
  const nn::RouterTestSwitches& sw_;
  nn::RouteCounts* counts_;
  std::mutex* countLock_;
  Handles handles_;
};

// Names a message by box and ID and holds no open handle, so any worker can take it and open it
// through its own handles.
struct Work {
  std::string box;
  NOTEID id;
};

// Opens a mail box and reads the IDs of its messages. A box that does not
// read (a damaged file) is named in the log and fails: a damaged queue is
// never taken for an empty one.
STATUS OpenMessageTable(const std::string& box, DBHANDLE* db, DHANDLE* table) {
  *db = NULLHANDLE;
  *table = NULLHANDLE;
  // On success the caller owns both results and must close the database and destroy the table. On
  // failure the database is already closed.
  STATUS s = NSFDbOpen(box.c_str(), db);
  if (s == NOERROR) s = NSFDbGetModifiedNoteTable(*db, NOTE_CLASS_DOCUMENT, nullptr, nullptr, table);
  if (s == NOERROR) return NOERROR;
  AddInLogMessageText("Router: cannot read the messages of %s", s, box.c_str());
  if (*db != NULLHANDLE) NSFDbClose(*db);
  *db = NULLHANDLE;
  return s;
}

// The messages of every mail box that reads; the first failure of a box
// that does not, after the other boxes' messages are collected.
STATUS CollectMessages(std::vector<Work>* work) {
  STATUS s = nn::EnsureMailBoxes();
  if (s != NOERROR) return s;
  STATUS failure = NOERROR;
  for (const std::string& box : nn::MailBoxNames()) {
    DBHANDLE db = NULLHANDLE;
    DHANDLE table = NULLHANDLE;
    s = OpenMessageTable(box, &db, &table);
    if (s != NOERROR) {
      // Only the first failure is returned; those of further boxes appear in the log.
      if (failure == NOERROR) failure = s;
      continue;
    }
    // The scan needs only the table, and the workers open the box for themselves.
    NSFDbClose(db);
    NOTEID id = 0;
    for (BOOL first = TRUE; IDScan(table, first, &id); first = FALSE) work->push_back({box, id});
    IDDestroyTable(table);
  }
  return failure;
}

} // namespace

namespace nn {

// Lists the messages once and routes that list, so mail arriving meanwhile waits for the next
// call. The result tells only whether the boxes could be read; the fate of single messages is in
// the counts and the log.
STATUS RouteMailBoxes(const RouterTestSwitches& switches, int threads, RouteCounts* counts,
                      const std::atomic<bool>* stop) {
  RouteCounts local;
  if (counts == nullptr) counts = &local;
  // The journal-copy switch counts across the passes of one process.
  static std::once_flag armed;
  // Only the first call sets the counter. The value in the switches of later calls has no effect.
  std::call_once(armed, [&] { gJournalCopyFailures.store(switches.failJournalCopy); });
  std::vector<Work> work;
  const STATUS unread = CollectMessages(&work);
  if (work.empty()) return unread;
  std::mutex countLock;
  std::atomic<std::size_t> next{0};
  auto worker = [&]() {
    MessageRouter router(switches, counts, &countLock);
    for (;;) {
      // Checked between messages, so one that has been started is finished before the worker
      // returns.
      if (stop != nullptr && stop->load()) return;
      // The atomic step gives each index to one worker only. Threads beyond the number of messages
      // get an index past the end and return.
      std::size_t i = next++;
      if (i >= work.size()) return;
      router.Route(work[i].box, work[i].id);
    }
  };
  // A thread count of 1 or less, negative included, does the work on the calling thread.
  if (threads <= 1) {
    worker();
    return unread;
  }
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(worker);
  // The workers use local variables of this function by reference, so it must not return before
  // they have all ended.
  for (std::thread& t : pool) t.join();
  return unread;
}

STATUS MailBoxStatuses(std::vector<MailBoxStatus>* out) {
  STATUS s = EnsureMailBoxes();
  if (s != NOERROR) return s;
  for (const std::string& box : MailBoxNames()) {
    MailBoxStatus st;
    st.name = box;
    DBHANDLE db = NULLHANDLE;
    DHANDLE table = NULLHANDLE;
    s = OpenMessageTable(box, &db, &table);
    if (s != NOERROR) return s;
    NOTEID id = 0;
    // The status is tested before the scan, so the first message that fails to open ends the loop.
    for (BOOL first = TRUE; s == NOERROR && IDScan(table, first, &id); first = FALSE) {
      NOTEHANDLE note = NULLHANDLE;
      s = NSFNoteOpen(db, id, 0, &note);
      if (s != NOERROR) {
        // A message a router took away since the table was read is gone.
        if (s == nnstatus::kNotFound) s = NOERROR;
        continue;
      }
      // Counts held and dead messages too, so the two numbers below are parts of this one.
      ++st.messages;
      std::string state = ItemText(note, MAIL_ROUTINGSTATE_ITEM);
      if (state == "HOLD") ++st.held;
      if (state == "DEAD") ++st.dead;
      NSFNoteClose(note);
    }
    // Released before the status is looked at, so a failed read gives back the table and the
    // database as well.
    IDDestroyTable(table);
    NSFDbClose(db);
    // A message that does not read leaves the count untold: none at all.
    if (s != NOERROR) {
      AddInLogMessageText("Router: cannot read the messages of %s", s, box.c_str());
      return s;
    }
    out->push_back(st);
  }
  return NOERROR;
}

} // namespace nn
