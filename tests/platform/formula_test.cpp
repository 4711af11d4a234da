// The formula services: compile errors with positions, exact decompile
// (also with a pad byte), foreign compiled formulas, the language and its
// @functions on a note, and the packed result blocks.
#include "nnotes/formula.h"
#include "nnotes/nnotes.h"
#include "support/datadir.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// A note held in memory: items by name (case ignored) and note facts.
class MemoryNote : public nn::FormulaNote {
 public:
  // Lookups go through Lower but direct access does not, so code that touches this map itself must
  // use lowercase keys, as SetUp does.
  std::map<std::string, nn::FormulaValue> items;
  nn::FormulaNoteInfo info;

  // A missing item is no error: the call answers NOERROR with *present false and leaves *value as
  // it was. The caller has to look at the flag before it uses the value.
  STATUS ReadField(std::string_view name, nn::FormulaValue* value, bool* present) const override {
    auto it = items.find(Lower(name));
    *present = it != items.end();
    if (*present) *value = it->second;
    return NOERROR;
  }
  bool HasField(std::string_view name) const override { return items.count(Lower(name)) != 0; }
  STATUS WriteField(std::string_view name, const nn::FormulaValue& value) override {
    // Replaces the whole value whatever its kind was, and creates the item when it is new. This is
    // how a FIELD assignment in a formula becomes visible in items.
    items[Lower(name)] = value;
    return NOERROR;
  }
  STATUS Info(nn::FormulaNoteInfo* out) const override {
    *out = info;
    return NOERROR;
  }
  static std::string Lower(std::string_view s) {
    std::string out(s);
    // The cast matters for LMBCS bytes above 127: where char is signed they are negative, and
    // std::tolower is undefined for such values.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  }
};

// Leaves kind at its default and relies on that being Text. If the default changed, the values
// built here would render with another prefix.
nn::FormulaValue Texts(std::vector<std::string> t) {
  nn::FormulaValue v;
  v.texts = std::move(t);
  return v;
}

nn::FormulaValue Numbers(std::vector<double> n) {
  nn::FormulaValue v;
  v.kind = nn::FormulaValue::Kind::Number;
  v.numbers = std::move(n);
  return v;
}

// Fixes the clock at noon, which expected results depend on: PostedDate minus 11:00 of the same
// day gives 3600 seconds, and @Created prints 12:00:00 PM. TimeLocalToGM answers FALSE on success.
TIMEDATE Date(int y, int m, int d) {
  TIME t{};
  t.year = y, t.month = m, t.day = d, t.hour = 12;
  EXPECT_FALSE(TimeLocalToGM(&t));
  return t.GM;
}

// "T:a|b", "N:1|2", "D:<time text>|...", or "E:<status>" for an
// evaluation error, "C:<status>@<offset>" for a compile error.
std::string Render(const nn::FormulaValue& v) {
  std::string out;
  // Text and Number are tested by name and what remains counts as a time, so a new kind would show
  // up here as "D:".
  const char* prefix = v.kind == nn::FormulaValue::Kind::Text ? "T:" : v.kind == nn::FormulaValue::Kind::Number ? "N:" : "D:";
  out = prefix;
  for (std::size_t i = 0; i < v.Size(); ++i) {
    if (i > 0) out += '|';
    if (v.kind == nn::FormulaValue::Kind::Text) out += v.texts[i];
    if (v.kind == nn::FormulaValue::Kind::Number) {
      char buf[40];
      // %g keeps six significant digits and drops trailing zeros, so 150.0 prints as 150 but
      // 1000000 would print as 1e+06. Expected numbers in the tables have to be written in that
      // form.
      std::snprintf(buf, sizeof buf, "%g", v.numbers[i]);
      out += buf;
    }
    if (v.kind == nn::FormulaValue::Kind::Time) {
      char buf[MAXALPHATIMEDATE + 1];
      WORD len = 0;
      // The text is taken by the returned length and not by a terminator, so len must start at 0
      // for a failed conversion to add nothing.
      ConvertTIMEDATEToText(nullptr, nullptr, &v.times[i], buf, sizeof buf, &len);
      out.append(buf, len);
    }
  }
  return out;
}

// Fixture with one sample note, built afresh for each test. The expected strings in the tables are
// derived from these items and facts, so a change in SetUp usually means a change there. Compile
// and Run turn each outcome, value or error, into one string that can be compared.
class FormulaTest : public nntest::DataDirTest {
 protected:
  void SetUp() override {
    nntest::DataDirTest::SetUp();
    note.items["subject"] = Texts({"Quarterly report"});
    note.items["form"] = Texts({"Memo"});
    // Two names of different depth: the second has no OU part, so abbreviating gives "Ann
    // Lee/Sales/Acme" and "Bo Ek/Acme".
    note.items["sendto"] = Texts({"CN=Ann Lee/OU=Sales/O=Acme", "CN=Bo Ek/O=Acme"});
    note.items["size"] = Numbers({1024});
    // Deliberately unsorted: arithmetic must keep the order (Scores * 2 gives 6|2|4), while @Sort
    // must change it to 1|2|3.
    note.items["scores"] = Numbers({3, 1, 2});
    nn::FormulaValue posted;
    posted.kind = nn::FormulaValue::Kind::Time;
    posted.times = {Date(2024, 5, 17)};
    note.items["posteddate"] = posted;
    note.info.noteId = 0x8F6;
    // @DocumentUniqueID prints the second word of each pair first, so these values come out as
    // 55667788 11223344 DDEEFF00 99AABBCC, without the blanks.
    note.info.unid = UNID{{{0x11223344, 0x55667788}}, {{0x99AABBCC, 0xDDEEFF00}}};
    // An empty server still counts as an element: @DbName gives a list of two whose first text is
    // empty, rendered "T:|mail/jdoe.nsf".
    note.info.server = "";
    note.info.path = "mail/jdoe.nsf";
    note.info.created = Date(2024, 1, 2);
  }

  // Compiles text; on failure returns "C:<status>@<offset>".
  std::string Compile(const std::string& text, std::string* compiled) {
    FORMULAHANDLE h = NULLHANDLE;
    WORD len = 0, line = 0, col = 0, off = 0, errLen = 0;
    STATUS err = 0;
    // The length parameter is a WORD, so text longer than 65535 bytes would be cut by the cast.
    // The longest formula in these tests has 60001 bytes.
    STATUS st = NSFFormulaCompile(nullptr, 0, text.data(), static_cast<WORD>(text.size()), &h, &len, &err,
                                  &line, &col, &off, &errLen);
    if (st != NOERROR) {
      // The status comes back twice, as return value and through the error argument, and the two
      // must agree.
      EXPECT_EQ(err, st);
      return "C:" + std::to_string(st) + "@" + std::to_string(off);
    }
    // Copied by length because the compiled form is binary and may hold zero bytes. The copy has
    // to be made before the block is unlocked and freed.
    compiled->assign(static_cast<const char*>(OSLockObject(h)), len);
    OSUnlockObject(h);
    OSMemFree(h);
    return "";
  }

  // Takes a formula through compile, start, evaluate and stop against the fixture's note. A
  // compile error returns before a compute handle exists. Writes made by the formula stay in note
  // for the next call, so callers that need the original data must restore it. Pass result to see
  // the match and modified flags as well.
  std::string Run(const std::string& text, nn::FormulaResult* result = nullptr) {
    std::string compiled;
    std::string error = Compile(text, &compiled);
    if (!error.empty()) return error;
    HCOMPUTE hc = NULLHANDLE;
    EXPECT_EQ(NSFComputeStart(0, compiled.data(), &hc), NOERROR);
    nn::FormulaResult local;
    nn::FormulaResult* r = result ? result : &local;
    STATUS st = nn::EvaluateFormula(hc, &note, r);
    // Stops before the status is looked at, so a failed evaluation does not leave the handle open.
    EXPECT_EQ(NSFComputeStop(hc), NOERROR);
    if (st != NOERROR) return "E:" + std::to_string(st);
    return Render(r->value);
  }

  MemoryNote note;
};

// One table row: the source text and the exact string that Run or Compile must return. The prefix
// in expected makes the row check the type or the kind of error along with the value.
struct Case {
  const char* formula;
  const char* expected;
};

// The language: literals, fields, lists, operators, statements.
const Case kLanguage[] = {
    {"\"plain\"", "T:plain"},
    {"\"say \\\"hi\\\" \\\\ done\"", "T:say \"hi\" \\ done"},
    {"42", "N:42"},
    {"1.5e2", "N:150"},
    {"Subject", "T:Quarterly report"},
    {"subject", "T:Quarterly report"},
    {"NoSuchField", "T:"},
    {"\"a\" : \"b\" : \"c\"", "T:a|b|c"},
    {"1 : 2 : 3", "N:1|2|3"},
    {"Scores", "N:3|1|2"},
    {"Scores * 2", "N:6|2|4"},
    {"(1 : 2 : 3) + (10 : 20)", "N:11|22|23"},
    {"\"x\" + (\"a\" : \"b\")", "T:xa|xb"},
    {"-Size + 1", "N:-1023"},
    {"7 / 2", "N:3.5"},
    {"1 / 0", "E:1611"},
    {"\"a\" - \"b\"", "E:1608"},
    {"1 : \"a\"", "E:1608"},
    {"Form = \"memo\"", "N:1"},
    {"Form != \"Memo\"", "N:0"},
    {"Form <> \"Letter\"", "N:1"},
    {"(\"a\" : \"b\") = \"b\"", "N:1"},
    {"Size > 1000 & Size <= 1024", "N:1"},
    {"Size < 1000 | Form = \"Memo\"", "N:1"},
    {"!(Size = 1024)", "N:0"},
    {"Form = 1", "E:1608"},
    {"x := \"tmp\"; x + \"!\"", "T:tmp!"},
    {"FIELD Subject := \"New\"; Subject", "T:New"},
    {"SELECT @All", "N:1"},
    {"SELECT Form = \"Memo\"; \"\"", "T:"},
    {"PostedDate > [2024-01-01]", "N:1"},
    {"PostedDate - [2024-05-17 11:00]", "N:3600"},
    {"Subject;", "T:Quarterly report"},
};

// The @functions.
const Case kFunctions[] = {
    {"@True + @False", "N:1"},
    {"@If(Form = \"Memo\"; \"m\"; \"x\")", "T:m"},
    {"@If(Size < 0; \"neg\"; Size = 0; \"zero\"; \"pos\")", "T:pos"},
    {"@If(Subject; 1; 2)", "E:1608"},
    {"@Text(Size) + \"|\" + @Text(1/4)", "T:1024|0.25"},
    {"@Text(Scores)", "T:3|1|2"},
    {"@Contains(Subject; \"report\")", "N:1"},
    {"@Contains(Subject; \"Report\")", "N:0"},
    {"@Begins(Subject; \"x\" : \"Quart\")", "N:1"},
    {"@Ends(Subject; \"port\")", "N:1"},
    {"@UpperCase(Form) : @LowerCase(Form) : @ProperCase(\"the qUICK fox\")", "T:MEMO|memo|The Quick Fox"},
    {"@Left(Subject; 9) : @Left(Subject; \" \") : @Left(Subject; \"zz\")", "T:Quarterly|Quarterly|"},
    {"@Right(Subject; 6) : @Right(Subject; \" \")", "T:report|report"},
    {"@Middle(\"abcdef\"; 1; 3) : @Middle(\"abcdef\"; 4; -2) : @Middle(\"a(b)c\"; \"(\"; \")\")", "T:bcd|cd|b"},
    {"@Length(Subject : \"ab\")", "N:16|2"},
    {"@Trim(\"  a   b  \" : \"\" : \" c\")", "T:a b|c"},
    {"@Implode(\"a\" : \"b\" : \"c\"; \", \") : @Implode(\"x\" : \"y\")", "T:a, b, c|x y"},
    {"@Explode(\"a,b;;c d\")", "T:a|b|c|d"},
    {"@Explode(\"a--b\"; \"-\"; @True)", "T:a||b"},
    {"@Elements(SendTo) : @Elements(\"\") : @Elements(NoSuchField)", "N:2|0|0"},
    {"@Subset(\"a\" : \"b\" : \"c\"; 2) : @Subset(\"a\" : \"b\" : \"c\"; -1)", "T:a|b|c"},
    {"@Subset(Scores; 0)", "E:1609"},
    {"@Member(\"b\"; \"a\" : \"b\") : @Member(\"B\"; \"a\" : \"b\")", "N:2|0"},
    {"@IsMember(\"a\" : \"b\"; \"b\" : \"a\" : \"c\") : @IsMember(\"a\" : \"z\"; \"a\")", "N:1|0"},
    {"@IsAvailable(Subject) : @IsAvailable(Nope) : @IsUnavailable(Nope)", "N:1|0|1"},
    {"@NewLine", "T:\n"},
    {"@Char(65) + @Char(97)", "T:Aa"},
    {"@Char(0)", "E:1609"},
    {"@Year(PostedDate) : @Month(PostedDate) : @Day(PostedDate)", "N:2024|5|17"},
    {"@Date(2024; 2; 29)", "D:02/29/2024"},
    {"@Date(2024; 2; 29; 13; 5; 0)", "D:02/29/2024 01:05:00 PM"},
    {"@Date(PostedDate) = [2024-05-17]", "N:1"},
    {"@Created", "D:01/02/2024 12:00:00 PM"},
    {"@DocumentUniqueID", "T:5566778811223344DDEEFF0099AABBCC"},
    {"@NoteID", "T:NT000008F6"},
    {"@DbName", "T:|mail/jdoe.nsf"},
    {"@IsDocBeingEdited", "N:0"},
    {"@Name([CN]; SendTo)", "T:Ann Lee|Bo Ek"},
    {"@Name([Abbreviate]; SendTo)", "T:Ann Lee/Sales/Acme|Bo Ek/Acme"},
    {"@Name([Canonicalize]; \"Ann Lee/Sales/Acme\" : \"Flat\")", "T:CN=Ann Lee/OU=Sales/O=Acme|Flat"},
    {"@ReplaceSubstring(\"a-b_c\"; \"-\" : \"_\"; \"+\")", "T:a+b+c"},
    {"@ReplaceSubstring(\"cat dog\"; \"cat\" : \"dog\"; \"dog\" : \"cat\")", "T:dog cat"},
    {"@Word(\"a b c\"; \" \"; 2) : @Word(\"a b c\"; \" \"; -1) : @Word(\"a\"; \" \"; 5)", "T:b|c|"},
    {"@Unique(\"a\" : \"b\" : \"a\" : \"A\")", "T:a|b|A"},
    {"@Sort(\"b\" : \"C\" : \"a\")", "T:a|b|C"},
    {"@Sort(\"b\" : \"C\" : \"a\"; [Descending] : [CaseInsensitive])", "T:C|b|a"},
    {"@Sort(Scores)", "N:1|2|3"},
    {"@Abs(-2 : 3) : @Round(2.5) : @Round(1234; 100)", "N:2|3|3|1200"},
    {"@Sum(Scores; 4) : @Min(Scores) : @Max(Scores; 10)", "N:10|1|10"},
    {"@Command([Compose]; \"\":\"mail.nsf\"; \"Memo\"); @Command([EditGoToField]; \"Subject\")", "T:"},
    {"@PostedCommand([EditInsertText]; \"x\")", "T:"},
    {"@UserName", "T:CN=Srv One/O=Acme"},
    {"@Name([CN]; @UserName)", "T:Srv One"},
};

// Compile errors with their byte offset.
const Case kCompileErrors[] = {
    {"@Frobnicate(1)", "C:1602@0"},
    {"Subject + @DbLookup(\"\"; \"\"; \"v\"; 1)", "C:1602@10"},
    {"@Left(Subject)", "C:1603@0"},
    {"@Name([OU]; x)", "C:1605@6"},
    {"@IsAvailable(\"Subject\")", "C:1608@13"},
    {"\"open", "C:1604@0"},
    {"(1 + 2", "C:1604@6"},
    {"1 +", "C:1601@3"},
    {"Subject ? 1", "C:1601@8"},
    {"ENVIRONMENT x := 1", "C:1605@0"},
    {"a\nb c", "C:1601@2"},
    {"[bad", "C:1604@0"},
    {"[99/99/9999]", "C:1601@0"},
};

// Runs both tables through the whole path. Rows with lists of unequal length show the pairing
// rule: in (1 : 2 : 3) + (10 : 20) the last element of the shorter list is used again, so the
// third sum is 3 + 20 = 23.
TEST_F(FormulaTest, LanguageAndFunctionsGiveTypedResults) {
  // @UserName takes its name from this setting and returns it in canonical form, CN=Srv
  // One/O=Acme. Without it the last rows of kFunctions would fail.
  SetIni("ServerName", "Srv One/Acme");
  auto check = [&](const Case& c) {
    SCOPED_TRACE(c.formula);
    // Some rows write to the note, such as FIELD Subject := "New". Without this copy the later
    // rows that expect "Quarterly report" would see the new text.
    MemoryNote saved = note;
    EXPECT_EQ(Run(c.formula), c.expected);
    note = saved;
  };
  for (const Case& c : kLanguage) check(c);
  for (const Case& c : kFunctions) check(c);
}

TEST_F(FormulaTest, TextFunctionsWorkOnLmbcsCharacters) {
  // Accented letters (code page 850 bytes) and the euro (a three-byte
  // LMBCS character).
  note.items["city"] = Texts({nn::Utf8ToLmbcs("Malmö café")});
  // Four bytes but two characters, which is why @Length(Price) must give 2 and @Left(Price; 1) the
  // whole euro sign.
  note.items["price"] = Texts({nn::Utf8ToLmbcs("€5")});
  // In the @Ends row the literal is split before the 5 because a hex escape takes in every hex
  // digit that follows it; "\xAC5" would be read as one number.
  const struct {
    const char* formula;
    const char* expectedUtf8;
  } cases[] = {
      {"@UpperCase(City)", "T:MALMÖ CAFÉ"},
      {"@ProperCase(@LowerCase(City))", "T:Malmö Café"},
      {"@Length(Price) : @Length(City)", "N:2|10"},
      {"@Left(Price; 1) : @Right(City; 4) : @Middle(City; 4; 2)", "T:€|café|ö "},
      {"City = @UpperCase(City)", "N:1"},
      {"@Char(130)", "T:é"},
      // The euro's LMBCS bytes hold a blank: no search may match inside it.
      {"@Explode(Price + \" x\")", "T:€5|x"},
      {"@Contains(Price; \" \") : @Ends(Price; \" \xAC" "5\")", "N:0|0"},
      {"@Word(Price + \" y\"; \" \"; 1) : @Left(Price + \" y\"; \" \")", "T:€5|€5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formula);
    // Formulas pass in as plain ASCII and only the result is converted, so the expected texts can
    // be written in UTF-8.
    EXPECT_EQ(nn::LmbcsToUtf8(Run(c.formula)), c.expectedUtf8);
  }
}

// Offsets count bytes from 0 and point at the start of the faulty token: in the @DbLookup row the
// name follows the 10 bytes of "Subject + ". Where something is missing at the end the offset is
// the text length, as with "(1 + 2" and 6.
TEST_F(FormulaTest, CompileErrorsGiveStatusAndPosition) {
  for (const Case& c : kCompileErrors) {
    SCOPED_TRACE(c.formula);
    std::string compiled;
    EXPECT_EQ(Compile(c.formula, &compiled), c.expected);
  }
  // Line and column of a fault on the second line.
  FORMULAHANDLE h = NULLHANDLE;
  WORD line = 0, col = 0, off = 0, len = 0;
  STATUS err = 0;
  const char text[] = "x := 1;\n  y := @Nope";
  EXPECT_EQ(NSFFormulaCompile(nullptr, 0, text, sizeof text - 1, &h, nullptr, &err, &line, &col, &off, &len),
            nnstatus::kFormulaUnknownFunction);
  // A failed compile hands out no block, so there is nothing to free.
  EXPECT_EQ(h, NULLHANDLE);
  EXPECT_EQ(line, 2);
  EXPECT_EQ(col, 8);
  EXPECT_EQ(off, 15);
  EXPECT_EQ(len, 5);
  char msg[200];
  // The status doubles as the number of its message text, so this also checks that the message is
  // in the string table.
  OSLoadString(NULLHANDLE, err, msg, sizeof msg);
  EXPECT_STREQ(msg, "Formula error: unknown or unsupported @function");
}

TEST_F(FormulaTest, NestingPastTheLimitFailsToCompileInsteadOfExhaustingTheStack) {
  auto repeat = [](const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  std::string compiled;
  // Lower side of the limit: 100 brackets and a chain of 150 additions must still compile and give
  // the right value, so the limit cannot simply be set very low.
  EXPECT_EQ(Run(repeat("(", 100) + "1" + repeat(")", 100)), "N:1");
  EXPECT_EQ(Run("0" + repeat(" + 1", 150)), "N:150");
  // One formula for each way to nest: brackets, a chain of binary operators, the two prefix
  // operators, and calls inside calls. The operator chain has no brackets at all and still has to
  // be refused.
  const std::string tooDeep[] = {
      repeat("(", 30000) + "1" + repeat(")", 30000),
      "0" + repeat("+1", 20000),
      repeat("-", 30000) + "1",
      repeat("!", 30000) + "1",
      repeat("@Abs(", 5000) + "1" + repeat(")", 5000),
  };
  for (const std::string& f : tooDeep) {
    // The first seven characters are "C:1612@", the status without the offset, because the exact
    // spot where the limit strikes is left open.
    EXPECT_EQ(Compile(f, &compiled).substr(0, 7), "C:1612@");
  }
}

// Returns the source text, or "E:" and the status on failure. The call gets a pointer and no size,
// so the compiled form itself must tell where it ends.
std::string Decompile(const std::string& compiled) {
  DHANDLE h = NULLHANDLE;
  WORD len = 0;
  STATUS st = NSFFormulaDecompile(compiled.data(), FALSE, &h, &len);
  if (st != NOERROR) return "E:" + std::to_string(st);
  std::string text(static_cast<const char*>(OSLockObject(h)), len);
  OSUnlockObject(h);
  OSMemFree(h);
  return text;
}

TEST_F(FormulaTest, DecompileGivesTheTextBackAlsoWithAPadByte) {
  // The two arrays differ in length and therefore in type; copying them into vectors lets one loop
  // walk both.
  for (const auto& table : {std::vector<Case>(std::begin(kLanguage), std::end(kLanguage)),
                            std::vector<Case>(std::begin(kFunctions), std::end(kFunctions))}) {
    for (const Case& c : table) {
      SCOPED_TRACE(c.formula);
      std::string compiled;
      // Also holds for rows whose expected result is an error, such as 1 / 0: those faults appear
      // only in evaluation, never here.
      ASSERT_EQ(Compile(c.formula, &compiled), "");
      // Compared with the source byte for byte, so spacing, letter case and a trailing semicolon
      // must survive.
      EXPECT_EQ(Decompile(compiled), c.formula);
      // A stored copy padded to even length, as records and items hold it.
      std::string padded = compiled;
      if (padded.size() % 2 != 0) padded += '\0';
      padded += '\0';
      EXPECT_EQ(Decompile(padded), c.formula);
      HCOMPUTE hc = NULLHANDLE;
      ASSERT_EQ(NSFComputeStart(0, padded.data(), &hc), NOERROR);
      EXPECT_EQ(NSFComputeStop(hc), NOERROR);
      // The first stop has released the handle, so a second one must be refused and not end some
      // other computation.
      EXPECT_EQ(NSFComputeStop(hc), nnstatus::kInvalidHandle);
    }
  }
}

TEST_F(FormulaTest, ForeignAndDamagedCompiledFormulasAreRefused) {
  // Bytes as another compiler stores them, and a buffer cut short.
  const BYTE foreign[] = {0x0C, 0x00, 0x02, 0x00, 0x46, 0x6F, 0x72, 0x6D, 0x00, 0x00};
  DHANDLE h = NULLHANDLE;
  HCOMPUTE hc = NULLHANDLE;
  // Passing no length pointer is allowed. The handle checks after each refusal make sure that no
  // block or computation is left behind.
  EXPECT_EQ(NSFFormulaDecompile(foreign, FALSE, &h, nullptr), nnstatus::kFormulaForeign);
  EXPECT_EQ(h, NULLHANDLE);
  EXPECT_EQ(NSFComputeStart(0, foreign, &hc), nnstatus::kFormulaForeign);
  EXPECT_EQ(hc, NULLHANDLE);
  const char empty[] = "";
  EXPECT_EQ(NSFFormulaDecompile(empty, FALSE, &h, nullptr), nnstatus::kFormulaForeign);
  // Our marker with a source that no longer parses.
  const char broken[] = {'N', 'N', 'F', '1', 3, 0, '1', ' ', '+'};
  // The marker is followed by the source length 3, low byte first, and the source "1 +". The same
  // text is a syntax error in kCompileErrors, but inside a compiled block it is reported as
  // corrupt.
  EXPECT_EQ(NSFComputeStart(0, broken, &hc), nnstatus::kFormulaCorrupt);
  // A null pointer is a caller's mistake and has its own status, apart from data that is merely
  // foreign.
  EXPECT_EQ(NSFFormulaDecompile(nullptr, FALSE, &h, nullptr), nnstatus::kBadArgument);
  nn::FormulaResult r;
  // No computation was started under this number, so the note must not be touched.
  EXPECT_EQ(nn::EvaluateFormula(12345, &note, &r), nnstatus::kInvalidHandle);
}

// Hide-when formulas (CDPABHIDE, the compiled formula from offset 14) in
// rich text stored by the real platform.
STATUS CollectHideFormulas(char* record, WORD recordType, DWORD recordLength, void* context) {
  constexpr WORD kSigPabHide = 0xFFBB;
  constexpr DWORD kFormulaOffset = 14;
  // The length has to exceed the offset, not just reach it: this leaves at least one formula byte
  // and keeps the unsigned subtraction below from wrapping around.
  if (recordType == kSigPabHide && recordLength > kFormulaOffset) {
    // The context is the vector handed to EnumCompositeRecords. The bytes are copied because the
    // record belongs to the file buffer of the current loop pass.
    static_cast<std::vector<std::string>*>(context)->emplace_back(record + kFormulaOffset,
                                                                  recordLength - kFormulaOffset);
  }
  return NOERROR;
}

TEST_F(FormulaTest, FormulasCompiledByTheRealPlatformAreForeign) {
  std::filesystem::path dir = std::filesystem::path(NN_CORPORA_DIR) / "cd";
  // Skips when the sample directory is absent, so the suite can run without it.
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  std::vector<std::string> formulas;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // Only bodies: other items reuse the signature for other records.
    if (entry.path().filename().string().find("-Body-") == std::string::npos) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    // The extra brackets around the first argument keep this from being parsed as a function
    // declaration.
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    nn::EnumCompositeRecords(data.data(), static_cast<DWORD>(data.size()), CollectHideFormulas, &formulas);
  }
  // A directory without a single such formula is a failure; otherwise the loop below would run
  // zero times and the test would pass without checking anything.
  ASSERT_FALSE(formulas.empty());
  for (std::string& f : formulas) {
    f += '\0';  // copied out and terminated, as the renderer does
    DHANDLE h = NULLHANDLE;
    HCOMPUTE hc = NULLHANDLE;
    EXPECT_EQ(NSFFormulaDecompile(f.data(), FALSE, &h, nullptr), nnstatus::kFormulaForeign);
    EXPECT_EQ(NSFComputeStart(0, f.data(), &hc), nnstatus::kFormulaForeign);
    EXPECT_EQ(h, NULLHANDLE);
    EXPECT_EQ(hc, NULLHANDLE);
  }
}

TEST_F(FormulaTest, SelectSetsTheMatchFlagAndFieldAssignmentsReachTheNote) {
  nn::FormulaResult r;
  // The value and the match flag are separate: the formula ends in an empty text, while the flag
  // follows the SELECT before it.
  EXPECT_EQ(Run("SELECT Form = \"Letter\"; \"\"", &r), "T:");
  EXPECT_FALSE(r.matches);
  EXPECT_EQ(Run("SELECT Form = \"Memo\" & @IsAvailable(Subject)", &r), "N:1");
  EXPECT_TRUE(r.matches);
  EXPECT_EQ(Run("\"no select\"", &r), "T:no select");
  // Without a SELECT the note counts as matching. The same r held FALSE two runs earlier, so the
  // flag must be set anew in each evaluation.
  EXPECT_TRUE(r.matches);
  EXPECT_FALSE(r.modified);
  EXPECT_EQ(Run("FIELD Status := \"done\" : \"x\"; @Elements(Status)", &r), "N:2");
  EXPECT_TRUE(r.modified);
  // Looked up in lowercase because WriteField stores it that way. Both elements must arrive, not
  // just the first.
  EXPECT_EQ(Render(note.items["status"]), "T:done|x");
  // A temporary variable does not reach the note.
  EXPECT_EQ(Run("Temp := 5; Temp * 2", &r), "N:10");
  EXPECT_EQ(note.items.count("temp"), 0u);
}

// Reads a result block: the type word and the value bytes.
struct Block {
  WORD type = 0;
  // Raw bytes, zeros included; the layout depends on type.
  std::string value;
};

// Sends a formula through the C interface without a note and splits the block it returns. The
// formula must compile and evaluate, since the block is read without a further check, and length
// must not be null because it is used to size the value.
Block Evaluate(const std::string& formula, WORD* length) {
  FORMULAHANDLE hf = NULLHANDLE;
  WORD flen = 0;
  EXPECT_EQ(NSFFormulaCompile(nullptr, 0, formula.data(), static_cast<WORD>(formula.size()), &hf, &flen, nullptr,
                              nullptr, nullptr, nullptr, nullptr),
            NOERROR);
  WORD size = 0;
  EXPECT_EQ(NSFFormulaGetSize(hf, &size), NOERROR);
  EXPECT_EQ(size, flen);
  HCOMPUTE hc = NULLHANDLE;
  EXPECT_EQ(NSFComputeStart(0, OSLockObject(hf), &hc), NOERROR);
  // The compiled block is freed before evaluation on purpose: a computation has to keep what it
  // needs from it.
  OSUnlockObject(hf);
  OSMemFree(hf);
  DHANDLE hr = NULLHANDLE;
  // Two flags start as TRUE so that the checks below notice if the call fails to clear them.
  BOOL match = FALSE, del = TRUE, modified = TRUE;
  EXPECT_EQ(NSFComputeEvaluate(hc, NULLHANDLE, &hr, length, &match, &del, &modified), NOERROR);
  EXPECT_EQ(NSFComputeStop(hc), NOERROR);
  EXPECT_FALSE(del);
  EXPECT_FALSE(modified);
  const char* p = static_cast<const char*>(OSLockObject(hr));
  Block b;
  std::memcpy(&b.type, p, 2);
  // The length includes the type word, so "abc" gives 5 and leaves 3 bytes of value.
  b.value.assign(p + 2, *length - 2u);
  OSUnlockObject(hr);
  OSMemFree(hr);
  return b;
}

TEST_F(FormulaTest, ResultBlocksHoldTypeWordAndValue) {
  WORD len = 0;
  Block text = Evaluate("\"abc\"", &len);
  EXPECT_EQ(text.type, TYPE_TEXT);
  EXPECT_EQ(text.value, "abc");
  EXPECT_EQ(len, 5);

  Block list = Evaluate("\"ab\" : \"\" : \"c\"", &len);
  EXPECT_EQ(list.type, TYPE_TEXT_LIST);
  // A text list is a count word, one length word per entry and then the texts without separators:
  // 3, then 2, 0 and 1, then "ab" and "c", in all 8 + 3 = 11 bytes. The size is given because the
  // string holds zeros, and the literal is split so that the hex escape does not take in the "a".
  EXPECT_EQ(list.value, std::string("\x03\x00\x02\x00\x00\x00\x01\x00" "abc", 11));

  Block number = Evaluate("2.5", &len);
  EXPECT_EQ(number.type, TYPE_NUMBER);
  double d = 0;
  // Copied out because the value bytes need not be aligned for a double.
  std::memcpy(&d, number.value.data(), 8);
  EXPECT_EQ(d, 2.5);

  // A title formula giving a number list.
  Block numbers = Evaluate("@Length(\"a\" : \"bcd\")", &len);
  EXPECT_EQ(numbers.type, TYPE_NUMBER_RANGE);
  ASSERT_EQ(numbers.value.size(), 4u + 16u);
  // The first word counts the single numbers and the second the ranges: two and none.
  EXPECT_EQ(numbers.value.substr(0, 4), std::string("\x02\x00\x00\x00", 4));
  // The second number starts after 4 bytes of counts and one 8-byte double; it is the length of
  // "bcd".
  std::memcpy(&d, numbers.value.data() + 12, 8);
  EXPECT_EQ(d, 3.0);

  Block time = Evaluate("[2024-05-17]", &len);
  EXPECT_EQ(time.type, TYPE_TIME);
  EXPECT_EQ(len, 2 + sizeof(TIMEDATE));

  Block times = Evaluate("[2024-05-17] : [2024-05-18]", &len);
  EXPECT_EQ(times.type, TYPE_TIME_RANGE);
  // The type word, two count words and two times.
  EXPECT_EQ(len, 2 + 4 + 2 * sizeof(TIMEDATE));
}

TEST_F(FormulaTest, ResultsTooLargeForABlockFail) {
  // 70000 bytes of text cannot be returned in one result.
  std::string f = "@Implode(@Explode(@ReplaceSubstring(\"" + std::string(700, 'x') +
                  "\"; \"x\"; \"0123456789 \")))";
  // The text grows to 7700 bytes; repeat it in a list to pass 65535.
  std::string big = "a := " + f + "; a : a : a : a : a : a : a : a : a";
  // Worked through: 700 letters become 700 groups of ten digits and a blank; splitting at the
  // blanks and joining again gives 700 * 10 + 699 = 7699 bytes. Nine copies make 69291, above the
  // 65535 that a WORD length can express.
  std::string compiled;
  // The source is short and valid, so compiling must succeed; the size is known only once the
  // formula is evaluated.
  ASSERT_EQ(Compile(big, &compiled), "");
  HCOMPUTE hc = NULLHANDLE;
  ASSERT_EQ(NSFComputeStart(0, compiled.data(), &hc), NOERROR);
  DHANDLE hr = NULLHANDLE;
  // The length and the three flags may all be null when the caller does not want them.
  EXPECT_EQ(NSFComputeEvaluate(hc, NULLHANDLE, &hr, nullptr, nullptr, nullptr, nullptr),
            nnstatus::kFormulaResultTooLarge);
  EXPECT_EQ(hr, NULLHANDLE);
  NSFComputeStop(hc);
}

} // namespace
