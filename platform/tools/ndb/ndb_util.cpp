// Helpers of the ndb tool.
#include "ndb_util.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace ndb {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string StatusText(STATUS s) {
  char text[256];
  OSLoadString(NULLHANDLE, s, text, sizeof text);
  return text;
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int* y, unsigned* m, unsigned* d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (*m <= 2));
}

bool ParseIso(const std::string& text, TIMEDATE* out) {
  int y, mo, d, h, mi, s, hh = 0, n = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &n) != 6) return false;
  std::string rest = text.substr(static_cast<std::size_t>(n));
  if (rest.size() == 4 && rest[0] == '.') {
    if (std::sscanf(rest.c_str(), ".%2d", &hh) != 1) return false;
    rest = rest.substr(3);
  }
  if (rest != "Z" || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return false;
  long long secs = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 + s;
  *out = nn::TimeDateFromUnix(secs, hh);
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
    unsigned v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    for (int k = 18; k >= 0; k -= 6) out += kAlphabet[(v >> k) & 63];
  }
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
    if (at == nullptr || c == '\0' || padding) return false;
    acc = (acc << 6) | static_cast<unsigned>(at - kAlphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out->push_back(static_cast<BYTE>(acc >> bits));
    }
  }
  return bits < 6;
}

bool IsValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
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
  unsigned long v = std::strtoul(arg.c_str(), &end, 0);
  if (arg.empty() || *end != '\0' || v == 0 || v > 0xFFFFFFFFul) {
    throw InputError("'" + arg + "' is neither a note ID nor a UNID");
  }
  return static_cast<NOTEID>(v);
}

std::string TimeToJson(const TIMEDATE& t) {
  if (t.Innards[0] != ALLDAY && t.Innards[1] != ANYDAY) {
    int hundredths = 0;
    long long secs = nn::TimeDateToUnix(t, &hundredths);
    long long days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
    long long rem = secs - days * 86400;
    int y;
    unsigned m, d;
    CivilFromDays(days, &y, &m, &d);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%02dZ", y, m, d, rem / 3600,
                  rem / 60 % 60, rem % 60, hundredths);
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
  if (std::sscanf(text.c_str(), "td:%8x:%8x%n", &hi, &lo, &n) == 2 && static_cast<std::size_t>(n) == text.size()) {
    *out = TIMEDATE{{lo, hi}};
    return true;
  }
  if (ParseIso(text, out)) return true;
  if (text.empty() || text.size() > 0xFFFF) return false;
  return ConvertTextToTIMEDATE(nullptr, nullptr, text.c_str(), static_cast<WORD>(text.size()), out) == NOERROR;
}

std::vector<BYTE> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError("cannot read " + path);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace ndb
