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

// Writes the resource name (its tail from the last "?", else the last "!",
// left out; the caller's text is not changed) as a cell background
// (background non-zero) or an inline picture. 0 and nothing written for a
// class other than 19; 1028 (logged, nothing written) for a name or texts
// too long for their records; 259 (logged, nothing written) for
// MakeInLine=Yes, which copies the resource's own records (not built).
// Otherwise the status of the last record written.
STATUS ComposeImageFromSource(WORD kind, WORD resourceClass, const char* name, const char* options, int background,
                              RecordWriterState* writer, const ImageResourcePicture* picture,
                              const FaceNameList* faces);
