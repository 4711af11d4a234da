// Hostile and broken input, failed allocations, and file input.
#include "token_dump.h"

#include "support/datadir.h"

#include "htmlparse/html_tree.h"
#include "htmlparse/input_stream.h"
#include "htmlparse/lexer.h"
#include "htmlparse/parser_alloc.h"
#include "htmlparse/parser_settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using nntest::Tokenise;

// Feeds the lexer and the input stream below it with broken, huge and cut-off input and checks
// that they end in an orderly way. Tokenise gives the tokens as text together with the error and
// warning counts, so most lexer checks compare strings or numbers. One test makes a single
// allocation fail at a later point on each pass, and another builds stream and lexer by hand to
// read from a file. The last two read characters straight from the stream, where line, column and
// encoding are handled.
TEST(LexerRobustness, BadInputGivesTokensAndCounts) {
  struct Case {
    const char* label;
    std::string input;
    bool large = false;  // read in one mode only
  };
  std::string manyAttributes = "<p";
  // The names repeat after 50 while the values go on: a0=0 to a49=49, then a0=50.
  for (int i = 0; i < 100000; ++i) manyAttributes += " a" + std::to_string(i % 50) + "=" + std::to_string(i);
  manyAttributes += ">x";
  std::string controls;
  // The characters are appended one by one since the first is a NUL, which would end a string
  // literal early.
  for (int c = 0; c < 32; ++c) controls += static_cast<char>(c);
  const Case cases[] = {
      {"10 MB value", "<p title=\"" + std::string(10 << 20, 'v') + "\">x", true},
      {"1 MB tag name", "<" + std::string(1 << 20, 'n') + " a=1>x", true},
      {"100 000 attributes", manyAttributes, true},
      {"runs of lt", std::string(100000, '<') + "x"},
      {"cut comment", "a<!-- b"},
      {"cut CDATA", "a<![CDATA[ b"},
      {"cut section", "a<![if b"},
      {"cut instruction", "a<?xml b"},
      {"cut tag", "a<p title='b"},
      {"cut section in a tag", "<p <% x"},
      {"cut server value", "<p a=<%=\"x"},
      {"C0 controls", "a" + controls + "b"},
      {"invalid UTF-8", "\xC3\x28\xA0\xA1\xE2\x28\xA1\xF0\x28\x8C\xBC\xFE\xFF\xED\xA0\x80"},
      {"references without end", "&#" + std::string(1000, '9') + "&" + std::string(1000, 'x')},
  };
  for (const Case& c : cases) {
    for (int mode : {ModeMixed, ModeSkipWhite, ModePreformatted, ModeRawText}) {
      // ModeMixed is first in the list, so a large input is read once and the slower repeats are
      // left out.
      if (c.large && mode != ModeMixed) break;
      nntest::Tokens got = Tokenise(c.input, mode, EncodingUtf8, true);
      EXPECT_LE(got.errors, 7u) << c.label;
    }
  }
  nntest::Tokens attrs = Tokenise(manyAttributes, ModeMixed, EncodingUtf8);
  // The two tokens are the p tag with all its attributes and the text x.
  ASSERT_EQ(attrs.tokens.size(), 2u);
  EXPECT_EQ(attrs.tokens[0].substr(0, 16), "<p a0=\"0\" a1=\"1\"");
  // 99 950 repeats of 50 names, each also unknown.
  EXPECT_EQ(attrs.warnings, 99950u + 100000u);
  nntest::Tokens cut = Tokenise("a<!-- b", ModeMixed, EncodingUtf8);
  EXPECT_EQ(cut.Joined(), R"(T"a" C"  b")");
}

TEST(LexerRobustness, EveryFailedAllocationStopsCleanly) {
  const std::string input =
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><html><head><title>t</title>"
      "<style><!-- p {x:1} --></style></head><body><p class=a id=b>x &amp; &eacute; y"
      "<img src=a.gif><!-- c --><table border><tr><td width=1>z</td></tr></table></body></html>";
  // A run without failures gives the tokens to compare with. The size check makes sure that the
  // input really exercises the lexer.
  nntest::Tokens whole = Tokenise(input, ModeMixed, EncodingUtf8, true);
  ASSERT_GT(whole.tokens.size(), 20u);
  // k moves the failure one allocation further on each pass, until a run finishes without reaching
  // it.
  for (std::uint32_t k = 0; k < 200; ++k) {
    testing::internal::CaptureStderr();
    std::uint32_t before = ParserAllocationFailures();
    FailNextParserAllocations(1, k);
    nntest::Tokens got = Tokenise(input, ModeMixed, EncodingUtf8, true);
    // The order to fail is withdrawn at once, so one that was not used up cannot strike later
    // code.
    FailNextParserAllocations(0);
    // The counter tells whether the failure struck. If it did not, k has passed the last
    // allocation, the tokens must equal the full run's, and the loop ends.
    bool failed = ParserAllocationFailures() != before;
    std::string err = testing::internal::GetCapturedStderr();
    if (!failed) {
      EXPECT_EQ(got.Joined(), whole.Joined()) << k;
      break;
    }
    // The whole text is compared, so the message must come exactly once and with nothing beside
    // it.
    EXPECT_EQ(err, "Fatal error: Out of memory!\n") << k;
    EXPECT_LE(got.tokens.size(), whole.tokens.size()) << k;
  }
}

TEST(LexerRobustness, FileInputReadsBytesAsTheyAre) {
  nntest::TempDir dir;
  std::string path = dir.File("lexer_input.html");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // The literal is split because "\xFFb" would be read as one longer hex escape.
  std::fputs("<p>a\xE9\xFF" "b</p>", f);
  std::fclose(f);
  f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  // No Tokenise call sets things up here, so the tables are loaded before the lexer is made.
  LoadParserTables();
  HtmlInputStream stream;
  InitFileStream(&stream, f, EncodingLatin1);
  HtmlLexer* lexer = CreateLexer(&stream);
  // Stream and lexer point to each other. The lexer is made from the stream, so this link can be
  // set only afterwards.
  stream.lexer = lexer;
  std::string joined;
  // A null token ends the input. Each token is described before it is released, as the description
  // reads the node.
  while (HtmlNode* token = ReadToken(lexer, ModeMixed)) {
    joined += nntest::DescribeToken(lexer, token) + " ";
    ReleaseNodeList(token);
  }
  // From a file 0xFF is the character 255, not a hard space.
  EXPECT_EQ(joined, R"(<p> T"a\xC3\xA9\xC3\xBFb" </p> )");
  // The lexer goes before the file is closed, because its stream still refers to the file.
  DestroyLexer(lexer);
  std::fclose(f);
  std::remove(path.c_str());
}

TEST(InputStream, LinesColumnsAndPushBack) {
  HtmlInputStream s;
  const char text[] = "a\nb\tc";
  // The size leaves out the literal's closing NUL, so the stream holds five bytes.
  InitMemoryStream(&s, text, sizeof text - 1, EncodingUtf8);
  EXPECT_EQ(StreamReadChar(&s), 'a');
  // Columns count from 1 and name the place of the next character, so one character read gives 2.
  EXPECT_EQ(s.column, 2);
  EXPECT_EQ(StreamReadChar(&s), '\n');
  EXPECT_EQ(s.line, 2);
  EXPECT_EQ(s.column, 1);
  // Pushing the newline back also takes the line back to 1, and reading it again must count it
  // only once.
  StreamUngetChar('\n', &s);
  EXPECT_EQ(s.line, 1);
  EXPECT_EQ(StreamReadChar(&s), '\n');
  EXPECT_EQ(s.line, 2);
  EXPECT_EQ(StreamReadChar(&s), 'b');
  EXPECT_EQ(StreamReadChar(&s), ' ');  // tab at column 2: three spaces
  EXPECT_EQ(StreamReadChar(&s), ' ');
  EXPECT_EQ(StreamReadChar(&s), ' ');
  EXPECT_EQ(StreamReadChar(&s), 'c');
  // The tab filled columns 2 to 4, so c stood in column 5 and the next character would be in 6.
  EXPECT_EQ(s.column, 6);
  EXPECT_TRUE(StreamAtEnd(&s));
  EXPECT_EQ(StreamReadChar(&s), -1);
}

TEST(InputStream, CharactersByEncoding) {
  struct Case {
    const char* label;
    std::string bytes;
    std::int32_t encoding;
    std::vector<std::int32_t> expected;
  };
  // Some values worked out: C3 A9 gives 3 * 64 + 41 = 233. ED A0 80 would be 0xD800 and F4 90 80
  // 80 would be 0x110000, and each becomes one 0xFFFD. In a cut sequence the bytes come singly, so
  // 0x82 turns into 0x201A. After the ISO-2022 shift, x (0x78) gets its high bit and reads as
  // 0xF8.
  const Case cases[] = {
      {"UTF-8 two bytes", "\xC3\xA9", EncodingUtf8, {233}},
      {"UTF-8 four bytes", "\xF0\x9F\x98\x80", EncodingUtf8, {0x1F600}},
      {"lead without followers", "\xE2x", EncodingUtf8, {0xE2, 'x'}},
      {"cut sequence", "\xE2\x82", EncodingUtf8, {0xE2, 0x201A}},
      {"surrogate", "\xED\xA0\x80", EncodingUtf8, {0xFFFD}},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", EncodingUtf8, {0xFFFD}},
      {"Latin-1 e acute", "\xE9", EncodingLatin1, {233}},
      {"Latin-1 undefined 0x81 dropped", "\x81x", EncodingLatin1, {'x'}},
      {"hard space", "\xFF", EncodingAscii, {' '}},
      {"Mac Roman", "\x8E\xDB", EncodingMac, {0xE9, 0x20AC}},
      {"raw keeps controls", "\x01\x80", EncodingRaw, {1, 0x80}},
      {"ISO-2022 shift", "\x1B$(x", EncodingIso2022, {27, '$', '(', 'x' | 0x80}},
  };
  for (const Case& c : cases) {
    // A new stream for each case keeps a shift state or pushed-back character from reaching the
    // next one.
    HtmlInputStream s;
    InitMemoryStream(&s, c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), c.encoding);
    std::vector<std::int32_t> got;
    for (std::int32_t ch; (ch = StreamReadChar(&s)) != -1;) got.push_back(ch);
    EXPECT_EQ(got, c.expected) << c.label;
  }
}
