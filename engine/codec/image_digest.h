// MD5 digest of the image bytes of a record list: what names an image saved
// to disk, so equal images written by several documents become one file.
#pragma once

#include "nnotes/global.h"

struct RecordNode;

// Digest of the image record chain that starts at header (its segments'
// data, at most the declared size; a short chain is digested as far as it
// goes, logged) as 32 lower-case hexadecimal digits and a NUL into
// destination (kMd5HexSize bytes). 0; 257 when the records are not an image
// header followed by an optional size record and a segment, or without a
// destination (nothing written then).
STATUS ImageRecordsMd5(const RecordNode* header, char* destination);
