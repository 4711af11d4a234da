// Helpers of the ndb tool: base64, note arguments, time texts, errors.
#pragma once

#include "nnotes/nnotes.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ndb {

// Wrong input: the message names the note and item; the tool exits with 2.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failed platform call: the tool prints the status text and exits with 1.
class StatusError : public std::runtime_error {
 public:
  StatusError(const std::string& what, STATUS status);
  STATUS status() const { return status_; }

 private:
  STATUS status_;
};

// Throws StatusError when s is not NOERROR.
void Check(STATUS s, const std::string& what);

std::string Base64Encode(const std::vector<BYTE>& bytes);
// False for text that is not base64 (whitespace is skipped).
bool Base64Decode(std::string_view text, std::vector<BYTE>* out);

bool IsValidUtf8(std::string_view s);

// A note argument: "0x1F2" or decimal note ID, or a 32-digit UNID.
NOTEID ResolveNote(DBHANDLE db, const std::string& arg);

// Times: "2024-05-01T10:20:30.25Z" (UTC) when that text reads back to the
// same stamp, else the exact form "td:XXXXXXXX:XXXXXXXX" (Innards[1] first).
std::string TimeToJson(const TIMEDATE& t);
// Reads the two forms above, or local text as ConvertTextToTIMEDATE takes it.
bool TimeFromJson(const std::string& text, TIMEDATE* out);

// InputError naming the file when path is a folder or names nothing: a
// stream opened on a folder fails only later, with a message of its own.
void CheckInputFile(const std::string& path);
// The whole file (CheckInputFile first).
std::vector<BYTE> ReadFileBytes(const std::string& path);

// Value of "--name VALUE" in args (both removed from it), or fallback;
// InputError when the value is missing.
std::string TakeOption(std::vector<std::string>* args, const std::string& name, const std::string& fallback);
// True (and removed from args) when the flag "--name" is there.
bool TakeFlag(std::vector<std::string>* args, const std::string& name);

// One item of a note as the walk below hands it over: the value block
// starts with the type word and `length` counts it.
struct ItemView {
  std::string name;
  WORD flags;
  WORD type;
  BLOCKID item;
  BLOCKID value;
  DWORD length;
};

// Calls fn for every item of the note in stored order.
template <class Fn>
void ForEachItem(NOTEHANDLE note, Fn fn) {
  ItemView v{};
  for (STATUS s = NSFItemInfo(note, nullptr, 0, &v.item, &v.type, &v.value, &v.length); s == NOERROR;
       s = NSFItemInfoNext(note, v.item, nullptr, 0, &v.item, &v.type, &v.value, &v.length)) {
    char name[256];
    NSFItemQuery(note, v.item, name, sizeof name, nullptr, &v.flags, nullptr);
    v.name = name;
    fn(v);
  }
}

} // namespace ndb
