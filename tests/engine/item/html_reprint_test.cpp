// An edited HTML body written back into a MIME item: the first HTML body
// part gets the printed document in its charset and transfer encoding, the
// other parts stay byte for byte, and a body that does not fit leaves every
// part as stored. The saved message is read back with Python's email
// package (tests/support/mime_probe.py).
#include "engine/item/item_fixture.h"
#include "support/mime_probe.h"

#include "codec/md5.h"
#include "codec/quoted_printable.h"
#include "htmlparse/cleanup_passes.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/output_sink.h"
#include "htmlparse/parse_entries.h"
#include "htmlparse/parser_settings.h"
#include "htmlparse/tree_printer.h"
#include "records/record_list.h"

#include "nnotes/fileobject.h"
#include "nnotes/ods.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using nntest::ItemTest;

// Saves edited HTML trees through an item's records and checks what the MIME parts of the note
// then hold. Each test stores its parts as Body values of a new note, connects an item to them,
// parses HTML into the shared target_, and saves under the name Saved, where the stored values are
// read back and compared. The parse has to come before the save, because Save hands the lexer and
// root of target_ to the record list.
struct Part {
  BYTE type;  // MIME_PART_PROLOG, _BODY, _EPILOG
  std::string boundary;
  std::string headers;
  std::string body;
};

// Gives the digest as hex text, the form in which the mail probe reports a leaf, so decoded bodies
// are compared by digest.
std::string Md5(const std::string& bytes) {
  Md5Context context;
  Md5Init(&context);
  Md5Update(&context, bytes.data(), static_cast<DWORD>(bytes.size()));
  char hex[kMd5HexSize];
  Md5FinalHex(&context, hex);
  return hex;
}

std::string Qp(const std::string& text) {
  // An escaped byte takes three characters and soft line breaks add a few more, so four per byte
  // leaves room; the 16 cover very short texts.
  std::vector<char> out(text.size() * 4 + 16);
  DWORD written = 0;
  EXPECT_TRUE(QuotedPrintableEncode(reinterpret_cast<const BYTE*>(text.data()), static_cast<DWORD>(text.size()),
                                    QpContent::kTextLines, out.data(), static_cast<DWORD>(out.size()), &written));
  return std::string(out.data(), written);
}

class HtmlReprintTest : public ItemTest {
 protected:
  // Releases the tree and puts the parser settings back while the base fixture is still up, so
  // neither reaches the next test.
  void TearDown() override {
    ReleaseParseTarget(&target_);
    RestoreDefaultParserSettings();
    ItemTest::TearDown();
  }

  // Appends one value per part, all under the same item name, so the order of the vector is the
  // order of the message.
  static void Store(NOTEHANDLE note, const std::vector<Part>& parts) {
    for (const Part& p : parts) {
      MIME_PART header{};
      header.wVersion = 2;
      // The boundary flag follows the text, while the headers flag is set even for an epilog,
      // whose header length is then 0.
      header.dwFlags = (p.boundary.empty() ? 0 : MIME_PART_HAS_BOUNDARY) | MIME_PART_HAS_HEADERS;
      header.cPartType = p.type;
      header.wBoundaryLen = static_cast<WORD>(p.boundary.size());
      header.wHeadersLen = static_cast<WORD>(p.headers.size());
      // Counts the three texts but not the MIME_PART structure before them. The plain text part
      // gives 9 + 43 + 13 = 65. The field is a WORD, so a part's texts together must stay below
      // 65536 bytes.
      header.wByteCount = static_cast<WORD>(p.boundary.size() + p.headers.size() + p.body.size());
      std::string value(ODS_MIME_PART_SIZE, '\0');
      // ODSWriteMemory moves the pointer it is given, so it gets a copy. The copy is not used
      // after the append below, which may move the string's storage.
      void* at = value.data();
      ODSWriteMemory(&at, _MIME_PART, &header, 1);
      value += p.boundary + p.headers + p.body;
      ASSERT_EQ(NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_MIME_PART, value.data(), static_cast<DWORD>(value.size())),
                NOERROR);
    }
  }

  // Each stored value of the name: boundary, headers and body joined.
  static std::vector<std::string> SavedTexts(NOTEHANDLE note, const char* name) {
    std::vector<std::string> out;
    BLOCKID item{}, value{};
    DWORD length = 0;
    STATUS s = NSFItemInfo(note, name, MAXWORD, &item, nullptr, &value, &length);
    while (s == NOERROR) {
      const char* p = static_cast<const char*>(OSLockBlock(value));
      // The stored value begins with its two-byte type word, which was not part of the bytes given
      // to NSFItemAppend. Copying the rest lets the block be unlocked before the header is
      // decoded.
      std::string stored(p + 2, length - 2);
      OSUnlockBlock(value);
      MIME_PART header{};
      void* at = stored.data();
      ODSReadMemory(&at, _MIME_PART, &header, 1);
      out.push_back(stored.substr(ODS_MIME_PART_SIZE, header.wByteCount));
      // The current item goes in by value while the same variable receives the next one, hence the
      // copy.
      BLOCKID prev = item;
      s = NSFItemInfoNext(note, prev, name, MAXWORD, &item, nullptr, &value, &length);
    }
    return out;
  }

  // Parses the decoded HTML, changes its first text's first letter to 'J',
  // and returns what the printer makes of the body's children.
  std::string ParseAndEdit(const std::string& html, std::uint32_t encoding) {
    EXPECT_EQ(ParseHTMLFromBuffer(html.c_str(), 0, "", &target_), 0);
    HtmlNode* body = FindBodyElement(target_.root);
    // The search below goes down first children only, so the text to edit must lie on that path,
    // as in body, p, text.
    HtmlNode* text = body->firstChild;
    while (text != nullptr && text->type != NodeText) text = text->firstChild;
    // The node holds only an offset; the letter itself is in the lexer's buffer. Changing it there
    // makes Hello into Jello both for the printer here and for the save, which gets the same
    // lexer.
    if (text != nullptr) target_.lexer->textBuffer[text->textStart] = 'J';
    std::vector<unsigned char> buffer(1 << 20);
    ParserOutputSink sink{};
    sink.encoding = encoding;
    InitMemoryOutput(&sink, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    // Prints the children and not the body element, so the expected text of a fragment has no html
    // or body tags around it.
    for (HtmlNode* c = body->firstChild; c != nullptr; c = c->next) PrintTreeAsXml(&sink, 0, 0, target_.lexer, c);
    // Has to run before sink.count is read, or a last line still pending would be missing from the
    // result.
    FlushLineIfPending(&sink, 0);
    // As a MIME part holds it: lines end in CR LF.
    std::string out;
    for (std::uint32_t i = 0; i < sink.count; ++i) {
      if (buffer[i] == '\n') out += '\r';
      out += static_cast<char>(buffer[i]);
    }
    return out;
  }

  // Saves the item's parts with the edited tree under "Saved".
  STATUS Save(NurvoRTItem* item, NOTEHANDLE note) {
    ItemRecords* list = LoadItemRecords(item, 0, nullptr, note, "Body");
    EXPECT_NE(list, nullptr);
    // The method returns a value, so gtest's ASSERT macros cannot be used; a nonzero status makes
    // the caller's check fail instead.
    if (list == nullptr) return 1;
    // A second name keeps the saved values apart from the Body values they came from.
    list->ItemName = "Saved";
    // The list only borrows the lexer and the tree; they stay with target_, which the fixture
    // releases.
    list->HtmlLexer = target_.lexer;
    list->HtmlRoot = target_.root;
    return SaveItemRecords(list, item);
  }

  // Starts zeroed, because it is released at the top of the first test's loop before anything has
  // been parsed.
  HtmlParseTarget target_{};
};

const char kHtml[] = "<p>Hello \xC3\xA9t\xC3\xA9</p><p>second line &amp; more</p>";

// Builds seven parts, with the HTML body at index 3 and a second text/html part, an attachment, at
// index 5 that must not be taken for it. The line breaks before the delimiters belong to the
// boundary texts, so the parts joined in order form the whole message.
std::vector<Part> AlternativeWithAttachedPage(const std::string& htmlHeaders, const std::string& htmlBody) {
  return {
      {MIME_PART_PROLOG, "", "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n", ""},
      {MIME_PART_PROLOG, "--outer\r\n", "Content-Type: multipart/alternative; boundary=\"inner\"\r\n\r\n", ""},
      {MIME_PART_BODY, "--inner\r\n", "Content-Type: text/plain; charset=UTF-8\r\n\r\n", "Hello plain\r\n"},
      {MIME_PART_BODY, "\r\n--inner\r\n", htmlHeaders, htmlBody},
      {MIME_PART_EPILOG, "\r\n--inner--\r\n", "", ""},
      {MIME_PART_BODY, "\r\n--outer\r\n",
       "Content-Type: text/html; name=\"page.html\"\r\nContent-Disposition: attachment; filename=\"page.html\"\r\n\r\n",
       "<p>attached page</p>\r\n"},
      {MIME_PART_EPILOG, "\r\n--outer--\r\n", "", ""},
  };
}

struct ReprintCase {
  const char* label;
  std::string headers;
  std::string storedBody;
  // Encoding the save is expected to print in; it also selects the decoded text that the test
  // parses.
  std::uint32_t printEncoding;
};

TEST_F(HtmlReprintTest, FirstHtmlPartGetsThePrintedDocument) {
  const ReprintCase cases[] = {
      {"quoted-printable UTF-8",
       "Content-Type: text/html; charset=UTF-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n", Qp(kHtml),
       EncodingUtf8},
      {"base64 without charset", "Content-Type: text/html\r\nContent-Transfer-Encoding: base64\r\n\r\n",
       "PHA+SGVsbG8gw6l0w6k8L3A+PHA+c2Vjb25kIGxpbmUgJmFtcDsgbW9yZTwvcD4=\r\n", EncodingUtf8},
      {"iso-8859-1: ASCII with references", "Content-Type: text/html; charset=\"iso-8859-1\"\r\n\r\n",
       "<p>Hello \xE9t\xE9</p><p>second line &amp; more \xE2\x82\xAC</p>", EncodingAscii},
  };
  for (const ReprintCase& c : cases) {
    SCOPED_TRACE(c.label);
    NOTEHANDLE note = NewNote();
    std::vector<Part> parts = AlternativeWithAttachedPage(c.headers, c.storedBody);
    Store(note, parts);
    std::unique_ptr<NurvoRTItem> item(NewItem());
    ASSERT_EQ(item->ConnectMimeBackend(note, "Body", 0, nullptr), NOERROR);
    // The euro sign does not exist in ISO-8859-1, so this case can only pass if it comes out as a
    // reference.
    std::string decoded = c.printEncoding == EncodingAscii
                              ? std::string("<p>Hello \xC3\xA9t\xC3\xA9</p><p>second line &amp; more \xE2\x82\xAC</p>")
                              : std::string(kHtml);
    ReleaseParseTarget(&target_);
    // The expected text comes from the printer run directly, so the test compares the save with
    // the printer and not with fixed text.
    std::string expected = ParseAndEdit(decoded, c.printEncoding);
    ASSERT_EQ(Save(item.get(), note), NOERROR);

    std::vector<std::string> saved = SavedTexts(note, "Saved");
    ASSERT_EQ(saved.size(), parts.size());
    std::string message;
    for (const std::string& s : saved) message += s;
    nntest::MimeProbeResult probe = nntest::RunMimeProbe(message);
    // Skipping ends the whole test, including the byte comparisons below and the cases still to
    // come.
    if (probe.status == -1) GTEST_SKIP() << "no Python";
    ASSERT_EQ(probe.status, 0) << probe.error;
    // Leaves in order: the plain text, the edited HTML, the attached page.
    std::vector<std::string> leaves;
    // A row holds the content type at index 1 and the digest at index 2. Multipart containers and
    // rows without a digest are passed over, which leaves the leaves.
    for (const auto& row : probe.data["tree"])
      if (!row[2].is_null() && row[1].get<std::string>().rfind("multipart/", 0) != 0)
        leaves.push_back(row[2].get<std::string>());
    ASSERT_EQ(leaves.size(), 3u);
    EXPECT_EQ(leaves[0], Md5("Hello plain\r\n"));
    EXPECT_EQ(leaves[1], Md5(expected)) << message;
    EXPECT_EQ(leaves[2], Md5("<p>attached page</p>\r\n"));
    if (c.printEncoding == EncodingAscii) {
      EXPECT_NE(expected.find("J"), std::string::npos);
      EXPECT_NE(expected.find("&eacute;"), std::string::npos);
      EXPECT_NE(expected.find("&euro;"), std::string::npos);
    }
    // Every part but the edited one is stored as it was.
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i != 3) {
        EXPECT_EQ(saved[i], parts[i].boundary + parts[i].headers + parts[i].body) << i;
      }
    }
    // Even in the edited part only the body may differ; its boundary and headers stay as stored.
    EXPECT_EQ(saved[3].substr(0, parts[3].boundary.size() + parts[3].headers.size()),
              parts[3].boundary + parts[3].headers);
  }
}

TEST_F(HtmlReprintTest, BodyTooLargeKeepsEveryPartAsStored) {
  NOTEHANDLE note = NewNote();
  // The markup is 3 + 70000 + 4 = 70007 bytes, more than the 65535 that a part's WORD byte count
  // can hold.
  std::string big = "<p>" + std::string(70000, 'x') + "</p>";
  std::vector<Part> parts = AlternativeWithAttachedPage("Content-Type: text/html; charset=UTF-8\r\n\r\n", "<p>small</p>");
  Store(note, parts);
  std::unique_ptr<NurvoRTItem> item(NewItem());
  ASSERT_EQ(item->ConnectMimeBackend(note, "Body", 0, nullptr), NOERROR);
  // Called for the tree it leaves in target_; the printed text is not needed.
  ParseAndEdit(big, EncodingUtf8);
  // The save reports the failure and yet writes all seven parts, with the small stored body in the
  // HTML one.
  EXPECT_EQ(Save(item.get(), note), nnstatus::kBufferTooSmall);
  std::vector<std::string> saved = SavedTexts(note, "Saved");
  ASSERT_EQ(saved.size(), parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i)
    EXPECT_EQ(saved[i], parts[i].boundary + parts[i].headers + parts[i].body) << i;
  EXPECT_EQ(LogCount("HTML body of item Saved could not be written again"), 1);
}

TEST_F(HtmlReprintTest, WholeDocumentPrintedWhole) {
  NOTEHANDLE note = NewNote();
  // A single body part without a boundary. Its stored x only holds the place of the document
  // parsed below.
  std::vector<Part> parts = {{MIME_PART_BODY, "", "Content-Type: text/html\r\n\r\n", "x"}};
  Store(note, parts);
  std::unique_ptr<NurvoRTItem> item(NewItem());
  ASSERT_EQ(item->ConnectMimeBackend(note, "Body", 0, nullptr), NOERROR);
  ASSERT_EQ(ParseHTMLFromBuffer("<html><head><title>T</title><style>p {}</style></head><body><p>b</p></body></html>",
                                0, "", &target_),
            0);
  ASSERT_EQ(Save(item.get(), note), NOERROR);
  std::vector<std::string> saved = SavedTexts(note, "Saved");
  ASSERT_EQ(saved.size(), 1u);
  // The head is written too, unlike the fragments of the first test, where the body's children
  // alone were expected.
  EXPECT_NE(saved[0].find("<title>T</title>"), std::string::npos) << saved[0];
  EXPECT_NE(saved[0].find("<p>b</p>"), std::string::npos) << saved[0];
}

}  // namespace
