// XML through the parser's XML entry: the first byte chooses the options
// (its top bit ASCII output), the rest is the document; the whole tree is
// printed into a 4096-byte sink.
#include "fuzz_support.h"
#include "parse_print.h"

#include "htmlparse/parse_entries.h"
#include "htmlparse/parser_settings.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nnfuzz::Setup();
  if (size < 1) return 0;
  static const char* const kOptions[] = {"", "numeric", "upper", "Charset=latin1", "CharEncoding=raw", "Wrap=0"};
  const char* options = kOptions[data[0] % 6];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  RestoreDefaultParserSettings();
  HtmlParseTarget target{};
  ParseXMLFromBuffer(text.data(), static_cast<std::uint32_t>(text.size()), options, &target);
  nnfuzz::PrintAndRelease(&target, target.root, false, (data[0] & 0x80) != 0);
  return 0;
}
