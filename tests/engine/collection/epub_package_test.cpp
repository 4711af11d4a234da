// The texts of ePub package files: XML text from raw and from HTML text,
// labels cut on whole characters outside entities, and book identifiers.
#include "collection/epub_package.h"

#include <gtest/gtest.h>

#include <string>

namespace nntest {
namespace {

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct TextCase {
  const char* in;
  const char* out;
};

TEST(EpubTextsTest, XmlTextIsUtf8WithoutMarkupOrControls) {
  const TextCase raw[] = {
      {"Q&A <b>", "Q&amp;A &lt;b&gt;"},
      {"say \"hi\" 'x'", "say &quot;hi&quot; &apos;x&apos;"},
      {"a\x01\x1f\x7f" "b\tc\r\n", "ab\tc\r\n"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"bad \xC3 end", "bad \xEF\xBF\xBD end"},         // a lead byte alone
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // cut short
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong '/'
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xEF\xBF\xBF", ""},                                // no XML character
      {"&amp;", "&amp;amp;"},
  };
  for (const TextCase& c : raw) EXPECT_EQ(XmlEscape(c.in), c.out) << c.in;

  // Titles come as HTML text: references are decoded first.
  const TextCase html[] = {
      {"Q&amp;A &lt;b&gt;", "Q&amp;A &lt;b&gt;"},
      {"caf&eacute;", "caf\xC3\xA9"},
      {"&#233;&#xE9;", "\xC3\xA9\xC3\xA9"},
      {"a&nbsp;b", "a\xC2\xA0" "b"},
      {"&bogus; & &", "&amp;bogus; &amp; &amp;"},
      {"&#1;x&#0;", "x&amp;#0;"},
      {"<script>", "&lt;script&gt;"},
      {"../../../up/pwn", "../../../up/pwn"},
  };
  for (const TextCase& c : html) EXPECT_EQ(XmlTextFromHtml(c.in), c.out) << c.in;
}

TEST(EpubTextsTest, LongLabelsAreCutOnWholeCharactersOutsideEntities) {
  const std::string title62(62, 't');
  const std::string indent = "&#160;&#160;&#160;";  // 18 characters as written
  struct Case {
    std::string label;
    std::string expected;
  };
  const Case cases[] = {
      {title62, title62},
      {"Link: " + title62, "Link: " + title62},  // 68: whole
      {indent + title62, indent + std::string(52, 't') + "&#8230;"},
      // 72 characters stay; 73 are cut to 70.
      {std::string(72, 'x'), std::string(72, 'x')},
      {std::string(73, 'x'), std::string(70, 'x') + "&#8230;"},
      // Two-byte characters count once each.
      {std::string(40, 'y') + std::string(35, 'z') + Repeat("\xC3\xA9", 10),
       std::string(40, 'y') + std::string(30, 'z') + "&#8230;"},
      // A cut that falls inside an entity goes back to its start.
      {std::string(67, 'w') + "&amp;" + std::string(10, 'v'), std::string(67, 'w') + "&#8230;"},
  };
  for (const Case& c : cases) EXPECT_EQ(CutEpubLabel(c.label), c.expected) << c.label;
  // Two-byte characters at the cut: whole characters only.
  EXPECT_EQ(CutEpubLabel(Repeat("\xC3\xA9", 80)), Repeat("\xC3\xA9", 70) + "&#8230;");
}

TEST(EpubTextsTest, IdentifiersAreVersion3UuidsPerSeed) {
  const std::string a = EpubBookIdentifier("A|book.epub");
  const std::string b = EpubBookIdentifier("B|book.epub");
  ASSERT_EQ(a.size(), 36u);
  EXPECT_EQ(a, EpubBookIdentifier("A|book.epub"));
  EXPECT_NE(a, b);
  EXPECT_EQ(a[14], '3');
  EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos) << a;
  for (std::size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(a[i], '-');
}

TEST(EpubTextsTest, MediaTypesAndPageNames) {
  const TextCase types[] = {
      {"p.HTML", "application/xhtml+xml"}, {"x/y.JPEG", "image/jpeg"}, {"a.png", "image/png"},
      {"toc.ncx", "application/x-dtbncx+xml"}, {"u/r.bin", "application/octet-stream"},
      {"d.x/noext", "application/octet-stream"}, {"s.css", "text/css"},
  };
  for (const TextCase& c : types) EXPECT_STREQ(EpubMediaType(c.in), c.out) << c.in;
  UNID unid{};
  unid.File.Innards[1] = 0x00ABCDEF;
  unid.File.Innards[0] = 1;
  unid.Note.Innards[1] = 0xFFFFFFFF;
  unid.Note.Innards[0] = 0x10;
  EXPECT_EQ(UnidFileStem(unid), "00ABCDEF00000001FFFFFFFF00000010");
}

}  // namespace
}  // namespace nntest
