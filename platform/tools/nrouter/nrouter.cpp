// nrouter: the mail router of the platform stand-in (usage in
// platform/tools/README.md). It takes messages into the server's mail
// boxes, loads the Extension Manager libraries of EXTMGR_ADDINS, raises the
// journal event before journaling each message, and delivers.
//
// Exit status: 0 done, 1 a platform call failed, a mail box did not read
// or "run --once" left messages waiting, 2 wrong usage or input.
#include "eml_reader.h"
#include "../ndb/ndb_json.h"
#include "../ndb/ndb_util.h"

#include "nnotes/nnotes.h"
#include "nnotes/tool_output.h"

#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// Passes of "run --once" at most.
constexpr int kMaxOncePasses = 100;

constexpr const char* kUsage =
    "usage: nrouter [=NOTES.INI] COMMAND ...\n"
    "  submit FILE [--from NAME] [--hold] [--item NAME=VALUE]...\n"
    "      (FILE.json: notes as ndb imports them; any other name: an Internet message)\n"
    "  run [--once] [--interval MS] [--threads N]\n"
    "      [--kill-after-deliveries N] [--kill-after-event N]\n"
    "      [--fail-delivery-to MAILFILE] [--fail-journal-copy N]\n"
    "  status\n";

std::atomic<bool> gStop{false};

// The router's own SIGTERM/SIGINT handler: only sets the stop flag.
void OnStopSignal(int) { gStop.store(true); }

using ndb::TakeFlag;
using ndb::TakeOption;

DWORD Number(const std::string& text, const std::string& what) {
  char* end = nullptr;
  errno = 0;
  unsigned long v = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || v > 1000000000UL) {
    throw ndb::InputError(what + " needs a number, not '" + text + "'");
  }
  return static_cast<DWORD>(v);
}

std::string DataDir() {
  char dir[MAXPATH] = "";
  OSGetDataDirectory(dir);
  return dir;
}

// One router per data directory: an exclusive lock on .nrouter.lock, which
// holds the owner's pid. Returns the descriptor, or -1 after saying who
// holds it.
int LockRouter() {
  std::string path = DataDir() + "/.nrouter.lock";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::fprintf(stderr, "nrouter: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return -1;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    char pid[32] = "";
    ssize_t n = ::pread(fd, pid, sizeof pid - 1, 0);
    pid[n > 0 ? n : 0] = '\0';
    std::fprintf(stderr, "nrouter: another router is running in this data directory (pid %s)\n", pid);
    ::close(fd);
    return -1;
  }
  std::string mine = std::to_string(::getpid());
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, mine.data(), mine.size(), 0) < 0) {
    // The lock itself is what counts; the pid is only for the message.
  }
  return fd;
}

// Fills Recipients from SendTo, CopyTo and BlindCopyTo when absent. An
// entry longer than the router takes loses as much of its display name as
// it must, never its address; display text longer than any recipient name
// names no one and is no recipient.
STATUS FillRecipients(NOTEHANDLE note) {
  if (NSFItemIsPresent(note, MAIL_RECIPIENTS_ITEM, sizeof MAIL_RECIPIENTS_ITEM - 1)) return NOERROR;
  std::vector<std::string> names;
  for (const char* item : {"SendTo", "CopyTo", "BlindCopyTo"}) {
    WORD n = NSFItemGetTextListEntries(note, item);
    for (WORD i = 0; i < n; ++i) {
      char entry[MAXENVVALUE];
      WORD len = NSFItemGetTextListEntry(note, item, i, entry, sizeof entry);
      if (len == 0) continue;
      const std::string name(entry, len);
      if (len > MAXRECIPIENTNAME && !nrouter::HasAddress(name)) {
        AddInLogMessageText("nrouter: entry %u of %s is %u bytes of text without an address, longer than a "
                            "recipient name; it is no recipient",
                            NOERROR, static_cast<unsigned>(i + 1), item, static_cast<unsigned>(len));
        continue;
      }
      const std::string fitted = nrouter::FitAddressEntry(name, MAXRECIPIENTNAME);
      names.push_back(fitted.empty() ? name : fitted);
    }
  }
  if (names.empty()) return NOERROR;
  std::vector<BYTE> value;
  if (!nn::EncodeTextList(names, &value)) return nnstatus::kListFull;
  return NSFItemAppend(note, 0, MAIL_RECIPIENTS_ITEM, sizeof MAIL_RECIPIENTS_ITEM - 1, TYPE_TEXT_LIST,
                       value.data(), value.size());
}

struct SubmitOptions {
  std::string from;
  bool hold = false;
  std::vector<std::pair<std::string, std::string>> items;
};

// Stores a prepared note in the server's mail box as a new message and
// prints where it went.
void StoreMessage(NOTEHANDLE note, const SubmitOptions& opt) {
  nn::StripRoutingItems(note);
  ndb::Check(FillRecipients(note), "Recipients");
  if (!opt.from.empty()) ndb::Check(NSFItemSetText(note, "From", opt.from.c_str(), static_cast<WORD>(opt.from.size())), "From");
  if (opt.hold) ndb::Check(NSFItemSetText(note, MAIL_ROUTINGSTATE_ITEM, "HOLD", 4), "RoutingState");
  for (const auto& [name, value] : opt.items) {
    ndb::Check(NSFItemSetText(note, name.c_str(), value.c_str(), static_cast<WORD>(value.size())), name);
  }
  DBHANDLE box = NULLHANDLE;
  ndb::Check(MailOpenServerMailBox(&box), "mail box");
  ORIGINATORID oid{};
  STATUS s = NSFDbGenerateOID(box, &oid);
  if (s == NOERROR) {
    NOTEID zero = 0;
    NSFNoteSetInfo(note, _NOTE_DB, &box);
    NSFNoteSetInfo(note, _NOTE_ID, &zero);
    NSFNoteSetInfo(note, _NOTE_OID, &oid);
    s = NSFNoteUpdate(note, 0);
  }
  char path[MAXPATH] = "";
  NSFDbPathGet(box, path, nullptr);
  NSFDbClose(box);
  ndb::Check(s, "store in mail box");
  NOTEID id = 0;
  NSFNoteGetInfo(note, _NOTE_ID, &id);
  char unid[40];
  std::snprintf(unid, sizeof unid, "%08X%08X%08X%08X", oid.File.Innards[1], oid.File.Innards[0],
                oid.Note.Innards[1], oid.Note.Innards[0]);
  std::printf("%s 0x%X %s\n", path, id, unid);
}

// A scratch database in the data directory that the submission reads its
// notes from; removed when the submission ends, however it ends.
class ScratchDb {
 public:
  ScratchDb() : path_(".nrouter-submit-" + std::to_string(::getpid()) + ".nsf") { NSFDbDelete(path_.c_str()); }
  ~ScratchDb() {
    if (db_ != NULLHANDLE) NSFDbClose(db_);
    NSFDbDelete(path_.c_str());
  }
  ScratchDb(const ScratchDb&) = delete;
  ScratchDb& operator=(const ScratchDb&) = delete;
  const std::string& path() const { return path_; }
  DBHANDLE Open() {
    ndb::Check(NSFDbOpen(path_.c_str(), &db_), "open " + path_);
    return db_;
  }

 private:
  std::string path_;
  DBHANDLE db_ = NULLHANDLE;
};

// Stores the open note as a new message and closes it, however it ends.
void StoreAndClose(NOTEHANDLE note, const SubmitOptions& opt) {
  struct Closer {
    NOTEHANDLE h;
    ~Closer() { NSFNoteClose(h); }
  } closer{note};
  StoreMessage(note, opt);
}

int SubmitJson(const std::string& file, const SubmitOptions& opt) {
  ndb::CheckInputFile(file);
  std::ifstream in(file);
  if (!in) throw ndb::InputError("cannot read " + file);
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(in);
  } catch (const std::exception& e) {
    throw ndb::InputError(file + ": " + e.what());
  }
  std::string base = file.find('/') == std::string::npos ? "." : file.substr(0, file.rfind('/'));
  ScratchDb scratch;
  try {
    ndb::ImportDocument(scratch.path(), doc, base);
  } catch (const ndb::InputError& e) {
    throw ndb::InputError(file + ": " + e.what());
  }
  DBHANDLE db = scratch.Open();
  DHANDLE table = NULLHANDLE;
  ndb::Check(NSFDbGetModifiedNoteTable(db, NOTE_CLASS_DOCUMENT, nullptr, nullptr, &table), "notes of " + file);
  std::vector<NOTEID> ids;
  NOTEID id = 0;
  for (BOOL first = TRUE; IDScan(table, first, &id); first = FALSE) ids.push_back(id);
  IDDestroyTable(table);
  for (NOTEID nid : ids) {
    NOTEHANDLE note = NULLHANDLE;
    ndb::Check(NSFNoteOpen(db, nid, 0, &note), "submit");
    StoreAndClose(note, opt);
  }
  return 0;
}

int SubmitEml(const std::string& file, const SubmitOptions& opt) {
  std::vector<BYTE> bytes = ndb::ReadFileBytes(file);
  std::string text(bytes.begin(), bytes.end());
  std::string why;
  nrouter::EmlMessage message;
  if (!nrouter::ReadEml(text, &message, &why)) throw ndb::InputError(file + ": " + why);
  for (const std::string& note : message.notes) {
    AddInLogMessageText("nrouter: %s: %s", NOERROR, file.c_str(), note.c_str());
  }
  ScratchDb scratch;
  ndb::Check(NSFDbCreate(scratch.path().c_str(), DBCLASS_NOTEFILE, TRUE), "create " + scratch.path());
  DBHANDLE db = scratch.Open();
  NOTEHANDLE note = NULLHANDLE;
  ndb::Check(NSFNoteCreate(db, &note), "submit " + file);
  STATUS s = nrouter::StoreEmlItems(message, note);
  if (s != NOERROR) NSFNoteClose(note);
  ndb::Check(s, "submit " + file);
  StoreAndClose(note, opt);
  return 0;
}

int Submit(std::vector<std::string> args) {
  SubmitOptions opt;
  opt.from = TakeOption(&args, "--from", "");
  opt.hold = TakeFlag(&args, "--hold");
  for (;;) {
    std::string item = TakeOption(&args, "--item", "\x01");
    if (item == "\x01") break;
    std::size_t eq = item.find('=');
    std::string name = eq == std::string::npos ? item : item.substr(0, eq);
    if (name.empty() || name.size() > 255 || eq == std::string::npos) {
      throw ndb::InputError("--item needs NAME=VALUE with a name of 1 to 255 bytes");
    }
    opt.items.emplace_back(name, item.substr(eq + 1));
  }
  if (args.size() != 1) throw ndb::InputError("submit needs one file");
  const std::string& file = args[0];
  auto endsWith = [&](const char* ext) {
    std::size_t n = std::strlen(ext);
    return file.size() >= n && strcasecmp(file.c_str() + file.size() - n, ext) == 0;
  };
  // A message file may have any name (.eml, .msg, .txt, none).
  if (endsWith(".json")) return SubmitJson(file, opt);
  return SubmitEml(file, opt);
}

// The hook libraries decide their role from KitType: without KitType=2 they
// take the router for no server and stand aside, silently at their default
// debug level. The router says so once, with the line that mends it.
void WarnWithoutServerKit(std::size_t libraries) {
  if (libraries == 0 || OSGetEnvironmentInt("KitType") == 2) return;
  AddInLogMessageText("nrouter: notes.ini has no KitType=2, so the Extension Manager libraries of EXTMGR_ADDINS "
                      "take this router for no server and may journal nothing; add the line KitType=2 to %s",
                      NOERROR, nn::IniPath());
}

void InstallStopHandler() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  nn::SetRouterSignalHandler(OnStopSignal);
}

int Run(std::vector<std::string> args) {
  bool once = TakeFlag(&args, "--once");
  DWORD interval = Number(TakeOption(&args, "--interval", "1000"), "--interval");
  DWORD threads = Number(TakeOption(&args, "--threads", "1"), "--threads");
  nn::RouterTestSwitches sw;
  sw.killAfterDeliveries = Number(TakeOption(&args, "--kill-after-deliveries", "0"), "--kill-after-deliveries");
  sw.killAfterEvent = Number(TakeOption(&args, "--kill-after-event", "0"), "--kill-after-event");
  sw.failDeliveryTo = TakeOption(&args, "--fail-delivery-to", "");
  sw.failJournalCopy = Number(TakeOption(&args, "--fail-journal-copy", "0"), "--fail-journal-copy");
  if (!args.empty()) throw ndb::InputError("unknown argument " + args[0]);
  if (threads < 1 || threads > 64) throw ndb::InputError("--threads takes 1 to 64");
  int lock = LockRouter();
  if (lock < 0) return kExitFailed;
  InstallStopHandler();
  WarnWithoutServerKit(nn::LoadExtensionLibraries());
  STATUS failure = NOERROR;
  bool stalledBefore = false;
  DWORD left = 0;     // messages that left the mail boxes, delivered or dead
  DWORD waiting = 0;  // messages the last pass left waiting
  for (int pass = 0; !gStop.load(); ++pass) {
    nn::RouteCounts counts;
    STATUS s = nn::RouteMailBoxes(sw, static_cast<int>(threads), &counts, &gStop);
    left += counts.delivered + counts.dead;
    if (s != NOERROR) {
      AddInLogMessageText("Router: routing pass failed", s);
      failure = s;
      break;
    }
    const bool moved = counts.delivered + counts.dead + counts.copies > 0;
    const bool routed = moved || counts.journaled + counts.events > 0;
    // A pass that could only leave messages waiting is tried once more: a
    // fault that lasts (a full disk, a read-only mail box) ends the run
    // after two passes, not a hundred.
    const bool stalled = !moved && counts.waiting > 0;
    waiting = counts.waiting;
    if (once && (!routed || (stalled && stalledBefore) || pass + 1 >= kMaxOncePasses)) break;
    stalledBefore = stalled;
    for (DWORD waited = 0; !gStop.load() && waited < interval; waited += 50) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<DWORD>(50, interval - waited)));
    }
  }
  nn::UnloadExtensionLibraries();
  ::close(lock);
  if (failure != NOERROR) {
    std::fprintf(stderr, "nrouter: the routing pass failed; log.txt says why\n");
    return kExitFailed;
  }
  // A fault that lasts (a read-only mail box, a full data folder) may let
  // some messages through and keep the others: a run that leaves any
  // waiting did not do what it was asked.
  if (once && waiting > 0) {
    std::fprintf(stderr, "nrouter: %u message(s) could not be routed and wait, %u moved; log.txt says why\n",
                 static_cast<unsigned>(waiting), static_cast<unsigned>(left));
    return kExitFailed;
  }
  return 0;
}

int Status() {
  std::vector<nn::MailBoxStatus> boxes;
  // No count at all when a box does not read: a damaged queue is no empty one.
  ndb::Check(nn::MailBoxStatuses(&boxes), "mail boxes not read (log.txt says why)");
  for (const nn::MailBoxStatus& b : boxes) {
    std::printf("%s: %u messages, %u held, %u dead\n", b.name.c_str(), b.messages, b.held, b.dead);
  }
  return 0;
}


int Main(int argc, char** argv) {
  // The usage needs no notes.ini.
  int first = argc > 1 && argv[1][0] == '=' ? 2 : 1;
  if (first < argc && (std::strcmp(argv[first], "--help") == 0 || std::strcmp(argv[first], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (first >= argc) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  // The platform names the notes.ini it could not take and why.
  if (NotesInitExtended(argc, argv) != NOERROR) return kExitFailed;
  std::string command = argv[first];
  std::vector<std::string> args(argv + first + 1, argv + argc);
  int rc = kExitUsage;
  try {
    if (command == "submit") rc = Submit(args);
    else if (command == "run") rc = Run(args);
    else if (command == "status") rc = Status();
    else std::fputs(kUsage, stderr);
  } catch (const ndb::InputError& e) {
    std::fprintf(stderr, "nrouter %s: %s\n", command.c_str(), e.what());
    rc = kExitUsage;
  } catch (const ndb::StatusError& e) {
    std::fprintf(stderr, "nrouter %s: %s\n", command.c_str(), e.what());
    rc = kExitFailed;
  } catch (const std::bad_alloc&) {
    nn::ReportNoMemory("nrouter");
    rc = nn::kExitNoMemory;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nrouter %s: %s\n", command.c_str(), e.what());
    rc = kExitFailed;
  }
  NotesTerm();
  return rc;
}

} // namespace

int main(int argc, char** argv) {
  nn::CheckStandardOutputAtExit("nrouter");
  return nn::RunCatchingNoMemory("nrouter", [&] { return Main(argc, argv); });
}
