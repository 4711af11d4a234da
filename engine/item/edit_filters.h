// Import and export filters: the platform's filter libraries named by the
// notes.ini settings EDITIMP1..EDITIMP99 and EDITEXP1..EDITEXP99, the .CD
// exchange file they read and write, and the rewrite of an imported GIF or
// JPEG that keeps the image's own bytes instead of the filter's bitmap.
//
// A filter setting is a comma-separated text: the third field names the
// library (as the platform's library loader takes it), the fourth is handed
// to the library's entry point; the other fields are not read. A setting is
// chosen when the search text occurs anywhere in it (any case) and it has at
// least four commas.
//
// .CD file (canonical form: packed, little-endian):
//   0  WORD  data type, 1 (composite)
//   2        records: for an export, the value of the note's $Fonts (without
//            its type word), then the values of every item of the rich-text
//            item's name in item order; for an import, what the filter wrote.
//
// The converted image file (written for an imported GIF or JPEG):
//   the filter file's data type word; its graphic record (CDGRAPHIC) with
//   Version 2; an image header (CDIMAGEHEADER: type 1 GIF or 2 JPEG, Width
//   and Height of the filter's bitmap header, the image's byte count, the
//   segment count); one image segment (CDIMAGESEGMENT) per 10240 bytes of
//   the image, its data padded to an even length.
#pragma once

#include "nnotes/global.h"

class LSXLsiSession;
class NurvoRTItem;

// Capacity of the library-name and fourth-field buffers of FindEditFilter,
// terminator included (longer fields are cut).
constexpr WORD kEditFilterFieldSize = 256;
// Capacity of the .CD path buffers the run calls fill, terminator included.
constexpr WORD kEditFilterPathSize = 1024;
// Highest number of an EDITIMP / EDITEXP setting.
constexpr int kEditFilterSettingsMax = 99;
// Bytes of the image per segment of the converted file.
constexpr DWORD kConvertedSegmentSize = 10240;
// Image types of the converted file (CDIMAGEHEADER).
constexpr WORD kConvertedGif = 1;
constexpr WORD kConvertedJpeg = 2;

// Finds the filter for text: without asIs the extension of the file name
// text from its last '.' (upper-cased; a name without one finds nothing),
// with asIs the text as given. import: EDITIMP settings, else EDITEXP. 1
// with the third field in library and the fourth in fourth (each
// kEditFilterFieldSize bytes), else 0. The caller's text is never changed.
int FindEditFilter(LSXLsiSession* session, const char* text, char* library, char* fourth, int import,
                   int asIs);

// Writes the bound item as a .CD file at path (created or replaced). 265
// without an item, note or path; 267 (logged) when the file cannot be made
// or written; 257 with the item's ErrorNumber set to 20026 when $Fonts or a
// value of the item's name is not composite. A failed write leaves no file.
STATUS ExportItemToCdFile(NurvoRTItem* item, const char* path);

// Converts the .CD file named paramFileName into outputPath with the export
// filter library and its fourth field. On success cdPath (may be null,
// kEditFilterPathSize bytes) receives the block's file name. On failure the
// status text (the library's own, else the platform's) is shown as "LARIM: "
// and the call is logged. Returns the filter's or the loader's status.
STATUS RunExportFilter(LSXLsiSession* session, const char* outputPath, const char* library,
                       const char* fourth, char* cdPath, const char* paramFileName);

// Converts inputPath with the import filter library into a .CD file whose
// path goes into cdPath (kEditFilterPathSize bytes). The filter is asked to
// write paramFileName ("default.cd" when null or empty); a name without a
// folder is made unique in the engine temporary folder, so two imports
// never share one file. With nativeImages set and a library whose name
// holds "IJPEG" or "IGIF" (any case), the image is rewritten with its own
// bytes into a new file "CONVRTED-*.CD" of the engine temporary folder
// (O_EXCL, 0600), the filter's file removed; when the rewrite fails the
// filter's file stays the result. The caller removes the .CD file it gets.
STATUS RunImportFilter(LSXLsiSession* session, const char* inputPath, const char* library,
                       const char* fourth, char* cdPath, int nativeImages, const char* paramFileName);

// Writes the converted image file at outputPath (created or truncated) from
// the image file imagePath and the filter's .CD file filterCdPath. 1028
// (logged) when a file cannot be opened, the image is empty, or the filter
// file lacks its type word, graphic record or bitmap header; 267 when a
// write fails. On failure no output file is left.
STATUS WriteConvertedImageCd(const char* imagePath, const char* filterCdPath, const char* outputPath,
                             WORD imageType);
