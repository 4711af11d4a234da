// Line cutting over every Body and $Body item of the corpus, in HTML and
// XHTML, at the default options and with AddNewlines=Yes, NL and CRLF:
// - the cut text is the text rendered without cutting, line ends aside;
// - no line end the cutter put in stands inside a name (tag, attribute,
//   character reference) or a word;
// - every XHTML page (items with pass-through HTML left out) is accepted by
//   xmllint;
// - quoted-printable output decodes (Python's quopri) to the output rendered
//   without encoding.
// The renderings go to a file, as a caller's stream gets them, so partial
// flushes are delivered as they happen.
#include "engine/item/item_fixture.h"

#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "corpus_bodies.h"
#include "session/memory_pool.h"
#include "support/run_program.h"
#include "writer/output_pipeline.h"

#include "nnotes/nnotes.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace nntest {
namespace {

const char* const kWrapSettings[] = {"", "AddNewlines=Yes", "AddNewlines=NL", "AddNewlines=CRLF"};
const char* const kLanguages[] = {"HTML", "XHTML"};
const std::string kCharset = " Translation=Yes Charset=UTF-8";

bool IsLineEnd(char ch) { return ch == '\r' || ch == '\n'; }

std::string WithoutLineEnds(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (!IsLineEnd(ch)) out += ch;
  }
  return out;
}

bool IsNameChar(char ch) {
  return std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_' || ch == '.' ||
         ch == ':' || static_cast<unsigned char>(ch) >= 0x80;
}

// The first line end of cut that the uncut text does not have and that
// stands inside a name or a word (after a name character, "<", "</", "&"
// or "&#", before a name character); "" when there is none.
std::string SplitToken(const std::string& cut, const std::string& uncut) {
  std::size_t i = 0, j = 0;
  while (i < cut.size()) {
    if (j < uncut.size() && cut[i] == uncut[j]) {
      ++i, ++j;
      continue;
    }
    if (j < uncut.size() && IsLineEnd(uncut[j])) {
      ++j;
      continue;
    }
    if (!IsLineEnd(cut[i])) return "texts differ at byte " + std::to_string(i);
    std::size_t after = i;
    while (after < cut.size() && IsLineEnd(cut[after])) ++after;
    char prev = i > 0 ? cut[i - 1] : ' ';
    char next = after < cut.size() ? cut[after] : ' ';
    if (IsNameChar(next) && (IsNameChar(prev) || prev == '<' || prev == '/' || prev == '&' || prev == '#')) {
      return cut.substr(i >= 30 ? i - 30 : 0, after - (i >= 30 ? i - 30 : 0) + 30);
    }
    i = after;
  }
  return "";
}

class CorpusLineCuttingTest : public ItemTest {
 protected:
  void SetUp() override {
    ItemTest::SetUp();
    items_ = CorpusBodyItems();
    if (items_.empty()) GTEST_SKIP() << "no corpus at " << CdCorpusDir();
  }

  // The item rendered as a whole document into a file, as a caller's
  // stream receives it.
  std::string Render(const BodyItem& body, const char* language, const std::string& options) {
    std::unique_ptr<NurvoRTItem> item = ItemOfPieces(body.pieces, body.name);
    std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk("Everything"));
    if (chunk == nullptr) {
      ADD_FAILURE() << body.name << ": no chunk";
      return "";
    }
    // Pictures saved to disk go to the test's own folder, not the current one.
    std::string all = "ImageDirectory=" + DataDir() + " " + options;
    FILE* file = std::tmpfile();
    char* rest = chunk->GenerateHTML(nullptr, language, all.c_str(), 0, nullptr, file, nullptr, nullptr);
    EXPECT_EQ(chunk->StatusWord, NOERROR) << body.name << " " << language << " " << options;
    std::string out;
    std::fflush(file);
    std::rewind(file);
    char block[4096];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) out.append(block, n);
    std::fclose(file);
    if (rest != nullptr) out += rest;
    NurvoDealloc(Session(), rest);
    return out;
  }

  std::vector<BodyItem> items_;
};

TEST_F(CorpusLineCuttingTest, CutsFallBetweenTokensAndLoseNothing) {
  for (const BodyItem& body : items_) {
    for (const char* language : kLanguages) {
      std::string uncut = Render(body, language, "AddNewlines=No" + kCharset);
      ASSERT_FALSE(uncut.empty()) << body.name;
      for (const char* wrap : kWrapSettings) {
        std::string cut = Render(body, language, wrap + kCharset);
        EXPECT_EQ(WithoutLineEnds(cut), WithoutLineEnds(uncut)) << body.name << " " << language << " " << wrap;
        EXPECT_EQ(SplitToken(cut, uncut), "") << body.name << " " << language << " " << wrap;
      }
    }
  }
}

TEST_F(CorpusLineCuttingTest, CutXhtmlIsWellFormed) {
  if (RunProgram({"xmllint", "--version"}, DataDir()).status != 0) GTEST_SKIP() << "xmllint is not installed";
  std::vector<std::string> argv = {"xmllint", "--noout", "--nonet"};
  int n = 0;
  for (const BodyItem& body : items_) {
    if (body.passThroughHtml) continue;
    for (const char* wrap : kWrapSettings) {
      std::string xhtml = Render(body, "XHTML", std::string("UseXMLEntities=Yes ") + wrap + kCharset);
      std::string path = DataDir() + "/page" + std::to_string(n++) + ".xhtml";
      std::ofstream(path, std::ios::binary) << xhtml;
      argv.push_back(path);
    }
  }
  ASSERT_GT(n, 0);
  ProgramResult r = RunProgram(argv, DataDir());
  EXPECT_EQ(r.status, 0) << r.err.substr(0, 4000);
}

// Quoted-printable at every wrap setting against the rendering without
// encoding (which then gets the paragraph line ends quoted-printable gets):
// line ends compared as LF, TABs as the encoder's three blanks, one line
// end allowed at the end. The wrap settings with line ends also add them
// after block closers, where the text without cutting has none at L = 0,
// so those compare without line ends.
TEST_F(CorpusLineCuttingTest, QuotedPrintableDecodesToTheText) {
  if (!HavePython()) GTEST_SKIP() << "python3 not available";
  std::string list;
  int n = 0;
  for (const BodyItem& body : items_) {
    for (const char* language : kLanguages) {
      std::string plain = DataDir() + "/plain" + std::to_string(n) + ".txt";
      std::ofstream(plain, std::ios::binary)
          << Render(body, language, "NewlineOnParagraph=Yes AddNewlines=No" + kCharset);
      for (const char* wrap : kWrapSettings) {
        std::string qp = DataDir() + "/qp" + std::to_string(n) + "-" + std::to_string(list.size()) + ".txt";
        std::ofstream(qp, std::ios::binary)
            << Render(body, language, std::string("ContentTransferEncoding=quoted-printable ") + wrap + kCharset);
        list += qp + "\t" + plain + "\t" + (wrap[0] != 0 ? "1" : "0") + "\t" + body.name + " " + language + " " +
                wrap + "\n";
      }
      ++n;
    }
  }
  WriteTextFile(DataFile("pairs.tsv"), list);
  const char* script =
      "import quopri,sys\n"
      "bad=0\n"
      "for line in open(sys.argv[1],encoding='utf-8'):\n"
      "  qp,plain,strip,name=line.rstrip('\\n').split('\\t')\n"
      "  d=quopri.decodestring(open(qp,'rb').read()).replace(b'\\r\\n',b'\\n').replace(b'\\r',b'\\n')\n"
      "  p=open(plain,'rb').read().replace(b'\\t',b'   ').replace(b'\\r\\n',b'\\n').replace(b'\\r',b'\\n')\n"
      "  if strip=='1':\n"
      "    d=d.replace(b'\\n',b''); p=p.replace(b'\\n',b'')\n"
      "  elif d.endswith(b'\\n') and not p.endswith(b'\\n'):\n"
      "    d=d[:-1]\n"
      "  if d!=p:\n"
      "    bad+=1\n"
      "    i=0\n"
      "    while i<min(len(d),len(p)) and d[i]==p[i]: i+=1\n"
      "    print(name, 'differs at', i, d[i-20:i+20], p[i-20:i+20])\n"
      "print('mismatches', bad)\n"
      "sys.exit(1 if bad else 0)\n";
  ProgramResult r = RunProgram({"python3", "-c", script, DataFile("pairs.tsv")}, DataDir());
  EXPECT_EQ(r.status, 0) << r.out.substr(0, 4000) << r.err;
  EXPECT_NE(r.out.find("mismatches 0"), std::string::npos) << r.out.substr(0, 4000);
}

// The block-wise quoted-printable encoder and line scan give every
// rendering the bytes the byte-wise code gives, translated or in LMBCS.
TEST_F(CorpusLineCuttingTest, QuotedPrintableBlocksMatchTheBytewiseCode) {
  const std::string kTranslations[] = {kCharset, ""};
  for (const BodyItem& body : items_) {
    for (const std::string& translation : kTranslations) {
      for (const char* wrap : kWrapSettings) {
        const std::string options = std::string("ContentTransferEncoding=quoted-printable ") + wrap + translation;
        const QuotedPrintablePath was = QuotedPrintableCurrentPath();
        QuotedPrintableUsePath(QuotedPrintablePath::kBytewise);
        const std::string expected = Render(body, "HTML", options);
        ASSERT_FALSE(expected.empty()) << body.name;
        for (QuotedPrintablePath path : {QuotedPrintablePath::kTables, QuotedPrintablePath::kCompress}) {
          if (!QuotedPrintableUsePath(path)) continue;
          EXPECT_EQ(Render(body, "HTML", options), expected) << "path " << int(path) << ": " << body.name << " " << options;
        }
        QuotedPrintableUsePath(was);
      }
    }
  }
}

// The line scans of markup that find the bytes they act on by bit masks
// (16 or 32 bytes to a compare, where the CPU has them) give every
// rendering the lines of the byte-wise scan, translated or in LMBCS.
TEST_F(CorpusLineCuttingTest, MarkupLineScanMatchesTheBytewiseCode) {
  const std::string kTranslations[] = {kCharset, ""};
  const LineScanPath was = LineScanCurrentPath();
  for (const BodyItem& body : items_) {
    for (const char* language : kLanguages) {
      for (const std::string& translation : kTranslations) {
        for (const char* wrap : kWrapSettings) {
          const std::string options = wrap + translation;
          ASSERT_TRUE(LineScanUsePath(LineScanPath::kBytewise));
          const std::string expected = Render(body, language, options);
          ASSERT_FALSE(expected.empty()) << body.name;
          for (LineScanPath path : {LineScanPath::kMasks, LineScanPath::kWideMasks}) {
            if (!LineScanUsePath(path)) continue;
            EXPECT_EQ(Render(body, language, options), expected)
                << "path " << int(path) << ": " << body.name << " " << language << " " << options;
          }
        }
      }
    }
  }
  LineScanUsePath(was);
}

} // namespace
} // namespace nntest
