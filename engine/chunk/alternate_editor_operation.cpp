// SwitchRTFieldsToHTMLEditor's operation (see alternate_editor_operation.h).
#include "chunk/alternate_editor_operation.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "chunk/pass_context.h"
#include "compose/record_writer.h"
#include "records/record_fields.h"
#include "records/record_header.h"
#include "records/signatures.h"

#include "nnotes/nsfitem.h"
#include "nnotes/status.h"
#include "nnotes/textutil.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace cdsig;

// Handles a form's records one at a time and writes each through the pass's writer, changed or as
// it stands. An extension record leaves its editor mark in the pass context, and the next field
// record consumes it, so the extension must come before its field. Only a marked field reaches the
// item's editor setup. A nonzero sub-code also rewrites both records on copies, leaving the
// caller's data untouched.
constexpr DWORD kExtFlags1 = 4;
constexpr DWORD kEditorMark = 0x10000;
constexpr DWORD kCleared = 0x40;
constexpr char kSuffix[] = "_EF";
constexpr DWORD kSuffixLength = sizeof kSuffix - 1;  // the name is not terminated in the record

STATUS Keep(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  return WriteCDRecord(data, s, length, &x->Writer);
}

void PutD(BYTE* at, DWORD v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<BYTE>(v >> (8 * i));
}

// The extension record: the mark read into the pass, cleared with the sub-code.
STATUS TakeExtension(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  // A record too short to hold the flags passes through and leaves an earlier mark standing.
  if (length < kExtFlags1 + 4) return Keep(data, s, length, x);
  DWORD flags = recfield::Dword(data, length, kExtFlags1);
  x->AlternateEditorFlag = (flags & kEditorMark) != 0 ? 1 : 0;
  if (x->SubCode == 0) return Keep(data, s, length, x);
  // Only the record loses the mark; the context keeps it, or the field that follows would be
  // passed over.
  if (x->AlternateEditorFlag != 0) flags &= ~kEditorMark;
  flags &= ~kCleared;
  std::vector<BYTE> record(data, data + length);
  PutD(&record[kExtFlags1], flags);
  if (x->Item != nullptr) x->Item->Modified = 1;
  return Keep(record.data(), s, length, x);
}

// The marked field: renamed with the sub-code, then the editor set up.
STATUS TakeField(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  // Reset before anything can fail, so that one mark serves one field at most.
  x->AlternateEditorFlag = 0;
  // The name follows three other texts: with lengths 3, 5 and 0 it starts 8 bytes into the texts.
  const DWORD at = cdoff::kFieldTexts + recfield::Word(data, length, cdoff::kFieldDefaultLength) +
                   recfield::Word(data, length, cdoff::kFieldTranslationLength) +
                   recfield::Word(data, length, cdoff::kFieldValidationLength);
  const WORD nameLength = recfield::Word(data, length, cdoff::kFieldNameLength);
  if (length < cdoff::kFieldTexts || at + nameLength > length) {
    NN_CORRUPT_RECORD(s, cdoff::kFieldNameLength, "field name past the record's end");
    return Keep(data, s, length, x);
  }
  std::string name(reinterpret_cast<const char*>(data) + at, nameLength);
  STATUS status = NOERROR;
  // A record that the suffix would push over the writer's limit keeps its name, and the editor is
  // then set up under that old name.
  if (x->SubCode != 0 && length + kSuffixLength <= kMaxWriterRecord) {
    std::vector<BYTE> record(data, data + length);
    record.insert(record.begin() + at + nameLength, kSuffix, kSuffix + kSuffixLength);
    const WORD longer = static_cast<WORD>(nameLength + kSuffixLength);
    // Low byte first: a 300-byte name grows to 303, stored as 0x2F, 0x01.
    record[cdoff::kFieldNameLength] = static_cast<BYTE>(longer);
    record[cdoff::kFieldNameLength + 1] = static_cast<BYTE>(longer >> 8);
    name += kSuffix;
    // The list entry comes first; if it fails, the field record is not written and the error is
    // returned.
    status = NSFItemAppendTextList(x->NoteHandle, "$Fields", name.data(), static_cast<WORD>(name.size()), FALSE);
    if (status == NOERROR) status = Keep(record.data(), s, static_cast<DWORD>(record.size()), x);
    if (x->Item != nullptr) x->Item->Modified = 1;
  } else {
    status = Keep(data, s, length, x);
  }
  if (status != NOERROR || x->Item == nullptr) return status;
  status = x->Item->SetupAlternateEditor("CKeditor", name.data(), static_cast<WORD>(name.size()),
                                         "QuilvermarchDefault");
  // The name is left for the session even when the setup fails; the setup's status is still what
  // returns.
  if (x->Session != nullptr) nn::CopyBounded(x->Session->ScratchBuffer1, LSXLsiSession::kScratchBufferSize, name);
  return status;
}

}  // namespace

bool IsAlternateEditorOperation(WORD op) { return op == kOpAlternateEditor; }

STATUS ApplyAlternateEditorStep(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (s == kExtField) return TakeExtension(data, s, length, x);
  if (s == kField && x->AlternateEditorFlag != 0) return TakeField(data, s, length, x);
  return Keep(data, s, length, x);
}
