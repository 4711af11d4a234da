// Attachment links in a parsed tree: text notes made into links, links
// collected, a link appended, a linked file renamed; the printed trees read
// back with html5lib, their hrefs taken apart with urllib.
#include "engine/item/item_fixture.h"

#include "NurvoRTItem.h"
#include "htmlimport/attachment_links.h"
#include "htmlimport/import_context.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/output_sink.h"
#include "htmlparse/parse_entries.h"
#include "htmlparse/parser_settings.h"
#include "htmlparse/tree_printer.h"
#include "session/messages.h"
#include "support/cd_builder.h"
#include "support/run_program.h"

#include "nnotes/nsfnote.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace nntest {
namespace {

// Runs the attachment pass over parsed HTML and checks both the altered tree and the list of links
// it gathers. Run parses a page, sets the mode and lets RecurseAlter change the tree in place;
// Markup then shows the tree itself, Printed shows what the printer makes of it, and entries_
// holds the names found. pass_.AttachmentList has two uses: it holds the address of entries_ for
// making, collecting and appending links, and a plain string with the old file name for renaming.
// entries_ outlives a run, so a test that runs the pass again clears it first if the names matter.
class AttachmentLinksTest : public ItemTest {
 protected:
  void SetUp() override {
    ItemTest::SetUp();
    CdBuilder b;
    b.PabDef(1).PabRef(1).Text(0x0A000001, "x");
    item_ = ItemOfPieces({b.ItemValue()}, "links");
    InitHtmlImportContext(&context_, Session());
    InitImportPass(&pass_, Session(), nullptr);
    pass_.Item = item_.get();
    pass_.AttachmentList = &entries_;
  }
  // The list is freed here even when a test built it by hand. The item is reset explicitly because
  // members are destroyed only after TearDown, and it has to go before the base fixture's own
  // teardown.
  void TearDown() override {
    ReleaseHtmlImportContext(&context_);
    FreeAttachmentLinkList(entries_);
    item_.reset();
    ItemTest::TearDown();
  }

  // Parses html and runs the pass in mode over it; the tree printed.
  std::string Run(const std::string& html, WORD mode) {
    ReleaseHtmlImportContext(&context_);
    InitHtmlImportContext(&context_, Session());
    EXPECT_EQ(ParseHTMLFromBuffer(html.data(), static_cast<std::uint32_t>(html.size()), "", &context_.parse), 0);
    pass_.AttachmentMode = mode;
    RecurseAlter(&pass_, &context_, context_.parse.root, 1);
    return Printed();
  }
  // The tree as markup without layout: text as it stands, elements with
  // their attributes in source order, every element closed.
  std::string Markup(const HtmlNode* node = nullptr) {
    if (node == nullptr) node = context_.parse.root;
    std::string out;
    for (const HtmlNode* n = node->firstChild; n != nullptr; n = n->next) {
      if (n->type == NodeText) {
        // Text nodes hold offsets into the lexer's buffer rather than characters of their own, so
        // the buffer has to outlive the tree being read.
        out.append(reinterpret_cast<const char*>(context_.parse.lexer->textBuffer) + n->textStart,
                   n->textEnd - n->textStart);
        continue;
      }
      if (n->type != NodeStartTag && n->type != NodeEmptyTag) continue;
      std::vector<const HtmlAttribute*> attributes;
      // The attribute list runs opposite to the source, so each one is inserted at the front: a
      // list of title, href is written as href, title.
      for (const HtmlAttribute* a = n->attributes; a != nullptr; a = a->next) attributes.insert(attributes.begin(), a);
      out += std::string("<") + n->element;
      // An attribute without a value has a null pointer here and is written as an empty string, so
      // a bare href reads href="".
      for (const HtmlAttribute* a : attributes) out += std::string(" ") + a->name + "=\"" + (a->value ? a->value : "") + "\"";
      out += ">" + Markup(n) + "</" + n->element + ">";
    }
    return out;
  }
  std::string Printed() {
    std::vector<unsigned char> buffer(1 << 20);
    ParserOutputSink sink{};
    sink.encoding = EncodingUtf8;
    InitMemoryOutput(&sink, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    PrintTreeAsXml(&sink, 0, 0, context_.parse.lexer, context_.parse.root);
    // The printer may still hold its last line, so it is flushed before sink.count is taken as the
    // length.
    FlushLineIfPending(&sink, 0);
    return std::string(reinterpret_cast<char*>(buffer.data()), sink.count);
  }
  // The file names of the entries, in order, as found.
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    for (const AttachmentLinkEntry* e = entries_; e != nullptr; e = e->Next) out.push_back(e->FileNameFound);
    return out;
  }
  // The pointer is set to null after the list is freed; otherwise TearDown would free the same
  // list again.
  void ClearEntries() {
    FreeAttachmentLinkList(entries_);
    entries_ = nullptr;
  }
  std::string Unid() const {
    ORIGINATORID oid{};
    NSFNoteGetInfo(item_->NoteHandle, _NOTE_OID, &oid);
    // 32 hex digits and the terminator. The casts match the %lX conversions whatever the width of
    // the fields.
    char text[33];
    std::snprintf(text, sizeof text, "%.8lX%.8lX%.8lX%.8lX", static_cast<unsigned long>(oid.File.Innards[1]),
                  static_cast<unsigned long>(oid.File.Innards[0]), static_cast<unsigned long>(oid.Note.Innards[1]),
                  static_cast<unsigned long>(oid.Note.Innards[0]));
    return text;
  }
  // The database path is encoded here, but file has to arrive encoded already. Slashes in the path
  // survive the encoding and go on separating its parts.
  std::string Href(const std::string& file) const {
    return "xsp/.ibmmodres/domino/OpenAttachment/" + EncodeLinkPart(item_->DatabasePath) + "/" + Unid() + "/Body/" +
           file;
  }

  std::unique_ptr<NurvoRTItem> item_;
  HtmlImportContext context_;
  // Borrows item_ and the address of entries_ and owns neither.
  ImportPass pass_;
  // Owned by the fixture. Entries a test adds come from calloc and are freed with the rest by
  // FreeAttachmentLinkList.
  AttachmentLinkEntry* entries_ = nullptr;
};

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  // Steps on by one character, so overlapping matches count too: "aa" is found twice in "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A note made into a link takes the blank before it along and leaves the one after it. Each such
// note puts its name into the list twice, hence the pairs in files. A note that ends the text
// stays as it is, and so do unclosed and blank ones. ((x)) stays too, though not for want of an
// extension: BadInputStaysBounded gets a link from a long name without a dot.
TEST_F(AttachmentLinksTest, TextNotesBecomeLinksAfterTheirText) {
  struct Case {
    const char* text;
    const char* markup;  // a part of the tree's markup; the link is written LINK(name)
    std::vector<std::string> files;
  } cases[] = {
      {"Report ((budget.xls)) attached", "<p>ReportLINK(budget.xls) attached</p>", {"budget.xls", "budget.xls"}},
      {"Report((x.pdf)) y", "<p>ReportLINK(x.pdf) y</p>", {"x.pdf", "x.pdf"}},
      {"((first.doc)) rest", "<p>LINK(first.doc) rest</p>", {"first.doc", "first.doc"}},
      {"a (See attached file: 'q 1.doc') b", "<p>aLINK(q 1.doc) b</p>", {"q 1.doc", "q 1.doc"}},
      {"(Attached file: 'c.txt').", "<p>LINK(c.txt).</p>", {"c.txt", "c.txt"}},
      {"two ((a.pdf)) and ((b.pdf)) end", "<p>twoLINK(a.pdf) andLINK(b.pdf) end</p>",
       {"a.pdf", "a.pdf", "b.pdf", "b.pdf"}},
      {"text ending ((a.pdf))", "<p>text ending ((a.pdf))</p>", {}},
      {"Report((x)) y", "<p>Report((x)) y</p>", {}},
      {"open (( only", "<p>open (( only</p>", {}},
      {"empty (( )) here", "<p>empty (( )) here</p>", {}},
      {"(See attached file: 'short", "<p>(See attached file: 'short</p>", {}},
  };
  for (const Case& c : cases) {
    // Without this the names of earlier cases would still be in the list compared below.
    ClearEntries();
    Run(std::string("<p>") + c.text + "</p>", kAttachmentModeLinks);
    const std::string printed = Markup();
    std::string expected = c.markup;
    // Replaces each LINK(name) by the full link. In LINK(x.pdf) the name starts 5 characters in
    // and the bracket is at 10, so 10 - 5 = 5 characters are taken and 11 replaced. The href gets
    // the encoded name, the alt text the plain one. The replacement holds no LINK( itself, so the
    // loop ends.
    for (std::size_t at; (at = expected.find("LINK(")) != std::string::npos;) {
      const std::size_t close = expected.find(')', at);
      const std::string file = expected.substr(at + 5, close - at - 5);
      expected.replace(at, close - at + 1,
                       "<a href=\"" + Href(EncodeLinkPart(file)) + "\"><img alt=\"" + file +
                           "\" border=\"0\" src=\"/icons/fileatt.gif\"></img></a>");
    }
    EXPECT_NE(printed.find(expected), std::string::npos) << c.text << "\n" << printed << "\nwanted " << expected;
    EXPECT_EQ(Files(), c.files) << c.text;
  }
}

TEST_F(AttachmentLinksTest, NamesOfLinksAreCollectedDecoded) {
  const std::string printed = Run(
      "<p><a href=\"/db.nsf/0/1/$File/r%20one.pdf\" title=\"Report one.pdf\">r</a>"
      "<a href=\"XSP/.IBMModRes/Domino/OpenAttachment/db.nsf/ABC/Body/two.xls\"><img alt=\"two.xls\"></a>"
      "<a href=\"http://example.invalid/page\">other</a><a href>none</a>"
      "<a href=\"/x/$File/three.txt\"><img alt=\"Third file.txt\"></a></p>",
      kAttachmentModeLinks);
  // Three of the five links count. The OpenAttachment path is recognised in any mix of cases, %20
  // is decoded, and the ordinary URL and the href without a value add nothing.
  EXPECT_EQ(Files(), (std::vector<std::string>{"r one.pdf", "two.xls", "three.txt"}));
  ASSERT_NE(entries_, nullptr);
  EXPECT_STREQ(entries_->DisplayNameFound, "Report one.pdf");
  EXPECT_STREQ(entries_->DisplayName, "Report one.pdf");
  EXPECT_STREQ(entries_->Next->DisplayNameFound, "") << "alt equal to the file name";
  // With no title on the link, the alt text of the picture inside it supplies the display name.
  EXPECT_STREQ(entries_->Next->Next->DisplayNameFound, "Third file.txt");
  EXPECT_EQ(entries_->Linked, 0u);
}

TEST_F(AttachmentLinksTest, StartTagsAreTracedFromDebugLevelFive) {
  // The level is a global, so it is put back before the checks to keep later tests unaffected.
  const long saved = JournalDebugLevel;
  JournalDebugLevel = 4;
  Run("<p><b>x</b></p>", kAttachmentModeLinks);
  EXPECT_EQ(LogCount("POSTPROCESS (RecurseAlter) StartTag done with"), 0);
  JournalDebugLevel = 5;
  Run("<p><b>x</b></p>", kAttachmentModeLinks);
  JournalDebugLevel = saved;
  // The newline in the searched text matters: without it the trace for body, an element the parser
  // supplies itself, would match as well.
  EXPECT_EQ(LogCount("POSTPROCESS (RecurseAlter) StartTag done with b\n"), 1);
  EXPECT_EQ(LogCount("POSTPROCESS (RecurseAlter) StartTag done with body"), 1);
}

TEST_F(AttachmentLinksTest, RenameMovesOnlyLinksToTheOldName) {
  // In rename mode the list pointer is read as the old file name. The match ignores case and works
  // on the decoded name, so Old.PDF finds both old.pdf and old%2Epdf.
  pass_.AttachmentList = "Old.PDF";
  pass_.NewName = "new.pdf";
  Run("<p><a href=\"/db/0/1/$File/old.pdf\">a</a> <a href=\"/db/0/1/$File/other.pdf\">b</a> "
      "<a href=\"xsp/.ibmmodres/domino/OpenAttachment/db/U/Body/old%2Epdf\">c</a> <a href>d</a>"
      "<a href=\"/outer/$File/x.pdf\"><a href=\"/inner/$File/old.pdf\">e</a></a></p>",
      kAttachmentModeRename);
  const std::string markup = Markup();
  EXPECT_EQ(Count(markup, "/db/0/1/$File/new.pdf\""), 1u) << markup;
  EXPECT_EQ(Count(markup, "OpenAttachment/db/U/Body/new.pdf\""), 1u) << markup;
  EXPECT_EQ(Count(markup, "/$File/other.pdf"), 1u) << markup;
  // A link's children are not visited.
  EXPECT_EQ(Count(markup, "/inner/$File/old.pdf"), 1u) << markup;
}

TEST_F(AttachmentLinksTest, AppendedLinkKeepsThePathPlain) {
  // In the link the backslash becomes a slash and the blank %20, but the & stays plain.
  item_->DatabasePath = "mail\\jo smith&co.nsf";
  // Zeroed memory gives an entry with no successor that is not yet marked as linked. Assigning it
  // to entries_ hands it to the fixture, which frees it in TearDown.
  auto* entry = static_cast<AttachmentLinkEntry*>(std::calloc(1, sizeof(AttachmentLinkEntry)));
  std::strcpy(entry->FileNameFound, "plan 2.pdf");
  std::strcpy(entry->DisplayNameFound, "The plan.pdf");
  entries_ = entry;
  const std::string printed = Run("<p>body</p>", kAttachmentModeAppend);
  EXPECT_EQ(entry->Linked, 1u);
  const std::string href = "xsp/.ibmmodres/domino/OpenAttachment/mail/jo%20smith&co.nsf/" + Unid() + "/Body/plan%202.pdf";
  EXPECT_NE(Markup().find("<p>body</p><hr></hr><a href=\"" + href +
                          "\" title=\"The plan.pdf\" class=\"xspLinkFileDownload\"><img alt=\"The plan.pdf\" "
                          "border=\"0\" src=\"/icons/fileatt.gif\"></img></a>"),
            std::string::npos)
      << Markup();
  // The printer escapes the "&" once.
  EXPECT_EQ(Count(printed, "&amp;"), 1u) << printed;
  EXPECT_EQ(Count(printed, "&amp;amp;"), 0u) << printed;
  // No body, or no entry: nothing appended.
  ClearEntries();
  EXPECT_EQ(Count(Run("<p>body</p>", kAttachmentModeAppend), "<hr>"), 0u);
}

TEST_F(AttachmentLinksTest, BadInputStaysBounded) {
  const std::string longName(5000, 'n');
  std::string printed = Run("<p>see ((" + longName + ".pdf)) here</p>", kAttachmentModeLinks);
  ASSERT_EQ(Files().size(), 2u);
  // The name has 5004 bytes. The entry keeps what fits before its terminator, while the link
  // itself is not shortened.
  EXPECT_EQ(std::strlen(entries_->FileNameFound), kAttachmentLinkNameSize - 1);
  EXPECT_NE(printed.find(longName + ".pdf\""), std::string::npos) << "the href keeps the whole name";
  // Deep nesting walks without recursion; a name cut inside a UTF-8
  // character keeps whole characters.
  ClearEntries();
  std::string deep;
  for (int i = 0; i < 3000; ++i) deep += "<span>";
  // The two-byte character takes the 255th and 256th bytes. The cut would fall inside it, so the
  // entry ends after the 254 letters instead of keeping half a character.
  const std::string accented = std::string(254, 'a') + "\xC3\xA9" + "b";
  printed = Run(deep + "x ((" + accented + ")) y", kAttachmentModeLinks);
  ASSERT_EQ(Files().size(), 2u);
  EXPECT_EQ(std::string(entries_->FileNameFound), std::string(254, 'a'));
  // Only a percent sign followed by two hex digits is decoded: %23 becomes #, while %zz and the
  // cut-off %4 stay as they are.
  EXPECT_EQ(DecodeLinkPart("a%231%zz%4"), "a#1%zz%4");
  // The slash and the & pass through unencoded; the other punctuation here and the blank become
  // percent codes.
  EXPECT_EQ(EncodeLinkPart("a#1 \"<>'?%/&"), "a%231%20%22%3C%3E%27%3F%25/&");
}

// The printed tree read by html5lib: every link made here is an a whose
// href urllib unquotes to path, UNID, item and name, and a second run over
// the printed tree changes nothing.
TEST_F(AttachmentLinksTest, PrintedLinksReadBackWithHtml5libAndUrllib) {
  const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  item_->DatabasePath = "mail/jo smith.nsf";
  const std::string first = Run("<p>See ((jo smith.pdf)) now</p>", kAttachmentModeLinks);
  EXPECT_EQ(Files(), (std::vector<std::string>{"jo smith.pdf", "jo smith.pdf"}));
  EXPECT_NE(first.find("/jo%20smith.pdf\""), std::string::npos) << first;
  ClearEntries();
  // Mode 0 gives the tree of the printed page as a baseline, which the links run over the same
  // page has to reproduce.
  Run(first, 0);
  const std::string parsed = Markup();
  const std::string second = Run(first, kAttachmentModeLinks);
  // One entry instead of two: the existing link is collected, and no text note is left to convert.
  EXPECT_EQ(Files(), (std::vector<std::string>{"jo smith.pdf"}));
  EXPECT_EQ(Markup(), parsed) << "the second run changed the tree";
  pass_.AttachmentList = "jo smith.pdf";
  pass_.NewName = "a#1.pdf";
  const std::string renamed = Run(second, kAttachmentModeRename);
  // The # of the new name has to be encoded, or a reader would take the rest of the href for a
  // fragment.
  EXPECT_NE(renamed.find("/a%231.pdf\""), std::string::npos) << renamed;
  // The appended link, its path with a backslash, a blank and an "&".
  item_->DatabasePath = "mail\\jo smith&co.nsf";
  auto* entry = static_cast<AttachmentLinkEntry*>(std::calloc(1, sizeof(AttachmentLinkEntry)));
  std::strcpy(entry->FileNameFound, "plan 2.pdf");
  // The old list is freed before entries_ takes the new entry, and the pass is pointed at entries_
  // again because the rename left a plain string there.
  ClearEntries();
  entries_ = entry;
  pass_.AttachmentList = &entries_;
  const std::string appended = Run("<p>body</p>", kAttachmentModeAppend);

  // Splits each href from the right, since the database path contains slashes itself: the last
  // three parts are UNID, item and file name, and whatever comes before them is the path. Each
  // part is unquoted only after splitting. Exit status 3 means html5lib is missing and leads to a
  // skip.
  const std::string script =
      "import sys, urllib.parse\n"
      "try:\n"
      "    import html5lib\n"
      "except ImportError:\n"
      "    sys.exit(3)\n"
      "base = 'xsp/.ibmmodres/domino/OpenAttachment/'\n"
      "for path in sys.argv[1:]:\n"
      "    tree = html5lib.parse(open(path, encoding='utf-8').read(), namespaceHTMLElements=False)\n"
      "    for a in tree.iter('a'):\n"
      "        href = a.get('href', '')\n"
      "        if not href.startswith(base):\n"
      "            continue\n"
      "        rest = href[len(base):].split('/')\n"
      "        parts = ['/'.join(rest[:-3])] + rest[-3:]\n"
      "        print('\\t'.join(urllib.parse.unquote(p) for p in parts))\n";
  std::vector<std::string> argv{python, "-c", script};
  int n = 0;
  for (const std::string* page : {&first, &renamed, &appended}) {
    const std::string file = DataFile("links" + std::to_string(n++) + ".html");
    // The unnamed stream closes at the end of the statement, so the file is complete before Python
    // opens it.
    std::ofstream(file, std::ios::binary) << *page;
    argv.push_back(file);
  }
  ProgramResult r = RunProgram(argv, DataDir());
  if (r.status == 3 || r.status == -1) GTEST_SKIP() << "html5lib not available";
  ASSERT_EQ(r.status, 0) << r.err;
  // One line for each page, in the order the files were passed. The last path shows the backslash
  // turned into a slash.
  EXPECT_EQ(r.out, "mail/jo smith.nsf\t" + Unid() + "\tBody\tjo smith.pdf\n" + "mail/jo smith.nsf\t" + Unid() +
                       "\tBody\ta#1.pdf\n" + "mail/jo smith&co.nsf\t" + Unid() + "\tBody\tplan 2.pdf\n");
}

}  // namespace
}  // namespace nntest
