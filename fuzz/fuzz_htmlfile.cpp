// HTML through the parser's file entry, the HTML entry that also prints
// XHTML ("asxhtml" makes the output XML): the first byte chooses the
// options (its top bit ASCII output), the rest is written to a file of the
// scratch directory; the body's children are printed into a 4096-byte sink.
#include "fuzz_support.h"
#include "parse_print.h"

#include "htmlparse/cleanup_passes.h"
#include "htmlparse/parse_entries.h"
#include "htmlparse/parser_settings.h"

#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nnfuzz::Setup();
  if (size < 1) return 0;
  static const char* const kOptions[] = {
      "",           "asxhtml",         "clean",           "asxhtml clean", "xml asxml omit upper numeric",
      "Charset=latin1 asxhtml", "CharEncoding=raw", "asxhtml indent Wrap=0",
  };
  const char* options = kOptions[data[0] % 8];
  static const std::string path = nnfuzz::ScratchDir() + "/fuzz_input.html";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data + 1, 1, size - 1, file);
  std::fclose(file);
  // Settings persist per thread across parses: each input starts afresh.
  RestoreDefaultParserSettings();
  HtmlParseTarget target{};
  ParseHTMLFromFile(path.c_str(), options, &target);
  HtmlNode* body = FindBodyElement(target.root);
  nnfuzz::PrintAndRelease(&target, body != nullptr ? body->firstChild : nullptr, true, (data[0] & 0x80) != 0);
  return 0;
}
