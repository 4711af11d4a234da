// Doctype repair: which doctype a document keeps or gets for the versions
// its content allows, the XHTML form with its namespace, and the version
// name.
#include "parse_fixture.h"

#include "htmlparse/attribute_checks.h"
#include "htmlparse/doctype_repair.h"

#include "support/datadir.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

// One row of the table test: the input to parse, the lexer state to impose before the repair, and
// what the tree and the warning count must show afterwards.
struct DoctypeCase {
  const char* label;
  std::string input;
  // A set of bits. In these rows the lowest bit present decides the doctype written: 0x1 gives
  // HTML 2.0, 0x4 gives strict and 0x8 gives transitional, so 0x4 | 0x8 ends up strict.
  std::uint32_t versions;     // what the content still allows
  // Uses the same values as the bits above, with 0 for no doctype or one the table does not know.
  // A named 2 lies within 0x2 | 0x8, so that doctype is kept; it is missing from 0x8 | 0x10, so
  // that one is rewritten.
  std::int32_t named;         // the version the document's doctype names
  bool xhtml;
  // Held without the leading "<!DOCTYPE " and the closing ">".
  std::string doctype;        // the first root child's text, or "" when none
  std::string xmlns;          // the html element's xmlns, or "" when none
  std::uint32_t warnings;     // reports the repair raised
};

// The expected XHTML texts break the line and indent by four spaces before the system identifier,
// which is the form under the default wrap setting; the narrow wrap test below covers the other
// form.
const DoctypeCase kCases[] = {
    {"no doctype, strict content", "<p>x", 0x4 | 0x8, 0, false, R"(html PUBLIC "-//W3C//DTD HTML 4.01//EN")", "", 0},
    {"3.2 kept while the content allows it", "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 3.2//EN\"><p>x", 0x2 | 0x8, 2,
     false, R"(html PUBLIC "-//W3C//DTD HTML 3.2//EN")", "", 0},
    {"3.2 rewritten when only 4 transitional remains", "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 3.2//EN\"><p>x",
     0x8 | 0x10, 2, false, R"(html PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN")", "", 0},
    {"a version not in the table stays", "<!DOCTYPE html PUBLIC \"-//X//DTD Y//EN\"><p>x", 0x8, 0, false,
     R"(html PUBLIC "-//X//DTD Y//EN")", "", 0},
    {"HTML 2.0", "<p>x", 0x1 | 0x8, 0, false, R"(html PUBLIC "-//IETF//DTD HTML 2.0//EN")", "", 0},
    {"XHTML strict", "<p>x", 0x4 | 0x8, 0, true,
     "html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\"\n    \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\"",
     "http://www.w3.org/1999/xhtml", 0},
    {"XHTML transitional", "<p>x", 0x8, 0, true,
     "html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"\n    "
     "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\"",
     "http://www.w3.org/1999/xhtml", 0},
    {"an xmlns that differs is replaced", "<html xmlns=\"urn:x\"><p>x", 0x4, 0, true,
     "html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\"\n    \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\"",
     "http://www.w3.org/1999/xhtml", 1},
    {"no html element: no xmlns", "<!--c-->", 0x4, 0, true,
     "html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\"\n    \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\"", "",
     0},
};

TEST(DoctypeRepair, Table) {
  for (const DoctypeCase& c : kCases) {
    SCOPED_TRACE(c.label);
    nntest::LexerOver over(c.input, EncodingUtf8);
    HtmlLexer* lexer = over.lexer();
    HtmlNode* root = ParseDocumentTree(lexer);
    ASSERT_NE(root, nullptr);
    // Set after the parse, so the row's values drive the repair instead of whatever the parse
    // worked out from the input.
    lexer->versions = c.versions;
    lexer->doctypeVersion = c.named;
    lexer->badDoctype = 0;
    // Taken after the parse, so warnings about the input itself stay out of the count.
    std::uint32_t before = lexer->warningCount;
    if (c.xhtml) RepairXhtmlDoctype(lexer, root);
    else RepairHtmlDoctype(lexer, root);
    EXPECT_EQ(lexer->warningCount - before, c.warnings);
    const HtmlNode* first = root->firstChild;
    std::string doctype;
    // The doctype has to be the root's first child; one placed elsewhere reads as "" and fails the
    // row.
    if (first != nullptr && first->type == NodeDoctype)
      doctype.assign(reinterpret_cast<const char*>(lexer->textBuffer) + first->textStart, first->textEnd - first->textStart);
    EXPECT_EQ(doctype, c.doctype);
    const HtmlNode* html = FindHtmlElement(root);
    const HtmlAttribute* xmlns = html != nullptr ? FindNodeAttribute(html, "xmlns") : nullptr;
    // A missing html element, a missing attribute and a null value all read as "".
    EXPECT_EQ(xmlns != nullptr && xmlns->value != nullptr ? std::string(xmlns->value) : std::string(), c.xmlns);
    // The repair may add a node or an attribute, so the links of the tree are checked again.
    EXPECT_EQ(CheckTreeIntegrity(root), 1);
    ReleaseNodeList(root);
  }
}

TEST(DoctypeRepair, NarrowWrapPutsTheSystemIdentifierAtTheLineStart) {
  nntest::LexerOver over("<p>x", EncodingUtf8);
  HtmlNode* root = ParseDocumentTree(over.lexer());
  // The wrap setting belongs to the parser, not to this lexer, so it is put back right after the
  // repair and before the checks; otherwise later tests would run with 40.
  std::int64_t wrap = ParserOption(OptWrap);
  SetParserOption(OptWrap, 40);
  RepairXhtmlDoctype(over.lexer(), root);
  SetParserOption(OptWrap, wrap);
  const HtmlNode* d = root->firstChild;
  std::string text(reinterpret_cast<const char*>(over.lexer()->textBuffer) + d->textStart, d->textEnd - d->textStart);
  // The quote follows the line break directly here, without the four spaces the table rows expect.
  EXPECT_NE(text.find("\n\"http://"), std::string::npos) << text;
  ReleaseNodeList(root);
}

TEST(DoctypeRepair, VersionName) {
  nntest::LexerOver over("<p>x", EncodingUtf8);
  HtmlLexer* lexer = over.lexer();
  // The steps below share one lexer, and fields not set again carry over. Here the named version 2
  // is among the bits 0x2 | 0x8, so its name is returned.
  lexer->versions = 0x2 | 0x8;
  lexer->doctypeVersion = 2;
  EXPECT_STREQ(DoctypeVersionName(lexer), "HTML 3.2");
  // 4 is not among 0x2 | 0x8, so the name comes from the bits that remain, again HTML 3.2, and the
  // mismatch raises one warning.
  lexer->doctypeVersion = 4;  // named, but the content left it
  std::uint32_t before = lexer->warningCount;
  EXPECT_STREQ(DoctypeVersionName(lexer), "HTML 3.2");
  EXPECT_EQ(lexer->warningCount - before, 1u);
  lexer->doctypeVersion = 0;
  // With no named version, xmlnsSeen selects the XHTML name for the 0x8 bit.
  lexer->xmlnsSeen = 1;
  lexer->versions = 0x8;
  EXPECT_STREQ(DoctypeVersionName(lexer), "XHTML 1.0 Transitional");
  // With no version left there is no name, so callers have to expect null.
  lexer->versions = 0;
  EXPECT_EQ(DoctypeVersionName(lexer), nullptr);
}

// Outside check: every public identifier the repair writes is one the W3C
// catalogs list, and each XHTML doctype validates a minimal document.
TEST(DoctypeRepair, IdentifiersAreInTheW3cCatalogs) {
  const std::string dir = "/usr/share/xml/w3c-sgml-lib/schema/dtd/";
  FILE* soc = std::fopen((dir + "sgml.soc").c_str(), "r");
  FILE* xml = std::fopen((dir + "catalog.xml").c_str(), "r");
  if (soc == nullptr || xml == nullptr) {
    // One of the two may have opened, and the skip returns from the test, so it is closed first.
    if (soc != nullptr) std::fclose(soc);
    if (xml != nullptr) std::fclose(xml);
    GTEST_SKIP() << "w3c-sgml-lib not installed";
  }
  // Reads to the end and closes the file, so soc and xml must not be used after these calls.
  auto slurp = [](FILE* f) {
    std::string s;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) s.append(buffer, n);
    std::fclose(f);
    return s;
  };
  std::string sgml = slurp(soc);
  std::string catalog = slurp(xml);
  // One bit at a time forces each HTML doctype in turn.
  for (std::uint32_t version : {1u, 2u, 4u, 8u, 16u}) {
    nntest::LexerOver over("<p>x", EncodingUtf8);
    HtmlNode* root = ParseDocumentTree(over.lexer());
    over.lexer()->versions = version;
    RepairHtmlDoctype(over.lexer(), root);
    const HtmlNode* d = root->firstChild;
    std::string text(reinterpret_cast<const char*>(over.lexer()->textBuffer) + d->textStart,
                     d->textEnd - d->textStart);
    // Keeps the quotes, because sgml.soc writes the identifier quoted after PUBLIC. The HTML
    // doctypes end with the public identifier, so the rest of the text is just that.
    std::string publicId = text.substr(text.find('"'));
    EXPECT_NE(sgml.find("PUBLIC " + publicId), std::string::npos) << publicId;
    ReleaseNodeList(root);
  }
  for (std::uint32_t versions : {0x4u, 0x8u}) {
    nntest::LexerOver over("<p>x", EncodingUtf8);
    HtmlNode* root = ParseDocumentTree(over.lexer());
    over.lexer()->versions = versions;
    RepairXhtmlDoctype(over.lexer(), root);
    const HtmlNode* d = root->firstChild;
    std::string text(reinterpret_cast<const char*>(over.lexer()->textBuffer) + d->textStart,
                     d->textEnd - d->textStart);
    std::size_t open = text.find('"');
    // The XHTML text goes on with a system identifier, so the public one is cut out between the
    // first two quotes and compared as the XML catalog's publicId attribute.
    std::string publicId = text.substr(open + 1, text.find('"', open + 1) - open - 1);
    EXPECT_NE(catalog.find("publicId=\"" + publicId + "\""), std::string::npos) << publicId;
    // Without xmllint the catalog check above still counts; the tree is released here because
    // continue skips the release at the end.
    if (access("/usr/bin/xmllint", X_OK) != 0) {
      ReleaseNodeList(root);
      continue;
    }
    nntest::TempDir tmp;
    std::string file = tmp.File("doc.xhtml");
    FILE* out = std::fopen(file.c_str(), "w");
    std::fprintf(out,
                 "<?xml version=\"1.0\"?>\n<!DOCTYPE %s>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
                 "<head><title>t</title></head><body><p>x</p></body></html>\n",
                 text.c_str());
    std::fclose(out);
    // The catalog variable lets xmllint find the DTD on disk, and --nonet keeps it from fetching
    // one, so the result does not depend on a network.
    auto result = nntest::RunProgram(
        {"env", "XML_CATALOG_FILES=" + dir + "catalog.xml", "xmllint", "--noout", "--valid", "--nonet", file},
        tmp.path());
    EXPECT_EQ(result.status, 0) << result.err;
    ReleaseNodeList(root);
  }
}

}  // namespace
