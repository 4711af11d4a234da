// CD record dumper of the test kit and of rtdump: one line a record with the
// signature, the kit's name for it, the length and the fields that are not
// zero (texts shown quoted), for readable failures and golden files.
//
//   0xFF85 CDTEXT len=13 Font=0xa000001 "Hello"
#pragma once

#include "nnotes/global.h"
#include "support/cd_kit.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nntest {

// One record in the given form; data holds length bytes. Fields that lie
// past the record's length are not shown.
std::string DumpRecord(WORD signature, DWORD length, const BYTE* data, CdForm form);

// A canonical record stream (no type word; odd records padded): one line a
// record, each ending in '\n', prefixed with the offset when withOffsets is
// set. A record whose header is short or whose length is below its header
// or past the end gives a last line starting "CORRUPT" and ends the dump.
std::string DumpStream(std::string_view stream, bool withOffsets = false);

// The stored values (type word first) of every item of the name.
std::vector<std::string> StoredItemValues(NOTEHANDLE note, const char* name);

// The values as rtdump prints them: "-- piece N: B bytes", then the
// piece's records with offsets. False when a piece holds a corrupt record.
bool DumpItemValues(const std::vector<std::string>& values, std::string* out);

} // namespace nntest
