// nZKJrnProc64, the journal-processing add-in program. Its main is the
// add-in host's (library nnaddinhost), which starts the platform and calls
// AddInMain from the add-in library; the program needs nothing of its own.
