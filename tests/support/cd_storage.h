// CD storage attachments for tests: rich-text records kept in a $FILE of
// host type 0x0800 instead of an item. The file holds the part count, each
// part's length, then the parts; a part is a CdBuilder item value (its
// leading data-type word, then canonical records).
#pragma once

#include "nnotes/global.h"

#include <string>
#include <vector>

namespace nntest {

// The stored file of the parts; firstShortBy makes the first part's
// declared length that much smaller (a record then passes its part).
std::string StoredRichTextFile(const std::vector<std::string>& parts, std::size_t firstShortBy = 0);

// Attaches bytes to the note as a CD storage attachment named name (an
// object of the note's database and a $FILE item with host type 0x0800).
// False, with nothing attached, when a platform call fails.
bool AttachCdStorage(NOTEHANDLE note, const std::string& name, const std::string& bytes);

} // namespace nntest
