// Messages read from .eml files by nrouter submit: the items hold Python's
// decoded headers, and the MIME part items joined in order parse to the
// message's own part tree and payloads.
#include "nnotes/nnotes.h"
#include "support/datadir.h"
#include "support/mime_part_items.h"
#include "support/note_ids.h"
#include "support/run_program.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

std::string BuildDir() {
  const char* build = std::getenv("NN_BUILD_DIR");
  return build ? build : "build";
}

std::string Script() { return std::string(NN_SOURCE_DIR) + "/tests/router/eml_check.py"; }

class EmlTest : public nntest::DataDirTest {
 protected:
  // The note of the mail box whose Subject (as UTF-8) is subject, opened.
  NOTEHANDLE FindMessage(DBHANDLE box, const std::string& subject) {
    for (NOTEID id : nntest::NoteIds(box)) {
      NOTEHANDLE note = NULLHANDLE;
      if (NSFNoteOpen(box, id, 0, &note) != NOERROR) continue;
      if (Text(note, "Subject") == subject) return note;
      NSFNoteClose(note);
    }
    return NULLHANDLE;
  }

  static std::string Text(NOTEHANDLE note, const char* item) {
    char buf[4096];
    WORD n = NSFItemGetText(note, item, buf, sizeof buf);
    return nn::LmbcsToUtf8(std::string(buf, n));
  }

  static std::vector<std::string> List(NOTEHANDLE note, const char* item) {
    std::vector<std::string> out;
    WORD n = NSFItemGetTextListEntries(note, item);
    for (WORD i = 0; i < n; ++i) {
      char buf[1024];
      WORD len = NSFItemGetTextListEntry(note, item, i, buf, sizeof buf);
      out.push_back(nn::LmbcsToUtf8(std::string(buf, len)));
    }
    return out;
  }

  // The MIME part items of Body in order: boundary, headers and body bytes
  // of each, and where its body starts.
  struct StoredPart {
    std::string bytes;
    std::size_t body = 0;
  };
  static std::vector<StoredPart> Parts(NOTEHANDLE note) {
    std::vector<StoredPart> out;
    BLOCKID item{}, value{};
    WORD type = 0;
    DWORD length = 0;
    for (STATUS s = NSFItemInfo(note, "Body", 4, &item, &type, &value, &length); s == NOERROR;
         s = NSFItemInfoNext(note, item, "Body", 4, &item, &type, &value, &length)) {
      if (type != TYPE_MIME_PART) continue;
      const BYTE* p = static_cast<const BYTE*>(OSLockBlock(value)) + 2;
      MIME_PART part{};
      void* src = const_cast<BYTE*>(p);
      ODSReadMemory(&src, _MIME_PART, &part, 1);
      out.push_back({std::string(reinterpret_cast<const char*>(p + ODS_MIME_PART_SIZE), part.wByteCount),
                     std::size_t(part.wBoundaryLen) + part.wHeadersLen});
      OSUnlockBlock(value);
    }
    return out;
  }

  // The note a submission stored, opened (its database in *db), from the
  // "MAILBOX 0xID UNID" line it printed; null when it does not open.
  static NOTEHANDLE OpenSubmitted(const std::string& printed, DBHANDLE* db) {
    unsigned id = 0;
    char box[64] = "";
    NOTEHANDLE note = NULLHANDLE;
    *db = NULLHANDLE;
    if (std::sscanf(printed.c_str(), "%63s 0x%x", box, &id) != 2 || NSFDbOpen(box, db) != NOERROR) return note;
    if (NSFNoteOpen(*db, id, 0, &note) != NOERROR) {
      NSFDbClose(*db);
      *db = NULLHANDLE;
    }
    return note;
  }

  // The parts joined: the message as stored.
  static std::string JoinedParts(NOTEHANDLE note) {
    std::string out;
    for (const StoredPart& part : Parts(note)) out += part.bytes;
    return out;
  }
};

TEST_F(EmlTest, ItemsHoldTheDecodedHeadersAndThePartsTheMessage) {
  if (!nntest::HavePython()) GTEST_SKIP() << "python3 is not available";
  auto made = nntest::RunProgram({"python3", Script(), "make", DataDir()}, DataDir());
  ASSERT_EQ(made.status, 0) << made.err;
  for (const char* name : {"alternative", "encoded", "nested"}) {
    SCOPED_TRACE(name);
    std::string eml = DataFile(std::string(name) + ".eml");
    auto r = nntest::RunProgram({BuildDir() + "/platform/tools/nrouter", "submit", eml}, DataDir());
    ASSERT_EQ(r.status, 0) << r.err;
    auto want = nlohmann::json::parse(nntest::ReadTextFile(DataFile(std::string(name) + ".json")));
    DBHANDLE box = NULLHANDLE;
    ASSERT_EQ(NSFDbOpen("mail.box", &box), NOERROR);
    NOTEHANDLE note = FindMessage(box, want["Subject"].get<std::string>());
    ASSERT_NE(note, NULLHANDLE);
    EXPECT_EQ(Text(note, "Subject"), want["Subject"].get<std::string>());
    EXPECT_EQ(Text(note, "From"), want["From"].get<std::string>());
    EXPECT_EQ(List(note, "SendTo"), want["SendTo"].get<std::vector<std::string>>());
    EXPECT_EQ(List(note, "CopyTo"), want["CopyTo"].get<std::vector<std::string>>());
    EXPECT_EQ(List(note, "Recipients").size(), want["SendTo"].size() + want["CopyTo"].size());
    TIMEDATE posted{};
    if (want["PostedDate"].is_null()) {
      EXPECT_FALSE(NSFItemGetTime(note, "PostedDate", &posted));
    } else {
      ASSERT_TRUE(NSFItemGetTime(note, "PostedDate", &posted));
      EXPECT_EQ(nn::TimeDateToUnix(posted), want["PostedDate"].get<long long>());
    }
    EXPECT_EQ(Text(note, "Form"), "Memo");
    for (const char* never : {"IntendedRecipient", "MS-Journal-Report", "RoutingState", "Sender", "X-Notes-Item"}) {
      EXPECT_FALSE(NSFItemIsPresent(note, never, static_cast<WORD>(std::strlen(never)))) << never;
    }
    nntest::WriteTextFile(DataFile("joined.eml"), JoinedParts(note));
    NSFNoteClose(note);
    NSFDbClose(box);
    auto cmp = nntest::RunProgram({"python3", Script(), "compare", eml, DataFile("joined.eml")}, DataDir());
    EXPECT_EQ(cmp.status, 0) << cmp.out << cmp.err;
  }
}

TEST_F(EmlTest, HeaderDecodingAddressListsAndDates) {
  // Each through a one-header message, read back from the items.
  const struct {
    const char* header;
    const char* item;
    const char* want;
  } cases[] = {
      {"Subject: =?UTF-8?B?R3LDvMOfZQ==?= =?ISO-8859-1?Q?_caf=E9?=", "Subject", "Grüße café"},
      {"Subject: plain \xE9t\xE9", "Subject", "plain été"},
      {"Subject: line\r\n folded", "Subject", "line folded"},
      {"From: \"Lee, Ann\" <ann@acme.example>", "From", "\"Lee, Ann\" <ann@acme.example>"},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string file = DataFile("h" + std::to_string(n++) + ".eml");
    nntest::WriteTextFile(file, std::string("To: Ann Lee, \"Roe, Cy\" <cy@x>\r\n") + c.header + "\r\n\r\nbody\r\n");
    auto r = nntest::RunProgram({BuildDir() + "/platform/tools/nrouter", "submit", file}, DataDir());
    ASSERT_EQ(r.status, 0) << r.err;
  }
  DBHANDLE box = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("mail.box", &box), NOERROR);
  std::vector<std::string> subjects, froms;
  for (NOTEID id : nntest::NoteIds(box)) {
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteOpen(box, id, 0, &note), NOERROR);
    subjects.push_back(Text(note, "Subject"));
    froms.push_back(Text(note, "From"));
    EXPECT_EQ(List(note, "SendTo"), (std::vector<std::string>{"Ann Lee", "\"Roe, Cy\" <cy@x>"}));
    NSFNoteClose(note);
  }
  NSFDbClose(box);
  for (const auto& c : cases) {
    const auto& got = std::string(c.item) == "Subject" ? subjects : froms;
    EXPECT_NE(std::find(got.begin(), got.end(), c.want), got.end()) << c.want;
  }
}

} // namespace

namespace {

// Python's own test messages: each is stored (or refused with exit 2, a
// message with defects) and its parts joined parse to its part tree.
TEST_F(EmlTest, PythonsTestMessagesKeepTheirPartTree) {
  const std::string dir = "/usr/lib/python3.11/test/test_email/data";
  if (!nntest::HavePython() || !std::filesystem::is_directory(dir)) {
    GTEST_SKIP() << "Python's test messages are not installed (libpython3.11-testsuite)";
  }
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name.rfind("msg_", 0) == 0 && e.path().extension() == ".txt") files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  int stored = 0;
  std::string pairs;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    std::string eml = DataFile("python" + std::to_string(stored) + ".eml");
    std::filesystem::copy_file(file, eml, std::filesystem::copy_options::overwrite_existing);
    auto r = nntest::RunProgram({BuildDir() + "/platform/tools/nrouter", "submit", eml}, DataDir());
    ASSERT_TRUE(r.status == 0 || r.status == 2) << r.err;
    if (r.status != 0) continue;
    DBHANDLE db = NULLHANDLE;
    NOTEHANDLE note = OpenSubmitted(r.out, &db);
    ASSERT_NE(note, NULLHANDLE) << r.out;
    std::string joined = DataFile("joined" + std::to_string(stored) + ".eml");
    nntest::WriteTextFile(joined, JoinedParts(note));
    NSFNoteClose(note);
    NSFDbClose(db);
    pairs += eml + " " + joined + "\n";
    ++stored;
  }
  nntest::WriteTextFile(DataFile("pairs.txt"), pairs);
  auto cmp = nntest::RunProgram({"python3", Script(), "compare-list", DataFile("pairs.txt")}, DataDir());
  EXPECT_EQ(cmp.status, 0) << cmp.out << cmp.err;
  EXPECT_GT(stored, 40);
}

} // namespace

namespace {

// Mail as outside mailers send it is taken as a receiving MTA takes it: a
// leading mbox line skipped, header bytes kept as written, a header block
// that ends with the file, lines without colon kept or dropped with a log
// line, binary bodies byte for byte. The file name needs no extension. A
// message without Content-Type gets the one RFC 2045 gives it.
TEST_F(EmlTest, RealMailIsTakenAsItComes) {
  const std::string kPlain = "Content-Type: text/plain; charset=us-ascii";
  const std::string binary = std::string("\0\x01\r\n\xff\r\r\n--x\n", 12) + std::string(300, '\xfe');
  const struct {
    const char* file;
    std::string bytes;
    const char* subject;
    std::string joined;  // a piece the joined parts hold
    const char* logged;  // a piece of the log line, or ""
  } cases[] = {
      {"mbox.msg", "From a@b.example Sat Jan  1 00:00:00 2024\nSubject: mbox\nX-Keep: 1\n\nbody\n", "mbox",
       "X-Keep: 1\nContent-Type: text/plain; charset=us-ascii\n\nbody\n", ""},
      {"unended", "Subject: unended\r\nX-Keep: 2", "unended", "X-Keep: 2\r\n" + kPlain + "\r\n\r\n", ""},
      {"bytes.txt", std::string("Subject: bytes\r\nX-Odd: a\0b\xe9\r\n\r\nbody\r\n", 37), "bytes",
       std::string("X-Odd: a\0b\xe9\r\n", 13) + kPlain + "\r\n\r\nbody\r\n", ""},
      {"colon.eml", "Subject: colon\r\nX-Keep: 3\r\nno colon here\r\n\r\nbody\r\n", "colon",
       "X-Keep: 3\r\n no colon here\r\n" + kPlain + "\r\n\r\nbody", "header line 3 has no colon and was kept as part of X-Keep"},
      {"first.eml", "no header here\r\nSubject: first\r\n\r\nbody\r\n", "first", "\r\nbody\r\n",
       "header line 1 is no header field and was dropped"},
      {"folded.eml", "Subject: folded\r\nsubject text\r\n\r\nbody\r\n", "folded subject text", "\r\nbody\r\n",
       "header line 2 has no colon and was kept as part of Subject"},
      {"unseparated.eml", "Subject: unseparated\r\nX-Keep: 4\r\nno blank line before this body\r\nline two\r\n",
       "unseparated", "X-Keep: 4\r\n" + kPlain + "\r\n\r\nno blank line before this body\r\n",
       "header line 3 is no header field and no blank line follows: the body starts there"},
      {"binary.eml",
       "Subject: binary\r\nContent-Type: multipart/mixed; boundary=\"b b\"\r\n\r\n--b b\r\n"
       "Content-Transfer-Encoding: binary\r\n\r\n" + binary + "\r\n--b b--\r\n",
       "binary", "\r\n--b b--\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    nntest::WriteTextFile(DataFile(c.file), c.bytes);
    auto r = nntest::RunProgram({BuildDir() + "/platform/tools/nrouter", "submit", DataFile(c.file)}, DataDir());
    ASSERT_EQ(r.status, 0) << r.err;
    // Standard output holds the result alone; log lines go to standard error.
    EXPECT_EQ(r.out.rfind("mail.box 0x", 0), 0u) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    if (*c.logged != '\0') {
      EXPECT_NE(r.err.find(std::string("nrouter: ") + DataFile(c.file) + ": " + c.logged), std::string::npos)
          << r.err;
      EXPECT_NE(nntest::ReadTextFile(DataFile("log.txt")).find(c.logged), std::string::npos);
    }
    DBHANDLE db = NULLHANDLE;
    NOTEHANDLE note = OpenSubmitted(r.out, &db);
    ASSERT_NE(note, NULLHANDLE) << r.out;
    EXPECT_EQ(Text(note, "Subject"), c.subject);
    const std::string joined = JoinedParts(note);
    EXPECT_NE(joined.find(c.joined), std::string::npos) << joined;
    EXPECT_EQ(joined.find("From a@b"), std::string::npos) << joined;
    if (std::string(c.file) == "binary.eml") {
      const std::vector<StoredPart> parts = Parts(note);
      EXPECT_TRUE(std::any_of(parts.begin(), parts.end(),
                              [&](const StoredPart& p) { return p.bytes.substr(p.body) == binary; }));
    }
    NSFNoteClose(note);
    NSFDbClose(db);
  }
}

// A header is stored whole or the message is refused with a line naming it:
// a header item holds 60000 bytes and a part item about 64 KB, and nothing
// may be cut on the way in. A body is stored whole however much room the
// header lines of its part leave.
// A part body too large for its item goes into an attachment: the file
// object is stored under the name its sender gave the file (its
// Content-Disposition filename, else its Content-Type name, the last part
// of a path), read straight from the note, since every reader of stored
// parts gives the part's name back whatever the object is called. A name
// those readers would not take back as it stands (not plain ASCII, longer
// than 63 bytes, or the note's already) falls back to mimepartN.dat. An
// encoded name is decoded first.
TEST_F(EmlTest, APartBodyInAnAttachmentIsStoredUnderItsSendersName) {
  const struct {
    std::string headers;  // the part's own header lines
    std::string stored;   // the object's name; "" for mimepartN.dat
  } files[] = {
      {"Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"report.pdf\"\r\n", "report.pdf"},
      {"Content-Type: application/octet-stream; name=\"chart.bin\"\r\n", "chart.bin"},
      {"Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"C:\\Users\\dana\\plan.pdf\"\r\n",
       "plan.pdf"},
      {"Content-Type: application/pdf\r\nContent-Disposition: attachment;\r\n filename=\"=?UTF-8?Q?Gr=C3=BC=C3=9Fe.pdf?=\"\r\n",
       ""},
      // Names as mailers encode them (an encoded word, an RFC 2231 value
      // in pieces), decoded to plain names.
      {"Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"=?UTF-8?Q?minutes_May.pdf?=\"\r\n",
       "minutes May.pdf"},
      {"Content-Type: application/pdf\r\nContent-Disposition: attachment;\r\n filename*0*=UTF-8''budget%202024-;\r\n"
       " filename*1=final.pdf\r\n",
       "budget 2024-final.pdf"},
      {"Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"" + std::string(61, 'q') +
           ".pdf\"\r\n",
       ""},
      {"Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"report.pdf\"\r\n", ""},
  };
  std::mt19937 random(7);
  std::string message =
      "From: dana@partner.example\r\nTo: jane@acme.example\r\nSubject: files\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\nFiles.\r\n";
  for (const auto& f : files) {
    std::string bytes(70000, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    const std::string base64 = nntest::ToBase64(bytes);
    message += "--b1\r\n" + f.headers + "Content-Transfer-Encoding: base64\r\n\r\n";
    for (std::size_t at = 0; at < base64.size(); at += 76) message += base64.substr(at, 76) + "\r\n";
  }
  message += "--b1--\r\n";
  nntest::WriteTextFile(DataFile("files.eml"), message);
  auto r = nntest::RunProgram({BuildDir() + "/platform/tools/nrouter", "submit", DataFile("files.eml")}, DataDir());
  ASSERT_EQ(r.status, 0) << r.err;
  DBHANDLE db = NULLHANDLE;
  NOTEHANDLE note = OpenSubmitted(r.out, &db);
  ASSERT_NE(note, NULLHANDLE) << r.out;
  std::vector<std::string> stored;
  BLOCKID item{}, value{};
  WORD type = 0;
  DWORD length = 0;
  for (STATUS s = NSFItemInfo(note, "$FILE", 5, &item, &type, &value, &length); s == NOERROR;
       s = NSFItemInfoNext(note, item, "$FILE", 5, &item, &type, &value, &length)) {
    FILEOBJECT object{};
    std::string name;
    ASSERT_EQ(nn::ReadAttachmentInfo(note, item, &object, &name), NOERROR);
    stored.push_back(name);
  }
  NSFNoteClose(note);
  NSFDbClose(db);
  ASSERT_EQ(stored.size(), std::size(files));
  for (std::size_t i = 0; i < stored.size(); ++i) {
    SCOPED_TRACE(files[i].headers);
    if (!files[i].stored.empty()) {
      EXPECT_EQ(stored[i], files[i].stored);
      continue;
    }
    EXPECT_EQ(stored[i].rfind("mimepart", 0), 0u) << stored[i];
    EXPECT_EQ(stored[i].substr(stored[i].size() - 4), ".dat") << stored[i];
  }
}

TEST_F(EmlTest, ALongHeaderIsStoredWholeOrRefusedByName) {
  const std::string body = std::string(59000, 'b') + "\r\n";
  std::string manyFields;
  for (int i = 0; i < 200; ++i) manyFields += "X-Field-" + std::to_string(i) + ": " + std::string(40, 'f') + "\r\n";
  const struct {
    const char* file;
    std::string message;
    const char* subject;  // stored whole; "" when refused
    const char* refusal;  // a piece of the refusal line
  } cases[] = {
      {"long-subject.eml", "Subject: " + std::string(59000, 's') + "\r\n\r\nbody\r\n", "", ""},
      {"too-long-subject.eml", "Subject: S" + std::string(70000, 'x') + "\r\n\r\nbody\r\n", nullptr,
       "the Subject header is 70001 bytes, more than the 60000 an item holds; the message is not stored"},
      {"too-long-received.eml",
       "Received: from a " + std::string(61000, 'r') + "\r\nSubject: received\r\n\r\nbody\r\n", nullptr,
       "the Received header is 61007 bytes"},
      {"too-long-field.eml", "Subject: field\r\nX-Long: " + std::string(108000, 'l') + "\r\n\r\nbody\r\n",
       nullptr, "(its X-Long header is 108010 bytes); the message is not stored"},
      {"crowded.eml", "Subject: crowded\r\n" + manyFields + "\r\n" + body, "crowded", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    nntest::WriteTextFile(DataFile(c.file), c.message);
    const std::size_t before = nntest::NoteIds("mail.box").size();
    auto r = nntest::RunProgram({BuildDir() + "/platform/tools/nrouter", "submit", DataFile(c.file)}, DataDir());
    if (c.subject == nullptr) {
      EXPECT_NE(r.status, 0);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.rfind(std::string("nrouter submit: ") + DataFile(c.file) + ": ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_EQ(nntest::NoteIds("mail.box").size(), before);
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    DBHANDLE db = NULLHANDLE;
    NOTEHANDLE note = OpenSubmitted(r.out, &db);
    ASSERT_NE(note, NULLHANDLE) << r.out;
    std::string subject(65535, '\0');
    subject.resize(NSFItemGetText(note, "Subject", subject.data(), static_cast<WORD>(subject.size())));
    EXPECT_EQ(subject, *c.subject != '\0' ? std::string(c.subject) : std::string(59000, 's'));
    NSFNoteClose(note);
    NSFDbClose(db);
    // "mail.box 0xID UNID": the stored message written out again.
    const std::string id = r.out.substr(r.out.find(' ') + 1, r.out.find(' ', r.out.find(' ') + 1) - r.out.find(' ') - 1);
    auto dump = nntest::RunProgram({BuildDir() + "/tools/rtdump", "--mime", "mail.box", id, "Body"}, DataDir());
    ASSERT_EQ(dump.status, 0) << dump.err;
    // rtdump writes its lines with LF alone.
    auto lf = [](std::string text) {
      text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
      return text;
    };
    if (std::string(c.file) == "crowded.eml") {
      EXPECT_NE(dump.out.find(lf(manyFields)), std::string::npos);
      EXPECT_NE(dump.out.find("\n\n" + lf(body)), std::string::npos);
    }
  }
}

} // namespace
