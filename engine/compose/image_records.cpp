// Image records written through the record writer, in host form:
//   image header 125   LSIG (WORD signature, WORD pad, DWORD length); WORD type
//                      @8, width @10, height @12; DWORD data size @16, segment
//                      count @20, flags @24, reserved @28  (32 bytes)
//   image segment 124  LSIG; WORD data size @8, segment size @10 (the data
//                      size rounded up to even); the data @12, padded
#include "compose/image_records.h"
#include "records/host_bytes.h"

#include "compose/border_info.h"
#include "compose/record_writer.h"
#include "item/bitmap_conversion.h"
#include "records/signatures.h"
#include "session/attachment_services.h"
#include "session/image_size.h"
#include "session/image_types.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <strings.h>
#include <cstring>
#include <string>
#include <vector>

// Turns an image held in memory, in a file or in a note's attachment into a run of rich-text
// records and decorates it. The entry points settle the image type and refuse unfit input first,
// then write in a fixed order: graphic record, image header, segments, alternate text, border,
// spacing and alignment, with an optional begin and end record around them. The writer they pass
// along is the only state they share. Once writing has begun a failed record does not stop the
// run, and the status returned is that of the last record.
STATUS WriteSegments(RecordWriterState* writer, const BYTE* bytes, DWORD length);

namespace {

using hostbytes::Put16;
using hostbytes::Put32;
// Bytes 2 and 3 are left alone, so r must be zeroed beforehand for the pad word to be 0. The
// length counts the whole record, header included.
void LongHeader(BYTE* r, WORD signature, DWORD length) {
  Put16(r, signature);
  Put32(r + 4, length);
}

// Collects the GIF the platform hands out in pieces.
STATUS AppendGifRecordsSink(void* target, const BYTE* bytes, DWORD length) {
  // target is the std::string that ConvertBitmapToGif passes in; the pieces are joined in the
  // order they arrive.
  static_cast<std::string*>(target)->append(reinterpret_cast<const char*>(bytes), length);
  return NOERROR;
}

// Host form of the decoration records.
constexpr WORD kFloatRecord = 0x00E0;          // byte header; WORD 1 left, 2 right
constexpr WORD kVerticalAlignRecord = 0x00DF;  // byte header; WORD 2 top, 1 middle, 5 bottom
constexpr DWORD kGraphicSize = 32;             // CDGRAPHIC, host form
constexpr DWORD kGraphicVersion = 26;          // BYTE
constexpr DWORD kGraphicFlags = 27;            // BYTE: 0x02 the image floats
constexpr BYTE kGraphicFloats = 0x02;
constexpr BYTE kGraphicPixels = 0x01;
constexpr DWORD kGraphicDestination = 8;       // WORD width, WORD height
constexpr DWORD kGraphicResize = 24;           // WORD
constexpr DWORD kAltTextLength = 4;            // CDALTTEXT: WORD
constexpr DWORD kIdNameOtherLength = 12;       // 0xFF7A: the fifth of six WORD lengths
constexpr DWORD kBorderShadowWidth = 26;       // 0xFFFC, WORD
constexpr DWORD kBorderColorFlags = 44;        // 0xFFFC, WORD
constexpr WORD kSizeRecordPng = 4;             // the size record's own code for PNG data

bool Given(const char* text) { return text != nullptr && text[0] != 0; }

// Only the whole word counts, in any case: "LEFT" floats, "left top" does not and goes on to the
// vertical search in WriteAlignment. WriteGraphicRecord uses the same test, so the float flag and
// the float record agree.
bool Floats(const char* align) {
  return Given(align) && (strcasecmp(align, "left") == 0 || strcasecmp(align, "right") == 0);
}

// word has to be lower case, since only the text is lowered. text must not be null, because a
// std::string is built from it; the callers of WriteAlignment check that with Given.
bool ContainsNoCase(const char* text, const char* word) {
  std::string t(text);
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t.find(word) != std::string::npos;
}

}  // namespace

STATUS WriteGraphicRecord(RecordWriterState* writer, const char* align, WORD width, WORD height) {
  BYTE r[kGraphicSize] = {};
  LongHeader(r, cdsig::kGraphic, sizeof r);
  r[kGraphicVersion] = 2;
  // Set before the size branch, which adds its own bit with |=: a left-aligned picture with a
  // width of 200 ends with flags 0x03.
  r[kGraphicFlags] = Floats(align) ? kGraphicFloats : 0;
  // One dimension is enough: width 200 with height 0 writes 200 and 0. With both 0 the
  // destination, the resize word and the pixel flag stay 0.
  if (width != 0 || height != 0) {
    // A display size of its own, in pixels.
    Put16(r + kGraphicDestination, width);
    Put16(r + kGraphicDestination + 2, height);
    Put16(r + kGraphicResize, 1);
    r[kGraphicFlags] |= kGraphicPixels;
  }
  return WriteCDRecord(r, cdsig::kGraphic, sizeof r, writer);
}

namespace {

STATUS WriteSizeRecord(RecordWriterState* writer, DWORD count) {
  BYTE r[cdoff::kImageSizeSize] = {static_cast<BYTE>(cdsig::kImageData), cdoff::kImageSizeSize};
  Put16(r + 2, kSizeRecordPng);
  Put32(r + cdoff::kImageSizeDataSize, count);
  // Rounds up so that a partial last segment counts: 25001 bytes give 35240 / 10240 = 3, while
  // 20480 bytes give 30719 / 10240 = 2.
  Put32(r + cdoff::kImageSizeSegments, (count + kImageSegmentMax - 1) / kImageSegmentMax);
  return WriteCDRecord(r, cdsig::kImageData, sizeof r, writer);
}

STATUS WriteAltText(RecordWriterState* writer, const char* alt) {
  std::vector<BYTE> r(cdoff::kAltTextStart);
  std::string text(alt);
  // The cut also keeps the record length within its WORD.
  if (text.size() > kImageSegmentMax) text.resize(kImageSegmentMax);
  Put16(r.data(), cdsig::kAltText);
  Put16(r.data() + 2, static_cast<WORD>(r.size() + text.size()));
  Put16(r.data() + kAltTextLength, static_cast<WORD>(text.size()));
  r.insert(r.end(), text.begin(), text.end());
  return WriteCDRecord(r.data(), cdsig::kAltText, static_cast<DWORD>(r.size()), writer);
}

// Spacing travels as text in an HTML identity record: hspace 5 and vspace 3 become hspace='5'
// vspace='3', 21 bytes. Only the fifth length is set; the other five stay 0.
STATUS WriteSpacing(RecordWriterState* writer, const char* hspace, const char* vspace) {
  std::string text;
  if (Given(hspace)) text += std::string("hspace='") + hspace + "' ";
  if (Given(vspace)) text += std::string("vspace='") + vspace + "'";
  if (text.size() > kImageSegmentMax) text.resize(kImageSegmentMax);
  std::vector<BYTE> r(cdoff::kIdNameTexts);
  r.insert(r.end(), text.begin(), text.end());
  // The pad byte counts in the record length but not in the text length, so the lengths are
  // written only after it is added.
  if (r.size() & 1) r.push_back(0);
  Put16(r.data(), cdsig::kIdName);
  Put16(r.data() + 2, static_cast<WORD>(r.size()));
  Put16(r.data() + kIdNameOtherLength, static_cast<WORD>(text.size()));
  return WriteCDRecord(r.data(), cdsig::kIdName, static_cast<DWORD>(r.size()), writer);
}

// A float record for "left" or "right", else a vertical alignment for a
// text holding "top", "middle" or "bottom"; nothing otherwise.
STATUS WriteAlignment(RecordWriterState* writer, const char* align, STATUS last) {
  WORD signature = 0, value = 0;
  if (Floats(align)) {
    signature = kFloatRecord;
    value = strcasecmp(align, "left") == 0 ? 1 : 2;
  } else if (ContainsNoCase(align, "top")) {
    // The search also finds parts of words, so "texttop" ends here and "absmiddle" in the next
    // branch; the first match wins.
    signature = kVerticalAlignRecord, value = 2;
  } else if (ContainsNoCase(align, "middle")) {
    signature = kVerticalAlignRecord, value = 1;
  } else if (ContainsNoCase(align, "bottom")) {
    signature = kVerticalAlignRecord, value = 5;
  }
  // A text such as "center" writes nothing, so the status of the record before it is handed back
  // unchanged.
  if (signature == 0) return last;
  BYTE r[4] = {static_cast<BYTE>(signature), 4};
  Put16(r + 2, value);
  return WriteCDRecord(r, signature, sizeof r, writer);
}

// Style 1, the four widths (0 without a width), black, shadow width 12 for
// a later drop shadow; then the border options as a change.
STATUS WriteBorder(RecordWriterState* writer, const char* width, const char* options) {
  BYTE r[kBorderInfoSize] = {};
  Put16(r, cdsig::kBorderInfo);
  Put16(r + 2, sizeof r);
  Put16(r + cdoff::kBorderStyle, 1);
  // strtol stops at the first character that is not a digit: "3px" gives 3, and a text without a
  // leading number gives 0.
  const long n = Given(width) ? std::strtol(width, nullptr, 10) : 0;
  // Clamped before the cast, which would otherwise wrap 65537 to 1; -4 becomes 0 and 70000 becomes
  // 65535.
  const auto w = static_cast<WORD>(std::clamp(n, 0L, 65535L));
  for (int i = 0; i < 4; ++i) Put16(r + cdoff::kBorderWidths + 2 * i, w);
  Put16(r + kBorderShadowWidth, 12);
  Put16(r + kBorderColorFlags, 1);  // the colour is black
  // Has to come after the defaults, which the options change in place, and before the record is
  // written.
  if (Given(options)) ComposeBorderInfo(cdsig::kBorderInfo, r, options, 0);
  return WriteCDRecord(r, cdsig::kBorderInfo, sizeof r, writer);
}

// What the bytes allow, decided before anything is written.
STATUS CheckImageBytes(WORD type, const BYTE* bytes, DWORD count, bool fromFile) {
  // Comes before the bytes are looked at; a null buffer arrives with count 0 and is refused here
  // too.
  if (count < 10) return nnstatus::kNoMemory;
  WORD w = 0, h = 0;
  if (type == kImageTypeJpeg && !ImageSizeFromBytes(type, bytes, count, &w, &h)) {
    AddInLogMessageText("Image: JPEG data without a frame header is not stored", nnstatus::kGeneralFailure);
    return nnstatus::kGeneralFailure;
  }
  // Bytes from memory have to pass only the checks above. A file's type may rest on the caller's
  // word alone when its bytes show none, so the type and signature are checked below.
  if (!fromFile) return NOERROR;
  if (type != kImageTypeGif && type != kImageTypeJpeg && type != kImageTypePng) {
    AddInLogMessageText("Image: a file of image type %u is not stored", nnstatus::kGeneralFailure,
                        static_cast<unsigned>(type));
    return nnstatus::kGeneralFailure;
  }
  // A file named as a GIF is one only when its bytes say so: anything
  // else would be stored as a picture no reader shows.
  if (type == kImageTypeGif && ImageTypeFromBytes(bytes, count) != kImageTypeGif) {
    AddInLogMessageText("Image: a file without the GIF signature is not stored as a GIF", nnstatus::kGeneralFailure);
    return nnstatus::kGeneralFailure;
  }
  if (type == kImageTypePng && !ImageSizeFromBytes(type, bytes, count, &w, &h)) {
    AddInLogMessageText("Image: PNG data without its signature and IHDR chunk is not stored",
                        nnstatus::kGeneralFailure);
    return nnstatus::kGeneralFailure;
  }
  return NOERROR;
}

// The graphic, header, size record and segments of the bytes.
STATUS WriteImage(RecordWriterState* writer, WORD type, const BYTE* bytes, DWORD count, WORD width,
                  WORD height, const char* align) {
  // 100 by 100 holds when the bytes give no size. Each given dimension then replaces its own
  // value: a 640 by 480 picture with width 320 is stored as 320 by 480.
  WORD w = 100, h = 100;
  ImageSizeFromBytes(type, bytes, count, &w, &h);
  // The given size goes into the image header and the graphic record gets none;
  // InsertGraphicFromAttachment does it the other way round.
  if (width != 0) w = width;
  if (height != 0) h = height;
  // The status that counts is the last record's.
  WriteGraphicRecord(writer, align);
  const DWORD segments = (count + kImageSegmentMax - 1) / kImageSegmentMax;
  if (type != kImageTypePng) {
    return WriteImageRecords(writer, type, w, h, count, segments, bytes, count);
  }
  // A PNG's header carries no size; its size record does.
  BYTE header[cdoff::kImageHeaderSize] = {};
  LongHeader(header, cdsig::kImageHeader, sizeof header);
  Put16(header + cdoff::kImageHeaderType, type);
  Put16(header + cdoff::kImageHeaderWidth, w);
  Put16(header + cdoff::kImageHeaderHeight, h);
  Put32(header + cdoff::kImageHeaderSegments, count / kImageSegmentMax);
  WriteCDRecord(header, cdsig::kImageHeader, sizeof header, writer);
  WriteSizeRecord(writer, count);
  return WriteSegments(writer, bytes, count);
}

}  // namespace

STATUS WriteImageRecords(RecordWriterState* writer, WORD imageType, WORD width, WORD height,
                         DWORD dataSize, DWORD segmentCount, const BYTE* bytes, DWORD length) {
  BYTE header[cdoff::kImageHeaderSize] = {};
  LongHeader(header, cdsig::kImageHeader, sizeof header);
  Put16(header + cdoff::kImageHeaderType, imageType);
  Put16(header + cdoff::kImageHeaderWidth, width);
  Put16(header + cdoff::kImageHeaderHeight, height);
  Put32(header + cdoff::kImageHeaderDataSize, dataSize);
  Put32(header + cdoff::kImageHeaderSegments, segmentCount);
  // Kept for an image without bytes: WriteSegments then writes nothing and returns NOERROR, which
  // would hide a failed header.
  STATUS status = WriteCDRecord(header, cdsig::kImageHeader, sizeof header, writer);
  STATUS segments = WriteSegments(writer, bytes, length);
  return length != 0 ? segments : status;
}

// Cuts the bytes into pieces of 10240: 25001 bytes give 10240, 10240 and 4521, the last one padded
// to 4522. Callers work out the segment count for the header themselves, so a change to the piece
// size or the rounding has to be made there as well.
STATUS WriteSegments(RecordWriterState* writer, const BYTE* bytes, DWORD length) {
  STATUS status = NOERROR;
  std::vector<BYTE> segment(cdoff::kSegmentData + kImageSegmentMax);
  for (DWORD at = 0; at < length; at += kImageSegmentMax) {
    DWORD n = std::min(kImageSegmentMax, length - at);
    // 10240 is even, so only the last piece can need a pad byte.
    DWORD padded = n + (n & 1);
    // The buffer is reused, so it is cleared for the pad byte and the pad word of the header to be
    // 0.
    std::fill(segment.begin(), segment.end(), 0);
    LongHeader(segment.data(), cdsig::kImageSegment, cdoff::kSegmentData + padded);
    Put16(segment.data() + cdoff::kSegmentDataSize, static_cast<WORD>(n));
    Put16(segment.data() + cdoff::kSegmentSegSize, static_cast<WORD>(padded));
    std::memcpy(segment.data() + cdoff::kSegmentData, bytes + at, n);
    // A failed record does not stop the sequence; the last status counts.
    status = WriteCDRecord(segment.data(), cdsig::kImageSegment, cdoff::kSegmentData + padded, writer);
  }
  return status;
}

// The whole GIF is gathered in memory first, because the header goes out ahead of the segments and
// needs the picture's size, its length and the segment count. No graphic record is written here.
STATUS ConvertBitmapToGif(RecordWriterState* writer, NurvoRTItem* item, const RecordNode* header) {
  std::string gif;
  STATUS s = ConvertBitmapRecords(item, header, BitmapWalk::kRecords, AppendGifRecordsSink, &gif);
  if (s != NOERROR) return s;
  const auto* bytes = reinterpret_cast<const BYTE*>(gif.data());
  const auto length = static_cast<DWORD>(gif.size());
  WORD width = 100, height = 100;
  ImageSizeFromBytes(kImageTypeGif, bytes, length, &width, &height);
  DWORD segments = (length + kImageSegmentMax - 1) / kImageSegmentMax;
  return WriteImageRecords(writer, kImageTypeGif, width, height, length, segments, bytes, length);
}

STATUS CheckImageBuffer(const void* bytes, DWORD count, WORD imageType) {
  const auto* p = static_cast<const BYTE*>(bytes);
  // A null buffer counts as empty whatever count says, so it gets the refusal for short data.
  if (p == nullptr) count = 0;
  return CheckImageBytes(EffectiveImageType(imageType, p, count), p, count, false);
}

STATUS InsertGraphicFromBuffer(const void* bytes, DWORD count, WORD imageType, RecordWriterState* writer,
                               WORD width, WORD height, const char* alt, const char* align,
                               const char* hspace, const char* vspace, int suppressPair) {
  const auto* p = static_cast<const BYTE*>(bytes);
  if (p == nullptr) count = 0;
  const WORD type = EffectiveImageType(imageType, p, count);
  // Runs before the begin record, so that a refusal leaves no open pair in the output.
  STATUS status = CheckImageBuffer(bytes, count, imageType);
  if (status != NOERROR) return status;
  // Alternate text or spacing alone opens no pair here, unlike in InsertGraphicFromFile. There is
  // no early return after the begin record, so the end record is written even when a record
  // between them failed.
  const bool pair = Given(align) && suppressPair == 0;
  if (pair) WriteBeginRecord(cdsig::kGraphic, 1, writer);
  status = WriteImage(writer, type, p, count, width, height, align);
  if (Given(alt)) status = WriteAltText(writer, alt);
  if (Given(hspace) || Given(vspace)) status = WriteSpacing(writer, hspace, vspace);
  if (Given(align)) status = WriteAlignment(writer, align, status);
  if (pair) status = WriteEndRecord(cdsig::kGraphic, 1, writer);
  return status;
}

STATUS InsertGraphicFromFile(const char* path, WORD imageType, RecordWriterState* writer, WORD width,
                             WORD height, const char* alt, const char* align, const char* hspace,
                             const char* vspace, const char* borderWidth, const char* borderOptions) {
  std::ifstream in(path != nullptr ? path : "", std::ios::binary);
  if (!in) {
    AddInLogMessageText("Image: file %s cannot be read", nnstatus::kUnsupported, path != nullptr ? path : "");
    return nnstatus::kUnsupported;
  }
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // p points into bytes, which has to stay alive and unchanged until the segments are written.
  const auto* p = reinterpret_cast<const BYTE*>(bytes.data());
  const auto count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 0xFFFFFFFFu));
  const WORD type = EffectiveImageType(imageType, p, count);
  STATUS status = CheckImageBytes(type, p, count, true);
  if (status != NOERROR) return status;
  // Any one decoration opens the pair, so whichever of them are written below stand inside it.
  const bool pair = Given(alt) || Given(align) || Given(hspace) || Given(vspace) || Given(borderWidth) ||
                    Given(borderOptions);
  if (pair) WriteBeginRecord(cdsig::kGraphic, 1, writer);
  status = WriteImage(writer, type, p, count, width, height, align);
  if (pair) {
    if (Given(alt)) status = WriteAltText(writer, alt);
    if (Given(borderWidth) || Given(borderOptions)) status = WriteBorder(writer, borderWidth, borderOptions);
  }
  if (Given(vspace) || (pair && Given(hspace))) status = WriteSpacing(writer, hspace, vspace);
  if (pair && Given(align)) status = WriteAlignment(writer, align, status);
  if (pair) status = WriteEndRecord(cdsig::kGraphic, 1, writer);
  return status;
}

STATUS InsertGraphicFromAttachment(DBHANDLE, NOTEHANDLE note, const char* name, WORD imageType,
                                   RecordWriterState* writer, WORD width, WORD height, const char* alt,
                                   const char* align, const char* hspace, const char* vspace,
                                   const char* borderWidth) {
  AttachmentRef found;
  // Looked up first for its size, so that an oversized attachment is refused before ReadAttachment
  // loads it. An attachment of exactly 32 MB still passes.
  if (FindNamedAttachment(note, name, 0, &found) != NOERROR) return nnstatus::kMissingArgument;
  if (found.Object.FileSize > kAttachmentImageMax) {
    AddInLogMessageText("Image: attachment %s of %lu bytes is larger than an image may be", nnstatus::kGeneralFailure,
                        name, static_cast<unsigned long>(found.Object.FileSize));
    return nnstatus::kGeneralFailure;
  }
  BYTE* bytes = nullptr;
  DWORD count = 0;
  STATUS status = ReadAttachment(note, name, &bytes, &count, 0);
  // An attachment not found by the read gets the same code as one not found by the lookup.
  if (status != NOERROR) return status == nnstatus::kNotFound ? nnstatus::kMissingArgument : status;
  const WORD type = EffectiveImageType(imageType, bytes, count);
  WORD w = 0, h = 0;
  // The size the bytes show wins for the header: a 640 by 480 picture with width 320 keeps 640 by
  // 480 there, and the graphic record carries 320 by 0 as the display size. Only when no size can
  // be read do the arguments step in, with 100 for each one that is 0.
  if (!ImageSizeFromBytes(type, bytes, count, &w, &h)) {
    w = width != 0 ? width : 100;
    h = height != 0 ? height : 100;
  }
  const bool pair = Given(alt) || Given(align) || Given(hspace) || Given(vspace);
  if (pair) WriteBeginRecord(cdsig::kGraphic, 1, writer);
  WriteGraphicRecord(writer, align, width, height);
  const DWORD segments = (count + kImageSegmentMax - 1) / kImageSegmentMax;
  status = WriteImageRecords(writer, type, w, h, count, segments, bytes, count);
  // The buffer from ReadAttachment is this function's to free, and the segments were its last use.
  std::free(bytes);
  if (Given(alt)) status = WriteAltText(writer, alt);
  if (Given(borderWidth)) status = WriteBorder(writer, borderWidth, nullptr);
  if (Given(hspace) || Given(vspace)) status = WriteSpacing(writer, hspace, vspace);
  if (Given(align)) status = WriteAlignment(writer, align, status);
  if (pair) status = WriteEndRecord(cdsig::kGraphic, 1, writer);
  return status;
}

// A null text is turned into an empty one, because WriteAltText builds a std::string from its
// argument.
STATUS WriteAltTextRecord(RecordWriterState* writer, const char* alt) { return WriteAltText(writer, alt != nullptr ? alt : ""); }
