// A note's items as header lines (WriteItemsAsMimeHeaders) and every
// instance of an item as text (ItemInstancesAsText).
#include "engine/mime/mime_fixture.h"

#include "mime/item_headers.h"
#include "mime/item_text.h"

namespace nntest {
namespace {

// Gives a memo one item for each rule of naming, flags and values, and compares the text made of
// them with exact strings. The header lines are expected in the order in which the items were
// added, so a new item needs its line at the same place. A plain X_ name becomes a header of its
// own; other names go into a parameter of X-Notes-Item.
std::string StreamText(FILE* f) {
  std::string text;
  std::rewind(f);
  char buffer[1024];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  return text;
}

TEST_F(MimeTest, ItemsBecomeHeaderLines) {
  NOTEHANDLE note = NewMemo();  // its Body is rich text: skipped
  SetText(note, "X_MSMail_Priority", "High");
  SetText(note, "Subject", "never written");
  // Written in lower case: the names left out are matched without regard to case.
  SetText(note, "sendto", "never written either");
  SetList(note, "Categories", {"a", "b"});
  NUMBER n = 2.5;
  // Only the readers flag shows in the result: flags=1024 here, the same as for X_Readers, which
  // has no summary flag.
  ASSERT_EQ(NSFItemAppend(note, ITEM_SUMMARY | ITEM_READERS, "Size", MAXWORD, TYPE_NUMBER, &n, sizeof n), NOERROR);
  SetText(note, "My Field", "x");
  // A colon cannot stand in a header name, so this item falls back to X-Notes-Item in spite of its
  // X_.
  SetText(note, "X_Bad:Name", "y");
  SetText(note, "X_Flagged", "z");
  ASSERT_EQ(NSFItemAppend(note, ITEM_READERS, "X_Readers", MAXWORD, TYPE_TEXT, "r", 1), NOERROR);
  SetText(note, "X_Umlaut", "\xC3\xA4");
  // CR and LF become a blank each, so the rest of the value cannot begin a header line.
  SetText(note, "X_Line", "one\r\nX-Injected: yes");
  SetText(note, nn::Utf8ToLmbcs("Grösse").c_str(), "7");  // names are stored in LMBCS too

  FILE* f = std::tmpfile();
  EXPECT_EQ(WriteItemsAsMimeHeaders(note, f), 0);
  EXPECT_EQ(StreamText(f),
            "X-MSMail-Priority: High\n"
            "X-Notes-Item: a,b;\n name=Categories\n"
            "X-Notes-Item: 2.5;\n flags=1024; name=Size\n"
            "X-Notes-Item: x;\n name=\"My Field\"\n"
            "X-Notes-Item: y;\n name=\"X_Bad:Name\"\n"
            "X-Flagged: z\n"
            "X-Readers: r;\n flags=1024\n"
            "X-Umlaut: =?UTF-8?B?w6Q=?=\n"
            "X-Line: one  X-Injected: yes\n"
            "X-Notes-Item: 7;\n name*=UTF-8''Gr%C3%B6sse\n");
  std::fclose(f);
}

TEST_F(MimeTest, InstancesAsText) {
  NOTEHANDLE note = NewMemo();
  SetList(note, "Track", {"a", "b"});
  SetText(note, "Track", "c");
  NUMBER n = 3;
  ASSERT_EQ(NSFItemAppend(note, 0, "Track", MAXWORD, TYPE_NUMBER, &n, sizeof n), NOERROR);
  ASSERT_EQ(NSFItemAppend(note, 0, "Track", MAXWORD, TYPE_COMPOSITE, "\x81\x02", 2), NOERROR);

  char out[64] = "untouched";
  // An absent item counts as success and leaves the buffer alone.
  EXPECT_EQ(ItemInstancesAsText(note, "Absent", "<", ", ", ">", "?", out, sizeof out), 0);
  EXPECT_STREQ(out, "untouched");
  EXPECT_EQ(ItemInstancesAsText(note, "Track", "<", ", ", ">", "?", out, sizeof out), 0);
  EXPECT_STREQ(out, "<a, b><c><3><?>");
  // Room for five characters and the NUL: the 15 characters of the whole text are cut to "<a, b",
  // still with status 0.
  char small[6];
  EXPECT_EQ(ItemInstancesAsText(note, "Track", "<", ", ", ">", "?", small, sizeof small), 0);
  EXPECT_STREQ(small, "<a, b");
}

} // namespace
} // namespace nntest
