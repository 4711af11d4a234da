// Item values of the header note as text, for the MIME writer's headers.
//
// Values are read in the platform character set (LMBCS) with their entries
// joined by a separator, cut after the last whole character that fits the
// limit. HeaderValue turns such a text into what a header may carry: UTF-8,
// with every control byte but TAB (and DEL) made a blank, so that no stored
// value can end a header line or start another.
#pragma once

#include "nnotes/global.h"
#include "nnotes/nsfdata.h"

#include <functional>
#include <string>
#include <string_view>

class LSXLsiSession;

// Most bytes of an item value the header block reads.
constexpr std::size_t kHeaderValueLimit = 4096;

// 1 when the note has an item of the name.
bool HasItem(NOTEHANDLE note, const char* name);

// The text of one item value (type word first, length bytes): texts and
// text-list entries as stored, numbers "%g", times as the platform's time
// text; other types give "" and *hasText false (when given). Entries are
// joined by separator and the result cut to limit bytes on a character
// boundary.
std::string ValueText(const BYTE* value, DWORD length, std::string_view separator, std::size_t limit,
                      bool* hasText = nullptr);

// The first item of the name as text (see ValueText); "" when absent.
std::string ItemText(NOTEHANDLE note, const char* name, std::string_view separator,
                     std::size_t limit = kHeaderValueLimit - 1);

// Calls visit for each item of the name in the note's order with its data
// type and value (type word first); stops when visit returns false.
// Returns the first failing platform status, else 0.
STATUS ForEachInstance(NOTEHANDLE note, const char* name,
                       const std::function<bool(WORD type, const BYTE* value, DWORD length)>& visit);

// LMBCS text to header text: UTF-8, controls but TAB and DEL made blanks.
std::string HeaderValue(LSXLsiSession* session, std::string_view lmbcs);
// Controls but TAB, and DEL, made blanks in a UTF-8 text.
std::string BlankControls(std::string_view text);

// Cut of an LMBCS text to at most limit bytes, after a whole character.
std::size_t LmbcsCut(std::string_view text, std::size_t limit);

// Every instance of the item as text into output (capacity bytes, always
// terminated when capacity > 0): for each instance the prefix, its value
// (number and number range: the first number "%g"; time: the platform's
// time text; time range: the times then the pairs joined by separator;
// text; text list: entries joined by separator; RFC 822 text as stored;
// other types: missing), and the suffix, cut at the capacity on a character
// boundary. The note without such an item: 0 and output untouched.
// Otherwise 0, or the status of a failing platform call.
STATUS ItemInstancesAsText(NOTEHANDLE note, const char* name, const char* prefix, const char* separator,
                           const char* suffix, const char* missing, char* output, DWORD capacity);
