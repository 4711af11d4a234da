/*
 * Reads or replaces single properties of hotspots, links, section bars, buttons, anchors and
 * targets while a walk hands over a chunk's records one at a time. ApplyHotspotPropertyOperation
 * chooses by the pass's operation. A get copies its answer into a session buffer and sets
 * OnceFlag, so the first match wins and the flag must be clear when a walk starts. A set builds a
 * new record from the old fixed part and the new data, corrects the length fields and writes it
 * through Replace. Other records go through Keep, which writes only in a rewriting walk.
 */
#include "chunk/hotspot_properties.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "chunk/chunk_elements.h"
#include "chunk/pass_context.h"
#include "compose/record_writer.h"
#include "records/record_fields.h"
#include "records/record_header.h"
#include "records/record_list.h"
#include "records/signatures.h"

#include "nnotes/formula.h"
#include "nnotes/ids.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"
#include "session/link_entries.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace cdsig;

// Where a get leaves its answer depends on the operation: pop-up, anchor, formula, button and the
// two data operations use ResultBuffer with ResultLength; title, file name, border and target use
// ScratchBuffer1; link data goes to ScratchBuffer3.
constexpr WORD kOpPopupGet = 5;
constexpr WORD kOpPopupSet = 6;
constexpr WORD kOpTitleGet = 7;
constexpr WORD kOpTitleSet = 8;
constexpr WORD kOpFileName = 12;
constexpr WORD kOpLinkGet = 15;
constexpr WORD kOpAnchorGet = 16;
constexpr WORD kOpAnchorSet = 17;
constexpr WORD kOpBorderGet = 18;
constexpr WORD kOpBorderSet = 19;
constexpr WORD kOpFormulaGet = 20;
constexpr WORD kOpFormulaSet = 21;
constexpr WORD kOpButtonGet = 22;
constexpr WORD kOpButtonSet = 23;
constexpr WORD kOpTargetGet = 43;
constexpr WORD kOpTargetSet = 44;
constexpr WORD kOpUrlSet = 55;
constexpr WORD kOpEventData = 61;
constexpr WORD kOpBlobData = 63;

// The first value is compared with a record's signature, the next two with the word at offset 4 of
// a data part, which tells whose data it carries.
constexpr WORD kEventRecord = 0xFF65;
constexpr WORD kEventOwner = 0xFF66;
constexpr WORD kEventBlobOwner = 0xFFF9;

// Bytes before the variable part of each record. A record must be at least this long before its
// fields are read or its fixed part is copied.
constexpr DWORD kHotspotFixed = cdoff::kHotspotData;  // 16
constexpr DWORD kBarFixed = 12;
// When this flag is set in the bar's flags, two more bytes stand between the fixed part and the
// title, which then starts at 14 instead of 12.
constexpr DWORD kBarColourFlag = 0x04000000;
constexpr DWORD kButtonFixed = 16;
constexpr DWORD kAnchorFixed = 12;
constexpr DWORD kBlobFixed = 18;
// Leaves one byte of the work buffer for the NUL that ToWorkBuffer and LinkProperty write after
// the text.
constexpr DWORD kWorkTextMax = LSXLsiSession::kScratchBufferSize - 1;

// Sub-codes that select the property: the first three belong to the file name operation, the
// others to reading a link. kSubUrl also has to be set for replacing a URL.
constexpr WORD kSubStoredName = 2337;
constexpr WORD kSubOriginalName = 2621;
constexpr WORD kSubOleName = 2326;
constexpr WORD kSubUrl = 2341;
constexpr WORD kSubNoteUnid = 2322;
constexpr WORD kSubReplicaId = 2323;
constexpr WORD kSubViewUnid = 2324;
constexpr WORD kSubAnchor = 2338;
constexpr WORD kSubServerHint = 2339;
constexpr WORD kSubPopup = 2340;

// Copied bytewise, since a record buffer gives no promise about the alignment of its fields.
void PutWord(BYTE* p, WORD v) { std::memcpy(p, &v, 2); }
void PutDword(BYTE* p, DWORD v) { std::memcpy(p, &v, 4); }
// 17 becomes 18, 18 stays 18. Blocks are sized with this so that a record of odd length still has
// a zero byte behind it.
DWORD RoundEven(DWORD n) { return n + (n & 1); }

// In a walk that only reads, nothing is written and the record counts as handled.
STATUS Keep(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  return x->Rewrite ? WriteCDRecord(data, s, length, &x->Writer) : NOERROR;
}

// A record too short for what is read: kept, one corrupt-record line.
STATUS Short(const BYTE* data, WORD s, DWORD length, DWORD offset, ChunkPassContext* x, const char* what) {
  // The walk goes on after a damaged record: the caller returns the status of keeping it, not an
  // error of its own.
  NN_CORRUPT_RECORD(s, offset, what);
  return Keep(data, s, length, x);
}

// Unlike Keep, this writes whether or not Rewrite is set. The set operations therefore belong in a
// rewriting walk; in any other, only the changed records would reach the writer. The block may be
// a byte longer than length, which is the length handed on.
STATUS Replace(std::vector<BYTE>* block, WORD s, DWORD length, ChunkPassContext* x) {
  if (x->Item != nullptr) x->Item->Modified = 1;
  return WriteCDRecord(block->data(), s, length, &x->Writer);
}

// Copies length bytes into a work buffer, cut at its size and at a NUL.
void ToWorkBuffer(char* buffer, const BYTE* text, DWORD length) {
  const DWORD n = static_cast<DWORD>(strnlen(reinterpret_cast<const char*>(text), std::min(length, kWorkTextMax)));
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
}

// With asText the bytes end at their first NUL. Without it zeros inside are kept, which compiled
// formulas and binary data need, and ResultLength is then the only reliable length. Longer data is
// cut to the buffer.
void ToResult(LSXLsiSession* session, const BYTE* bytes, DWORD length, bool asText) {
  DWORD n = std::min<DWORD>(length, LSXLsiSession::kResultBufferSize - 1);
  if (asText) n = static_cast<DWORD>(strnlen(reinterpret_cast<const char*>(bytes), n));
  std::memmove(session->ResultBuffer, bytes, n);
  session->ResultBuffer[n] = '\0';
  session->ResultLength = static_cast<WORD>(n);
}

// The first number bytes of the first text (fewer when it ends sooner).
DWORD NewTextLength(const ChunkPassContext* x) {
  // A null text counts as empty, so the callers can write a record with no text and must not copy
  // from Text1 when the result is 0.
  if (x->Text1 == nullptr) return 0;
  return static_cast<DWORD>(strnlen(x->Text1, std::min<DWORD>(x->Number1, 0xFFFF)));
}

// A hotspot begin rebuilt with new data after its fixed part.
STATUS RebuildHotspot(const BYTE* data, WORD s, const char* bytes, DWORD n, bool round, ChunkPassContext* x) {
  // With 5 new bytes size is 21. Rounded, the record's length becomes 22; unrounded it stays 21,
  // though the block still has 22 bytes. The data length field is 5 either way, so readers can
  // tell the pad byte from data.
  const DWORD size = kHotspotFixed + n;
  // Checked before the lengths are narrowed to WORDs below.
  if (size > kMaxWriterRecord) return nnstatus::kGeneralFailure;
  std::vector<BYTE> block(RoundEven(size), 0);
  std::memcpy(block.data(), data, kHotspotFixed);
  if (n > 0) std::memcpy(block.data() + kHotspotFixed, bytes, n);
  PutWord(block.data() + cdoff::kHotspotDataLength, static_cast<WORD>(n));
  const DWORD length = round ? RoundEven(size) : size;
  PutWord(block.data() + 2, static_cast<WORD>(length));
  return Replace(&block, s, length, x);
}

// Flag 0x10 marks data that is a formula. Such a hotspot is left to IsFormulaHotspot even when its
// type is 1 or 22, so no hotspot satisfies both tests.
bool IsPopupHotspot(const BYTE* data, WORD s, DWORD length) {
  if (!IsHotspotBeginSig(s) || length < kHotspotFixed) return false;
  const WORD type = recfield::Word(data, length, cdoff::kHotspotType);
  return (type == 1 || type == 22) && (recfield::Dword(data, length, cdoff::kHotspotFlags) & 0x10) == 0;
}

bool IsFormulaHotspot(const BYTE* data, WORD s, DWORD length) {
  if (!IsHotspotBeginSig(s) || length < kHotspotFixed) return false;
  return recfield::Word(data, length, cdoff::kHotspotType) == 3 || (recfield::Dword(data, length, cdoff::kHotspotFlags) & 0x10) != 0;
}

// The hotspot's data, checked against the record's length.
bool HotspotData(const BYTE* data, WORD s, DWORD length, DWORD* dataLength) {
  *dataLength = recfield::Word(data, length, cdoff::kHotspotDataLength);
  // A record of 20 bytes that claims 6 bytes of data would need 22, so it is reported and the
  // caller must not touch the data.
  if (kHotspotFixed + *dataLength > length) {
    NN_CORRUPT_RECORD(s, cdoff::kHotspotDataLength, "hotspot data past the record's end");
    return false;
  }
  return true;
}

// Looks for a name in three kinds of record: hotspot begins of type 4 or 10, storage links of kind
// 1 or 6, and OLE begins. OnceFlag is set only when a name was found, so an empty one lets the
// walk go on to a later record.
STATUS FileName(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  LSXLsiSession* session = x->Session;
  if (x->OnceFlag) return Keep(data, s, length, x);
  if ((x->SubCode == kSubStoredName || x->SubCode == kSubOriginalName) && IsHotspotBeginSig(s) &&
      length >= kHotspotFixed) {
    const WORD type = recfield::Word(data, length, cdoff::kHotspotType);
    DWORD n = 0;
    if ((type == 4 || type == 10) && HotspotData(data, s, length, &n)) {
      session->ScratchBuffer1[0] = '\0';
      if (n == 0) return Keep(data, s, length, x);
      const BYTE* names = data + kHotspotFixed;
      // The data holds the stored name, a NUL and then the original name. For "a1.txt", NUL,
      // "My.txt" n is 13 and first is 6, so the original name starts at 7 and has 6 bytes. When
      // nothing follows the first name, it answers for both sub-codes.
      const DWORD first = static_cast<DWORD>(strnlen(reinterpret_cast<const char*>(names), n));
      if (x->SubCode == kSubOriginalName && n > first + 1) {
        ToWorkBuffer(session->ScratchBuffer1, names + first + 1, n - first - 1);
      } else {
        ToWorkBuffer(session->ScratchBuffer1, names, first);
      }
      x->OnceFlag = 1;
    }
    return Keep(data, s, length, x);
  }
  if ((x->SubCode == kSubStoredName || x->SubCode == kSubOriginalName) && s == kStorageLink) {
    constexpr DWORD kFixed = 24;
    if (length < kFixed) return Short(data, s, length, 0, x, "storage link shorter than its fixed part");
    const WORD kind = recfield::Word(data, length, 4);
    const WORD n = recfield::Word(data, length, 10);
    session->ScratchBuffer1[0] = '\0';
    // A storage link has a single name, which serves as stored and as original name alike.
    if ((kind == 1 || kind == 6) && n != 0) {
      if (kFixed + n > length) return Short(data, s, length, 10, x, "storage link name past the record's end");
      ToWorkBuffer(session->ScratchBuffer1, data + kFixed, n);
      x->OnceFlag = 1;
    }
    return Keep(data, s, length, x);
  }
  if (x->SubCode == kSubOleName && s == kOleBegin) {
    constexpr DWORD kFixed = 20;
    if (length < kFixed) return Short(data, s, length, 0, x, "OLE begin shorter than its fixed part");
    const WORD n = recfield::Word(data, length, 12);
    session->ScratchBuffer1[0] = '\0';
    if (n != 0) {
      if (kFixed + n > length) return Short(data, s, length, 12, x, "OLE name past the record's end");
      ToWorkBuffer(session->ScratchBuffer1, data + kFixed, n);
      x->OnceFlag = 1;
    }
  }
  return Keep(data, s, length, x);
}

// Handles the two forms a URL link can take: a resource link of type 1, and a hotspot begin of
// type 11 with flag 0x1000, whose data is the URL. OnceFlag is set but not consulted, so each
// matching link in the walk is changed.
STATUS UrlSet(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (x->SubCode != kSubUrl) return Keep(data, s, length, x);
  const char* text = x->Text1 != nullptr ? x->Text1 : "";
  // The new URL is measured by its terminator; Number1 plays no part here, unlike in
  // NewTextLength.
  const DWORD n = static_cast<DWORD>(strnlen(text, 0xFFFF));
  if (IsResourceLink(s)) {
    if (length < cdoff::kResourceFixed) return Short(data, s, length, 0, x, "resource link shorter than its fixed part");
    if (recfield::Word(data, length, cdoff::kResourceType) != 1) return Keep(data, s, length, x);
    // The two hints stand between the fixed part and the URL. They are copied unchanged, so their
    // sizes must fit the old record before the copy below.
    const DWORD hints = static_cast<DWORD>(recfield::Word(data, length, cdoff::kResourceServerHint)) + recfield::Word(data, length, cdoff::kResourceFileHint);
    if (cdoff::kResourceFixed + hints > length) {
      return Short(data, s, length, cdoff::kResourceServerHint, x, "link hints past the record's end");
    }
    // With hints of 3 and 2 bytes and a URL of 10, size is the fixed part plus 15. The block gets
    // one more zero byte, but neither length field counts it.
    const DWORD size = cdoff::kResourceFixed + hints + n;
    if (size + 1 > kMaxWriterRecord) return nnstatus::kGeneralFailure;
    std::vector<BYTE> block(size + 1, 0);
    std::memcpy(block.data(), data, cdoff::kResourceFixed + hints);
    std::memcpy(block.data() + cdoff::kResourceFixed + hints, text, n);
    PutWord(block.data() + cdoff::kResourceNameLength, static_cast<WORD>(n));
    PutWord(block.data() + 2, static_cast<WORD>(size));
    x->OnceFlag = 1;
    return Replace(&block, s, size, x);
  }
  if (IsHotspotBeginSig(s) && length >= kHotspotFixed && recfield::Word(data, length, cdoff::kHotspotType) == 11 &&
      (recfield::Dword(data, length, cdoff::kHotspotFlags) & 0x1000) != 0) {
    x->OnceFlag = 1;
    return RebuildHotspot(data, s, text, n, false, x);
  }
  return Keep(data, s, length, x);
}


// The i-th of the NUL-terminated texts of a link comment (0 pop-up comment,
// 1 server hint, 2 anchor); false when the comment holds fewer.
bool CommentText(const BYTE* comment, DWORD length, int i, const BYTE** text, DWORD* n) {
  // Each round measures one text and steps over its NUL. In "Hi", NUL, "srv", NUL, "a1" the texts
  // start at 0, 3 and 7, so i = 2 gives "a1" with length 2. The last text may lack a terminator,
  // because the scan is bounded by length.
  DWORD at = 0;
  for (int k = 0; k <= i; ++k) {
    if (at >= length) return false;
    const DWORD len = static_cast<DWORD>(strnlen(reinterpret_cast<const char*>(comment + at), length - at));
    if (k == i) {
      *text = comment + at;
      *n = len;
      return true;
    }
    if (at + len >= length) return false;  // no terminator: nothing follows
    at += len + 1;
  }
  return false;
}

// Both forms fit the 40 bytes: 32 digits and a NUL for a UNID, 16 and a NUL for a replica ID, for
// which c and d are ignored. The digits come out in upper case either way.
void PrintId(char* out, DWORD a, DWORD b, DWORD c, DWORD d, bool four) {
  if (four) {
    std::snprintf(out, 40, "%.8lX%.8lX%.8lX%.8lX", static_cast<unsigned long>(a), static_cast<unsigned long>(b),
                  static_cast<unsigned long>(c), static_cast<unsigned long>(d));
  } else {
    std::snprintf(out, 40, "%.8lx%.8lx", static_cast<unsigned long>(a), static_cast<unsigned long>(b));
    for (char* p = out; *p != '\0'; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  }
}

// Op 15: a link's data into work buffer 3.
STATUS LinkProperty(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  LSXLsiSession* session = x->Session;
  char* out = session->ScratchBuffer3;
  if (x->OnceFlag) return Keep(data, s, length, x);
  // The URL is handled apart from the other sub-codes because it comes from records that hold no
  // note link.
  if (x->SubCode == kSubUrl) {
    if (IsHotspotBeginSig(s) && length >= kHotspotFixed && recfield::Word(data, length, cdoff::kHotspotType) == 11 &&
        (recfield::Dword(data, length, cdoff::kHotspotFlags) & 0x1000) != 0) {
      DWORD n = 0;
      if (HotspotData(data, s, length, &n)) {
        out[0] = '\0';
        // Copied by length, not up to a NUL; a URL too long for the buffer is cut.
        const DWORD m = std::min(n, kWorkTextMax);
        std::memcpy(out, data + kHotspotFixed, m);
        out[m] = '\0';
        x->OnceFlag = 1;
      }
    } else if (IsResourceLink(s) && length >= cdoff::kResourceFixed && recfield::Word(data, length, cdoff::kResourceType) == 1) {
      const DWORD hints = static_cast<DWORD>(recfield::Word(data, length, cdoff::kResourceServerHint)) + recfield::Word(data, length, cdoff::kResourceFileHint);
      const DWORD n = recfield::Word(data, length, cdoff::kResourceNameLength);
      if (cdoff::kResourceFixed + hints + n > length) return Short(data, s, length, 12, x, "link text past the record's end");
      const BYTE* text = data + cdoff::kResourceFixed + hints;
      out[0] = '\0';
      // Flag 0x1 says that the text area holds a compiled formula instead of a plain URL.
      if ((recfield::Dword(data, length, cdoff::kResourceFlags) & 0x1) == 0) {
        ToWorkBuffer(out, text, n);
      } else {
        // A stored formula: its text.
        DHANDLE handle = NULLHANDLE;
        WORD textLength = 0;
        std::vector<BYTE> compiled(text, text + n);
        compiled.resize(compiled.size() + 2, 0);
        const STATUS status = NSFFormulaDecompile(compiled.data(), FALSE, &handle, &textLength);
        // This failure is returned as it is: the record is not kept and OnceFlag stays clear.
        if (status != NOERROR) return status;
        const char* formula = static_cast<const char*>(OSLockObject(handle));
        if (formula != nullptr) {
          // The text passes through ResultBuffer, so reading a URL stored as a formula also
          // overwrites the session's result and its length.
          ToResult(session, reinterpret_cast<const BYTE*>(formula), textLength, false);
          OSUnlockObject(handle);
          ToWorkBuffer(out, reinterpret_cast<const BYTE*>(session->ResultBuffer), session->ResultLength);
        }
        // Reached also when locking gave no pointer, so the handle is freed either way.
        OSMemFree(handle);
      }
      x->OnceFlag = 1;
    }
    return Keep(data, s, length, x);
  }
  // Three record forms are first brought to one shape: the note link itself, and either a comment
  // with up to three texts or separate hint and anchor fields. The switch further down then works
  // without knowing the record.
  NOTELINK link{};
  const BYTE* comment = nullptr;
  DWORD commentLength = 0;
  const BYTE* anchor = nullptr;
  DWORD anchorLength = 0;
  const BYTE* serverHint = nullptr;
  DWORD serverHintLength = 0;
  const BYTE* fileHint = nullptr;
  DWORD fileHintLength = 0;
  bool resource = false;
  if (s == kLink2) {
    if (length < cdoff::kLink2Texts) return Short(data, s, length, 0, x, "link shorter than its fixed part");
    // The record holds only the link's number, and the link itself is looked up through the note
    // handle. If that fails, the record is kept and OnceFlag stays clear, so a later link can
    // still answer.
    if (LookupLinkEntry(x->NoteHandle, &link, recfield::Word(data, length, cdoff::kLink2Number), 1, 0) != NOERROR) {
      return Keep(data, s, length, x);
    }
    comment = data + cdoff::kLink2Texts;
    commentLength = length - cdoff::kLink2Texts;
  } else if (s == kLinkExport2) {
    if (length < cdoff::kLinkExport2Texts) return Short(data, s, length, 0, x, "link shorter than its fixed part");
    // The exported form carries the whole NOTELINK inside the record, so no note is needed.
    std::memcpy(&link, data + cdoff::kLinkExport2Target, sizeof link);
    comment = data + cdoff::kLinkExport2Texts;
    commentLength = length - cdoff::kLinkExport2Texts;
  } else if (IsResourceLink(s) && length >= cdoff::kResourceFixed && recfield::Word(data, length, cdoff::kResourceType) == 2) {
    serverHintLength = recfield::Word(data, length, cdoff::kResourceServerHint);
    fileHintLength = recfield::Word(data, length, cdoff::kResourceFileHint);
    // Flag 0x2 says that a full NOTELINK stands in the record; otherwise a two-byte link number
    // takes its place. With hints of 4 and 2 bytes and a number, the link is at fixed + 6 and the
    // anchor at fixed + 8.
    const bool inlineLink = (recfield::Dword(data, length, cdoff::kResourceFlags) & 0x2) != 0;
    const DWORD linkAt = cdoff::kResourceFixed + serverHintLength + fileHintLength;
    const DWORD linkSize = inlineLink ? sizeof(NOTELINK) : 2;
    anchorLength = recfield::Word(data, length, cdoff::kResourceNameLength);
    // One check covers hints, link and anchor, so the pointers set below all stay inside the
    // record.
    if (linkAt + linkSize + anchorLength > length) {
      return Short(data, s, length, cdoff::kResourceNameLength, x, "link data past the record's end");
    }
    serverHint = data + cdoff::kResourceFixed;
    fileHint = serverHint + serverHintLength;
    anchor = data + linkAt + linkSize;
    if (inlineLink) {
      std::memcpy(&link, data + linkAt, sizeof link);
    } else if (LookupLinkEntry(x->NoteHandle, &link, recfield::Word(data, length, linkAt), 1, 0) != NOERROR) {
      return Keep(data, s, length, x);
    }
    resource = true;
  } else {
    return Keep(data, s, length, x);
  }
  out[0] = '\0';
  const BYTE* text = nullptr;
  DWORD n = 0;
  switch (x->SubCode) {
    case kSubNoteUnid:
      // Innards[1] is printed before Innards[0] in both parts, the order UnidFromText reads, so
      // the text converts back to the same UNID.
      PrintId(out, link.Note.File.Innards[1], link.Note.File.Innards[0], link.Note.Note.Innards[1],
              link.Note.Note.Innards[0], true);
      break;
    case kSubViewUnid:
      PrintId(out, link.View.File.Innards[1], link.View.File.Innards[0], link.View.Note.Innards[1],
              link.View.Note.Innards[0], true);
      break;
    case kSubReplicaId:
      // Sixteen digits without a colon, the first form ReplicaIdFromText accepts.
      PrintId(out, link.File.Innards[1], link.File.Innards[0], 0, 0, false);
      break;
    case kSubAnchor:
      if (resource) {
        text = anchor, n = anchorLength;
      } else if (commentLength >= 2) {
        // The result is not needed: when the comment has no such text, text stays null, the answer
        // is the empty string set above, and the link still counts as found.
        CommentText(comment, commentLength, 2, &text, &n);
      }
      break;
    case kSubServerHint:
      if (resource) {
        text = serverHint, n = serverHintLength;
      } else if (commentLength >= 2) {
        CommentText(comment, commentLength, 1, &text, &n);
      }
      break;
    case kSubPopup:
      // A resource link has no comment; its file hint field supplies this text.
      if (resource) {
        text = fileHint, n = fileHintLength;
      } else {
        CommentText(comment, commentLength, 0, &text, &n);
      }
      break;
    // An unknown sub-code leaves an empty buffer and a clear OnceFlag.
    default:
      return Keep(data, s, length, x);
  }
  if (text != nullptr) ToWorkBuffer(out, text, n);
  x->OnceFlag = 1;
  return Keep(data, s, length, x);
}


// A CDTARGET holding the first text: the fixed part, the text, a zero pad
// byte to an even size; its length field counts the text, not the pad.
std::vector<BYTE> TargetRecord(const BYTE* fixed, ChunkPassContext* x, DWORD* length) {
  // A text of 5 bytes gives a record length of kTargetText + 5; the block is rounded up to even,
  // so the byte behind an odd length exists and is zero.
  const DWORD n = NewTextLength(x);
  std::vector<BYTE> block(RoundEven(cdoff::kTargetText + n), 0);
  // An existing target passes its own fixed part, so the fields not set below survive. A new one
  // starts from zeros.
  if (fixed != nullptr) std::memcpy(block.data(), fixed, cdoff::kTargetText);
  PutWord(block.data(), kTarget);
  PutWord(block.data() + 2, static_cast<WORD>(cdoff::kTargetText + n));
  PutWord(block.data() + cdoff::kTargetLength, static_cast<WORD>(n));
  if (n > 0) std::memcpy(block.data() + cdoff::kTargetText, x->Text1, n);
  *length = cdoff::kTargetText + n;
  return block;
}

// Whether the record is the one that opens the chunk's element.
bool OpensElement(WORD s, const ChunkPassContext* x) {
  // Without a chunk, or with a target type that has no row, nothing counts as an opening record
  // and TargetSet adds nothing.
  const ChunkElementRow* row = x->Chunk != nullptr ? ChunkElementRowOf(x->Chunk->TargetType) : nullptr;
  constexpr int kFirstFive = 5;
  return row != nullptr && SignatureIn(row->Opens, s, kFirstFive);
}

// Whether the element opened at the cursor holds a target already (met,
// and replaced, later in the walk).
bool TargetFollows(const ChunkPassContext* x) {
  const ChunkElementRow* row = x->Chunk != nullptr ? ChunkElementRowOf(x->Chunk->TargetType) : nullptr;
  // Looks ahead from the record after the cursor. The scan ends at the element's closing record or
  // at the next opening one, so the target of a following element is not taken for this one's.
  // With no row only the next record is looked at.
  for (const RecordNode* n = x->Cursor != nullptr ? x->Cursor->Next : nullptr; n != nullptr; n = n->Next) {
    if (n->Signature == kTarget) return true;
    if (row == nullptr || SignatureIn(row->Closes, n->Signature, 5) || SignatureIn(row->Opens, n->Signature, 5)) break;
  }
  return false;
}

// Op 44: the target frame replaced, or a target added to the element.
STATUS TargetSet(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (s == kTarget) {
    if (length < cdoff::kTargetText) return Short(data, s, length, 0, x, "target shorter than its fixed part");
    const DWORD n = NewTextLength(x);
    // A replaced target also sets the flag, so no opening record later in the walk gets a target
    // added.
    x->OnceFlag = 1;
    // A text of the same length is written over the old one, which keeps the record's size and
    // whatever follows the text. Any other length needs a rebuilt record.
    if (n == recfield::Word(data, length, cdoff::kTargetLength) && cdoff::kTargetText + n <= length) {
      std::vector<BYTE> block(data, data + length);
      if (n > 0) std::memcpy(block.data() + cdoff::kTargetText, x->Text1, n);
      if (length > cdoff::kTargetText + n) block[cdoff::kTargetText + n] = 0;
      return Replace(&block, s, length, x);
    }
    DWORD size = 0;
    std::vector<BYTE> block = TargetRecord(data, x, &size);
    return Replace(&block, s, size, x);
  }
  // If a target follows inside the element, adding one here would leave the element with two; that
  // target is replaced when the walk reaches it.
  if (x->OnceFlag || !OpensElement(s, x) || TargetFollows(x)) return Keep(data, s, length, x);
  // A new target goes right after the element's opening record, inside the
  // element, where its readers look for it.
  STATUS status = Keep(data, s, length, x);
  // The target must not be written when its opening record failed, or it would stand outside the
  // element.
  if (status != NOERROR) return status;
  DWORD size = 0;
  std::vector<BYTE> block = TargetRecord(nullptr, x, &size);
  x->OnceFlag = 1;
  return Replace(&block, kTarget, size, x);
}

} // namespace

// Gives other passes the URL replacement without going through the operation switch. The pass's
// SubCode must still be kSubUrl, or the record is only kept.
STATUS ReplaceLinkUrl(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  return UrlSet(data, s, length, x);
}

// Keep this list in step with the switch in ApplyHotspotPropertyOperation: an operation missing
// there merely has its records kept.
bool IsHotspotPropertyOperation(WORD op) {
  switch (op) {
    case kOpPopupGet:
    case kOpPopupSet:
    case kOpTitleGet:
    case kOpTitleSet:
    case kOpFileName:
    case kOpLinkGet:
    case kOpAnchorGet:
    case kOpAnchorSet:
    case kOpBorderGet:
    case kOpBorderSet:
    case kOpFormulaGet:
    case kOpFormulaSet:
    case kOpButtonGet:
    case kOpButtonSet:
    case kOpTargetGet:
    case kOpTargetSet:
    case kOpUrlSet:
    case kOpEventData:
    case kOpBlobData:
      return true;
    default:
      return false;
  }
}

STATUS ApplyHotspotPropertyOperation(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  LSXLsiSession* session = x->Session;
  // The operations use the session's buffers and the record's bytes without further checks, so
  // both are required here.
  if (session == nullptr || data == nullptr) return nnstatus::kMissingArgument;
  switch (x->Op) {
    case kOpPopupGet: {
      DWORD n = 0;
      // An empty pop-up does not end the search, since OnceFlag is set only after data was found.
      if (x->OnceFlag || !IsPopupHotspot(data, s, length) || length < 17 || !HotspotData(data, s, length, &n) ||
          n == 0) {
        break;
      }
      const BYTE* bytes = data + kHotspotFixed;
      while (n > 0 && bytes[n - 1] == 0) --n;
      // Trailing zeros were dropped above, which removes the pad byte that a set may have added;
      // zeros inside the text stay.
      ToResult(session, bytes, n, false);
      x->OnceFlag = 1;
      break;
    }
    case kOpPopupSet:
      if (!IsPopupHotspot(data, s, length)) break;
      // No OnceFlag here: each pop-up hotspot in the walk gets the new text, while a get answers
      // with the first that has one.
      return RebuildHotspot(data, s, x->Text1, NewTextLength(x), true, x);
    case kOpTitleGet:
      if (x->OnceFlag || s != kBar) break;
      if (length < kBarFixed) return Short(data, s, length, 0, x, "section bar shorter than its fixed part");
      {
        const DWORD fixed = (recfield::Dword(data, length, 4) & kBarColourFlag) != 0 ? kBarFixed + 2 : kBarFixed;
        session->ScratchBuffer1[0] = '\0';
        // A bar that ends with its fixed part has an empty title and still counts as the answer.
        if (length > fixed) ToWorkBuffer(session->ScratchBuffer1, data + fixed, length - fixed);
        x->OnceFlag = 1;
      }
      break;
    case kOpTitleSet: {
      if (s != kBar) break;
      if (length < kBarFixed) return Short(data, s, length, 0, x, "section bar shorter than its fixed part");
      const DWORD fixed = (recfield::Dword(data, length, 4) & kBarColourFlag) != 0 ? kBarFixed + 2 : kBarFixed;
      // The colour flag can be set in a record of only 12 or 13 bytes; copying 14 from it would
      // read past its end.
      if (length < fixed) return Short(data, s, length, 4, x, "section bar colour past the record's end");
      const DWORD n = NewTextLength(x);
      // The title is stored with a NUL and has no length field of its own. With a fixed part of
      // 12, 5 characters make 18 bytes, and 6 make 19, rounded to 20.
      const DWORD size = RoundEven(fixed + n + 1);
      if (size > kMaxWriterRecord) return nnstatus::kGeneralFailure;
      std::vector<BYTE> block(size, 0);
      std::memcpy(block.data(), data, fixed);
      if (n > 0) std::memcpy(block.data() + fixed, x->Text1, n);
      PutWord(block.data() + 2, static_cast<WORD>(size));
      return Replace(&block, s, size, x);
    }
    case kOpFileName:
      return FileName(data, s, length, x);
    case kOpLinkGet:
      return LinkProperty(data, s, length, x);
    case kOpAnchorGet:
      if (x->OnceFlag || s != kNamedAnchor) break;
      if (length < kAnchorFixed) return Short(data, s, length, 0, x, "anchor shorter than its fixed part");
      {
        const DWORD n = recfield::Word(data, length, 4);
        // The length at offset 4 comes from the record and is checked before the text is copied.
        if (kAnchorFixed + n > length) return Short(data, s, length, 4, x, "anchor text past the record's end");
        ToResult(session, data + kAnchorFixed, n, true);
        x->OnceFlag = 1;
      }
      break;
    case kOpAnchorSet: {
      if (x->OnceFlag || s != kNamedAnchor) break;
      if (length < kAnchorFixed) return Short(data, s, length, 0, x, "anchor shorter than its fixed part");
      const char* text = x->Text1 != nullptr ? x->Text1 : "";
      // A longer text is cut, not refused as a title would be. The 2 bytes held back leave room
      // for rounding, so the size stays below kMaxWriterRecord.
      const DWORD n = static_cast<DWORD>(strnlen(text, kMaxWriterRecord - kAnchorFixed - 2));
      const DWORD size = RoundEven(kAnchorFixed + n);
      std::vector<BYTE> block(size + 1, 0);
      std::memcpy(block.data(), data, kAnchorFixed);
      std::memcpy(block.data() + kAnchorFixed, text, n);
      // For 5 characters the text length is 5 while the record's length is 18, so the pad byte is
      // not taken for text.
      PutWord(block.data() + 4, static_cast<WORD>(n));
      PutWord(block.data() + 2, static_cast<WORD>(size));
      x->OnceFlag = 1;
      return Replace(&block, s, size, x);
    }
    case kOpBorderGet:
      if (x->OnceFlag || !IsHotspotBeginSig(s)) break;
      if (length < kHotspotFixed) return Short(data, s, length, 0, x, "hotspot begin shorter than its fixed part");
      // The flag means that the border is off, hence the reversed answer.
      std::strcpy(session->ScratchBuffer1, (recfield::Dword(data, length, cdoff::kHotspotFlags) & 0x08) != 0 ? "FALSE" : "TRUE");
      x->OnceFlag = 1;
      break;
    case kOpBorderSet: {
      if (!IsHotspotBeginSig(s)) break;
      if (length < kHotspotFixed) return Short(data, s, length, 0, x, "hotspot begin shorter than its fixed part");
      std::vector<BYTE> block(data, data + length);
      DWORD flags = recfield::Dword(block.data(), length, cdoff::kHotspotFlags);
      // 0 in Number1 switches the border off by setting the flag, any other value clears it. The
      // record keeps its size, and each hotspot begin in the walk is changed.
      flags = x->Number1 == 0 ? (flags | 0x08) : (flags & ~DWORD{0x08});
      PutDword(block.data() + cdoff::kHotspotFlags, flags);
      return Replace(&block, s, length, x);
    }
    case kOpFormulaGet: {
      DWORD n = 0;
      if (x->OnceFlag || !IsFormulaHotspot(data, s, length) || !HotspotData(data, s, length, &n)) break;
      // Copied as raw bytes: a compiled formula may contain zeros, so a reader has to use
      // ResultLength.
      ToResult(session, data + kHotspotFixed, n, false);
      x->OnceFlag = 1;
      break;
    }
    case kOpFormulaSet: {
      DWORD n = 0;
      if (x->OnceFlag || !IsFormulaHotspot(data, s, length) || !HotspotData(data, s, length, &n)) break;
      x->OnceFlag = 1;
      // The new formula comes from ResultBuffer, not from Text1, so nothing may overwrite that
      // buffer before this record is reached. Taking the smaller length keeps stale bytes behind
      // the formula out of the record.
      const DWORD formula = std::min<DWORD>(x->Number1, session->ResultLength);
      return RebuildHotspot(data, s, session->ResultBuffer, formula, true, x);
    }
    case kOpButtonGet:
      if (x->OnceFlag || s != kButton) break;
      // A button with no bytes after its fixed part gives an empty text instead of a
      // corrupt-record line, and still ends the search.
      if (length > kButtonFixed) {
        ToResult(session, data + kButtonFixed, length - kButtonFixed, true);
      } else {
        session->ResultBuffer[0] = '\0';
        session->ResultLength = 0;
      }
      x->OnceFlag = 1;
      break;
    case kOpButtonSet: {
      if (s != kButton) break;
      if (length < kButtonFixed) return Short(data, s, length, 0, x, "button shorter than its fixed part");
      const DWORD n = NewTextLength(x);
      // Not rounded in the record's length: 5 characters give 21, and the block's extra zero byte
      // lies behind it.
      const DWORD size = kButtonFixed + n;
      if (size > kMaxWriterRecord) return nnstatus::kGeneralFailure;
      std::vector<BYTE> block(RoundEven(size), 0);
      std::memcpy(block.data(), data, kButtonFixed);
      if (n > 0) std::memcpy(block.data() + kButtonFixed, x->Text1, n);
      PutWord(block.data() + 2, static_cast<WORD>(size));
      return Replace(&block, s, size, x);
    }
    case kOpTargetGet:
      if (x->OnceFlag || s != kTarget) break;
      if (length < cdoff::kTargetText) return Short(data, s, length, 0, x, "target shorter than its fixed part");
      {
        const DWORD n = recfield::Word(data, length, cdoff::kTargetLength);
        // Checked before copying, because the length field is the record's own claim.
        if (cdoff::kTargetText + n > length) {
          return Short(data, s, length, cdoff::kTargetLength, x, "target text past the record's end");
        }
        ToWorkBuffer(session->ScratchBuffer1, data + cdoff::kTargetText, n);
        x->OnceFlag = 1;
      }
      break;
    case kOpUrlSet:
      return UrlSet(data, s, length, x);
    case kOpTargetSet:
      return TargetSet(data, s, length, x);
    case kOpEventData:
    case kOpBlobData: {
      // Both operations read the same layout and differ only in signature and owner value, so one
      // body serves them.
      const WORD wanted = x->Op == kOpEventData ? kEventRecord : kBlobPart;
      const WORD owner = x->Op == kOpEventData ? kEventOwner : kEventBlobOwner;
      if (x->OnceFlag || s != wanted) break;
      if (length < kBlobFixed) return Short(data, s, length, 0, x, "data part shorter than its fixed part");
      // A part of the right signature that belongs to something else is passed over without
      // setting OnceFlag, so the search goes on.
      if (recfield::Word(data, length, 4) != owner) break;
      const DWORD n = recfield::Word(data, length, cdoff::kBlobLength);
      if (kBlobFixed + n > length) return Short(data, s, length, cdoff::kBlobLength, x, "data past the record's end");
      ToResult(session, data + kBlobFixed, n, false);
      x->OnceFlag = 1;
      break;
    }
    default:
      break;
  }
  // Gets arrive here after copying their answer, so in a rewriting walk the record they read is
  // still written unchanged.
  return Keep(data, s, length, x);
}
