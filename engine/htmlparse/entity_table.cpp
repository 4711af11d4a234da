// The entity table of HTML 4.01 and its lookups: the hash dictionary of
// names that the lexer decodes through, and the scans by code and by
// platform form that the printer and the writers make.
//
// Platform forms: the Latin-1 rows and fnof carry their code-page-850 byte
// (LMBCS group 1 is written without its group byte); the other rows carry
// the platform's own spelling of the character, the one NLS writes.
#include "htmlparse/entity_table.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace {

// Row order is part of the result: EntityNameForCode and EntityRowForText return the first row
// that matches. Some names differ by case alone (Eta is 919, eta is 951), so their spelling must
// be kept exactly. A form is read as a NUL-terminated string and so cannot hold a zero byte. A
// null form keeps its row out of EntityRowForText, while the name and code still serve the other
// lookups.
constexpr EntityRow kRows[] = {
    {"nbsp", 32, nullptr},
    {"iexcl", 161, "\xAD"},
    {"cent", 162, "\xBD"},
    {"pound", 163, "\x9C"},
    {"curren", 164, "\xCF"},
    {"yen", 165, "\xBE"},
    {"brvbar", 166, "\xDD"},
    {"sect", 167, "\xF5"},
    {"uml", 168, "\xF9"},
    {"copy", 169, "\xB8"},
    {"ordf", 170, "\xA6"},
    {"laquo", 171, "\xAE"},
    {"not", 172, "\xAA"},
    {"shy", 173, "\xF0"},
    {"reg", 174, "\xA9"},
    {"macr", 175, "\xEE"},
    {"deg", 176, "\xF8"},
    {"plusmn", 177, "\xF1"},
    {"sup2", 178, "\xFD"},
    {"sup3", 179, "\xFC"},
    {"acute", 180, "\xEF"},
    {"micro", 181, "\xE6"},
    {"para", 182, "\xF4"},
    {"middot", 183, "\xFA"},
    {"cedil", 184, "\xF7"},
    {"sup1", 185, "\xFB"},
    {"ordm", 186, "\xA7"},
    {"raquo", 187, "\xAF"},
    {"frac14", 188, "\xAC"},
    {"frac12", 189, "\xAB"},
    {"frac34", 190, "\xF3"},
    {"iquest", 191, "\xA8"},
    {"Agrave", 192, "\xB7"},
    {"Aacute", 193, "\xB5"},
    {"Acirc", 194, "\xB6"},
    {"Atilde", 195, "\xC7"},
    {"Auml", 196, "\x8E"},
    {"Aring", 197, "\x8F"},
    {"AElig", 198, "\x92"},
    {"Ccedil", 199, "\x80"},
    {"Egrave", 200, "\xD4"},
    {"Eacute", 201, "\x90"},
    {"Ecirc", 202, "\xD2"},
    {"Euml", 203, "\xD3"},
    {"Igrave", 204, "\xDE"},
    {"Iacute", 205, "\xD6"},
    {"Icirc", 206, "\xD7"},
    {"Iuml", 207, "\xD8"},
    {"ETH", 208, "\xD1"},
    {"Ntilde", 209, "\xA5"},
    {"Ograve", 210, "\xE3"},
    {"Oacute", 211, "\xE0"},
    {"Ocirc", 212, "\xE2"},
    {"Otilde", 213, "\xE5"},
    {"Ouml", 214, "\x99"},
    {"times", 215, "\x9E"},
    {"Oslash", 216, "\x9D"},
    {"Ugrave", 217, "\xEB"},
    {"Uacute", 218, "\xE9"},
    {"Ucirc", 219, "\xEA"},
    {"Uuml", 220, "\x9A"},
    {"Yacute", 221, "\xED"},
    {"THORN", 222, "\xE8"},
    {"szlig", 223, "\xE1"},
    {"agrave", 224, "\x85"},
    {"aacute", 225, "\xA0"},
    {"acirc", 226, "\x83"},
    {"atilde", 227, "\xC6"},
    {"auml", 228, "\x84"},
    {"aring", 229, "\x86"},
    {"aelig", 230, "\x91"},
    {"ccedil", 231, "\x87"},
    {"egrave", 232, "\x8A"},
    {"eacute", 233, "\x82"},
    {"ecirc", 234, "\x88"},
    {"euml", 235, "\x89"},
    {"igrave", 236, "\x8D"},
    {"iacute", 237, "\xA1"},
    {"icirc", 238, "\x8C"},
    {"iuml", 239, "\x8B"},
    {"eth", 240, "\xD0"},
    {"ntilde", 241, "\xA4"},
    {"ograve", 242, "\x95"},
    {"oacute", 243, "\xA2"},
    {"ocirc", 244, "\x93"},
    {"otilde", 245, "\xE4"},
    {"ouml", 246, "\x94"},
    {"divide", 247, "\xF6"},
    {"oslash", 248, "\x9B"},
    {"ugrave", 249, "\x97"},
    {"uacute", 250, "\xA3"},
    {"ucirc", 251, "\x96"},
    {"uuml", 252, "\x81"},
    {"yacute", 253, "\xEC"},
    {"thorn", 254, "\xE7"},
    {"yuml", 255, "\x98"},
    {"fnof", 402, "\x9F"},
    {"Alpha", 913, "\x02\xA4"},
    {"Beta", 914, "\x02\xA5"},
    {"Gamma", 915, "\x02\xA6"},
    {"Delta", 916, "\x02\xA7"},
    {"Epsilon", 917, "\x02\xA8"},
    {"Zeta", 918, "\x02\xA9"},
    {"Eta", 919, "\x02\xAA"},
    {"Theta", 920, "\x02\xAC"},
    {"Iota", 921, "\x02\xAD"},
    {"Kappa", 922, "\x02\xB5"},
    {"Lambda", 923, "\x02\xB6"},
    {"Mu", 924, "\x02\xB7"},
    {"Nu", 925, "\x02\xB8"},
    {"Xi", 926, "\x02\xBD"},
    {"Omicron", 927, "\x02\xBE"},
    {"Pi", 928, "\x02\xC6"},
    {"Rho", 929, "\x02\xC7"},
    {"Sigma", 931, "\x02\xCF"},
    {"Tau", 932, "\x02\xD0"},
    {"Upsilon", 933, "\x02\xD1"},
    {"Phi", 934, "\x02\xD2"},
    {"Chi", 935, "\x02\xD3"},
    {"Psi", 936, "\x02\xD4"},
    {"Omega", 937, "\x02\xD5"},
    {"alpha", 945, "\x02\xD6"},
    {"beta", 946, "\x02\xD7"},
    {"gamma", 947, "\x02\xD8"},
    {"delta", 948, "\x02\xDD"},
    {"epsilon", 949, "\x02\xDE"},
    {"zeta", 950, "\x02\xE0"},
    {"eta", 951, "\x02\xE1"},
    {"theta", 952, "\x02\xE2"},
    {"iota", 953, "\x02\xE3"},
    {"kappa", 954, "\x02\xE4"},
    {"lambda", 955, "\x02\xE5"},
    {"mu", 956, "\x02\xE6"},
    {"nu", 957, "\x02\xE7"},
    {"xi", 958, "\x02\xE8"},
    {"omicron", 959, "\x02\xE9"},
    {"pi", 960, "\x02\xEA"},
    {"rho", 961, "\x02\xEB"},
    {"sigmaf", 962, "\x02\xED"},
    {"sigma", 963, "\x02\xEC"},
    {"tau", 964, "\x02\xEE"},
    {"upsilon", 965, "\x02\xF2"},
    {"phi", 966, "\x02\x6D"},
    {"chi", 967, "\x02\xF4"},
    {"psi", 968, "\x02\xF6"},
    {"omega", 969, "\x02\xFA"},
    {"thetasym", 977, "\x14\x03\xD1"},
    {"upsih", 978, "\x14\x03\xD2"},
    {"piv", 982, "\x14\x03\xD6"},
    {"bull", 8226, "\x01\x07"},
    {"hellip", 8230, "\x01\x28"},
    {"prime", 8242, "\x02\x69"},
    {"Prime", 8243, "\x02\x6A"},
    {"oline", 8254, "\x02\x09"},
    {"frasl", 8260, "\x02\x78"},
    {"weierp", 8472, "\x14\x21\x18"},
    {"image", 8465, "\x02\x52"},
    {"real", 8476, "\x02\x53"},
    {"trade", 8482, "\x01\x76"},
    {"alefsym", 8501, "\x02\x51"},
    {"larr", 8592, "\x01\x1B"},
    {"uarr", 8593, "\x01\x18"},
    {"rarr", 8594, "\x01\x1A"},
    {"darr", 8595, "\x01\x19"},
    {"harr", 8596, "\x01\x1D"},
    {"crarr", 8629, "\x14\x21\xB5"},
    {"lArr", 8656, "\x02\x1B"},
    {"uArr", 8657, "\x02\x18"},
    {"rArr", 8658, "\x02\x1A"},
    {"dArr", 8659, "\x02\x19"},
    {"hArr", 8660, "\x02\x1D"},
    {"forall", 8704, "\x02\x66"},
    {"part", 8706, "\x02\x50"},
    {"exist", 8707, "\x02\x67"},
    {"empty", 8709, "\x02\x7D"},
    {"nabla", 8711, "\x02\x41"},
    {"isin", 8712, "\x02\x5C"},
    {"notin", 8713, "\x02\x5D"},
    {"ni", 8715, "\x02\x5B"},
    {"prod", 8719, "\x11\xA2\xB3"},
    {"sum", 8721, "\x10\x87\x94"},
    {"minus", 8722, "\x14\x22\x12"},
    {"lowast", 8727, "\x14\x22\x17"},
    {"radic", 8730, "\x02\x7B"},
    {"prop", 8733, "\x02\x6C"},
    {"infin", 8734, "\x02\x6B"},
    {"ang", 8736, "\x02\x40"},
    {"and", 8743, "\x10\x81\xC8"},
    {"or", 8744, "\x10\x81\xC9"},
    {"cap", 8745, "\x02\x6F"},
    {"cup", 8746, "\x02\x6E"},
    {"int", 8747, "\x02\x65"},
    {"there4", 8756, "\x10\x81\x88"},
    {"sim", 8764, "\x11\xA1\xAD"},
    {"cong", 8773, "\x02\x71"},
    {"asymp", 8776, "\x02\x77"},
    {"ne", 8800, "\x02\x76"},
    {"equiv", 8801, "\x02\x70"},
    {"le", 8804, "\x02\x73"},
    {"ge", 8805, "\x02\x72"},
    {"sub", 8834, "\x02\x7E"},
    {"sup", 8835, "\x02\x7F"},
    {"nsub", 8836, "\x14\x22\x84"},
    {"sube", 8838, "\x02\x5E"},
    {"supe", 8839, "\x02\x5F"},
    {"oplus", 8853, "\x02\x61"},
    {"otimes", 8855, "\x02\x60"},
    {"perp", 8869, "\x10\x81\xDB"},
    {"sdot", 8901, "\x14\x22\xC5"},
    {"lceil", 8968, "\x14\x23\x08"},
    {"rceil", 8969, "\x14\x23\x09"},
    {"lfloor", 8970, "\x14\x23\x0A"},
    {"rfloor", 8971, "\x14\x23\x0B"},
    {"lang", 9001, "\x14\x23\x29"},
    {"rang", 9002, "\x14\x23\x2A"},
    {"loz", 9674, "\x01\x4A"},
    {"spades", 9824, "\x01\x06"},
    {"clubs", 9827, "\x01\x05"},
    {"hearts", 9829, "\x01\x03"},
    {"diams", 9830, "\x01\x04"},
    {"quot", 34, nullptr},
    {"amp", 38, nullptr},
    {"lt", 60, nullptr},
    {"gt", 62, nullptr},
    {"OElig", 338, "\x01\x40"},
    {"oelig", 339, "\x01\x41"},
    {"Scaron", 352, "\x06\xE6"},
    {"scaron", 353, "\x06\xE7"},
    {"Yuml", 376, "\x01\x42"},
    {"circ", 710, "\x03\x88"},
    {"tilde", 732, "\x03\x98"},
    {"ensp", 8194, "\x14\x20\x02"},
    {"emsp", 8195, "\x14\x20\x03"},
    {"thinsp", 8201, "\x14\x20\x09"},
    {"zwnj", 8204, "\x04\x9D"},
    {"zwj", 8205, "\x04\x9E"},
    {"lrm", 8206, "\x03\xFD"},
    {"rlm", 8207, "\x03\xFE"},
    {"ndash", 8211, "\x01\x29"},
    {"mdash", 8212, "\x01\x2A"},
    {"lsquo", 8216, "\x01\x2B"},
    {"rsquo", 8217, "\x01\x2C"},
    {"sbquo", 8218, "\x01\x37"},
    {"ldquo", 8220, "\x01\x26"},
    {"rdquo", 8221, "\x01\x38"},
    {"bdquo", 8222, "\x01\x36"},
    {"dagger", 8224, "\x01\x70"},
    {"Dagger", 8225, "\x01\x71"},
    {"permil", 8240, "\x02\x7A"},
    {"lsaquo", 8249, "\x01\x2E"},
    {"rsaquo", 8250, "\x01\x2F"},
    {"euro", 8364, "\x14\x20\xAC"},
};

// Ties the count published in the header to the rows above: adding or dropping a row does not
// compile until kEntityRowCount is changed too.
static_assert(std::size(kRows) == kEntityRowCount);

// One name in a bucket's chain. AddNode keeps names unique, so the order within a chain does not
// affect what FindNode returns. The chain owns its nodes until ReleaseEntityTable frees them.
struct EntityNode {
  char* Name;  // owned copy
  DWORD Code;
  EntityNode* Next;
};

// Process-wide, as every dictionary of the parser: one parse at a time.
EntityNode* gBuckets[kEntityBucketCount];
// Set once the parse entries' shared load is done; a release clears it.
std::atomic<bool> gShared{false};
// Taken by EnsureEntityTable alone; LoadEntityTable, ReleaseEntityTable and the lookups run
// without it.
std::mutex gSharedLoad;

// h = h * 31 + b over the name's bytes taken as signed, in 32 bits.
std::size_t BucketOf(const char* name, std::size_t length) {
  // Unsigned, so a long name wraps around instead of overflowing. For "lt" the value is 108, then
  // 108 * 31 + 116 = 3464, and 3464 % 797 gives bucket 276. An empty name stays at 0.
  std::uint32_t h = 0;
  for (std::size_t i = 0; i < length; ++i)
    h = h * 31u + static_cast<std::uint32_t>(static_cast<signed char>(name[i]));
  return h % kEntityBucketCount;
}

// Takes a length because the name may end at ";" inside a longer text, with no NUL of its own.
const EntityNode* FindNode(const char* name, std::size_t length) {
  // The length is compared first: that keeps "not" from matching "notin", and keeps memcmp within
  // the stored name.
  for (const EntityNode* n = gBuckets[BucketOf(name, length)]; n != nullptr; n = n->Next)
    if (std::strlen(n->Name) == length && std::memcmp(n->Name, name, length) == 0) return n;
  return nullptr;
}

void AddNode(const EntityRow& row) {
  std::size_t length = std::strlen(row.Name);
  std::size_t bucket = BucketOf(row.Name, length);
  // A name already present only gets the new code, so no chain holds the same name twice.
  for (EntityNode* n = gBuckets[bucket]; n != nullptr; n = n->Next) {
    if (std::strcmp(n->Name, row.Name) == 0) {
      n->Code = row.Code;
      return;
    }
  }
  auto* node = new (std::nothrow) EntityNode{};
  if (node == nullptr) return;
  node->Name = new (std::nothrow) char[length + 1];
  // The node is not linked yet, so freeing it here leaves the chain as it was.
  if (node->Name == nullptr) {
    delete node;
    return;
  }
  // One byte more than the length, to bring the terminator that FindNode's strlen relies on.
  std::memcpy(node->Name, row.Name, length + 1);
  node->Code = row.Code;
  // The node is complete before it becomes the head of its chain; the former head follows it.
  node->Next = gBuckets[bucket];
  gBuckets[bucket] = node;
}

// Letters count as digits in base 16 alone, in either case; any other character gives -1, which
// makes NumberOf reject the whole reference.
int DigitValue(char c, int base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A numeric reference's digits up to the end or ";"; 0 when there are none,
// one does not parse, or the value passes the last code point.
DWORD NumberOf(const char* p, int base) {
  // The limit also protects the arithmetic: a value that passed the check is at most 0x10FFFF, and
  // 0x10FFFF * 16 + 15 still fits in 32 bits.
  constexpr DWORD kLastCodePoint = 0x10FFFF;
  DWORD value = 0;
  const char* start = p;
  for (; *p != '\0' && *p != ';'; ++p) {
    int d = DigitValue(*p, base);
    if (d < 0) return 0;
    value = value * static_cast<DWORD>(base) + static_cast<DWORD>(d);
    // Tested after each digit, not at the end, so a long run of digits cannot wrap around to a
    // small valid-looking value.
    if (value > kLastCodePoint) return 0;
  }
  // No digit was read when p has not moved, as in "&#;". A reference to character zero also yields
  // 0, so callers cannot tell it from a failure.
  return p == start ? 0 : value;
}

}  // namespace

// Converts to UTF-8 and decodes that by hand, accepting the result only when it is one whole
// sequence.
DWORD SingleCodePoint(const BYTE* text, WORD length) {
  std::string utf8 = nn::LmbcsToUtf8(std::string_view(reinterpret_cast<const char*>(text), length));
  if (utf8.empty()) return kNoCodePoint;
  auto b = [&](std::size_t i) { return static_cast<DWORD>(static_cast<BYTE>(utf8[i])); };
  // The lead byte tells the sequence length; the tests run from the highest range down because
  // each is only a lower bound. A continuation byte (0x80 to 0xBF) cannot start a character and
  // gives 0.
  std::size_t n = b(0) < 0x80 ? 1 : b(0) >= 0xF0 ? 4 : b(0) >= 0xE0 ? 3 : b(0) >= 0xC0 ? 2 : 0;
  // More bytes than the lead byte announces mean more than one character: a letter followed by a
  // combining mark is refused here too.
  if (n == 0 || utf8.size() != n) return kNoCodePoint;
  if (n == 1) return b(0);
  // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or four
  // bytes. For the euro sign, E2 82 AC, the value goes 2, then 2 * 64 + 2 = 130, then 130 * 64 +
  // 44 = 8364.
  DWORD code = b(0) & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) code = (code << 6) | (b(i) & 0x3F);
  return code;
}

const EntityRow* EntityTable() { return kRows; }

// Takes no lock and frees the old nodes first, so no other thread may be using the dictionary
// during a direct call. Such a call also leaves gShared false, and the next EnsureEntityTable
// loads again.
void LoadEntityTable() {
  ReleaseEntityTable();
  for (const EntityRow& row : kRows) AddNode(row);
}

void EnsureEntityTable() {
  // The usual path, without the mutex. The acquire pairs with the release store below, so a thread
  // that sees true also sees the finished chains.
  if (gShared.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(gSharedLoad);
  // Another thread may have loaded the table while this one waited for the mutex. Relaxed is
  // enough here because the mutex already orders the two.
  if (gShared.load(std::memory_order_relaxed)) return;
  LoadEntityTable();
  // Must come after the load: LoadEntityTable clears the flag through ReleaseEntityTable, and an
  // earlier store would let readers into half-built chains.
  gShared.store(true, std::memory_order_release);
}

void ReleaseEntityTable() {
  // Cleared along with the nodes, or EnsureEntityTable would go on taking the emptied dictionary
  // for a loaded one.
  gShared.store(false, std::memory_order_release);
  // The loop variable is a reference to the bucket itself, so walking it to null also leaves the
  // bucket empty and ready for a new load.
  for (EntityNode*& head : gBuckets) {
    while (head != nullptr) {
      EntityNode* next = head->Next;
      delete[] head->Name;
      delete head;
      head = next;
    }
  }
}

DWORD EntityCodeForName(const char* text) {
  if (text == nullptr || text[0] != '&') return 0;
  // "&#xE9;" is read from the third character after "&": 14, then 14 * 16 + 9 = 233. An upper-case
  // "X" goes to the decimal reading, where it is no digit, and gives 0.
  if (text[1] == '#') return text[2] == 'x' ? NumberOf(text + 3, 16) : NumberOf(text + 2, 10);
  const char* name = text + 1;
  // The length stops before ";" or at the end of the text, so "&eacute;" looks up six characters
  // and whatever follows the semicolon is ignored.
  const EntityNode* node = FindNode(name, std::strcspn(name, ";"));
  return node != nullptr ? node->Code : 0;
}

// The result points into the static table: it is not the caller's to free, and it stays valid
// after ReleaseEntityTable.
const char* EntityNameForCode(DWORD code) {
  for (const EntityRow& row : kRows)
    if (row.Code == code) return row.Name;
  return nullptr;
}

// Forms of the text's own length must match byte for byte; any other form
// matches when it spells the same character. The platform's collating
// comparison would also do that, but it takes the ignorable characters
// (zwnj, zwj, lrm, rlm) for equal to one another; comparing code points
// does not.
const char* EntityNameForText(NLS_PINFO info, const BYTE* text, WORD length) {
  const EntityRow* row = EntityRowForText(info, text, length);
  return row != nullptr ? row->Name : nullptr;
}

// Scans in table order, trying bytes or code point according to each form's length, then makes a
// second pass for a lone byte.
const EntityRow* EntityRowForText(NLS_PINFO info, const BYTE* text, WORD length) {
  if (text == nullptr || length == 0) return nullptr;
  DWORD code = kNoCodePoint;
  // The text is decoded at most once per call, and not before a form of another length calls for
  // it.
  bool decoded = false;
  for (const EntityRow& row : kRows) {
    if (row.Form == nullptr) continue;
    const BYTE* form = reinterpret_cast<const BYTE*>(row.Form);
    WORD n = 0;
    // Asks NLS for the byte length of the form's one character under info; a row whose form it
    // cannot measure is passed over.
    if (NLS_string_bytes(form, 1, &n, info) != 0) continue;
    if (n == length) {
      if (std::memcmp(form, text, n) == 0) return &row;
      // Forms of equal length are settled by their bytes, so a mismatch here is not retried by
      // code point.
      continue;
    }
    if (!decoded) {
      code = SingleCodePoint(text, length);
      decoded = true;
    }
    // The sentinel is tested so that text which is not exactly one character matches no row by
    // code.
    if (code != kNoCodePoint && code == row.Code) return &row;
  }
  // Reached when no row matched in the first scan, so a match found there takes precedence. The
  // byte 0x07 gives bull, whose form is 0x01 0x07.
  if (length != 1) return nullptr;
  for (const EntityRow& row : kRows) {
    if (row.Form != nullptr && std::strlen(row.Form) == 2 &&
        static_cast<BYTE>(row.Form[0]) == 0x01 && static_cast<BYTE>(row.Form[1]) == text[0])
      return &row;
  }
  return nullptr;
}
