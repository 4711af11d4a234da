// Outside check with an independent parser (html5lib): over the corpus
// rendered to HTML and XHTML and over malformed inputs, our tree holds the
// same words in the same order as html5lib's; where our parse made no
// repair but the implied title, the element nesting is the same as well.
// Printed XHTML goes through xmllint, also for the corpus's pass-through
// HTML read by the rich-text entry.
#include "engine/item/item_fixture.h"
#include "engine/writer/corpus_bodies.h"

#include "html_sources.h"
#include "parse_fixture.h"

#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "htmlimport/rich_text_entry.h"
#include "htmlparse/cleanup_passes.h"
#include "htmlparse/output_sink.h"
#include "htmlparse/parse_entries.h"
#include "htmlparse/parser_settings.h"
#include "htmlparse/tag_dictionary.h"
#include "htmlparse/tree_printer.h"
#include "records/record_list.h"
#include "session/memory_pool.h"
#include "support/cd_builder.h"
#include "support/cd_corpus.h"
#include "support/cd_kit.h"
#include "support/run_program.h"

#include "nnotes/nnotes.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace nntest {
namespace {

bool IsElement(const HtmlNode* n) { return n->type == NodeStartTag || n->type == NodeEmptyTag; }

bool IsScriptOrStyle(const HtmlNode* n) {
  return n != nullptr && (n->tag == KnownTagDef(TagScript) || n->tag == KnownTagDef(TagStyle));
}

// Text pieces in document order with a space at every element start and
// end, as html5lib_text.py writes them; split into words.
std::string TreeWords(const HtmlLexer* lexer, const HtmlNode* root) {
  std::string text;
  const HtmlNode* n = root;
  for (;;) {
    if (IsElement(n)) text += ' ';
    if (n->type == NodeText && !IsScriptOrStyle(n->parent))
      text.append(reinterpret_cast<const char*>(lexer->textBuffer) + n->textStart, n->textEnd - n->textStart);
    if (n->firstChild != nullptr) {
      n = n->firstChild;
      continue;
    }
    while (n != root && n->next == nullptr) {
      if (IsElement(n)) text += ' ';
      n = n->parent;
    }
    if (IsElement(n)) text += ' ';
    if (n == root) break;
    n = n->next;
  }
  std::string words;
  std::string word;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    unsigned char c = i < text.size() ? static_cast<unsigned char>(text[i]) : ' ';
    bool nbsp = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || nbsp) {
      if (nbsp) ++i;
      if (!word.empty()) words += word + "\n";
      word.clear();
      continue;
    }
    word += static_cast<char>(c);
  }
  return words;
}

// Depth and name of every element; tbody and the implied title left out.
std::string TreeNesting(const HtmlNode* root) {
  std::string lines;
  struct Walker {
    std::string* out;
    void Walk(const HtmlNode* n, int depth) {
      for (; n != nullptr; n = n->next) {
        if (!IsElement(n)) continue;
        if (n->tag == KnownTagDef(TagTbody)) {
          Walk(n->firstChild, depth);
          continue;
        }
        if (n->tag == KnownTagDef(TagTitle) && n->implicit) continue;
        *out += std::to_string(depth) + " " + n->element + "\n";
        Walk(n->firstChild, depth + 1);
      }
    }
  } walker{&lines};
  walker.Walk(root->firstChild, 1);
  return lines;
}

class IndependentParserTest : public HtmlSourcesTest {};

TEST_F(IndependentParserTest, WordsAndNestingAgreeWithHtml5lib) {
  std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  std::vector<Source> sources = CollectSources();
  std::vector<std::string> argv = {python, std::string(NN_SOURCE_DIR) + "/tests/engine/htmlparse/html5lib_text.py"};
  for (const Source& s : sources) argv.push_back(s.path);
  ProgramResult r = RunProgram(argv, DataDir());
  if (r.status == 3 || r.status == -1) GTEST_SKIP() << "html5lib not available";
  ASSERT_EQ(r.status, 0) << r.err;
  int nestingCompared = 0;
  for (const Source& s : sources) {
    SCOPED_TRACE(s.name);
    LexerOver over(ReadAll(s.path), EncodingUtf8);
    RecordParserReports(true);
    HtmlNode* root = ParseDocumentTree(over.lexer());
    RecordParserReports(false);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(TreeWords(over.lexer(), root), ReadAll(s.path + ".words"));
    bool onlyTitle = true;
    for (int i = 0; i < RecordedReportCount(); ++i) onlyTitle = onlyTitle && RecordedReports()[i] == 12;
    if (onlyTitle) {
      EXPECT_EQ(TreeNesting(root), ReadAll(s.path + ".nesting"));
      ++nestingCompared;
    }
    ReleaseNodeList(root);
  }
  EXPECT_GE(sources.size(), HaveCorpus() ? 41u : std::size(kMalformed));
  EXPECT_GT(nestingCompared, 0);
}

// The printer's output read back by html5lib: the words of our tree (after
// the buffer entry's passes) in the same order, and where our parse made no
// repair but the implied title, the same nesting.
TEST_F(IndependentParserTest, PrintedOutputReadsBackTheSame) {
  std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  std::vector<Source> sources = CollectSources();
  struct Printed {
    std::string name, path, words, nesting;
    bool compareNesting;
  };
  std::vector<Printed> printed;
  std::vector<unsigned char> buffer(8 << 20);
  for (const Source& s : sources) {
    RestoreDefaultParserSettings();
    std::string input = ReadAll(s.path);
    HtmlParseTarget target{};
    RecordParserReports(true);
    std::uint16_t status = ParseHTMLFromBuffer(input.c_str(), static_cast<std::uint32_t>(input.size()), "", &target);
    RecordParserReports(false);
    if (status != 0) {
      ReleaseParseTarget(&target);
      continue;
    }
    bool onlyTitle = true;
    for (int i = 0; i < RecordedReportCount(); ++i) onlyTitle = onlyTitle && RecordedReports()[i] == 12;
    ParserOutputSink sink{};
    sink.encoding = EncodingUtf8;
    InitMemoryOutput(&sink, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    PrintTreeAsXml(&sink, 0, 0, target.lexer, target.root);
    FlushLineIfPending(&sink, 0);
    EXPECT_EQ(sink.overflow, 0u) << s.name;
    std::string path = s.path + ".printed.html";
    std::ofstream(path, std::ios::binary) << std::string(reinterpret_cast<char*>(buffer.data()), sink.count);
    printed.push_back({s.name, path, TreeWords(target.lexer, target.root), TreeNesting(target.root), onlyTitle});
    ReleaseParseTarget(&target);
  }
  RestoreDefaultParserSettings();
  std::vector<std::string> argv = {python, std::string(NN_SOURCE_DIR) + "/tests/engine/htmlparse/html5lib_text.py"};
  for (const Printed& p : printed) argv.push_back(p.path);
  ProgramResult r = RunProgram(argv, DataDir());
  if (r.status == 3 || r.status == -1) GTEST_SKIP() << "html5lib not available";
  ASSERT_EQ(r.status, 0) << r.err;
  int nestingCompared = 0;
  for (const Printed& p : printed) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(p.words, ReadAll(p.path + ".words"));
    if (p.compareNesting) {
      // Our nesting leaves an implied title out; printed, it is a title.
      std::string theirs = ReadAll(p.path + ".nesting");
      std::size_t title = theirs.find("\n3 title\n");
      if (title != std::string::npos && p.nesting.find("\n3 title\n") == std::string::npos)
        theirs.erase(title, std::strlen("\n3 title"));
      EXPECT_EQ(p.nesting, theirs);
      ++nestingCompared;
    }
  }
  EXPECT_GE(printed.size(), HaveCorpus() ? 41u : std::size(kMalformed));
  EXPECT_GT(nestingCompared, 0);
}

// Printed body children inside an XHTML 1.0 Transitional page that declares
// the v, w and o prefixes.
std::string XhtmlBodyPage(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:v=\"urn:schemas-microsoft-com:vml\" "
         "xmlns:w=\"urn:schemas-microsoft-com:office:word\" xmlns:o=\"urn:schemas-microsoft-com:office:office\">\n"
         "<head><title>t</title></head><body>\n" +
         body + "</body></html>\n";
}

bool HasSectionsOrInstructions(const HtmlNode* node) {
  for (; node != nullptr; node = node->next) {
    if (node->type == NodeProcessingInstruction || node->type == NodeCdata || node->type == NodeSection ||
        node->type == NodeAsp || node->type == NodeJste || node->type == NodePhp)
      return true;
    if (HasSectionsOrInstructions(node->firstChild)) return true;
  }
  return false;
}

// The body's children printed by the file entry as XHTML, inside an XHTML
// 1.0 Transitional page that declares the v, w and o prefixes: well-formed
// with the DTD's entities for xmllint (inputs with sections or
// instructions left out).
TEST_F(IndependentParserTest, PrintedXhtmlBodiesPassXmllint) {
  const std::string dtds = "/usr/share/xml/w3c-sgml-lib/schema/dtd/catalog.xml";
  if (access("/usr/bin/xmllint", X_OK) != 0 || access(dtds.c_str(), R_OK) != 0)
    GTEST_SKIP() << "xmllint or w3c-sgml-lib not installed";
  std::vector<Source> sources = CollectSources();
  std::vector<unsigned char> buffer(8 << 20);
  std::vector<std::string> argv = {"env", "XML_CATALOG_FILES=" + dtds, "xmllint", "--noout", "--nonet", "--loaddtd"};
  for (const Source& s : sources) {
    RestoreDefaultParserSettings();
    HtmlParseTarget target{};
    if (ParseHTMLFromFile(s.path.c_str(), "asxhtml", &target) != 0 || HasSectionsOrInstructions(target.root)) {
      ReleaseParseTarget(&target);
      continue;
    }
    ParserOutputSink sink{};
    sink.encoding = EncodingUtf8;
    InitMemoryOutput(&sink, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    HtmlNode* body = FindBodyElement(target.root);
    for (HtmlNode* c = body != nullptr ? body->firstChild : nullptr; c != nullptr; c = c->next)
      PrintTreeAsXml(&sink, 0, 0, target.lexer, c);
    FlushLineIfPending(&sink, 0);
    ReleaseParseTarget(&target);
    std::string path = s.path + ".body.xhtml";
    std::ofstream(path, std::ios::binary) << XhtmlBodyPage(std::string(reinterpret_cast<char*>(buffer.data()), sink.count));
    argv.push_back(path);
  }
  RestoreDefaultParserSettings();
  ASSERT_GE(argv.size(), HaveCorpus() ? 41u : 7u);
  ProgramResult r = RunProgram(argv, DataDir());
  EXPECT_EQ(r.status, 0) << r.err.substr(0, 4000);
}

// Pass-through HTML read by the rich-text entry: the corpus's Body items
// that hold it (their HTML records are empty), and the malformed inputs
// stored as text records, cut before a tag in the middle by a paragraph
// break. Printed as XHTML ("asxhtml") inside the page above, xmllint
// accepts them; printed as HTML, html5lib reads back our tree's words.
TEST_F(IndependentParserTest, PassThroughHtmlThroughTheRichTextEntry) {
  const std::string dtds = "/usr/share/xml/w3c-sgml-lib/schema/dtd/catalog.xml";
  if (access("/usr/bin/xmllint", X_OK) != 0 || access(dtds.c_str(), R_OK) != 0)
    GTEST_SKIP() << "xmllint or w3c-sgml-lib not installed";
  std::vector<BodyItem> items;
  for (const BodyItem& body : CorpusBodyItems()) {
    if (body.passThroughHtml) items.push_back(body);
  }
  for (const std::string input : kMalformed) {
    const std::size_t cut = input.find('<', input.size() / 2);
    CdBuilder b;
    b.PabDef(1).PabRef(1).Text(0x0A000001, input.substr(0, cut));
    if (cut != std::string::npos) b.Paragraph().Text(0x0A000001, input.substr(cut));
    items.push_back({"stored as text: " + input, {b.Stream()}});
  }
  std::vector<unsigned char> buffer(8 << 20);
  // Prints the item's records parsed with the options: the body's children,
  // or with whole the root. False when the parse failed.
  auto print = [&](const BodyItem& body, const char* options, bool whole, std::string* out, std::string* words) {
    NOTEHANDLE note = NewNote(false);
    for (const std::string& piece : body.pieces) {
      EXPECT_EQ(NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_COMPOSITE, piece.data(), static_cast<DWORD>(piece.size())),
                NOERROR);
    }
    std::unique_ptr<NurvoRTItem> item(NewItem());
    ItemRecords* list = LoadItemRecords(item.get(), 0, nullptr, note, "Body");
    if (list == nullptr) return false;
    RestoreDefaultParserSettings();
    HtmlParseTarget target{};
    target.session = Session();
    const std::uint16_t status = ParseHTMLFromRichText(list, nullptr, options, &target);
    bool printed = status == 0 && target.root != nullptr && !HasSectionsOrInstructions(target.root);
    if (printed) {
      ParserOutputSink sink{};
      sink.encoding = EncodingUtf8;
      InitMemoryOutput(&sink, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
      HtmlNode* from = whole ? target.root : FindBodyElement(target.root);
      if (whole) {
        PrintTreeAsXml(&sink, 0, 0, target.lexer, from);
      } else {
        for (HtmlNode* c = from != nullptr ? from->firstChild : nullptr; c != nullptr; c = c->next)
          PrintTreeAsXml(&sink, 0, 0, target.lexer, c);
      }
      FlushLineIfPending(&sink, 0);
      EXPECT_EQ(sink.overflow, 0u) << body.name;
      out->assign(reinterpret_cast<char*>(buffer.data()), sink.count);
      if (words != nullptr) *words = TreeWords(target.lexer, target.root);
    }
    ReleaseParseTarget(&target);
    FreeItemRecords(Session(), list);
    NurvoDealloc(Session(), list);
    RestoreDefaultParserSettings();
    return printed;
  };

  std::vector<std::string> lint = {"env", "XML_CATALOG_FILES=" + dtds, "xmllint", "--noout", "--nonet", "--loaddtd"};
  std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  std::vector<std::string> html5lib = {python, std::string(NN_SOURCE_DIR) + "/tests/engine/htmlparse/html5lib_text.py"};
  std::vector<std::pair<std::string, std::string>> expectedWords;  // path, our words
  for (std::size_t k = 0; k < items.size(); ++k) {
    std::string text, words;
    if (print(items[k], "asxhtml", false, &text, nullptr)) {
      const std::string path = DataDir() + "/passthrough" + std::to_string(k) + ".xhtml";
      std::ofstream(path, std::ios::binary) << XhtmlBodyPage(text);
      lint.push_back(path);
    }
    if (print(items[k], "", true, &text, &words)) {
      const std::string path = DataDir() + "/passthrough" + std::to_string(k) + ".html";
      std::ofstream(path, std::ios::binary) << text;
      html5lib.push_back(path);
      expectedWords.push_back({path, words});
    }
  }
  // Every malformed input, and with the corpus at least one of its items.
  ASSERT_GE(lint.size(), 6 + std::size(kMalformed) + (HaveCorpus() ? 1 : 0));
  ProgramResult r = RunProgram(lint, DataDir());
  EXPECT_EQ(r.status, 0) << r.err.substr(0, 4000);

  ASSERT_GE(expectedWords.size(), std::size(kMalformed));
  r = RunProgram(html5lib, DataDir());
  if (r.status == 3 || r.status == -1) GTEST_SKIP() << "html5lib not available";
  ASSERT_EQ(r.status, 0) << r.err;
  std::size_t withText = 0;
  for (const auto& [path, words] : expectedWords) {
    EXPECT_EQ(words, ReadAll(path + ".words")) << path;
    withText += words.empty() ? 0 : 1;
  }
  EXPECT_GE(withText, std::size(kMalformed));
}

}  // namespace
}  // namespace nntest
