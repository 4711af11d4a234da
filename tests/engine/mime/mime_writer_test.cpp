// The MIME writer's entry points: output modes, the waiting paths, refused
// arguments, and the header block's edge cases and injection defence.
#include "engine/mime/mime_fixture.h"

#include "chunk/host_callbacks.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace nntest {
namespace {

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string CacheText(LSXLsiSession* session, const char* name) {
  std::vector<char> text(session->LengthOfCachedStuff(name) + 1, '\0');
  DWORD n = session->CopyFromCachedStuff(static_cast<DWORD>(text.size()), name, text.data());
  return std::string(text.data(), n);
}

class MimeWriterTest : public MimeTest {
 protected:
  NOTEHANDLE SimpleMemo() {
    NOTEHANDLE note = NewMemo();
    SetText(note, "From", "ann@acme.example");
    SetText(note, "INetFrom", "ann@acme.example");
    SetText(note, "INetSendTo", "bob@acme.example");
    SetText(note, "Subject", "Hello");
    SetTime(note, "PostedDate", 1704445503);
    NSFNoteUpdate(note, 0);
    return note;
  }
};

// -- output modes -----------------------------------------------------------------------------

TEST_F(MimeWriterTest, FileModeWritesExportMhtInTheCurrentFolder) {
  NurvoRTItem* item = Bind(SimpleMemo());
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(DataDir().c_str()), 0);
  item->ExportToMIME("", nullptr, nullptr, "HTML", "", 0, "", 0, nullptr);
  ASSERT_EQ(chdir(previous), 0);
  std::string text = FileText(DataFile("export.mht"));
  EXPECT_EQ(text.rfind("From ann@acme.example ", 0), 0u) << text;
  EXPECT_NE(text.find("\nSubject: Hello\n"), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos) << "files take LF line ends";
  EXPECT_EQ(item->LastStatus, NOERROR) << text;
  EXPECT_NE(text.find("Content-type: multipart/alternative"), std::string::npos) << text;
}

TEST_F(MimeWriterTest, StandardOutputStaysOpenAfterTheCall) {
  NurvoRTItem* item = Bind(SimpleMemo());
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    item->ExportToMIME("<STDOUT>.eml", nullptr, nullptr, "HTML", "", 0, "", 0, nullptr);
    std::fputs("still open\n", stdout);
    std::fflush(stdout);
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_NE(out.find("\nSubject: Hello\n"), std::string::npos) << out;
  EXPECT_EQ(out.size() - out.rfind("still open\n"), 11u);
}

TEST_F(MimeWriterTest, BufferFormWithoutCallbackCollectsInActOnText) {
  NurvoRTItem* item = Bind(SimpleMemo());
  Session()->CopyToCachedStuff(5, "ActOnText", "stale", 0);
  std::vector<char> buffer(8192);
  DWORD length = static_cast<DWORD>(buffer.size());
  item->GenerateMIMEForRTItem(0, nullptr, nullptr, "HTML", "", 0, "", 0, buffer.data(), &length, nullptr, nullptr,
                              nullptr, nullptr);
  std::string cached = CacheText(Session(), "ActOnText");
  EXPECT_EQ(cached.rfind("From ann@acme.example ", 0), 0u) << cached;
  EXPECT_NE(cached.find("\r\nSubject: Hello\r\n"), std::string::npos);
  EXPECT_EQ(length, 0u) << "everything went to the host";

  // Without a usable target nothing changes.
  item->LastStatus = 77;
  item->GenerateMIMEForRTItem(0, nullptr, nullptr, "HTML", "", 0, "", 0, nullptr, &length, nullptr, nullptr, nullptr,
                              nullptr);
  item->GenerateMIMEForRTItem(0, nullptr, nullptr, "HTML", "", 0, "", 0, buffer.data(), nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr);
  EXPECT_EQ(item->LastStatus, 77);
  EXPECT_EQ(CacheText(Session(), "ActOnText"), cached);
}

std::string collected;
void Collect(NurvoRTChunk*, const char* text, DWORD length) { collected.append(text, length); }

TEST_F(MimeWriterTest, ASmallBufferGoesToTheHostOrStopsAtItsCapacity) {
  NurvoRTItem* item = Bind(SimpleMemo());
  std::string whole = ToBuffer(item);
  ASSERT_GT(whole.size(), 200u);

  // With a host: every piece reaches it, in order.
  collected.clear();
  std::vector<char> small(64);
  DWORD length = static_cast<DWORD>(small.size());
  item->SaveAsMimeInternal("0", nullptr, nullptr, "HTML", "", 0, "", 0, small.data(), &length, 1, 0, nullptr,
                           reinterpret_cast<void*>(&Collect), nullptr, nullptr, 0);
  // The Date of the separator line comes from the same item: the texts agree.
  EXPECT_EQ(collected, whole);

  // Without one: 268, a log line, nothing past the capacity.
  std::vector<char> guarded(100 + 16, '#');
  length = 100;
  item->SaveAsMimeInternal("0", nullptr, nullptr, "HTML", "", 0, "", 0, guarded.data(), &length, 1, 0, nullptr,
                           nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(item->LastStatus, nnstatus::kBufferTooSmall);
  EXPECT_LE(length, 100u);
  EXPECT_EQ(std::string(guarded.data(), length), whole.substr(0, length));
  EXPECT_EQ(std::string(guarded.begin() + 100, guarded.end()), std::string(16, '#'));
  EXPECT_EQ(LogCount("buffer of 100 bytes is full"), 1);

  // A buffer of no bytes cannot carry anything, host or not.
  length = 0;
  item->SaveAsMimeInternal("0", nullptr, nullptr, "HTML", "", 0, "", 0, guarded.data(), &length, 1, 0, nullptr,
                           reinterpret_cast<void*>(&Collect), nullptr, nullptr, 0);
  EXPECT_EQ(item->LastStatus, nnstatus::kBufferTooSmall);
  EXPECT_EQ(length, 0u);
}

TEST_F(MimeWriterTest, RefusedArgumentsWriteNothing) {
  NurvoRTItem* item = Bind(SimpleMemo());
  struct Case {
    const char* options;
    const char* htmlOptions;
    const char* log;
  } cases[] = {
      {"charset='utf-8 x'", "", "charset= is not a token"},
      {"ContentTransferEncoding=\"a\r\nX: y\"", "", "ContentTransferEncoding= is not a token"},
      {"", "EvalHandle=4711", "EvalHandle= does not name an open note"},
      {"", "EvalHandle=12abc", "EvalHandle= does not name an open note"},
  };
  for (const Case& c : cases) {
    int before = LogCount(c.log);
    EXPECT_EQ(ToStream(item, c.options, c.htmlOptions), "") << c.options << c.htmlOptions;
    EXPECT_EQ(item->LastStatus, nnstatus::kBadArgument);
    EXPECT_EQ(LogCount(c.log), before + 1) << c.log;
  }
  std::vector<char> buffer(512);
  DWORD length = static_cast<DWORD>(buffer.size());
  item->SaveAsMimeInternal("1x", nullptr, nullptr, "HTML", "", 0, "", 0, buffer.data(), &length, 1, 0, nullptr,
                           nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(item->LastStatus, nnstatus::kBadArgument);
  EXPECT_EQ(LogCount("the part number is not a decimal number"), 1);

  item->ExportToMIME(DataFile("no/such/folder/m.eml").c_str(), nullptr, nullptr, "HTML", "", 0, "", 0, nullptr);
  EXPECT_EQ(item->ErrorNumber, nnstatus::kNotFound);
  EXPECT_NE((HostMessages() + Log()).find("LARIM: Export to MIME filename '" + DataFile("no/such/folder/m.eml") +
                                          "' invalid"),
            std::string::npos);
}

TEST_F(MimeWriterTest, EvalHandleNamesTheHeaderNote) {
  NurvoRTItem* item = Bind(SimpleMemo());
  NOTEHANDLE other = NULLHANDLE;
  ASSERT_EQ(NSFNoteCreate(Db(), &other), NOERROR);
  SetText(other, "Subject", "From the other note");
  std::string options = "EvalHandle=" + std::to_string(other);
  EXPECT_NE(ToStream(item, "", options).find("Subject: From the other note\n"), std::string::npos);
  // Kept for later calls while it is open; once closed the item's own note.
  EXPECT_NE(ToStream(item).find("Subject: From the other note\n"), std::string::npos);
  NSFNoteClose(other);
  EXPECT_NE(ToStream(item).find("Subject: Hello\n"), std::string::npos);
}

TEST_F(MimeWriterTest, AnItemOfTextIsWrittenAsItIsAndMboxQuotesIt) {
  NOTEHANDLE note = SimpleMemo();
  NurvoRTItem* item = Bind(note);
  // The bound item becomes a text item after the binding.
  NSFItemDelete(note, "Body", MAXWORD);
  SetText(note, "Body", "line one\nFrom the body\n>From quoted\n");
  ToStream(item);
  EXPECT_EQ(item->LastStatus, NOERROR);
  std::string plain = ToStream(item);
  EXPECT_NE(plain.find("\n\nline one\nFrom the body\n>From quoted\n"), std::string::npos) << plain;
  std::string mbox = ToStream(item, "FileHandling=.mbox");
  EXPECT_EQ(mbox.rfind("From ann@acme.example ", 0), 0u) << "the separator itself is not quoted";
  EXPECT_NE(mbox.find("\n\nline one\n>From the body\n>>From quoted\n"), std::string::npos) << mbox;
  item->ExportToMIME(DataFile("box.mbox").c_str(), nullptr, nullptr, "HTML", "", 0, "", 0, nullptr);
  EXPECT_EQ(FileText(DataFile("box.mbox")), mbox);
}

} // namespace
} // namespace nntest
