// Base64: streaming encoder against one-shot encoding and Python's base64
// module, line ends, the buffer, file and cache members, and the decoder.
#include "codec/base64.h"

#include "../session/session_fixture.h"
#include "codec/base64_x86.h"
#include "support/run_program.h"
#include "support/zip_probe.h"
#include "zipstorage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using nntest::SessionTest;

namespace {

std::string Bytes(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 17 + i / 7) & 0xFF);
  return s;
}

// Inputs around the group and line boundaries that matter.
std::vector<std::string> Inputs() {
  return {"", "M", "Ma", "Man", "Many", std::string(1, '\0'), Bytes(56, 1), Bytes(57, 2),
          Bytes(58, 3), Bytes(59, 4), Bytes(114, 5), Bytes(115, 6), Bytes(300, 7)};
}

STATUS Collect(void* target, const char* text, DWORD length) {
  static_cast<std::string*>(target)->append(text, length);
  return NOERROR;
}

// Encodes input given as pieces cut at the split points.
std::string Encode(const std::string& in, Base64LineEnd lineEnd, std::vector<std::size_t> cuts) {
  std::string out;
  Base64Encoder encoder(lineEnd, Collect, &out);
  std::size_t from = 0;
  cuts.push_back(in.size());
  for (std::size_t cut : cuts) {
    encoder.Put(in.data() + from, DWORD(cut - from));
    from = cut;
  }
  encoder.Finish();
  return out;
}

std::string Hex(const std::string& s) {
  static const char digits[] = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) h += {digits[c >> 4], digits[c & 15]};
  return h;
}

class Base64Test : public SessionTest {};

TEST_F(Base64Test, AnySplitGivesTheOneShotText) {
  for (Base64LineEnd lineEnd : {Base64LineEnd::kNone, Base64LineEnd::kLf, Base64LineEnd::kCrLf}) {
    for (const std::string& in : Inputs()) {
      std::string whole = Encode(in, lineEnd, {});
      EXPECT_EQ(whole.size(), Base64EncodedLength(DWORD(in.size()), lineEnd)) << in.size();
      for (std::size_t a = 0; a <= in.size(); ++a) {
        ASSERT_EQ(Encode(in, lineEnd, {a}), whole) << "size " << in.size() << " split " << a;
      }
      // Byte by byte as well.
      std::vector<std::size_t> every;
      for (std::size_t a = 1; a < in.size(); ++a) every.push_back(a);
      EXPECT_EQ(Encode(in, lineEnd, every), whole) << in.size();
    }
  }
}

TEST_F(Base64Test, MatchesPythonWithEveryLineEnd) {
  if (!nntest::HavePython()) GTEST_SKIP() << "python3 not available";
  std::string script =
      "import base64,sys\n"
      "for line in sys.stdin.read().split():\n"
      "    b=bytes.fromhex(line[1:])\n"
      "    print(base64.b64encode(b).decode()+'|'+base64.encodebytes(b).decode().replace('\\n','~'))\n";
  std::string input;
  for (const std::string& in : Inputs()) input += "x" + Hex(in) + "\n";
  nntest::WriteTextFile(DataFile("in.txt"), input);
  nntest::ProgramResult r = nntest::RunProgram({"python3", "-c", script}, DataDir(), DataFile("in.txt"));
  ASSERT_EQ(r.status, 0) << r.err;
  std::size_t at = 0;
  for (const std::string& in : Inputs()) {
    std::size_t end = r.out.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    std::string line = r.out.substr(at, end - at);
    at = end + 1;
    std::string plain = line.substr(0, line.find('|'));
    std::string lf = line.substr(line.find('|') + 1);
    for (char& c : lf) c = c == '~' ? '\n' : c;
    std::string crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(Encode(in, Base64LineEnd::kNone, {}), plain) << in.size();
    EXPECT_EQ(Encode(in, Base64LineEnd::kLf, {}), lf) << in.size();
    EXPECT_EQ(Encode(in, Base64LineEnd::kCrLf, {}), crlf) << in.size();
  }
}

TEST_F(Base64Test, KnownTextsAndLengths) {
  EXPECT_EQ(Encode("Man", Base64LineEnd::kNone, {}), "TWFu");
  EXPECT_EQ(Encode("M", Base64LineEnd::kNone, {}), "TQ==");
  EXPECT_EQ(Encode("Ma", Base64LineEnd::kNone, {}), "TWE=");
  EXPECT_EQ(Base64EncodedLength(57, Base64LineEnd::kCrLf), 78u);
  EXPECT_EQ(Base64EncodedLength(58, Base64LineEnd::kLf), 82u);
  std::string two = Encode(Bytes(58, 0), Base64LineEnd::kLf, {});
  EXPECT_EQ(two.size(), 82u);
  EXPECT_EQ(two.substr(76, 6), "\n" + two.substr(77, 2) + "==\n");
}

TEST_F(Base64Test, BufferMemberKeepsTextTerminatedAndRefusesOverflow) {
  std::string in = Bytes(58, 9);
  char out[100];
  EXPECT_EQ(Base64EncodeBuffer(out, sizeof out, in.data(), DWORD(in.size()), nullptr, 0, 1), 84u);
  EXPECT_EQ(std::string(out), Encode(in, Base64LineEnd::kCrLf, {}));
  EXPECT_EQ(Base64EncodeBuffer(out, sizeof out, in.data(), DWORD(in.size()), nullptr, 1, 0), 80u);
  EXPECT_EQ(Base64EncodeBuffer(out, sizeof out, in.data(), 0, nullptr, 1, 0), 0u);
  // 84 bytes and a terminator do not fit 84: nothing is written past the end.
  char small[85];
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(Base64EncodeBuffer(small, 84, in.data(), DWORD(in.size()), nullptr, 0, 1), 0u);
  EXPECT_EQ(small[0], 0);
  EXPECT_EQ(small[84], 'x');
  EXPECT_NE(Log().find("encode to more than"), std::string::npos);
}

TEST_F(Base64Test, FileMemberCountsCharactersWithoutLineEnds) {
  std::string in = Bytes(200, 3);
  std::string path = DataFile("out.b64");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Base64EncodeBuffer(nullptr, 0, in.data(), DWORD(in.size()), f, 1, 1), 268u);
  std::fclose(f);
  EXPECT_EQ(nntest::ReadTextFile(path), Encode(in, Base64LineEnd::kLf, {}));
}

TEST_F(Base64Test, CacheMemberStagesAndCopiesEverything) {
  // 24624 input bytes encode to 32832 characters, exactly 432 lines: the
  // text staged last still reaches the cache.
  for (std::size_t n : {std::size_t(10), std::size_t(24624), std::size_t(60000)}) {
    std::string in = Bytes(n, 4);
    std::string expected = Encode(in, Base64LineEnd::kCrLf, {});
    EXPECT_EQ(Base64EncodeToCache(Session(), in.data(), DWORD(n), "B64", 0, 1), expected.size());
    std::string got(Session()->LengthOfCachedStuff("B64"), '\0');
    got.resize(Session()->CopyFromCachedStuff(DWORD(got.size()), "B64", got.data()));
    EXPECT_EQ(got, expected) << n;
    Session()->CleanUpCachedStuff("B64");
  }
  EXPECT_EQ(Base64EncodeToCache(Session(), "x", 0, "B64", 0, 1), 0u);
}

TEST_F(Base64Test, DecoderIsTolerant) {
  struct Case {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"  TWFu\r\n", "Man"},
      {"TQ==TWFu", "MMan"},  // a pad ends its group; decoding goes on
      {"!!!", ""},
      {"TW\r\nFu", "Man"},
      {"T W*F^u", "Man"},
      {"TWE=", "Ma"},
      {"", ""},
      // Whole groups, then groups broken by line ends, pads and strays.
      {"TWFuTWFu\r\nTWFuTW\r\nFuTWFu", "ManManManManMan"},
      {"TWFuTQ==TWFuTWE=TWFu", "ManMManMaMan"},
      {"TWF*uTWFu", "ManMan"},
      {"TWFuT=WFuTWFu", "ManX[\x93X["},  // the pad drops "T"; later groups shift
  };
  for (const Case& c : cases) {
    BYTE out[16];
    DWORD n = Base64Decode(c.text.data(), out, DWORD(c.text.size()), sizeof out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), c.bytes) << c.text;
  }
  // Round trip through every line end.
  for (const std::string& in : Inputs()) {
    for (Base64LineEnd lineEnd : {Base64LineEnd::kNone, Base64LineEnd::kLf, Base64LineEnd::kCrLf}) {
      std::string text = Encode(in, lineEnd, {});
      std::string out(in.size() + 3, '\0');
      DWORD n = Base64Decode(text.data(), reinterpret_cast<BYTE*>(out.data()), DWORD(text.size()),
                             DWORD(out.size()));
      EXPECT_EQ(out.substr(0, n), in);
    }
  }
  // The length bounds the scan, the capacity the output.
  BYTE out[2];
  EXPECT_EQ(Base64Decode("TWFuTWFu", out, 4, sizeof out), 2u);
  EXPECT_NE(Log().find("passes the 2-byte buffer"), std::string::npos);
  // A capacity that ends inside a run of whole groups.
  BYTE five[5];
  EXPECT_EQ(Base64Decode("TWFuTWFuTWFu", five, 12, sizeof five), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(five), 5), "ManMa");
  EXPECT_NE(Log().find("passes the 5-byte buffer"), std::string::npos);
}

// Bit by bit, the way the text is defined: six bits to a character, a
// line end after every 76 characters and after the last ones.
std::string PlainEncode(const std::vector<BYTE>& in, Base64LineEnd lineEnd) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string chars;
  for (std::size_t at = 0; at < in.size(); at += 3) {
    const std::size_t n = std::min<std::size_t>(3, in.size() - at);
    unsigned v = 0;
    for (std::size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? in[at + k] : 0);
    for (std::size_t k = 0; k < 4; ++k) chars += k <= n ? alphabet[(v >> (18 - 6 * k)) & 63] : '=';
  }
  const std::string end = lineEnd == Base64LineEnd::kNone ? "" : lineEnd == Base64LineEnd::kLf ? "\n" : "\r\n";
  std::string text;
  for (std::size_t at = 0; at < chars.size(); at += 76) text += chars.substr(at, 76) + end;
  return text;
}

TEST_F(Base64Test, BufferAndStreamMatchAPlainEncoder) {
  // Every length up to three lines, and longer inputs; each input is a
  // vector of exactly its size, so a read past its end is caught.
  std::vector<std::size_t> sizes;
  for (std::size_t n = 1; n <= 175; ++n) sizes.push_back(n);
  for (std::size_t n : {1000, 4096, 4097, 65537}) sizes.push_back(n);
  for (std::size_t n : sizes) {
    const std::string bytes = Bytes(n, unsigned(n));
    const std::vector<BYTE> in(bytes.begin(), bytes.end());
    for (Base64LineEnd lineEnd : {Base64LineEnd::kNone, Base64LineEnd::kLf, Base64LineEnd::kCrLf}) {
      const std::string expected = PlainEncode(in, lineEnd);
      ASSERT_EQ(expected.size(), Base64EncodedLength(DWORD(n), lineEnd)) << n;
      std::vector<char> out(expected.size() + 1, 'x');
      const int lf = lineEnd == Base64LineEnd::kLf ? 1 : 0, ends = lineEnd == Base64LineEnd::kNone ? 0 : 1;
      ASSERT_EQ(Base64EncodeBuffer(out.data(), DWORD(out.size()), in.data(), DWORD(n), nullptr, lf, ends),
                expected.size())
          << n;
      ASSERT_EQ(std::string(out.data()), expected) << n;
      std::string streamed;
      Base64Encoder encoder(lineEnd, Collect, &streamed);
      encoder.Put(in.data(), DWORD(n));
      encoder.Finish();
      ASSERT_EQ(streamed, expected) << n;
    }
  }
}

TEST_F(Base64Test, DecoderRunsStopAtEveryBreak) {
  // 60 bytes as 80 characters without line ends; a line end, a stray or a
  // pad on a group boundary at any place leaves the bytes unchanged.
  const std::string bytes = Bytes(60, 8);
  const std::string text = Encode(bytes, Base64LineEnd::kNone, {});
  for (std::size_t at = 0; at <= text.size(); ++at) {
    std::vector<std::string> breaks = {"\r\n", "*", "\n\n\n"};
    if (at % 4 == 0) breaks.push_back("=");
    for (const std::string& b : breaks) {
      const std::string broken = text.substr(0, at) + b + text.substr(at);
      std::string out(bytes.size(), '\0');
      const DWORD n = Base64Decode(broken.data(), reinterpret_cast<BYTE*>(out.data()), DWORD(broken.size()),
                                   DWORD(out.size()));
      ASSERT_EQ(out.substr(0, n), bytes) << "break at " << at;
    }
  }
  // Any capacity: the bytes that fit, and a line when some did not.
  for (DWORD capacity = 0; capacity <= 13; ++capacity) {
    BYTE out[13];
    const DWORD n = Base64Decode("TWFuTWFuTWFuTWFu", out, 16, capacity);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), std::string("ManManManMan").substr(0, capacity));
  }
}

TEST_F(Base64Test, DecodedBytesBecomeAZipEntry) {
  zipstorage zip(Session());
  ASSERT_EQ(zip.Create(0, nullptr), 0);
  // Line ends and padding inside the text are skipped as the decoder does.
  EXPECT_EQ(AddBase64ToZip(Session(), &zip, "icons/a.bin", "TWFu\r\nTWE=", 1, 1, 0), 0);
  EXPECT_EQ(AddBase64ToZip(Session(), &zip, "icons/empty.bin", "", 1, 1, 1), 0);
  EXPECT_EQ(AddBase64ToZip(Session(), &zip, "../a.bin", "TWFu", 1, 1, 0), -102);
  EXPECT_EQ(AddBase64ToZip(Session(), nullptr, "icon.gif", "R0lGOD", 1, 1, 0), 265);
  EXPECT_EQ(AddBase64ToZip(Session(), &zip, "big.bin", std::string(90000, 'A').c_str(), 1, 1, 0), 268);
  ASSERT_EQ(zip.Close(), 0);
  ASSERT_EQ(zip.WriteToFile(DataFile("icons.zip").c_str()), 0);
  nntest::ZipProbeResult r = nntest::ProbeZip(DataFile("icons.zip"), DataDir());
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(r.entries[0].name, "icons/a.bin");
  EXPECT_EQ(r.entries[0].bytes, "ManMa");
  EXPECT_EQ(r.entries[1].bytes, "");
}

// -- every path against the table code --------------------------------------------

std::vector<Base64Path> AvailablePaths() {
  std::vector<Base64Path> paths;
  for (Base64Path p : {Base64Path::kTable, Base64Path::kSsse3, Base64Path::kAvx2, Base64Path::kAvx512}) {
    if (Base64PathAvailable(p)) paths.push_back(p);
  }
  return paths;
}

// A test that switches paths gives the process its own choice back.
class Base64PathTest : public Base64Test {
 protected:
  void TearDown() override {
    Base64UsePath(chosen_);
    Base64Test::TearDown();
  }
  const Base64Path chosen_ = Base64CurrentPath();
};

// What the buffer member and the streaming encoder give for each input,
// with each line end; every input in a vector of exactly its size.
std::vector<std::string> EncodeAll(const std::vector<std::vector<BYTE>>& inputs) {
  std::vector<std::string> results;
  std::mt19937 cuts(7);
  for (const std::vector<BYTE>& in : inputs) {
    const DWORD n = DWORD(in.size());
    for (int ends = 0; ends <= 2; ++ends) {
      const int lf = ends == 1 ? 1 : 0, lineEnds = ends == 0 ? 0 : 1;
      const Base64LineEnd lineEnd = Base64LineEndOf(lf, lineEnds);
      std::vector<char> out(Base64EncodedLength(n, lineEnd) + 1, 'x');
      const DWORD made = Base64EncodeBuffer(out.data(), DWORD(out.size()), in.data(), n, nullptr, lf, lineEnds);
      results.push_back(std::to_string(made) + ":" + std::string(out.data(), out.size() - 1));
      // Streamed in pieces of random sizes, each piece its own exact vector.
      std::string streamed;
      Base64Encoder encoder(lineEnd, Collect, &streamed);
      for (std::size_t at = 0; at < in.size();) {
        const std::size_t piece = std::min<std::size_t>(in.size() - at, cuts() % 90 + 1);
        const std::vector<BYTE> part(in.begin() + long(at), in.begin() + long(at + piece));
        encoder.Put(part.data(), DWORD(piece));
        at += piece;
      }
      encoder.Finish();
      results.push_back(streamed);
    }
  }
  return results;
}

// What the decoder gives for each text, with room for all of it and with a
// random smaller capacity: the count and the whole buffer, so that a byte
// stored past the count shows; every text in a vector of exactly its size.
std::vector<std::string> DecodeAll(const std::vector<std::string>& texts) {
  std::vector<std::string> results;
  std::mt19937 rooms(11);
  for (const std::string& t : texts) {
    const std::vector<char> text(t.begin(), t.end());
    const DWORD full = DWORD(t.size() / 4 * 3 + 3);
    for (DWORD capacity : {full, DWORD(rooms() % full)}) {
      std::vector<BYTE> out(capacity, 0xA5);
      const DWORD n = Base64Decode(text.data(), out.data(), DWORD(text.size()), capacity);
      results.push_back(std::to_string(n) + ":" + std::string(out.begin(), out.end()));
    }
  }
  return results;
}

TEST_F(Base64PathTest, EveryPathGivesTheTableText) {
  std::mt19937 random(23);
  std::vector<std::vector<BYTE>> inputs;
  for (std::size_t n = 0; n <= 200; ++n) {
    const std::string bytes = Bytes(n, unsigned(n) + 3);
    inputs.emplace_back(bytes.begin(), bytes.end());
  }
  for (std::size_t n : {1000, 4095, 4096, 4097, 65537}) {
    std::vector<BYTE> in(n);
    for (BYTE& b : in) b = BYTE(random());
    inputs.push_back(in);
  }
  ASSERT_TRUE(Base64UsePath(Base64Path::kTable));
  const std::vector<std::string> encoded = EncodeAll(inputs);

  // Texts for the decoder: the encodings, the encodings broken by strays,
  // blanks, line ends and pads at random places, and random bytes.
  std::vector<std::string> texts;
  for (std::size_t k = 0; k < encoded.size(); k += 2) {
    const std::string text = encoded[k].substr(encoded[k].find(':') + 1);
    texts.push_back(text);
    std::string broken = text;
    for (int cut = 0; cut < 6 && !broken.empty(); ++cut) {
      static const char* const kBreaks[] = {"*", " ", "\r\n", "=", "==", "\x80", "\n\n\n", "\xFF"};
      broken.insert(random() % broken.size(), kBreaks[random() % 8]);
    }
    texts.push_back(broken);
  }
  for (int k = 0; k < 200; ++k) {
    std::string text(random() % 300, '\0');
    for (char& c : text) c = char(random());
    texts.push_back(text);
  }
  // Each of the 256 byte values at each place of a run of 64 characters.
  const std::string run = encoded[3 * 48 * 2].substr(encoded[3 * 48 * 2].find(':') + 1, 64);
  ASSERT_EQ(run.size(), 64u);
  for (int b = 0; b < 256; ++b) {
    for (std::size_t at = 0; at < run.size(); at += 5) {
      std::string text = run;
      text[at] = char(b);
      texts.push_back(text);
    }
  }
  // The same in three lines of 76 characters and CR LF or LF (a path may
  // take such lines whole): bytes 0x00-0x3F and 0x7B-0xFF at every place
  // of the first line and its line end; line ends put into the second line
  // at each place, and its own line end in place of each other.
  const std::string lines = encoded[6 * 171 + 4].substr(encoded[6 * 171 + 4].find(':') + 1);
  const std::string lfLines = encoded[6 * 171 + 2].substr(encoded[6 * 171 + 2].find(':') + 1);
  ASSERT_EQ(lines.size(), 3 * 78u);
  ASSERT_EQ(lfLines.size(), 3 * 77u);
  for (const std::string& text : {lines, lfLines}) {
    const std::size_t line = text.size() / 3;
    for (int b = 0; b < 256; b = b == 0x3F ? 0x7B : b + 1) {
      for (std::size_t at = 0; at < 80; ++at) {
        std::string changed = text;
        changed[at] = char(b);
        texts.push_back(changed);
      }
    }
    for (const std::string end : {"\r\n", "\r", "\n", "\n\r", "\r\n\r\n", ""}) {
      for (std::size_t at = line; at <= 2 * line; ++at) texts.push_back(text.substr(0, at) + end + text.substr(at));
      texts.push_back(text.substr(0, line + 76) + end + text.substr(2 * line));
    }
  }
  const std::vector<std::string> decoded = DecodeAll(texts);
  // That text with every capacity up to its bytes: the room may end in
  // any group of any line.
  auto decodeInto = [&](DWORD capacity) {
    std::vector<BYTE> out(capacity, 0xA5);
    const DWORD n = Base64Decode(lines.data(), out.data(), DWORD(lines.size()), capacity);
    return std::to_string(n) + ":" + std::string(out.begin(), out.end());
  };
  std::vector<std::string> byRoom;
  for (DWORD capacity = 0; capacity <= 171; ++capacity) byRoom.push_back(decodeInto(capacity));

  for (Base64Path path : AvailablePaths()) {
    SCOPED_TRACE("path " + std::to_string(int(path)));
    ASSERT_TRUE(Base64UsePath(path));
    ASSERT_EQ(Base64CurrentPath(), path);
    const std::vector<std::string> e = EncodeAll(inputs);
    for (std::size_t k = 0; k < e.size(); ++k) ASSERT_EQ(e[k], encoded[k]) << "input " << k / 6;
    const std::vector<std::string> d = DecodeAll(texts);
    for (std::size_t k = 0; k < d.size(); ++k) ASSERT_EQ(d[k], decoded[k]) << Hex(texts[k / 2]);
    for (DWORD capacity = 0; capacity <= 171; ++capacity) {
      ASSERT_EQ(decodeInto(capacity), byRoom[capacity]) << "capacity " << capacity;
    }
  }
  // The table code itself is checked against the plain encoder above.
  const std::string sample(encoded[6 * 57].substr(encoded[6 * 57].find(':') + 1));
  const std::string bytes = Bytes(57, 60);
  EXPECT_EQ(sample, PlainEncode(std::vector<BYTE>(bytes.begin(), bytes.end()), Base64LineEnd::kNone));
}

// What a sink of the encoder was handed, call by call; it refuses the call
// numbered failAt.
struct Deliveries {
  std::vector<std::string> calls;
  std::size_t failAt = SIZE_MAX;
  std::size_t bytes = 0;
  std::string Joined() const {
    std::string all;
    for (const std::string& c : calls) all += c;
    return all;
  }
};

STATUS Record(void* target, const char* text, DWORD length) {
  auto* d = static_cast<Deliveries*>(target);
  if (d->calls.size() == d->failAt) return 263;
  d->calls.emplace_back(text, length);
  d->bytes += length;
  return NOERROR;
}

TEST_F(Base64PathTest, PiecesOfEverySizeArriveAsWholeLinesInFewCalls) {
  // Whole lines for two and a half of the sink's largest calls and a last
  // line of 40 characters; every piece size from 1 to 200 on every path.
  const std::size_t lines = kBase64DeliveryMax * 5 / 2 / 76;
  const std::string bytes = Bytes(lines * 57 + 30, 12);
  for (Base64Path path : AvailablePaths()) {
    ASSERT_TRUE(Base64UsePath(path));
    for (Base64LineEnd lineEnd : {Base64LineEnd::kNone, Base64LineEnd::kLf, Base64LineEnd::kCrLf}) {
      const std::string whole = PlainEncode(std::vector<BYTE>(bytes.begin(), bytes.end()), lineEnd);
      const std::size_t lineBytes = 76 + (lineEnd == Base64LineEnd::kCrLf ? 2 : lineEnd == Base64LineEnd::kLf ? 1 : 0);
      for (std::size_t piece = 1; piece <= 200; ++piece) {
        SCOPED_TRACE("path " + std::to_string(int(path)) + " line end " + std::to_string(int(lineEnd)) +
                     " piece " + std::to_string(piece));
        Deliveries got;
        Base64Encoder encoder(lineEnd, Record, &got);
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
          const std::size_t n = std::min(piece, bytes.size() - at);
          const std::vector<BYTE> part(bytes.begin() + long(at), bytes.begin() + long(at + n));
          ASSERT_EQ(encoder.Put(part.data(), DWORD(n)), NOERROR);
          // Every line the bytes so far complete has been handed on, and
          // nothing of a line not yet complete.
          ASSERT_EQ(got.bytes, (at + n) * 4 / 3 / 76 * lineBytes) << "after " << at + n << " bytes";
        }
        ASSERT_EQ(encoder.Finish(), NOERROR);
        ASSERT_EQ(got.Joined(), whole);
        EXPECT_EQ(encoder.Characters(), lines * 76 + 40);
        EXPECT_EQ(encoder.Delivered(), whole.size());
        for (std::size_t k = 0; k + 1 < got.calls.size(); ++k) {
          ASSERT_EQ(got.calls[k].size() % lineBytes, 0u) << "call " << k;
          ASSERT_LE(got.calls[k].size(), kBase64DeliveryMax) << "call " << k;
        }
      }
      // All at once: the lines come in runs that fill the sink's calls, the
      // last run of the Put and the last line apart.
      Deliveries once;
      Base64Encoder encoder(lineEnd, Record, &once);
      encoder.Put(bytes.data(), DWORD(bytes.size()));
      encoder.Finish();
      EXPECT_EQ(once.Joined(), whole);
      EXPECT_LE(once.calls.size(), whole.size() / (kBase64DeliveryMax - 2 * lineBytes) + 2);
      // A sink that fails stops the encoder: nothing more is handed on and
      // every later call answers the failure.
      Deliveries failing;
      failing.failAt = 1;
      Base64Encoder stopped(lineEnd, Record, &failing);
      EXPECT_EQ(stopped.Put(bytes.data(), DWORD(bytes.size())), 263);
      EXPECT_EQ(stopped.Put(bytes.data(), 57), 263);
      EXPECT_EQ(stopped.Finish(), 263);
      ASSERT_EQ(failing.calls.size(), 1u);
      EXPECT_EQ(stopped.Delivered(), failing.calls[0].size());
      EXPECT_EQ(failing.calls[0], whole.substr(0, failing.calls[0].size()));
    }
  }
}

TEST_F(Base64PathTest, OnlyPathsTheCpuRunsCanBeChosen) {
  EXPECT_TRUE(Base64PathAvailable(Base64Path::kTable));
  for (Base64Path p : {Base64Path::kSsse3, Base64Path::kAvx2, Base64Path::kAvx512}) {
    EXPECT_EQ(Base64UsePath(p), Base64PathAvailable(p));
  }
  // The widest path the CPU runs is the one chosen by itself.
  const std::vector<Base64Path> paths = AvailablePaths();
  EXPECT_EQ(chosen_, paths.back());
}

} // namespace
