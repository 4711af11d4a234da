// The record queries of the operation pass (see query_operations.h): their
// preparation before the walk, their record step, and the digest written
// after the walk.
//
// Host-form fields read here (offsets from the start of the record):
//   CDTEXT, CDBIDI_TEXT (word header)  4 FONTID; the text (LMBCS) from 8
//   CDPABDEFINITION (word header)      LeftMargin, FirstLineLeftMargin,
//                                      Flags as in the platform structure
//   CDPABREFERENCE (byte header)       2 WORD PABID
//   CDPABHIDE 0xFFBB (word header)     4 WORD PABID
//   0x00BC paragraph-format reference  2 WORD, 4 WORD: two paragraph ids
//   hotspot begin (word header)        4 WORD Type (4 and 10: file attachment)
#include "chunk/query_operations.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "chunk/chunk_elements.h"
#include "chunk/chunk_state.h"
#include "chunk/content_operations.h"
#include "chunk/pass_context.h"
#include "records/record_fields.h"
#include "htmlimport/font_changes.h"
#include "compose/record_writer.h"
#include "codec/md5.h"
#include "session/memory_pool.h"
#include "session/session_globals.h"

#include "nnotes/nls.h"
#include "nnotes/status.h"
#include "records/signatures.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

using namespace cdsig;

constexpr const char kSourceName[] = "rtproc";
constexpr WORD kHotspotTypeFile = 4;
constexpr WORD kHotspotTypeFileV4 = 10;
// Paragraph flags of list paragraphs: bullets and numbers.
constexpr WORD kPabFlagBullet = 0x0400;
constexpr WORD kPabFlagNumbered = 0x1000;
// Margin of a plain paragraph: one inch in twips.
constexpr WORD kPlainMargin = 1440;
// Point sizes of plain text.
constexpr BYTE kPlainSizeLow = 8;
constexpr BYTE kPlainSizeHigh = 13;

RecordPassState* Places(ChunkPassContext* x) {
  return x->Session != nullptr && x->Session->Globals != nullptr ? &x->Session->Globals->Pass : nullptr;
}

// The text of a text record; empty for a record of 8 bytes or less.
struct TextSpan {
  const char* text;
  DWORD length;
};
TextSpan TextOf(const BYTE* data, DWORD length) {
  if (data == nullptr || length <= cdoff::kTextStart) return {nullptr, 0};
  return {reinterpret_cast<const char*>(data) + cdoff::kTextStart, length - cdoff::kTextStart};
}

// Bytes at the start of text (length bytes) that hold whole LMBCS
// characters, at most limit.
DWORD WholeCharactersWithin(const char* text, DWORD length, DWORD limit) {
  if (limit >= length) return length;
  const BYTE* p = reinterpret_cast<const BYTE*>(text);
  DWORD pos = 0;
  while (pos < length) {
    DWORD n = static_cast<DWORD>(nn::LmbcsCharLength(p + pos, length - pos));
    if (n == 0 || n > limit - pos) break;
    pos += n;
  }
  return pos;
}

// A content test's hit: the counter reads 1 and the walk ends.
STATUS Hit(ChunkPassContext* x) {
  if (RecordPassState* places = Places(x)) ++places->FoundCount;
  return nnstatus::kNotFound;
}

// ContainsSomething: everything but empty text, paragraph structure,
// colour and BEGIN/END records.
bool CountsAsSomething(WORD s, DWORD length) {
  switch (s) {
    case kText:
      return length != cdoff::kTextStart;
    case kParagraph:
    case kPabReference:
    case kFormulaReference:
    case kColor:
    case kBegin:
    case kEnd:
    case kPabDefinition:
    case kPabHide:
      return false;
    default:
      return true;
  }
}

bool IsFileHotspotBegin(const BYTE* data, WORD s, DWORD length) {
  if (s != kHotspotBegin && s != kV4HotspotBegin) return false;
  WORD type = recfield::Word(data, length, 4);
  return type == kHotspotTypeFile || type == kHotspotTypeFileV4;
}

// OnlyAttachments: ContainsSomething outside file-attachment hotspots. The
// hotspot's own begin and end records belong to it. A read-only pass writes
// nothing, so the step follows the hotspots itself.
STATUS TestOutsideAttachments(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (IsFileHotspotBegin(data, s, length)) x->InFileHotspot = 1;
  if (x->InFileHotspot || x->Writer.Book.FileHotspotOpen || x->Writer.Book.V4FileHotspotOpen) {
    if (s == kHotspotEnd || s == kV4HotspotEnd) x->InFileHotspot = 0;
    return NOERROR;
  }
  return CountsAsSomething(s, length) ? Hit(x) : NOERROR;
}

// ComplexText: anything but text in one face and one size from 8 to 13
// points without attributes or colour, plain paragraphs and their records.
STATUS TestComplexText(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  switch (s) {
    case kText: {
      if (length <= cdoff::kTextStart) return NOERROR;
      const FONTID font = recfield::Dword(data, length, 4);
      const BYTE size = static_cast<BYTE>(font >> 24);
      if ((x->RememberedFont >> 24) == 0 && size >= kPlainSizeLow && size <= kPlainSizeHigh) {
        x->RememberedFont = MakeFontId(static_cast<BYTE>(font), 0, 0, size);
      }
      return font != x->RememberedFont ? Hit(x) : NOERROR;
    }
    case kPabDefinition: {
      const WORD flags = recfield::Word(data, length, offsetof(CDPABDEFINITION, Flags));
      const WORD left = recfield::Word(data, length, offsetof(CDPABDEFINITION, LeftMargin));
      const WORD first = recfield::Word(data, length, offsetof(CDPABDEFINITION, FirstLineLeftMargin));
      const bool list = (flags & (kPabFlagBullet | kPabFlagNumbered)) != 0;
      return list || left != kPlainMargin || first != kPlainMargin ? Hit(x) : NOERROR;
    }
    case kParagraph:
    case kPabReference:
    case kPabHide:
      return NOERROR;
    default:
      return Hit(x);
  }
}

// Copies bytes into the result buffer at its current length and keeps it
// terminated; the caller has checked the room.
void AppendResult(LSXLsiSession* session, const char* bytes, DWORD count) {
  std::memcpy(session->ResultBuffer + session->ResultLength, bytes, count);
  session->ResultLength = static_cast<WORD>(session->ResultLength + count);
  session->ResultBuffer[session->ResultLength] = '\0';
}

// GetText. First number 0: the first text replaces the result (cut at the
// buffer's capacity on a character boundary). Otherwise every text is
// appended, separated by the first text, up to kGetTextCap bytes in all; a
// text that does not fit is cut on a character boundary and ends the
// collection.
STATUS GetText(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  LSXLsiSession* session = x->Session;
  TextSpan t = TextOf(data, length);
  if (session == nullptr || x->OnceFlag || !IsTextRecord(s) || t.length == 0) return NOERROR;
  if (x->Number1 == 0) {
    session->ResultLength = 0;
    AppendResult(session, t.text,
                 WholeCharactersWithin(t.text, t.length, LSXLsiSession::kResultBufferSize - 1));
    x->OnceFlag = 1;
    return NOERROR;
  }
  const DWORD separator = x->Text1 != nullptr ? static_cast<DWORD>(std::strlen(x->Text1)) : 0;
  const DWORD used = session->ResultLength;
  if (separator > kGetTextCap || used > kGetTextCap - separator) {
    x->OnceFlag = 1;
    return NOERROR;
  }
  const DWORD room = kGetTextCap - used - separator;
  DWORD count = t.length;
  if (count > room) {
    x->OnceFlag = 1;
    count = WholeCharactersWithin(t.text, t.length, room);
    if (count == 0) return NOERROR;
  }
  if (used > 0 && separator > 0) AppendResult(session, x->Text1, separator);
  AppendResult(session, t.text, count);
  return NOERROR;
}

// Starts of words: an ASCII letter or digit after a byte that is neither.
// Each record starts afresh; bytes from 0x80 up are no word bytes.
DWORD CountWordStarts(const char* text, DWORD length) {
  DWORD words = 0;
  bool inWord = false;
  for (DWORD i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool wordByte = c < 0x80 && ((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'));
    if (wordByte && !inWord) ++words;
    inWord = wordByte;
  }
  return words;
}

STATUS CountStatistic(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  RecordPassState* places = Places(x);
  TextSpan t = TextOf(data, length);
  if (places == nullptr || !IsTextRecord(s) || t.length == 0) return NOERROR;
  switch (x->SubCode) {
    case kStatBytesOfText:
      places->FirstTarget += t.length;
      return NOERROR;
    case kStatChars: {
      WORD chars = 0;
      const WORD bytes = static_cast<WORD>(std::min<DWORD>(t.length, NLS_NULLTERM - 1));
      if (NLS_string_chars(reinterpret_cast<const BYTE*>(t.text), bytes, &chars,
                           x->Session->Globals->CharsetInfo) == NOERROR) {
        places->FirstTarget += chars;
      }
      return NOERROR;
    }
    case kStatWords:
      places->FirstTarget += CountWordStarts(t.text, t.length);
      return NOERROR;
    default:
      return NOERROR;
  }
}

// The paragraph ids a record carries, as offsets; count 0 for records
// without one.
struct IdOffsets {
  DWORD offsets[2];
  int count;
};
IdOffsets ParagraphIdsOf(WORD s) {
  switch (s) {
    case kPabReference:
      return {{offsetof(CDPABREFERENCE, PABID), 0}, 1};
    case kPabHide:
      return {{4, 0}, 1};
    case kFormulaReference:
      return {{2, 4}, 2};
    default:
      return {{0, 0}, 0};
  }
}

// RichTextMD5: every record but paragraph definitions and style names, the
// paragraph ids of references zeroed (in a copy in work buffer 2) so that
// renumbered paragraphs digest alike.
void DigestRecord(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (x->Md5 == nullptr || data == nullptr || s == kPabDefinition || s == kStyleName) return;
  const IdOffsets ids = ParagraphIdsOf(s);
  if (ids.count == 0 || x->Session == nullptr) {
    Md5Update(x->Md5, data, length);
    return;
  }
  char* copy = x->Session->ScratchBuffer2;
  const DWORD copied = std::min<DWORD>(length, LSXLsiSession::kScratchBufferSize);
  std::memcpy(copy, data, copied);
  for (int i = 0; i < ids.count; ++i) {
    if (copied >= 2 && ids.offsets[i] <= copied - 2) std::memset(copy + ids.offsets[i], 0, 2);
  }
  Md5Update(x->Md5, copy, copied);
  Md5Update(x->Md5, data + copied, length - copied);
}

STATUS AddLength(const BYTE*, WORD s, DWORD length, ChunkPassContext* x) {
  RecordPassState* places = Places(x);
  if (places == nullptr) return NOERROR;
  if (x->Op == kOpTextLength) {
    if (IsTextRecord(s) && length > cdoff::kTextStart) places->FirstTarget += length - cdoff::kTextStart;
    return NOERROR;
  }
  if (x->Number1 != 0 && (s == kPabDefinition || s == kStyleName)) return NOERROR;
  places->FirstTarget += length;
  return NOERROR;
}

STATUS KeepRecord(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  return x->Rewrite ? WriteCDRecord(data, s, length, &x->Writer) : NOERROR;
}

STATUS DropRecord(ChunkPassContext* x) {
  if (x->Rewrite && x->Item != nullptr) x->Item->Modified = 1;
  return NOERROR;
}

// SetText at the first text record: the new text in the default font,
// changed by the pass's font change when one applies, wrapped in a colour
// group when the change gave a colour or highlight.
STATUS WriteNewText(DWORD length, ChunkPassContext* x) {
  CDTEXT font{};
  font.Header.Signature = kText;
  font.Header.Length = sizeof(CDTEXT);
  font.FontID = MakeFontId(1, 0, 0, 10);
  DWORD rgb = 0;
  WORD colourFlags = 0;
  const bool change = x->Text2 != nullptr || (x->Item != nullptr && x->Item->PermanentPen != 0);
  if (change) ApplyFontChange(&font.FontID, &rgb, &colourFlags, x->NewTextFont[0], x->NewTextGiven[0]);
  if (RecordPassState* places = Places(x)) {
    places->NewTextRgb = rgb;
    places->NewTextColorFlags = colourFlags;
  }
  RecordWriterState* w = &x->Writer;
  STATUS status = NOERROR;
  if (length == cdoff::kTextStart) status = WriteTextRecord("", 0, &font, w);
  if (status != NOERROR) return status;
  if (w->Book.ParagraphStartPending) {
    status = WriteCDRecord(&x->ParagraphRecord, kParagraph, sizeof x->ParagraphRecord, w);
    if (status == NOERROR) {
      status = WriteCDRecord(&x->ParagraphReference, kPabReference, sizeof x->ParagraphReference, w);
    }
    if (status != NOERROR) return status;
    w->Book.ParagraphStartPending = 0;
  }
  // The first number is the text's length; a shorter text is read to its end only.
  const DWORD wanted = std::min<DWORD>(x->Number1, 0xFFFF);
  const WORD count = x->Text1 != nullptr ? static_cast<WORD>(strnlen(x->Text1, wanted)) : 0;
  const bool coloured = rgb != 0 || colourFlags != 0;
  if (coloured) status = WriteBeginRecord(kText, 0, w);
  if (status == NOERROR) status = WriteTextRecord(x->Text1 != nullptr ? x->Text1 : "", count, &font, w);
  if (coloured && status == NOERROR) status = WriteColorRecord(kColor, rgb, colourFlags, w);
  if (coloured && status == NOERROR) status = WriteEndRecord(kText, 0, w);
  if (x->Item != nullptr) x->Item->Modified = 1;
  return status;
}

// SetText: the first text record becomes the new text; later text records
// with text go, empty ones and every other record stay.
STATUS SetText(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (!IsTextRecord(s)) return KeepRecord(data, s, length, x);
  if (x->OnceFlag) return length > cdoff::kTextStart ? DropRecord(x) : KeepRecord(data, s, length, x);
  STATUS status = WriteNewText(length, x);
  x->OnceFlag = 1;
  if (status != NOERROR) return status;
  return DropRecord(x);
}

} // namespace

bool IsQueryOperation(WORD op) {
  switch (op) {
    case kOpGetText:
    case kOpSetText:
    case kOpRichTextStat:
    case kOpTextMd5:
    case kOpRichTextMd5:
    case kOpTextLength:
    case kOpRichTextLength:
    case kOpContainsSomething:
    case kOpContainsText:
    case kOpRender:
    case kOpComplexText:
    case kOpOnlyAttachments:
      return true;
    default:
      return false;
  }
}

STATUS PrepareQueryPass(ChunkPassContext* x) {
  switch (x->Op) {
    case kOpSetText:
    case kOpAppendText:
    case kOpNewLines:
    case kOpNewParagraph: {
      // The second text when given, else the item's permanent pen when on.
      const char* spec = x->Text2;
      if (spec == nullptr && x->Item != nullptr && x->Item->PermanentPen != 0) {
        spec = x->Item->PermanentPenFont != nullptr ? x->Item->PermanentPenFont
                                                    : NurvoRTItem::kDefaultPermanentPenFont;
      }
      if (spec == nullptr) return NOERROR;
      FaceNameList faces = FacesOf(x->Item);
      ParseFontSpec(spec, nullptr, &faces, x->NewTextFont, x->NewTextGiven);
      return NOERROR;
    }
    case kOpTextMd5:
    case kOpRichTextMd5:
      if (x->Session == nullptr) return nnstatus::kMissingArgument;
      x->Md5 = static_cast<Md5Context*>(NurvoAlloc(x->Session, __LINE__, kSourceName, sizeof(Md5Context), 1));
      if (x->Md5 == nullptr) return nnstatus::kNoMemory;
      return Md5Init(x->Md5);
    case kOpComplexText:
      x->RememberedFont = MakeFontId(1, 0, 0, 0);
      return NOERROR;
    default:
      return NOERROR;
  }
}

STATUS FinishQueryPass(ChunkPassContext* x, STATUS status) {
  if (x->Md5 == nullptr) return status;
  if (status == NOERROR) {
    char hex[kMd5HexSize];
    status = Md5FinalHex(x->Md5, hex);
    if (status == NOERROR) {
      std::memcpy(x->Session->ResultBuffer, hex, kMd5HexSize);
      x->Session->ResultLength = kMd5HexSize - 1;
    }
  }
  NurvoDealloc(x->Session, x->Md5);
  x->Md5 = nullptr;
  return status;
}

namespace {

// The record step of every query but a rendering's. Kept out of line, so
// that a rendering's step (once per record) does not pay for its frame.
[[gnu::noinline]] STATUS ApplyOtherQuery(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  switch (x->Op) {
    case kOpContainsSomething:
      return CountsAsSomething(s, length) ? Hit(x) : NOERROR;
    case kOpContainsText:
      return s == kText && length > cdoff::kTextStart ? Hit(x) : NOERROR;
    case kOpComplexText:
      return TestComplexText(data, s, length, x);
    case kOpOnlyAttachments:
      return TestOutsideAttachments(data, s, length, x);
    case kOpGetText:
      return GetText(data, s, length, x);
    case kOpSetText:
      return SetText(data, s, length, x);
    case kOpRichTextStat:
      return CountStatistic(data, s, length, x);
    case kOpTextMd5: {
      TextSpan t = TextOf(data, length);
      if (x->Md5 != nullptr && IsTextRecord(s) && t.length > 0) Md5Update(x->Md5, t.text, t.length);
      return NOERROR;
    }
    case kOpRichTextMd5:
      DigestRecord(data, s, length, x);
      return NOERROR;
    case kOpTextLength:
    case kOpRichTextLength:
      return AddLength(data, s, length, x);
    default:
      return NOERROR;
  }
}

} // namespace

STATUS MarkRenderSpan(ChunkPassContext* x) {
  if (x->RenderStart == nullptr) x->RenderStart = x->Cursor;
  if (x->Chunk != nullptr && x->Chunk->State != nullptr) x->Chunk->State->RenderEndNode = x->Cursor;
  return NOERROR;
}

STATUS ApplyQueryOperation(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  // The record step of every rendering: tested before the others.
  if (x->Op == kOpRender) return MarkRenderSpan(x);
  return ApplyOtherQuery(data, s, length, x);
}
