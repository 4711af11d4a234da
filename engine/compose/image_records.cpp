// Image records written through the record writer, in host form:
//   image header 125   LSIG (WORD signature, WORD pad, DWORD length); WORD type
//                      @8, width @10, height @12; DWORD data size @16, segment
//                      count @20, flags @24, reserved @28  (32 bytes)
//   image segment 124  LSIG; WORD data size @8, segment size @10 (the data
//                      size rounded up to even); the data @12, padded
#include "compose/image_records.h"

#include "compose/record_writer.h"
#include "item/bitmap_conversion.h"
#include "records/signatures.h"
#include "session/image_size.h"
#include "session/image_types.h"

#include "nnotes/status.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Put16(BYTE* p, WORD v) { std::memcpy(p, &v, 2); }
void Put32(BYTE* p, DWORD v) { std::memcpy(p, &v, 4); }
void LongHeader(BYTE* r, WORD signature, DWORD length) {
  Put16(r, signature);
  Put32(r + 4, length);
}

// Collects the GIF the platform hands out in pieces.
STATUS AppendGifRecordsSink(void* target, const BYTE* bytes, DWORD length) {
  static_cast<std::string*>(target)->append(reinterpret_cast<const char*>(bytes), length);
  return NOERROR;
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
  STATUS status = WriteCDRecord(header, cdsig::kImageHeader, sizeof header, writer);
  std::vector<BYTE> segment(cdoff::kSegmentData + kImageSegmentMax);
  for (DWORD at = 0; at < length; at += kImageSegmentMax) {
    DWORD n = std::min(kImageSegmentMax, length - at);
    DWORD padded = n + (n & 1);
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
