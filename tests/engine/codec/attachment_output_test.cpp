// Attachments through base64 and the named caches, and attachment digests,
// checked against Python's base64 and hashlib: every piece size of the
// extraction gives the same text; a cache of text and references becomes
// an attachment of exactly the summed size; a stored rich-text file's image
// data digests as its bytes do, and malformed files are refused.
#include "engine/session/note_store_fixture.h"

#include "codec/attachment_digest.h"
#include "codec/attachment_output.h"
#include "session/attachment_services.h"
#include "support/cd_builder.h"
#include "support/cd_storage.h"
#include "support/run_program.h"

#include "nnotes/attach.h"
#include "nnotes/status.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace nntest {
namespace {

class AttachmentOutputTest : public NoteStoreTest {
 protected:
  // The piece size is set through a free function and not kept in the fixture, so it would carry
  // over into later tests. Resetting it here also covers tests that an assertion ended early.
  void TearDown() override {
    nn::SetExtractChunkSize(0);
    NoteStoreTest::TearDown();
  }
  void Attach(NOTEHANDLE note, const std::string& name, const std::string& bytes) {
    ASSERT_EQ(AttachBuffer(Db(), note, name.c_str(), bytes.data(), static_cast<DWORD>(bytes.size())),
              NOERROR);
  }
  // The bytes depend only on index and seed, so a failure can be repeated. With seed 3 the byte at
  // index 7 is 21 + 1 = 22. The i / 7 term keeps the pattern from being a plain multiple of the
  // index, which makes swapped or repeated pieces show.
  static std::string Bytes(std::size_t n, unsigned seed) {
    std::string b(n, '\0');
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<char>((i * seed + i / 7) & 0xFF);
    return b;
  }
  // Python's answer for the bytes of a file: its program text gets the path.
  std::string Python(const std::string& program, const std::string& bytes) {
    std::string path = DataFile("python.in");
    // The stream is a temporary that is closed at the end of this statement. The bytes are thus on
    // disk before Python opens the file.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The fixed path is preferred when it can be run; otherwise the bare name is left to the
    // program lookup.
    const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    ProgramResult r = RunProgram({python, "-c", program, path}, DataDir());
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  std::string PythonBase64(const std::string& bytes) {
    // 76-character lines ended by LF, as base64.encodebytes writes them.
    return Python("import base64,sys; sys.stdout.write(base64.encodebytes(open(sys.argv[1],'rb').read()).decode())",
                  bytes);
  }
  std::string PythonMd5(const std::string& bytes) {
    return Python("import hashlib,sys; sys.stdout.write(hashlib.md5(open(sys.argv[1],'rb').read()).hexdigest())",
                  bytes);
  }
  // Each LF gets a CR before it, with no check for one already there. The input must have bare
  // LFs, as Python's output does.
  static std::string Crlf(const std::string& lf) {
    std::string out;
    for (char c : lf) {
      if (c == '\n') out += '\r';
      out += c;
    }
    return out;
  }
  // The buffer comes from ReadAttachment and is released with free() once copied. The string is
  // made with the explicit length, since attachments may hold zero bytes.
  static std::string ReadBack(NOTEHANDLE note, const char* name) {
    BYTE* buffer = nullptr;
    DWORD length = 0;
    EXPECT_EQ(ReadAttachment(note, name, &buffer, &length, 0), NOERROR) << name;
    std::string bytes(reinterpret_cast<char*>(buffer), length);
    std::free(buffer);
    return bytes;
  }
  // The position is at the end after writing, so the file is rewound before reading. This also
  // closes the file, and callers must not use the pointer again; a tmpfile() disappears with that.
  static std::string StreamOut(std::FILE* f) {
    std::string out;
    std::rewind(f);
    char piece[4096];
    for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, f)) > 0;) out.append(piece, n);
    std::fclose(f);
    return out;
  }
};

TEST_F(AttachmentOutputTest, Base64OfAnAttachmentEqualsPythonsInEveryPieceSize) {
  NOTEHANDLE note = NewNote(false);
  // 40001 bytes are 701 full lines of 57 and a rest of 44, which leaves two bytes for the last
  // group. The text thus ends in a short line with one "=".
  const std::string bytes = Bytes(40001, 31);
  Attach(note, "data.bin", bytes);
  Attach(note, "one.bin", "M");
  const std::string lf = PythonBase64(bytes);
  ASSERT_FALSE(lf.empty());
  // None of these sizes is a multiple of 3, so groups of three bytes cross the borders between
  // pieces. An encoder that finished its group at each piece would put padding in the middle of
  // the text.
  for (DWORD piece : {1u, 7u, 16384u}) {
    nn::SetExtractChunkSize(piece);
    SCOPED_TRACE(piece);
    std::FILE* f = std::tmpfile();
    DWORD produced = 0;
    // The name is given in capitals to show that case does not matter. The 1 after the file asks
    // for LF line ends; the buffer call below passes 0 and gets CR LF.
    ASSERT_EQ(Base64EncodeAttachment(note, nullptr, 0, "DATA.BIN", nullptr, f, 1, &produced), NOERROR);
    EXPECT_EQ(StreamOut(f), lf);
    EXPECT_EQ(produced, lf.size());

    // The filler makes a missing closing zero visible: the comparison through c_str() would then
    // run on into the "#" characters.
    std::string buffer(lf.size() * 2, '#');
    ASSERT_EQ(Base64EncodeAttachment(note, buffer.data(), static_cast<DWORD>(buffer.size()), "data.bin",
                                     nullptr, nullptr, 0, &produced),
              NOERROR);
    EXPECT_EQ(std::string(buffer.c_str()), Crlf(lf));
    EXPECT_EQ(produced, Crlf(lf).size());

    // Each piece size gets its own cache. Copying to a cache adds to what it holds, so a shared
    // name would mix the three results.
    const std::string cache = "b64-" + std::to_string(piece);
    ASSERT_EQ(Base64AttachmentToCache(Session(), note, cache.c_str(), "data.bin", nullptr, 1, &produced),
              NOERROR);
    std::string cached(Session()->LengthOfCachedStuff(cache.c_str()), '\0');
    Session()->CopyFromCachedStuff(static_cast<DWORD>(cached.size()), cache.c_str(), cached.data());
    EXPECT_EQ(cached, lf);
    EXPECT_EQ(produced, lf.size());
  }
  char small[8];
  EXPECT_EQ(Base64EncodeAttachment(note, small, sizeof small, "one.bin", nullptr, nullptr, 1, nullptr),
            NOERROR);
  // "M" is one byte and becomes "TQ==". With the LF and the closing zero that is 6 bytes, which
  // fit into 8.
  EXPECT_STREQ(small, "TQ==\n");
  EXPECT_EQ(Base64EncodeAttachment(note, small, sizeof small, "data.bin", nullptr, nullptr, 1, nullptr),
            nnstatus::kBufferTooSmall);
  // When the text does not fit, the buffer is left as an empty string and not as the beginning of
  // the result.
  EXPECT_STREQ(small, "");
  EXPECT_EQ(Base64EncodeAttachment(note, small, sizeof small, "none.bin", nullptr, nullptr, 1, nullptr),
            nnstatus::kMissingArgument);
  EXPECT_EQ(Base64AttachmentToCache(Session(), note, "x", "none.bin", nullptr, 1, nullptr),
            nnstatus::kMissingArgument);
  // A long cache name is cut to the 15 characters caches keep, and the
  // lines all land in that one cache.
  ASSERT_EQ(Base64AttachmentToCache(Session(), note, "a-cache-name-longer-than-15", "data.bin",
                                    nullptr, 0, nullptr),
            NOERROR);
  EXPECT_EQ(Session()->LengthOfCachedStuff("a-cache-name-lo"), Crlf(lf).size());
}

TEST_F(AttachmentOutputTest, CachedOutputBecomesAnAttachmentOfExactlyItsSize) {
  NOTEHANDLE source = NewNote(false);
  NOTEHANDLE memo = NewNote(false);
  const std::string raw = Bytes(1000, 3);
  const std::string encoded = Bytes(100, 7);
  Attach(source, "raw.bin", raw);
  Attach(source, "enc.bin", encoded);
  LSXLsiSession* s = Session();
  const char* cache = "JournalHeader";
  // Text goes in with kind 0 and without a closing zero. A reference stores the attachment's name
  // with its zero and a kind that says how the content is to be put in.
  auto text = [&](const std::string& t) {
    s->CopyToCachedStuff(static_cast<DWORD>(t.size()), cache, t.data(), 0);
  };
  auto reference = [&](const std::string& name, WORD kind) {
    s->CopyToCachedStuff(static_cast<DWORD>(name.size() + 1), cache, name.c_str(), kind);
  };
  text("Subject: x\r\n\r\n");
  // The capitals show that a reference finds its attachment whatever the case.
  reference("ENC.BIN", kCachedAttachmentBase64);
  text("--\r\n");
  reference("raw.bin", kCachedAttachment);
  text("end\r\n");

  // The directory part is dropped, so the attachment is named after the last component of the
  // path.
  ASSERT_EQ(AttachCachedOutput(s, Db(), memo, source, "out/JournalHeader.txt", cache), NOERROR);
  // The 100 bytes encode to lines of 76 and 60 characters, 140 with their line ends. The whole is
  // 14 + 140 + 4 + 1000 + 5 = 1163 bytes, which must be exactly the attachment's size.
  const std::string expected =
      "Subject: x\r\n\r\n" + Crlf(PythonBase64(encoded)) + "--\r\n" + raw + "end\r\n";
  std::string made = ReadBack(memo, "JournalHeader.txt");
  EXPECT_EQ(made.size(), expected.size());
  EXPECT_EQ(made, expected) << "no zero bytes for the references' names";

  // A reference the note does not hold is left out, and said so.
  reference("gone.bin", kCachedAttachment);
  EXPECT_EQ(AttachCachedOutput(s, Db(), memo, source, "second.eml", cache),
            nnstatus::kMissingArgument);
  // The attachment is made in spite of the error status, from everything that could be found. It
  // equals the first one, so the earlier call did not use up the cache.
  EXPECT_EQ(ReadBack(memo, "second.eml"), expected);
  EXPECT_EQ(LogCount("Attachment 'gone.bin' named in the cache 'JournalHeader'"), 1);

  EXPECT_EQ(AttachCachedOutput(s, Db(), memo, source, "empty.eml", "NoSuchCache"), nnstatus::kNotFound);
  // A path that ends in a slash leaves no file name, so the call is refused.
  EXPECT_EQ(AttachCachedOutput(s, Db(), memo, source, "dir/", cache), nnstatus::kBadArgument);
}

TEST_F(AttachmentOutputTest, CachedOutputWrittenToAFile) {
  NOTEHANDLE source = NewNote(false);
  Attach(source, "note.txt", "line 1\r\nline 2\r\n");
  Attach(source, "img.gif", "GIF89a");
  LSXLsiSession* s = Session();
  const char* cache = "ActOnText";
  auto text = [&](const std::string& t) {
    s->CopyToCachedStuff(static_cast<DWORD>(t.size()), cache, t.data(), 0);
  };
  auto reference = [&](const std::string& name, WORD kind) {
    s->CopyToCachedStuff(static_cast<DWORD>(name.size() + 1), cache, name.c_str(), kind);
  };
  text("To: a\r\n\r\n");
  reference("note.txt", kCachedAttachment);
  reference("img.gif", kCachedAttachmentBase64);
  reference("missing.txt", kCachedAttachment);
  text("bye\r\n");
  // The length is taken before the call and checked after it, because writing to a file must not
  // consume or shorten the cache.
  const DWORD before = s->LengthOfCachedStuff(cache);

  std::FILE* f = std::tmpfile();
  EXPECT_EQ(WriteCachedOutputToFile(s, source, f, cache), nnstatus::kMissingArgument);
  // In the file CR LF becomes LF, in the cached text and in the attachment alike. The 6 bytes of
  // the image encode to 8 characters without padding, and the missing attachment adds nothing.
  EXPECT_EQ(StreamOut(f), "To: a\n\nline 1\nline 2\nR0lGODlh\nbye\n");
  EXPECT_EQ(LogCount("Attachment 'missing.txt' named in the cache 'ActOnText' is not in the note"), 1);
  EXPECT_EQ(s->LengthOfCachedStuff(cache), before) << "the cache is left as it was";
  std::string again(before, '\0');
  s->CopyFromCachedStuff(before, cache, again.data());
  // The CRs are still in the cache, so dropping them affected only what was written.
  EXPECT_EQ(again.substr(0, 9), "To: a\r\n\r\n");
}

TEST_F(AttachmentOutputTest, AttachmentMd5EqualsHashlib) {
  NOTEHANDLE note = NewNote(false);
  const std::string bytes = Bytes(70000, 11);
  Attach(note, "big.bin", bytes);
  Attach(note, "empty.bin", "");
  const std::string expected = PythonMd5(bytes);
  // MD5 works on blocks of 64 bytes. Pieces of 63 drift across the block borders, pieces of 64
  // meet them exactly, and 1 fills a block byte by byte.
  for (DWORD piece : {1u, 63u, 64u, 0u}) {
    nn::SetExtractChunkSize(piece);
    char digest[kMd5HexSize] = "";
    ASSERT_EQ(AttachmentMd5(note, digest, "BIG.BIN", nullptr), NOERROR);
    EXPECT_EQ(digest, expected) << piece;
  }
  char digest[kMd5HexSize] = "unchanged";
  ASSERT_EQ(AttachmentMd5(note, digest, "empty.bin", nullptr), NOERROR);
  // This is the well-known MD5 of no bytes at all. An empty attachment is thus a valid input, not
  // an error.
  EXPECT_STREQ(digest, "d41d8cd98f00b204e9800998ecf8427e");
  std::strcpy(digest, "unchanged");
  // A name that is only the beginning of an attachment's name does not match, and on failure the
  // caller's buffer keeps what it held.
  EXPECT_EQ(AttachmentMd5(note, digest, "big.bi", nullptr), nnstatus::kMissingArgument);
  EXPECT_STREQ(digest, "unchanged");
}

TEST_F(AttachmentOutputTest, RecordsMd5DigestsTheImageDataOfAStoredFile) {
  const std::string first = Bytes(10240, 5);
  const std::string last = "Z";
  CdBuilder one;
  // The header announces 10241 bytes: 10240 in this item's segment and the one byte in the next
  // item. The digest has to continue across the two.
  one.Graphic(12, 14).ImageHeader(1, 12, 14, 10241, 2).ImageSegment(first);
  CdBuilder two;
  // The paragraph and the text are not image data and must stay out of the digest. The single byte
  // and the three letters give odd lengths, so the walk has to step over padding.
  two.Paragraph().ImageSegment(last).Text(0x0A000001, "odd");
  const std::string file = StoredRichTextFile({one.ItemValue(), two.ItemValue()});
  NOTEHANDLE note = NewNote(false);
  Attach(note, "body.cd", file);
  const std::string expected = PythonMd5(first + last);
  // Pieces of 1, 3 and 7 bytes cut through record headers as well as data, so the walk must carry
  // a partial record over to the next piece.
  for (DWORD piece : {1u, 3u, 7u, 0u}) {
    nn::SetExtractChunkSize(piece);
    char digest[kMd5HexSize] = "";
    ASSERT_EQ(AttachmentRecordsMd5(note, digest, "body.cd"), NOERROR) << piece;
    EXPECT_EQ(digest, expected) << piece;
  }
  nn::SetExtractChunkSize(0);

  // Malformed files: one status and one log line each, no digest.
  std::string zeroRecord = StoredRichTextFile({one.ItemValue() + std::string(6, '\0')});
  // Three bytes less end the file inside its last segment, although each record before that is
  // intact.
  std::string cut = file.substr(0, file.size() - 3);
  std::string passesSegment = StoredRichTextFile({one.ItemValue()}, 8);
  // Each case has its own log text, because the count of 1 is taken over the log of the whole
  // test. The file for 1001 segments starts with that number, 0x03E9, low byte first.
  struct Case {
    const char* name;
    std::string bytes;
    STATUS status;
    const char* log;
  } cases[] = {
      {"none.cd", std::string("\0\0\1\0\0\0", 6), nnstatus::kGeneralFailure, "not digested: 0 segments"},
      {"many.cd", std::string("\xE9\x03", 2) + std::string(2004, '\0'), nnstatus::kGeneralFailure,
       "not digested: 1001 segments"},
      {"zero.cd", zeroRecord, nnstatus::kNotFound, "GSBR - Error: record_length=0 record_type=0"},
      {"cut.cd", cut, nnstatus::kGeneralFailure, "it ends inside a segment or a record"},
      {"over.cd", passesSegment, nnstatus::kGeneralFailure, "a record passes its segment"},
  };
  for (const Case& c : cases) {
    Attach(note, c.name, c.bytes);
    char digest[kMd5HexSize] = "unchanged";
    EXPECT_EQ(AttachmentRecordsMd5(note, digest, c.name), c.status) << c.name;
    EXPECT_STREQ(digest, "unchanged") << c.name;
    EXPECT_EQ(LogCount(c.log), 1) << c.name << "\n" << Log();
  }
  char digest[kMd5HexSize];
  // A missing attachment has a status of its own and is not reported as a malformed file.
  EXPECT_EQ(AttachmentRecordsMd5(note, digest, "absent.cd"), nnstatus::kMissingArgument);
}

TEST_F(AttachmentOutputTest, ImageSegmentRecordStepsAndDigests) {
  CdBuilder b;
  b.ImageSegment("abc").Paragraph();
  const std::string records = b.Stream();
  // The digest state lives in the walk and is carried from record to record. It must be
  // initialised before the first record and is finished once, after the last.
  Md5RecordWalk walk;
  Md5Init(&walk.Digest);
  walk.SegmentLeft = static_cast<DWORD>(records.size()) + 2;
  const BYTE* at = reinterpret_cast<const BYTE*>(records.data());
  DWORD remaining = static_cast<DWORD>(records.size());
  // The call moves both the pointer and the remaining count past the record, so the next call can
  // follow without further arithmetic.
  ASSERT_EQ(Md5AddImageSegmentRecord(&walk, &at, &remaining), NOERROR);
  // Records start at even offsets, so an odd length is rounded up: 13 bytes would step 14.
  EXPECT_EQ(remaining, records.size() - (b.Record(0).size() + 1) / 2 * 2) << "stepped to even";
  ASSERT_EQ(Md5AddImageSegmentRecord(&walk, &at, &remaining), NOERROR);
  EXPECT_EQ(remaining, 0u);
  char digest[kMd5HexSize];
  Md5FinalHex(&walk.Digest, digest);
  // This is the published MD5 test value for "abc". The paragraph was stepped over without adding
  // to the digest.
  EXPECT_STREQ(digest, "900150983cd24fb0d6963f7d28e17f72");
  // A record longer than what remains, and missing arguments.
  at = reinterpret_cast<const BYTE*>(records.data());
  // The pointer is set back to the first record because the calls above moved it on. Eight bytes
  // are fewer than that record needs, so it is refused.
  remaining = 8;
  EXPECT_EQ(Md5AddImageSegmentRecord(&walk, &at, &remaining), nnstatus::kGeneralFailure);
  EXPECT_EQ(Md5AddImageSegmentRecord(&walk, nullptr, &remaining), nnstatus::kGeneralFailure);
  EXPECT_EQ(Md5AddImageSegmentRecord(&walk, &at, nullptr), nnstatus::kGeneralFailure);
}

}  // namespace
}  // namespace nntest
