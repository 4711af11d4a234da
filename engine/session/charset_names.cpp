// Charset names (as MIME and HTML write them) to the platform's
// character-set ids. Rows are searched in order and the first name that
// matches wins; several rows share an id.
#include "session/lookup_tables.h"

#include "nnotes/textutil.h"

#include <cstring>
#include <iterator>

namespace {

struct CharsetRow {
  WORD id;
  const char* names[8];  // unused slots are null
};

constexpr CharsetRow kCharsetTable[] = {
    {171, {"UTF-8", "UTF8"}},
    {32, {"ISO-8859-1", "ISO88591", "latin1", "iso-ir-100", "ISO_8859-1", "l1", "IBM819", "ISOLatin1"}},
    {31, {"US-ASCII", "ASCII", "US", "iso-ir-6", "ISO646", "ISO646-US", "IBM367"}},
    {170, {"UTF-7", "UTF7"}},
    {3299, {"BASE64"}},
    {3303, {"EUC-KR", "ISO-2022-KR", "EUCK", "ISOKR"}},
    {23, {"EUC"}},
    {25, {"TCA"}},
    {26, {"BIG5"}},
    {27, {"GBK", "GB", "GB2312", "GB18030"}},
    {28, {"NECESJIS"}},
    {33, {"ISO88592"}},
    {34, {"ISO88593"}},
    {35, {"ISO88594"}},
    {36, {"ISO88595"}},
    {37, {"ISO88596"}},
    {38, {"ISO88597"}},
    {38, {"IBMCP813"}},
    {39, {"ISO88598"}},
    {40, {"iso-8859-9", "ISO88599"}},
    {64, {"IBMCP37"}},
    {82, {"ANSI"}},
    {144, {"THAI"}},
    {160, {"UNICODE"}},
    {160, {"ISO10646"}},
    {256, {"LMBCS10"}},
    {257, {"LMBCS11"}},
    {258, {"LMBCS12"}},
    {256, {"LMBCS"}},
    {2816, {"T61"}},
    {2817, {"T50"}},
    {2832, {"ASN1"}},
    {3072, {"IBMCP856"}},
    {3275, {"EACC"}},
    {3276, {"ISO-2022-JP", "ISO2022JP"}},
    {3277, {"JIS"}},
    {3278, {"CCCII"}},
    {3299, {"BASE64"}},
    {3300, {"JIS2"}},
    {3301, {"EUCJ"}},
    {3302, {"EUCT"}},
    {3304, {"EUCC"}},
    {3305, {"IA5JIS"}},
    {3306, {"IBMCP921"}},
    {3307, {"IBMCP922"}},
    {3308, {"KOI8"}},
    {85, {"windows-1255"}},
    {3309, {"IBMCP720"}},
    {3310, {"IBMCP1258"}},
    {3311, {"ISO885910"}},
    {3312, {"JP1TEXT"}},
    {3313, {"VIQRI"}},
    {3314, {"VISCII"}},
    {3315, {"VISCII1"}},
    {3316, {"VISCII2"}},
    {3338, {"VISCII3"}},
    {3338, {"TCVN3"}},
    {3356, {"ISO88598i"}},
    {3357, {"ISO88598e"}},
    {3358, {"ISCII"}},
};
static_assert(std::size(kCharsetTable) == 60);

// Windows code pages recognised inside longer names ("windows-1252",
// "cp1251", ...): the platform's ids of the Windows sets.
struct CodePage {
  const char* digits;
  WORD id;
};
constexpr CodePage kWindowsCodePages[] = {{"1252", 82}, {"1251", 81}, {"1250", 80}};

}  // namespace

WORD CharsetNameToId(const char* name, WORD dflt) {
  if (name == nullptr || name[0] == '\0') return dflt;
  for (const CharsetRow& row : kCharsetTable) {
    for (const char* candidate : row.names) {
      if (candidate == nullptr) break;
      if (nn::EqualsNoCase(name, candidate)) return row.id;
    }
  }
  if (std::strlen(name) <= 3) return dflt;
  for (const CodePage& page : kWindowsCodePages) {
    if (std::strstr(name, page.digits) != nullptr) return page.id;
  }
  return dflt;
}
