// htmlclean: parses an HTML file through the engine's file entry with the
// presentation clean-up, and prints the repaired document to standard
// output. Diagnostics go to standard error, log lines among them: it needs
// no notes.ini and writes no file.
//
// Exit status: 0 the parse reported no error; 1 it did (or the file could
// not be read); 2 usage, or a FILE that is not there or is a folder.
#include "htmlparse/html_tree.h"
#include "htmlparse/output_sink.h"
#include "htmlparse/parse_entries.h"
#include "htmlparse/parser_settings.h"
#include "htmlparse/tree_printer.h"
#include "nnotes/log.h"
#include "nnotes/tool_output.h"
#include "input_file.h"

#include <cstdio>
#include <string>

namespace {

constexpr int kExitUsage = 2;

// The usage: on standard output when asked for (exit 0), else on standard
// error (exit 2).
int Usage(bool asked = false) {
  std::fprintf(asked ? stdout : stderr,
               "usage: htmlclean [--xhtml] [--options \"...\"] FILE.html\n"
               "  parses, cleans and prints FILE; exit 0 when the parse reported no error\n");
  return asked ? 0 : kExitUsage;
}

// A command line that cannot be run: the reason, then the usage.
int Refuse(const std::string& reason) {
  std::fprintf(stderr, "htmlclean: %s\n", reason.c_str());
  return Usage();
}

}  // namespace

// The program; main runs it.
static int Run(int argc, char** argv) {
  bool xhtml = false;
  std::string options;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") return Usage(true);
    if (a == "--xhtml") {
      xhtml = true;
    } else if (a == "--options") {
      if (i + 1 >= argc) return Refuse("--options needs a value");
      options = argv[++i];
    } else if (a[0] == '-') {
      return Refuse("unknown option '" + a + "'");
    } else if (path != nullptr) {
      return Refuse("one FILE.html at a time");
    } else {
      path = argv[i];
    }
  }
  if (path == nullptr) return Usage();
  if (const char* reason = tools::UnreadableReason(path)) {
    std::fprintf(stderr, "htmlclean: cannot read %s: %s\n", path, reason);
    return kExitUsage;
  }
  // Log lines are diagnostics: standard error, never mixed into the page,
  // and no log.txt where the tool runs.
  nn::SetLogEcho(false);
  nn::SetLogFile(false);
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
    // A page decoded from the set it declares keeps its declaration: in
    // ASCII with character references it reads right under that set too.
    sink.encoding = target.pageCharset != 0 ? static_cast<std::uint32_t>(EncodingAscii)
                                            : static_cast<std::uint32_t>(ParserOption(OptCharEncoding));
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

int main(int argc, char** argv) {
  nn::CheckStandardOutputAtExit("htmlclean");
  return nn::RunCatchingNoMemory("htmlclean", [&] { return Run(argc, argv); });
}
