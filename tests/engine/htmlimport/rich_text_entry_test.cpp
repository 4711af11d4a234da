// HTML read from the text of rich-text records: which records give text,
// paragraph breaks as spaces, short records, and the statuses.
#include "engine/session/session_fixture.h"
#include "support/html_tree_dump.h"

#include "htmlimport/rich_text_entry.h"
#include "htmlparse/cleanup_passes.h"
#include "htmlparse/parse_entries.h"
#include "records/record_list.h"
#include "records/signatures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A hand-made record list: each record's host bytes are its fixed part
// (zeros) followed by its text.
class RecordText {
 public:
  // Stores the bytes and the signature but sets no pointers, since a later Add may move the
  // elements of both vectors. List fills the pointers in.
  void Add(WORD signature, std::size_t head, const std::string& text) {
    std::string bytes(head, '\0');
    bytes += text;
    data_.push_back(bytes);
    nodes_.push_back(RecordNode{});
    nodes_.back().Signature = signature;
  }
  // Rebuilds the links and data pointers on each call, so it must be called again after an Add.
  // Numbers run from 1, and with no records FirstNode is null.
  ItemRecords* List() {
    list_ = ItemRecords{};
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      RecordNode& n = nodes_[i];
      n.Data = reinterpret_cast<BYTE*>(data_[i].data());
      n.Length = static_cast<DWORD>(data_[i].size());
      n.Number = static_cast<DWORD>(i + 1);
      n.Prev = i > 0 ? &nodes_[i - 1] : nullptr;
      n.Next = i + 1 < nodes_.size() ? &nodes_[i + 1] : nullptr;
    }
    list_.FirstNode = nodes_.empty() ? nullptr : &nodes_[0];
    return &list_;
  }

 private:
  std::vector<std::string> data_;
  std::vector<RecordNode> nodes_;
  ItemRecords list_{};
};

class RichTextEntry : public nntest::SessionTest {
 protected:
  // The target refers to the session, so it is released before the base class takes the session
  // down.
  void TearDown() override {
    ReleaseParseTarget(&target_);
    nntest::SessionTest::TearDown();
  }
  // Releases the tree of the previous parse and starts from a zeroed target, which lets one test
  // parse several times without leftovers.
  HtmlParseTarget* Fresh(const char* optionCopy = "") {
    ReleaseParseTarget(&target_);
    target_ = HtmlParseTarget{};
    target_.session = Session();
    target_.optionCopy = optionCopy;
    return &target_;
  }
  // Dumps the children of the body, not the body itself; without a body the result is empty.
  std::string Body() {
    std::string out;
    HtmlNode* body = FindBodyElement(target_.root);
    for (const HtmlNode* c = body != nullptr ? body->firstChild : nullptr; c != nullptr; c = c->next)
      out += nntest::DumpHtmlTree(target_.lexer, c);
    return out;
  }
  HtmlParseTarget target_{};
};

// The text grows as "<p>a", a space for the second paragraph record, "b", then " c" from the
// segment. The "zz" of the other record and the two short records (5 of 8 bytes, 10 of 20) add
// nothing.
TEST_F(RichTextEntry, TextRecordsAroundParagraphsAndShortRecords) {
  RecordText records;
  records.Add(cdsig::kParagraph, 4, "");         // before any text: no space
  records.Add(cdsig::kText, 8, "");              // empty text record
  records.Add(cdsig::kText, 8, "<p>a");
  records.Add(0x0085, 2, "zz");                  // some other record
  records.Add(cdsig::kParagraph, 4, "");
  records.Add(cdsig::kBidiText, 8, "b");
  records.Add(cdsig::kText, 5, "");              // shorter than its fixed part
  records.Add(0x0060, 20, " c");                 // HTML segment
  records.Add(0x0060, 10, "");                   // shorter than its fixed part
  ASSERT_EQ(ParseHTMLFromRichText(records.List(), nullptr, "", Fresh()), 0);
  EXPECT_EQ(Body(), "<p>\n  T\"a b c\"\n");
}

// The side data stands in for the record's own text, so "ignored" must not appear. Its length
// leaves out the terminating zero, and &#233; comes out as the UTF-8 bytes C3 A9.
TEST_F(RichTextEntry, EntityTextOfTheSideData) {
  RecordText records;
  records.Add(cdsig::kText, 8, "ignored");
  ItemRecords* list = records.List();
  char text[] = "<b>&#233;</b>";
  EntityTextSide side{text, static_cast<WORD>(sizeof text - 1)};
  list->FirstNode->SideData = &side;
  ASSERT_EQ(ParseHTMLFromRichText(list, nullptr, "", Fresh()), 0);
  // side is destroyed before records, so the node must not keep its address.
  list->FirstNode->SideData = nullptr;
  EXPECT_EQ(Body(), "<b> closed\n  T\"\\xC3\\xA9\"\n");
}

// A null list or a null target gives 259, while a list without records is no error and gives 0.
TEST_F(RichTextEntry, Statuses) {
  RecordText records;
  records.Add(cdsig::kText, 8, "x");
  EXPECT_EQ(ParseHTMLFromRichText(nullptr, nullptr, "", Fresh()), 259);
  EXPECT_EQ(ParseHTMLFromRichText(records.List(), nullptr, "", nullptr), 259);
  RecordText empty;
  EXPECT_EQ(ParseHTMLFromRichText(empty.List(), nullptr, "", Fresh()), 0);
  // Marking without both markers (the marking itself: delimited_html_test).
  EXPECT_EQ(ParseHTMLFromRichText(records.List(), nullptr, "", Fresh("MarkPassthruHTML=Yes PassthruHTMLStart=[")),
            263);
  EXPECT_EQ(ParseHTMLFromRichText(records.List(), nullptr, "", Fresh("MarkPassthruHTML=No")), 0);
}

}  // namespace
