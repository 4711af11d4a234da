// Formula services of the platform stand-in: compile a formula, turn a
// compiled formula back into text, evaluate it on a note, and search a
// database with a selection formula.
//
// Compiled form (canonical form: packed, little-endian), as stored in
// records and in items of type TYPE_FORMULA:
//   offset 0  4 bytes  marker "NNF1"
//   offset 4  WORD     source length n (bytes, LMBCS)
//   offset 6  n bytes  the formula's source text, exactly as given
// Callers that store a compiled formula pad it to an even length with a
// zero byte; readers go by the declared length and never look past it. A
// buffer that does not start with the marker is a formula compiled by
// another compiler (it is never evaluated): kFormulaForeign.
//
// The language: string literals "..." (\" and \\ escapes), numbers, times
// in brackets ([2024-05-01]), keywords in brackets ([CN]), field names (an
// absent field reads as ""), temporary variables (x := ...), FIELD x := ...,
// SELECT, the operators : (list), unary - +, * /, + -, = != <> < > <= >=,
// !, & |, with lists paired element by element (the shorter list's last
// element repeats; a comparison is true when any pair is), statements
// separated by ";", and the @functions listed in formula_functions.cpp.
// Text comparison ignores case. Anything else fails to compile.
//
// Formula text is data: evaluation reads the note it is given and nothing
// else (no other databases, no files, no environment besides the user name,
// no command effects: @Command and @PostedCommand give "").
#pragma once

#include "nnotes/nsfdata.h"
#include "nnotes/global.h"
#include "nnotes/ids.h"
#include "nnotes/timedate.h"

#include <string>
#include <string_view>
#include <vector>

using FORMULAHANDLE = DHANDLE;  // a memory block holding a compiled formula
using HCOMPUTE = DHANDLE;       // a started computation

// Bytes of the compiled form before the source text.
constexpr WORD FORMULA_HEADER_SIZE = 6;
// Longest formula source (the compiled length must fit a WORD).
constexpr WORD MAXFORMULATEXT = 0xFFFF - FORMULA_HEADER_SIZE;

// NSFSearch: what a match reports.
constexpr BYTE SE_FMATCH = 0x01;  // the note matches the formula

struct GLOBALINSTANCEID {
  DBID File;
  TIMEDATE Note;
  NOTEID NoteID;
};

struct SEARCH_MATCH {
  GLOBALINSTANCEID ID;        // note ID in ID.NoteID
  ORIGINATORID OriginatorID;  // the note's OID (its UNID in File and Note)
  WORD NoteClass;
  BYTE SERetFlags;            // SE_FMATCH when the formula selects the note
  BYTE Privileges;
  WORD SummaryLength;         // 0: the stand-in passes no summary buffer
};

struct ITEM_TABLE;
// Search callback: a non-zero status ends the search and is returned by it.
using NSFSEARCHPROC = STATUS (*)(void* context, SEARCH_MATCH* match, ITEM_TABLE* summary);

extern "C" {
// Compiles textLength bytes of formula text. On success *rethFormula is a
// memory block (OSLockObject / OSMemFree) of *retFormulaLength bytes. On a
// compile error the status is returned (also in *retCompileError) with the
// 1-based line and column and the 0-based byte offset of the fault and the
// length of the offending token. name is ignored. Any out pointer but
// rethFormula may be null.
NN_EXPORT STATUS NSFFormulaCompile(const char* name, WORD nameLength, const char* formulaText,
                                   WORD textLength, FORMULAHANDLE* rethFormula,
                                   WORD* retFormulaLength, STATUS* retCompileError,
                                   WORD* retCompileErrorLine, WORD* retCompileErrorColumn,
                                   WORD* retCompileErrorOffset, WORD* retCompileErrorLength);
// The source text of a compiled formula as a memory block of
// *retTextLength bytes (a zero byte follows them in the block). The text is
// given back exactly as compiled, so selectionFormula changes nothing.
NN_EXPORT STATUS NSFFormulaDecompile(const void* compiled, BOOL selectionFormula,
                                     DHANDLE* rethText, WORD* retTextLength);
// Length of the compiled formula in a block (from its header).
NN_EXPORT STATUS NSFFormulaGetSize(FORMULAHANDLE hFormula, WORD* retLength);

// Starts a computation on a compiled formula (the bytes are read now and
// may be freed afterwards). flags is ignored.
NN_EXPORT STATUS NSFComputeStart(WORD flags, const void* compiled, HCOMPUTE* rethCompute);
// Evaluates on a note (NULLHANDLE: no note, every field is absent). The
// result is a memory block: a type word and the value (datatypes.h). The
// match flag is the value of the last SELECT (TRUE without one); the
// modified flag tells that FIELD assignments changed the note.
NN_EXPORT STATUS NSFComputeEvaluate(HCOMPUTE hCompute, NOTEHANDLE hNote, DHANDLE* rethResult,
                                    WORD* retResultLength, BOOL* retNoteMatchesFormula,
                                    BOOL* retNoteShouldBeDeleted, BOOL* retNoteModified);
NN_EXPORT STATUS NSFComputeStop(HCOMPUTE hCompute);

// Searches the notes of the classes in noteClassMask with a compiled
// formula (NULLHANDLE: every note matches). Without a since time the
// callback sees the matching notes only; with one it sees every note
// modified after it, SE_FMATCH telling whether the note matches. A note the
// formula cannot be evaluated on does not match. A non-zero callback status
// ends the search and is returned. retUntil (may be null) gets the time the
// search started. viewTitle and searchFlags are accepted and not used.
NN_EXPORT STATUS NSFSearch(DBHANDLE hDB, FORMULAHANDLE hFormula, const char* viewTitle,
                           WORD searchFlags, WORD noteClassMask, const TIMEDATE* since,
                           NSFSEARCHPROC callback, void* context, TIMEDATE* retUntil);
}

namespace nn {

// A typed formula value: a list of texts, numbers or times (one entry is a
// single value).
struct FormulaValue {
  enum class Kind { Text, Number, Time };
  Kind kind = Kind::Text;
  std::vector<std::string> texts;  // LMBCS
  std::vector<NUMBER> numbers;
  std::vector<TIMEDATE> times;

  std::size_t Size() const;
  static FormulaValue Text(std::string text);
  static FormulaValue Number(NUMBER number);
  static FormulaValue Time(TIMEDATE time);
};

// What a formula may learn about the note it runs on.
struct FormulaNoteInfo {
  NOTEID noteId = 0;
  UNID unid{};
  TIMEDATE created{};
  TIMEDATE modified{};
  std::string server;  // "" for a local database
  std::string path;    // the database's path as opened
};

// The note a formula is evaluated on. The platform adapts a NOTEHANDLE to
// it; tests may give their own.
class NN_EXPORT FormulaNote {
 public:
  virtual ~FormulaNote();
  // *present = false (and no error) when the note has no item of the name.
  virtual STATUS ReadField(std::string_view name, FormulaValue* value, bool* present) const = 0;
  // Whether an item of the name is there, whatever its type.
  virtual bool HasField(std::string_view name) const = 0;
  virtual STATUS WriteField(std::string_view name, const FormulaValue& value) = 0;
  virtual STATUS Info(FormulaNoteInfo* info) const = 0;
};

// The outcome of one evaluation.
struct FormulaResult {
  FormulaValue value;
  bool matches = true;   // value of the last SELECT, true without one
  bool modified = false; // a FIELD assignment was written to the note
};

// Evaluates a started computation on a note (null: no note).
NN_EXPORT STATUS EvaluateFormula(HCOMPUTE hCompute, FormulaNote* note, FormulaResult* result);
// Packs a value into a result block (type word + value, datatypes.h).
NN_EXPORT STATUS PackFormulaValue(const FormulaValue& value, DHANDLE* rethResult, WORD* retLength);

} // namespace nn
