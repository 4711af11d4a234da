// The rule that finds a field in a MIME part's header lines, shared by the
// router and the readers and writers of stored parts: the name at a line
// start, blanks allowed before its colon, the value over continuation lines.
#include "nnotes/mime_field.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The field's text after its colon, through its last line; "-" when absent.
std::string Value(const std::string& header, const char* name, std::size_t from = 0) {
  nn::MimeFieldSpan span;
  if (!nn::FindMimeField(header, name, &span, from)) return "-";
  return header.substr(span.Colon + 1, span.End - span.Colon - 1);
}

TEST(MimeField, FoundByNameAtALineStart) {
  const struct {
    const char* what;
    std::string header;
    std::string value;
  } cases[] = {
      {"plain", "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\n", " base64\r\n"},
      {"any case", "content-transfer-ENCODING:base64\n", "base64\n"},
      {"a blank before the colon", "Content-Transfer-Encoding : base64\r\n", " base64\r\n"},
      {"blanks and a tab before the colon", "Content-Transfer-Encoding \t :base64", "base64"},
      {"continuation lines", "Content-Transfer-Encoding:\r\n  base64\r\n\tx\r\nNext: 1\r\n", "\r\n  base64\r\n\tx\r\n"},
      {"a look-alike name first", "X-Content-Transfer-Encoding: 8bit\r\nContent-Transfer-Encoding: binary\r\n",
       " binary\r\n"},
      {"a longer name only", "Content-Transfer-Encodings: 8bit\r\n", "-"},
      {"the name inside a value", "Subject: x\r\n Content-Transfer-Encoding: base64\r\n", "-"},
      {"no colon on the line", "Content-Transfer-Encoding base64\r\n", "-"},
      {"the name alone", "Content-Transfer-Encoding", "-"},
      {"no lines", "", "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(Value(c.header, "Content-Transfer-Encoding", 0), c.value) << c.what;
}

TEST(MimeField, SearchGoesOnAfterAField) {
  const std::string header = "Content-Type: bad\r\nContent-Type : text/html\r\n";
  nn::MimeFieldSpan first;
  ASSERT_TRUE(nn::FindMimeField(header, "Content-Type", &first));
  EXPECT_EQ(first.End, header.find("Content-Type :"));
  EXPECT_EQ(Value(header, "Content-Type", first.End), " text/html\r\n");
  EXPECT_EQ(Value(header, "Content-Type", header.size()), "-");
}

} // namespace
