// Names and texts of the collection exports: the bytes are a stored name
// and a title. The package name (attachments, image resources) must be a
// safe zip entry under its folder of the safe characters only, and stay
// unique in its folder; the file stem a plain file name; the XML texts
// UTF-8 without a bare '<' or '&'; a cut label ends on whole characters.
#include "fuzz_support.h"

#include "collection/epub_package.h"
#include "session/output_file.h"
#include "zipstorage.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool ValidUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// No '<' at all and every '&' starts an entity or reference.
bool XmlSafe(const std::string& s) {
  if (s.find('<') != std::string::npos) return false;
  for (std::size_t at = s.find('&'); at != std::string::npos; at = s.find('&', at + 1)) {
    const std::size_t semicolon = s.find(';', at);
    if (semicolon == std::string::npos || semicolon == at + 1) return false;
    for (std::size_t i = at + 1; i < semicolon; ++i) {
      const char c = s[i];
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#')) return false;
    }
  }
  return true;
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_exportnames: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string stored = input.substr(0, split);
  const std::string title = split == std::string::npos ? input : input.substr(split + 1);

  // The same stored name three times in one folder: three names, each safe.
  std::vector<std::string> taken;
  auto isTaken = [&](const std::string& name) {
    for (const std::string& t : taken) {
      if (strcasecmp(t.c_str(), name.c_str()) == 0) return true;
    }
    return false;
  };
  const WORD length = static_cast<WORD>(stored.size() > 0xFFFE ? 0xFFFE : stored.size());
  for (int i = 0; i < 3; ++i) {
    const std::string name = SafePackageName(stored.data(), length, "attachment", isTaken);
    Check(IsSafePackageName(name) == 1, "package name breaks the character rule");
    Check(!isTaken(name), "package name taken twice");
    Check(IsSafeZipEntryName(("ABCD/" + name).c_str()) == 1, "package name leaves its folder");
    taken.push_back(name);
  }
  if (length > 0) {
    const std::string stem = SafeOutputFileName(stored.data(), length);
    Check(IsSafeOutputFileName(stem) == 1, "file stem is no plain file name");
  }

  const std::string raw = XmlEscape(title);
  Check(ValidUtf8(raw) && XmlSafe(raw), "XML text of a raw title");
  const std::string html = XmlTextFromHtml(title);
  Check(ValidUtf8(html) && XmlSafe(html), "XML text of an HTML title");
  const std::string label = CutEpubLabel("&#160;&#160;&#160;" + html);
  Check(ValidUtf8(label) && XmlSafe(label), "cut label");
  return 0;
}
