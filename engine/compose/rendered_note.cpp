// Records of a CD-record file appended at the record writer (see
// rendered_note.h).
#include "compose/rendered_note.h"

#include "compose/record_writer.h"
#include "records/host_bytes.h"
#include "records/record_header.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/paragraph_definition.h"
#include "session/session_globals.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"

#include "nnotes/log.h"
#include "nnotes/nsfdata.h"
#include "nnotes/status.h"

#include <cstring>
#include <fstream>
#include <iterator>

using hostbytes::Put16;

namespace {

// The file may be no larger than this: a filter's output for one picture
// or document is far smaller, and a wild size must not be read whole.
constexpr std::streamoff kMaxRenderedNote = 256L * 1024 * 1024;

// Assembles the word low byte first, so file bytes read the same on any host and at any alignment:
// 01 00 gives 1. The caller must have two bytes at p.
WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

// Each failure of LoadRenderedNote leaves through here, so a refused file always comes back as an
// empty vector, with no half-checked records in it.
STATUS Unreadable(const char* path, DWORD offset, const char* problem, std::vector<BYTE>* bytes) {
  AddInLogMessageText("CD file %s: %s at offset %lu; nothing was appended", nnstatus::kGeneralFailure, path, problem,
                      static_cast<unsigned long>(offset));
  bytes->clear();
  return kRenderedNoteUnreadable;
}

// Works on a record already in host form, hence the plain memcpy, which also copes with an
// unaligned field. A field that would run past the record is left alone, and the sum wraps at
// 65536.
void AddToWord(BYTE* record, DWORD length, DWORD at, WORD shift) {
  if (at + 2 > length) return;
  WORD v;
  std::memcpy(&v, record + at, 2);
  v = static_cast<WORD>(v + shift);
  std::memcpy(record + at, &v, 2);
}

// The paragraph id sits at a different offset in each record kind, and a formula reference holds
// two of them. Definitions and references must move by the same shift, or a reference would no
// longer find its definition.
void ShiftPabIds(WORD signature, BYTE* record, DWORD length, WORD shift) {
  switch (signature) {
    case cdsig::kPabDefinition:
    case cdsig::kPabHide:
      AddToWord(record, length, 4, shift);
      break;
    case cdsig::kPabReference:
      AddToWord(record, length, 2, shift);
      break;
    case cdsig::kFormulaReference:
      AddToWord(record, length, 2, shift);
      AddToWord(record, length, 4, shift);
      break;
    case cdsig::kStyleName:
      AddToWord(record, length, 8, shift);
      break;
    default:
      break;
  }
}

// The default paragraph definition appended content starts from.
void ResetCurrentPabDef(RecordWriterState* writer) {
  const CDPABDEFEXT def = DefaultPabDefinition(1);
  // Cleared first, so that bytes of the buffer beyond the new definition keep nothing of the
  // previous one.
  std::memset(writer->Book.CurrentPabDef, 0, sizeof writer->Book.CurrentPabDef);
  std::memcpy(writer->Book.CurrentPabDef, &def, sizeof def);
}

}  // namespace

// Walks the whole record chain before returning, so a damaged file is refused before its first
// record reaches the writer.
STATUS LoadRenderedNote(const char* path, std::vector<BYTE>* bytes) {
  bytes->clear();
  if (path == nullptr || *path == '\0') return Unreadable("(none)", 0, "no file named", bytes);
  std::ifstream in(path, std::ios::binary);
  if (!in) return Unreadable(path, 0, "the file cannot be opened", bytes);
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // A failed seek makes tellg return -1, which is refused here too. The upper limit also keeps
  // every later offset within a DWORD.
  if (size < 0 || size > kMaxRenderedNote) return Unreadable(path, 0, "the file is too large", bytes);
  in.seekg(0);
  bytes->resize(static_cast<std::size_t>(size));
  // An empty file skips the read and is refused by the type word check below.
  if (size != 0 && !in.read(reinterpret_cast<char*>(bytes->data()), size)) {
    return Unreadable(path, 0, "the file cannot be read whole", bytes);
  }
  const DWORD total = static_cast<DWORD>(bytes->size());
  if (total < 2 || Word(bytes->data()) != TYPE_COMPOSITE) return Unreadable(path, 0, "no composite type word", bytes);
  DWORD offset = 2;
  while (offset < total) {
    const BYTE* p = bytes->data() + offset;
    const DWORD left = total - offset;
    // A last odd byte is the pad of the record before it.
    if (left == 1 && *p == 0) break;
    // The order matters: two bytes must be there before Word can read them, and the whole header
    // before ReadRecordHeader does.
    if (left < 2 || left < RecordHeaderSize(Word(p))) return Unreadable(path, offset, "a cut record header", bytes);
    DWORD length = 0;
    WORD signature = 0;
    if (ReadRecordHeader(p, &length, &signature) != NOERROR) {
      return Unreadable(path, offset, "a record of length or signature 0", bytes);
    }
    if (length < RecordHeaderSize(Word(p))) return Unreadable(path, offset, "a record shorter than its header", bytes);
    if (length > left) return Unreadable(path, offset, "a record cut by the end of the file", bytes);
    // Records start at even offsets, so one of length 7 advances by 8. If only 7 bytes are left,
    // the pad is absent and the step stops at the end.
    offset += length + (length & 1u) <= left ? length + (length & 1u) : left;
  }
  return NOERROR;
}

STATUS RenderedRecordSink(const void* record, WORD signature, DWORD length, RenderedNoteSink* sink) {
  RecordWriterState* writer = sink->Writer;
  NurvoRTItem* item = writer->Item;
  if (item == nullptr) return nnstatus::kMissingArgument;
  // The font table is merged into the item still in file form and is not written as a record of
  // its own.
  if (signature == cdsig::kFontTable) return item->MergeWithCDFONTTABLE(record, signature, length);
  DWORD hostLength = length;
  // The conversion gets hostLength by address; from here on that is the record's length, not the
  // length in the file.
  BYTE* host = item->ConvertFromCanonicalData(record, signature, &hostLength);
  if (host == nullptr) return NN_CORRUPT_RECORD(signature, 0, "cannot be converted from the CD file");
  if (cdsig::IsTextRecord(signature) && hostLength > 4 && writer->Session != nullptr &&
      writer->Session->Globals != nullptr) {
    // Byte 4 of a text record is its face number, hence the length test above. It changes only
    // when RenumberedFace supplies a replacement.
    BYTE face = 0;
    if (RenumberedFace(writer->Session->Globals->Faces, host[4], &face)) host[4] = face;
  } else if (sink->PabIdShift != 0) {
    ShiftPabIds(signature, host, hostLength, sink->PabIdShift);
  }
  return WriteCDRecord(host, signature, hostLength, writer);
}

STATUS AppendRenderedRecords(const std::vector<BYTE>& bytes, RecordWriterState* writer) {
  RenderedNoteSink sink{writer, 0};
  if (writer->Session != nullptr && writer->Session->Globals != nullptr) {
    // One shift serves the whole file: with a shift of 100, a definition with id 5 and its
    // references all become 105.
    sink.PabIdShift = static_cast<WORD>(writer->Session->Globals->PabIdBase + kRenderedNotePabShift);
  }
  ResetCurrentPabDef(writer);
  STATUS first = NOERROR;
  const DWORD total = static_cast<DWORD>(bytes.size());
  DWORD offset = 2;
  // Bytes that LoadRenderedNote did not check end the walk where they fail.
  while (total >= offset + 2) {
    const BYTE* p = bytes.data() + offset;
    DWORD length = 0;
    WORD signature = 0;
    if (total - offset < RecordHeaderSize(Word(p)) || ReadRecordHeader(p, &length, &signature) != NOERROR ||
        length < RecordHeaderSize(Word(p)) || length > total - offset) {
      break;
    }
    const STATUS s = RenderedRecordSink(p, signature, length, &sink);
    // A failed record does not stop the walk; later ones are still written, and the caller gets
    // the first failure.
    if (first == NOERROR) first = s;
    const DWORD step = length + (length & 1u);
    // Compared before adding, so a missing pad after an odd last record cannot push offset past
    // total.
    if (step >= total - offset) break;
    offset += step;
  }
  return first;
}

STATUS AppendRenderedNote(const char* path, RecordWriterState* writer, WORD* errorNumber) {
  std::vector<BYTE> bytes;
  const STATUS s = LoadRenderedNote(path, &bytes);
  if (s != NOERROR) {
    // An error number set earlier is kept. Failures while appending are reported only through the
    // returned status.
    if (errorNumber != nullptr && *errorNumber == 0) *errorNumber = kRenderedNoteUnreadable;
    return s;
  }
  return AppendRenderedRecords(bytes, writer);
}
