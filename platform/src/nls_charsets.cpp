// Character sets: the one table of identifiers, converters and names,
// lookup by name, loading and unloading, and the current set (LMBCS).
#include "nls_internal.h"

#include "nnotes/log.h"
#include "nnotes/status.h"
#include "nnotes/textutil.h"

#include <array>
#include <cstring>
#include <iterator>
#include <mutex>
#include <set>

namespace {

struct CharsetRow {
  WORD csid;
  const char* icuName;   // converter name; null: none, loading fails
  const char* names[8];  // the set's own spellings; unused slots are null
};

// The one table of character sets: identifier, converter and the names
// callers write (option strings, MIME and HTML). Names not spelled here are
// found through the converter library's aliases (IANA and common names),
// so "KOI8-R", "latin2" and "cp1251" need no row of their own. Identifiers
// up to 3358 are the platform's; those from 3400 on are the stand-in's own,
// for sets mail carries that have none. Where a name allows more than one
// reading the choice is noted. The table ends in the converter library's
// own list: a name no row and no alias of a row has, but a converter the
// library opens, is that converter's set, with the id kFirstLibraryId plus
// its place in the library's list (rows keep their ids).
constexpr CharsetRow kCharsets[] = {
    {23, "EUC-JP", {"EUC"}},                                     // read as Japanese EUC
    {25, nullptr, {"TCA"}},
    {26, "Big5", {"BIG5"}},
    {27, "GB18030", {"GBK", "GB", "GB2312", "GB18030"}},         // the superset of all four
    {28, "windows-31j", {"NECESJIS"}},                           // Shift-JIS with the NEC rows
    {31, "US-ASCII", {"US-ASCII", "ASCII", "US", "iso-ir-6", "ISO646", "ISO646-US", "IBM367"}},
    {32, "ISO-8859-1", {"ISO-8859-1", "ISO88591", "latin1", "iso-ir-100", "ISO_8859-1", "l1", "IBM819", "ISOLatin1"}},
    {33, "ISO-8859-2", {"ISO88592"}},
    {34, "ISO-8859-3", {"ISO88593"}},
    {35, "ISO-8859-4", {"ISO88594"}},
    {36, "ISO-8859-5", {"ISO88595"}},
    {37, "ISO-8859-6", {"ISO88596"}},
    {38, "ISO-8859-7", {"ISO88597", "IBMCP813"}},
    {39, "ISO-8859-8", {"ISO88598"}},
    {40, "ISO-8859-9", {"iso-8859-9", "ISO88599"}},
    {64, "ibm-37", {"IBMCP37"}},
    {80, "windows-1250", {}},
    {81, "windows-1251", {}},
    {82, "windows-1252", {"ANSI"}},
    {85, "windows-1255", {"windows-1255"}},
    {144, "windows-874", {"THAI"}},                              // the superset of TIS-620
    {160, "UTF-16LE", {"UNICODE", "ISO10646", "ISO-10646"}},     // UCS-2 in host order
    {170, "UTF-7", {"UTF-7", "UTF7"}},
    {171, "UTF-8", {"UTF-8", "UTF8"}},
    {256, "LMBCS-1", {"LMBCS", "LMBCS10"}},                      // the platform set itself
    {257, "LMBCS-11", {"LMBCS11"}},
    {258, nullptr, {"LMBCS12"}},
    {2816, nullptr, {"T61"}},
    {2817, nullptr, {"T50"}},
    {2832, nullptr, {"ASN1"}},
    {3072, "ibm-856", {"IBMCP856"}},
    {3275, nullptr, {"EACC"}},
    {3276, "ISO-2022-JP", {"ISO-2022-JP", "ISO2022JP"}},
    {3277, "ISO-2022-JP", {"JIS"}},                              // read as the 7-bit JIS mail form
    {3278, nullptr, {"CCCII"}},
    {3299, nullptr, {"BASE64"}},
    {3300, nullptr, {"JIS2"}},
    {3301, "EUC-JP", {"EUCJ"}},
    {3302, "EUC-TW", {"EUCT"}},
    {3303, "EUC-KR", {"EUC-KR", "ISO-2022-KR", "EUCK", "ISOKR"}},
    {3304, "EUC-CN", {"EUCC"}},
    {3305, nullptr, {"IA5JIS"}},
    {3306, "ibm-921", {"IBMCP921"}},
    {3307, "ibm-922", {"IBMCP922"}},
    {3308, "KOI8-R", {"KOI8"}},
    {3309, "ibm-720", {"IBMCP720"}},
    {3310, "ibm-1258", {"IBMCP1258"}},
    {3311, "ISO-8859-10", {"ISO885910"}},
    {3312, nullptr, {"JP1TEXT"}},
    {3313, nullptr, {"VIQRI"}},
    {3314, nullptr, {"VISCII"}},
    {3315, nullptr, {"VISCII1"}},
    {3316, nullptr, {"VISCII2"}},
    {3338, nullptr, {"VISCII3", "TCVN3"}},
    {3356, "ISO-8859-8-I", {"ISO88598i"}},
    {3357, "ISO-8859-8-E", {"ISO88598e"}},
    {3358, "ISCII,version=0", {"ISCII"}},                        // Devanagari
    {3400, "ISO-8859-14", {}},
    {3401, "ISO-8859-15", {}},
    {3402, "ISO-8859-11", {}},
    {3403, "KOI8-U", {}},
    {3404, "windows-1253", {}},
    {3405, "windows-1254", {}},
    {3406, "windows-1256", {}},
    {3407, "windows-1257", {}},
    {3408, "windows-1258", {}},
    {3409, "windows-949", {}},                                   // what ks_c_5601-1987 mail holds
    {3410, "UTF-16", {}},                                         // a mark, else big-endian
    {3411, "UTF-16BE", {}},
    {3412, "UTF-32", {}},
    {3413, "UTF-32LE", {}},
    {3414, "UTF-32BE", {}},
    {3415, "IBM866", {}},
    {3416, "IBM850", {}},
    {3417, "IBM852", {}},
    {3418, "macintosh", {}},
};

// The first id of the sets of the converter library's list: past every
// row's id, room for the library's few hundred converters.
constexpr WORD kFirstLibraryId = 0xC000;

// Loaded sets, so that a stray pointer gives a status instead of a crash.
struct Registry {
  std::mutex lock;
  std::set<NLS_INFO*> live;
};

Registry& Loaded() {
  static Registry* r = new Registry;
  return *r;
}

// The converter an alias (or converter name) stands for, as the library
// names it; null when the library knows no such name.
const char* ConverterOf(const char* name) {
  UErrorCode err = U_ZERO_ERROR;
  const char* converter = ucnv_getAlias(name, 0, &err);
  return U_SUCCESS(err) ? converter : nullptr;
}

WORD ByOwnName(const char* name) {
  for (const CharsetRow& row : kCharsets) {
    for (const char* own : row.names) {
      if (own == nullptr) break;
      if (nn::EqualsNoCase(name, own)) return row.csid;
    }
  }
  return 0;
}

constexpr std::size_t kRowCount = std::size(kCharsets);

// The converter of each row (null for none), looked up once: option strings
// name a set on every rendering.
const std::array<const char*, kRowCount>& RowConverters() {
  static const std::array<const char*, kRowCount>* converters = [] {
    auto* table = new std::array<const char*, kRowCount>{};
    for (std::size_t i = 0; i < kRowCount; ++i)
      (*table)[i] = kCharsets[i].icuName != nullptr ? ConverterOf(kCharsets[i].icuName) : nullptr;
    return table;
  }();
  return *converters;
}

// The first row whose converter the name is an alias of.
WORD ByAlias(const char* name) {
  const char* wanted = ConverterOf(name);
  if (wanted == nullptr) return 0;
  const std::array<const char*, kRowCount>& converters = RowConverters();
  for (std::size_t i = 0; i < kRowCount; ++i) {
    if (converters[i] != nullptr && std::strcmp(converters[i], wanted) == 0) return kCharsets[i].csid;
  }
  return 0;
}

// Windows code pages recognised inside names no row or alias has
// ("MS-1251", "windows1252x"): the ids of the Windows sets.
struct CodePage {
  const char* digits;
  WORD csid;
};
constexpr CodePage kWindowsCodePages[] = {{"1252", 82}, {"1251", 81}, {"1250", 80}};

WORD ByCodePage(const char* name) {
  if (std::strlen(name) <= 3) return 0;
  for (const CodePage& page : kWindowsCodePages) {
    if (std::strstr(name, page.digits) != nullptr) return page.csid;
  }
  return 0;
}

// Private names ("x-cp1256") are often a registered name behind "x-".
const char* BehindPrivatePrefix(const char* name) {
  const bool prefixed = (name[0] == 'x' || name[0] == 'X') && name[1] == '-' && name[2] != '\0';
  return prefixed ? name + 2 : nullptr;
}

WORD ByNameOrAlias(const char* name) {
  if (WORD id = ByOwnName(name)) return id;
  if (WORD id = ByAlias(name)) return id;
  const char* registered = BehindPrivatePrefix(name);
  return registered != nullptr ? ByNameOrAlias(registered) : 0;
}

// The id of the converter the library knows the name by (kFirstLibraryId
// on), for a set no row has ("Big5-HKSCS"); 0 when the library has none.
// The library lists only converters it can open.
WORD ByLibraryConverter(const char* name) {
  if (const char* converter = ConverterOf(name)) {
    const int32_t count = ucnv_countAvailable();
    for (int32_t i = 0; i < count && i <= 0xFFFF - kFirstLibraryId; ++i) {
      if (std::strcmp(ucnv_getAvailableName(i), converter) == 0) return static_cast<WORD>(kFirstLibraryId + i);
    }
  }
  const char* registered = BehindPrivatePrefix(name);
  return registered != nullptr ? ByLibraryConverter(registered) : 0;
}

} // namespace

namespace nn {

WORD CharsetIdByName(const char* name) {
  if (name == nullptr || name[0] == '\0') return 0;
  if (WORD id = ByNameOrAlias(name)) return id;
  if (WORD id = ByCodePage(name)) return id;
  return ByLibraryConverter(name);
}

const char* CharsetConverterName(WORD csid) { return nls::IcuNameForCharset(csid); }

} // namespace nn

namespace nn::nls {

const char* IcuNameForCharset(WORD csid) {
  for (const CharsetRow& row : kCharsets)
    if (row.csid == csid) return row.icuName;
  if (csid < kFirstLibraryId || csid - kFirstLibraryId >= ucnv_countAvailable()) return nullptr;
  return ucnv_getAvailableName(csid - kFirstLibraryId);
}

bool IsKnownInfo(const NLS_INFO* info) {
  if (!info) return false;
  if (info == NLS_current_info()) return true;
  Registry& r = Loaded();
  std::lock_guard<std::mutex> g(r.lock);
  return r.live.count(const_cast<NLS_INFO*>(info)) != 0;
}

} // namespace nn::nls

NLS_PINFO NLS_current_info() {
  static NLS_INFO* current = [] {
    auto* info = new NLS_INFO;
    info->csid = NLS_CS_LMBCS;
    info->icuName = "LMBCS-1";
    return info;
  }();
  return current;
}

NLS_STATUS NLS_load_charset(WORD csid, NLS_PINFO* info) {
  if (!info) return nnstatus::kBadArgument;
  *info = nullptr;
  const char* name = nn::nls::IcuNameForCharset(csid);
  UConverter* conv = name ? nn::nls::OpenConverter(name) : nullptr;
  if (!conv) {
    AddInLogMessageText("NLS: no translation table for character set %u",
                        nnstatus::kUnsupported, static_cast<unsigned>(csid));
    return nnstatus::kUnsupported;
  }
  auto* loaded = new NLS_INFO;
  loaded->csid = csid;
  loaded->icuName = name;
  loaded->conv = conv;
  Registry& r = Loaded();
  std::lock_guard<std::mutex> g(r.lock);
  r.live.insert(loaded);
  *info = loaded;
  return NOERROR;
}

NLS_STATUS NLS_unload_charset(NLS_PINFO info) {
  if (info == NLS_current_info()) return NOERROR;
  Registry& r = Loaded();
  {
    std::lock_guard<std::mutex> g(r.lock);
    if (r.live.erase(info) == 0) return nnstatus::kInvalidHandle;
  }
  ucnv_close(info->conv);
  delete info;
  return NOERROR;
}

WORD NLS_charset_id(NLS_PINFO info) { return info ? info->csid : 0; }
