// The exit check of a program's standard output (see nnotes/tool_output.h).
#include "nnotes/tool_output.h"

#include <alloca.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

const char* checkedProgram = nullptr;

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

} // namespace

namespace nn {

void GrowStack(std::size_t bytes) {
  // Touched from the top down, a page at a time, so the stack's mapping
  // grows now; it stays grown when this frame is gone.
  volatile char* area = static_cast<volatile char*>(alloca(bytes));
  for (std::size_t at = bytes; at >= 4096; at -= 4096) area[at - 1] = 0;
  area[0] = 0;
}

void CheckStandardOutputAtExit(const char* program) {
  if (checkedProgram != nullptr) return;
  checkedProgram = program != nullptr ? program : "program";
  std::atexit(CheckAtExit);
}

} // namespace nn
