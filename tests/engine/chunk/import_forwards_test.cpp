// The pass's view for the HTML import: BindImportPass copies the pass's
// fields and points at its paragraph records; the buffer entry in the
// pass's terms parses into the context.
#include "chunk/import_forwards.h"
#include "chunk/pass_context.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(ImportForwards, BindCopiesThePass) {
  auto pass = std::make_unique<ChunkPassContext>();
  STATUS status = 0;
  pass->ChunkStatus = &status;
  pass->NoteHandle = 42;
  pass->Text1 = "title";
  ImportPass* view = BindImportPass(pass.get());
  EXPECT_EQ(view, &pass->Import);
  EXPECT_EQ(view->Writer, &pass->Writer);
  EXPECT_EQ(view->ChunkStatus, &status);
  EXPECT_EQ(view->NoteHandle, 42u);
  EXPECT_STREQ(view->TextOperand, "title");
  EXPECT_EQ(view->SecondaryStatus, nullptr);
  EXPECT_EQ(view->ParagraphDefinition, pass->ParagraphDefinition);
  EXPECT_EQ(view->ParagraphReference, &pass->ParagraphReference);
  EXPECT_EQ(view->ParagraphRecord, &pass->ParagraphRecord);
  // Writes through the view land in the pass.
  view->ParagraphReference->PABID = 7;
  EXPECT_EQ(pass->ParagraphReference.PABID, 7);
  // The import's active queue is the pass writer's.
  HtmlImportContext context;
  InitHtmlImportContext(&context, nullptr);
  SetActiveImport(view, &context);
  EXPECT_EQ(pass->Writer.Book.ImportList, &context.queue);
  SetActiveImport(view, nullptr);

  EXPECT_EQ(ParseHTMLFromBuffer("<p>x</p>", 0, "", &context, pass.get()), 0);
  EXPECT_NE(context.parse.root, nullptr);
  EXPECT_EQ(ParseHTMLFromBuffer("<p>x</p>", 0, "", &context, static_cast<ChunkPassContext*>(nullptr)), 0);
  ReleaseHtmlImportContext(&context);
}

}  // namespace
