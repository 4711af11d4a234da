// WriteItemsAsMimeHeaders: the note's items as header lines.
//
// An item name becomes a header name only when every character is printable
// ASCII other than ':' (RFC 5322 ftext); any other X_ item goes out as an
// X-Notes-Item line, its name quoted when it holds blanks or special
// characters, so no stored name can forge or break a header.
#include "mime/item_headers.h"

#include "mime/header_fold.h"
#include "mime/item_text.h"

#include "nnotes/nsfdata.h"
#include "nnotes/nsfitem.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kValueLimit = 199;
constexpr std::size_t kHeaderNameMax = 64;
constexpr const char* kSkipped[] = {"From",         "SendTo",   "CopyTo",      "BlindCopyTo",
                                    "Subject",      "ReceivedDate", "Received", "Received_SPF"};

bool EqualNoCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  }
  return *a == *b;
}

bool IsWritable(WORD type) {
  switch (type) {
    case TYPE_NUMBER:
    case TYPE_NUMBER_RANGE:
    case TYPE_TIME:
    case TYPE_TIME_RANGE:
    case TYPE_TEXT:
    case TYPE_TEXT_LIST:
    case TYPE_RFC822_TEXT: return true;
    default: return false;
  }
}

bool IsHeaderName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 33 || u > 126 || c == ':') return false;
  }
  return true;
}

// A parameter value: as it is when it is a token, else quoted.
std::string ParameterValue(const std::string& text) {
  static constexpr char kSpecials[] = "()<>@,;:\\\"/[]?=";
  bool token = !text.empty();
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 32 || u >= 127 || std::strchr(kSpecials, c) != nullptr) token = false;
  }
  if (token) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

// A parameter "key=value": the value as it is when it is a token, else
// quoted; a value that is not ASCII in the RFC 2231 form key*=UTF-8''%XX.
std::string Parameter(const char* key, const std::string& text) {
  if (!IsAsciiText(text)) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = std::string(key) + "*=UTF-8''";
    for (char c : text) {
      unsigned char u = static_cast<unsigned char>(c);
      if (std::isalnum(u) || c == '-' || c == '.' || c == '_') {
        out += c;
      } else {
        out += '%';
        out += kHex[u >> 4];
        out += kHex[u & 15];
      }
    }
    return out;
  }
  return std::string(key) + "=" + ParameterValue(text);
}

struct ScanState {
  FILE* stream;
};

STATUS WriteItem(WORD, WORD flags, char* name, WORD nameLength, void* value, DWORD valueLength, void* context) {
  auto* state = static_cast<ScanState*>(context);
  if (valueLength < 2) return 0;
  const BYTE* bytes = static_cast<const BYTE*>(value);
  WORD type = static_cast<WORD>(bytes[0] | bytes[1] << 8);
  if (!IsWritable(type)) return 0;
  std::string itemName(name, strnlen(name, nameLength));
  if (itemName.size() > 256) itemName.resize(256);
  std::string text = HeaderValue(nullptr, ValueText(bytes, valueLength, ",", kValueLimit));
  const unsigned remaining = flags & ~ITEM_SUMMARY;
  char flagText[32];
  std::snprintf(flagText, sizeof flagText, "%u", remaining);
  std::string encoded = IsAsciiText(text) ? text : EncodeWords(text);

  if (itemName.size() >= 2 && (itemName[0] == 'X' || itemName[0] == 'x') && itemName[1] == '_') {
    std::string header = itemName.substr(0, kHeaderNameMax);
    for (char& c : header) {
      if (c == '_') c = '-';
    }
    if (IsHeaderName(header)) {
      std::string line = header + ": " + encoded;
      if (remaining != 0) line += std::string(";\n flags=") + flagText;
      line += "\n";
      std::fwrite(line.data(), 1, line.size(), state->stream);
      return 0;
    }
  } else {
    for (const char* skipped : kSkipped) {
      if (EqualNoCase(itemName.c_str(), skipped)) return 0;
    }
  }
  std::string line = "X-Notes-Item: " + encoded + ";\n ";
  if (remaining != 0) line += std::string("flags=") + flagText + "; ";
  line += Parameter("name", HeaderValue(nullptr, itemName)) + "\n";
  std::fwrite(line.data(), 1, line.size(), state->stream);
  return 0;
}

} // namespace

STATUS WriteItemsAsMimeHeaders(NOTEHANDLE note, FILE* stream) {
  if (note == NULLHANDLE || stream == nullptr) return 0;
  ScanState state{stream};
  NSFItemScan(note, WriteItem, &state);
  return 0;
}
