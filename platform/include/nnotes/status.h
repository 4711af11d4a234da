// Status words of the platform stand-in and of the engine, and the
// status-to-text call.
//
// Platform codes fit in 14 bits (callers mask with ERR). The engine's own
// error numbers 20012-20034 do not fit and never pass through that mask.
#pragma once

#include "nnotes/global.h"

namespace nnstatus {
// -- platform and shared codes --------------------------------------------
constexpr STATUS kGeneralFailure = 257;      // malformed data, general failure
constexpr STATUS kUnsupported = 259;         // unsupported or not yet available
constexpr STATUS kTargetItemExists = 260;    // item of that name already there
constexpr STATUS kNoMemory = 263;            // allocation failed
constexpr STATUS kInvalidHandle = 264;       // unknown, closed or wrong-kind handle
constexpr STATUS kBadArgument = 265;         // argument out of range
constexpr STATUS kFileNotFound = 266;        // file or directory not found
constexpr STATUS kFileIo = 267;              // read or write of a file failed
constexpr STATUS kBufferTooSmall = 268;      // result does not fit the buffer
constexpr STATUS kFileExists = 269;          // file already exists
constexpr STATUS kListFull = 270;            // text list would pass its size limit
constexpr STATUS kProcessNotStarted = 271;   // child process could not be started
constexpr STATUS kMutexNotOwned = 272;       // mutex released by a thread not owning it
constexpr STATUS kIniUnusable = 273;         // notes.ini is a folder, empty, or no text of settings
constexpr STATUS kIsFolder = 274;            // a folder where a file was expected
constexpr STATUS kNoRecipients = 275;        // mail transfer of a message without Recipients
constexpr STATUS kNoteExists = 276;          // a note of that UNID is already in the database
constexpr STATUS kNoteConflict = 277;        // note changed by another writer since it was read
constexpr STATUS kLibraryNotLoaded = 281;    // library not found or not loadable
constexpr STATUS kLibraryNoEntry = 282;      // library exports no entry point
constexpr STATUS kNotFound = 546;            // not found, or end of data
constexpr STATUS kItemNotConnected = 551;    // engine item not bound
constexpr STATUS kStopRequested = 673;       // the add-in task was asked to stop
constexpr STATUS kHookContinue = 725;        // extension hook: let the caller go on
constexpr STATUS kMoreItems = 772;           // more items of the name follow
constexpr STATUS kBadLinkIndex = 970;        // $Links index out of range
constexpr STATUS kTooFewRows = 1026;         // fewer than 2 table rows to sort
constexpr STATUS kStructureError = 1027;     // record writer: structure error
constexpr STATUS kMissingArgument = 1028;    // missing argument, or not found
constexpr STATUS kBitmapNotConverted = 1173; // bitmap conversion refused a record
constexpr STATUS kSameDatabase = 1283;       // design copy to the same db or a replica
constexpr STATUS kNothingRewritten = 1298;   // chunk engine internal: no change
constexpr STATUS kListEnd = 1540;            // end of a list walk, counts as success
// formula compile and evaluation errors (formula.h)
constexpr STATUS kFormulaSyntax = 1601;        // unexpected character or token
constexpr STATUS kFormulaUnknownFunction = 1602;
constexpr STATUS kFormulaArgCount = 1603;      // wrong number of @function arguments
constexpr STATUS kFormulaUnterminated = 1604;  // missing closing quote, bracket or parenthesis
constexpr STATUS kFormulaUnsupported = 1605;   // keyword or construct not supported
constexpr STATUS kFormulaForeign = 1606;       // compiled by another compiler
constexpr STATUS kFormulaCorrupt = 1607;       // compiled formula damaged
constexpr STATUS kFormulaWrongType = 1608;     // wrong data type for operator or @function
constexpr STATUS kFormulaBadValue = 1609;      // argument value out of range
constexpr STATUS kFormulaResultTooLarge = 1610;
constexpr STATUS kFormulaDivideByZero = 1611;
constexpr STATUS kFormulaTooComplex = 1612;    // nested past the parser's limit
constexpr STATUS kServerNotReachable = 2080; // network path to another server
constexpr STATUS kRenderingSkipped = 14409;  // inline import or rendering skipped

// -- engine error numbers (never masked with ERR) ---------------------------
constexpr STATUS kEngineOpenFailed = 20012;
constexpr STATUS kEngineImportFailed = 20014;
constexpr STATUS kEngineNotTableOrRow = 20016;
constexpr STATUS kEngineBadArgument = 20017;
constexpr STATUS kEngineNotTable = 20020;
constexpr STATUS kEngineRebuildNoMemory = 20021;
constexpr STATUS kEngineStructureError = 20022;
constexpr STATUS kEngineNullNote = 20024;
constexpr STATUS kEngineNotComposite = 20026;
constexpr STATUS kEngineCdFileUnreadable = 20029;
constexpr STATUS kEngineMimeFailed = 20033;
constexpr STATUS kEngineCsvCellCut = 20034;
} // namespace nnstatus

// Writes the text of a status into buffer, at most buflen bytes including
// the terminating zero (the text is cut on a character boundary). Returns
// the length written. An unknown code gives "Unknown error (N)". With the
// handle of a library opened by OSLoadLibrary (oslibrary.h) the library's
// own text for the status comes first, when it has one.
extern "C" NN_EXPORT WORD OSLoadString(HMODULE module, STATUS status,
                                       char* buffer, WORD buflen);
