// Evaluation of a started formula on a note handle: the note's items seen
// through the FormulaNote interface, and the result packed into a block.
//
// Fields read are the first item of the name, decoded by its type (text,
// text list, number, number list, time, time list). Other types, and
// ranges holding pairs, are not formula values: kUnsupported.
#include "formula_internal.h"

#include "nnotes/ini.h"
#include "nnotes/itemvalue.h"
#include "nnotes/log.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"

#include <string>
#include <vector>

namespace nn::formula {
namespace {

// Logs the item and returns the status, so callers can end with one return. The name is printed
// with an explicit length because a string_view need not end in a null byte.
STATUS Unreadable(std::string_view name, WORD type) {
  AddInLogMessageText("Formula: item %.*s of type %u is not a formula value", nnstatus::kUnsupported,
                      static_cast<int>(name.size()), name.data(), type);
  return nnstatus::kUnsupported;
}

// Expects the value bytes without their leading type word. The output is reset first, and its
// contents count only if NOERROR comes back.
STATUS Decode(std::string_view name, WORD type, const BYTE* data, std::size_t length, FormulaValue* out) {
  bool ok = true;
  std::vector<NUMBER_PAIR> numberPairs;
  std::vector<TIMEDATE_PAIR> timePairs;
  *out = FormulaValue();
  switch (type) {
    case TYPE_TEXT:
      // The bytes become one element as they are; a zero-length item gives one empty text, not an
      // empty list.
      out->texts.emplace_back(reinterpret_cast<const char*>(data), length);
      return NOERROR;
    case TYPE_TEXT_LIST:
      ok = DecodeTextList(data, length, &out->texts);
      break;
    case TYPE_NUMBER:
    case TYPE_NUMBER_RANGE:
      out->kind = FormulaValue::Kind::Number;
      if (type == TYPE_NUMBER) {
        // Makes the one slot the decoder writes to; a single number becomes a list of one, like
        // any other value.
        out->numbers.resize(1);
        ok = DecodeNumber(data, length, &out->numbers[0]);
      } else {
        ok = DecodeNumbers(data, length, &out->numbers, &numberPairs);
      }
      break;
    case TYPE_TIME:
    case TYPE_TIME_RANGE:
      out->kind = FormulaValue::Kind::Time;
      if (type == TYPE_TIME) {
        out->times.resize(1);
        ok = DecodeTime(data, length, &out->times[0]);
      } else {
        ok = DecodeTimes(data, length, &out->times, &timePairs);
      }
      break;
    default:
      return Unreadable(name, type);
  }
  if (!ok) {
    AddInLogMessageText("Formula: item %.*s holds a damaged value", nnstatus::kGeneralFailure,
                        static_cast<int>(name.size()), name.data());
    return nnstatus::kGeneralFailure;
  }
  // Pairs can be told only after decoding, since a range type may hold plain entries, pairs or
  // both. Any pair refuses the whole value instead of dropping part of it.
  if (!numberPairs.empty() || !timePairs.empty()) return Unreadable(name, type);
  return NOERROR;
}

} // namespace

STATUS NoteFields::ReadField(std::string_view name, FormulaValue* value, bool* present) const {
  *present = false;
  // A name this long would not fit the WORD length below, so the field is reported as absent and
  // not as an error.
  if (name.size() >= MAXWORD) return NOERROR;
  WORD type = 0;
  BLOCKID block = NULLBLOCKID;
  DWORD length = 0;
  STATUS st = NSFItemInfo(note_, name.data(), static_cast<WORD>(name.size()), nullptr, &type, &block, &length);
  // A missing item is a normal result: NOERROR with present left false. Other failures are passed
  // on.
  if (st == nnstatus::kNotFound) return NOERROR;
  if (st != NOERROR) return st;
  const auto* p = static_cast<const BYTE*>(OSLockBlock(block));
  if (p == nullptr || length < sizeof(WORD)) return nnstatus::kGeneralFailure;
  // The stored value starts with its type word, which is skipped in both pointer and length.
  st = Decode(name, type, p + sizeof(WORD), length - sizeof(WORD), value);
  // Decode has copied the value into its own strings and vectors, so nothing points into the block
  // any more.
  OSUnlockBlock(block);
  *present = st == NOERROR;
  return st;
}

bool NoteFields::HasField(std::string_view name) const {
  // The size test must come first: the cast would cut a longer name's length and ask about a
  // different, shorter name.
  return name.size() < MAXWORD && NSFItemIsPresent(note_, name.data(), static_cast<WORD>(name.size()));
}

STATUS NoteFields::WriteField(std::string_view name, const FormulaValue& value) {
  if (name.size() >= MAXWORD) return nnstatus::kBadArgument;
  WORD type = 0;
  std::vector<BYTE> data;
  // Encoding comes before the delete, so a value that cannot be encoded leaves the old item in
  // place.
  STATUS st = EncodeValue(value, &type, &data);
  if (st != NOERROR) return st;
  WORD nameLength = static_cast<WORD>(name.size());
  // The old item goes first because an append adds a further item of the name, while ReadField
  // sees the first. Not found is fine: the field is new.
  st = NSFItemDelete(note_, name.data(), nameLength);
  if (st != NOERROR && st != nnstatus::kNotFound) return st;
  return NSFItemAppend(note_, ITEM_SUMMARY, name.data(), nameLength, type, data.data(),
                       static_cast<DWORD>(data.size()));
}

STATUS NoteFields::Info(FormulaNoteInfo* info) const {
  ORIGINATORID oid{};
  DBHANDLE db = NULLHANDLE;
  NSFNoteGetInfo(note_, _NOTE_ID, &info->noteId);
  NSFNoteGetInfo(note_, _NOTE_OID, &oid);
  NSFNoteGetInfo(note_, _NOTE_MODIFIED, &info->modified);
  NSFNoteGetInfo(note_, _NOTE_DB, &db);
  // The UNID is the first two parts of the originator ID, without its sequence data.
  info->unid.File = oid.File;
  info->unid.Note = oid.Note;
  // The UNID's note part is the note's creation stamp.
  info->created = oid.Note;
  // Without a database the IDs and times are still valid, so this succeeds and leaves server and
  // path as they were.
  if (db == NULLHANDLE) return NOERROR;
  std::vector<char> path(MAXPATH), server(MAXPATH), file(MAXPATH);
  STATUS st = NSFDbPathGet(db, path.data(), nullptr);
  // Splits the net path into server and file; the port is not asked for.
  if (st == NOERROR) st = OSPathNetParse(path.data(), nullptr, server.data(), file.data());
  if (st != NOERROR) return st;
  info->server = server.data();
  info->path = file.data();
  return NOERROR;
}

} // namespace nn::formula

STATUS NSFComputeEvaluate(HCOMPUTE hCompute, NOTEHANDLE hNote, DHANDLE* rethResult,
                          WORD* retResultLength, BOOL* retNoteMatchesFormula,
                          BOOL* retNoteShouldBeDeleted, BOOL* retNoteModified) {
  // The outputs get neutral values before anything can fail, so an early return leaves no stale
  // handle. The delete flag is not set anywhere else in this function and stays FALSE.
  if (retNoteShouldBeDeleted != nullptr) *retNoteShouldBeDeleted = FALSE;
  if (rethResult != nullptr) *rethResult = NULLHANDLE;
  nn::FormulaResult result;
  STATUS st = NOERROR;
  if (hNote == NULLHANDLE) {
    // Without a note the formula is evaluated with no field source at all.
    st = nn::EvaluateFormula(hCompute, nullptr, &result);
  } else {
    // A stale note handle fails here rather than reading as an empty note.
    st = NSFItemInfo(hNote, nullptr, 0, nullptr, nullptr, nullptr, nullptr);
    // Not found is accepted, since a valid note may have no items.
    if (st != NOERROR && st != nnstatus::kNotFound) return st;
    nn::formula::NoteFields fields(hNote);
    st = nn::EvaluateFormula(hCompute, &fields, &result);
  }
  if (st != NOERROR) return st;
  // The match and modified flags are written only after success; on an error the caller's
  // variables keep their old contents.
  if (retNoteMatchesFormula != nullptr) *retNoteMatchesFormula = result.matches ? TRUE : FALSE;
  if (retNoteModified != nullptr) *retNoteModified = result.modified ? TRUE : FALSE;
  // A caller that wants just the flags gets no block, and retResultLength stays untouched.
  if (rethResult == nullptr) return NOERROR;
  return nn::PackFormulaValue(result.value, rethResult, retResultLength);
}
