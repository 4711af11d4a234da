// Text inside a JSON string.
#include "session/json_text.h"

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
