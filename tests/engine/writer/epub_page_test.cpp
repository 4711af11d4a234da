// The forms an ePub page takes: what the book's vocabulary refuses, written
// the way it accepts, one case per kind of markup.
#include "writer/epub_page.h"

#include "session/link_icons.h"

#include "nnotes/log.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Checks, against exact expected text, how a rendered page is turned into the form an ePub book
// accepts. Most tests run a table of small bodies through Body(), which wraps a body in a page,
// hands it with a Book() to EpubAcceptedPage and cuts the body out again. The book's answers
// decide which pictures and links stay, and its holdsPassThrough switch sends the page through the
// parser's repair first. Tests that look at the head, the log or the bare repaired text build the
// whole page themselves. In the log test the capture must start before the calls and be read
// before it stops.
struct PageCase {
  // Printed when the comparison fails; it has no part in the check itself.
  const char* what;
  const char* body;      // the rendered body
  // Begins with the body's start tag, which may have gained a style, and stops short of its end
  // tag, because Body() cuts the output that way. A case written with the end tag could not match.
  const char* expected;  // the body in the book
};

// A book of one page that holds images/held.gif and imageres/logo.gif.
EpubPageBook Book(bool insidePackage = true) {
  // holdsPassThrough is left at its default here; the tests of the repair set it on their own
  // copy. A new case that depends on a picture being present needs its name added to the set
  // below.
  EpubPageBook book;
  book.pageName = "PAGE.html";
  // The names are held as plain text, without percent escapes. The picture case that asks for
  // a%20b.gif passes because the address is decoded before this function is asked, while the
  // address written to the book keeps its escape.
  book.holds = [](const std::string& name) {
    static const std::set<std::string> kHeld = {"images/held.gif", "imageres/logo.gif", "imageres/a b.gif"};
    return kHeld.count(name) != 0;
  };
  // With true, a link to a page the package does not hold loses its address; with false, a link
  // such as 0123.html is left as it stands.
  book.linksInsidePackage = insidePackage;
  return book;
}

// The optional icons argument goes straight to EpubAcceptedPage, and null means the caller does
// not want the icon bits. Only the body comes back, so a change to the head goes unnoticed in
// tests that use this helper.
std::string Body(const std::string& body, const EpubPageBook& book, DWORD* icons = nullptr) {
  // The wrapper is already in accepted form and well nested, so a difference in the result comes
  // from the body under test.
  const std::string page = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
                           "<head><title>t</title></head><body>" + body + "</body></html>";
  // The book is used as the caller built it, so the same body can be tried with and without
  // pass-through HTML.
  const std::string out = EpubAcceptedPage(page, book, icons);
  // The start tag is searched without its closing bracket, since a body colour can add a style
  // attribute to it. The end tag is searched from the back, which takes the last one on the page.
  const std::size_t start = out.find("<body");
  const std::size_t end = out.rfind("</body>");
  // Returning the whole output instead of an empty string makes the failed comparison show what
  // was written.
  if (start == std::string::npos || end == std::string::npos) return "no body: " + out;
  return out.substr(start, end - start);
}

// Presentational attributes become style declarations, and the exact text pins their order. A
// moved declaration goes in front of a style already there, so an author's own declaration of the
// same property still wins, as the later one does in CSS.
TEST(EpubPageTest, RefusedMarkupTakesTheAcceptedForm) {
  // What moves depends on the element: a cell's width becomes width:50px in its style while its
  // valign stays an attribute, but a table keeps its width attribute and only its colour and
  // alignment move. A table's centre alignment becomes automatic side margins, a paragraph's
  // becomes text-align. Font size 4 is written as the keyword large, and the noshade of a rule is
  // dropped.
  const PageCase cases[] = {
      {"paragraph alignment", "<p align='center'>x</p>", "<body><p style=\"text-align:center;\">x</p>"},
      {"div alignment before its style", "<div align=\"left\" style=\"margin:0\">x</div>",
       "<body><div style=\"text-align:left;margin:0\">x</div>"},
      {"font element", "<p><font color=\"#ff0000\" face=\"Arial\" size=\"4\">x</font></p>",
       "<body><p><span style=\"color:#ff0000;font-family:Arial;font-size:large;\">x</span></p>"},
      {"underline and centre", "<center><u>x</u></center>",
       "<body><div style=\"text-align:center;\"><span style=\"text-decoration:underline;\">x</span></div>"},
      {"cell attributes", "<table><tr><td width=\"50\" bgcolor=\"#ffffff\" nowrap=\"nowrap\" valign=\"top\">x</td></tr></table>",
       "<body><table><tr><td valign=\"top\" style=\"width:50px;background-color:#ffffff;white-space:nowrap;\">x</td></tr></table>"},
      {"a table's own width stays, its colour moves",
       "<table width=\"100%\" bgcolor=\"red\" align=\"center\"><tr><td>x</td></tr></table>",
       "<body><table width=\"100%\" style=\"background-color:red;margin-left:auto;margin-right:auto;\"><tr><td>x</td></tr></table>"},
      {"rule", "<hr size=\"2\" noshade=\"noshade\" width=\"50%\" />",
       "<body><hr style=\"height:2px;width:50%;\" />"},
      {"events and targets go", "<p onclick=\"x()\"><a href=\"http://example.com/\" target=\"_blank\">w</a></p>",
       "<body><p><a href=\"http://example.com/\">w</a></p>"},
      {"script and its text go", "<p>a</p><script type=\"text/javascript\">if (a < b) x();</script><p>b</p>",
       "<body><p>a</p><p>b</p>"},
      {"unknown element keeps its content", "<p><nobr>a</nobr><o:p>b</o:p></p>",
       "<body><p><span style=\"white-space:nowrap;\">a</span>b</p>"},
      {"end tag without start", "<p>a</span></p>", "<body><p>a</p>"},
      {"enumerated values in the case the DTD lists",
       "<table frame=\"BOX\"><tr valign=\"TOP\"><td align=\"LEFT\" scope=\"COL\" dir=\"RTL\">x</td></tr></table>",
       "<body><table frame=\"box\"><tr valign=\"top\"><td align=\"left\" scope=\"col\" dir=\"rtl\">x</td></tr></table>"},
  };
  // Book() is built anew for each case, so nothing one page records in its book can reach the
  // next. The comparison is exact, white space and attribute order included.
  for (const PageCase& c : cases) EXPECT_EQ(Body(c.body, Book()), c.expected) << c.what;
}

// An anchor name and the links to it must go through the same conversion, or the link would point
// at nothing. The name "Sec 1" and the address "#Sec%201" both end as Sec_1: the escape is decoded
// first, then the blank is replaced.
TEST(EpubPageTest, AnchorsBecomeIdsAndLinksStayInsideTheBook) {
  // A link whose target the book cannot reach loses its address, but the a element and its text
  // stay, so no words vanish from the page. A link to the page's own file name is cut down to the
  // anchor. Of two equal ids the first is kept, because an id may occur once in a document. An
  // area without a text gets an empty alt, which XHTML requires of it.
  const PageCase cases[] = {
      {"name anchor and its link", "<p><a name=\"Sec 1\"></a><a href=\"#Sec%201\">go</a></p>",
       "<body><p><a id=\"Sec_1\"></a><a href=\"#Sec_1\">go</a></p>"},
      {"a name that starts with a digit", "<p><a name=\"1\">a</a><a href=\"#1\">b</a></p>",
       "<body><p><a id=\"_1\">a</a><a href=\"#_1\">b</a></p>"},
      {"an anchor the page lacks", "<p><a href=\"#nowhere\">t</a></p>", "<body><p><a>t</a></p>"},
      {"a section's script link", "<p><a href=\"#\" onclick=\"expand(1)\">t</a></p>", "<body><p><a>t</a></p>"},
      {"script address", "<p><a href=\"JavaScript:alert('x')\">t</a></p>", "<body><p><a>t</a></p>"},
      {"a note outside the book", "<p><a href=\"0123456789ABCDEF/0/ABC\">t</a></p>", "<body><p><a>t</a></p>"},
      {"a path from the root", "<p><a href=\"/db.nsf/0/ABC?OpenDocument\">t</a></p>", "<body><p><a>t</a></p>"},
      {"the page itself with an anchor", "<p><a id=\"top\">x</a><a href=\"PAGE.html#top\">t</a></p>",
       "<body><p><a id=\"top\">x</a><a href=\"#top\">t</a></p>"},
      {"an entry of the package", "<p><a href=\"images/held.gif\">t</a></p>",
       "<body><p><a href=\"images/held.gif\">t</a></p>"},
      {"mail address", "<p><a href=\"mailto:a@b.c\">t</a></p>", "<body><p><a href=\"mailto:a@b.c\">t</a></p>"},
      {"an id met twice is kept once", "<p><span id=\"x\">a</span><span id=\"x\">b</span></p>",
       "<body><p><span id=\"x\">a</span><span>b</span></p>"},
      {"an image map is named by its id",
       "<p><img src=\"images/held.gif\" alt=\"m\" usemap=\"#m 1\" /><map name=\"m 1\"><area shape=\"rect\" coords=\"0,0,1,1\" href=\"#\" /></map></p>",
       "<body><p><img src=\"images/held.gif\" alt=\"m\" usemap=\"#m_1\" /><map id=\"m_1\"><area shape=\"rect\" coords=\"0,0,1,1\" alt=\"\" /></map></p>"},
  };
  // This loop runs with links kept inside the package, the default of Book(); the check after it
  // turns that off.
  for (const PageCase& c : cases) EXPECT_EQ(Body(c.body, Book()), c.expected) << c.what;
  // A collection's book decides on links to its other pages itself.
  EXPECT_EQ(Body("<p><a href=\"0123.html\">t</a></p>", Book(false)), "<body><p><a href=\"0123.html\">t</a></p>");
}

// A picture stays only if the book holds its file. Otherwise its alt text takes its place in a
// span, and without an alt text nothing is written, so the letters around it close up to "ab".
TEST(EpubPageTest, PicturesTheBookLacksShowTheirText) {
  // The attributes of a held picture move to its style: a border of 0 becomes border:none, and an
  // hspace of 2 becomes a left and a right margin of 2px. A background the book lacks turns into
  // none rather than being cut out, which keeps the declaration valid.
  const PageCase cases[] = {
      {"held picture", "<p><img src=\"images/held.gif\" alt=\"A\" border=\"0\" hspace=\"2\" /></p>",
       "<body><p><img src=\"images/held.gif\" alt=\"A\" style=\"border:none;margin-left:2px;margin-right:2px;\" /></p>"},
      {"missing picture", "<p><img src=\"images/gone.bmp\" alt=\"Inline image\" /></p>",
       "<body><p><span>Inline image</span></p>"},
      {"missing picture without text", "<p>a<img src=\"images/gone.gif\" />b</p>", "<body><p>ab</p>"},
      {"picture from a server", "<p><img src=\"http://host/x.gif\" alt=\"X\" /></p>", "<body><p><span>X</span></p>"},
      {"image resource with a blank", "<p><img src=\"imageres/a%20b.gif\" alt=\"R\" /></p>",
       "<body><p><img src=\"imageres/a%20b.gif\" alt=\"R\" /></p>"},
      {"background the book lacks", "<table><tr><td style=\"background-image: url(imageres/gone.gif);\">x</td></tr></table>",
       "<body><table><tr><td style=\"background-image: none;\">x</td></tr></table>"},
      {"background the book holds", "<table><tr><td background=\"imageres/logo.gif\">x</td></tr></table>",
       "<body><table><tr><td style=\"background-image:url(imageres/logo.gif);\">x</td></tr></table>"},
  };
  for (const PageCase& c : cases) EXPECT_EQ(Body(c.body, Book()), c.expected) << c.what;

  // Link icons are named for the package; the bits come back.
  DWORD icons = 0;
  // The two known icons stay although Book() does not hold them, since they are recognised by
  // name. The third lies in the same folder but is not a known icon, so it is treated like a
  // missing picture and shows its alt text.
  const std::string body = Body(
      "<p><img src=\"icons/brokenlink.gif\" alt=\"b\" /><img src=\"icons/collapse.gif\" alt=\"c\" />"
      "<img src=\"icons/other.gif\" alt=\"o\" /></p>",
      Book(), &icons);
  EXPECT_EQ(body, "<body><p><img src=\"icons/brokenlink.gif\" alt=\"b\" /><img src=\"icons/collapse.gif\" alt=\"c\" />"
                  "<span>o</span></p>");
  // One bit is set per kind, at the position of its enum value. Equality, not a mask test, also
  // proves that the unknown picture set no bit.
  EXPECT_EQ(icons, (1u << static_cast<int>(LinkIconKind::kBroken)) | (1u << static_cast<int>(LinkIconKind::kTwisty)));
  // Both targets start at zero, so the values read below come from this one call.
  DWORD flags[4] = {};
  DWORD extra = 0;
  // The anchor bit is added by hand because the page above holds no anchor icon; together the
  // three kinds cover the flag words and the extra number.
  AddEpubIconFlags(icons | (1u << static_cast<int>(LinkIconKind::kAnchor)), flags, &extra);
  EXPECT_EQ(flags[3], 1u);  // the anchor link's flag
  EXPECT_EQ(extra & 1u, 1u);  // the twisty, as the fifth number always meant
  // The way back must give the same three bits. This is also what covers the broken link icon,
  // whose place in the flags is not checked by itself.
  EXPECT_EQ(EpubIconsOfFlags(flags, extra), icons | (1u << static_cast<int>(LinkIconKind::kAnchor)));
}

// A book page has no live form controls, so a control is replaced by the value it shows. The body
// may hold only block elements directly, so loose text and inline elements are gathered into a
// div.
TEST(EpubPageTest, ControlsShowTheirValuesAndTheBodyHoldsBlocks) {
  // Character 9746 is the crossed box and 9744 the empty one; an unchecked radio button gets the
  // same empty box. A list shows only its selected option, and a hidden field shows nothing. A run
  // of inline content shares one div until a block begins, so the text before the paragraph and
  // the tail after it get one each. A body without content still gets an empty div, and its white
  // space stays outside.
  const PageCase cases[] = {
      {"field", "<p><input name=\"f\" value=\"v &amp; w\" disabled=\"disabled\" /></p>", "<body><p><span>v &amp; w</span></p>"},
      {"check boxes", "<p><input type=\"checkbox\" checked=\"checked\" /><input type='radio' /></p>",
       "<body><p><span>&#9746;</span><span>&#9744;</span></p>"},
      {"hidden field", "<p><input type=\"hidden\" value=\"secret\" />a</p>", "<body><p>a</p>"},
      {"button and list", "<p><button onclick=\"x()\">Go</button><select><option>a</option><option selected=\"selected\">b</option></select></p>",
       "<body><p><span>Go</span><span><span>b</span></span></p>"},
      {"inline content in the body", "text <b>bold</b><p>p</p>tail",
       "<body><div>text <b>bold</b></div><p>p</p><div>tail</div>"},
      {"a field straight in the body", "<input value=\"v\" />", "<body><div><span>v</span></div>"},
      {"an empty body", "", "<body><div></div>"},
      {"white space only", "\r\n", "<body>\r\n<div></div>"},
  };
  // Controls are turned into spans before the wrapping shows: the field placed straight in the
  // body comes out as a span inside a div.
  for (const PageCase& c : cases) EXPECT_EQ(Body(c.body, Book()), c.expected) << c.what;
}

TEST(EpubPageTest, IdsAreXmlNames) {
  // The text is what an author wrote as a name or in a link; the id must be a legal XML name,
  // which cannot be empty or begin with a digit or a hyphen.
  const struct {
    const char* text;
    const char* id;
  } cases[] = {{"Intro", "Intro"}, {"a b", "a_b"}, {"a%20b", "a_b"}, {"9", "_9"}, {"", "_"}, {"-x", "_-x"},
               {"x.y-z_1", "x.y-z_1"}, {"\xC3\xBC", "__"}};
  // An illegal first character gets an underscore in front when it is legal further on, so 9
  // becomes _9 and -x becomes _-x. A character illegal anywhere is replaced, byte by byte: the two
  // UTF-8 bytes of the last case give two underscores.
  for (const auto& c : cases) EXPECT_EQ(EpubIdOf(c.text), c.id) << c.text;
}

// The page is built here because Body() would cut off the head, where the style sheet stands.
TEST(EpubPageTest, BodyColourAndTheHeadStyleAddresses) {
  EpubPageBook book = Book();
  const std::string page = "<html><head><style type=\"text/css\">.a{background:url(imageres/gone.gif)} .b{background:url('imageres/logo.gif')}</style></head>"
                           "<body bgcolor=\"#e0e0e0\" onload=\"x()\"><p>x</p></body></html>";
  const std::string out = EpubAcceptedPage(page, book, nullptr);
  // Only the address the book lacks is replaced; the held one keeps its quotes, so the sheet is
  // otherwise left as written.
  EXPECT_NE(out.find(".a{background:none} .b{background:url('imageres/logo.gif')}"), std::string::npos) << out;
  // The colour moves to the style of the body element and the load event is dropped. The text runs
  // to the end of the page, which shows that nothing is added after the paragraph.
  EXPECT_NE(out.find("<body style=\"background-color:#e0e0e0;\"><p>x</p></body></html>"), std::string::npos) << out;
}

// A page holding pass-through HTML is parsed and printed whole before it
// takes the book's forms: what authors leave open or put where it cannot
// stand comes out well nested, its text kept.
TEST(EpubPageTest, PassThroughHtmlIsRepairedWhole) {
  // The repaired text is not compared whole, because the parser's printer chooses its own line
  // breaks. A case lists the pieces that must appear and those that must not.
  struct RepairCase {
    const char* what;
    const char* body;
    // The order matters: for the line break in a table, the br must be found before the table,
    // which shows it was moved out rather than dropped.
    std::vector<const char*> present;  // in the page's body, in this order
    // Searched with case in the whole body, its start tag included.
    std::vector<const char*> absent;
  } cases[] = {
      {"a FONT in capitals never closed", "<p>a</p><FONT face=\"Arial\" SIZE=2>big<p>b</p>",
       {"<span", "big</span>", "<p", "b</p>"}, {"font", "FONT"}},
      // A no-break space stays one, written as its number.
      {"a reference without its semicolon", "<p>a&nbsp b&copy c</p>", {"<p>a&#160; b\xC2\xA9 c</p>"}, {"&nbsp", "&amp;"}},
      {"blank lines of no-break spaces", "<p>a</p><p>&#160;</p><div>&#160;</div><p>&nbsp;</p><p>\xC2\xA0</p><p>b</p>",
       {"<p>a</p>", "<p>&#160;</p>", "<div>&#160;</div>", "<p>&#160;</p>", "<p>&#160;</p>", "<p>b</p>"}, {}},
      {"enumerated values in capitals", "<table><tr><td align=\"LEFT\" valign=\"TOP\">c</td></tr></table><div dir=\"RTL\">d</div>",
       {"<td align=\"left\" valign=\"top\">c</td>", "<div dir=\"rtl\">d</div>"}, {"LEFT", "TOP", "RTL"}},
      {"a div left open", "<div>open<p>x</p>", {"<div>", "x</p>", "</div>"}, {}},
      {"a heading and a paragraph inside inline elements", "<span><h3>H</h3><p>P</p></span>",
       {"<h3", "H</h3>", "<p", "P</p>"}, {"<span><h3", "<span><p"}},
      {"an align value no element takes", "<p align=\"middle\">x</p><table align=\"top\"><tr><td>c</td></tr></table>",
       {"<p", "x</p>", "<table>"}, {"align=", "middle"}},
      {"a row without cells", "<table><tr></tr><tr><td>c</td></tr></table>", {"<tr>", "<td>", "</td>", "</tr>"},
       {"<tr></tr>", "<tr>\n</tr>"}},
      {"line breaks in a table and a list", "<table><br><tr><td>c</td></tr></table><ul><br><li>i</li></ul>",
       {"<br />", "<table>", "<ul>", "<li", "i</li>"}, {"<table><br", "<ul><br"}},
      {"an XML declaration after the author's text", "x<?xml version=\"1.0\" encoding=\"UTF-8\"?><p>y</p>",
       {"x", "y</p>"}, {"<?xml", "<?XML"}},
      {"processing instructions pasted from other pages",
       "<p>a<?xml:namespace prefix = o ns=\"urn:example:office\" /></p><p>b<?target=\"1.0\"?></p>",
       {"a</p>", "b</p>"}, {"<?"}},
      {"server-side sections", "<p>a<%= x %>b<# y #>c<?php echo 1; ?>d</p>", {"<p>a", "b", "c", "d</p>"},
       {"<%", "%>", "<#", "#>", "<?", "echo"}},
      {"a table opened in one stretch and closed in another", "<table><tr><td>a\n<p>between</p>\n</td></tr></table>",
       {"<table>", "a", "between</p>", "</td>", "</table>"}, {}},
  };
  for (const RepairCase& c : cases) {
    // The messages below name only the piece, so the trace adds which case failed.
    SCOPED_TRACE(c.what);
    EpubPageBook book = Book();
    // Without this switch the page would skip the parser and keep its open elements.
    book.holdsPassThrough = true;
    const std::string body = Body(c.body, book);
    // The place from which the next piece is searched. It moves to the start of the last match,
    // not to its end, so the order is checked while neighbouring pieces may overlap.
    std::size_t at = 0;
    for (const char* piece : c.present) {
      const std::size_t found = body.find(piece, at);
      EXPECT_NE(found, std::string::npos) << piece << " in\n" << body;
      // After a piece that is not found the position stays, so the remaining pieces are still
      // checked from a valid place.
      if (found != std::string::npos) at = found;
    }
    for (const char* piece : c.absent) EXPECT_EQ(body.find(piece), std::string::npos) << piece << " in\n" << body;
  }
}

// The head of a repaired page holds the page's own title alone (the parser
// moves the authors' titles there), and the authors' style sheets without
// what the book's checker refuses: here a font size that is no size, and
// the "<" and ">" an HTML comment around the sheet leaves.
TEST(EpubPageTest, TheRepairedHeadHoldsOneTitleAndTheStylesTheBookTakes) {
  EpubPageBook book = Book();
  book.holdsPassThrough = true;
  // The second title and the style sheet stand in the body on purpose; the parser has to move
  // them.
  const std::string page =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
      "<head><title>Page</title></head><body><p>a</p><title>Authors' title</title><style type=\"text/css\"><!--\n"
      "p.x { font-size: 9 pt; color: red } .y { font-weight: bold }\n--></style><p class=\"y\">b</p></body></html>";
  const std::string out = EpubAcceptedPage(page, book, nullptr);
  const std::size_t title = out.find("<title>Page</title>");
  EXPECT_NE(title, std::string::npos) << out;
  // The search begins one character after the page's own title, so it reports a second title
  // wherever it stands behind the first.
  EXPECT_EQ(out.find("<title", title + 1), std::string::npos) << out;
  EXPECT_EQ(out.find("Authors' title"), std::string::npos) << out;
  // Only the declaration with the bad size is gone; the colour in the same rule and the rule after
  // it stay.
  EXPECT_NE(out.find("p.x { color: red } .y { font-weight: bold }"), std::string::npos) << out;
  // The brackets are searched in escaped form, since a printer of XHTML writes a bare one in text
  // that way.
  for (const char* gone : {"9 pt", "&lt;", "&gt;"}) EXPECT_EQ(out.find(gone), std::string::npos) << gone << " in\n" << out;
  EXPECT_NE(out.find("<p class=\"y\">b</p>"), std::string::npos) << out;
}

// The repaired page leads with the declaration and no doctype, its head
// kept.
TEST(EpubPageTest, TheRepairedPageKeepsItsHead) {
  // EpubRepairedPage is called directly, so the result is seen before the book's forms are applied
  // to it.
  const std::string page = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" "
                           "xml:lang=\"en\"><head><title>T</title><link rel=\"stylesheet\" href=\"stylesheet.css\" "
                           "type=\"text/css\" /></head><body><p>a<b>b</p></body></html>";
  std::string repaired;
  // A hard stop, as the checks below would say nothing useful about an empty result.
  ASSERT_TRUE(EpubRepairedPage(page, "PAGE.html", &repaired));
  // Searching backwards from position 0 can only match at the very start, so this is a test for a
  // prefix. It ends before the closing bracket, as further attributes follow.
  EXPECT_EQ(repaired.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"", 0), 0u)
      << repaired;
  EXPECT_EQ(repaired.find("DOCTYPE"), std::string::npos) << repaired;
  EXPECT_NE(repaired.find("<title>T</title>"), std::string::npos) << repaired;
  EXPECT_NE(repaired.find("href=\"stylesheet.css\""), std::string::npos) << repaired;
  // The open b element is closed before the paragraph ends.
  EXPECT_NE(repaired.find("<b>b</b></p>"), std::string::npos) << repaired;
}

// A page the parser gives no tree for (tables nested deeper than it takes)
// and a page past the largest the repair takes are written as they were
// rendered, in the book's forms, with a log line naming the page; so is an
// empty page, without one.
TEST(EpubPageTest, AFailedRepairKeepsThePage) {
  EpubPageBook book = Book();
  book.holdsPassThrough = true;
  std::string tables;
  // Nine tables inside one another are one case the parser gives up on.
  for (int i = 0; i < 9; ++i) tables += "<table><tr><td>";
  tables += "deep";
  for (int i = 0; i < 9; ++i) tables += "</td></tr></table>";
  const std::string deep = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
                           "<head><title>t</title></head><body>" + tables + "</body></html>";
  const std::string small = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
                            "<head><title>t</title></head><body><p>a<b>b</p></body></html>";
  nn::StartLogCapture();
  // The leftover text proves that a failed repair empties its result instead of leaving the
  // caller's old value.
  std::string repaired = "left over";
  EXPECT_FALSE(EpubRepairedPage(deep, "DEEP.html", &repaired));
  EXPECT_TRUE(repaired.empty());
  // The page is already in accepted form, so a failed repair must return it byte for byte.
  EXPECT_EQ(EpubAcceptedPage(deep, book, nullptr), deep);
  repaired = "left over";
  // The last argument is a limit the page must stay under: a page of exactly that many bytes is
  // refused.
  EXPECT_FALSE(EpubRepairedPage(small, "LARGE.html", &repaired, small.size()));
  EXPECT_TRUE(repaired.empty());
  // One byte more and the page is repaired.
  EXPECT_TRUE(EpubRepairedPage(small, "LARGE.html", &repaired, small.size() + 1));
  EXPECT_NE(repaired.find("<b>b</b></p>"), std::string::npos) << repaired;
  // The result still holds the repaired page from the call before, so the next check again shows
  // that it is emptied.
  EXPECT_FALSE(EpubRepairedPage("", "EMPTY.html", &repaired));
  EXPECT_TRUE(repaired.empty());
  EXPECT_EQ(EpubAcceptedPage("", book, nullptr), "");
  // Copied while the capture is still running.
  const std::string log = nn::CapturedLog();
  nn::StopLogCapture();
  // The file name comes from the direct call; the call through EpubAcceptedPage uses the book's
  // own page name.
  EXPECT_NE(log.find("ePub page DEEP.html: its pass-through HTML could not be repaired (parser status 14409); "
                     "the page is written as it was rendered"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("ePub page LARGE.html: " + std::to_string(small.size()) +
                     " bytes are too many to repair its pass-through HTML; the page is written as it was rendered"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("EMPTY.html"), std::string::npos) << log;
}

// Without pass-through HTML the page is not reparsed: the renderer's
// own text, line ends and all, is what the book gets.
TEST(EpubPageTest, APageWithoutPassThroughHtmlIsNotReparsed) {
  // The CR LF and the three blanks are there because a parser and printer would not keep them as
  // they are.
  const std::string page = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
                           "<head><title>t</title></head><body><p>one\r\ntwo   three</p><div><p>x</p></div></body></html>";
  const std::string expected = page;
  EXPECT_EQ(EpubAcceptedPage(page, Book(), nullptr), expected);
  EpubPageBook book = Book();
  book.holdsPassThrough = true;
  // The same page does change once it is parsed, so the equality above cannot pass by chance.
  EXPECT_NE(EpubAcceptedPage(page, book, nullptr), expected);
}

} // namespace
