// Readers of MIME part items: text bodies decoded as Python's email package
// decodes them (messages made by EmailMessage and stored as part items by
// the test kit), hand-made parts for the byte-level rows, image parts, and
// inline application parts turned into attachments.
#include "engine/item/item_fixture.h"

#include "item/mime_part_readers.h"
#include "session/attachment_services.h"
#include "support/mime_part_items.h"

#include <cstdlib>

namespace nntest {
namespace {

// Python's decoded text in the readers' line-end form: each line end a
// blank and a zero byte; in another charset than UTF-8 the LMBCS form with
// the zero bytes gone.
std::string EngineForm(std::string text, bool translated) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // In a CR LF pair the CR is dropped here and the LF is handled on the next turn, so both line
    // ends give the same form. A CR that no LF follows is kept.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n') {
      out += ' ';
      // A line end in UTF-8 text takes two bytes: a, LF, b becomes a, blank, zero, b. In
      // translated text the blank stands alone. The result can hold zero bytes and has to be
      // compared as a std::string, not as a C string.
      if (!translated) out += '\0';
      continue;
    }
    out += text[i];
  }
  return translated ? nn::Utf8ToLmbcs(out) : out;
}

// Read and Attachment copy the reader's buffer into a std::string and free it, so a test has no
// buffer to release unless it calls a reader directly.
class MimeReaderTest : public ItemTest {
 protected:
  // A note whose Body is the parts.
  NOTEHANDLE Store(const std::vector<KitMimePart>& parts) {
    NOTEHANDLE note = NewNote(false);
    // EXPECT, not ASSERT: GoogleTest's ASSERT macros return without a value and cannot stand in a
    // function that returns a handle.
    EXPECT_EQ(StoreMimeParts(note, "Body", parts), NOERROR);
    return note;
  }
  // ReadMimeTextBody's text (empty on failure, with *status).
  std::string Read(NOTEHANDLE note, const char* type, STATUS* status = nullptr, int* plain = nullptr) {
    // Both outputs start empty because a reader that finds no such field leaves them untouched;
    // the null then becomes an empty string below.
    char* text = nullptr;
    DWORD length = 0;
    STATUS s = ReadMimeTextBody(note, "Body", type, &text, &length, plain);
    if (status != nullptr) *status = s;
    // The length decides, not a terminator, because UTF-8 text holds a zero byte after a line end.
    std::string out = text != nullptr ? std::string(text, length) : std::string();
    if (text != nullptr) {
      // The byte past the length must still be zero, so that a caller who takes the text as a C
      // string stays inside the buffer.
      EXPECT_EQ(text[length], '\0');
    }
    std::free(text);
    return out;
  }
  std::vector<std::vector<KitMimePart>> Python(const nlohmann::json& specs) {
    std::string error;
    // An error is a test failure here. An empty result is left to the callers, which take it to
    // mean that there is no python3 and skip.
    auto messages = PythonMessageParts(specs, &error);
    EXPECT_TRUE(error.empty()) << error;
    return messages;
  }
  std::string Attachment(NOTEHANDLE note, const std::string& name) {
    BYTE* bytes = nullptr;
    DWORD size = 0;
    // The marker tells a missing attachment from an empty one, which would give an empty string.
    if (ReadAttachment(note, name.c_str(), &bytes, &size, 0) != NOERROR) return "<none>";
    std::string out(reinterpret_cast<char*>(bytes), size);
    std::free(bytes);
    return out;
  }
};

TEST_F(MimeReaderTest, TextBodiesDecodeAsPythonDecodesThem) {
  // The equals sign in "two = three" has to be escaped in quoted-printable, and the accented
  // letters and the half sign need 8 bits in both charsets.
  const std::string text = "Caf\u00e9 cr\u00e8me \u2013 line one\nline two = three\n\u00bd and more\n";
  struct Case {
    const char* charset;
    const char* cte;
    bool translated;
  } cases[] = {
      {"utf-8", "quoted-printable", false}, {"utf-8", "base64", false},           {"utf-8", "8bit", false},
      {"iso-8859-1", "quoted-printable", true}, {"iso-8859-1", "base64", true},   {"iso-8859-1", "8bit", true},
  };
  nlohmann::json specs = nlohmann::json::array();
  for (const Case& c : cases) {
    std::string body = c.translated ? "Caf\u00e9 cr\u00e8me line one\nline two = three\n\u00bd and more\n" : text;
    // The outer braces make an array of one object, a message with a single part; the loop below
    // asserts that one part comes back.
    specs.push_back({{{"text", body}, {"charset", c.charset}, {"cte", c.cte}}});
  }
  auto messages = Python(specs);
  if (messages.empty()) GTEST_SKIP() << "python3 is not available";
  // Asserted because the loop below picks the case by message number; another count would pair
  // texts with the wrong rows.
  ASSERT_EQ(messages.size(), std::size(cases));
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const Case& c = cases[i];
    ASSERT_EQ(messages[i].size(), 1u);
    ASSERT_TRUE(messages[i][0].hasText);
    NOTEHANDLE note = Store(messages[i]);
    STATUS s = 1;
    std::string got = Read(note, "text/plain", &s);
    EXPECT_EQ(s, NOERROR) << c.charset << " " << c.cte;
    // The expected text is built from what Python decoded, not from the text sent in, so a change
    // made by the email package counts on both sides.
    EXPECT_EQ(got, EngineForm(messages[i][0].text, c.translated)) << c.charset << " " << c.cte;
    // MimeCharsetNote takes no note handle, so it is checked straight after the read it belongs
    // to, before the next turn reads another note.
    EXPECT_STREQ(MimeCharsetNote(), c.translated ? "CharEncoding='raw' " : "Charset='utf-8'");
  }
}

TEST_F(MimeReaderTest, MultipartMessagesGiveTheWantedPart) {
  // The first message offers plain text and then HTML, the second plain text and a PDF. Together
  // they show when a request for text/html has to settle for plain text.
  nlohmann::json specs = {
      {{{"text", "plain \u00e9\n"}, {"charset", "utf-8"}, {"cte", "quoted-printable"}},
       {{"text", "<p>html \u00e9</p>\n"}, {"subtype", "html"}, {"charset", "utf-8"}, {"cte", "base64"}}},
      {{{"text", "only plain\n"}, {"charset", "utf-8"}, {"cte", "7bit"}},
       {{"data_b64", ToBase64("%PDF-1.4 body")}, {"maintype", "application"}, {"subtype", "pdf"},
        {"filename", "r.pdf"}}},
  };
  auto messages = Python(specs);
  if (messages.empty()) GTEST_SKIP() << "python3 is not available";
  NOTEHANDLE both = Store(messages[0]);
  // -1 is neither answer, so the check for 0 holds only if the reader sets the flag.
  int plain = -1;
  EXPECT_EQ(Read(both, "text/html", nullptr, &plain), EngineForm("<p>html \u00e9</p>\n", false));
  EXPECT_EQ(plain, 0);
  EXPECT_EQ(Read(both, "TEXT/PLAIN"), EngineForm("plain \u00e9\n", false));
  EXPECT_EQ(Read(both, nullptr), EngineForm("plain \u00e9\n", false)) << "any body part: the first";

  NOTEHANDLE plainOnly = Store(messages[1]);
  STATUS s = 1;
  EXPECT_EQ(Read(plainOnly, "text/html", &s, &plain), EngineForm("only plain\n", false));
  EXPECT_EQ(s, NOERROR);
  EXPECT_EQ(plain, 1) << "text/html fell back to text/plain";
  // The text is dropped, as the status is what counts: a request for an image type does not fall
  // back to the plain text that is there.
  Read(plainOnly, "image/png", &s);
  EXPECT_EQ(s, nnstatus::kMissingArgument);
}

TEST_F(MimeReaderTest, ByteLevelRows) {
  const std::string latin = nn::Utf8ToLmbcs("caf\u00c3\u00a9");
  struct Case {
    const char* what;
    // The rows end after their last field; the loop adds the empty line that closes the header
    // block.
    std::string headers;
    // Bytes that do not form UTF-8 come out as HTML entities. E9 opens a three-byte sequence, so
    // in "a=E9b" it lacks its continuation bytes and gives &eacute;. In C3 41 E2 82 the C3 gives
    // &Atilde;, the A stays, and the unfinished E2 82 gives &acirc;&#130;, the last by number for
    // want of a name. The base64 row passes over the '!': aGVs is "hel" and bG8= is "lo".
    std::string body;
    // Rows with zero bytes give their length, as a bare literal would end at the first one. In the
    // "line ends" row the soft break joins a and b, the encoded =0D=0A becomes one zero byte, the
    // real line end a blank and a zero, and =zz= is no escape and stays: 2+1+1+2+5 = 11 bytes. The
    // binary row turns its CR LF into one zero byte and keeps E9 as it is.
    std::string text;
    // What MimeCharsetNote gives after the read. A missing charset, one with a blank in it and one
    // that is too long give the UTF-8 default. A name is cut at an apostrophe, so the X='1 in that
    // row does not reach the note.
    const char* note;
  } cases[] = {
      {"C3 A9 in UTF-8", "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n",
       "caf=C3=A9", "caf\xC3\xA9", "Charset='utf-8'"},
      {"C3 A9 in ISO-8859-1", "Content-Type: text/plain; charset=\"ISO-8859-1\"\r\nContent-Transfer-Encoding: "
                               "quoted-printable\r\n",
       "caf=C3=A9", latin, "CharEncoding='raw' "},
      {"BOM at the start only", "Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n", "=EF=BB=BFab=EF=BB=BF",
       "ab\xEF\xBB\xBF", "Charset='UTF-8' "},
      {"lone E9 mid text", "Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n", "a=E9b", "a&eacute;b",
       "Charset='UTF-8' "},
      {"lone E9 at the end", "Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n", "a=E9", "a&eacute;",
       "Charset='UTF-8' "},
      {"raw E9 at the end", "Content-Type: text/plain; charset=utf-8\r\n", "a\xE9", "a&eacute;", "Charset='utf-8'"},
      {"lead byte without its continuation", "Content-Type: text/plain\r\n", "\xC3" "A\xE2\x82", "&Atilde;A&acirc;&#130;",
       "Charset='UTF-8' "},
      {"no entity name", "Content-Type: text/plain\r\n", "\x80", "&#128;", "Charset='UTF-8' "},
      {"line ends", "Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n", "a=\r\nb=0D=0Ac\r\nd=zz=",
       std::string("ab\0c \0d=zz=", 11), "Charset='UTF-8' "},
      {"binary", "Content-Type: text/plain\r\nContent-Transfer-Encoding: binary\r\n", "a\r\nb\xE9", std::string("a\0b\xE9", 4),
       "Charset='UTF-8' "},
      {"base64 with stray characters", "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n", "aGVs!bG8=\r\n=", "hello",
       "Charset='UTF-8' "},
      {"quoted charset cut at its quote", "Content-Type: text/plain; charset=\"utf-8' X='1\"\r\n", "x", "x",
       "Charset='utf-8'"},
      {"charset not a name", "Content-Type: text/plain; charset=\"utf 8\"\r\n", "x", "x", "Charset='UTF-8' "},
      {"charset too long", "Content-Type: text/plain; charset=x-a-very-long-charset-name\r\n", "x", "x",
       "Charset='UTF-8' "},
      {"encoding named by another header only",
       "Content-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\nContent-Disposition: inline; filename=base64.txt\r\n", "=41", "=41",
       "Charset='UTF-8' "},
  };
  for (const Case& c : cases) {
    NOTEHANDLE note = Store({BodyPart(c.headers + "\r\n", c.body)});
    STATUS s = 1;
    EXPECT_EQ(Read(note, "text/plain", &s), c.text) << c.what;
    EXPECT_EQ(s, NOERROR) << c.what;
    EXPECT_STREQ(MimeCharsetNote(), c.note) << c.what;
  }
  // A refused charset name is logged as well as replaced by the default; the read itself succeeds,
  // as the loop has checked.
  EXPECT_NE(Log().find("charset 'utf 8' is not a character set name"), std::string::npos) << Log();
}

// A part of a multipart whose delimiter line names the boundary.
KitMimePart Child(const std::string& boundary, const std::string& headers, const std::string& body) {
  KitMimePart p = BodyPart(headers, body);
  // Or-ed in, so that flags already set by BodyPart stay.
  p.flags |= 0x01;
  // The delimiter is kept whole, with the line break before it: boundary "r" gives CR LF, --r, CR
  // LF. The name has to be the one given to Multipart for the same message.
  p.boundary = "\r\n--" + boundary + "\r\n";
  return p;
}

KitMimePart Multipart(const std::string& type, const std::string& boundary) {
  // The type may bring a parameter of its own, as in "multipart/report;
  // report-type=delivery-status"; the boundary goes after it. The body is empty because the
  // children follow as items of their own.
  KitMimePart p = BodyPart("Content-Type: " + type + "; boundary=" + boundary + "\r\n\r\n", "");
  // Type 1 marks the prolog, the item that carries the multipart's headers ahead of its children.
  p.type = 1;
  return p;
}

// A read against its case: a case without text expects no part to match
// (1028); else the status, the text and whether it came from a plain-text
// part. True when text was expected.
bool ReadAsExpected(const char* what, STATUS s, const std::string& got, int plain, const char* text,
                    int wantedPlain) {
  // Without an expected text, got and plain are not looked at, and the false result tells the
  // caller to leave out its own checks that need a text.
  if (text == nullptr) {
    EXPECT_EQ(s, nnstatus::kMissingArgument) << what;
    return false;
  }
  EXPECT_EQ(s, NOERROR) << what;
  // A C string ends at its first zero byte, so a case's text must hold no line end, which the
  // reader would give as a blank and a zero byte.
  EXPECT_EQ(got, text) << what;
  EXPECT_EQ(plain, wantedPlain) << what;
  return true;
}

// The part a reader takes as the message's text, by the shape of the parts:
// a part without a usable Content-Type is text/plain (RFC 2045 5.2); a type
// named by another header or a parameter is not the part's own.
TEST_F(MimeReaderTest, PartTypesComeFromTheContentTypeField) {
  const KitMimePart report = Multipart("multipart/report; report-type=delivery-status", "r");
  const KitMimePart mixed = Multipart("multipart/mixed", "m");
  struct Case {
    const char* what;
    std::vector<KitMimePart> parts;
    const char* wanted;
    const char* text;  // nullptr: no part matches (1028)
    // 1 means that a request for text/html was met by plain text. The row that asks for text/plain
    // and gets it expects 0, so the flag marks the fallback, not the type of the part.
    int plain;
  } cases[] = {
      {"a message without Content-Type",
       {BodyPart("Reply-To: ann@example.com\r\nIn-Reply-To: <1@x>\r\nReferences: <1@x>\r\n\r\n", "Hello")},
       "text/html", "Hello", 1},
      {"Content-Type: text with no subtype",
       {BodyPart("Content-Type: text; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\n", "No subtype")},
       "text/html", "No subtype", 1},
      {"a Content-Type that does not parse", {BodyPart("Content-Type: text plain\r\n\r\n", "Bad type")},
       "text/plain", "Bad type", 0},
      {"two Content-Type fields: the first that names a type",
       {BodyPart("Content-Type: text\r\nContent-Type: text/html; charset=utf-8\r\n\r\n", "<p>Second</p>")},
       "text/html", "<p>Second</p>", 0},
      {"a delivery notice: its notification part has a description only",
       {report, BodyPart("Content-Description: Notification\r\n\r\n", "Delivery failed"),
        BodyPart("Content-Type: message/delivery-status\r\n\r\n", "Action: failed"),
        BodyPart("Content-Type: text/rfc822-headers\r\n\r\n", "Subject: x")},
       "text/html", "Delivery failed", 1},
      {"a delivery notice: the first text/plain part",
       {report, BodyPart("Content-Type: message/delivery-status\r\n\r\n", "Action: failed"),
        BodyPart("Content-Type: text/plain; charset=us-ascii\r\n\r\n", "Notice text")},
       "text/html", "Notice text", 1},
      {"a type named in another header is not the part's",
       {mixed, BodyPart("Content-Type: application/octet-stream\r\nContent-Description: text/html page\r\n\r\n", "bytes"),
        BodyPart("Content-Type: text/html\r\n\r\n", "<b>real</b>")},
       "text/html", "<b>real</b>", 0},
      {"an attachment only stays without text",
       {mixed, BodyPart("Content-Type: application/pdf\r\n\r\n", "%PDF")}, "text/html", nullptr, 0},
  };
  for (const Case& c : cases) {
    NOTEHANDLE note = Store(c.parts);
    STATUS s = 1;
    int plain = -1;
    const std::string got = Read(note, c.wanted, &s, &plain);
    ReadAsExpected(c.what, s, got, plain, c.text, c.plain);
  }
}

// A request for text/html takes what a mail reader shows as the text: a
// multipart kept whole in one part by its first usable Content-Type; a
// delivery report's status part (text); the text of an enclosed message
// when the message has none of its own, a part of a digest without headers
// being an enclosed message.
TEST_F(MimeReaderTest, TheTextIsWhatAReaderShows) {
  const std::string enclosedType = "Content-Type: message/rfc822\r\n\r\n";
  std::string nested = "Subject: the innermost\r\n\r\nToo deep";
  // Each turn puts one more message/rfc822 header in front, 16 in all. The row that uses nested
  // adds the enclosing part itself, which makes 17 levels, one more than the reader follows.
  for (int i = 0; i < 16; ++i) nested = "Content-Type: message/rfc822\r\n\r\n" + nested;
  struct Case {
    const char* what;
    // The list order is the order of the items in the note. An enclosed message that comes first
    // still loses to the message's own text after it, and in the multipart kept whole the HTML
    // version wins over the plain one before it.
    std::vector<KitMimePart> parts;
    const char* text;  // nullptr: nothing to show (1028)
    int plain;
    // A flag, not a depth: the digest inside an enclosed message lies two levels down and still
    // expects 1. It is 0 when an enclosed message is present but the text is the message's own.
    int enclosed;
  } cases[] = {
      {"a multipart kept whole: the usable first Content-Type stands, a bare text/plain after it does not",
       {BodyPart("Content-Type: multipart/alternative; boundary=\"alt\"\r\nContent-type: text/plain\r\n\r\n",
                 "--alt\r\nContent-Type: text/plain\r\n\r\nPlain words\r\n--alt\r\nContent-Type: text/html\r\n\r\n"
                 "<p>HTML words</p>\r\n--alt--\r\n")},
       "<p>HTML words</p>", 0, 0},
      {"a delivery report of a status and the returned message",
       {Multipart("multipart/report; report-type=delivery-status", "r"),
        Child("r", "Content-Type: message/delivery-status\r\n\r\n", "Action: failed"),
        Child("r", enclosedType, "Subject: Lunch\r\n\r\nNoon?")},
       "Action: failed", 1, 0},
      {"an enclosed message only", {BodyPart(enclosedType, "Subject: Fwd\r\nContent-Type: text/html\r\n\r\n<p>In</p>")},
       "<p>In</p>", 0, 1},
      {"the message's own text before an enclosed message's",
       {Multipart("multipart/mixed", "m"), Child("m", enclosedType, "Subject: x\r\n\r\nEnclosed words"),
        Child("m", "Content-Type: text/plain\r\n\r\n", "Own words")},
       "Own words", 1, 0},
      {"a digest part without headers is an enclosed message, not text",
       {Multipart("multipart/digest", "d"), Child("d", "\r\n", "Subject: one\r\n\r\nFirst message")},
       "First message", 1, 1},
      {"an enclosed message holding a digest",
       {BodyPart(enclosedType, "Subject: digest\r\nContent-Type: multipart/digest; boundary=d\r\n\r\n--d\r\n\r\n"
                               "Subject: one\r\n\r\nDigest words\r\n--d--\r\n")},
       "Digest words", 1, 1},
      {"a message enclosed more than 16 levels deep is not read", {BodyPart(enclosedType, nested)}, nullptr, 0, 0},
      {"an attachment and an enclosed message without text",
       {Multipart("multipart/mixed", "m"), Child("m", "Content-Type: application/pdf\r\n\r\n", "%PDF"),
        Child("m", enclosedType, "Content-Type: image/gif\r\n\r\nGIF89a")},
       nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    char* text = nullptr;
    DWORD length = 0;
    int plain = -1;
    int enclosed = -1;
    // Called directly because Read has no place for the enclosed output, so the buffer has to be
    // freed here.
    const STATUS s = ReadMimeTextBody(Store(c.parts), "Body", "text/html", &text, &length, &plain, &enclosed);
    const std::string got = text != nullptr ? std::string(text, length) : "<none>";
    std::free(text);
    if (ReadAsExpected(c.what, s, got, plain, c.text, c.plain)) {
      EXPECT_EQ(enclosed, c.enclosed) << c.what;
    }
  }
}

TEST_F(MimeReaderTest, LongRunsOfStrayBytesGrowTheOutput) {
  std::string encoded;
  std::string raw;
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    // BD is a continuation byte; without a lead byte it is stray and grows from one byte to the
    // eight characters of &frac12;. The 5000 of them give 40000 characters from 15000 of
    // quoted-printable, 5000 raw or 6668 of base64, so a buffer sized by the input would be too
    // small in each form.
    encoded += "=BD";
    raw += '\xBD';
    expected += "&frac12;";
  }
  const std::string plain = "Content-Type: text/plain\r\n";
  for (const auto& [headers, body] :
       {std::pair<std::string, std::string>{plain + "Content-Transfer-Encoding: quoted-printable\r\n\r\n", encoded},
        {plain + "\r\n", raw},
        {plain + "Content-Transfer-Encoding: base64\r\n\r\n", ToBase64(raw)}}) {
    NOTEHANDLE note = Store({BodyPart(headers, body)});
    std::string got = Read(note, "text/plain");
    EXPECT_EQ(got.size(), expected.size()) << headers;
    // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of 40000 characters;
    // the first 80 are shown instead. The size check before it tells a cut text from a wrong one.
    EXPECT_TRUE(got == expected) << headers << got.substr(0, 80);
  }
}

TEST_F(MimeReaderTest, FieldShapesAndBadItems) {
  // No such field: 0 and the outputs untouched.
  NOTEHANDLE empty = NewNote(false);
  // Any non-null address would do as a marker; it is compared, not followed or freed. The status
  // is NOERROR for a missing field too, so a caller has to set its outputs before the call to
  // notice it.
  char* text = reinterpret_cast<char*>(this);
  DWORD length = 77;
  EXPECT_EQ(ReadMimeTextBody(empty, "Body", "text/plain", &text, &length), NOERROR);
  EXPECT_EQ(text, reinterpret_cast<char*>(this));
  EXPECT_EQ(length, 77u);
  // A first item that is not a MIME part.
  NOTEHANDLE textItem = NewNote(false);
  ASSERT_EQ(NSFItemSetText(textItem, "Body", "plain", MAXWORD), NOERROR);
  STATUS s = 0;
  Read(textItem, "text/plain", &s);
  EXPECT_EQ(s, nnstatus::kMissingArgument);
  // Prolog and epilog only: nothing matches.
  KitMimePart prolog = BodyPart("Content-Type: multipart/mixed; boundary=b\r\n\r\n", "");
  prolog.type = 1;
  KitMimePart epilog;
  epilog.type = 3;
  // The two dashes after the boundary name make this the closing delimiter of the multipart.
  epilog.boundary = "\r\n--b--\r\n";
  Read(Store({prolog, epilog}), "text/plain", &s);
  EXPECT_EQ(s, nnstatus::kMissingArgument);
  // Broken items are skipped with a log line; the good part is still read.
  KitMimePart good = BodyPart("Content-Type: text/plain\r\n\r\n", "fine");
  NOTEHANDLE broken = NewNote(false);
  std::string value = MimePartValue(good);
  // The value starts with its two-byte item type, which NSFItemAppend takes as an argument, so the
  // data begins at the third byte. The cuts leave items of 1 byte, of 19 bytes and of the full
  // length less one.
  for (std::size_t cut : {std::size_t{3}, std::size_t{2 + 19}, value.size() - 1}) {
    ASSERT_EQ(NSFItemAppend(broken, 0, "Body", 4, TYPE_MIME_PART, value.data() + 2, cut - 2), NOERROR);
  }
  KitMimePart badType = good;
  // The rest of the part is the good one's, so the type number alone makes the reader pass over
  // it.
  badType.type = 9;
  ASSERT_EQ(AppendMimePart(broken, "Body", badType), NOERROR);
  // Appended last, so the reader has to get past the four broken items before it finds "fine".
  ASSERT_EQ(AppendMimePart(broken, "Body", good), NOERROR);
  EXPECT_EQ(Read(broken, "text/plain", &s), "fine");
  EXPECT_EQ(s, NOERROR);
  EXPECT_NE(Log().find("too short; skipped"), std::string::npos);
  EXPECT_NE(Log().find("part type 9"), std::string::npos);
}

TEST_F(MimeReaderTest, BodiesKeptInAttachments) {
  NOTEHANDLE note = NewNote(false);
  // An attachment keeps the body decoded; the label says how it travels.
  const std::string stored = "stored \xC3\xA9 text";
  ASSERT_EQ(NSFNoteAttachMemory(note, "body1.txt", stored.data(), static_cast<DWORD>(stored.size())), NOERROR);
  const std::string headers = "Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
  // With true as the last argument the part's body is the name of the attachment, not the text
  // itself.
  ASSERT_EQ(AppendMimePart(note, "Body", BodyPart(headers, "body1.txt", true)), NOERROR);
  EXPECT_EQ(Read(note, "text/plain"), "stored \xC3\xA9 text");
  EXPECT_EQ(Attachment(note, "body1.txt"), "<none>") << "the attachment is taken into the text";
  // The attachment is gone: the next read gives an empty text.
  STATUS s = 1;
  // The part item still names body1.txt. That the attachment is missing is not reported as an
  // error, so the status alone does not show it.
  EXPECT_EQ(Read(note, "text/plain", &s), "");
  EXPECT_EQ(s, NOERROR);
  // A body holding '<' is no name: it is the text.
  NOTEHANDLE inline_ = Store({BodyPart("Content-Type: text/html\r\n\r\n", "<p>x</p>", true)});
  // The part is marked as kept in an attachment, like the one above, yet no attachment is looked
  // for.
  EXPECT_EQ(Read(inline_, "text/html"), "<p>x</p>");
}

class MimeImageTest : public MimeReaderTest {
 protected:
  // The length is given because the header holds zero bytes: six for GIF89a and seven after it
  // make 13.
  static std::string Gif() { return std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13) + "gif-bytes"; }
};

TEST_F(MimeImageTest, ImagePartsAreCollectedInOrder) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "png-bytes";
  const std::string jpeg = "\xFF\xD8\xFF\xE0jpeg";
  NOTEHANDLE note = NewNote(false);
  // The two attachments are reached in different ways: kept.png is named by a part's body,
  // named.jpg by the file name in a Content-Disposition. The first stays in the note after the
  // walk, the second does not.
  ASSERT_EQ(NSFNoteAttachMemory(note, "kept.png", png.data(), static_cast<DWORD>(png.size())), NOERROR);
  ASSERT_EQ(NSFNoteAttachMemory(note, "named.jpg", jpeg.data(), static_cast<DWORD>(jpeg.size())), NOERROR);
  KitMimePart prolog = BodyPart("Content-Type: multipart/related; boundary=b\r\n\r\n", "");
  prolog.type = 1;
  ASSERT_EQ(StoreMimeParts(note, "Body",
                           {prolog,
                            BodyPart("Content-Type: text/html\r\n\r\n", "<img src=cid:g1>"),
                            BodyPart("Content-Type: image/gif\r\nContent-Transfer-Encoding: base64\r\n"
                                     "Content-ID: <g1@example>\r\n\r\n",
                                     ToBase64(Gif()) + "\r\n"),
                            BodyPart("Content-Type: image/x-png\r\nContent-ID: <p1>\r\n\r\n", "kept.png", true),
                            BodyPart("Content-Type: image/pjpeg; name=x.jpg\r\nContent-Transfer-Encoding: base64\r\n"
                                     "Content-Disposition: inline; filename=\"named.jpg\"\r\n\r\n",
                                     ToBase64("inline copy"))}),
            NOERROR);
  // Starting at 1 shows that the collector writes its success and does not just leave the status
  // alone.
  STATUS s = 1;
  MimeImageEntry* list = CollectMimeImageParts(note, "Body", &s, Session());
  EXPECT_EQ(s, NOERROR);
  ASSERT_NE(list, nullptr);
  MimeImageEntry* gif = list;
  // The number follows the image type: 1 for GIF, 2 for JPEG, 3 for PNG. The spellings image/x-png
  // and image/pjpeg in the other parts count as PNG and JPEG.
  EXPECT_EQ(gif->ImageType, 1);
  // The line end after the part's base64 text adds no byte to the image.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(gif->Bytes), gif->Length), Gif());
  // The angle brackets of the Content-ID field are taken off. This part names no file, and its ID
  // serves as the alternate name too.
  EXPECT_STREQ(gif->ContentId, "g1@example");
  EXPECT_STREQ(gif->AlternateName, "g1@example");
  EXPECT_EQ(gif->FromAttachment, 0);
  ASSERT_NE(gif->Next, nullptr);
  MimeImageEntry* kept = gif->Next;
  EXPECT_EQ(kept->ImageType, 3);
  EXPECT_EQ(kept->FromAttachment, 1);
  EXPECT_STREQ(kept->AttachmentName, "kept.png");
  EXPECT_EQ(kept->AlternateName, nullptr) << "the name needs no translation";
  EXPECT_EQ(std::string(reinterpret_cast<char*>(kept->Bytes), kept->Length), png);
  EXPECT_EQ(Attachment(note, "kept.png"), png) << "read without removal";
  ASSERT_NE(kept->Next, nullptr);
  MimeImageEntry* named = kept->Next;
  EXPECT_EQ(named->ImageType, 2);
  EXPECT_EQ(named->FromAttachment, 1);
  // The part's own body decodes to "inline copy", so bytes equal to jpeg must come from the
  // attachment.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(named->Bytes), named->Length), jpeg)
      << "the attachment the disposition names replaces the inline bytes";
  EXPECT_EQ(Attachment(note, "named.jpg"), "<none>") << "and is taken out of the note";
  EXPECT_EQ(named->Next, nullptr);
  // The caller owns the list; it passes the head and does not touch the entries afterwards.
  FreeMimeImageEntries(list);
}

TEST_F(MimeImageTest, UnsupportedImagesStopTheWalk) {
  // The label opens the messages expected below, so it has to be set before the walk.
  Session()->SetProductLabel("Larim");
  struct Case {
    const char* type;
    const char* message;
  } cases[] = {
      {"image/svg+xml", "Larim: Rendering skipped due to SVG images"},
      {"image/tiff", "Larim: Rendering skipped due to unsupported image type '  image/tiff'"},
  };
  for (const Case& c : cases) {
    KitMimePart prolog = BodyPart("Content-Type: multipart/related; boundary=b\r\n\r\n", "");
    prolog.type = 1;
    // The GIF ahead of the unsupported part shows that what was collected is kept; the PNG behind
    // it shows that nothing after it is taken.
    NOTEHANDLE note = Store({prolog,
                             BodyPart("Content-Type: image/gif\r\nContent-Transfer-Encoding: base64\r\n\r\n",
                                      ToBase64(Gif())),
                             BodyPart(std::string("Content-Type: ") + c.type + "\r\n\r\n", "<svg/>"),
                             BodyPart("Content-Type: image/png\r\n\r\n", "never read")});
    STATUS s = 0;
    MimeImageEntry* list = CollectMimeImageParts(note, "Body", &s, Session());
    EXPECT_EQ(s, nnstatus::kRenderingSkipped) << c.type;
    // A failing status still comes with a list, so the caller has to free it in this case as well.
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Next, nullptr) << "the walk stopped at " << c.type;
    FreeMimeImageEntries(list);
    EXPECT_NE(HostMessages().find(c.message), std::string::npos) << HostMessages();
    EXPECT_STREQ(Session()->MessageBuffer, c.message);
  }
  // A first item that is not a MIME part, and no field at all: no list.
  STATUS s = 1;
  EXPECT_EQ(CollectMimeImageParts(NewNote(false), "Body", &s, Session()), nullptr);
  EXPECT_EQ(s, NOERROR);
}

TEST_F(MimeReaderTest, InlineApplicationPartsBecomeAttachments) {
  const std::string pdf = "%PDF-1.4 binary \x01\x02";
  KitMimePart prolog = BodyPart("Content-Type: multipart/mixed; boundary=b\r\n\r\n", "");
  prolog.type = 1;
  // The start shared by the application parts; each adds its disposition and the empty line that
  // ends the headers.
  const std::string type = "Content-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n";
  NOTEHANDLE note = Store({
      prolog,
      BodyPart("Content-Type: text/plain\r\n\r\n", "text"),
      BodyPart(type + "Content-Disposition: inline; filename=\"=?UTF-8?B?" + ToBase64("r\u00e9sum\u00e9.pdf") +
                   "?=\"\r\n\r\n",
               ToBase64(pdf)),
      BodyPart(type + "Content-Disposition: inline\r\n\r\n", ToBase64(pdf)),
      BodyPart(type + "Content-Disposition: inline; filename=\"../x\r\ny.pdf\"\r\n\r\n", ToBase64(pdf)),
      BodyPart(type + "Content-Disposition: attachment; filename=no.pdf\r\n\r\n", ToBase64(pdf)),
      BodyPart(type + "Content-Disposition: inline; filename=empty.pdf\r\n\r\n", ""),
      BodyPart(type + "Content-Disposition: inline; filename=\"broken.pdf\r\n\r\n", ToBase64(pdf)),
      BodyPart(type + "Content-Disposition: inline; filename=\"..\"\r\n\r\n", ToBase64(pdf)),
      BodyPart(type + "Content-Disposition: inline; filename=cut.pdf\r\n\r\n", ToBase64(pdf).substr(0, 10)),
  });
  EXPECT_EQ(DetachInlineMimeParts(note, "Body", Session()), NOERROR);
  // The header carries this name as an encoded word, base64 over UTF-8. The attachment is stored
  // under the decoded name in LMBCS, so it has to be looked up in that form.
  EXPECT_EQ(Attachment(note, nn::Utf8ToLmbcs("r\u00e9sum\u00e9.pdf")), pdf);
  EXPECT_EQ(Attachment(note, "file001.pdf"), pdf) << "no name: one made from the type";
  EXPECT_EQ(Attachment(note, "xy.pdf"), pdf) << "CR LF dropped, the last path component kept";
  EXPECT_EQ(Attachment(note, "no.pdf"), "<none>") << "an attachment disposition is not inline";
  EXPECT_EQ(Attachment(note, "empty.pdf"), "<none>");
  // The made-up names are numbered in the order of the parts that need one. The parts between them
  // that have a usable name or are passed over take no number.
  EXPECT_EQ(Attachment(note, "file002.pdf"), pdf) << "a quote that never closes: the next free name";
  EXPECT_EQ(Attachment(note, "file003.pdf"), pdf) << "a name of dots only";
  // Of the ten base64 characters the first eight give 6 bytes and the last two give one more, so
  // the 7 bytes "%PDF-1." are kept.
  EXPECT_EQ(Attachment(note, "cut.pdf"), pdf.substr(0, 7)) << "a base64 body cut short: as far as it decodes";
  EXPECT_NE(Log().find("file name '\"broken.pdf' cannot be used; the file is called file002.pdf"), std::string::npos)
      << Log();
  EXPECT_NE(Log().find("file name '\"..\"' cannot be used; the file is called file003.pdf"), std::string::npos);
  EXPECT_NE(Log().find("MIME part cut.pdf: its base64 body is cut short; the 7 bytes it decodes to are kept"),
            std::string::npos);
  NUMBER parts = 0;
  BLOCKID item{};
  STATUS s = NSFItemInfo(note, "Body", 4, &item, nullptr, nullptr, nullptr);
  // Each step goes on from the item found last and ends on the first status other than NOERROR.
  // The ten items are the prolog, the text part and the eight application parts.
  for (; s == NOERROR; s = NSFItemInfoNext(note, item, "Body", 4, &item, nullptr, nullptr, nullptr)) ++parts;
  EXPECT_EQ(parts, 10) << "the part items stay";
  // A single-part message whose only part is inline application data.
  NOTEHANDLE single = Store({BodyPart(type + "Content-Disposition: inline; filename=one.pdf\r\n\r\n", ToBase64(pdf))});
  // With no prolog the application part is itself the first item, and it is still turned into an
  // attachment.
  EXPECT_EQ(DetachInlineMimeParts(single, "Body", Session()), NOERROR);
  EXPECT_EQ(Attachment(single, "one.pdf"), pdf);
}

}  // namespace
}  // namespace nntest
