// The status-to-text table of the platform stand-in.
#include "nnotes/status.h"

#include "nnotes/oslibrary.h"
#include "nnotes/textutil.h"

#include <cstdio>

namespace {
// Turns a status number into text that a caller can show. OSLoadString first asks the library
// behind the module handle, then searches the constant table here through FindStatusText, and
// finally makes up a text with the number in it, so a caller with a usable buffer gets an answer
// for a code nobody knows. This code changes no shared state of its own, and the table is fixed at
// compile time.
struct StatusText {
  STATUS code;
  const char* text;
};

// Rows may stand in any order, since the search compares each code for equality; if two rows had
// the same code, the earlier would win. A code below 20000 must be listed as ERR returns it,
// because the lookup passes such a status through ERR before comparing, and a row in another form
// would never match.
constexpr StatusText kStatusTexts[] = {
    {nnstatus::kGeneralFailure, "General failure"},
    {nnstatus::kUnsupported, "Function not supported or not available"},
    {nnstatus::kTargetItemExists, "Target item already exists"},
    {nnstatus::kNoMemory, "Insufficient memory"},
    {nnstatus::kInvalidHandle, "Invalid or closed handle"},
    {nnstatus::kBadArgument, "Invalid argument"},
    {nnstatus::kFileNotFound, "File does not exist"},
    {nnstatus::kFileIo, "File read or write error"},
    {nnstatus::kBufferTooSmall, "Buffer too small for the result"},
    {nnstatus::kIsFolder, "It is a folder, not a file"},
    {nnstatus::kFileExists, "File already exists"},
    {nnstatus::kNoteExists, "A note of that UNID is already in the database"},
    {nnstatus::kNoteConflict, "Someone else changed this note since it was opened"},
    {nnstatus::kNoRecipients, "Message has no recipients"},
    {nnstatus::kLibraryNotLoaded, "Unable to load the library"},
    {nnstatus::kLibraryNoEntry, "The library has no entry point"},
    {nnstatus::kListFull, "List is full"},
    {nnstatus::kProcessNotStarted, "Process could not be started"},
    {nnstatus::kMutexNotOwned, "Mutex is not owned by the calling thread"},
    {nnstatus::kIniUnusable, "notes.ini is not a file of settings"},
    {nnstatus::kNotFound, "Entry not found"},
    {nnstatus::kItemNotConnected, "Rich text item not connected"},
    {nnstatus::kStopRequested, "Task has been asked to stop"},
    {nnstatus::kHookContinue, "Continue processing"},
    {nnstatus::kMoreItems, "More items of this name follow"},
    {nnstatus::kBadLinkIndex, "Invalid link index"},
    {nnstatus::kTooFewRows, "Fewer than two rows to sort"},
    {nnstatus::kStructureError, "Invalid record structure"},
    {nnstatus::kMissingArgument, "Required argument missing or not found"},
    {nnstatus::kBitmapNotConverted, "Bitmap could not be converted"},
    {nnstatus::kSameDatabase, "Databases must not be the same or replicas"},
    {nnstatus::kNothingRewritten, "Nothing was changed"},
    {nnstatus::kListEnd, "End of list"},
    {nnstatus::kFormulaSyntax, "Formula error: unexpected character or token"},
    {nnstatus::kFormulaUnknownFunction, "Formula error: unknown or unsupported @function"},
    {nnstatus::kFormulaArgCount, "Formula error: wrong number of arguments for @function"},
    {nnstatus::kFormulaUnterminated, "Formula error: missing closing quote, bracket or parenthesis"},
    {nnstatus::kFormulaUnsupported, "Formula error: unsupported keyword or construct"},
    {nnstatus::kFormulaForeign, "Compiled formula was written by another compiler and cannot be read"},
    {nnstatus::kFormulaCorrupt, "Compiled formula is damaged"},
    {nnstatus::kFormulaWrongType, "Incorrect data type for operator or @function"},
    {nnstatus::kFormulaBadValue, "Invalid argument value for @function"},
    {nnstatus::kFormulaResultTooLarge, "Formula result is too large"},
    {nnstatus::kFormulaDivideByZero, "Formula error: division by zero"},
    {nnstatus::kFormulaTooComplex, "Formula error: expression nested too deeply"},
    {nnstatus::kServerNotReachable, "Server not reachable"},
    {nnstatus::kRenderingSkipped, "Rendering skipped"},
    {nnstatus::kEngineOpenFailed, "Unable to open the database or note"},
    {nnstatus::kEngineImportFailed, "Import, export or formula failure"},
    {nnstatus::kEngineNotTableOrRow, "Chunk is neither a table nor a row"},
    {nnstatus::kEngineBadArgument, "Null or invalid argument"},
    {nnstatus::kEngineNotTable, "Chunk is not a table"},
    {nnstatus::kEngineRebuildNoMemory, "No memory for a rebuilt record"},
    {nnstatus::kEngineStructureError, "Record structure error"},
    {nnstatus::kEngineNullNote, "Null note handle"},
    {nnstatus::kEngineNotComposite, "Item is not composite rich text"},
    {nnstatus::kEngineCdFileUnreadable, "CD record file cannot be read"},
    {nnstatus::kEngineMimeFailed, "MIME conversion failed"},
    {nnstatus::kEngineCsvCellCut, "CSV cell cut at its limit"},
};

// Gives a pointer to a string literal, which stays valid for the whole run and must not be freed,
// or null when no row has the code. The caller has to handle null.
const char* FindStatusText(STATUS status) {
  // Engine numbers are looked up whole; platform codes without flag bits.
  STATUS code = status >= 20000 ? status : ERR(status);
  for (const StatusText& row : kStatusTexts) {
    if (row.code == code) return row.text;
  }
  return nullptr;
}
} // namespace

// The text goes into the caller's buffer of buflen bytes. A result of 0 is also what a null or
// zero-length buffer gives.
WORD OSLoadString(HMODULE module, STATUS status, char* buffer, WORD buflen) {
  if (buffer == nullptr || buflen == 0) return 0;
  // The library goes first, so its own text for a number wins over the table's. A result of 0
  // means it supplied none, and the search goes on.
  WORD own = nn::LibraryStatusText(module, status, buffer, buflen);
  if (own != 0) return own;
  const char* text = FindStatusText(status);
  // Room enough for the longest case: 15 characters before the number, up to 10 digits for 32
  // bits, the bracket and the closing zero make 27. It is declared outside the if because text may
  // point to it until the copy below.
  char unknown[40];
  if (text == nullptr) {
    // Prints the status as it was passed in, not the reduced code used for the search, so 7
    // without a row gives "Unknown error (7)".
    std::snprintf(unknown, sizeof unknown, "Unknown error (%u)", status);
    text = unknown;
  }
  return static_cast<WORD>(nn::CopyBounded(buffer, buflen, text));
}
