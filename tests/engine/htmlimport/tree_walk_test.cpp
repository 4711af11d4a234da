// The tree walk: documents parsed and walked into the import's queue, the
// queue read as a short signature text, and whole documents replayed into
// the item, checked by rtdump and read back with html5lib.
#include "engine/htmlimport/import_writer_fixture.h"

#include "compose/record_writer.h"
#include "htmlimport/style_sheet.h"
#include "htmlimport/tree_walk.h"
#include "htmlimport/walk_internal.h"
#include "htmlparse/html_tree.h"
#include "nnotes/nsfitem.h"
#include "records/signatures.h"
#include "writer/paragraph_style_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace nntest {
namespace {

// Walks a parsed document into the context's queue and reads the records there, before anything
// reaches the item. Only the tests that run rtdump replay the queue into the writer.
class TreeWalkTest : public ImportWriterTest {
 protected:
  void SetUp() override {
    ImportWriterTest::SetUp();
    InitHtmlImportContext(&context_, Session());
  }
  void TearDown() override {
    // Released before the base fixture takes down the session the context was set up on.
    ReleaseHtmlImportContext(&context_);
    ImportWriterTest::TearDown();
  }

  // Parses the document and walks its body (the whole tree without one)
  // from a plain definition of id 1.
  void Walk(const std::string& html, const char* sheet = nullptr, bool whole = false) {
    // A fresh context for each document, so a table of cases can walk one after another. Records
    // found in an earlier queue must not be used after the next Walk. The note stays the same,
    // which the page colour test relies on.
    ReleaseHtmlImportContext(&context_);
    InitHtmlImportContext(&context_, Session());
    ASSERT_EQ(ParseHTMLFromBuffer(html.data(), static_cast<std::uint32_t>(html.size()), "", &context_.parse), 0);
    if (sheet != nullptr) {
      // The rules have to be in the context before the walk, because blocks take their style from
      // them as they are converted.
      ASSERT_EQ(ParseStyleSheet(&context_, nullptr, sheet, static_cast<DWORD>(std::strlen(sheet))), NOERROR);
    }
    StartImportPass();
    SetActiveImport(Pass(), &context_);
    HtmlNode* body = Element(context_.parse.root, "body");
    if (whole) context_.ignoreText = 1;  // as the head pass leaves it
    // With whole set the walk starts at the root, so the head's elements pass through it too.
    ConvertNodes(Pass(), &context_, body != nullptr && !whole ? body : context_.parse.root, 1);
    // The pass outlives the context's contents, which the next Walk or TearDown releases, so it is
    // not left pointing at them.
    SetActiveImport(Pass(), nullptr);
  }
  // The queue as text: "P" paragraph, "D<id>" definition, "R<id>"
  // reference, T"text" text (a NUL as \0), other records by signature.
  std::string Queue() const {
    std::string out;
    for (const RecordNode* n = context_.queue.First; n != nullptr; n = n->Next) {
      if (!out.empty()) out += ' ';
      // Cast for every record but read only when the signature says it is a definition.
      const auto* def = reinterpret_cast<const CDPABDEFEXT*>(n->Data);
      if (n->Signature == cdsig::kParagraph) {
        out += "P";
      } else if (n->Signature == cdsig::kPabDefinition) {
        out += "D" + std::to_string(def->PABID);
      } else if (n->Signature == cdsig::kPabReference) {
        WORD id = 0;
        // The id lies two bytes into the record and is copied out, so its address needs no
        // alignment.
        std::memcpy(&id, n->Data + 2, 2);
        out += "R" + std::to_string(id);
      } else if (n->Signature == cdsig::kText || n->Signature == cdsig::kBidiText) {
        // Characters start 8 bytes into a text record, so a record of length 8 shows as T"".
        // Giving the length keeps NULs inside the string.
        std::string text(reinterpret_cast<const char*>(n->Data) + 8, n->Length - 8);
        std::string shown;
        for (char c : text) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
        out += (n->Signature == cdsig::kBidiText ? "B\"" : "T\"") + shown + "\"";
      } else {
        char buf[8];
        // Upper-case hex without leading zeros, so the rule record reads as FFC9.
        std::snprintf(buf, sizeof buf, "%X", n->Signature);
        out += buf;
      }
    }
    return out;
  }
  // The definition of the given id in the queue.
  const CDPABDEFEXT* Definition(WORD id) const {
    // Gives the first definition with this id, or null. The pointer leads into the queue and lasts
    // only until the next Walk.
    for (const RecordNode* n = context_.queue.First; n != nullptr; n = n->Next) {
      const auto* def = reinterpret_cast<const CDPABDEFEXT*>(n->Data);
      if (n->Signature == cdsig::kPabDefinition && def->PABID == id) return def;
    }
    return nullptr;
  }
  int Count(WORD signature) const {
    int count = 0;
    for (const RecordNode* n = context_.queue.First; n != nullptr; n = n->Next) count += n->Signature == signature;
    return count;
  }

  HtmlImportContext context_;
};

// -- line breaks --------------------------------------------------------------------------

TEST_F(TreeWalkTest, BreaksInsideAParagraphAndBeforeABlock) {
  // In the first row the styled p gets definition 2, and the text after it refers back to 1, the
  // plain definition the walk starts from. That one is never queued, so R1 appears without a D1.
  // In the dl row no paragraph opens, and a one-NUL break stands on either side of the text.
  struct Case {
    const char* html;
    const char* queue;
  } cases[] = {
      // The p opens its own paragraph; the br is a one-NUL record; the end of
      // the p breaks before the text after it.
      // The first child of the body writes no paragraph record (the writer
      // is told instead).
      {"<body><p id=x>a<br>b</p>c</body>", R"(D2 R2 T"" T"a" T"\0" T"b" R1 T"" T"c")"},
      {"<body>x<p id=x>a<br>b</p>c</body>", R"(T"x" P D2 R2 T"" T"a" T"\0" T"b" P R1 T"" T"c")"},
      // End-of-block breaks write nothing after text.
      {"<body><div>x<br></div></body>", R"(T"x")"},
      {"<body><div><b>y</b><br><p>z</p></div></body>", R"(T"y" P D2 R2 T"" T"z")"},
      // A br before any text, with a block after it: nothing.
      {"<body><br><p>z</p></body>", R"(P D2 R2 T"" T"z")"},
      {"<body><dl><dt>t</dl></body>", R"(T"\0" T"t" T"\0")"},
  };
  for (const Case& c : cases) {
    Walk(c.html);
    EXPECT_EQ(Queue(), c.queue) << c.html;
  }
}

TEST_F(TreeWalkTest, LongBreakRunsAreCutIntoParagraphs) {
  std::string html = "<body>";
  for (int i = 0; i < 4000; ++i) html += "123456789<br>";
  html += "</body>";
  Walk(html);
  // Each run counts 9 + 20, each break 1 + 20: 50 a pair, so the first cut
  // comes at the first br after 16 000 counted bytes (pair 321).
  int paragraphs = 0;
  int textsBeforeCut = 0;
  for (const RecordNode* n = context_.queue.First; n != nullptr; n = n->Next) {
    if (n->Signature == cdsig::kParagraph) ++paragraphs;
    // Counts only until the first paragraph record, so it gives the size of the first piece.
    if (paragraphs == 0 && n->Signature == cdsig::kText) ++textsBeforeCut;
  }
  // Each piece takes 321 pairs, and 4000 pairs hold 12 such pieces, 3852 pairs, with 148 left over
  // that never reach the limit.
  EXPECT_EQ(paragraphs, 12);  // 40 000 characters, 200 000 counted bytes
  // 320 pairs count exactly 16 000, which is not yet over. The text of pair 321 goes past it, and
  // its br becomes the paragraph: 640 records and one more text make 641.
  EXPECT_EQ(textsBeforeCut, 2 * 321 - 1);
}

// -- blocks -------------------------------------------------------------------------------

TEST_F(TreeWalkTest, WhichBlocksOpenAParagraph) {
  // The last row ends with definition 3 and not a reference to 1, because the end of a blockquote
  // moves the margin back in a definition of its own.
  struct Case {
    const char* html;
    const char* queue;
  } cases[] = {
      // A styled p, only child of body: no paragraph record, its definition,
      // reference and an empty text.
      {"<body><p style=\"text-align:center\">s</p></body>", R"(D2 R2 T"" T"s")"},
      // A bare one runs on in the paragraph in force.
      {"<body><p>s</p></body>", R"(T"s")"},
      // A div whose only child is a p: the p's paragraph only.
      {"<body>x<div><p id=a>s</p></div></body>", R"(T"x" P D2 R2 T"" T"s")"},
      {"<body>x<blockquote>q</blockquote></body>", R"(T"x" P D2 R2 T"" T"q" P D3 R3 T"")"},
  };
  for (const Case& c : cases) {
    Walk(c.html);
    EXPECT_EQ(Queue(), c.queue) << c.html;
  }
}

TEST_F(TreeWalkTest, OfficePFirstInADivOpensNone) {
  Walk("<html xmlns:o=\"urn:x\"><body>x<div id=d><p class=MsoNormal>s</p><p>t</p></div></body></html>");
  // Without Office markup recognised, the rule under test would not apply and the check below
  // would prove nothing.
  ASSERT_NE(context_.parse.officeMarkup, 0u);
  const std::string queue = Queue();
  // What the queue would hold if the first p had opened a paragraph of its own after the div's
  // definition 2.
  EXPECT_EQ(queue.find(R"(P D3 R3 T"" T"s")"), std::string::npos) << queue;
}

TEST_F(TreeWalkTest, BlockquoteEndShiftsBackAQuarterInch) {
  Walk("<body>x<blockquote>q</blockquote>t</body>");
  const CDPABDEFEXT* quote = Definition(2);
  const CDPABDEFEXT* after = Definition(3);
  ASSERT_NE(quote, nullptr);
  ASSERT_NE(after, nullptr);
  // Margins are in units of 1440 to the inch, so a quarter inch is 360: a quote at 1800 comes back
  // to 1440.
  EXPECT_EQ(after->LeftMargin + 360, quote->LeftMargin);
}

TEST_F(TreeWalkTest, RightToLeftBlockWritesBidiText) {
  Walk("<body>x<p dir=RTL>abc</p></body>");
  // B marks a bidi text record in the signature. Only this part is sought, since the records
  // around it are not under test; the upper-case RTL has to be understood as well.
  EXPECT_NE(Queue().find(R"(B"abc")"), std::string::npos) << Queue();
}

// -- headings -----------------------------------------------------------------------------

TEST_F(TreeWalkTest, HeadingsOpenAParagraphAndPutTheFontBack) {
  Walk("<body>x<h2>Title</h2>after</body>");
  // The text after the heading goes back to definition 1 by reference, with no new definition.
  EXPECT_EQ(Queue(), R"(T"x" P D2 R2 T"Title" P R1 T"" T"after")");
  // Back at 0, or the following text would keep the heading's size.
  EXPECT_EQ(context_.headingPointSize, 0);
}

TEST_F(TreeWalkTest, AdjacentHeadingsKeepTheIdBeforeTheRun) {
  Walk("<body>x<h2>a</h2><h3>b</h3>c</body>");
  // The text after the run refers to 1, not to 2. The id to return to is the one in force before
  // the first heading; taking it again at the h3 would bring back the h2's paragraph.
  EXPECT_EQ(Queue(), R"(T"x" P D2 R2 T"a" P D3 R3 T"b" P R1 T"" T"c")");
}

// -- lists --------------------------------------------------------------------------------

TEST_F(TreeWalkTest, ListWordsByLevelTypeAndClass) {
  // Nesting alone picks bullet, circle and square for the three levels of ul. The other rows reach
  // their kind through the type attribute, list-style-type or the class.
  struct Case {
    const char* html;
    std::vector<DWORD> kinds;  // PabListKind of definitions 2, 3, 4
  } cases[] = {
      {"<body><ul><li>a<ul><li>b<ul><li>c</li></ul></li></ul></li></ul></body>",
       {kListBullet, kListCircle, kListSquare}},
      {"<body><ol type=A><li>a</li></ol></body>", {kListUpperAlpha}},
      {"<body><ol style=\"list-style-type:lower-latin\"><li>a</li></ol></body>", {kListLowerAlpha}},
      {"<body><ol style=\"list-style-type:upper-roman\"><li>a</li></ol></body>", {kListUpperRoman}},
      {"<body><ul class=unchecked><li>a</li></ul></body>", {kListUnchecked}},
      {"<body><ul class=checked><li>a</li></ul></body>", {kListChecked}},
  };
  for (const Case& c : cases) {
    Walk(c.html);
    for (std::size_t i = 0; i < c.kinds.size(); ++i) {
      // Id 1 is the plain starting definition, so the lists begin at 2.
      const CDPABDEFEXT* def = Definition(static_cast<WORD>(i + 2));
      ASSERT_NE(def, nullptr) << c.html << " " << Queue();
      EXPECT_EQ(PabListKind(def), c.kinds[i]) << c.html << " definition " << i + 2;
    }
  }
}

TEST_F(TreeWalkTest, FirstItemSharesTheListParagraphTheSecondReusesItsDefinition) {
  Walk("<body>x<ul><li>a</li><li>b</li></ul>y</body>");
  // Without a definition before the list, its end opens a plain paragraph.
  EXPECT_EQ(Queue(), R"(T"x" P D2 R2 T"a" P R2 T"" T"b" P D3 R3 T"" T"y")");
  // The paragraph after the list must show neither a bullet nor a number.
  EXPECT_EQ(Definition(3)->Flags & (kPabBullet | kPabNumberedList), 0);
}

TEST_F(TreeWalkTest, ListSpacingFromMarginBottom) {
  // In the third row the margin of the div counts with that of the list: 0.5em on each gives 2,
  // where 0.5em on the list alone gives 1.
  struct Case {
    const char* html;
    WORD after;
  } cases[] = {
      {"<body><ul style=\"margin-bottom:1.5em\"><li>a</li></ul></body>", 2},
      {"<body><ul style=\"margin-bottom:0.5em\"><li>a</li></ul></body>", 1},
      {"<body><div style=\"margin-bottom:0.5em\">x<ul style=\"margin-bottom:0.5em\"><li>a</li></ul></div></body>", 2},
      {"<body><ul><li>a</li></ul></body>", 0},
  };
  for (const Case& c : cases) {
    Walk(c.html);
    const CDPABDEFEXT* def = nullptr;
    // Finds the first definition that belongs to a list. Its id varies, because a block around the
    // list, such as the div, may take a definition first.
    for (WORD id = 2; id < 6 && def == nullptr; ++id) {
      def = Definition(id);
      // A definition without a list kind is put back to null so that the loop goes on.
      if (def != nullptr && PabListKind(def) == 0) def = nullptr;
    }
    ASSERT_NE(def, nullptr) << c.html << " " << Queue();
    EXPECT_EQ(def->ParagraphSpacingAfter, c.after) << c.html;
  }
}

TEST_F(TreeWalkTest, NestedListEndOpensTheParagraphForTheRestOfTheItem) {
  Walk("<body><ul><li>a<ul><li>b</li></ul>more</li></ul></body>");
  // The paragraph for "more": circle list, offset 1.5 inches.
  const RecordNode* more = nullptr;
  for (const RecordNode* n = context_.queue.First; n != nullptr; n = n->Next) {
    // 12 is the 8 bytes before the characters and the four of "more".
    if (n->Signature == cdsig::kText && n->Length == 12 && std::memcmp(n->Data + 8, "more", 4) == 0) more = n;
  }
  ASSERT_NE(more, nullptr) << Queue();
  const CDPABDEFEXT* def = nullptr;
  // Goes back to the nearest definition and ignores references, so this suits only a text whose
  // paragraph writes its own definition.
  for (const RecordNode* n = more; n != nullptr && def == nullptr; n = n->Prev) {
    if (n->Signature == cdsig::kPabDefinition) def = reinterpret_cast<const CDPABDEFEXT*>(n->Data);
  }
  ASSERT_NE(def, nullptr);
  // The rest of the item shows no bullet of its own.
  EXPECT_EQ(def->Flags & kPabBullet, 0);
  // One and a half inches, 2160, at 1440 to the inch.
  EXPECT_EQ(def->LeftMarginOffset, 1440 * 3 / 2) << Queue();
}

TEST_F(TreeWalkTest, AnItemAfterANestedListKeepsItsOwnListsBullet) {
  Walk("<body><ul><li>apples<ul><li>green</li></ul></li><li>pears</li></ul></body>");
  // Finds the text record that is exactly the word, then the nearest definition before it. As in
  // the test above, references are not followed.
  auto definitionBefore = [&](const char* word) -> const CDPABDEFEXT* {
    const RecordNode* text = nullptr;
    for (const RecordNode* n = context_.queue.First; n != nullptr; n = n->Next) {
      if (n->Signature == cdsig::kText && n->Length == 8 + std::strlen(word) &&
          std::memcmp(n->Data + 8, word, std::strlen(word)) == 0) {
        text = n;
      }
    }
    for (const RecordNode* n = text; n != nullptr; n = n->Prev) {
      if (n->Signature == cdsig::kPabDefinition) return reinterpret_cast<const CDPABDEFEXT*>(n->Data);
    }
    return nullptr;
  };
  const CDPABDEFEXT* apples = definitionBefore("apples");
  const CDPABDEFEXT* green = definitionBefore("green");
  const CDPABDEFEXT* pears = definitionBefore("pears");
  ASSERT_TRUE(apples != nullptr && green != nullptr && pears != nullptr) << Queue();
  // The two levels must differ first; otherwise the outer item's match with "apples" below would
  // say nothing about which list it came from.
  EXPECT_NE(green->Flags2, apples->Flags2) << "the inner list has a bullet of its own";
  EXPECT_EQ(pears->Flags, apples->Flags);
  EXPECT_EQ(pears->Flags2, apples->Flags2) << "the outer list's bullet, not the inner one's";
  EXPECT_EQ(pears->LeftMargin, apples->LeftMargin);
}

TEST_F(TreeWalkTest, DeepListsShareTheLastEntry) {
  std::string html = "<body>";
  // None of the 256 lists is closed, so the parser ends them all at the end of the body.
  for (int i = 0; i < 256; ++i) html += "<ul><li>x";
  html += "</body>";
  Walk(html);
  // Every level entered is left again, even those beyond the last entry, so the level comes back
  // to 0.
  EXPECT_EQ(context_.listLevel, 0);
  EXPECT_GT(Count(cdsig::kPabDefinition), 12);
}

// -- leaf elements ------------------------------------------------------------------------

TEST_F(TreeWalkTest, PassthroughSpansMarkOneRegion) {
  Walk("<body><span class=NotesPassthruHTML>a<span class=NotesPassthruHTML>b</span>c</span></body>");
  // The inner span lies in a region that is already open and adds no marks of its own.
  EXPECT_EQ(Count(cdsig::kHtmlBegin), 1);
  EXPECT_EQ(Count(cdsig::kHtmlEnd), 1);
  // The end mark follows "c", so it is the outer span that closes the region.
  EXPECT_EQ(context_.queue.Tail->Signature, cdsig::kHtmlEnd);
}

TEST_F(TreeWalkTest, RuleStyleScriptAndFonts) {
  Walk("<body>a<hr>b<script>var x;</script><style>p{color:red}</style>"
       "<font color=red>c</font>d</body>");
  // The script and the style element leave nothing between "b" and the font's records, and the
  // rule stands between two empty texts.
  EXPECT_EQ(Queue(), R"(T"a" T"" FFC9 T"" T"b" DD T"c" D2 DE T"d")");
  // The colour and the depth are put back when the font element ends, so "d" is not red.
  EXPECT_EQ(context_.fontColorText[0], '\0');
  EXPECT_EQ(context_.fontDepth, 0);
}

TEST_F(TreeWalkTest, HeadTextIsDroppedAndOnlyCssSheetsAreRead) {
  Walk("<html><head><title>T</title><style>p{color:red}</style><style type=text/javascript>q{x:y}</style>"
       "</head><body>x</body></html>",
       nullptr, true);
  EXPECT_EQ(Queue(), R"(T"x")");
  ASSERT_NE(context_.styleRules, nullptr);
  // The walk starts with text ignored and the body turns it on again, which is why "x" is queued
  // and the title is not.
  EXPECT_EQ(context_.ignoreText, 0u);
}

TEST_F(TreeWalkTest, PageColourIsWrittenOnceAndTransparentIsNot) {
  Walk("<body bgcolor=#ff0000>x</body>");
  // The second walk has a new context but the same note, so it meets the colour items of the first
  // and must not add another.
  Walk("<body bgcolor=#ff0000>x</body>");
  ASSERT_NE(context_.pageColorRecord, nullptr);
  // Bytes 4 and 5 hold the first two parts of #ff0000, ff and 00.
  EXPECT_EQ(context_.pageColorRecord[4], 255);
  EXPECT_EQ(context_.pageColorRecord[5], 0);
  NUMBER index = -1;
  EXPECT_TRUE(NSFItemGetNumber(Note(), "$PaperColor", &index));
  BLOCKID item{};
  ASSERT_EQ(NSFItemInfo(Note(), "$PaperColorEx", 13, &item, nullptr, nullptr, nullptr), NOERROR);
  BLOCKID second{};
  // Searching on from the first item must find nothing, so there is only one of that name.
  EXPECT_NE(NSFItemInfoNext(Note(), item, "$PaperColorEx", 13, &second, nullptr, nullptr, nullptr), NOERROR);
  Walk("<body bgcolor=transparent>x</body>");
  // Walk renewed the context, so a null here means this document wrote no colour; it is not left
  // over from the one before.
  EXPECT_EQ(context_.pageColorRecord, nullptr);
  // A colour text far too long to be one must be turned down and leave no record.
  Walk(std::string("<body bgcolor=\"") + std::string(5000, 'f') + "\">x</body>");
  EXPECT_EQ(context_.pageColorRecord, nullptr);
}

// -- the whole way ------------------------------------------------------------------------

TEST_F(TreeWalkTest, RtdumpAcceptsAWalkedLetterAndTheRenderingKeepsItsMarkup) {
  if (!HaveRtdump()) GTEST_SKIP() << "NN_BUILD_DIR not set: run through ctest";
  Walk("<html><head><title>t</title></head><body>"
       "<h1>Heading</h1><p>Dear <b>reader</b>, <i>greetings</i> and <font color=red>colour</font>.</p>"
       "<ul><li>first<ul><li>inner</li></ul></li><li>second</li></ul>"
       "<ol><li>one</li><li>two</li></ol>"
       "<blockquote>quoted</blockquote><p>line<br>break</p><hr><div>last</div></body></html>");
  // Walk only fills the queue; rtdump reads the item, so the records have to be replayed into it
  // first.
  ReplayQueue(context_.queue);
  ProgramResult check = Rtdump({"--check"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  ProgramResult page = Rtdump({"--html"});
  ASSERT_EQ(page.status, 0) << page.err;
  const auto found = Tags(page.out, {"Heading", "reader", "greetings", "colour", "first", "inner", "second", "one",
                                     "two", "quoted", "line", "break", "last"});
  if (!found) GTEST_SKIP() << "html5lib not installed";
  const auto& tags = *found;
  for (const char* word : {"Heading", "reader", "greetings", "colour", "first", "inner", "second", "one", "two",
                           "quoted", "line", "break", "last"}) {
    ASSERT_TRUE(tags.count(word)) << word;
    EXPECT_NE(tags.at(word), "-") << word << "\n" << page.out;
  }
  EXPECT_TRUE(Bold(tags.at("reader"))) << tags.at("reader");
  EXPECT_TRUE(Italic(tags.at("greetings"))) << tags.at("greetings");
  for (const char* item : {"first", "inner", "second", "one", "two"}) {
    // Items of both list types and of the nested list must come back as real list items, not as
    // paragraphs with a bullet.
    EXPECT_TRUE(HasElement(tags.at(item), "li")) << item << ": " << tags.at(item) << "\n" << page.out;
  }
}

}  // namespace
}  // namespace nntest

namespace nntest {
namespace {

TEST_F(TreeWalkTest, BordersOfABlockBecomeABorderRecord) {
  Walk("<body>x<div style=\"border:2px solid red\">boxed</div><p id=q>plain</p></body>");
  // One record only: the plain p after the div takes no border from it.
  EXPECT_EQ(Count(cdsig::kBorderInfo), 1) << Queue();
  const std::string queue = Queue();
  // The border record comes after the paragraph's reference and before its text.
  EXPECT_NE(queue.find(R"(R2 FFFC T"" T"boxed")"), std::string::npos) << queue;
}

}  // namespace
}  // namespace nntest

namespace nntest {
namespace {

TEST_F(TreeWalkTest, FormControlsBecomeEditControlsWithTheirTextOnce) {
  Walk("<body>x<input type=PASSWORD value=secret><textarea>two\nlines</textarea>y</body>");
  const std::string queue = Queue();
  // The textarea's text is in its control once, its lines apart.
  const std::size_t first = queue.find(R"(T"two\0lines")");
  EXPECT_NE(first, std::string::npos) << queue;
  // Starts 5 characters on, just past T"two, so it can only find a second copy, such as the
  // element's text walked again as body text.
  EXPECT_EQ(queue.find("two", first + 5), std::string::npos) << queue;
  EXPECT_NE(queue.find(R"(T"secret")"), std::string::npos) << queue;
  EXPECT_NE(queue.find(R"(T"y")"), std::string::npos) << queue;
}

}  // namespace
}  // namespace nntest

namespace nntest {
namespace {

TEST_F(TreeWalkTest, BlocksTakeTheirParagraphStyleFromCss) {
  // The div takes its margins and alignment from its own style attribute and its line height from
  // the sheet, so both sources have to reach the same definition.
  Walk("<body>x<div style=\"margin-left:0.5in;text-align:center;margin-bottom:0.3in\">centred</div>"
       "<h2 style=\"margin-left:1in\">head</h2><blockquote>quoted</blockquote></body>",
       "div { line-height: 1.5em }");
  // Collected in queue order, so the checks go by position and not by id.
  std::vector<const CDPABDEFEXT*> definitions;
  for (const RecordNode* n = context_.queue.First; n != nullptr; n = n->Next) {
    if (n->Signature == cdsig::kPabDefinition) definitions.push_back(reinterpret_cast<const CDPABDEFEXT*>(n->Data));
  }
  // Stops the test before the first three entries are read.
  ASSERT_GE(definitions.size(), 3u) << Queue();
  const CDPABDEFEXT* div = definitions[0];
  EXPECT_EQ(div->JustifyMode, 3);
  // The plain left margin is one inch, 1440, and CSS margins add to it: half an inch, 720, gives
  // 2160, and the heading's full inch gives 2880 below.
  EXPECT_EQ(div->LeftMargin, 2160);
  EXPECT_EQ(div->ParagraphSpacingAfter, 2);
  EXPECT_EQ(div->LineSpacing, 2);
  EXPECT_EQ(definitions[1]->LeftMargin, 2880) << "the heading";
  EXPECT_EQ(definitions[2]->LeftMargin, 1800) << "the blockquote: a quarter inch in";
  EXPECT_EQ(context_.conversionStatus, NOERROR);
}

}  // namespace
}  // namespace nntest
