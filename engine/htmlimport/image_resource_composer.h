// Pictures a database keeps as image resources, shown by reference: an
// inline graphic whose picture comes from a named resource, or the
// background of a table cell that names one.
#pragma once

#include "nnotes/global.h"

struct FaceNameList;
struct RecordWriterState;

// The class of an image resource; other classes write nothing.
constexpr WORD kImageResourceClass = 19;

// What an inline picture of a resource carries besides its options (each
// text may be null; sizes 0 when not given).
struct ImageResourcePicture {
  WORD Width = 0;
  WORD Height = 0;
  const char* AltText = nullptr;
  const char* Align = nullptr;  // an HTML alignment word
  const char* HSpace = nullptr;
  const char* VSpace = nullptr;
  const char* BorderWidth = nullptr;
};

// What MakeInLine=Yes copies: the records of the image resource the running
// operation names, written by the operation pass that supplies the routine
// (Pass is handed back to it) with the picture's width and height (0: not
// given). Only the image-resource operation has one; without it the graphic
// stays without picture records.
struct InlineResourceCopy {
  STATUS (*Copy)(void* pass, WORD width, WORD height);
  void* Pass;
};

// Writes the resource name (its tail from the last "?", else the last "!",
// left out; the caller's text is not changed) as a cell background
// (background non-zero) or an inline picture. 0 and nothing written for a
// class other than 19; 1028 (logged, nothing written) for a name or texts
// too long for their records. MakeInLine=Yes writes the resource's own
// records through copy (null: none, logged) between the graphic's BEGIN and
// END in place of the graphic, header and resource records; a failed copy
// is logged and the picture's other records are written all the same.
// Otherwise the status of the last record written.
STATUS ComposeImageFromSource(WORD kind, WORD resourceClass, const char* name, const char* options, int background,
                              RecordWriterState* writer, const ImageResourcePicture* picture,
                              const FaceNameList* faces, const InlineResourceCopy* copy = nullptr);
