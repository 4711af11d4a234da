// The pictures of a MIME rendering that the HTML names by the address the
// MIME writer gave their parts. The writer lists them before it renders the
// HTML part: first its built-in pictures by name (the check-box bullets),
// then, without a name, each picture of the rich text that gets a part, by
// the number of its graphic record. The HTML writer takes an entry's
// address and marks the entry used, so that the MIME writer adds the parts
// of the built-in pictures the HTML names.
#pragma once

#include "nnotes/global.h"

#include <string>
#include <vector>

struct MimePicture {
  std::string Name;        // a built-in picture's name ("_a_checked"); "" for a picture of the text
  DWORD RecordNumber = 0;  // without a name: RecordNode::Number of the picture's graphic record
  std::string Address;     // as the HTML names it: "cid:" and the part's Content-ID
  bool Used = false;       // the HTML names it
};

struct MimePictureList {
  std::vector<MimePicture> Entries;
};

// The entry of a built-in picture; the first nameless entry ends the
// search. Null when there is none (or no list).
MimePicture* FindNamedMimePicture(MimePictureList* list, const char* name);

// The nameless entry of a graphic record's number; null when none.
MimePicture* FindMimePictureOfRecord(MimePictureList* list, DWORD recordNumber);
