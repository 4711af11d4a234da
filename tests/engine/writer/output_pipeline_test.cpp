// The output pipeline: quoted-printable, JSON and CSV against Python's
// decoders, translation into three character sets, line cutting, delivery
// to streams and part files, and the failures that keep the text.
#include "writer/output_pipeline.h"

#include "../session/session_fixture.h"
#include "NurvoRTChunk.h"
#include "chunk/chunk_state.h"
#include "chunk/host_callbacks.h"
#include "session/conversion_context.h"
#include "session/memory_pool.h"
#include "session/text_event.h"
#include "writer/output_buffer.h"
#include "support/run_program.h"
#include "support/zip_probe.h"
#include "zipstorage.h"

#include "nnotes/nls.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

using nntest::SessionTest;

namespace {

class PipelineTest : public SessionTest {
 protected:
  void TearDown() override {
    if (ctx_.Render.OutputStream != nullptr) std::fclose(ctx_.Render.OutputStream);
    ctx_.Render.OutputStream = nullptr;
    Session()->CleanupXMLProperties(&ctx_);
    SessionTest::TearDown();
  }
  // A fresh context for a rendering with these options.
  void Start(const char* options, int toFile = 0) {
    Session()->CleanupXMLProperties(&ctx_);
    ctx_ = ConversionContext{};
    Session()->PreprocessXMLProperties(&ctx_, 0, 0, "HTML", options, 0, toFile, "");
    ctx_.Render.OutputBuffer =
        static_cast<char*>(NurvoAlloc(Session(), __LINE__, "test", kOutputAreaSize, 1));
    ctx_.Render.OutputCapacity = kOutputAreaSize;
    ctx_.Render.WritePosition = ctx_.Render.OutputBuffer;
  }
  // Appends LMBCS text as a writer does.
  void Append(const std::string& lmbcs) {
    std::memcpy(ctx_.Render.WritePosition, lmbcs.data(), lmbcs.size());
    ctx_.Render.WritePosition += lmbcs.size();
  }
  STATUS Trio(DWORD final) {
    if ((ctx_.Options.MainFlags & kMainTranslate) != 0) {
      if (STATUS s = TranslateOutputBuffer(&ctx_, 0)) return s;
    }
    if ((ctx_.Options.EncodingFlags & kEncodeAny) != 0) {
      if (STATUS s = EncodeOutputBuffer(&ctx_, final)) return s;
    }
    return FlushOutputBuffer(&ctx_, final);
  }
  // Runs the trio on text and returns what stays in the buffer.
  std::string Render(const std::string& lmbcs, DWORD final = 1) {
    Append(lmbcs);
    EXPECT_EQ(Trio(final), 0);
    return Buffer();
  }
  // Empties the buffer as a delivery does.
  void Clear() {
    std::memset(ctx_.Render.OutputBuffer, 0, kOutputAreaSize);
    ctx_.Render.WritePosition = ctx_.Render.OutputBuffer;
  }
  std::string Buffer() const {
    return std::string(ctx_.Render.OutputBuffer, ctx_.Render.WritePosition);
  }
  std::string Python(const std::string& script, const std::string& input) {
    nntest::WriteTextFile(DataFile("py.in"), input);
    nntest::ProgramResult r = nntest::RunProgram({"python3", "-c", script}, DataDir(),
                                                 DataFile("py.in"));
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  // One run of the trio over text at a line length, in one or two
  // flushes; the statuses, what reached the stream (when there is one) and
  // what stays in the buffer.
  std::string CutRun(const char* options, WORD length, const std::string& text, bool stream, bool split) {
    Start(options);
    ctx_.Options.LineLength = length;
    char* streamed = nullptr;
    std::size_t streamedSize = 0;
    if (stream) ctx_.Render.OutputStream = open_memstream(&streamed, &streamedSize);
    std::string result;
    const std::size_t half = split ? text.size() / 2 : text.size();
    Append(text.substr(0, half));
    if (split) result += "status " + std::to_string(Trio(0)) + "|" + Buffer() + "|";
    Append(text.substr(half));
    result += "status " + std::to_string(Trio(1)) + "|" + Buffer();
    if (stream) {
      std::fclose(ctx_.Render.OutputStream);
      ctx_.Render.OutputStream = nullptr;
      result += "|" + std::string(streamed, streamedSize);
      std::free(streamed);
    }
    return result;
  }
  // The line scan by bit masks against the byte-wise one over every case
  // of ForEachCut.
  template <std::size_t O, std::size_t L>
  void ExpectMaskedScanMatches(const std::vector<std::string>& texts, const char* const (&options)[O],
                               const WORD (&lengths)[L]);
  ConversionContext ctx_{};
};

std::string Lmbcs(const char* utf8) { return nn::Utf8ToLmbcs(utf8); }

TEST_F(PipelineTest, QuotedPrintableDecodesToTheInput) {
  if (!nntest::HavePython()) GTEST_SKIP() << "python3 not available";
  std::string long1(150, 'x');
  std::string words;
  for (int i = 0; i < 40; ++i) words += "word" + std::to_string(i) + (i % 7 == 6 ? ", " : " ");
  std::string in = "From here: a=b, c==d\tand a tab\n" + long1 + "\n" + words +
                   "\r\ncafé Grüße € 日本語 " + words + "\n\nblank at end \n" +
                   "<p class=\"x\">" + words + "</p>\r\r" + "=\n";
  std::string lmbcs = Lmbcs(in.c_str());
  // Expected: line ends CR LF, tabs three blanks.
  std::string expected;
  for (std::size_t i = 0; i < lmbcs.size(); ++i) {
    char ch = lmbcs[i];
    if (ch == '\t') {
      expected += "   ";
    } else if (ch == '\r' && i + 1 < lmbcs.size() && lmbcs[i + 1] == '\n') {
      expected += "\r\n";
      ++i;
    } else if (ch == '\r' || ch == '\n') {
      expected += "\r\n";
    } else {
      expected += ch;
    }
  }
  Start("ContentTransferEncoding=quoted-printable");
  std::string out = Render(lmbcs);
  std::string script =
      "import quopri,sys\n"
      "data=open(sys.argv[1],'rb').read(); expected=open(sys.argv[2],'rb').read()\n"
      "lines=data.split(b'\\r\\n')\n"
      "print('longest', max(len(l) for l in lines))\n"
      "print('bare-lf', sum(l.count(b'\\n') for l in lines))\n"
      "print('same', quopri.decodestring(data)==expected)\n";
  nntest::WriteTextFile(DataFile("qp.out"), out);
  nntest::WriteTextFile(DataFile("qp.expected"), expected);
  nntest::ProgramResult r = nntest::RunProgram(
      {"python3", "-c", script, DataFile("qp.out"), DataFile("qp.expected")}, DataDir());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("bare-lf 0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("same True"), std::string::npos) << r.out << out;
  int longest = std::atoi(r.out.c_str() + r.out.find("longest ") + 8);
  EXPECT_LE(longest, 76) << out;
  EXPECT_NE(out.find("=46rom here"), std::string::npos);
}

TEST_F(PipelineTest, QuotedPrintableCases) {
  // The last line ends with a line end too. Where the scan met a break
  // before the end of the text, the line is cut there.
  const struct { const char* in; const char* out; } cases[] = {
      {"the words From here\n", "the words =46rom here\r\n"},
      {"ends with From", "ends with=\r\n From\r\n"},
      {"a=b", "a=3Db\r\n"},
      {"a=\r\nb", "a=3D\r\nb\r\n"},
      {"a\n\nb", "a\r\n\r\nb\r\n"},
      {"a\r\rb", "a\r\n\r\nb\r\n"},
      {"a\r\nb", "a\r\nb\r\n"},
      {"blank \nx", "blank=20\r\nx\r\n"},
      {"tab\tx", "tab =20=\r\n x\r\n"},
      {"\x7f\x01", "=7F=01\r\n"},
      {"xyFrom z\n", "xy=46rom z\r\n"},  // inside a run of plain characters
      {"xyFrog=1\n", "xyFrog=3D1\r\n"},
      // Runs longer than sixteen bytes: a blank as the sixteenth before a
      // line end, "From " and escapes inside the run, LMBCS bytes.
      {"0123456789abcde \nnext", "0123456789abcde=20\r\nnext\r\n"},
      {"0123456789abcdef \n", "0123456789abcdef=20\r\n"},
      {"xxxxxxxxxxxxxxxxxxFrom y=z=\n", "xxxxxxxxxxxxxxxxxx=46rom y=3Dz=3D\r\n"},
      {"ab\x81" "cd\xE1\x7F" "efghijklmnopqrstu\xFF", "ab=81cd=E1=7Fefghijklmnopqrstu=FF\r\n"},
  };
  for (const auto& c : cases) {
    Start("ContentTransferEncoding=quoted-printable");
    EXPECT_EQ(Render(c.in), c.out) << c.in;
  }
  // Translated text: each byte of a character of several bytes escaped,
  // a run going on after it.
  Start("ContentTransferEncoding=quoted-printable Translation=Yes Charset=UTF-8");
  EXPECT_EQ(Render(Lmbcs("caf\u00e9 = caf\u00e9 au lait, twenty bytes\n")),
            "caf=C3=A9 =3D caf=C3=A9 au lait, twenty bytes\r\n");
  // On short lines the cuts fall after whole escapes of such characters.
  Start("ContentTransferEncoding=quoted-printable Translation=Yes Charset=UTF-8");
  ctx_.Options.LineLength = 10;
  EXPECT_EQ(Render(Lmbcs("ab\u00e9\u00e9\u00e9cd\n")), "ab=C3=A9=\r\n=C3=A9=\r\n=C3=A9=\r\ncd\r\n");
  // Thirty letters on lines of ten: hard cuts with soft breaks.
  Start("ContentTransferEncoding=quoted-printable");
  ctx_.Options.LineLength = 10;
  std::string ten(10, 'q');
  EXPECT_EQ(Render(std::string(30, 'q')), ten + "=\r\n" + ten + "=\r\n" + ten + "\r\n");
  // An escape is never split by a cut.
  Start("ContentTransferEncoding=quoted-printable");
  ctx_.Options.LineLength = 10;
  EXPECT_EQ(Render("qqqqqqqq==="), "qqqqqqqq=\r\n=3D=3D=3D\r\n");
}

// Text that meets every rule of the quoted-printable encoder and of the
// line cutter, as UTF-8.
std::vector<std::string> CuttingTexts() {
  std::vector<std::string> texts = {
      "",
      " ",
      "=",
      "From ",
      "F",
      "\n",
      "\r",
      "\r\n",
      "a \r\nb \rc \nd ",
      std::string(200, 'w'),
      std::string(200, '='),
      std::string(200, ' ') + "x",
      "xxxxxxxxxxxxxxxxFrom From Fro\nFrom\tFrom=From",
      "tab\tbefore\t\nend\t",
      std::string("nul\0inside\0\0text", 16),
      "<p class=\"c1\">Gr\u00fc\u00dfe aus K\u00f6ln = caf\u00e9</p>\r\n",
      "<a href=\"x\">link</a><b>bold</b><br><br/> <i>x</i> ;<p style=\"a:b;c:d;e:f\">",
      "caf\u00e9 \u20ac \u65e5\u672c\u8a9e \u3c20 \x7f end \x01\x02 \x1f",
      // A line that ends inside a closing tag after a blank: the next line's
      // ">" does not close a closing tag, so its cut falls at the blank after.
      std::string(40, 'a') + "</x y\r\n" + std::string(45, 'c') + ">" + std::string(10, 'd') + " " +
          std::string(40, 'e') + "\r\n",
      std::string(40, 'a') + "</x\r\n" + std::string(45, 'c') + ">" + std::string(10, 'd') + " " +
          std::string(40, 'e') + "\r\n",
  };
  // Long words and escapes around every column of a 72-byte line, and
  // random text drawn from the bytes the rules look at.
  for (int at = 64; at < 78; ++at) {
    texts.push_back(std::string(at, 'a') + "=b c=" + std::string(80, 'd') + "\r\n" + std::string(at, 'e') + "  \n");
    texts.push_back(std::string(at, 'a') + "\u00e9\u00e9 <x> " + std::string(at, 'b') + "</x>\r\n");
    // CR LF pairs across the ends of blocks of 16 and of 64 bytes.
    texts.push_back(std::string(at - 2, 'r') + "\r\n" + std::string(at, 's') + "=\r\n" + std::string(70, 't'));
    // Line feeds around the end of a line, in and out of a tag.
    texts.push_back("<i " + std::string(at - 3, 'f') + "\n" + std::string(at, 'g') + "> h\r\n" + std::string(9, 'k') + "\n");
  }
  const char kPieces[][8] = {"a", "bc", " ", "  ", "<", ">", "</", "<br", ";", "=", "\n", "\r", "\r\n",
                             "\t", "F", "From ", "\u00e9", "\u20ac", "\x7f", "\x01", "xyz", "<p>", "</p>"};
  unsigned seed = 7;
  for (int t = 0; t < 40; ++t) {
    std::string text;
    const int pieces = 1 + int(seed % 600);
    for (int k = 0; k < pieces; ++k) {
      seed = seed * 1103515245u + 12345u;
      text += kPieces[(seed >> 16) % (sizeof kPieces / sizeof kPieces[0])];
    }
    texts.push_back(text);
  }
  return texts;
}

// One case of the cutting comparisons: a text (in the platform's set; utf8
// as written), an option text, a line length, to a stream or a buffer, in
// one flush or split in two.
struct CutCase {
  const std::string& utf8;
  const std::string& text;
  const char* options;
  WORD length;
  bool stream, split;
};

std::ostream& operator<<(std::ostream& out, const CutCase& k) {
  return out << k.options << " line " << k.length << (k.stream ? " stream" : "") << (k.split ? " split" : "")
             << " text " << k.utf8;
}

// Calls each(case) for every text, option text, line length and the four
// forms, until a check fails fatally.
template <std::size_t O, std::size_t L, typename Each>
void ForEachCut(const std::vector<std::string>& texts, const char* const (&options)[O], const WORD (&lengths)[L],
                Each each) {
  for (const std::string& utf8 : texts) {
    const std::string text = nn::Utf8ToLmbcs(utf8);
    for (const char* o : options) {
      for (WORD length : lengths) {
        for (int form = 0; form < 4; ++form) {
          each(CutCase{utf8, text, o, length, (form & 1) != 0, (form & 2) != 0});
          if (::testing::Test::HasFatalFailure()) return;
        }
      }
    }
  }
}

template <std::size_t O, std::size_t L>
void PipelineTest::ExpectMaskedScanMatches(const std::vector<std::string>& texts, const char* const (&options)[O],
                                           const WORD (&lengths)[L]) {
  const LineScanPath was = LineScanCurrentPath();
  ForEachCut(texts, options, lengths, [&](const CutCase& k) {
    ASSERT_TRUE(LineScanUsePath(LineScanPath::kBytewise));
    const std::string expected = CutRun(k.options, k.length, k.text, k.stream, k.split);
    for (LineScanPath path : {LineScanPath::kMasks, LineScanPath::kWideMasks}) {
      if (!LineScanUsePath(path)) continue;
      ASSERT_EQ(CutRun(k.options, k.length, k.text, k.stream, k.split), expected) << "path " << int(path) << ": " << k;
    }
  });
  LineScanUsePath(was);
  // The two narrower paths run everywhere; none but the three can be chosen.
  EXPECT_TRUE(LineScanPathAvailable(LineScanPath::kBytewise));
  EXPECT_TRUE(LineScanPathAvailable(LineScanPath::kMasks));
  EXPECT_FALSE(LineScanUsePath(static_cast<LineScanPath>(3)));
  EXPECT_EQ(LineScanCurrentPath(), was);
}

// The block-wise quoted-printable encoder and line scan against the
// byte-wise code they stand in for: the same statuses and the same bytes,
// for text that meets every rule of the encoder and the cutter, at line
// lengths around the escapes and breaks, in partial and final flushes, to
// buffers and to streams, plain and translated.
TEST_F(PipelineTest, QuotedPrintableBlocksMatchTheBytewiseCode) {
  const std::vector<std::string> texts = CuttingTexts();
  const char* const kOptions[] = {
      "ContentTransferEncoding=quoted-printable",
      "ContentTransferEncoding=quoted-printable AddNewlines=Yes",
      "ContentTransferEncoding=quoted-printable Translation=Yes Charset=UTF-8",
      "ContentTransferEncoding=quoted-printable Translation=Yes Charset=ISO-8859-1",
  };
  const WORD kLengths[] = {0, 2, 10, 72, 150, 1200};
  auto run = [&](QuotedPrintablePath path, const char* options, WORD length, const std::string& text,
                 bool stream, bool split) {
    const QuotedPrintablePath was = QuotedPrintableCurrentPath();
    EXPECT_TRUE(QuotedPrintableUsePath(path));
    std::string result = CutRun(options, length, text, stream, split);
    QuotedPrintableUsePath(was);
    return result;
  };
  int compared = 0;
  ForEachCut(texts, kOptions, kLengths, [&](const CutCase& k) {
    const std::string expected = run(QuotedPrintablePath::kBytewise, k.options, k.length, k.text, k.stream, k.split);
    for (QuotedPrintablePath path : {QuotedPrintablePath::kTables, QuotedPrintablePath::kCompress}) {
      if (!QuotedPrintablePathAvailable(path)) continue;
      ASSERT_EQ(run(path, k.options, k.length, k.text, k.stream, k.split), expected) << "path " << int(path) << ": " << k;
      ++compared;
    }
  });
  EXPECT_GT(compared, 0);
  // The byte-wise path runs everywhere; none but the three can be chosen.
  EXPECT_TRUE(QuotedPrintablePathAvailable(QuotedPrintablePath::kBytewise));
  EXPECT_FALSE(QuotedPrintableUsePath(static_cast<QuotedPrintablePath>(3)));
}

// The line scans of markup and text that find the bytes they act on by bit
// masks (16 or 32 bytes to a compare, where the CPU has them) against the
// byte-wise scan: the same statuses and lines for the same texts, words
// longer than a mask and tags across the masks' ends, at line lengths from
// 2 to past the text, with every kind of line end, plain and translated.
TEST_F(PipelineTest, MarkupLineScanMatchesTheBytewiseCode) {
  std::vector<std::string> texts = CuttingTexts();
  for (int at = 60; at < 70; ++at) {
    texts.push_back(std::string(at, 'w') + "<td style=\"a:b; c:d\">" + std::string(130, 'x') + " y</td>\n" +
                    std::string(at, ' ') + "<br /> ;z");
  }
  const char* const kOptions[] = {"", "AddNewlines=Yes", "AddNewlines=NL", "AddNewlines=CRLF",
                                  "Translation=Yes Charset=UTF-8 AddNewlines=CRLF"};
  const WORD kLengths[] = {2, 10, 72, 150, 256, 1200};
  ExpectMaskedScanMatches(texts, kOptions, kLengths);
}

// The same for long markup and text of one-byte characters, whose lines
// are scanned 64 columns at a time: tags, "<br" after ">", closing tags
// with blanks in them, ";" in and out of tags, blanks next to tags and
// line feeds fall at every column of a line and across the ends of the
// blocks of 64; texts with and without line feeds, words longer than a
// line.
TEST_F(PipelineTest, LongMarkupLineScanMatchesTheBytewiseCode) {
  const char kPieces[][8] = {"a", "bc", " ", "  ", "<", ">", "</", "<br", "><br", "br", ";", "/", "\t",
                             "xyz", "<p>", "</p>", "</x y>", "> <", "a:b;", "\n"};
  constexpr int kKinds = sizeof kPieces / sizeof kPieces[0];
  std::vector<std::string> texts;
  unsigned seed = 11;
  for (int t = 0; t < 24; ++t) {
    std::string text;
    while (text.size() < 2500) {
      seed = seed * 1103515245u + 12345u;
      // Every other text without line feeds, so that lines run to their
      // full length.
      text += kPieces[(seed >> 16) % (t % 2 == 0 ? kKinds : kKinds - 1)];
    }
    texts.push_back(text);
  }
  std::string words, style;
  for (int i = 0; i < 300; ++i) words += "word" + std::to_string(i) + (i % 9 == 8 ? "\n" : " ");
  for (int i = 0; i < 120; ++i) style += "<td style=\"border-top:1px solid black; width:" + std::to_string(i) + "%;\">x</td>";
  // Attribute values, quoted or not, with ";" in them and around them.
  const char kValuePieces[][12] = {"a", " ", "<i", " src=\"", " style='", " t=", "\"", "'", ";", ">", "data:x;y", "\n"};
  for (int t = 0; t < 8; ++t) {
    std::string text;
    while (text.size() < 2500) {
      seed = seed * 1103515245u + 12345u;
      text += kValuePieces[(seed >> 16) % (sizeof kValuePieces / sizeof kValuePieces[0])];
    }
    texts.push_back(text);
  }
  texts.push_back(words);
  texts.push_back(style);
  texts.push_back(std::string(900, 'w') + " " + words);
  // After a first line of two bytes, each kind of break at the columns
  // around the end of a 72-byte line and of the first block of 64.
  const char* const kBreaks[] = {"</i><br />", "<b> c", "c <i>", "<x a:b;c>", "</x y>", "c> <d",
                                 "<i src=\"data:i;b,QU\" t='a;b' style=\"c:d;e\" u=v;w>"};
  for (const char* at : kBreaks) {
    for (int column = 56; column < 74; ++column) {
      texts.push_back("x\n" + std::string(column, 'a') + at + std::string(90, 'd') + " e<f>" + words);
    }
  }
  const char* const kOptions[] = {"", "AddNewlines=Yes", "Translation=Yes Charset=UTF-8"};
  const WORD kLengths[] = {2, 10, 72, 100, 150, 256, 1200};
  ExpectMaskedScanMatches(texts, kOptions, kLengths);
}

TEST_F(PipelineTest, JsonAndCsvParseBackWithPython) {
  if (!nntest::HavePython()) GTEST_SKIP() << "python3 not available";
  const std::string mixed = "He said \"hi\" / back\\slash\ttab\nnew\r\x01\x1f\b\f café 日本語 ✓";
  std::string long1, words;
  while (long1.size() < 2000) long1 += "<p style=\"a:b;c:d\">x</p> \"q\" ";
  long1.resize(2000);
  for (int i = 0; i < 400; ++i) words += "word" + std::to_string(i) + " ";
  const char* json = "import json,sys\nsys.stdout.write(json.loads(open(sys.argv[1],encoding='utf-8').read()))";
  const char* csv = "import csv,sys\nsys.stdout.write(next(csv.reader(open(sys.argv[1],encoding='utf-8',"
                    "newline='')))[0])";
  struct Case {
    const char* options;
    const char* script;
    std::string text;
  } cases[] = {
      {"JSON=Yes AddNewlines=No Translation=Yes Charset=UTF-8", json, mixed},
      {"CSV=Yes AddNewlines=No Translation=Yes Charset=UTF-8", csv, mixed},
      // At the default options (line length 256) a cell is never cut.
      {"JSON=Yes Translation=Yes Charset=UTF-8", json, long1},
      {"CSV=Yes Translation=Yes Charset=UTF-8", csv, words},
  };
  for (const Case& c : cases) {
    const std::string& text = c.text;
    Start(c.options);
    // Three partial flushes to a stream, then the final one.
    std::string path = DataFile("cell.txt");
    ctx_.Render.OutputStream = std::fopen(path.c_str(), "wb");
    ASSERT_NE(ctx_.Render.OutputStream, nullptr);
    std::string lmbcs = Lmbcs(text.c_str());
    std::size_t third = lmbcs.size() / 3;
    for (int part = 0; part < 3; ++part) {
      std::size_t from = part * third, to = part == 2 ? lmbcs.size() : (part + 1) * third;
      // Split on a character boundary.
      while (to < lmbcs.size() && nn::LmbcsCharLength(
                 reinterpret_cast<const BYTE*>(lmbcs.data() + from), to - from) == 0) ++to;
      Append(lmbcs.substr(from, to - from));
      ASSERT_EQ(Trio(0), 0) << c.options;
      third = to - from;
    }
    ASSERT_EQ(Trio(1), 0);
    std::fclose(ctx_.Render.OutputStream);
    ctx_.Render.OutputStream = nullptr;
    nntest::ProgramResult r = nntest::RunProgram({"python3", "-c", c.script, path}, DataDir());
    ASSERT_EQ(r.status, 0) << r.err << nntest::ReadTextFile(path);
    EXPECT_EQ(r.out, text) << c.options << "\n" << nntest::ReadTextFile(path);
  }
}

TEST_F(PipelineTest, TranslationIsExact) {
  const struct {
    const char* options;
    const char* utf8;
    std::string bytes;
  } cases[] = {
      {"CharsetNum=32", "Grüße, café ÿ ©", "Gr\xfc\xdf" "e, caf\xe9 \xff \xa9"},
      {"Charset=windows-1252", "€ – “quoted” … Grüße", "\x80 \x96 \x93quoted\x94 \x85 Gr\xfc\xdf" "e"},
      {"CharsetNum=171", "Grüße € 日本語 ✓", "Grüße € 日本語 ✓"},
  };
  for (const auto& c : cases) {
    Start((std::string("Translation=Yes AddNewlines=No ") + c.options).c_str());
    EXPECT_EQ(Render(Lmbcs(c.utf8)), c.bytes) << c.options;
    EXPECT_EQ(ctx_.Render.TextLength, c.bytes.size());
  }
}

// A set the platform cannot load: the text is delivered as a rendering
// without translation delivers it, a file in the native set, over every
// flush, with one log line; the steps answer 0.
TEST_F(PipelineTest, AnUnloadableSetDeliversTheTextUntranslated) {
  const std::string path = DataFile("untranslated.txt");
  const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xE2\x84\x96 \xE4\xB8\xAD \xCE\xA9";
  for (const char* set : {"CharsetNum=9999", "Charset=VISCII"}) {
    nn::StartLogCapture();
    Start((std::string("Translation=Yes AddNewlines=No ") + set).c_str());
    ctx_.Render.OutputStream = std::fopen(path.c_str(), "wb");
    ASSERT_NE(ctx_.Render.OutputStream, nullptr);
    Append(Lmbcs(text.c_str()));
    EXPECT_EQ(Trio(0), 0) << set;
    Append(Lmbcs(" <p>"));
    EXPECT_EQ(Trio(1), 0) << set;
    std::fclose(ctx_.Render.OutputStream);
    ctx_.Render.OutputStream = nullptr;
    EXPECT_EQ(nntest::ReadTextFile(path), text + " <p>") << set;
    EXPECT_EQ(LogCount("it is delivered untranslated"), 1) << set;
  }
  // Without a target the text stays, untranslated.
  Start("Translation=Yes AddNewlines=No Charset=VISCII");
  EXPECT_EQ(Render("abc"), "abc");
}

// Every cut of markup and text falls between tokens: before "<", after
// ">", before a blank outside a tag, after ";" inside a tag, after a line
// feed. A token longer than the line is left whole.
TEST_F(PipelineTest, LineCutsFallBetweenTokens) {
  const std::string w20(20, 'w'), w30(30, 'w'), w50(50, 'w'), x30(30, 'x');
  const std::string href = "<a href=\"http://example.com/" + std::string(80, 'p') + "\">";
  std::string refs;
  for (int i = 0; i < 10; ++i) refs += "&amp;";
  std::string words;  // 20 words of 5 bytes
  for (int i = 0; i < 20; ++i) words += "word" + std::to_string(i % 10);
  const char* utf8 = "Translation=Yes Charset=UTF-8";
  const struct {
    const char* options;
    WORD length;
    DWORD lineEnds;
    std::string in, out;  // UTF-8; the input goes in as LMBCS
  } cases[] = {
      // A break recorded before the end of the text still ends a line.
      {"", 20, 0, "hello world", "hello\r\n world"},
      {"", 20, kMainLfLineEnds, "hello world", "hello\n world\n"},
      {"", 20, kMainCrLfLineEnds, "hello world", "hello\r\n world\r\n"},
      // Runs of letters stay one line, line ends or not.
      {"", 20, 0, w50, w50},
      {"", 20, kMainLfLineEnds, w50, w50 + "\n"},
      {"", 20, kMainCrLfLineEnds, w30, w30 + "\r\n"},
      {"", 20, 0, "a " + w30 + " b", "a\r\n " + w30 + "\r\n b"},
      {"", 20, kMainLfLineEnds, "a " + w30 + " b", "a\n " + w30 + "\n b\n"},
      // A long tag name, long style attributes with and without ";".
      {"", 20, 0, "<" + x30 + ">text</" + x30 + ">", "<" + x30 + ">\r\ntext\r\n</" + x30 + ">\r\n"},
      {"", 20, kMainLfLineEnds, "<p style=\"margin-right:2%;font-family:sans-serif\">x</p>",
       "<p style=\"margin-right:2%;\nfont-family:sans-serif\">\nx</p>\n"},
      {"", 20, 0, "<p style=\"font-family:sans-serif\">x</p>",
       "<p style=\"font-family:sans-serif\">\r\nx</p>\r\n"},
      {"", 20, kMainLfLineEnds, "<p STYLE='margin-right:2%;font-family:sans-serif'>x</p>",
       "<p STYLE='margin-right:2%;\nfont-family:sans-serif'>\nx</p>\n"},
      // A ";" in any other value is no place for a line end: a data:
      // address, an href with references, a title, an unquoted value.
      {"", 20, kMainLfLineEnds, "<img src=\"data:image/gif;base64," + w30 + "\" alt=\"x\">",
       "<img src=\"data:image/gif;base64," + w30 + "\" alt=\"x\">\n"},
      {"", 20, kMainLfLineEnds, "<a href='p?a=1&amp;b=2&amp;c=3&amp;d=4'>x</a>",
       "<a href='p?a=1&amp;b=2&amp;c=3&amp;d=4'>\nx</a>\n"},
      {"", 20, kMainLfLineEnds, "<b title=\"A &amp; B;C;D;E;F\" style=\"a:b;c:d\">x</b>",
       "<b title=\"A &amp; B;C;D;E;F\" style=\"a:b;\nc:d\">x</b>\n"},
      {"", 20, kMainLfLineEnds, "<img src=data:image/gif;base64," + w30 + " alt=x>",
       "<img src=data:image/gif;base64," + w30 + " alt=x>\n"},
      // A ";" between attributes still may.
      {"", 20, kMainLfLineEnds, "<x a:b;c:d;e:f;g:h;i:j>y", "<x a:b;c:d;e:f;g:h;\ni:j>\ny\n"},
      // The link before a bold tag: cut before its closing tag, not in it.
      {"", 20, 0, "<a href=\"x\">link</a><b>bold</b>", "<a href=\"x\">link\r\n</a><b>bold</b>\r\n"},
      // References at the cut column and a run of them with no blank.
      {"", 20, 0, "aaaa bbbbbbbbbbbbb&nbsp;c dd", "aaaa\r\n bbbbbbbbbbbbb&nbsp;c\r\n dd"},
      {"", 20, kMainCrLfLineEnds, refs, refs + "\r\n"},
      // Multi-byte characters at the cut column: one whose LMBCS form holds
      // the bytes of "<" and a blank, and UTF-8 text.
      {"", 20, 0, std::string(17, 'a') + "㰠bbb ccc", std::string(17, 'a') + "㰠bbb\r\n ccc"},
      {utf8, 20, kMainCrLfLineEnds, "Grüße aus Köln und Bonn", "Grüße aus Köln\r\n und\r\n Bonn\r\n"},
      // A short line before a long token is cut after its line feed only.
      {"", 72, 0, "short\n" + std::string(100, 'y'), "short\n" + std::string(100, 'y')},
      {"", 72, kMainLfLineEnds, "<p>" + words + " " + words + "</p>",
       "<p>\n" + words + "\n " + words + "\n</p>\n"},
      {"", 72, kMainCrLfLineEnds, href + "x</a>", href + "\r\nx</a>\r\n"},
      {"", 256, kMainCrLfLineEnds, std::string(300, 'z'), std::string(300, 'z') + "\r\n"},
      {"", 256, 0, std::string(300, 'z') + " end", std::string(300, 'z') + "\r\n end"},
      {"", 0, 0, "no\r\ncut", "no\r\ncut"},
  };
  for (const auto& c : cases) {
    Start(c.options);
    ctx_.Options.LineLength = c.length;
    ctx_.Options.MainFlags |= c.lineEnds;
    std::string out = Render(Lmbcs(c.in.c_str()));
    if ((ctx_.Options.MainFlags & kMainTranslate) == 0) out = nn::LmbcsToUtf8(out);
    EXPECT_EQ(out, c.out) << c.in << " at " << c.length << ", line ends " << c.lineEnds;
  }
  // Text translated to UCS-2 is not cut: a one-byte line end would split
  // a character.
  Start("Translation=Yes CharsetNum=160 AddNewlines=CRLF");
  ctx_.Options.LineLength = 20;
  std::string ucs2 = Render(Lmbcs("<p>hello world, hello world</p>"));
  EXPECT_GE(ucs2.size(), 61u);
  EXPECT_EQ(ucs2.find_first_of("\r\n"), std::string::npos);
  // Every byte of a long text with markup arrives, whatever the cuts.
  Start("");
  std::string page;
  for (int i = 0; i < 300; ++i) page += "<td style=\"color:red;width:10px\">cell " + std::to_string(i) + "</td> ";
  std::string out = Render(page);
  std::string joined;
  for (char ch : out) {
    if (ch != '\r' && ch != '\n') joined += ch;
  }
  EXPECT_EQ(joined, page);
}

// Tokens longer than a whole flush: the line goes on across partial
// flushes without a line end inside it, and nothing loops or overruns.
TEST_F(PipelineTest, LongTokensCrossPartialFlushes) {
  const std::string word(100000, 'w');
  const std::string tag = "<img alt=\"" + std::string(70000, 'a') + "\">";
  std::string refs;
  for (int i = 0; i < 20000; ++i) refs += "&amp;";
  for (const std::string& text : {word, tag, refs}) {
    for (const char* options : {"AddNewlines=NL", "AddNewlines=CRLF", ""}) {
      Start(options);
      std::string path = DataFile("long.html");
      ctx_.Render.OutputStream = std::fopen(path.c_str(), "wb");
      ASSERT_NE(ctx_.Render.OutputStream, nullptr);
      for (std::size_t at = 0; at < text.size(); at += 30000) {
        Append(text.substr(at, 30000));
        ASSERT_EQ(Trio(0), 0) << options;
      }
      ASSERT_EQ(Trio(1), 0);
      std::fclose(ctx_.Render.OutputStream);
      ctx_.Render.OutputStream = nullptr;
      // The text whole; a line end only after the tag's ">" when line ends
      // are asked for (the last partial flush ends the text, the final one
      // has nothing left to end).
      bool lineEnds = (ctx_.Options.MainFlags & (kMainLfLineEnds | kMainCrLfLineEnds)) != 0;
      std::string expected = text + (text == tag && lineEnds ? "\n" : "");
      std::string got = nntest::ReadTextFile(path);
      std::size_t at = 0;
      while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
      EXPECT_EQ(at, expected.size()) << options << " " << text.substr(0, 20) << ": "
                                     << got.size() << " bytes, first difference "
                                     << got.substr(at > 10 ? at - 10 : 0, 40);
    }
  }
  // Line ends that would not fit the work area: 263, the text kept.
  Start("AddNewlines=CRLF");
  ctx_.Options.LineLength = 2;
  std::string pairs;
  for (int i = 0; i < 30000; ++i) pairs += "a ";
  Append(pairs);
  EXPECT_EQ(FlushOutputBuffer(&ctx_, 1), 263);
  EXPECT_EQ(Buffer(), pairs);
  EXPECT_NE(Log().find("does not fit"), std::string::npos);
}

TEST_F(PipelineTest, CsvCellsAndBase64) {
  Start("CSV=Yes AddNewlines=No");
  EXPECT_EQ(Render("a\"b"), "\"a\"\"b\"");
  // An empty cell is a pair of quotes; the final flush of a cell that was
  // never opened adds nothing.
  Start("CSV=Yes AddNewlines=No");
  EXPECT_EQ(Render(""), "\"\"");
  Start("CSV=Yes AddNewlines=No");
  EXPECT_EQ(FlushOutputBuffer(&ctx_, 1), 0);
  EXPECT_EQ(Buffer(), "");
  // A cell is closed once: a second final flush (a rendering delivered to
  // a file) adds no second quote.
  Start("JSON=Yes AddNewlines=No");
  EXPECT_EQ(Render("x"), "\"x\"");
  Clear();
  EXPECT_EQ(FlushOutputBuffer(&ctx_, 1), 0);
  EXPECT_EQ(Buffer(), "");
  // The cap cuts a cell, and the rest of the cell stays cut.
  Start("CSV=Yes AddNewlines=No");
  std::string big(40000, 'c');
  std::string first = Render(big, 0);
  EXPECT_EQ(first.size(), 1 + kCsvCellCap);
  EXPECT_EQ(ctx_.Render.CsvCellCut, 1u);
  Clear();
  EXPECT_EQ(Render("more"), "\"");
  Clear();
  ctx_.Options.FieldOpen = 1;  // the next cell
  EXPECT_EQ(Render("next"), "\"next\"");
  // Base64: lines of 76 characters ended as the output's lines are; one
  // run only with wrapping off.
  std::string run;
  for (int i = 0; i < 20; ++i) run += "TU1N";
  const std::string lined = run.substr(0, 76) + "\r\n" + run.substr(76) + "\r\n";
  for (const char* options : {"ContentTransferEncoding=base64", "ContentTransferEncoding=base64 AddNewlines=CRLF"}) {
    SCOPED_TRACE(options);
    Start(options);
    EXPECT_EQ(Render(std::string(60, 'M')), lined);
  }
  Start("ContentTransferEncoding=base64 AddNewlines=Yes");
  EXPECT_EQ(Render(std::string(60, 'M')), run.substr(0, 76) + "\n" + run.substr(76) + "\n");
  Start("ContentTransferEncoding=base64 AddNewlines=No");
  EXPECT_EQ(Render(std::string(60, 'M')), run);
}

// Base64 over several flushes is one text: no pad before its end, no line
// over 76 characters, and it decodes strictly to the bytes written, however
// the flushes cut them (pieces of 1 and 2 bytes over a group, a piece
// shorter than a line, pieces ending inside a line).
TEST_F(PipelineTest, Base64RunsOnAcrossFlushes) {
  std::string text;
  for (int i = 0; text.size() < 9000; ++i) text += "<p>line " + std::to_string(i) + " of the body</p>\n";
  const std::string check =
      "import sys, base64\n"
      "d = sys.stdin.buffer.read()\n"
      "lines = d.split(b'\\n')\n"
      "assert lines[-1] == b'', 'no line end at the end'\n"
      "assert max(len(l) for l in lines) <= 76, 'line over 76'\n"
      "assert all(len(l) == 76 for l in lines[:-2]), 'short line inside'\n"
      "sys.stdout.buffer.write(base64.b64decode(b''.join(lines), validate=True))\n";
  const std::vector<std::vector<std::size_t>> cuts = {
      {},                   // one final flush
      {1},                  // a partial flush of one byte
      {2, 4, 6000},         // two bytes short of a group, then more
      {56, 57, 58, 5000},   // around one line's bytes
      {3001, 3002, 7000},   // flushes that end inside a line
  };
  for (const auto& cut : cuts) {
    SCOPED_TRACE(::testing::PrintToString(cut));
    Start("ContentTransferEncoding=base64");
    char* streamed = nullptr;
    std::size_t streamedSize = 0;
    ctx_.Render.OutputStream = open_memstream(&streamed, &streamedSize);
    std::size_t at = 0;
    for (std::size_t end : cut) {
      Append(text.substr(at, end - at));
      at = end;
      EXPECT_EQ(Trio(0), 0);
    }
    Append(text.substr(at));
    EXPECT_EQ(Trio(1), 0);
    EXPECT_EQ(ctx_.Render.Base64CarryLength, 0u);
    std::fclose(ctx_.Render.OutputStream);
    ctx_.Render.OutputStream = nullptr;
    const std::string encoded(streamed, streamedSize);
    std::free(streamed);
    EXPECT_EQ(Python(check, encoded), text);
  }
}

TEST_F(PipelineTest, DeliveryToStreamsAndPartFiles) {
  // A stream gets LF line ends and native text.
  Start("AddNewlines=CRLF");
  std::string path = DataFile("out.html");
  ctx_.Render.OutputStream = std::fopen(path.c_str(), "wb");
  ctx_.Options.LineLength = 20;
  Append(Lmbcs("<p>Grüße aus Köln und Bonn</p>"));
  EXPECT_EQ(FlushOutputBuffer(&ctx_, 1), 0);
  EXPECT_EQ(Buffer(), "");
  std::fclose(ctx_.Render.OutputStream);
  ctx_.Render.OutputStream = nullptr;
  EXPECT_EQ(nntest::ReadTextFile(path), "<p>Grüße aus Köln\n und Bonn</p>\n");
  // Without cutting as well: native text with LF line ends.
  Start("AddNewlines=No");
  ctx_.Render.OutputStream = std::fopen(path.c_str(), "wb");
  Append(Lmbcs("Köln\r\nBonn"));
  EXPECT_EQ(FlushOutputBuffer(&ctx_, 1), 0);
  std::fclose(ctx_.Render.OutputStream);
  ctx_.Render.OutputStream = nullptr;
  EXPECT_EQ(nntest::ReadTextFile(path), "Köln\nBonn");

  // Partial flushes of a to-file rendering go into a private part file.
  SetIni("$LarimTempDirectory", DataDir());
  EndSession();
  Start("AddNewlines=No", 1);
  ctx_.Render.PartNumber = 7;
  Append("first ");
  EXPECT_EQ(FlushOutputBuffer(&ctx_, 0), 0);
  ASSERT_NE(ctx_.Render.PartFile, nullptr);
  EXPECT_STREQ(ctx_.Render.PartFileName, "$MIME_PART_0000000700000000");
  Append("second\r\n");
  EXPECT_EQ(FlushOutputBuffer(&ctx_, 0), 0);
  std::string partPath = ctx_.Render.PartFilePath;
  EXPECT_EQ(partPath.rfind(DataDir(), 0), 0u) << partPath;
  struct stat folder;
  ASSERT_EQ(::stat(partPath.substr(0, partPath.rfind('/')).c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  CloseMimePartFile(&ctx_, 0);
  EXPECT_EQ(nntest::ReadTextFile(partPath), "first second\n");
  CloseMimePartFile(&ctx_, 1);
  EXPECT_NE(::access(partPath.c_str(), F_OK), 0);
  // RenderBegin=Yes forbids part files: the text stays.
  Start("AddNewlines=No RenderBegin=Yes", 1);
  EXPECT_EQ(Render("kept", 0), "kept");
  EXPECT_EQ(ctx_.Render.PartFile, nullptr);
}

// Streams take LF line ends: a CR goes only where an LF follows it, with
// the text cut into lines and without, translated or not.
TEST_F(PipelineTest, StreamsDropTheCrOfEachCrLf) {
  const struct {
    const char* text;
    const char* file;
  } cases[] = {
      {"a\r\nb", "a\nb"},
      {"\r\n\r\n", "\n\n"},
      {"a\rb\r", "a\rb\r"},          // lone CRs stay, the last one too
      {"\r", "\r"},
      {"a\r\r\nb", "a\nb"},          // each pass drops the CR that now stands before the LF
      {"\r\r\r\n\r", "\r\n\r"},
      {"no line ends at all", "no line ends at all"},
  };
  const std::string path = DataFile("crlf.txt");
  for (const char* options : {"AddNewlines=No", "AddNewlines=No Translation=No"}) {
    for (const auto& k : cases) {
      Start(options);
      ctx_.Render.OutputStream = std::fopen(path.c_str(), "wb");
      ASSERT_NE(ctx_.Render.OutputStream, nullptr);
      Append(k.text);
      EXPECT_EQ(FlushOutputBuffer(&ctx_, 1), 0);
      std::fclose(ctx_.Render.OutputStream);
      ctx_.Render.OutputStream = nullptr;
      EXPECT_EQ(nntest::ReadTextFile(path), k.file) << options << ": " << k.text;
    }
  }
}

// Untranslated text reaches a stream in the native character set whether
// or not it needs translating: printable ASCII, TABs and LFs in runs long
// and short, and one byte that needs the translation at each place of a
// 64-byte step and of the tail.
TEST_F(PipelineTest, StreamsGetNativeTextWhereverAByteNeedsTranslating) {
  std::string ascii = "\t\n";
  for (int b = 0x20; b < 0x80; ++b) ascii += static_cast<char>(b);
  ascii += ascii;  // 196 bytes: three steps of 64 and a tail
  const std::string path = DataFile("native.txt");
  std::vector<std::string> texts = {"", ascii, ascii.substr(0, 64), ascii.substr(0, 63)};
  for (std::size_t at : {std::size_t(0), std::size_t(15), std::size_t(63), std::size_t(64), std::size_t(130),
                         std::size_t(195)}) {
    for (const std::string& odd : {Lmbcs("é"), std::string("\r"), std::string("\x01\x82")}) {
      texts.push_back(ascii.substr(0, at) + odd + ascii.substr(at));
    }
  }
  for (const std::string& text : texts) {
    Start("AddNewlines=No Translation=No");
    ctx_.Render.OutputStream = std::fopen(path.c_str(), "wb");
    ASSERT_NE(ctx_.Render.OutputStream, nullptr);
    Append(text);
    EXPECT_EQ(FlushOutputBuffer(&ctx_, 1), 0);
    std::fclose(ctx_.Render.OutputStream);
    ctx_.Render.OutputStream = nullptr;
    std::string native(4 * text.size() + 8, '\0');
    native.resize(OSTranslate(OS_TRANSLATE_LMBCS_TO_NATIVE, text.data(), static_cast<WORD>(text.size()),
                              native.data(), static_cast<WORD>(native.size())));
    for (std::size_t cr = native.find("\r\n"); cr != std::string::npos; cr = native.find("\r\n", cr)) {
      native.erase(cr, 1);
    }
    EXPECT_EQ(nntest::ReadTextFile(path), native) << text.size() << " bytes";
  }
}

std::string eventText;
int eventCalls = 0;

TEST_F(PipelineTest, DeliveryToTheActOnTextEvent) {
  NurvoRTChunk chunk(Session(), nullptr);
  ActOnTextRoutine act = [](NurvoRTChunk*, const char* text, DWORD length) {
    ++eventCalls;
    eventText.append(text, length);
  };
  chunk.State->ActOnText = reinterpret_cast<void*>(act);
  const struct {
    const char* options;
    int callsAfterFinal;
    const char* left;
  } cases[] = {
      {"OutputToEvent=Yes AddNewlines=No", 1, "two"},
      {"OutputToEvent=Yes OutputAllToEvent=Yes AddNewlines=No", 2, ""},
      {"AddNewlines=No", 0, "onetwo"},
  };
  for (const auto& c : cases) {
    eventText.clear();
    eventCalls = 0;
    Start(c.options);
    ctx_.Render.Chunk = &chunk;
    Append("one");
    EXPECT_EQ(FlushOutputBuffer(&ctx_, 0), 0);
    Append("two");
    EXPECT_EQ(FlushOutputBuffer(&ctx_, 1), 0);
    EXPECT_EQ(eventCalls, c.callsAfterFinal) << c.options;
    EXPECT_EQ(Buffer(), c.left) << c.options;
    EXPECT_EQ(eventText + Buffer(), "onetwo") << c.options;
  }
  // Wrapped text reaches the event with its line ends.
  eventText.clear();
  Start("OutputToEvent=Yes AddNewlines=CRLF");
  ctx_.Render.Chunk = &chunk;
  ctx_.Options.LineLength = 20;
  Append("<p>eeeeeeeeeeeeeeee</p><p>eeeeeeeeee</p>");
  EXPECT_EQ(FlushOutputBuffer(&ctx_, 0), 0);
  EXPECT_EQ(eventText, "<p>eeeeeeeeeeeeeeee\r\n</p><p>eeeeeeeeee\r\n</p>\r\n");
  ctx_.Render.Chunk = nullptr;
}

// Partial and final flushes write one entry: the first opens it.
TEST_F(PipelineTest, DeliveryToAZipEntry) {
  zipstorage zip(Session());
  ASSERT_EQ(zip.Create(0, nullptr), 0);
  Start("AddNewlines=No");
  ctx_.Render.ZipPackage = &zip;
  std::strcpy(ctx_.Render.ZipEntryName, "OEBPS/page.html");
  ctx_.Render.ZipFirstWrite = 1;
  EXPECT_EQ(Render("<p>one</p>", 0), "");
  EXPECT_EQ(ctx_.Render.ZipFirstWrite, 0u);
  EXPECT_EQ(Render("<p>two</p>", 1), "");
  ctx_.Render.ZipPackage = nullptr;
  ASSERT_EQ(zip.AddEntry("OEBPS/page.html", "", 0, 0, 1, 0), 0);
  ASSERT_EQ(zip.Close(), 0);
  ASSERT_EQ(zip.WriteToFile(DataFile("page.zip").c_str()), 0);
  nntest::ZipProbeResult r = nntest::ProbeZip(DataFile("page.zip"), DataDir());
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.entries[0].name, "OEBPS/page.html");
  EXPECT_EQ(r.entries[0].bytes, "<p>one</p><p>two</p>");
}

// A context may name its chunk longer than the chunk lives (the host's
// handler may destroy it): with the event routine stored (a chunk was made
// in this process), a chunk that is gone, or a pointer that is no chunk of
// the session, gets no event; the text stays, with a log line.
TEST_F(PipelineTest, EventsReachOnlyLiveChunks) {
  auto* gone = new NurvoRTChunk(Session(), nullptr);
  ASSERT_NE(StoredChunkTextEvent(), nullptr);
  ActOnTextRoutine act = [](NurvoRTChunk*, const char* text, DWORD length) {
    ++eventCalls;
    eventText.append(text, length);
  };
  gone->State->ActOnText = reinterpret_cast<void*>(act);
  delete gone;
  NurvoRTChunk other(nullptr, nullptr);  // of no session
  other.State->ActOnText = reinterpret_cast<void*>(act);
  NurvoRTChunk* const named[] = {gone, reinterpret_cast<NurvoRTChunk*>(&ctx_), &other};
  for (NurvoRTChunk* chunk : named) {
    eventCalls = 0;
    Start("OutputToEvent=Yes AddNewlines=No");
    ctx_.Render.Chunk = chunk;
    Append("event text");
    EXPECT_EQ(FlushOutputBuffer(&ctx_, 0), 257);
    EXPECT_EQ(Buffer(), "event text");
    EXPECT_EQ(eventCalls, 0);
    ctx_.Render.Chunk = nullptr;
  }
  EXPECT_EQ(LogCount("bytes not delivered: the rendering's chunk is not one of the session's"), 3);
}

TEST_F(PipelineTest, FailuresKeepTheText) {
  // A collection that cannot take the text (here none was ever made, so no
  // act-on-text callback) is no event target: the text stays.
  Start("OutputToEvent=Yes AddNewlines=No");
  ctx_.Render.Collection = reinterpret_cast<NurvoCollection*>(&ctx_);  // never dereferenced
  Append("event text");
  EXPECT_EQ(FlushOutputBuffer(&ctx_, 0), 0);
  EXPECT_EQ(Buffer(), "event text");
  EXPECT_EQ(FlushOutputBuffer(&ctx_, 1), 0) << "the final flush keeps it for the caller";
  ctx_.Render.Collection = nullptr;
  // Before any chunk is made no event routine is stored.
  StoreChunkTextEvent(nullptr);
  Start("OutputToEvent=Yes AddNewlines=No");
  ctx_.Render.Chunk = reinterpret_cast<NurvoRTChunk*>(&ctx_);  // never dereferenced
  Append("event text");
  EXPECT_EQ(FlushOutputBuffer(&ctx_, 0), 257);
  EXPECT_EQ(Buffer(), "event text");
  EXPECT_NE(Log().find("no ActOnText routine stored"), std::string::npos);
  ctx_.Render.Chunk = nullptr;
  // A package with no archive open refuses the entry.
  Start("AddNewlines=No");
  zipstorage closed(Session());
  ctx_.Render.ZipPackage = &closed;
  std::strcpy(ctx_.Render.ZipEntryName, "OEBPS/page.html");
  ctx_.Render.ZipFirstWrite = 1;
  Append("zip text");
  EXPECT_EQ(FlushOutputBuffer(&ctx_, 1), 267);
  EXPECT_EQ(Buffer(), "zip text");
  EXPECT_NE(Log().find("zip entry OEBPS/page.html: 8 bytes not written (zip status -102)"), std::string::npos);
  ctx_.Render.ZipPackage = nullptr;
  // A full buffer that quoted-printable would grow past the area: 263.
  Start("ContentTransferEncoding=quoted-printable");
  Append(std::string(30000, '='));
  EXPECT_EQ(EncodeOutputBuffer(&ctx_, 0), 263);
  EXPECT_EQ(Buffer(), std::string(30000, '='));
  // A closed stream is a failure, not lost text.
  Start("AddNewlines=No");
  ctx_.Render.OutputStream = std::fopen("/dev/full", "wb");
  ASSERT_NE(ctx_.Render.OutputStream, nullptr);
  Append("lost?");
  EXPECT_EQ(FlushOutputBuffer(&ctx_, 1), 267);
  EXPECT_EQ(Buffer(), "lost?");
  EXPECT_NE(std::ferror(ctx_.Render.OutputStream), 0) << "the stream knows it failed, as after its own writes";
}

// The caller's stream gets the text after what the caller wrote to it and
// has not flushed, and is left at the end of it, ready for the caller's
// next write: a file, a file opened for appending, and a stream in memory
// (which has no descriptor). The text spans several of the stream's buffers.
TEST_F(PipelineTest, StreamsTakeTheTextAfterTheCallersOwn) {
  const std::string path = DataFile("caller.html");
  const std::string text = std::string(10000, 'x') + "end";
  char* memory = nullptr;
  std::size_t memorySize = 0;
  struct Case {
    const char* name;
    std::string before;  // in the file before it is opened
    std::function<FILE*()> open;
    std::function<std::string()> content;
  } cases[] = {
      {"file", "", [&] { return std::fopen(path.c_str(), "wb"); }, [&] { return nntest::ReadTextFile(path); }},
      {"appended file", "old;",
       [&] {
         nntest::WriteTextFile(path, "old;");
         return std::fopen(path.c_str(), "ab");
       },
       [&] { return nntest::ReadTextFile(path); }},
      {"memory", "", [&] { return ::open_memstream(&memory, &memorySize); },
       [&] { return std::string(memory, memorySize); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start("AddNewlines=No");
    FILE* stream = c.open();
    ASSERT_NE(stream, nullptr);
    std::fputs("head;", stream);
    ctx_.Render.OutputStream = stream;
    Append(text);
    EXPECT_EQ(FlushOutputBuffer(&ctx_, 0), 0);
    Append("second");
    EXPECT_EQ(FlushOutputBuffer(&ctx_, 1), 0);
    EXPECT_EQ(std::ftell(stream), static_cast<long>(c.before.size() + 5 + text.size() + 6));
    std::fputs(";tail", stream);
    ctx_.Render.OutputStream = nullptr;
    std::fclose(stream);
    EXPECT_EQ(c.content(), c.before + "head;" + text + "second;tail");
  }
  std::free(memory);
}

// A partial flush no target takes (the text stays for the caller) leaves
// the text as written: the final flush translates and encodes every byte
// once, so the result is the one a single final flush gives.
TEST_F(PipelineTest, PartialFlushWithoutATargetEncodesOnce) {
  const std::string first = Lmbcs("From the caf\u00e9: a=b, \"quoted\"\t\u20ac ");
  const std::string second = Lmbcs("and more = text \u00e9\n");
  for (const char* options : {
           "ContentTransferEncoding=quoted-printable",
           "ContentTransferEncoding=quoted-printable Translation=Yes Charset=UTF-8",
           "ContentTransferEncoding=base64 AddNewlines=CRLF",
           "Translation=Yes Charset=UTF-8",
           "CSV=Yes AddNewlines=No",
           "JSON=Yes AddNewlines=No",
       }) {
    SCOPED_TRACE(options);
    Start(options);
    const std::string whole = Render(first + second);
    Start(options);
    Append(first);
    EXPECT_FALSE(PartialFlushTakesText(&ctx_));
    EXPECT_EQ(DrainOutputBuffer(&ctx_), 0);
    EXPECT_EQ(Buffer(), first);
    EXPECT_EQ(Render(second), whole);
  }
  // With a target the partial flush delivers as before.
  Start("ContentTransferEncoding=quoted-printable");
  char* streamed = nullptr;
  std::size_t streamedSize = 0;
  ctx_.Render.OutputStream = open_memstream(&streamed, &streamedSize);
  Append("a=b");
  EXPECT_TRUE(PartialFlushTakesText(&ctx_));
  EXPECT_EQ(DrainOutputBuffer(&ctx_), 0);
  EXPECT_EQ(Buffer(), "");
  Append("c=d\n");
  EXPECT_EQ(Trio(1), 0);
  std::fclose(ctx_.Render.OutputStream);
  ctx_.Render.OutputStream = nullptr;
  EXPECT_EQ(std::string(streamed, streamedSize), "a=3Db=\nc=3Dd\n");
  std::free(streamed);
}

// Text translated to UCS-2 keeps its last character whole: its high byte
// is zero, and only a whole NUL character at the end is dropped.
TEST_F(PipelineTest, Ucs2TextKeepsItsLastCharacter) {
  const struct {
    std::string lmbcs;
    std::string ucs2;
  } cases[] = {
      {"hi", std::string("h\0i\0", 4)},
      {"a", std::string("a\0", 2)},
      {Lmbcs("caf\u00e9"), std::string("c\0a\0f\0\xe9\0", 8)},
      {std::string("hi\0", 3), std::string("h\0i\0", 4)},
  };
  for (const auto& c : cases) {
    Start("Translation=Yes CharsetNum=160 AddNewlines=No");
    EXPECT_EQ(Render(c.lmbcs), c.ucs2) << c.lmbcs;
  }
}

// Quoted-printable without line cutting (AddNewlines=No) carries no NUL
// marks: to the caller's buffer, to a stream, in a partial flush to it.
TEST_F(PipelineTest, UncutQuotedPrintableHasNoMarks) {
  const std::string text = Lmbcs("caf\u00e9 \u65e5\u672c = \u20ac\n");
  const std::string expected = "caf=C3=A9 =E6=97=A5=E6=9C=AC =3D =E2=82=AC\r\n";
  const char* options = "ContentTransferEncoding=quoted-printable Translation=Yes Charset=UTF-8 AddNewlines=No";
  Start(options);
  EXPECT_EQ(Render(text), expected);
  Start(options);
  char* streamed = nullptr;
  std::size_t streamedSize = 0;
  ctx_.Render.OutputStream = open_memstream(&streamed, &streamedSize);
  Append(text);
  EXPECT_EQ(DrainOutputBuffer(&ctx_), 0);
  Append(text);
  EXPECT_EQ(Trio(1), 0);
  std::fclose(ctx_.Render.OutputStream);
  ctx_.Render.OutputStream = nullptr;
  const std::string lf = "caf=C3=A9 =E6=97=A5=E6=9C=AC =3D =E2=82=AC\n";
  EXPECT_EQ(std::string(streamed, streamedSize), lf + lf);
  std::free(streamed);
}

}  // namespace
