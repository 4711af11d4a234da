// The MIME writer's JSON trees (JSON=Yes), read back by Python's json: the
// head with From and Date, the multipart objects in their order, the HTML
// part equal to the message's own rendering, pictures and attachments
// decoding to their bytes, the buffer form, journal reports, the refusal in
// itemize mode, and the tree of an item stored as MIME parts.
#include "engine/mime/mime_body_fixture.h"

#include "codec/attachment_output.h"
#include "codec/base64.h"
#include "mime/journal_header.h"
#include "support/md5_hex.h"
#include "support/mime_part_items.h"
#include "support/run_program.h"

#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace nntest {
namespace {

std::string Decode64(const std::string& text) {
  std::vector<BYTE> out(text.size() * 3 / 4 + 4);
  DWORD n = Base64Decode(text.data(), out.data(), static_cast<DWORD>(text.size()), static_cast<DWORD>(out.size()));
  return std::string(reinterpret_cast<const char*>(out.data()), n);
}

std::string collected;
void Collect(NurvoRTChunk*, const char* text, DWORD length) { collected.append(text, length); }

class MimeJsonTest : public MimeBodyTest {
 protected:
  // The JSON tree in the buffer form: a small buffer handed to the host
  // piece by piece; the text the host received.
  static std::string ToHostInPieces(NurvoRTItem* item) {
    collected.clear();
    std::vector<char> small(100);
    DWORD length = static_cast<DWORD>(small.size());
    item->GenerateMIMEForRTItem(0, nullptr, nullptr, "HTML", "JSON=Yes", 0, "", 0, small.data(), &length,
                                reinterpret_cast<void*>(&Collect), nullptr, nullptr, nullptr);
    return collected;
  }

  // Python's json reads the text (as UTF-8) and prints it again; the
  // printed tree, or null with the failure in *error.
  nlohmann::json ReadBack(const std::string& text, std::string* error = nullptr) {
    const std::string path = DataFile("tree.json");
    WriteTextFile(path, text);
    ProgramResult r = RunProgram({"python3", "-c",
                                  "import json,sys\n"
                                  "print(json.dumps(json.load(open(sys.argv[1], encoding='utf-8'))))\n",
                                  path},
                                 DataDir());
    if (r.status != 0) {
      if (error != nullptr) *error = r.err;
      return nullptr;
    }
    return nlohmann::json::parse(r.out);
  }

  // A memo with a quote, a backslash and an accent in its text, a GIF and
  // a PDF hotspot whose shown name needs escaping.
  NOTEHANDLE PictureMemo() {
    CdBuilder b;
    Start(b);
    Para(b, "Say \"hi\" \\ to René").Graphic(1, 1).Image(1, 1, 1, kGif);
    FileHotspot(Para(b, "Report"), "r.pdf", "Q\"4 résumé.pdf");
    NOTEHANDLE note = Memo(b);
    Attach(note, "r.pdf", pdf_);
    return note;
  }

  // A memo whose Body is the parts, bound in MIME mode (the parts stay).
  NurvoRTItem* StoredMime(const std::vector<KitMimePart>& parts) {
    NOTEHANDLE note = NewNote(false);
    SetText(note, "From", "ann@acme.example");
    EXPECT_EQ(StoreMimeParts(note, "Body", parts), NOERROR);
    EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    item_ = std::make_unique<NurvoRTItem>(Session());
    EXPECT_EQ(item_->ConnectMimeBackend(note, "Body", 0, nullptr), NOERROR);
    return item_.get();
  }

  std::string pdf_ = std::string("%PDF-1.4\n\0\x01\xff tiny", 18);
};

// The boundary parameter of a multipart content type.
std::string BoundaryOf(const std::string& contentType) {
  std::smatch m;
  if (!std::regex_search(contentType, m, std::regex("boundary=\"([^\"]*)\"", std::regex::icase))) return "";
  return m[1].str();
}

TEST_F(MimeJsonTest, AFileTreeCarriesEveryPartOfTheMessage) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  NurvoRTItem* item = Bind(PictureMemo());
  // A name that, like m.json, asks for attachments by reference.
  const std::string message = Export(item, "", nullptr, "m.msg");
  const std::string text = Export(item, "JSON=Yes", nullptr, "m.json");
  EXPECT_EQ(item->LastStatus, NOERROR);
  std::string error;
  const nlohmann::json tree = ReadBack(text, &error);
  ASSERT_FALSE(tree.is_null()) << error << "\n" << text;
  EXPECT_EQ(text.find('\r'), std::string::npos) << "files take LF line ends";
  EXPECT_EQ(tree["type"], "multipart");
  EXPECT_EQ(tree["from"], "ann@acme.example");
  EXPECT_NE(tree["date"].get<std::string>(), "");

  const nlohmann::json& content = tree["content"];
  ASSERT_EQ(content.size(), 5u) << content.dump(1);
  const std::regex digits("[0-9A-F]{16}_");
  const std::string rel = content[1]["boundary"].get<std::string>();
  EXPECT_TRUE(std::regex_match(rel.substr(7), digits)) << rel;
  EXPECT_EQ(rel.rfind("=_rel0 ", 0), 0u);
  const std::string hex = rel.substr(7);
  EXPECT_EQ(content[0], nlohmann::json({{"contentType", "multipart/related; boundary=\"=_rel0 " + hex + "\""}}));
  EXPECT_EQ(content[1]["contentType"], "multipart/alternative; Boundary=\"=_alt1 " + hex + "\"");

  // The HTML part: the rendering the ordinary message carries.
  const nlohmann::json& html = content[2];
  EXPECT_EQ(html["contentType"], "text/html; charset=\"us-ascii\"");
  EXPECT_EQ(html["contentTransferEncoding"], "8bit");
  // The message's HTML part as it stands, its lines joined (the JSON string
  // is not cut into lines).
  const std::string head = "Content-type: text/html; charset=\"us-ascii\"\n\n";
  const std::size_t from = message.find(head);
  ASSERT_NE(from, std::string::npos) << message;
  const std::size_t to = message.find("\n--=_alt1 ", from);
  ASSERT_NE(to, std::string::npos);
  std::string rendered;
  for (char ch : message.substr(from + head.size(), to - from - head.size())) {
    if (ch != '\n') rendered += ch;
  }
  std::string inJson;
  for (char ch : html["content"].get<std::string>()) {
    if (ch != '\n') inJson += ch;
  }
  EXPECT_EQ(inJson, rendered);
  EXPECT_NE(inJson.find("Say &quot;hi&quot; \\ to Ren"), std::string::npos) << inJson;

  // The picture under the Content-ID the HTML names, and the attachment.
  const nlohmann::json& gif = content[3];
  EXPECT_EQ(gif["contentType"], "image/gif");
  EXPECT_EQ(gif["contentTransferEncoding"], "base64");
  const std::string cid = gif["contentId"].get<std::string>();
  ASSERT_GT(cid.size(), 2u);
  EXPECT_NE(inJson.find("cid:" + cid.substr(1, cid.size() - 2)), std::string::npos) << cid;
  EXPECT_EQ(gif["content"].get<std::string>().find('\n'), std::string::npos);
  EXPECT_EQ(Decode64(gif["content"]), kGif);
  const nlohmann::json& pdf = content[4];
  EXPECT_EQ(pdf["contentType"], "application/pdf");
  EXPECT_EQ(pdf["filename"], "Q\"4 résumé.pdf");
  EXPECT_EQ(Md5Hex(Decode64(pdf["content"])), Md5Hex(pdf_));
}

TEST_F(MimeJsonTest, BufferAndStreamFormsGiveTheSameTree) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  NurvoRTItem* item = Bind(PictureMemo());
  const nlohmann::json file = ReadBack(Export(item, "JSON=Yes", nullptr, "m.json"));
  ASSERT_FALSE(file.is_null());

  // A small buffer handed to the host piece by piece.
  ToHostInPieces(item);
  EXPECT_EQ(item->LastStatus, NOERROR);
  std::string error;
  const nlohmann::json buffer = ReadBack(collected, &error);
  ASSERT_FALSE(buffer.is_null()) << error << collected;
  EXPECT_NE(collected.find("\r\n"), std::string::npos) << "buffers take CR LF line ends";
  EXPECT_EQ(buffer, file);

  // The stream form of a single-part message: the HTML object alone.
  CdBuilder b;
  Start(b);
  Para(b, "Only text");
  NurvoRTItem* plain = Bind(Memo(b));
  const nlohmann::json stream = ReadBack(ToOwnStream(plain, "JSON=Yes"), &error);
  ASSERT_FALSE(stream.is_null()) << error;
  ASSERT_EQ(stream["content"].size(), 1u) << stream.dump(1);
  EXPECT_NE(stream["content"][0]["content"].get<std::string>().find("Only text"), std::string::npos);
}

TEST_F(MimeJsonTest, AJournalReportHoldsTheHeaderAndTheMessage) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  MakeDirectory();
  NurvoRTItem* item = Bind(PictureMemo());
  std::vector<char> buffer(8192);
  DWORD length = static_cast<DWORD>(buffer.size());
  item->GenerateMIMEForRTItem(0, nullptr, nullptr, "HTML", "CacheJournalHeader=1", 0, "", 0, buffer.data(),
                              &length, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(item->LastStatus, NOERROR);
  auto cache = [this](const char* name) {
    std::string text(Session()->LengthOfCachedStuff(name), '\0');
    Session()->CopyFromCachedStuff(static_cast<DWORD>(text.size()), name, text.data());
    return text;
  };
  const std::string journal = cache(kJournalHeaderCache);
  ASSERT_NE(journal, "");
  const std::string text = Export(item, "Envelope=1 JSON=Yes UseCachedFile=m.eml", "Content-type: text/plain; "
                                  "charset=\"us-ascii\"", "report.json");
  EXPECT_EQ(item->LastStatus, NOERROR);
  std::string error;
  const nlohmann::json tree = ReadBack(text, &error);
  ASSERT_FALSE(tree.is_null()) << error << text;
  const nlohmann::json& content = tree["content"];
  ASSERT_EQ(content.size(), 3u) << content.dump(1);
  const std::string first = content[0]["contentType"].get<std::string>();
  EXPECT_TRUE(std::regex_match(first, std::regex("multipart/mixed; boundary=\"=_mixenv [0-9A-F]{16}_\""))) << first;
  EXPECT_EQ(content[1]["contentType"], "text/plain; charset=\"us-ascii\"");
  std::string journalLf;  // as a file takes it
  for (char ch : journal) {
    if (ch != '\r') journalLf += ch;
  }
  EXPECT_EQ(content[1]["content"], journalLf);
  EXPECT_EQ(content[2]["contentType"], "message/rfc822; charset=\"us-ascii\"");
  // The enclosed message is the one rendered before, whole, but for the
  // mbox separator line its writer put first (no header of a message).
  FILE* f = std::tmpfile();
  ASSERT_EQ(WriteCachedOutputToFile(Session(), item->NoteHandle, f, "ActOnText"), NOERROR);
  const std::string message = StreamText(f);
  ASSERT_EQ(message.rfind("From ", 0), 0u) << message.substr(0, 200);
  EXPECT_EQ(content[2]["content"], message.substr(message.find('\n') + 1));
  EXPECT_NE(message.find("Content-Transfer-Encoding: base64"), std::string::npos);
}

TEST_F(MimeJsonTest, ItemizingAJsonTreeIsRefusedAndTheNoteKept) {
  NOTEHANDLE note = PictureMemo();
  NurvoRTItem* item = Bind(note);
  auto body = [note] {
    BLOCKID value{};
    DWORD length = 0;
    WORD type = 0;
    if (NSFItemInfo(note, "Body", 4, nullptr, &type, &value, &length) != NOERROR) return std::string();
    return std::to_string(type) + ":" + std::to_string(length);
  };
  const std::string before = body();
  item->ConvertToMIME("Body", nullptr, nullptr, "HTML", "JSON=Yes", 0, "", 0, nullptr);
  EXPECT_EQ(item->LastStatus, nnstatus::kMissingArgument);
  EXPECT_EQ(LogCount("JSON output goes to a file, a stream or a buffer; the note is left as it is"), 1);
  EXPECT_EQ(body(), before);
  EXPECT_EQ(NSFItemIsPresent(note, "MIME_Version", 12), FALSE);
}

// A message Python builds and splits into stored parts, bound in MIME
// mode: the tree has an object per multipart part, a nested one naming the
// boundary of the part it sits in, then the body parts with their stored
// content; closing parts write nothing.
TEST_F(MimeJsonTest, AMessageStoredAsMimePartsGivesItsPartsAsTheTree) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  std::string error;
  const nlohmann::json specs = nlohmann::json::array({nlohmann::json::array({
      {{"text", "<p>Html caf\u00e9 = \"q\"</p>\n"}, {"subtype", "html"}, {"charset", "utf-8"},
       {"cte", "quoted-printable"}},
      {{"data_b64", ToBase64(kGif)}, {"maintype", "image"}, {"subtype", "gif"}, {"cid", "<pic@x>"}},
      {{"data_b64", ToBase64(pdf_)}, {"maintype", "application"}, {"subtype", "pdf"}, {"filename", "r.pdf"}},
  })});
  const std::vector<std::vector<KitMimePart>> messages = PythonMessageParts(specs, &error);
  ASSERT_EQ(messages.size(), 1u) << error;
  const std::vector<KitMimePart>& parts = messages[0];
  NurvoRTItem* item = StoredMime(parts);
  const std::string text = Export(item, "JSON=Yes", nullptr, "stored.json");
  EXPECT_EQ(item->LastStatus, NOERROR);
  EXPECT_EQ(LogCount("not available yet"), 0);
  const nlohmann::json tree = ReadBack(text, &error);
  ASSERT_FALSE(tree.is_null()) << error << "\n" << text;
  EXPECT_EQ(tree["type"], "multipart");
  EXPECT_EQ(tree["from"], "ann@acme.example");

  // Python's parts, epilogs aside, in order.
  std::vector<const KitMimePart*> shown;
  for (const KitMimePart& part : parts) {
    if (part.type != 3) shown.push_back(&part);
  }
  const nlohmann::json& content = tree["content"];
  ASSERT_EQ(content.size(), shown.size()) << content.dump(1);
  ASSERT_EQ(shown.size(), 5u);
  const char* multiparts[] = {"multipart/mixed", "multipart/related"};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(multiparts[i]);
    EXPECT_EQ(shown[i]->contentType, multiparts[i]);
    const std::string type = content[i]["contentType"].get<std::string>();
    EXPECT_EQ(type.rfind(std::string(multiparts[i]) + ";", 0), 0u) << type;
    EXPECT_NE(BoundaryOf(type), "") << type;
    if (i == 0) {
      EXPECT_FALSE(content[i].contains("boundary")) << content[i].dump();
    } else {
      EXPECT_EQ(content[i]["boundary"], BoundaryOf(content[i - 1]["contentType"])) << content[i].dump();
    }
  }
  const nlohmann::json& html = content[2];
  EXPECT_EQ(html["contentType"], "text/html; charset=\"utf-8\"");
  EXPECT_EQ(html["contentTransferEncoding"], "quoted-printable");
  EXPECT_EQ(html["content"], shown[2]->body);
  EXPECT_NE(shown[2]->body.find("caf=C3=A9 =3D"), std::string::npos) << shown[2]->body;
  const nlohmann::json& gif = content[3];
  EXPECT_EQ(gif["contentType"], "image/gif");
  EXPECT_EQ(gif["contentId"], "<pic@x>");
  EXPECT_EQ(gif["contentTransferEncoding"], "base64");
  EXPECT_EQ(gif["content"].get<std::string>().find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(Decode64(gif["content"]), kGif);
  const nlohmann::json& pdf = content[4];
  EXPECT_EQ(pdf["filename"], "r.pdf");
  EXPECT_EQ(Md5Hex(Decode64(pdf["content"])), Md5Hex(pdf_));

  // The buffer form, handed to the host piece by piece, gives the same tree.
  const std::string pieces = ToHostInPieces(item);
  EXPECT_EQ(item->LastStatus, NOERROR);
  EXPECT_EQ(ReadBack(pieces, &error), tree) << error << pieces;
}

// Stored parts whose content the tree gives in a form of its own: binary
// content as base64, a body kept in an attachment (which holds it decoded)
// encoded as its label says (empty, with 1028, when the note lacks it), a
// part without headers as plain text; a lone body part is the tree's one
// object.
TEST_F(MimeJsonTest, StoredPartContentByEncodingAndPlace) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  const std::string raw("\0\x01\xff\"\r\nz", 7);
  KitMimePart bare;
  bare.flags = 0;
  bare.body = "no headers\r\n";
  struct Case {
    const char* what;
    KitMimePart part;
    const char* attachment;  // the note's attachment "att.txt", or null
    nlohmann::json expected;
    STATUS status;
  } cases[] = {
      {"binary",
       BodyPart("Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: Binary\r\n\r\n", raw),
       nullptr,
       {{"contentType", "application/octet-stream"}, {"contentTransferEncoding", "base64"},
        {"content", ToBase64(raw)}},
       NOERROR},
      {"attachment",
       BodyPart("Content-Type: text/plain;\r\n\tname=\"att.txt\"\r\nContent-Transfer-Encoding: base64\r\n\r\n",
                "att.txt", true),
       "hello",
       {{"contentType", "text/plain; name=\"att.txt\""}, {"contentTransferEncoding", "base64"},
        {"content", "aGVsbG8="}},
       NOERROR},
      {"quoted-printable attachment",
       BodyPart("Content-Type: text/plain;\r\n\tname=\"att.txt\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n",
                "att.txt", true),
       "a=b \xC3\xA9\r\n",
       {{"contentType", "text/plain; name=\"att.txt\""}, {"contentTransferEncoding", "quoted-printable"},
        {"content", "a=3Db =C3=A9\r\n"}},
       NOERROR},
      {"missing attachment",
       BodyPart("Content-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\n\r\n", "gone.txt", true), nullptr,
       {{"contentType", "text/plain"}, {"contentTransferEncoding", "7bit"}, {"content", ""}},
       nnstatus::kMissingArgument},
      {"no headers", bare, nullptr,
       {{"contentType", "text/plain"}, {"contentTransferEncoding", "8bit"}, {"content", "no headers\r\n"}},
       NOERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NurvoRTItem* item = StoredMime({c.part});
    if (c.attachment != nullptr) {
      ASSERT_EQ(AttachBuffer(Db(), item->NoteHandle, "att.txt", c.attachment,
                             static_cast<DWORD>(std::strlen(c.attachment))),
                NOERROR);
    }
    std::string error;
    const std::string text = ToOwnStream(item, "JSON=Yes");
    EXPECT_EQ(item->LastStatus, c.status);
    const nlohmann::json tree = ReadBack(text, &error);
    ASSERT_FALSE(tree.is_null()) << error << "\n" << text;
    EXPECT_EQ(tree["content"], nlohmann::json::array({c.expected}));
  }
  EXPECT_EQ(LogCount("the body attachment 'gone.txt' could not be read"), 1) << Log();
}

} // namespace
} // namespace nntest
