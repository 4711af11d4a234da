// Distinguished names: one parser behind the canonical and abbreviated
// forms, the components and the process's user name (rules in names.h).
#include "nnotes/names.h"

#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/nls.h"
#include "nnotes/status.h"
#include "nnotes/textutil.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The values do double duty: they index kLabels, and their rising order is the order Parse demands
// of the components. Reordering them changes which names are accepted.
enum class Part : BYTE { CN = 0, OU = 1, O = 2, C = 3 };

// Must stay in the order of Part, since Parse casts the index found here straight to a Part.
constexpr const char* kLabels[] = {"CN", "OU", "O", "C"};

// The views point into the text given to Parse, which must outlive this object. A part the name
// lacks is an empty view.
struct ParsedName {
  bool flat = false;            // passes unchanged; whole name is the CN
  std::string_view whole;
  std::string_view cn;
  std::vector<std::string_view> ou;
  std::string_view o;
  std::string_view c;
};

// Strips spaces only, not tabs, and returns a view into the same text without copying.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Position of an ASCII character at a character start (LMBCS: a byte of a
// multi-byte character is never taken for it), or npos.
std::size_t FindChar(std::string_view s, char ch, std::size_t from = 0) {
  // Walks from the start of the text even when from is larger, because character boundaries are
  // known only by stepping through from the beginning.
  std::size_t i = 0;
  while (i < s.size()) {
    if (i >= from && s[i] == ch) return i;
    std::size_t n = nn::LmbcsCharLength(reinterpret_cast<const BYTE*>(s.data()) + i, s.size() - i);
    // A character length of 0 advances one byte, so the loop always ends.
    i += n == 0 ? 1 : n;
  }
  return std::string_view::npos;
}

// Decides whether the text before '=' can be a label. Empty text does not qualify, so "=x" or
// "A1=x" is taken as an unlabelled value and not refused as an unknown label.
bool AllLetters(std::string_view s) {
  if (s.empty()) return false;
  for (char ch : s) {
    if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'))) return false;
  }
  return true;
}

// Logs the reason and returns the status, so a caller can refuse in one statement. The precision
// in the format is needed because a view need not end in a NUL.
STATUS Refuse(std::string_view name, const char* why) {
  AddInLogMessageText("Names: name '%.*s' refused: %s", nnstatus::kBadArgument,
                      static_cast<int>(std::min<std::size_t>(name.size(), 300)), name.data(), why);
  return nnstatus::kBadArgument;
}

// Until labelled is true, part holds only a default; Parse replaces it according to the
// component's place.
struct Component {
  bool labelled = false;
  Part part = Part::CN;
  std::string_view value;
};

// Works in three passes: split at slashes and read the labels, give unlabelled components a part,
// then check the order and fill the result. On refusal *out may be partly filled, so callers use
// it only after NOERROR.
STATUS Parse(std::string_view name, ParsedName* out) {
  *out = ParsedName();
  out->whole = name;
  if (name.size() >= MAXUSERNAME) return Refuse(name.substr(0, 40), "longer than 255 bytes");
  if (Trim(name).empty()) return Refuse(name, "empty");
  bool hasSlash = FindChar(name, '/') != std::string_view::npos;
  if (!hasSlash && FindChar(name, '@') != std::string_view::npos) {
    out->flat = true;  // an Internet address
    out->cn = name;
    return NOERROR;
  }
  std::vector<Component> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = FindChar(name, '/', start);
    std::string_view text = Trim(name.substr(start, slash == std::string_view::npos ? name.npos : slash - start));
    Component comp;
    std::size_t eq = FindChar(text, '=');
    if (eq != std::string_view::npos && AllLetters(Trim(text.substr(0, eq)))) {
      std::string_view label = Trim(text.substr(0, eq));
      comp.labelled = true;
      bool known = false;
      for (BYTE k = 0; k < 4; ++k) {
        if (nn::EqualsNoCase(label, kLabels[k])) {
          comp.part = static_cast<Part>(k);
          known = true;
        }
      }
      if (!known) return Refuse(name, "unknown label");
      comp.value = Trim(text.substr(eq + 1));
    } else {
      comp.value = text;
    }
    // Catches a doubled, leading or trailing slash as well as a label without a value, such as
    // "CN=".
    if (comp.value.empty()) return Refuse(name, "empty component");
    parts.push_back(comp);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // A single word without a label passes through as given, including its outer spaces. "CN=Ada" is
  // labelled and goes on to the passes below.
  if (parts.size() == 1 && !parts[0].labelled) {
    out->flat = true;
    out->cn = name;
    return NOERROR;
  }
  // Unlabelled components take their label from their place.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].labelled) continue;
    // The last component is the organization, or the one before it when the last is labelled C.
    // "Ada/Sales/Acme" becomes CN, OU, O, and in "Ada/Acme/C=US" Acme is the O. A country must
    // carry its label, as place alone never yields C.
    bool lastBeforeCountry = i + 1 == parts.size() ||
                             (i + 2 == parts.size() && parts[i + 1].labelled && parts[i + 1].part == Part::C);
    parts[i].part = i == 0 ? Part::CN : (lastBeforeCountry ? Part::O : Part::OU);
  }
  int previous = -1;
  for (const Component& comp : parts) {
    int k = static_cast<int>(comp.part);
    // Parts must rise, and only OU may repeat; gaps are fine. "CN=Ada/C=US" gives 0, 3 and passes,
    // while "O=Acme/CN=Ada" gives 2, 0 and is refused.
    if (k < previous || (k == previous && comp.part != Part::OU)) return Refuse(name, "components out of order");
    previous = k;
    switch (comp.part) {
      case Part::CN: out->cn = comp.value; break;
      case Part::OU:
        // DNParse copies the units by index without a limit of its own, so it depends on this
        // check.
        if (out->ou.size() == DN_MAX_OU) return Refuse(name, "more than four organizational units");
        out->ou.push_back(comp.value);
        break;
      case Part::O: out->o = comp.value; break;
      case Part::C: out->c = comp.value; break;
    }
  }
  return NOERROR;
}

// An empty value adds nothing, not even a slash, so absent parts leave no gap. A null label gives
// the abbreviated form.
void Append(std::string* out, const char* label, std::string_view value) {
  if (value.empty()) return;
  if (!out->empty()) *out += '/';
  if (label != nullptr) {
    *out += label;
    *out += '=';
  }
  out->append(value);
}

std::string Compose(const ParsedName& p, bool labelled) {
  // Flat names come back byte for byte in both forms.
  if (p.flat) return std::string(p.whole);
  std::string out;
  Append(&out, labelled ? "CN" : nullptr, p.cn);
  for (std::string_view ou : p.ou) Append(&out, labelled ? "OU" : nullptr, ou);
  Append(&out, labelled ? "O" : nullptr, p.o);
  Append(&out, labelled ? "C" : nullptr, p.c);
  return out;
}

// *out is emptied before name is read, so name must not be a view of the string out points to.
// After a failure *out stays empty.
STATUS Convert(std::string_view name, bool labelled, std::string* out) {
  out->clear();
  ParsedName p;
  STATUS s = Parse(name, &p);
  if (s != NOERROR) return s;
  std::string result = Compose(p, labelled);
  // Labels make the result longer, so a name that passed Parse can still be too long: "Ada/Acme"
  // has 8 bytes, "CN=Ada/O=Acme" has 13.
  if (result.size() >= MAXUSERNAME) return Refuse(name.substr(0, 40), "result longer than 255 bytes");
  *out = std::move(result);
  return NOERROR;
}

// A null or empty template is accepted. A real one is reported first, even when inName is null
// too.
STATUS CheckCall(const char* templateName, const char* inName) {
  if (templateName != nullptr && *templateName != '\0') {
    AddInLogMessageText("Names: name templates are not supported", nnstatus::kUnsupported);
    return nnstatus::kUnsupported;
  }
  return inName == nullptr ? nnstatus::kBadArgument : NOERROR;
}

// On failure outName is left untouched and *retLength is 0.
STATUS ConvertCall(bool labelled, const char* templateName, const char* inName, char* outName,
                   WORD outSize, WORD* retLength) {
  if (retLength != nullptr) *retLength = 0;
  STATUS s = CheckCall(templateName, inName);
  if (s == NOERROR && outName == nullptr) s = nnstatus::kBadArgument;
  std::string result;
  // The scan stops at MAXUSERNAME bytes, so an overlong input arrives with exactly that length,
  // which Parse refuses. The status test keeps a null inName from being read.
  if (s == NOERROR) s = Convert(std::string_view(inName, strnlen(inName, MAXUSERNAME)), labelled, &result);
  if (s != NOERROR) return s;
  // The extra byte is the NUL, which *retLength leaves out.
  if (result.size() + 1 > outSize) {
    AddInLogMessageText("Names: no room for '%s' (%u bytes)", nnstatus::kBufferTooSmall, result.c_str(),
                        static_cast<unsigned>(outSize));
    return nnstatus::kBufferTooSmall;
  }
  std::memcpy(outName, result.c_str(), result.size() + 1);
  if (retLength != nullptr) *retLength = static_cast<WORD>(result.size());
  return NOERROR;
}

// A missing key and a value of only spaces both give an empty string, so callers need one test.
std::string IniText(const char* key) {
  char value[MAXENVVALUE];
  if (!OSGetEnvironmentString(key, value, sizeof value)) return {};
  return std::string(Trim(value));
}

} // namespace

STATUS DNCanonicalize(DWORD, const char* templateName, const char* inName, char* outName, WORD outSize,
                      WORD* retLength) {
  return ConvertCall(true, templateName, inName, outName, outSize, retLength);
}

STATUS DNAbbreviate(DWORD, const char* templateName, const char* inName, char* outName, WORD outSize,
                    WORD* retLength) {
  return ConvertCall(false, templateName, inName, outName, outSize, retLength);
}

// The pointers returned lead into inName, which must outlive them, and the parts are not
// NUL-terminated: use the lengths. For a flat name only CN is set.
STATUS DNParse(DWORD, const char* templateName, const char* inName, DN_COMPONENTS* retComponents,
               WORD componentsSize) {
  STATUS s = CheckCall(templateName, inName);
  if (s == NOERROR && retComponents == nullptr) s = nnstatus::kBadArgument;
  if (s != NOERROR) return s;
  if (componentsSize < sizeof(DN_COMPONENTS)) return nnstatus::kBufferTooSmall;
  ParsedName p;
  s = Parse(std::string_view(inName, strnlen(inName, MAXUSERNAME)), &p);
  if (s != NOERROR) return s;
  // Filled locally and copied at the end, so the caller's structure is written only on success.
  DN_COMPONENTS c{};
  // An absent part becomes a null pointer with length 0.
  auto set = [](std::string_view v, const char** ptr, WORD* len) {
    *ptr = v.empty() ? nullptr : v.data();
    *len = static_cast<WORD>(v.size());
  };
  set(p.cn, &c.CN, &c.CNLength);
  c.OUCount = static_cast<WORD>(p.ou.size());
  for (std::size_t i = 0; i < p.ou.size(); ++i) set(p.ou[i], &c.OU[i], &c.OULength[i]);
  set(p.o, &c.O, &c.OLength);
  set(p.c, &c.C, &c.CLength);
  *retComponents = c;
  return NOERROR;
}

// The buffer must hold MAXUSERNAME bytes, as a successful name may have up to MAXUSERNAME - 1 plus
// the NUL. On failure it stays empty, even when CurrentUserName hands back the configured text.
STATUS SECKFMGetUserName(char* retUserName) {
  if (retUserName == nullptr) return nnstatus::kBadArgument;
  retUserName[0] = '\0';
  std::string name;
  STATUS s = nn::CurrentUserName(&name);
  if (s != NOERROR) return s;
  std::memcpy(retUserName, name.c_str(), name.size() + 1);
  return NOERROR;
}

namespace nn {

STATUS CanonicalName(std::string_view name, std::string* out) { return Convert(name, true, out); }

STATUS AbbreviatedName(std::string_view name, std::string* out) { return Convert(name, false, out); }

// A flat name is returned whole. A name without a CN, such as "O=Acme", gives an empty string with
// NOERROR.
STATUS CommonName(std::string_view name, std::string* out) {
  out->clear();
  ParsedName p;
  STATUS s = Parse(name, &p);
  if (s == NOERROR) *out = std::string(p.cn);
  return s;
}

// ServerName, else UserName; a configured name that does not parse is
// returned as configured with the refusal status.
STATUS CurrentUserName(std::string* out) {
  std::string configured = IniText("ServerName");
  if (configured.empty()) configured = IniText("UserName");
  out->clear();
  if (configured.empty()) return nnstatus::kNotFound;
  STATUS s = CanonicalName(configured, out);
  // CanonicalName emptied *out when it refused the name, so the configured text is put back here.
  if (s != NOERROR) *out = configured;
  return s;
}

} // namespace nn
