// The import context's defaults, release and the active import of a pass.
#include "htmlimport/import_context.h"

#include "records/record_list.h"

#include <gtest/gtest.h>

namespace {

TEST(ImportContext, DefaultsAndRelease) {
  HtmlImportContext* context = NewHtmlImportContext(nullptr);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->sourceCharset, 171);
  EXPECT_EQ(context->queue.BasePointSize, 10);
  EXPECT_EQ(context->htmlFontSizes[6], 32);
  EXPECT_EQ(context->paragraphStyleId, 1);
  EXPECT_EQ(context->autoAttachFiles, 1u);
  EXPECT_FLOAT_EQ(context->twipsPerPixel, 15.0f);
  EXPECT_FLOAT_EQ(context->inchesPerEm, 0.15f);
  EXPECT_EQ(context->fontStack[0], MakeFontId(1, 0, 0, 10));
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
  EXPECT_EQ(pass.ParagraphDefinition, pass.OwnParagraphDefinition);
  HtmlImportContext context;
  InitHtmlImportContext(&context, nullptr);
  SetActiveImport(&pass, &context);
  EXPECT_EQ(writer.Book.ImportList, &context.queue);
  FreeImportPass(&pass);
  EXPECT_EQ(writer.Book.ImportList, nullptr);
  ReleaseHtmlImportContext(&context);
}

}  // namespace
