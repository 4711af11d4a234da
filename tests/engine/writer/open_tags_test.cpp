// The open-tag stacks: pushes, searches, and closes with their guards and
// the closing tags they write.
#include "engine/writer/writer_fixture.h"

#include "writer/open_tags.h"

#include <strings.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using nntest::WriterTest;

class OpenTagsTest : public WriterTest {
 protected:
  // Pushes the tags given top first.
  void Stack(std::initializer_list<const char*> topFirst, WORD selector = kMainStack) {
    std::vector<const char*> tags(topFirst);
    for (auto it = tags.rbegin(); it != tags.rend(); ++it) PushCloseTagValue(Context(), selector, *it, 0);
  }
  // The stack, top first, as one text.
  std::string Remaining(WORD selector = kMainStack) {
    std::string all;
    for (const OpenTagNode* n = selector == kMainStack ? Context()->Writer.MainStack : Context()->Writer.SecondStack;
         n != nullptr; n = n->Next) {
      all += n->Tag;
    }
    return all;
  }
};

TEST_F(OpenTagsTest, ClosingThroughATagWritesWhatLiesAbove) {
  struct Case {
    const char* name;
    std::initializer_list<const char*> stack;  // top first
    const char* tag;
    int mustExist, stopBefore, tableGuard, listGuard;
    int result;
    const char* written;
    const char* left;
  } cases[] = {
      {"through a cell", {"</b>", "</p>", "</td>", "</tr>", "</table>"}, "</td>", 0, 0, 0, 0, 1,
       "</b></p></td>", "</tr></table>"},
      {"stop before", {"</b>", "</p>", "</td>", "</tr>", "</table>"}, "</td>", 0, 1, 0, 0, 1, "</b></p>",
       "</td></tr></table>"},
      {"stop before at the top", {"</td>", "</tr>"}, "</td>", 0, 1, 0, 0, 0, "", "</td></tr>"},
      {"must exist, absent", {"</b>", "</p>", "</td>", "</tr>", "</table>"}, "</li>", 1, 0, 0, 0, 0, "",
       "</b></p></td></tr></table>"},
      {"absent closes all", {"</b>", "</p>", "</td>", "</tr>", "</table>"}, "</li>", 0, 0, 0, 0, 1,
       "</b></p></td></tr></table>", ""},
      {"star closes all", {"</b>", "</span>"}, "*", 0, 0, 0, 0, 1, "</b></span>", ""},
      {"null pops one", {"</b>", "</span>"}, nullptr, 0, 0, 0, 0, 1, "</b>", "</span>"},
      {"empty stack", {}, "*", 0, 0, 0, 0, 0, "", ""},
      {"table guard refuses", {"</b>", "</p>", "</div>"}, "</div>", 0, 0, 1, 0, 0, "", "</b></p></div>"},
      {"table guard passes", {"</b>", "</p>", "</td>", "</div>"}, "</div>", 0, 0, 1, 0, 1,
       "</b></p></td></div>", ""},
      {"cell needs a row", {"</b>", "</td>"}, "</td>", 0, 0, 1, 0, 0, "", "</b></td>"},
      {"row needs a table in any case", {"</tr>", "</TABLE>"}, "</tr>", 0, 0, 1, 0, 1, "</tr>", "</TABLE>"},
      {"list guard refuses", {"</b>", "</td>", "</li>", "</ul>"}, "</li>", 0, 0, 0, 1, 0, "",
       "</b></td></li></ul>"},
      {"list guard passes", {"</b>", "</li>", "</ul>"}, "</li>", 0, 0, 0, 1, 1, "</b></li>", "</ul>"},
      {"capitals are other tags", {"</TD>", "</tr>"}, "</td>", 0, 0, 0, 0, 1, "</TD></tr>", ""},
      {"list guard, item in capitals", {"</b>", "</LI>", "</ul>"}, "</li>", 0, 0, 0, 1, 1, "</b></LI></ul>", ""},
      {"list guard, cell in capitals", {"</b>", "</TD>", "</li>"}, "</li>", 0, 0, 0, 1, 0, "", "</b></TD></li>"},
      {"list guard, asked in capitals", {"</b>", "</Div>", "</td>"}, "</DIV>", 0, 0, 0, 1, 1, "</b></Div></td>", ""},
      {"table guard, longer tag of a cell's start", {"</b>", "</td-x>", "</div>"}, "</div>", 0, 0, 1, 0, 0, "",
       "</b></td-x></div>"},
      {"table guard, shorter tag", {"</b>", "</t>", "</div>"}, "</div>", 0, 0, 1, 0, 0, "", "</b></t></div>"},
      {"table guard, asked in capitals", {"</b>", "</Table>"}, "</TR>", 0, 0, 1, 0, 1, "</b></Table>", ""},
  };
  for (const Case& c : cases) {
    Stack(c.stack);
    OutReset(Context(), kSelectOutput, 0);
    EXPECT_EQ(CloseTagsThrough(Context(), kMainStack, c.tag, 1, c.mustExist, c.stopBefore, c.tableGuard,
                               c.listGuard),
              c.result)
        << c.name;
    EXPECT_EQ(Output(), c.written) << c.name;
    EXPECT_EQ(Remaining(), c.left) << c.name;
    DiscardOpenTags(&Context()->Writer.MainStack);
  }
}

TEST_F(OpenTagsTest, LineEndsFollowBlockClosersOnly) {
  Context()->Options.MainFlags = kMainCrLfLineEnds;
  Stack({"</b>", "</p>", "</div>"});
  EXPECT_EQ(CloseTagsThrough(Context(), kMainStack, "</div>", 1, 0, 0, 0, 0), 1);
  EXPECT_EQ(Output(), "</b></p>\r\n</div>\r\n");

  // Into a destination: no line ends, and never past its capacity.
  Stack({"</b>", "</p>", "</div>"});
  char into[32] = "x";
  EXPECT_EQ(CloseTagsThroughInto(Context(), kMainStack, "</div>", 1, 0, into, sizeof into, 0, 0, 0), 1);
  EXPECT_STREQ(into, "x</b></p></div>");
  Stack({"</strong>", "</p>"});
  char small[12] = "";
  EXPECT_EQ(CloseTagsThroughInto(Context(), kMainStack, "</p>", 1, 0, small, sizeof small, 0, 0, 0), 1);
  EXPECT_STREQ(small, "</strong>");  // "</p>" no longer fits; it is popped all the same
  EXPECT_EQ(Remaining(), "");
  EXPECT_EQ(Context()->Writer.OverflowStatus, nnstatus::kNoMemory);

  // Without write the stack is only discarded.
  Stack({"</b>", "</p>"});
  OutReset(Context(), kSelectOutput, 0);
  EXPECT_EQ(CloseTagsThrough(Context(), kMainStack, "*", 0, 0, 0, 0, 0), 1);
  EXPECT_EQ(Output(), "");
  EXPECT_EQ(Remaining(), "");
}

TEST_F(OpenTagsTest, TheSecondStackWritesToTheSideBuffer) {
  Context()->Options.MainFlags = kMainLfLineEnds;
  Stack({"</span>", "</div>"}, kSecondStack);
  EXPECT_EQ(IsTagOpen(Context(), kMainStack, "</div>", 0), 0);
  EXPECT_EQ(IsTagOpen(Context(), kSecondStack, "</div>", 0), 1);
  EXPECT_EQ(CloseTagsThrough(Context(), kSecondStack, "*", 1, 0, 0, 0, 0), 1);
  EXPECT_EQ(Side(), "</span></div>\r\n");
  EXPECT_EQ(Output(), "");

  // No line ends there in quoted-printable.
  Context()->Options.EncodingFlags = kEncodeQuotedPrintable;
  Stack({"</div>"}, kSecondStack);
  CloseTagsThrough(Context(), kSecondStack, "*", 1, 0, 0, 0, 0);
  EXPECT_EQ(Side(), "</span></div>\r\n</div>");
}

TEST_F(OpenTagsTest, Searches) {
  PushCloseTagValue(Context(), kMainStack, "</table>", 0);
  PushCloseTagValue(Context(), kMainStack, "</div>", 3);
  PushCloseTagValue(Context(), kMainStack, "</td>", 0);
  PushCloseTag(Context(), "</div>");
  PushCloseTag(Context(), "</span>");
  // Stack, top first: </span>, </div>(0), </td>, </div>(3), </table>.
  struct Case {
    const char* name;
    int got;
    int expected;
  } cases[] = {
      {"open anywhere", IsTagOpen(Context(), kMainStack, "</table>", 0), 1},
      {"open on top", IsTagOpen(Context(), kMainStack, "</span>", 1), 1},
      {"not on top", IsTagOpen(Context(), kMainStack, "</div>", 1), 0},
      {"absent", IsTagOpen(Context(), kMainStack, "</p>", 0), 0},
      {"case matters", IsTagOpen(Context(), kMainStack, "</SPAN>", 0), 0},
      {"within the cell", IsTagOpenWithin(Context(), kMainStack, "</div>", "</td>", "</th>"), 1},
      {"behind the cell", IsTagOpenWithin(Context(), kMainStack, "</table>", "</td>", nullptr), 0},
      {"before barriers", IsTagOpenBefore(Context(), "</span>", "</td>", nullptr, nullptr), 1},
      {"barrier first", IsTagOpenBefore(Context(), "</table>", nullptr, "</td>", nullptr), 0},
      {"no barriers", IsTagOpenBefore(Context(), "</table>", nullptr, nullptr, nullptr), 1},
      {"first non-zero value", FindOpenTagValue(Context(), "</div>", 0), 3},
      {"top only, not on top", FindOpenTagValue(Context(), "</div>", 1), 0},
      {"absent value", FindOpenTagValue(Context(), "</p>", 0), 0},
      {"second stack empty", IsTagOpen(Context(), kSecondStack, "</div>", 0), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;

  DiscardOpenTags(&Context()->Writer.MainStack);
  PushCloseTagValue(Context(), kMainStack, "</div>", 3);
  PushCloseTag(Context(), "</div>");
  EXPECT_EQ(FindOpenTagValue(Context(), "</div>", 0), 3);
  EXPECT_EQ(FindOpenTagValue(Context(), "</div>", 1), 0);
  PushCloseTagValue(Context(), kMainStack, "</div>", -2);
  EXPECT_EQ(FindOpenTagValue(Context(), "</div>", 1), -2);
}

// The search with barriers compares a node's first four bytes before its
// text: tags sharing them, tags shorter than four bytes, tags made while
// running and tags cut on the stack.
TEST_F(OpenTagsTest, SearchesWithBarriersTellApartTagsOfTheSameStart) {
  const std::string built = std::string("</") + "th" + ">";
  struct Case {
    const char* name;
    std::initializer_list<const char*> stack;  // top first
    const char* tag;
    const char* barrier1;
    const char* barrier2;
    int expected;
  } cases[] = {
      {"head before cell", {"</thead>", "</th>"}, "</th>", "</thead>", nullptr, 0},
      {"cell before head", {"</thead>", "</th>"}, "</thead>", "</th>", nullptr, 1},
      {"tag made while running", {"</thead>", "</th>"}, built.c_str(), nullptr, "</thead>", 0},
      {"made while running, found", {"</th>", "</thead>"}, built.c_str(), "</thead>", nullptr, 1},
      {"short tags", {"ab", "<", "a"}, "a", "<", nullptr, 0},
      {"short tag found", {"ab", "<", "a"}, "<", "a", nullptr, 1},
      {"short tag is no prefix", {"ab", "<", "a"}, "a", nullptr, nullptr, 1},
      {"empty tag", {"</b>", "", "</td>"}, "", "</td>", nullptr, 1},
      {"no barrier matches an empty tag", {"", "</td>"}, "</td>", nullptr, nullptr, 1},
      {"cut tag, whole text", {"</a-very-long-closing-tag>"}, "</a-very-long-closing-tag>", nullptr, nullptr, 0},
      {"cut tag, cut text", {"</a-very-long-closing-tag>"}, "</a-very-long-closi", nullptr, nullptr, 1},
      {"third barrier", {"</span>", "</li>", "</ul>"}, "</ul>", nullptr, nullptr, 1},
  };
  for (const Case& c : cases) {
    Stack(c.stack);
    EXPECT_EQ(IsTagOpenBefore(Context(), c.tag, c.barrier1, c.barrier2, nullptr), c.expected) << c.name;
    DiscardOpenTags(&Context()->Writer.MainStack);
  }
  Stack({"</span>", "</li>", "</ul>"});
  EXPECT_EQ(IsTagOpenBefore(Context(), "</ul>", nullptr, nullptr, "</li>"), 0);
  EXPECT_EQ(IsTagOpenBefore(Context(), "</ul>", "</ol>", "</td>", "</th>"), 1);
}

// A popped node serves a later push: as a new node, its tag whole.
TEST_F(OpenTagsTest, APoppedNodeServesALaterPushAsANewNode) {
  EXPECT_EQ(MarkOpenTags(Context(), kMainStack).Node, nullptr);
  EXPECT_TRUE(IsMarkedNode(nullptr, MarkOpenTags(Context(), kMainStack)));
  Stack({"</strong>", "</table>"});
  const OpenTagMark strong = MarkOpenTags(Context(), kMainStack);
  const OpenTagNode* table = Context()->Writer.MainStack->Next;
  const OpenTagMark tableMark{table, table->Serial};
  EXPECT_TRUE(IsMarkedNode(Context()->Writer.MainStack, strong));
  EXPECT_FALSE(IsMarkedNode(table, strong));
  EXPECT_FALSE(IsMarkedNode(nullptr, strong));

  EXPECT_EQ(CloseTagsThrough(Context(), kMainStack, "</strong>", 0, 1, 0, 0, 0), 1);
  PushCloseTagValue(Context(), kMainStack, "</b>", 4);
  ASSERT_EQ(Context()->Writer.MainStack, strong.Node);  // the same memory
  EXPECT_STREQ(Context()->Writer.MainStack->Tag, "</b>");
  EXPECT_EQ(Remaining(), "</b></table>");
  EXPECT_FALSE(IsMarkedNode(Context()->Writer.MainStack, strong));
  EXPECT_TRUE(IsMarkedNode(Context()->Writer.MainStack->Next, tableMark));
  EXPECT_EQ(FindOpenTagValue(Context(), "</b>", 1), 4);
  EXPECT_EQ(IsTagOpenBefore(Context(), "</b>", "</table>", nullptr, nullptr), 1);

  // Nodes of the second stack come from the same store.
  CloseTagsThrough(Context(), kMainStack, "*", 0, 0, 0, 0, 0);
  Stack({"</span>"}, kSecondStack);
  EXPECT_EQ(Remaining(kSecondStack), "</span>");
  EXPECT_EQ(Remaining(), "");
}

// The guards compare without regard to case, eight bytes at a time. Every
// closer they know, with each character in turn made upper case or one of
// the bytes around the letters ('@', '[', '`', '{', and a letter with its
// high bit set), is held to strcasecmp: as a node the table guard looks for,
// and as the tag closed.
TEST_F(OpenTagsTest, GuardsFoldCaseAsStrcasecmp) {
  const char* const closers[] = {"</td>", "</th>", "</tr>", "</table>", "</li>", "</ul>", "</ol>", "</div>", "</p>"};
  std::vector<std::string> variants;
  for (const char* closer : closers) {
    const std::string base = closer;
    variants.push_back(base);
    for (std::size_t i = 0; i < base.size(); ++i) {
      for (int swap : {'A' - 'a', '@' - 'a', '[' - 'a', '`' - 'a', '{' - 'a', 0x80}) {
        std::string v = base;
        v[i] = static_cast<char>(static_cast<unsigned char>(v[i]) + swap);
        variants.push_back(v);
      }
    }
    variants.push_back(base + "x");
    variants.push_back(base.substr(0, base.size() - 1));
  }
  auto same = [](const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; };
  for (const std::string& v : variants) {
    if (v.find('\0') != std::string::npos) continue;
    // As a node: a cell closes only with a row or table open.
    Stack({v.c_str()});
    const int rowOrTable = same(v, "</tr>") || same(v, "</table>") ? 1 : 0;
    EXPECT_EQ(CloseTagsThrough(Context(), kMainStack, "</td>", 0, 0, 0, 1, 0), rowOrTable) << v;
    DiscardOpenTags(&Context()->Writer.MainStack);
    // The same with the node under others, and a node pushed and popped
    // above it that leaves nothing behind.
    Stack({"</span>", v.c_str(), "</b>"});
    PushCloseTag(Context(), "</table>");
    CloseTagsThrough(Context(), kMainStack, nullptr, 0, 0, 0, 0, 0);
    EXPECT_EQ(CloseTagsThrough(Context(), kMainStack, "</th>", 0, 0, 0, 1, 0), rowOrTable) << v << " under others";
    DiscardOpenTags(&Context()->Writer.MainStack);
    // As the tag closed: with no table open, closers of cells, rows and
    // blocks are refused.
    Stack({"</p>"});
    bool refused = false;
    for (const char* inTable : {"</td>", "</th>", "</tr>", "</li>", "</div>", "</p>"}) refused = refused || same(v, inTable);
    EXPECT_EQ(CloseTagsThrough(Context(), kMainStack, v.c_str(), 0, 0, 0, 1, 0), refused ? 0 : 1) << v;
    DiscardOpenTags(&Context()->Writer.MainStack);
    // The list guard: the list closer asked for is found past a block, and
    // a table closer on the way stops it.
    Stack({"</span>", v.c_str(), "</ul>"});
    const int list = same(v, "</td>") || same(v, "</th>") || same(v, "</tr>") || same(v, "</table>") ? 0 : 1;
    EXPECT_EQ(CloseTagsThrough(Context(), kMainStack, "</UL>", 0, 0, 0, 0, 1), list) << v;
    DiscardOpenTags(&Context()->Writer.MainStack);
  }
}

TEST_F(OpenTagsTest, LongTagsAreCutTo19Characters) {
  PushCloseTag(Context(), "</a-very-long-closing-tag>");  // 26 characters
  EXPECT_STREQ(Context()->Writer.MainStack->Tag, "</a-very-long-closi");
  EXPECT_EQ(IsTagOpen(Context(), kMainStack, "</a-very-long-closi", 1), 1);
  PushCloseTag(Context(), nullptr);  // nothing pushed
  EXPECT_EQ(IsTagOpen(Context(), kMainStack, "</a-very-long-closi", 1), 1);
}

TEST(OpenTagEnds, MatchingEnds) {
  EXPECT_EQ(IsMatchingEnd(0xFFA9, 0xFFA9), 1);
  EXPECT_EQ(IsMatchingEnd(0xFFAD, 174), 1);
  EXPECT_EQ(IsMatchingEnd(0xFFA9, 174), 0);
  EXPECT_EQ(IsMatchingEnd(0xFFAD, 170), 0);
}

} // namespace
