// The table keys of a property string read into one of the table records:
// the table begin (163 or 207), the table properties record (0xFFFB), the
// tab properties record (0xFF5C) or the border record (0xFFFC). Records are
// in host form, a word header for the 0xFF.. kinds and a byte header for
// the table begin. Used when tables are composed from property strings,
// when HTML tables are converted and when existing tables are changed.
#pragma once

#include "nnotes/global.h"

#include <vector>

struct FaceNameList;

constexpr WORD kTableBeginSignature = 163;
constexpr WORD kNestedTableBeginSignature = 207;
constexpr WORD kTablePropertiesSignature = 0xFFFB;
constexpr WORD kTabPropertiesSignature = 0xFF5C;
constexpr WORD kTableBorderSignature = 0xFFFC;

constexpr DWORD kTableBeginSize = 14;
constexpr DWORD kTablePropertiesSize = 48;  // without the table name
constexpr DWORD kTabPropertiesSize = 62;

// Fixed-width columns: a bit per column, columns 0-31 in the word at 12,
// 32-63 in the word at 16.
constexpr DWORD kTableFixedMaskLow = 12;
constexpr DWORD kTableFixedMaskHigh = 16;

// Applies options to record by its kind (signature); any other signature
// does nothing. The record is widened to its kind's size when shorter.
// newRecord 1: the record is being made (defaults apply, flags only
// added); 0: an existing record is changed (some bits are cleared first).
// faces (may be null) names the faces TabFont= may use. 0, or the font
// parser's status for TabFont=. The table record grows with TableName=
// (values are at most 4095 bytes, so it stays within what the writer takes).
STATUS ParseTableProperties(WORD signature, std::vector<BYTE>* record, const char* options, int newRecord,
                            const FaceNameList* faces);

// Inches of a key as twips, within 0..65535; 0 when the value is no finite
// number. def when the key is absent.
WORD OptionTwips(const char* options, const char* key, WORD def);
