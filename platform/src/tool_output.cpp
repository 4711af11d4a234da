// The exit check of a program's standard output (see nnotes/tool_output.h).
#include "nnotes/tool_output.h"

#include <alloca.h>
#include <cxxabi.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <new>
#include <string>
#include <typeinfo>

namespace {

const char* checkedProgram = nullptr;

// Where GrowStack goes on when the kernel could not grow the stack.
sigjmp_buf growthFailed;

void StackGrowthFailed(int) { siglongjmp(growthFailed, 1); }

// The heap kept for the unwinding after an allocation failed.
void* heapReserve = nullptr;

// Called by operator new when an allocation fails: while an exception
// unwinds the stack, the reserve is given back and the allocation tried
// again; otherwise the allocation fails as usual.
void GiveBackReserve() {
  if (std::uncaught_exceptions() > 0 && heapReserve != nullptr) {
    std::free(heapReserve);
    heapReserve = nullptr;
    return;
  }
  throw std::bad_alloc();
}

const char* terminatingProgram = "program";

// The end of a program that an exception could not leave: one that a
// destructor threw while another unwound the stack, or that left a
// function that may not throw. An allocation that failed there still ends
// the program with its out-of-memory line and status, not with an abort;
// anything else aborts as before. Only system calls: the heap is gone.
[[noreturn]] void EndOnNoMemory() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (type != nullptr && (*type == typeid(std::bad_alloc) || *type == typeid(std::bad_array_new_length))) {
    const char* tail = ": out of memory; the run stopped before its end\n";
    ssize_t ignored = ::write(2, terminatingProgram, std::strlen(terminatingProgram));
    ignored = ::write(2, tail, std::strlen(tail));
    (void)ignored;
    std::_Exit(nn::kExitNoMemory);
  }
  std::abort();
}

void CheckAtExit() {
  errno = 0;
  std::cout.flush();
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno;
  if (flushed && !std::ferror(stdout) && !std::cout.fail()) return;
  // The failed write's own reason is gone once the error flag is set by an
  // earlier write; a failed flush still has it.
  const char* reason = !flushed && error != 0 ? std::strerror(error) : "a write failed";
  std::fprintf(stderr, "%s: cannot write standard output: %s\n", checkedProgram, reason);
  std::_Exit(nn::kExitOutputFailed);
}

// The heap of a trial, taken block by block down to the smallest until
// none is left: the blocks chain through their first bytes, so holding
// them takes no other memory.
class HeapHoard {
 public:
  HeapHoard() = default;
  HeapHoard(const HeapHoard&) = delete;
  HeapHoard& operator=(const HeapHoard&) = delete;
  ~HeapHoard() {
    while (last_ != nullptr) {
      void* previous = *static_cast<void**>(last_);
      std::free(last_);
      last_ = previous;
    }
  }
  // Takes all the heap the address-space limit leaves, 1 MB blocks first.
  void TakeAll() {
    for (std::size_t size = std::size_t{1} << 20; size >= sizeof(void*); size /= 4) {
      while (void* block = std::malloc(size)) {
        *static_cast<void**>(block) = last_;
        last_ = block;
      }
    }
  }

 private:
  void* last_ = nullptr;
};

// Lowers the address-space limit to what the process has mapped now and
// room bytes more, so that a trial runs out of memory quickly.
bool LeaveRoom(std::size_t room) {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  if (!(statm >> pages)) return false;
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0) return false;
  limit.rlim_cur = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + room;
  return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

// An allocation through operator new (and its handler) once the heap is
// gone.
void FailingAllocation() {
  void* volatile block = ::operator new(64);
  ::operator delete(block);
}

// What a program's work does with the half-made output it removes while
// an exception unwinds the stack (the removal takes heap of its own).
class HalfMadeOutput {
 public:
  explicit HalfMadeOutput(const char* path) : path_(path) { std::ofstream(path_) << "half made\n"; }
  HalfMadeOutput(const HalfMadeOutput&) = delete;
  HalfMadeOutput& operator=(const HalfMadeOutput&) = delete;
  ~HalfMadeOutput() {
    std::string path;
    path.reserve(64 * 1024);  // as much as a large document taken apart needs
    path = path_;
    std::remove(path.c_str());
  }

 private:
  const char* path_;
};

} // namespace

namespace nn {

void RunNoMemoryTrial() {
  const char* trial = std::getenv("NN_NO_MEMORY_TRIAL");
  if (trial == nullptr || *trial == '\0') return;
  const bool unwinding = std::strcmp(trial, "unwinding") == 0;
  if (!unwinding && std::strcmp(trial, "noexcept") != 0) return;
  HeapHoard hoard;  // given back once the trial has ended, whatever way
  if (unwinding) {
    HalfMadeOutput output("no-memory-trial.part");
    if (!LeaveRoom(4 << 20)) return;
    hoard.TakeAll();
    // The allocation that fails: std::bad_alloc unwinds through the
    // output's removal.
    FailingAllocation();
    return;
  }
  if (!LeaveRoom(4 << 20)) return;
  // A frame that may not throw: the failed allocation ends the program
  // through the terminate handler.
  [&hoard]() noexcept {
    hoard.TakeAll();
    FailingAllocation();
  }();
}

bool GrowStack(std::size_t bytes) {
  // The handler runs on a stack of its own: the one being grown has no
  // room for the signal's frame.
  alignas(16) static char handlerStack[16 * 1024];
  stack_t alternate{};
  alternate.ss_sp = handlerStack;
  alternate.ss_size = sizeof handlerStack;
  stack_t previousStack{};
  if (::sigaltstack(&alternate, &previousStack) != 0) return false;
  struct sigaction guard {};
  guard.sa_handler = StackGrowthFailed;
  guard.sa_flags = SA_ONSTACK | SA_NODEFER;
  sigemptyset(&guard.sa_mask);
  struct sigaction previousSegv {}, previousBus {};
  ::sigaction(SIGSEGV, &guard, &previousSegv);
  ::sigaction(SIGBUS, &guard, &previousBus);
  volatile bool grown = false;
  if (sigsetjmp(growthFailed, 1) == 0) {
    // Touched from the top down, a page at a time, so the stack's mapping
    // grows now; it stays grown when this frame is gone.
    volatile char* area = static_cast<volatile char*>(alloca(bytes));
    for (std::size_t at = bytes; at >= 4096; at -= 4096) area[at - 1] = 0;
    area[0] = 0;
    grown = true;
  }
  ::sigaction(SIGSEGV, &previousSegv, nullptr);
  ::sigaction(SIGBUS, &previousBus, nullptr);
  ::sigaltstack(&previousStack, nullptr);
  return grown;
}

bool HaveStartUpRoom(const char* program) {
  if (!GrowStack(kStackReserve)) return false;
  if (heapReserve == nullptr) heapReserve = std::malloc(kHeapReserve);
  if (heapReserve == nullptr) return false;
  std::set_new_handler(GiveBackReserve);
  terminatingProgram = program;
  std::set_terminate(EndOnNoMemory);
  return true;
}

void ReportNoMemory(const char* program) {
  std::fprintf(stderr, "%s: out of memory; the run stopped before its end\n", program);
}

void CheckStandardOutputAtExit(const char* program) {
  if (checkedProgram != nullptr) return;
  checkedProgram = program != nullptr ? program : "program";
  std::atexit(CheckAtExit);
}

} // namespace nn
