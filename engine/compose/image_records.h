// The records that store an image in rich text, written through the record
// writer: a graphic record, an image header, for PNG the size record 82,
// the image bytes in segments of at most 10240 bytes, and the decoration
// records (alternate text, border, spacing, alignment) inside a begin and
// end pair; and legacy bitmaps turned into such image records.
#pragma once

#include "nnotes/global.h"

class NurvoRTItem;
struct RecordNode;
struct RecordWriterState;

// Largest data of one image segment.
constexpr DWORD kImageSegmentMax = 10240;

// The image header (image type, pixel size, data size, segment count) and
// the segments holding bytes. The status of the last record written.
STATUS WriteImageRecords(RecordWriterState* writer, WORD imageType, WORD width, WORD height,
                         DWORD dataSize, DWORD segmentCount, const BYTE* bytes, DWORD length);

// The legacy bitmap at header as GIF image records (an image header of type
// 1 sized from the GIF and its segments), written through the writer:
// ConvertBitmapRecords' statuses; nothing is written when the conversion
// fails.
STATUS ConvertBitmapToGif(RecordWriterState* writer, NurvoRTItem* item, const RecordNode* header);
