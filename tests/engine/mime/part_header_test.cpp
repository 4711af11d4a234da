// The default header of the HTML part, the option values it refuses, and
// field values read from header lines.
#include "mime/part_header.h"

#include <gtest/gtest.h>

#include <string>

namespace nntest {
namespace {

TEST(PartHeader, FromTheOptions) {
  struct Case {
    const char* options;
    int envelope;
    const char* expected;
  } cases[] = {
      {"", 0, "Content-type: text/html; charset=\"us-ascii\""},
      {"", 1, "Content-type: message/rfc822; charset=\"us-ascii\""},
      {"QuotedPrintable=Yes", 0,
       "Content-type: text/html; charset=\"us-ascii\"\r\nContent-Transfer-Encoding: quoted-printable"},
      {"QuotedPrintable=yes charset=utf-8", 0,
       "Content-type: text/html; charset=\"utf-8\"\r\nContent-Transfer-Encoding: quoted-printable"},
      {"ContentTransferEncoding=8bit charset=iso-8859-1", 0,
       "Content-Transfer-Encoding: 8bit\r\nContent-type: text/html; charset=\"iso-8859-1\""},
      {"ContentTransferEncoding=base64", 2,
       "Content-Transfer-Encoding: base64\r\nContent-type: message/rfc822; charset=\"us-ascii\""},
      {"charset=utf-8", 0,
       "Content-type: text/html; charset=\"utf-8\"\r\nContent-Transfer-Encoding: quoted-printable"},
      {"charset=US-ASCII", 0, "Content-type: text/html; charset=\"us-ascii\""},
  };
  for (const Case& c : cases) {
    std::string header, refused;
    ASSERT_TRUE(BuildHtmlPartHeader(c.options, c.envelope, "\r\n", &header, &refused)) << c.options;
    EXPECT_EQ(header, c.expected) << c.options;
  }
}

TEST(PartHeader, ValuesThatAreNotTokens) {
  struct Case {
    const char* options;
    const char* refused;
  } cases[] = {
      {"charset='utf 8'", "charset="},
      {"charset=\"utf-8\r\nX-Injected: yes\"", "charset="},
      {"ContentTransferEncoding='a;b'", "ContentTransferEncoding="},
      {"charset=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "charset="},  // 41 characters
  };
  for (const Case& c : cases) {
    std::string header = "untouched", refused;
    EXPECT_FALSE(BuildHtmlPartHeader(c.options, 0, "\r\n", &header, &refused)) << c.options;
    EXPECT_EQ(refused, c.refused);
    EXPECT_EQ(header, "untouched");
  }
  EXPECT_TRUE(IsPartHeaderToken(std::string(40, 'a')));
}

// A field's value runs over its continuation lines, joined by one blank;
// a name that is only the start of another field's name is not it.
TEST(PartHeader, FieldValues) {
  struct Case {
    const char* header;
    const char* name;
    const char* expected;
  } cases[] = {
      {"Content-Type: text/plain\r\n", "content-type", "text/plain"},
      {"Content-Type: multipart/related;\r\n\tboundary=\"b\"\r\nContent-ID: <x>\r\n", "Content-Type",
       "multipart/related; boundary=\"b\""},
      {"Content-Type: a; \n  b;\n c\nX: y", "Content-Type", "a; b; c"},
      {"Content-Type-X: no\r\nContent-Type:yes", "Content-Type", "yes"},
      {"Content-ID: <x>\r\n\r\n body", "Content-ID", "<x>"},
      {"Content-ID: <x>", "Content-Type", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PartHeaderField(c.header, c.name), c.expected) << c.header;
}

} // namespace
} // namespace nntest
