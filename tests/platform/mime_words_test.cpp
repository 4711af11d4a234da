// The reading of encoded header text shared by the router and the readers
// of stored parts: RFC 2047 words and the parameters of a field's value,
// RFC 2231 forms included.
#include "nnotes/mime_words.h"

#include "support/datadir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The character-set table is the platform's: it starts with the platform.
using MimeWordsTest = nntest::DataDirTest;

// Both sides of each row are spelled as bytes, so the result doesn't depend on how the compiler
// reads the source: the Latin-1 byte E4 has to come back as the UTF-8 pair C3 A4. Some expected
// texts are split into two literals because a hex escape takes in all hex digits that follow;
// without the split, "\x9C" would swallow the "be" of "bersicht".
TEST_F(MimeWordsTest, EncodedWordsAreDecoded) {
  const struct {
    const char* what;
    const char* value;
    const char* utf8;
  } cases[] = {
      {"B, UTF-8", "=?UTF-8?B?5aCx5ZGKLmRvY3g=?=", "\xE5\xA0\xB1\xE5\x91\x8A.docx"},
      {"Q, ISO-8859-1", "=?ISO-8859-1?Q?=DCbersicht_M=E4rz.pdf?=", "\xC3\x9C" "bersicht M\xC3\xA4rz.pdf"},
      {"lower-case encoding letter and set", "=?utf-8?q?Caf=C3=A9?=", "Caf\xC3\xA9"},
      {"a language after the set", "=?ISO-8859-1*de?Q?M=E4rz?=", "M\xC3\xA4rz"},
      {"blanks between two words go", "=?UTF-8?Q?a?= \t =?UTF-8?Q?b?=", "ab"},
      {"text between words stays", "=?UTF-8?Q?a?= and =?UTF-8?Q?b?=", "a and b"},
      {"a set the table lacks stays as written", "=?x-unknown?Q?abc?=", "=?x-unknown?Q?abc?="},
      {"base64 that is not", "=?UTF-8?B?*?=", "=?UTF-8?B?*?="},
      {"raw Latin-1", "M\xE4rz", "M\xC3\xA4rz"},
      {"blanks around cut", "  plain  ", "plain"},
  };
  // EXPECT lets the remaining rows run after a failure, and the label tells which row it was.
  for (const auto& c : cases) EXPECT_EQ(nn::DecodeMimeWords(c.value), c.utf8) << c.what;
}

// Numbered pieces are joined by number, not by position, so "*1=b.pdf; *0=a" gives "ab.pdf". Only
// a piece whose name ends in an asterisk is percent-decoded: in the continued row "*0*" is decoded
// to UTF-8 and the quoted "*1" is appended as it stands.
TEST_F(MimeWordsTest, ParametersInEveryForm) {
  const struct {
    const char* what;
    const char* value;
    // Empty stands both for a parameter that is absent and for one whose quote never closes; the
    // caller cannot tell them apart.
    const char* filename;
  } cases[] = {
      {"quoted", "attachment; filename=\"a b.pdf\"", "a b.pdf"},
      {"quoted with a ';' and an escaped quote", "attachment; filename=\"a;\\\"b.pdf\"", "a;\"b.pdf"},
      {"unquoted, blanks kept inside", "attachment; filename=a b.pdf ; size=3", "a b.pdf"},
      {"any case, blanks around '='", "attachment; FileName = x.pdf", "x.pdf"},
      {"an encoded word stays for the caller", "attachment; filename==?UTF-8?B?eA==?=", "=?UTF-8?B?eA==?="},
      {"RFC 2231", "attachment; filename*=UTF-8''%E2%82%AC-Rechnung.pdf", "\xE2\x82\xAC-Rechnung.pdf"},
      {"RFC 2231 in Latin-1 with a language", "attachment; filename*=iso-8859-1'de'M%E4rz.pdf",
       "M\xC3\xA4rz.pdf"},
      {"RFC 2231 continued, over lines", "attachment;\r\n filename*0*=UTF-8''Gr%C3%BC%C3%9Fe-;\r\n filename*1=\"aus.pdf\"",
       "Gr\xC3\xBC\xC3\x9F" "e-aus.pdf"},
      {"pieces out of order", "attachment; filename*1=b.pdf; filename*0=a", "ab.pdf"},
      {"a gap ends the pieces", "attachment; filename*0=a; filename*2=c", "a"},
      {"RFC 2231 before the plain form", "attachment; filename=\"plain.pdf\"; filename*=UTF-8''ext.pdf", "ext.pdf"},
      {"a longer name only", "attachment; xfilename=x.pdf", ""},
      {"a quote that never closes", "attachment; filename=\"open.pdf", ""},
      {"none", "attachment", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(nn::MimeParameter(c.value, "filename"), c.filename) << c.what;
}

}  // namespace
