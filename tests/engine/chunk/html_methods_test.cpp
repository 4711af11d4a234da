// AppendHTML: the import kinds, the session's package, and the statuses a
// failed or refused import leaves on the chunk.
#include "removal_fixture.h"

#include "session/paragraph_definition.h"
#include "session/session_globals.h"
#include "zipstorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace nntest {
namespace {

// Runs HTML imports against a note whose Body already holds "first", then compares the returned
// status, the chunk's ExtraStatus and the text read back from the stored records. Because that
// text is there from SetUp, an import that adds nothing reads back as "first" and an append shows
// what follows it. Most tests go through a chunk over the whole item; the last converts from
// another item of the note and calls StoreFirst again for each case. Package builds the zip file
// that the package test names in its options.
class AppendHtmlTest : public RewritingPassTest {
 protected:
  void SetUp() override {
    RewritingPassTest::SetUp();
    StoreFirst();
  }
  // A new note whose Body holds "first", bound.
  void StoreFirst() {
    CdBuilder b;
    b.PabDef(1, {{"LeftMargin", 1440}, {"FirstLineLeftMargin", 1440}}).PabRef(1).Text(0x0A000001, "first");
    Store(b);
  }
  // The caller owns the chunk DefineChunk returns, so it is wrapped at once.
  std::unique_ptr<NurvoRTChunk> Everything() {
    return std::unique_ptr<NurvoRTChunk>(Item()->DefineChunk("Everything"));
  }
  // A zip file of one entry.
  std::string Package(const char* name, const std::string& entry, const std::string& data) {
    const std::string path = DataFile(name);
    zipstorage zip(Session());
    EXPECT_EQ(zip.Create(0, nullptr), 0);
    EXPECT_EQ(zip.AddEntry(entry.c_str(), data.data(), static_cast<DWORD>(data.size()), 1, 1, 0), 0);
    EXPECT_EQ(zip.Close(), 0);
    EXPECT_EQ(zip.WriteToFile(path.c_str()), 0);
    return path;
  }
};

TEST_F(AppendHtmlTest, InlineHtmlIsAppendedAfterTheTarget) {
  auto chunk = Everything();
  ASSERT_EQ(chunk->AppendHTML("inline", "<p>second <b>bold</b></p>", ""), NOERROR);
  // The bar marks a run boundary: the bold word has its own font, so it is stored as a separate
  // run.
  EXPECT_EQ(StoredText(), "first|second |bold");
  EXPECT_EQ(chunk->ExtraStatus, NOERROR);
}

TEST_F(AppendHtmlTest, KindsAndFailures) {
  auto chunk = Everything();
  // The "url" and "NONE" kinds report success yet add no text; an unknown kind such as "picture"
  // is refused.
  EXPECT_EQ(chunk->AppendHTML("url", "http://e.example/", ""), NOERROR);
  EXPECT_EQ(chunk->AppendHTML("NONE", nullptr, ""), NOERROR);
  EXPECT_EQ(chunk->AppendHTML("picture", "<p>x</p>", ""), nnstatus::kMissingArgument);
  EXPECT_EQ(StoredText(), "first");

  // For broken markup the return value is only the general failure; the specific number, 20014, is
  // left in ExtraStatus.
  EXPECT_EQ(chunk->AppendHTML("INLINE", "<p <b>x</b>", ""), nnstatus::kGeneralFailure);
  EXPECT_EQ(chunk->ExtraStatus, 20014);
  EXPECT_EQ(StoredText(), "first");

  EXPECT_EQ(chunk->AppendHTML("FILE", DataFile("none.html").c_str(), ""), nnstatus::kUnsupported);
  EXPECT_EQ(chunk->ExtraStatus, 20029) << "no input keeps its own number";

  const std::string file = DataFile("page.html");
  WriteTextFile(file, "<p>from a file</p>");
  // A null kind reads its argument as a file path. The result also shows that none of the failed
  // calls above left text behind.
  EXPECT_EQ(chunk->AppendHTML(nullptr, file.c_str(), ""), NOERROR);
  EXPECT_EQ(StoredText(), "first|from a file");
}

TEST_F(AppendHtmlTest, EntriesOfTheSessionsPackage) {
  const std::string zip = Package("book.zip", "text/page.html", "<p>packed</p>");
  const std::string options = "Package=" + zip;
  auto chunk = Everything();
  // The entry is stored as "text/page.html", so the leading "../" does not keep it from being
  // found.
  ASSERT_EQ(chunk->AppendHTML("FILE", "../text/page.html", options.c_str()), NOERROR);
  EXPECT_EQ(StoredText(), "first|packed");
  SessionObject* package = Globals()->ZipPackage;
  ASSERT_NE(package, nullptr);
  // A missing entry fails the call but does not drop the package already open in the session.
  EXPECT_EQ(chunk->AppendHTML("FILE", "missing.html", options.c_str()), nnstatus::kMissingArgument);
  EXPECT_EQ(Globals()->ZipPackage, package) << "the same path keeps the package";
  EXPECT_EQ(chunk->AppendHTML("NONE", nullptr, ""), NOERROR);
  EXPECT_EQ(Globals()->ZipPackage, nullptr);
}

// The walk's blocks take their paragraph style from the page's CSS, saved
// with the item: margins, alignment and spacing of each block.
TEST_F(AppendHtmlTest, BlocksKeepTheirCssParagraphStyle) {
  auto chunk = Everything();
  ASSERT_EQ(chunk->AppendHTML("inline",
                              "<html><head><style>p.r { text-align: right; margin-bottom: 0.3in }</style></head>"
                              "<body><p class=r style=\"margin-left:0.5in\">styled</p><center>mid</center>"
                              "<div style=\"line-height:0.5in\">lines</div></body></html>",
                              ""),
            NOERROR);
  EXPECT_EQ(StoredText(), "first|styled|mid|lines");
  // The definition each text stands under.
  std::map<std::string, CDPABDEFEXT> styles;
  std::map<WORD, CDPABDEFEXT> definitions;
  WORD current = 0;
  for (RecordNode* n : StoredNodes()) {
    if (n->Signature == 0xFF82) {
      CDPABDEFEXT d{};
      // The copy is bounded by both sizes, so a record shorter than the structure leaves the
      // remaining fields zero.
      std::memcpy(&d, n->Data, std::min<std::size_t>(n->Length, sizeof d));
      definitions[d.PABID] = d;
    } else if (n->Signature == 0x83) {
      // The paragraph ID follows the two-byte record header. It stays current for the text runs
      // after it until another reference changes it.
      std::memcpy(&current, n->Data + 2, 2);
    } else if (n->Signature == 0xFF85 && n->Length > 8) {
      styles[std::string(reinterpret_cast<const char*>(n->Data) + 8, n->Length - 8)] = definitions[current];
    }
  }
  // Checked first because operator[] would insert a zeroed definition for a missing text and hide
  // the cause.
  ASSERT_EQ(styles.count("styled"), 1u);
  EXPECT_EQ(styles["styled"].JustifyMode, 1) << "right";
  // 1440 plus half an inch, 720 at 1440 units to the inch, gives 2160.
  EXPECT_EQ(styles["styled"].LeftMargin, 2160);
  EXPECT_EQ(styles["styled"].ParagraphSpacingAfter, 2) << "double";
  EXPECT_EQ(styles["mid"].JustifyMode, 3) << "center";
  EXPECT_EQ(styles["lines"].LineSpacing, 2) << "double";
}

// HTML held as the text of another item replaces the item's rich text;
// the chunk's extra status is the result.
TEST_F(AppendHtmlTest, HtmlOfAnotherItemReplacesTheItem) {
  struct Case {
    const char* what;
    const char* source;  // the text of the item Html; null: no such item
    const char* prefix;
    STATUS status;
    const char* text;
  } cases[] = {
      {"converted", "<p>Hello <b>world</b></p>", nullptr, NOERROR, "Hello |world"},
      {"with a prefix", "<p>Hello</p>", "/res/", NOERROR, "Hello"},
      {"markup errors", "<p <b>x</b>", nullptr, 20014, ""},
      {"no source item", nullptr, nullptr, nnstatus::kGeneralFailure, "first"},
      {"a prefix with every quote", "<p>x</p>", "'\"|~", nnstatus::kMissingArgument, "first"},
  };
  for (const Case& c : cases) {
    // A fresh note for each case, so neither the Html item nor the converted text of an earlier
    // case carries over.
    StoreFirst();
    if (c.source != nullptr) {
      ASSERT_EQ(NSFItemSetText(Note(), "Html", c.source, MAXWORD), NOERROR) << c.what;
    }
    const WORD prefixLength = c.prefix != nullptr ? static_cast<WORD>(std::strlen(c.prefix)) : 0;
    // Unlike AppendHTML, which returns a general failure for broken markup, this call returns
    // 20014 itself.
    EXPECT_EQ(Item()->ConvertFromHTMLBackend(Note(), "Html", "ResolveDoclinks=No", 0, c.prefix, prefixLength),
              c.status)
        << c.what;
    // Markup errors leave the item empty, while a missing source or an unusable prefix leaves
    // "first" in place.
    EXPECT_EQ(StoredText(), c.text) << c.what;
  }
}

}  // namespace
}  // namespace nntest
