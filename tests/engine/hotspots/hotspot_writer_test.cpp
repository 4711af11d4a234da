// The hotspot writer over items built with the CD kit, rendered through the
// chunk's entry point in HTML and XHTML: version-4 URL links, HREF links,
// host URLs, script events, action notes, pop-ups, computed text, links
// continued over paragraphs, nested links and deep nesting.
#include "engine/chunk/pass_fixture.h"
#include "engine/writer/paragraph_records.h"

#include "session/memory_pool.h"
#include "support/cd_builder.h"

#include <functional>
#include <string>
#include <vector>

namespace nntest {
namespace {

// A font value is one DWORD, and the tests pass it with each run. kBold differs from kPlain only
// in bit 0x100, which is enough to make two neighbouring runs distinct.
constexpr DWORD kPlain = 0x0A000001;  // face 1, 10 pt
constexpr DWORD kBold = 0x0A000101;
// Begin and end signatures go in pairs: 0xFFAD is closed by 0x00AE, 0xFFA9 by 0x00AA, and the HREF
// form 0xFF7E by 0x007F. A builder that opens with one form has to close with its partner.
constexpr WORD kV4Begin = 0xFFAD;
constexpr WORD kV4End = 0x00AE;
constexpr WORD kBegin = 0xFFA9;
constexpr WORD kEnd = 0x00AA;
constexpr DWORD kUrlFlag = 0x1000;
constexpr DWORD kFormulaFlag = 0x10;

std::string Bytes(const std::vector<BYTE>& v) { return std::string(v.begin(), v.end()); }

// A version-4 link hotspot around one text run.
std::function<void(CdBuilder&)> UrlLink(std::string url, DWORD flags = kUrlFlag,
                                        std::function<void(CdBuilder&)> inside = {}) {
  // Captures by value, because the returned function runs inside Render, long after the parameters
  // of this call are gone.
  return [=](CdBuilder& b) {
    b.HotspotBegin(11, flags, url, kV4Begin);
    // The extra records land between the begin and the text run, so a target record is read before
    // the first text of the link.
    if (inside) inside(b);
    b.Text(kPlain, "go").HotspotEnd(kV4End);
  };
}

// A target record naming a frame.
std::function<void(CdBuilder&)> Target(std::string name) {
  // The first word is the byte length of the name, and the name itself follows the fixed fields.
  return [=](CdBuilder& b) { b.Opaque(0xFFF2, LeBytes().W(name.size()).W(0).D(0).Str(name).str()); };
}

// An HREF record of kind 1 (URL) or 2, with flags.
void Href(CdBuilder& b, const std::string& url, DWORD flags = 0) {
  // Kind stays 1 even when the string is a file path, as in the URLEncodeFilenames cases.
  b.Add(0xFFF6, {{"Flags", flags}, {"Kind", 1}, {"DataLength", url.size()}}, url);
}

// A 0xFF7E hotspot holding an HREF record and a text.
std::function<void(CdBuilder&)> HrefLink(std::string url, std::function<void(CdBuilder&)> after = {}) {
  return [=](CdBuilder& b) {
    // The begin carries no data of its own. The address comes from the HREF record after it,
    // unlike UrlLink, where it is the data of the begin.
    b.HotspotBegin(0, 0, "", 0xFF7E);
    Href(b, url);
    if (after) after(b);
    b.Text(kPlain, "here").HotspotEnd(0x007F);
  };
}

// A script event with its code in data parts of the given sizes.
void Event(CdBuilder& b, WORD eventType, WORD actionType, const std::string& code, std::size_t piece = 0) {
  // The event record holds only the two types and the total code length; the code itself follows
  // in 0xFFDC records.
  b.Opaque(0xFFF9, LeBytes().D(0).W(eventType).W(actionType).D(code.size()).W(0).Zeros(14).str());
  // A piece of 0 means one part holding the whole code. Without this line, code that is not empty
  // would make the loop below step by 0 and never end.
  if (piece == 0) piece = code.size() > 0 ? code.size() : 1;
  for (std::size_t at = 0; at < code.size(); at += piece) {
    // substr shortens the last part by itself: 12 bytes in pieces of 5 give parts of 5, 5 and 2.
    std::string part = code.substr(at, piece);
    // Each part repeats the signature of the event record, 0xFFF9, followed by its own byte count.
    b.Opaque(0xFFDC, LeBytes().W(0xFFF9).W(part.size()).W(0).Zeros(8).Str(part).str());
  }
}

// One rendering and what to look for in it. The members with defaults come last, so a row can stop
// after its expected strings and is then rendered as XHTML with nothing forbidden.
struct Case {
  const char* name;
  std::function<void(CdBuilder&)> build;
  std::string options;
  std::vector<std::string> expected;  // each found in the output
  std::vector<std::string> absent = {};  // none found
  const char* language = "XHTML";
};

// What the host's QueryLinkData routine answers: the URL for the next
// event (empty: no answer), and the URLs it was asked about.
struct HostAnswer {
  std::string url;
  std::vector<std::string> asked;
};
// A global, since the callback is a plain function with no argument for test state. While it is
// null, AnswerLink returns without recording or answering.
HostAnswer* gHost = nullptr;

// For a URL link the address arrives in the third argument, which is the one recorded here.
void AnswerLink(NurvoRTChunk* chunk, WORD, const char* replica, WORD, DBID, UNID, UNID, const char*, WORD,
                const char*, WORD, const char*, WORD) {
  if (gHost == nullptr) return;
  // Null is recorded as an empty string, because a std::string must not be built from a null
  // pointer.
  gHost->asked.push_back(replica != nullptr ? replica : "");
  // The question is recorded even when no answer follows, so a test can count the questions put to
  // a silent host. Both the string and LinkAnswer are left untouched in that case.
  if (!gHost->url.empty()) {
    chunk->SetEventRetString(1, gHost->url.data(), static_cast<WORD>(gHost->url.size()));
    chunk->LinkAnswer = 2;
  }
}

// The text a rendering delivers to the host in parts.
std::string* gDelivered = nullptr;
// Takes exactly length bytes and does not look for a terminator. Successive parts are joined in
// the order they arrive.
void Collect(NurvoRTChunk*, const char* text, DWORD length) {
  if (gDelivered != nullptr) gDelivered->append(text, length);
}

class HotspotWriterTest : public PassTest {
 protected:
  // Puts the built items between the runs "before " and " after", stores them as the item to
  // render and returns the HTML as a string. With a delivery callback set, this is only the part
  // that was not handed over earlier.
  std::string Render(const std::function<void(CdBuilder&)>& build, const std::string& options,
                     const char* language = "XHTML", void* queryLinkData = nullptr, void* actOnText = nullptr) {
    CdBuilder b;
    b.PabDef(1).PabRef(1).Text(kPlain, "before ");
    build(b);
    b.Text(kPlain, " after");
    Store(b);
    auto chunk = Define("Everything");
    if (!chunk) return "(no chunk)";
    // The trailing blank keeps the fixed option apart from the caller's, as in "AddNewlines=No
    // SuppressLinks=Yes".
    const std::string all = "AddNewlines=No " + options;
    char* text = chunk->GenerateHTML(nullptr, language, all.c_str(), 0, nullptr, actOnText, queryLinkData);
    // Copied before NurvoDealloc releases the buffer; a null result becomes an empty string.
    std::string html = text != nullptr ? text : "";
    NurvoDealloc(Session(), text);
    return html;
  }

  // Every case gets a rendering of its own. The checks do not stop at a failure, and each message
  // carries the case name and the whole HTML.
  void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      const std::string html = Render(c.build, c.options, c.language);
      for (const std::string& e : c.expected) EXPECT_NE(html.find(e), std::string::npos) << c.name << ": " << e << "\n" << html;
      for (const std::string& a : c.absent) EXPECT_EQ(html.find(a), std::string::npos) << c.name << ": " << a << "\n" << html;
    }
  }
};

TEST_F(HotspotWriterTest, UrlLinksWriteOneEscapedAnchorWithTheirTarget) {
  // The prefix is 13 bytes long, so 4987 letters bring the URL to 5000. The case below wants the
  // first 4095 bytes followed directly by the closing quote, and forbids the first 4096.
  const std::string longUrl = "http://x.org/" + std::string(5000 - 13, 'u');
  // In an href a quote turns into %22, a blank into %20 and an angle bracket into %3C or %3E,
  // while an ampersand becomes an entity. The URL with a stored terminator is built with an
  // explicit length of 15, as the constructor would otherwise stop at the zero and drop "junk"
  // before the writer saw it.
  Check({
      {"v4 url, no target", UrlLink("http://x.org/a?b=1&c=2"), "",
       {"<a href=\"http://x.org/a?b=1&amp;c=2\" target=\"_self\">", "go</span></a>"}},
      {"v4 url, html", UrlLink("http://x.org/a"), "", {"<a href=\"http://x.org/a\" target=\"_self\">"}, {}, "HTML"},
      {"v4 url, target record", UrlLink("http://x.org/a", kUrlFlag, Target("main")), "",
       {"<a href=\"http://x.org/a\" target=\"main\">"}, {"_self"}},
      {"second target passed over",
       UrlLink("http://x.org/a", kUrlFlag, [](CdBuilder& b) { Target("one")(b); Target("two")(b); }), "",
       {"target=\"one\">"}, {"two"}},
      {"quote and angle bracket stay inside the value", UrlLink("http://x/\" onclick=\"a<b>"), "",
       {"<a href=\"http://x/%22%20onclick=%22a%3Cb%3E\" target=\"_self\">"}, {"onclick=\"a"}},
      {"url of 5000 bytes cut to 4095", UrlLink(longUrl), "",
       {"<a href=\"" + longUrl.substr(0, 4095) + "\" target"}, {longUrl.substr(0, 4096)}},
      {"url with stored terminator", UrlLink(std::string("http://x/a\0junk", 15)), "", {"href=\"http://x/a\""},
       {"junk"}},
      {"formula url", UrlLink(Bytes(CompileFormula("\"http://f.org/\" + \"p\"")), kUrlFlag | kFormulaFlag), "",
       {"<a href=\"http://f.org/p\" target=\"_self\">"}},
      {"suppressed", UrlLink("http://x.org/a"), "SuppressLinks=Yes", {"go"}, {"<a "}},
  });
}

TEST_F(HotspotWriterTest, HrefLinksHaveNoDefaultTargetAndEncodeFileNames) {
  // URLEncodeFilenames decides only about the backslashes here: Yes turns them into slashes, No
  // keeps them. The blank and the ampersand are encoded either way.
  Check({
      {"href url", HrefLink("http://h.org/"), "", {"<a href=\"http://h.org/\">", "here</span></a>"}, {"target"}},
      {"href with target", HrefLink("http://h.org/", Target("f")), "", {"<a href=\"http://h.org/\" target=\"f\">"}},
      {"empty href writes and owes nothing", HrefLink(""), "", {"here"}, {"<a", "</a>"}},
      {"file names encoded", HrefLink("\\\\srv\\a b&c"), "URLEncodeFilenames=Yes",
       {"<a href=\"//srv/a%20b&amp;c\">"}},
      {"file names as stored", HrefLink("\\\\srv\\a b&c"), "URLEncodeFilenames=No",
       {"<a href=\"\\\\srv\\a%20b&amp;c\">"}},
  });
}

TEST_F(HotspotWriterTest, HostAnswersUrlLinksWhenAsked) {
  HostAnswer host;
  gHost = &host;
  host.url = "https://host/x?a&b";
  // RaiseLinkEvent=URL sends the version-4 link to the host. Its answer replaces the stored
  // address and is escaped like one, and the default target is still added.
  std::string html = Render(UrlLink("http://x.org/a"), "RaiseLinkEvent=URL", "XHTML", reinterpret_cast<void*>(AnswerLink));
  EXPECT_NE(html.find("<a href=\"https://host/x?a&amp;b\" target=\"_self\"><span"), std::string::npos) << html;
  ASSERT_EQ(host.asked.size(), 1u);
  EXPECT_EQ(host.asked[0], "http://x.org/a");
  // A silent host: no anchor, no closer.
  host.url.clear();
  // The same HostAnswer is used again without clearing its list, so the count of 2 below is one
  // question from each rendering.
  html = Render(HrefLink("http://h.org/"), "RaiseLinkEvent=All", "XHTML", reinterpret_cast<void*>(AnswerLink));
  EXPECT_EQ(html.find("<a"), std::string::npos) << html;
  EXPECT_EQ(html.find("</a>"), std::string::npos) << html;
  EXPECT_EQ(host.asked.size(), 2u);
  gHost = nullptr;
}

TEST_F(HotspotWriterTest, ScriptEventsBecomeAttributesOfOneAnchor) {
  // The second argument of Event selects the attribute: 0 gives onclick, 5 onmouseover and 15
  // header. The third is the script kind: 4 is written out, 3 is not.
  auto events = [](CdBuilder& b) {
    b.HotspotBegin(0, 0x200000, "", kV4Begin);
    // The 12 bytes are stored as 5, 5 and 2, so the quoted string is split and has to be joined
    // before it is escaped. The code lacks a final semicolon, so one is added before "return
    // false;"; "x=1;" below has its own and gets none.
    Event(b, 0, 4, "alert(\"a<b\")", 5);
    Event(b, 3, 3, "Print 1");  // LotusScript: passed over
    Event(b, 15, 4, "x=1;");
    b.Text(kPlain, "click").HotspotEnd(kV4End);
  };
  Check({
      {"xhtml", events, "",
       {"<a href=\"\" onclick=\"alert(&quot;a&lt;b&quot;); return false;\" header=\"x=1;return false;\"><span"},
       {"Print"}},
      {"html", events, "", {"<a href=\"\" OnClick=\"alert(&quot;a&lt;b&quot;); return false;\" Header=\"x=1;return false;\">"},
       {}, "HTML"},
      {"code longer than its parts ends at the bytes present",
       [](CdBuilder& b) {
         b.HotspotBegin(0, 0x200000, "", kV4Begin);
         // The event promises 100 bytes and its part 50, yet only the three bytes of "f()" are
         // stored. The attribute must hold just those.
         b.Opaque(0xFFF9, LeBytes().D(0).W(5).W(4).D(100).W(0).Zeros(14).str());
         b.Opaque(0xFFDC, LeBytes().W(0xFFF9).W(50).W(0).Zeros(8).Str("f()").str());
         b.Text(kPlain, "over").HotspotEnd(kV4End);
       },
       "", {"<a href=\"\" onmouseover=\"f(); return false;\"><span"}},
      {"suppressed", events, "SuppressLinks=Yes", {"click"}, {"<a", "onclick"}},
  });
}

TEST_F(HotspotWriterTest, ActionHotspotsLeaveANoteAndNoAnchor) {
  // Both ways lead to the same note: an event of script kind 3, or flag 0x100 on the begin with no
  // event at all.
  Check({
      {"lotusscript event",
       [](CdBuilder& b) {
         b.HotspotBegin(2, 0x200000, "", kV4Begin);
         Event(b, 1, 3, "Print 1");
         b.Text(kPlain, "act").HotspotEnd(kV4End);
       },
       "", {"act<i> (disabled LotusScript script)</i>"}, {"<a "}},
      {"script flag",
       [](CdBuilder& b) { b.HotspotBegin(2, 0x100, "", kV4Begin).Text(kPlain, "act").HotspotEnd(kV4End); },
       "", {" (disabled LotusScript script)"}},
  });
}

TEST_F(HotspotWriterTest, PopupsAreAcronymsTitledWithTheirText) {
  // HotspotBegin is called without a signature here, and the hotspot is closed with kEnd.
  auto popup = [](DWORD flags, std::string text) {
    return [=](CdBuilder& b) { b.HotspotBegin(1, flags, text).Text(kPlain, "pop").HotspotEnd(kEnd); };
  };
  // The flags choose the style: none gives the border, 0x100000 a yellow background and 0x8
  // neither. With 0x40000 but no formula flag the run itself is dropped too, while the text around
  // the hotspot stays.
  Check({
      {"bordered", popup(0, "I \"say\""), "",
       {"<acronym title=\"I &quot;say&quot;\" style=\"text-decoration: none;border:1px solid black;\"><span"},
       {"bgcolor"}},
      {"highlight", popup(0x100000, "t"), "",
       {"<acronym title=\"t\" style=\"text-decoration: none;background-color:#ffff00;\">"}},
      {"no border", popup(0x8, "t"), "", {"<acronym title=\"t\" style=\"text-decoration: none;\">"}},
      {"standard font tags", popup(0, "t"), "StandardFontTags=Yes", {"<acronym title=\"t\">"}, {"style=\"text-dec"}},
      {"no data", popup(0, ""), "", {"pop"}, {"acronym"}},
      {"formula text", popup(kFormulaFlag, Bytes(CompileFormula("\"com\" + \"puted\""))), "",
       {"<acronym title=\"computed\""}},
      {"flagged computed without a formula", popup(0x40000, "t"), "", {"before", " after"}, {"pop", "acronym"}},
  });
}

TEST_F(HotspotWriterTest, ComputedTextReplacesTheFirstRun) {
  const std::string formula = Bytes(CompileFormula("\"V<1>\""));
  // Both bits are needed: 0x40000 marks the text as computed, and kFormulaFlag says that the data
  // is a formula. The pop-up cases show what either does alone.
  const DWORD computed = 0x40000 | kFormulaFlag;
  // The value is escaped like ordinary text and takes the place of one run only. With no run to
  // replace, it is written between the spans of the surrounding text. An empty or failed result
  // leaves the stored text in place.
  Check({
      {"one run",
       [&](CdBuilder& b) { b.HotspotBegin(1, computed, formula).Text(kPlain, "stored").HotspotEnd(kEnd); }, "",
       {"V&lt;1&gt;"}, {"stored"}},
      {"two runs",
       [&](CdBuilder& b) {
         // The second run uses another font so that it stays a run of its own and survives the
         // replacement.
         b.HotspotBegin(1, computed, formula).Text(kPlain, "first").Text(kBold, "second").HotspotEnd(kEnd);
       },
       "", {"V&lt;1&gt;", "second"}, {"first"}},
      {"empty value shows the stored text",
       [](CdBuilder& b) {
         b.HotspotBegin(1, 0x40000 | kFormulaFlag, Bytes(CompileFormula("\"\""))).Text(kPlain, "stored").HotspotEnd(kEnd);
       },
       "", {"stored"}},
      {"no run", [&](CdBuilder& b) { b.HotspotBegin(1, computed, formula).HotspotEnd(kEnd); }, "",
       {"</span>V&lt;1&gt;<span"}},
      {"formula that cannot be computed shows the stored text",
       [](CdBuilder& b) { b.HotspotBegin(1, 0x40000 | kFormulaFlag, "\x01\x02junk").Text(kPlain, "stored").HotspotEnd(kEnd); },
       "", {"stored"}},
  });
}

TEST_F(HotspotWriterTest, LinkCoversTwoParagraphsAcrossAPartialDelivery) {
  auto twoParagraphs = [](CdBuilder& b) {
    b.HotspotBegin(11, kUrlFlag, "http://x/", kV4Begin).Text(kPlain, "one");
    // At 300 bytes this paragraph is well over the 120 given to OutputToEvent, so text is handed
    // to the host while the link is still open.
    b.Paragraph().PabRef(1).Text(kPlain, std::string(300, 'p'));
    b.Paragraph().PabRef(1).Text(kPlain, "two").HotspotEnd(kV4End);
  };
  const std::string tag = "<a href=\"http://x/\" target=\"_self\">";
  std::string delivered;
  gDelivered = &delivered;
  // Render takes the link callback before the delivery callback, the reverse of GenerateHTML,
  // hence the nullptr in front of Collect.
  const std::string rest = Render(twoParagraphs, "OutputToEvent=120 OutputAllToEvent=Yes", "XHTML", nullptr,
                                  reinterpret_cast<void*>(Collect));
  gDelivered = nullptr;
  EXPECT_FALSE(delivered.empty());
  // Opening tag and closer may fall into different parts, so the checks run on the joined text.
  const std::string html = delivered + rest;
  const std::size_t open = html.find(tag);
  ASSERT_NE(open, std::string::npos) << html;
  const std::size_t close = html.find("</a>", open);
  ASSERT_NE(close, std::string::npos) << html;
  // The first closer after the tag has to come after the last paragraph's text. If "two" were
  // missing, find would return npos, which is not below close, and the check would fail as well.
  EXPECT_LT(html.find(">two<", open), close) << html;
  EXPECT_EQ(html.find(tag, open + 1), std::string::npos) << html;
}

TEST_F(HotspotWriterTest, ButtonHotspotsRenderOnlyTheirButtons) {
  auto button = [](WORD signature, WORD end) {
    return [=](CdBuilder& b) {
      b.HotspotBegin(3, 0, "", signature).Text(kPlain, "hidden text");
      // The explicit length of 3 keeps the terminating zero as part of the stored label.
      b.Add(0xFFAB, {{"Font", kPlain}}, std::string("Go\0", 3));
      b.HotspotEnd(end);
    };
  };
  Check({
      {"button", button(kBegin, kEnd), "", {"<button disabled=\"disabled\" type=\"button\">", "Go", "</button>", " after"},
       {"hidden text"}},
      {"version-4 button", button(kV4Begin, kV4End), "", {"<button disabled=\"disabled\" type=\"button\">", "</button>"},
       {"hidden text"}},
  });
}

TEST_F(HotspotWriterTest, NoAnchorOpensWhileOneIsOwed) {
  std::string html = Render(
      [](CdBuilder& b) {
        // The outer link is still open when the inner begin arrives, so the inner address is not
        // written and its text simply continues the outer link.
        b.HotspotBegin(11, kUrlFlag, "http://outer/", kV4Begin).Text(kPlain, "out ");
        b.HotspotBegin(11, kUrlFlag, "http://inner/", kV4Begin).Text(kPlain, "in").HotspotEnd(kV4End);
        b.HotspotEnd(kV4End);
      },
      "");
  EXPECT_NE(html.find("http://outer/"), std::string::npos) << html;
  EXPECT_EQ(html.find("http://inner/"), std::string::npos) << html;
  EXPECT_NE(html.find("in"), std::string::npos) << html;
}

TEST_F(HotspotWriterTest, DeepNestingStopsCountingAtLevel49) {
  // Both counts go past the limit, so there are more ends than counted levels, and the surplus
  // ends must not upset the rest of the document.
  for (int n : {50, 300}) {
    CdBuilder b;
    b.PabDef(1).PabRef(1);
    for (int i = 0; i < n; ++i) b.HotspotBegin(7, 0, "");
    b.Text(kPlain, "deep");
    for (int i = 0; i < n; ++i) b.HotspotEnd(kEnd).Text(kPlain, "");
    Store(b);
    auto chunk = Define("Everything");
    ASSERT_TRUE(chunk);
    char* text = chunk->GenerateHTML(nullptr, "XHTML", "AddNewlines=No", 0, nullptr, nullptr, nullptr);
    std::string html = text != nullptr ? text : "";
    NurvoDealloc(Session(), text);
    EXPECT_NE(html.find("deep"), std::string::npos) << n;
    // The closing tags show that rendering ran to the end of the document and did not break off
    // inside the nesting.
    EXPECT_NE(html.find("</body></html>"), std::string::npos) << n;
  }
}

} // namespace
} // namespace nntest
