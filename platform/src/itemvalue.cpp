// Typed item data: text lists, numbers and times, and their ranges.
#include "nnotes/itemvalue.h"

#include <cstring>

namespace {

// Converts item values between their byte form and C++ values: text lists, numbers, times and
// their ranges both ways, RFC 822 text only by decoding. The helpers take words apart and put them
// together low byte first, a byte at a time, so the data needs no alignment. Decoders hold the
// counts and lengths found in the data against the given length before reading what these cover,
// and answer false when it falls short. Encoders write the parts in the order the decoders read
// them.
WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
DWORD Dword(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 |
         static_cast<DWORD>(p[2]) << 16 | static_cast<DWORD>(p[3]) << 24;
}
void AddWord(std::vector<BYTE>* out, WORD v) {
  out->push_back(static_cast<BYTE>(v));
  out->push_back(static_cast<BYTE>(v >> 8));
}
void AddDword(std::vector<BYTE>* out, DWORD v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<BYTE>(v >> (8 * i)));
}
NUMBER Double(const BYTE* p) {
  // The low half comes first. The bits are then copied into the number, since reading it through a
  // cast pointer would need aligned data and break the aliasing rules.
  std::uint64_t bits = static_cast<std::uint64_t>(Dword(p)) | static_cast<std::uint64_t>(Dword(p + 4)) << 32;
  NUMBER n;
  std::memcpy(&n, &bits, sizeof n);
  return n;
}
void AddDouble(std::vector<BYTE>* out, NUMBER n) {
  std::uint64_t bits;
  std::memcpy(&bits, &n, sizeof bits);
  AddDword(out, static_cast<DWORD>(bits));
  AddDword(out, static_cast<DWORD>(bits >> 32));
}
TIMEDATE Time(const BYTE* p) { return TIMEDATE{{Dword(p), Dword(p + 4)}}; }
void AddTime(std::vector<BYTE>* out, const TIMEDATE& t) {
  AddDword(out, t.Innards[0]);
  AddDword(out, t.Innards[1]);
}

// Range header and sizes: singles of `size` bytes, pairs of twice that.
bool RangeCounts(const BYTE* data, std::size_t length, std::size_t size, WORD* singles, WORD* pairs) {
  if (data == nullptr || length < 4) return false;
  *singles = Word(data);
  *pairs = Word(data + 2);
  // Two singles and one pair of 8-byte values need 4 + 16 + 16 = 36 bytes; bytes beyond that are
  // accepted.
  std::uint64_t need = 4 + static_cast<std::uint64_t>(*singles) * size +
                       static_cast<std::uint64_t>(*pairs) * size * 2;
  return need <= length;
}

} // namespace

namespace nn {

// A count, one length word per entry, then the texts end to end without terminators: "ab" and "c"
// take 2 + 4 + 3 = 9 bytes, with the texts from offset 6. On false, out may hold the entries read
// before the fault.
bool DecodeTextList(const BYTE* data, std::size_t length, std::vector<std::string>* out) {
  out->clear();
  if (data == nullptr || length < 2) return false;
  WORD count = Word(data);
  std::uint64_t lengthsEnd = 2 + static_cast<std::uint64_t>(count) * 2;
  if (lengthsEnd > length) return false;
  std::size_t pos = static_cast<std::size_t>(lengthsEnd);
  for (WORD i = 0; i < count; ++i) {
    WORD n = Word(data + 2 + 2 * i);
    // pos never passes length, so the subtraction cannot wrap.
    if (n > length - pos) return false;
    out->emplace_back(reinterpret_cast<const char*>(data + pos), n);
    pos += n;
  }
  return true;
}

// The count and each entry's size must fit a word, so 65535 is the most for either. An entry that
// is too long is found after writing has begun: out is whole only on true.
bool EncodeTextList(const std::vector<std::string>& entries, std::vector<BYTE>* out) {
  out->clear();
  if (entries.size() > 0xFFFF) return false;
  AddWord(out, static_cast<WORD>(entries.size()));
  for (const std::string& e : entries) {
    if (e.size() > 0xFFFF) return false;
    AddWord(out, static_cast<WORD>(e.size()));
  }
  for (const std::string& e : entries) out->insert(out->end(), e.begin(), e.end());
  return true;
}

bool DecodeNumbers(const BYTE* data, std::size_t length, std::vector<NUMBER>* singles,
                   std::vector<NUMBER_PAIR>* pairs) {
  WORD ns, np;
  // Checked before the vectors are cleared, so a failed decode leaves their old content.
  if (!RangeCounts(data, length, 8, &ns, &np)) return false;
  const BYTE* p = data + 4;
  singles->clear();
  pairs->clear();
  for (WORD i = 0; i < ns; ++i, p += 8) singles->push_back(Double(p));
  for (WORD i = 0; i < np; ++i, p += 16) pairs->push_back({Double(p), Double(p + 8)});
  return true;
}

std::vector<BYTE> EncodeNumbers(const std::vector<NUMBER>& singles, const std::vector<NUMBER_PAIR>& pairs) {
  std::vector<BYTE> out;
  AddWord(&out, static_cast<WORD>(singles.size()));
  AddWord(&out, static_cast<WORD>(pairs.size()));
  for (NUMBER n : singles) AddDouble(&out, n);
  for (const NUMBER_PAIR& p : pairs) {
    AddDouble(&out, p.Lower);
    AddDouble(&out, p.Upper);
  }
  return out;
}

// Laid out like numbers, each time filling its 8 bytes with Innards[0], then Innards[1].
bool DecodeTimes(const BYTE* data, std::size_t length, std::vector<TIMEDATE>* singles,
                 std::vector<TIMEDATE_PAIR>* pairs) {
  WORD ns, np;
  if (!RangeCounts(data, length, 8, &ns, &np)) return false;
  const BYTE* p = data + 4;
  singles->clear();
  pairs->clear();
  for (WORD i = 0; i < ns; ++i, p += 8) singles->push_back(Time(p));
  for (WORD i = 0; i < np; ++i, p += 16) pairs->push_back({Time(p), Time(p + 8)});
  return true;
}

std::vector<BYTE> EncodeTimes(const std::vector<TIMEDATE>& singles, const std::vector<TIMEDATE_PAIR>& pairs) {
  std::vector<BYTE> out;
  AddWord(&out, static_cast<WORD>(singles.size()));
  AddWord(&out, static_cast<WORD>(pairs.size()));
  for (const TIMEDATE& t : singles) AddTime(&out, t);
  for (const TIMEDATE_PAIR& p : pairs) {
    AddTime(&out, p.Lower);
    AddTime(&out, p.Upper);
  }
  return out;
}

bool DecodeRfc822Text(const BYTE* data, std::size_t length, std::string* native) {
  native->clear();
  constexpr std::size_t kDescriptorLength = 14;  // canonical form of the descriptor
  if (data == nullptr || length < kDescriptorLength) return false;
  const std::size_t own = Word(data);
  if (own < kDescriptorLength || own > length) return false;
  // The lengths of all four texts must fit, though only the first is returned: a 14-byte
  // descriptor with lengths 5, 3, 4 and 6 needs 32 bytes.
  const std::uint64_t texts = static_cast<std::uint64_t>(Word(data + 6)) + Word(data + 8) + Word(data + 10) +
                              Word(data + 12);
  if (texts > length - own) return false;
  // Counted from the descriptor's own length, so one longer than 14 bytes is skipped whole.
  native->assign(reinterpret_cast<const char*>(data + own), Word(data + 6));
  return true;
}

bool DecodeNumber(const BYTE* data, std::size_t length, NUMBER* out) {
  // A lone value has no header, so its length must be exactly 8.
  if (data == nullptr || length != 8) return false;
  *out = Double(data);
  return true;
}

std::vector<BYTE> EncodeNumber(NUMBER value) {
  std::vector<BYTE> out;
  AddDouble(&out, value);
  return out;
}

bool DecodeTime(const BYTE* data, std::size_t length, TIMEDATE* out) {
  if (data == nullptr || length != 8) return false;
  *out = Time(data);
  return true;
}

std::vector<BYTE> EncodeTime(const TIMEDATE& value) {
  std::vector<BYTE> out;
  AddTime(&out, value);
  return out;
}

} // namespace nn
