// DecodeMarkedText: the platform names the encoding by the mark and
// decodes strictly; this adds the refusal's log line.
#include "session/marked_text.h"

#include "nnotes/log.h"
#include "nnotes/unicode_text.h"
#include "nnotes/status.h"

MarkedText DecodeMarkedText(std::string_view bytes, const char* label, const char* source, std::string* utf8) {
  std::size_t markLength = 0;
  const char* encoding = nn::UnicodeMarkEncoding(bytes, &markLength);
  if (encoding == nullptr || utf8 == nullptr) return MarkedText::kUnmarked;
  std::size_t bad = 0;
  if (nn::UnicodeToUtf8(bytes.substr(markLength), encoding, utf8, &bad)) return MarkedText::kDecoded;
  AddInLogMessageText("%s: %s is not valid %s, the encoding its byte-order mark names (byte %lu); it is not read",
                      NOERROR, label != nullptr ? label : "", source != nullptr ? source : "",
                      encoding, static_cast<unsigned long>(bad + markLength));
  return MarkedText::kInvalid;
}
