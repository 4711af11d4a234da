// htmlclean: parses an HTML file through the engine's file entry with the
// presentation clean-up, and prints the repaired document to standard
// output. Diagnostics go to standard error.
#include "htmlparse/html_tree.h"
#include "htmlparse/output_sink.h"
#include "htmlparse/parse_entries.h"
#include "htmlparse/parser_settings.h"
#include "htmlparse/tree_printer.h"
#include "nnotes/log.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: htmlclean [--xhtml] [--options \"...\"] FILE.html\n"
               "  parses, cleans and prints FILE; exit 0 when the parse reported no error\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool xhtml = false;
  std::string options;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--xhtml") == 0) {
      xhtml = true;
    } else if (std::strcmp(argv[i], "--options") == 0 && i + 1 < argc) {
      options = argv[++i];
    } else if (argv[i][0] == '-' || path != nullptr) {
      return Usage();
    } else {
      path = argv[i];
    }
  }
  if (path == nullptr) return Usage();
  // Log lines are diagnostics: standard error, never mixed into the page.
  nn::SetLogEcho(false);
  nn::StartLogCapture();
  options += " clean";
  if (xhtml) options += " asxhtml";
  HtmlParseTarget target{};
  std::uint16_t status = ParseHTMLFromFile(path, options.c_str(), &target);
  const ParserThreadState& state = ParserState();
  std::fprintf(stderr, "htmlclean: %s: status %u, %u warnings, %u errors\n", path, status, state.warningTotal,
               state.errorTotal);
  if (target.root != nullptr && (status == 0 || status == 14409)) {
    ParserOutputSink sink{};
    sink.encoding = static_cast<std::uint32_t>(ParserOption(OptCharEncoding));
    sink.file = stdout;
    PrintTreeAsXml(&sink, 0, 0, target.lexer, target.root);
    FlushLineIfPending(&sink, 0);
    if (sink.failed != 0) std::fprintf(stderr, "htmlclean: out of memory while printing\n");
  }
  ReleaseParseTarget(&target);
  std::fputs(nn::CapturedLog(), stderr);
  nn::StopLogCapture();
  return status == 0 && state.errorTotal == 0 ? 0 : 1;
}
