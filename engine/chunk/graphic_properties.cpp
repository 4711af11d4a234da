// Graphic and attachment property steps (see graphic_properties.h).
//
// Host-form fields read and written (long headers take 8 bytes):
//   0x99 graphic       8, 10 WORD destination width, height; 24 WORD
//                      resize; 26 BYTE version; 27 BYTE flags (0x01 pixels)
//   0x95 bitmap header 24, 26 WORD width, height (pixels)
//   0x7D image header  8 WORD type; 10, 12 WORD width, height; 20 DWORD
//                      segments
//   0x7C image segment 8 WORD data size; the data from 12
//   0xFF8A field       6 WORD data type (25 a MIME part, 1 rich text)
//   hotspot begins     4 WORD type (4 and 10 a file); 12 WORD data
//                      length; from 16 the stored name, NUL, the
//                      original name
#include "chunk/graphic_properties.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "chunk/chunk_state.h"
#include "chunk/foreign_records.h"
#include "chunk/pass_context.h"
#include "chunk/property_table.h"
#include "codec/attachment_digest.h"
#include "codec/attachment_output.h"
#include "codec/base64.h"
#include "codec/image_digest.h"
#include "compose/record_writer.h"
#include "item/image_export.h"
#include "item/image_resource.h"
#include "item/bitmap_conversion.h"
#include "records/record_fields.h"
#include "records/signatures.h"
#include "session/attachment_services.h"
#include "session/image_content_id.h"
#include "session/session_globals.h"

#include "nnotes/log.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <strings.h>

namespace {

using namespace cdsig;

// Reads or changes the properties of graphics, attachments and MIME fields, one record at a time
// as a pass hands them in. The dispatcher at the end splits the work: changing steps write each
// altered record to the pass's writer and hand the others to Keep, while reading steps leave one
// answer in a session buffer or global and set OnceFlag so that later records are skipped. The two
// size operations differ, adding up over the file hotspots. Many steps look ahead from x->Cursor,
// because a graphic's image, link or resource follows it as separate records. A step that finds
// nothing mostly leaves the buffers alone, so they must be cleared before the pass.
constexpr DWORD kGraphicResize = 24;
// The fixed part ends just after the flags byte at 27. Steps that edit a graphic pass shorter
// records through unchanged, so their writes stay inside the copy.
constexpr DWORD kGraphicFixed = 28;
constexpr WORD kFieldMimePart = 25;
constexpr WORD kFieldRichText = 1;
constexpr WORD kStorageUrlKind = 4;
constexpr WORD kStorageAttachmentKind = 1;
constexpr WORD kImageResourceType = 3;
constexpr WORD kImageResourceClass = 19;
constexpr DWORD kResourceFormula = 0x1;
constexpr WORD kPixelsPerInch = 96;
constexpr double kTwipsPerInch = 1440.0;

WORD W(const BYTE* data, DWORD length, DWORD at) { return recfield::Word(data, length, at); }
WORD W(const RecordNode* n, DWORD at) { return recfield::Word(n, at); }
// Copied bytewise because a field inside a record need not be aligned for a WORD.
void PutW(BYTE* at, WORD value) { std::memcpy(at, &value, sizeof value); }

// By convention here, buffer 1 takes text answers, buffer 2 a name handed on to a helper, and
// buffer 3 sizes and ratios as text.
char* Buffer1(ChunkPassContext* x) { return x->Session->ScratchBuffer1; }
char* Buffer2(ChunkPassContext* x) { return x->Session->ScratchBuffer2; }
char* Buffer3(ChunkPassContext* x) { return x->Session->ScratchBuffer3; }

// The attribute makes the compiler check the arguments against the format. Output is cut to the
// scratch buffer size with its NUL, so place must be one of those buffers, and no argument may
// point into it.
void Print(char* place, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Print(char* place, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(place, LSXLsiSession::kScratchBufferSize, format, args);
  va_end(args);
}

// Passes a record through untouched. In a pass that does not rewrite, nothing is written and the
// result is NOERROR.
STATUS Keep(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  return x->Rewrite ? WriteCDRecord(data, s, length, &x->Writer) : NOERROR;
}

// A count of 0 is how the steps here recognise an image whose data is not inline and may come from
// a resource link.
DWORD Dw0(const RecordNode* header) { return recfield::Dword(header, cdoff::kImageHeaderSegments); }

// Accepts null, so the result of a search can be passed straight in.
bool IsNamedImageResource(const RecordNode* n) {
  return n != nullptr && IsResourceLink(n->Signature) && W(n, cdoff::kResourceType) == kImageResourceType &&
         W(n, cdoff::kResourceClass) == kImageResourceClass;
}

// Reads the record without a null check, so it is called only after IsNamedImageResource has
// accepted the link.
bool ResourceIsFormula(const RecordNode* n) {
  return (recfield::Dword(n, cdoff::kResourceFlags) & kResourceFormula) != 0;
}

// The resource link that follows an image header without segments (up to
// a hotspot end, a text, a storage link or the first resource link), or
// null.
const RecordNode* FollowingResource(const RecordNode* header, bool stopAtStorage) {
  // The first resource link ends the search whatever its type, so callers must still check that it
  // is an image resource. A null header gives null.
  for (const RecordNode* n = header != nullptr ? header->Next : nullptr; n != nullptr; n = n->Next) {
    if (IsHotspotEndSig(n->Signature) || IsTextRecord(n->Signature)) return nullptr;
    if (stopAtStorage && n->Signature == kStorageLink) return nullptr;
    if (IsResourceLink(n->Signature)) return n;
  }
  return nullptr;
}

// The name of a resource link: Length1 bytes after its fixed part and
// both hints (and, for an image resource, a TIMEDATE).
std::string ResourceName(const RecordNode* n) {
  const DWORD hints = W(n, cdoff::kResourceServerHint) + W(n, cdoff::kResourceFileHint);
  // With hints of 3 and 5 bytes on an image resource, the name starts 16 bytes after the fixed
  // part: 3 + 5 + 8.
  DWORD at = cdoff::kResourceFixed + hints + (W(n, cdoff::kResourceType) == kImageResourceType ? 8 : 0);
  const DWORD length = W(n, cdoff::kResourceNameLength);
  // Besides giving an empty name for a short record, this keeps the subtraction below from
  // wrapping round. A name length that runs past the record is cut at its end.
  if (at >= n->Length) return "";
  return std::string(reinterpret_cast<const char*>(n->Data) + at, std::min(length, n->Length - at));
}

// A file-attachment hotspot's stored name (its data up to the first NUL)
// and its original name (after that NUL), within DataLength and the record.
bool AttachmentNames(const BYTE* data, WORD s, DWORD length, std::string* stored, std::string* original) {
  if (!IsHotspotBeginSig(s) || length < cdoff::kHotspotData) return false;
  const WORD type = W(data, length, cdoff::kHotspotType);
  if (type != 4 && type != 10) return false;
  // Both the length the record states and the bytes it really has limit the text, so neither name
  // can be read past the end.
  const DWORD dataLength = std::min<DWORD>(W(data, length, cdoff::kHotspotDataLength), length - cdoff::kHotspotData);
  if (dataLength == 0) return false;
  const char* text = reinterpret_cast<const char*>(data) + cdoff::kHotspotData;
  // For the 11 bytes "A.TXT", NUL, "B.TXT", first is 5, the original name starts at 6 and at most
  // 5 bytes are read for it. When nothing follows the first NUL, the original name is empty.
  const size_t first = strnlen(text, dataLength);
  *stored = std::string(text, first);
  if (original != nullptr) {
    *original = first + 1 < dataLength ? std::string(text + first + 1, strnlen(text + first + 1, dataLength - first - 1))
                                       : std::string();
  }
  return true;
}

// Ops 29 and 31: a size of the first graphic that gives one.
void GraphicSize(const BYTE* data, WORD s, DWORD length, bool height, ChunkPassContext* x) {
  char* place = Buffer3(x);
  if (s == kGraphic) {
    // A graphic with resize 0 states no size of its own, so the answer is left to the image
    // records behind it.
    if (W(data, length, kGraphicResize) == 0) return;
    const WORD size = W(data, length, height ? cdoff::kGraphicDestHeight : cdoff::kGraphicDestWidth);
    if ((recfield::Byte(data, length, cdoff::kGraphicFlags) & cdoff::kGraphicPixels) != 0) {
      Print(place, "%d", size);
    } else {
      // Sizes not in pixels are twips: 2160 gives "1.500" inches.
      Print(place, "%5.3f", size / kTwipsPerInch);
    }
    // A size of 0 is printed but does not end the search, so a following header can replace it.
    if (size != 0) x->OnceFlag = 1;
  } else if (s == kBitmapHeader) {
    const WORD size = W(data, length, height ? cdoff::kBitmapHeight : cdoff::kBitmapWidth);
    if (height && size == 0) return;
    Print(place, "%d", size);
    x->OnceFlag = 1;
  } else if (s == kImageHeader) {
    const WORD size = W(data, length, height ? cdoff::kImageHeaderHeight : cdoff::kImageHeaderWidth);
    if (size == 0) return;
    Print(place, "%d", size);
    x->OnceFlag = 1;
  } else if (s == kImageSegment) {
    // Reached when no earlier record gave a size. Starting from 0 lets GetGraphicDimensions fill
    // in its default, so data without a readable size prints 100.
    WORD w = 0, h = 0;
    GetGraphicDimensions(x->Cursor, &w, &h);
    Print(place, "%d", height ? h : w);
    x->OnceFlag = 1;
  }
}

// Op 52.
void GraphicRatio(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  // Uses the image's own size and ignores the size a graphic record asks for. An image of 400 by
  // 300 gives "1.3333". If either side is 0 the step waits for a later record, which also avoids
  // dividing by zero.
  WORD w = 0, h = 0;
  if (s == kBitmapHeader) {
    w = W(data, length, cdoff::kBitmapWidth);
    h = W(data, length, cdoff::kBitmapHeight);
  } else if (s == kImageHeader) {
    w = W(data, length, cdoff::kImageHeaderWidth);
    h = W(data, length, cdoff::kImageHeaderHeight);
  } else if (s == kImageSegment) {
    GetGraphicDimensions(x->Cursor, &w, &h);
  }
  if (w == 0 || h == 0) return;
  Print(Buffer3(x), "%5.4f", static_cast<double>(w) / h);
  x->OnceFlag = 1;
}

// Op 53.
void GraphicUnit(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  const char* unit = nullptr;
  // The height stands for both dimensions here: a resized graphic with height 0 gives no unit, and
  // the image records behind it decide.
  if (s == kGraphic && W(data, length, kGraphicResize) != 0 && W(data, length, cdoff::kGraphicDestHeight) != 0) {
    unit = (recfield::Byte(data, length, cdoff::kGraphicFlags) & cdoff::kGraphicPixels) != 0 ? "pixels" : "inches";
  } else if ((s == kBitmapHeader && W(data, length, cdoff::kBitmapHeight) != 0) ||
             (s == kImageHeader && W(data, length, cdoff::kImageHeaderHeight) != 0) || s == kImageSegment) {
    unit = "pixels";
  }
  if (unit == nullptr) return;
  Print(Buffer1(x), "%s", unit);
  x->OnceFlag = 1;
}

// Op 50.
void GraphicFormat(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  const char* format = nullptr;
  // Declared outside the branch because format may point into it until the final Print. The "
  // (formula)" suffix must therefore be added before c_str() is taken.
  std::string resource;
  if (s == kBitmapHeader) {
    format = "Notes Bitmap";
  } else if (s == kStorageLink && W(data, length, cdoff::kStorageKind) == kStorageUrlKind) {
    format = "URL reference";
  } else if (s == kImageHeader) {
    const WORD type = W(data, length, cdoff::kImageHeaderType);
    // PNG is recognised by an image data record right after the header, and only when the type is
    // neither 1 nor 2. Type 1 stays GIF even with such a record, and an unknown type without one
    // is also called GIF.
    const bool png = x->Cursor != nullptr && x->Cursor->Next != nullptr && x->Cursor->Next->Signature == kImageData;
    const RecordNode* link =
        recfield::Dword(data, length, cdoff::kImageHeaderSegments) == 0 ? FollowingResource(x->Cursor, true) : nullptr;
    if (IsNamedImageResource(link)) {
      resource = type == 2 ? "JPEG Image Resource" : type == 1 ? "GIF Image Resource"
                 : png     ? "PNG Image Resource"
                           : "GIF Image Resource";
      if (ResourceIsFormula(link)) resource += " (formula)";
      format = resource.c_str();
    } else {
      format = type == 2 ? "JPEG" : (type != 1 && png) ? "PNG" : "GIF";
    }
  }
  if (format == nullptr) return;
  Print(Buffer1(x), "%s", format);
  x->OnceFlag = 1;
}

// Op 67, at the first graphic record.
void GraphicStorage(WORD s, ChunkPassContext* x) {
  if (s != kGraphic) return;
  // The first record that settles the matter ends the loop; others, such as an image header, are
  // passed over. A text or hotspot end, or the end of the list, leaves this default. The answer is
  // final even then, so only the first graphic counts.
  const char* storage = "Undetermined";
  for (const RecordNode* n = x->Cursor != nullptr ? x->Cursor->Next : nullptr; n != nullptr; n = n->Next) {
    const WORD t = n->Signature;
    if (t == kImageSegment || t == kBitmapSegment) {
      storage = "Inline";
    } else if (IsResourceLink(t)) {
      storage = IsNamedImageResource(n) ? (ResourceIsFormula(n) ? "Image Resource (formula)" : "Image Resource")
                                        : "Unknown";
    } else if (t == kStorageLink) {
      const WORD kind = W(n, cdoff::kStorageKind);
      storage = kind == kStorageAttachmentKind ? "Storage Link Attachment"
                : kind == kStorageUrlKind      ? "Storage Link URL"
                                               : "Storage Link";
    } else if (!IsHotspotEndSig(t) && !IsTextRecord(t)) {
      continue;
    }
    break;
  }
  Print(Buffer1(x), "%s", storage);
  x->OnceFlag = 1;
}

// Op 78.
STATUS GraphicMd5(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  char* place = Buffer1(x);
  if (s == kBitmapHeader) {
    // A legacy bitmap gets an empty digest and still ends the search, so a later image is not
    // reported in its place.
    place[0] = '\0';
    x->OnceFlag = 1;
    return NOERROR;
  }
  if (s == kImageHeader) {
    x->OnceFlag = 1;
    const RecordNode* link = recfield::Dword(data, length, cdoff::kImageHeaderSegments) == 0
                                 ? FollowingResource(x->Cursor, false)
                                 : nullptr;
    if (IsNamedImageResource(link)) {
      place[0] = '\0';
      // A formula yields the resource's name only when it is evaluated, so there is no image to
      // look up and the digest stays empty.
      if (ResourceIsFormula(link)) return NOERROR;
      Print(Buffer2(x), "%s", ResourceName(link).c_str());
      return ImageResourceMd5(x->Session, x->Item->DatabaseHandle, Buffer2(x), place);
    }
    return ImageRecordsMd5(x->Cursor, place);
  }
  if (s == kStorageLink && W(data, length, cdoff::kStorageKind) == kStorageAttachmentKind &&
      W(data, length, cdoff::kStorageLength) != 0 && length > cdoff::kStorageText) {
    x->OnceFlag = 1;
    const DWORD n = std::min<DWORD>(W(data, length, cdoff::kStorageLength), length - cdoff::kStorageText);
    // The precision is needed because the text in the record has a length and no promised NUL. The
    // name goes to buffer 2 because buffer 1 receives the digest.
    Print(Buffer2(x), "%.*s", static_cast<int>(n), reinterpret_cast<const char*>(data) + cdoff::kStorageText);
    return AttachmentRecordsMd5(x->NoteHandle, place, Buffer2(x));
  }
  return NOERROR;
}

// Op 79.
STATUS AttachmentDigest(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (!IsHotspotBeginSig(s) || length < cdoff::kHotspotData) return NOERROR;
  const WORD type = W(data, length, cdoff::kHotspotType);
  if (type != 4 && type != 10) return NOERROR;
  std::string stored;
  if (!AttachmentNames(data, s, length, &stored, nullptr)) {
    // A file hotspot without data clears the answer but leaves OnceFlag alone, so a later hotspot
    // can still supply one.
    Buffer1(x)[0] = '\0';
    return NOERROR;
  }
  x->OnceFlag = 1;
  Print(Buffer2(x), "%s", stored.c_str());
  return AttachmentMd5(x->NoteHandle, Buffer1(x), Buffer2(x), nullptr);
}

// Ops 65, 66 and 70.
STATUS AttachmentProperty(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  std::string stored, original;
  if (!AttachmentNames(data, s, length, &stored, &original)) return NOERROR;
  // Sub-code 2621 asks for the original name, with the stored one as fallback. The chosen name is
  // both what is printed and what is looked up on the note.
  const std::string& name = x->SubCode == 2621 && !original.empty() ? original : stored;
  Print(Buffer1(x), "%s", name.c_str());
  if (x->Op == kOpAttachmentTime) {
    x->OnceFlag = 1;
    TIMEDATE& slot = x->Session->Globals->Pass.AttachmentTime;
    // An attachment the note lacks leaves the slot as it was.
    GetAttachmentInfo(x->NoteHandle, name.c_str(), x->SubCode == kSubCodeCreated ? &slot : nullptr,
                      x->SubCode == kSubCodeCreated ? nullptr : &slot, nullptr);
    return NOERROR;
  }
  DWORD size = 0;
  if (GetAttachmentSize(x->Item->DatabaseHandle, x->NoteHandle, name.c_str(), &size, x->Op == kOpObjectSize ? 1 : 0) !=
      NOERROR) {
    size = 0;
  }
  // The running total lives as decimal text in buffer 3 between records: "1500" plus a file of 700
  // bytes becomes "2200". An empty buffer counts as 0, so it must be cleared before the pass.
  // OnceFlag is not set, so each file hotspot adds its size, and one that cannot be looked up adds
  // 0.
  const long before = std::strtol(Buffer3(x), nullptr, 10);
  Print(Buffer3(x), "%ld", before + static_cast<long>(size));
  return NOERROR;
}

// Ops 30, 32 and 40 on a graphic record, in place.
STATUS SetGraphicSize(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (s != kGraphic || length < kGraphicFixed) return Keep(data, s, length, x);
  // The incoming record is read-only, so the edits are made on a copy of equal length.
  std::vector<BYTE> g(data, data + length);
  BYTE& flags = g[cdoff::kGraphicFlags];
  if (x->Op == kOpSetImageInPixels) {
    flags = static_cast<BYTE>(x->Number1 != 0 ? flags | cdoff::kGraphicPixels : flags & ~cdoff::kGraphicPixels);
    // The choice is remembered in the chunk's state, because later width and height passes read it
    // to know the unit of their number.
    if (x->Chunk != nullptr && x->Chunk->State != nullptr) x->Chunk->State->PixelSwitch = x->Number1 != 0 ? 1 : 0;
  } else {
    const DWORD at = x->Op == kOpSetGraphicHeight ? cdoff::kGraphicDestHeight : cdoff::kGraphicDestWidth;
    // A larger number is held at the field's maximum instead of wrapping: 70000 becomes 65535, not
    // 4464.
    const WORD value = static_cast<WORD>(std::min<DWORD>(x->Number1, 0xFFFF));
    // The number is taken as pixels only if an earlier pass turned the switch on; without chunk
    // state it counts as twips.
    const bool pixels = x->Chunk != nullptr && x->Chunk->State != nullptr && x->Chunk->State->PixelSwitch != 0;
    PutW(&g[at], value);
    PutW(&g[kGraphicResize], value != 0 ? 1 : 0);
    flags = static_cast<BYTE>(value != 0 && pixels ? flags | cdoff::kGraphicPixels : 0);
    g[cdoff::kGraphicVersion] = 2;
  }
  if (x->Item != nullptr) x->Item->Modified = 1;
  return WriteCDRecord(g.data(), s, length, &x->Writer);
}

// Op 72: a MIME-part field of the first text's name (sub-code bytes, any
// case) becomes a rich-text field.
STATUS NotSavedAsMime(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (s != kField || length < cdoff::kFieldTexts || W(data, length, cdoff::kFieldDataType) != kFieldMimePart) {
    return Keep(data, s, length, x);
  }
  // The name comes after the default, translation and validation texts. With lengths 10, 0 and 20
  // it starts 30 bytes after the fixed part.
  const DWORD at = cdoff::kFieldTexts + W(data, length, cdoff::kFieldDefaultLength) +
                   W(data, length, cdoff::kFieldTranslationLength) + W(data, length, cdoff::kFieldValidationLength);
  const WORD nameLength = W(data, length, cdoff::kFieldNameLength);
  // Lengths must be equal, so "Body" does not match a field "BodyText". The end of the record is
  // tested before the name is read. The last test rejects a text that ends early, since the
  // comparison stops at a NUL in both and would call them equal.
  if (x->Text1 == nullptr || nameLength != x->SubCode || at + nameLength > length ||
      strncasecmp(reinterpret_cast<const char*>(data) + at, x->Text1, nameLength) != 0 ||
      strnlen(x->Text1, nameLength) != nameLength) {
    return Keep(data, s, length, x);
  }
  std::vector<BYTE> field(data, data + length);
  PutW(&field[cdoff::kFieldDataType], kFieldRichText);
  if (x->Item != nullptr) x->Item->Modified = 1;
  return WriteCDRecord(field.data(), s, length, &x->Writer);
}

// Op 2827: a graphic takes its image's natural size.
STATUS ResetGraphicSize(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (s != kGraphic || length < kGraphicFixed) return Keep(data, s, length, x);
  std::vector<BYTE> g(data, data + length);
  const RecordNode* next = x->Cursor != nullptr ? x->Cursor->Next : nullptr;
  WORD width = 0, height = 0;
  bool sized = true;
  if (next != nullptr && next->Signature == kImageHeader) {
    width = W(next, cdoff::kImageHeaderWidth);
    height = W(next, cdoff::kImageHeaderHeight);
  } else if (next != nullptr && next->Signature == kBitmapHeader) {
    const WORD w = W(next, cdoff::kBitmapWidth);
    const WORD h = W(next, cdoff::kBitmapHeight);
    const WORD destWidth = W(data, length, cdoff::kGraphicDestWidth);
    const WORD destHeight = W(data, length, cdoff::kGraphicDestHeight);
    // The pixel flag counts only from version 2 on; the size in an older record is treated as
    // twips.
    const bool inPixels = g[cdoff::kGraphicVersion] >= 2 && (g[cdoff::kGraphicFlags] & cdoff::kGraphicPixels) != 0;
    auto pixels = [&](WORD v) { return inPixels ? static_cast<double>(v) : v * kPixelsPerInch / kTwipsPerInch; };
    double scale = 1.0;
    // A bitmap of no size keeps the size it has.
    if (destHeight != 0 && destWidth == 0 && h != 0) scale = pixels(destHeight) / h;
    if (destWidth != 0 && destHeight == 0 && w != 0) scale = pixels(destWidth) / w;
    // The limit comes before the cast because converting a double beyond the WORD range is
    // undefined.
    width = static_cast<WORD>(std::min(w * scale, 65535.0));
    height = static_cast<WORD>(std::min(h * scale, 65535.0));
    if (w == 0 || h == 0) sized = false;
  } else {
    // Without an image or bitmap header right behind the graphic there is no natural size to take.
    // Resizing is switched off and the stored width and height stay as they are.
    sized = false;
    PutW(&g[kGraphicResize], 0);
  }
  if (sized) {
    PutW(&g[cdoff::kGraphicDestWidth], width);
    PutW(&g[cdoff::kGraphicDestHeight], height);
    // The new sizes are pixels, so flag, version and resize have to change with them; otherwise
    // the numbers would be read as twips or ignored.
    g[cdoff::kGraphicFlags] = static_cast<BYTE>(g[cdoff::kGraphicFlags] | cdoff::kGraphicPixels);
    g[cdoff::kGraphicVersion] = 2;
    PutW(&g[kGraphicResize], 1);
  }
  if (x->Item != nullptr) x->Item->Modified = 1;
  return WriteCDRecord(g.data(), s, length, &x->Writer);
}

// The name a graphic is exported under: the first text when it has an
// image extension, else it (or the item's CD file name cut before ".cd")
// with the extension of the image.
std::string ExportName(const ChunkPassContext* x, const char* extension, bool gifOnly) {
  const std::string given = x->Text1 != nullptr ? x->Text1 : "";
  auto has = [&](const char* e) { return strcasestr(given.c_str(), e) != nullptr; };
  // The extension is looked for anywhere in the name. "pic" becomes "pic.png" for a PNG, and
  // "pic.jpg" stays as given. With gifOnly, as for legacy bitmaps, "pic.jpg" becomes "pic.jpg.gif"
  // so that the name agrees with the GIF that is asked for.
  if (has(".gif") || (!gifOnly && (has(".jpg") || has(".jpeg") || has(".png")))) return given;
  std::string base = given;
  if (base.empty()) {
    base = x->Item != nullptr && x->Item->ImportExportFile != nullptr ? x->Item->ImportExportFile
                                                                      : NurvoRTItem::kDefaultImportExportFile;
    if (const char* cd = strcasestr(base.c_str(), ".cd")) base.resize(static_cast<size_t>(cd - base.c_str()));
  }
  return base + "." + extension;
}

// Op 2367: the first graphic of the chunk written to a file.
STATUS ExportFirstGraphic(WORD s, ChunkPassContext* x) {
  if (s == kImageHeader) {
    const WORD type = W(x->Cursor, cdoff::kImageHeaderType);
    // Set before the export, so a failed attempt is reported and not repeated on the next graphic.
    x->OnceFlag = 1;
    return ExportGraphicToFile(x->Item, ExportName(x, type == 1 ? "gif" : type == 2 ? "jpg" : "png", false).c_str(),
                               x->Cursor);
  }
  if (s == kBitmapHeader) {
    x->OnceFlag = 1;
    return ExportBitmapToFile(x->Item, ExportName(x, "gif", true).c_str(), x->Cursor);
  }
  return NOERROR;
}

// Op 2825: the Base64 text of the first attachment a hotspot names (first
// number 1) or of the first image, in the session's result buffer, its
// lines ended by LF (second number 1) or CR LF; empty when the text would
// pass the limit (the sub-code).
STATUS EncodedValue(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  LSXLsiSession* session = x->Session;
  // One byte of the result buffer is held back for the NUL, which is why the encoders are given
  // limit + 1 as the size.
  const DWORD limit = std::min<DWORD>(x->SubCode, LSXLsiSession::kResultBufferSize - 1);
  const int lf = x->Number2 == 1 ? 1 : 0;
  auto empty = [session] {
    session->ResultLength = 0;
    session->ResultBuffer[0] = '\0';
  };
  if (x->Number1 == 1) {
    if (!IsHotspotBeginSig(s) || length < cdoff::kHotspotData) return NOERROR;
    x->OnceFlag = 1;
    const DWORD dataLength = std::min<DWORD>(W(data, length, cdoff::kHotspotDataLength), length - cdoff::kHotspotData);
    const char* name = reinterpret_cast<const char*>(data) + cdoff::kHotspotData;
    Print(Buffer2(x), "%.*s", static_cast<int>(strnlen(name, dataLength)), name);
    DWORD bytes = 0;
    const STATUS status = Base64EncodeAttachment(x->NoteHandle, session->ResultBuffer, limit + 1, Buffer2(x), nullptr,
                                                 nullptr, lf, &bytes);
    // The attachment's text length is known only after encoding, so the check comes afterwards and
    // clears what was written. Failures also end in an empty result with NOERROR, so callers must
    // look at ResultLength.
    if (status != NOERROR || bytes > limit) {
      empty();
    } else {
      session->ResultLength = static_cast<WORD>(bytes);
    }
    return NOERROR;
  }
  if (s != kImageHeader) return NOERROR;
  x->OnceFlag = 1;
  empty();
  // An image's text length can be worked out beforehand, so an overlong one is never encoded and
  // the buffer stays empty.
  if (Base64ImageLength(x->Cursor, lf, 1) > limit) return NOERROR;
  const DWORD written = Base64ImageToBuffer(session->ResultBuffer, limit + 1, x->Cursor, nullptr, lf, 1, nullptr);
  session->ResultLength = static_cast<WORD>(std::min<DWORD>(written, limit));
  return NOERROR;
}

// The named image resource a graphic shows: after an image header without
// segments (the next record, or the one after a next record that is no
// image header), a resource link of an image resource that is no formula,
// before any text. Null when there is none.
const RecordNode* GraphicResource(const RecordNode* graphic) {
  const RecordNode* next = graphic != nullptr ? graphic->Next : nullptr;
  if (next == nullptr) return nullptr;
  const RecordNode* header = next->Signature == kImageHeader ? next : next->Next;
  if (header == nullptr || header->Signature != kImageHeader || Dw0(header) != 0) return nullptr;
  for (const RecordNode* n = header->Next; n != nullptr && !IsTextRecord(n->Signature); n = n->Next) {
    if (!IsResourceLink(n->Signature)) continue;
    // The first resource link decides. If it is a formula or another kind of resource, the search
    // ends with null and does not try later links.
    return IsNamedImageResource(n) && !ResourceIsFormula(n) ? n : nullptr;
  }
  return nullptr;
}

// The place of a record in the stored item: a bitmap header's offset and
// piece, else the graphic's own.
bool PlaceOf(const RecordNode* n, DWORD* offset, WORD* piece) {
  // The side data's type depends on the signature, so the signature must be tested before the
  // cast. When the result is false the outputs are untouched, which GraphicPlace relies on to keep
  // the graphic's own place.
  if (n == nullptr || n->SideData == nullptr) return false;
  if (n->Signature == kBitmapHeader) {
    const auto* side = static_cast<const RecordOffsetSide*>(n->SideData);
    *offset = side->Offset;
    *piece = side->PieceNumber;
    return true;
  }
  if (n->Signature == kGraphic) {
    const auto* side = static_cast<const GraphicSide*>(n->SideData);
    *offset = side->ListSize;
    *piece = side->PieceNumber;
    return true;
  }
  return false;
}

// Ops 51 (GraphicOffset) and 56 (the image's name), at the first graphic
// record whose place is known.
void GraphicPlace(WORD s, ChunkPassContext* x) {
  const RecordNode* graphic = x->Cursor;
  DWORD offset = 0;
  WORD piece = 0;
  // A graphic without a known place is passed over without setting OnceFlag, so the next one can
  // answer.
  if (s != kGraphic || !PlaceOf(graphic, &offset, &piece)) return;
  x->OnceFlag = 1;
  // A named resource answers both operations with its name, and no place is reported for it.
  if (const RecordNode* resource = GraphicResource(graphic)) {
    Print(Buffer1(x), "%s", ResourceName(resource).c_str());
    return;
  }
  WORD imageType = 1;
  // For the offset, the search starts one record later than for the name, so the record straight
  // after the graphic is not examined.
  const RecordNode* from = x->Op == kOpGraphicOffset && graphic->Next != nullptr ? graphic->Next->Next : graphic->Next;
  for (const RecordNode* n = from; n != nullptr; n = n->Next) {
    if (n->Signature == kImageHeader) imageType = W(n, cdoff::kImageHeaderType);
    if (n->Signature == kBitmapHeader || IsTextRecord(n->Signature)) {
      // A bitmap header with a known place replaces the graphic's. A text record only ends the
      // search, since PlaceOf refuses it and the earlier values stay.
      PlaceOf(n, &offset, &piece);
      break;
    }
  }
  if (x->Op == kOpGraphicOffset) {
    // The piece is decimal and the offset hexadecimal: piece 2 at offset 255 prints "2.ff".
    Print(Buffer1(x), "%d.%x", piece, static_cast<unsigned>(offset));
    return;
  }
  // Zeroed so that the content id is still built from defined values when there is no note to ask.
  ORIGINATORID oid{};
  if (x->NoteHandle != NULLHANDLE) NSFNoteGetInfo(x->NoteHandle, _NOTE_OID, &oid);
  BuildImageContentId(Buffer1(x), LSXLsiSession::kScratchBufferSize, imageType == 2 ? 2 : imageType == 1 ? 1 : 3,
                      piece, offset, oid.Note.Innards[1], oid.Note.Innards[0]);
}

// Op 2815: an attachment hotspot whose stored name is the first text (any
// case) names the second text instead; its other data stays.
STATUS RenameHotspot(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (x->Text1 == nullptr || x->Text2 == nullptr || !IsHotspotBeginSig(s) ||
      strcasecmp(NamedAttachment(data, s, length).c_str(), x->Text1) != 0) {
    return Keep(data, s, length, x);
  }
  const std::vector<BYTE> renamed = RenamedFileHotspot(data, s, length, x->Text2);
  // An empty vector means that no renamed record was produced, so the hotspot is kept as it was.
  if (renamed.empty()) return Keep(data, s, length, x);
  if (x->Item != nullptr) x->Item->Modified = 1;
  // The new name may change the record's length, so the size comes from the rebuilt record and not
  // from length.
  return WriteCDRecord(renamed.data(), s, static_cast<DWORD>(renamed.size()), &x->Writer);
}

// Op 2826: the attachment of the chunk's first embedded object written to
// the file the first text names; the found counter says one was found.
STATUS ExtractObject(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (s != kOleBegin) return NOERROR;
  // Only the first embedded object is tried, even if it names no attachment or the attachment
  // cannot be read.
  x->OnceFlag = 1;
  const std::string name = NamedAttachment(data, s, length);
  if (name.empty()) return NOERROR;
  BYTE* bytes = nullptr;
  DWORD size = 0;
  STATUS status = ReadAttachment(x->NoteHandle, name.c_str(), &bytes, &size, 0);
  if (status != NOERROR) {
    AddInLogMessageText("Larim: The embedded object %s is not in the note", nnstatus::kMissingArgument, name.c_str());
    // A missing attachment does not stop the pass. FoundCount stays as it was, and ExtractOLEFile
    // turns a count of 0 into its error.
    return NOERROR;
  }
  std::FILE* file = std::fopen(x->Text1 != nullptr ? x->Text1 : "", "wb");
  if (file == nullptr || std::fwrite(bytes, 1, size, file) != size) {
    AddInLogMessageText("Larim: The embedded object %s could not be written to %s", nnstatus::kGeneralFailure,
                        name.c_str(), x->Text1 != nullptr ? x->Text1 : "");
    status = nnstatus::kGeneralFailure;
  }
  // Buffered data may reach the disk only on closing, so a failure here counts as a failed write
  // and the object is not counted as found.
  if (file != nullptr && std::fclose(file) != 0) status = nnstatus::kGeneralFailure;
  std::free(bytes);
  if (status == NOERROR) ++x->Session->Globals->Pass.FoundCount;
  return status;
}

// A JPEG's frame size from its data (the scan starts at the third byte).
bool JpegSize(const BYTE* p, DWORD n, WORD* width, WORD* height) {
  DWORD i = 2;
  // The margin of ten bytes keeps the reads of the size fields, up to p[i + 8], inside the data.
  while (i + 10 < n) {
    // Moves on one byte at a time until an FF is followed by something other than FF, since a
    // marker may be preceded by FF fill bytes.
    if (p[i] != 0xFF || p[i + 1] == 0xFF) {
      ++i;
      continue;
    }
    const BYTE code = p[i + 1];
    // The codes C0 to CF start a frame and carry its size, apart from C4, C8 and CC, which are no
    // frame headers. Height comes before width, high byte first: 01 2C is 300.
    if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) {
      *height = static_cast<WORD>(p[i + 5] << 8 | p[i + 6]);
      *width = static_cast<WORD>(p[i + 7] << 8 | p[i + 8]);
      return true;
    }
    const DWORD segment = static_cast<DWORD>(p[i + 2] << 8 | p[i + 3]);
    if (segment < 2) return false;  // a length that would not move the scan on
    // The segment length includes its own two bytes but not the two of the marker, so a length of
    // 16 moves the scan on by 18.
    i += 2 + segment;
  }
  return false;
}

} // namespace

// Width and height are both input and output: a value of 0 is replaced by 100, and another value
// stays as the default if the records give nothing. The result is NOERROR even when only defaults
// come back, so callers cannot tell a measured size from a default by the status.
STATUS GetGraphicDimensions(const RecordNode* node, WORD* width, WORD* height) {
  if (width == nullptr || height == nullptr) return nnstatus::kMissingArgument;
  if (*width == 0) *width = 100;
  if (*height == 0) *height = 100;
  bool haveWidth = false, haveHeight = false;
  WORD imageType = 0;
  // Each side is taken only when it is not 0, and the walk goes on until both are known. A later
  // record that has both can therefore replace a single side found earlier.
  auto take = [&](WORD w, WORD h) {
    if (w != 0) *width = w, haveWidth = true;
    if (h != 0) *height = h, haveHeight = true;
  };
  for (const RecordNode* n = node; n != nullptr && !(haveWidth && haveHeight); n = n->Next) {
    const WORD s = n->Signature;
    if (s == kBitmapHeader) {
      take(W(n, cdoff::kBitmapWidth), W(n, cdoff::kBitmapHeight));
    } else if (s == kGraphic && W(n, kGraphicResize) != 0) {
      take(W(n, cdoff::kGraphicDestWidth), W(n, cdoff::kGraphicDestHeight));
    } else if (s == kImageHeader) {
      take(W(n, cdoff::kImageHeaderWidth), W(n, cdoff::kImageHeaderHeight));
      imageType = W(n, cdoff::kImageHeaderType);
      // Type 0 is replaced by 1 so that a header, once seen, stops the segments after it from
      // being searched for a size.
      if (imageType == 0) imageType = 1;
    } else if (s == kImageSegment && imageType == 0 && n->Length > cdoff::kSegmentData) {
      const BYTE* p = n->Data + cdoff::kSegmentData;
      const DWORD size = std::min<DWORD>(W(n, cdoff::kSegmentDataSize), n->Length - cdoff::kSegmentData);
      // A GIF stores its size low byte first at bytes 6 to 9, hence the minimum of 10: 40 01 is
      // 320.
      if (size >= 10 && std::memcmp(p, "GIF", 3) == 0) {
        *width = static_cast<WORD>(p[6] | p[7] << 8);
        *height = static_cast<WORD>(p[8] | p[9] << 8);
        return NOERROR;
      }
      if (size >= 2 && p[0] == 'B' && p[1] == 'M') {
        // BMP data is not measured here. The nonzero type also keeps later segments from being
        // examined, so only a header or graphic record can still give a size.
        imageType = 3;
        continue;
      }
      WORD w = 0, h = 0;
      // Each segment is searched by itself. If the frame header is not in this one, the walk goes
      // on to the next record.
      if (JpegSize(p, size, &w, &h)) {
        *width = w;
        *height = h;
        return NOERROR;
      }
    }
  }
  return NOERROR;
}

// This list and the two switches of the dispatcher name the same operations, so a new one has to
// be added in both places.
bool IsGraphicPropertyOperation(WORD op) {
  switch (op) {
    case kOpGraphicHeight: case kOpSetGraphicHeight: case kOpGraphicWidth: case kOpSetGraphicWidth:
    case kOpImageInPixels: case kOpSetImageInPixels: case kOpGraphicFormat: case kOpGraphicRatio:
    case kOpGraphicUnit: case kOpAttachmentTime: case kOpFileSize: case kOpGraphicStorageGet:
    case kOpObjectSize: case kOpNotSavedAsMime: case kOpGraphicMd5: case kOpAttachmentMd5:
    case kOpExportGraphic: case kOpResetGraphicSize: case kOpEncodedValue: case kOpRenameAttachment:
    case kOpExtractObject: case kOpGraphicOffset: case kOpImageName:
      return true;
    default:
      return false;
  }
}

// The operations of the first switch must see each record, because a rewriting pass would lose the
// ones it does not write. They are therefore handled before the OnceFlag test, which would
// otherwise swallow everything after the first answer.
STATUS ApplyGraphicPropertyOperation(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  switch (x->Op) {
    case kOpSetGraphicHeight:
    case kOpSetGraphicWidth:
    case kOpSetImageInPixels:
      return SetGraphicSize(data, s, length, x);
    case kOpNotSavedAsMime:
      return NotSavedAsMime(data, s, length, x);
    case kOpResetGraphicSize:
      return ResetGraphicSize(data, s, length, x);
    case kOpRenameAttachment:
      return RenameHotspot(data, s, length, x);
    // Sizes are added up over the file hotspots, so these two must not stop at the first one.
    case kOpFileSize:
    case kOpObjectSize:
      return AttachmentProperty(data, s, length, x);
    default:
      break;
  }
  // The rest read one value, from the first record that gives it.
  if (x->OnceFlag != 0 || x->Session == nullptr) return NOERROR;
  switch (x->Op) {
    case kOpGraphicHeight:
    case kOpGraphicWidth:
      GraphicSize(data, s, length, x->Op == kOpGraphicHeight, x);
      return NOERROR;
    case kOpGraphicRatio:
      GraphicRatio(data, s, length, x);
      return NOERROR;
    case kOpGraphicUnit:
      GraphicUnit(data, s, length, x);
      return NOERROR;
    case kOpImageInPixels:
      // The first graphic record gives the answer, whether or not it is resized.
      if (s != kGraphic) return NOERROR;
      Print(Buffer1(x), "%s",
            (recfield::Byte(data, length, cdoff::kGraphicFlags) & cdoff::kGraphicPixels) != 0 ? "TRUE" : "FALSE");
      x->OnceFlag = 1;
      return NOERROR;
    case kOpGraphicFormat:
      GraphicFormat(data, s, length, x);
      return NOERROR;
    case kOpGraphicStorageGet:
      GraphicStorage(s, x);
      return NOERROR;
    case kOpGraphicMd5:
      return GraphicMd5(data, s, length, x);
    case kOpAttachmentMd5:
      return AttachmentDigest(data, s, length, x);
    case kOpAttachmentTime:
      return AttachmentProperty(data, s, length, x);
    case kOpExportGraphic:
      return ExportFirstGraphic(s, x);
    case kOpEncodedValue:
      return EncodedValue(data, s, length, x);
    case kOpExtractObject:
      return ExtractObject(data, s, length, x);
    case kOpGraphicOffset:
    case kOpImageName:
      GraphicPlace(s, x);
      return NOERROR;
    default:
      return NOERROR;
  }
}
