// Helpers of the ndb tool.
#include "ndb_util.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace ndb {

namespace {
// Converts between the texts used in arguments and JSON and the platform's own values, reads input
// files, and takes options out of argument lists. The decoders and parsers return false on bad
// text and leave the message to the caller; the other helpers throw InputError for wrong input or
// StatusError through Check. TimeToJson and TimeFromJson share ParseIso, so the readable time form
// is written when that same parser gives the same stamp back.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string StatusText(STATUS s) {
  char text[256];
  OSLoadString(NULLHANDLE, s, text, sizeof text);
  return text;
}

bool ParseIso(const std::string& text, TIMEDATE* out) {
  int y, mo, d, h, mi, s, hh = 0, n = 0;
  // %n stores how many characters were read and is not counted in the result, hence 6 and not 7.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &n) != 6) return false;
  std::string rest = text.substr(static_cast<std::size_t>(n));
  // Hundredths need exactly two digits: ".25Z" leaves "Z" after the cut, while ".5Z" stays whole
  // and fails the test for "Z" below.
  if (rest.size() == 4 && rest[0] == '.') {
    if (std::sscanf(rest.c_str(), ".%2d", &hh) != 1) return false;
    rest = rest.substr(3);
  }
  if (rest != "Z" || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return false;
  TIME t{};
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  t.hundredth = hh;
  t.zone = 0;  // "Z": Greenwich, no daylight saving
  t.dst = 0;
  if (TimeLocalToGM(&t)) return false;  // TRUE means failure
  *out = t.GM;
  return true;
}
} // namespace

StatusError::StatusError(const std::string& what, STATUS status)
    : std::runtime_error(what + ": " + StatusText(status)), status_(status) {}

void Check(STATUS s, const std::string& what) {
  if (s != NOERROR) throw StatusError(what, s);
}

std::string Base64Encode(const std::vector<BYTE>& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes make four 6-bit indexes: "Man" is 0x4D616E, giving 19, 22, 5, 46 and so "TWFu".
    unsigned v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    for (int k = 18; k >= 0; k -= 6) out += kAlphabet[(v >> k) & 63];
  }
  // One byte left over gives two characters and "==", two give three and "=".
  if (i < bytes.size()) {
    unsigned v = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool Base64Decode(std::string_view text, std::vector<BYTE>* out) {
  out->clear();
  unsigned acc = 0;
  int bits = 0;
  bool padding = false;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    if (c == '=') {
      padding = true;
      continue;
    }
    const char* at = std::strchr(kAlphabet, c);
    // strchr also finds the terminating NUL of the alphabet, so a NUL in the text needs its own
    // test.
    if (at == nullptr || c == '\0' || padding) return false;
    acc = (acc << 6) | static_cast<unsigned>(at - kAlphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // The cast drops the bits of bytes already written, so acc needs no clearing.
      out->push_back(static_cast<BYTE>(acc >> bits));
    }
  }
  // Two or three characters in the last group leave 4 or 2 spare bits, so unpadded text passes; a
  // lone character leaves 6 and fails.
  return bits < 6;
}

bool IsValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // Refuses a stray continuation byte, and a sequence cut off by the end before the loop below
    // could read past it.
    if (n == 0 || n > s.size() - i) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    }
    i += n;
  }
  return true;
}

NOTEID ResolveNote(DBHANDLE db, const std::string& arg) {
  UNID unid;
  if (arg.size() == 32 && TextToUnid(arg.c_str(), &unid)) {
    NOTEID id = 0;
    Check(NSFDbGetNoteInfoByUNID(db, &unid, &id, nullptr, nullptr, nullptr), "note " + arg);
    return id;
  }
  char* end = nullptr;
  // Base 0 takes the prefix into account: "0x1F2" is 498, and "010" is octal 8.
  unsigned long v = std::strtoul(arg.c_str(), &end, 0);
  if (arg.empty() || *end != '\0' || v == 0 || v > 0xFFFFFFFFul) {
    throw InputError("'" + arg + "' is neither a note ID nor a UNID");
  }
  return static_cast<NOTEID>(v);
}

std::string TimeToJson(const TIMEDATE& t) {
  TIME utc{};
  utc.GM = t;
  utc.zone = 0;
  utc.dst = 0;
  // Stamps with a wildcard time or date have no full UTC text and take the exact form.
  if (t.Innards[0] != ALLDAY && t.Innards[1] != ANYDAY && !TimeGMToLocalZone(&utc)) {
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%02dZ", utc.year, utc.month, utc.day, utc.hour,
                  utc.minute, utc.second, utc.hundredth);
    TIMEDATE back;
    if (ParseIso(text, &back) && back.Innards[0] == t.Innards[0] && back.Innards[1] == t.Innards[1]) return text;
  }
  char exact[32];
  std::snprintf(exact, sizeof exact, "td:%08X:%08X", t.Innards[1], t.Innards[0]);
  return exact;
}

bool TimeFromJson(const std::string& text, TIMEDATE* out) {
  unsigned hi, lo;
  int n = 0;
  // n must reach the end of the text, so trailing characters rule out the exact form.
  if (std::sscanf(text.c_str(), "td:%8x:%8x%n", &hi, &lo, &n) == 2 && static_cast<std::size_t>(n) == text.size()) {
    *out = TIMEDATE{{lo, hi}};
    return true;
  }
  if (ParseIso(text, out)) return true;
  // The length is passed on as a WORD; 65537 would wrap to 1.
  if (text.empty() || text.size() > 0xFFFF) return false;
  return ConvertTextToTIMEDATE(nullptr, nullptr, text.c_str(), static_cast<WORD>(text.size()), out) == NOERROR;
}

void CheckInputFile(const std::string& path) {
  std::error_code error;
  // With the error_code overloads a failed lookup returns false and does not throw.
  if (std::filesystem::is_directory(path, error)) throw InputError("cannot read " + path + ": it is a folder");
  if (!std::filesystem::exists(path, error)) throw InputError("cannot read " + path + ": no such file");
}

std::vector<BYTE> ReadFileBytes(const std::string& path) {
  CheckInputFile(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError("cannot read " + path);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string TakeOption(std::vector<std::string>* args, const std::string& name, const std::string& fallback) {
  for (std::size_t i = 0; i < args->size(); ++i) {
    if ((*args)[i] != name) continue;
    if (i + 1 >= args->size()) throw InputError(name + " needs a value");
    // Copied before the erase below removes it. The next word is taken whatever it looks like,
    // even another "--name"; a repeated option stays in args.
    std::string v = (*args)[i + 1];
    args->erase(args->begin() + static_cast<long>(i), args->begin() + static_cast<long>(i) + 2);
    return v;
  }
  return fallback;
}

bool TakeFlag(std::vector<std::string>* args, const std::string& name) {
  for (std::size_t i = 0; i < args->size(); ++i) {
    if ((*args)[i] != name) continue;
    args->erase(args->begin() + static_cast<long>(i));
    return true;
  }
  return false;
}

} // namespace ndb
