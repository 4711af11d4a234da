// The conversion entry and its head pass: the title and meta items on the
// note, style sheets of the head, and a parse with errors converting
// nothing.
#include "engine/htmlimport/import_writer_fixture.h"

#include "htmlimport/tree_to_rich_text.h"
#include "htmlparse/cleanup_passes.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfitem.h"
#include "session/lmbcs_output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace nntest {
namespace {

// Adds a conversion context to the writer fixture. The head pass stores into the same note that
// Text and Type read, so the tests check items and not internal state.
class TreeToRichTextTest : public ImportWriterTest {
 protected:
  void SetUp() override {
    ImportWriterTest::SetUp();
    InitHtmlImportContext(&context_, Session());
    // Without this the pass has no note to put the title and meta items on.
    Pass()->NoteHandle = Note();
  }
  void TearDown() override {
    // The context was set up on the base fixture's session, so it goes first, while that session
    // still exists.
    ReleaseHtmlImportContext(&context_);
    ImportWriterTest::TearDown();
  }
  void Parse(const std::string& html) {
    // Starting over each time lets one test parse several documents, but pointers into the
    // previous tree or its rules are no longer valid afterwards. The note is not renewed: its
    // items add up within a test.
    ReleaseHtmlImportContext(&context_);
    InitHtmlImportContext(&context_, Session());
    // A failed ASSERT in a helper leaves only the helper, so the calling test goes on with
    // whatever was parsed.
    ASSERT_EQ(ParseHTMLFromBuffer(html.data(), static_cast<std::uint32_t>(html.size()), "", &context_.parse), 0);
  }
  // The head pass alone, with the options as the entry leaves them.
  void Head(const std::string& html, const char* options) {
    Parse(html);
    // The options are lent, not copied: the pointer is the caller's string and is set back to null
    // below before the context is next released.
    context_.parse.optionCopy = options;
    HtmlNode* head = FindDocumentHead(context_.parse.root);
    // A document without a head is converted from its root.
    ConvertHead(Pass(), &context_, head != nullptr ? head : context_.parse.root, 1);
    context_.parse.optionCopy = nullptr;
  }
  std::string Text(const char* name) {
    char buffer[2048] = {};
    // The returned length bounds the string, so a missing item reads as empty.
    const WORD n = NSFItemGetText(Note(), name, buffer, sizeof buffer);
    return std::string(buffer, n);
  }
  // Gives 0 for an item that does not exist, which is how the tests show that nothing was stored.
  WORD Type(const char* name) {
    WORD type = 0;
    if (NSFItemInfo(Note(), name, static_cast<WORD>(std::strlen(name)), nullptr, &type, nullptr, nullptr) != NOERROR) {
      return 0;
    }
    return type;
  }

  HtmlImportContext context_;
};

TEST_F(TreeToRichTextTest, TitleIsStoredInLmbcsCutOnACharacter) {
  std::string title;
  for (int i = 0; i < 300; ++i) title += "Grüße ";  // 2100 bytes of UTF-8
  Head("<html><head><title>" + title + "</title></head><body>x</body></html>", "TitleField=Subject");
  const std::string stored = Text("Subject");
  ASSERT_FALSE(stored.empty());
  EXPECT_LE(stored.size(), 1024u);
  char expected[1100] = {};
  // The expected text comes from the same translation, given room for 1024 bytes and a terminator,
  // so the stored title must be cut at the same character.
  const WORD n = TranslateLmbcs(nullptr, title.data(), static_cast<WORD>(title.size()), expected, 1025, 171);
  EXPECT_EQ(stored, std::string(expected, n));
  EXPECT_EQ(stored.find("\xC3"), std::string::npos);  // no UTF-8 left

  // No TitleField option this time, so the title must not turn up under a default name.
  Head("<html><head><title>Short</title></head><body>x</body></html>", "");
  EXPECT_EQ(Type("Title"), 0);
}

TEST_F(TreeToRichTextTest, MetaDataGoesOnlyIntoPlainTextItems) {
  // Items already on the note: the metas below meet a text of one value, a number, and a text
  // whose name is refused.
  NSFItemSetText(Note(), "Keywords", "one", 3);
  const NUMBER number = 4;
  NSFItemSetNumber(Note(), "Size", &number);
  NSFItemSetText(Note(), "Form", "Memo", 4);
  // The names test one rule each: a new name is stored, $Readers is not, and one of 300 characters
  // only has to do no harm, since no item is checked for it.
  Head("<html><head><meta name=Author content=\"Jo Smith\"><meta name=$Readers content=\"*\">"
       "<meta name=form content=Evil><meta name=Size content=9><meta name=Keywords content=two>"
       "<meta name=Keywords content=one><meta name=" + std::string(300, 'n') + " content=x>"
       "<meta name=Empty></head><body>x</body></html>",
       "StoreMetaData=Yes");
  EXPECT_EQ(Text("Author"), "Jo Smith");
  EXPECT_EQ(Type("$Readers"), 0);
  // Form is plain text like Keywords, yet keeps its value, so here it is the name and not the type
  // that holds the meta back. The meta spells it in lower case.
  EXPECT_EQ(Text("Form"), "Memo");
  NUMBER size = 0;
  EXPECT_TRUE(NSFItemGetNumber(Note(), "Size", &size));
  EXPECT_EQ(size, 4);
  EXPECT_EQ(Type("Keywords"), TYPE_TEXT_LIST);
  // "two" joins the existing "one" and turns the text into a list; the second "one" is already
  // there and adds nothing.
  EXPECT_EQ(NSFItemGetTextListEntries(Note(), "Keywords"), 2);
  EXPECT_EQ(Type("Empty"), 0);

  // Without StoreMetaData no meta is stored, whatever its name.
  Head("<html><head><meta name=Other content=x></head><body>x</body></html>", "");
  EXPECT_EQ(Type("Other"), 0);
}

TEST_F(TreeToRichTextTest, OnlyCssStyleElementsAreRead) {
  Head("<html><head><style type=text/javascript>p{color:red}</style><script>q{color:red}</script>"
       "</head><body>x</body></html>",
       "");
  // Neither a style element of another type nor a script gives any rules.
  EXPECT_EQ(context_.styleRules, nullptr);
  Head("<html><head><style>p{color:red}</style></head><body>x</body></html>", "");
  EXPECT_NE(context_.styleRules, nullptr);
}

TEST_F(TreeToRichTextTest, AParseWithErrorsConvertsNothing) {
  const std::string html = "<html><head><title>T</title></head><body><p <b>x</b></body></html>";
  ReleaseHtmlImportContext(&context_);
  InitHtmlImportContext(&context_, Session());
  // Called directly and not through Parse, which would fail on the errors this document is meant
  // to have.
  ParseHTMLFromBuffer(html.data(), static_cast<std::uint32_t>(html.size()), "", &context_.parse);
  EXPECT_EQ(ConvertHTMLTreeToRichText("TitleField=Subject", Pass(), &context_), 2);
  EXPECT_EQ(Type("Subject"), 0);
  // A refusal still clears up: nothing is queued, and the tree and lexer are gone from the
  // context.
  EXPECT_EQ(context_.queue.First, nullptr);
  EXPECT_EQ(context_.parse.root, nullptr);
  EXPECT_EQ(context_.parse.lexer, nullptr);
}

TEST_F(TreeToRichTextTest, HtmlBecomesRecordsTheWriterRendersBack) {
  const std::string html =
      "<!DOCTYPE html><html><head><title>Letter</title><style>.warm{color:#c00000}</style></head><body>"
      "<h2>Greetings</h2><p>Dear <b>reader</b>, <i>welcome</i> to <span class=warm>autumn</span>.</p>"
      "<ul><li>apples</li><li>pears</li></ul><p>See <a href=\"http://example.com/news\">news</a>.</p>"
      "</body></html>";
  Parse(html);
  StartImportPass();
  // Set to 1 so that the check after the call can show the conversion leaves this switch as it
  // found it.
  Item()->AutoMergeText = 1;
  // 1: the parser's warnings only (the cleaner's advice), converted all the same.
  const STATUS status = ConvertHTMLTreeToRichText("TitleField=Subject", Pass(), &context_);
  EXPECT_TRUE(status == NOERROR || status == 1) << status;
  EXPECT_EQ(Text("Subject"), "Letter");
  EXPECT_EQ(Item()->AutoMergeText, 1);
  // The import is no longer linked to the writer and its queue is empty, while OutNodes has
  // records: they were handed on and not left behind.
  EXPECT_EQ(Writer()->Book.ImportList, nullptr);
  EXPECT_EQ(context_.queue.First, nullptr);
  ASSERT_FALSE(OutNodes().empty());
  // The checks above run in any case; those below need the built rtdump program.
  if (!HaveRtdump()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  ProgramResult check = Rtdump({"--check"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  ProgramResult page = Rtdump({"--html"});
  ASSERT_EQ(page.status, 0) << page.err;
  const std::vector<std::string> words{"Greetings", "reader", "welcome", "autumn", "apples", "pears", "news"};
  const auto found = Tags(page.out, words);
  if (!found) GTEST_SKIP() << "html5lib not installed";
  const auto& tags = *found;
  for (const auto& word : words) {
    // Stops the test before at(), which would throw for a missing word.
    ASSERT_TRUE(tags.count(word)) << word;
    EXPECT_NE(tags.at(word), "-") << word << "\n" << page.out;
  }
  EXPECT_TRUE(Bold(tags.at("reader"))) << tags.at("reader");
  EXPECT_TRUE(Italic(tags.at("welcome"))) << tags.at("welcome");
  EXPECT_TRUE(HasElement(tags.at("apples"), "li")) << page.out;
  EXPECT_TRUE(HasElement(tags.at("news"), "a")) << page.out;
  EXPECT_NE(page.out.find("http://example.com/news"), std::string::npos) << page.out;
}

}  // namespace
}  // namespace nntest
