// Character sets by platform identifier: the one table from identifier to
// ICU converter, loading and unloading, and the current set (LMBCS).
#include "nls_internal.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

#include <mutex>
#include <set>

namespace {

struct CharsetRow {
  WORD csid;
  const char* icuName; // null: ICU has no converter; loading fails
};

// Every identifier of the engine's charset-name table, plus the Windows
// sets it falls back to. Where a name allows more than one reading the
// choice is noted.
constexpr CharsetRow kCharsets[] = {
    {23, "EUC-JP"},        // EUC (read as Japanese EUC)
    {25, nullptr},         // TCA
    {26, "Big5"},          // BIG5
    {27, "GB18030"},       // GBK, GB, GB2312, GB18030 (the superset)
    {28, "windows-31j"},   // NECESJIS (Shift-JIS with the NEC rows)
    {31, "US-ASCII"},      // US-ASCII
    {32, "ISO-8859-1"},    // ISO-8859-1
    {33, "ISO-8859-2"},    //
    {34, "ISO-8859-3"},    //
    {35, "ISO-8859-4"},    //
    {36, "ISO-8859-5"},    //
    {37, "ISO-8859-6"},    //
    {38, "ISO-8859-7"},    // ISO88597, IBMCP813
    {39, "ISO-8859-8"},    //
    {40, "ISO-8859-9"},    //
    {64, "ibm-37"},        // IBMCP37
    {80, "windows-1250"},  //
    {81, "windows-1251"},  //
    {82, "windows-1252"},  // ANSI
    {85, "windows-1255"},  //
    {144, "windows-874"},  // THAI (the superset of TIS-620)
    {160, "UTF-16LE"},     // UNICODE, ISO10646: UCS-2 in host order
    {170, "UTF-7"},        //
    {171, "UTF-8"},        //
    {256, "LMBCS-1"},      // LMBCS, LMBCS10: the platform set itself
    {257, "LMBCS-11"},     // LMBCS11
    {258, nullptr},        // LMBCS12
    {2816, nullptr},       // T61
    {2817, nullptr},       // T50
    {2832, nullptr},       // ASN1
    {3072, "ibm-856"},     // IBMCP856
    {3275, nullptr},       // EACC
    {3276, "ISO-2022-JP"}, // ISO-2022-JP
    {3277, "ISO-2022-JP"}, // JIS (read as the 7-bit JIS mail form)
    {3278, nullptr},       // CCCII
    {3299, nullptr},       // BASE64
    {3300, nullptr},       // JIS2
    {3301, "EUC-JP"},      // EUCJ
    {3302, "EUC-TW"},      // EUCT
    {3303, "EUC-KR"},      // EUC-KR, ISO-2022-KR
    {3304, "EUC-CN"},      // EUCC
    {3305, nullptr},       // IA5JIS
    {3306, "ibm-921"},     // IBMCP921
    {3307, "ibm-922"},     // IBMCP922
    {3308, "KOI8-R"},      // KOI8
    {3309, "ibm-720"},     // IBMCP720
    {3310, "ibm-1258"},    // IBMCP1258
    {3311, "ISO-8859-10"}, // ISO885910
    {3312, nullptr},       // JP1TEXT
    {3313, nullptr},       // VIQRI
    {3314, nullptr},       // VISCII
    {3315, nullptr},       // VISCII1
    {3316, nullptr},       // VISCII2
    {3338, nullptr},       // VISCII3, TCVN3
    {3356, "ISO-8859-8-I"}, // ISO88598i
    {3357, "ISO-8859-8-E"}, // ISO88598e
    {3358, "ISCII,version=0"}, // ISCII (Devanagari)
};

// Loaded sets, so that a stray pointer gives a status instead of a crash.
struct Registry {
  std::mutex lock;
  std::set<NLS_INFO*> live;
};

Registry& Loaded() {
  static Registry* r = new Registry;
  return *r;
}

} // namespace

namespace nn::nls {

const char* IcuNameForCharset(WORD csid) {
  for (const CharsetRow& row : kCharsets)
    if (row.csid == csid) return row.icuName;
  return nullptr;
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
