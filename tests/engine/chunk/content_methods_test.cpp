// AppendText, AppendNewLines and AppendLink at a chunk's target (after it, or before it
// with PositionFlag 0), and the chunk's ComplexText property.
#include "removal_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace nntest {
namespace {

// The top byte is the point size and the low byte the face: 0x0A is 10 and 0x0E is 14. Records()
// prints no font suffix for this value, so a changed value here alters what the expected strings
// mean.
constexpr DWORD kPlain = 0x0A000001;  // face 1, 10 pt
// Differs from kPlain in bit 0x100 alone, so a test that uses it varies boldness while size and
// face stay put.
constexpr DWORD kBold = 0x0A000101;
constexpr DWORD kFace4 = 0x0A000004;
constexpr DWORD kLarge = 0x0E000001;  // 14 pt

// A test stores an item, runs one chunk method and compares the resulting record stream as one
// string, so an extra, lost or reordered record fails it even when the text is right.
class ContentTest : public RewritingPassTest {
 protected:
  // The stored records: signatures in hex, text records as 'text' (a line
  // break shown as '~'), with @font when the font is not the plain one.
  std::string Records() {
    std::string out;
    for (RecordNode* n : StoredNodes()) {
      if (!out.empty()) out += ' ';
      // 0xFF85 marks a text record. For the others just the signature is printed, so a wrong field
      // inside one doesn't show in this string; tests that care about such bytes read the node
      // itself.
      if (n->Signature != 0xFF85) {
        char sig[8];
        std::snprintf(sig, sizeof sig, "%X", n->Signature);
        out += sig;
        continue;
      }
      // The text starts at offset 8, after the font id at offset 4. The explicit length keeps
      // embedded zero bytes, which a plain C string constructor would stop at.
      std::string text(reinterpret_cast<const char*>(n->Data) + 8, n->Length - 8);
      // A line break is stored as a zero byte. Replacing it lets the result be compared with
      // ordinary string literals, which end at their first zero.
      for (char& c : text) c = c == '\0' ? '~' : c;
      out += "'" + text + "'";
      DWORD font = 0;
      std::memcpy(&font, n->Data + 4, 4);
      if (font != kPlain) {
        char f[16];
        std::snprintf(f, sizeof f, "@%08X", font);
        out += f;
      }
    }
    return out;
  }
  // The caller owns the chunk, yet the item also destroys its chunks when Store binds it anew. A
  // chunk must therefore be gone before the next Store, or it is deleted twice: use it as a
  // temporary, let its scope end, or reset it first.
  std::unique_ptr<NurvoRTChunk> Chunk(const char* definition) {
    return std::unique_ptr<NurvoRTChunk>(Item()->DefineChunk(definition));
  }
};

// A plain paragraph definition: one-inch margins, no list.
CdBuilder& PlainPabDef(CdBuilder& b, WORD flags = 0) {
  // Returns the builder it was given, so calls can be chained onto it. The definition gets id 1,
  // which the PabRef(1) calls in the tests refer to.
  return b.PabDef(1, {{"LeftMargin", 1440}, {"FirstLineLeftMargin", 1440}, {"Flags", flags}});
}

// Yields FF82 83 'text', the definition, the reference and the run, with no closing paragraph
// record 81. Text that a test appends therefore lands directly behind this run.
CdBuilder Paragraph(const char* text, DWORD font = kPlain) {
  CdBuilder b;
  PlainPabDef(b).PabRef(1).Text(font, text);
  return b;
}

// A paragraph, a one-cell table and a paragraph after it.
CdBuilder TextAndTable() {
  // Stored untouched, this reads FF82 83 'before' 81 A3 A4 83 'cell' A5 81 83 'end'. A3, A4 and A5
  // are the table's begin, cell and end; comparing an expected string with this one shows what a
  // call added.
  CdBuilder b;
  PlainPabDef(b).PabRef(1).Text(kPlain, "before").Paragraph();
  b.TableBegin().TableCell(0, 0).PabRef(1).Text(kPlain, "cell").TableEnd();
  b.Paragraph().PabRef(1).Text(kPlain, "end");
  return b;
}

TEST_F(ContentTest, AppendTextPlacesTextAfterTheTarget) {
  Store(Paragraph("one"));
  ASSERT_EQ(Chunk("Everything")->AppendText("two", 3, nullptr), NOERROR);
  // The new text stays a run of its own, although its font equals that of the run before it; the
  // two are not merged.
  EXPECT_EQ(Records(), "FF82 83 'one' 'two'") << "after a text run the text follows it directly";
  // (A pass that ends in other records adds an empty text run, as every
  // rewriting pass does.)

  Store(TextAndTable());
  ASSERT_EQ(Chunk("Table 1")->AppendText("after", 6, nullptr), NOERROR);
  EXPECT_EQ(Records(), "FF82 83 'before' 81 A3 A4 83 'cell' A5 81 FF82 83 'after' 81 83 'end'")
      << "after a table end a paragraph and its reference come first";

  Store(TextAndTable());
  ASSERT_EQ(Chunk("Inside Table 1")->AppendText("inner", 5, nullptr), NOERROR);
  EXPECT_EQ(Records(), "FF82 83 'before' 81 A3 A4 83 'cell' 'inner' A5 81 83 'end'")
      << "inside the element, before its end";
}

TEST_F(ContentTest, InsertPositionPutsTextBeforeTheTarget) {
  Store(TextAndTable());
  auto chunk = Chunk("Table 1");
  // The flag has to be set before the call, since AppendText reads its insert position from the
  // chunk and takes no argument for it.
  chunk->PositionFlag = 0;
  ASSERT_EQ(chunk->AppendText("lead", 4, nullptr), NOERROR);
  // The paragraph of the table follows the text (its definition too, as the
  // walk read it); the writer puts the table into a paragraph of its own.
  EXPECT_EQ(Records(), "FF82 83 'before' 81 'lead' 81 FF82 83 81 A3 A4 83 'cell' A5 81 83 'end'")
      << "text in front of a table stands in its own paragraph";
}

TEST_F(ContentTest, AppendTextInAFontSpec) {
  Store(Paragraph("one"));
  // The colour in the spec leaves part of the font id open to the palette, so the checks below pin
  // down just the start of the stream and the size byte.
  ASSERT_EQ(Chunk("Everything")->AppendText("notice", 7, "Plain DarkRed 12pt Courier"), NOERROR);
  const std::string records = Records();
  // rfind with position 0 can match at the very start alone, which makes it a prefix test: the
  // original records must come first and unchanged.
  ASSERT_EQ(records.rfind("FF82 83 'one' ", 0), 0u) << records;
  // A colour the palette holds travels in the font id; the size is 12 points.
  EXPECT_NE(records.find("'notice'@0C"), std::string::npos) << records;
  // 0A would be 10 points, the size of the text already there, so this catches a spec whose size
  // was ignored.
  EXPECT_EQ(records.find("'notice'@0A"), std::string::npos) << records;
}

// Breaks go into runs of at most 32, so 40 gives one run of 32 and one of 8. With the paragraph
// argument 1, records 81 and 83 follow, and the closing '' is the empty run a pass adds when it
// ends in other records.
TEST_F(ContentTest, AppendNewLinesWritesRunsAndAParagraph) {
  struct Case {
    WORD count;
    int paragraph;
    const char* records;
  } cases[] = {
      {3, 1, "FF82 83 'one' '~~~' 81 83 ''"},
      {2, 0, "FF82 83 'one' '~~'"},
      {40, 0, "FF82 83 'one' '~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~' '~~~~~~~~'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    Store(Paragraph("one"));
    ASSERT_EQ(Chunk("Everything")->AppendNewLines(c.count, c.paragraph), NOERROR);
    EXPECT_EQ(Records(), c.records);
  }
}

TEST_F(ContentTest, InsertTextGoesBeforeTheTargetAndStaysThere) {
  Store(TextAndTable());
  auto chunk = Chunk("Table 1");
  ASSERT_EQ(chunk->InsertText("lead", 4, nullptr), NOERROR);
  // The method leaves the flag at 0, so a later Append call on the same chunk would also go before
  // the target. The records equal those of AppendText with the flag set to 0 by hand.
  EXPECT_EQ(chunk->PositionFlag, 0);
  EXPECT_EQ(Records(), "FF82 83 'before' 81 'lead' 81 FF82 83 81 A3 A4 83 'cell' A5 81 83 'end'");
}

// Text put in front of a paragraph starts that paragraph: it goes after
// the records that open it (paragraph record, definition, style name,
// reference), not in front of them at the end of the paragraph before, and
// the paragraphs keep their numbers.
TEST_F(ContentTest, InsertTextStartsTheParagraph) {
  CdBuilder b;
  PlainPabDef(b).PabRef(1).Text(kPlain, "p1");
  // The second paragraph has its own definition and a style name, so four records (81 FF82 A6 83)
  // stand between 'p1' and 'p2'. An insert that skipped too few of them would put 'lead' among
  // them.
  b.Paragraph().PabDef(2).StyleName(0, 2, "Body").PabRef(2).Text(kPlain, "p2");
  b.PabRef(1).Text(kPlain, "p3");  // a reference within the text opens a paragraph too
  b.Paragraph().PabRef(1).Text(kPlain, "p4");
  const struct {
    const char* definition;
    const char* records;
  } cases[] = {
      {"Paragraph 2", "FF82 83 'p1' 81 FF82 A6 83 'lead' 'p2' 83 'p3' 81 83 'p4'"},
      {"Paragraph 3", "FF82 83 'p1' 81 FF82 A6 83 'p2' 83 'lead' 'p3' 81 83 'p4'"},
      {"Paragraph 4", "FF82 83 'p1' 81 FF82 A6 83 'p2' 83 'p3' 81 83 'lead' 'p4'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.definition);
    // Stored again for each case, because the previous insert has changed the item and its 'lead'
    // would otherwise still be there.
    Store(b);
    ASSERT_EQ(Chunk(c.definition)->InsertText("lead", 4, nullptr), NOERROR);
    EXPECT_EQ(Records(), c.records);
    char text[64] = {};
    // A new chunk resolves the same paragraph number after the insert. Its text must begin with
    // 'lead', which fails if the text had joined the paragraph before or shifted the numbering.
    // The zeroed buffer and the size less one keep the result terminated.
    Chunk(c.definition)->GetText(nullptr, text, sizeof text - 1, 0, nullptr);
    EXPECT_EQ(std::string(text).rfind("lead", 0), 0u) << text;
  }
}

// Tabs are split as line breaks are: 40 becomes a run of 32 and a run of 8, while 2 fit in one
// run.
TEST_F(ContentTest, AppendTabsWritesRunsOfAtMost32) {
  const struct {
    WORD count;
    const char* records;
  } cases[] = {{2, "FF82 83 'one' '\t\t'"},
               {40, "FF82 83 'one' '\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t' "
                    "'\t\t\t\t\t\t\t\t'"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    Store(Paragraph("one"));
    ASSERT_EQ(Chunk("Everything")->AppendTabs(c.count), NOERROR);
    EXPECT_EQ(Records(), c.records);
  }
}

TEST_F(ContentTest, AParagraphWhoseHideFormulaDoesNotCompileIsRefused) {
  Store(Paragraph("one"));
  const std::vector<std::string> before = StoredValues();
  auto chunk = Chunk("Everything");
  // Starts at 0 so that the later check for 1 proves the call puts the flag back even when it
  // fails.
  chunk->PositionFlag = 0;
  Session()->ResultLength = 5;  // an earlier call's formula goes
  // The formula "@(" is refused before anything is written: the error is both returned and kept in
  // StatusWord, and the stored values stay as they were.
  EXPECT_EQ(chunk->AppendParagraph("", nullptr, "@(", 2), nnstatus::kGeneralFailure);
  EXPECT_EQ(chunk->StatusWord, nnstatus::kGeneralFailure);
  EXPECT_EQ(chunk->PositionFlag, 1);
  EXPECT_EQ(Session()->ResultLength, 0);
  EXPECT_EQ(StoredValues(), before);
}

TEST_F(ContentTest, AppendFieldAndAlterMimeChangeNothing) {
  Store(Paragraph("one"));
  const std::vector<std::string> before = StoredValues();
  auto chunk = Chunk("Everything");
  // The log may already hold text from earlier calls, so the search starts at its present end and
  // finds just what this call wrote.
  const size_t mark = Log().size();
  EXPECT_EQ(chunk->AppendField("a", "b", "c", "d", 1, "e", 2, "f", 3, "g", "h", 4, "i", "j"), NOERROR);
  EXPECT_NE(Log().find("AppendField", mark), std::string::npos);
  Item()->AutoSave = 1;
  chunk->AlterMIME(1, 2, 3, 4, 5, "x", "y", "Table 1", nullptr);
  EXPECT_EQ(chunk->StatusWord, NOERROR);
  EXPECT_EQ(StoredValues(), before);
}

// The property is 0 for text in face 1, 10 points, colour 0 and without a list, and a single
// departure is enough for 1. Each of the other cases changes one thing, so a failure names the
// condition that broke.
TEST_F(ContentTest, ComplexTextProperty) {
  CdBuilder list;
  // Flag 0x0400 is what makes this a list paragraph; its text is plain, so the result 1 can come
  // from the paragraph definition alone.
  PlainPabDef(list, 0x0400).PabRef(1).Text(kPlain, "item");
  CdBuilder twoFaces = Paragraph("one");
  twoFaces.Text(kFace4, "two");
  struct {
    const char* name;
    CdBuilder item;
    double complex;
  } cases[] = {
      {"one face, 10 pt, colour 0", Paragraph("plain"), 0},
      {"bold", Paragraph("bold", kBold), 1},
      {"a second face", twoFaces, 1},
      {"14 pt", Paragraph("large", kLarge), 1},
      {"a list paragraph", list, 1},
  };
  for (const auto& c : cases) {
    Store(c.item);
    EXPECT_EQ(Chunk("Everything")->GetPropertyNumber("ComplexText"), c.complex) << c.name;
  }
  // The list item is still stored here and its ComplexText is 1, so the 0 belongs to the unknown
  // name. A misspelt property thus reads as 0 and raises no error.
  EXPECT_EQ(Chunk("Everything")->GetPropertyNumber("NoSuchProperty"), 0);
}

// The one CDLINKEXPORT2 record the note's Body holds: its ten note-link
// words and its texts (comment, hint, anchor) as written.
struct StoredLink {
  bool found = false;
  DWORD words[10] = {};
  std::vector<std::string> texts;
  DWORD length = 0;
};

class LinkTest : public ContentTest {
 protected:
  // Texts from several link records would pile up in one list while the words and length kept the
  // last record's, so the result is meaningful for an item with one link. With none, found stays
  // false.
  StoredLink Link() {
    StoredLink out;
    for (RecordNode* n : StoredNodes()) {
      if (n->Signature != 0xFF92) continue;
      out.found = true;
      out.length = n->Length;
      std::memcpy(out.words, n->Data + 4, sizeof out.words);
      // The ten words fill bytes 4 to 43, so the texts begin at 44. Each ends in a zero byte,
      // which the step of size plus one skips; an empty text still counts as an entry, and strnlen
      // keeps the scan within the record.
      for (DWORD at = 44; at < n->Length;) {
        std::string text(reinterpret_cast<const char*>(n->Data) + at, strnlen(reinterpret_cast<const char*>(n->Data) + at, n->Length - at));
        out.texts.push_back(text);
        at += static_cast<DWORD>(text.size()) + 1;
      }
    }
    return out;
  }
};

constexpr char kReplica[] = "85257A2B00531C0D";
constexpr char kZeroView[] = "00000000000000000000000000000000";
constexpr char kNoteUnid[] = "0123456789ABCDEF0011223344556677";

TEST_F(LinkTest, ADocumentLinkWithoutTextIsBeginLinkAndEnd) {
  Store(Paragraph("one"));
  std::unique_ptr<NurvoRTChunk> chunk = Chunk("Text 1");
  ASSERT_EQ(chunk->AppendLink("", 0, kReplica, kZeroView, kNoteUnid, "Link to Plenthorn Message Store", 31,
                              "Server/Acme", 11, "", 0),
            NOERROR);
  EXPECT_EQ(chunk->StatusWord, NOERROR);
  EXPECT_EQ(chunk->LinkKind, 1);
  // (The empty run after it is the one every rewriting pass that ends in
  // other records adds.)
  EXPECT_EQ(Records(), "FF82 83 'one' DD FF92 DE ''");
  const StoredLink link = Link();
  ASSERT_TRUE(link.found);
  // Replica: digits 9-16, then 1-8; the UNID groups as words 2, 1, 4, 3.
  const DWORD expected[10] = {0x00531C0D, 0x85257A2B, 0, 0, 0, 0, 0x89ABCDEF, 0x01234567, 0x44556677, 0x00112233};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(link.words[i], expected[i]) << "word " << i;
  EXPECT_EQ(link.texts, (std::vector<std::string>{"Link to Plenthorn Message Store", "Server/Acme"}));
  // 46 is the 44 bytes before the texts plus one terminator for each of the two texts, giving 88
  // in total.
  EXPECT_EQ(link.length, 46u + 31 + 11);
  for (int slot = 0; slot < NurvoRTChunk::kEventRetStringCount; ++slot) {
    EXPECT_EQ(chunk->EventRetStrings[slot], nullptr) << "slot " << slot + 1 << " emptied after the walk";
  }

  // Before the target while the position flag is 0.
  chunk.reset();  // the item destroys its chunks when it is bound anew
  Store(Paragraph("one"));
  chunk = Chunk("Text 1");
  chunk->PositionFlag = 0;
  ASSERT_EQ(chunk->AppendLink(nullptr, 0, kReplica, kZeroView, kNoteUnid, "c", 0, nullptr, 0, nullptr, 0), NOERROR);
  EXPECT_EQ(Records(), "FF82 83 DD FF92 DE 'one'");
}

TEST_F(LinkTest, LinkLevelsAndTexts) {
  struct {
    const char* label;
    const char* view;
    const char* note;
    const char* comment;
    const char* hint;
    const char* anchor;
    std::vector<std::string> texts;
    bool noteWritten;
  } cases[] = {
      {"database link, default comment", nullptr, nullptr, "", "hint", nullptr, {"Click here to view...", "hint"}, false},
      {"*NONE* hint in any case", kZeroView, kNoteUnid, "c", "*none*Server", nullptr, {"c", ""}, true},
      {"anchor on a document link", kZeroView, kNoteUnid, "c", "", "top", {"c", "", "top"}, true},
      {"note without a view: ignored, no anchor", nullptr, kNoteUnid, "c", "", "top", {"c", ""}, false},
      {"a short view text still lets the note follow", "0123", kNoteUnid, "c", "", nullptr, {"c", ""}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Store(Paragraph("one"));
    std::unique_ptr<NurvoRTChunk> chunk = Chunk("Everything");
    // The lengths are passed as 0 here, and the texts are still stored whole, so 0 with a non-null
    // text means that its length is measured.
    ASSERT_EQ(chunk->AppendLink(nullptr, 0, kReplica, c.view, c.note, c.comment, 0, c.hint, 0, c.anchor, 0), NOERROR);
    ASSERT_EQ(chunk->StatusWord, NOERROR);
    const StoredLink link = Link();
    ASSERT_TRUE(link.found);
    EXPECT_EQ(link.texts, c.texts);
    // Word 6 takes the second group of the note id, 89ABCDEF, which is not zero; it therefore
    // tells whether the note id was written at all.
    EXPECT_EQ(link.words[6] != 0, c.noteWritten);
  }
}

TEST_F(LinkTest, RefusedLinks) {
  nn::StartLogCapture();
  Store(Paragraph("one"));
  std::unique_ptr<NurvoRTChunk> chunk = Chunk("Everything");
  // A missing replica is refused at once through the return value. A malformed one, in the cases
  // below, is noticed during the walk instead: the call returns NOERROR and StatusWord holds 257,
  // so callers have to look at both.
  EXPECT_EQ(chunk->AppendLink(nullptr, 0, "", kZeroView, kNoteUnid, "c", 0, nullptr, 0, nullptr, 0), 1028);
  EXPECT_EQ(chunk->AppendLink(nullptr, 0, nullptr, kZeroView, kNoteUnid, "c", 0, nullptr, 0, nullptr, 0), 1028);

  struct {
    const char* label;
    const char* text;
    const char* target;
  } cases[] = {
      {"replica of 15 digits", nullptr, "85257A2B00531C0"},
      {"replica with a letter past F", nullptr, "85257A2B00531C0G"},
      {"link text and a replica with a letter past F", "Click", "85257A2B00531C0G"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    chunk.reset();  // the item destroys its chunks when it is bound anew
    Store(Paragraph("one"));
    chunk = Chunk("Everything");
    EXPECT_EQ(chunk->AppendLink(c.text, c.text ? 5 : 0, c.target, kZeroView, kNoteUnid, "c", 0, nullptr, 0,
                                nullptr, 0),
              NOERROR)
        << "the walk's failure stays in the status word";
    EXPECT_EQ(chunk->StatusWord, 257);
    EXPECT_EQ(Records(), "FF82 83 'one'") << "nothing written";
  }
  // The captured log has to be read before the capture stops. It covers the whole loop, so this
  // shows that the message was logged, not for which case.
  EXPECT_NE(std::string(nn::CapturedLog()).find("not a replica ID of 16 hexadecimal digits"), std::string::npos);
  nn::StopLogCapture();
}

// Gives the first match in stored order, or null when there is none, so callers assert the result
// before they read from it.
const RecordNode* FindRecord(const std::vector<RecordNode*>& nodes, WORD signature) {
  for (const RecordNode* n : nodes)
    if (n->Signature == signature) return n;
  return nullptr;
}
// Builds the value low byte first from single bytes, so the offset need not be aligned and the
// host's byte order plays no part.
WORD W(const RecordNode* n, DWORD at) { return static_cast<WORD>(n->Data[at] | n->Data[at + 1] << 8); }
DWORD D(const RecordNode* n, DWORD at) { return W(n, at) | static_cast<DWORD>(W(n, at + 2)) << 16; }

TEST_F(LinkTest, ADocumentLinkWithText) {
  Store(Paragraph("one"));
  std::unique_ptr<NurvoRTChunk> chunk = Chunk("Everything");
  ASSERT_EQ(chunk->AppendLink("Go there", 0, kReplica, kZeroView, kNoteUnid, "See this", 0, "Server/Acme", 0,
                              "anchor", 0),
            NOERROR);
  ASSERT_EQ(chunk->StatusWord, NOERROR);
  EXPECT_EQ(chunk->LinkKind, 3);
  // The outer DD and DE enclose the whole link, the inner pair just the FF92 record, and AE ends
  // the hotspot that FFAD began. The visible text lies between FFAD and AE, in a font id that
  // differs from the plain one in its two middle bytes.
  EXPECT_EQ(Records(), "FF82 83 'one' DD FF7E FFF6 FFAD DD FF92 DE 'Go there'@0A040401 AE DE ''");
  const std::vector<RecordNode*> nodes = StoredNodes();
  const RecordNode* resource = FindRecord(nodes, 0xFFF6);
  ASSERT_NE(resource, nullptr);
  EXPECT_EQ(D(resource, 4), 2u);
  EXPECT_EQ(W(resource, 8), 2);
  EXPECT_EQ(W(resource, 10), 1);
  EXPECT_EQ(W(resource, 12), 6);   // anchor
  EXPECT_EQ(W(resource, 14), 11);  // hint
  EXPECT_EQ(W(resource, 16), 8);   // comment
  // The fixed 68 bytes are 28 before the texts and 40 between the comment and the anchor: 28 + 11
  // + 8 + 40 + 6 = 93.
  EXPECT_EQ(resource->Length, 68u + 8 + 11 + 6);
  // Hint and comment stand back to back without terminators, so the lengths at offsets 14 and 16
  // are the way to tell them apart.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(resource->Data) + 28, 19), "Server/AcmeSee this");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(resource->Data) + 28 + 19 + 40, 6), "anchor");
  const RecordNode* hotspot = FindRecord(nodes, 0xFFAD);
  ASSERT_NE(hotspot, nullptr);
  EXPECT_EQ(W(hotspot, 4), 11);
  EXPECT_EQ(D(hotspot, 8), 8u);
  // The comment starts at offset 16 and takes 8 characters and a terminator, so 25 bytes in all.
  // That terminator is also what lets the check below read it as a C string.
  EXPECT_EQ(hotspot->Length, 8u + 17);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(hotspot->Data) + 16), "See this");
  EXPECT_EQ(Link().texts, (std::vector<std::string>{"See this", "Server/Acme", "anchor"}));

  // The last composed link: identifiers parsed, texts copied.
  const LastComposedLink& last = Session()->Globals->LastLink;
  EXPECT_EQ(last.ReplicaParsed, 'Y');
  EXPECT_EQ(last.ViewParsed, 'Y');
  EXPECT_EQ(last.NoteParsed, 'Y');
  EXPECT_EQ(last.Anchor, "anchor");
  EXPECT_EQ(last.Comment, "See this");
  DWORD note0 = 0;
  std::memcpy(&note0, last.NoteUnid, 4);
  // The same value as word 6 of the link record, so the remembered id is kept in binary with its
  // groups already swapped, not as the text passed in.
  EXPECT_EQ(note0, 0x89ABCDEFu);
}

TEST_F(LinkTest, AUrlLink) {
  Store(Paragraph("one"));
  std::unique_ptr<NurvoRTChunk> chunk = Chunk("Everything");
  // The URL travels in the argument that otherwise carries the replica id, and its space is stored
  // as it is. No 16-digit check stops it, unlike the malformed replicas of the refused links.
  ASSERT_EQ(chunk->AppendLink("Site", 0, "http://x.example/a b", nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0),
            NOERROR);
  ASSERT_EQ(chunk->StatusWord, NOERROR);
  EXPECT_EQ(chunk->LinkKind, 4);
  // Blue underlined text inside its colour's BEGIN and END.
  EXPECT_EQ(Records(), "FF82 83 'one' DD FF7E FFF6 FFAD DD 'Site'@0A040401 D2 DE AE DE ''");
  const std::vector<RecordNode*> nodes = StoredNodes();
  const RecordNode* resource = FindRecord(nodes, 0xFFF6);
  ASSERT_NE(resource, nullptr);
  EXPECT_EQ(W(resource, 8), 1);
  EXPECT_EQ(W(resource, 12), 20);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(resource->Data) + 28, 20), "http://x.example/a b");
  const RecordNode* hotspot = FindRecord(nodes, 0xFFAD);
  ASSERT_NE(hotspot, nullptr);
  EXPECT_EQ(W(hotspot, 4), 11);
  // The document link's hotspot has 8 here; the URL's has the additional bit 0x1000.
  EXPECT_EQ(D(hotspot, 8), 0x1008u);
  // The 20 characters of the URL plus one for a terminator.
  EXPECT_EQ(W(hotspot, 12), 21);
  EXPECT_EQ(hotspot->Length, 19u + 20);
  const RecordNode* colour = FindRecord(nodes, 0xD2);
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(colour->Data[4], 0);
  EXPECT_EQ(colour->Data[6], 0xFF);
  // A URL link clears the last replica.
  EXPECT_EQ(Session()->Globals->LastLink.ReplicaId[0], 0);
}

}  // namespace
}  // namespace nntest
