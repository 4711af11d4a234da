// HTML through the buffer entry: the first byte chooses the options, the
// rest is the document; its body is printed into a 4096-byte sink.
#include "fuzz_support.h"
#include "parse_print.h"

#include "htmlparse/cleanup_passes.h"
#include "htmlparse/parse_entries.h"
#include "htmlparse/parser_settings.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nnfuzz::Setup();
  if (size < 1) return 0;
  static const char* const kOptions[] = {"", "clean", "asxhtml", "xml", "Charset=latin1", "CharEncoding=raw"};
  const char* options = kOptions[data[0] % 6];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  // Settings persist per thread across parses: each input starts afresh.
  RestoreDefaultParserSettings();
  HtmlParseTarget target{};
  ParseHTMLFromBuffer(text.data(), static_cast<std::uint32_t>(text.size()), options, &target);
  HtmlNode* body = FindBodyElement(target.root);
  nnfuzz::PrintAndRelease(&target, body != nullptr ? body->firstChild : nullptr, true, (data[0] & 0x80) != 0);
  return 0;
}
