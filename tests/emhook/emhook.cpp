// A test Extension Manager library: registers the router's journal event
// and behaves as notes.ini says at each event, so router tests drive it
// from outside. Built twice (EMHOOK_NAME "emhook_a" and "emhook_b").
//
// notes.ini, read at each event (NAME is EMHOOK_NAME upper-cased):
//   NAME_RESULT=N        the handler's result (default 725)
//   EMHOOK_LOG=PATH      every call appends "NAME event type status noteid subject"
//   NAME_APPEND=ITEM     appends a text item ITEM="appended" to the message and saves it
//   NAME_MAILIN=NAME     adds a memo for NAME, marked "0", to the mail box
//   NAME_REENTER=1       raises the journal event again from inside the handler
//   NAME_SIGNALS=1       MainEntryPoint installs SIGTERM and SIGINT handlers
//                        that chain to the previous ones
//   NAME_ENTRY=N         MainEntryPoint returns N
#include "nnotes/nnotes.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#ifndef EMHOOK_NAME
#define EMHOOK_NAME "emhook"
#endif

namespace {

HEMREGISTRATION gRegistration = 0;
struct sigaction gPrevTerm {};
struct sigaction gPrevInt {};

std::string Key(const char* suffix) {
  std::string k = EMHOOK_NAME;
  for (char& c : k) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return k + "_" + suffix;
}

std::string Ini(const std::string& key) {
  char buf[MAXENVVALUE] = "";
  if (!OSGetEnvironmentString(key.c_str(), buf, sizeof buf)) return {};
  return buf;
}

void Log(const std::string& line) {
  std::string path = Ini("EMHOOK_LOG");
  if (path.empty()) return;
  FILE* f = std::fopen(path.c_str(), "a");
  if (f == nullptr) return;
  std::fprintf(f, "%s %s\n", EMHOOK_NAME, line.c_str());
  std::fclose(f);
}

void Chain(int sig, const struct sigaction& prev) {
  if ((prev.sa_flags & SA_SIGINFO) == 0 && prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN &&
      prev.sa_handler != nullptr) {
    prev.sa_handler(sig);
  }
}

void OnTerm(int sig) { Chain(sig, gPrevTerm); }
void OnInt(int sig) { Chain(sig, gPrevInt); }

STATUS Handler(EMRECORD* record) {
  va_list args;
  va_copy(args, record->Ap);
  DWORD db = va_arg(args, DWORD);
  DWORD noteId = va_arg(args, DWORD);
  va_end(args);
  std::string subject;
  NOTEHANDLE note = NULLHANDLE;
  if (NSFNoteOpen(db, noteId, 0, &note) == NOERROR) {
    char buf[256] = "";
    WORD n = NSFItemGetText(note, "Subject", buf, sizeof buf);
    subject.assign(buf, n);
    std::string append = Ini(Key("APPEND"));
    if (!append.empty()) {
      NSFItemSetText(note, append.c_str(), "appended", 8);
      NSFNoteUpdate(note, 0);
    }
    NSFNoteClose(note);
  }
  Log("event " + std::to_string(record->EId) + " type " + std::to_string(record->NotificationType) + " status " +
      std::to_string(record->Status) + " note " + std::to_string(noteId) + " subject " + subject);
  std::string mailin = Ini(Key("MAILIN"));
  if (!mailin.empty()) {
    NOTEHANDLE memo = NULLHANDLE;
    if (NSFNoteCreate(db, &memo) == NOERROR) {
      NSFItemSetText(memo, "Form", "Memo", 4);
      NSFItemSetText(memo, "Subject", "journal memo", 12);
      NSFItemAppendTextList(memo, "Recipients", mailin.c_str(), static_cast<WORD>(mailin.size()), TRUE);
      NSFItemSetText(memo, "$JournalResponsibility", "0", 1);
      NSFNoteUpdate(memo, 0);
      NSFNoteClose(memo);
    }
  }
  if (Ini(Key("REENTER")) == "1") {
    STATUS inner = nn::RaiseExtensionEvent(EM_ROUTERJOURNALMESSAGE, NOERROR, db, noteId);
    Log("inner result " + std::to_string(inner));
  }
  std::string result = Ini(Key("RESULT"));
  return result.empty() ? nnstatus::kHookContinue : static_cast<STATUS>(std::atoi(result.c_str()));
}

struct Farewell {
  ~Farewell() { Log("destructor"); }
} gFarewell;

} // namespace

extern "C" __attribute__((visibility("default"))) STATUS MainEntryPoint() {
  RECURSIONID rid = 0;
  STATUS s = EMCreateRecursionID(&rid);
  if (s == NOERROR) s = EMRegister(EM_ROUTERJOURNALMESSAGE, EM_REG_BEFORE, Handler, rid, &gRegistration);
  Log("main " + std::to_string(s));
  if (Ini(Key("SIGNALS")) == "1") {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = OnTerm;
    ::sigaction(SIGTERM, &sa, &gPrevTerm);
    sa.sa_handler = OnInt;
    ::sigaction(SIGINT, &sa, &gPrevInt);
  }
  std::string entry = Ini(Key("ENTRY"));
  return entry.empty() ? s : static_cast<STATUS>(std::atoi(entry.c_str()));
}
