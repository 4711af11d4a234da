// A Body stored as MIME parts becomes rich text when an item binds to it:
// the HTML (else the plain text) imported, pictures from the image parts,
// the files of the message kept as attachments with a hotspot each, and a
// message whose HTML does not parse left as it is.
#include "engine/item/item_fixture.h"
#include "engine/mime/mime_fixture.h"

#include "EngineServices.h"
#include "NurvoRTItem.h"
#include "htmlparse/parser_alloc.h"
#include "item/attachment_entry.h"
#include "mime/attachment_list.h"
#include "nnotes/nnotes.h"
#include "session/attachment_services.h"
#include "support/cd_dump.h"
#include "support/cd_kit.h"
#include "support/mime_part_items.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nntest {
namespace {

const std::string kGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00"
                       "\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
                       43);

std::string Png() {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  png += std::string("\0\0\0\x0dIHDR", 8);
  png += std::string("\0\0\0\x02\0\0\0\x01", 8);
  png += std::string("\x08\x02\0\0\0", 5) + std::string(4, '\x11');
  png += std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  return png;
}

KitMimePart Prolog(const std::string& type) {
  KitMimePart p = BodyPart("Content-Type: " + type + "; boundary=b\r\n\r\n", "");
  p.type = 1;
  return p;
}

class MimeConversionTest : public ItemTest {
 protected:
  void TearDown() override {
    items_.clear();
    ItemTest::TearDown();
  }
  NOTEHANDLE Store(const std::vector<KitMimePart>& parts) {
    NOTEHANDLE note = NewNote(false);
    EXPECT_EQ(StoreMimeParts(note, "Body", parts), NOERROR);
    return note;
  }
  // Binds an item to the note's Body (the conversion runs); kept alive
  // until the test ends.
  NurvoRTItem* Bind(NOTEHANDLE note, STATUS* status = nullptr) {
    items_.emplace_back(NewItem());
    STATUS s = items_.back()->ConnectBackend(note, "Body", 0);
    if (status != nullptr) *status = s;
    return items_.back().get();
  }
  // The records of every Body item, one line each.
  static std::string Records(NOTEHANDLE note) {
    std::string out;
    for (const std::string& value : StoredItemValues(note, "Body")) out += DumpStream(std::string_view(value).substr(2));
    return out;
  }
  // The text of the Body's text runs, a line break as "\n".
  static std::string Text(NOTEHANDLE note) {
    std::string out;
    for (const std::string& value : StoredItemValues(note, "Body")) {
      const BYTE* p = reinterpret_cast<const BYTE*>(value.data()) + 2;
      std::size_t left = value.size() - 2;
      CdHeaderInfo h;
      while (ReadCdHeader(p, left, &h) && h.length >= h.size && h.length <= left) {
        if (h.signature == 0xFF85 && h.length > 8) {
          for (std::size_t i = 8; i < h.length; ++i) out += p[i] == 0 ? '\n' : static_cast<char>(p[i]);
        }
        const std::size_t step = h.length + (h.length & 1);
        if (step > left) break;
        p += step;
        left -= step;
      }
    }
    return out;
  }
  static std::string Attachment(NOTEHANDLE note, const std::string& name) {
    BYTE* bytes = nullptr;
    DWORD size = 0;
    if (ReadAttachment(note, name.c_str(), &bytes, &size, 0) != NOERROR) return "<none>";
    std::string out(reinterpret_cast<char*>(bytes), size);
    std::free(bytes);
    return out;
  }
  static std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  std::vector<std::unique_ptr<NurvoRTItem>> items_;
};

// Pictures by Content-ID come from the parts; their attachments go. The
// files of the message stay on the note, bytes equal, each with a hotspot:
// a PDF in its part, a PDF kept in an attachment of another name (under
// the name its part gives), a picture the HTML does not show. mime.htm
// goes.
TEST_F(MimeConversionTest, HtmlWithPicturesAndFiles) {
  const std::string pdf = "%PDF-1.4 small invoice";
  const std::string big(100 * 1024, 'p');
  NOTEHANDLE note = NewNote(false);
  ASSERT_EQ(NSFNoteAttachMemory(note, "mimepart6.dat", big.data(), static_cast<DWORD>(big.size())), NOERROR);
  ASSERT_EQ(NSFNoteAttachMemory(note, "mime.htm", "<p>x</p>", 8), NOERROR);
  ASSERT_EQ(StoreMimeParts(
                note, "Body",
                {Prolog("multipart/mixed"),
                 BodyPart("Content-Type: text/html; charset=utf-8\r\n\r\n",
                          "<p>See the <b>logo</b>:</p>\r\n<img src=\"cid:logo@x\" alt=logo>"
                          "<img src=\"cid:chart@x\">\r\n<p>and the invoice.</p>"),
                 BodyPart("Content-Type: image/gif; name=logo.gif\r\nContent-Transfer-Encoding: base64\r\n"
                          "Content-ID: <logo@x>\r\nContent-Disposition: inline; filename=\"logo.gif\"\r\n\r\n",
                          ToBase64(kGif)),
                 BodyPart("Content-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n"
                          "Content-ID: <chart@x>\r\n\r\n",
                          ToBase64(Png())),
                 BodyPart("Content-Type: image/gif\r\nContent-Transfer-Encoding: base64\r\n"
                          "Content-Disposition: attachment; filename=\"photo.gif\"\r\n\r\n",
                          ToBase64(kGif)),
                 BodyPart("Content-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n"
                          "Content-Disposition: attachment; filename=\"invoice.pdf\"\r\n\r\n",
                          ToBase64(pdf)),
                 BodyPart("Content-Type: application/pdf\r\nContent-Disposition: attachment; "
                          "filename=\"big.pdf\"\r\n\r\n",
                          "mimepart6.dat", true)}),
            NOERROR);
  STATUS s = 1;
  NurvoRTItem* item = Bind(note, &s);
  EXPECT_EQ(s, NOERROR);
  EXPECT_EQ(item->IsConnected, 1);
  EXPECT_EQ(item->GetContainerType(), 0);
  ASSERT_EQ(item->DefaultChunk != nullptr, true);
  WORD type = 0;
  ASSERT_EQ(NSFItemInfo(note, "Body", 4, nullptr, &type, nullptr, nullptr), NOERROR);
  EXPECT_EQ(type, TYPE_COMPOSITE);

  const std::string records = Records(note);
  EXPECT_NE(records.find("\"See the \""), std::string::npos) << records;
  EXPECT_NE(records.find("\"and the invoice.\""), std::string::npos) << records;
  EXPECT_EQ(Count(records, "CDGRAPHIC"), 2u + 3u) << "two pictures and the three file icons\n" << records;
  for (const char* name : {"invoice.pdf", "big.pdf", "photo.gif"}) {
    EXPECT_NE(records.find(name), std::string::npos) << name << " has a hotspot\n" << records;
  }
  EXPECT_EQ(records.find("mimepart6.dat"), std::string::npos) << records;
  EXPECT_EQ(Attachment(note, "invoice.pdf"), pdf);
  EXPECT_EQ(Attachment(note, "big.pdf"), big);
  EXPECT_EQ(Attachment(note, "mimepart6.dat"), "<none>");
  EXPECT_EQ(Attachment(note, "photo.gif"), kGif);
  EXPECT_EQ(Attachment(note, "logo.gif"), "<none>") << "shown as a picture";
  EXPECT_EQ(Attachment(note, "mime.htm"), "<none>");
}

// A message of 1,001 files all named scan.pdf: each becomes an attachment
// of its own, in the sender's order (scan.pdf, scan_2.pdf ...
// scan_1001.pdf: copy names go on past scan_999.pdf), bytes equal, each
// with a hotspot.
TEST_F(MimeConversionTest, EveryFileOfOneNameKeepsANameOfItsOwn) {
  constexpr int kFiles = 1001;
  std::vector<KitMimePart> parts = {Prolog("multipart/mixed"),
                                    BodyPart("Content-Type: text/plain\r\n\r\n", "The scans.")};
  for (int n = 1; n <= kFiles; ++n) {
    parts.push_back(BodyPart("Content-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n"
                             "Content-Disposition: attachment; filename=\"scan.pdf\"\r\n\r\n",
                             ToBase64("%PDF-1.4 scan " + std::to_string(n))));
  }
  NOTEHANDLE note = Store(parts);
  STATUS s = 1;
  EXPECT_EQ(Bind(note, &s)->IsConnected, 1);
  EXPECT_EQ(s, NOERROR);
  // Each file's bytes by its item: a lookup by name per file would walk
  // the note a thousand times.
  std::map<std::string, std::string> files;
  for (const AttachmentRef& ref : NoteAttachments(note)) {
    std::string bytes;
    const auto collect = [](const BYTE* data, DWORD length, void* context) -> STATUS {
      static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), length);
      return NOERROR;
    };
    EXPECT_EQ(NSFNoteExtractWithCallback(note, ref.Item, nullptr, 0, collect, &bytes), NOERROR);
    EXPECT_TRUE(files.emplace(ref.StoredName, bytes).second) << ref.StoredName << " twice";
  }
  EXPECT_EQ(files.size(), static_cast<std::size_t>(kFiles));
  const std::string records = Records(note);
  for (int n = 1; n <= kFiles; ++n) {
    const std::string name = n == 1 ? "scan.pdf" : "scan_" + std::to_string(n) + ".pdf";
    EXPECT_EQ(files[name], "%PDF-1.4 scan " + std::to_string(n)) << name;
    EXPECT_NE(records.find(name), std::string::npos) << name << " has a hotspot";
  }
  EXPECT_EQ(LogCount("not attached"), 0) << Log();
}

// text/plain: the lines kept in pieces of at most 4000 bytes, plain 10pt;
// a charset other than UTF-8 and a body of 9000 bytes.
TEST_F(MimeConversionTest, PlainTextKeepsItsLines) {
  std::string line(89, 'a');
  std::string body;
  for (int i = 0; i < 100; ++i) body += line.substr(0, 88 - (i % 10)) + std::to_string(i % 10) + "\r\n";
  NOTEHANDLE note = Store({Prolog("multipart/mixed"), BodyPart("Content-Type: text/plain; charset=utf-8\r\n\r\n", body)});
  Bind(note);
  const std::string records = Records(note);
  std::string lines;
  for (int i = 0; i < 100; ++i) lines += line.substr(0, 88 - (i % 10)) + std::to_string(i % 10) + " \n";
  EXPECT_EQ(Text(note), lines);
  EXPECT_EQ(Count(records, "CDTEXT"), 200u + 1u + 2u) << "each line and its break, after the blank run; two "
                                                         "lines cut at a 4000-byte piece's end\n"
                                                      << records;

  NOTEHANDLE latin = Store({BodyPart("Content-Type: text/plain; charset=iso-8859-1\r\n\r\n", "caf\xe9 ol\xe9")});
  Bind(latin);
  EXPECT_EQ(Text(latin), nn::Utf8ToLmbcs("caf\u00e9 ol\u00e9"));
  NOTEHANDLE latinHtml = Store({BodyPart("Content-Type: text/html; charset=iso-8859-1\r\n\r\n", "<p>caf\xe9</p>")});
  Bind(latinHtml);
  EXPECT_EQ(Text(latinHtml), nn::Utf8ToLmbcs("caf\u00e9"));
}

// Shapes a mail reader shows as text become rich text and lose nothing: a
// file part whose name cannot be used and whose base64 body is cut short
// is kept as far as it decodes under a name made from its type (logged);
// a delivery report's status part is its text; an enclosed message gives
// its text when the message has none of its own, and stays on the note as
// a file; an inline file beside a plain text stays a file.
TEST_F(MimeConversionTest, MailShapesBecomeRichTextAndKeepTheirFiles) {
  const std::string pdf = "%PDF-1.4 cut";
  const std::string lunch = "Subject: Lunch\r\n\r\nNoon?";
  const std::string forwarded = "Subject: Fwd\r\nContent-Type: text/plain\r\n\r\nForwarded words";
  const std::string pdfType = "Content-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n";
  struct Case {
    const char* what;
    std::vector<KitMimePart> parts;
    const char* text;
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes
    const char* log;                                         // nullptr: none asked for
  } cases[] = {
      {"a file part with a broken name and a base64 body cut short",
       {Prolog("multipart/mixed"), BodyPart("Content-Type: text/plain\r\n\r\n", "The text is fine."),
        BodyPart(pdfType + "Content-Disposition: attachment; filename=\"report.pdf\r\n\r\n", ToBase64(pdf).substr(0, 14))},
       "The text is fine.",
       {{"file001.pdf", pdf.substr(0, 10)}},
       "file name '\"report.pdf' cannot be used; the file is called file001.pdf"},
      {"a delivery report of a status and the returned message",
       {Prolog("multipart/report"), BodyPart("Content-Type: message/delivery-status\r\n\r\n", "Action: failed"),
        BodyPart("Content-Type: message/rfc822\r\n\r\n", lunch)},
       "Action: failed",
       {{"file001.eml", lunch}},
       nullptr},
      {"an enclosed message only", {BodyPart("Content-Type: message/rfc822\r\n\r\n", forwarded)}, "Forwarded words",
       {{"file001.eml", forwarded}}, nullptr},
      {"an inline file beside a plain text",
       {Prolog("multipart/mixed"), BodyPart("Content-Type: text/plain\r\n\r\n", "Plain."),
        BodyPart(pdfType + "Content-Disposition: inline; filename=a.pdf\r\n\r\n", ToBase64(pdf))},
       "Plain.", {{"a.pdf", pdf}}, nullptr},
  };
  for (const Case& c : cases) {
    NOTEHANDLE note = Store(c.parts);
    STATUS s = 1;
    NurvoRTItem* item = Bind(note, &s);
    EXPECT_EQ(s, NOERROR) << c.what;
    EXPECT_EQ(item->IsConnected, 1) << c.what;
    EXPECT_NE(Text(note).find(c.text), std::string::npos) << c.what << "\n" << Records(note);
    for (const auto& [name, bytes] : c.files) {
      EXPECT_EQ(Attachment(note, name), bytes) << c.what << ": " << name;
      EXPECT_NE(Records(note).find(name), std::string::npos) << c.what << ": " << name << " has a hotspot";
    }
    if (c.log != nullptr) {
      EXPECT_EQ(LogCount(c.log), 1) << c.what << "\n" << Log();
    }
  }
}

// A message as sent, its body entity after the common header lines.
std::string Mail(const std::string& entity) {
  return "From: Dana Field <dana@partner.example>\r\nTo: jdoe@plenthorn.example\r\nSubject: shape\r\n"
         "MIME-Version: 1.0\r\n" +
         entity;
}

// A multipart entity of the parts (each its header lines, a blank line and
// its body), under boundary.
std::string Multipart(const std::string& type, const std::string& boundary, const std::vector<std::string>& parts) {
  std::string out = "Content-Type: " + type + "; boundary=\"" + boundary + "\"\r\n\r\n";
  for (const std::string& p : parts) out += "--" + boundary + "\r\n" + p + "\r\n";
  return out + "--" + boundary + "--\r\n";
}

std::string Plain(const std::string& text, const std::string& extra = "") {
  return "Content-Type: text/plain; charset=utf-8\r\n" + extra + "\r\n" + text;
}
std::string Html(const std::string& html) { return "Content-Type: text/html; charset=utf-8\r\n\r\n" + html; }

// Every part a sender sent survives the conversion: each text part a
// reader shows inline is in the page (the body first, the others appended
// in order), each other part a file of the note with its bytes (as
// Python's email decodes them), its name and a hotspot, a picture the
// HTML names by cid: shown; only a text alternative of the one shown is
// left out.
TEST_F(MimeConversionTest, EveryPartOfAMessageIsKept) {
  const std::string pdf = "%PDF-1.4 scanned page";
  const std::string png64 = ToBase64(Png());
  const std::string pngPart = "Content-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n";
  const std::string calendar = "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nSUMMARY:Review\r\nEND:VEVENT\r\n"
                               "END:VCALENDAR";
  struct Shape {
    const char* what;
    std::string raw;
    std::vector<std::string> shown;    // texts in the page
    std::vector<std::string> absent;   // texts left out
    // Each file: its name and the part whose bytes it holds: the first of
    // its content type not taken yet ("type#2": the second of the type).
    std::vector<std::pair<std::string, std::string>> files;
    std::size_t pictures = 0;
  };
  const std::vector<Shape> shapes = {
      {"a PDF named by its Content-Type alone",
       Mail(Multipart("multipart/mixed", "b1",
                      {Plain("Scan attached."), "Content-Type: application/pdf; name=\"scan.pdf\"\r\n"
                                                "Content-Transfer-Encoding: base64\r\n\r\n" +
                                                    ToBase64(pdf)})),
       {"Scan attached."}, {}, {{"scan.pdf", "application/pdf"}}},
      {"an unnamed octet stream",
       Mail(Multipart("multipart/mixed", "b1",
                      {Plain("Data attached."),
                       "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                           ToBase64(std::string("\x00\x01\x02\xff", 4))})),
       {"Data attached."}, {}, {{"file001.bin", "application/octet-stream"}}},
      {"a picture beside plain text",
       Mail(Multipart("multipart/mixed", "b1", {Plain("See the chart."), pngPart + "\r\n" + png64})),
       {"See the chart."}, {}, {{"file001.png", "image/png"}}},
      {"a picture no cid: names beside HTML",
       Mail(Multipart("multipart/related", "b1",
                      {Html("<p>The chart follows.</p>"), pngPart + "Content-ID: <unused@x>\r\n\r\n" + png64})),
       {"The chart follows."}, {}, {{"file001.png", "image/png"}}},
      {"two plain texts in mixed",
       Mail(Multipart("multipart/mixed", "b1", {Plain("My comment on it."), Plain("The forwarded words.")})),
       {"My comment on it.", "The forwarded words."}, {}, {}},
      {"html, a picture, html",
       Mail(Multipart("multipart/alternative", "a1",
                      {Plain("All of it as plain text."),
                       Multipart("multipart/mixed", "m1",
                                 {Html("<p>Before the photo.</p>"),
                                  pngPart + "Content-Disposition: inline; filename=\"photo.png\"\r\n\r\n" + png64,
                                  Html("<p>After the photo.</p>")})})),
       {"Before the photo.", "After the photo."}, {"All of it as plain text."}, {{"photo.png", "image/png"}}},
      {"html, a picture it shows, html",
       Mail(Multipart("multipart/related", "r1",
                      {Html("<p>Look:</p><img src=\"cid:pic@x\">"),
                       pngPart + "Content-ID: <pic@x>\r\n\r\n" + png64, Html("<p>Signed, Dana.</p>")})),
       {"Look:", "Signed, Dana."}, {}, {}, 1},
      {"a further HTML part that does not parse",
       Mail(Multipart("multipart/mixed", "b1", {Html("<p>The good part.</p>"), Html("<p <b>broken</b>")})),
       {"The good part."}, {}, {{"file001.html", "text/html#2"}}},
      {"a list footer after the alternatives",
       Mail(Multipart("multipart/mixed", "b1",
                      {Multipart("multipart/alternative", "a1",
                                 {Plain("The body as plain text."), Html("<p>The body as HTML.</p>")}),
                       Plain("To leave the list, write to us.", "Content-Disposition: inline\r\n")})),
       {"The body as HTML.", "To leave the list, write to us."}, {"The body as plain text."}, {}},
      {"mixed three deep, a text at each level",
       Mail(Multipart("multipart/mixed", "b1",
                      {Plain("Level one."),
                       Multipart("multipart/mixed", "b2",
                                 {Plain("Level two."), Multipart("multipart/mixed", "b3", {Plain("Level three.")})})})),
       {"Level one.", "Level two.", "Level three."}, {}, {}},
      {"a calendar reply beside plain text",
       Mail(Multipart("multipart/mixed", "b1",
                      {Plain("Accepted."), "Content-Type: text/calendar; method=REPLY; charset=utf-8\r\n\r\n" +
                                               calendar})),
       {"Accepted."}, {}, {{"file001.ics", "text/calendar"}}},
      {"a calendar as an alternative of plain text",
       Mail(Multipart("multipart/alternative", "a1",
                      {Plain("You are invited."), "Content-Type: text/calendar; method=REQUEST; charset=utf-8\r\n\r\n" +
                                                      calendar})),
       {"You are invited."}, {}, {{"file001.ics", "text/calendar"}}},
      {"a delivery report",
       Mail(Multipart("multipart/report; report-type=delivery-status", "r1",
                      {Plain("Your message could not be delivered."),
                       "Content-Type: message/delivery-status\r\n\r\nReporting-MTA: dns; mx.example\r\n\r\n"
                       "Final-Recipient: rfc822; nobody@example.org\r\nAction: failed\r\nStatus: 5.1.1\r\n",
                       "Content-Type: text/rfc822-headers\r\n\r\nFrom: jdoe@plenthorn.example\r\nSubject: Hello\r\n"})),
       {"Your message could not be delivered."}, {},
       {{"file001.txt", "message/delivery-status"}, {"file002.txt", "text/rfc822-headers"}}},
      {"a read report",
       Mail(Multipart("multipart/report; report-type=disposition-notification", "r1",
                      {Plain("Your message was displayed."),
                       "Content-Type: message/disposition-notification\r\n\r\nReporting-UA: reader.example\r\n"
                       "Final-Recipient: rfc822; jdoe@plenthorn.example\r\n"
                       "Disposition: manual-action/MDN-sent-manually; displayed\r\n"})),
       {"Your message was displayed."}, {}, {{"file001.txt", "message/disposition-notification"}}},
      {"a body kept elsewhere",
       Mail(Multipart("multipart/mixed", "b1",
                      {Plain("The file is on the server."),
                       "Content-Type: message/external-body; access-type=URL;\r\n URL=\"http://files.example/x.pdf\"\r\n"
                       "\r\nContent-Type: application/pdf\r\n\r\n"})),
       {"The file is on the server."}, {}, {{"file001.txt", "message/external-body"}}},
  };
  nlohmann::json specs = nlohmann::json::array();
  for (const Shape& shape : shapes) specs.push_back({{"raw_b64", ToBase64(shape.raw)}});
  std::string error;
  const std::vector<std::vector<KitMimePart>> messages = PythonMessageParts(specs, &error);
  if (messages.empty() && error.empty()) GTEST_SKIP() << "python3 is not available";
  ASSERT_EQ(messages.size(), shapes.size()) << error;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const Shape& shape = shapes[i];
    SCOPED_TRACE(shape.what);
    NOTEHANDLE note = Store(messages[i]);
    STATUS s = 1;
    EXPECT_EQ(Bind(note, &s)->IsConnected, 1);
    EXPECT_EQ(s, NOERROR);
    const std::string text = Text(note);
    const std::string records = Records(note);
    std::size_t last = 0;
    for (const std::string& t : shape.shown) {
      const std::size_t at = text.find(t);
      EXPECT_NE(at, std::string::npos) << t << "\n" << text;
      if (at != std::string::npos) {
        EXPECT_GE(at, last) << t << " comes in the sender's order\n" << text;
        last = at;
      }
    }
    for (const std::string& t : shape.absent) EXPECT_EQ(text.find(t), std::string::npos) << t << "\n" << text;
    std::vector<bool> taken(messages[i].size(), false);
    for (const auto& [name, part] : shape.files) {
      const std::string type = part.substr(0, part.find('#'));
      int skip = part.find('#') == std::string::npos ? 0 : std::stoi(part.substr(part.find('#') + 1)) - 1;
      std::size_t k = 0;
      while (k < messages[i].size() &&
             (taken[k] || messages[i][k].contentType != type || (skip > 0 && skip-- > 0))) {
        ++k;
      }
      ASSERT_LT(k, messages[i].size()) << type;
      taken[k] = true;
      EXPECT_EQ(Attachment(note, name), messages[i][k].data) << name;
      EXPECT_NE(records.find(" - " + name), std::string::npos) << name << " has a hotspot\n" << records;
    }
    AttachmentListEntry* list = nullptr;
    ListAttachments(Session(), note, 171, &list, 0);
    std::vector<std::string> held;
    for (const AttachmentListEntry* a = list; a != nullptr; a = a->Next) held.emplace_back(a->StoredName);
    FreeAttachmentList(list);
    EXPECT_EQ(held.size(), shape.files.size()) << "no file but the parts' own";
    EXPECT_EQ(Count(records, "CDGRAPHIC"), shape.pictures + shape.files.size()) << records;
  }
}

// A part the router kept in an attachment of its own naming (too long for
// its item) and whose headers name no file is a file named by its type,
// as the same part in its item would be; a further text kept so is in the
// page and its attachment gone.
TEST_F(MimeConversionTest, APartTheRouterKeptUnnamedIsNamedByItsType) {
  const std::string data(70000, '\x07');
  const std::string words = "The appended words kept in an attachment.";
  NOTEHANDLE note = NewNote(false);
  ASSERT_EQ(NSFNoteAttachMemory(note, "mimepart3.dat", data.data(), static_cast<DWORD>(data.size())), NOERROR);
  ASSERT_EQ(NSFNoteAttachMemory(note, "mimepart4.dat", Png().data(), static_cast<DWORD>(Png().size())), NOERROR);
  ASSERT_EQ(NSFNoteAttachMemory(note, "mimepart5.dat", words.data(), static_cast<DWORD>(words.size())), NOERROR);
  ASSERT_EQ(StoreMimeParts(note, "Body",
                           {Prolog("multipart/mixed"), BodyPart("Content-Type: text/plain\r\n\r\n", "See the data."),
                            BodyPart("Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n",
                                     "mimepart3.dat", true),
                            BodyPart("Content-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n\r\n",
                                     "mimepart4.dat", true),
                            BodyPart("Content-Type: text/plain\r\n\r\n", "mimepart5.dat", true)}),
            NOERROR);
  EXPECT_EQ(Bind(note)->IsConnected, 1);
  EXPECT_EQ(Attachment(note, "file001.bin"), data);
  EXPECT_EQ(Attachment(note, "file001.png"), Png());
  for (const char* gone : {"mimepart3.dat", "mimepart4.dat", "mimepart5.dat"}) {
    EXPECT_EQ(Attachment(note, gone), "<none>") << gone;
  }
  const std::string text = Text(note);
  EXPECT_LT(text.find("See the data."), text.find(words)) << text;
  const std::string records = Records(note);
  EXPECT_NE(records.find(" - file001.bin"), std::string::npos) << records;
  EXPECT_NE(records.find(" - file001.png"), std::string::npos) << records;
}

// Messages that stay MIME: an SVG part stops (14409, the note unchanged);
// HTML that does not parse keeps the message (0, logged, unbound).
TEST_F(MimeConversionTest, MessagesThatStayMime) {
  struct Case {
    const char* what;
    std::vector<KitMimePart> parts;
    STATUS status;
    const char* log;
  } cases[] = {
      {"svg",
       {Prolog("multipart/related"), BodyPart("Content-Type: text/html\r\n\r\n", "<p>x</p>"),
        BodyPart("Content-Type: image/svg+xml\r\nContent-ID: <s@x>\r\n\r\n", "<svg/>")},
       14409, nullptr},
      {"markup errors", {BodyPart("Content-Type: text/html\r\n\r\n", "<p <b>x</b>")}, NOERROR,
       "markup errors; the item stays MIME"},
  };
  for (const Case& c : cases) {
    NOTEHANDLE note = Store(c.parts);
    const std::vector<std::string> before = StoredItemValues(note, "Body");
    STATUS s = 1;
    NurvoRTItem* item = Bind(note, &s);
    EXPECT_EQ(s, c.status) << c.what;
    EXPECT_EQ(item->IsConnected, 0) << c.what;
    EXPECT_EQ(StoredItemValues(note, "Body"), before) << c.what;
    if (c.log != nullptr) {
      EXPECT_EQ(LogCount(c.log), 1) << c.what;
    }
  }
}

// A message that stays MIME is written as it stands: as MIME text, and
// under JSON= as the tree of its parts.
TEST_F(MimeConversionTest, AMessageThatStaysMimeIsWrittenFromItsParts) {
  NOTEHANDLE note = Store({BodyPart("Content-Type: text/html\r\n\r\n", "<p <b>x</b>")});
  NurvoRTItem* item = Bind(note);
  ASSERT_EQ(item->IsConnected, 0);
  auto write = [item](const char* options) {
    FILE* f = std::tmpfile();
    item->GenerateMIMEForRTItem(0, nullptr, nullptr, "HTML", options, 0, "", 0, nullptr, nullptr, nullptr, nullptr,
                                f, nullptr, nullptr);
    return StreamText(f);
  };
  EXPECT_NE(write("").find("<p <b>x</b>"), std::string::npos);
  EXPECT_EQ(item->LastStatus, NOERROR);
  const std::string text = write("JSON=Yes");
  EXPECT_EQ(item->LastStatus, NOERROR);
  const nlohmann::json tree = nlohmann::json::parse(text, nullptr, false);
  ASSERT_FALSE(tree.is_discarded()) << text;
  EXPECT_EQ(tree["content"], nlohmann::json::array({{{"contentType", "text/html"},
                                                     {"contentTransferEncoding", "8bit"},
                                                     {"content", "<p <b>x</b>"}}}))
      << text;
}

// A conversion that memory ran short for tells the program so through the
// engine's count of failed allocations, the one the tools check, whatever
// ran short: the HTML parser at any of its allocations, or the store's
// read of a body kept in an attachment. Never a cut conversion that passes
// for a message holding less, or no text part at all.
TEST_F(MimeConversionTest, AConversionThatRanOutOfMemoryIsCounted) {
  std::string html = "<html><body>";
  for (int i = 0; i < 40; ++i) html += "<p>Paragraph <b>" + std::to_string(i) + "</b> of the report.</p>\r\n";
  html += "</body></html>";
  auto message = [&](bool inAttachment) {
    NOTEHANDLE note = NewNote(false);
    if (inAttachment) {
      EXPECT_EQ(NSFNoteAttachMemory(note, "mimepart1.dat", html.data(), static_cast<DWORD>(html.size())), NOERROR);
    }
    EXPECT_EQ(StoreMimeParts(note, "Body",
                             {BodyPart("Content-Type: text/html; charset=utf-8\r\n\r\n",
                                       inAttachment ? "mimepart1.dat" : html, inAttachment)}),
              NOERROR);
    return note;
  };
  // With memory, nothing is counted and the text is all there.
  const DWORD free = AllocationFailures();
  for (bool inAttachment : {false, true}) {
    NOTEHANDLE note = message(inAttachment);
    EXPECT_EQ(Bind(note)->IsConnected, 1);
    EXPECT_NE(Text(note).find("Paragraph 39 of the report."), std::string::npos) << Text(note);
  }
  EXPECT_EQ(AllocationFailures(), free);

  // The parser's allocations fail one at a time, until the conversion
  // needs fewer than the one asked to fail.
  int cut = 0;
  for (std::uint32_t skip = 0;; skip = skip * 2 + 1) {
    SCOPED_TRACE("parser allocation " + std::to_string(skip));
    NOTEHANDLE note = message(false);
    const std::uint32_t parserBefore = ParserAllocationFailures();
    const DWORD before = AllocationFailures();
    FailNextParserAllocations(1, skip);
    Bind(note);
    FailNextParserAllocations(0);
    if (ParserAllocationFailures() == parserBefore) break;
    ++cut;
    EXPECT_NE(AllocationFailures(), before);
  }
  EXPECT_GT(cut, 3);

  // The store cannot read the attachment that keeps the body.
  NOTEHANDLE note = message(true);
  const DWORD before = AllocationFailures();
  nn::FailNextObjectReads(1);
  Bind(note);
  nn::FailNextObjectReads(0);
  EXPECT_NE(AllocationFailures(), before);
}

// An empty text/html part gives the blank item, bound, nothing appended.
TEST_F(MimeConversionTest, EmptyHtmlGivesTheBlankItem) {
  NOTEHANDLE note = Store({BodyPart("Content-Type: text/html\r\n\r\n", "")});
  NurvoRTItem* item = Bind(note);
  EXPECT_EQ(item->IsConnected, 1);
  const Bytes blank = BlankRecords();
  EXPECT_EQ(Records(note), DumpStream(std::string(blank.begin(), blank.end())));
}

}  // namespace
}  // namespace nntest

namespace nntest {
namespace {

class AttachmentSynchTest : public MimeConversionTest {
 protected:
  // Binds an item in MIME mode and runs the synchronisation; *changed.
  int Synchronize(NOTEHANDLE note, STATUS* status = nullptr) {
    items_.emplace_back(NewItem());
    EXPECT_EQ(items_.back()->ConnectMimeBackend(note, "Body", 0, nullptr), NOERROR);
    int changed = -1;
    STATUS s = items_.back()->SynchronizeAttachments(note, 171, &changed);
    if (status != nullptr) *status = s;
    return changed;
  }
  static std::vector<std::string> SynchList(NOTEHANDLE note) {
    std::vector<std::string> out;
    for (WORD i = 0; i < NSFItemGetTextListEntries(note, "$AFSynchAtt"); ++i) {
      char buffer[300] = {};
      const WORD n = NSFItemGetTextListEntry(note, "$AFSynchAtt", i, buffer, sizeof buffer);
      out.emplace_back(buffer, n);
    }
    return out;
  }
  // The Body's part values with from replaced by to (same length).
  static void Edit(NOTEHANDLE note, const std::string& from, const std::string& to) {
    std::vector<std::string> values = StoredItemValues(note, "Body");
    ASSERT_EQ(NSFItemDelete(note, "Body", 4), NOERROR);
    for (std::string& v : values) {
      for (std::size_t at = v.find(from); at != std::string::npos; at = v.find(from, at + to.size())) {
        v.replace(at, from.size(), to);
      }
      ASSERT_EQ(NSFItemAppend(note, 0, "Body", 4, TYPE_MIME_PART, v.data() + 2, static_cast<DWORD>(v.size() - 2)),
                NOERROR);
    }
  }
  static std::string Joined(NOTEHANDLE note) {
    std::string out;
    for (const std::string& v : StoredItemValues(note, "Body")) out += v;
    return out;
  }
};

// An attachment without a link gets one and a $AFSynchAtt entry; a second
// run changes nothing. A link whose name differs only in case is renamed to
// the attachment. An attachment $AFSynchAtt names whose link is gone is
// detached.
TEST_F(AttachmentSynchTest, LinksAndAttachmentsAgree) {
  NOTEHANDLE note = Store({Prolog("multipart/mixed"),
                           BodyPart("Content-Type: text/html; charset=utf-8\r\n\r\n", "<html><body><p>Hi</p></body></html>")});
  ASSERT_EQ(NSFNoteAttachMemory(note, "jo smith.pdf", "%PDF", 4), NOERROR);
  STATUS s = 1;
  EXPECT_EQ(Synchronize(note, &s), 1);
  EXPECT_EQ(s, NOERROR);
  EXPECT_EQ(SynchList(note), std::vector<std::string>{"jo smith.pdf"});
  const std::string first = Joined(note);
  EXPECT_NE(first.find("OpenAttachment/"), std::string::npos) << first;
  EXPECT_NE(first.find("/jo%20smith.pdf"), std::string::npos) << first;
  EXPECT_NE(first.find("<p>Hi</p>"), std::string::npos) << first;

  EXPECT_EQ(Synchronize(note), 0) << "the link names the attachment now";
  EXPECT_EQ(Joined(note), first);
  EXPECT_EQ(SynchList(note).size(), 1u);

  Edit(note, "/jo%20smith.pdf", "/JO%20SMITH.pdf");
  EXPECT_EQ(Synchronize(note), 1);
  EXPECT_NE(Joined(note).find("/jo%20smith.pdf"), std::string::npos) << Joined(note);
  EXPECT_EQ(Joined(note).find("JO%20SMITH"), std::string::npos);

  // Converted into rich text, the link is the attachment's one file hotspot.
  Bind(note);
  const std::string records = Records(note);
  EXPECT_EQ(Count(records, "CDHOTSPOTBEGIN"), 1u) << records;
  EXPECT_NE(records.find(" - jo smith.pdf"), std::string::npos) << records;
  EXPECT_EQ(Attachment(note, "jo smith.pdf"), "%PDF");

  NOTEHANDLE gone = Store({BodyPart("Content-Type: text/html\r\n\r\n", "<p>link removed</p>")});
  ASSERT_EQ(NSFNoteAttachMemory(gone, "old.pdf", "%PDF", 4), NOERROR);
  ASSERT_EQ(NSFItemAppendTextList(gone, "$AFSynchAtt", "OLD.PDF", 7, TRUE), NOERROR);
  const std::string before = Joined(gone);
  EXPECT_EQ(Synchronize(gone), 0);
  EXPECT_EQ(Attachment(gone, "old.pdf"), "<none>");
  EXPECT_EQ(Joined(gone), before);

  NOTEHANDLE plain = Store({BodyPart("Content-Type: text/plain\r\n\r\n", "no html")});
  EXPECT_EQ(Synchronize(plain), 0);
}

}  // namespace
}  // namespace nntest
