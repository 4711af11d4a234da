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

// The graphic record (version 2) of an image that follows: floating for a
// left or right alignment; a width or height gives its display size in
// pixels, else 0 (the picture's own size).
STATUS WriteGraphicRecord(RecordWriterState* writer, const char* align, WORD width = 0, WORD height = 0);

// The image header (image type, pixel size, data size, segment count) and
// the segments holding bytes. The status of the last record written.
STATUS WriteImageRecords(RecordWriterState* writer, WORD imageType, WORD width, WORD height,
                         DWORD dataSize, DWORD segmentCount, const BYTE* bytes, DWORD length);

// An image from bytes in memory: a graphic record, the image header (the
// bytes' own size unless width or height override it; 100 by 100 when
// neither gives one), for PNG the size record, the segments, then alternate
// text and spacing; a begin and end pair when an alignment is given and
// suppressPair is 0. The image type is the one the bytes show, else
// imageType. Refused before any record is written: 263 for fewer than 10
// bytes, 257 for a JPEG without a frame header. Otherwise the status of the
// last record written. Texts may be null.
STATUS InsertGraphicFromBuffer(const void* bytes, DWORD count, WORD imageType, RecordWriterState* writer,
                               WORD width, WORD height, const char* alt, const char* align,
                               const char* hspace, const char* vspace, int suppressPair);
// What InsertGraphicFromBuffer says of the bytes before it writes anything:
// 0, or its refusal (263, 257), so that a caller can decide before it
// writes records around the picture.
STATUS CheckImageBuffer(const void* bytes, DWORD count, WORD imageType);

// Largest attachment stored as an image; larger ones are refused first.
constexpr DWORD kAttachmentImageMax = 32u * 1024 * 1024;

// An image from the note's attachment name (whole name, any case): the
// graphic carries a given width and height as its display size in pixels
// (the header keeps the size the bytes show, else the given one, else 100);
// header, segments, alternate text, border, spacing and alignment, inside a
// begin and end pair when text, alignment or spacing is given. 1028 when the
// note has no such attachment, 257 (logged) for one above
// kAttachmentImageMax, each before any record is written; else the status
// of the last record written.
STATUS InsertGraphicFromAttachment(DBHANDLE db, NOTEHANDLE note, const char* name, WORD imageType,
                                   RecordWriterState* writer, WORD width, WORD height, const char* alt,
                                   const char* align, const char* hspace, const char* vspace,
                                   const char* borderWidth);

// An image from a file, as from a buffer, with the begin and end pair
// around it whenever alternate text, alignment, spacing, a border width or
// border options are given, and inside it a border record (style 1, the
// four widths borderWidth pixels, else 0) when either border argument is
// given, changed by the border options (ComposeBorderInfo). Refused before
// any record is written: 259 when the file cannot be read, 263 for fewer
// than 10 bytes, 257 for a type other than GIF, JPEG and PNG, a GIF
// without its signature, a JPEG without a frame header, or a PNG without
// its signature and IHDR chunk.
STATUS InsertGraphicFromFile(const char* path, WORD imageType, RecordWriterState* writer, WORD width,
                             WORD height, const char* alt, const char* align, const char* hspace,
                             const char* vspace, const char* borderWidth, const char* borderOptions);

// The alternate-text record (0xFFCA) of a picture; texts past 10240 bytes
// are cut there. The writer's status.
STATUS WriteAltTextRecord(RecordWriterState* writer, const char* alt);

// The legacy bitmap at header as GIF image records (an image header of type
// 1 sized from the GIF and its segments), written through the writer:
// ConvertBitmapRecords' statuses; nothing is written when the conversion
// fails.
STATUS ConvertBitmapToGif(RecordWriterState* writer, NurvoRTItem* item, const RecordNode* header);
