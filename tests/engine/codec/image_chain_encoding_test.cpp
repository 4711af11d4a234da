// The image members of base64 and MD5: which records make an image chain,
// the bytes read from it (bounded by records and the declared size), the
// encoded length, the cache, file, buffer and piece-by-piece sinks, and the
// chain's digest against md5sum.
#include "codec/base64.h"
#include "codec/image_digest.h"
#include "codec/md5.h"
#include "records/image_chain.h"
#include "records/record_fields.h"

#include "../session/session_fixture.h"
#include "support/host_nodes.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using nntest::CdBuilder;
using nntest::HostNodes;
using nntest::SessionTest;

namespace {

// The pattern depends only on the index and the seed, so a test can build the same bytes again for
// its expected value. The i / 5 term keeps the pattern from repeating every 256 bytes, so a chunk
// read from the wrong place is likely to show.
std::string Bytes(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 151 + seed * 13 + i / 5) & 0xFF);
  return s;
}

// The text Base64EncodeBuffer makes of the bytes.
std::string Encoded(const std::string& bytes, int lf, int lineEnds) {
  // Twice the input plus 100 leaves room for the worst growth: 57 bytes become at most 78
  // characters, and a single byte becomes 4 characters, a line end and the terminator.
  std::vector<char> out(bytes.size() * 2 + 100);
  DWORD n = Base64EncodeBuffer(out.data(), static_cast<DWORD>(out.size()), bytes.data(),
                               static_cast<DWORD>(bytes.size()), nullptr, lf, lineEnds);
  return std::string(out.data(), n);
}

// Reads the chain the way the encoders' input is defined, through OpenImageChain and the reader.
// The marker text keeps a refused header apart from a chain that opens but holds no bytes.
std::string ChainBytes(const RecordNode* header) {
  ImageChain chain;
  if (!OpenImageChain(header, &chain)) return "<no chain>";
  std::string out;
  ImageChainReader reader(chain);
  const BYTE* p = nullptr;
  DWORD n = 0;
  while (reader.Next(&p, &n)) out.append(reinterpret_cast<const char*>(p), n);
  return out;
}

// Both setters overwrite a field inside a built record to damage it; memcpy is used because the
// offset need not be aligned for the type.
void SetWord(RecordNode* node, DWORD offset, WORD value) { std::memcpy(node->Data + offset, &value, 2); }
void SetDword(RecordNode* node, DWORD offset, DWORD value) { std::memcpy(node->Data + offset, &value, 4); }

class ImageChainTest : public SessionTest {};

TEST_F(ImageChainTest, WhichRecordsMakeAChain) {
  // The trailing numbers are the node indexes used with nodes.at() below; adding a record shifts
  // all later ones.
  CdBuilder b;
  b.Graphic(0, 0).ImageHeader(1, 2, 3, 4, 1).ImageSegment("GIF8");     // 0 1 2
  b.ImageHeader(3, 5, 6, 0, 0).ImageSize(3, 1).ImageSegment("abc");    // 3 4 5
  b.ImageHeader(1, 1, 1, 5, 1).Paragraph();                            // 6 7
  b.ImageHeader(3, 1, 1, 5, 1).ImageSize(5, 1).Paragraph();            // 8 9 10
  HostNodes nodes(b);
  ImageChain chain;
  EXPECT_FALSE(OpenImageChain(nodes.at(0), &chain));  // a graphic is not the header
  ASSERT_TRUE(OpenImageChain(nodes.at(1), &chain));
  EXPECT_EQ(chain.SizeRecord, nullptr);
  EXPECT_EQ(chain.FirstSegment, nodes.at(2));
  EXPECT_EQ(chain.HeaderType, 1);
  EXPECT_EQ(chain.Width, 2);
  EXPECT_EQ(chain.Height, 3);
  EXPECT_EQ(chain.DeclaredSize, 4u);
  ASSERT_TRUE(OpenImageChain(nodes.at(3), &chain));  // the size record's size counts
  // The header itself declares 0 bytes here and the size record 3, so a DeclaredSize of 3 can only
  // come from the size record.
  EXPECT_EQ(chain.SizeRecord, nodes.at(4));
  EXPECT_EQ(chain.DeclaredSize, 3u);
  EXPECT_EQ(ChainBytes(nodes.at(3)), "abc");
  EXPECT_FALSE(OpenImageChain(nodes.at(6), &chain));  // no segment
  EXPECT_FALSE(OpenImageChain(nodes.at(8), &chain));
  // The chain was filled by the successful open of node 3, so a null Header shows that a failed
  // open clears the old result.
  EXPECT_EQ(chain.Header, nullptr);
  EXPECT_FALSE(OpenImageChain(nullptr, &chain));
  EXPECT_EQ(Base64ImageLength(nodes.at(6), 0, 1), 0u);
  EXPECT_EQ(Base64ImageToCache(Session(), "c", nodes.at(0), 0, 1), 0u);
  // A recognisable text in the digest buffer shows that a refused chain leaves the caller's buffer
  // untouched.
  char digest[kMd5HexSize] = "unchanged";
  EXPECT_EQ(ImageRecordsMd5(nodes.at(6), digest), 257);
  EXPECT_STREQ(digest, "unchanged");
}

TEST_F(ImageChainTest, ShortOrDamagedRecordsAreLoggedAndReadAsFarAsSound) {
  const std::string bytes = Bytes(300, 1);
  // Nodes 0, 3 and 8 are the three headers. The log counts below are exact, so an extra read of a
  // damaged chain placed before its count can change the result.
  CdBuilder b;
  b.ImageHeader(1, 1, 1, 300, 2).ImageSegment(bytes.substr(0, 200)).ImageSegment(bytes.substr(200));
  b.ImageHeader(1, 1, 1, 500, 3).ImageSegment(bytes.substr(0, 200)).ImageSegment("").ImageSegment(bytes.substr(200)).Text(1, "x");
  b.ImageHeader(1, 1, 1, 250, 2).ImageSegment(bytes.substr(0, 200)).ImageSegment(bytes.substr(200));
  HostNodes nodes(b);
  // A segment that claims more than its record holds gives what it holds.
  SetWord(nodes.at(2), 8, 5000);
  EXPECT_EQ(ChainBytes(nodes.at(0)), bytes);
  EXPECT_EQ(LogCount("image segment data past its record"), 1);
  // A short chain (500 declared, 300 present; an empty segment on the way)
  // is used as present, once logged; the encoded length follows the bytes.
  EXPECT_EQ(ChainBytes(nodes.at(3)), bytes);
  // 300 bytes make 100 groups of four characters, 400 in all; the declared 500 bytes would have
  // given 668.
  EXPECT_EQ(Base64ImageLength(nodes.at(3), 0, 0), 400u);
  EXPECT_EQ(LogCount("declares 500 bytes, its segments hold 300"), 1);
  // Bytes past the declared size are not part of the image.
  EXPECT_EQ(ChainBytes(nodes.at(8)), bytes.substr(0, 250));
  // An image header too short for its fields is no image.
  nodes.at(8)->Length = 20;
  ImageChain chain;
  EXPECT_FALSE(OpenImageChain(nodes.at(8), &chain));
  EXPECT_EQ(LogCount("image header shorter than its fields"), 1);
  // The declared size read from a damaged header cannot push reads past the records.
  SetDword(nodes.at(0), 16, 0xFFFFFFFF);
  EXPECT_EQ(ChainBytes(nodes.at(0)), bytes);
}

TEST_F(ImageChainTest, EncodedLengthIsWhatTheEncoderWrites) {
  // 58 bytes make 80 characters on two lines, so 82 with LF and 84 with CR LF. With lineEnds 0 the
  // lf flag has no effect: 57 bytes stay at 76. 10241 bytes make 13656 characters on 180 lines,
  // 13836 with LF, and their last group takes one byte from each of two segments.
  const struct {
    std::size_t size;
    int lf, lineEnds;
    DWORD length;
  } cases[] = {
      {57, 0, 1, 78}, {58, 1, 1, 82}, {57, 1, 0, 76}, {58, 0, 1, 84}, {1, 0, 0, 4}, {10241, 1, 1, 13836},
  };
  for (const auto& c : cases) {
    const std::string bytes = Bytes(c.size, 2);
    CdBuilder b;
    b.Image(1, 1, 1, bytes);
    HostNodes nodes(b);
    EXPECT_EQ(Base64ImageLength(nodes.at(0), c.lf, c.lineEnds), c.length) << c.size;
    EXPECT_EQ(Encoded(bytes, c.lf, c.lineEnds).size(), c.length) << c.size;
  }
}

// 39900 and 57 bytes end exactly on a full line, while 25000 ends inside one, so both kinds of
// ending reach the cache.
TEST_F(ImageChainTest, CacheGetsAllTextEvenWhenItEndsOnALine) {
  // 57 * 700 bytes: 700 full lines, past the staging size more than once.
  for (std::size_t size : {std::size_t{57 * 700}, std::size_t{57}, std::size_t{25000}}) {
    const std::string bytes = Bytes(size, 3);
    CdBuilder b;
    b.Image(1, 1, 1, bytes);
    HostNodes nodes(b);
    // The entries are not cleaned up between rounds, so each size gets its own name.
    const std::string name = "img" + std::to_string(size);
    DWORD copied = Base64ImageToCache(Session(), name.c_str(), nodes.at(0), 0, 1);
    const std::string expected = Encoded(bytes, 0, 1);
    ASSERT_EQ(copied, expected.size());
    std::string cached(Session()->LengthOfCachedStuff(name.c_str()), '\0');
    Session()->CopyFromCachedStuff(static_cast<DWORD>(cached.size()), name.c_str(), cached.data());
    EXPECT_EQ(cached, expected) << size;
  }
}

struct Pieces {
  std::vector<std::string> pieces;
  std::size_t failAt = SIZE_MAX;
};

STATUS Keep(void* target, const char* text, DWORD length) {
  auto* p = static_cast<Pieces*>(target);
  // A refused piece is not stored, so the count stays at failAt and every later call is refused
  // too.
  if (p->pieces.size() == p->failAt) return 263;
  p->pieces.emplace_back(text, length);
  return NOERROR;
}

TEST_F(ImageChainTest, BufferFileAndPiecesGiveTheSameText) {
  const std::string bytes = Bytes(25000, 4);
  CdBuilder b;
  b.Image(1, 1, 1, bytes);
  HostNodes nodes(b);
  for (int lineEnds : {0, 1}) {
    const std::string expected = Encoded(bytes, 1, lineEnds);
    std::vector<char> out(expected.size() + 1);
    EXPECT_EQ(Base64ImageToBuffer(out.data(), static_cast<DWORD>(out.size()), nodes.at(0), nullptr, 1,
                                  lineEnds, nullptr),
              expected.size());
    EXPECT_EQ(std::string(out.data()), expected);
    // One byte short: nothing, logged.
    EXPECT_EQ(Base64ImageToBuffer(out.data(), static_cast<DWORD>(expected.size()), nodes.at(0), nullptr,
                                  1, lineEnds, nullptr),
              0u);
    // The successful call before left text in the buffer, so the zero shows that the refusal
    // empties it.
    EXPECT_EQ(out[0], 0);

    const std::string path = DataFile("image.b64");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // With a file, the result counts characters without line ends: 33336 for 25000 bytes in both
    // rounds, though the file also holds 439 LFs when lineEnds is 1.
    DWORD written = Base64ImageToBuffer(nullptr, 0, nodes.at(0), f, 1, lineEnds, nullptr);
    std::fclose(f);
    EXPECT_EQ(written, (bytes.size() + 2) / 3 * 4);
    EXPECT_EQ(nntest::ReadTextFile(path), expected);

    // Pieces of 1 and 7 cut across groups and lines, so piece borders need not match either.
    for (DWORD piece : {1u, 7u, 1024u}) {
      Pieces got;
      Base64TextSink sink{Keep, &got, piece, 0};
      // The stage must hold a piece and one more line; 80 spare bytes cover 76 characters and
      // their line end.
      std::vector<char> stage(piece + 80);
      // In this mode the result is the count of characters still in the stage. The sink never gets
      // this short rest, so the caller has to take it from there, as the join below does.
      DWORD left = Base64ImageToBuffer(stage.data(), static_cast<DWORD>(stage.size()), nodes.at(0),
                                       nullptr, 1, lineEnds, &sink);
      EXPECT_EQ(sink.Status, 0);
      EXPECT_LT(left, piece);
      std::string joined;
      for (const std::string& p : got.pieces) {
        EXPECT_EQ(p.size(), piece);
        joined += p;
      }
      joined.append(stage.data(), left);
      EXPECT_EQ(joined, expected) << piece;
    }
  }
  EXPECT_GT(LogCount("encodes to more than"), 0);
}

TEST_F(ImageChainTest, AFailedPieceStopsTheEncoding) {
  const std::string bytes = Bytes(5000, 5);
  CdBuilder b;
  b.Image(1, 1, 1, bytes);
  HostNodes nodes(b);
  Pieces got;
  // The third call fails. 5000 bytes make 6668 characters, enough for six pieces of 1024, so the
  // encoding is stopped well before its end.
  got.failAt = 2;
  Base64TextSink sink{Keep, &got, 1024, 0};
  std::vector<char> stage(2048);
  EXPECT_EQ(Base64ImageToBuffer(stage.data(), 2048, nodes.at(0), nullptr, 0, 0, &sink), 0u);
  EXPECT_EQ(sink.Status, 263);
  EXPECT_EQ(got.pieces.size(), 2u);
  // A staging buffer too small for a piece and a line is refused.
  Base64TextSink tight{Keep, &got, 1024, 0};
  EXPECT_EQ(Base64ImageToBuffer(stage.data(), 1100, nodes.at(0), nullptr, 0, 0, &tight), 0u);
  // Keep would answer 263 for this full collection, so 265 shows that the size check refused the
  // stage.
  EXPECT_EQ(tight.Status, 265);
  EXPECT_EQ(got.pieces.size(), 2u);
}

TEST_F(ImageChainTest, DigestEqualsMd5sumOfTheSegmentBytes) {
  const std::string bytes = Bytes(10241, 6);
  CdBuilder b;
  b.Image(1, 1, 1, bytes);  // segments of 10240 and 1
  b.ImageHeader(3, 1, 1, 0, 0).ImageSize(20481, 3);
  // substr shortens the last cut, giving segments of 10240, 10240 and 1 byte.
  for (std::size_t at = 0; at < 20481; at += 10240) b.ImageSegment(Bytes(20481, 7).substr(at, 10240));
  HostNodes nodes(b);
  // Confirms that the builder split the image after 10240 bytes; otherwise the first case would
  // not test a digest across segments.
  ASSERT_EQ(recfield::Word(nodes.at(2), cdoff::kSegmentDataSize), 1);
  struct Case {
    std::size_t header;
    std::string bytes;
  };
  for (const Case& c : {Case{0, bytes}, Case{3, Bytes(20481, 7)}}) {
    const std::string path = DataFile("image.bin");
    nntest::WriteTextFile(path, c.bytes);
    nntest::ProgramResult r = nntest::RunProgram({"md5sum", path}, DataDir());
    ASSERT_EQ(r.status, 0) << r.err;
    char digest[kMd5HexSize];
    ASSERT_EQ(ImageRecordsMd5(nodes.at(c.header), digest), NOERROR);
    // md5sum prints the 32 hex digits first and the file name after them.
    EXPECT_EQ(std::string(digest), r.out.substr(0, 32));
  }
}

}  // namespace
