// Formula search of a database: every note of the asked classes is opened,
// the selection formula evaluated on it, and the matches reported to the
// caller's callback in ascending note-ID order.
#include "nnotes/formula.h"

#include "formula_internal.h"
#include "nsf_store.h"
#include "nnotes/idtable.h"
#include "nnotes/log.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfnote.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"

namespace {

// Starts the search's computation from a formula block (none: no formula).
STATUS StartFormula(FORMULAHANDLE hFormula, HCOMPUTE* hCompute) {
  *hCompute = NULLHANDLE;
  if (hFormula == NULLHANDLE) return NOERROR;
  DWORD size = 0;
  STATUS st = OSMemGetSize(hFormula, &size);
  if (st != NOERROR) return st;
  const void* p = OSLockObject(hFormula);
  std::string_view source;
  st = nn::formula::ReadCompiled(p, size, &source);
  if (st == NOERROR) st = NSFComputeStart(0, p, hCompute);
  OSUnlockObject(hFormula);
  return st;
}

struct Search {
  DBHANDLE db;
  DBID dbId;
  HCOMPUTE compute;
  bool reportAll;  // a since time was given: non-matches are reported too
  NSFSEARCHPROC callback;
  void* context;
  DWORD failedNotes = 0;
  STATUS lastFailure = NOERROR;
};

// Evaluates the formula on one note and reports it. A note deleted since
// the table was taken is passed over.
STATUS VisitNote(Search* s, NOTEID id) {
  NOTEHANDLE note = NULLHANDLE;
  STATUS st = nn::store::OpenNoteUnhooked(s->db, id, &note);
  if (st == nnstatus::kNotFound) return NOERROR;
  if (st != NOERROR) return st;
  bool matches = true;
  if (s->compute != NULLHANDLE) {
    nn::formula::NoteFields fields(note);
    nn::FormulaResult result;
    STATUS eval = nn::EvaluateFormula(s->compute, &fields, &result);
    matches = eval == NOERROR && result.matches;
    if (eval != NOERROR) {
      ++s->failedNotes;
      s->lastFailure = eval;
    }
  }
  SEARCH_MATCH match{};
  NSFNoteGetInfo(note, _NOTE_OID, &match.OriginatorID);
  NSFNoteGetInfo(note, _NOTE_CLASS, &match.NoteClass);
  NSFNoteClose(note);
  match.ID.File = s->dbId;
  match.ID.Note = match.OriginatorID.Note;
  match.ID.NoteID = id;
  match.SERetFlags = matches ? SE_FMATCH : 0;
  if (!matches && !s->reportAll) return NOERROR;
  return s->callback(s->context, &match, nullptr);
}

} // namespace

STATUS NSFSearch(DBHANDLE hDB, FORMULAHANDLE hFormula, const char* viewTitle, WORD searchFlags,
                 WORD noteClassMask, const TIMEDATE* since, NSFSEARCHPROC callback, void* context,
                 TIMEDATE* retUntil) {
  if (callback == nullptr) return nnstatus::kBadArgument;
  Search s{hDB, {}, NULLHANDLE, since != nullptr, callback, context};
  STATUS st = NSFDbIDGet(hDB, &s.dbId);
  if (st != NOERROR) return st;
  st = StartFormula(hFormula, &s.compute);
  if (st != NOERROR) return st;
  DHANDLE table = NULLHANDLE;
  st = NSFDbGetModifiedNoteTable(hDB, noteClassMask, since, retUntil, &table);
  NOTEID id = 0;
  for (BOOL first = TRUE; st == NOERROR && IDScan(table, first, &id); first = FALSE) {
    st = VisitNote(&s, id);
  }
  if (table != NULLHANDLE) IDDestroyTable(table);
  if (s.compute != NULLHANDLE) NSFComputeStop(s.compute);
  if (s.failedNotes > 0) {
    AddInLogMessageText("Formula: the selection formula could not be evaluated on %u notes",
                        s.lastFailure, static_cast<unsigned>(s.failedNotes));
  }
  return st;
}
