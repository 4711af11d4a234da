// Page harness of the test kit (see page_harness.h).
#include "support/page_harness.h"

#include <sstream>

namespace nntest {
namespace {

struct Parts {
  std::string style;  // the style block, or empty
  std::string body;   // between "<body>" and "</body>"
};

// The first <body> and the last </body> bound the body. When either is missing or they are out of
// order, the whole input becomes the body and style stays empty. The match is exact, so a body tag
// with attributes counts as missing.
Parts Split(const std::string& rendered) {
  Parts p;
  const std::size_t body = rendered.find("<body>");
  const std::size_t end = rendered.rfind("</body>");
  if (body == std::string::npos || end == std::string::npos || end < body) {
    p.body = rendered;
    return p;
  }
  const std::size_t style = rendered.find("<style");
  // The slice runs up to <body>, so whatever stands between the style block and that tag goes into
  // the head as well.
  if (style != std::string::npos && style < body) p.style = rendered.substr(style, body - style);
  // 6 is the length of "<body>": with the tag at 10 and "</body>" at 20, the body is the 4 bytes
  // from 16.
  p.body = rendered.substr(body + 6, end - body - 6);
  return p;
}

} // namespace

std::string XhtmlPage(const std::string& rendered) {
  const Parts p = Split(rendered);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>page</title>" +
         p.style + "</head><body>" + p.body + "</body></html>\n";
}

std::string HtmlPage(const std::string& rendered) {
  const Parts p = Split(rendered);
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>page</title>" + p.style +
         "</head><body>" + p.body + "</body></html>\n";
}

std::string ValidityErrors(const std::string& errors) {
  std::stringstream in(errors);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.find("validity error") != std::string::npos) out += line + "\n";
  }
  return out;
}

} // namespace nntest
