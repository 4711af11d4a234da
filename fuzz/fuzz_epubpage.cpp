// An ePub page's accepted forms: the bytes as a rendered page (pass-through
// HTML reaches the rewrite as the note holds it); the first byte says
// whether the book is of this page alone. The rewrite must not crash or
// read past the text; every id it makes is an XML name.
#include "writer/epub_page.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool XmlName(const std::string& id) {
  if (id.empty() || !(std::isalpha(static_cast<unsigned char>(id[0])) || id[0] == '_')) return false;
  for (char ch : id) {
    if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '.' || ch == '_')) return false;
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  EpubPageBook book;
  book.pageName = "PAGE.html";
  book.holds = [](const std::string& name) { return name.rfind("images/", 0) == 0; };
  book.linksInsidePackage = (data[0] & 1) != 0;
  const std::string page(reinterpret_cast<const char*>(data + 1), size - 1);
  DWORD icons = 0;
  const std::string out = EpubAcceptedPage(page, book, &icons);
  if (icons >> 9 != 0) std::abort();  // nine icon kinds
  if (!XmlName(EpubIdOf(page.substr(0, 64)))) std::abort();
  return 0;
}
