// Record steps that read and set the properties of a chunk's graphics and
// attachments, and that switch rich-text fields of a form design:
//
//   op    reads / changes                                     place
//   29    GraphicHeight (pixels "%d", inches "%5.3f")         work buffer 3
//   31    GraphicWidth                                        work buffer 3
//   52    GraphicRatio ("%5.4f", width / height)              work buffer 3
//   53    GraphicUnit ("pixels", "inches")                    work buffer 1
//   39    ImageInPixels ("TRUE", "FALSE")                     work buffer 1
//   50    GraphicFormat ("GIF", "JPEG Image Resource" ...)    work buffer 1
//   51    GraphicOffset ("%d.%x": piece, offset; or the       work buffer 1
//         image resource's name), 56 the image's name
//   67    GraphicStorage ("Inline", "Storage Link URL" ...)   work buffer 1
//   78    GraphicMD5                                          work buffer 1
//   79    AttachmentMD5                                       work buffer 1
//   65    attachment created (2627) or modified time          the time slot
//   66    FileSize, 70 object size: the chunk's total         work buffer 3
//   30    graphic height set, 32 width set, 40 pixel unit     in place
//   72    a MIME-part field named by the first text becomes   in place
//         a rich-text field
//   2827  ResetGraphicDimensions: each graphic its image's    in place
//         natural size
//   2367  ExportGraphic: the first graphic written to a file  a file
//   2815  RenameAttachment: attachment hotspots naming the    in place
//         first text's file name the second text's
//   2825  GetEncodedValue: an attachment or image as Base64   result buffer
//   2826  ExtractOLEFile: the first embedded object's file   a file
#pragma once

#include "nnotes/global.h"

struct ChunkPassContext;
struct RecordNode;

constexpr WORD kOpGraphicHeight = 29;
constexpr WORD kOpSetGraphicHeight = 30;
constexpr WORD kOpGraphicWidth = 31;
constexpr WORD kOpSetGraphicWidth = 32;
constexpr WORD kOpImageInPixels = 39;
constexpr WORD kOpSetImageInPixels = 40;
constexpr WORD kOpGraphicFormat = 50;
constexpr WORD kOpGraphicOffset = 51;
constexpr WORD kOpImageName = 56;
constexpr WORD kOpGraphicRatio = 52;
constexpr WORD kOpGraphicUnit = 53;
constexpr WORD kOpAttachmentTime = 65;
constexpr WORD kOpFileSize = 66;
constexpr WORD kOpGraphicStorageGet = 67;
constexpr WORD kOpObjectSize = 70;
constexpr WORD kOpNotSavedAsMime = 72;
constexpr WORD kOpGraphicMd5 = 78;
constexpr WORD kOpAttachmentMd5 = 79;
constexpr WORD kOpExportGraphic = 2367;
constexpr WORD kOpResetGraphicSize = 2827;
constexpr WORD kOpRenameAttachment = 2815;
constexpr WORD kOpExtractObject = 2826;
// Sub-code of op 65 for the created time.
constexpr WORD kSubCodeCreated = 2627;

bool IsGraphicPropertyOperation(WORD op);

STATUS ApplyGraphicPropertyOperation(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);

// A graphic's width and height in pixels from node on (null: none): what
// its bitmap header, sized graphic record or image header says, else what
// the first image segment's GIF or JPEG data says. A value still 0 on entry
// starts as 100 and stays so when nothing gives it. Only the bytes of each
// segment are read; a JPEG segment length below 2 ends the scan. 1028 for
// a null out-pointer, else 0.
STATUS GetGraphicDimensions(const RecordNode* node, WORD* width, WORD* height);
