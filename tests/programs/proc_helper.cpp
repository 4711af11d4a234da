// A second process for the process-service tests: takes, tests and holds
// named mutexes and reports the task clock's scale, as its arguments say.
//
//   proc_helper hold NAME READY [RELEASE]  own NAME, write the result to
//       READY, then release when the file RELEASE appears (without RELEASE,
//       hold until killed)
//   proc_helper wait NAME MS OUT           wait MS for NAME, release it when
//       owned, write "existed=E result=R" to OUT
//   proc_helper scale OUT                  write the clock scale and scaled
//       waits of 300 and 1 ms to OUT
//   proc_helper fds OUT                    write the open descriptors it
//       was started with ("0 1 2")
//   proc_helper log N SIZE TAG             log N lines of SIZE bytes, each
//       TAG followed by its number and filled with TAG's first character
//
// Results are written whole (temporary file, then rename), so a test that
// polls for a file never reads half of one.
#include "nnotes/nnotes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void WriteResult(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  if (std::FILE* f = std::fopen(tmp.c_str(), "w")) {
    std::fputs(text.c_str(), f);
    std::fclose(f);
    std::rename(tmp.c_str(), path.c_str());
  }
}

std::string WaitWord(DWORD result) {
  switch (result) {
    case OS_WAIT_ACQUIRED: return "acquired";
    case OS_WAIT_TIMEOUT: return "timeout";
    case OS_WAIT_ABANDONED: return "abandoned";
    default: return "status " + std::to_string(result);
  }
}

bool Exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "fds") {
    // Looked at before the platform opens anything of its own.
    std::string open;
    for (int fd = 0; fd < 1024; ++fd) {
      if (::fcntl(fd, F_GETFD) != -1) open += (open.empty() ? "" : " ") + std::to_string(fd);
    }
    WriteResult(argv[2], open);
    return 0;
  }
  if (NotesInitExtended(argc, argv) != NOERROR || argc < 3) return 2;
  nn::SetLogEcho(false);
  std::string command = argv[1];
  if (command == "scale") {
    WriteResult(argv[2], "scale=" + std::to_string(nn::TaskClockScale()) +
                             " wait300=" + std::to_string(nn::ScaledWaitMs(300)) +
                             " wait1=" + std::to_string(nn::ScaledWaitMs(1)));
    return 0;
  }
  if (command == "log" && argc == 5) {
    long n = std::strtol(argv[2], nullptr, 10), size = std::strtol(argv[3], nullptr, 10);
    std::string tag = argv[4];
    for (long i = 0; i < n; ++i) {
      std::string line = tag + std::to_string(i) + " ";
      line.resize(static_cast<std::size_t>(size), tag[0]);
      AddInLogMessageText("%s", NOERROR, line.c_str());
    }
    return 0;
  }
  if (argc < 4) return 2;
  DHANDLE h = NULLHANDLE;
  BOOL existed = FALSE;
  if (STATUS s = OSNamedMutexOpen(argv[2], &h, &existed); s != NOERROR) {
    WriteResult(command == "hold" ? argv[3] : argv[argc - 1], "open " + std::to_string(s));
    return 1;
  }
  if (command == "hold") {
    DWORD r = OSNamedMutexWait(h, 600000);
    WriteResult(argv[3], WaitWord(r));
    if (argc < 5) {
      while (true) ::pause();
    }
    while (!Exists(argv[4])) ::usleep(2000);
    OSNamedMutexRelease(h);
    OSNamedMutexClose(h);
    return 0;
  }
  if (command == "wait" && argc >= 5) {
    DWORD r = OSNamedMutexWait(h, static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)));
    std::string text = "existed=" + std::to_string(existed ? 1 : 0) + " result=" + WaitWord(r);
    if (r == OS_WAIT_ACQUIRED || r == OS_WAIT_ABANDONED) {
      text += " release=" + std::to_string(OSNamedMutexRelease(h));
    }
    OSNamedMutexClose(h);
    WriteResult(argv[4], text);
    return 0;
  }
  return 2;
}
