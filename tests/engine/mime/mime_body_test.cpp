// Message bodies from rich text, read back by Python's email package: the
// part tree the records call for, the text parts' charsets and encodings,
// attachment parts (bytes, names, types, the file-handling rule), the
// buffer form through the "ActOnText" cache, and mbox output.
#include "engine/mime/mime_body_fixture.h"

#include "chunk/host_callbacks.h"
#include "codec/attachment_output.h"
#include "codec/md5.h"
#include "session/attachment_services.h"
#include "session/link_icons.h"
#include "support/cd_builder.h"
#include "support/image_resource_kit.h"
#include "support/mime_part_items.h"
#include "support/run_program.h"

#include "nnotes/formula.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfitem.h"
#include "nnotes/ids.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace nntest {
namespace {

// -- structure --------------------------------------------------------------------------------

TEST_F(MimeBodyTest, TheRecordsDecideThePartTree) {
  // Trees are compared as "path type" text, so these serve as prefixes to which rows append their
  // extra parts. HTML sits in an alternative part even when it is the only form, and a file keeps
  // the related level in place even when there is no picture.
  const std::string alt = "1 multipart/alternative, 1.1 text/html";
  const std::string rel = "1 multipart/related, 1.1 multipart/alternative, 1.1.1 text/html";
  const std::string mixed = "1 multipart/mixed, 1.1 multipart/related, 1.1.1 multipart/alternative, "
                            "1.1.1.1 text/html, 1.2 application/pdf";
  // The row's lambda captures this array by reference, so it has to stay in scope until the loop
  // below has built the last memo.
  const DWORD link[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  struct Case {
    const char* what;
    std::function<void(CdBuilder&)> records;
    bool pdf;
    std::string options;
    // Null leaves the plain part out; a text/plain header line asks for one, which then comes
    // before the HTML as part 1.1.
    const char* plainHeader;
    std::string tree;
  };
  const std::vector<Case> cases = {
      {"text only", [](CdBuilder& b) { Para(b, "Hello"); }, false, "", nullptr, alt},
      {"plain part asked for", [](CdBuilder& b) { Para(b, "Hello"); }, false, "",
       "Content-type: text/plain; charset=\"us-ascii\"", "1 multipart/alternative, 1.1 text/plain, 1.2 text/html"},
      {"AltMimeField= naming the item itself", [](CdBuilder& b) { Para(b, "Hello"); }, false,
       "AltMimeField=body", nullptr, alt},
      {"a GIF", [](CdBuilder& b) { Para(b, "Look").Graphic(1, 1).Image(1, 1, 1, kGif); }, false, "", nullptr,
       rel + ", 1.2 image/gif"},
      // The link's icon is a part of its own, named by the rendered anchor.
      {"a document link", [&link](CdBuilder& b) { Para(b, "See").Link(link); }, false, "", nullptr,
       rel + ", 1.2 image/gif"},
      // A check-box list's bullets are the writer's pictures, each a part.
      {"a checked list",
       [](CdBuilder& b) {
         b.PabDef(2, {{"LeftMargin", 2160}, {"FirstLineLeftMargin", 2160}, {"Flags", 0x0400}, {"Flags2", 0x0002}});
         b.Paragraph().PabRef(2).Text(kPlain, "Done");
       },
       false, "", nullptr, rel + ", 1.2 image/gif"},
      {"checked and unchecked lists beside a GIF",
       [](CdBuilder& b) {
         // Styles 2 and 3 differ only in Flags2, which selects the bullet. The row therefore
         // expects three GIF parts: one for each kind of bullet and one for the picture in the
         // text.
         b.PabDef(2, {{"LeftMargin", 2160}, {"FirstLineLeftMargin", 2160}, {"Flags", 0x0400}, {"Flags2", 0x0002}});
         b.PabDef(3, {{"LeftMargin", 2160}, {"FirstLineLeftMargin", 2160}, {"Flags", 0x0400}, {"Flags2", 0x2000}});
         b.Paragraph().PabRef(2).Text(kPlain, "Done");
         b.Paragraph().PabRef(3).Text(kPlain, "To do").Graphic(1, 1).Image(1, 1, 1, kGif);
       },
       false, "", nullptr, rel + ", 1.2 image/gif, 1.3 image/gif, 1.4 image/gif"},
      {"a PDF hotspot", [](CdBuilder& b) { FileHotspot(Para(b, "Report"), "r.pdf"); }, true, "", nullptr, mixed},
      {"a GIF inside the PDF hotspot",
       [](CdBuilder& b) {
         // The length 6 is given because the literal's own zero byte would otherwise end the
         // string, leaving the hotspot's file name without its terminator. The picture lands in
         // the related part as 1.1.2 and the file outside it as 1.2.
         Para(b, "Report").HotspotBegin(4, 0, std::string("r.pdf\0", 6)).Graphic(1, 1).Image(1, 1, 1, kGif).HotspotEnd();
       },
       true, "", nullptr,
       "1 multipart/mixed, 1.1 multipart/related, 1.1.1 multipart/alternative, 1.1.1.1 text/html, "
       "1.1.2 image/gif, 1.2 application/pdf"},
  };
  // Messages are collected first and parsed in one batch; results come back in the same order, so
  // index i ties case, message and result together.
  std::vector<std::string> messages;
  for (const Case& c : cases) {
    CdBuilder b;
    Start(b);
    // Start has already defined and selected paragraph style 1, so a row only adds its own records
    // and may define further styles from 2 upwards.
    c.records(b);
    NOTEHANDLE note = Memo(b);
    // The file is attached before the item is bound and exported, so the hotspot's name finds its
    // bytes when the message is written.
    if (c.pdf) Attach(note, "r.pdf", "%PDF-1.4 tiny");
    NurvoRTItem* item = Bind(note);
    messages.push_back(Export(item, c.options, c.plainHeader));
    EXPECT_EQ(item->LastStatus, NOERROR) << c.what;
  }
  std::vector<MimeProbeResult> results = RunMimeProbes(messages);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const MimeProbeResult& r = results[i];
    ASSERT_EQ(r.status, 0) << c.what << r.error << messages[i];
    EXPECT_EQ(Tree(r), c.tree) << c.what << "\n" << messages[i];
    // Every cid: of the HTML has its part.
    std::set<std::string> ids;
    for (const auto& p : r.data["parts"]) {
      // Parts without a Content-ID have no string here and are left out. The stored IDs keep their
      // angle brackets, whereas the HTML writes the bare name after "cid:", so the two checks
      // below add or strip the brackets.
      if (p["cid"].is_string()) ids.insert(p["cid"].get<std::string>());
    }
    const std::string html = Part(r, "text/html") != nullptr ? Part(r, "text/html")->at("text").get<std::string>() : "";
    std::smatch m;
    // Each search restarts at the end of the previous match, which visits every reference once.
    // The character class stops at a quote, a blank or ">", so it works however the attribute is
    // quoted.
    for (auto at = html.cbegin(); std::regex_search(at, html.cend(), m, std::regex("cid:([^\"' >]+)"));
         at = m.suffix().first) {
      EXPECT_EQ(ids.count("<" + m[1].str() + ">"), 1u) << c.what << " cid:" << m[1];
    }
    // ... and every picture part is named by the HTML.
    for (const std::string& id : ids) {
      if (id.rfind("<ATTIMG_", 0) == 0) continue;  // an attachment's icon, named as the attachment handling says
      EXPECT_NE(html.find("cid:" + id.substr(1, id.size() - 2)), std::string::npos) << c.what << " " << id;
    }
    EXPECT_TRUE(r.data["defects"].empty()) << c.what << r.data["defects"].dump();
  }
}

TEST_F(MimeBodyTest, AStreamWithoutAFileIsSinglePartUntilTheRecordsAskForMore) {
  CdBuilder b;
  Start(b);
  Para(b, "Hello there");
  NurvoRTItem* item = Bind(Memo(b));
  // No plain header and no option is given, so this memo of text alone has nothing that calls for
  // a multipart message.
  std::string text = ToOwnStream(item);
  // MultiPart=Yes forces the alternative part, closed.
  std::string forced = ToOwnStream(item, "MultiPart=Yes");
  // An attachment alone gives the whole mixed tree.
  CdBuilder withFile;
  Start(withFile);
  FileHotspot(Para(withFile, "Report"), "r.pdf");
  NOTEHANDLE note = Memo(withFile);
  Attach(note, "r.pdf", "%PDF-1.4 tiny");
  std::string mixed = ToOwnStream(Bind(note));

  std::vector<MimeProbeResult> r = RunMimeProbes({text, forced, mixed});
  ASSERT_EQ(r[0].status, 0) << r[0].error;
  // The same text exported to a file gives a multipart/alternative around the HTML; in a stream it
  // stays one bare text/html part. The MultiPart=Yes message below regains the wrapper and must
  // also close it, which the empty defect list shows.
  EXPECT_EQ(Tree(r[0]), "1 text/html") << text;
  EXPECT_NE(Part(r[0], "text/html")->at("text").get<std::string>().find("Hello there"), std::string::npos);
  EXPECT_EQ(text.find("=_alt1"), std::string::npos) << "no boundary in a single part";
  EXPECT_EQ(Tree(r[1]), "1 multipart/alternative, 1.1 text/html");
  EXPECT_TRUE(r[1].data["defects"].empty()) << r[1].data["defects"].dump();
  EXPECT_EQ(Tree(r[2]), "1 multipart/mixed, 1.1 multipart/related, 1.1.1 multipart/alternative, 1.1.1.1 text/html, "
                        "1.2 application/pdf");
}

// -- charsets ---------------------------------------------------------------------------------

TEST_F(MimeBodyTest, TextPartsCarryTheirCharsetAndEncoding) {
  struct Case {
    // The UTF-8 row holds a dash and a euro sign, which ISO-8859-1 cannot express; the second row
    // keeps to characters of that charset, so both can be compared without loss.
    std::string text;
    std::string options;
    bool quotedPrintable;  // both parts
  };
  // AltMimeField= naming an item the note lacks asks for the plain part of
  // the item itself.
  const std::vector<Case> cases = {
      {"Grüße – naïve, 5 €", "charset=UTF-8 QuotedPrintable=Yes AltMimeField=Other", true},
      {"Grüße naïve, 5 Francs", "charset=iso-8859-1 AltMimeField=Other", false},
  };
  std::vector<std::string> messages;
  for (const Case& c : cases) {
    CdBuilder b;
    Start(b);
    // The run of 90 letters is longer than a quoted-printable line may be and forces a soft break.
    // The "=" of width=100 has to be escaped: left as it is, "=10" would decode to the single byte
    // 0x10 and the number would be damaged.
    Para(b, c.text + " " + std::string(90, 'w') + " width=100");
    messages.push_back(Export(Bind(Memo(b)), c.options));
  }
  std::vector<MimeProbeResult> results = RunMimeProbes(messages);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string& message = messages[i];
    const MimeProbeResult& r = results[i];
    ASSERT_EQ(r.status, 0) << r.error;
    ASSERT_EQ(Tree(r), "1 multipart/alternative, 1.1 text/plain, 1.2 text/html") << message;
    for (const char* type : {"text/plain", "text/html"}) {
      const std::string content = Part(r, type)->at("text").get<std::string>();
      // The parser has undone both encoding and charset by this point, so the UTF-8 literal can be
      // searched for in either row.
      EXPECT_NE(content.find(c.text), std::string::npos) << type << "\n" << message;
      EXPECT_NE(content.find("width=100"), std::string::npos) << type << "\n" << message;
    }
    if (!c.quotedPrintable) continue;
    // Checking starts at the blank line that ends the message header, so the limit of 76 is
    // applied to the lines of the parts and to their own headers, not to the message's fields.
    std::istringstream lines(message.substr(message.find("\n\n")));
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 76u) << line;
  }
}

// A base64 HTML part long enough for several flushes of the output buffer
// is read as one text: lines of at most 76 characters, strict decoding, and
// the HTML of the unencoded message, line ends aside. The encoding is named
// among the message options or among the HTML options only; the part's
// header names it either way.
TEST_F(MimeBodyTest, ABase64HtmlPartDecodesToTheUnencodedHtml) {
  CdBuilder b;
  Start(b);
  // 600 numbered paragraphs make the output long, and the numbers make every paragraph different,
  // so a piece lost or repeated between flushes shows up in the comparison.
  for (int i = 0; i < 600; ++i) Para(b, "Paragraph " + std::to_string(i) + " of a long body, some words more");
  NurvoRTItem* item = Bind(Memo(b));
  const std::string plain = Export(item, "", nullptr, "plain.eml");
  const std::string base64 = "ContentTransferEncoding=base64";
  // The first export passes the encoding as a message option, the second as an HTML option. All
  // exports come from the same item, and each goes to a file of its own.
  const std::vector<std::string> encoded = {Export(item, base64, nullptr, "message.eml"),
                                            Export(item, "", nullptr, "html.eml", base64)};
  const std::vector<MimeProbeResult> r = RunMimeProbes({plain, encoded[0], encoded[1]});
  ASSERT_EQ(r[0].status, 0) << r[0].error;
  // Encoded and plain output may break lines at different places, so CR and LF are removed on both
  // sides before comparing; all other characters have to match.
  auto oneLine = [](std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }), text.end());
    return text;
  };
  // validate=True makes Python reject any character outside the base64 alphabet, where a lenient
  // decoder would skip it. An overlong line or a bad character ends the program with a nonzero
  // status, which the assertion on decoded.status reports.
  const std::string check =
      "import sys, base64\n"
      "lines = sys.stdin.buffer.read().split(b'\\n')\n"
      "assert max(len(l) for l in lines) <= 76, 'line over 76'\n"
      "sys.stdout.buffer.write(base64.b64decode(b''.join(lines), validate=True))\n";
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    SCOPED_TRACE(i == 0 ? "message options" : "HTML options");
    const std::string& message = encoded[i];
    ASSERT_EQ(r[i + 1].status, 0) << r[i + 1].error;
    const nlohmann::json* html = Part(r[i + 1], "text/html");
    ASSERT_NE(html, nullptr) << message.substr(0, 2000);
    const std::string text = html->at("text").get<std::string>();
    // A lower bound on size keeps the comparison from passing on a message that was cut short in
    // all forms.
    EXPECT_GT(text.size(), 40000u);
    EXPECT_EQ(oneLine(text), oneLine(Part(r[0], "text/html")->at("text").get<std::string>()));
    // The part's own lines: the text between its header and the next boundary.
    const std::size_t header = message.find("Content-Transfer-Encoding: base64");
    ASSERT_NE(header, std::string::npos) << message.substr(0, 2000);
    // The body runs from just behind the blank line (+2 skips both line feeds) to the next line
    // that starts with "--". Base64 text has no hyphen, so that can only be a boundary.
    const std::size_t start = message.find("\n\n", header) + 2;
    const std::string body = message.substr(start, message.find("\n--", start) - start);
    WriteTextFile(DataFile("body.b64"), body);
    const ProgramResult decoded = RunProgram({"python3", "-c", check}, DataDir(), DataFile("body.b64"));
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    // The strict decoding and the email package must agree byte for byte on what the part holds.
    EXPECT_EQ(Md5Hex(decoded.out), html->at("md5").get<std::string>());
  }
}

// -- attachments ------------------------------------------------------------------------------

TEST_F(MimeBodyTest, AttachmentPartsDecodeToTheStoredBytes) {
  // The sizes sit around the line length of base64: 57 bytes encode to exactly 76 characters, one
  // full line, and 58 need a second line. 0 tests an empty file and 100000 a long one.
  const std::vector<std::size_t> sizes = {0, 1, 57, 58, 100000};
  CdBuilder b;
  Start(b);
  Para(b, "Files");
  for (std::size_t size : sizes) FileHotspot(b, "f" + std::to_string(size) + ".bin");
  NOTEHANDLE note = Memo(b);
  // The seed is the size plus one, so the check at the end can generate the same bytes again
  // without keeping them.
  for (std::size_t size : sizes) Attach(note, "f" + std::to_string(size) + ".bin", RandomBytes(size, size + 1));
  NurvoRTItem* item = Bind(note);
  WORD count = 0;
  std::string message = ToOwnStream(item, "", &count);
  // The empty file counts as well, so the result is 5.
  EXPECT_EQ(count, sizes.size());
  // A sound message logs nothing, hotspots that show no picture included.
  EXPECT_EQ(LogCount("MIME writer"), 0) << Log();
  MimeProbeResult r = RunMimeProbe(message);
  ASSERT_EQ(r.status, 0) << r.error;
  std::vector<const nlohmann::json*> files;
  for (const auto& p : r.data["parts"]) {
    // The list holds leaf parts only, and this memo has no pictures, so whatever is not the HTML
    // is an attachment, in the order of the hotspots.
    if (p["type"] != "text/html") files.push_back(&p);
  }
  ASSERT_EQ(files.size(), sizes.size()) << Tree(r);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const std::string bytes = RandomBytes(sizes[i], static_cast<unsigned>(sizes[i] + 1));
    EXPECT_EQ(files[i]->at("filename"), "f" + std::to_string(sizes[i]) + ".bin");
    EXPECT_EQ(files[i]->at("size"), sizes[i]);
    EXPECT_EQ(files[i]->at("md5"), Md5Hex(bytes)) << sizes[i];
  }
}

TEST_F(MimeBodyTest, AttachmentNamesAndTypes) {
  struct Case {
    const char* stored;
    const char* display;  // "" the stored name
    const char* filename; // under policy=default
    const char* type;
  };
  // The third row mixes both kinds of path separator, and only what follows the last one, q1.pdf,
  // may remain. In the fourth the line break is dropped but the quotes stay, which joins the two
  // halves into one name. The type follows the extension whatever its case: notes.TXT is
  // text/plain.
  const std::vector<Case> cases = {
      {"Übersicht 2024.xlsx", "", "Übersicht 2024.xlsx",
       "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"notes.TXT", "", "notes.TXT", "text/plain"},
      {"a.pdf", "C:\\Users\\ann\\Reports/q1.pdf", "q1.pdf", "application/pdf"},
      {"b.pdf", "say \"hi\"\r\nX-Injected: 1.pdf", "say \"hi\"X-Injected: 1.pdf", "application/pdf"},
  };
  CdBuilder b;
  Start(b);
  Para(b, "Files");
  for (const Case& c : cases) FileHotspot(b, c.stored, c.display);
  NOTEHANDLE note = Memo(b);
  for (const Case& c : cases) Attach(note, c.stored, "data");
  std::string message = ToOwnStream(Bind(note));
  MimeProbeResult r = RunMimeProbe(message);
  ASSERT_EQ(r.status, 0) << r.error;
  // The display name contains a CR LF followed by what looks like a header field; no line of the
  // message may start with it.
  EXPECT_EQ(message.find("\nX-Injected"), std::string::npos) << message;
  std::vector<const nlohmann::json*> files;
  for (const auto& p : r.data["parts"]) {
    if (p["type"] != "text/html") files.push_back(&p);
  }
  ASSERT_EQ(files.size(), cases.size()) << Tree(r) << message;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(files[i]->at("filename"), cases[i].filename) << message;
    EXPECT_EQ(files[i]->at("filename_compat"), cases[i].filename);
    EXPECT_EQ(files[i]->at("type"), cases[i].type);
    // The stored name finds the bytes and the display name only labels the part, so each file must
    // still give the content it was attached with.
    EXPECT_EQ(files[i]->at("md5"), Md5Hex("data"));
  }
  // The encoded word stands inside the quotes, which the default policy notes.
  ASSERT_FALSE(files[0]->at("disposition_defects").empty());
  for (const auto& defect : files[0]->at("disposition_defects")) EXPECT_EQ(defect, "InvalidHeaderDefect");
}

TEST_F(MimeBodyTest, FileHandlingDecidesWhetherAFileCarriesTheAttachments) {
  CdBuilder b;
  Start(b);
  FileHotspot(Para(b, "Report"), "r.pdf");
  NOTEHANDLE note = Memo(b);
  Attach(note, "r.pdf", "%PDF-1.4 tiny");
  NurvoRTItem* item = Bind(note);
  struct Case {
    const char* file;
    const char* options;
    bool attached;
  };
  // The target's extension sets the default: .mht leaves attachments out and .eml carries them.
  // FileHandling= overrides it either way, as PLACE does for b.mht and DISK for d.eml.
  const std::vector<Case> cases = {{"a.mht", "", false},
                                   {"b.mht", "FileHandling=PLACE", true},
                                   {"c.eml", "", true},
                                   {"d.eml", "FileHandling=DISK", false}};
  std::vector<std::string> messages;
  for (const Case& c : cases) messages.push_back(Export(item, c.options, nullptr, c.file));
  std::vector<MimeProbeResult> results = RunMimeProbes(messages);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const MimeProbeResult& r = results[i];
    ASSERT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(Part(r, "application/pdf") != nullptr, c.attached) << c.file << " " << c.options;
    // Leaving the file out must also leave a well-formed message, without a boundary that
    // announces a part that never comes.
    EXPECT_TRUE(r.data["defects"].empty()) << c.file << r.data["defects"].dump();
  }
}

TEST_F(MimeBodyTest, AMissingAttachmentGivesNoPartAndTheRestIsWritten) {
  CdBuilder b;
  Start(b);
  Para(b, "Files");
  FileHotspot(b, "gone.pdf");
  FileHotspot(b, "here.pdf");
  NOTEHANDLE note = Memo(b);
  // Only the second of the two names is attached, so the first hotspot points at nothing while the
  // next one still has to be served.
  Attach(note, "here.pdf", "present");
  NurvoRTItem* item = Bind(note);
  WORD count = 0;
  MimeProbeResult r = RunMimeProbe(ToOwnStream(item, "", &count));
  ASSERT_EQ(r.status, 0) << r.error;
  // The call reports the missing file through its status and one log line, although it writes the
  // message to the end. A caller cannot take a bad status to mean that there is no output.
  EXPECT_EQ(item->LastStatus, nnstatus::kMissingArgument);
  EXPECT_EQ(LogCount("'gone.pdf'"), 1);
  // Both hotspots are counted, the one without a file too, so this number can be larger than the
  // number of attachment parts written.
  EXPECT_EQ(count, 2);
  EXPECT_EQ(Tree(r), "1 multipart/mixed, 1.1 multipart/related, 1.1.1 multipart/alternative, 1.1.1.1 text/html, "
                     "1.2 application/pdf");
  EXPECT_EQ(Part(r, "application/pdf")->at("filename"), "here.pdf");
}

// Files no hotspot names (kept beside the body, as agents and older
// clients keep them) follow the hotspots' files, once each and in item
// order, in every form of the message: a stream, a file, the "ActOnText"
// cache the journal attaches, the note itself. Link icons, a document-link
// file the link conversion attached, a picture the body shows from an
// attachment and, under UseAttachedImages=, pictures by name are no parts;
// a file export under FileHandling=DISK carries none.
TEST_F(MimeBodyTest, FilesNoHotspotNamesFollowTheHotspotsFilesOnce) {
  CdBuilder b;
  Start(b);
  FileHotspot(Para(b, "Report"), "report.pdf");
  LeBytes storage;  // a picture kept in the attachment chart.gif
  // The record names the attachment that holds the picture. That link is the reason chart.gif is
  // absent from every expected list below.
  storage.W(1).W(0).W(0).W(9).Zeros(12).Str("chart.gif").Zeros(1);
  Para(b, "Chart").Graphic(10, 10).Opaque(0xFFC4, storage);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"agenda.txt", "1. Figures\n2. Travel\n"}, {"report.pdf", "%PDF-1.4 report"}, {"chart.gif", kGif},
      {"doclink.icon.gif", kGif},                {"photo.jpg", "\xFF\xD8 jpeg"},     {"minutes.doc", "minutes"},
      {"Link1.ndl", "<NDL>\n</NDL>\n"}};
  NOTEHANDLE note = Memo(b);
  for (const auto& [name, bytes] : files) Attach(note, name, bytes);
  // A name not in the list gives an empty string, so an unexpected part fails the MD5 comparison
  // unless it is empty, and fails the list comparison in any case.
  auto bytesOf = [&](const std::string& name) {
    for (const auto& [n, bytes] : files) {
      if (n == name) return bytes;
    }
    return std::string();
  };
  NurvoRTItem* item = Bind(note);

  struct Target {
    const char* name;
    std::vector<std::string> expected;  // the attachment parts, in order
  };
  // report.pdf is attached second but comes first, because a hotspot names it; the other three
  // keep the order in which they were attached. UseAttachedImages=Yes takes photo.jpg out as a
  // picture by its name.
  const std::vector<std::string> all = {"report.pdf", "agenda.txt", "photo.jpg", "minutes.doc"};
  const std::vector<Target> targets = {{"stream", all},
                                       {"stream UseAttachedImages=Yes", {"report.pdf", "agenda.txt", "minutes.doc"}},
                                       {"file", all},
                                       {"file FileHandling=DISK", {}},
                                       {"ActOnText cache", all},
                                       {"note", all}};
  std::vector<std::string> messages;
  for (const Target& t : targets) {
    const std::string name = t.name;
    if (name == "stream") {
      messages.push_back(ToOwnStream(item));
    } else if (name == "stream UseAttachedImages=Yes") {
      messages.push_back(ToOwnStream(item, "UseAttachedImages=Yes"));
    } else if (name == "file") {
      messages.push_back(Export(item));
    } else if (name == "file FileHandling=DISK") {
      messages.push_back(Export(item, "FileHandling=DISK", nullptr, "d.eml"));
    } else if (name == "ActOnText cache") {
      // The buffer is far smaller than a large message, and no routine is given to take the
      // pieces, so the text gathers in the session's "ActOnText" cache. Attaching that cache to an
      // empty note and reading it back shows what a receiver would get.
      std::vector<char> buffer(4096);
      DWORD length = static_cast<DWORD>(buffer.size());
      item->GenerateMIMEForRTItem(0, nullptr, nullptr, "HTML", "", 0, "", 0, buffer.data(), &length, nullptr,
                                  nullptr, nullptr, nullptr);
      NOTEHANDLE target = NewNote(false);
      ASSERT_EQ(AttachCachedOutput(Session(), Db(), target, note, "m.eml", "ActOnText"), NOERROR);
      BYTE* stored = nullptr;
      DWORD storedLength = 0;
      ASSERT_EQ(ReadAttachment(target, "m.eml", &stored, &storedLength, 0), NOERROR);
      messages.emplace_back(reinterpret_cast<char*>(stored), storedLength);
      // ReadAttachment hands over memory that the caller must release with free; the text has been
      // copied into messages before that.
      std::free(stored);
    } else {
      // This target has to stay last: it turns the Body item into MIME parts, and the other
      // targets need it as rich text.
      item->ConvertToMIME("Body", nullptr, nullptr, "HTML", "", 0, "", 0, nullptr);
      messages.push_back("MIME-Version: 1.0\n" + StoredAsText(Session(), note));
    }
    EXPECT_EQ(item->LastStatus, NOERROR) << name;
  }
  std::vector<MimeProbeResult> results = RunMimeProbes(messages);
  ASSERT_EQ(results.size(), targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    SCOPED_TRACE(targets[i].name);
    const MimeProbeResult& r = results[i];
    ASSERT_EQ(r.status, 0) << r.error << messages[i];
    EXPECT_TRUE(r.data["defects"].empty()) << r.data["defects"].dump();
    std::vector<std::string> parts;
    for (const auto& p : r.data["parts"]) {
      // The HTML and the inline picture carry no file name and are skipped, so the list compares
      // attachments only.
      if (!p["filename"].is_string()) continue;
      const std::string filename = p["filename"];
      parts.push_back(filename);
      EXPECT_EQ(p["md5"], Md5Hex(bytesOf(filename))) << filename;
    }
    EXPECT_EQ(parts, targets[i].expected) << Tree(r);
  }
}

// A message that arrived as MIME keeps a large file in an attachment of a
// name of the router's own (mimepartN.dat: the sender's name was too long
// for it, or the mail was routed before it kept the sender's). Another
// rich-text item of that note written as a message carries the file as
// one no hotspot names: under the name its part gives, not the stored one;
// a file no part names keeps its own.
TEST_F(MimeBodyTest, AFileNoHotspotNamesGoesOutUnderItsPartsName) {
  const std::string longName = "Quarterly-figures-of-the-northern-region-final-and-approved-2024.pdf";
  const std::string pdf = "%PDF-1.4 " + RandomBytes(70000, 11);
  NOTEHANDLE note = NewNote(false);
  SetText(note, "From", "dana@partner.example");
  SetText(note, "Subject", "Figures");
  // The second part keeps its content in the attachment mimepart2.dat and gives the sender's long
  // name in its header. That pairing is the only place where the stored name and the real one
  // meet.
  ASSERT_EQ(StoreMimeParts(note, "Body",
                           {BodyPart("Content-Type: text/plain\r\n\r\n", "See the figures.\r\n"),
                            BodyPart("Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"" +
                                         longName + "\"\r\n\r\n",
                                     "mimepart2.dat", true)}),
            NOERROR);
  CdBuilder b;
  Start(b);
  Para(b, "The figures are attached.");
  const std::string value = b.Stream();
  // The records go into a second item, "Text", because Body is already taken by the stored MIME
  // parts.
  AppendComposite(note, "Text", Bytes(value.begin(), value.end()));
  Attach(note, "mimepart2.dat", pdf);
  Attach(note, "agenda.txt", "1. Figures\n");
  item_ = std::make_unique<NurvoRTItem>(Session());
  // The item is connected to "Text" by name, so the writer renders that item, while the
  // attachments belong to the whole note.
  ASSERT_EQ(item_->ConnectBackend(note, "Text", 0), NOERROR);
  const std::string message = ToOwnStream(item_.get());
  ASSERT_EQ(item_->LastStatus, NOERROR);
  const MimeProbeResult r = RunMimeProbe(message);
  ASSERT_EQ(r.status, 0) << r.error << message;
  std::vector<std::string> files;
  for (const auto& p : r.data["parts"]) {
    if (p["filename"].is_string()) files.push_back(p["filename"]);
  }
  // The order is that of attaching, and only the first name changes: no part mentions agenda.txt,
  // so it goes out under the name it is stored with.
  EXPECT_EQ(files, (std::vector<std::string>{longName, "agenda.txt"})) << Tree(r);
  const nlohmann::json* file = Part(r, "application/pdf");
  ASSERT_NE(file, nullptr) << Tree(r);
  EXPECT_EQ(file->at("md5"), Md5Hex(pdf));
}

// A memo of plain text whose file no hotspot shows: the file makes the
// message mixed, in a stream and in the note alike.
TEST_F(MimeBodyTest, AFileBesideAPlainBodyMakesTheMessageMixed) {
  CdBuilder b;
  Start(b);
  Para(b, "The agenda for Monday is attached.");
  NOTEHANDLE note = Memo(b);
  const std::string agenda = "1. Figures\n2. Travel\n";
  Attach(note, "agenda.txt", agenda);
  NurvoRTItem* item = Bind(note);
  // The stream is taken before ConvertToMIME rewrites Body, so both forms start from the same rich
  // text.
  const std::string streamed = ToOwnStream(item);
  item->ConvertToMIME("Body", nullptr, nullptr, "HTML", "", 0, "", 0, nullptr);
  std::vector<MimeProbeResult> r = RunMimeProbes({streamed, "MIME-Version: 1.0\n" + StoredAsText(Session(), note)});
  for (const MimeProbeResult& message : r) {
    ASSERT_EQ(message.status, 0) << message.error;
    // There is no picture, yet the related level is present, just as in the trees of messages
    // whose file has a hotspot. The second text part is the attachment, not a plain version of the
    // body.
    EXPECT_EQ(Tree(message), "1 multipart/mixed, 1.1 multipart/related, 1.1.1 multipart/alternative, "
                             "1.1.1.1 text/html, 1.2 text/plain");
    const nlohmann::json* file = Part(message, "text/plain");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->at("filename"), "agenda.txt");
    EXPECT_EQ(file->at("md5"), Md5Hex(agenda));
  }
}

// -- inline images ----------------------------------------------------------------------------

TEST_F(MimeBodyTest, InlineImagesDecodeToTheirBytesUnderUpperCaseContentIds) {
  // Only the leading signatures are real; everything after them is random. Matching MD5 sums
  // therefore show that the writer passes image bytes through without interpreting or altering
  // them.
  const std::string gif = "GIF89a" + RandomBytes(25000 - 6, 3);
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + RandomBytes(3000, 4);
  CdBuilder b;
  Start(b);
  Para(b, "Pictures").Graphic(10, 10).Image(1, 10, 10, gif);  // three segments
  // This picture is built record by record with kind 3, as one segment, where the GIF before it
  // uses kind 1. The kind returns as the digit at the start of the Content-ID.
  Para(b, "and").Graphic(10, 10).ImageHeader(3, 10, 10, 0, 0).ImageSize(static_cast<DWORD>(png.size()), 1)
      .ImageSegment(png);
  // Inside a file hotspot a picture is the hotspot's icon, not an inline image.
  Para(b, "file").HotspotBegin(4, 0, std::string("r.pdf\0", 6)).Graphic(1, 1).Image(1, 1, 1, kGif).HotspotEnd();
  NOTEHANDLE note = Memo(b);
  Attach(note, "r.pdf", "%PDF-1.4 tiny");
  NurvoRTItem* item = Bind(note);
  std::string message = Export(item);

  // DataImages= leaves images up to its limit to the HTML.
  CdBuilder small;
  Start(small);
  // The six signature bytes count too: 6 + 294 is 300, exactly at the limit, and 6 + 295 is one
  // over. The first picture stays in the HTML and only the second becomes a part.
  Para(small, "a").Graphic(1, 1).Image(1, 1, 1, "GIF89a" + RandomBytes(294, 5));  // 300 bytes
  Para(small, "b").Graphic(1, 1).Image(1, 1, 1, "GIF89a" + RandomBytes(295, 6));  // 301 bytes
  NurvoRTItem* smallItem = Bind(Memo(small));
  std::string limited = Export(smallItem, "", nullptr, "small.eml", "DataImages=300");

  std::vector<MimeProbeResult> r = RunMimeProbes({message, limited});
  ASSERT_EQ(r[0].status, 0) << r[0].error;
  EXPECT_EQ(Tree(r[0]), "1 multipart/mixed, 1.1 multipart/related, 1.1.1 multipart/alternative, "
                        "1.1.1.1 text/html, 1.1.2 image/gif, 1.1.3 image/png, 1.1.4 image/gif, "
                        "1.2 application/pdf")
      << message;
  // The hotspot's icon is the part of the first file attachment's icon.
  const nlohmann::json& icon = r[0].data["parts"][3];
  // The list holds leaf parts only: the HTML is 0, the GIF 1, the PNG 2, this icon 3 and the PDF
  // 4. The icon is a GIF as well, so looking it up by type would return the first picture.
  EXPECT_EQ(icon["cid"], "<ATTIMG_1>");
  EXPECT_EQ(icon["md5"], Md5Hex(kGif));
  const nlohmann::json* gifPart = Part(r[0], "image/gif");
  const nlohmann::json* pngPart = Part(r[0], "image/png");
  ASSERT_TRUE(gifPart != nullptr && pngPart != nullptr);
  EXPECT_EQ(gifPart->at("md5"), Md5Hex(gif));
  EXPECT_EQ(pngPart->at("md5"), Md5Hex(png));
  for (const nlohmann::json* part : {gifPart, pngPart}) {
    const std::string id = part->at("cid").get<std::string>();
    // After the kind come six decimal digits, six hex digits and sixteen more hex digits, with
    // letters in upper case only. Both pictures follow the same pattern, so the kind and the
    // digits are all that tell them apart.
    EXPECT_TRUE(std::regex_match(id, std::regex("<_[13]_[0-9]{6}[0-9A-F]{6}[0-9A-F]{16}>"))) << id;
  }
  EXPECT_EQ(gifPart->at("cid").get<std::string>().substr(0, 3), "<_1");
  EXPECT_EQ(pngPart->at("cid").get<std::string>().substr(0, 3), "<_3");

  ASSERT_EQ(r[1].status, 0) << r[1].error;
  EXPECT_EQ(Tree(r[1]), "1 multipart/related, 1.1 multipart/alternative, 1.1.1 text/html, 1.2 image/gif");
  // The size identifies the part as the picture over the limit; the one of 300 bytes would satisfy
  // the tree comparison just as well.
  EXPECT_EQ(Part(r[1], "image/gif")->at("size"), 301);
}

// Image resources named by the text: one part each, under the Content-ID
// the HTML refers to, found in the note's database or the mail template,
// or in the database the note's $SourceDbPath names; a name twice gives
// one part, bitmaps and missing resources none.
TEST_F(MimeBodyTest, ImageResourcesArePartsUnderTheirNames) {
  const std::string logo = "GIF89a" + RandomBytes(3000, 11);
  const std::string icon = std::string("\x89PNG\r\n\x1a\n", 8) + RandomBytes(500, 12);
  const std::string fromSource = "GIF89a" + RandomBytes(200, 13);
  const std::string fromTemplate = "GIF89a" + RandomBytes(100, 14);
  MakeImageResource(Db(), "logo.gif", logo);
  // PNG bytes under a name that says GIF: the bytes decide.
  MakeImageResource(Db(), "pics/icon.gif", icon);
  MakeImageResource(Db(), "LOGO.BMP", logo);
  // Two more databases each get one resource under a name found nowhere else, so a part of that
  // name proves where the writer looked. Each handle is closed here, and the writer has to open
  // the databases itself.
  for (const char* other : {"source.nsf", "mailtpl.nsf"}) {
    ASSERT_EQ(NSFDbCreate(other, DBCLASS_NOTEFILE, FALSE), NOERROR);
    DBHANDLE db = NULLHANDLE;
    ASSERT_EQ(NSFDbOpen(other, &db), NOERROR);
    const bool source = other == std::string("source.nsf");
    MakeImageResource(db, source ? "source.gif" : "template.gif", source ? fromSource : fromTemplate);
    NSFDbClose(db);
  }
  SetIni("ZELKMailTemplate", "mailtpl.nsf");
  CdBuilder own;
  Start(own);
  Para(own, "Resources");
  // Six names lead to three parts: "logo.gif|alias" is logo.gif again, the bitmap's name gives
  // none, and missing.gif exists nowhere. template.gif is found only through the mail template
  // setting.
  for (const char* name : {"logo.gif", "pics/icon.gif", "logo.gif|alias", "LOGO.BMP", "template.gif", "missing.gif"}) {
    ResourcePicture(own, name);
  }
  // A damaged link (its name runs past the record) is passed over.
  own.Add(0x0099, {}).Add(0xFFF6, {{"Kind", 3}, {"Class", 19}, {"DataLength", 200}}, std::string(8, '\0') + "x");
  CdBuilder copied;
  ResourcePicture(Para(Start(copied), "Copied"), "source.gif");
  NOTEHANDLE copiedNote = Memo(copied);
  // Nothing stands before "!!", where a Notes path names its server, so the path means a local
  // database. The note is saved again because the item was added after Memo had stored it.
  SetText(copiedNote, "$SourceDbPath", "!!source.nsf");
  ASSERT_EQ(NSFNoteUpdate(copiedNote, 0), NOERROR);
  const std::vector<std::string> messages = {Export(Bind(Memo(own))), Export(Bind(copiedNote), "", nullptr, "c.eml")};
  const std::vector<MimeProbeResult> r = RunMimeProbes(messages);
  for (const MimeProbeResult& one : r) ASSERT_EQ(one.status, 0) << one.error;
  EXPECT_EQ(Tree(r[0]), "1 multipart/related, 1.1 multipart/alternative, 1.1.1 text/html, 1.2 image/gif, "
                        "1.3 image/png, 1.4 image/gif")
      << messages[0];
  EXPECT_EQ(Tree(r[1]), "1 multipart/related, 1.1 multipart/alternative, 1.1.1 text/html, 1.2 image/gif")
      << messages[1];
  const struct {
    std::size_t message;
    std::size_t part;
    const char* cid;
    std::string bytes;
  } expected[] = {{0, 1, "<logo.gif>", logo},
                  {0, 2, "<pics_icon.gif>", icon},
                  {0, 3, "<template.gif>", fromTemplate},
                  {1, 1, "<source.gif>", fromSource}};
  // Part 0 is the HTML, so pictures start at 1. A slash in a resource name becomes an underscore
  // in the Content-ID, as in pics_icon.gif, and the same change must be made in the HTML for the
  // reference to hold.
  for (const auto& e : expected) {
    const nlohmann::json& parts = r[e.message].data["parts"];
    ASSERT_LT(e.part, parts.size());
    EXPECT_EQ(parts[e.part]["cid"], e.cid);
    EXPECT_EQ(parts[e.part]["md5"], Md5Hex(e.bytes)) << e.cid;
  }
  // The HTML refers to each part; only the bitmap and the missing resource
  // stay without one.
  const std::string html = Part(r[0], "text/html")->at("text").get<std::string>();
  // A reference is written even where no part follows, so LOGO.BMP and missing.gif must still
  // appear in the HTML.
  for (const char* cid : {"cid:logo.gif", "cid:pics_icon.gif", "cid:template.gif", "cid:LOGO.BMP", "cid:missing.gif"}) {
    EXPECT_NE(html.find(cid), std::string::npos) << cid << "\n" << html;
  }
  EXPECT_EQ(LogCount("image resource 'missing.gif' is not found"), 1) << Log();
  EXPECT_GE(LogCount("Corrupt record skipped"), 1) << Log();
}

// Image resources whose names a formula computes on the note: the part
// carries the computed name as its Content-ID, the same name the HTML's
// cid: gives; a formula giving no name gives no part.
TEST_F(MimeBodyTest, ImageResourcesNamedByAFormulaAreThePartsTheHtmlRefersTo) {
  const std::string brand = "GIF89a" + RandomBytes(700, 21);
  MakeImageResource(Db(), "pics/brand.gif", brand);
  auto Compile = [](const char* source) {
    FORMULAHANDLE h = NULLHANDLE;
    WORD length = 0;
    EXPECT_EQ(NSFFormulaCompile(nullptr, 0, source, static_cast<WORD>(std::strlen(source)), &h, &length, nullptr,
                                nullptr, nullptr, nullptr, nullptr),
              NOERROR);
    // A compiled formula is binary and may contain zero bytes, so the copy takes the returned
    // length. It has to be made while the handle is locked, because the pointer is no longer valid
    // after the unlock and the memory is freed right after.
    std::string bytes(static_cast<const char*>(OSLockObject(h)), length);
    OSUnlockObject(h);
    OSMemFree(h);
    return bytes;
  };
  CdBuilder b;
  Para(Start(b), "Computed");
  // The last argument, 1, marks the name as a compiled formula and not as plain text.
  ResourcePicture(b, Compile("Brand + \".gif\""), 1);
  ResourcePicture(b, Compile("Brand + \".gif|alias\""), 1);  // the same resource: one part
  ResourcePicture(b, Compile("\"\""), 1);
  NOTEHANDLE note = Memo(b);
  // The formula gives "pics/brand" + ".gif", which is the resource's name; the Content-ID then
  // shows the slash as an underscore. The item must be saved on the note before export, since the
  // formula reads it from there.
  SetText(note, "Brand", "pics/brand");
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NurvoRTItem* item = Bind(note);
  const std::string message = Export(item);
  EXPECT_NE(item->LastStatus, nnstatus::kUnsupported);
  const MimeProbeResult r = RunMimeProbe(message);
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_EQ(Tree(r), "1 multipart/related, 1.1 multipart/alternative, 1.1.1 text/html, 1.2 image/gif") << message;
  const nlohmann::json* part = Part(r, "image/gif");
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->at("cid"), "<pics_brand.gif>");
  EXPECT_EQ(part->at("md5"), Md5Hex(brand));
  const std::string html = Part(r, "text/html")->at("text").get<std::string>();
  EXPECT_NE(html.find("cid:pics_brand.gif"), std::string::npos) << html;
  // Of the three pictures only the one whose formula returns an empty string is logged; the
  // repeated name is no error.
  EXPECT_EQ(LogCount("named by a formula gets no part"), 1) << Log();
}

// Legacy bitmaps become GIF image records before the message is written:
// the content ID the HTML gives the picture names its GIF part. With
// CVTB=No the bitmap stays as stored and gets no part.
// Expand and collapse blocks show the section twisty: one part for the
// message under the Content-ID their images name, whatever the number of
// sections; styled bars draw their triangle as text and get none.
TEST_F(MimeBodyTest, SectionIconsAreOneTwistyPart) {
  CdBuilder b;
  Start(b);
  Para(b, "Intro");
  // Two sections ask for the same icon, so a writer that made one part per use would give two GIF
  // parts where the tree below allows only one.
  Section(b, "First", "one");
  Section(b, "Second", "two");
  NOTEHANDLE note = Memo(b);
  // These go in as HTML options: they change how a section is drawn, and whether an icon part is
  // needed follows from that. The second export uses the defaults on the same note.
  const std::string blocks =
      Export(Bind(note), "", nullptr, "blocks.eml", "PlenthornSections=No SectionsInCSS=Yes");
  const std::string styled = Export(Bind(note), "", nullptr, "styled.eml");
  const LinkIcon& twisty = GetLinkIcon(LinkIconKind::kTwisty);

  std::vector<MimeProbeResult> r = RunMimeProbes({blocks, styled});
  ASSERT_EQ(r[0].status, 0) << r[0].error;
  EXPECT_EQ(Tree(r[0]), "1 multipart/related, 1.1 multipart/alternative, 1.1.1 text/html, 1.2 image/gif") << blocks;
  const nlohmann::json* part = Part(r[0], "image/gif");
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->at("cid"), "<_a_collapse>");
  // The part must hold exactly the built-in twisty icon, which is binary and therefore taken with
  // its size.
  EXPECT_EQ(part->at("md5"), Md5Hex(std::string(reinterpret_cast<const char*>(twisty.Gif), twisty.GifSize)));
  const std::string html = Part(r[0], "text/html")->at("text").get<std::string>();
  EXPECT_NE(html.find("<img src='cid:_a_collapse' alt='collapse section'"), std::string::npos) << html;
  // A message has no server beside it, so the icon may not be referred to by a server path, only
  // by its Content-ID.
  EXPECT_EQ(html.find("/icons/"), std::string::npos) << html;
  EXPECT_TRUE(r[0].data["defects"].empty()) << r[0].data["defects"].dump();

  ASSERT_EQ(r[1].status, 0) << r[1].error;
  EXPECT_EQ(Tree(r[1]), "1 multipart/related, 1.1 multipart/alternative, 1.1.1 text/html") << styled;
  // These three bytes are the UTF-8 form of U+25BC, a triangle pointing down. Finding it as text
  // explains why the styled message needs no picture part.
  EXPECT_NE(Part(r[1], "text/html")->at("text").get<std::string>().find("\xE2\x96\xBC"), std::string::npos);
}

TEST_F(MimeBodyTest, LegacyBitmapsBecomeGifPartsTheHtmlRefersTo) {
  CdBuilder b;
  Start(b);
  Para(b, "Chart").Graphic(0, 0);
  b.Add(0x0095, {{"Width", 4}, {"Height", 1}, {"BitsPerPixel", 8}, {"SamplesPerPixel", 1}, {"BitsPerSample", 8},
                 {"SegmentCount", 1}, {"ColorCount", 2}});
  // DataSize counts five bytes of picture data; the sixth pads the record to an even length, as CD
  // records require.
  b.Add(0x0096, {{"ScanlineCount", 1}, {"DataSize", 5}}, std::string("\x04\x00\x01\x00\x01\x00", 6));
  // Two colours of three bytes each, matching the ColorCount of 2 in the header record above.
  b.Add(0x0097, {}, std::string("\xFF\x00\x00\x00\x00\xFF", 6));
  std::vector<std::string> messages = {Export(Bind(Memo(b)))};
  // Memo is called again so that this export starts from an untouched note, not from one the first
  // export has worked on.
  messages.push_back(Export(Bind(Memo(b)), "CVTB=No", nullptr, "kept.eml"));
  const std::vector<MimeProbeResult> r = RunMimeProbes(messages);
  for (const MimeProbeResult& one : r) ASSERT_EQ(one.status, 0) << one.error;
  EXPECT_EQ(Tree(r[0]), "1 multipart/related, 1.1 multipart/alternative, 1.1.1 text/html, 1.2 image/gif")
      << messages[0];
  const std::string html = Part(r[0], "text/html")->at("text").get<std::string>();
  std::smatch cid;
  // The digits vary with each note, so the ID is read out of the HTML and then looked for on the
  // part. The leading _1_ shows that the picture is now of the GIF kind.
  ASSERT_TRUE(std::regex_search(html, cid, std::regex("cid:(_1_[0-9A-F]+)"))) << html;
  EXPECT_EQ(Part(r[0], "image/gif")->at("cid"), "<" + cid[1].str() + ">");
  EXPECT_EQ(Part(r[1], "image/gif"), nullptr) << messages[1];
}

// A bitmap the conversion refuses (a colour index past its table) is
// rendered as stored: in every mode the message is written whole and the
// call succeeds, with one log line each.
TEST_F(MimeBodyTest, ABitmapLeftUnconvertedStillGivesAWholeMessage) {
  // Every mode gets a note of its own, because itemizing replaces the Body and would leave nothing
  // for another mode to render.
  auto memo = [this] {
    CdBuilder b;
    Start(b);
    Para(b, "Chart").Graphic(0, 0);
    b.Add(0x0095, {{"Width", 2}, {"Height", 1}, {"BitsPerPixel", 8}, {"SamplesPerPixel", 1}, {"BitsPerSample", 8},
                   {"SegmentCount", 1}, {"ColorCount", 2}});
    // The table has two entries, so the valid indexes are 0 and 1, and the last byte, 5, lies
    // beyond them.
    b.Add(0x0096, {{"ScanlineCount", 1}, {"DataSize", 3}}, std::string("\x02\x00\x05", 3));
    b.Add(0x0097, {}, std::string("\0\0\0\xff\xff\xff", 6));
    return Memo(b);
  };
  auto stored = [](NurvoRTItem* item) {
    WORD type = 0;
    NSFItemInfo(item->NoteHandle, "Body", 4, nullptr, &type, nullptr, nullptr);
    // Itemizing returns no message text, so this stands in for it: only if Body has become a MIME
    // part does the result contain "Chart", and the check shared by all modes then holds here too.
    return type == TYPE_MIME_PART ? std::string("Chart, itemized") : std::string();
  };
  const struct {
    const char* mode;
    std::function<std::string(NurvoRTItem*)> write;
  } cases[] = {
      {"file", [this](NurvoRTItem* item) { return Export(item); }},
      {"stream", [this](NurvoRTItem* item) { return ToStream(item); }},
      {"buffer", [this](NurvoRTItem* item) { return ToBuffer(item); }},
      {"itemize",
       [&](NurvoRTItem* item) {
         item->ConvertToMIME("Body", nullptr, nullptr, "HTML", "", 0, "", 0, nullptr);
         return stored(item);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    NurvoRTItem* item = Bind(memo());
    const std::string message = c.write(item);
    // The refused bitmap is a matter for the log only; the status stays clean, so a caller does
    // not treat the message as failed.
    EXPECT_EQ(item->LastStatus, NOERROR);
    EXPECT_NE(message.find("Chart"), std::string::npos) << message;
  }
  // Four modes with one bitmap each give four lines. Any more would mean that one call tried the
  // same bitmap twice.
  EXPECT_EQ(LogCount("Unable to convert bitmap graphic"), 4) << Log();
  EXPECT_EQ(LogCount("legacy bitmaps that could not be converted are rendered as they are"), 4) << Log();
}

// A "$hNote" marker before a picture: once its handle is registered, the
// part's Content-ID and the HTML's cid: carry the marked note's digits;
// unregistered, the marker is text and the memo's own digits stay.
TEST_F(MimeBodyTest, OnlyARegisteredNoteMarkerSwitchesTheContentIdDigits) {
  NOTEHANDLE other = NewNote(false);
  CdBuilder b;
  Start(b);
  // The marker carries the handle as a decimal number. The brackets around it are ordinary text in
  // the same run, and the marker comes before the picture because it affects what follows.
  b.Text(kPlain, "[<!--$hNote=" + std::to_string(other) + "$-->]");
  Para(b, "Chart").Graphic(1, 1).Image(1, 1, 1, kGif);
  NOTEHANDLE memo = Memo(b);
  auto Digits = [](NOTEHANDLE note) {
    ORIGINATORID oid{};
    NSFNoteGetInfo(note, _NOTE_OID, &oid);
    // Sixteen hex digits and the terminator fill the 17 bytes exactly. Word 1 is printed before
    // word 0, the order in which they end the Content-ID.
    char text[17];
    std::snprintf(text, sizeof text, "%.8X%.8X", static_cast<unsigned>(oid.Note.Innards[1]),
                  static_cast<unsigned>(oid.Note.Innards[0]));
    return std::string(text);
  };
  // The first export runs while the handle is still unknown to the session. The same memo is
  // exported again once it is registered, so registration is the only difference between the two.
  std::vector<std::string> messages = {Export(Bind(memo))};
  ASSERT_EQ(Session()->RegisterRenderHandle(other), 1);
  messages.push_back(Export(Bind(memo), "", nullptr, "marked.eml"));
  // Registered handles belong to the session and would affect later rendering, so they are cleared
  // as soon as the export is done.
  Session()->ClearRenderHandles();
  const std::vector<MimeProbeResult> r = RunMimeProbes(messages);
  const std::string expected[] = {Digits(memo), Digits(other)};
  // If both notes had the same digits, the comparisons below could not tell whether the marker had
  // any effect.
  ASSERT_NE(expected[0], expected[1]);
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_EQ(r[i].status, 0) << r[i].error;
    const nlohmann::json* part = Part(r[i], "image/gif");
    ASSERT_NE(part, nullptr) << messages[i];
    const std::string cid = part->at("cid").get<std::string>();
    // The last 17 characters are the sixteen digits and the closing ">", so the varying middle of
    // the ID is left out of the comparison.
    EXPECT_EQ(cid.substr(cid.size() - 17), expected[i] + ">") << i;
    const std::string html = Part(r[i], "text/html")->at("text").get<std::string>();
    EXPECT_NE(html.find("cid:" + cid.substr(1, cid.size() - 2)), std::string::npos) << i << "\n" << html;
  }
}

// A registered "$hDB" marker names the database the image resources after
// it come from; unregistered, it is text and the note's own database is
// searched.
TEST_F(MimeBodyTest, ADatabaseMarkerServesTheImageResourcesAfterIt) {
  const std::string picture = "GIF89a" + RandomBytes(120, 21);
  ASSERT_EQ(NSFDbCreate("pictures.nsf", DBCLASS_NOTEFILE, FALSE), NOERROR);
  DBHANDLE pictures = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("pictures.nsf", &pictures), NOERROR);
  CdBuilder image;
  // The resource note is put together by hand here because its UNID is needed for the marker. Its
  // picture is an ordinary graphic and image record pair, stored as the rich-text item $ImageData.
  image.Graphic(0, 0).Image(1, 1, 1, picture);
  const std::string records = image.Stream();
  NOTEHANDLE resource = NULLHANDLE;
  ASSERT_EQ(NSFNoteCreate(pictures, &resource), NOERROR);
  WORD cls = NOTE_CLASS_FORM;
  NSFNoteSetInfo(resource, _NOTE_CLASS, &cls);
  NSFItemSetText(resource, "$TITLE", "kept.gif", MAXWORD);
  NSFItemSetText(resource, "$Flags", "34CiQP", MAXWORD);
  AppendComposite(resource, "$ImageData", Bytes(records.begin(), records.end()));
  ASSERT_EQ(NSFNoteUpdate(resource, 0), NOERROR);
  ORIGINATORID oid{};
  NSFNoteGetInfo(resource, _NOTE_OID, &oid);
  // The originator ID has been copied out by now, so the note can be closed. The database stays
  // open, since its handle is what the markers name.
  NSFNoteClose(resource);
  UNID id{};
  std::memcpy(&id, &oid, sizeof id);  // an originator ID begins with the UNID
  char unid[UNID_TEXT_SIZE];
  UnidToText(&id, unid);
  // Both forms of the marker: the UNID right after "$", or after "$unid=".
  std::vector<NOTEHANDLE> memos;
  for (const char* key : {"", "unid="}) {
    CdBuilder b;
    Start(b);
    // The marker gives the open database handle in decimal and a note's UNID in text. The picture
    // record comes in the paragraph after it, because only resources behind the marker are
    // affected.
    b.Text(kPlain, "[<!--$hDB=" + std::to_string(pictures) + "$" + key + unid + "-->]");
    ResourcePicture(Para(b, "Kept"), "kept.gif");
    memos.push_back(Memo(b));
  }
  std::vector<std::string> messages = {Export(Bind(memos[0]))};
  ASSERT_EQ(Session()->RegisterRenderHandle(pictures), 1);
  messages.push_back(Export(Bind(memos[0]), "", nullptr, "marked.eml"));
  messages.push_back(Export(Bind(memos[1]), "", nullptr, "keyed.eml"));
  Session()->ClearRenderHandles();
  // The handle has to stay open while the marked exports use it, and it is taken out of the
  // session's register first, so that no closed handle remains known there.
  NSFDbClose(pictures);
  const std::vector<MimeProbeResult> r = RunMimeProbes(messages);
  for (const MimeProbeResult& one : r) ASSERT_EQ(one.status, 0) << one.error;
  // Nothing in the memo's own database is called kept.gif, so without registration the picture has
  // no part. That makes the two found below proof that the marked database was used.
  EXPECT_EQ(Part(r[0], "image/gif"), nullptr) << messages[0];
  for (std::size_t i : {1, 2}) {
    const nlohmann::json* part = Part(r[i], "image/gif");
    ASSERT_NE(part, nullptr) << messages[i];
    EXPECT_EQ(part->at("cid"), "<kept.gif>");
    EXPECT_EQ(part->at("md5"), Md5Hex(picture));
  }
}

// -- buffer form ------------------------------------------------------------------------------

std::string collected;
// The writer takes its routine as an untyped pointer, so this must be a plain function that
// captures nothing; hence the text gathers in a variable outside it, which a test clears before
// use. The length is explicit because the pieces need not end in a zero byte.
void Collect(NurvoRTChunk*, const char* text, DWORD length) { collected.append(text, length); }

TEST_F(MimeBodyTest, TheBufferFormGivesTheFileExportsMessage) {
  CdBuilder b;
  Start(b);
  Para(b, "Chart").Graphic(1, 1).Image(1, 1, 1, kGif);
  FileHotspot(Para(b, "Report"), "r.bin");
  NOTEHANDLE note = Memo(b);
  const std::string bytes = RandomBytes(5000, 7);
  Attach(note, "r.bin", bytes);
  NurvoRTItem* item = Bind(note);
  const std::string exportedText = Export(item);

  // Part number 0 without a routine: the message collects in "ActOnText".
  std::vector<char> buffer(4096);
  // This is the capacity on the way in. The message is larger than the buffer, so what matters
  // afterwards is the cache and not the buffer's content.
  DWORD length = static_cast<DWORD>(buffer.size());
  item->GenerateMIMEForRTItem(0, nullptr, nullptr, "HTML", "", 0, "", 0, buffer.data(), &length, nullptr, nullptr,
                              nullptr, nullptr);
  EXPECT_EQ(item->LastStatus, NOERROR);
  NOTEHANDLE target = NewNote(false);
  ASSERT_EQ(AttachCachedOutput(Session(), Db(), target, note, "m.eml", "ActOnText"), NOERROR);
  BYTE* stored = nullptr;
  DWORD storedLength = 0;
  ASSERT_EQ(ReadAttachment(target, "m.eml", &stored, &storedLength, 0), NOERROR);
  std::string message(reinterpret_cast<char*>(stored), storedLength);
  std::free(stored);
  // The cached pieces must be joined by their lengths alone; a terminator stored along with a
  // piece would show up as a zero byte in the middle of the message.
  EXPECT_EQ(message.find('\0'), std::string::npos);

  // A routine of the test's own gets the whole message, attachment included.
  collected.clear();
  // The previous call received this variable by address, so the capacity is set again before the
  // next one.
  length = static_cast<DWORD>(buffer.size());
  item->GenerateMIMEForRTItem(0, nullptr, nullptr, "HTML", "", 0, "", 0, buffer.data(), &length,
                              reinterpret_cast<void*>(&Collect), nullptr, nullptr, nullptr);
  // The routine receives the full pieces only. The last piece is still in the buffer when the call
  // returns, and length then says how much of it counts; without this line the message would lack
  // its end.
  collected.append(buffer.data(), length);

  std::vector<MimeProbeResult> r = RunMimeProbes({exportedText, message, collected});
  ASSERT_EQ(r[0].status, 0) << r[0].error;
  for (std::size_t i = 1; i < r.size(); ++i) {
    ASSERT_EQ(r[i].status, 0) << r[i].error;
    // The exported file is the reference: both buffer forms must reach the same tree, and the two
    // MD5 checks show that the attachment and the picture survive being split into pieces.
    EXPECT_EQ(Tree(r[i]), Tree(r[0])) << (i == 1 ? message : collected);
    ASSERT_NE(Part(r[i], "application/octet-stream"), nullptr) << Tree(r[i]);
    EXPECT_EQ(Part(r[i], "application/octet-stream")->at("md5"), Md5Hex(bytes));
    ASSERT_NE(Part(r[i], "image/gif"), nullptr) << Tree(r[i]);
    EXPECT_EQ(Part(r[i], "image/gif")->at("md5"), Md5Hex(kGif));
  }
  EXPECT_EQ(Tree(r[0]), "1 multipart/mixed, 1.1 multipart/related, 1.1.1 multipart/alternative, "
                        "1.1.1.1 text/html, 1.1.2 image/gif, 1.2 application/octet-stream");
}

// -- mbox -------------------------------------------------------------------------------------

TEST_F(MimeBodyTest, ThreeMessagesToOneMboxStream) {
  // The file is opened once and stays open across the three messages, so each is written behind
  // the one before, as an mbox needs.
  FILE* f = std::fopen(DataFile("all.mbox").c_str(), "w");
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < 3; ++i) {
    CdBuilder b;
    Start(b);
    Para(b, i == 1 ? "Intro" : "Message " + std::to_string(i));
    // Only the middle message has a paragraph starting with "From ", the words that open a new
    // message in an mbox, and only it asks for a plain part, where that paragraph begins a line.
    if (i == 1) Para(b, "From the desk of Ann");
    NurvoRTItem* item = Bind(Memo(b));
    item->ConvertToMIME("Body", nullptr, i == 1 ? "Content-type: text/plain; charset=\"us-ascii\"" : nullptr,
                        "HTML", "FileHandling=.mbox", 0, "", 0, nullptr, 0, f);
    EXPECT_EQ(item->LastStatus, NOERROR);
  }
  std::fclose(f);
  // The system's interpreter is preferred when it can be executed; otherwise the name is left to
  // the search path.
  const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  // Python splits the box wherever a line starts with "From ", so an unquoted body line would
  // raise the count from 3 to 4. The second printed value shows that the line was kept with ">" in
  // front and not dropped.
  const std::string program =
      "import mailbox,sys\n"
      "box = mailbox.mbox(sys.argv[1], create=False)\n"
      "messages = list(box)\n"
      "print(len(messages))\n"
      "plain = [p for m in messages for p in m.walk() if p.get_content_type() == 'text/plain']\n"
      "print(any(l.startswith('>From the desk of') for p in plain "
      "for l in p.get_payload(decode=True).decode().splitlines()))\n";
  WriteTextFile(DataFile("read.py"), program);
  ProgramResult result = RunProgram({python, DataFile("read.py"), DataFile("all.mbox")}, DataDir());
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "3\nTrue\n") << FileText(DataFile("all.mbox"));
}

} // namespace
} // namespace nntest
