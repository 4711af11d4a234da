// The engine's shared tables: property names of element types,
// reserved words, MIME types (checked against the media-types data they
// come from), charset ids and the quote character of option values.
#include "session/lookup_tables.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

// A miss returns the type's property count, not a negative value: type 1 answers 29 and type 15
// answers 17. A caller must compare the result with that count before using it as an index.
TEST(ElementPropertiesTest, PropertyIndexes) {
  EXPECT_EQ(PropertyIndexByName(1, "TableWidth"), 0);
  EXPECT_EQ(PropertyIndexByName(1, "tabfont"), 28);
  EXPECT_EQ(PropertyIndexByName(1, "NoSuch"), 29);
  EXPECT_EQ(PropertyIndexByName(15, "Caption"), 1);
  EXPECT_EQ(PropertyIndexByName(15, ""), 17);    // empty slots never match
  EXPECT_EQ(PropertyIndexByName(29, "Height"), 16);
  EXPECT_EQ(PropertyIndexByName(19, "FieldName"), 0);
  EXPECT_EQ(PropertyIndexByName(19, "Other"), 0);  // count 0
  EXPECT_EQ(PropertyIndexByName(27, "Anything"), 12);  // count, no list
  EXPECT_EQ(PropertyIndexByName(33, nullptr), 8);
  EXPECT_EQ(PropertyIndexByName(9, "Text"), 0);
  // Types 9 and 200 give 0 for a name, the same value as a match in the first slot, so 0 alone
  // does not prove that a property was found.
  EXPECT_EQ(PropertyIndexByName(200, "Text"), 0);
}

// The result reads backwards from a usual lookup: 0 means the name is on the list, 1 means it is
// free to use. Null also answers 0, so it is treated like a reserved word.
TEST(ReservedWordsTest, ExactCase) {
  EXPECT_EQ(IsNameNotInList("class"), 0);
  EXPECT_EQ(IsNameNotInList("Class"), 1);
  EXPECT_EQ(IsNameNotInList("Infinity"), 0);
  EXPECT_EQ(IsNameNotInList("yield"), 0);
  EXPECT_EQ(IsNameNotInList("Subject"), 1);
  EXPECT_EQ(IsNameNotInList(nullptr), 0);
}

// The extension is whatever follows the last dot, so "a.b.docx" is looked up as "docx". The
// fallback application/octet-stream is also the answer expected for "tool.exe", so that result
// does not tell a known extension from an unknown one.
TEST(MimeTypesTest, Lookups) {
  struct Case {
    const char* name;
    const char* type;
  };
  const Case cases[] = {
      {"photo.JPG", "image/jpeg"},
      {"x.cdf", "application/x-cdf"},
      {"a.b.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"page.htm", "text/html"},
      {"code.js", "application/x-javascript"},
      {"tool.exe", "application/octet-stream"},
      {"cert.pko", "application/ynd.ms-pkipko"},
      {"old.Z", "application/x-compress"},
      {"zip", "application/zip"},         // no dot: the whole name
      {"README", "application/octet-stream"},
      {"archive.", "application/octet-stream"},  // nothing after the dot: whole name
      {"odd.qqq", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(MimeTypeForFileName(c.name), c.type);
  }
  EXPECT_STREQ(MimeTypeForFileName(nullptr), "application/octet-stream");
}

// Every row not written the engine's own way or chosen by hand carries the
// first type the media-types list gives its extension.
TEST(MimeTypesTest, RowsFollowTheMediaTypesList) {
  // The data file is read from the source tree, so the test needs that tree in place when it runs,
  // not just when it is built.
  std::ifstream in(std::string(NN_SOURCE_DIR) + "/engine/session/data/mime.types");
  ASSERT_TRUE(in) << "data file missing";
  std::map<std::string, std::string> listed;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // A line holds a type and then its extensions, split on whitespace. emplace leaves an existing
    // key alone, which is what makes the first type listed for an extension win.
    std::istringstream words(line);
    std::string type, extension;
    words >> type;
    while (words >> extension) listed.emplace(extension, type);
  }
  const std::set<std::string> ownOrHand = {
      "bas", "bin", "c", "cdf", "class", "dms", "dot", "exe", "h", "js", "lha", "lzh", "mht",
      "mhtml", "nws", "pko", "stm",
      "acx", "asr", "asx", "axs", "clp", "cmx", "crd", "der", "evy", "fif", "flr", "hlp", "htt",
      "m13", "m14", "mny", "mpa", "mpv2", "msg", "p7b", "pma", "pmc", "pmr", "pmw", "rmi",
      "rtx", "sct", "setpay", "setreg", "sst", "trm", "uls", "wri", "wrz", "xaf", "xof", "z"};
  int checked = 0;
  for (const auto& [extension, type] : listed) {
    // An extension with a dot in it cannot be tested this way, because the lookup would see only
    // the part after its last dot.
    if (ownOrHand.count(extension) != 0 || extension.find('.') != std::string::npos) continue;
    std::string name = "f." + extension;
    const char* ours = MimeTypeForFileName(name.c_str());
    if (std::string(ours) == "application/octet-stream") continue;  // not in our table
    EXPECT_EQ(ours, type) << extension;
    ++checked;
  }
  // Rows that fall back to the default type are skipped above, so a lookup that knew nothing would
  // pass without this lower bound.
  EXPECT_GT(checked, 100);
}

// The candidates are tried in the order ' " | ~ and the first one absent from the text is taken. A
// length of 0 means the whole string, as the quotes found in the second to fourth checks show.
TEST(QuoteCharTest, FirstFreeDelimiter) {
  EXPECT_EQ(ChooseQuoteChar("plain", 0), '\'');
  EXPECT_EQ(ChooseQuoteChar("it's", 0), '"');
  EXPECT_EQ(ChooseQuoteChar("it's \"x\"", 0), '|');
  EXPECT_EQ(ChooseQuoteChar("' \" |", 0), '~');
  EXPECT_EQ(ChooseQuoteChar("ab'", 2), '\'');  // only the first length bytes count
  EXPECT_EQ(ChooseQuoteChar(nullptr, 0), '\'');
}

// 999 is the fallback handed in by the caller, so a row expecting it is a name that must not be
// recognised. "125" is such a row: the beginning of a code page number is not enough to match.
TEST(CharsetNamesTest, Ids) {
  struct Case {
    const char* name;
    WORD id;
  };
  const Case cases[] = {
      {"utf-8", 171},        {"UTF8", 171},         {"latin1", 32},  {"ISO-8859-1", 32},
      {"us-ascii", 31},      {"EUC-KR", 3303},      {"gb2312", 27},  {"iso-8859-9", 40},
      {"windows-1255", 85},  {"windows-1252", 82},  {"cp1251", 81},  {"x-1250", 80},
      {"125", 999},          {"", 999},             {"ISO-2022-JP", 3276},           {"TCVN3", 3338},
      {"LMBCS", 256},
      // Every IANA name and common alias of a set the platform has.
      {"KOI8-R", 3308},      {"csKOI8R", 3308},     {"KOI8", 3308},  {"latin2", 33},
      {"ISO_8859-5:1988", 36}, {"greek", 38},       {"hebrew", 39},  {"TIS-620", 144},
      {"Shift_JIS", 28},     {"x-sjis", 28},        {"x-cp1251", 81}, {"unicode", 160},
      {"iso-10646", 160},    {"ISO-10646-UCS-2", 3410},                {"UTF-16LE", 160},
      {"no-such-set", 999},  {"x-", 999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CharsetNameToId(c.name, 999), c.id);
  }
  // A different fallback shows that the caller's own value comes back, not a fixed one.
  EXPECT_EQ(CharsetNameToId(nullptr, 7), 7);
}

}  // namespace
