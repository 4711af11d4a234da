// Legacy bitmaps of a record list (a bitmap header 149, then segments 150,
// colour table 151, pattern table 152 and record 197) converted to GIF by
// the platform, record by record in canonical form.
#pragma once

#include "nnotes/bitmapgif.h"
#include "nnotes/global.h"

class NurvoRTItem;
struct RecordNode;

// How the walk treats what the platform refuses.
enum class BitmapWalk : BYTE {
  // Into image records: converted only when a header and at least one
  // segment were added; the first refusal ends the walk.
  kRecords,
  // Into a file: record 197's refusal (1173) is passed over; converted only
  // when the walk ended without another failure.
  kFile,
};

// Walks the bitmap that starts at header and hands the GIF to output.
// 1028 when header is not a bitmap header or follows a storage link
// (0xFFC4); 257 when a bitmap record precedes it or a record does not
// convert to canonical form; else the platform's statuses (1173 for a
// bitmap it refuses), each also shown as "LARIM: " and the status text.
STATUS ConvertBitmapRecords(NurvoRTItem* item, const RecordNode* header, BitmapWalk walk,
                            BitmapGifOutput output, void* context);

// The GIF of the bitmap at header written to path (created or truncated,
// owner read and write): 0; 1028 as above or when the file cannot be
// created; the conversion's statuses.
STATUS ExportBitmapToFile(NurvoRTItem* item, const char* path, const RecordNode* header);
