// Signal handling of the product's processes (the hook library inside a
// router or server, and the add-in). With ZELKSignalHandling above 0 the
// product puts OnSignal in front of the process's own handling of the
// termination and fault signals. OnSignal logs nothing and never keeps a
// signal to itself: the process's previous action still decides what the
// signal does, so a router still stops on SIGTERM and SIGINT and a real
// fault still ends the process instead of faulting again and again.
#pragma once

// Passes the signal on to the action that was in place before
// InstallSignalHandlers: a previous handler is called with it; a default
// action is put back and the signal raised again, so the process ends as it
// would have without the product; an ignored signal stays ignored. For a
// signal that was never installed the default action is assumed. OnSignal
// stays installed for every signal whose previous action was a handler.
void OnSignal(int signalNumber);

// Installs OnSignal, keeping each previous action, when level is above 0:
// for SIGABRT, SIGFPE, SIGILL, SIGINT, SIGSEGV (only when level is above
// 1) and SIGTERM, in this order. A signal already on OnSignal is left as it
// is, so a second call changes nothing. Returns how many were installed.
int InstallSignalHandlers(int level);

// Gives every signal that is still on OnSignal its previous action back
// (a signal someone else took over in the meantime is left alone). Called
// before the code of OnSignal leaves the process.
void RestoreSignalHandlers();

// True while the signal's current action is OnSignal.
bool SignalOnProductHandler(int signalNumber);
