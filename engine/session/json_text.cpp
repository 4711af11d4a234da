// Text inside a JSON string.
#include "session/json_text.h"

#include <cstdio>

const char* JsonEscapeOf(unsigned char byte, char (&space)[8]) {
  switch (byte) {
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\f': return "\\f";
    case '\r': return "\\r";
    case '"': return "\\\"";
    case '/': return "\\/";
    case '\\': return "\\\\";
    default: break;
  }
  if (byte >= 0x20) return nullptr;
  std::snprintf(space, sizeof space, "\\u%04X", byte);
  return space;
}

void AppendJsonEscaped(std::string_view text, std::string* out) {
  char space[8];
  std::size_t plain = 0;  // start of the run of bytes that stand for themselves
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* escape = JsonEscapeOf(static_cast<unsigned char>(text[i]), space);
    if (escape == nullptr) continue;
    out->append(text.data() + plain, i - plain);
    out->append(escape);
    plain = i + 1;
  }
  out->append(text.data() + plain, text.size() - plain);
}

std::string JsonQuoted(std::string_view text) {
  std::string out(1, '"');
  AppendJsonEscaped(text, &out);
  out += '"';
  return out;
}
