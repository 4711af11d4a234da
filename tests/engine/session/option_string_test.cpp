// Option-string readers, the key remover and the finders.
#include "session/option_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// The value GetOptionValue reads, or "<absent>".
std::string Value(const char* options, const char* key) {
  char buffer[kOptionValueSize];
  std::memset(buffer, '#', sizeof buffer);
  if (!GetOptionValue(options, key, buffer)) return "<absent>";
  return buffer;
}

std::string Removed(const char* text, const char* key, int* result = nullptr) {
  std::string s = text;
  s.resize(s.size() + 8, '\0');  // room to see that freed bytes are zeroed
  int r = PropRemoveKey(s.data(), key);
  if (result) *result = r;
  return s.c_str();
}

} // namespace

TEST(OptionString, ValuesAreFoundByKeyAndDelimited) {
  struct {
    const char* options;
    const char* key;
    const char* value;
  } cases[] = {
      {"Charset='utf-8' Wrap=72", "Charset=", "utf-8"},
      {"Charset='utf-8' Wrap=72", "Wrap=", "72"},
      {"Charset='utf-8' Wrap=72", "wrap=", "72"},
      {"MyKey=1 Key=2", "Key=", "2"},          // preceded by a letter: skipped
      {"Key=1 Key=2", "Key=", "1"},            // the first acceptable occurrence
      {"a_Key=1", "Key=", "1"},                // '_', '-' and '(' do not reject it
      {"(Key=1)", "Key=", "1)"},
      {"Title='Key=x' Key=y", "Key=", "y"},    // right after an opening delimiter
      {"Title='a Key=x'", "Key=", "<absent>"}, // inside a quoted value
      {"A=1 Key=", "Key=", ""},                // ends right after the key
      {"Key='' B=2", "Key=", ""},
      {"Key= B=2", "Key=", ""},
      {"Key=\"two words\" B=2", "Key=", "two words"},
      {"Key='it \"is\" here'", "Key=", "it \"is\" here"},
      {"Key=|a 'b' \"c\"|", "Key=", "a 'b' \"c\""},
      {"Key=~x|y z~", "Key=", "x|y z"},
      {"Key='unclosed value", "Key=", "unclosed value"},
      {"Key=a\tb\nc d", "Key=", "a\tb\nc"},   // only the blank ends a value
      {"Key=\xE9t\xE9 x", "Key=", "\xE9t\xE9"},
      {"\xE9Key=1", "Key=", "1"},              // bytes above 127 are no letters
      {"Other=1", "Key=", "<absent>"},
      {"", "Key=", "<absent>"},
      {"Key", "Key=", "<absent>"},             // the key's '=' is part of it
      {"bkey=0 kEy KEY=1", "Key=", "1"},       // starts in either case, rejected ones passed
      {"akey=0 key=1 KEY=2", "KEY=", "1"},
      {"x$Key=0 $key=1", "$Key=", "1"},        // a key that starts with no letter
  };
  for (auto c : cases) EXPECT_EQ(Value(c.options, c.key), c.value) << c.options;
  char buffer[kOptionValueSize] = "untouched";
  EXPECT_EQ(GetOptionValue(nullptr, "Key=", buffer), 0);
  EXPECT_EQ(GetOptionValue("Key=1", nullptr, buffer), 0);
  EXPECT_STREQ(buffer, "untouched");
}

// A quoted value is passed over whole: what a writer quoted (a title, an
// attribute from HTML) cannot add a key, whatever it holds.
TEST(OptionString, KeysInsideQuotedValuesAreNotFound) {
  struct {
    const char* options;
    const char* key;
    const char* value;
  } cases[] = {
      {"Title='a Key=x' Key=y", "Key=", "y"},         // single quotes, key after the value
      {"Title=\"a Key=x\" Key=y", "Key=", "y"},       // double quotes
      {"Title=|a Key=x| Key=y", "Key=", "y"},         // bar
      {"Title=~a Key=x~ Key=y", "Key=", "y"},         // tilde
      {"Title=\"it's Key=x\" Key=y", "Key=", "y"},     // the other quote inside does not close it
      {"Key=1 Title='a Key=x'", "Key=", "1"},         // a key at the start
      {"Title='a b'Key=y", "Key=", "<absent>"},       // right after the closing delimiter
      {"Title='a b' Key='c Wrap=1' Wrap=2", "Wrap=", "2"},
      {"Title='a b' Key='c Wrap=1' Wrap=2", "Key=", "c Wrap=1"},
      {"Title='a b' Key='c Wrap=1' Wrap=2", "Title=", "a b"},
      {"Title='unclosed Key=x", "Key=", "<absent>"},  // the value runs to the end
      {"Title='unclosed Key=x", "Title=", "unclosed Key=x"},
      {"Title='' Key=y", "Key=", "y"},                // an empty quoted value
      {"MyKey='a Key=x' Key=y", "Key=", "y"},          // the key is a suffix of another
      {"MyKey='Key=x'", "Key=", "<absent>"},
      {"A=b='c Key=x' Key=y", "Key=", "y"},           // a delimiter after any '=' opens a value
      {"Title 'a Key=x'", "Key=", "x'"},              // a quote after no '=' opens no value
  };
  for (auto c : cases) EXPECT_EQ(Value(c.options, c.key), c.value) << c.options << " / " << c.key;
  // The readers built on the search agree.
  char work[kOptionWordSize];
  EXPECT_EQ(PropGetBool("Title='x Flag=Yes'", "Flag=", work, 0), 0);
  EXPECT_EQ(PropGetNumber("Title='x Wrap=5' Wrap=7", "Wrap=", work, 1, 99, 15), 7);
  EXPECT_EQ(PropGetFlag("Title=\"Bit=No\"", "Bit=", work, 4, 4), 4u);
  EXPECT_EQ(PropGetValue("Title='a Key=x'", "Key=", nullptr, 0), 0);
}

TEST(OptionString, LongValuesAreCutToTheBuffer) {
  // The string ends exactly where the value does, in its own allocation, so
  // a read past the end is caught by the sanitizer build.
  for (const char* prefix : {"Key=", "A=1 Key='"}) {
    std::string text = std::string(prefix) + std::string(5000, 'v');
    auto exact = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(exact.get(), text.c_str(), text.size() + 1);
    EXPECT_EQ(Value(exact.get(), "Key="), std::string(4095, 'v')) << prefix;
  }
  char small[6];
  EXPECT_EQ(PropGetValue("Key=abcdefgh", "Key=", small, sizeof small), 1);
  EXPECT_STREQ(small, "abcde");
  EXPECT_EQ(PropGetValue("Key=abc", "Nope=", small, sizeof small), 0);
}

TEST(OptionString, FlagsNumbersAndBooleans) {
  char work[kOptionWordSize];
  for (const char* yes : {"F=Yes", "F=YES", "F=yes"}) EXPECT_EQ(PropGetFlag(yes, "F=", work, 4, 1), 5u);
  EXPECT_EQ(PropGetFlag("F=No", "F=", work, 4, 5), 1u);
  EXPECT_EQ(PropGetFlag("F=True", "F=", work, 4, 1), 1u);
  EXPECT_EQ(PropGetFlag("F=", "F=", work, 4, 5), 5u);
  EXPECT_EQ(PropGetFlag("G=Yes", "F=", work, 4, 1), 1u);
  EXPECT_EQ(PropGetFlag("F=Yesyesyesy", "F=", work, 4, 1), 1u) << "cut to 10: not Yes";

  char big[kOptionValueSize];
  const char* gen = "Generation=";
  EXPECT_EQ(PropGetFlagWords("Generation=Fragment", gen, big, 2, 0, "Fragment", nullptr), 2u);
  EXPECT_EQ(PropGetFlagWords("Generation=Full", gen, big, 2, 3, "Fragment", nullptr), 1u);
  EXPECT_EQ(PropGetFlagWords("Generation=", gen, big, 2, 3, "Fragment", nullptr), 1u);
  EXPECT_EQ(PropGetFlagWords("Other=1", gen, big, 2, 3, "Fragment", nullptr), 3u);
  const char* esc = "ExtendedSpecialCharacters=";
  EXPECT_EQ(PropGetFlagWords("ExtendedSpecialCharacters=No", esc, big, 8, 0, "No", "Yes"), 8u);
  EXPECT_EQ(PropGetFlagWords("ExtendedSpecialCharacters=Yes", esc, big, 8, 9, "No", "Yes"), 1u);
  EXPECT_EQ(PropGetFlagWords("ExtendedSpecialCharacters=Maybe", esc, big, 8, 9, "No", "Yes"), 9u);
  EXPECT_EQ(PropGetFlagWords("X=yes", "X=", big, 1, 0, nullptr, nullptr), 1u);

  struct {
    const char* options;
    WORD expected;
  } numbers[] = {{"N=0", 1},    {"N=150", 99},  {"N=abc", 1},   {"N=-1", 99},
                 {"N=42", 42},  {"N= 7", 15},   {"N='  7x'", 7}, {"N=+3", 3},
                 {"N=", 15},    {"M=5", 15},    {"N=65537", 1},  {"N=99999999999", 99}};
  for (auto n : numbers) EXPECT_EQ(PropGetNumber(n.options, "N=", work, 1, 99, 15), n.expected) << n.options;

  EXPECT_EQ(PropGetBool("B=Yes", "B=", work, 1), 1);
  EXPECT_EQ(PropGetBool("B=no", "B=", work, 1), 0);
  EXPECT_EQ(PropGetBool("B=Maybe", "B=", work, 1), 1);
  EXPECT_EQ(PropGetBool("B=yes", "B=", work, 0), 1);
  EXPECT_EQ(PropGetBool("B=Maybe", "B=", work, 0), 0);
  EXPECT_EQ(PropGetBool("B=", "B=", work, 7), 7);
  EXPECT_EQ(PropGetBool("C=No", "B=", work, 7), 7);
}

TEST(OptionString, RemoveKey) {
  int r = 0;
  EXPECT_EQ(Removed("Wrap=72 Charset=x", "Wrap=", &r), "Charset=x");
  EXPECT_EQ(r, 1);
  EXPECT_EQ(Removed("Charset=x Wrap=72", "Wrap=", &r), "Charset=x");
  EXPECT_EQ(Removed("A='x y' B=1", "A=", &r), "        B=1");
  EXPECT_EQ(Removed("B=1 A='x y'", "A=", &r), "B=1");
  EXPECT_EQ(Removed("A='unclosed B=1", "A=", &r), "  'unclosed B=1");
  EXPECT_EQ(Removed("B=1 A= C=2\n", "A=", &r), "B=1    C=2");
  EXPECT_EQ(Removed("'A=1 B=2", "A=", &r), "'B=2") << "delimiters do not reject the key here";
  EXPECT_EQ(Removed("XA=1", "A=", &r), "XA=1");
  EXPECT_EQ(r, 0);
  EXPECT_EQ(PropRemoveKey(nullptr, "A="), 0);
}

TEST(OptionString, KeywordCssAndSubstringFinders) {
  const char* t = "indent xml";
  EXPECT_EQ(PropFindKeyword("asxml", "xml"), nullptr);
  EXPECT_EQ(PropFindKeyword(t, "XML"), t + 7);
  EXPECT_EQ(PropFindKeyword("indent xmlish", "xml"), nullptr);
  const char* start = "xmlish";
  EXPECT_EQ(PropFindKeyword(start, "xml"), start);
  EXPECT_EQ(PropFindKeyword("a_KEEP_WITH_NEXT b", "KEEP_WITH_NEXT"), nullptr);
  const char* later = "xmlish xml";
  EXPECT_EQ(PropFindKeyword(later + 1, "xml"), later + 7);

  EXPECT_EQ(CssHasProperty("background-color: red", "color"), 0);
  EXPECT_EQ(CssHasProperty("color : red", "color"), 1);
  EXPECT_EQ(CssHasProperty("x:1; COLOR:red", "color"), 1);
  EXPECT_EQ(CssHasProperty("colorful", "color"), 0);
  EXPECT_EQ(CssHasProperty("", "color"), 0);

  const char* pic = "picture.bmp";
  EXPECT_EQ(FindNoCase(pic, ".BMP"), pic + 7);
  EXPECT_EQ(FindNoCase("", ".BMP"), nullptr);
  EXPECT_EQ(FindNoCase("", ""), nullptr);
  EXPECT_EQ(FindNoCase(pic, ""), pic);
  EXPECT_EQ(FindNoCase(pic, "picture.bmpx"), nullptr);
  EXPECT_EQ(FindNoCase(static_cast<const char*>(nullptr), "x"), nullptr);

  EXPECT_EQ(IsHexString("00FFaa", 0), 1);
  EXPECT_EQ(IsHexString("12G4", 2), 1);
  EXPECT_EQ(IsHexString("12G4", 4), 0);
  EXPECT_EQ(IsHexString("", 0), 1);
  EXPECT_EQ(IsHexString("12", 8), 1);
  EXPECT_EQ(IsHexString(nullptr, 0), 0);
}

// The filter a reader of many keys puts before the search: it may pass a
// key the text lacks, never hide one the search finds, whatever the case,
// the place (start, after a blank, '=', '(' or a value's delimiter) or the
// key's first characters (letters, digits, '$', one character alone,
// bytes above 127).
TEST(OptionString, TheKeyFilterHidesNoKeyTheSearchFinds) {
  const char* texts[] = {
      "",
      "DataImages=Max AddNewlines=No Translation=No OutputToEvent=16351",
      "Charset='utf-8' Wrap=72 (Key=1) a_Key=2",
      "MyKey=1 Title='Key=x' bkey=0 kEy KEY=3",
      "x$Key=0 $key=1 \xE9t\xE9=2 9Lives=y",
      "K Q=",
      "Key=|a b| Z=~c d~ W=\"e f\"",
  };
  const char* keys[] = {"Key=",   "KEY=",  "key",    "Wrap=", "wrap=", "Charset=", "$Key=", "\xE9t\xE9=",
                        "9lives=", "K",     "k",      "Q=",    "Title=", "Max",     "no",    "Translation=",
                        "a",      "b",     "Z=",     "W=",    "c",     "e",        "x",     "OutputToEvent=",
                        "Other=", "ImageHandling=", "SuppressImages=", "Y", "16351", "utf-8"};
  char buffer[kOptionValueSize];
  for (const char* text : texts) {
    const OptionKeyFilter filter(text);
    for (const char* key : keys) {
      if (GetOptionValue(text, key, buffer) == 1) {
        EXPECT_TRUE(filter.MayHold(key)) << text << " / " << key;
      }
    }
  }
  // Keys the texts plainly lack are told apart without a search.
  const OptionKeyFilter filter(texts[1]);
  for (const char* key : {"ImageHandling=", "SuppressImages=", "Charset=", "W", "Wrap="})
    EXPECT_FALSE(filter.MayHold(key)) << key;
  EXPECT_TRUE(filter.MayHold("translation="));
  EXPECT_TRUE(filter.MayHold(""));
  EXPECT_TRUE(filter.MayHold(nullptr));
  EXPECT_FALSE(OptionKeyFilter(nullptr).MayHold("Key="));
}

TEST(OptionString, AppendedPairsReadBackAndAddNoKeys) {
  struct Case {
    const char* value;
    const char* text;
  } cases[] = {
      {"box", " C='box'"},
      {"a'b", " C=\"a'b\""},
      {"a'b\"c", " C=|a'b\"c|"},
      {"a'b\"c|d", " C=~a'b\"c|d~"},
      {"x' D='1", " C=\"x' D='1\""},
      {"a D=1", " C='a D=1'"},
      {"a' D=\"1", " C=|a' D=\"1|"},
  };
  for (const Case& c : cases) {
    char text[64] = "";
    EXPECT_EQ(AppendOptionPair(text, sizeof text, " C=", c.value), 1) << c.value;
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(Value(text, "C="), c.value);
    EXPECT_EQ(Value(text, "D="), "<absent>") << c.value;
  }
  char text[32] = "A='1' ";
  EXPECT_EQ(AppendOptionPair(text, sizeof text, "left=", "10px", true), 1);
  EXPECT_STREQ(text, "A='1' left='10px' ");
  // Every delimiter in the value, or no room for the whole pair: nothing.
  EXPECT_EQ(AppendOptionPair(text, sizeof text, "B=", "'\"|~"), 0);
  EXPECT_EQ(AppendOptionPair(text, sizeof text, "B=", "1234567890"), 0);
  EXPECT_STREQ(text, "A='1' left='10px' ");
  EXPECT_EQ(AppendOptionPair(text, sizeof text, "B=", "123456789"), 1);
  EXPECT_EQ(std::strlen(text), sizeof text - 1);
}
