// JSON and CSV exports of a collection, read back by Python's json and csv
// modules: values by type and their escaping, layouts, files, buffers and
// the refusals.
#include "collection_fixture.h"
#include "collection_kit.h"

#include "EngineServices.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "support/cd_builder.h"
#include "support/datadir.h"
#include "support/mime_part_items.h"
#include "support/run_program.h"

#include "nnotes/itemvalue.h"
#include "nnotes/nls.h"
#include "nnotes/nsfdata.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace nntest {
namespace {

// Builds notes in scratch databases, exports them as JSON or CSV, and compares what comes out with
// literal expectations, mostly after Python has parsed it. The usual path is MakeDb, a note filled
// with items, StoreNote and Append (or AddByFormula), then an Export or Generate call on
// Collection(), then StatusWord and the text. The fixture holds the shared note builders, the
// Python reader and a temporary folder for the output. Tests that call ReadBack first skip
// themselves when python3 is absent. Callbacks handed to the exporter are plain functions, so they
// pass results through file-level globals that a test must set or reset before its run.
class ExportRunTest : public CollectionTest {
 protected:
  // Appends a typed item (data without the type word).
  static void AddItem(NOTEHANDLE note, const char* name, WORD type, const std::string& data) {
    // The type travels as its own argument, so data must hold the bare value. A failed ASSERT
    // returns from this helper alone: the calling test goes on without the item and fails later on
    // the missing value.
    ASSERT_EQ(NSFItemAppend(note, ITEM_SUMMARY, name, MAXWORD, type, data.data(), data.size()),
              NOERROR);
  }
  // Copies by iterators, so zero bytes inside an encoded list or number range survive; going
  // through a C string would end at the first of them.
  static std::string Bytes(const std::vector<BYTE>& v) { return std::string(v.begin(), v.end()); }

  // A document with the value cases; its UNID.
  UNID MakeValueDoc(DBHANDLE db) {
    NOTEHANDLE note = NULLHANDLE;
    // EXPECT is used because this function returns a UNID: the ASSERT macros contain a plain
    // return and compile only in functions that return void.
    EXPECT_EQ(NSFNoteCreate(db, &note), NOERROR);
    // One item per escaping problem, named for the character it carries. Nul is built with an
    // explicit length of 3, since the literal alone would stop at the zero byte and store just
    // "a". The B items are read through the {B} option: "No" and "N" come out false while "nope"
    // comes out true, so a value that merely begins with n does not count as a no.
    const std::pair<const char*, std::string> texts[] = {
        {"Subject", "abc"}, {"Comma", "a,b"}, {"Quote", "a\"b"},
        {"Cr", "a\rb"},     {"Lf", "a\nb"},   {"Slash", "/"},
        {"Lt", "<"},        {"Tab", "a\tb"},  {"Nul", std::string("a\0b", 3)},
        {"Vt", "\x0b"},     {"B1", ""},       {"B2", "No"},
        {"B3", "N"},        {"B4", "nope"}};
    for (const auto& [name, value] : texts) AddItem(note, name, TYPE_TEXT, value);
    const double num = 1234567.891;
    // A number item is the raw eight bytes of the double, so its memory is copied as it stands
    // instead of being formatted as text.
    AddItem(note, "Num", TYPE_NUMBER, std::string(reinterpret_cast<const char*>(&num), sizeof num));
    AddItem(note, "Nums", TYPE_NUMBER_RANGE, Bytes(nn::EncodeNumbers({1, 2.5, 3})));
    // NaN has no JSON literal. The tests below expect null for it in JSON and an empty field in
    // CSV.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    AddItem(note, "Nan", TYPE_NUMBER, std::string(reinterpret_cast<const char*>(&nan), sizeof nan));
    std::vector<BYTE> list;
    // The first entry contains a semicolon on purpose, the character that joins list entries in
    // CSV. JSON keeps two entries, "a];[b" and "c", while the CSV cell reads "a];[b;c", where the
    // entry's own semicolon looks just like the joining one.
    nn::EncodeTextList({"a];[b", "c"}, &list);
    AddItem(note, "Tags", TYPE_TEXT_LIST, Bytes(list));
    CdBuilder body;
    body.PabDef(1).Paragraph().PabRef(1).Text(0x0A000001, "Hello body");
    const std::string value = body.ItemValue();
    // ItemValue() starts with the two-byte type word, but NSFItemAppend takes the type as an
    // argument. Skipping two bytes and shortening the length by two keeps the word from being
    // stored twice. The item gets no summary flag, unlike those from AddItem.
    EXPECT_EQ(
        NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_COMPOSITE, value.data() + 2, value.size() - 2),
        NOERROR);
    return StoreNote(note);
  }

  // Python reads file as JSON (or CSV rows) and prints it again as
  // canonical ASCII JSON.
  std::string ReadBack(const std::string& file, bool json, const char* encoding = "utf-8") {
    // Sorting the keys makes the JSON comparison independent of the order in which members were
    // written, and json.dumps escapes non-ASCII characters, so expectations stay plain ASCII. For
    // CSV, newline='' turns off Python's line end translation; without it the "a\rb" value would
    // read back as "a\nb".
    const std::string script = json ? std::string(
                                          "import json,sys\n"
                                          "print(json.dumps(json.load(open(sys.argv[1], "
                                          "encoding=sys.argv[2])), sort_keys=True))\n")
                                    : std::string(
                                          "import csv,json,sys\n"
                                          "print(json.dumps(list(csv.reader(open(sys.argv[1], "
                                          "encoding=sys.argv[2], newline='')))))\n");
    ProgramResult r = RunProgram({"python3", "-c", script, file, encoding}, TempPath());
    // A parse failure becomes text that starts with "python: ", which cannot equal an expected
    // result and shows the traceback in the failure message. Tests also look for this prefix when
    // they expect a file to be refused, so it must stay distinct from JSON output.
    return r.status == 0 ? r.out : "python: " + r.err;
  }
  // A document of a rich-text Body of size characters and a Subject.
  static UNID MakeBodyDoc(DBHANDLE db, std::size_t size) {
    NOTEHANDLE note = NULLHANDLE;
    EXPECT_EQ(NSFNoteCreate(db, &note), NOERROR);
    CdBuilder body;
    body.PabDef(1).Paragraph().PabRef(1);
    // The text goes in as runs of at most 10000 characters: size 40000 gives four full runs, size
    // 10 gives one run of 10, and size 0 gives a body without text.
    for (std::size_t done = 0; done < size; done += 10000) {
      body.Text(0x0A000001, std::string(std::min<std::size_t>(10000, size - done), 'w'));
    }
    const std::string value = body.ItemValue();
    EXPECT_EQ(
        NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_COMPOSITE, value.data() + 2, value.size() - 2),
        NOERROR);
    NSFItemSetText(note, "Subject", "s", MAXWORD);
    return StoreNote(note);
  }
  std::string TempPath() { return temp_.path(); }
  std::string Path(const std::string& name) { return temp_.File(name); }
  static std::string UnidText(const UNID& u) {
    char text[UNID_TEXT_SIZE];
    UnidToText(&u, text);
    return text;
  }

  // GoogleTest constructs a new fixture object for each test, so the output names used here need
  // to be unique within one test and not across the file.
  TempDir temp_;
};

// Braces after a name carry column options, here B for a yes/no value. The last two names exist in
// no document. In JSON, Missing{B} comes out as false and Plain is left out of the object; in CSV
// both keep their place as empty fields, so the row stays aligned with its titles.
const char* const kValueFields =
    "Subject, Comma, Quote, Cr, Lf, Slash, Lt, Tab, Nul, Vt, Num, Nums, Nan, Tags, B1{B}, B2{B}, "
    "B3{B}, B4{B}, "
    "Missing{B}, Plain";

// With a charset every value is the text as stored: markup characters,
// line ends and tabs as themselves.
TEST_F(ExportRunTest, JsonValuesByTypeReadBackByPython) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  DBHANDLE db = MakeDb("values.nsf");
  const UNID unid = MakeValueDoc(db);
  // Append takes the UNID that MakeValueDoc returned. It is kept in a variable here because JSON
  // records carry the UNID by default and the expected text must contain it.
  Append(db, unid);
  const std::string file = Path("values.json");
  Collection()->ExportToJSON(file.c_str(), nullptr, kValueFields, "Charset=UTF-8", 0, nullptr);
  EXPECT_EQ(Collection()->StatusWord, NOERROR);
  // The keys stand in sorted order because ReadBack sorts them. The zero byte of Nul is expected
  // as a space, the number item as an unquoted number, the number range as an array of numbers,
  // and NaN as null. The escaped slash needs the separate look at the raw file below, since Python
  // decodes it to a bare slash.
  EXPECT_EQ(
      ReadBack(file, true),
      "{\"larim-results\": {\"Count\": 1, \"documents\": [{\"B1\": false, \"B2\": false, \"B3\": "
      "false, "
      "\"B4\": true, \"Comma\": \"a,b\", \"Cr\": \"a\\rb\", \"Lf\": \"a\\nb\", \"Lt\": \"<\", "
      "\"Missing\": false, \"Nan\": null, \"Nul\": \"a b\", \"Num\": 1234567.891, \"Nums\": [1, "
      "2.5, 3], "
      "\"Quote\": \"a\\\"b\", \"Slash\": \"/\", \"Subject\": \"abc\", \"Tab\": \"a\\tb\", "
      "\"Tags\": [\"a];[b\", \"c\"], \"UNID\": \"" +
          UnidText(unid) + "\", \"Vt\": \"\\u000b\"}]}}\n");
  // The slash is written escaped.
  EXPECT_NE(ReadTextFile(file).find("\"Slash\": \"\\/\""), std::string::npos);
}

// Takes the same document and columns as the JSON test, so the two expectations show how each
// value type differs between the formats: the number range is joined with semicolons, booleans are
// words, and NaN is an empty field. No UNID column appears.
TEST_F(ExportRunTest, CsvValuesByTypeReadBackByPython) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  DBHANDLE db = MakeDb("values.nsf");
  Append(db, MakeValueDoc(db));
  const std::string file = Path("values.csv");
  Collection()->ExportToCSV(file.c_str(), nullptr, kValueFields, "Charset=UTF-8 FieldTitles=Yes", 0,
                            nullptr);
  EXPECT_EQ(Collection()->StatusWord, NOERROR);
  EXPECT_EQ(ReadBack(file, false),
            "[[\"Subject\", \"Comma\", \"Quote\", \"Cr\", \"Lf\", \"Slash\", \"Lt\", \"Tab\", "
            "\"Nul\", \"Vt\", "
            "\"Num\", \"Nums\", \"Nan\", \"Tags\", \"B1\", \"B2\", \"B3\", \"B4\", \"Missing\", "
            "\"Plain\"], "
            "[\"abc\", \"a,b\", \"a\\\"b\", \"a\\rb\", \"a\\nb\", \"/\", \"<\", \"a\\tb\", \"a "
            "b\", \"\\u000b\", "
            "\"1234567.891\", \"1;2.5;3\", \"\", \"a];[b;c\", \"false\", \"false\", \"false\", "
            "\"true\", \"\", "
            "\"\"]]\n");
  // Python removes the CSV quoting, so the raw text is checked as well: "abc" stays bare, "a,b" is
  // quoted because of its comma, and the quotation mark in a"b is doubled inside a quoted field.
  const std::string text = ReadTextFile(file);
  EXPECT_NE(text.find("abc,\"a,b\",\"a\"\"b\""), std::string::npos) << text;

  // With a tab separator every non-empty text is quoted.
  const std::string tabbed = Path("tab.txt");
  // FieldTitles is not given, so the file consists of the single data row. Here "abc" is quoted
  // although it contains neither the separator nor a quotation mark.
  Collection()->ExportToCSV(tabbed.c_str(), nullptr, "Subject, Comma", "Separator=tab", 0, nullptr);
  EXPECT_EQ(ReadTextFile(tabbed), "\"abc\"\t\"a,b\"\n");
}

// Checks two conversions. Without Charset= the text is written as HTML with entities, and with
// ISO-8859-1 as single bytes of that set. The formats part ways at a line end: JSON gets a br
// element, CSV keeps the line feed inside its quoted field.
TEST_F(ExportRunTest, TextWithoutCharsetIsHtmlTextAndOtherSetsAreTranslated) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  DBHANDLE db = MakeDb("html.nsf");
  Append(db, MakeDoc(db, {{"Subject", nn::Utf8ToLmbcs("a\"b<&\xC3\xA9\nx")},
                          {"Name", nn::Utf8ToLmbcs("\xC3\xA9 \xC3\xBC")}}));
  const std::string file = Path("html.json");
  Collection()->ExportToJSON(file.c_str(), nullptr, "Subject", "IncludeUNID=No", 0, nullptr);
  EXPECT_EQ(ReadBack(file, true),
            "{\"larim-results\": {\"Count\": 1, \"documents\": [{\"Subject\": "
            "\"a&quot;b&lt;&amp;&#233;<br />x\"}]}}\n");
  const std::string csv = Path("html.csv");
  Collection()->ExportToCSV(csv.c_str(), nullptr, "Subject", "", 0, nullptr);
  EXPECT_EQ(ReadBack(csv, false), "[[\"a&quot;b&lt;&amp;&#233;\\nx\"]]\n");
  const std::string latin = Path("latin.json");
  Collection()->ExportToJSON(latin.c_str(), nullptr, "Name", "Charset=ISO-8859-1 IncludeUNID=No", 0,
                             nullptr);
  // Looks at the raw bytes E9 20 FC first, because a decoded comparison alone could not tell which
  // encoding the file was in. ReadBack then has to be told latin-1, as these bytes are not valid
  // UTF-8.
  EXPECT_NE(ReadTextFile(latin).find("\"\xE9 \xFC\""), std::string::npos);
  EXPECT_EQ(
      ReadBack(latin, true, "latin-1"),
      "{\"larim-results\": {\"Count\": 1, \"documents\": [{\"Name\": \"\\u00e9 \\u00fc\"}]}}\n");
}

// A line longer than the pieces it is converted in: no character is
// parted where one piece ends (a CJK character across 16000 bytes, a
// character beyond U+FFFF across 60000).
TEST_F(ExportRunTest, LongLinesAreConvertedByWholeCharacters) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  const std::string han = "\xE4\xB8\xAD";
  const std::string emoji = "\xF0\x9F\x98\x80";
  // In UTF-8 the three-byte character occupies offsets 15999 to 16001 and so lies across 16000.
  // The middle part is 59998 - 16002 = 43996 bytes long, which puts the four-byte character at
  // offsets 59998 to 60001, across 60000. Changing any of these lengths moves the characters off
  // the boundaries and the test would prove nothing.
  const std::string head(15999, 'a');
  const std::string middle(59998 - 16002, 'a');
  DBHANDLE db = MakeDb("long.nsf");
  Append(db, MakeDoc(db, {{"Long", nn::Utf8ToLmbcs(head + han + middle + emoji + "b")}}));
  // Both output paths are covered. Without a charset the characters become decimal references,
  // U+4E2D being 20013 and U+1F600 being 128512; with UTF-8 they come back as themselves.
  const struct {
    const char* options;
    std::string value;
  } cases[] = {
      {"IncludeUNID=No", head + "&#20013;" + middle + "&#128512;b"},
      {"IncludeUNID=No Charset=UTF-8", head + han + middle + emoji + "b"},
  };
  for (const auto& c : cases) {
    const std::string file = Path("long.json");
    Collection()->ExportToJSON(file.c_str(), nullptr, "Long", c.options, 0, nullptr);
    EXPECT_EQ(Collection()->StatusWord, NOERROR) << c.options;
    // The third argument turns exceptions off, so unparsable text, including a "python: " message
    // from ReadBack, gives a discarded value that the is_object check catches with a normal test
    // failure.
    const nlohmann::json parsed = nlohmann::json::parse(ReadBack(file, true), nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << c.options;
    const std::string value = parsed["larim-results"]["documents"][0].value("Long", std::string());
    // The places where the pieces end, not 60000 bytes of 'a'.
    EXPECT_TRUE(value == c.value) << c.options << ": " << value.substr(head.size(), 12) << " ... "
                                  << value.substr(value.size() - std::min<std::size_t>(value.size(), 16));
  }
}

// Characters of every plane in use through Charset=: the set's own bytes,
// and '?' for a character the set lacks. Each is the value of a text item
// of its own, an entry of a text list and a part of a rich-text item whose
// text a chunk property gives.
struct CharsetCase {
  // Serves both as the item name in the note and as the column name in the export, so names must
  // be unique and free of characters that have a meaning in a field list.
  const char* name;
  const char* text;    // UTF-8
  const char* latin1;  // what ISO-8859-1 gives, in UTF-8
};
constexpr CharsetCase kCharsetCases[] = {
    {"Ascii", "Az~", "Az~"},
    {"Latin1", "\xC3\xBC\xC3\xA9\xC3\xBF", "\xC3\xBC\xC3\xA9\xC3\xBF"},
    {"Greek", "\xCE\xA9\xCE\xBB", "??"},
    {"Cjk", "\xE4\xB8\xAD\xE6\x96\x87", "??"},
    {"Numero", "\xE2\x84\x96", "?"},
    {"Euro", "\xE2\x82\xAC", "?"},
    {"Emoji", "\xF0\x9F\x98\x80", "?"},
    {"PrivateUse", "\xF4\x8F\xBF\xBD", "?"},
    // Stored as 0x14 0x0D 0x0A: the bytes of CR and LF inside a character.
    {"Malayalam", "\xE0\xB4\x8A", "?"},
    {"Sentence", "Invoice \xE2\x84\x96 5 costs 3 \xE2\x82\xAC \xE2\x80\x94 ok",
     "Invoice ? 5 costs 3 ? ? ok"},
};

// Stores the table three ways in one note, as single items, as one list and as one rich-text run,
// then exports that note in both formats for both charsets. A translation that is right for one
// kind of value but not for another is thus seen separately.
TEST_F(ExportRunTest, CharsetTranslatesEveryCharacterOfTextValues) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  DBHANDLE db = MakeDb("charset.nsf");
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteCreate(db, &note), NOERROR);
  std::string fields;
  std::vector<std::string> entries;
  std::string all, allLatin;
  for (const CharsetCase& c : kCharsetCases) {
    AddItem(note, c.name, TYPE_TEXT, nn::Utf8ToLmbcs(c.text));
    fields += std::string(c.name) + ", ";
    entries.push_back(nn::Utf8ToLmbcs(c.text));
    // Joins the texts with single spaces to form the rich-text content; allLatin is built in step,
    // so it is what the same content should become in ISO-8859-1.
    all += std::string(all.empty() ? "" : " ") + c.text;
    allLatin += std::string(allLatin.empty() ? "" : " ") + c.latin1;
  }
  std::vector<BYTE> list;
  nn::EncodeTextList(entries, &list);
  AddItem(note, "List", TYPE_TEXT_LIST, Bytes(list));
  CdBuilder body;
  body.PabDef(1).Paragraph().PabRef(1).Text(0x0A000001, nn::Utf8ToLmbcs(all));
  const std::string value = body.ItemValue();
  ASSERT_EQ(NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_COMPOSITE, value.data() + 2, value.size() - 2), NOERROR);
  Append(db, StoreNote(note));
  // Completes the field list, which so far ends in a comma and a space. The last column reads the
  // Text property of the chunk Everything in Body and gives it the title Prop.
  fields += "List, Body[Everything$Text]=Prop";

  for (const bool latin : {false, true}) {
    const char* charset = latin ? "Charset=ISO-8859-1" : "Charset=UTF-8";
    // Captures latin by reference and is used within the same loop pass, so one set of checks
    // serves both charsets.
    auto want = [&](const CharsetCase& c) { return std::string(latin ? c.latin1 : c.text); };
    const std::string options = std::string(charset) + " IncludeUNID=No FieldTitles=Yes";
    const char* encoding = latin ? "latin-1" : "utf-8";

    const std::string json = Path(latin ? "latin.json" : "utf8.json");
    Collection()->ExportToJSON(json.c_str(), nullptr, fields.c_str(), options.c_str(), 0, nullptr);
    EXPECT_EQ(Collection()->StatusWord, NOERROR);
    const std::string read = ReadBack(json, true, encoding);
    const nlohmann::json parsed = nlohmann::json::parse(read, nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << charset << ": " << read << ReadTextFile(json);
    const nlohmann::json doc = parsed["larim-results"]["documents"][0];
    for (std::size_t i = 0; i < std::size(kCharsetCases); ++i) {
      const CharsetCase& c = kCharsetCases[i];
      // The fallback "(none)" tells a column that is absent from the record apart from one that
      // was written empty.
      EXPECT_EQ(doc.value(c.name, std::string("(none)")), want(c)) << charset << " JSON " << c.name;
      EXPECT_EQ(doc["List"][i], want(c)) << charset << " JSON list entry " << c.name;
    }
    EXPECT_EQ(doc.value("Prop", std::string("(none)")), latin ? allLatin : all) << charset << " JSON property";

    const std::string csv = Path(latin ? "latin.csv" : "utf8.csv");
    Collection()->ExportToCSV(csv.c_str(), nullptr, fields.c_str(), options.c_str(), 0, nullptr);
    EXPECT_EQ(Collection()->StatusWord, NOERROR);
    const std::string readRows = ReadBack(csv, false, encoding);
    const nlohmann::json rows = nlohmann::json::parse(readRows, nullptr, false);
    // One title row and one document row are expected. The check must come before the indexing
    // below, and an unparsable answer from ReadBack also fails here because it is not an array.
    ASSERT_TRUE(rows.is_array() && rows.size() == 2) << charset << ": " << readRows << ReadTextFile(csv);
    std::string joined;
    for (std::size_t i = 0; i < std::size(kCharsetCases); ++i) {
      const CharsetCase& c = kCharsetCases[i];
      EXPECT_EQ(rows[0][i], c.name);
      EXPECT_EQ(rows[1][i], want(c)) << charset << " CSV " << c.name;
      joined += (i > 0 ? ";" : "") + want(c);
    }
    // With the ten cases in columns 0 to 9, the list stands in column 10 and the chunk property in
    // column 11. The list cell is the entries joined with semicolons.
    EXPECT_EQ(rows[1][std::size(kCharsetCases)], joined) << charset << " CSV list";
    EXPECT_EQ(rows[1][std::size(kCharsetCases) + 1], latin ? allLatin : all) << charset << " CSV property";
  }
}

// A Charset= set the platform cannot load: text values are HTML text (not
// empty), said once, and a rendered chunk still makes a whole JSON string.
TEST_F(ExportRunTest, ACharsetThePlatformCannotLoadKeepsEveryValue) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  DBHANDLE db = MakeDb("viscii.nsf");
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteCreate(db, &note), NOERROR);
  // Combines a character that needs a numeric reference with angle brackets that need named ones,
  // so the expected "&#8470;" (U+2116) together with "&lt;ok&gt;" shows that the value went
  // through the HTML form as a whole.
  AddItem(note, "Subject", TYPE_TEXT, nn::Utf8ToLmbcs("Invoice \xE2\x84\x96 5 <ok>"));
  CdBuilder body;
  // Two paragraphs are stored but the export asks for Paragraph 1, so "second" must not appear.
  // The quotation marks in the first would end the JSON string early if they were written bare.
  body.PabDef(1).PabRef(1).Text(0x0A000001, "first \"one\"").Paragraph().PabRef(1).Text(0x0A000001, "second");
  const std::string value = body.ItemValue();
  ASSERT_EQ(NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_COMPOSITE, value.data() + 2, value.size() - 2), NOERROR);
  Append(db, StoreNote(note));
  // The second document gives the charset message a chance to be repeated; the count of 1 at the
  // end would fail if it were logged per document.
  Append(db, MakeDoc(db, {{"Subject", "plain"}}));
  const std::string file = Path("viscii.json");
  Collection()->ExportToJSON(file.c_str(), nullptr, "Subject, Body[Paragraph 1]=First",
                             "Charset=VISCII IncludeUNID=No", 0, nullptr);
  EXPECT_EQ(Collection()->StatusWord, NOERROR);
  const std::string read = ReadBack(file, true);
  const nlohmann::json parsed = nlohmann::json::parse(read, nullptr, false);
  ASSERT_TRUE(parsed.is_object()) << read << ReadTextFile(file);
  const nlohmann::json& docs = parsed["larim-results"]["documents"];
  EXPECT_EQ(docs[0].value("Subject", std::string()), "Invoice &#8470; 5 &lt;ok&gt;");
  EXPECT_EQ(docs[1].value("Subject", std::string()), "plain");
  ASSERT_TRUE(docs[0]["First"].is_string()) << read;
  const std::string first = docs[0]["First"];
  EXPECT_NE(first.find("first &quot;one&quot;"), std::string::npos) << first;
  EXPECT_EQ(first.find("second"), std::string::npos) << first;
  EXPECT_EQ(LogCount("'VISCII' cannot be loaded; text values are written as HTML text"), 1);
}

// Uses two documents of which just the second has Extra, so a missing item can be seen in each
// layout. The collection is dropped near the end to see what the same calls write when there is
// nothing to export.
TEST_F(ExportRunTest, LayoutsCollectedColumnsAndEmptyCollections) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  DBHANDLE db = MakeDb("layouts.nsf");
  const UNID a = MakeDoc(db, {{"Subject", "one"}});
  const UNID b = MakeDoc(db, {{"Subject", "two"}, {"Extra", "x"}});
  Append(db, a);
  Append(db, b);
  const std::string mongo = Path("mongo.json");
  // This layout is a bare array without the outer object or a count, and the document's UNID
  // appears as _id. The raw text is then checked for a line feed between records, which the parsed
  // form cannot show.
  Collection()->ExportToJSON(mongo.c_str(), nullptr, "Subject", "MongoDB=Yes", 0, nullptr);
  EXPECT_EQ(ReadBack(mongo, true), "[{\"Subject\": \"one\", \"_id\": \"" + UnidText(a) +
                                       "\"}, {\"Subject\": \"two\", \"_id\": \"" + UnidText(b) +
                                       "\"}]\n");
  EXPECT_NE(ReadTextFile(mongo).find("},\n{"), std::string::npos);
  const std::string cloudant = Path("cloudant.json");
  Collection()->ExportToJSON(cloudant.c_str(), nullptr, "Subject", "Cloudant=Yes IncludeUNID=No", 0,
                             nullptr);
  EXPECT_EQ(ReadBack(cloudant, true),
            "{\"docs\": [{\"Subject\": \"one\"}, {\"Subject\": \"two\"}]}\n");
  // No field list: the items of the documents, sorted; a missing one empty
  // in CSV, in its place.
  const std::string all = Path("all.csv");
  // A null field list and the empty string in the JSON call below both mean that columns are
  // gathered from the documents. CSV must give the first document an empty Extra field to keep its
  // columns aligned, while JSON simply omits the member.
  Collection()->ExportToCSV(all.c_str(), nullptr, nullptr, "FieldTitles=Yes", 0, nullptr);
  EXPECT_EQ(ReadBack(all, false),
            "[[\"Extra\", \"Subject\"], [\"\", \"one\"], [\"x\", \"two\"]]\n");
  const std::string allJson = Path("all.json");
  Collection()->ExportToJSON(allJson.c_str(), nullptr, "", "IncludeUNID=No", 0, nullptr);
  EXPECT_EQ(ReadBack(allJson, true),
            "{\"larim-results\": {\"Count\": 2, \"documents\": [{\"Subject\": \"one\"}, "
            "{\"Extra\": \"x\", "
            "\"Subject\": \"two\"}]}}\n");
  // Every column missing: the UNID alone, still valid.
  const std::string none = Path("none.json");
  Collection()->ExportToJSON(none.c_str(), nullptr, "Nothing", "", 0, nullptr);
  EXPECT_EQ(ReadBack(none, true),
            "{\"larim-results\": {\"Count\": 2, \"documents\": [{\"UNID\": \"" + UnidText(a) +
                "\"}, {\"UNID\": \"" + UnidText(b) + "\"}]}}\n");

  // From here on the collection is empty. The normal layout still writes a valid object with Count
  // 0 and an empty array, whereas Single=Yes has no record to put in place and writes null.
  DropCollection();
  const std::string empty = Path("empty.json");
  Collection()->ExportToJSON(empty.c_str(), nullptr, "Subject", "", 0, nullptr);
  EXPECT_EQ(ReadBack(empty, true), "{\"larim-results\": {\"Count\": 0, \"documents\": []}}\n");
  const std::string single = Path("single.json");
  Collection()->ExportToJSON(single.c_str(), nullptr, "Subject", "Single=Yes", 0, nullptr);
  EXPECT_EQ(ReadBack(single, true), "{\"larim-results\": null}\n");
}

// Searches for fragments and does not compare whole cells, because the HTML around the text is the
// renderer's business. What is fixed is that the text arrives, that the result parses, and that
// the column after the rich text is still in its place.
TEST_F(ExportRunTest, RichTextIsRenderedIntoItsCell) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  DBHANDLE db = MakeDb("rich.nsf");
  Append(db, MakeValueDoc(db));
  const std::string json = Path("rich.json");
  Collection()->ExportToJSON(json.c_str(), nullptr, "Body, Subject", "IncludeUNID=No", 0, nullptr);
  const std::string back = ReadBack(json, true);
  EXPECT_NE(back.find("Hello body"), std::string::npos) << back;
  EXPECT_NE(back.find("\"Subject\": \"abc\""), std::string::npos) << back;
  const std::string csv = Path("rich.csv");
  Collection()->ExportToCSV(csv.c_str(), nullptr, "Body, Subject", "", 0, nullptr);
  const std::string rows = ReadBack(csv, false);
  EXPECT_NE(rows.find("Hello body"), std::string::npos) << rows;
  // Subject is the last column, so finding its value right before the closing brackets shows that
  // the rendered body, whatever commas or line ends it contains, stayed one field.
  EXPECT_NE(rows.find(", \"abc\"]]"), std::string::npos) << rows;

  // A body stored as MIME parts is converted and rendered into its cell.
  NOTEHANDLE mail = NULLHANDLE;
  ASSERT_EQ(NSFNoteCreate(db, &mail), NOERROR);
  ASSERT_EQ(AppendMimePart(mail, "Memo", BodyPart("Content-Type: text/html\r\n\r\n", "<p>Hello <b>mime</b></p>")),
            NOERROR);
  NSFItemSetText(mail, "Subject", "m", MAXWORD);
  Append(db, StoreNote(mail));
  const std::string mime = Path("mime.json");
  Collection()->ExportToJSON(mime.c_str(), nullptr, "Memo, Subject", "IncludeUNID=No", 0, nullptr);
  const std::string mimeBack = ReadBack(mime, true);
  EXPECT_NE(mimeBack.find("Hello&nbsp;</span>"), std::string::npos) << mimeBack;
  EXPECT_NE(mimeBack.find("<strong>mime</strong>"), std::string::npos) << mimeBack;
  // With M, the MIME writer's tree of the converted body.
  const std::string tree = Path("mime_tree.json");
  // The same item is asked for with the M option, which replaces the rendered HTML by a tree of
  // message parts; the contentType member is looked for because rendered HTML would not carry it.
  Collection()->ExportToJSON(tree.c_str(), nullptr, "Memo{M}, Subject", "IncludeUNID=No", 0, nullptr);
  EXPECT_EQ(Collection()->StatusWord, NOERROR);
  const std::string treeBack = ReadBack(tree, true);
  EXPECT_NE(treeBack.find("\"contentType\""), std::string::npos) << treeBack;
  EXPECT_NE(treeBack.find("mime"), std::string::npos) << treeBack;

  // A chunk the body does not hold: an empty cell, and the file still parses.
  const std::string absent = Path("absent.json");
  Collection()->ExportToJSON(absent.c_str(), nullptr, "Body[Table 7]=t, Subject", "IncludeUNID=No", 0, nullptr);
  EXPECT_NE(ReadBack(absent, true).find("\"t\": \"\""), std::string::npos) << ReadBack(absent, true);
}

// Covers three ways to ask a chunk for a value. Columns with % and # come out as numbers, those
// with $ as strings. "Hello body" has 10 characters, hence chars is 10, and a count of something
// unknown, #Nothing, gives -1 while the run still ends with NOERROR.
TEST_F(ExportRunTest, ChunkPropertiesAndChunkDefinitions) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  DBHANDLE db = MakeDb("props.nsf");
  Append(db, MakeValueDoc(db));
  const std::string json = Path("props.json");
  Collection()->ExportToJSON(
      json.c_str(), nullptr,
      "Body[Everything%Chars]=chars, Body[Everything#Paragraph]=paras, "
      "Body[$Definition]=def, Body[Everything%ContainsText]=text, Body[#Nothing]=none, "
      "Body[Everything$Convertible]=conv",
      "IncludeUNID=No", 0, nullptr);
  EXPECT_EQ(Collection()->StatusWord, NOERROR);
  // The counts as the chunk itself gives them.
  DBHANDLE probe = NULLHANDLE;
  ASSERT_EQ(NSFDbOpen("props.nsf", &probe), NOERROR);
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteOpenByUNID(probe, &Entries()[0]->NoteUnid, 0, &note), NOERROR);
  // Starts at -2, a value different from the -1 that an unknown count gives, so a count that was
  // never taken cannot pass for an answer. The check for more than zero rejects both.
  long paragraphs = -2;
  {
    // The item and the chunk live in an inner block so that both are destroyed before the note
    // they are connected to is closed. Within the block the chunk, declared last, goes first.
    NurvoRTItem item(Session());
    ASSERT_EQ(item.ConnectBackend(note, "Body", 1), NOERROR);
    std::unique_ptr<NurvoRTChunk> chunk(item.DefineChunk("Everything"));
    ASSERT_NE(chunk, nullptr);
    paragraphs = chunk->GetCount("Paragraph");
  }
  NSFNoteClose(note);
  NSFDbClose(probe);
  EXPECT_GT(paragraphs, 0);
  EXPECT_EQ(ReadBack(json, true),
            "{\"larim-results\": {\"Count\": 1, \"documents\": [{\"chars\": 10, \"conv\": \"1\", "
            "\"def\": "
            "\"Everything\", \"none\": -1, \"paras\": " +
                std::to_string(paragraphs) + ", \"text\": 1}]}}\n");
}

// Takes one document from each of two databases, so the export has to change databases within a
// run. The rest checks the buffer form and the refusals on the same collection, which also shows
// that a refused call does not spoil the next one.
TEST_F(ExportRunTest, TwoDatabasesBuffersAndRefusals) {
  DBHANDLE one = MakeDb("one.nsf");
  DBHANDLE two = MakeDb("two.nsf");
  AppendDoc(one, {{"Subject", "first"}});
  AppendDoc(two, {{"Subject", "second"}});
  NurvoCollection* c = Collection();
  // Filled with 'x' so that a missing terminator would show: the string comparison would then run
  // on into the filling.
  std::vector<char> buffer(NurvoCollection::kExportBufferSize, 'x');
  c->GenerateCSV(nullptr, "Subject", "", 0, buffer.data(), nullptr, nullptr);
  EXPECT_EQ(c->StatusWord, NOERROR);
  EXPECT_STREQ(buffer.data(), "first\nsecond\n");

  // A stale error number does not stop the next run.
  c->ErrorNumber = 20034;
  c->GenerateCSV(nullptr, "Subject", "", 0, buffer.data(), nullptr, nullptr);
  EXPECT_STREQ(buffer.data(), "first\nsecond\n");

  const std::string wrong = Path("x.json");
  // The extension decides before anything is written: CSV refuses .json and JSON refuses .csv,
  // both with status 1028, and no file appears. The .txt name further down is accepted for CSV.
  c->ExportToCSV(wrong.c_str(), nullptr, "Subject", "", 0, nullptr);
  EXPECT_EQ(c->StatusWord, 1028);
  EXPECT_EQ(c->ErrorNumber, NurvoCollection::kErrorBadExtension);
  EXPECT_FALSE(std::ifstream(wrong).good());
  c->ExportToJSON(Path("x.csv").c_str(), nullptr, "Subject", "", 0, nullptr);
  EXPECT_EQ(c->StatusWord, 1028);
  c->ExportToCSV(Path("x.txt").c_str(), nullptr, "Subject", "", 0, nullptr);
  EXPECT_EQ(c->StatusWord, NOERROR);
  EXPECT_EQ(ReadTextFile(Path("x.txt")), "first\nsecond\n");
  // A separator that contains a quotation mark is refused with the same status, since a reader
  // could not tell it from the quotes around a field.
  c->ExportToCSV(Path("s.csv").c_str(), nullptr, "Subject", "Separator='a\"b'", 0, nullptr);
  EXPECT_EQ(c->StatusWord, 1028);
}

// Option M: the MIME writer's JSON tree of the document, the same object in
// a JSON member, a CSV field and the buffer form.
TEST_F(ExportRunTest, MimeColumnsHoldTheMessageTree) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  DBHANDLE db = MakeDb("mime.nsf");
  Append(db, MakeValueDoc(db));
  NurvoCollection* c = Collection();
  const std::string file = Path("m.json");
  // Asks for Body twice, once whole and once through the Plain Text definition under the title
  // Both, so the two trees can be compared within one record.
  c->ExportToJSON(file.c_str(), nullptr, "Subject, Body{M}, Body[Plain Text]{M}=Both", "IncludeUNID=No", 0,
                  nullptr);
  ASSERT_EQ(c->StatusWord, NOERROR);
  const std::string text = ReadBack(file, true);
  // A search with rfind from position 0 is a test for a prefix. It has to pass before the parse
  // that follows, which throws on text such as a "python: " message.
  ASSERT_EQ(text.rfind("{", 0), 0u) << text;
  // The parsed document is a temporary, so the record is copied out into doc. The reference tree
  // and the pointer html below point into that copy and stay valid for the rest of the test.
  const nlohmann::json doc = nlohmann::json::parse(text)["larim-results"]["documents"][0];
  const nlohmann::json& tree = doc["Body"];
  EXPECT_EQ(tree["type"], "multipart");
  ASSERT_TRUE(tree["content"].is_array()) << tree.dump(1);
  const nlohmann::json* html = nullptr;
  for (const auto& part : tree["content"]) {
    if (part.value("contentType", "") == "text/html; charset=\"UTF-8\"") html = &part;
  }
  ASSERT_NE(html, nullptr) << tree.dump(1);
  EXPECT_NE(html->at("content").get<std::string>().find("Hello body"), std::string::npos);
  // The "Plain Text" definition adds the text/plain part.
  bool plain = false;
  for (const auto& part : doc["Both"]["content"]) {
    if (part.value("contentType", "") == "text/plain; charset=\"UTF-8\"") {
      plain = part["content"].get<std::string>().find("Hello body") != std::string::npos;
    }
  }
  EXPECT_TRUE(plain) << doc["Both"].dump(1);

  // CSV: one quoted field holding the same tree.
  const std::string csv = Path("m.csv");
  c->ExportToCSV(csv.c_str(), nullptr, "Subject, Body{M}", "", 0, nullptr);
  ASSERT_EQ(c->StatusWord, NOERROR);
  const nlohmann::json rows = nlohmann::json::parse(ReadBack(csv, false));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "abc");
  // The cell is parsed and compared as JSON, so spacing and member order do not matter, only that
  // the field holds the same tree as the JSON member.
  EXPECT_EQ(nlohmann::json::parse(rows[0][1].get<std::string>()), tree);

  // The buffer form: the same record.
  std::vector<char> buffer(NurvoCollection::kExportBufferSize + 1);
  c->GenerateJSON(nullptr, "Subject, Body{M}, Body[Plain Text]{M}=Both", "IncludeUNID=No", 0, buffer.data(),
                  nullptr, nullptr);
  ASSERT_EQ(c->StatusWord, NOERROR);
  EXPECT_EQ(nlohmann::json::parse(buffer.data())["larim-results"]["documents"][0], doc);
}

// A message whose HTML does not parse stays stored as MIME parts: its M
// column holds the tree of those parts, in a JSON member and a CSV field.
TEST_F(ExportRunTest, AMessageThatStaysMimeFillsItsMimeColumn) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  DBHANDLE db = MakeDb("stays.nsf");
  NOTEHANDLE mail = NULLHANDLE;
  ASSERT_EQ(NSFNoteCreate(db, &mail), NOERROR);
  // The opening p tag is not closed before the next tag begins, which is what keeps this body from
  // being converted.
  ASSERT_EQ(AppendMimePart(mail, "Memo", BodyPart("Content-Type: text/html\r\n\r\n", "<p <b>x</b>")), NOERROR);
  NSFItemSetText(mail, "Subject", "m", MAXWORD);
  Append(db, StoreNote(mail));
  // The explicit array call makes a list of one object; a bare braced list leaves the library to
  // decide between array and object. The transfer encoding 8bit is expected although the part's
  // header names none.
  const nlohmann::json parts = nlohmann::json::array(
      {{{"contentType", "text/html"}, {"contentTransferEncoding", "8bit"}, {"content", "<p <b>x</b>"}}});
  NurvoCollection* c = Collection();
  const std::string file = Path("stays.json");
  c->ExportToJSON(file.c_str(), nullptr, "Subject, Memo{M}", "IncludeUNID=No", 0, nullptr);
  ASSERT_EQ(c->StatusWord, NOERROR);
  const std::string text = ReadBack(file, true);
  ASSERT_EQ(text.rfind("{", 0), 0u) << text;
  const nlohmann::json doc = nlohmann::json::parse(text)["larim-results"]["documents"][0];
  EXPECT_EQ(doc["Subject"], "m");
  ASSERT_TRUE(doc["Memo"].is_object()) << doc.dump(1);
  EXPECT_EQ(doc["Memo"]["type"], "multipart") << doc.dump(1);
  EXPECT_EQ(doc["Memo"]["content"], parts) << doc.dump(1);

  const std::string csv = Path("stays.csv");
  c->ExportToCSV(csv.c_str(), nullptr, "Subject, Memo{M}", "", 0, nullptr);
  ASSERT_EQ(c->StatusWord, NOERROR);
  const nlohmann::json rows = nlohmann::json::parse(ReadBack(csv, false));
  ASSERT_EQ(rows.size(), 1u) << rows.dump();
  EXPECT_EQ(nlohmann::json::parse(rows[0][1].get<std::string>())["content"], parts) << rows.dump();
}

// Offers 300 documents of about 1000 characters, far more than the buffer takes, and checks that
// the result ends after a whole document and is still closed properly. Python is not needed, as
// the text is examined directly.
TEST_F(ExportRunTest, BufferKeepsWholeDocumentsOnly) {
  DBHANDLE db = MakeDb("big.nsf");
  const std::string kilo(1000, 'k');
  for (int i = 0; i < 300; ++i) AppendDoc(db, {{"Subject", kilo}});
  NurvoCollection* c = Collection();
  // The 16 extra bytes are a guard area: the byte just past kExportBufferSize must still be 'x'
  // afterwards, or the writer went beyond the size it may use.
  std::vector<char> buffer(NurvoCollection::kExportBufferSize + 16, 'x');
  c->GenerateJSON(nullptr, "Subject", "RaiseErrorOnBufferLimit=Yes IncludeUNID=No", 0,
                  buffer.data(), nullptr, nullptr);
  EXPECT_EQ(c->ErrorNumber, NurvoCollection::kErrorBufferFull);
  const std::string text(buffer.data());
  EXPECT_LT(text.size(), NurvoCollection::kExportBufferSize);
  EXPECT_EQ(buffer[NurvoCollection::kExportBufferSize], 'x');
  // The documents that fit whole, and the closing with their count.
  std::size_t records = 0;
  // Counts full runs of 1000 letters, moving on by a whole run each time so that no run is counted
  // twice. A document cut short would not be counted and would make the total differ from the
  // Count written at the end.
  for (std::size_t at = text.find(kilo); at != std::string::npos;
       at = text.find(kilo, at + kilo.size()))
    ++records;
  EXPECT_GT(records, 50u);
  EXPECT_LT(records, 66u);
  // The closing text carries the number of documents actually written, not the 300 offered, so
  // room for it must have been kept when the last record was added.
  const std::string tail = "],\n \"Count\": " + std::to_string(records) + "\n}}";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

// The middle document's body is 40000 characters, too long for a CSV cell, between two short ones.
// The run must stop at that document, which shows in the file, where no third row follows, and in
// the log, where the third UNID is absent.
TEST_F(ExportRunTest, LogLinksHeadersAndACutCellThatStopsTheRun) {
  DBHANDLE db = MakeDb("log.nsf");
  const UNID a = MakeBodyDoc(db, 10);
  const UNID b = MakeBodyDoc(db, 40000);
  const UNID c3 = MakeBodyDoc(db, 10);
  for (const UNID& u : {a, b, c3}) Append(db, u);
  NurvoCollection* c = Collection();
  const std::string csv = Path("out.d/data.csv");
  WriteTextFile(csv, "");
  c->ExportToCSV(csv.c_str(), nullptr, "Subject, Body",
                 "Logging=All RaiseErrorOnFieldSizeLimit=Yes", 0, nullptr);
  EXPECT_EQ(c->StatusWord, 257);
  EXPECT_EQ(c->ErrorNumber, NurvoCollection::kErrorCsvCellCut);
  const std::string rows = ReadTextFile(csv);
  EXPECT_EQ(rows.find("s,"), 0u) << rows.substr(0, 200);
  EXPECT_EQ(rows.find("\ns,", rows.find("\ns,") + 1), std::string::npos)
      << "the third document is not written";
  const std::string log = ReadTextFile(Path("out.d/data.log"));
  EXPECT_EQ(log.rfind("Opened log file '" + Path("out.d/data.log") + "' for export to CSV at ", 0),
            0u)
      << log;
  EXPECT_NE(log.find(UnidText(a) + " ("), std::string::npos) << log;
  EXPECT_NE(log.find("): processed\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(UnidText(c3)), std::string::npos) << log;
  // The message with its line feed is 27 characters long, so this compares the very end of the
  // log: nothing may be logged after the interruption.
  EXPECT_EQ(log.substr(log.size() - 27), "Interrupted by Ctrl-Break.\n");

  // Without the option the cut cell is kept and the run goes on.
  c->ExportToCSV(csv.c_str(), nullptr, "Subject",
                 "Logging=Errors IncludeLink=htm LinkURLDirectory=http://h/d/", 0, nullptr);
  EXPECT_EQ(c->StatusWord, NOERROR);
  EXPECT_EQ(ReadTextFile(csv), "http://h/d/" + UnidText(a) + ".htm,s\nhttp://h/d/" + UnidText(b) +
                                   ".htm,s\nhttp://h/d/" + UnidText(c3) + ".htm,s\n");
  // With Logging=Errors the lines for single documents are gone, but the closing line is still
  // written.
  const std::string quiet = ReadTextFile(Path("out.d/data.log"));
  EXPECT_EQ(quiet.find(UnidText(a)), std::string::npos) << quiet;
  EXPECT_NE(quiet.find("Completed processing"), std::string::npos) << quiet;

  std::vector<char> buffer(NurvoCollection::kExportBufferSize);
  // DirectPrint puts HTTP headers before the rows. The quotation mark in the name is dropped,
  // x"y.csv becoming xy.csv, because it would end the quoted file name in the header. An empty
  // line separates the headers from the rows.
  c->GenerateCSV(nullptr, "Subject", "DirectPrint='x\"y.csv'", 0, buffer.data(), nullptr, nullptr);
  EXPECT_STREQ(buffer.data(),
               "Content-Type: text/csv; name=\"xy.csv\"\r\nContent-Disposition: attachment; "
               "filename=\"xy.csv\"\r\n\r\n"
               "s\ns\ns\n");
}

// The event callback receives no user pointer, so the target string is reached through this
// global. A test points it at a local string before the run and clears it afterwards.
std::string* g_events = nullptr;
int g_eventCalls = 0;
// Keeps the text of the second call before it sets the error, so the test can tell what had been
// delivered up to the stop. g_eventCalls must be set to 0 before a run, or the stop comes at
// another call or not at all.
WORD StopAtSecond(NurvoCollection* c, const char* text, WORD length) {
  g_events->append(text, length);
  if (++g_eventCalls == 2) c->ErrorNumber = 1;
  return 0;
}
WORD Collect(NurvoCollection*, const char* text, WORD length) {
  g_events->append(text, length);
  return 0;
}

// The pictures and attachments of rendered rich text go to <name>_files
// beside the export, each document's under its own name; a document link
// names the document (notes:///), never a file the export does not write.
TEST_F(ExportRunTest, FilesBesideTheExportAreTheOnesItsLinksName) {
  using namespace std::string_literals;
  DBHANDLE db = MakeDb("pics.nsf");
  // The image contains zero bytes, so its length of 43 is given explicitly; a plain C string would
  // end early, and the later comparison with the extracted file would not cover the whole image.
  const std::string gif(
      "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01\x00\x00\x00\x00"
      "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
      43);
  // Two documents with a file of one name; the second links to the first.
  const auto store = [&](const CdBuilder& body, const char* payload) {
    // Both documents go through this function and attach a file under the same name, notes.txt,
    // but with different content. That clash is the point of the test: the export must keep them
    // apart.
    NOTEHANDLE note = NULLHANDLE;
    EXPECT_EQ(NSFNoteCreate(db, &note), NOERROR);
    EXPECT_EQ(NSFNoteAttachMemory(note, "notes.txt", payload, static_cast<DWORD>(std::strlen(payload))), NOERROR);
    const std::string value = body.ItemValue();
    EXPECT_EQ(NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_COMPOSITE, value.data() + 2, value.size() - 2),
              NOERROR);
    return StoreNote(note);
  };
  CdBuilder first;
  first.PabDef(1).Paragraph().PabRef(1).Graphic(1, 1).Image(1, 1, 1, gif);
  // The s suffix builds a std::string that keeps the zero bytes, so the hotspot data holds the
  // file name twice, each with its terminator.
  first.HotspotBegin(4, 0, "notes.txt\0notes.txt\0"s).Text(0x0A000001, "notes").HotspotEnd();
  const UNID linked = store(first, "first notes");
  CdBuilder second;
  second.PabDef(1).Paragraph().PabRef(1).HotspotBegin(4, 0, "notes.txt\0notes.txt\0"s);
  second.Text(0x0A000001, "notes").HotspotEnd();
  LinkTo(second, db, linked);
  store(second, "second notes");
  Collection()->AddByFormula("", "pics.nsf", "SELECT @All", "");
  const TIMEDATE replica = ReplicaOf(db);
  char replicaText[REPLICAID_TEXT_SIZE];
  ReplicaIdToText(&replica, replicaText);
  const std::string documentLink = "notes:///"s + replicaText + "/0/" + UnidText(linked);

  // Both names share the stem "data", so both runs use the folder data_files. The JSON run comes
  // first and the CSV run has to give the same result with that folder already there.
  for (const char* name : {"data.json", "data.csv"}) {
    SCOPED_TRACE(name);
    const std::string file = Path("out.d/"s + name);
    WriteTextFile(file, "");
    if (std::strstr(name, ".json") != nullptr) {
      Collection()->ExportToJSON(file.c_str(), nullptr, "Body", "", 0, nullptr);
    } else {
      Collection()->ExportToCSV(file.c_str(), nullptr, "Body", "", 0, nullptr);
    }
    EXPECT_EQ(Collection()->StatusWord, NOERROR);
    const std::string text = ReadTextFile(file);
    std::vector<std::string> files, links;
    // Sorts the targets found in the output into relative file names, which must exist on disk,
    // and everything else, where the document link is expected.
    for (const std::string& target : HtmlReferences(text)) (NamesRelativeFile(target) ? files : links).push_back(target);
    EXPECT_NE(std::find(links.begin(), links.end(), documentLink), links.end()) << text;
    std::vector<std::string> notes;
    bool picture = false;
    for (const std::string& target : files) {
      EXPECT_EQ(target.rfind("data_files/", 0), 0u) << target;
      EXPECT_TRUE(std::filesystem::is_regular_file(Path("out.d/" + target))) << target << "\n" << text;
      const std::string content = ReadTextFile(Path("out.d/" + target));
      picture = picture || content == gif;
      // The 9 is the length of "notes.txt", so this tests how the target ends; the exported name
      // may have something in front to tell the documents apart. The length check keeps the
      // subtraction from wrapping for shorter names.
      if (target.size() > 9 && target.compare(target.size() - 9, 9, "notes.txt") == 0) notes.push_back(content);
    }
    EXPECT_TRUE(picture) << text;
    std::sort(notes.begin(), notes.end());
    // Sorting first makes the order of documents irrelevant. Equality requires exactly one
    // reference to each content, so a second file overwriting the first, or a link to the wrong
    // document's file, would fail.
    EXPECT_EQ(notes, (std::vector<std::string>{"first notes", "second notes"})) << text;
  }
  // A path that no delimiter can quote is refused.
  Collection()->ExportToJSON(Path("a'b\"c|d~e.json").c_str(), nullptr, "Body", "", 0, nullptr);
  EXPECT_EQ(Collection()->StatusWord, 1028);
}

// Shows two ways in which one document gives several records: one per matching chunk of a
// rich-text item, and one per entry of a text list.
TEST_F(ExportRunTest, RowsPerChunkAndPerValue) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  DBHANDLE db = MakeDb("repeat.nsf");
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteCreate(db, &note), NOERROR);
  CdBuilder b;
  b.PabDef(1).Paragraph().PabRef(1).Text(0x0A000001, "intro");
  // Three rows with one cell each, and each cell has its own word, so a record that picks up a
  // neighbouring row is noticed.
  b.TableBegin()
      .TableCell(0, 0)
      .Text(0x0A000001, "cell alpha")
      .TableCell(1, 0)
      .Text(0x0A000001, "cell beta");
  b.TableCell(2, 0).Text(0x0A000001, "cell gamma").TableEnd().Paragraph().PabRef(1);
  const std::string value = b.ItemValue();
  ASSERT_EQ(
      NSFItemAppend(note, 0, "Body", MAXWORD, TYPE_COMPOSITE, value.data() + 2, value.size() - 2),
      NOERROR);
  std::vector<BYTE> list;
  nn::EncodeTextList({"x", "y", "z"}, &list);
  ASSERT_EQ(
      NSFItemAppend(note, ITEM_SUMMARY, "Tags", MAXWORD, TYPE_TEXT_LIST, list.data(), list.size()),
      NOERROR);
  NSFItemSetText(note, "Subject", "s", MAXWORD);
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NSFNoteClose(note);
  Collection()->AddByFormula("", "repeat.nsf", "SELECT @All", "");

  const std::string chunks = Path("chunks.json");
  // The asterisk in the chunk definition matches the rows one after another. The three records are
  // stored under "chunks", Count is 3 although there is a single document, and IncludeRepeatInfo
  // adds the members that name the field and the target of each record.
  Collection()->ExportToJSON(
      chunks.c_str(), nullptr, "Body",
      "RepeatBy=Chunk RepeatChunk='Table 1; Row *' IncludeRepeatInfo=Yes IncludeUNID=No", 0,
      nullptr);
  EXPECT_EQ(Collection()->StatusWord, NOERROR);
  // The script prints whether each of the three words occurs in a record and not the HTML itself,
  // so the expected text stays short and shows True on the diagonal only.
  ProgramResult r = RunProgram({"python3", "-c",
                                "import json,sys\n"
                                "d = json.load(open(sys.argv[1]))['larim-results']\n"
                                "print(d['Count'])\n"
                                "for c in d['chunks']:\n"
                                "    print(c['RT_Field'], c['target'], 'alpha' in c['Body'], "
                                "'beta' in c['Body'], 'gamma' in c['Body'])\n",
                                chunks},
                               TempPath());
  EXPECT_EQ(r.out,
            "3\nBody Table 1; Row * 1 True False False\nBody Table 1; Row * 2 False True False\n"
            "Body Table 1; Row * 3 False False True\n")
      << r.err << ReadTextFile(chunks);

  const std::string items = Path("items.csv");
  // The list item in the first column drives the repetition. Each entry gets its own row followed
  // by its position in Pos1, and Subject, which has one value, is repeated in all three rows.
  Collection()->ExportToCSV(items.c_str(), nullptr, "Tags, Subject",
                            "RepeatBy=Item FieldTitles=Yes", 0, nullptr);
  EXPECT_EQ(Collection()->StatusWord, NOERROR);
  EXPECT_EQ(ReadBack(items, false),
            "[[\"Tags\", \"Pos1\", \"Subject\"], [\"x\", \"1\", \"s\"], [\"y\", \"2\", \"s\"], "
            "[\"z\", \"3\", \"s\"]]\n");
}

// Exports one row per attached file and writes the files themselves beside the CSV. One name
// contains a comma and the other a parent folder prefix, so both the naming rule and the place of
// the files are checked.
TEST_F(ExportRunTest, RowsPerAttachment) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  DBHANDLE db = MakeDb("files.nsf");
  NOTEHANDLE note = NULLHANDLE;
  ASSERT_EQ(NSFNoteCreate(db, &note), NOERROR);
  NSFItemSetText(note, "Subject", "with files", MAXWORD);
  ASSERT_EQ(NSFNoteAttachMemory(note, "a,b.txt", "first", 5), NOERROR);
  ASSERT_EQ(NSFNoteAttachMemory(note, "../escape.txt", "second", 6), NOERROR);
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NSFNoteClose(note);
  const UNID bare = MakeDoc(db, {{"Subject", "bare"}});
  Collection()->AddByFormula("", "files.nsf", "SELECT @All", "");
  const std::string csv = Path("x/files.csv");
  WriteTextFile(csv, "");
  // SkipExtracts=No has the files written out as well as listed. IncludeNoAttachments=Yes adds a
  // row for the document without files, with -NoAttachments- as name and 0 for both position and
  // count.
  Collection()->ExportToCSV(
      csv.c_str(), nullptr, "Subject",
      "RepeatBy=attachments SkipExtracts=No IncludeNoAttachments=Yes FieldTitles=Yes", 0, nullptr);
  EXPECT_EQ(Collection()->StatusWord, NOERROR);
  const std::string rows = ReadBack(csv, false);
  std::string withFiles;
  for (nurvo_collection* e : Entries()) {
    // The note was saved without keeping its UNID, so it is found as the entry that differs from
    // the bare document. The UNID is needed because the extracted names start with it.
    if (std::memcmp(&e->NoteUnid, &bare, sizeof bare) != 0) withFiles = UnidText(e->NoteUnid);
  }
  EXPECT_NE(rows.find("[\"ATTNAME\", \"ATTPOS\", \"ATTCOUNT\", \"UNID\", \"Subject\"]"),
            std::string::npos)
      << rows;
  EXPECT_NE(rows.find("[\"" + withFiles + "_a-b.txt\", \"1\", \"2\", \"" + withFiles +
                      "\", \"with files\"]"),
            std::string::npos)
      << rows;
  EXPECT_NE(rows.find("[\"" + withFiles + "_escape.txt\", \"2\", \"2\""), std::string::npos)
      << rows;
  EXPECT_NE(rows.find("[\"-NoAttachments-\", \"0\", \"0\", \"" + UnidText(bare) + "\", \"bare\"]"),
            std::string::npos)
      << rows;
  EXPECT_EQ(ReadTextFile(Path("x/" + withFiles + "_a-b.txt")), "first");
  EXPECT_EQ(ReadTextFile(Path("x/" + withFiles + "_escape.txt")), "second");
  // The CSV lies in x/, so this is where "../escape.txt" would have landed if its folder part had
  // been used. The name keeps only its last part: the UNID, an underscore and escape.txt.
  EXPECT_FALSE(std::filesystem::exists(Path("escape.txt")));
}

// In this mode a rich-text column is not put into the record. It becomes a further file, named by
// UNID and item, that is listed like an attachment.
TEST_F(ExportRunTest, RichTextOfTheAttachmentRepeatGoesToHtmFiles) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  DBHANDLE db = MakeDb("htm.nsf");
  const UNID unid = MakeValueDoc(db);
  NOTEHANDLE note = NULLHANDLE;
  // The stored document is opened again to add a file, so that it has both an attachment and a
  // body with text.
  ASSERT_EQ(NSFNoteOpenByUNID(db, &unid, 0, &note), NOERROR);
  ASSERT_EQ(NSFNoteAttachMemory(note, "f.txt", "file", 4), NOERROR);
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NSFNoteClose(note);
  Append(db, unid);
  const std::string json = Path("h/rows.json");
  WriteTextFile(json, "");
  Collection()->ExportToJSON(json.c_str(), nullptr, "Subject, Body",
                             "RepeatBy=attachments IncludeUNID=No", 0, nullptr);
  EXPECT_EQ(Collection()->StatusWord, NOERROR);
  const std::string u = UnidText(unid);
  // Count is 1 because documents are counted, while attcount is 2 for the attachment plus the file
  // made from Body. The records have no Body member; the second one names the .htm file instead.
  EXPECT_EQ(
      ReadBack(json, true),
      "{\"larim-results\": {\"Count\": 1, \"documents\": [{\"Subject\": \"abc\", \"attcount\": 2, "
      "\"attname\": \"f.txt\", \"attpos\": 1}, {\"Subject\": \"abc\", \"attcount\": 2, "
      "\"attname\": \"" +
          u + "_Body.htm\", \"attpos\": 2}]}}\n");
  EXPECT_NE(ReadTextFile(Path("h/" + u + "_Body.htm")).find("Hello body"), std::string::npos);

  // SkipAttachmentOnlyFields=: a body with text is still written, an empty
  // one is not.
  const std::string kept = Path("h/kept.json");
  Collection()->ExportToJSON(kept.c_str(), nullptr, "Body",
                             "RepeatBy=attachments SkipAttachmentOnlyFields=Yes", 0, nullptr);
  EXPECT_NE(ReadTextFile(kept).find("_Body.htm"), std::string::npos);
  // Starts over with a collection that holds just the document made below, whose body is a
  // paragraph without text. Its attachment must be listed while no .htm file is named for the
  // body.
  DropCollection();
  NOTEHANDLE empty = NULLHANDLE;
  ASSERT_EQ(NSFNoteCreate(db, &empty), NOERROR);
  CdBuilder nothing;
  nothing.PabDef(1).Paragraph().PabRef(1);
  const std::string value = nothing.ItemValue();
  ASSERT_EQ(
      NSFItemAppend(empty, 0, "Body", MAXWORD, TYPE_COMPOSITE, value.data() + 2, value.size() - 2),
      NOERROR);
  ASSERT_EQ(NSFNoteAttachMemory(empty, "g.txt", "file", 4), NOERROR);
  Append(db, StoreNote(empty));
  const std::string skipped = Path("h/skipped.json");
  Collection()->ExportToJSON(skipped.c_str(), nullptr, "Body",
                             "RepeatBy=attachments SkipAttachmentOnlyFields=Yes", 0, nullptr);
  EXPECT_EQ(ReadTextFile(skipped).find(".htm"), std::string::npos) << ReadTextFile(skipped);
  EXPECT_NE(ReadTextFile(skipped).find("g.txt"), std::string::npos);
}

int g_results = 0;
// A call without an item is not counted, so the error is set at the second rendered item whatever
// other calls arrive. g_results has to be reset before the run.
void FailSecondResult(NurvoCollection* c, NurvoRTItem* item) {
  if (item != nullptr && ++g_results == 2) c->ErrorNumber = 1;
}

TEST_F(ExportRunTest, AnErrorLeftByTheHostStopsTheRunWithoutClosing) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  DBHANDLE db = MakeDb("stop.nsf");
  // Three documents are needed: the error comes at the second, and the third must then not be
  // rendered, which the count of exactly 2 shows.
  for (int i = 0; i < 3; ++i) Append(db, MakeBodyDoc(db, 10));
  NurvoCollection* c = Collection();
  c->ActOnResult = FailSecondResult;
  g_results = 0;
  const std::string file = Path("stop.json");
  c->ExportToJSON(file.c_str(), nullptr, "Subject, Body", "RichTextEvent=Yes Logging=Yes", 0,
                  nullptr);
  EXPECT_EQ(c->StatusWord, 257);
  EXPECT_EQ(g_results, 2);
  const std::string text = ReadTextFile(file);
  // Count belongs to the closing part of the file, so its absence shows that the run ended without
  // closing. The file is therefore not valid JSON, and the next line expects Python to refuse it.
  EXPECT_EQ(text.find("Count"), std::string::npos) << text;
  EXPECT_EQ(ReadBack(file, true).rfind("python: ", 0), 0u) << "json refuses the file";
  const std::string log = ReadTextFile(Path("stop.log"));
  EXPECT_EQ(log.substr(log.size() - 27), "Interrupted by Ctrl-Break.\n") << log;
}

// A document that memory keeps from opening is no document left out: the
// export stops with the no-memory status, counts the failure where the
// programs look and leaves no file, whether the document is among those
// the run reads first for its columns or comes after them.
TEST_F(ExportRunTest, ADocumentMemoryKeptFromOpeningFailsTheRun) {
  DBHANDLE db = MakeDb("open.nsf");
  // The columns are read from the first 100 documents; the 101st is met
  // only by the export itself.
  std::vector<NOTEID> ids;
  for (int i = 0; i < 101; ++i) {
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NSFNoteCreate(db, &note), NOERROR);
    NSFItemSetText(note, "Subject", ("memo " + std::to_string(i)).c_str(), MAXWORD);
    // The note is saved before its ID is read, since a new note receives its ID when it is first
    // stored.
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NOTEID id = 0;
    NSFNoteGetInfo(note, _NOTE_ID, &id);
    ids.push_back(id);
    Append(db, StoreNote(note));
  }
  NurvoCollection* c = Collection();
  for (const bool json : {true, false}) {
    // Index 0 fails while the columns are being gathered, index 100 fails after that. With two
    // formats this makes four runs on the same collection.
    for (const std::size_t failing : {std::size_t(0), ids.size() - 1}) {
      SCOPED_TRACE(std::string(json ? "json" : "csv") + ", document " + std::to_string(failing + 1));
      const std::string file = Path(json ? "open.json" : "open.csv");
      nn::FailNoteOpen(ids[failing], nnstatus::kNoMemory);
      const DWORD failuresBefore = AllocationFailures();
      // The null field list matters here: it is what makes the export read documents in advance
      // for their columns. With named fields the first case would no longer differ from the
      // second.
      if (json) c->ExportToJSON(file.c_str(), nullptr, nullptr, "", 0, nullptr);
      else c->ExportToCSV(file.c_str(), nullptr, nullptr, "", 0, nullptr);
      // The forced failure is taken back before the checks, so a failing check cannot leave it
      // active for the next pass.
      nn::FailNoteOpen(ids[failing], NOERROR);
      EXPECT_EQ(c->StatusWord, nnstatus::kNoMemory);
      EXPECT_NE(AllocationFailures(), failuresBefore);
      EXPECT_FALSE(std::filesystem::exists(file));
    }
  }
}

TEST_F(ExportRunTest, DebugLevelAddsOpeningAndClosingLines) {
  DBHANDLE db = MakeDb("debug.nsf");
  AppendDoc(db, {{"Subject", "s"}});
  ASSERT_EQ(OSSetEnvironmentVariable("ZelkJournalDebug", "1"), NOERROR);
  // Remembers how long the log already is, so that the search below covers only what this export
  // adds.
  const std::size_t before = Log().size();
  const std::string file = Path("debug.csv");
  Collection()->ExportToCSV(file.c_str(), nullptr, "Subject", "ReportInterval=1", 0, nullptr);
  // The setting belongs to the environment and not to this test, so it is removed right after the
  // run and before any check.
  OSSetEnvironmentVariable("ZelkJournalDebug", nullptr);
  const std::string log = Log().substr(before);
  for (const std::string& line : std::vector<std::string>{
           "Opening CSV file '" + file + "'...", "Open CSV file '" + file + "' successfully",
           std::string("1 of 1 written to CSV"), "1 of 1 processed. 1 rows written to CSV",
           "Finished with CSV file '" + file + "'."}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

std::vector<std::size_t>* g_pieces = nullptr;
// Records the lengths alone; the test needs the size of the pieces, not their text.
WORD Measure(NurvoCollection*, const char*, WORD length) {
  g_pieces->push_back(length);
  return 0;
}

// A row is 1000 letters and a line feed, 1001 bytes, and 80 rows make 80080. An option of 100 is
// raised to 2048, so a piece goes out after three rows (3003 bytes, as two give 2002). An option
// of 70000 is lowered to 64382, so the first piece has 65 rows (65065 bytes) and the second the
// remaining 15.
TEST_F(ExportRunTest, EventPiecesHaveTheirClampedMinimum) {
  DBHANDLE db = MakeDb("pieces.nsf");
  for (int i = 0; i < 80; ++i) AppendDoc(db, {{"Subject", std::string(1000, 'p')}});
  NurvoCollection* c = Collection();
  std::vector<std::size_t> pieces;
  g_pieces = &pieces;
  std::vector<char> buffer(NurvoCollection::kExportBufferSize, 'x');
  const struct {
    const char* option;
    std::size_t minimum;
  } cases[] = {{"OutputToEvent=100", 2048}, {"OutputToEvent=70000", 64382}};
  for (const auto& k : cases) {
    pieces.clear();
    c->GenerateCSV(nullptr, "Subject", k.option, 0, buffer.data(), nullptr, Measure);
    ASSERT_GE(pieces.size(), 2u) << k.option;
    std::size_t total = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      total += pieces[i];
      // The last piece holds whatever is left and may be shorter, so it is exempt from the
      // minimum. The upper limit says that a piece passes the minimum by no more than one row.
      if (i + 1 < pieces.size()) {
        EXPECT_GE(pieces[i], k.minimum) << k.option;
        EXPECT_LT(pieces[i], k.minimum + 1002) << k.option;
      }
    }
    EXPECT_EQ(total, 80u * 1001u) << k.option;
  }
  // 0 turns events off: the text stays in the buffer.
  pieces.clear();
  c->GenerateCSV(nullptr, "Subject", "OutputToEvent=0", 0, buffer.data(), nullptr, Measure);
  EXPECT_TRUE(pieces.empty());
  // 61 rows are 61061 bytes, not yet more than 61310, so one more row is taken and the text ends
  // at 62 rows, 62062 bytes. The remaining 18 rows are not in the buffer.
  EXPECT_EQ(std::strlen(buffer.data()), 62 * 1001u)
      << "whole rows until more than 61310 bytes gathered";
  // pieces is a local variable, so the global must not keep pointing to it after the test.
  g_pieces = nullptr;
}

TEST_F(ExportRunTest, EventsMatchTheFileAndAnErrorStopsTheRun) {
  DBHANDLE db = MakeDb("events.nsf");
  // One document is larger than the smallest piece size of 2048 bytes, so with OutputToEvent=100
  // each document fills an event of its own. That makes the second event the second document.
  const std::string big(3000, 'e');
  for (int i = 0; i < 3; ++i) AppendDoc(db, {{"Subject", big}});
  NurvoCollection* c = Collection();
  const std::string file = Path("events.json");
  c->ExportToJSON(file.c_str(), nullptr, "Subject", "", 0, nullptr);
  std::string events;
  g_events = &events;
  std::vector<char> buffer(NurvoCollection::kExportBufferSize, 'x');
  c->GenerateJSON(nullptr, "Subject", "OutputToEvent=Yes", 0, buffer.data(), nullptr, Collect);
  // The pieces joined in order must equal the file byte for byte, head and closing included, so
  // the event form neither loses nor repeats text where one piece ends.
  EXPECT_EQ(events, ReadTextFile(file));
  EXPECT_EQ(c->StatusWord, NOERROR);

  events.clear();
  g_eventCalls = 0;
  c->GenerateJSON(nullptr, "Subject", "OutputToEvent=100", 0, buffer.data(), nullptr, StopAtSecond);
  EXPECT_EQ(c->StatusWord, 257);
  EXPECT_EQ(g_eventCalls, 2);  // head with the first document, then the second: nothing after
  EXPECT_EQ(events.find("Count"), std::string::npos);
  std::size_t records = 0;
  // Moving on by one character is enough, because each record holds exactly 3000 of these letters
  // between quotation marks and no second full match can overlap the first.
  for (std::size_t at = events.find(big); at != std::string::npos; at = events.find(big, at + 1))
    ++records;
  // The document delivered by the call that set the error is still counted, since the callback
  // stores its text first; the third is not sent.
  EXPECT_EQ(records, 2u);
  g_events = nullptr;
}

}  // namespace
}  // namespace nntest
