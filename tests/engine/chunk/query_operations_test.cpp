// Record queries through AlterRichText over items built with the CD kit:
// content tests, GetText with separators and its cap, statistics, lengths,
// text and rich-text digests, and the render span of the record step.
#include "engine/item/item_fixture.h"

#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "chunk/chunk_state.h"
#include "chunk/pass_context.h"
#include "chunk/query_operations.h"
#include "codec/md5.h"
#include "records/record_list.h"
#include "session/session_globals.h"
#include "support/cd_builder.h"
#include "support/datadir.h"
#include "support/run_program.h"

#include "nnotes/nnotes.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace nntest {
namespace {

constexpr DWORD kPlain = 0x0A000001;  // face 1, 10 pt
constexpr DWORD kBold = 0x0A000101;
constexpr DWORD kFace4 = 0x0A000004;
constexpr DWORD kLarge = 0x0E000001;  // 14 pt

// A paragraph definition of the plain kind: one-inch margins, no list.
CdBuilder& PlainPabDef(CdBuilder& b, WORD id, WORD left = 1440, WORD flags = 0) {
  return b.PabDef(id, {{"LeftMargin", left}, {"FirstLineLeftMargin", 1440}, {"Flags", flags}});
}

// Texts in one paragraph.
CdBuilder Texts(const std::vector<std::string>& texts, DWORD font = kPlain) {
  CdBuilder b;
  PlainPabDef(b, 1).PabRef(1);
  for (const std::string& t : texts) b.Text(font, t);
  return b;
}

// The records from first on as "signature" or, for text, "'text'@fontid";
// with textsOnly the text records alone.
std::vector<std::string> Describe(const RecordNode* first, bool textsOnly) {
  std::vector<std::string> out;
  for (const RecordNode* n = first; n != nullptr; n = n->Next) {
    char line[64];
    if (n->Signature == 0xFF85) {
      DWORD font = 0;
      std::memcpy(&font, n->Data + 4, 4);
      std::snprintf(line, sizeof line, "'%.*s'@%08x", static_cast<int>(n->Length - 8),
                    reinterpret_cast<const char*>(n->Data + 8), font);
    } else if (textsOnly) {
      continue;
    } else {
      std::snprintf(line, sizeof line, "%04x", n->Signature);
    }
    out.push_back(line);
  }
  return out;
}

class QueryTest : public ItemTest {
 protected:
  void TearDown() override {
    chunks_.clear();
    items_.clear();
    ItemTest::TearDown();
  }

  // An item holding b's records, and a chunk on it.
  NurvoRTChunk* Chunk(const CdBuilder& b, const char* definition = "Everything") {
    NOTEHANDLE note = NewNote(false);
    std::string v = b.ItemValue();
    EXPECT_EQ(NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_COMPOSITE, v.data() + 2,
                            static_cast<DWORD>(v.size() - 2)),
              NOERROR);
    items_.emplace_back(NewItem());
    EXPECT_EQ(items_.back()->ConnectBackend(note, "Body", 0), NOERROR);
    chunks_.emplace_back(items_.back()->DefineChunk(definition));
    return chunks_.back().get();
  }

  RecordPassState& Places() { return Session()->Globals->Pass; }

  // One query walk with its result places cleared first.
  void Run(NurvoRTChunk* chunk, WORD op, WORD subCode = 0, DWORD number1 = 0, const char* text1 = nullptr) {
    Places() = RecordPassState{};
    Session()->ResultLength = 0;
    Session()->ResultBuffer[0] = '\0';
    chunk->AlterRichText(op, subCode, number1, 0, 0, text1, nullptr, nullptr, nullptr);
    EXPECT_EQ(chunk->StatusWord, NOERROR) << "op " << op;
  }

  WORD Count(const CdBuilder& b, WORD op) {
    Run(Chunk(b), op);
    return Places().FoundCount;
  }
  DWORD Slot(const CdBuilder& b, WORD op, WORD subCode = 0, DWORD number1 = 0) {
    Run(Chunk(b), op, subCode, number1);
    return Places().FirstTarget;
  }
  std::string Result(const CdBuilder& b, WORD op, DWORD number1 = 0, const char* text1 = nullptr) {
    Run(Chunk(b), op, 0, number1, text1);
    return std::string(Session()->ResultBuffer, Session()->ResultLength);
  }

  std::vector<std::unique_ptr<NurvoRTChunk>> chunks_;  // destroyed before their items
  std::vector<std::unique_ptr<NurvoRTItem>> items_;
};

TEST_F(QueryTest, ContentTests) {
  CdBuilder emptyText;
  PlainPabDef(emptyText, 1).PabRef(1).Text(kPlain, "").Paragraph().PabRef(1);
  CdBuilder withTable = emptyText;
  withTable.TableBegin();
  CdBuilder attachmentOnly;
  PlainPabDef(attachmentOnly, 1).PabRef(1).HotspotBegin(4, 0, LeBytes().Str("a.txt").B(0)).Graphic(32, 32).HotspotEnd();
  CdBuilder attachmentAndText = attachmentOnly;
  attachmentAndText.Text(kPlain, "see above");
  CdBuilder linkHotspot;
  PlainPabDef(linkHotspot, 1).PabRef(1).HotspotBegin(1, 0, "").HotspotEnd();

  struct {
    const char* name;
    const CdBuilder& item;
    WORD op;
    WORD found;
  } cases[] = {
      {"empty text and paragraph records", emptyText, kOpContainsSomething, 0},
      {"a table begin", withTable, kOpContainsSomething, 1},
      {"an attachment hotspot", attachmentOnly, kOpContainsSomething, 1},
      {"empty text", emptyText, kOpContainsText, 0},
      {"text", Texts({"x"}), kOpContainsText, 1},
      {"a table but no text", withTable, kOpContainsText, 0},
      {"only an attachment", attachmentOnly, kOpOnlyAttachments, 0},
      {"an attachment and text", attachmentAndText, kOpOnlyAttachments, 1},
      {"a link hotspot", linkHotspot, kOpOnlyAttachments, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(Count(c.item, c.op), c.found) << c.name;
}

TEST_F(QueryTest, ComplexText) {
  CdBuilder list;
  PlainPabDef(list, 1, 1440, 0x0400).PabRef(1).Text(kPlain, "item");
  CdBuilder narrow;
  PlainPabDef(narrow, 1, 720).PabRef(1).Text(kPlain, "indented");
  CdBuilder twoFaces = Texts({"one"});
  twoFaces.Text(kFace4, "two");
  CdBuilder largeFirst = Texts({"big"}, kLarge);
  largeFirst.Text(kPlain, "small");
  CdBuilder withEmptyRun = Texts({"a"});
  withEmptyRun.Text(kBold, "").Text(kPlain, "b");

  struct {
    const char* name;
    const CdBuilder& item;
    WORD complex;
  } cases[] = {
      {"plain 10 pt text, default paragraphs", Texts({"a", "b"}), 0},
      {"an empty bold run is passed over", withEmptyRun, 0},
      {"bold text", Texts({"a"}, kBold), 1},
      {"a second face", twoFaces, 1},
      {"14 pt text", largeFirst, 1},
      {"a list paragraph", list, 1},
      {"a half-inch left margin", narrow, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(Count(c.item, kOpComplexText), c.complex) << c.name;
}

TEST_F(QueryTest, GetTextWithSeparators) {
  CdBuilder b = Texts({"a", "b"});
  b.Text(kPlain, "").Paragraph().PabRef(1).Text(kPlain, "c");
  EXPECT_EQ(Result(b, kOpGetText, 1, ", "), "a, b, c");
  EXPECT_EQ(Result(b, kOpGetText, 1, nullptr), "abc");
  EXPECT_EQ(Result(b, kOpGetText, 0, ", "), "a");  // the first text only
  EXPECT_EQ(Result(Texts({""}), kOpGetText, 1, ", "), "");
}

// The collected result holds at most 65340 bytes: with 65335 there and a
// two-byte separator a ten-byte text gives three bytes, and the collection
// stops there.
TEST_F(QueryTest, GetTextCutsAtItsCap) {
  NurvoRTChunk* chunk = Chunk(Texts({"0123456789", "more"}));
  Places() = RecordPassState{};
  std::string filler(65335, 'x');
  std::memcpy(Session()->ResultBuffer, filler.data(), filler.size() + 1);
  Session()->ResultLength = static_cast<WORD>(filler.size());
  chunk->AlterRichText(kOpGetText, 0, 1, 0, 0, ", ", nullptr, nullptr, nullptr);
  EXPECT_EQ(chunk->StatusWord, NOERROR);
  ASSERT_EQ(Session()->ResultLength, 65340);
  EXPECT_EQ(std::string(Session()->ResultBuffer + 65335), ", 012");

  // A cut never splits a character: the three-byte character that would
  // be cut is left out.
  Session()->ResultLength = static_cast<WORD>(filler.size());
  chunk = Chunk(Texts({std::string("01\x14\x4E\x41") + "z"}));
  chunk->AlterRichText(kOpGetText, 0, 1, 0, 0, ", ", nullptr, nullptr, nullptr);
  EXPECT_EQ(Session()->ResultLength, 65339);
  EXPECT_EQ(std::string(Session()->ResultBuffer + 65335), ", 01");
}

// A whole text longer than the result buffer (records the writer makes may
// hold up to 65398 bytes of text) is cut at its capacity on a character
// boundary.
TEST_F(QueryTest, GetTextOfALongFirstText) {
  std::string record(8, '\0');
  record += std::string(65339, 'y');
  record += "\x14\x4E\x41";  // the three-byte character straddles the capacity
  record += "tail";
  ChunkPassContext x{};
  x.Session = Session();
  x.Op = kOpGetText;
  ASSERT_EQ(ApplyQueryOperation(reinterpret_cast<const BYTE*>(record.data()), 0xFF85,
                                static_cast<DWORD>(record.size()), &x),
            NOERROR);
  EXPECT_EQ(Session()->ResultLength, 65339);
  EXPECT_EQ(Session()->ResultBuffer[65339], '\0');
  EXPECT_EQ(std::string(Session()->ResultBuffer, 65339), std::string(65339, 'y'));
  EXPECT_EQ(x.OnceFlag, 1u);
}

// Statistics on LMBCS text with a single-byte character of group 1 (0x82),
// a group-0x10 character and a UCS character whose bytes hold the ASCII
// letters N and A; one word split over two runs counts twice.
TEST_F(QueryTest, StatisticsOnLmbcsText) {
  CdBuilder b = Texts({"caf\x82 ab", "\x10\x92\x86x\x14\x4E\x41", "wo", "rd"});
  b.Text(kPlain, "");
  EXPECT_EQ(Slot(b, kOpRichTextStat, kStatBytesOfText), 18u);
  EXPECT_EQ(Slot(b, kOpRichTextStat, kStatChars), 14u);
  // caf, ab | x, and N (the second byte of a character) | wo | rd
  EXPECT_EQ(Slot(b, kOpRichTextStat, kStatWords), 6u);
  EXPECT_EQ(Slot(b, kOpRichTextStat, kStatForbiddenContent), 0u);
  EXPECT_EQ(Slot(b, kOpTextLength), 18u);

  struct {
    const char* text;
    DWORD words;
  } words[] = {{"two words", 2}, {"(word)", 1}, {"a1 b2", 2}, {"...", 0}, {"x-y", 2}};
  for (const auto& w : words) EXPECT_EQ(Slot(Texts({w.text}), kOpRichTextStat, kStatWords), w.words) << w.text;
}

TEST_F(QueryTest, RichTextLengths) {
  CdBuilder b = Texts({"abc"});
  b.StyleName(0, 1, "Heading").Paragraph().PabRef(1);
  // Host-form lengths of the records as the record list holds them.
  DWORD all = 0, withoutDefinitions = 0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    DWORD n = static_cast<DWORD>(b.Record(i, CdForm::kHost).size());
    all += n;
    if (b.Signature(i) != 0xFF82 && b.Signature(i) != 0x00A6) withoutDefinitions += n;
  }
  EXPECT_EQ(Slot(b, kOpRichTextLength), all);
  EXPECT_EQ(Slot(b, kOpRichTextLength, 0, 1), withoutDefinitions);
}

std::string Md5Of(const std::string& bytes) {
  Md5Context context;
  Md5Init(&context);
  Md5Update(&context, bytes.data(), static_cast<DWORD>(bytes.size()));
  char hex[kMd5HexSize];
  Md5FinalHex(&context, hex);
  return hex;
}

TEST_F(QueryTest, TextMd5EqualsMd5sumOfTheTexts) {
  std::vector<std::string> texts = {"The quick ", "brown fox", "", " jumps \x82\x10\x92\x86"};
  std::string joined;
  for (const std::string& t : texts) joined += t;
  std::string digest = Result(Texts(texts), kOpTextMd5);
  EXPECT_EQ(digest, Md5Of(joined));

  TempDir dir;
  WriteTextFile(dir.File("texts"), joined);
  ProgramResult r = RunProgram({"md5sum", dir.File("texts")}, dir.path());
  if (r.status != 0) GTEST_SKIP() << "md5sum could not be run";
  EXPECT_EQ(digest, r.out.substr(0, 32));
}

// Two items that differ only in their paragraph-definition numbering digest
// alike; a change of text does not.
TEST_F(QueryTest, RichTextMd5IgnoresParagraphNumbering) {
  auto item = [](WORD first, WORD second, const char* text) {
    CdBuilder b;
    PlainPabDef(b, first).PabRef(first).Text(kPlain, text).Paragraph();
    PlainPabDef(b, second, 720).PabRef(second).Text(kBold, "second");
    b.Opaque(0x00BC, LeBytes().W(first).W(second));
    b.Opaque(0xFFBB, LeBytes().W(second).Zeros(8)).Paragraph().PabRef(first);
    return b;
  };
  std::string a = Result(item(1, 2, "text"), kOpRichTextMd5);
  ASSERT_EQ(a.size(), 32u);
  EXPECT_EQ(Result(item(7, 12, "text"), kOpRichTextMd5), a);
  EXPECT_NE(Result(item(1, 2, "texT"), kOpRichTextMd5), a);
}

// The render step marks the first matched record as the start of the span
// and every matched record as its end.
TEST_F(QueryTest, RenderSpanMarksFirstAndLastRecord) {
  NurvoRTChunk* chunk = Chunk(Texts({"a", "b"}));
  RecordNode nodes[3] = {};
  ChunkPassContext x{};
  x.Op = kOpRender;
  x.Chunk = chunk;
  for (RecordNode& node : nodes) {
    x.Cursor = &node;
    EXPECT_EQ(ApplyQueryOperation(nullptr, 0xFF85, 8, &x), NOERROR);
  }
  EXPECT_EQ(x.RenderStart, &nodes[0]);
  EXPECT_EQ(chunk->State->RenderEndNode, &nodes[2]);
}

// SetText's record step on its own, writing through the record writer
// into the item's output list as a rewriting pass does.
class SetTextStepTest : public QueryTest {
 protected:
  void Start(const char* text, const char* font, WORD permanentPen = 0) {
    chunk_ = Chunk(Texts({"x"}));
    chunk_->Item->PermanentPen = permanentPen;
    x_ = ChunkPassContext{};
    x_.Session = Session();
    x_.Item = chunk_->Item;
    x_.Chunk = chunk_;
    x_.Writer.Session = Session();
    x_.Writer.Item = chunk_->Item;
    x_.Op = kOpSetText;
    x_.Rewrite = 1;
    x_.Text1 = text;
    x_.Number1 = static_cast<DWORD>(std::strlen(text));
    x_.Text2 = font;
    x_.ParagraphRecord = {0x81, 2};
    x_.ParagraphReference = {{0x83, 4}, 1};
    ASSERT_EQ(PrepareQueryPass(&x_), NOERROR);
    ASSERT_EQ(WriterNewSegment(&x_.Writer), NOERROR);
  }
  void Step(const CdBuilder& b) {
    for (std::size_t i = 0; i < b.size(); ++i) {
      std::string r = b.Record(i, CdForm::kHost);
      ASSERT_EQ(ApplyQueryOperation(reinterpret_cast<const BYTE*>(r.data()), b.Signature(i),
                                    static_cast<DWORD>(r.size()), &x_),
                NOERROR);
    }
  }
  std::vector<std::string> Output() {
    return Describe(chunk_->Item->State->OutputRecords->FirstNode, false);
  }

  NurvoRTChunk* chunk_ = nullptr;
  ChunkPassContext x_{};
};

TEST_F(SetTextStepTest, FirstTextBecomesTheNewTextAndLaterTextsGo) {
  Start("new", nullptr);
  CdBuilder b;
  b.Text(kBold, "a").Text(kPlain, "").Paragraph().Text(kPlain, "b").Text(kPlain, "c");
  Step(b);
  EXPECT_EQ(Output(), (std::vector<std::string>{"'new'@0a000001", "''@0a000001", "0081"}));
  EXPECT_EQ(chunk_->Item->Modified, 1);
  EXPECT_EQ(Places().NewTextRgb, 0u);
}

// An empty first text record is followed by the new text; a font change
// with a colour wraps the new text in a colour group.
TEST_F(SetTextStepTest, FontChangeAndEmptyFirstRecord) {
  Start("new", "+Bold COLOR2");
  CdBuilder b;
  b.Text(kPlain, "").Text(kPlain, "old");
  Step(b);
  EXPECT_EQ(Output(), (std::vector<std::string>{"''@0a020101", "00dd", "'new'@0a020101", "00d2", "00de"}));
  EXPECT_NE(Places().NewTextRgb, 0u);

  Start("hi", "HIGHLIGHTYELLOW");
  CdBuilder old;
  old.Text(kPlain, "old");
  Step(old);
  EXPECT_EQ(Places().NewTextColorFlags, 0x8000);
  EXPECT_EQ(Output(), (std::vector<std::string>{"00dd", "'hi'@0a000001", "00d2", "00de"}));

  // Without a second text the item's permanent pen, when on, is the change
  // ("BLUE +BOLD" by default).
  Start("pen", nullptr, 1);
  Step(old);
  std::vector<std::string> out = Output();
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[1], "'pen'@0a040101");
}

TEST_F(SetTextStepTest, PendingParagraphStartOpensTheNewText) {
  Start("new", nullptr);
  x_.Writer.Book.ParagraphStartPending = 1;
  CdBuilder old;
  old.Text(kPlain, "old");
  Step(old);
  EXPECT_EQ(Output(), (std::vector<std::string>{"0081", "0083", "'new'@0a000001"}));
  EXPECT_EQ(x_.Writer.Book.ParagraphStartPending, 0u);
}

// SetText through the pass: the first text record of the chunk becomes the
// new text, later ones with text go, empty ones and everything outside the
// chunk stay; the note holds the new records.
TEST_F(QueryTest, SetTextRewritesTheChunk) {
  CdBuilder b = Texts({"keep"});
  b.Paragraph().PabRef(1).Text(kBold, "a").Text(kPlain, "").Text(kPlain, "b").Paragraph().PabRef(1);
  b.Text(kPlain, "c");
  NurvoRTChunk* chunk = Chunk(b, "Paragraph 2");
  chunk->AlterRichText(kOpSetText, 0, 3, 0, 0, "new and more", nullptr, nullptr, nullptr);
  ASSERT_EQ(chunk->StatusWord, NOERROR);

  // Read back from the note by a new binding.
  NurvoRTItem again(Session());
  ASSERT_EQ(again.ConnectBackend(chunk->Item->NoteHandle, "Body", 0), NOERROR);
  std::unique_ptr<NurvoRTChunk> all(again.DefineChunk("Everything"));
  Run(all.get(), kOpGetText, 0, 1, "|");
  EXPECT_EQ(std::string(Session()->ResultBuffer), "keep|new|c");

  std::vector<std::string> texts = Describe(again.State->PendingRecords->FirstNode, true);
  EXPECT_EQ(texts, (std::vector<std::string>{"'keep'@0a000001", "'new'@0a000001", "''@0a000001",
                                             "'c'@0a000001"}));
}

} // namespace
} // namespace nntest
