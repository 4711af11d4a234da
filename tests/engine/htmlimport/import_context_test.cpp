// The import context's defaults, release and the active import of a pass.
#include "htmlimport/import_context.h"

#include "htmlparse/html_tree.h"
#include "records/record_list.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// Checks the life of an import context: its defaults, the queue and parse tree it gathers, and
// what release leaves behind. A pass links a context to a record writer by storing the address of
// the context's queue there, so the pass has to be freed before the context goes. The later tests
// parse through the context's own entries, which reset the parser settings, replace an earlier
// tree and answer 259 when there is no input. Release empties a context but leaves the struct
// readable; a context from NewHtmlImportContext also needs FreeHtmlImportContext.
TEST(ImportContext, DefaultsAndRelease) {
  HtmlImportContext* context = NewHtmlImportContext(nullptr);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->sourceCharset, 171);
  EXPECT_EQ(context->queue.BasePointSize, 10);
  EXPECT_EQ(context->htmlFontSizes[6], 32);
  EXPECT_EQ(context->paragraphStyleId, 1);
  EXPECT_EQ(context->autoAttachFiles, 1u);
  // Equal to 96 pixels to an inch of 1440 twips.
  EXPECT_FLOAT_EQ(context->twipsPerPixel, 15.0f);
  EXPECT_FLOAT_EQ(context->inchesPerEm, 0.15f);
  EXPECT_EQ(context->fontStack[0], MakeFontId(1, 0, 0, 10));
  // A queued record and a parsed tree give the release something to clear.
  ASSERT_EQ(AppendBeginRecord(0xFF85, 0, &context->queue), 0);
  ASSERT_EQ(ParseHTMLFromBuffer("<p>x</p>", 0, "", &context->parse), 0);
  ReleaseHtmlImportContext(context);
  EXPECT_EQ(context->queue.First, nullptr);
  EXPECT_EQ(context->parse.root, nullptr);
  EXPECT_EQ(context->parse.lexer, nullptr);
  FreeHtmlImportContext(context);
}

TEST(ImportContext, PassNamesTheActiveImport) {
  RecordWriterState writer{};
  ImportPass pass;
  InitImportPass(&pass, nullptr, &writer);
  EXPECT_EQ(pass.ParagraphReference->PABID, 1);
  EXPECT_EQ(pass.ParagraphRecord->Signature, 0x81);
  // A new pass points at its own storage for the current paragraph definition.
  EXPECT_EQ(pass.ParagraphDefinition, pass.OwnParagraphDefinition);
  HtmlImportContext context;
  InitHtmlImportContext(&context, nullptr);
  SetActiveImport(&pass, &context);
  EXPECT_EQ(writer.Book.ImportList, &context.queue);
  // Freeing the pass clears the writer's pointer to the queue; done after the context's release,
  // the writer would still point into it meanwhile.
  FreeImportPass(&pass);
  EXPECT_EQ(writer.Book.ImportList, nullptr);
  ReleaseHtmlImportContext(&context);
}

}  // namespace

namespace {

std::string DoctypeOf(const HtmlImportContext& context) {
  const HtmlNode* doctype = FindDoctypeNode(context.parse.root);
  if (doctype == nullptr) return "<none>";
  // The node holds offsets into the lexer's buffer, not a terminated string, so the text must be
  // copied before the context is released.
  return std::string(reinterpret_cast<const char*>(context.parse.lexer->textBuffer) + doctype->textStart,
                     doctype->textEnd - doctype->textStart);
}

// After an XML parse the parser's own entries keep XHTML output on; the
// import's entries start from the defaults.
TEST(ImportContext, ParseEntriesStartFromDefaultSettings) {
  // Run only for the settings it leaves in the parser; releasing the target doesn't reset them, as
  // the next parse shows.
  HtmlParseTarget xml{};
  ASSERT_EQ(ParseXMLFromBuffer("<a>x</a>", 0, "", &xml), 0);
  ReleaseParseTarget(&xml);

  HtmlParseTarget target{};
  ASSERT_EQ(ParseHTMLFromBuffer("<p>x</p>", 0, "", &target), 0);
  const HtmlNode* doctype = FindDoctypeNode(target.root);
  ASSERT_NE(doctype, nullptr);
  EXPECT_NE(std::string(reinterpret_cast<const char*>(target.lexer->textBuffer) + doctype->textStart,
                        doctype->textEnd - doctype->textStart)
                .find("XHTML"),
            std::string::npos);
  ReleaseParseTarget(&target);

  HtmlImportContext context;
  InitHtmlImportContext(&context, nullptr);
  ASSERT_EQ(ParseHTMLFromBuffer("<p>x</p>", 0, "", &context, nullptr), 0);
  EXPECT_EQ(DoctypeOf(context).find("XHTML"), std::string::npos) << DoctypeOf(context);

  // A second parse into the context replaces the first tree.
  ASSERT_EQ(ParseHTMLFromBuffer("<html xmlns:o=\"urn:x\"><p>y</p></html>", 0, "", &context, nullptr), 0);
  // The xmlns:o declaration on the html element sets this.
  EXPECT_EQ(context.parse.officeMarkup, 1);
  ReleaseHtmlImportContext(&context);
}

TEST(ImportContext, EntriesWithoutInput) {
  HtmlImportContext context;
  InitHtmlImportContext(&context, nullptr);
  EXPECT_EQ(ParseHTMLFromBuffer(nullptr, 0, "", &context, nullptr), 259);
  EXPECT_EQ(ParseXMLFromBuffer(nullptr, 0, "", &context), 259);
  EXPECT_EQ(ParseHTMLFromFile("/nonexistent/dir/x.html", "", &context), 259);
  EXPECT_EQ(ParseHTMLFromRichText(nullptr, nullptr, "", &context), 259);
  EXPECT_EQ(context.parse.root, nullptr);
  EXPECT_EQ(ParseHTMLFromBuffer("<p>x</p>", 0, "", static_cast<HtmlImportContext*>(nullptr), nullptr), 259);
  // The refused calls leave the context usable: a good parse works without a new init.
  ASSERT_EQ(ParseXMLFromBuffer("<r><s/></r>", 0, "", &context), 0);
  EXPECT_NE(context.parse.root, nullptr);
  ReleaseHtmlImportContext(&context);
}

}  // namespace
