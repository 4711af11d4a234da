// The running product and the values its threads share.
//
// One process runs one product: the hook library or the add-in program. Its
// product title heads the product layer's log lines and names the
// cross-process lock, so the two products never contend for one lock; its
// short name is the task name of the add-in's lines. The product is set once,
// by the program's start-up, before any other product code runs.
//
// The other values here are written by several router threads at once
// (each journal event refreshes the debug level), hence atomics. All start
// at their documented value without code running at load time.
#pragma once

#include "nnotes/global.h"

#include <atomic>
#include <mutex>

class LSXLsiSession;
struct ZelkSettings;

struct RunningProduct {
  const char* ProductTitle;  // "Plenthorn Journal" / "Plenthorn JrnProc"
  const char* ShortName;     // "ZKJournal" / "ZKJrnProc"
};

constexpr RunningProduct kJournalProduct = {"Plenthorn Journal", "ZKJournal"};
constexpr RunningProduct kJrnProcProduct = {"Plenthorn JrnProc", "ZKJrnProc"};

// Records the running product. The first call decides; a later call for the
// same product is accepted, one for the other product is refused (false) and
// logged. Until a product is set the hook library's record answers.
bool SetRunningProduct(const RunningProduct& product);
const RunningProduct& CurrentProduct();
const char* ProductTitle();

// The process's debug level: notes.ini ZELKJournalDebug as the hook last
// read it, or the add-in's own level.
extern std::atomic<WORD> HookDebugLevel;
// 0 once outbound MIME rendering is turned off; starts at 1.
extern std::atomic<int> OutboundRendering;
// The process's engine session and settings block (none until made).
extern std::atomic<LSXLsiSession*> HookSession;
extern std::atomic<ZelkSettings*> HookSettings;

// Guards the handle of the cross-process lock within one process. It is
// made ready by the hook's initialisation and retired at unload; the add-in
// never makes it. While it is not ready, a guard takes nothing.
struct ProcessLockGuard {
  ProcessLockGuard();
  ~ProcessLockGuard();
  ProcessLockGuard(const ProcessLockGuard&) = delete;
  ProcessLockGuard& operator=(const ProcessLockGuard&) = delete;

 private:
  bool held_;
};
void InitProcessLock();
void DeleteProcessLock();
bool ProcessLockReady();
