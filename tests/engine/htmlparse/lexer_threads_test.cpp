// Two threads tokenising at once, each under its own settings, get what
// each gets alone: settings, totals and option tables are per thread and
// the dictionaries are shared read-only.
#include "token_dump.h"

#include "htmlparse/parser_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// Tokenises an XML and an HTML input on two threads at once, 1000 rounds each, and counts the
// rounds that differ from a reference run made earlier on a thread of its own. Each round sets the
// XML option, loads the parser tables, tokenises and releases the tables, all on the thread that
// runs it.
const std::string kXmlInput =
    "<?xml version=\"1.0\"?><Record Kind=\"A\"><Item Name='x'>caf\xE9 &amp; cr\xE8me</Item>"
    "<!-- note -- here --><Data><![CDATA[a < b]]></Data><Empty/></Record>";
const std::string kHtmlInput =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><html><head>"
    "<style><!-- p { margin: 0 } --></style></head><body><P CLASS=a class=b>Hello&nbsp;there\n"
    "<img src=\"a\\b.gif\"><table><tr><td width=3>caf\xC3\xA9</td></tr></table>"
    "<a href=x name=n id=m>link</a> &bogus; <script>x = '</b>';</script></body></html>";

struct ParseRun {
  std::int32_t encoding;
  bool xml;
  const std::string* input;
};

nntest::Tokens TokeniseWith(const ParseRun& run) {
  // Set in both directions, so a run never depends on what its thread had before.
  SetParserOption(OptInputXml, run.xml ? 1 : 0);
  LoadParserTables();
  nntest::Tokens tokens = nntest::Tokenise(*run.input, ModeMixed, run.encoding, true);
  ReleaseParserTables();
  return tokens;
}

// A new thread keeps the caller's settings out of the reference. The join comes before the return,
// so the references the lambda captures stay valid while it runs.
nntest::Tokens Alone(const ParseRun& run) {
  nntest::Tokens result;
  std::thread([&] { result = TokeniseWith(run); }).join();
  return result;
}

}  // namespace

TEST(LexerThreads, ConcurrentParsesKeepTheirOwnSettings) {
  const ParseRun xml{EncodingLatin1, true, &kXmlInput};
  const ParseRun html{EncodingUtf8, false, &kHtmlInput};
  const nntest::Tokens xmlAlone = Alone(xml);
  const nntest::Tokens htmlAlone = Alone(html);
  // The settings tell the two apart: XML keeps the case of names.
  ASSERT_NE(xmlAlone.Joined().find("<Record Kind=\"A\">"), std::string::npos) << xmlAlone.Joined();
  ASSERT_NE(htmlAlone.Joined().find("<p class=\"a\" class=\"b\">"), std::string::npos) << htmlAlone.Joined();
  constexpr int kRounds = 1000;
  int xmlMismatches = 0;
  int htmlMismatches = 0;
  // Counts mismatches and leaves the checks to the main thread. Each thread has its own counter,
  // so no lock is needed, and the counters are read only after both joins.
  auto loop = [](const ParseRun& run, const nntest::Tokens& expected, int& mismatches) {
    for (int i = 0; i < kRounds; ++i) {
      nntest::Tokens got = TokeniseWith(run);
      if (got.tokens != expected.tokens || got.warnings != expected.warnings || got.errors != expected.errors)
        ++mismatches;
    }
  };
  // std::thread copies its arguments; without std::ref the counter could not bind to int&.
  std::thread a(loop, std::cref(xml), std::cref(xmlAlone), std::ref(xmlMismatches));
  std::thread b(loop, std::cref(html), std::cref(htmlAlone), std::ref(htmlMismatches));
  a.join();
  b.join();
  EXPECT_EQ(xmlMismatches, 0);
  EXPECT_EQ(htmlMismatches, 0);
}
