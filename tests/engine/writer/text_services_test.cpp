// Export text services: HTML text with references (read back by Python's
// html module), character-set translation, identifier lists (as Python's
// struct module reads them) and formula values as text, with their room
// limits and bad arguments.
#include "writer/text_services.h"

#include "engine/session/note_store_fixture.h"
#include "support/datadir.h"
#include "support/plane_characters.h"
#include "support/run_program.h"

#include "nnotes/formula.h"
#include "nnotes/ids.h"
#include "nnotes/itemvalue.h"
#include "nnotes/nls.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"
#include "nnotes/timedate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace nntest {
namespace {

// The tests drive the export text services through a live session and compare results with tables
// of literal expectations. The fixture class wraps the repeated steps: it turns formula source
// into a running computation, remembers the handle and stops it at teardown. Buffers in the limit
// tests carry four extra 'x' bytes past the stated size, so a write beyond the room shows up.
// Python comparisons follow the literal ones where a test has both, so a machine without python3
// skips only the cross-check. Log counts confirm that bad input was also reported.
std::string Hex(const std::string& bytes) {
  std::string out;
  char two[3];
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

class TextServicesTest : public NoteStoreTest {
 protected:
  // The HTML text of LMBCS text appended to an empty destination.
  std::string Entities(const std::string& lmbcs, bool dropLineEnds, bool blanks, STATUS expected = NOERROR) {
    // The service appends to the text it finds, so the buffer must start as an empty string. The
    // zero fill gives that, and the result is read back up to its terminator.
    std::vector<char> dest(4096, '\0');
    EXPECT_EQ(TextToHtmlEntities(Session(), lmbcs.data(), static_cast<WORD>(lmbcs.size()), dest.data(),
                                 static_cast<DWORD>(dest.size()), dropLineEnds, blanks),
              expected);
    return dest.data();
  }
  // A computation of formula source, started here and stopped by the fixture.
  HCOMPUTE Start(const char* source) {
    FORMULAHANDLE h = NULLHANDLE;
    WORD length = 0;
    EXPECT_EQ(NSFFormulaCompile(nullptr, 0, source, static_cast<WORD>(std::strlen(source)), &h, &length,
                                nullptr, nullptr, nullptr, nullptr, nullptr),
              NOERROR);
    HCOMPUTE compute = NULLHANDLE;
    // The compiled formula is locked only for the start and freed right after it. From then on the
    // computation handle is the one thing to release, which is why it goes into the list that
    // teardown walks.
    EXPECT_EQ(NSFComputeStart(0, OSLockObject(h), &compute), NOERROR);
    OSUnlockObject(h);
    OSMemFree(h);
    computes_.push_back(compute);
    return compute;
  }
  void TearDown() override {
    // The computations are stopped before the base teardown runs, while the session they were
    // started in is still there.
    for (HCOMPUTE c : computes_) NSFComputeStop(c);
    NoteStoreTest::TearDown();
  }
  // The platform's text of the time a formula gives.
  std::string TimeTextOf(const char* source) {
    DHANDLE result = NULLHANDLE;
    WORD length = 0;
    // No note is passed, so this suits only formulas that need none, such as a date built from
    // constants.
    EXPECT_EQ(NSFComputeEvaluate(Start(source), NULLHANDLE, &result, &length, nullptr, nullptr, nullptr), NOERROR);
    // The result is locked twice here, once for each end of the range, and so needs the two
    // unlocks below before it is freed. The bytes are copied out first because the block does not
    // outlive the free.
    std::vector<BYTE> block(static_cast<const BYTE*>(OSLockObject(result)),
                            static_cast<const BYTE*>(OSLockObject(result)) + length);
    OSUnlockObject(result);
    OSUnlockObject(result);
    OSMemFree(result);
    TIMEDATE t{};
    // The result opens with a two-byte data type word. The time itself starts after it, and the
    // size passed is reduced to match.
    EXPECT_TRUE(nn::DecodeTime(block.data() + 2, block.size() - 2, &t));
    char text[MAXALPHATIMEDATE + 1] = {};
    WORD n = 0;
    EXPECT_EQ(ConvertTIMEDATEToText(nullptr, nullptr, &t, text, sizeof text, &n), NOERROR);
    return std::string(text, n);
  }

 private:
  std::vector<HCOMPUTE> computes_;
};

}  // namespace

TEST_F(TextServicesTest, HtmlEntitiesOfMarkupBlanksAndControls) {
  struct {
    // A std::string rather than a plain pointer, so that the case with a NUL between x and y keeps
    // all three bytes. In the control character cases the literal is split before "b", because b
    // is a hex digit and would otherwise join the \x1B escape.
    std::string text;
    bool drop;
    bool blanks;
    const char* html;
  } cases[] = {
      {"<   &", false, true, "&lt;&#160;&#160;&#160;&amp;"},
      {"<   &", false, false, "&lt;   &amp;"},
      {"a\"b'c>d", false, false, "a&quot;b'c&gt;d"},
      {"a\tb", false, true, "a b"},  // a TAB is one blank, never a reference
      {"a\r\nb", true, false, "ab"},
      {"a\r\nb", false, false, "a&#13;&#10;b"},
      {"a\x07\x1B" "b", false, false, "a&#8226;&#8592;b"},  // these bytes are graphic characters
      {"a" + nn::Utf8ToLmbcs("\x07\x1B") + "b", false, false, "ab"},  // controls without an entity name
      {"x\0y"s, false, false, "xy"},         // never a reference to NUL
      {"!#$%'()*+,-./09:;=?@AZ[\\]^_`az{|}~", false, false, "!#$%'()*+,-./09:;=?@AZ[\\]^_`az{|}~"},
  };
  for (const auto& c : cases) EXPECT_EQ(Entities(c.text, c.drop, c.blanks), c.html) << c.text;
}

// The export services write numeric references: one of the code point for
// a character of every plane in use, and the bytes themselves through a
// translation into UTF-8.
TEST_F(TextServicesTest, EveryPlaneInUseComesOutWhole) {
  for (const PlaneCharacter& c : kPlaneCharacters) {
    SCOPED_TRACE(c.utf8);
    // The character stands twice in a row, so a wrong byte length for the first would spoil the
    // second. The angle brackets on both sides show that scanning resumes properly after it.
    EXPECT_EQ(Entities("<" + c.lmbcs + c.lmbcs + ">", false, false), "&lt;" + c.numeric + c.numeric + "&gt;");
    const std::string text = "x" + c.lmbcs + "y";
    char dest[32];
    WORD size = sizeof dest;
    // The returned length leaves out the terminator: x and y make 2, plus the UTF-8 bytes of the
    // character. Building a string from the bare pointer afterwards also proves that the
    // terminator is there.
    EXPECT_EQ(TranslateCharset(Session(), NLS_CS_UTF8, text.data(), static_cast<WORD>(text.size()), dest, &size),
              2 + c.utf8.size());
    EXPECT_EQ(std::string(dest), "x" + c.utf8 + "y");
  }
}

TEST_F(TextServicesTest, HtmlEntitiesAppendToTheTextThere) {
  char dest[32] = "<p>";
  // The size is that of the whole buffer, not of the room left after "<p>". Only the new text is
  // escaped; the tag already there keeps its brackets.
  EXPECT_EQ(TextToHtmlEntities(Session(), "a&b", 3, dest, sizeof dest, FALSE, FALSE), NOERROR);
  EXPECT_STREQ(dest, "<p>a&amp;b");
}

// Python's html.unescape of each output gives the input back in UTF-8,
// with the blanks, line ends and controls the rules change.
TEST_F(TextServicesTest, HtmlEntitiesReadBackByPython) {
  struct {
    std::string utf8;
    bool drop;
    std::string expected;
  } cases[] = {
      {"plain ASCII, 1 < 2 & \"q\"", false, "plain ASCII, 1 < 2 & \"q\""},
      {"caf\xC3\xA9 \xC3\x80 \xC3\xBC\xC3\x9F \xC3\xB1", false, "caf\xC3\xA9 \xC3\x80 \xC3\xBC\xC3\x9F \xC3\xB1"},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE4\xB8\xAD", false, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xE4\xB8\xAD"},
      {"5 \xE2\x82\xAC, \xE2\x84\xA2", false, "5 \xE2\x82\xAC, \xE2\x84\xA2"},
      {"a\tb\t\tc", false, "a b  c"},
      {"one\r\ntwo", true, "onetwo"},
      {"one\r\ntwo", false, "one\r\ntwo"},
      {"bell\x07 esc\x1B end", false, "bell esc end"},
  };
  std::string lines;
  for (const auto& c : cases) {
    std::string html = Entities(nn::Utf8ToLmbcs(c.utf8), c.drop, false);
    // Each case becomes one line of the file handed to Python, so a raw line end in the output
    // would shift all later cases. Line ends that are kept must therefore appear as references.
    EXPECT_EQ(html.find_first_of("\r\n\t"), std::string::npos) << html;
    lines += html + "\n";
  }
  if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  TempDir dir;
  WriteTextFile(dir.File("html.txt"), lines);
  // Decoding as ASCII makes the run fail if the service lets a raw non-ASCII byte through. The
  // slice drops the empty piece after the last line end, and printing hex keeps the CR LF of one
  // case from breaking up the output.
  ProgramResult r = RunProgram({"python3", "-c",
                                "import sys, html\n"
                                "for line in sys.stdin.buffer.read().decode('ascii').split('\\n')[:-1]:\n"
                                "    print(html.unescape(line).encode('utf-8').hex())\n"},
                               dir.path(), dir.File("html.txt"));
  ASSERT_EQ(r.status, 0) << r.err;
  std::string expected;
  for (const auto& c : cases) expected += Hex(c.expected) + "\n";
  EXPECT_EQ(r.out, expected);
}

TEST_F(TextServicesTest, HtmlEntitiesStopAtTheDestinationsEnd) {
  struct {
    std::string text;
    const char* kept;
  } cases[] = {
      {"abcdefghijklmnop", "abcdefghi"},
      {"abcdef<gh", "abcdef"},  // a reference is written whole or not at all
      {"abcdefgh" + nn::Utf8ToLmbcs("\xE6\x97\xA5"), "abcdefgh"},
  };
  for (const auto& c : cases) {
    // Ten bytes hold nine characters and the terminator. In the second case six letters plus the
    // four of "&lt;" already make ten, leaving no place for the terminator, so the text ends at
    // "abcdef". The "gh" after it would fit but is not written either: output stops at the first
    // piece that fails.
    std::vector<char> dest(10, '\0');
    EXPECT_EQ(TextToHtmlEntities(Session(), c.text.data(), static_cast<WORD>(c.text.size()), dest.data(),
                                 static_cast<DWORD>(dest.size()), FALSE, FALSE),
              nnstatus::kNoMemory);
    EXPECT_STREQ(dest.data(), c.kept);
  }
  // A destination without a terminator is left alone.
  std::vector<char> full(4, 'x');
  // With no terminator within the four bytes there is no end to append to, and this counts as lack
  // of room.
  EXPECT_EQ(TextToHtmlEntities(Session(), "a", 1, full.data(), 4, FALSE, FALSE), nnstatus::kNoMemory);
  EXPECT_EQ(std::string(full.data(), 4), "xxxx");
  // Missing arguments write nothing.
  char dest[8] = "old";
  // Unlike lack of room, a missing text, destination or size is not an error status; the call
  // returns NOERROR and leaves the destination as it was.
  EXPECT_EQ(TextToHtmlEntities(Session(), nullptr, 3, dest, sizeof dest, FALSE, FALSE), NOERROR);
  EXPECT_STREQ(dest, "old");
  EXPECT_EQ(TextToHtmlEntities(Session(), "a", 1, nullptr, 8, FALSE, FALSE), NOERROR);
  EXPECT_EQ(TextToHtmlEntities(Session(), "a", 1, dest, 0, FALSE, FALSE), NOERROR);
  // Of the calls above, four run out of room and three lack an argument. The check asks for at
  // least four log lines and does not tie them to particular calls.
  EXPECT_GE(LogCount("HTML text"), 4);
}

TEST_F(TextServicesTest, TranslateCharset) {
  // The text is U+00E9 followed by U+20AC, which take two and three bytes in UTF-8. With a size of
  // 4 the second does not fit, so 2 bytes are returned and the other 2 are zero. ISO 8859-1 has no
  // euro sign, hence the question mark.
  const std::string text = nn::Utf8ToLmbcs("\xC3\xA9\xE2\x82\xAC");
  struct {
    WORD csid;
    WORD size;
    std::string bytes;
  } cases[] = {
      {NLS_CS_UTF8, 64, "\xC3\xA9\xE2\x82\xAC"},
      {NLS_CS_ISO88591, 64, "\xE9?"},
      {NLS_CS_UTF8, 4, "\xC3\xA9"},  // cut before the character that does not fit
      {NLS_CS_UTF8, 1, ""},
      {9999, 64, ""},                // a set that does not load
  };
  for (const auto& c : cases) {
    std::vector<char> dest(c.size + 4, 'x');
    // The size goes in as the room and comes back as the length written, so it is set afresh for
    // each case.
    WORD size = c.size;
    WORD length = TranslateCharset(Session(), c.csid, text.data(), static_cast<WORD>(text.size()), dest.data(), &size);
    EXPECT_EQ(std::string(dest.data(), length), c.bytes) << c.csid << "/" << c.size;
    EXPECT_EQ(size, length);
    for (WORD i = length; i < c.size; ++i) EXPECT_EQ(dest[i], '\0') << "room not zeroed";
    for (std::size_t i = c.size; i < dest.size(); ++i) EXPECT_EQ(dest[i], 'x') << "overrun";
  }
  EXPECT_GE(LogCount("character set 9999"), 1);
  char dest[4] = "old";
  // Without a size the room is unknown, so nothing is written, not even a terminator.
  EXPECT_EQ(TranslateCharset(Session(), NLS_CS_UTF8, text.data(), 5, dest, nullptr), 0);
  EXPECT_STREQ(dest, "old");
  EXPECT_GE(LogCount("no size given"), 1);
}

TEST_F(TextServicesTest, TranslateCharsetMatchesPythonsUtf8) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  TempDir dir;
  ProgramResult r = RunProgram({"python3", "-c", "print('\\u00e9\\u20ac'.encode('utf-8').hex())"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = nn::Utf8ToLmbcs("\xC3\xA9\xE2\x82\xAC");
  char dest[16];
  WORD size = sizeof dest;
  WORD length = TranslateCharset(Session(), NLS_CS_UTF8, text.data(), static_cast<WORD>(text.size()), dest, &size);
  EXPECT_EQ(Hex(std::string(dest, length)) + "\n", r.out);
}

TEST_F(TextServicesTest, FormatUnidList) {
  // Two identifiers, packed after their count; more counted than present
  // in the last list.
  std::vector<BYTE> list = {2, 0};
  // The pattern gives neighbouring bytes different values (01, 12, 23 and so on, and 02 at the
  // start of the second identifier), so bytes or words in the wrong order change the text. The
  // cast wraps byte 15 from 100 hex to 00.
  for (int i = 0; i < 32; ++i) list.push_back(static_cast<BYTE>(0x11 * (i % 16) + i / 16 + 1));
  std::vector<BYTE> overcounted = list;
  // Only the count changes: it claims five identifiers while the bytes still hold two. The
  // expected text is the same as for the correct list.
  overcounted[0] = 5;
  struct {
    const std::vector<BYTE>* list;
    const char* separator;
    DWORD size;
    std::size_t count;  // identifiers written
    // An identifier takes 32 hex digits, so two with the default one-character separator make 65,
    // and with "; " 66. A size of 49 holds one with its terminator (33) but not a second; 32 is
    // one short of even the first.
    std::size_t length;
  } cases[] = {
      {&list, nullptr, 100, 2, 65},
      {&list, "; ", 100, 2, 66},
      {&list, nullptr, 33 + 16, 1, 32},  // room for one and a half
      {&list, nullptr, 32, 0, 0},        // no room for the terminator
      {&overcounted, nullptr, 200, 2, 65},
  };
  std::string first;
  for (const auto& c : cases) {
    std::vector<char> dest(c.size + 4, 'x');
    DWORD length = FormatUnidList(c.list->data(), static_cast<DWORD>(c.list->size()), dest.data(), c.size, c.separator);
    EXPECT_EQ(length, c.length) << c.size;
    EXPECT_EQ(std::strlen(dest.data()), length);
    for (std::size_t i = c.size; i < dest.size(); ++i) EXPECT_EQ(dest[i], 'x') << "overrun";
    // Both the plain and the overcounted list match here, and the later one wins. The comparison
    // with Python below thus uses the text of the overcounted list.
    if (c.count == 2 && c.separator == nullptr) first = dest.data();
  }
  EXPECT_GE(LogCount("counts 5 identifiers"), 1);
  char dest[8] = "old";
  // A missing list still empties the destination, so the old text cannot pass for a result. The
  // next call gives a single byte, too short even for the count word.
  EXPECT_EQ(FormatUnidList(nullptr, 34, dest, sizeof dest, nullptr), 0u);
  EXPECT_STREQ(dest, "");
  EXPECT_EQ(FormatUnidList(list.data(), 1, dest, sizeof dest, nullptr), 0u);

  if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  TempDir dir;
  std::string hex = Hex(std::string(list.begin(), list.end()));
  // Each identifier is four little-endian double words, and each pair is printed with its second
  // word first. The first one here reads 786756453423120100EFDECDBCAB9A89.
  ProgramResult r = RunProgram(
      {"python3", "-c",
       "import struct, sys\n"
       "data = bytes.fromhex(sys.argv[1])\n"
       "(n,) = struct.unpack_from('<H', data)\n"
       "ids = []\n"
       "for i in range(n):\n"
       "    f0, f1, n0, n1 = struct.unpack_from('<4I', data, 2 + 16 * i)\n"
       "    ids.append('%08X%08X%08X%08X' % (f1, f0, n1, n0))\n"
       "print(','.join(ids))\n",
       hex},
      dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(first + "\n", r.out);
}

TEST_F(TextServicesTest, ItemOrFormulaAsTextByType) {
  NOTEHANDLE note = NewNote();
  // The expected dates come from the platform's own conversion, so the test does not depend on a
  // particular date format.
  const std::string date = TimeTextOf("@Date(2024;1;5)");
  const std::string date2 = TimeTextOf("@Date(2024;1;6)");
  struct {
    const char* formula;
    WORD type;
    std::string text;
  } cases[] = {
      {"2.5", TYPE_NUMBER, "2.5"},
      {"\"a\":\"b\"", TYPE_TEXT_LIST, "a;b"},
      {"\"plain\"", TYPE_TEXT, "plain"},
      {"@Date(2024;1;5)", TYPE_TIME, date},
      {"@Date(2024;1;5):@Date(2024;1;6)", TYPE_TIME_RANGE, date + ";" + date2},
  };
  for (const auto& c : cases) {
    char dest[256] = "old";
    WORD type = 0;
    // The stored type follows the value: a single date gives a time, two dates a time range. List
    // members are joined by a semicolon.
    EXPECT_EQ(ItemOrFormulaAsText(note, c.formula, static_cast<WORD>(std::strlen(c.formula)), NULLHANDLE, &type,
                                  dest, sizeof dest, FALSE),
              NOERROR)
        << c.formula;
    EXPECT_EQ(dest, c.text) << c.formula;
    EXPECT_EQ(type, c.type) << c.formula;
  }
}

TEST_F(TextServicesTest, ItemOrFormulaAsTextRoomAndAppend) {
  NOTEHANDLE note = NewNote();
  struct {
    const char* before;
    BOOL append;
    WORD size;
    STATUS status;
    // The size covers the whole buffer: "x=" and "abc" with a terminator need 6, so 5 fails. A
    // value that does not fit is not cut, and the text there before survives, even when it was to
    // be replaced.
    const char* after;
  } cases[] = {
      {"old", FALSE, 4, NOERROR, "abc"},  // exactly the text and its terminator
      {"ol", FALSE, 3, kTextDoesNotFit, "ol"},
      {"x=", TRUE, 6, NOERROR, "x=abc"},
      {"x=", TRUE, 5, kTextDoesNotFit, "x="},
  };
  for (const auto& c : cases) {
    std::vector<char> dest(c.size + 4, 'x');
    std::memcpy(dest.data(), c.before, std::strlen(c.before) + 1);
    WORD type = 0;
    EXPECT_EQ(ItemOrFormulaAsText(note, "\"abc\"", 5, NULLHANDLE, &type, dest.data(), c.size, c.append), c.status);
    EXPECT_STREQ(dest.data(), c.after);
    EXPECT_EQ(type, c.status == NOERROR ? TYPE_TEXT : 0) << "type stored only with the text";
    for (std::size_t i = c.size; i < dest.size(); ++i) EXPECT_EQ(dest[i], 'x') << "overrun";
  }
}

TEST_F(TextServicesTest, ItemOrFormulaAsTextFailures) {
  NOTEHANDLE note = NewNote();
  char dest[32] = "last note's value";
  // A formula that fails on the note: an empty text, not the old one.
  EXPECT_EQ(ItemOrFormulaAsText(note, "1/0", 3, NULLHANDLE, nullptr, dest, sizeof dest, FALSE), NOERROR);
  EXPECT_STREQ(dest, "");
  EXPECT_GE(LogCount("failed on the note"), 1);
  std::strcpy(dest, "a: ");
  EXPECT_EQ(ItemOrFormulaAsText(note, "1/0", 3, NULLHANDLE, nullptr, dest, sizeof dest, TRUE), NOERROR);
  EXPECT_STREQ(dest, "a: ");

  std::strcpy(dest, "old");
  // A formula that does not compile is the caller's error: it returns a status and, unlike an
  // evaluation failure, leaves the old text alone.
  EXPECT_EQ(ItemOrFormulaAsText(note, "1 +", 3, NULLHANDLE, nullptr, dest, sizeof dest, FALSE),
            nnstatus::kFormulaSyntax);
  EXPECT_STREQ(dest, "old");
  struct {
    NOTEHANDLE note;
    const char* formula;
    char* dest;
    WORD size;
  } missing[] = {
      {NULLHANDLE, "1", dest, sizeof dest},
      {note, nullptr, dest, sizeof dest},
      {note, "1", nullptr, sizeof dest},
      {note, "1", dest, 0},
  };
  for (const auto& m : missing) {
    EXPECT_EQ(ItemOrFormulaAsText(m.note, m.formula, 1, NULLHANDLE, nullptr, m.dest, m.size, FALSE),
              nnstatus::kMissingArgument);
  }
  EXPECT_STREQ(dest, "old");
}

TEST_F(TextServicesTest, ItemOrFormulaAsTextKeepsTheCallersComputation) {
  NOTEHANDLE note = NewNote();
  HCOMPUTE compute = Start("\"v\"");
  // The second round works only if the first call has left the passed computation running. The
  // service must not stop it, because the fixture does so at teardown.
  for (int round = 0; round < 2; ++round) {
    char dest[8] = "";
    EXPECT_EQ(ItemOrFormulaAsText(note, nullptr, 0, compute, nullptr, dest, sizeof dest, FALSE), NOERROR);
    EXPECT_STREQ(dest, "v") << "round " << round;
  }
}

}  // namespace nntest
