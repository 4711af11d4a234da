// The cross-process lock: rendering of one message can be serialised
// between the processes (and threads) of one product by a named mutex of the
// data directory, named after the product's title, so the hook
// library and the add-in never contend. A caller waits at most
// ZELKSemaphoreWait seconds (notes.ini, read on every call; 0, absent or
// negative turns the lock off) and then goes on without the lock: the lock
// never stops processing, it only serialises it when it can.
//
// The caller keeps a handle slot and the result of the lock call, and
// passes both to the release. ProcessLock guards only the opening and
// closing of handles; the wait and the release run outside it, so a thread
// waiting for the mutex never keeps the owner from releasing it.
#pragma once

#include "nnotes/global.h"

// 1 when the lock is held (the slot then holds the mutex handle), else 0
// with the slot cleared (when the lock is off the slot is not touched).
// Every failure is logged and answers 0.
int LockProcessSemaphore(DHANDLE* slot);
// Gives the lock back when held is set; otherwise only closes and clears a
// handle left in the slot (logged).
void ReleaseProcessSemaphore(DHANDLE* slot, int held);
