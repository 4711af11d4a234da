/*
 * Replaces, collects or links the occurrences of a search text in the records a chunk pass hands
 * over one at a time. PrepareTextReplacementPass runs before the records and may refuse the pass;
 * ApplyTextReplacementOperation then acts on each record by operation. When replacing, text runs
 * go to ProcessTextRun, while other records are sorted by signature and mode bits into a byte
 * range that ReplacePart or ReplaceLabel rewrites. The search text comes from the pass's Text2 and
 * the replacement from Text1, and a record without a change goes through Keep as it was.
 */
#include "chunk/text_replacement.h"

#include "chunk/link_targets.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "chunk/link_targets.h"
#include "chunk/pass_context.h"
#include "chunk/text_runs.h"
#include "compose/compose_inputs.h"
#include "compose/link_composer.h"
#include "compose/record_writer.h"
#include "item/item_faces.h"
#include "records/record_fields.h"
#include "records/record_header.h"
#include "records/signatures.h"
#include "session/session_globals.h"

#include "nnotes/formula.h"
#include "nnotes/log.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using namespace cdsig;

// The caption starts right after these 12 bytes, or at 14 when kBarColourWords is set in the bar's
// flags.
constexpr DWORD kBarFixed = 12;
constexpr DWORD kBarFormulaCaption = 0x2000;
constexpr DWORD kBarColourWords = 0x04000000;
constexpr DWORD kButtonFixed = 16;
constexpr DWORD kHideFormulaAt = 14;
constexpr DWORD kLabelArea = 128;  // NUL-terminated, at most 127 bytes
constexpr DWORD kHotspotFormula = 0x10;
constexpr DWORD kHotspotUrl = 0x1000;
constexpr DWORD kHotspotSigned = 0x10000;
constexpr DWORD kResourceFormula = 0x0001;

NLS_PINFO CharsetOf(const ChunkPassContext* x) {
  return x->Session != nullptr && x->Session->Globals != nullptr ? x->Session->Globals->CharsetInfo : nullptr;
}

// Passes a record on unchanged. A pass that does not rewrite has no output, so nothing is written
// and the result is still NOERROR.
STATUS Keep(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  return x->Rewrite ? WriteCDRecord(data, s, length, &x->Writer) : NOERROR;
}

void MarkModified(ChunkPassContext* x) {
  if (x->Item != nullptr) x->Item->Modified = 1;
}

// The replacement applied to bytes; false when nothing matched.
bool ReplaceIn(ChunkPassContext* x, const BYTE* bytes, DWORD n, std::string* out) {
  // The run length is passed on as a WORD. A longer part counts as unmatched, so the callers keep
  // their record instead of searching a truncated length.
  if (n > 0xFFFF) return false;
  WORD searchLength = 0;
  const char* search = PassSearchText(x, &searchLength);
  if (search == nullptr || x->Session == nullptr) return false;
  const TextReplacement r = PassReplacement(x);
  ReplaceTextInRun(bytes, static_cast<WORD>(n), r, ChunkSearchSwitches(x->Chunk, search, searchLength), CharsetOf(x),
                   out, x->Session->ScratchBuffer1, LSXLsiSession::kScratchBufferSize);
  // A replacement that leaves the bytes as they were changes nothing.
  return out->size() != n || std::memcmp(out->data(), bytes, n) != 0;
}

// A compiled formula's text; false when it does not read.
bool FormulaText(const BYTE* compiled, DWORD n, std::string* text) {
  if (n == 0) return false;
  DHANDLE block = NULLHANDLE;
  // The formula calls work on a memory handle, so the bytes are copied out of the record into a
  // block of their own, which is freed on success and failure alike.
  if (OSMemAlloc(0, n, &block) != NOERROR) return false;
  void* p = OSLockObject(block);
  std::memcpy(p, compiled, n);
  OSUnlockObject(block);
  // The stored length must hold the formula it announces.
  WORD size = 0;
  bool ok = NSFFormulaGetSize(block, &size) == NOERROR && size <= n;
  if (ok) {
    DHANDLE textHandle = NULLHANDLE;
    WORD textLength = 0;
    ok = NSFFormulaDecompile(OSLockObject(block), FALSE, &textHandle, &textLength) == NOERROR;
    OSUnlockObject(block);
    if (ok) {
      const char* t = static_cast<const char*>(OSLockObject(textHandle));
      text->assign(t != nullptr ? t : "", t != nullptr ? textLength : 0);
      OSUnlockObject(textHandle);
      OSMemFree(textHandle);
    }
  }
  OSMemFree(block);
  return ok;
}

// Compiles without a formula name. On a failed compile the output vector is left alone and false
// comes back, which ReplacePart takes as a reason to keep the old record.
bool CompileFormula(const std::string& text, std::vector<BYTE>* compiled) {
  if (text.size() > 0xFFFF) return false;
  FORMULAHANDLE handle = NULLHANDLE;
  WORD length = 0;
  if (NSFFormulaCompile(nullptr, 0, text.data(), static_cast<WORD>(text.size()), &handle, &length, nullptr, nullptr,
                        nullptr, nullptr, nullptr) != NOERROR) {
    return false;
  }
  const BYTE* bytes = static_cast<const BYTE*>(OSLockObject(handle));
  if (bytes != nullptr) compiled->assign(bytes, bytes + length);
  OSUnlockObject(handle);
  OSMemFree(handle);
  return bytes != nullptr;
}

// Where the changed part of a record lies and what to update with it.
struct Part {
  // Counted from the start of the record, header included.
  DWORD At;
  DWORD Length;
  LONG LengthField;  // offset of its WORD length, or -1
  bool Formula;
  bool Hotspot;      // a rebuilt hotspot loses its signature
};

// The part replaced and written back: in place at equal length, else a
// new record of even length; a record the replacement leaves unchanged,
// or one it cannot change, is kept.
STATUS ReplacePart(const BYTE* data, WORD s, DWORD length, const Part& part, ChunkPassContext* x) {
  std::string text;
  const BYTE* bytes = data + part.At;
  DWORD n = part.Length;
  if (part.Formula) {
    if (!FormulaText(bytes, n, &text)) return Keep(data, s, length, x);
    bytes = reinterpret_cast<const BYTE*>(text.data());
    n = static_cast<DWORD>(text.size());
  }
  std::string replaced;
  // For a formula this compares source texts, so one without a change keeps its exact compiled
  // bytes and is not compiled again.
  if (!ReplaceIn(x, bytes, n, &replaced)) return Keep(data, s, length, x);
  std::vector<BYTE> fresh;
  if (part.Formula) {
    // A formula that no longer compiles keeps the record as it was.
    if (!CompileFormula(replaced, &fresh)) return Keep(data, s, length, x);
  } else {
    fresh.assign(replaced.begin(), replaced.end());
  }
  // The bytes behind the part, carried over untouched. A part of 10 bytes at offset 20 in a
  // 36-byte record leaves a tail of 6.
  const DWORD tail = length - part.At - part.Length;
  std::vector<BYTE> record;
  // At equal length the offsets, the header length and the part's length field all stay right, so
  // only the part's bytes are overwritten.
  if (fresh.size() == part.Length) {
    record.assign(data, data + length);
    if (!fresh.empty()) std::memcpy(record.data() + part.At, fresh.data(), fresh.size());
  } else {
    DWORD size = part.At + static_cast<DWORD>(fresh.size()) + tail;
    // An old pad byte counts as tail, so it can be followed by a new one. With the part at 12, 6
    // fresh bytes and a tail of 1 the sum is 19, which becomes 20; the added byte is zero from the
    // assign below.
    size += size & 1;
    if (size > kMaxWriterRecord || fresh.size() > 0xFFFF) {
      AddInLogMessageText("Text replacement at record %lu left the record as it was: it would grow past %lu bytes",
                          nnstatus::kGeneralFailure, static_cast<unsigned long>(x->RecordNumber),
                          static_cast<unsigned long>(kMaxWriterRecord));
      return Keep(data, s, length, x);
    }
    record.assign(size, 0);
    std::memcpy(record.data(), data, part.At);
    if (!fresh.empty()) std::memcpy(record.data() + part.At, fresh.data(), fresh.size());
    std::memcpy(record.data() + part.At + fresh.size(), data + part.At + part.Length, tail);
    const WORD recordLength = static_cast<WORD>(size);
    // The header's length word covers the whole record with its padding, whereas the part's own
    // length field below counts the fresh bytes alone.
    std::memcpy(record.data() + 2, &recordLength, 2);
    if (part.LengthField >= 0) {
      const WORD partLength = static_cast<WORD>(fresh.size());
      std::memcpy(record.data() + part.LengthField, &partLength, 2);
    }
    if (part.Hotspot) {
      DWORD flags = recfield::Dword(record.data(), size, cdoff::kHotspotFlags) & ~kHotspotSigned;
      std::memcpy(record.data() + cdoff::kHotspotFlags, &flags, 4);
    }
  }
  // Reached only when the part's bytes have changed, so a pass without a match does not mark the
  // item.
  MarkModified(x);
  return WriteCDRecord(record.data(), s, static_cast<DWORD>(record.size()), &x->Writer);
}

// A record too short for what it claims is reported and then passed on as it is. The status is
// that of Keep, so one damaged record does not end the pass.
STATUS Short(const BYTE* data, WORD s, DWORD length, DWORD offset, ChunkPassContext* x, const char* what) {
  NN_CORRUPT_RECORD(s, offset, what);
  return Keep(data, s, length, x);
}

// A table label: replaced in its 128-byte area, cut at 127 bytes on a
// character boundary, the record's length kept.
STATUS ReplaceLabel(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (length <= cdoff::kLabelText) return Short(data, s, length, 0, x, "row label shorter than its text");
  const DWORD area = std::min<DWORD>(length - cdoff::kLabelText, kLabelArea);
  const BYTE* label = data + cdoff::kLabelText;
  // The label may fill its area without a terminator, so the length scan is bounded by the area.
  const DWORD n = static_cast<DWORD>(strnlen(reinterpret_cast<const char*>(label), area));
  std::string replaced;
  if (!ReplaceIn(x, label, n, &replaced)) return Keep(data, s, length, x);
  // One byte of the area stays free for the terminator: a full 128-byte area takes up to 127
  // bytes, a record that ends after 40 bytes of label area takes up to 39.
  const DWORD kept = WholeCharacterBytes(reinterpret_cast<const BYTE*>(replaced.data()),
                                         static_cast<DWORD>(replaced.size()), std::min<DWORD>(area - 1, 127),
                                         CharsetOf(x));
  std::vector<BYTE> record(data, data + length);
  // Clearing the whole area first removes the rest of a longer old label and supplies the
  // terminating zero.
  std::memset(record.data() + cdoff::kLabelText, 0, area);
  std::memcpy(record.data() + cdoff::kLabelText, replaced.data(), kept);
  MarkModified(x);
  return WriteCDRecord(record.data(), s, length, &x->Writer);
}

// Picks the replaceable part of a record that is not a text run. Each branch checks the fixed
// part's length before it reads a field, then checks any stored length against the record's end,
// because ReplacePart trusts the range it is given.
STATUS ReplaceInRecord(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  // A pass that sets no mode means replacement in text, the same reading as in ReplacesInTextRuns.
  const DWORD mode = x->Number2 != 0 ? x->Number2 : kReplaceInText;
  if (IsResourceLink(s) && (mode & (kReplaceNonText | kReplaceUrl)) != 0) {
    if (length < cdoff::kResourceFixed) return Short(data, s, length, 0, x, "resource link shorter than its fixed part");
    if (recfield::Word(data, length, cdoff::kResourceType) != 1) return Keep(data, s, length, x);
    // The name follows two hints of variable length, so its place has to be computed: hints of 6
    // and 4 bytes put it 10 bytes behind the fixed part.
    const DWORD at = cdoff::kResourceFixed + recfield::Word(data, length, cdoff::kResourceServerHint) +
                     recfield::Word(data, length, cdoff::kResourceFileHint);
    const DWORD n = recfield::Word(data, length, cdoff::kResourceNameLength);
    // The sum is made of WORD fields in DWORD arithmetic, so it cannot wrap around and slip past
    // this test.
    if (at + n > length) return Short(data, s, length, cdoff::kResourceNameLength, x, "link target past the record's end");
    const bool formula = (recfield::Dword(data, length, cdoff::kResourceFlags) & kResourceFormula) != 0;
    return ReplacePart(data, s, length, {at, n, static_cast<LONG>(cdoff::kResourceNameLength), formula, false}, x);
  }
  if ((s == kHotspotBegin || s == kV4HotspotBegin) && (mode & (kReplaceNonText | kReplaceFormula | kReplaceUrl)) != 0) {
    if (length < cdoff::kHotspotData) return Short(data, s, length, 0, x, "hotspot begin shorter than its fixed part");
    const WORD type = recfield::Word(data, length, cdoff::kHotspotType);
    const DWORD flags = recfield::Dword(data, length, cdoff::kHotspotFlags);
    const DWORD n = recfield::Word(data, length, cdoff::kHotspotDataLength);
    if (cdoff::kHotspotData + n > length) {
      return Short(data, s, length, cdoff::kHotspotDataLength, x, "hotspot data past the record's end");
    }
    const bool formulaFlag = (flags & kHotspotFormula) != 0;
    const bool urlFlag = (flags & kHotspotUrl) != 0;
    // Decides whether the hotspot data is plain text or a formula. The formula flag rules out both
    // text cases. With only kReplaceUrl set, type 11 with the URL flag is replaced as text, and
    // the same type without the flag is kept. Type 3 counts as a formula even when its flag is
    // clear.
    bool asText = false;
    if ((mode & kReplaceUrl) != 0 && !formulaFlag && type == 11 && urlFlag) {
      asText = true;
    } else if ((mode & kReplaceNonText) != 0 && !formulaFlag && !urlFlag && (type == 1 || type == 11 || type == 22)) {
      asText = true;
    } else if (!((mode & kReplaceFormula) != 0 && (type == 3 || formulaFlag))) {
      return Keep(data, s, length, x);
    }
    // Whatever was not chosen as text has passed the formula test above, so the negated asText is
    // the right formula mark.
    const Part part{cdoff::kHotspotData, n, static_cast<LONG>(cdoff::kHotspotDataLength), !asText, true};
    return ReplacePart(data, s, length, part, x);
  }
  if (s == kButton && (mode & kReplaceNonText) != 0) {
    if (length < kButtonFixed) return Short(data, s, length, 0, x, "button shorter than its fixed part");
    // The caption ends at its first zero byte or at the record's end. The zero and anything behind
    // it become the tail in ReplacePart, and no length field needs updating.
    const DWORD n = static_cast<DWORD>(strnlen(reinterpret_cast<const char*>(data + kButtonFixed), length - kButtonFixed));
    return ReplacePart(data, s, length, {kButtonFixed, n, -1, false, false}, x);
  }
  if (s == kBar && (mode & (kReplaceNonText | kReplaceFormula)) != 0) {
    if (length < kBarFixed) return Short(data, s, length, 0, x, "section bar shorter than its fixed part");
    const DWORD flags = recfield::Dword(data, length, 4);
    const DWORD at = (flags & kBarColourWords) != 0 ? kBarFixed + 2 : kBarFixed;
    if (at > length) return Short(data, s, length, 4, x, "section bar colour past the record's end");
    const bool formula = (flags & kBarFormulaCaption) != 0;
    // The outer test lets the bar in when either mode bit is set, so the bit that fits this
    // caption's kind is checked here. A pass for formulas alone keeps a plain caption.
    if (formula ? (mode & kReplaceFormula) == 0 : (mode & kReplaceNonText) == 0) return Keep(data, s, length, x);
    // Compiled bytes can contain zeros, so a formula runs to the record's end; only a plain
    // caption stops at the first zero.
    const DWORD n = formula ? length - at
                            : static_cast<DWORD>(strnlen(reinterpret_cast<const char*>(data + at), length - at));
    return ReplacePart(data, s, length, {at, n, -1, formula, false}, x);
  }
  if (s == kPabHide && (mode & kReplaceHideWhen) != 0) {
    if (length < kHideFormulaAt) return Short(data, s, length, 0, x, "hide-when record shorter than its fixed part");
    // The formula takes everything from offset 14 on. A trailing pad byte does no harm, since
    // FormulaText goes by the size the formula announces.
    return ReplacePart(data, s, length, {kHideFormulaAt, length - kHideFormulaAt, -1, true, false}, x);
  }
  if (s == kTableLabel && (mode & kReplaceNonText) != 0) return ReplaceLabel(data, s, length, x);
  return Keep(data, s, length, x);
}

// Tells which records go to ProcessTextRun. A begin record counts only when it wraps text, which
// is read from the record at the pass's cursor.
bool RunStarts(WORD s, const ChunkPassContext* x) {
  if (IsTextRecord(s) || s == kTextEffect) return true;
  if (s != kBegin || x->Cursor == nullptr) return false;
  return recfield::Word(x->Cursor, cdoff::kBeginWrapped) == kText;
}

// Op 2398: each occurrence in a text record overwrites work buffer 1.
void NoteOccurrences(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  WORD searchLength = 0;
  const char* search = PassSearchText(x, &searchLength);
  if (!IsTextRecord(s) || length < cdoff::kTextStart || search == nullptr || x->Session == nullptr) return;
  const BYTE* text = data + cdoff::kTextStart;
  const DWORD n = std::min<DWORD>(length - cdoff::kTextStart, 0xFFFF);
  const TextSearchSwitches switches = ChunkSearchSwitches(x->Chunk, search, searchLength);
  char* out = x->Session->ScratchBuffer1;
  for (DWORD at = 0; at < n;) {
    // Starts as the pattern's length and is handed to the search by address, since a wildcard or
    // expression match can differ in length from its pattern.
    WORD matched = searchLength;
    const long found = FindTextInRun(text + at, static_cast<WORD>(n - at), reinterpret_cast<const BYTE*>(search),
                                     searchLength, switches, &matched, CharsetOf(x));
    // An empty match has to end the loop too, because it could leave the position where it is and
    // repeat forever.
    if (found < 0 || matched == 0) break;
    // One byte is held back for the terminator, and a longer match is cut between whole
    // characters.
    const DWORD copied = WholeCharacterBytes(text + at + found, matched, LSXLsiSession::kScratchBufferSize - 1,
                                             CharsetOf(x));
    std::memcpy(out, text + at + found, copied);
    out[copied] = '\0';
    // The search resumes behind the match, so occurrences do not overlap: "aa" in "aaaa" is found
    // at 0 and 2.
    at += static_cast<DWORD>(found) + matched;
  }
}

// Op 2385: each occurrence in a text record outside hotspots becomes a
// link; the text around it keeps the item's default text font.
STATUS LinkOccurrences(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  WORD searchLength = 0;
  const char* search = PassSearchText(x, &searchLength);
  // Inside a text group a link would split the group: left as it is.
  const bool inTextGroup = x->BeginDepth > 0 && x->BeginDepth <= kBeginStackDepth &&
                           x->BeginStack[x->BeginDepth] == kText;
  if (!IsTextRecord(s) || length < cdoff::kTextStart || search == nullptr || x->HotspotDepth > 0 || inTextGroup) {
    return Keep(data, s, length, x);
  }
  const BYTE* text = data + cdoff::kTextStart;
  const DWORD n = std::min<DWORD>(length - cdoff::kTextStart, 0xFFFF);
  const TextSearchSwitches switches = ChunkSearchSwitches(x->Chunk, search, searchLength);
  NurvoRTChunk* chunk = x->Chunk;
  // A template for the text pieces around the links. Without an item the font falls back to a
  // fixed font ID.
  CDTEXT font{};
  font.Header.Signature = kText;
  font.Header.Length = sizeof(CDTEXT);
  font.FontID = x->Item != nullptr ? x->Item->DefaultFont : MakeFontId(1, 0, 0, 10);
  STATUS status = NOERROR;
  DWORD at = 0;
  bool any = false;
  while (at < n && status == NOERROR) {
    WORD matched = searchLength;
    const long found = FindTextInRun(text + at, static_cast<WORD>(n - at), reinterpret_cast<const BYTE*>(search),
                                     searchLength, switches, &matched, CharsetOf(x));
    if (found < 0 || matched == 0) break;
    any = true;
    if (found > 0) {
      status = WriteTextRecord(reinterpret_cast<const char*>(text + at), static_cast<WORD>(found), &font, &x->Writer);
    }
    if (status != NOERROR) break;
    LinkFields link;
    // The occurrence stays visible: a link with text, or a URL link.
    ChunkLinkFields(chunk, &link);
    ComposeInputs in;
    in.Item = x->Item;
    // The session is not checked for null here because ApplyTextReplacementOperation refuses a
    // pass without one.
    in.Options = x->Session->Globals != nullptr ? x->Session->Globals->Pass.CurrentOptions : nullptr;
    in.Link = &link;
    status = ComposeLinkHotspot(reinterpret_cast<const char*>(text + at + found), matched, in, &x->Writer);
    at += static_cast<DWORD>(found) + matched;
  }
  // Without a match nothing has been written yet, so the original record goes out once, with its
  // own font.
  if (!any) return Keep(data, s, length, x);
  MarkModified(x);
  if (status == NOERROR && at < n) {
    status = WriteTextRecord(reinterpret_cast<const char*>(text + at), static_cast<WORD>(n - at), &font, &x->Writer);
  }
  return status;
}

}  // namespace

// Number1 caps the length and zero means no cap of its own; a zero byte ends the text earlier. For
// "notes", a Number1 of 3 gives "not" and 10 gives all 5 bytes. An empty text comes back as null,
// so callers need to test only the pointer.
const char* PassSearchText(const ChunkPassContext* x, WORD* length) {
  *length = 0;
  if (x->Text2 == nullptr) return nullptr;
  const DWORD limit = x->Number1 != 0 ? std::min<DWORD>(x->Number1, 0xFFFF) : 0xFFFF;
  *length = static_cast<WORD>(strnlen(x->Text2, limit));
  return *length != 0 ? x->Text2 : nullptr;
}

// SubCode limits the replacement as Number1 limits the search text. Without Text1 the replacement
// stays null with length 0. The pointers lead into the pass's own texts, so the result must not
// outlive them.
TextReplacement PassReplacement(const ChunkPassContext* x) {
  TextReplacement r{};
  r.Search = reinterpret_cast<const BYTE*>(PassSearchText(x, &r.SearchLength));
  if (x->Text1 != nullptr) {
    const DWORD limit = x->SubCode != 0 ? std::min<DWORD>(x->SubCode, 0xFFFF) : 0xFFFF;
    r.Replacement = reinterpret_cast<const BYTE*>(x->Text1);
    r.ReplacementLength = static_cast<WORD>(strnlen(x->Text1, limit));
  }
  r.KeepMatchLength = x->Op == kOpReplaceKeepLength;
  return r;
}

// Without a chunk every switch stays off. Wildcards are turned on only if the pattern really
// contains * or ?, so other patterns are searched without them even when the chunk allows them.
TextSearchSwitches ChunkSearchSwitches(const NurvoRTChunk* chunk, const char* pattern, WORD length) {
  TextSearchSwitches s{};
  if (chunk == nullptr) return s;
  s.CaseSensitive = chunk->CaseSensitive != 0;
  s.AccentSensitive = chunk->AccentSensitive != 0;
  s.WholeWords = chunk->SearchWordBoundaries != 0;
  s.RegularExpression = chunk->RegularExpression != 0;
  s.Wildcards = chunk->TextWildcards != 0 && pattern != nullptr &&
                (std::memchr(pattern, '*', length) != nullptr || std::memchr(pattern, '?', length) != nullptr);
  return s;
}

bool ReplacesInTextRuns(const ChunkPassContext* x) {
  return x->Number2 == 0 || (x->Number2 & kReplaceInText) != 0;
}

// Must name the same operations as the switch in ApplyTextReplacementOperation, where any other
// one merely keeps its records.
bool IsTextReplacementOperation(WORD op) {
  return op == kOpReplaceTextQuick || op == kOpReplaceKeepLength || op == kOpLastOccurrence || op == kOpLinkOccurrences;
}

// Checks and sets up the pass before any record is handled, so a refusal comes before anything is
// written.
STATUS PrepareTextReplacementPass(ChunkPassContext* x) {
  switch (x->Op) {
    case kOpReplaceTextQuick:
    case kOpReplaceKeepLength: {
      if (x->Op == kOpReplaceKeepLength) {
        // Each match takes as many bytes of the replacement: a shorter
        // one would leave the text short of its length.
        const TextReplacement r = PassReplacement(x);
        // A 7-byte search text with a 4-byte replacement is refused, while 7 bytes or more pass.
        // Without a search text there is nothing to compare and the pass goes on.
        if (r.Search != nullptr && r.ReplacementLength < r.SearchLength) {
          AddInLogMessageText("Text replacement refused: the replacement has %u bytes, fewer than the %u of the text "
                              "it replaces",
                              nnstatus::kGeneralFailure, static_cast<unsigned>(r.ReplacementLength),
                              static_cast<unsigned>(r.SearchLength));
          return nnstatus::kGeneralFailure;
        }
      }
      // Without the permanent pen the pass's new-text font is left alone. With it, the item's own
      // pen font is used, or the default when the item has none.
      if (x->Item == nullptr || x->Item->PermanentPen == 0) return NOERROR;
      const char* spec = x->Item->PermanentPenFont != nullptr ? x->Item->PermanentPenFont
                                                              : NurvoRTItem::kDefaultPermanentPenFont;
      FaceNameList faces = FacesOf(x->Item);
      ParseFontSpec(spec, nullptr, &faces, x->NewTextFont, x->NewTextGiven);
      return NOERROR;
    }
    case kOpLastOccurrence:
      // Emptied first, so that a buffer still empty after the pass means no occurrence was found,
      // not that an older text remained.
      if (x->Session != nullptr) x->Session->ScratchBuffer1[0] = '\0';
      return NOERROR;
    case kOpLinkOccurrences: {
      WORD n = 0;
      const NurvoRTChunk* chunk = x->Chunk;
      const char* target = chunk != nullptr ? chunk->EventRetStrings[0].get() : nullptr;
      // The target is demanded only when there is a search text; without one LinkOccurrences keeps
      // each record and needs no target.
      if (PassSearchText(x, &n) != nullptr && (target == nullptr || target[0] == '\0')) {
        AddInLogMessageText("Links to occurrences not made: no link target is set", nnstatus::kMissingArgument);
        return nnstatus::kMissingArgument;
      }
      return NOERROR;
    }
    default:
      return NOERROR;
  }
}

STATUS ApplyTextReplacementOperation(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (x->Session == nullptr || data == nullptr) return nnstatus::kMissingArgument;
  switch (x->Op) {
    case kOpReplaceTextQuick:
    case kOpReplaceKeepLength: {
      // Tested before the search text, so text runs reach ProcessTextRun even when there is
      // nothing to search for; the other records are then simply kept.
      if (RunStarts(s, x)) return ProcessTextRun(x);
      WORD n = 0;
      if (PassSearchText(x, &n) == nullptr) return Keep(data, s, length, x);
      return ReplaceInRecord(data, s, length, x);
    }
    case kOpLastOccurrence:
      // This operation only reads: the record goes to the scratch buffer's search and nothing is
      // written.
      NoteOccurrences(data, s, length, x);
      return NOERROR;
    case kOpLinkOccurrences:
      return LinkOccurrences(data, s, length, x);
    default:
      return Keep(data, s, length, x);
  }
}
