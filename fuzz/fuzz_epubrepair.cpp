// The repair of an ePub page that holds pass-through HTML: the bytes as the
// rendered page, parsed whole and printed back. A page the repair gives
// back must be a well-formed XML document, as libxml2 reads it without
// recovery, network or DTD; a page it refuses gives nothing back.
#include "fuzz_support.h"

#include "writer/epub_page.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// libxml2's messages go nowhere: the last error is read from its context.
void Quiet(void*, const char*, ...) {}

// Empty when the text is a well-formed XML document, else libxml2's reason.
std::string NotWellFormed(const std::string& text) {
  xmlParserCtxtPtr context = xmlNewParserCtxt();
  if (context == nullptr) std::abort();
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  xmlDocPtr doc = xmlCtxtReadMemory(context, text.data(), static_cast<int>(text.size()), "page.xhtml", nullptr,
                                    options);
  std::string why;
  if (doc == nullptr || context->wellFormed == 0) {
    const xmlError* error = xmlCtxtGetLastError(context);
    why = error != nullptr && error->message != nullptr ? error->message : "no document";
    if (error != nullptr) why = "line " + std::to_string(error->line) + ": " + why;
  }
  if (doc != nullptr) xmlFreeDoc(doc);
  xmlFreeParserCtxt(context);
  return why;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nnfuzz::Setup();  // the repair's log lines go to the scratch directory
  static const bool ready = [] {
    xmlInitParser();
    xmlSetGenericErrorFunc(nullptr, Quiet);
    return true;
  }();
  (void)ready;
  const std::string page(reinterpret_cast<const char*>(data), size);
  std::string repaired = "left over";
  if (!EpubRepairedPage(page, "PAGE.html", &repaired)) {
    if (!repaired.empty()) std::abort();  // a refused page gives nothing back
    return 0;
  }
  const std::string why = NotWellFormed(repaired);
  if (!why.empty()) {
    std::fprintf(stderr, "repaired page is not well-formed XML (%s):\n%s\n", why.c_str(), repaired.c_str());
    std::abort();
  }
  return 0;
}
