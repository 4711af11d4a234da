// The collection as HTML: one capsule with its bars and divs, or a file per
// document named as the writers' links name it, with contents documents;
// buffer and attachment variants; statuses and lines.
#include "collection_export_fixture.h"

#include "EngineServices.h"
#include "NurvoRTItem.h"
#include "collection/mime_export.h"
#include "support/cd_builder.h"

#include "nnotes/nnotes.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

namespace nntest {
namespace {

// A written file with the line ends the writer inserts to keep its lines
// short taken out again (they may fall inside a tag or between words).
std::string Page(const std::string& path) {
  // A file that cannot be opened reads as an empty string, so a missing page shows up in the tests
  // as a search that finds nothing.
  std::string text = ReadFile(path);
  text.erase(std::remove_if(text.begin(), text.end(), [](char ch) { return ch == '\r' || ch == '\n'; }), text.end());
  return text;
}

// The tests share one pattern: append entries, export, then read the status from the collection,
// the messages from the log and the pages from disk. The collection lives on between exports
// within a test, so its entries and its status carry over unless a test drops the collection or
// resets them.
class CollectionHtmlTest : public CollectionExportTest {
 protected:
  // Runs without front and end items and checks nothing itself. A failed run shows only in the
  // collection's StatusWord, in the log, or in a page that is not there.
  void Export(const std::string& file, const std::string& options, const char* format = "HTML") {
    Collection()->ExportToHTML(file.c_str(), format, options.c_str(), 0, nullptr, nullptr, nullptr);
  }

  // The hrefs of the bar that follows "capsulemap<n>", in order.
  static std::vector<std::string> Bar(const std::string& page, int n) {
    std::vector<std::string> hrefs;
    // The closing quote belongs to the search text: without it, capsulemap1 would also match
    // capsulemap10.
    const std::size_t map = page.find("<map id=\"capsulemap" + std::to_string(n) + "\"");
    const std::size_t end = page.find("</map>", map);
    if (map == std::string::npos) return hrefs;
    // The search ends at the first href past this map's end tag, so the links of later bars are
    // not taken in. When no href is left, npos is not below end and the loop stops too.
    for (std::size_t at = page.find("href=\"#", map); at < end; at = page.find("href=\"#", at + 1)) {
      // The search text href="# is 7 characters long, so at + 7 is where the name starts. From
      // href="#capsuleDoc2" the piece up to the next quote is capsuleDoc2.
      hrefs.push_back(page.substr(at + 7, page.find('"', at + 7) - at - 7));
    }
    return hrefs;
  }

};

using Bars = std::vector<std::vector<std::string>>;

// Three documents are exported as one capsule, once whole, once with the middle entry's document
// missing, and once with an option value that gives neither bars nor rules. The divs are expected
// in all three cases.
TEST_F(CollectionHtmlTest, CapsuleGivesEachDocumentItsBarAndDivAndKeepsTheDivOfOneThatDoesNotOpen) {
  struct Case {
    const char* options;
    bool secondMissing;
    Bars bars;
  };
  // Each row is one document's bar in page order: first, previous, next, last. At the ends the bar
  // stays on its own document: document 1 has itself as previous, document 3 has itself as next.
  // Document 2 gives 1, 1, 3, 3.
  const Bars full = {{"capsuleDoc1", "capsuleDoc1", "capsuleDoc2", "capsuleDoc3"},
                     {"capsuleDoc1", "capsuleDoc1", "capsuleDoc3", "capsuleDoc3"},
                     {"capsuleDoc1", "capsuleDoc2", "capsuleDoc3", "capsuleDoc3"}};
  const Case cases[] = {{"", false, full}, {"Capsule=Yes", true, full}, {"Capsule=chapters", false, {}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.options);
    // Each case starts with a new collection, so it holds just the three entries appended below
    // and its status is not that of the case before. The documents of earlier cases stay in the
    // database but are not listed.
    DropCollection();
    Doc("Alpha", "first text");
    if (k.secondMissing) {
      Missing();
    } else {
      Doc("Beta", "second text");
    }
    Doc("Gamma", "third text");
    const std::string path = DataFile("out/coll.htm");
    // Sort=No keeps the entries in the order they were appended, which the numbering of the divs
    // and the order checks below rely on.
    Export(path, std::string("Title=Subject Sort=No ") + k.options);
    const std::string page = Page(path);
    EXPECT_EQ(Count(page, "first text") + Count(page, "second text") + Count(page, "third text"),
              k.secondMissing ? 2u : 3u);
    for (int n = 1; n <= 3; ++n) {
      // The div is expected for the missing document too, because the bars of its neighbours still
      // point at it: the next link of document 1 is capsuleDoc2 in either case.
      EXPECT_EQ(Count(page, "<div id='capsuleDoc" + std::to_string(n) + "'></div>"), 1u) << n;
      // The bars stay as they are when a document between is passed over.
      if (!k.bars.empty() && !(k.secondMissing && n == 2)) {
        // Documents count from 1 and the rows of bars from 0, hence n - 1. The missing document's
        // own bar is left out of the comparison.
        EXPECT_EQ(Bar(page, n), k.bars[static_cast<std::size_t>(n - 1)]) << n;
      }
    }
    if (k.bars.empty()) {
      EXPECT_EQ(Count(page, "<map"), 0u);
    }
    // A rule between documents, none before the first.
    EXPECT_EQ(Count(page, "<hr"), k.bars.empty() ? 0u : k.secondMissing ? 1u : 2u);
    // Each document follows its own div.
    EXPECT_LT(page.find("capsuleDoc1'"), page.find("first text"));
    // The single quote after the name picks out the div, whose id is written in single quotes. The
    // bars' hrefs end in a double quote, and the first bar names capsuleDoc2 well before its div.
    EXPECT_LT(page.find("first text"), page.find("capsuleDoc2'"));
    EXPECT_LT(page.find("capsuleDoc3'"), page.find("third text"));
    // One document that cannot be opened gives the whole run status 257, though the other two are
    // written.
    EXPECT_EQ(Collection()->StatusWord, k.secondMissing ? 257 : NOERROR) << Log();
    if (k.secondMissing) {
      EXPECT_NE(Log().find("1 document(s) of the collection could not be written"), std::string::npos);
    }
  }
}

TEST_F(CollectionHtmlTest, CapsuleTextsAreXhtmlInXhtmlAndTheBarImageFollowsDataImages) {
  Doc("Alpha", "first text");
  Doc("Beta", "second text");
  struct Case {
    const char* options;
    bool data;
  };
  // A number after DataImages= can go either way: 300 leaves the bar's picture as a link to a
  // file, while 3000 puts it into the page as data, as Yes and Max do. The same two documents are
  // exported again for each case.
  for (const Case& k : {Case{"", false}, Case{"DataImages=Yes", true}, Case{"DataImages=300", false},
                        Case{"DataImages=3000", true}, Case{"DataImages=Max", true}}) {
    SCOPED_TRACE(k.options);
    const std::string path = DataFile("out/coll.htm");
    Export(path, std::string("Sort=No ") + k.options);
    const std::string page = Page(path);
    // (The writer may cut the line inside the address, which readers drop.)
    EXPECT_EQ(Count(page, "src=\"data:image/jpeg;"), k.data ? 2u : 0u);
    // Two documents make two bars, and each bar has its own img, so one of the two counts is 2 and
    // the other 0.
    EXPECT_EQ(Count(page, "src=\"capsulenavbar.jpg\""), k.data ? 0u : 2u);
  }
  const std::string path = DataFile("out/coll.xhtml");
  Export(path, "Sort=No", "XHTML");
  const std::string page = Page(path);
  // XHTML needs every empty element closed, so the rule, the bar's image and its areas are all
  // looked for with their closing slash.
  EXPECT_NE(page.find("<hr style=\"width:100%\"/>"), std::string::npos);
  EXPECT_EQ(Count(page, "usemap=\"#capsulemap1\"/>"), 1u);
  EXPECT_EQ(Count(page, "href=\"#capsuleDoc1\"/>"), 4u);  // first and previous, of two bars
  // The targets of the bars are the ids of the divs, so no named anchors may appear in XHTML.
  EXPECT_EQ(page.find("<a name"), std::string::npos);
}

TEST_F(CollectionHtmlTest, FilesPerDocumentAreNamedAsTheLinksNameThem) {
  struct Case {
    const char* file;
    const char* options;
    const char* contents;   // the contents document
    const char* stem;       // documents: stem + UNID + extension
    const char* link;       // links from contents and documents
    const char* extension;
  };
  // The folder has a dot in its name on purpose. For out.d/coll the extension must be sought in
  // the file name alone: there is none, so the contents keep the name coll and the documents get
  // .html.
  ASSERT_EQ(mkdir(DataFile("out.d").c_str(), 0700), 0);
  const Case cases[] = {
      {"out/coll.htm", "", "out/coll.htm", "out/coll_", "coll_", ".htm"},
      {"out/coll.htm", "CollectionPrefix=doc_", "out/coll.htm", "out/doc__", "doc__", ".htm"},
      {"out.d/coll", "", "out.d/coll", "out.d/coll_", "coll_", ".html"},
      {"out/coll.htm", "CollectionPrefix=../p", "out/coll.htm", "out/p_", "p_", ".htm"},
      {"out/page.HTM", "", "out/page.HTM", "out/page_", "page_", ".htm"},
  };
  // In the other cases the prefix replaces the stem and an underscore still follows it, so doc_
  // gives doc__ and the UNID. A folder in the prefix is dropped, so ../p gives p_. An extension in
  // capitals, as in page.HTM, becomes .htm for the documents.
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.file) + " " + k.options);
    DropCollection();
    // Beta is stored first because Alpha's body links to it and needs its UNID. The collection's
    // order is therefore Beta, Alpha, Gamma.
    const UNID b = Doc("Beta", "second text");
    CdBuilder body;
    body.PabDef(1).PabRef(1).Text(kPlainFont, "see ");
    LinkTo(body, db_, b);
    const UNID a = DocWith("Alpha", body);
    const UNID c = Doc("Gamma", "third text");
    Export(DataFile(k.file), std::string("Title=Subject Sort=No Capsule=No ") + k.options);
    EXPECT_EQ(Collection()->StatusWord, NOERROR) << Log();
    const std::string contents = Page(DataFile(k.contents));
    for (const UNID& u : {a, b, c}) {
      // Links hold the bare file name without a folder, since the contents and the documents lie
      // side by side.
      const std::string name = std::string(k.link) + Stem(u) + k.extension;
      EXPECT_TRUE(Exists(DataFile(k.stem + Stem(u) + k.extension))) << Stem(u);
      EXPECT_NE(contents.find("href=\"" + name + "\""), std::string::npos) << name;
    }
    // The link in a document names the file of its target.
    const std::string page = Page(DataFile(k.stem + Stem(a) + k.extension));
    // The closing quote makes sure that the address ends with the extension.
    EXPECT_NE(page.find(std::string(k.link) + Stem(b) + k.extension + "\""), std::string::npos) << page;
    // This is where a prefix of ../p would put the file if its folder were kept: one level above
    // out, in the data directory itself.
    EXPECT_FALSE(Exists(DataFile("p_" + Stem(a) + k.extension)));
  }
}

TEST_F(CollectionHtmlTest, CategorisedContentsArePagesPerCategoryAndAnIndex) {
  const UNID ax = Doc("Ax", "a", {{"Categories", "A"}, {"Sub", "x"}});
  const UNID ay = Doc("Ay", "b", {{"Categories", "A"}, {"Sub", "y"}});
  // Sub is empty here, so category B has no second level. The three documents thus make three
  // contents pages: A / x, A / y and B.
  const UNID b1 = Doc("B1", "c", {{"Categories", "B"}, {"Sub", ""}});
  struct Case {
    const char* options;
    const char* heading;  // of toc1
    bool title;
  };
  // TOCPrefix goes before the category path in a page's heading and TOCTitle is the title of the
  // index. Without them, "Contents - " and "Table of Contents" are used. Given but empty, they
  // leave the text out, so the heading is just A / x.
  for (const Case& k : {Case{"", "Contents - A / x", true}, Case{"TOCPrefix= TOCTitle=", "A / x", false},
                        Case{"TOCPrefix='Cat: ' TOCTitle=Index", "Cat: A / x", true}}) {
    SCOPED_TRACE(k.options);
    Export(DataFile("out/coll.htm"),
           std::string("Title=Subject Category1=Categories Category2=Sub Capsule=No ") + k.options);
    EXPECT_EQ(Collection()->StatusWord, NOERROR) << Log();
    const std::string index = Page(DataFile("out/coll.htm"));
    const std::string toc1 = Page(DataFile("out/coll_toc1.htm"));
    EXPECT_NE(toc1.find(k.heading), std::string::npos) << toc1;
    EXPECT_NE(toc1.find("href=\"coll_" + Stem(ax) + ".htm\""), std::string::npos);
    // A contents page lists its own category only: Ay is in A / y, so it belongs on the second
    // page and not here.
    EXPECT_EQ(toc1.find(Stem(ay)), std::string::npos);
    EXPECT_NE(Page(DataFile("out/coll_toc2.htm")).find(Stem(ay)), std::string::npos);
    EXPECT_NE(Page(DataFile("out/coll_toc3.htm")).find(Stem(b1)), std::string::npos);
    EXPECT_FALSE(Exists(DataFile("out/coll_toc4.htm")));
    // A once as text, x and y as links, B as a link.
    EXPECT_EQ(Count(index, ">A&nbsp;&nbsp;</span><a href=\"coll_toc1.htm\">"), 1u) << index;
    // The second document of A must not repeat the category's name: the index writes it once,
    // before x, and y follows without it.
    EXPECT_EQ(Count(index, ">A"), 1u);
    for (const auto& [page, label] : {std::pair{"toc1", "x"}, {"toc2", "y"}, {"toc3", "B"}}) {
      const std::size_t link = index.find(std::string("href=\"coll_") + page + ".htm\"");
      // The label has to come within 200 characters after its link, so that the same letter
      // further down the index does not count.
      EXPECT_EQ(index.find(std::string(">") + label + "</span>", link) - link < 200, true) << page << index;
    }
    EXPECT_EQ(index.find("Table of Contents") != std::string::npos || index.find("Index") != std::string::npos,
              k.title);
  }
}

// Titles and categories made in a Charset= set are read back out of that
// set: every character the set holds reaches the contents pages, one it
// lacks is '?'; a set that cannot be loaded gives HTML text.
TEST_F(CollectionHtmlTest, ContentsReadTitlesInTheSetTheyWereMadeIn) {
  // The literal is split before the e because e is a hex digit: written in one piece, the escape
  // \x9F would take it in as well. The title mixes characters that ISO-8859-1 has (the umlaut and
  // the sharp s) with two it lacks (Omega and the euro sign).
  Doc(nn::Utf8ToLmbcs("Gr\xC3\xBC\xC3\x9F" "e & \xCE\xA9 \xE2\x82\xAC"), "a",
      {{"Categories", nn::Utf8ToLmbcs("K\xC3\xB6ln")}});
  const struct {
    const char* charset;
    const char* title;  // as the contents page writes it
  } cases[] = {
      {"", "Gr&uuml;&szlig;e &amp; &Omega; &euro;"},
      {"Charset=UTF-8", "Gr&uuml;&szlig;e &amp; &Omega; &euro;"},
      {"Charset=ISO-8859-1", "Gr&uuml;&szlig;e &amp; ? ?"},
      {"Charset=VISCII", "Gr&uuml;&szlig;e &amp; &Omega; &euro;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charset);
    Export(DataFile("out/coll.htm"), std::string("Title=Subject Category1=Categories Capsule=No ") + c.charset);
    EXPECT_EQ(Collection()->StatusWord, NOERROR) << Log();
    const std::string toc1 = Page(DataFile("out/coll_toc1.htm"));
    // With > and < around it, the title has to be the whole text of its link, so a character lost
    // or added at either end is noticed.
    EXPECT_NE(toc1.find(std::string(">") + c.title + "<"), std::string::npos) << toc1;
    EXPECT_NE(toc1.find("Contents - K&ouml;ln"), std::string::npos) << toc1;
    EXPECT_NE(Page(DataFile("out/coll.htm")).find(">K&ouml;ln<"), std::string::npos) << Page(DataFile("out/coll.htm"));
  }
}

TEST_F(CollectionHtmlTest, PlainContentsBreakTheParagraphAfterEveryTenthLinkAndEscapeTitles) {
  // The first title has an ampersand and a tag in it to test the escaping. The others carry their
  // position, so Doc 10 is the tenth link and Doc 20 the twentieth.
  for (int i = 1; i <= 25; ++i) Doc(i == 1 ? "Q&A <b>" : "Doc " + std::to_string(i), "text");
  Export(DataFile("out/coll.htm"), "Title=Subject Sort=No Capsule=No");
  EXPECT_EQ(Collection()->StatusWord, NOERROR) << Log();
  const std::string index = Page(DataFile("out/coll.htm"));
  EXPECT_NE(index.find("Q&amp;A &lt;b&gt;"), std::string::npos) << index;
  // An ampersand escaped twice would read &amp;amp; in the page.
  EXPECT_EQ(index.find("&amp;amp;"), std::string::npos);
  // 25 links: a line break after each but the 10th and 20th, which end
  // their paragraph.
  EXPECT_EQ(Count(index, "<a href="), 25u);
  // 25 links less the two that end a paragraph, the 10th and the 20th, leave 23 breaks. The 25th
  // link has one after it as well.
  EXPECT_EQ(Count(index, "<br>"), 23u) << index;
  // Gives the part of the index from one title to another, or an empty string when either is not
  // found. The < after the number keeps Doc 1 from matching Doc 10.
  auto between = [&](const char* from, const char* to) {
    const std::size_t a = index.find(from), b = index.find(to);
    return a == std::string::npos || b == std::string::npos ? std::string() : index.substr(a, b - a);
  };
  EXPECT_NE(between(">Doc 9<", ">Doc 10<").find("<br>"), std::string::npos);
  EXPECT_EQ(between(">Doc 10<", ">Doc 11<").find("<br>"), std::string::npos);
  EXPECT_EQ(between(">Doc 20<", ">Doc 21<").find("<br>"), std::string::npos);
}

TEST_F(CollectionHtmlTest, ViewRowsAreListedByTitleSubjectOrNumberAndTheFormRestrictionHolds) {
  // These are stored but not appended, since they come into the collection through the view. The
  // second has no Subject, which forces the fallback to a numbered title, and the third has
  // another form, which the restriction must keep out.
  const UNID a = MakeDoc(db_, {{"Form", "Memo"}, {"Subject", "Alpha"}, {"Body", "first text"}});
  const UNID b = MakeDoc(db_, {{"Form", "Memo"}, {"Body", "second text"}, {"Order", "b"}});
  const UNID c = MakeDoc(db_, {{"Form", "Reply"}, {"Subject", "Gamma"}, {"Body", "third text"}});
  MakeView(db_, "All", {"S|Order|@Text(@DocumentUniqueID)"});
  ASSERT_GT(Collection()->AddByView("", "pages.nsf", "All", nullptr, "LateBinding=Yes RestrictToForm=Memo"), 0u);
  // No Title= is given, so the contents have to take the Subject, or "Document " and a number
  // where there is none.
  Export(DataFile("out/coll.htm"), "Capsule=No Sort=No ReportInterval=1");
  EXPECT_EQ(Collection()->StatusWord, NOERROR) << Log();
  const std::string index = Page(DataFile("out/coll.htm"));
  EXPECT_NE(index.find(">Alpha<"), std::string::npos) << index;
  EXPECT_NE(index.find(">Document "), std::string::npos) << index;
  EXPECT_EQ(index.find("Gamma"), std::string::npos);
  EXPECT_TRUE(Exists(DataFile("out/coll_" + Stem(a) + ".htm")));
  EXPECT_TRUE(Exists(DataFile("out/coll_" + Stem(b) + ".htm")));
  EXPECT_FALSE(Exists(DataFile("out/coll_" + Stem(c) + ".htm")));
  EXPECT_NE(Log().find("documents rendered to HTML. Only those matching form were exported."), std::string::npos)
      << Log();
}

TEST_F(CollectionHtmlTest, ADocumentTwiceFromTwoDatabasesIsWrittenOnceAndOneThatDoesNotOpenIsCounted) {
  const UNID a = Doc("Alpha", "first text");
  Missing();
  // The second entry has the same UNID but the replica ID of another database. Both would be
  // written to one file name, so the repeat is passed over with a line in the log. It is not
  // counted as a failure: the count of 1 below is the missing document.
  Append(MakeDb("other.nsf"), a);
  Export(DataFile("out/coll.htm"), "Capsule=No Sort=No");
  EXPECT_EQ(Collection()->StatusWord, 257);
  EXPECT_NE(Log().find("1 document(s) of the collection could not be written to HTML"), std::string::npos) << Log();
  EXPECT_NE(Log().find("is in the collection again (another database)"), std::string::npos);
  EXPECT_NE(Page(DataFile("out/coll_" + Stem(a) + ".htm")).find("first text"), std::string::npos);
}

TEST_F(CollectionHtmlTest, AThrowInOneDocumentMarksItAndTheNextIsWritten) {
  const UNID a = Doc("Alpha", "first text");
  const UNID b = Doc("Beta", "second text");
  // Static, so that the lambda below can use it without a capture. It is set to zero on its own
  // line because a static keeps its value if the test runs again in the same process.
  static int calls;
  calls = 0;
  // The callback throws for the first document only. Two calls at the end show that the run went
  // on to the second one.
  Collection()->ActOnResult = [](NurvoCollection*, NurvoRTItem*) {
    if (++calls == 1) throw std::runtime_error("host");
  };
  Export(DataFile("out/coll.htm"), "Capsule=No Sort=No IncludeTOC=No");
  EXPECT_EQ(Collection()->StatusWord, 257);
  EXPECT_NE(Log().find("Catastrophic error while generating HTML for rendered document. Operation aborted."),
            std::string::npos)
      << Log();
  EXPECT_NE(Log().find("[INF]UNID: " + Stem(a)), std::string::npos);
  // The document whose callback threw leaves no file behind, not even a partial one.
  EXPECT_FALSE(Exists(DataFile("out/coll_" + Stem(a) + ".htm")));
  EXPECT_TRUE(Exists(DataFile("out/coll_" + Stem(b) + ".htm")));
  EXPECT_EQ(calls, 2);
}

TEST_F(CollectionHtmlTest, FrontAndEndItemsOpenAndCloseTheCapsuleAndThePlainContents) {
  Doc("Alpha", "first text");
  Doc("Beta", "second text");
  // Makes a note that is never stored, with a rich text Body, and connects an item to it. The note
  // has to stay open as long as the item is used, so its handle goes back to the caller, who frees
  // both.
  auto side = [&](const char* text, NOTEHANDLE* note) {
    EXPECT_EQ(NSFNoteCreate(db_, note), NOERROR);
    CdBuilder b;
    b.PabDef(1).PabRef(1).Text(kPlainFont, text);
    const std::string v = b.ItemValue();
    // The type is an argument of its own, so the first two bytes of the built value are left out.
    NSFItemAppend(*note, 0, "Body", MAXWORD, TYPE_COMPOSITE, v.data() + 2, static_cast<DWORD>(v.size() - 2));
    auto* item = new NurvoRTItem(Session());
    EXPECT_EQ(item->ConnectBackend(*note, "Body", 0), NOERROR);
    return item;
  };
  NOTEHANDLE frontNote = NULLHANDLE, endNote = NULLHANDLE;
  NurvoRTItem* front = side("front matter", &frontNote);
  NurvoRTItem* end = side("end matter", &endNote);
  for (const char* options : {"Sort=No", "Sort=No Capsule=No"}) {
    SCOPED_TRACE(options);
    Collection()->ExportToHTML(DataFile("out/coll.htm").c_str(), "HTML", options, 0, nullptr, front, end);
    EXPECT_EQ(Collection()->StatusWord, NOERROR) << Log();
    const std::string page = Page(DataFile("out/coll.htm"));
    const std::size_t first = page.find("front matter"), last = page.find("end matter");
    ASSERT_NE(first, std::string::npos) << page;
    ASSERT_NE(last, std::string::npos) << page;
    // The capsule holds the documents' texts, while the contents page holds only their titles as
    // links, so the landmark to compare with depends on the options.
    EXPECT_LT(first, page.find(std::string(options) == "Sort=No" ? "first text" : ">Alpha<"));
    EXPECT_GT(last, page.find(std::string(options) == "Sort=No" ? "second text" : ">Beta<"));
  }
  // Every temporary note went unsaved: the database holds its 2 documents
  // and the 2 side notes' never stored.
  NurvoCollection after(Session());
  EXPECT_EQ(after.AddByFormula("", "pages.nsf", "", nullptr), 2u);
  // The end item's note marker was the run's to register and remove.
  EXPECT_EQ(Session()->IsRenderHandle(static_cast<DWORD>(endNote)), 0);
  // The database handle, too, must not stay registered once the runs are over.
  EXPECT_EQ(Session()->IsRenderHandle(static_cast<DWORD>(db_)), 0);
  // The items go before the notes they are connected to are closed.
  delete front;
  delete end;
  NSFNoteClose(frontNote);
  NSFNoteClose(endNote);
}

TEST_F(CollectionHtmlTest, AnAttachmentNamedOutOfTheFolderIsWrittenInsideIt) {
  using namespace std::string_literals;
  CdBuilder body;
  body.PabDef(1).PabRef(1).Text(kPlainFont, "see ");
  // The s suffix makes a std::string that keeps the zero bytes. A plain literal would end at the
  // first one and lose the second name.
  body.HotspotBegin(4, 0, "../../x\0../../x\0"s).Text(kPlainFont, "x").HotspotEnd();
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteCreate(db_, &note), NOERROR);
  ASSERT_EQ(NSFNoteAttachMemory(note, "../../x", "payload", 7), NOERROR);
  const std::string v = body.ItemValue();
  NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_COMPOSITE, v.data() + 2, static_cast<DWORD>(v.size() - 2));
  Append(db_, StoreNote(note));
  // The export goes two folders deep, so that ../../x taken literally would land in the data
  // directory, which the listings cover.
  ASSERT_EQ(mkdir(DataFile("out/deep").c_str(), 0700), 0);
  const auto listing = [&](const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  // Taken after the folders and the database exist, so that whatever is new afterwards comes from
  // the export. Only the log file is excepted below.
  const std::vector<std::string> before = listing(DataDir());
  Export(DataFile("out/deep/coll.htm"),
         "Capsule=No IncludeTOC=No AttachmentHandling=DISK ImageDirectory=" + DataFile("out/deep"));
  EXPECT_EQ(Collection()->StatusWord, NOERROR) << Log();
  for (const std::string& name : listing(DataDir())) {
    if (std::find(before.begin(), before.end(), name) != before.end() || name == DataFile("log.txt")) continue;
    // rfind with position 0 looks at the start of the string only, so this asks whether the path
    // begins with the export folder.
    EXPECT_EQ(name.rfind(DataFile("out/deep/"), 0), 0u) << name;
  }
  bool found = false;
  // The name the file gets is left open. Some file in the folder has to hold the attachment's
  // bytes.
  for (const std::string& name : listing(DataFile("out/deep"))) found = found || Page(name) == "payload";
  EXPECT_TRUE(found);
}

TEST_F(CollectionHtmlTest, RefusedNamesAndEmptyCollectionsWriteNothing) {
  // These extensions belong to other kinds of export. The capitals in x.EML show that case does
  // not matter, and the log line checked below quotes the extension as it was given.
  for (const char* name : {"x.mht", "x.EML", "x.epub", "x.json", "x.csv"}) {
    SCOPED_TRACE(name);
    // Status and error number stay on the collection from run to run, so they are cleared to show
    // that each name is refused by itself.
    Collection()->StatusWord = NOERROR;
    Collection()->ErrorNumber = 0;
    Export(DataFile(std::string("out/") + name), "");
    EXPECT_EQ(Collection()->StatusWord, 1028);
    EXPECT_EQ(Collection()->ErrorNumber, 20017);
    EXPECT_FALSE(Exists(DataFile(std::string("out/") + name)));
  }
  EXPECT_NE(Log().find("Invalid extension '.EML' for HTML file."), std::string::npos);
  Collection()->StatusWord = NOERROR;
  Export(DataFile("out/empty.htm"), "");
  EXPECT_EQ(Collection()->StatusWord, 1028);
  EXPECT_FALSE(Exists(DataFile("out/empty.htm")));
  // A good run keeps an earlier status.
  Doc("Alpha", "first text");
  // An earlier failure is planted here. The export that follows succeeds and writes its page but
  // must not clear it, so a caller can check once after several runs.
  Collection()->StatusWord = 1028;
  Collection()->ErrorNumber = 20017;
  Export(DataFile("out/coll.htm"), "");
  EXPECT_EQ(Collection()->StatusWord, 1028);
  EXPECT_EQ(Collection()->ErrorNumber, 20017);
  EXPECT_TRUE(Exists(DataFile("out/coll.htm")));
}

TEST_F(CollectionHtmlTest, BufferTakesTheCapsuleWhileItFits) {
  Doc("Alpha", "first text");
  Doc("Beta", "second text");
  // The call is given no size for the buffer, so the limit is the engine's own. The filler byte
  // shows afterwards which bytes were written.
  std::vector<char> buffer(65406 + 16, '\x7F');
  // The length goes both ways: it comes in as the offset at which to write and goes out as the end
  // of the text. The zero byte after the text is not counted.
  DWORD length = 0;
  Collection()->GenerateHTML("HTML", "Sort=No", 0, buffer.data(), &length, nullptr, nullptr, nullptr);
  EXPECT_EQ(Collection()->StatusWord, NOERROR) << Log();
  const std::string text(buffer.data(), length);
  EXPECT_NE(text.find("first text"), std::string::npos);
  EXPECT_NE(text.find("capsuleDoc2"), std::string::npos);
  EXPECT_EQ(buffer[length], '\0');
  // Starting near its end: nothing fits, nothing is written past it.
  std::fill(buffer.begin(), buffer.end(), '\x7F');
  // Only 422 bytes of the buffer are left from here, too few for the capsule. The run must then
  // leave the length and every byte as they were, with no part of a page written.
  length = 65000;
  Collection()->GenerateHTML("HTML", "Sort=No", 0, buffer.data(), &length, nullptr, nullptr, nullptr);
  EXPECT_EQ(Collection()->ErrorNumber, 20035);
  EXPECT_EQ(length, 65000u);
  for (std::size_t i = 0; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '\x7F') << i;
  // Files per document: each that fits is appended.
  DropCollection();
  Doc("Gamma", "third text");
  // Back to the start of the buffer, since the refused run left the length at 65000.
  length = 0;
  std::fill(buffer.begin(), buffer.end(), '\0');
  Collection()->GenerateHTML("HTML", "Sort=No Capsule=No IncludeTOC=No", 0, buffer.data(), &length, nullptr, nullptr,
                             nullptr);
  EXPECT_EQ(Collection()->StatusWord, NOERROR) << Log();
  EXPECT_NE(std::string(buffer.data(), length).find("third text"), std::string::npos);
}

TEST_F(CollectionHtmlTest, AttachmentGoesToARegisteredNoteOnly) {
  Doc("Alpha", "first text");
  NOTEHANDLE target = NULLHANDLE;
  ASSERT_EQ(NSFNoteCreate(db_, &target), NOERROR);
  // The target is named by its handles, written as decimal numbers in the options. Such numbers
  // are accepted only if the session has them registered, which the first run shows by failing.
  const std::string options = "Sort=No AttachDBHandle=" + std::to_string(db_) +
                              " AttachNoteHandle=" + std::to_string(target);
  Collection()->ExportToHTMLAttachment("coll.htm", "HTML", options.c_str(), 0, nullptr, nullptr, nullptr);
  EXPECT_NE(Log().find("failed to attach file 'coll.htm'"), std::string::npos);
  EXPECT_FALSE(NSFItemIsPresent(target, "$FILE", 5));
  Session()->RegisterRenderHandle(db_);
  Session()->RegisterRenderHandle(target);
  Collection()->ExportToHTMLAttachment("coll.htm", "HTML", options.c_str(), 0, nullptr, nullptr, nullptr);
  EXPECT_NE(Log().find("attached file 'coll.htm' with length"), std::string::npos);
  EXPECT_TRUE(NSFItemIsPresent(target, "$FILE", 5));
  // The page ends up in the note only, with no file of that name left in the data directory.
  EXPECT_FALSE(Exists(DataFile("coll.htm")));
  // The run removes only the handles it registered.
  EXPECT_EQ(Session()->IsRenderHandle(db_), 1);
  EXPECT_EQ(Session()->IsRenderHandle(target), 1);
  // The test registered these handles itself, so it also removes them before the note is closed.
  Session()->ClearRenderHandles();
  NSFNoteClose(target);
}

TEST_F(CollectionHtmlTest, ThrowsInThePlainContentsAndTheCapsuleAreCaught) {
  Doc("Alpha", "first text");
  for (const char* step : {"contents", "capsule"}) {
    SCOPED_TRACE(step);
    static std::string where;
    where = step;
    // The hook is called with the name of the step the export has reached. The lambda captures
    // nothing, so the step to throw at is held in a static.
    MimeExportSeamHook = [](const char* s) {
      if (where == s) throw std::runtime_error("seam");
    };
    // A run does not clear an earlier status, so without this the second turn would still see the
    // 257 of the first.
    Collection()->StatusWord = NOERROR;
    Export(DataFile("out/coll.htm"), std::string("Sort=No ") + (where == "contents" ? "Capsule=No" : ""));
    MimeExportSeamHook = nullptr;
    EXPECT_EQ(Collection()->StatusWord, 257) << Log();
    EXPECT_NE(Log().find("Catastrophic error"), std::string::npos);
  }
}

// A part of the capsule whose records cannot be written (the item keeps
// its old, empty value) fails the run: no capsule lacking its documents is
// written, and the status says so.
TEST_F(CollectionHtmlTest, CapsuleWhosePartCannotBeWrittenFailsAndWritesNoPage) {
  Doc("Alpha", "first text");
  Doc("Beta", "second text");
  // The failure is armed only when the export reaches the join step, so that the item writes
  // before it go through.
  MimeExportSeamHook = [](const char* s) {
    if (std::string(s) == "join") nn::FailNextItemAppends(1);
  };
  const std::string path = DataFile("out/coll.htm");
  Export(path, "Title=Subject Sort=No");
  MimeExportSeamHook = nullptr;
  // Disarms the failure in case the run did not use it up, as it would otherwise hit a later
  // write.
  nn::FailNextItemAppends(0);
  EXPECT_EQ(Collection()->StatusWord, 257) << Log();
  EXPECT_NE(Log().find("Documents could not be joined to the HTML capsule"), std::string::npos) << Log();
  EXPECT_FALSE(Exists(path)) << Page(path);
}

// Memory that runs out as the capsule is written (its records are put
// into the capsule's item first) fails the run with a line naming it: no
// page without its documents, in any of the capsule's kinds.
TEST_F(CollectionHtmlTest, CapsuleThatRunsOutOfMemoryFailsWithALineAndWritesNoPage) {
  Doc("Alpha", "first text");
  Doc("Beta", "second text");
  struct Case {
    const char* file;
    const char* kind;
  };
  // The kind is the name the log line must contain, and its first letter also picks the export
  // method in the loop.
  const Case cases[] = {{"out/coll.htm", "HTML"}, {"out/coll.mht", "Web Archive (.mht)"},
                        {"out/coll.eml", "Mail Archive (.eml)"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    MimeExportSeamHook = [](const char* s) {
      if (std::string(s) == "capsule") nn::FailNextAllocations(1);
    };
    const std::string path = DataFile(k.file);
    // The log grows over the cases, so its length is noted and only what is added after it is
    // searched. Otherwise the line of an earlier case could pass for this one.
    const std::size_t logged = Log().size();
    const DWORD failuresBefore = AllocationFailures();
    NurvoCollection* c = Collection();
    c->StatusWord = NOERROR;
    const char* options = "Title=Subject Sort=No";
    if (k.kind[0] == 'H') {
      Export(path, options);
    } else if (k.kind[0] == 'W') {
      c->ExportToWebArchive(path.c_str(), nullptr, "HTML", options, 0, options, 0, nullptr, nullptr, nullptr);
    } else {
      c->ExportToMailArchive(path.c_str(), nullptr, "HTML", options, 0, options, 0, nullptr, nullptr, nullptr);
    }
    MimeExportSeamHook = nullptr;
    // Disarmed before anything else, because reading the log and building the messages allocate
    // memory themselves.
    nn::FailNextAllocations(0);
    const std::string log = Log().substr(logged);
    EXPECT_EQ(c->StatusWord, nnstatus::kNoMemory) << log;
    EXPECT_NE(log.find(std::string("The ") + k.kind + " capsule could not be written: Insufficient memory"),
              std::string::npos)
        << log;
    EXPECT_NE(AllocationFailures(), failuresBefore);
    EXPECT_FALSE(Exists(path)) << Page(path);
  }
}

// A document of the capsule whose note memory keeps from opening as the
// capsule is written would lose its pictures and files, and the first one
// the navigation picture, from a page that looks whole: the failure is
// named and counted where the programs look.
TEST_F(CollectionHtmlTest, CapsuleDocumentThatMemoryKeepsFromOpeningIsNamed) {
  static NOTEID first;
  first = 0;
  const UNID unid = Doc("Alpha", "first text");
  Doc("Beta", "second text");
  NOTEHANDLE note = NULLHANDLE;
  // The failure is set by note ID, while Doc returns the UNID of a note already closed, so the
  // note is opened once to learn its ID.
  ASSERT_EQ(NSFNoteOpenByUNID(db_, &unid, 0, &note), NOERROR);
  NSFNoteGetInfo(note, _NOTE_ID, &first);
  NSFNoteClose(note);
  MimeExportSeamHook = [](const char* s) {
    // Set only at the capsule step: the document has to open normally while it is rendered and
    // fail only when the finished capsule is written.
    if (std::string(s) == "capsule") nn::FailNoteOpen(first, nnstatus::kNoMemory);
  };
  const DWORD failuresBefore = AllocationFailures();
  Export(DataFile("out/coll.htm"), "Title=Subject Sort=No");
  MimeExportSeamHook = nullptr;
  // The note's result is set back to NOERROR, so that later opens of it are not refused.
  nn::FailNoteOpen(first, NOERROR);
  EXPECT_NE(Log().find("the document of a capsule marker could not be opened: Insufficient memory"), std::string::npos)
      << Log();
  EXPECT_NE(AllocationFailures(), failuresBefore);
}

}  // namespace
}  // namespace nntest
