// Marking delimited HTML: the records the marking rewrites or links in, and
// the rich-text parse entry that runs it for "MarkPassthruHTML=Yes".
#include "engine/item/item_fixture.h"
#include "support/cd_builder.h"
#include "support/html_tree_dump.h"

#include "NurvoRTItem.h"
#include "htmlimport/delimited_html.h"
#include "htmlimport/rich_text_entry.h"
#include "htmlparse/cleanup_passes.h"
#include "htmlparse/parse_entries.h"
#include "htmlparse/parser_settings.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/memory_pool.h"

#include "nnotes/nls.h"
#include "nnotes/nnotes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace nntest {
namespace {

constexpr DWORD kFont = 0x0A000001;

// The pieces a list is built from: "|" separates records; "^" is an HTML
// begin record, "$" an HTML end record, "/" a paragraph break, anything
// else the text of a text record.
CdBuilder Records(const std::string& spec) {
  CdBuilder b;
  b.PabDef(1).PabRef(1);
  std::size_t from = 0;
  for (;;) {
    std::size_t bar = spec.find('|', from);
    std::string piece = spec.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
    if (piece == "^")
      b.Opaque(cdsig::kHtmlBegin, std::string(4, '\0'));
    else if (piece == "$")
      b.Opaque(cdsig::kHtmlEnd, std::string(4, '\0'));
    else if (piece == "/")
      b.Paragraph();
    else
      b.Text(kFont, piece);
    if (bar == std::string::npos) break;
    from = bar + 1;
  }
  return b;
}

// The list in the notation above (paragraph definitions left out); every
// record's 16-bit header length must match the node's.
std::string Show(const ItemRecords* list) {
  std::string out;
  for (const RecordNode* n = list->FirstNode; n != nullptr; n = n->Next) {
    if (n->Signature == cdsig::kHtmlBegin) {
      out += "^|";
    } else if (n->Signature == cdsig::kHtmlEnd) {
      out += "$|";
    } else if (n->Signature == cdsig::kParagraph) {
      out += "/|";
    } else if (n->Signature == cdsig::kText) {
      WORD stored = 0;
      std::memcpy(&stored, n->Data + 2, sizeof stored);
      EXPECT_EQ(stored, n->Length);
      out += std::string(reinterpret_cast<const char*>(n->Data) + 8, n->Length - 8) + "|";
    }
  }
  if (!out.empty()) out.pop_back();
  return out;
}

class DelimitedHtmlTest : public ItemTest {
 protected:
  void SetUp() override {
    ItemTest::SetUp();
    RestoreDefaultParserSettings();
  }
  void TearDown() override {
    ReleaseParseTarget(&target_);
    if (list_ != nullptr) {
      FreeItemRecords(Session(), list_);
      NurvoDealloc(Session(), list_);
    }
    item_.reset();
    RestoreDefaultParserSettings();
    ItemTest::TearDown();
  }
  // The records of a Body item holding the stream.
  ItemRecords* Load(const CdBuilder& b) {
    NOTEHANDLE note = NewNote(false);
    const std::string stream = b.Stream();
    EXPECT_EQ(NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_COMPOSITE, stream.data(), static_cast<DWORD>(stream.size())),
              NOERROR);
    item_.reset(NewItem());
    list_ = LoadItemRecords(item_.get(), 0, nullptr, note, "Body");
    EXPECT_NE(list_, nullptr);
    return list_;
  }
  HtmlParseTarget* Target(const char* optionCopy = "", char* start = nullptr, char* end = nullptr) {
    ReleaseParseTarget(&target_);
    target_ = HtmlParseTarget{};
    target_.session = Session();
    target_.optionCopy = optionCopy;
    target_.passthruStart = start;
    target_.passthruEnd = end;
    return &target_;
  }
  std::string Mark(const std::string& spec, const char* start = "{{", const char* end = "}}") {
    ItemRecords* list = Load(Records(spec));
    std::string s(start), e(end);
    EXPECT_EQ(MarkDelimitedHtml(list, Target("", s.data(), e.data())), 0);
    return Show(list);
  }
  std::string Body() {
    std::string out;
    HtmlNode* body = FindBodyElement(target_.root);
    for (const HtmlNode* c = body != nullptr ? body->firstChild : nullptr; c != nullptr; c = c->next)
      out += DumpHtmlTree(target_.lexer, c);
    return out;
  }

  std::unique_ptr<NurvoRTItem> item_;
  ItemRecords* list_ = nullptr;
  HtmlParseTarget target_{};
};

TEST_F(DelimitedHtmlTest, RewritesTheTextBetweenTheMarkers) {
  const std::string e = nn::Utf8ToLmbcs("\xC3\xA9");  // one character of two bytes
  struct Case {
    std::string records, marked;
  } cases[] = {
      {"a {{<b>x</b>}} b", "a [&lt;b&gt;x&lt;/b&gt;] b"},
      {"a {{x}} b", "a [<!-- -->x] b"},
      {"{{a&\"b'" + e + "}}", "[<!-- -->a&amp;&quot;b'" + e + "]"},
      {"<p>x</p>", "<p>x</p>"},
      // a region over records and a paragraph break; text outside unchanged
      {"<i>a{{<u>|/|y</u>}}<i>c", "<i>a[&lt;u&gt;|/|y&lt;/u&gt;]<i>c"},
      // markers at either end of a record, the next record untouched
      {"{{<b>}}|/|<i>z</i>", "[&lt;b&gt;]|/|<i>z</i>"},
      {"a{{|<b>|}}", "a[<!-- -->|&lt;b&gt;|]"},
      // two regions in one record, a marker split over two records
      {"{{<a>}} & {{<b>}}", "[&lt;a&gt;] & [&lt;b&gt;]"},
      {"a{|{b", "a{|{b"},
      // a record shorter than the start marker
      {"{", "{"},
      // an HTML segment cut by a region and resumed after it
      {"^|<p>{{<b>}}</p>|$", "^|$|<p>[&lt;b&gt;]</p>|^|$"},
      {"^|x{{a|b}}y|$", "^|$|x[<!-- -->a|b]y|^|$"},
      {"^|{{a}} {{b}}|$", "^|$|[<!-- -->a] [<!-- -->b]|^|$"},
      {"^|{{a|}} {{b|}}|$", "^|$|[<!-- -->a|] [<!-- -->b|]|^|$"},
      // outside any segment no HTML records are added
      {"^|<p>|$|{{<b>}}", "^|<p>|$|[&lt;b&gt;]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    EXPECT_EQ(Mark(c.records), c.marked);
    FreeItemRecords(Session(), list_);
    NurvoDealloc(Session(), list_);
    list_ = nullptr;
  }
  EXPECT_EQ(Mark("a <% x %> b", "<%", "%>"), "a [<!-- --> x ] b");
}

TEST_F(DelimitedHtmlTest, UnmarkedRecordsKeepTheirData) {
  ItemRecords* list = Load(Records("<b>x</b>|/|y"));
  std::string s("{{"), e("}}");
  const BYTE* before = list->FirstNode->Next->Next->Data;
  ASSERT_EQ(MarkDelimitedHtml(list, Target("", s.data(), e.data())), 0);
  EXPECT_EQ(list->FirstNode->Next->Next->Data, before);
}

TEST_F(DelimitedHtmlTest, AMarkedRecordIsCutAtTheLongestRecord) {
  const std::string inside(30000, '<');  // 120 000 bytes once escaped
  ItemRecords* list = Load(Records("{{" + inside + "}} after"));
  std::string s("{{"), e("}}");
  ASSERT_EQ(MarkDelimitedHtml(list, Target("", s.data(), e.data())), 0);
  const std::string shown = Show(list);
  EXPECT_LE(shown.size() + 8, kMaxReadRecord);
  EXPECT_GT(shown.size() + 8, kMaxReadRecord - 4);
  EXPECT_EQ(shown.substr(shown.size() - 4), "&lt;");  // cut between references
  EXPECT_EQ(LogCount("marked pass-through HTML in record"), 1);
}

TEST_F(DelimitedHtmlTest, MissingMarkersAreRefused) {
  ItemRecords* list = Load(Records("{{x}}"));
  std::string s("{{"), empty;
  EXPECT_EQ(MarkDelimitedHtml(list, Target("", s.data(), nullptr)), 259);
  EXPECT_EQ(MarkDelimitedHtml(list, Target("", s.data(), empty.data())), 259);
  EXPECT_EQ(MarkDelimitedHtml(list, nullptr), 259);
  EXPECT_EQ(LogCount("pass-through HTML is not marked"), 3);
  EXPECT_EQ(Show(list), "{{x}}");
  EXPECT_EQ(MarkDelimitedHtml(nullptr, Target("", s.data(), s.data())), 0);
}

// The rich-text entry marks before it parses: the marked text comes out of
// the parse as text in brackets, the rest as HTML.
TEST_F(DelimitedHtmlTest, TheRichTextEntryParsesMarkedTextAsText) {
  struct Case {
    const char* options;
    std::uint16_t status;
    const char* body;
  } cases[] = {
      {"MarkPassthruHTML=Yes PassthruHTMLStart={{ PassthruHTMLEnd=}}", 0,
       "<i> closed\n  T\"a [<b>x</b>] \"\n  <u> closed\n    T\"c\"\n"},
      {"markpassthruhtml=yes PassthruHTMLStart='{{' PassthruHTMLEnd='}}'", 0,
       "<i> closed\n  T\"a [<b>x</b>] \"\n  <u> closed\n    T\"c\"\n"},
      {"MarkPassthruHTML=No PassthruHTMLStart={{ PassthruHTMLEnd=}}", 0,
       "<i> closed\n  T\"a {{\"\n  <b> closed\n    T\"x\"\n  T\"}} \"\n  <u> closed\n    T\"c\"\n"},
      {"MarkPassthruHTML=Yes PassthruHTMLStart={{", 263, nullptr},
      {"MarkPassthruHTML=Yes PassthruHTMLEnd=}}", 263, nullptr},
      {"MarkPassthruHTML=Yes PassthruHTMLStart='' PassthruHTMLEnd=}}", 263, nullptr},
  };
  int refused = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    ItemRecords* list = Load(Records("<i>a {{<b>x</b>}} |<u>c</u></i>"));
    EXPECT_EQ(ParseHTMLFromRichText(list, nullptr, "", Target(c.options)), c.status);
    EXPECT_EQ(target_.passthruStart, nullptr);
    EXPECT_EQ(target_.passthruEnd, nullptr);
    if (c.body != nullptr) {
      EXPECT_EQ(Body(), c.body);
    } else {
      ++refused;
      EXPECT_EQ(LogCount("MarkPassthruHTML=Yes needs both PassthruHTMLStart= and PassthruHTMLEnd="), refused);
    }
    FreeItemRecords(Session(), list_);
    NurvoDealloc(Session(), list_);
    list_ = nullptr;
  }
}

}  // namespace
}  // namespace nntest
