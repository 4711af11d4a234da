// What the outside checkers may report on rendered pages of the corpus: the
// HTML checker's jar, and the errors the stored records themselves call for.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace nntest {

// Validity errors the stored tables call for: attributes the writer writes
// as the tables ask (name, vspace, hspace on table; border and background
// on td), and the placeholder of a field's hint.
inline bool AllowedValidityError(const std::string& line) {
  static const char* const kAllowed[] = {
      "No declaration for attribute name of element table",
      "No declaration for attribute vspace of element table",
      "No declaration for attribute hspace of element table",
      "No declaration for attribute border of element td",
      "No declaration for attribute background of element td",
      // XHTML 1.0 predates the hint text of inputs.
      "No declaration for attribute placeholder of element input",
  };
  for (const char* a : kAllowed) {
    if (line.find(a) != std::string::npos) return true;
  }
  return false;
}

// The HTML checker's jar: VNU_JAR, else where scripts/install-deps.sh puts it.
inline std::string VnuJar() {
  const char* given = std::getenv("VNU_JAR");
  const std::string jar = given != nullptr ? given : "/usr/local/lib/nn-vnu/node_modules/vnu-jar/build/dist/vnu.jar";
  return std::ifstream(jar).good() ? jar : "";
}

// Errors the stored tables call for: attributes the writer writes as the
// tables ask (name, vspace, hspace on table; border on td with
// StandardFontTags), the tab box's font element, and image-map areas
// without an address.
inline bool AllowedHtmlError(const std::string& message) {
  static const char* const kAllowed[] = {
      "Attribute \xE2\x80\x9Cname\xE2\x80\x9D not allowed on element \xE2\x80\x9Ctable\xE2\x80\x9D",
      "Attribute \xE2\x80\x9Cvspace\xE2\x80\x9D not allowed on element \xE2\x80\x9Ctable\xE2\x80\x9D",
      "Attribute \xE2\x80\x9Chspace\xE2\x80\x9D not allowed on element \xE2\x80\x9Ctable\xE2\x80\x9D",
      "Attribute \xE2\x80\x9C" "border\xE2\x80\x9D not allowed on element \xE2\x80\x9Ctd\xE2\x80\x9D",
      "The \xE2\x80\x9C" "font\xE2\x80\x9D element is obsolete",
      // Image maps: the alt every area carries (HTML 4.01, XHTML 1.0), also
      // on regions without an address.
      "Element \xE2\x80\x9C" "area\xE2\x80\x9D is missing required attribute \xE2\x80\x9Chref\xE2\x80\x9D",
      // A popup hotspot is written as an acronym titled with its text.
      "The \xE2\x80\x9C" "acronym\xE2\x80\x9D element is obsolete",
  };
  for (const char* a : kAllowed) {
    if (message.find(a) != std::string::npos) return true;
  }
  return false;
}

} // namespace nntest
