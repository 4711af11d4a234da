// Process and thread IDs.
#include "nnotes/osproc.h"

#include <sys/syscall.h>
#include <unistd.h>

// Thin wrappers that return the kernel's process and thread numbers.
DWORD OSGetProcessID() { return static_cast<DWORD>(::getpid()); }

DWORD OSGetThreadID() { return static_cast<DWORD>(::syscall(SYS_gettid)); }
